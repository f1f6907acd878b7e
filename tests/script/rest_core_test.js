'use strict';
// The rest watcher's core (cli/rest/core.js) deciding when a frame is at rest, with the program's
// settings, run without the engine: its parts are fakes whose busy() follows a timeline, in a fake
// page whose clock moves only from one timer to the next. The quiet (activity.js), the fonts and
// the visibility are the real parts, over a fake font set and a fake intersection observer.
// Each case's expected messages were worked out by hand from the timeline: checks every 50 ms from
// the load, a quiet of 100 ms, and rest only at the second check in a row that finds nothing.
//
// Usage: node rest_core_test.js REST_SCRIPT_FOLDER REST_SETTINGS_PROGRAM
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {execFileSync} = require('node:child_process');

const [restFolder, settingsProgram] = process.argv.slice(2);
const limitMs = 2000;
// The settings as the program gives them to the script.
const settings = new Function(
    `return ${execFileSync(settingsProgram, [ String(limitMs) ], {encoding : 'utf8'})}`)();
const address = 'http://127.0.0.1:8000/page.html';

// What the joined script's first part (frame.js) gives the others, over the fake page; the parts
// that are not real here are the page's fakes.
const prelude = `
const {window, document, location, isTop, now, post, originalSetTimeout, addListener,
       documentElement, boxOf, OriginalIntersectionObserver, observeIntersections} = page.globals;
const apply = Reflect.apply, construct = Reflect.construct;
const kind = isTop ? 'top' : 'frame';
const safely = (work) => {
    try {
        return work();
    } catch (error) {
        return undefined;
    }
};
const {watchRequests, watchCanvas, watchShadowRoots, watchDocument, watchTimers, watchFrames,
       watchMessages, watchWorkers, watchSockets, watchAnimationFrames, watchObservers,
       watchAnimations, watchSvgAnimations, watchPictures, watchVideos} = page.fakeParts;
`;
const read = (name) => fs.readFileSync(path.join(restFolder, name), 'utf8');
const watcher = new Function(
    'settings', 'page',
    [ prelude, ...['activity.js', 'fonts.js', 'visibility.js', 'core.js'].map(read) ].join('\n'));

// A frame's page: a clock, the timers due, the listeners, and what the watcher said.
//   busy: {part name: (time) => whether it is busy then}
//   changed: {canvas|document: [times something was drawn or changed]}
//   inView: [[time, whether the frame shows]] (a frame, not the page), as its observer reports
//   layout: (page) => what a layout at a check sets going
//   events: [[time, event on the window]]
class FakePage {
    constructor(aCase) {
        this.time = 0;
        this.timers = [];
        this.order = 0;
        this.listeners = [];
        this.said = [];
        this.checks = [];
        this.fonts = {status : 'loaded'};
        const page = this;
        const target = () => ({});
        this.window = target();
        this.document =
            Object.assign(target(), {readyState : 'complete', fonts : this.fonts, root : {}});
        const isTop = aCase.inView === undefined;
        class IntersectionObserver {
            constructor(report) { this.report = report; }
        }
        this.globals = {
            window : this.window,
            document : this.document,
            location : {href : address},
            isTop,
            now : () => page.time,
            post : (what, text) => page.said.push({what, text, at : page.time}),
            originalSetTimeout : (work, delay) => page.later(delay, work),
            addListener(type, listener, options) {
                page.listeners.push(
                    {target : this, type, listener, once : !!(options && options.once)});
            },
            documentElement() { return this.root; },
            boxOf() {
                if (aCase.layout) aCase.layout(page);
                return {};
            },
            OriginalIntersectionObserver : IntersectionObserver,
            observeIntersections() {
                for (const [time, shows] of aCase.inView)
                    page.at(time, () => this.report([ {isIntersecting : shows} ]));
            },
        };
        const part = (name) => ({name, busy : () => !!(aCase.busy || {})[name]?.(page.time)});
        // Changed since the last look, as the canvas and the document say at a check.
        const source = (name) => {
            let looked = -1;
            return () => {
                const since = looked;
                looked = page.time;
                return ((aCase.changed || {})[name] || [])
                    .some((time) => time > since && time <= page.time);
            };
        };
        this.fakeParts = {
            watchRequests : () => part('requests'),
            watchCanvas : () => ({name : 'canvas', changed : source('canvas')}),
            watchShadowRoots : () => ({lookForDeclared() {}}),
            watchDocument : () => ({
                name : 'document',
                load() {},
                firstLook : () => page.checks.push(page.time),
                changed : source('document'),
            }),
            watchTimers : () => [part('timers'), part('loops changing')],
            watchFrames : () => Object.assign(part('frames'), {load() {}}),
            watchMessages : () => part('messages'),
            watchWorkers : () => part('workers'),
            watchSockets : () => part('sockets'),
            watchAnimationFrames : () => part('animation frames'),
            watchObservers : () => part('observers'),
            watchAnimations : () => part('animations'),
            watchSvgAnimations : () => part('svg animations'),
            watchPictures : () => part('pictures'),
            watchVideos : () => part('videos'),
        };
    }
    at(time, work) { this.timers.push({at : time, order : this.order++, work}); }
    later(delay, work) { this.at(this.time + Math.max(0, Number(delay) || 0), work); }
    fire(target, type) {
        for (const entry of [...this.listeners]) {
            if (entry.target !== target || entry.type !== type) continue;
            if (entry.once) this.listeners.splice(this.listeners.indexOf(entry), 1);
            entry.listener();
        }
    }
    // Runs the timers due up to end, in the order of their times, then of their setting.
    runUntil(end) {
        for (;;) {
            this.timers.sort((a, b) => a.at - b.at || a.order - b.order);
            if (this.timers.length === 0 || this.timers[0].at > end) return;
            const timer = this.timers.shift();
            this.time = timer.at;
            timer.work();
        }
    }
}

