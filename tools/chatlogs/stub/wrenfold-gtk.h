/* The two calls of the instant-messaging client's GTK library that chatlogs
 * makes. The stand-in beside this header implements them for the tests;
 * where the client is installed its own library takes the stand-in's place. */
#ifndef WRENFOLD_GTK_H
#define WRENFOLD_GTK_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* Initialises the library; GTK must be initialised first. */
void wrenfold_gtk_init(void);

/* Creates and shows the conversation-log window (all arguments may be null
 * or zero: every conversation) and returns it; it emits "destroy" when
 * closed. */
GtkWidget* wrenfold_log_window_show(gpointer account, gint type, const gchar* name, gint flags);

G_END_DECLS

#endif
