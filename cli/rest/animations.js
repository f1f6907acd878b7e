// Animations and transitions that will end (CSS, Web Animations), in the document and its shadow
// roots (the document's list holds none of theirs); one that repeats for ever (a spinner, a
// shimmer) is never waited for.
const watchAnimations = (shadowRoots) => {
    const getAnimations = Document.prototype.getAnimations;
    const shadowAnimations = ShadowRoot.prototype.getAnimations;
    const ending = (animation) => {
        if (animation.playState !== 'running' || !animation.effect) return false;
        const timing = animation.effect.getComputedTiming();
        return Number.isFinite(timing.endTime) &&
               (animation.currentTime === null || animation.currentTime < timing.endTime);
    };
    return {
        name : 'animations',
        busy() {
            if (!getAnimations) return false;
            for (const animation of apply(getAnimations, document, []))
                if (ending(animation)) return true;
            if (!shadowAnimations) return false;
            for (const root of shadowRoots.shown())
                for (const animation of apply(shadowAnimations, root, []))
                    if (ending(animation)) return true;
            return false;
        },
    };
};

// SVG animations (SMIL) that will end and have not.
const watchSvgAnimations = () => {
    const lists = [ 'animate', 'animateTransform', 'animateMotion', 'set', 'animateColor' ].map(
        (name) => apply(byTag, document, [ name ]));
    const ending = (element) => {
        try {
            const svg = element.ownerSVGElement;
            const count = element.getAttribute('repeatCount');
            if (!svg || count === 'indefinite' ||
                element.getAttribute('repeatDur') === 'indefinite')
                return false;
            // Throws when not begun, and nothing says when it will.
            const end = element.getStartTime() + element.getSimpleDuration() * (Number(count) || 1);
            return Number.isFinite(end) && svg.getCurrentTime() < end;
        } catch (error) {
            return false;
        }
    };
    return {
        name : 'svg animations',
        busy() {
            for (const list of lists)
                for (const element of list)
                    if (ending(element)) return true;
            return false;
        },
    };
};
