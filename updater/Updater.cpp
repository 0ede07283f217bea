#include "Updater.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Actions.h"
#include "FileOps.h"
#include "Manifest.h"
#include "MarFile.h"
#include "ProgressUI.h"
#include "UpdaterCommon.h"

namespace {

constexpr unsigned kParentPollMs = 50;

void CloseArchiveAtExit() {
  MarFile* archive = GetUpdateArchive();
  SetUpdateArchive(nullptr);
  MarClose(archive);
}

// Extracts the manifest item into "update.manifest" and reads it back as a
// zero-terminated text (malloc'd, owned by the caller).
int32_t LoadManifest(MarFile* aArchive, char** aText) {
  *aText = nullptr;
  UpdatePath path;
  if (!FormatPath(path, "%s/update.manifest", GetUpdateDirectory())) return UPD_ERR_READ;
  int wfd = CreateForWriting(path, 0644);
  FILE* out = wfd >= 0 ? fdopen(wfd, "wb") : nullptr;
  if (!out) {
    if (wfd >= 0) close(wfd);
    return UPD_ERR_READ;
  }
  int32_t status = MarExtractToStream(aArchive, "update.manifest", out, kMaxManifestBytes);
  if (fclose(out) != 0 && status == UPD_OK) status = UPD_ERR_WRITE;
  if (status != UPD_OK) return status;

  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return UPD_ERR_READ;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return UPD_ERR_READ;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxManifestBytes) {
    close(fd);
    return UPD_ERR_UNEXPECTED;
  }
  size_t size = static_cast<size_t>(st.st_size);
  auto* text = static_cast<char*>(malloc(size + 1));
  if (!text) {
    close(fd);
    return UPD_ERR_MEMORY;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, text + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      free(text);
      close(fd);
      return n < 0 ? UPD_ERR_READ : UPD_ERR_UNEXPECTED;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  text[size] = '\0';
  *aText = text;
  return UPD_OK;
}

int32_t ApplyArchive() {
  UpdatePath marPath;
  if (!FormatPath(marPath, "%s/update.mar", GetUpdateDirectory())) return UPD_ERR_READ;
  MarFile* archive = MarOpen(marPath);
  if (!archive) return UPD_ERR_READ;
  SetUpdateArchive(archive);

  char* text = nullptr;
  int32_t status = LoadManifest(archive, &text);
  if (status == UPD_OK) {
    auto* list = new (std::nothrow) ActionList();
    if (!list) {
      status = UPD_ERR_MEMORY;
    } else {
      status = ParseManifest(text, list);
      if (status == UPD_OK) status = list->Prepare();
      if (status == UPD_OK) {
        status = list->Execute();
        list->Finish(status);
      }
      delete list;  // removes the patch files
    }
  }
  free(text);
  SetUpdateArchive(nullptr);
  MarClose(archive);
  return status;
}

void WriteStatusFile(int32_t aStatus) {
  UpdatePath path;
  if (!FormatPath(path, "%s/update.status", GetUpdateDirectory())) return;
  int fd = CreateForWriting(path, 0644);
  if (fd < 0) return;
  char text[32];
  int len = aStatus == UPD_OK ? snprintf(text, sizeof(text), "succeeded\n")
                              : snprintf(text, sizeof(text), "failed: %d\n", aStatus);
  if (write(fd, text, static_cast<size_t>(len)) == len && fsync(fd) == 0) ReportSynced(path);
  close(fd);
  int dirFd = open(GetUpdateDirectory(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  if (fsync(dirFd) == 0) ReportSynced(GetUpdateDirectory());
  close(dirFd);
}

void* UpdateThreadFunc(void*) {
  RunUpdate();
  return nullptr;
}

}  // namespace

int32_t RunUpdate() {
  int32_t status = ApplyArchive();
  // What the status reports must be on disk before the status is.
  SyncChanges();
  if (status == UPD_OK) {
    LogPrintf("succeeded\n");
  } else {
    LogPrintf("failed: %d\n", status);
  }
  WriteStatusFile(status);
  LogPrintf("calling QuitProgressUI\n");
  QuitProgressUI();
  return status;
}

void WaitForProcess(long aPid) {
  if (aPid <= 0) return;
  while (kill(static_cast<pid_t>(aPid), 0) == 0 || errno == EPERM) usleep(kParentPollMs * 1000);
}

int UpdaterMain(int aArgc, char** aArgv) {
  InitProgressUI(&aArgc, &aArgv);

  if (aArgc < 3) {
    fputs(kUpdaterUsage, stderr);
    return 1;
  }
  WaitForProcess(strtol(aArgv[2], nullptr, 10));

  SetUpdateDirectory(aArgv[1]);
  LogInit();
  static bool sExitHandler = atexit(CloseArchiveAtExit) == 0;
  (void)sExitHandler;

  ResetProgressUI();
  pthread_t worker;
  if (pthread_create(&worker, nullptr, UpdateThreadFunc, nullptr) == 0) {
    ShowProgressUI();
    pthread_join(worker, nullptr);
  }
  LogFinish();

  if (aArgc >= 5) {
    setenv("NO_EM_RESTART", "", 1);
    setenv("DIVO_LAUNCHED_CHILD", "1", 1);
    if (chdir(aArgv[3]) != 0) {
      // Still restart: the program must come back even if its directory
      // went away.
    }
    execv(aArgv[4], aArgv + 4);
  }
  return 0;
}
