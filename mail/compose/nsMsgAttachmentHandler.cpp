#include "nsMsgAttachmentHandler.h"
#include <strings.h>
#include <cstdio>
#include "nsIFile.h"
#include "nsIMsgMessageService.h"
#include "nsIOutputStream.h"
#include "nsIURI.h"
#include "nsMsgUtils.h"
#include "nsNetUtil.h"
#include "nsURLFetcher.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMsgCompUtils.h"
#include "nsMsgI18N.h"
#include "nsMsgSendPart.h"
#include "nsServiceManagerUtils.h"
#include "nsStringAPI.h"

nsMsgAttachmentHandler::nsMsgAttachmentHandler() = default;

nsMsgAttachmentHandler::~nsMsgAttachmentHandler() {
  if (mEncoder) EncoderDestroy(mEncoder, true);
  if (mDeleteFile && mFile) mFile->Remove(PR_FALSE);
}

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
    if (c == '\r') {
      if (mPrevCharWasCR)
        mHaveCR = true;
      else
        mPrevCharWasCR = true;
    } else if (c == '\n') {
      if (mPrevCharWasCR) {
        if (mCurrentColumn == 0) {
          mHaveCRLF = true;
          mLines--;  // the CR counted it already
        } else {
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
  bool failed = ferror(in) != 0;
  fclose(in);
  if (failed) return NS_MSG_ERROR_WRITING_FILE;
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
      int kinds = int(mHaveCR) + int(mHaveLF) + int(mHaveCRLF);
      base64 = attachBinary || typeForcesBase64 || kinds != 1 || mCurrentColumn != 0;
    }
    if (!base64) {
      bool encode = aOptions.forceMsgEncoding || mMaxColumn > 900 ||
                    (aOptions.useQuotedPrintable && mUnprintableCount) || mNullCount;
      if (strncasecmp(mType.c_str(), "message", 7) == 0 || strncasecmp(mType.c_str(), "multipart", 9) == 0) {
        encode = false;
        if (mDesiredType == "text/plain") mDesiredType.clear();
      }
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
    if (wantsEncoder && !mEncoder) return NS_ERROR_OUT_OF_MEMORY;
  }
  if (mType.empty() || strcasecmp(mType.c_str(), "application/x-unknown-content-type") == 0)
    mType = mAlreadyEncoded || mEncoding == "base64" || mEncoding == "x-uuencode" ? "application/octet-stream"
                                                                                   : "text/plain";
  return NS_OK;
}

nsresult nsMsgAttachmentHandler::OpenTempFile() {
  nsresult rv = MakeComposeTempFile("nsmail.tmp", getter_AddRefs(mFile));
  if (NS_FAILED(rv) || !mFile) return NS_MSG_UNABLE_TO_OPEN_TMP_FILE;
  mDeleteFile = true;
  rv = NS_NewLocalFileOutputStream(getter_AddRefs(mOutFile), mFile, -1, 0600);
  if (NS_FAILED(rv) || !mOutFile) {
    DropTempFile();
    return NS_MSG_UNABLE_TO_OPEN_TMP_FILE;
  }
  return NS_OK;
}

void nsMsgAttachmentHandler::DropTempFile() {
  if (mOutFile) mOutFile->Close();
  mOutFile = nullptr;
  if (mFile && mDeleteFile) mFile->Remove(PR_FALSE);
  mFile = nullptr;
}

static nsresult FetcherDone(nsresult aStatus, const char* aType, const char* aCharset, int32_t aSize,
                            const PRUnichar*, void* aClosure) {
  auto* h = static_cast<nsMsgAttachmentHandler*>(aClosure);
  h->mSize = aSize;
  if (aType && *aType && strcmp(aType, "multipart/appledouble") != 0) h->mType = aType;
  if (aCharset && *aCharset) h->mCharset = aCharset;
  h->UrlExit(aStatus);
  return NS_OK;
}

nsresult nsMsgAttachmentHandler::SnarfAttachment(std::function<void(nsresult)> aDone) {
  mFetchDone = std::move(aDone);
  if (!mURL) return SnarfMsgAttachment();
  nsresult rv = OpenTempFile();
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsURLFetcher> fetcher = new nsURLFetcher();
  rv = fetcher->FireURLRequest(mURL, mFile, mOutFile, FetcherDone, this);
  if (NS_FAILED(rv)) DropTempFile();
  return rv;
}

nsresult nsMsgAttachmentHandler::SnarfMsgAttachment() {
  if (strcasestr(mUri.c_str(), "-message:") == nullptr) return NS_ERROR_INVALID_ARG;
  nsresult rv = OpenTempFile();
  if (NS_FAILED(rv)) return rv;
  mType = mDesiredType = "message/rfc822";
  nsRefPtr<nsURLFetcher> fetcher = new nsURLFetcher();
  rv = fetcher->Initialize(mFile, mOutFile, FetcherDone, this);
  nsCOMPtr<nsIMsgMessageService> service;
  if (NS_SUCCEEDED(rv)) rv = GetMessageServiceFromURI(nsCString(mUri.c_str()), getter_AddRefs(service));
  if (NS_SUCCEEDED(rv) && !service) rv = NS_ERROR_FAILURE;
  if (NS_SUCCEEDED(rv)) {
    std::string fetchUri = mUri + (mUri.find('?') == std::string::npos ? "?" : "&") + "fetchCompleteMessage=true";
    rv = service->StreamMessage(fetchUri.c_str(), static_cast<nsIStreamListener*>(fetcher.get()), nullptr, nullptr,
                                PR_FALSE, nullptr, nullptr);
  }
  if (NS_FAILED(rv)) DropTempFile();
  return rv;
}

void nsMsgAttachmentHandler::UrlExit(nsresult aStatus) {
  if (mOutFile) mOutFile->Close();
  mOutFile = nullptr;
  mDone = true;
  // A failed fetch leaves no file behind.
  if (NS_FAILED(aStatus)) DropTempFile();
  if (mFetchDone) {
    auto done = std::move(mFetchDone);
    mFetchDone = nullptr;
    done(aStatus);
  }
}
