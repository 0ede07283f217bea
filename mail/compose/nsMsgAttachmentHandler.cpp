/*
 * Fetches one attachment into a file, studies its bytes and picks the transfer encoding.
 * SnarfAttachment() starts either a URL fetch or, for a stored message, a load through the MIME
 * converter; both report to FetcherDone(), which fills in type, charset and size and calls
 * UrlExit(). That closes the file, settles the status with the send, converts to plain text if
 * wanted and runs the caller's callback. PickEncoding() comes afterwards, since it needs the
 * finished file and the counters that AnalyzeDataChunk() gathers from it.
 */
#include "nsMsgAttachmentHandler.h"
#include <strings.h>
#include <cstdio>
#include "nsIFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgMessageService.h"
#include "nsIOutputStream.h"
#include "nsIURI.h"
#include "nsMsgUtils.h"
#include "nsIInputStream.h"
#include "nsNetUtil.h"
#include "nsURLFetcher.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMsgCompUtils.h"
#include "nsMsgI18N.h"
#include "nsMsgSendPart.h"
#include "nsServiceManagerUtils.h"
#include "nsStringAPI.h"
#include "nsComponentManagerUtils.h"
#include "nsIChannel.h"
#include "nsIMimeStreamConverter.h"
#include "nsIStreamConverter.h"
#include "nsIURLFetcher.h"
#include "nsLog.h"
#include "nsMsgPrompts.h"

TW_LAZY_LOG_MODULE(AttachLog, "msgcompose")

// The MIME converter's output of a message as it is, decrypted.
constexpr PRInt32 kMimeOutputDecryptedMessage = 13;

nsMsgAttachmentHandler::nsMsgAttachmentHandler() = default;

// The fetch is cancelled and the stream closed before the file goes. Only a file marked
// mDeleteFile is removed; one that belongs to the user stays.
nsMsgAttachmentHandler::~nsMsgAttachmentHandler() {
  Abort();
  if (mEncoder) EncoderDestroy(mEncoder, true);
  if (mDeleteFile && mFile) mFile->Remove(PR_FALSE);
}

// All state is in members, so a file can be fed in pieces: a CR ending one chunk and a LF starting
// the next still count as one CR LF.
void nsMsgAttachmentHandler::AnalyzeDataChunk(const char* aData, int32_t aLength) {
  for (int32_t i = 0; i < aLength; i++) {
    unsigned char c = static_cast<unsigned char>(aData[i]);
    if (c >= 0x7F) {
      mUnprintableCount++;
      mHighbitCount++;
    } else if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') {
      mUnprintableCount++;
      mCtlCount++;
      if (c == 0) mNullCount++;
    }
    // mPrevCharWasCR outlives ordinary bytes and is cleared only by a LF. The column tells whether
    // anything stood between the two.
    if (c == '\r') {
      if (mPrevCharWasCR)
        mHaveCR = true;
      else
        mPrevCharWasCR = true;
    } else if (c == '\n') {
      if (mPrevCharWasCR) {
        if (mCurrentColumn == 0) {
          mHaveCRLF = true;
          // For "a" CR LF the CR makes the count 1, this takes it back to 0 and the common code
          // below makes it 1 again.
          mLines--;  // the CR counted it already
        } else {
          // In "a" CR "b" LF the column is 1 at the LF, so these are two separate line ends of
          // different kinds.
          mHaveCR = mHaveLF = true;
        }
        mPrevCharWasCR = false;
      } else {
        mHaveLF = true;
      }
    }
    if (c == '\r' || c == '\n') {
      if (mCurrentColumn > mMaxColumn) mMaxColumn = mCurrentColumn;
      mCurrentColumn = 0;
      mLines++;
    } else {
      mCurrentColumn++;
    }
  }
}

