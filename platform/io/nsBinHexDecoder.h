// "@zoduvid.ezu/streamconv;1?from=application/mac-binhex40&to=*/*": the
// data fork of a BinHex 4.0 file (RFC 1741), streamed to the listener as
// it is decoded. The text before the ':' that starts a line is skipped;
// the run-length encoding is undone; the header, data fork and resource
// fork CRCs are checked, and a mismatch, a bad character or a file cut
// short ends the request with NS_ERROR_FILE_CORRUPTED. The resource fork is
// read past and dropped.
#pragma once
#include <cstdint>
#include <string>
#include "nsCOMPtr.h"
#include "nsIStreamConverter.h"

#define NS_BINHEXDECODER_CONTRACTID NS_ISTREAMCONVERTER_KEY "?from=application/mac-binhex40&to=*/*"

class nsBinHexDecoder final : public nsIStreamConverter {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_IMETHOD Convert(nsIInputStream* aFromStream, const char* aFromType, const char* aToType, nsISupports* aCtxt,
                     nsIInputStream** aResult) override;
  NS_IMETHOD AsyncConvertData(const char* aFromType, const char* aToType, nsIStreamListener* aListener,
                              nsISupports* aCtxt) override;

  // The decoder alone: Feed each piece of the text, Finish at its end;
  // data-fork bytes are appended to aOut.
  nsresult Feed(const char* aData, uint32_t aCount, std::string& aOut);
  nsresult Finish();

 private:
  ~nsBinHexDecoder() = default;
  nsresult Sextet(uint8_t aValue, std::string& aOut);
  nsresult Run(uint8_t aByte, std::string& aOut);
  nsresult Byte(uint8_t aByte, std::string& aOut);

  enum class Stage : uint8_t { kSeekColon, kText, kDone };
  enum class Part : uint8_t { kNameLength, kHeader, kHeaderCrc, kData, kDataCrc, kResource, kResourceCrc, kEnd };
  Stage mStage = Stage::kSeekColon;
  Part mPart = Part::kNameLength;
  bool mLineStart = true;
  uint32_t mBits = 0;  // pending bits of the 6-bit groups
  uint8_t mBitCount = 0;
  bool mMarker = false;  // a run marker waits for its count
  bool mHaveLast = false;
  uint8_t mLast = 0;
  uint16_t mCrc = 0;
  std::string mHeader;
  uint32_t mHeaderLength = 0;  // of the part after the name's length byte
  uint64_t mLeft = 0;          // bytes left in the current part
  uint32_t mDataLength = 0, mResourceLength = 0;
  uint16_t mStoredCrc = 0;
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsIStreamListener> mListener;
  uint64_t mOffset = 0;
};
