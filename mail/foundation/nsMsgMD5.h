// MD5 (RFC 1321) for the APOP and CRAM-MD5 digests. Kept behind this one
// helper so it can move onto the platform's hash service later.
#pragma once

#include <cstddef>
#include <cstdint>

class nsMsgMD5 {
 public:
  nsMsgMD5();
  void Update(const void* aData, size_t aLength);
  void Finish(unsigned char aDigest[16]);

 private:
  void Transform(const unsigned char aBlock[64]);
  uint32_t mState[4];
  uint64_t mBytes;
  unsigned char mBuffer[64];
};
