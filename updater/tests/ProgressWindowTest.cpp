// The progress window under a real X server (Xvfb), driven in-process so
// the tests can look at the window while the update runs.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>

#include <climits>

#include "Actions.h"
#include "ProgressUI.h"
#include "Updater.h"
#include "UpdaterCommon.h"
#include "UpdaterTestUtil.h"
#include "RunProgram.h"
#include "XvfbServer.h"

using namespace updtest;

namespace {

// The defaults of decorated and resizable are the opposite of what the slow-update test expects,
// so a look that never got as far as the window cannot pass for a correct one.
struct WindowSeen {
  bool looked = false;
  bool visible = false;
  bool visibleAfterDelete = false;
  bool decorated = true;
  bool resizable = true;
  std::string title;
  std::string screenshot;
};
WindowSeen gSeen;
std::string gScreenshotPath;
// UINT32_MAX is above the index of any action run here, so no look is queued until a test sets a
// real index.
uint32_t gLookAt = UINT32_MAX;
uint32_t gSlowFrom = 0;
useconds_t gSleepUs = 0;

// Runs as an idle callback of the GTK main loop, which keeps the GTK calls out of the action hook.
// Returning FALSE removes the callback, so one queued look happens once.
gboolean LookAtWindow(gpointer) {
  gSeen.looked = true;
  auto* win = static_cast<GtkWidget*>(GetProgressWindowForTest());
  // looked is already set here, so a test can tell "the callback never ran" from "it ran and there
  // was no window".
  if (!win) return FALSE;
  gSeen.visible = gtk_widget_get_visible(win);
  gSeen.title = gtk_window_get_title(GTK_WINDOW(win));
  gSeen.decorated = gtk_window_get_decorated(GTK_WINDOW(win));
  gSeen.resizable = gtk_window_get_resizable(GTK_WINDOW(win));

  // Pending redraws are carried out and pushed to the X server first; otherwise the copy of the
  // root window could show the progress window without its contents.
  gdk_window_process_all_updates();
  gdk_flush();
  GdkWindow* root = gdk_get_default_root_window();
  gint w, h;
  gdk_drawable_get_size(root, &w, &h);
  GdkPixbuf* shot = gdk_pixbuf_get_from_drawable(nullptr, root, nullptr, 0, 0, 0, 0, w, h);
  // The path is recorded only after a successful save, so an empty screenshot string means that
  // the copy or the save failed.
  if (shot && gdk_pixbuf_save(shot, gScreenshotPath.c_str(), "png", nullptr, nullptr)) {
    gSeen.screenshot = gScreenshotPath;
  }
  if (shot) g_object_unref(shot);

  // A close request from the user (the window manager's delete event).
  GdkEvent* ev = gdk_event_new(GDK_DELETE);
  // gdk_event_free() drops a reference to the event's window, so the event needs one of its own.
  // Without it the window would lose a reference that GTK still counts on.
  ev->any.window = static_cast<GdkWindow*>(g_object_ref(win->window));
  ev->any.send_event = TRUE;
  gtk_main_do_event(ev);
  gdk_event_free(ev);
  // GTK destroys a window whose delete event nobody handles. The pointer is compared first, so a
  // window that is no longer the current one is not asked whether it is visible.
  gSeen.visibleAfterDelete =
      GetProgressWindowForTest() == win && gtk_widget_get_visible(win);
  return FALSE;
}

// The look is queued before the sleep, so the main loop can run it while this action is still held
// up and the update is unfinished.
void SlowActions(uint32_t aIndex, uint32_t) {
  if (aIndex == gLookAt) g_idle_add(LookAtWindow, nullptr);
  if (aIndex >= gSlowFrom) usleep(gSleepUs);
}

class ProgressWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string display = twtools::XvfbServer::Get()->Display();
    if (display.empty()) TW_SKIP_OR_FAIL_WITHOUT("xvfb", "Xvfb could not be started; the window is not tested");
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(getcwd(mOldCwd, sizeof(mOldCwd)));
    // The path is absolute because RunUpdater changes into the scratch installation before the
    // picture is saved.
    gScreenshotPath = std::string(mOldCwd) + "/updater_progress_window.png";
    mkdir((mDir / "install").c_str(), 0755);
    mkdir((mDir / "upd").c_str(), 0755);
    // These globals outlive the fixture object. They are reset here so that a test sets only the
    // values it needs and inherits nothing from the one before.
    gSeen = WindowSeen();
    gLookAt = UINT32_MAX;
    gSlowFrom = 0;
    gSleepUs = 0;
    SetActionTestHook(SlowActions);
  }
  void TearDown() override {
    SetActionTestHook(nullptr);
    unsetenv("DISPLAY");
  }

  // Runs the whole program in-process on eight "remove" actions.
  void RunUpdater(const std::string& aStrings) {
    // None of f0 to f7 exists, so the actions themselves take next to no time and the length of
    // the worker's run comes from the sleeps in SlowActions.
    std::string manifest;
    for (int i = 0; i < 8; ++i) manifest += "remove \"f" + std::to_string(i) + "\"\n";
    WriteFile(mDir / "upd/update.mar", MarBuilder().Add("update.manifest", manifest).Build());
    std::string program = mDir / "updater";
    // The strings file is named after argv[0] with ".ini" added. No program file is needed at that
    // path, since UpdaterMain is called directly.
    WriteFile(program + ".ini", aStrings);
    std::string upd = mDir / "upd";
    // Parent pid 0 means there is no process to wait for, and without a working directory and
    // callback nothing is restarted.
    char* argv[] = {program.data(), upd.data(), const_cast<char*>("0"), nullptr};
    ASSERT_EQ(chdir((mDir / "install").c_str()), 0);
    auto start = std::chrono::steady_clock::now();
    // A return value of 0 does not prove that the update went through, as a failed one also ends
    // with 0. The status file below decides that.
    EXPECT_EQ(UpdaterMain(3, argv), 0);
    mElapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(chdir(mOldCwd), 0);
    EXPECT_EQ(ReadFile(mDir / "upd/update.status"), "succeeded\n");
  }

  ScratchDir mDir;
  char mOldCwd[PATH_MAX];
  std::chrono::steady_clock::duration mElapsed{};
};

