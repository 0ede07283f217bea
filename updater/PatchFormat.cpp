#include "PatchFormat.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "UpdaterCommon.h"

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t ReadBE32(const unsigned char* aP) {
  return (uint32_t(aP[0]) << 24) | (uint32_t(aP[1]) << 16) | (uint32_t(aP[2]) << 8) |
         uint32_t(aP[3]);
}

// Reads until the buffer is full. Returns the count read (short at end of
// file) or -1 on a read error.
ssize_t ReadFully(int aFd, unsigned char* aBuf, size_t aLen) {
  size_t done = 0;
  while (done < aLen) {
    ssize_t n = read(aFd, aBuf + done, aLen - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteFully(int aFd, const unsigned char* aBuf, size_t aLen) {
  while (aLen > 0) {
    ssize_t n = write(aFd, aBuf, aLen);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    aBuf += n;
    aLen -= static_cast<size_t>(n);
  }
  return true;
}

// Collects output so a patch of many small triples does not cost a system
// call per triple.
class OutBuffer {
 public:
  explicit OutBuffer(int aFd) : mFd(aFd) {}
  unsigned char* Reserve(size_t aLen) {
    if (mUsed + aLen > sizeof(mBuf) && !Flush()) return nullptr;
    return mBuf + mUsed;
  }
  void Commit(size_t aLen) { mUsed += aLen; }
  bool Write(const unsigned char* aData, size_t aLen) {
    if (aLen >= sizeof(mBuf)) return Flush() && WriteFully(mFd, aData, aLen);
    unsigned char* dst = Reserve(aLen);
    if (!dst) return false;
    memcpy(dst, aData, aLen);
    Commit(aLen);
    return true;
  }
  bool Flush() {
    bool ok = WriteFully(mFd, mBuf, mUsed);
    mUsed = 0;
    return ok;
  }

 private:
  int mFd;
  size_t mUsed = 0;
  unsigned char mBuf[1 << 16];
};

// The next aLen bytes of a block in one piece; 8 when the block ends first.
int32_t Take(RangeReader& aBlock, size_t aLen, const unsigned char** aData) {
  int32_t status = aBlock.Fill(aLen);
  if (status != UPD_OK) return status;
  if (aBlock.Available() < aLen) return UPD_ERR_UNEXPECTED;
  *aData = aBlock.Data();
  aBlock.Consume(aLen);
  return UPD_OK;
}

// Up to *aLen bytes of a block, at least one; *aLen becomes the count.
int32_t TakeUpTo(RangeReader& aBlock, size_t* aLen, const unsigned char** aData) {
  int32_t status = aBlock.Fill(1);
  if (status != UPD_OK) return status;
  if (aBlock.Available() == 0) return UPD_ERR_UNEXPECTED;
  if (*aLen > aBlock.Available()) *aLen = aBlock.Available();
  *aData = aBlock.Data();
  aBlock.Consume(*aLen);
  return UPD_OK;
}

}  // namespace

uint32_t Bz2Crc32(const unsigned char* aData, size_t aLen) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < aLen; ++i) crc = (crc << 8) ^ kCrcTable[(crc >> 24) ^ aData[i]];
  return ~crc;
}

int32_t ReadPatchHeader(int aFd, PatchHeader* aHeader) {
  unsigned char raw[kPatchHeaderSize];
  if (ReadFully(aFd, raw, sizeof(raw)) != static_cast<ssize_t>(sizeof(raw))) return UPD_ERR_READ;
  memcpy(aHeader->magic, raw, 8);
  aHeader->slen = ReadBE32(raw + 8);
  aHeader->scrc32 = ReadBE32(raw + 12);
  aHeader->dlen = ReadBE32(raw + 16);
  aHeader->cblen = ReadBE32(raw + 20);
  aHeader->difflen = ReadBE32(raw + 24);
  aHeader->extralen = ReadBE32(raw + 28);
  struct stat st;
  if (fstat(aFd, &st) != 0) return UPD_ERR_READ;
  if (memcmp(aHeader->magic, "MBDIFF10", 8) != 0) return UPD_ERR_UNEXPECTED;
  uint64_t expected = uint64_t(kPatchHeaderSize) + aHeader->cblen + aHeader->difflen +
                      aHeader->extralen;
  if (static_cast<uint64_t>(st.st_size) != expected) return UPD_ERR_UNEXPECTED;
  // Every control position must hold a whole triple.
  if (aHeader->cblen == 0 || aHeader->cblen % kPatchTripleSize != 0) return UPD_ERR_UNEXPECTED;
  return UPD_OK;
}

