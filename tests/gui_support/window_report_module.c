/* A GTK module for the window tests where no X tool can see the windows (Wayland): loaded
 * through GTK_MODULES, it appends a line to the file named by VEMBA_WINDOW_REPORT each time
 * a top-level window of the program is shown or hidden:
 *     map|unmap <window id> <display type> <title>
 * The display type is GTK's (GdkWaylandDisplay under Wayland, GdkX11Display under X). */
#include <gtk/gtk.h>
#include <stdio.h>

static FILE *report;
static guint map_signal;

static gboolean on_map_or_unmap(GSignalInvocationHint *hint, guint n_params, const GValue *params, gpointer data) {
    (void)n_params;
    (void)data;
    GObject *object = g_value_get_object(&params[0]);
    if (report == NULL || !GTK_IS_WINDOW(object) || !gtk_widget_is_toplevel(GTK_WIDGET(object))) return TRUE;
    const gchar *title = gtk_window_get_title(GTK_WINDOW(object));
    fprintf(report, "%s %p %s %s\n", hint->signal_id == map_signal ? "map" : "unmap", (void *)object,
            G_OBJECT_TYPE_NAME(gtk_widget_get_display(GTK_WIDGET(object))), title != NULL ? title : "");
    fflush(report);
    return TRUE;
}

G_MODULE_EXPORT void gtk_module_init(gint *argc, gchar ***argv) {
    (void)argc;
    (void)argv;
    const gchar *path = g_getenv("VEMBA_WINDOW_REPORT");
    if (path == NULL) return;
    report = fopen(path, "a");
    g_type_class_ref(GTK_TYPE_WIDGET);   /* the signals exist once the class does */
    map_signal = g_signal_lookup("map", GTK_TYPE_WIDGET);
    g_signal_add_emission_hook(map_signal, 0, on_map_or_unmap, NULL, NULL);
    g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, on_map_or_unmap, NULL, NULL);
}
