#include "nsPrefFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "nsPrefParser.h"

nsresult TW_ReadForeignPrefFile(const char* aPath, size_t aMaxBytes, nsForeignPrefFile& aResult) {
  aResult = {};
  if (!aPath) return NS_ERROR_NULL_POINTER;
  // Non-blocking so that a FIFO put where the file should be cannot hang us.
  int fd = open(aPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return NS_ERROR_FILE_NOT_FOUND;
    if (errno == ELOOP) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
    return NS_ERROR_FILE_ACCESS_DENIED;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  }
  if (st.st_size < 0 || size_t(st.st_size) > aMaxBytes) {
    close(fd);
    return NS_ERROR_FILE_TOO_BIG;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return NS_ERROR_FILE_ACCESS_DENIED;
    }
    if (n == 0) break;
    // The file may grow while it is read.
    if (text.size() + size_t(n) > aMaxBytes) {
      close(fd);
      return NS_ERROR_FILE_TOO_BIG;
    }
    text.append(buffer, size_t(n));
  }
  close(fd);

  std::map<std::string, size_t> index;
  auto errors = ParsePrefText(text, [&](nsPrefStatement aKind, const std::string& aName, const nsPrefValue& aValue) {
    if (aKind != nsPrefStatement::kUser) return;
    nsForeignPref pref{aName, aValue.mType, aValue.mString, aValue.mInt, aValue.mBool};
    auto [it, fresh] = index.emplace(aName, aResult.mValues.size());
    if (fresh) aResult.mValues.push_back(std::move(pref));
    else aResult.mValues[it->second] = std::move(pref);
  });
  aResult.mBadLines = errors.size();
  return NS_OK;
}
