/* A GTK module for the window tests where no X tool can see the windows (Wayland): loaded
 * through GTK_MODULES, it appends lines to the file named by VEMBA_WINDOW_REPORT:
 *     map|unmap <window id> <display type> <title>
 * each time a top-level window of the program is shown or hidden (the display type is
 * GTK's: GdkWaylandDisplay under Wayland, GdkX11Display under X), and, once a shown
 * window's size has settled (no new size for 300 ms),
 *     fit <window id> ok
 * or one line per widget given less room than it needs (a window that cuts its layout):
 *     squeezed <window id> <widget type> <width>x<height> min <width>x<height> */
#include <gtk/gtk.h>
#include <stdio.h>

static FILE *report;
static guint map_signal;
static GHashTable *pending; /* window -> source id of its settle check */

static void check_widget(GtkWidget *widget, gpointer data) {
    GtkWidget *window = data;
    if (!gtk_widget_get_visible(widget) || !gtk_widget_get_mapped(widget)) return;
    /* What scrolls inside a scrolled window may be larger than its view. */
    GtkWidget *parent = gtk_widget_get_parent(widget);
    if (parent != NULL && (GTK_IS_SCROLLED_WINDOW(parent) || GTK_IS_VIEWPORT(parent))) return;
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    int min_width = 0, min_height = 0;
    gtk_widget_get_preferred_width(widget, &min_width, NULL);
    gtk_widget_get_preferred_height_for_width(widget, a.width, &min_height, NULL);
    if (a.width < min_width || a.height < min_height) {
        fprintf(report, "squeezed %p %s %dx%d min %dx%d\n", (void *)window, G_OBJECT_TYPE_NAME(widget), a.width,
                a.height, min_width, min_height);
        g_object_set_data(G_OBJECT(window), "vemba-squeezed", GINT_TO_POINTER(1));
    }
    if (GTK_IS_CONTAINER(widget)) gtk_container_foreach(GTK_CONTAINER(widget), check_widget, window);
}

static gboolean check_window(gpointer data) {
    GtkWidget *window = data;
    g_hash_table_remove(pending, window);
    if (gtk_widget_get_mapped(window)) {
        g_object_set_data(G_OBJECT(window), "vemba-squeezed", NULL);
        gtk_container_foreach(GTK_CONTAINER(window), check_widget, window);
        if (g_object_get_data(G_OBJECT(window), "vemba-squeezed") == NULL) fprintf(report, "fit %p ok\n", (void *)window);
        fflush(report);
    }
    g_object_unref(window);
    return G_SOURCE_REMOVE;
}

static gboolean is_program_window(GObject *object) {
    return report != NULL && GTK_IS_WINDOW(object) && gtk_widget_is_toplevel(GTK_WIDGET(object));
}

static void schedule_check(GtkWidget *window) {
    guint source = GPOINTER_TO_UINT(g_hash_table_lookup(pending, window));
    if (source != 0) {
        g_source_remove(source);
        g_object_unref(window);
    }
    g_hash_table_insert(pending, window, GUINT_TO_POINTER(g_timeout_add(300, check_window, g_object_ref(window))));
}

static gboolean on_map_or_unmap(GSignalInvocationHint *hint, guint n_params, const GValue *params, gpointer data) {
    (void)n_params;
    (void)data;
    GObject *object = g_value_get_object(&params[0]);
    if (!is_program_window(object)) return TRUE;
    const gchar *title = gtk_window_get_title(GTK_WINDOW(object));
    const gboolean map = hint->signal_id == map_signal;
    fprintf(report, "%s %p %s %s\n", map ? "map" : "unmap", (void *)object,
            G_OBJECT_TYPE_NAME(gtk_widget_get_display(GTK_WIDGET(object))), title != NULL ? title : "");
    fflush(report);
    if (map) schedule_check(GTK_WIDGET(object));
    return TRUE;
}

static gboolean on_size_allocate(GSignalInvocationHint *hint, guint n_params, const GValue *params, gpointer data) {
    (void)hint;
    (void)n_params;
    (void)data;
    GObject *object = g_value_get_object(&params[0]);
    if (is_program_window(object) && gtk_widget_get_mapped(GTK_WIDGET(object))) schedule_check(GTK_WIDGET(object));
    return TRUE;
}

G_MODULE_EXPORT void gtk_module_init(gint *argc, gchar ***argv) {
    (void)argc;
    (void)argv;
    const gchar *path = g_getenv("VEMBA_WINDOW_REPORT");
    if (path == NULL) return;
    report = fopen(path, "a");
    pending = g_hash_table_new(g_direct_hash, g_direct_equal);
    g_type_class_ref(GTK_TYPE_WIDGET); /* the signals exist once the class does */
    map_signal = g_signal_lookup("map", GTK_TYPE_WIDGET);
    g_signal_add_emission_hook(map_signal, 0, on_map_or_unmap, NULL, NULL);
    g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, on_map_or_unmap, NULL, NULL);
    g_signal_add_emission_hook(g_signal_lookup("size-allocate", GTK_TYPE_WIDGET), 0, on_size_allocate, NULL, NULL);
}
