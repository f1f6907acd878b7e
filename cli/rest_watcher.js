// Runs in each page the batch loads, before the page's own scripts, and tells the program once
// when the page has come to rest: nothing it started is still arriving or running that would
// change what the pane shows. It is a function of kLimitMs, how long the program waits at most
// after the load, which the program calls; the program reads the message "rest ADDRESS" (the
// document's address then) on the handler "snapvaneRest". The empty page between pages says
// nothing.
(kLimitMs) => {
    const handler = window.webkit && window.webkit.messageHandlers &&
                    window.webkit.messageHandlers.snapvaneRest;
    if (!handler || location.protocol === 'about:') return;
    const post = handler.postMessage.bind(handler);
    // The page may replace any of these; the watcher keeps the originals.
    const now = performance.now.bind(performance);
    const originalSetTimeout = window.setTimeout.bind(window);
    const originalClearTimeout = window.clearTimeout.bind(window);
    const originalFrame = window.requestAnimationFrame.bind(window);
    const originalCancelFrame = window.cancelAnimationFrame.bind(window);

    // The time of the last thing seen to happen after the load: a request ended, a timer fired,
    // a frame was drawn by script, the document changed (see changed below). Zero: nothing yet.
    // What loops (polling, a carousel's timer) does is judged by the document alone.
    let lastActivity = 0;
    let loaded = false;
    const touch = () => {
        if (loaded) lastActivity = now();
    };

    // Requests under way (fetch and XMLHttpRequest). A request for an address (its query aside)
    // that was answered before is polling, which never ends: it is not waited for.
    let requests = 0;
    const answered = new Set();
    const addressOf = (target) => {
        try {
            const url =
                new URL(target instanceof Request ? target.url : String(target), document.baseURI);
            return url.origin + url.pathname;
        } catch (error) {
            return '';
        }
    };
    // Counts a request for address; returns what to call when it ends.
    const started = (address) => {
        if (answered.has(address)) return () => {};
        requests++;
        let ended = false;
        return () => {
            if (ended) return;
            ended = true;
            requests--;
            answered.add(address);
            touch();
        };
    };
    const originalFetch = window.fetch;
    if (originalFetch) {
        window.fetch = function(...args) {
            const ended = started(addressOf(args[0]));
            let promise;
            try {
                promise = originalFetch.apply(this, args);
            } catch (error) {
                ended();
                throw error;
            }
            promise.then(ended, ended);
            return promise;
        };
    }
    const addresses = new WeakMap(); // XMLHttpRequest -> its address
    const originalOpen = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function(...args) {
        addresses.set(this, addressOf(args[1]));
        return originalOpen.apply(this, args);
    };
    const originalSend = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function(...args) {
        const ended = started(addresses.get(this) || '');
        this.addEventListener('loadend', ended, {once : true});
        try {
            return originalSend.apply(this, args);
        } catch (error) {
            ended();
            throw error;
        }
    };

    // Timers due within the limit: a page that shows its content a little later (a skeleton
    // replaced, a list revealed). A timer whose callback ran before and is set again is a loop
    // (polling, a carousel), which never ends: it is not waited for; an interval is waited for
    // until it first fires, and then only what it changes counts.
    const timers = new Set(); // ids
    const firedCallbacks = new WeakSet();
    window.setTimeout = function(callback, delay, ...args) {
        const wait = Number(delay) || 0;
        const repeated = typeof callback === 'function' && firedCallbacks.has(callback);
        let id = 0;
        const run = function() {
            timers.delete(id);
            if (typeof callback === 'function') firedCallbacks.add(callback);
            if (!repeated) touch();
            if (typeof callback === 'function') return callback.apply(this, args);
            // A string of code, as the page's own setTimeout would run it.
            return (0, eval)(String(callback));
        };
        id = originalSetTimeout(run, delay);
        if (!repeated && wait <= kLimitMs) timers.add(id);
        return id;
    };
    window.clearTimeout = function(id) {
        timers.delete(id);
        return originalClearTimeout(id);
    };
    const originalSetInterval = window.setInterval.bind(window);
    const originalClearInterval = window.clearInterval.bind(window);
    window.setInterval = function(callback, delay, ...args) {
        const wait = Number(delay) || 0;
        let id = 0, first = true;
        const run = function() {
            timers.delete(id);
            if (first) touch();
            first = false;
            if (typeof callback === 'function') return callback.apply(this, args);
            return (0, eval)(String(callback));
        };
        id = originalSetInterval(run, delay);
        if (wait <= kLimitMs) timers.add(id);
        return id;
    };
    window.clearInterval = function(id) {
        timers.delete(id);
        return originalClearInterval(id);
    };

    // Frames asked for by script: a drawing or a script-driven animation under way.
    const frames = new Set();
    window.requestAnimationFrame = function(callback) {
        let id = 0;
        id = originalFrame(function(time) {
            frames.delete(id);
            touch();
            return callback.call(this, time);
        });
        frames.add(id);
        return id;
    };
    window.cancelAnimationFrame = function(id) {
        frames.delete(id);
        return originalCancelFrame(id);
    };

    // Observers of what is in view (lazy pictures, reveal-on-scroll) that have not yet made their
    // first report on each element they watch: each makes one, and may then show something.
    let unreported = 0;
    const OriginalObserver = window.IntersectionObserver;
    if (OriginalObserver) {
        window.IntersectionObserver = function(callback, options) {
            const waiting = new Set();
            const forget = (target) => {
                if (waiting.delete(target)) unreported--;
            };
            const observer = new OriginalObserver((entries, self) => {
                for (const entry of entries)
                    forget(entry.target);
                touch();
                return callback.call(self, entries, self);
            }, options);
            const observe = observer.observe.bind(observer);
            const unobserve = observer.unobserve.bind(observer);
            const disconnect = observer.disconnect.bind(observer);
            observer.observe = (target) => {
                if (target && !waiting.has(target)) {
                    waiting.add(target);
                    unreported++;
                }
                return observe(target);
            };
            observer.unobserve = (target) => {
                forget(target);
                return unobserve(target);
            };
            observer.disconnect = () => {
                for (const target of [...waiting])
                    forget(target);
                return disconnect();
            };
            return observer;
        };
        window.IntersectionObserver.prototype = OriginalObserver.prototype;
    }

    // Changes to the document after the load. A change counts when the document, written out,
    // differs from what it was at the check before: a page that writes the same again (a poll
    // that brings nothing new) is still.
    let mutated = false;
    let lastDocument = '';
    const changed = () => {
        if (!mutated) return;
        mutated = false;
        const text = document.documentElement ? document.documentElement.outerHTML : '';
        if (text !== lastDocument) touch();
        lastDocument = text;
    };
    new MutationObserver(() => {
        if (loaded) mutated = true;
    }).observe(document, {
        subtree : true,
        childList : true,
        attributes : true,
        characterData : true,
    });

    // Animations and transitions that will end; one that repeats for ever (a spinner, a shimmer)
    // is never waited for.
    const endingAnimation = () => {
        if (!document.getAnimations) return false;
        for (const animation of document.getAnimations()) {
            if (animation.playState !== 'running' || !animation.effect) continue;
            const timing = animation.effect.getComputedTiming();
            if (Number.isFinite(timing.endTime) &&
                (animation.currentTime === null || animation.currentTime < timing.endTime))
                return true;
        }
        return false;
    };

    // Pictures in the visible part of the page that have not arrived.
    const missingPicture = () => {
        const width = innerWidth, height = innerHeight;
        for (const image of document.images) {
            if (image.complete) continue;
            const box = image.getBoundingClientRect();
            if (box.bottom > 0 && box.right > 0 && box.top < height && box.left < width &&
                box.width > 0 && box.height > 0)
                return true;
        }
        return false;
    };

    // Quiet needed after the last thing that happened, for what it started to show.
    const kQuietMs = 100;
    const kCheckMs = 50;

    const busy = () => {
        if (document.readyState !== 'complete') return 'loading';
        if (requests > 0) return 'requests';
        if (timers.size > 0) return 'timers';
        if (frames.size > 0) return 'frames';
        if (unreported > 0) return 'observers';
        if (document.fonts && document.fonts.status === 'loading') return 'fonts';
        if (endingAnimation()) return 'animations';
        if (missingPicture()) return 'pictures';
        changed();
        if (lastActivity > 0 && now() - lastActivity < kQuietMs) return 'changing';
        return '';
    };

    const check = () => {
        try {
            if (busy()) {
                originalSetTimeout(check, kCheckMs);
                return;
            }
        } catch (error) {
            // A page that broke what the checks use: the program's limit ends the wait.
            return;
        }
        post('rest ' + location.href);
    };

    // After the load and the page's own load handlers: what they started (requests, timers,
    // frames, transitions, observers) is known by then.
    window.addEventListener('load', () => {
        loaded = true;
        lastDocument = document.documentElement ? document.documentElement.outerHTML : '';
        originalSetTimeout(check, 0);
    }, {once : true});
}
