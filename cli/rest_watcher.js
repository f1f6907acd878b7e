// Runs in every frame of each page the batch loads, before the frame's own scripts, and tells the
// program whether the frame is busy: something it started is still arriving or running that would
// change what the pane shows. It is a function of kLimitMs, how long the program waits at most
// after the load, which the program calls. On the handler "snapvaneRest" it says, as the frame's
// state changes, "busy TOKEN top|frame ADDRESS" and "rest TOKEN top|frame ADDRESS" (TOKEN names
// this document, ADDRESS is its address then), "gone TOKEN ..." when the document goes away, and
// "loop TOKEN ADDRESS" for a request that it does not wait for (polling, a stream), which the
// program then does not wait for either. The empty page between pages, and empty frames, say
// nothing.
//
// Wrapping the page's functions must not change the page: each wrapper is a Proxy of the
// original (same name, length and source text), calls it exactly as the page asked, and keeps its
// own bookkeeping from throwing into the page. The watcher uses only what it saved before the
// page's scripts ran.
(kLimitMs) => {
    const handler = window.webkit && window.webkit.messageHandlers &&
                    window.webkit.messageHandlers.snapvaneRest;
    const isTop = window === window.top;
    if (!handler || (isTop ? location.protocol === 'about:' : location.href === 'about:blank'))
        return;
    // Quiet needed after the last thing that happened, for what it started to show.
    const kQuietMs = 100;
    const kCheckMs = 50;
    const apply = Reflect.apply, construct = Reflect.construct;
    const postToProgram = handler.postMessage;
    const now = performance.now.bind(performance);
    const originalSetTimeout = window.setTimeout.bind(window);
    const then = Promise.prototype.then;
    const toSource = Function.prototype.toString;
    const OriginalURL = URL, OriginalRequest = window.Request;
    const documentElement = Object.getOwnPropertyDescriptor(Document.prototype, 'documentElement').get;
    const outerHTML = Object.getOwnPropertyDescriptor(Element.prototype, 'outerHTML').get;
    const getAnimations = Document.prototype.getAnimations;
    const boxOf = Element.prototype.getBoundingClientRect;
    const byTag = Document.prototype.getElementsByTagName;
    const FrameElement = HTMLIFrameElement;
    const OriginalSet = Set;
    const safely = (work) => {
        try {
            return work();
        } catch (error) {
            return undefined;
        }
    };
    const token = Math.random().toString(36).slice(2) + now().toString(36);
    const post = (what, text) => safely(() => apply(postToProgram, handler, [what + ' ' + token +
        ' ' + text]));
    const kind = isTop ? 'top' : 'frame';
    post('busy', kind + ' ' + location.href);
    // Replaces owner[name] with a Proxy of it; traps get the original.
    const wrap = (owner, name, traps) => {
        const original = owner && owner[name];
        if (typeof original !== 'function') return;
        safely(() => {
            owner[name] = new Proxy(original, traps);
        });
    };

    // The time of the last thing seen to happen after the load: a request ended, a timer fired, a
    // frame was drawn by script, a canvas was drawn on, a message was posted to a channel, the
    // document changed (see changed below). Zero: nothing yet. What loops (polling, a carousel's
    // timer) do is judged by the document alone.
    let lastActivity = 0;
    let loaded = false;
    const touch = () => {
        if (loaded) lastActivity = now();
    };
    // What the task running now is: the callback of a loop (a timer set again, an interval after
    // its first firing), one that began while the page looked still, or anything else (null).
    let task = null;
    let requests = 0;
    const looksStill = () =>
        loaded && requests === 0 && (lastActivity === 0 || now() - lastActivity >= kQuietMs);
    const runAs = (kindOfTask, work) => {
        const before = task;
        task = kindOfTask;
        try {
            return work();
        } finally {
            task = before;
        }
    };

    // Requests under way (fetch and XMLHttpRequest), each until its body has arrived. A request
    // is a loop, not waited for, when a loop's callback makes it, or when it is for an address
    // (its query aside) answered before and made while the page looked still: polling.
    const answered = new Set();
    // A request's address; the page's own objects are not asked (their toString may do anything).
    const addressOf = (target) => safely(() => {
        const text = typeof target === 'string'                                 ? target
                     : target instanceof OriginalURL                            ? target.href
                     : OriginalRequest && target instanceof OriginalRequest ? target.url
                                                                                : null;
        if (text === null) return null;
        const url = new OriginalURL(text, document.baseURI);
        return {path : url.origin + url.pathname, full : url.href};
    }) || {path : '', full : ''};
    // Counts a request; returns what to call when it ends.
    const started = (address) => {
        const still = task === 'calm' || (task === null && looksStill());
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
            touch();
        };
    };
    const responseClone = window.Response && Response.prototype.clone;
    const bodyOf = window.Response && Object.getOwnPropertyDescriptor(Response.prototype, 'body');
    const headersGet = window.Headers && Headers.prototype.get;
    const readerOf = window.ReadableStream && ReadableStream.prototype.getReader;
    const readerRead = window.ReadableStreamDefaultReader && ReadableStreamDefaultReader.prototype.read;
    // Ends the request once its body has arrived, read from a copy: the page reads its own when
    // it likes, or never. A stream of events never ends: it is not waited for.
    const whenBodyArrived = (response, ended) => {
        try {
            const type = apply(headersGet, response.headers, ['content-type']) || '';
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
            const next = () => apply(then, apply(readerRead, reader, []), [
                (part) => (part.done ? ended() : next()), ended
            ]);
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
            safely(() => apply(then, promise, [(response) => whenBodyArrived(response, ended),
                                               ended]));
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
    const addListener = EventTarget.prototype.addEventListener;
    wrap(XMLHttpRequest.prototype, 'send', {
        apply(original, self, args) {
            const ended = safely(() => started(addresses.get(self) || addressOf(''))) || (() => {});
            safely(() => apply(addListener, self, ['loadend', ended, {once : true}]));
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

    // Timers due within the limit: a page that shows its content a little later (a skeleton
    // replaced, a list revealed). A timer whose callback (the same function, or the same code with
    // the same delay) ran before and is set again is a loop (polling, a carousel), which never
    // ends: it is not waited for; an interval is waited for until it first fires, and then only
    // what it changes counts.
    const timers = new Set(); // ids
    const fired = new WeakSet(); // callbacks
    const firedCode = new Set(); // delay and code of callbacks
    const codeOf = (callback, delay) =>
        safely(() => `${delay} ${callback.name} ${apply(toSource, callback, [])}`) || '';
    const runCallback = (self, callback, args) =>
        typeof callback === 'function' ? apply(callback, self, args) : globalEval(`${callback}`);
    const globalEval = eval;
    wrap(window, 'setTimeout', {
        apply(original, self, [callback, delay, ...args]) {
            const wait = Number(delay) || 0;
            const isFunction = typeof callback === 'function';
            const code = isFunction ? codeOf(callback, wait) : '';
            const repeated = safely(() => isFunction && (fired.has(callback) || firedCode.has(code)));
            let id = 0;
            const run = function() {
                const still = looksStill();
                safely(() => {
                    timers.delete(id);
                    if (isFunction) {
                        fired.add(callback);
                        firedCode.add(code);
                    }
                    if (!repeated) touch();
                });
                return runAs(repeated ? 'loop' : still ? 'calm' : null,
                             () => runCallback(this, callback, args));
            };
            id = apply(original, self, [run, delay]);
            safely(() => {
                if (!repeated && wait <= kLimitMs) timers.add(id);
            });
            return id;
        },
    });
    // Quick intervals (animation-like, not a clock) whose last firing changed what is shown (drew
    // on a canvas, or changed the document): a drawing driven by a timer is under way until a
    // firing changes nothing, however late a busy processor lets the firings come.
    const kQuickMs = 250;
    const changingLoops = new Set();
    const liveIntervals = new Set(); // not cleared
    wrap(window, 'setInterval', {
        apply(original, self, [callback, delay, ...args]) {
            const wait = Number(delay) || 0;
            let id = 0, first = true;
            const run = function() {
                const still = looksStill();
                const kindOfTask = first ? (still ? 'calm' : null) : 'loop';
                const drewBefore = drew;
                safely(() => {
                    timers.delete(id);
                    if (first) touch();
                    drew = false;
                });
                first = false;
                try {
                    return runAs(kindOfTask, () => runCallback(this, callback, args));
                } finally {
                    safely(() => {
                        const changedNow = drew || (loaded && documentChangedNow());
                        drew = drew || drewBefore;
                        // An interval cleared by its own callback changes nothing more.
                        if (changedNow && wait < kQuickMs && liveIntervals.has(id))
                            changingLoops.add(id);
                        else
                            changingLoops.delete(id);
                    });
                }
            };
            id = apply(original, self, [run, delay]);
            safely(() => {
                liveIntervals.add(id);
                if (wait <= kLimitMs) timers.add(id);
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

    // Frames asked for by script: a drawing or a script-driven animation under way.
    const frames = new Set();
    wrap(window, 'requestAnimationFrame', {
        apply(original, self, [callback]) {
            let id = 0;
            id = apply(original, self, [function(time) {
                safely(() => {
                    frames.delete(id);
                    touch();
                });
                return apply(callback, this, [time]);
            }]);
            safely(() => frames.add(id));
            return id;
        },
    });
    wrap(window, 'cancelAnimationFrame', {
        apply(original, self, args) {
            safely(() => frames.delete(args[0]));
            return apply(original, self, args);
        },
    });

    // Work a script schedules through messages (a framework's scheduler posts to a channel, a
    // polyfill of setImmediate to the window), before the load too: each message is under way
    // until a message of the watcher's own, posted right after it in the same queue, arrives.
    let messages = 0;
    const marker = new MessageChannel();
    const markerPost = MessagePort.prototype.postMessage;
    marker.port1.onmessage = () => {
        messages = Math.max(0, messages - 1);
        touch();
    };
    const posted = {
        apply(original, self, args) {
            const result = apply(original, self, args);
            safely(() => {
                messages++;
                apply(markerPost, marker.port2, [null]);
            });
            return result;
        },
    };
    wrap(window.MessagePort && MessagePort.prototype, 'postMessage', posted);
    wrap(window, 'postMessage', posted);

    // Conversations with what runs beside the page: a worker asked something (a computation, a
    // request or a timer of its own, which the watcher does not see) is under way until it posts
    // back, fails or is ended; a web socket from its opening until its first message, and again
    // from each message the page sends of its own accord (a subscription, not a reply to one of
    // the socket's messages) until the next. A socket that closes says nothing more.
    const awaiting = new OriginalSet(); // workers and sockets
    const heardFrom = (source) => {
        if (awaiting.delete(source)) touch();
    };
    const listenFor = (source, names, listener) => {
        for (const name of names)
            apply(addListener, source, [name, listener]);
    };
    const workers = new WeakSet();
    wrap(window, 'Worker', {
        construct(original, args, target) {
            const worker = construct(original, args, target);
            safely(() => {
                workers.add(worker);
                listenFor(worker, ['message', 'messageerror', 'error'], () => heardFrom(worker));
            });
            return worker;
        },
    });
    const asked = {
        apply(original, self, args) {
            const result = apply(original, self, args);
            safely(() => {
                if (workers.has(self)) awaiting.add(self);
            });
            return result;
        },
    };
    wrap(window.Worker && Worker.prototype, 'postMessage', asked);
    wrap(window.Worker && Worker.prototype, 'terminate', {
        apply(original, self, args) {
            safely(() => heardFrom(self));
            return apply(original, self, args);
        },
    });
    const sockets = new WeakSet();
    const replying = new WeakSet(); // sockets whose message is being handled in this task
    wrap(window, 'WebSocket', {
        construct(original, args, target) {
            const socket = construct(original, args, target);
            safely(() => {
                sockets.add(socket);
                awaiting.add(socket);
                listenFor(socket, ['message'], () => {
                    replying.add(socket);
                    originalSetTimeout(() => replying.delete(socket), 0);
                    heardFrom(socket);
                });
                listenFor(socket, ['error', 'close'], () => {
                    sockets.delete(socket);
                    heardFrom(socket);
                });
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

    // Drawing on a canvas: counted as activity at the next check.
    let drew = false;
    const drawing = {
        apply(original, self, args) {
            drew = true;
            return apply(original, self, args);
        },
    };
    for (const context of [window.CanvasRenderingContext2D, window.WebGLRenderingContext,
                           window.WebGL2RenderingContext]) {
        if (!context) continue;
        for (const name of ['fillRect', 'strokeRect', 'clearRect', 'fill', 'stroke', 'drawImage',
                            'putImageData', 'fillText', 'strokeText', 'drawArrays', 'drawElements',
                            'clear'])
            if (Object.prototype.hasOwnProperty.call(context.prototype, name))
                wrap(context.prototype, name, drawing);
    }

    // Observers of what is in view (lazy pictures, reveal-on-scroll) that have not yet made their
    // first report on each element they watch: each makes one, and may then show something.
    let unreported = 0;
    const OriginalObserver = window.IntersectionObserver;
    const observeOriginal = OriginalObserver && OriginalObserver.prototype.observe;
    const waitingOf = new WeakMap(); // observer -> the targets it has not reported on
    const forget = (observer, target) => {
        const waiting = waitingOf.get(observer);
        if (waiting && waiting.delete(target)) unreported--;
    };
    if (OriginalObserver) {
        wrap(window, 'IntersectionObserver', {
            construct(original, [callback, ...rest], target) {
                let observer = null;
                const report = function(entries, self) {
                    safely(() => {
                        for (const entry of entries)
                            forget(observer || self, entry.target);
                        touch();
                    });
                    return apply(callback, this, [entries, self]);
                };
                observer = construct(original,
                                     [typeof callback === 'function' ? report : callback, ...rest],
                                     target);
                safely(() => waitingOf.set(observer, new OriginalSet()));
                return observer;
            },
        });
        const prototype = OriginalObserver.prototype;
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
    }

    // Changes to the document after the load. A change counts when the document, written out,
    // differs from what it was at the check before: a page that writes the same again (a poll
    // that brings nothing new) is still. A frame whose address is set anew loads again. Watched
    // from the load on, and written out first at the first check (a change before it counts): the
    // parser's every node, and the page written out in the load's handler, cost each page's load
    // about a fifth of its time.
    const loadedFrames = new WeakSet();
    let mutated = false;
    let lastDocument = null;
    const written = () => {
        const root = apply(documentElement, document, []);
        return root ? apply(outerHTML, root, []) : '';
    };
    const changed = () => {
        if (!mutated) return;
        mutated = false;
        const text = written();
        if (text !== lastDocument) touch();
        lastDocument = text;
    };
    const noticed = (records) => {
        if (!loaded) return;
        mutated = true;
        safely(() => {
            for (const record of records)
                if (record.type === 'attributes' && record.target instanceof FrameElement &&
                    (record.attributeName === 'src' || record.attributeName === 'srcdoc'))
                    loadedFrames.delete(record.target);
        });
    };
    const documentObserver = new MutationObserver(noticed);
    const observeMutations = MutationObserver.prototype.observe;
    const takeRecords = MutationObserver.prototype.takeRecords;
    // Whether the document changed since the last look, looked at now.
    const documentChangedNow = () => {
        const records = apply(takeRecords, documentObserver, []);
        if (records.length === 0) return false;
        noticed(records);
        const before = lastDocument;
        mutated = false;
        lastDocument = written();
        if (lastDocument === before) return false;
        touch();
        return true;
    };
    apply(addListener, document, ['load', (event) => {
        if (event.target instanceof FrameElement) {
            loadedFrames.add(event.target);
            touch();
        }
    }, true]);
    // The program's word on this document ends with it.
    apply(addListener, window, ['pagehide', () => post('gone', kind + ' ' + location.href)]);

    // Animations and transitions that will end; one that repeats for ever (a spinner, a shimmer)
    // is never waited for.
    const endingAnimation = () => {
        if (!getAnimations) return false;
        for (const animation of apply(getAnimations, document, [])) {
            if (animation.playState !== 'running' || !animation.effect) continue;
            const timing = animation.effect.getComputedTiming();
            if (Number.isFinite(timing.endTime) &&
                (animation.currentTime === null || animation.currentTime < timing.endTime))
                return true;
        }
        return false;
    };

    // SVG animations (SMIL) that will end and have not.
    const svgAnimations = ['animate', 'animateTransform', 'animateMotion', 'set', 'animateColor'].map(
        (name) => apply(byTag, document, [name]));
    const endingSvgAnimation = () => {
        for (const list of svgAnimations)
            for (const element of list) {
                try {
                    const svg = element.ownerSVGElement;
                    const count = element.getAttribute('repeatCount');
                    if (!svg || count === 'indefinite' ||
                        element.getAttribute('repeatDur') === 'indefinite')
                        continue;
                    // Throws when not begun, and nothing says when it will.
                    const end = element.getStartTime() +
                                element.getSimpleDuration() * (Number(count) || 1);
                    if (Number.isFinite(end) && svg.getCurrentTime() < end) return true;
                } catch (error) {
                    continue;
                }
            }
        return false;
    };

    const inView = (element) => {
        const box = apply(boxOf, element, []);
        return box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth &&
               box.width > 0 && box.height > 0;
    };
    // Pictures in the visible part of the page that have not arrived.
    const missingPicture = () => {
        for (const image of document.images)
            if (!image.complete && inView(image)) return true;
        return false;
    };
    // Frames in view that have not loaded since they were made or sent elsewhere (a lazy frame
    // that came into view, one inserted or given an address after the load).
    const frameElements = apply(byTag, document, ['iframe']);
    const loadingFrame = () => {
        for (const frame of frameElements)
            if (!loadedFrames.has(frame) && inView(frame)) return true;
        return false;
    };

    // A frame out of view (hidden, too small, scrolled away) changes nothing the pane shows.
    let visible = true;
    if (!isTop && observeOriginal)
        apply(addListener, document, ['DOMContentLoaded', () => safely(() => {
            const watcher = construct(OriginalObserver, [(entries) => {
                for (const entry of entries)
                    visible = entry.isIntersecting;
            }]);
            apply(observeOriginal, watcher, [apply(documentElement, document, [])]);
        }), {once : true}]);

    const busy = () => {
        if (!visible) return '';
        if (document.readyState !== 'complete') return 'loading';
        // Style and layout brought up to date now, not at the engine's next drawing, which a busy
        // processor puts off: what a style sheet that arrived brings (a font that its @import
        // names, a picture a class sets) starts loading before the page is judged.
        const root = apply(documentElement, document, []);
        if (root) apply(boxOf, root, []);
        if (requests > 0) return 'requests';
        if (timers.size > 0) return 'timers';
        if (messages > 0) return 'messages';
        if (awaiting.size > 0) return 'answers';
        if (changingLoops.size > 0) return 'loops changing';
        if (frames.size > 0) return 'frames';
        if (unreported > 0) return 'observers';
        if (document.fonts && document.fonts.status === 'loading') return 'fonts';
        if (endingAnimation()) return 'animations';
        if (endingSvgAnimation()) return 'svg animations';
        if (missingPicture()) return 'pictures';
        if (loadingFrame()) return 'frames loading';
        if (drew) {
            drew = false;
            touch();
        }
        changed();
        if (lastActivity > 0 && now() - lastActivity < kQuietMs) return 'changing';
        return '';
    };

    // Checks until the limit has passed since the load, saying each change of state.
    let loadedAt = 0;
    // At rest only when two checks in a row find nothing: what the first set going (a font its
    // layout asked for, which the engine starts loading a moment later) shows at the second.
    let said = 'busy';
    let calmChecks = 0;
    const check = () => {
        let state = 'busy';
        // The document as the load left it, written out at the first check (after the load's
        // handlers, as the load itself is not held up for it) unless it has changed by then.
        if (lastDocument === null && !mutated) safely(() => {
            lastDocument = written();
        });
        try {
            calmChecks = busy() ? 0 : calmChecks + 1;
            state = calmChecks >= 2 ? 'rest' : 'busy';
        } catch (error) {
            // A page that broke what the checks use: the program's limit ends the wait.
        }
        if (state !== said) {
            said = state;
            post(state, kind + ' ' + location.href);
        }
        if (now() - loadedAt <= kLimitMs) originalSetTimeout(check, kCheckMs);
    };

    // After the load and the page's own load handlers: what they started (requests, timers,
    // frames, transitions, observers) is known by then.
    apply(addListener, window, ['load', () => {
        loaded = true;
        loadedAt = now();
        safely(() => apply(observeMutations, documentObserver, [document, {
            subtree : true,
            childList : true,
            attributes : true,
            characterData : true,
        }]));
        originalSetTimeout(check, 0);
    }, {once : true}]);
}
