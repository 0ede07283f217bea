/* Stand-in for the instant-messaging client's GTK library: the two calls
 * chatlogs makes and a small log window.
 *
 * With WRENFOLD_STUB_RECORD set, it appends what it saw to that file; with
 * WRENFOLD_STUB_SCREENSHOT set as well, it saves a picture of the screen
 * once the window is drawn and then closes the window. */

#include "wrenfold-gtk.h"

#include <stdio.h>

static gboolean gInitialised;

static void Record(const char* aKey, const char* aValue) {
  const char* path = g_getenv("WRENFOLD_STUB_RECORD");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "%s=%s\n", aKey, aValue ? aValue : "");
  fclose(f);
}

void wrenfold_gtk_init(void) {
  GdkDisplay* display = gdk_display_get_default();
  Record("init.gtk_ready", display ? "yes" : "no");
  Record("init.display", display ? gdk_display_get_name(display) : "");
  Record("init.application_name", g_get_application_name());
  gInitialised = TRUE;
}

static gboolean ShootAndClose(gpointer aWindow) {
  const char* shot = g_getenv("WRENFOLD_STUB_SCREENSHOT");
  GdkWindow* root = gdk_get_default_root_window();
  gint w, h;
  gdk_drawable_get_size(root, &w, &h);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_drawable(NULL, root, NULL, 0, 0, 0, 0, w, h);
  gboolean saved = pixbuf && gdk_pixbuf_save(pixbuf, shot, "png", NULL, NULL);
  Record("screenshot", saved ? shot : "");
  if (pixbuf) g_object_unref(pixbuf);
  gtk_widget_destroy(GTK_WIDGET(aWindow));
  return FALSE;
}

static gboolean OnMapped(GtkWidget* aWindow, GdkEvent* aEvent, gpointer aData) {
  Record("window.mapped", "yes");
  if (g_getenv("WRENFOLD_STUB_SCREENSHOT")) g_timeout_add(300, ShootAndClose, aWindow);
  return FALSE;
}

GtkWidget* wrenfold_log_window_show(gpointer account, gint type, const gchar* name, gint flags) {
  Record("show.initialised", gInitialised ? "yes" : "no");
  Record("show.application_name", g_get_application_name());
  Record("show.icon_name", gtk_window_get_default_icon_name());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Conversation Logs");
  gtk_window_set_default_size(GTK_WINDOW(window), 360, 200);
  GtkWidget* box = gtk_vbox_new(FALSE, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  GtkWidget* label = gtk_label_new("No conversations have been logged.");
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "map-event", G_CALLBACK(OnMapped), NULL);
  gtk_widget_show_all(window);
  return window;
}
