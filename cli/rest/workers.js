// Workers: one asked something (a computation, a request or a timer of its own, which the watcher
// does not see) is under way until it posts back, fails or is ended.
const watchWorkers = (activity) => {
    const workers = new WeakSet();
    const awaiting = new OriginalSet();
    const heardFrom = (worker) => {
        if (awaiting.delete(worker)) activity.touch();
    };
    wrap(window, 'Worker', {
        construct(original, args, target) {
            const worker = construct(original, args, target);
            safely(() => {
                workers.add(worker);
                for (const name of ['message', 'messageerror', 'error'])
                    apply(addListener, worker, [ name, () => heardFrom(worker) ]);
            });
            return worker;
        },
    });
    wrap(window.Worker && Worker.prototype, 'postMessage', {
        apply(original, self, args) {
            const result = apply(original, self, args);
            safely(() => {
                if (workers.has(self)) awaiting.add(self);
            });
            return result;
        },
    });
    wrap(window.Worker && Worker.prototype, 'terminate', {
        apply(original, self, args) {
            safely(() => heardFrom(self));
            return apply(original, self, args);
        },
    });
    return {name : 'workers', busy : () => awaiting.size > 0};
};
