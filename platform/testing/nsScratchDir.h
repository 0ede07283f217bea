// Scratch directories for data nothing keeps (test drivers, fuzz targets):
// under /dev/shm where the machine has that memory file system, so that
// their flushes and syncs cost nothing, else under /tmp.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tw {

// A new private directory "<root>/<aPrefix>-XXXXXX"; empty when none can
// be made.
inline std::string MakeScratchDir(const std::string& aPrefix) {
  for (const char* root : {"/dev/shm", "/tmp"}) {
    if (access(root, W_OK) != 0) continue;
    std::string path = std::string(root) + "/" + aPrefix + "-XXXXXX";
    if (mkdtemp(path.data())) return path;
  }
  return std::string();
}

// The same, removed with all it holds when the process exits (a fuzz run
// ends through exit()).
inline std::string MakeScratchDirForRun(const std::string& aPrefix) {
  static std::vector<std::string> made;
  std::string dir = MakeScratchDir(aPrefix);
  if (dir.empty()) return dir;
  if (made.empty())
    atexit([] {
      std::error_code ec;
      for (const std::string& d : made) std::filesystem::remove_all(d, ec);
    });
  made.push_back(dir);
  return dir;
}

}  // namespace tw
