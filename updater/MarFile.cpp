#include "MarFile.h"

#include <bzlib.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UpdaterCommon.h"

namespace {

constexpr size_t kChunk = 8192;
constexpr size_t kFixedEntryBytes = 12;
// Fixed fields plus a name of at least one byte and its zero byte.
constexpr size_t kMinEntryBytes = kFixedEntryBytes + 2;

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

// Walks the index entries into the bucket table; false makes the archive
// invalid.
bool ReadIndex(MarFile* aArchive, const unsigned char* aBuf, size_t aSize) {
  MarItem* tails[kMarBuckets] = {};
  size_t pos = 0;
  while (aSize - pos >= kMinEntryBytes) {
    const unsigned char* entry = aBuf + pos;
    const char* name = reinterpret_cast<const char*>(entry + kFixedEntryBytes);
    size_t room = aSize - pos - kFixedEntryBytes;
    const void* zero = memchr(name, '\0', room);
    if (!zero) {
      // An unterminated last name ends the walk; earlier entries stay.
      pos = aSize;
      break;
    }
    size_t nameLen = static_cast<size_t>(static_cast<const char*>(zero) - name);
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
    pos += kFixedEntryBytes + nameLen + 1;
  }
  return pos == aSize;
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
  // Checked before allocating: a lying size must not make us reserve 4 GB.
  if (indexOffset + 4 + indexSize > fileSize) {
    close(fd);
    return nullptr;
  }
  auto* buf = static_cast<unsigned char*>(malloc(indexSize ? indexSize : 1));
  auto* archive = static_cast<MarFile*>(calloc(1, sizeof(MarFile)));
  if (!buf || !archive || !ReadFullyAt(fd, buf, indexSize, indexOffset + 4)) {
    free(buf);
    free(archive);
    close(fd);
    return nullptr;
  }
  archive->fd = fd;
  archive->fileSize = fileSize;
  bool ok = ReadIndex(archive, buf, indexSize);
  free(buf);
  if (!ok) {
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

int32_t MarReadItem(const MarFile* aArchive, const MarItem* aItem, FILE* aStream) {
  if (aItem->length == 0) return UPD_ERR_UNEXPECTED;
  // An entry pointing past the end reads as a file that ends early.
  if (uint64_t(aItem->offset) + aItem->length > aArchive->fileSize) return UPD_ERR_READ;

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

int32_t MarExtractToStream(const MarFile* aArchive, const char* aName, FILE* aStream) {
  const MarItem* item = MarFindItem(aArchive, aName);
  if (!item) return UPD_ERR_READ;
  return MarReadItem(aArchive, item, aStream);
}

int32_t MarExtractItem(const MarFile* aArchive, const char* aName, const char* aPath) {
  const MarItem* item = MarFindItem(aArchive, aName);
  if (!item) return UPD_ERR_READ;
  // The archive is unsigned: it may not hand out set-ID or sticky bits.
  mode_t mode = static_cast<mode_t>(item->flags & 0777);
  int fd = open(aPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return UPD_ERR_WRITE;
  FILE* out = fdopen(fd, "wb");
  if (!out) {
    close(fd);
    return UPD_ERR_WRITE;
  }
  static thread_local char streamBuf[1 << 16];
  setvbuf(out, streamBuf, _IOFBF, sizeof(streamBuf));
  int32_t status = MarReadItem(aArchive, item, out);
  if (fclose(out) != 0 && status == UPD_OK) status = UPD_ERR_WRITE;
  return status;
}
