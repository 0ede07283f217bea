// Binary patches in the "MBDIFF10" format.
//
// Header, integers unsigned 32-bit big-endian:
//   0   magic "MBDIFF10"     16  dlen (new length, not checked)
//   8   slen (old length)    20  cblen (control block)
//   12  scrc32 (old CRC)     24  difflen       28  extralen
// then the control block (triples x, y, z of 32-bit values, z signed), the
// difference block and the extra block. The new file is, per triple, x old
// bytes plus difference bytes (mod 256), then y extra bytes; the old
// position then moves by z.
//
// Patches are outside input: every triple is checked against the blocks and
// the source before any byte is used.
#pragma once

#include <cstddef>
#include <cstdint>

struct PatchHeader {
  char magic[8];
  uint32_t slen;
  uint32_t scrc32;
  uint32_t dlen;
  uint32_t cblen;
  uint32_t difflen;
  uint32_t extralen;
};

constexpr size_t kPatchHeaderSize = 32;
constexpr size_t kPatchTripleSize = 12;

// CRC-32 as bzip2 computes it (MSB first, poly 0x04C11DB7, init ~0, final
// complement).
uint32_t Bz2Crc32(const unsigned char* aData, size_t aLen);

// Reads and checks the header; the fd is left right after it.
int32_t ReadPatchHeader(int aFd, PatchHeader* aHeader);

// Reads the whole old file into a malloc'd buffer (*aBuffer, owned by the
// caller) after checking its length and checksum against the header.
int32_t LoadSourceFile(int aFd, const PatchHeader& aHeader, unsigned char** aBuffer);

// Reads the blocks from aPatchFd (positioned after the header), forwards
// and in pieces, and writes the new file to aOutFd.
int32_t ApplyPatch(const PatchHeader& aHeader, int aPatchFd, const unsigned char* aSource,
                   int aOutFd);
