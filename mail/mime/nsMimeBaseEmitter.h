// What every output emitter has in common: header and attachment lists,
// the HTML header table, charset updates on the channel, and output into
// a pipe that never blocks the parser (what the pipe cannot take waits in
// the rebuffer and goes out first next time).
#pragma once
#include <string>
#include <vector>

#include "mimeopts.h"
#include "nsCOMPtr.h"
#include "nsIChannel.h"
#include "nsIInputStream.h"
#include "nsIInterfaceRequestor.h"
#include "nsIMimeConverter.h"
#include "nsIMimeEmitter.h"
#include "nsIOutputStream.h"
#include "nsIStreamListener.h"
#include "nsIStringBundle.h"
#include "nsIURI.h"
#include "nsLog.h"

class nsMimeRebuffer {
 public:
  nsMimeRebuffer() = default;
  virtual ~nsMimeRebuffer() = default;
  uint32_t GetSize() const { return static_cast<uint32_t>(mBuf.size()); }
  const char* GetBuffer() const { return mBuf.data(); }
  // Appends; when growing fails the bytes held so far stay and the size
  // is unchanged, so the caller can tell.
  virtual uint32_t IncreaseBuffer(const char* aStorePtr, uint32_t aBufSize);
  uint32_t ReduceBuffer(uint32_t aNumBytes);

 private:
  std::string mBuf;
};

struct attachmentInfoType {
  std::string displayName;
  std::string contentType;
  std::string urlSpec;
  bool isExternalAttachment = false;
};

struct headerInfoType {
  // Platform strings: they go to the header sink without a copy in between.
  nsCString name;
  nsCString value;
};

class nsMimeBaseEmitter : public nsIMimeEmitter, public nsIInterfaceRequestor {
 public:
  nsMimeBaseEmitter();
  NS_DECL_ISUPPORTS
  NS_DECL_NSIMIMEEMITTER
  NS_DECL_NSIINTERFACEREQUESTOR

  virtual nsresult UtilityWriteCRLF(const char* aString);
  virtual nsresult WriteHeaderSeparator();
  virtual nsresult WriteHeaderFieldHTML(const char* aField, const char* aValue);
  virtual nsresult WriteHeaderTrailer();

  // Label shown for a header name: the display bundle's text, else the
  // header-name bundle's, else the name itself.
  std::string LocalizeHeaderName(const char* aHeaderName, const char* aDefaultName);
  const char* GetHeaderValue(const char* aHeaderName);
  bool EmitThisHeaderForPrefSetting(int32_t aDispType, const char* aField);
  // Bytes still waiting for the pipe.
  uint32_t PendingBytes() const { return mBufferMgr ? mBufferMgr->GetSize() : 0; }
  // Most output held back while the listener does not drain the pipe;
  // past it the write fails and the conversion ends with that failure.
  static constexpr uint32_t kMaxPendingBytes = 1u << 18;
  // Replaces the rebuffer (after Initialize); takes ownership.
  void AdoptRebuffer(nsMimeRebuffer* aBuffer);
  // First failed write; every later write and Complete report it.
  nsresult WriteFailure() const { return mWriteFailure; }

 protected:
  virtual ~nsMimeBaseEmitter();
  nsresult WriteHelper(const char* aBuf, uint32_t aCount, uint32_t* aCountWritten);
  nsresult HoldBack(const char* aBuf, uint32_t aCount);
  std::vector<headerInfoType>& CurrentHeaders() { return mDocHeader ? mHeaderArray : mEmbeddedHeaderArray; }

  nsCOMPtr<nsIStringBundle> m_stringBundle;
  nsCOMPtr<nsIStringBundle> m_headerStringBundle;
  nsMimeRebuffer* mBufferMgr = nullptr;
  nsCOMPtr<nsIOutputStream> mOutStream;
  nsCOMPtr<nsIInputStream> mInputStream;
  nsCOMPtr<nsIStreamListener> mOutListener;
  nsCOMPtr<nsIChannel> mChannel;
  uint32_t mTotalWritten = 0;
  uint32_t mTotalRead = 0;
  bool mDocHeader = false;
  nsCOMPtr<nsIURI> mURL;
  int32_t mHeaderDisplayType = 1;
  std::string mHTMLHeaders;
  int32_t mAttachCount = 0;
  std::vector<attachmentInfoType> mAttachArray;
  attachmentInfoType* mCurrentAttachment = nullptr;
  std::vector<headerInfoType> mHeaderArray;
  std::vector<headerInfoType> mEmbeddedHeaderArray;
  bool mFirstHeaders = true;
  nsMimeOutputType mFormat = 0;
  nsCOMPtr<nsIMimeConverter> mUnicodeConverter;
  std::string mCharset;
  nsresult mWriteFailure = NS_OK;
};

PRLogModuleInfo* MimeLogModule();
#define MIME_LOG(_level, _args) PR_LOG(MimeLogModule(), PRLogModuleLevel(_level), _args)
