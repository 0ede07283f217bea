/* chatlogs: opens the instant-messaging client's conversation-log window on
 * its own and runs until that window is closed. */

#include <glib.h>
#include <gtk/gtk.h>

#include "wrenfold-gtk.h"

int main(int argc, char** argv) {
#if !GLIB_CHECK_VERSION(2, 32, 0)
  g_thread_init(NULL);
#endif
  gtk_init(&argc, &argv);
  wrenfold_gtk_init();
  g_set_application_name("Wrenfold");
  gtk_window_set_default_icon_name("wrenfold");
  GtkWidget* window = wrenfold_log_window_show(NULL, 0, NULL, 0);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_main();
  return 0;
}