const char kStrings[] =
    "; strings of the updater\n"
    "[Strings]\n"
    "Title=Tarnwick Update\n"
    "Info=Applying the update. Tarnwick will start in a moment.\n";

}  // namespace

TEST_F(ProgressWindow, SlowUpdateShowsAWindowThatCannotBeClosed) {
  gSleepUs = 150 * 1000;  // 8 actions: 1.2 s, about 40 percent at 500 ms
  // The hook of action 6 comes after six sleeps of 150 ms, so the look happens about 900 ms into
  // the run, well after the 500 ms mark.
  gLookAt = 6;
  RunUpdater(kStrings);
  ProgressUIReport report = GetProgressUIReport();
  ASSERT_TRUE(report.uiAvailable);
  EXPECT_TRUE(report.shown);
  EXPECT_GE(report.shownAtMs, 0);
  ASSERT_TRUE(gSeen.looked);
  EXPECT_TRUE(gSeen.visible);
  EXPECT_TRUE(gSeen.visibleAfterDelete);
  EXPECT_FALSE(gSeen.decorated);
  EXPECT_FALSE(gSeen.resizable);
  EXPECT_EQ(gSeen.title, "Tarnwick Update");
  EXPECT_FALSE(gSeen.screenshot.empty());
  // Hidden by the 100 ms timer once the worker is done (slack for a busy
  // machine).
  ASSERT_GE(report.hiddenAtMs, 0);
  EXPECT_LE(report.hiddenAtMs - report.doneAtMs, 250);
  // The window must be gone by the time UpdaterMain returns, not merely hidden.
  EXPECT_EQ(GetProgressWindowForTest(), nullptr);
}

// Without sleeps the worker is done almost at once, yet the run has to last at least 450 ms: the
// program does not return the moment the work is finished.
TEST_F(ProgressWindow, QuickUpdateShowsNoWindow) {
  RunUpdater(kStrings);
  EXPECT_TRUE(GetProgressUIReport().uiAvailable);
  EXPECT_FALSE(GetProgressUIReport().shown);
  EXPECT_GE(mElapsed, std::chrono::milliseconds(450));
}

TEST_F(ProgressWindow, UpdatePastHalfwayShowsNoWindow) {
  // The first seven actions do not sleep, so progress is already 1 + 98 * 7 / 8 = 86.75 at the 500
  // ms mark. The run lasts longer than that mark, but being late alone must not bring up the
  // window.
  gSlowFrom = 7;  // 87 percent when the long wait starts
  gSleepUs = 900 * 1000;
  RunUpdater(kStrings);
  EXPECT_FALSE(GetProgressUIReport().shown);
}

// RunUpdater still expects "succeeded", so an unreadable title costs the window and not the
// update.
TEST_F(ProgressWindow, BadStringsFileShowsNoWindow) {
  gSleepUs = 120 * 1000;
  RunUpdater("; strings\n[Strings]\nTitle without an equals sign\nInfo=text\n");
  EXPECT_FALSE(GetProgressUIReport().shown);
}

TEST(ReadStrings, Cases) {
  struct Case {
    const char* what;
    const char* text;  // null: no file
    int32_t status;
    const char* title;
    const char* info;
  } cases[] = {
      {"normal", "a\nb\nTitle=The title\nInfo=The info\n", UPD_OK, "The title", "The info"},
      {"only first = splits", "\n\nT=a=b\nI==x\n", UPD_OK, "a=b", "=x"},
      {"last line without line end", "\n\nT=t\nI=info", UPD_OK, "t", "info"},
      {"empty values", "\n\nT=\nI=\n", UPD_OK, "", ""},
      {"three lines", "a\nb\nT=t\n", UPD_ERR_READ, "", ""},
      {"no = in title", "a\nb\nTitle\nI=x\n", UPD_ERR_SYNTAX, "", ""},
      {"no = in info", "a\nb\nT=t\nInfo\n", UPD_ERR_SYNTAX, "", ""},
      {"missing file", nullptr, UPD_ERR_READ, "", ""},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "strings.ini";
    // The path is the same for all cases, so the "missing file" case would otherwise read the text
    // of the case before it.
    unlink(path.c_str());
    if (c.text) WriteFile(path, c.text);
    char title[kStringsLineMax] = "", info[kStringsLineMax] = "";
    EXPECT_EQ(ReadStrings(path.c_str(), title, info), c.status);
    // After an error the buffers are not compared; the empty strings in those table rows only fill
    // the columns.
    if (c.status == UPD_OK) {
      EXPECT_STREQ(title, c.title);
      EXPECT_STREQ(info, c.info);
    }
  }
}

TEST(ReadStrings, LongLinesAreCut) {
  ScratchDir dir;
  std::string path = dir / "strings.ini";
  // This line has 302 characters and must be longer than kStringsLineMax allows. If that limit
  // grows past it, the file becomes valid and the expected error goes away.
  WriteFile(path, "\n\nT=" + std::string(300, 'x') + "\nI=i\n");
  char title[kStringsLineMax], info[kStringsLineMax];
  // The rest of the long line is read as line 4, which has no "=".
  EXPECT_EQ(ReadStrings(path.c_str(), title, info), UPD_ERR_SYNTAX);
}
