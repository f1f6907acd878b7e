// Frames (<iframe>) in view that have not loaded since they were made or sent elsewhere (a lazy
// frame that came into view, one inserted or given an address after the load).
const watchFrames = (activity) => {
    const loadedFrames = new WeakSet();
    const frameElements = apply(byTag, document, [ 'iframe' ]);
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
    const observer = new OriginalMutationObserver((records) => safely(() => {
                                                      for (const record of records)
                                                          if (record.target instanceof FrameElement)
                                                              loadedFrames.delete(record.target);
                                                  }));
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
            for (const frame of frameElements)
                if (!loadedFrames.has(frame) && inView(frame)) return true;
            return false;
        },
    };
};
