/*
 * Decodes BinHex text as it streams in and passes the data fork's bytes to a listener. Each
 * character goes from Feed through Sextet, which packs 6-bit groups into bytes, then Run, which
 * expands repeats, then Byte, which follows the file layout and checks the CRCs. All of this state
 * lives in members, so input may be split at any point between calls. AsyncConvertData has to
 * supply the listener before the request callbacks arrive, and OnStopRequest calls Finish to catch
 * truncated input.
 */
#include "nsBinHexDecoder.h"

#include <cstring>
#include "nsNetUtil.h"

namespace {

constexpr char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr uint8_t kRunMarker = 0x90;

// Returns the character's index in the alphabet ('!' is 0, 'r' is 63), or -1. NUL is tested first
// because strchr would match the string's terminator and yield 64.
int8_t SextetOf(char aChar) {
  const char* at = aChar ? strchr(kAlphabet, aChar) : nullptr;
  return at ? int8_t(at - kAlphabet) : int8_t(-1);
}

uint16_t CrcStep(uint16_t aCrc, uint8_t aByte) {
  aCrc ^= uint16_t(aByte) << 8;
  for (int i = 0; i < 8; i++) aCrc = (aCrc & 0x8000) ? uint16_t((aCrc << 1) ^ 0x1021) : uint16_t(aCrc << 1);
  return aCrc;
}

// The caller guarantees four bytes from aAt. The uint8_t casts stop a char of 0x80 or above from
// being sign-extended over the higher bytes.
uint32_t BigEndian32(const std::string& aBytes, size_t aAt) {
  return uint32_t(uint8_t(aBytes[aAt])) << 24 | uint32_t(uint8_t(aBytes[aAt + 1])) << 16 |
         uint32_t(uint8_t(aBytes[aAt + 2])) << 8 | uint32_t(uint8_t(aBytes[aAt + 3]));
}

}  // namespace

NS_IMPL_ISUPPORTS(nsBinHexDecoder, nsIStreamConverter, nsIStreamListener, nsIRequestObserver)

nsresult nsBinHexDecoder::Feed(const char* aData, uint32_t aCount, std::string& aOut) {
  // The status is sticky: after a failure, later calls consume nothing and return the same error.
  for (uint32_t i = 0; i < aCount && NS_SUCCEEDED(mStatus); i++) {
    char c = aData[i];
    switch (mStage) {
      case Stage::kSeekColon:
        // The colon counts only at the start of a line, so one inside introductory text such as
        // "Subject: x" is skipped. mLineStart begins true, which admits a colon as the very first
        // character.
        if (c == ':' && mLineStart) mStage = Stage::kText;
        mLineStart = c == '\n' || c == '\r';
        break;
      case Stage::kText: {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') break;
        if (c == ':') {
          mStage = Stage::kDone;
          break;
        }
        int8_t value = SextetOf(c);
        mStatus = value < 0 ? NS_ERROR_FILE_CORRUPTED : Sextet(uint8_t(value), aOut);
        break;
      }
      case Stage::kDone:
        break;  // what follows the closing ':' is not the file's
    }
  }
  return mStatus;
}

// Success needs both the closing colon and a resource fork whose CRC has been checked; either one
// missing means the input was cut short.
nsresult nsBinHexDecoder::Finish() {
  if (NS_SUCCEEDED(mStatus) && (mStage != Stage::kDone || mPart != Part::kEnd)) mStatus = NS_ERROR_FILE_CORRUPTED;
  return mStatus;
}

nsresult nsBinHexDecoder::Sextet(uint8_t aValue, std::string& aOut) {
  // Four groups make three bytes: the pending bit count goes 6, 12 (emit, 4 left), 10 (emit, 2
  // left), 8 (emit, 0 left).
  mBits = (mBits << 6) | aValue;
  mBitCount += 6;
  if (mBitCount < 8) return NS_OK;
  mBitCount -= 8;
  uint8_t byte = uint8_t(mBits >> mBitCount);
  mBits &= (1u << mBitCount) - 1;
  return Run(byte, aOut);
}

// Undoes the run-length encoding: 0x90 n repeats the byte before n - 1
// more times; 0x90 0 is the byte 0x90 itself.
nsresult nsBinHexDecoder::Run(uint8_t aByte, std::string& aOut) {
  if (mMarker) {
    mMarker = false;
    if (aByte == 0) {
      // The literal 0x90 becomes the last byte, so a following run repeats it: 90 00 90 03 gives
      // three 0x90 bytes.
      mLast = kRunMarker;
      mHaveLast = true;
      return Byte(kRunMarker, aOut);
    }
    if (!mHaveLast) return NS_ERROR_FILE_CORRUPTED;
    // Starts at 1 because the first copy was already emitted: 41 90 04 gives four 0x41 bytes,
    // three of them from here.
    for (uint8_t n = 1; n < aByte; n++) {
      nsresult rv = Byte(mLast, aOut);
      if (NS_FAILED(rv)) return rv;
    }
    return NS_OK;
  }
  if (aByte == kRunMarker) {
    mMarker = true;
    return NS_OK;
  }
  mLast = aByte;
  mHaveLast = true;
  return Byte(aByte, aOut);
}

