// Frames asked for by script (requestAnimationFrame): a drawing or a script-driven animation under
// way until they are drawn.
const watchAnimationFrames = (activity) => {
    const frames = new OriginalSet();
    wrap(window, 'requestAnimationFrame', {
        apply(original, self, [ callback ]) {
            let id = 0;
            id = apply(original, self, [ function(time) {
                           safely(() => {
                               frames.delete(id);
                               activity.touch();
                           });
                           return apply(callback, this, [ time ]);
                       } ]);
            safely(() => frames.add(id));
            return id;
        },
    });
    wrap(window, 'cancelAnimationFrame', {
        apply(original, self, args) {
            safely(() => frames.delete(args[0]));
            return apply(original, self, args);
        },
    });
    return {name : 'frames', busy : () => frames.size > 0};
};
