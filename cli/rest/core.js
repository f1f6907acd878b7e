// The core: makes the parts and decides when the frame is at rest. The frame is checked every
// settings.checkMs until the limit has passed since its load, its style and layout brought up to
// date first. It is busy while any part is; else what changed since the last check (the document,
// a canvas) counts as activity, and it is busy until the quiet after the last activity is over. It
// is at rest only when settings.calmChecks checks in a row find nothing: what the first set going
// (a font its layout asked for, which the engine starts loading a moment later) shows at the
// second.
const activity = watchActivity();
const tasks = watchTasks(activity, () => requests.busy());
const requests = watchRequests(activity, tasks);
const canvas = watchCanvas();
const shadowRoots = watchShadowRoots();
const changes = watchDocument(shadowRoots);
const [timers, changingLoops] = watchTimers(activity, tasks, canvas, changes);
const frames = watchFrames(activity);
const visibility = watchVisibility();
// In the order they are asked: the cheapest first.
const parts = [
    requests, timers, watchMessages(activity), watchWorkers(activity), watchSockets(activity),
    changingLoops, watchAnimationFrames(activity), watchObservers(activity), watchFonts(),
    watchAnimations(shadowRoots), watchSvgAnimations(), watchPictures(shadowRoots),
    watchVideos(shadowRoots), frames
];
// What is looked at for changes once no part is busy.
const sources = [ canvas, changes ];

post('busy', kind + ' ' + location.href);

// What the frame is busy with, or '' when nothing.
const busyWith = () => {
    if (!visibility.visible()) return '';
    if (document.readyState !== 'complete') return 'loading';
    // Style and layout brought up to date now, not at the engine's next drawing, which a busy
    // processor puts off: what a style sheet that arrived brings (a font that its @import names, a
    // picture a class sets) starts loading before the frame is judged.
    const root = apply(documentElement, document, []);
    if (root) apply(boxOf, root, []);
    for (const part of parts)
        if (part.busy()) return part.name;
    for (const source of sources)
        if (source.changed()) activity.touch();
    return activity.busy() ? activity.name : '';
};

let loadedAt = 0;
let said = 'busy';
let calmChecks = 0;
const check = () => {
    let state = 'busy';
    safely(() => changes.firstLook());
    try {
        calmChecks = busyWith() ? 0 : calmChecks + 1;
        state = calmChecks >= settings.calmChecks ? 'rest' : 'busy';
    } catch (error) {
        // A page that broke what the checks use: the program's limit ends the wait.
    }
    if (state !== said) {
        said = state;
        post(state, kind + ' ' + location.href);
    }
    if (now() - loadedAt <= settings.limitMs) originalSetTimeout(check, settings.checkMs);
};

// The program's word on this document ends with it.
apply(addListener, window, [ 'pagehide', () => post('gone', kind + ' ' + location.href) ]);
// After the load and the page's own load handlers: what they started (requests, timers, frames,
// transitions, observers) is known by then.
apply(addListener, window, [
    'load',
    () => {
        activity.load();
        loadedAt = now();
        changes.load();
        frames.load();
        // The first check, after the load's handlers, looks for what the parser made first.
        originalSetTimeout(() => {
            safely(() => shadowRoots.lookForDeclared());
            check();
        }, 0);
    },
    {once : true}
]);
