// Shadow roots, watched like the document by the parts that look into it (changes, animations,
// pictures, videos): those the page's components attach, open or closed, as they are attached;
// and the open ones the parser made from the page's own text (declared in a template), looked for
// once, at the first check after the load.
const watchShadowRoots = () => {
    const roots = [];
    const known = new WeakSet();
    const listeners = [];
    const shadowOf = Object.getOwnPropertyDescriptor(Element.prototype, 'shadowRoot').get;
    const connected = Object.getOwnPropertyDescriptor(Node.prototype, 'isConnected').get;
    const hostOf = Object.getOwnPropertyDescriptor(ShadowRoot.prototype, 'host').get;
    const allInDocument = Document.prototype.querySelectorAll;
    const allInFragment = DocumentFragment.prototype.querySelectorAll;
    const found = (root) => {
        if (!root || known.has(root)) return;
        known.add(root);
        roots.push(root);
        for (const listener of listeners)
            safely(() => listener(root));
    };
    wrap(Element.prototype, 'attachShadow', {
        apply(original, self, args) {
            const root = apply(original, self, args);
            safely(() => found(root));
            return root;
        },
    });
    const declaredUnder = (node, all) => {
        for (const element of apply(all, node, [ '*' ]))
            found(apply(shadowOf, element, []));
    };
    const shown = () => roots.filter((root) => apply(connected, apply(hostOf, root, []), []));
    return {
        // Calls listener with each shadow root, those found so far at once.
        each(listener) {
            listeners.push(listener);
            for (const root of roots)
                safely(() => listener(root));
        },
        // The shadow roots whose host is in the document.
        shown,
        // Finds the open shadow roots the parser made, and those inside them.
        lookForDeclared() {
            declaredUnder(document, allInDocument);
            for (let i = 0; i < roots.length; ++i)
                declaredUnder(roots[i], allInFragment);
        },
        // The elements of a kind in every shadow root shown.
        elements(tag) {
            const elements = [];
            for (const root of shown())
                elements.push(...apply(allInFragment, root, [ tag ]));
            return elements;
        },
    };
};