nsresult nsMsgAttachmentHandler::AnalyzeSnarfedFile() {
  // A second pass would add the same bytes to the counters again.
  if (mAnalyzed) return NS_OK;
  if (!mFile) return NS_ERROR_NOT_INITIALIZED;
  nsAutoCString path;
  mFile->GetNativePath(path);
  FILE* in = fopen(path.get(), "rb");
  if (!in) return NS_MSG_ERROR_WRITING_FILE;
  PRInt64 size = 0;
  mFile->GetFileSize(&size);
  mSize = size;
  char buf[1024];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) AnalyzeDataChunk(buf, int32_t(n));
  // fread() returns 0 both at the end and on an error; only ferror() tells them apart, and it must
  // be asked before fclose().
  bool failed = ferror(in) != 0;
  fclose(in);
  if (failed) return NS_MSG_ERROR_WRITING_FILE;
  // A CR as the last line end had no LF to settle it, so it is recorded here as a bare one.
  if (mPrevCharWasCR) mHaveCR = true;
  mAnalyzed = true;
  return NS_OK;
}

static bool IsMultibyteTextType(const std::string& aType) {
  static const char* const kTypes[] = {"text/html",    "text/mdl",     "text/plain",
                                       "text/richtext", "text/enriched", "text/x-vcard",
                                       "application/directory", "text/css", "text/jsss"};
  for (const char* t : kTypes)
    if (strcasecmp(aType.c_str(), t) == 0) return true;
  return false;
}

// Sets mEncoding and the matching encoder, then settles an unknown type. Data marked
// mAlreadyEncoded keeps its encoding and encoder, and only the type step applies to it.
nsresult nsMsgAttachmentHandler::PickEncoding(const char* aCharset, nsMsgPartOutput* aOutput,
                                              const nsMsgEncodingOptions& aOptions) {
  if (!mAlreadyEncoded) {
    // A type that goes as base64 whatever its bytes needs no pass over them.
    bool typeForcesBase64 = !mMainBody && RequiresBase64(mType.c_str());
    nsresult rv = NS_OK;
    if (!typeForcesBase64) {
      rv = AnalyzeSnarfedFile();
    } else if (!mFile) {
      rv = NS_ERROR_NOT_INITIALIZED;
    } else {
      nsAutoCString path;
      mFile->GetNativePath(path);
      // Opened only to prove that the file can be read: without the analysis, a missing file would
      // otherwise go unnoticed until the message is written.
      FILE* in = fopen(path.get(), "rb");
      if (in) fclose(in);
      else rv = NS_MSG_ERROR_WRITING_FILE;
    }
    if (NS_FAILED(rv)) return rv;
    PRBool attachBinary = PR_FALSE;
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs && NS_FAILED(prefs->GetBoolPref("mail.file_attach_binary", &attachBinary))) attachBinary = PR_FALSE;

    bool base64 = false;
    if (!mMainBody) {
      // Text must use exactly one kind of line end and finish with it. "a" CR LF "b" CR LF passes;
      // without the last CR LF the column is 1, and with a bare LF after "a" there are two kinds,
      // so both go as base64. So does an empty file, with no kind at all.
      int kinds = int(mHaveCR) + int(mHaveLF) + int(mHaveCRLF);
      base64 = attachBinary || typeForcesBase64 || kinds != 1 || mCurrentColumn != 0;
    }
    if (!base64) {
      bool encode = aOptions.forceMsgEncoding || mMaxColumn > 900 ||
                    (aOptions.useQuotedPrintable && mUnprintableCount) || mNullCount;
      // MIME does not let these composite types be encoded as a whole, so from here they can only
      // become 7bit or 8bit.
      if (strncasecmp(mType.c_str(), "message", 7) == 0 || strncasecmp(mType.c_str(), "multipart", 9) == 0) {
        encode = false;
        if (mDesiredType == "text/plain") mDesiredType.clear();
      }
      // The order matters. Multibyte text goes as base64 first; a stateful charset, which switches
      // character sets by escape sequences in 7-bit bytes, is labelled 7bit without a look at the
      // counts; only then do the unprintable bytes decide.
      if (!mMainBody && aCharset && *aCharset && MsgI18NMultibyteCharset(aCharset) && IsMultibyteTextType(mType))
        base64 = true;
      else if (aCharset && MsgI18NStatefulCharset(aCharset))
        mEncoding = "7bit";
      else if (encode && uint64_t(mUnprintableCount) > uint64_t(mSize) / 10)
        base64 = true;
      else if (encode)
        mEncoding = "quoted-printable";
      else if (mHighbitCount)
        mEncoding = "8bit";
      else
        mEncoding = "7bit";
    }
    if (base64) mEncoding = aOptions.uuencode ? "x-uuencode" : "base64";

    // The method may run more than once on a handler, and the encoder of an earlier run would
    // leak.
    if (mEncoder) EncoderDestroy(mEncoder, true);
    mEncoder = nullptr;
    if (mEncoding == "base64") {
      mEncoder = NewBase64Encoder(WriteEncodedMessageBytes, aOutput);
    } else if (mEncoding == "x-uuencode") {
      size_t slash = mUrlSpec.rfind('/');
      std::string name = slash == std::string::npos ? "" : mUrlSpec.substr(slash + 1);
      mEncoder = NewUuencodeEncoder(name.c_str(), WriteEncodedMessageBytes, aOutput);
    } else if (mEncoding == "quoted-printable") {
      mEncoder = NewQuotedPrintableEncoder(WriteEncodedMessageBytes, aOutput);
    }
    bool wantsEncoder = mEncoding == "base64" || mEncoding == "x-uuencode" || mEncoding == "quoted-printable";
    // Going on would label the part as encoded while its bytes were written raw.
    if (wantsEncoder && !mEncoder) return NS_ERROR_OUT_OF_MEMORY;
  }
  // Done last because the answer depends on the encoding: binary forms become octet-stream, the
  // rest plain text.
  if (mType.empty() || strcasecmp(mType.c_str(), "application/x-unknown-content-type") == 0)
    mType = mAlreadyEncoded || mEncoding == "base64" || mEncoding == "x-uuencode" ? "application/octet-stream"
                                                                                   : "text/plain";
  return NS_OK;
}

