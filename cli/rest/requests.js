// Requests under way (fetch and XMLHttpRequest), each until its body has arrived. A request is a
// loop, not waited for, when a loop's callback makes it, or when it is for an address (its query
// aside) answered before and made while the page looked still: polling.
const watchRequests = (activity, tasks) => {
    let requests = 0;
    const answered = new OriginalSet();
    // A request's address; the page's own objects are not asked (their toString may do anything).
    const addressOf = (target) =>
        safely(() => {
            const text = typeof target === 'string'                             ? target
                         : target instanceof OriginalURL                        ? target.href
                         : OriginalRequest && target instanceof OriginalRequest ? target.url
                                                                                : null;
            if (text === null) return null;
            const url = new OriginalURL(text, document.baseURI);
            return {path : url.origin + url.pathname, full : url.href};
        }) ||
        {path : '', full : ''};
    // Counts a request; returns what to call when it ends.
    const started = (address) => {
        const task = tasks.current();
        const still = task === 'calm' || (task === null && tasks.looksStill());
        if (task === 'loop' || (answered.has(address.path) && still)) {
            post('loop', address.full);
            return () => {};
        }
        requests++;
        let ended = false;
        return () => {
            if (ended) return;
            ended = true;
            requests--;
            answered.add(address.path);
            activity.touch();
        };
    };
    const responseClone = window.Response && Response.prototype.clone;
    const bodyOf = window.Response && Object.getOwnPropertyDescriptor(Response.prototype, 'body');
    const headersGet = window.Headers && Headers.prototype.get;
    const readerOf = window.ReadableStream && ReadableStream.prototype.getReader;
    const readerRead =
        window.ReadableStreamDefaultReader && ReadableStreamDefaultReader.prototype.read;
    // Ends the request once its body has arrived, read from a copy: the page reads its own when
    // it likes, or never. A stream of events never ends: it is not waited for.
    const whenBodyArrived = (response, ended) => {
        try {
            const type = apply(headersGet, response.headers, [ 'content-type' ]) || '';
            if (type.startsWith('text/event-stream')) {
                post('loop', response.url);
                ended();
                return;
            }
            const body = apply(bodyOf.get, apply(responseClone, response, []), []);
            if (!body) {
                ended();
                return;
            }
            const reader = apply(readerOf, body, []);
            const next = () => apply(then, apply(readerRead, reader, []),
                                     [ (part) => (part.done ? ended() : next()), ended ]);
            next();
        } catch (error) {
            ended();
        }
    };
    wrap(window, 'fetch', {
        apply(original, self, args) {
            const ended = safely(() => started(addressOf(args[0]))) || (() => {});
            let promise;
            try {
                promise = apply(original, self, args);
            } catch (error) {
                ended();
                throw error;
            }
            safely(() => apply(then, promise,
                               [ (response) => whenBodyArrived(response, ended), ended ]));
            return promise;
        },
    });
    const addresses = new WeakMap(); // XMLHttpRequest -> its address
    wrap(XMLHttpRequest.prototype, 'open', {
        apply(original, self, args) {
            safely(() => addresses.set(self, addressOf(args[1])));
            return apply(original, self, args);
        },
    });
    wrap(XMLHttpRequest.prototype, 'send', {
        apply(original, self, args) {
            const ended = safely(() => started(addresses.get(self) || addressOf(''))) || (() => {});
            safely(() => apply(addListener, self, [ 'loadend', ended, {once : true} ]));
            try {
                return apply(original, self, args);
            } catch (error) {
                ended();
                throw error;
            }
        },
    });
    // A stream of events never ends.
    wrap(window, 'EventSource', {
        construct(original, args, target) {
            const source = construct(original, args, target);
            safely(() => post('loop', source.url));
            return source;
        },
    });
    return {name : 'requests', busy : () => requests > 0};
};
