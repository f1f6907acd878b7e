/* The floor of the batch benchmark: the least a WebKitGTK program does to turn pages into
 * pictures. One view, hardware acceleration off, and for each address in turn: load, snapshot of
 * the visible 640 x 480, PNG written. Nothing is scaled, encoded as JPEG or measured.
 *
 *   bare_loop OUTDIR URL...
 *
 * Needs an X server (run it under xvfb-run). Exit status 1 when a page failed to load. With
 * BARE_LOOP_TRACE set, it prints the milliseconds of each step of each page on standard error.
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

typedef struct {
    char** urls;
    int count;
    int next;
    int failures;
    const char* outdir;
    WebKitWebView* view;
    gboolean failed;
    gboolean trace;
    gint64 started;
    gint64 loaded;
} Loop;

static double ms_since(gint64 since) {
    return (double)(g_get_monotonic_time() - since) / 1000.0;
}

static void load_next(Loop* loop);

static void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    Loop* loop = data;
    GError* error = NULL;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    gint64 snapped = g_get_monotonic_time();
    if (surface == NULL) {
        fprintf(stderr, "snapshot failed: %s: %s\n", loop->urls[loop->next], error->message);
        g_error_free(error);
        loop->failures++;
    } else {
        char path[4096];
        snprintf(path, sizeof path, "%s/%03d.png", loop->outdir, loop->next);
        if (cairo_surface_write_to_png(surface, path) != CAIRO_STATUS_SUCCESS) {
            fprintf(stderr, "cannot write %s\n", path);
            loop->failures++;
        }
        cairo_surface_destroy(surface);
    }
    if (loop->trace)
        fprintf(stderr, "page %d: load %.1f ms, snapshot %.1f ms, png %.1f ms\n", loop->next,
                (double)(loop->loaded - loop->started) / 1000.0,
                (double)(snapped - loop->loaded) / 1000.0, ms_since(snapped));
    loop->next++;
    load_next(loop);
}

static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, char* uri, GError* error,
                               gpointer data) {
    (void)view;
    (void)event;
    Loop* loop = data;
    fprintf(stderr, "load failed: %s: %s\n", uri, error->message);
    loop->failed = TRUE;
    return TRUE; /* no error page: nothing is captured */
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    Loop* loop = data;
    if (event != WEBKIT_LOAD_FINISHED) return;
    loop->loaded = g_get_monotonic_time();
    if (loop->failed) {
        loop->failures++;
        loop->next++;
        load_next(loop);
        return;
    }
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 NULL, on_snapshot, loop);
}

static void load_next(Loop* loop) {
    if (loop->next >= loop->count) {
        gtk_main_quit();
        return;
    }
    loop->failed = FALSE;
    loop->started = g_get_monotonic_time();
    webkit_web_view_load_uri(loop->view, loop->urls[loop->next]);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUTDIR URL...\n", argv[0]);
        return 2;
    }
    /* Nothing here is shown to anyone: no accessibility bridge, and no session bus started for
     * this run (without one, GLib would launch one bound to the X server). */
    setenv("NO_AT_BRIDGE", "1", 1);
    if (getenv("DBUS_SESSION_BUS_ADDRESS") == NULL)
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    gtk_init(&argc, &argv);

    Loop loop = {0};
    loop.outdir = argv[1];
    loop.urls = argv + 2;
    loop.count = argc - 2;
    loop.trace = getenv("BARE_LOOP_TRACE") != NULL;

    GtkWidget* window = gtk_offscreen_window_new();
    loop.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(loop.view);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_widget_set_size_request(GTK_WIDGET(loop.view), 640, 480);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(loop.view));
    gtk_widget_show_all(window);

    g_signal_connect(loop.view, "load-changed", G_CALLBACK(on_load_changed), &loop);
    g_signal_connect(loop.view, "load-failed", G_CALLBACK(on_load_failed), &loop);
    load_next(&loop);
    gtk_main();

    gtk_widget_destroy(window);
    return loop.failures == 0 ? 0 : 1;
}
