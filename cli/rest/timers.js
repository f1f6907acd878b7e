// Timers due within the limit: a page that shows its content a little later (a skeleton replaced,
// a list revealed). A timer whose callback (the same function, or the same code with the same
// delay) ran before and is set again is a loop (polling, a carousel), which never ends: it is not
// waited for; an interval is waited for until it first fires, and then only what it changes
// counts. Quick intervals (animation-like, not a clock, quicker than settings.quickIntervalMs)
// whose last firing changed what is shown (drew on a canvas, or changed the document) are a
// drawing driven by a timer, under way until a firing changes nothing, however late a busy
// processor lets the firings come.
//
// Two parts: the timers not yet fired, and the quick intervals still changing what is shown.
const watchTimers = (activity, tasks, canvas, changes) => {
    const timers = new OriginalSet();    // ids
    const fired = new WeakSet();         // callbacks
    const firedCode = new OriginalSet(); // delay and code of callbacks
    const changingLoops = new OriginalSet();
    const liveIntervals = new OriginalSet(); // not cleared
    const codeOf = (callback, delay) =>
        safely(() => `${delay} ${callback.name} ${apply(toSource, callback, [])}`) || '';
    const runCallback = (self, callback, args) =>
        typeof callback === 'function' ? apply(callback, self, args) : globalEval(`${callback}`);
    wrap(window, 'setTimeout', {
        apply(original, self, [ callback, delay, ...args ]) {
            const wait = Number(delay) || 0;
            const isFunction = typeof callback === 'function';
            const code = isFunction ? codeOf(callback, wait) : '';
            const repeated =
                safely(() => isFunction && (fired.has(callback) || firedCode.has(code)));
            let id = 0;
            const run = function() {
                const still = tasks.looksStill();
                safely(() => {
                    timers.delete(id);
                    if (isFunction) {
                        fired.add(callback);
                        firedCode.add(code);
                    }
                    if (!repeated) activity.touch();
                });
                return tasks.runAs(repeated ? 'loop'
                                   : still  ? 'calm'
                                            : null,
                                   () => runCallback(this, callback, args));
            };
            id = apply(original, self, [ run, delay ]);
            safely(() => {
                if (!repeated && wait <= settings.limitMs) timers.add(id);
            });
            return id;
        },
    });
    wrap(window, 'setInterval', {
        apply(original, self, [ callback, delay, ...args ]) {
            const wait = Number(delay) || 0;
            let id = 0, first = true;
            const run = function() {
                const still = tasks.looksStill();
                const kindOfTask = first ? (still ? 'calm' : null) : 'loop';
                const drawings = canvas.drawings();
                safely(() => {
                    timers.delete(id);
                    if (first) activity.touch();
                });
                first = false;
                try {
                    return tasks.runAs(kindOfTask, () => runCallback(this, callback, args));
                } finally {
                    safely(() => {
                        let changedNow = canvas.drawings() !== drawings;
                        if (!changedNow && activity.loaded() && changes.changedNow()) {
                            activity.touch();
                            changedNow = true;
                        }
                        // An interval cleared by its own callback changes nothing more.
                        if (changedNow && wait < settings.quickIntervalMs && liveIntervals.has(id))
                            changingLoops.add(id);
                        else
                            changingLoops.delete(id);
                    });
                }
            };
            id = apply(original, self, [ run, delay ]);
            safely(() => {
                liveIntervals.add(id);
                if (wait <= settings.limitMs) timers.add(id);
            });
            return id;
        },
    });
    // Either clears a timer or an interval, as the page's own would.
    for (const name of ['clearTimeout', 'clearInterval']) {
        wrap(window, name, {
            apply(original, self, args) {
                safely(() => {
                    timers.delete(args[0]);
                    changingLoops.delete(args[0]);
                    liveIntervals.delete(args[0]);
                });
                return apply(original, self, args);
            },
        });
    }
    return [
        {name : 'timers', busy : () => timers.size > 0},
        {name : 'loops changing', busy : () => changingLoops.size > 0},
    ];
};
