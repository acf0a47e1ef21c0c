/* A window that takes file drops the way a host's track does: an X client of its own that speaks
   XDND through GTK and accepts "text/uri-list" with the copy action. To standard output it writes
   "ready" once it shows, "over" for every position the drag source reports over it, and one line
   "drop <path>" for each file of each drop: the local file that the URI names, read as GLib reads
   it, or "(not a local file URI)".

   Usage: brindlewave-drop-target X Y WIDTH HEIGHT
*/

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static void dataReceived (GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint info, guint time, gpointer user)
{
    (void) widget, (void) context, (void) x, (void) y, (void) info, (void) time, (void) user;

    gchar** uris = gtk_selection_data_get_uris (data);

    if (uris == NULL)
        printf ("drop (no URIs)\n");

    for (gchar** uri = uris; uri != NULL && *uri != NULL; ++uri)
    {
        // The file a host would open: the URI read as GLib reads a local file URI.
        gchar* path = g_filename_from_uri (*uri, NULL, NULL);
        printf ("drop %s\n", path != NULL ? path : "(not a local file URI)");
        g_free (path);
    }

    fflush (stdout);
    g_strfreev (uris);
}

static gboolean dragMotion (GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer user)
{
    (void) widget, (void) context, (void) x, (void) y, (void) time, (void) user;
    printf ("over\n");
    fflush (stdout);
    return FALSE; // GTK answers the source itself: copy accepted
}

static gboolean mapped (GtkWidget* widget, GdkEvent* event, gpointer user)
{
    (void) widget, (void) event, (void) user;
    printf ("ready\n");
    fflush (stdout);
    return FALSE;
}

int main (int argc, char** argv)
{
    gtk_init (&argc, &argv);

    if (argc != 5)
    {
        fprintf (stderr, "usage: %s X Y WIDTH HEIGHT\n", argv[0]);
        return 2;
    }

    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title (GTK_WINDOW (window), "Drop target");
    gtk_window_set_default_size (GTK_WINDOW (window), atoi (argv[3]), atoi (argv[4]));
    gtk_window_move (GTK_WINDOW (window), atoi (argv[1]), atoi (argv[2]));

    static const GtkTargetEntry uriList = { (gchar*) "text/uri-list", 0, 0 };
    gtk_drag_dest_set (window, GTK_DEST_DEFAULT_ALL, &uriList, 1, GDK_ACTION_COPY);

    g_signal_connect (window, "drag-data-received", G_CALLBACK (dataReceived), NULL);
    g_signal_connect (window, "drag-motion", G_CALLBACK (dragMotion), NULL);
    g_signal_connect (window, "map-event", G_CALLBACK (mapped), NULL);
    g_signal_connect (window, "destroy", G_CALLBACK (gtk_main_quit), NULL);

    gtk_widget_show_all (window);
    gtk_main();
    return 0;
}