nsresult nsMsgAttachmentHandler::OpenTempFile() {
  nsresult rv = MakeComposeTempFile("nsmail.tmp", getter_AddRefs(mFile));
  if (NS_FAILED(rv) || !mFile) return NS_MSG_UNABLE_TO_OPEN_TMP_FILE;
  // Marked as ours as soon as it exists, so that every later failure and the destructor remove it.
  mDeleteFile = true;
  rv = NS_NewLocalFileOutputStream(getter_AddRefs(mOutFile), mFile, -1, 0600);
  if (NS_FAILED(rv) || !mOutFile) {
    if (mHasSend && mSend.report) {
      nsAutoCString path;
      mFile->GetNativePath(path);
      nsString param = NS_ConvertUTF8toUTF16(path), text;
      if (NS_SUCCEEDED(nsMsgBuildMessageByID(NS_MSG_UNABLE_TO_OPEN_TMP_FILE, text, &param)))
        mSend.report->SetMessage(nsMsgSendStage::kCurrent, text, PR_TRUE);
    }
    // Comes after the report, which still needs the path from mFile.
    DropTempFile();
    return NS_MSG_UNABLE_TO_OPEN_TMP_FILE;
  }
  return NS_OK;
}

// The stream is closed before the file is removed. A file that is not ours is merely forgotten.
void nsMsgAttachmentHandler::DropTempFile() {
  if (mOutFile) mOutFile->Close();
  mOutFile = nullptr;
  if (mFile && mDeleteFile) mFile->Remove(PR_FALSE);
  mFile = nullptr;
}

