// The small progress window of the updater (GTK 2). The worker thread only
// writes the progress value and the done flag; everything GTK runs on the
// main thread. Without a display there is simply no window.
#pragma once

#include <cstddef>
#include <cstdint>

// Remembers argument 0 (base of the strings file "<program>.ini") and
// initialises GTK if a display can be had. GTK never sees the other
// arguments: they belong to the program restarted afterwards.
void InitProgressUI(int* aArgc, char*** aArgv);

// Main thread, while the worker runs: waits 500 ms, then shows the window
// until the worker is done, unless the work is finished or past half-way.
int32_t ShowProgressUI();

// Worker thread.
void UpdateProgressUI(float aPercent);
void QuitProgressUI();

// Reads the window title and the information text from lines 3 and 4
// (text after the first "=") of the strings file. Buffers hold 200 bytes.
constexpr size_t kStringsLineMax = 200;
int32_t ReadStrings(const char* aPath, char (&aTitle)[kStringsLineMax],
                    char (&aInfo)[kStringsLineMax]);

// What the last ShowProgressUI did, for tests. Times are milliseconds of a
// steady clock; -1 when it did not happen.
struct ProgressUIReport {
  bool uiAvailable;
  bool shown;
  int64_t shownAtMs;
  int64_t doneAtMs;
  int64_t hiddenAtMs;
};
ProgressUIReport GetProgressUIReport();
float GetProgress();
bool IsProgressDone();
// Forgets the done flag and the progress of an earlier run in this process.
void ResetProgressUI();
// The window while it exists (a GtkWidget*), else null. Main thread.
void* GetProgressWindowForTest();
