#include "MarFile.h"

#include <bzlib.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "FileOps.h"
#include "UpdaterCommon.h"

namespace {

constexpr size_t kChunk = 8192;
constexpr size_t kFixedEntryBytes = 12;
// Fixed fields plus a name of at least one byte and its zero byte.
constexpr size_t kMinEntryBytes = kFixedEntryBytes + 2;
// The most one compressed byte can give: a bzip2 block is at least 22
// bytes and holds at most 900000 bytes of runs, each 5 bytes giving 259.
constexpr uint64_t kMaxBzip2Expansion = (900000 / 5 * 259) / 22 + 1;

uint32_t ReadBE32(const unsigned char* aP) {
  return (uint32_t(aP[0]) << 24) | (uint32_t(aP[1]) << 16) | (uint32_t(aP[2]) << 8) |
         uint32_t(aP[3]);
}

// pread that fills the whole buffer; false on error or end of file.
bool ReadFullyAt(int aFd, void* aBuf, size_t aLen, uint64_t aOffset) {
  auto* p = static_cast<unsigned char*>(aBuf);
  while (aLen > 0) {
    ssize_t n = pread(aFd, p, aLen, static_cast<off_t>(aOffset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    aLen -= static_cast<size_t>(n);
    aOffset += static_cast<uint64_t>(n);
  }
  return true;
}

void FreeItems(MarFile* aArchive) {
  for (MarItem*& head : aArchive->buckets) {
    while (head) {
      MarItem* next = head->next;
      free(head);
      head = next;
    }
  }
}

// Whether a zero byte follows in the rest of the index (a name that long
// is no path of ours; without one it is an unterminated last name).
bool ZeroFollows(RangeReader& aReader) {
  for (;;) {
    if (aReader.Fill(kChunk) != UPD_OK) return true;
    if (aReader.Available() == 0) return false;
    if (memchr(aReader.Data(), '\0', aReader.Available())) return true;
    aReader.Consume(aReader.Available());
  }
}

// Walks the index entries into the bucket table; false makes the archive
// invalid. Every entry has a name of at least one byte, so the items are
// bounded by the index bytes read.
bool ReadIndex(MarFile* aArchive, RangeReader& aReader) {
  MarItem* tails[kMarBuckets] = {};
  constexpr size_t kLongestEntry = kFixedEntryBytes + kMaxUpdatePath + 1;
  while (aReader.Left() >= kMinEntryBytes) {
    if (aReader.Fill(kLongestEntry) != UPD_OK) return false;
    const unsigned char* entry = aReader.Data();
    const char* name = reinterpret_cast<const char*>(entry + kFixedEntryBytes);
    size_t room = aReader.Available() - kFixedEntryBytes;
    if (room > kMaxUpdatePath + 1) room = kMaxUpdatePath + 1;
    const void* zero = memchr(name, '\0', room);
    if (!zero) {
      if (room > kMaxUpdatePath) {
        aReader.Consume(kFixedEntryBytes + room);
        if (ZeroFollows(aReader)) return false;
      }
      // An unterminated last name ends the walk; earlier entries stay.
      return true;
    }
    size_t nameLen = static_cast<size_t>(static_cast<const char*>(zero) - name);
    // An empty name names nothing; a run of zero bytes is no index.
    if (nameLen == 0) return false;
    auto* item = static_cast<MarItem*>(malloc(sizeof(MarItem) + nameLen));
    if (!item) return false;
    item->next = nullptr;
    item->offset = ReadBE32(entry);
    item->length = ReadBE32(entry + 4);
    item->flags = ReadBE32(entry + 8);
    memcpy(item->name, name, nameLen + 1);
    uint32_t bucket = MarHashName(item->name);
    if (tails[bucket]) {
      tails[bucket]->next = item;
    } else {
      aArchive->buckets[bucket] = item;
    }
    tails[bucket] = item;
    aReader.Consume(kFixedEntryBytes + nameLen + 1);
  }
  return aReader.Left() == 0;
}

int64_t gFreeSpaceForTest = -1;

// Bytes that can still be written to the file system of aStream; no bound
// when it cannot be told.
uint64_t FreeSpace(FILE* aStream) {
  if (gFreeSpaceForTest >= 0) return static_cast<uint64_t>(gFreeSpaceForTest);
  struct statvfs vfs;
  int fd = fileno(aStream);
  if (fd < 0 || fstatvfs(fd, &vfs) != 0) return UINT64_MAX;
  // The blocks kept for root are root's to use.
  uint64_t blocks = geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
  return blocks * vfs.f_frsize;
}

}  // namespace

uint32_t MarHashName(const char* aName) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(aName); *p; ++p) {
    h = (h * 37 + *p) & 0xFF;
  }
  return h;
}

