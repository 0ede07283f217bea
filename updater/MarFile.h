// Reader of the update archive "update.mar" (format "MAR1").
//
// Layout, all integers unsigned 32-bit big-endian:
//   0                magic "MAR1"
//   4                offset of the index from the start of the file
//   index            size in bytes of the entries that follow
//   index + 4        entries: data offset, data length, flags (permission
//                    bits), name bytes, zero byte
// Each item's data is one complete bzip2 stream.
//
// The archive is outside input: every offset and length is checked against
// the file before it is used, every name has at least one byte and at most
// a path's length, and no item unpacks to more than its entry or the disk
// can hold. Not thread-safe; the update worker alone uses an open archive.
#pragma once

#include <cstdint>
#include <cstdio>

struct MarItem {
  MarItem* next;  // next item of the same bucket, in index order
  uint32_t offset;
  uint32_t length;
  uint32_t flags;
  char name[1];  // zero-terminated, allocated to its length
};

constexpr int kMarBuckets = 256;

struct MarFile {
  int fd;
  uint64_t fileSize;
  MarItem* buckets[kMarBuckets];
};

// Bucket of a name: h = h * 37 + byte over its bytes, kept to 8 bits.
uint32_t MarHashName(const char* aName);

// Null when the file cannot be opened or is not a valid archive.
MarFile* MarOpen(const char* aPath);
void MarClose(MarFile* aArchive);

const MarItem* MarFindItem(const MarFile* aArchive, const char* aName);

// Decompresses the item into an open stream. Status code. The output may
// not exceed aMaxSize, what the entry's length can give (else 8), nor the
// free space of the stream's file system (else 7).
int32_t MarReadItem(const MarFile* aArchive, const MarItem* aItem, FILE* aStream,
                    uint64_t aMaxSize = UINT64_MAX);
int32_t MarExtractToStream(const MarFile* aArchive, const char* aName, FILE* aStream,
                           uint64_t aMaxSize = UINT64_MAX);

// Writes the item of that name to aPath (created or truncated, walked
// without following links) with the item's permission bits less
// set-user-ID, set-group-ID and sticky, and syncs it.
int32_t MarExtractItem(const MarFile* aArchive, const char* aName, const char* aPath);

// Tests: the free space every extraction sees (-1: the file system's own).
void SetFreeSpaceForTest(int64_t aBytes);
