// One node of the tree the sender builds for an outgoing message: a leaf
// holding text or a file, or a multipart node with children. Writing the
// root writes the whole message (headers, bodies, boundaries) through
// each leaf's transfer encoder into the sender's message file. Main
// thread; a parent owns its children.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "MimeTransferCodec.h"
#include "nsCOMPtr.h"
#include "nsError.h"

class nsIFile;

#define NS_MSG_UNABLE_TO_OPEN_TMP_FILE nsresult(0x805530D5u)
#define NS_MSG_UNABLE_TO_OPEN_FILE nsresult(0x805530D4u)
#define NS_MSG_ERROR_WRITING_FILE nsresult(0x805530E0u)
// A part with nothing to write: a success code, the delimiter before the
// next sibling is not repeated.
#define NS_MSG_PART_EMPTY nsresult(1966)

// Where a part tree goes: the sender's message file.
class nsMsgPartOutput {
 public:
  virtual ~nsMsgPartOutput() = default;
  // Every byte or a failure (NS_MSG_ERROR_WRITING_FILE for a short write).
  virtual nsresult WriteMessageBytes(const char* aData, uint32_t aLength) = 0;
  // Called by the root part after the message headers.
  virtual nsresult BeginCryptoEncapsulation() { return NS_OK; }
  // A file of a part could not be read; aStatus names the failure.
  virtual void ReportFileError(nsresult aStatus, const char* aPath) {
    (void)aStatus;
    (void)aPath;
  }
};

// Encoder output callback; the closure is the nsMsgPartOutput.
int WriteEncodedMessageBytes(const char* aData, int32_t aLength, void* aClosure);

// The transfer encoders of the MIME converter service; null on failure.
MimeTransferEncoder* NewBase64Encoder(MimeConverterOutputCallback aOutput, void* aClosure);
MimeTransferEncoder* NewQuotedPrintableEncoder(MimeConverterOutputCallback aOutput, void* aClosure);
MimeTransferEncoder* NewUuencodeEncoder(const char* aFileName, MimeConverterOutputCallback aOutput, void* aClosure);
// 0 or -1.
int EncoderWrite(MimeTransferEncoder* aEncoder, const char* aData, int32_t aLength);
int EncoderDestroy(MimeTransferEncoder* aEncoder, bool aAbort);

// The 4096-byte buffer the body writer and the file reader share;
// allocated on first use, null when that fails.
char* SharedWriteBuffer();
constexpr uint32_t kSharedWriteBufferSize = 4096;

class nsMsgOutgoingPart {
 public:
  nsMsgOutgoingPart(nsMsgPartOutput* aOutput, const char* aCharset = nullptr);
  virtual ~nsMsgOutgoingPart();
  nsMsgOutgoingPart(const nsMsgOutgoingPart&) = delete;
  nsMsgOutgoingPart& operator=(const nsMsgOutgoingPart&) = delete;

  // NS_OK, NS_MSG_PART_EMPTY or the first failure.
  virtual nsresult Write();
  virtual nsresult SetFile(nsIFile* aFile);
  virtual nsresult SetBuffer(const char* aText);
  // The body by its length: a NUL is data like any other byte.
  nsresult SetBuffer(const char* aText, uint32_t aLength);
  // The same without a copy: the part takes the bytes.
  nsresult TakeBuffer(std::string&& aText);
  virtual nsresult SetType(const char* aType);
  virtual nsresult SetOtherHeaders(const char* aLines);
  virtual nsresult AppendOtherHeaders(const char* aLines);
  virtual void SetMimeDeliveryState(nsMsgPartOutput* aOutput);
  // Takes ownership.
  virtual nsresult AddChild(nsMsgOutgoingPart* aPart);
  virtual void SetMainPart(bool aMain) { mMainPart = aMain; }

  nsMsgOutgoingPart* GetChild(int32_t aIndex) const;
  int32_t GetNumChildren() const { return int32_t(mChildren.size()); }
  nsMsgOutgoingPart* GetParent() const { return mParent; }
  // Takes ownership; destroyed (flushed) at the end of the body.
  void SetEncoder(MimeTransferEncoder* aEncoder);
  void SetStripSensitiveHeaders(bool aStrip) { mStripHeaders = aStrip; }
  const char* GetType() const { return mHasType ? mType.c_str() : nullptr; }
  const char* GetCharset() const { return mCharset; }
  bool HasEncoder() const { return mEncoder != nullptr; }

  nsresult PushBody(const char* aData, uint32_t aLength);

 private:
  friend class nsMsgStripHeaderLines;
  nsresult WriteBytes(const char* aData, uint32_t aLength);
  nsresult WriteHeaders(std::string& aSeparator);
  nsresult WriteFileBody();
  nsresult FlushBody();

  nsMsgPartOutput* mOutput;
  nsMsgOutgoingPart* mParent = nullptr;
  nsCOMPtr<nsIFile> mFile;
  std::string mText, mType, mOtherHeaders;
  bool mHasText = false, mHasType = false, mHasHeaders = false;
  char mCharset[64];
  bool mStripHeaders = false;
  MimeTransferEncoder* mEncoder = nullptr;
  std::vector<std::unique_ptr<nsMsgOutgoingPart>> mChildren;
  bool mFirstBlock = false, mNeedsCharset = false;
  bool mMainPart = false;
  bool mJustHitCR = false;
  uint32_t mBufferUsed = 0;
};
