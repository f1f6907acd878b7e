// Videos in the visible part of the frame (its document and shadow roots) that will show a frame of
// their own and have not yet (their first frame is awaited as a picture is): one with a source that
// is loading, that plays by itself or loads ahead. One that will show nothing of its own until
// played (its poster, or nothing at all) is not waited for, and neither is one that plays on: what
// it shows changes for ever.
const watchVideos = (shadowRoots) => {
    const videos = apply(byTag, document, [ 'video' ]);
    const awaited = (video) => !video.error && video.readyState < 2 /* HAVE_CURRENT_DATA */ &&
                               video.networkState !== 3 /* NETWORK_NO_SOURCE */ &&
                               !!(video.currentSrc || video.src || video.srcObject ||
                                  video.querySelector('source[src]')) &&
                               (video.autoplay || (!video.poster && video.preload !== 'none'));
    return {
        name : 'videos',
        busy() {
            for (const video of videos)
                if (awaited(video) && inView(video)) return true;
            return shadowRoots.elements('video').some((video) => awaited(video) && inView(video));
        },
    };
};
