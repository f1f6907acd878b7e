// The quiet: the time of the last thing seen to happen after the load (a request ended, a timer
// fired, a frame was drawn by script, a canvas was drawn on, a message was handled, the document
// changed). The frame is busy until settings.quietMs have passed since, for what that started to
// show. Zero: nothing yet. What loops (polling, a carousel's timer) do is judged by the document
// alone.
const watchActivity = () => {
    let loaded = false;
    let last = 0;
    const quiet = () => last === 0 || now() - last >= settings.quietMs;
    return {
        name : 'changing',
        loaded : () => loaded,
        load() { loaded = true; },
        touch() {
            if (loaded) last = now();
        },
        quiet,
        busy : () => !quiet(),
    };
};

// What the task running now is: the callback of a loop ('loop': a timer set again, an interval
// after its first firing), one that began while the page looked still ('calm'), or anything else
// (null). What a loop starts is a loop too.
const watchTasks = (activity, requestsUnderWay) => {
    let task = null;
    return {
        current : () => task,
        // Loaded, with no request under way, and quiet.
        looksStill : () => activity.loaded() && !requestsUnderWay() && activity.quiet(),
        runAs(kindOfTask, work) {
            const before = task;
            task = kindOfTask;
            try {
                return work();
            } finally {
                task = before;
            }
        },
    };
};