void nsMsgAttachmentHandler::Abort() {
  // Taken out of the member first, so that a callback made during Cancel() finds no fetcher left
  // to cancel.
  nsCOMPtr<nsIURLFetcher> fetcher = mFetcher.forget();
  if (fetcher) fetcher->Cancel(NS_ERROR_ABORT);
  mMimeConverter = nullptr;
  mConverterChannel = nullptr;
  if (mOutFile) mOutFile->Close();
  mOutFile = nullptr;
  mFetchDone = nullptr;
}

// A handler without a send, or without a status function, reports NS_OK and so never counts as
// cancelled.
nsresult nsMsgAttachmentHandler::SendStatus() const {
  return mHasSend && mSend.status ? mSend.status() : NS_OK;
}

bool nsMsgAttachmentHandler::SendCancelled() const { return SendStatus() == NS_ERROR_ABORT; }

namespace {

// A stored message reaches us from its folder with the mbox "From " line
// in front; the attachment is the message alone.
class nsEnvelopeLineFilter final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  explicit nsEnvelopeLineFilter(nsIStreamListener* aNext) : mNext(aNext) {}
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports* aCtxt) override {
    return mNext->OnStartRequest(aRequest, aCtxt);
  }
  NS_IMETHOD OnDataAvailable(nsIRequest* aRequest, nsISupports* aCtxt, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    if (mDecided) return mNext->OnDataAvailable(aRequest, aCtxt, aStream, aOffset, aCount);
    nsCString block;
    nsresult rv = NS_ReadInputStreamToString(aStream, block, aCount);
    if (NS_FAILED(rv)) return rv;
    // The first line may arrive split over several blocks, so the bytes are gathered until a
    // decision is possible.
    mHead.append(block);
    size_t lf = mHead.find('\n');
    // Decided once the first line is whole, or it cannot be an envelope.
    bool envelope = mHead.compare(0, 5, "From ", 0, mHead.size() < 5 ? mHead.size() : 5) == 0;
    // While fewer than five bytes are there, a beginning such as "Fr" still counts as a possible
    // envelope. The 64 KiB cap bounds the memory held for a line that does not end; such data is
    // passed on whole.
    if (lf == nsCString::npos && envelope && mHead.size() < 64 * 1024) return NS_OK;
    mDecided = true;
    if (envelope && mHead.size() >= 5 && lf != nsCString::npos) mHead.erase(0, lf + 1);
    return Flush(aRequest, aCtxt);
  }
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aCtxt, nsresult aStatus) override {
    nsresult rv = NS_OK;
    // The data ended while still waiting for a line feed. What is held may be a short message and
    // must be handed on before the stop.
    if (!mDecided) {
      mDecided = true;
      // A lone envelope line is no message.
      if (mHead.compare(0, 5, "From ") == 0 && mHead.find('\n') == nsCString::npos) mHead.clear();
      rv = Flush(aRequest, aCtxt);
    }
    // An error from the source wins over one from the flush, which replaces only a success.
    return mNext->OnStopRequest(aRequest, aCtxt, NS_SUCCEEDED(aStatus) && NS_FAILED(rv) ? rv : aStatus);
  }

 private:
  ~nsEnvelopeLineFilter() override = default;
  nsresult Flush(nsIRequest* aRequest, nsISupports* aCtxt) {
    if (mHead.empty()) return NS_OK;
    nsCOMPtr<nsIInputStream> rest;
    nsresult rv = NS_NewCStringInputStream(getter_AddRefs(rest), mHead);
    if (NS_FAILED(rv)) return rv;
    uint32_t count = uint32_t(mHead.size());
    mHead.clear();
    return mNext->OnDataAvailable(aRequest, aCtxt, rest, 0, count);
  }
  nsCOMPtr<nsIStreamListener> mNext;
  nsCString mHead;
  bool mDecided = false;
};
NS_IMPL_ISUPPORTS(nsEnvelopeLineFilter, nsIStreamListener, nsIRequestObserver)

}  // namespace

