// Work a script schedules through messages (a framework's scheduler posts to a channel, a
// polyfill of setImmediate to the window), before the load too: each message is under way until
// a message of the watcher's own, posted right after it in the same queue, arrives.
const watchMessages = (activity) => {
    let messages = 0;
    const marker = new MessageChannel();
    const markerPost = MessagePort.prototype.postMessage;
    marker.port1.onmessage = () => {
        messages = Math.max(0, messages - 1);
        activity.touch();
    };
    const posted = {
        apply(original, self, args) {
            const result = apply(original, self, args);
            safely(() => {
                messages++;
                apply(markerPost, marker.port2, [ null ]);
            });
            return result;
        },
    };
    wrap(window.MessagePort && MessagePort.prototype, 'postMessage', posted);
    wrap(window, 'postMessage', posted);
    return {name : 'messages', busy : () => messages > 0};
};
