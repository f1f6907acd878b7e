// Drawing on a canvas: counted as a change at the next check, and by the intervals that drew.
const watchCanvas = () => {
    let drawings = 0, looked = 0;
    const drawing = {
        apply(original, self, args) {
            drawings++;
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
    return {
        name : 'canvas',
        // How many drawings so far.
        drawings : () => drawings,
        // Whether something was drawn since the last look.
        changed() {
            const drew = drawings !== looked;
            looked = drawings;
            return drew;
        },
    };
};