// aClosure is a plain pointer to the handler, so the handler must outlive the fetch or cancel it,
// as its destructor does. Type, charset and size are stored before UrlExit(), which bases its
// decisions on them.
static nsresult FetcherDone(nsresult aStatus, const char* aType, const char* aCharset, int32_t aSize,
                            const PRUnichar*, void* aClosure) {
  auto* h = static_cast<nsMsgAttachmentHandler*>(aClosure);
  h->mSize = aSize;
  if (aType && *aType && strcmp(aType, "multipart/appledouble") != 0) h->mType = aType;
  if (aCharset && *aCharset) h->mCharset = aCharset;
  h->UrlExit(aStatus);
  return NS_OK;
}

// A fetch that cannot be started is reported by the return value, and this method does not call
// aDone for it. Once started, the result comes through UrlExit().
nsresult nsMsgAttachmentHandler::SnarfAttachment(std::function<void(nsresult)> aDone) {
  mFetchDone = std::move(aDone);
  if (!mURL) return SnarfMsgAttachment();
  nsresult rv = OpenTempFile();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURLFetcher> fetcher = do_CreateInstance(NS_URLFETCHER_CONTRACTID);
  if (!fetcher) {
    DropTempFile();
    return NS_ERROR_UNEXPECTED;
  }
  rv = fetcher->FireURLRequest(mURL, mFile, mOutFile, FetcherDone, this);
  if (NS_FAILED(rv)) {
    DropTempFile();
    return rv;
  }
  mFetcher = fetcher;
  return NS_OK;
}

nsresult nsMsgAttachmentHandler::SnarfMsgAttachment() {
  if (strcasestr(mUri.c_str(), "-message:") == nullptr) return NS_ERROR_INVALID_ARG;
  nsresult rv = OpenTempFile();
  if (NS_FAILED(rv)) return rv;
  // A desired type other than text/plain also keeps UrlExit() from converting the message.
  mType = mDesiredType = "message/rfc822";
  // Once the temporary file is open, failures must leave through this, or the file and the
  // converter would stay behind.
  auto fail = [this](nsresult aRv) {
    mMimeConverter = nullptr;
    mConverterChannel = nullptr;
    DropTempFile();
    return aRv;
  };
  nsCOMPtr<nsIURLFetcher> fetcher = do_CreateInstance(NS_URLFETCHER_CONTRACTID);
  if (!fetcher) return fail(NS_ERROR_UNEXPECTED);
  rv = fetcher->Initialize(mFile, mOutFile, FetcherDone, this);
  if (NS_FAILED(rv)) return fail(rv);
  nsCOMPtr<nsIMsgMessageService> service;
  rv = GetMessageServiceFromURI(nsCString(mUri.c_str()), getter_AddRefs(service));
  if (NS_FAILED(rv)) return fail(rv);
  if (!service) return fail(NS_ERROR_FAILURE);
  // A message that is not in its folder fails here, not as an empty part.
  nsCOMPtr<nsIMsgDBHdr> hdr;
  rv = service->MessageURIToMsgHdr(mUri.c_str(), getter_AddRefs(hdr));
  if (NS_FAILED(rv)) return fail(rv);
  if (!hdr) return fail(NS_ERROR_FAILURE);
  // A URI that already has a query, such as one ending in "?number=5", gets the option after "&";
  // any other starts its query with "?".
  std::string fetchUri = mUri + (mUri.find('?') == std::string::npos ? "?" : "&") + "fetchCompleteMessage=true";

  // The message goes through the MIME converter as it is (decrypted when
  // it was encrypted), into the fetcher and so into the file.
  nsCOMPtr<nsIStreamConverter> converter = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID1);
  nsCOMPtr<nsIMimeStreamConverter> mime = do_QueryInterface(converter);
  if (!converter || !mime) return fail(NS_ERROR_UNEXPECTED);
  mime->SetMimeOutputType(kMimeOutputDecryptedMessage);
  mime->SetForwardInline(PR_FALSE);
  mime->SetIdentity(nullptr);
  mime->SetOriginalMsgURI(nullptr);

  nsCOMPtr<nsIURI> url;
  rv = service->GetUrlForUri(fetchUri.c_str(), getter_AddRefs(url), nullptr);
  if (NS_FAILED(rv)) return fail(rv);
  if (!url) return fail(NS_ERROR_FAILURE);
  url->SetSpec(nsCString(fetchUri.c_str()));
  nsCOMPtr<nsIInputStreamChannel> channel = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return fail(rv);
  if (!channel) return fail(NS_ERROR_FAILURE);
  channel->SetURI(url);
  nsCOMPtr<nsIStreamListener> fetcherListener = do_QueryInterface(fetcher);
  if (!fetcherListener) return fail(NS_ERROR_UNEXPECTED);
  fetcherListener = new nsEnvelopeLineFilter(fetcherListener);
  rv = converter->AsyncConvertData("message/rfc822", "message/rfc822", fetcherListener, channel);
  if (NS_FAILED(rv)) return fail(rv);
  mMimeConverter = converter;
  mConverterChannel = channel;
  // Set before the load starts: should it end inside DisplayMessage(), UrlExit() clears these
  // members, and a later assignment would bring back a finished fetcher.
  mFetcher = fetcher;
  rv = service->DisplayMessage(fetchUri.c_str(), converter, nullptr, nullptr, nullptr, nullptr);
  if (NS_FAILED(rv)) {
    mFetcher = nullptr;
    return fail(rv);
  }
  return NS_OK;
}

