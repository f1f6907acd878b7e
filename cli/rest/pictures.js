// Pictures in the visible part of the frame (its document and shadow roots) that have not arrived.
const watchPictures = (shadowRoots) => {
    const images = apply(byTag, document, [ 'img' ]);
    const missing = (image) => !image.complete && inView(image);
    return {
        name : 'pictures',
        busy() {
            for (const image of images)
                if (missing(image)) return true;
            return shadowRoots.elements('img').some(missing);
        },
    };
};
