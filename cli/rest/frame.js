// The watcher's first part, and what every other part uses. The watcher runs in every frame of
// each page the batch loads, before the frame's own scripts, and tells the program whether the
// frame is busy: something it started is still arriving or running that would change what the pane
// shows. It is a function of its settings (rest_timing.h), which the program calls. On the handler
// settings.handler it says, as the frame's state changes, "busy TOKEN top|frame ADDRESS" and
// "rest TOKEN top|frame ADDRESS" (TOKEN names this document, ADDRESS is its address then),
// "gone TOKEN ..." when the document goes away, and "loop TOKEN ADDRESS" for a request that it
// does not wait for (polling, a stream), which the program then does not wait for either. The empty
// page between pages, and empty frames, say nothing. On the handler settings.asker it asks, and is
// answered true or false: "frame ADDRESS", whether the engine gave up loading a frame's address.
//
// Each part is made by a function of the parts it needs and watches one thing the frame may have
// under way: it says busy() while it has, and keeps its state to itself. The core (core.js, the
// last part) makes them and decides when the frame is at rest.
//
// Wrapping the page's functions must not change the page: each wrapper is a Proxy of the
// original (same name, length and source text), calls it exactly as the page asked, and keeps its
// own bookkeeping from throwing into the page. The watcher uses only what it saved here, before the
// page's scripts ran.
const handler = window.webkit && window.webkit.messageHandlers &&
                window.webkit.messageHandlers[settings.handler];
const isTop = window === window.top;
if (!handler || (isTop ? location.protocol === 'about:' : location.href === 'about:blank')) return;
const apply = Reflect.apply, construct = Reflect.construct;
const postToProgram = handler.postMessage;
const asker = window.webkit.messageHandlers[settings.asker];
const askProgram = asker && asker.postMessage;
const now = performance.now.bind(performance);
const originalSetTimeout = window.setTimeout.bind(window);
const then = Promise.prototype.then;
const toSource = Function.prototype.toString;
const globalEval = eval;
const OriginalURL = URL, OriginalRequest = window.Request, OriginalSet = Set;
const documentElement = Object.getOwnPropertyDescriptor(Document.prototype, 'documentElement').get;
const outerHTML = Object.getOwnPropertyDescriptor(Element.prototype, 'outerHTML').get;
const boxOf = Element.prototype.getBoundingClientRect;
const byTag = Document.prototype.getElementsByTagName;
const addListener = EventTarget.prototype.addEventListener;
const FrameElement = HTMLIFrameElement;
const frameWindow = Object.getOwnPropertyDescriptor(FrameElement.prototype, 'contentWindow').get;
const frameAddress = Object.getOwnPropertyDescriptor(FrameElement.prototype, 'src').get;
const hasAttribute = Element.prototype.hasAttribute;
const startsWith = String.prototype.startsWith;
const isLocal = location.protocol === 'file:';
const OriginalMutationObserver = MutationObserver;
const observeMutations = MutationObserver.prototype.observe;
const takeRecords = MutationObserver.prototype.takeRecords;
const OriginalIntersectionObserver = window.IntersectionObserver;
const observeIntersections =
    OriginalIntersectionObserver && OriginalIntersectionObserver.prototype.observe;

const safely = (work) => {
    try {
        return work();
    } catch (error) {
        return undefined;
    }
};
const token = Math.random().toString(36).slice(2) + now().toString(36);
const kind = isTop ? 'top' : 'frame';
const post = (what, text) =>
    safely(() => apply(postToProgram, handler, [ what + ' ' + token + ' ' + text ]));
// The program's answer to question, given to answered (false when it cannot be asked).
const ask = (question, answered) => safely(() => {
    if (!askProgram) return answered(false);
    apply(then, apply(askProgram, asker, [ question ]), [
        (answer) => safely(() => answered(answer === true)), () => safely(() => answered(false))
    ]);
});
// Replaces owner[name] with a Proxy of it; traps get the original.
const wrap = (owner, name, traps) => {
    const original = owner && owner[name];
    if (typeof original !== 'function') return;
    safely(() => { owner[name] = new Proxy(original, traps); });
};
// Whether an element shows in the frame's viewport.
const inView = (element) => {
    const box = apply(boxOf, element, []);
    return box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth &&
           box.width > 0 && box.height > 0;
};