// One byte of the decoded file: header, data fork, resource fork, each
// with its CRC.
nsresult nsBinHexDecoder::Byte(uint8_t aByte, std::string& aOut) {
  switch (mPart) {
    case Part::kNameLength:
      if (aByte < 1 || aByte > 63) return NS_ERROR_FILE_CORRUPTED;
      // The length byte is covered by the header CRC but is not stored in mHeader.
      mCrc = CrcStep(0, aByte);
      // name, version, type, creator, flags, the two lengths
      mHeaderLength = uint32_t(aByte) + 1 + 4 + 4 + 2 + 4 + 4;
      mPart = Part::kHeader;
      return NS_OK;
    case Part::kHeader:
      mCrc = CrcStep(mCrc, aByte);
      mHeader.push_back(char(aByte));
      if (mHeader.size() < mHeaderLength) return NS_OK;
      // The two lengths are the last eight bytes of the header. With a 5-byte name mHeaderLength
      // is 24, so they sit at offsets 16 and 20.
      mDataLength = BigEndian32(mHeader, mHeaderLength - 8);
      mResourceLength = BigEndian32(mHeader, mHeaderLength - 4);
      mPart = Part::kHeaderCrc;
      mLeft = 2;
      mStoredCrc = 0;
      return NS_OK;
    case Part::kHeaderCrc:
    case Part::kDataCrc:
    case Part::kResourceCrc:
      mStoredCrc = uint16_t(mStoredCrc << 8 | aByte);
      if (--mLeft > 0) return NS_OK;
      if (mStoredCrc != mCrc) return NS_ERROR_FILE_CORRUPTED;
      // Each part has its own CRC starting from zero, so an empty fork must store a CRC of 0.
      mCrc = 0;
      mStoredCrc = 0;
      if (mPart == Part::kHeaderCrc) {
        mPart = Part::kData;
        mLeft = mDataLength;
      } else if (mPart == Part::kDataCrc) {
        mPart = Part::kResource;
        mLeft = mResourceLength;
      } else {
        mPart = Part::kEnd;
        return NS_OK;
      }
      if (mLeft == 0) {  // an empty fork still has its CRC
        mPart = mPart == Part::kData ? Part::kDataCrc : Part::kResourceCrc;
        mLeft = 2;
      }
      return NS_OK;
    case Part::kData:
    case Part::kResource:
      mCrc = CrcStep(mCrc, aByte);
      // Resource bytes still go through the CRC above, but are not output.
      if (mPart == Part::kData) aOut.push_back(char(aByte));
      if (--mLeft == 0) {
        mPart = mPart == Part::kData ? Part::kDataCrc : Part::kResourceCrc;
        mLeft = 2;
      }
      return NS_OK;
    case Part::kEnd:
      return NS_OK;  // the encoder's padding
  }
  return NS_ERROR_FILE_CORRUPTED;
}

NS_IMETHODIMP nsBinHexDecoder::Convert(nsIInputStream*, const char*, const char*, nsISupports*, nsIInputStream**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsBinHexDecoder::AsyncConvertData(const char*, const char*, nsIStreamListener* aListener,
                                                nsISupports*) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  mListener = aListener;
  return NS_OK;
}

NS_IMETHODIMP nsBinHexDecoder::OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) {
  return mListener ? mListener->OnStartRequest(aRequest, aContext) : NS_ERROR_NOT_INITIALIZED;
}

NS_IMETHODIMP nsBinHexDecoder::OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext, nsIInputStream* aStream,
                                               uint32_t, uint32_t aCount) {
  if (!mListener) return NS_ERROR_NOT_INITIALIZED;
  std::string out;
  char buffer[4096];
  while (aCount > 0) {
    uint32_t n = 0;
    nsresult rv = aStream->Read(buffer, aCount < sizeof buffer ? aCount : uint32_t(sizeof buffer), &n);
    if (NS_FAILED(rv)) return rv;
    if (n == 0) break;
    aCount -= n;
    if (NS_FAILED(rv = Feed(buffer, n, out))) return rv;  // the request ends with it
  }
  if (out.empty()) return NS_OK;
  nsCOMPtr<nsIInputStream> decoded;
  // The length is passed explicitly because decoded data may contain zero bytes.
  nsresult rv = NS_NewCStringInputStream(getter_AddRefs(decoded), nsCString(out.data(), out.size()));
  if (NS_FAILED(rv)) return rv;
  // The listener gets offsets and counts in decoded bytes, not those of the encoded input.
  rv = mListener->OnDataAvailable(aRequest, aContext, decoded, uint32_t(mOffset), uint32_t(out.size()));
  mOffset += out.size();
  return rv;
}

NS_IMETHODIMP nsBinHexDecoder::OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  if (!mListener) return NS_ERROR_NOT_INITIALIZED;
  nsresult status = aStatus;
  if (NS_SUCCEEDED(status)) status = Finish();
  nsCOMPtr<nsIStreamListener> listener;
  // Empties mListener before the call, so the decoder no longer holds the listener and a callback
  // arriving later gets NS_ERROR_NOT_INITIALIZED. The local pointer keeps it alive during the
  // call.
  listener.swap(mListener);
  return listener->OnStopRequest(aRequest, aContext, status);
}
