// Changes to the document, and to its shadow roots, after the load. A change counts when the
// document, written out with its shadow roots, differs from what it was at the look before: a page
// that writes the same again (a poll that brings nothing new) is still. Watched from the load on,
// and written out first at the first check (a change before it counts): the parser's every node,
// and the page written out in the load's handler, cost each page's load about a fifth of its time.
const watchDocument = (shadowRoots) => {
    let mutated = false;
    let lastDocument = null;
    const observer = new OriginalMutationObserver(() => { mutated = true; });
    const innerHTML = Object.getOwnPropertyDescriptor(ShadowRoot.prototype, 'innerHTML').get;
    const observe = (target) => safely(() => apply(observeMutations, observer, [
                                           target, {
                                               subtree : true,
                                               childList : true,
                                               attributes : true,
                                               characterData : true,
                                           }
                                       ]));
    const written = () => {
        const root = apply(documentElement, document, []);
        if (!root) return '';
        let text = apply(outerHTML, root, []);
        for (const shadow of shadowRoots.shown())
            text += apply(innerHTML, shadow, []);
        return text;
    };
    // Whether the document, written out now, differs from the last time.
    const differs = () => {
        mutated = false;
        const before = lastDocument;
        lastDocument = written();
        return lastDocument !== before;
    };
    return {
        name : 'document',
        load() {
            observe(document);
            shadowRoots.each(observe);
        },
        // The document as the load left it, written out at the first check (after the load's
        // handlers, as the load itself is not held up for it) unless it has changed by then.
        firstLook() {
            if (lastDocument === null && !mutated) lastDocument = written();
        },
        // Whether it changed since the last look.
        changed : () => mutated && differs(),
        // The same, looked at now: what the task running now changed too.
        changedNow() {
            if (apply(takeRecords, observer, []).length === 0) return false;
            return differs();
        },
    };
};