// The watcher runs before the page's scripts; the page is parsed and loaded at 0.
const load = (aCase) => {
    const page = new FakePage(aCase);
    watcher(settings, page);
    page.fire(page.document, 'DOMContentLoaded');
    page.fire(page.window, 'load');
    for (const [time, type] of aCase.events || [])
        page.at(time, () => page.fire(page.window, type));
    page.runUntil(3 * limitMs);
    return page;
};

test('the table\'s times are worked out for these settings', () => {
    assert.equal(settings.checkMs, 50);
    assert.equal(settings.quietMs, 100);
    assert.equal(settings.limitMs, limitMs);
});

// A font that the first check's layout asks for: the engine starts loading it 10 ms later, for
// 120 ms.
const fontAskedAtFirstLayout = () => {
    let asked = false;
    return (page) => {
        if (asked) return;
        asked = true;
        page.later(10, () => { page.fonts.status = 'loading'; });
        page.later(130, () => { page.fonts.status = 'loaded'; });
    };
};

const cases = [
    {
        name : 'nothing under way: at rest at the second check',
        said : [ 'busy@0', 'rest@50' ],
    },
    {
        // At 0 the layout asks for the font; at 50 and 100 it is loading; 150 and 200 are calm.
        name : 'a font the first calm check\'s layout asked for holds the frame busy',
        layout : fontAskedAtFirstLayout(),
        said : [ 'busy@0', 'rest@200' ],
    },
    {
        name : 'a request until 300: at rest at the second calm check after it',
        busy : {requests : (t) => t < 300},
        said : [ 'busy@0', 'rest@350' ],
    },
    {
        // Calm at 50, 150, 250 and 350, each after a busy check: two in a row only at 400.
        name : 'busy at every other check: calm checks count only in a row',
        busy : {observers : (t) => [0, 100, 200, 300].includes(t)},
        said : [ 'busy@0', 'rest@400' ],
    },
    {
        // Seen at the check at 50: busy at 50 and 100, quiet from 150.
        name : 'a canvas drawn on: busy for the quiet after the check that saw it',
        changed : {canvas : [ 30 ]},
        said : [ 'busy@0', 'rest@200' ],
    },
    {
        // Changes seen at each check from 50 to 300: quiet from 400.
        name : 'a document changing until 300: busy until the quiet after the last change',
        changed : {document : [ 20, 70, 120, 170, 220, 270 ]},
        said : [ 'busy@0', 'rest@450' ],
    },
    {
        // Drawn at 30, looked at first at 300, when the timers are done: busy until 400.
        name : 'a canvas drawn on while a part is busy counts when the part is done',
        busy : {timers : (t) => t < 300},
        changed : {canvas : [ 30 ]},
        said : [ 'busy@0', 'rest@450' ],
    },
    {
        name : 'a frame out of view is at rest at once, and busy when it comes into view',
        inView : [ [ 0, false ], [ 300, true ] ],
        busy : {pictures : (t) => t < 1000},
        said : [ 'busy@0', 'rest@50', 'busy@300', 'rest@1050' ],
    },
    {
        name : 'a document that goes away says so',
        events : [ [ 120, 'pagehide' ] ],
        said : [ 'busy@0', 'rest@50', 'gone@120' ],
    },
    {
        name : 'the limit ends the checks: busy past it is never taken at rest',
        busy : {sockets : (t) => t < limitMs + 500},
        said : [ 'busy@0' ],
    },
];

for (const aCase of cases) {
    test(aCase.name, () => {
        const page = load(aCase);
        assert.deepEqual(page.said.map(({what, at}) => `${what}@${at}`), aCase.said);
        const kind = aCase.inView === undefined ? 'top' : 'frame';
        for (const {text} of page.said)
            assert.equal(text, `${kind} ${address}`);
        // Checked every 50 ms from the load, the last time once the limit has passed.
        assert.deepEqual(page.checks.slice(0, 3), [ 0, 50, 100 ]);
        assert.equal(page.checks[page.checks.length - 1], limitMs + 50);
        assert.equal(page.timers.length, 0, 'no check after the limit');
    });
}
