// The updater program: applies "update.mar" of the update directory to the
// installation (the working directory) on a worker thread, records the
// outcome in "update.status" and "update.log" and restarts the program.
#pragma once

#include <cstdint>

// The manifest is read whole into memory: a longer one is damage.
constexpr uint64_t kMaxManifestBytes = uint64_t(16) << 20;

constexpr const char* kUpdaterUsage =
    "Usage: updater <dir-path> <parent-pid> [working-dir callback args...]\n";

// The whole program. Returns the exit status unless the callback replaced
// the process.
int UpdaterMain(int aArgc, char** aArgv);

// The worker's job: applies the archive and writes the status file. Returns
// the status of the run. The update directory must be set.
int32_t RunUpdate();

// Blocks until the process with that number has ended (numbers <= 0: at
// once).
void WaitForProcess(long aPid);
