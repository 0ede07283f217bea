// GTK, GLib, Pango and fontconfig keep caches for the life of the process
// that LeakSanitizer would report once the window tests have run.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-x11-2.0\n"
         "leak:libgdk-x11-2.0\n"
         "leak:libglib-2.0\n"
         "leak:libgobject-2.0\n"
         "leak:libpango\n"
         "leak:libfontconfig\n"
         "leak:libX11\n"
         "leak:libcairo\n"
         "leak:libgio-2.0\n";
}
