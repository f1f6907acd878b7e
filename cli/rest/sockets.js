// Web sockets: one is under way from its opening until its first message, and again from each
// message the page sends of its own accord (a subscription, not a reply to one of the socket's
// messages) until the next. A socket that closes says nothing more.
const watchSockets = (activity) => {
    const sockets = new WeakSet();
    const awaiting = new OriginalSet();
    const replying = new WeakSet(); // sockets whose message is being handled in this task
    const heardFrom = (socket) => {
        if (awaiting.delete(socket)) activity.touch();
    };
    wrap(window, 'WebSocket', {
        construct(original, args, target) {
            const socket = construct(original, args, target);
            safely(() => {
                sockets.add(socket);
                awaiting.add(socket);
                apply(addListener, socket, [
                    'message',
                    () => {
                        replying.add(socket);
                        originalSetTimeout(() => replying.delete(socket), 0);
                        heardFrom(socket);
                    }
                ]);
                for (const name of ['error', 'close'])
                    apply(addListener, socket, [
                        name,
                        () => {
                            sockets.delete(socket);
                            heardFrom(socket);
                        }
                    ]);
            });
            return socket;
        },
    });
    wrap(window.WebSocket && WebSocket.prototype, 'send', {
        apply(original, self, args) {
            const result = apply(original, self, args);
            safely(() => {
                if (sockets.has(self) && !replying.has(self)) awaiting.add(self);
            });
            return result;
        },
    });
    return {name : 'sockets', busy : () => awaiting.size > 0};
};
