// Observers of what is in view (lazy pictures, reveal-on-scroll) that have not yet made their
// first report on each element they watch: each makes one, and may then show something.
const watchObservers = (activity) => {
    let unreported = 0;
    const part = {name : 'observers', busy : () => unreported > 0};
    if (!OriginalIntersectionObserver) return part;
    const waitingOf = new WeakMap(); // observer -> the targets it has not reported on
    const forget = (observer, target) => {
        const waiting = waitingOf.get(observer);
        if (waiting && waiting.delete(target)) unreported--;
    };
    wrap(window, 'IntersectionObserver', {
        construct(original, [ callback, ...rest ], target) {
            let observer = null;
            const report = function(entries, self) {
                safely(() => {
                    for (const entry of entries)
                        forget(observer || self, entry.target);
                    activity.touch();
                });
                return apply(callback, this, [ entries, self ]);
            };
            observer = construct(
                original, [ typeof callback === 'function' ? report : callback, ...rest ], target);
            safely(() => waitingOf.set(observer, new OriginalSet()));
            return observer;
        },
    });
    const prototype = OriginalIntersectionObserver.prototype;
    wrap(prototype, 'observe', {
        apply(original, self, args) {
            const result = apply(original, self, args);
            safely(() => {
                const waiting = waitingOf.get(self);
                if (waiting && args[0] && !waiting.has(args[0])) {
                    waiting.add(args[0]);
                    unreported++;
                }
            });
            return result;
        },
    });
    wrap(prototype, 'unobserve', {
        apply(original, self, args) {
            safely(() => forget(self, args[0]));
            return apply(original, self, args);
        },
    });
    wrap(prototype, 'disconnect', {
        apply(original, self, args) {
            safely(() => {
                for (const target of [...(waitingOf.get(self) || [])])
                    forget(self, target);
            });
            return apply(original, self, args);
        },
    });
    return part;
};
