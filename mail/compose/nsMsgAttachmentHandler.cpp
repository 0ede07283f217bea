#include "nsMsgAttachmentHandler.h"
#include <strings.h>
#include <cstdio>
#include "nsIFile.h"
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
    nsresult rv = AnalyzeSnarfedFile();
    if (NS_FAILED(rv)) return rv;
    PRBool attachBinary = PR_FALSE;
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs && NS_FAILED(prefs->GetBoolPref("mail.file_attach_binary", &attachBinary))) attachBinary = PR_FALSE;

    bool base64 = false;
    if (!mMainBody) {
      int kinds = int(mHaveCR) + int(mHaveLF) + int(mHaveCRLF);
      base64 = attachBinary || RequiresBase64(mType.c_str()) || kinds != 1 || mCurrentColumn != 0;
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
