// Pictures in the visible part of the frame that have not arrived.
const watchPictures = () => ({
    name : 'pictures',
    busy() {
        for (const image of document.images)
            if (!image.complete && inView(image)) return true;
        return false;
    },
});
