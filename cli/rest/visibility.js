// Whether the frame shows: one out of view (hidden, too small, scrolled away) changes nothing the
// pane shows, and is never busy. The page itself always shows.
const watchVisibility = () => {
    let visible = true;
    if (!isTop && observeIntersections)
        apply(addListener, document, [
            'DOMContentLoaded',
            () => safely(() => {
                const watcher = construct(OriginalIntersectionObserver, [ (entries) => {
                                              for (const entry of entries)
                                                  visible = entry.isIntersecting;
                                          } ]);
                apply(observeIntersections, watcher, [ apply(documentElement, document, []) ]);
            }),
            {once : true}
        ]);
    return {visible : () => visible};
};
