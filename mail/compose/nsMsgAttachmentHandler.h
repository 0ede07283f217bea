// One attachment while a message is assembled: its file's byte
// statistics and the Content-Transfer-Encoding and encoder chosen from
// them. Owned by the sender's handler array; main thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "MimeTransferCodec.h"
#include "nsCOMPtr.h"
#include "nsError.h"
#include "nsIMsgSendReport.h"
#include "nsIPrompt.h"

class nsIFile;
class nsIURI;
class nsURLFetcher;
class nsIURLFetcher;
class nsIMsgComposeFields;
class nsIOutputStream;
class nsMsgPartOutput;

// What the sender decides for the whole message.
struct nsMsgEncodingOptions {
  bool forceMsgEncoding = false;   // the compose fields force encoding
  bool useQuotedPrintable = false; // the sender's quoted-printable mode
  bool uuencode = false;           // base64 goes as x-uuencode
};

// What the handler needs of the send it belongs to; the sender fills it
// in before the fetch. Without one a failed fetch is simply handed on.
struct nsMsgAttachmentSendContext {
  nsCOMPtr<nsIMsgSendErrorReport> report;  // where a temporary-file failure is told
  nsCOMPtr<nsIPrompt> prompt;              // null: the window watcher's prompter
  int32_t deliverMode = 0;                 // 4 and 5 save, everything else sends
  std::function<nsresult()> status;        // the send's status now; NS_ERROR_ABORT once cancelled
};

class nsIStreamListener;

class nsMsgAttachmentHandler {
 public:
  nsMsgAttachmentHandler();
  ~nsMsgAttachmentHandler();
  nsMsgAttachmentHandler(const nsMsgAttachmentHandler&) = delete;
  nsMsgAttachmentHandler& operator=(const nsMsgAttachmentHandler&) = delete;

  // Counts over one chunk; the state carries across chunks.
  void AnalyzeDataChunk(const char* aData, int32_t aLength);
  // The whole file in 1024-byte reads, once.
  nsresult AnalyzeSnarfedFile();
  // Fills mEncoding (and mEncoder, writing to aOutput) from the analysis.
  nsresult PickEncoding(const char* aCharset, nsMsgPartOutput* aOutput, const nsMsgEncodingOptions& aOptions);
  // Hands the encoder over (the part takes it).
  MimeTransferEncoder* TakeEncoder() {
    MimeTransferEncoder* e = mEncoder;
    mEncoder = nullptr;
    return e;
  }

  // Fetches the URL (or, without one, the stored message mUri) into a
  // new temporary file; aDone runs when the fetch ends. On a failure the
  // file is gone again.
  //
  // With a send context, a failed fetch (other than a cancel, while the
  // send is still sound) asks whether to go on without the attachment: yes
  // marks it bogus and hands on success, no hands on NS_ERROR_ABORT.
  nsresult SnarfAttachment(std::function<void(nsresult)> aDone);
  void UrlExit(nsresult aStatus);
  void SetSendContext(nsMsgAttachmentSendContext aContext) {
    mSend = std::move(aContext);
    mHasSend = true;
  }
  // Stops a running fetch; its callback does not come any more. The
  // destructor does this too.
  void Abort();
  // The send this handler belongs to was cancelled by the user.
  bool SendCancelled() const;

  nsCOMPtr<nsIURI> mURL;
  std::string mUri;  // a stored message
  nsCOMPtr<nsIFile> mFile;
  std::string mUrlSpec;
  bool mBogus = false, mDone = false, mAlreadyEncoded = false, mDeleteFile = false, mMainBody = false;
  std::string mCharset, mType, mDesiredType, mEncoding, mRealName;
  // Filled by the sender for the part headers.
  std::string mTypeParam, mDescription, mMacType, mMacCreator, mContentId;
  bool mEmbedded = false;  // an object of the HTML body (multipart/related)
  bool mSkipped = false;   // never an attachment (the converted body)

  // Analysis.
  int64_t mSize = 0;
  uint32_t mUnprintableCount = 0, mHighbitCount = 0, mCtlCount = 0, mNullCount = 0;
  bool mHaveCR = false, mHaveLF = false, mHaveCRLF = false, mPrevCharWasCR = false;
  uint32_t mCurrentColumn = 0, mMaxColumn = 0, mLines = 0;
  bool mAnalyzed = false;

  MimeTransferEncoder* mEncoder = nullptr;

 private:
  nsresult SnarfMsgAttachment();
  nsresult OpenTempFile();
  void DropTempFile();
  nsresult SendStatus() const;
  // Asks whether to send (or save) without this attachment.
  nsresult AskToGoOn(nsresult aStatus);
  // A desired text/plain from a fetched HTML file.
  nsresult ConvertToPlainText();
  nsCOMPtr<nsIOutputStream> mOutFile;
  nsCOMPtr<nsIURLFetcher> mFetcher;  // while a fetch runs
  std::function<void(nsresult)> mFetchDone;
  nsMsgAttachmentSendContext mSend;
  bool mHasSend = false;
  // A stored message: the MIME converter and its channel, while running.
  nsCOMPtr<nsIStreamListener> mMimeConverter;
  nsCOMPtr<nsISupports> mConverterChannel;
};
