// Changes to the document after the load. A change counts when the document, written out,
// differs from what it was at the look before: a page that writes the same again (a poll that
// brings nothing new) is still. Watched from the load on, and written out first at the first check
// (a change before it counts): the parser's every node, and the page written out in the load's
// handler, cost each page's load about a fifth of its time.
const watchDocument = () => {
    let mutated = false;
    let lastDocument = null;
    const observer = new OriginalMutationObserver(() => { mutated = true; });
    const written = () => {
        const root = apply(documentElement, document, []);
        return root ? apply(outerHTML, root, []) : '';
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
            safely(() => apply(observeMutations, observer, [
                       document, {
                           subtree : true,
                           childList : true,
                           attributes : true,
                           characterData : true,
                       }
                   ]));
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
