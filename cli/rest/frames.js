// Frames (<iframe>) in view that have not loaded since they were made or sent elsewhere (a lazy
// frame that came into view, one inserted or given an address after the load). A frame whose load
// failed (it could not connect, was refused or turned away) is done: nothing more will come, yet
// the engine tells its element nothing, so the program is asked whether it gave up the frame's
// address. A frame without a window of its own (a local file, which a page from the web may not
// open) loads nothing either, nor one such a page sends to a local file.
const watchFrames = (activity) => {
    const loadedFrames = new WeakSet();
    const frameElements = apply(byTag, document, [ 'iframe' ]);
    // Frames whose address (the value) the engine gave up, and frames the program is being asked
    // about.
    const deadFrames = new WeakMap(), asking = new WeakSet();
    apply(addListener, document, [
        'load',
        (event) => {
            if (event.target instanceof FrameElement) {
                loadedFrames.add(event.target);
                activity.touch();
            }
        },
        true
    ]);
    // A frame whose address is set anew loads again.
    const observer =
        new OriginalMutationObserver((records) => safely(() => {
                                         for (const record of records)
                                             if (record.target instanceof FrameElement) {
                                                 loadedFrames.delete(record.target);
                                                 deadFrames.delete(record.target);
                                             }
                                     }));
    // Whether the engine is still to bring frame its document.
    const arriving = (frame) => {
        if (loadedFrames.has(frame) || apply(frameWindow, frame, []) === null) return false;
        // A document of its own text loads without the network.
        const address =
            apply(hasAttribute, frame, [ 'srcdoc' ]) ? '' : apply(frameAddress, frame, []);
        if (!address) return true;
        // Nor does a frame sent to a local file later, which keeps the window it had.
        if (!isLocal && apply(startsWith, address, [ 'file:' ])) return false;
        if (deadFrames.has(frame) && deadFrames.get(frame) === address) return false;
        if (!asking.has(frame)) {
            asking.add(frame);
            ask('frame ' + address, (gaveUp) => {
                asking.delete(frame);
                if (!gaveUp || loadedFrames.has(frame) ||
                    apply(frameAddress, frame, []) !== address)
                    return;
                // Nothing arrived: nothing new to show.
                deadFrames.set(frame, address);
            });
        }
        return true;
    };
    return {
        name : 'frames loading',
        load() {
            safely(() => apply(observeMutations, observer, [
                       document, {
                           subtree : true,
                           attributeFilter : [ 'src', 'srcdoc' ],
                       }
                   ]));
        },
        busy() {
            // Every frame is looked at, so that the program is asked about each at once.
            let busy = false;
            for (const frame of frameElements)
                if (inView(frame) && arriving(frame)) busy = true;
            return busy;
        },
    };
};
