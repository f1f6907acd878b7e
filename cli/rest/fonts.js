// Fonts the frame is loading.
const watchFonts = () => ({
    name : 'fonts',
    busy : () => !!document.fonts && document.fonts.status === 'loading',
});
