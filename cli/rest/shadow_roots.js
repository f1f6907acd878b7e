// Shadow roots, watched like the document by the parts that look into it (changes, animations,
// pictures, videos): those the page's components attach, open or closed, as they are attached;
// and the open ones the parser made from the page's own text (declared in a template), looked for
// once, at the first check after the load, on the elements that may host one alone: those of the
// kinds HTML lets host one, and custom elements, defined by the names the page gave or not yet.
// The rest of a page (tables, lists, links, pictures, SVG) can host none, and touching each of its
// elements from here cost a page's process about 3 ms.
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
    let hosts = 'article,aside,blockquote,body,div,footer,h1,h2,h3,h4,h5,h6,header,main,nav,p,' +
                'section,span,:not(:defined)';
    const escape = CSS.escape;
    wrap(window.CustomElementRegistry && CustomElementRegistry.prototype, 'define', {
        apply(original, self, args) {
            const result = apply(original, self, args);
            safely(() => { hosts += ',' + escape(String(args[0])); });
            return result;
        },
    });
    const declaredUnder = (node, all) => {
        const elements = apply(all, node, [ hosts ]);
        for (let i = 0; i < elements.length; ++i)
            found(apply(shadowOf, elements[i], []));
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
