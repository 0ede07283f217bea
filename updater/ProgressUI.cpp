#include "ProgressUI.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtk/gtk.h>
#include <string>
#include <unistd.h>

#include "UpdaterCommon.h"

namespace {

constexpr unsigned kShowDelayMs = 500;
constexpr unsigned kTimerMs = 100;
constexpr float kShowBelowPercent = 50.0f;

std::string gProgramPath;
bool gUIAvailable = false;
// The only data the two threads share; each is one 32-bit value.
std::atomic<float> gProgress{0.0f};
std::atomic<bool> gDone{false};
std::atomic<int64_t> gDoneAtMs{-1};

GtkWidget* gWindow = nullptr;
GtkWidget* gProgressBar = nullptr;
ProgressUIReport gReport = {false, false, -1, -1, -1};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer) {
  // The update cannot be stopped half-way: the window refuses to close.
  return TRUE;
}

gboolean OnTimer(gpointer) {
  if (gDone.load(std::memory_order_acquire)) {
    if (gWindow && gReport.hiddenAtMs < 0) {
      gtk_widget_hide(gWindow);
      gReport.hiddenAtMs = NowMs();
      gtk_main_quit();
    }
  }
  float fraction = gProgress.load(std::memory_order_relaxed) / 100.0f;
  if (fraction < 0.0f) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  if (gProgressBar) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(gProgressBar), fraction);
  return TRUE;
}

// Takes the text after the first "=" of one strings line.
int32_t TakeValue(char* aLine, char (&aOut)[kStringsLineMax]) {
  size_t len = strlen(aLine);
  // Drop the line end; a last line without one keeps all its text.
  if (len > 0 && aLine[len - 1] == '\n') aLine[--len] = '\0';
  char* eq = strchr(aLine, '=');
  if (!eq) return UPD_ERR_SYNTAX;
  snprintf(aOut, sizeof(aOut), "%s", eq + 1);
  return UPD_OK;
}

}  // namespace

void InitProgressUI(int* aArgc, char*** aArgv) {
  gProgramPath = (*aArgc > 0 && (*aArgv)[0]) ? (*aArgv)[0] : "updater";
  int argc = 1;
  char* argvStore[2] = {const_cast<char*>(gProgramPath.c_str()), nullptr};
  char** argv = argvStore;
  gUIAvailable = gtk_init_check(&argc, &argv);
}

void UpdateProgressUI(float aPercent) { gProgress.store(aPercent, std::memory_order_relaxed); }

void QuitProgressUI() {
  gDoneAtMs.store(NowMs(), std::memory_order_relaxed);
  gDone.store(true, std::memory_order_release);
}

float GetProgress() { return gProgress.load(std::memory_order_relaxed); }
bool IsProgressDone() { return gDone.load(std::memory_order_acquire); }

void ResetProgressUI() {
  gProgress.store(0.0f);
  gDone.store(false);
  gDoneAtMs.store(-1);
  gReport = {gUIAvailable, false, -1, -1, -1};
}

ProgressUIReport GetProgressUIReport() {
  ProgressUIReport report = gReport;
  report.uiAvailable = gUIAvailable;
  report.doneAtMs = gDoneAtMs.load(std::memory_order_relaxed);
  return report;
}

void* GetProgressWindowForTest() { return gWindow; }

int32_t ReadStrings(const char* aPath, char (&aTitle)[kStringsLineMax],
                    char (&aInfo)[kStringsLineMax]) {
  FILE* f = fopen(aPath, "r");
  if (!f) return UPD_ERR_READ;
  char lines[4][kStringsLineMax];
  for (auto& line : lines) {
    if (!fgets(line, sizeof(line), f)) {
      fclose(f);
      return UPD_ERR_READ;
    }
  }
  fclose(f);
  int32_t status = TakeValue(lines[2], aTitle);
  if (status == UPD_OK) status = TakeValue(lines[3], aInfo);
  return status;
}

int32_t ShowProgressUI() {
  gReport = {gUIAvailable, false, -1, -1, -1};
  if (!gUIAvailable) return UPD_OK;

  usleep(kShowDelayMs * 1000);
  if (gDone.load(std::memory_order_acquire) ||
      gProgress.load(std::memory_order_relaxed) > kShowBelowPercent) {
    return UPD_OK;
  }

  char title[kStringsLineMax];
  char info[kStringsLineMax];
  std::string stringsPath = gProgramPath + ".ini";
  int32_t status = ReadStrings(stringsPath.c_str(), title, info);
  if (status != UPD_OK) return status;

  gWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_signal_connect(G_OBJECT(gWindow), "delete_event", G_CALLBACK(OnDeleteEvent), nullptr);
  gtk_window_set_title(GTK_WINDOW(gWindow), title);
  gtk_window_set_type_hint(GTK_WINDOW(gWindow), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(gWindow), GTK_WIN_POS_CENTER_ALWAYS);
  gtk_window_set_resizable(GTK_WINDOW(gWindow), FALSE);
  gtk_window_set_decorated(GTK_WINDOW(gWindow), FALSE);
  gtk_container_set_border_width(GTK_CONTAINER(gWindow), 10);

  GtkWidget* vbox = gtk_vbox_new(TRUE, 6);
  GtkWidget* label = gtk_label_new(info);
  gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.0f);
  gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 0);
  gProgressBar = gtk_progress_bar_new();
  gtk_box_pack_start(GTK_BOX(vbox), gProgressBar, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(gWindow), vbox);

  guint timer = g_timeout_add(kTimerMs, OnTimer, nullptr);
  gtk_widget_show_all(gWindow);
  gReport.shown = true;
  gReport.shownAtMs = NowMs();
  gtk_main();

  g_source_remove(timer);
  gtk_widget_destroy(gWindow);
  gWindow = nullptr;
  gProgressBar = nullptr;
  return UPD_OK;
}