MarFile* MarOpen(const char* aPath) {
  int fd = open(aPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  unsigned char header[8];
  unsigned char sizeBytes[4];
  if (fstat(fd, &st) != 0 || !ReadFullyAt(fd, header, sizeof(header), 0) ||
      memcmp(header, "MAR1", 4) != 0) {
    close(fd);
    return nullptr;
  }
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  uint64_t indexOffset = ReadBE32(header + 4);
  if (indexOffset + 4 > fileSize || !ReadFullyAt(fd, sizeBytes, 4, indexOffset)) {
    close(fd);
    return nullptr;
  }
  uint64_t indexSize = ReadBE32(sizeBytes);
  if (indexOffset + 4 + indexSize > fileSize) {
    close(fd);
    return nullptr;
  }
  auto* archive = static_cast<MarFile*>(calloc(1, sizeof(MarFile)));
  if (!archive) {
    close(fd);
    return nullptr;
  }
  archive->fd = fd;
  archive->fileSize = fileSize;
  // Read in pieces: the stated size is only known to lie within the file.
  std::unique_ptr<RangeReader> reader(new (std::nothrow)
                                          RangeReader(fd, indexOffset + 4, indexSize));
  if (!reader || !ReadIndex(archive, *reader)) {
    MarClose(archive);
    return nullptr;
  }
  return archive;
}

void MarClose(MarFile* aArchive) {
  if (!aArchive) return;
  FreeItems(aArchive);
  if (aArchive->fd >= 0) close(aArchive->fd);
  free(aArchive);
}

const MarItem* MarFindItem(const MarFile* aArchive, const char* aName) {
  if (!aArchive || !aName) return nullptr;
  for (const MarItem* item = aArchive->buckets[MarHashName(aName)]; item; item = item->next) {
    if (strcmp(item->name, aName) == 0) return item;
  }
  return nullptr;
}

int32_t MarReadItem(const MarFile* aArchive, const MarItem* aItem, FILE* aStream,
                    uint64_t aMaxSize) {
  if (aItem->length == 0) return UPD_ERR_UNEXPECTED;
  // An entry pointing past the end reads as a file that ends early.
  if (uint64_t(aItem->offset) + aItem->length > aArchive->fileSize) return UPD_ERR_READ;
  // More than the entry can hold is damage; more than the disk holds
  // cannot be written (and must not fill it for everyone else first).
  uint64_t maxSize = uint64_t(aItem->length) * kMaxBzip2Expansion;
  if (aMaxSize < maxSize) maxSize = aMaxSize;
  const uint64_t freeSpace = FreeSpace(aStream);
  uint64_t total = 0;

  bz_stream strm;
  memset(&strm, 0, sizeof(strm));
  if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) return UPD_ERR_UNEXPECTED;

  char inBuf[kChunk];
  char outBuf[kChunk];
  uint32_t consumed = 0;  // bytes of the item read from the file
  int32_t status = UPD_OK;
  for (;;) {
    if (strm.avail_in == 0 && consumed < aItem->length) {
      size_t chunk = aItem->length - consumed;
      if (chunk > kChunk) chunk = kChunk;
      if (!ReadFullyAt(aArchive->fd, inBuf, chunk, uint64_t(aItem->offset) + consumed)) {
        status = UPD_ERR_READ;
        break;
      }
      consumed += static_cast<uint32_t>(chunk);
      strm.next_in = inBuf;
      strm.avail_in = static_cast<unsigned>(chunk);
    }
    unsigned inBefore = strm.avail_in;
    strm.next_out = outBuf;
    strm.avail_out = kChunk;
    int ret = BZ2_bzDecompress(&strm);
    if (ret != BZ_OK && ret != BZ_STREAM_END) {
      status = UPD_ERR_UNEXPECTED;
      break;
    }
    size_t produced = kChunk - strm.avail_out;
    total += produced;
    if (total > maxSize) {
      LogPrintf("item %s is larger than its entry allows\n", aItem->name);
      status = UPD_ERR_UNEXPECTED;
      break;
    }
    if (total > freeSpace) {
      LogPrintf("item %s does not fit on the disk\n", aItem->name);
      status = UPD_ERR_WRITE;
      break;
    }
    if (produced && fwrite(outBuf, 1, produced, aStream) != produced) {
      status = UPD_ERR_WRITE;
      break;
    }
    if (ret == BZ_STREAM_END) break;
    if (consumed == aItem->length && produced == 0 && strm.avail_in == inBefore) {
      // All input given and no progress: the stream is cut short.
      status = UPD_ERR_UNEXPECTED;
      break;
    }
  }
  BZ2_bzDecompressEnd(&strm);
  return status;
}

int32_t MarExtractToStream(const MarFile* aArchive, const char* aName, FILE* aStream,
                           uint64_t aMaxSize) {
  const MarItem* item = MarFindItem(aArchive, aName);
  if (!item) return UPD_ERR_READ;
  return MarReadItem(aArchive, item, aStream, aMaxSize);
}

int32_t MarExtractItem(const MarFile* aArchive, const char* aName, const char* aPath) {
  const MarItem* item = MarFindItem(aArchive, aName);
  if (!item) return UPD_ERR_READ;
  // The archive is unsigned: it may not hand out set-ID or sticky bits.
  mode_t mode = static_cast<mode_t>(item->flags & 0777);
  int fd = OpenNoFollow(aPath, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return UPD_ERR_WRITE;
  FILE* out = fdopen(fd, "wb");
  if (!out) {
    close(fd);
    return UPD_ERR_WRITE;
  }
  static thread_local char streamBuf[1 << 16];
  setvbuf(out, streamBuf, _IOFBF, sizeof(streamBuf));
  int32_t status = MarReadItem(aArchive, item, out);
  if (status == UPD_OK && fflush(out) != 0) status = UPD_ERR_WRITE;
  if (status == UPD_OK) NoteWrittenFile(fd, aPath);
  if (fclose(out) != 0 && status == UPD_OK) status = UPD_ERR_WRITE;
  return status;
}

void SetFreeSpaceForTest(int64_t aBytes) { gFreeSpaceForTest = aBytes; }