// Turns a failed fetch into NS_OK if the user agrees to go on; mBogus then makes
// AddAttachmentPart() leave the attachment out. goOn starts as false, so when the question cannot
// be built the answer is to abort.
nsresult nsMsgAttachmentHandler::AskToGoOn(nsresult aStatus) {
  std::string name = mRealName;
  if (name.empty() && !mUrlSpec.empty()) {
    nsCString unescaped;
    if (NS_FAILED(MsgUnescapeString(nsCString(mUrlSpec.c_str()), 0, unescaped))) unescaped = mUrlSpec.c_str();
    name = unescaped.get();
  }
  if (name.empty()) name = "?";
  int32_t number = mSend.deliverMode == 4 || mSend.deliverMode == 5 ? 12533 : 12537;
  nsString param = NS_ConvertUTF8toUTF16(nsCString(name.c_str())), text;
  PRBool goOn = PR_FALSE;
  if (NS_SUCCEEDED(nsMsgBuildMessageByID(number, text, &param)))
    nsMsgAskBooleanQuestionByString(mSend.prompt, text.get(), &goOn);
  if (goOn) {
    mBogus = true;
    return NS_OK;
  }
  return NS_ERROR_ABORT;
}

nsresult nsMsgAttachmentHandler::ConvertToPlainText() {
  if (!mFile) return NS_MSG_ERROR_WRITING_FILE;
  nsAutoCString path;
  mFile->GetNativePath(path);
  std::string bytes;
  {
    FILE* in = fopen(path.get(), "rb");
    if (!in) return NS_MSG_ERROR_WRITING_FILE;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, n);
    bool failed = ferror(in) != 0;
    fclose(in);
    if (failed) return NS_MSG_ERROR_WRITING_FILE;
  }
  nsString text;
  const char* charset = mCharset.empty() ? "UTF-8" : mCharset.c_str();
  if (NS_FAILED(ConvertToUnicode(charset, nsCString(bytes), text))) {
    text.Truncate();
    // When the charset conversion fails, each byte becomes the character with the same number, as
    // in Latin-1: 0xE9 gives U+00E9.
    for (unsigned char c : bytes) text.push_back(PRUnichar(c));
  }
  nsresult rv = ConvertHtmlToPlainText(text, ShouldUseFormatFlowed(charset));
  if (NS_FAILED(rv)) return rv;
  nsCString out;
  if (NS_FAILED(ConvertFromUnicode(charset, text, out))) out = NS_LossyConvertUTF16toASCII(text);
  // A file of our own is rewritten in place; one of the user's is never
  // touched: the text goes to a temporary file of ours.
  if (!mDeleteFile) {
    nsCOMPtr<nsIFile> own;
    rv = MakeComposeTempFile("nsmail.tmp", getter_AddRefs(own));
    if (NS_FAILED(rv) || !own) return NS_MSG_UNABLE_TO_OPEN_TMP_FILE;
    mFile = own;
    mDeleteFile = true;
    mFile->GetNativePath(path);
  }
  nsCOMPtr<nsIOutputStream> stream;
  rv = NS_NewLocalFileOutputStream(getter_AddRefs(stream), mFile, -1, 0600);
  if (NS_FAILED(rv) || !stream) return NS_MSG_UNABLE_TO_OPEN_TMP_FILE;
  uint32_t written = 0;
  rv = stream->Write(out.get(), uint32_t(out.size()), &written);
  nsresult closeRv = stream->Close();
  // A short write counts as a failure, and so does a failed close, where buffered data may first
  // meet a full disk.
  if (NS_FAILED(rv) || written != out.size() || NS_FAILED(closeRv)) return NS_MSG_ERROR_WRITING_FILE;
  mType = mDesiredType;
  // Cleared so that the conversion is not asked for again; the new bytes also need a fresh
  // analysis and encoding.
  mDesiredType.clear();
  mEncoding.clear();
  mAnalyzed = false;
  return NS_OK;
}