int32_t LoadSourceFile(int aFd, const PatchHeader& aHeader, unsigned char** aBuffer) {
  *aBuffer = nullptr;
  struct stat st;
  if (fstat(aFd, &st) != 0) return UPD_ERR_READ;
  if (static_cast<uint64_t>(st.st_size) != aHeader.slen) return UPD_ERR_UNEXPECTED;
  auto* buf = static_cast<unsigned char*>(malloc(aHeader.slen ? aHeader.slen : 1));
  if (!buf) return UPD_ERR_MEMORY;
  size_t done = 0;
  while (done < aHeader.slen) {
    size_t chunk = aHeader.slen - done;
    if (chunk > 8192) chunk = 8192;
    ssize_t n = read(aFd, buf + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      free(buf);
      return UPD_ERR_READ;
    }
    if (n == 0) {
      free(buf);
      return UPD_ERR_UNEXPECTED;
    }
    done += static_cast<size_t>(n);
  }
  if (Bz2Crc32(buf, aHeader.slen) != aHeader.scrc32) {
    LogPrintf("CRC check failed\n");
    free(buf);
    return UPD_ERR_CRC;
  }
  *aBuffer = buf;
  return UPD_OK;
}

int32_t ApplyPatch(const PatchHeader& aHeader, int aPatchFd, const unsigned char* aSource,
                   int aOutFd) {
  const off_t start = lseek(aPatchFd, 0, SEEK_CUR);
  if (start < 0) return UPD_ERR_READ;
  // Each block is read forwards in pieces: a few bytes of archive may
  // stand for gigabytes of patch.
  const uint64_t at = static_cast<uint64_t>(start);
  std::unique_ptr<RangeReader> control(new (std::nothrow)
                                           RangeReader(aPatchFd, at, aHeader.cblen));
  std::unique_ptr<RangeReader> diff(new (std::nothrow)
                                        RangeReader(aPatchFd, at + aHeader.cblen, aHeader.difflen));
  std::unique_ptr<RangeReader> extra(new (std::nothrow) RangeReader(
      aPatchFd, at + aHeader.cblen + aHeader.difflen, aHeader.extralen));
  std::unique_ptr<OutBuffer> out(new (std::nothrow) OutBuffer(aOutFd));
  if (!control || !diff || !extra || !out) return UPD_ERR_MEMORY;

  int64_t srcPos = 0;
  const int64_t slen = aHeader.slen;
  int32_t status = UPD_OK;
  while (status == UPD_OK) {
    const unsigned char* triple = nullptr;
    status = Take(*control, kPatchTripleSize, &triple);
    if (status != UPD_OK) break;
    const uint32_t x = ReadBE32(triple);
    const uint32_t y = ReadBE32(triple + 4);
    const int32_t z = static_cast<int32_t>(ReadBE32(triple + 8));

    if (x > uint64_t(slen - srcPos) || x > diff->Left()) {
      status = UPD_ERR_UNEXPECTED;
      break;
    }
    uint64_t left = x;
    const unsigned char* src = aSource + srcPos;
    while (left > 0) {
      size_t n = left > 32768 ? 32768 : static_cast<size_t>(left);
      const unsigned char* dif = nullptr;
      status = TakeUpTo(*diff, &n, &dif);
      if (status != UPD_OK) break;
      unsigned char* dst = out->Reserve(n);
      if (!dst) {
        status = UPD_ERR_WRITE;
        break;
      }
      for (size_t i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(src[i] + dif[i]);
      out->Commit(n);
      src += n;
      left -= n;
    }
    if (status != UPD_OK) break;

    if (y > extra->Left()) {
      status = UPD_ERR_UNEXPECTED;
      break;
    }
    left = y;
    while (left > 0) {
      // Whole buffers go to the file without a copy.
      size_t n = left > RangeReader::kBufferSize ? RangeReader::kBufferSize
                                                 : static_cast<size_t>(left);
      const unsigned char* ext = nullptr;
      status = TakeUpTo(*extra, &n, &ext);
      if (status != UPD_OK) break;
      if (!out->Write(ext, n)) {
        status = UPD_ERR_WRITE;
        break;
      }
      left -= n;
    }
    if (status != UPD_OK) break;

    srcPos += x;
    srcPos += z;
    if (srcPos < 0 || srcPos > slen) {
      status = UPD_ERR_UNEXPECTED;
      break;
    }
    if (control->Left() == 0) break;
  }
  if (status == UPD_OK && !out->Flush()) status = UPD_ERR_WRITE;
  return status;
}