void nsMsgAttachmentHandler::UrlExit(nsresult aStatus) {
  // Closed first, because the META search and the conversion below read the file by themselves.
  if (mOutFile) mOutFile->Close();
  mOutFile = nullptr;
  mFetcher = nullptr;
  mMimeConverter = nullptr;
  mConverterChannel = nullptr;
  nsresult status = aStatus;
  // A stored message that gave nothing was not there.
  if (NS_SUCCEEDED(status) && !mURL && !mUri.empty() && mSize == 0) status = NS_ERROR_FAILURE;
  // An HTML part without charset takes the one its META tag declares.
  if (NS_SUCCEEDED(status) && mCharset.empty() && strcasecmp(mType.c_str(), "text/html") == 0 && mFile) {
    const char* meta = MsgI18NParseMetaCharset(mFile);
    if (meta && *meta) mCharset = meta;
  }
  // A failed fetch leaves no file behind.
  if (NS_FAILED(status)) DropTempFile();
  // Remembered before AskToGoOn() can turn a failure into NS_OK; otherwise the conversion would be
  // tried on a file that was just dropped.
  bool fetched = NS_SUCCEEDED(status);
  if (mHasSend) {
    // A cancelled send overrides even a good fetch. The question is asked only if this fetch
    // failed while the send itself is still in order.
    nsresult sendStatus = SendStatus();
    if (sendStatus == NS_ERROR_ABORT)
      status = NS_ERROR_ABORT;
    else if (NS_FAILED(status) && status != NS_ERROR_ABORT && NS_SUCCEEDED(sendStatus))
      status = AskToGoOn(status);
  }
  mDone = true;
  if (fetched && NS_SUCCEEDED(status) && mDesiredType == "text/plain" &&
      strcasecmp(mType.c_str(), "text/plain") != 0) {
    // A conversion that fails sends the file as it came.
    if (NS_FAILED(ConvertToPlainText()))
      PR_LOG(AttachLog(), PR_LOG_WARNING, ("(%p) could not convert %s to plain text", this, mType.c_str()));
  }
  if (mFetchDone) {
    // Emptied before the call, so the callback may start a new fetch or abort without destroying
    // the function that is running. No member is touched after done().
    auto done = std::move(mFetchDone);
    mFetchDone = nullptr;
    done(status);
  }
}
