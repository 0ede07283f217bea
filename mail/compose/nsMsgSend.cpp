#include "nsMsgSend.h"

#include <strings.h>
#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIDOMDocument.h"
#include "nsIDOMElement.h"
#include "nsIDOMHTMLAnchorElement.h"
#include "nsIDOMHTMLBodyElement.h"
#include "nsIDOMHTMLImageElement.h"
#include "nsIDOMHTMLLinkElement.h"
#include "nsIEditor.h"
#include "nsIEditorMailSupport.h"
#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsILocalFile.h"
#include "nsIMIMEService.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgComposeSecure.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailSession.h"
#include "nsIMsgSendListener.h"
#include "nsIMsgSendReport.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsIOutputStream.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsIRequest.h"
#include "nsIStringBundle.h"
#include "nsISupportsArray.h"
#include "nsIURI.h"
#include "nsIWindowWatcher.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgAssembly.h"
#include "nsMsgAttachmentHandler.h"
#include "nsMsgCompFields.h"
#include "nsMsgCompUtils.h"
#include "nsMsgI18N.h"
#include "nsMsgPrompts.h"
#include "nsMsgSendReport.h"
#include "nsMsgUtils.h"
#include "mozITXTToHTMLConv.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsSmtpErrors.h"

TW_LAZY_LOG_MODULE(SendLog, "msgcompose")

namespace {

constexpr int32_t kStatusStarting = 12534;
constexpr int32_t kStatusCreatingFile = 12509;
constexpr int32_t kStatusWriting = 12536;
constexpr int32_t kStatusAssembled = 12508;
constexpr int32_t kStatusAttaching = 12535;
constexpr int32_t kLargeMessage = 12541;
constexpr int32_t kSendFailed = 12520;
constexpr int32_t kAttachFailed = 12570;

std::string Owned(char* aText) {
  std::string s = aText ? aText : "";
  NS_Free(aText);
  return s;
}

bool StartsWithNoCase(const std::string& aText, const char* aPrefix) {
  return strncasecmp(aText.c_str(), aPrefix, strlen(aPrefix)) == 0;
}

// The extension of the last path segment, without the dot.
std::string Extension(const std::string& aName) {
  size_t slash = aName.find_last_of('/');
  std::string leaf = slash == std::string::npos ? aName : aName.substr(slash + 1);
  size_t q = leaf.find_first_of("?#");
  if (q != std::string::npos) leaf.resize(q);
  size_t dot = leaf.rfind('.');
  return dot == std::string::npos ? std::string() : leaf.substr(dot + 1);
}

std::string TypeFromExtension(const std::string& aExtension) {
  if (aExtension.empty()) return {};
  nsCOMPtr<nsIMIMEService> mime = do_GetService(NS_MIMESERVICE_CONTRACTID);
  nsCString type;
  if (!mime || NS_FAILED(mime->GetTypeFromExtension(nsCString(aExtension.c_str()), type))) return {};
  return type.get();
}

nsresult FileFromUrl(const std::string& aSpec, nsIFile** aFile) {
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIProtocolHandler> handler;
  rv = io->GetProtocolHandler("file", getter_AddRefs(handler));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFileProtocolHandler> fileHandler = do_QueryInterface(handler, &rv);
  if (NS_FAILED(rv)) return rv;
  return fileHandler->GetFileFromURLSpec(nsCString(aSpec.c_str()), aFile);
}

bool IsMessageUri(const std::string& aUrl) {
  return StartsWithNoCase(aUrl, "mailbox-message://") || StartsWithNoCase(aUrl, "imap-message://") ||
         StartsWithNoCase(aUrl, "news-message://");
}

// Counts a handler's URL towards the sequential-fetch rule.
void CountMessageUrl(const std::string& aUrl, uint32_t* aMailbox, uint32_t* aNews) {
  if (StartsWithNoCase(aUrl, "mailbox") || StartsWithNoCase(aUrl, "imap")) ++*aMailbox;
  if (StartsWithNoCase(aUrl, "news") || StartsWithNoCase(aUrl, "snews")) ++*aNews;
}

void PickName(nsMsgAttachmentHandler* aHandler, const nsAString& aProposed, bool aUuencode) {
  nsCString name(aHandler->mRealName.c_str());
  PickAttachmentRealName(name, nsCString(aHandler->mUrlSpec.c_str()), aHandler->mEncoding.c_str(), aUuencode,
                         aProposed.IsEmpty() ? nullptr : PromiseFlatString(aProposed).get());
  aHandler->mRealName = name.get();
}

}  // namespace

NS_IMPL_THREADSAFE_ISUPPORTS(nsMsgSend, nsIMsgSend)

nsMsgSend::nsMsgSend() { mSendReport = new nsMsgSendErrorReport(); }

nsMsgSend::~nsMsgSend() {
  if (mSendReport) mSendReport->Reset();
  CloseOutput();
  RemoveTempFiles();
  mHandlerPointers.clear();
  mHandlers.clear();
  mPlainText.reset();
  mListener = nullptr;
}

void nsMsgSend::RemoveTempFiles() {
  if (mCopyFile) mCopyFile->Remove(PR_FALSE);
  if (mOldCopyFile) mOldCopyFile->Remove(PR_FALSE);
  mCopyFile = mOldCopyFile = nullptr;
  if (mHtmlFile) mHtmlFile->Remove(PR_FALSE);
  mHtmlFile = nullptr;
  if (mMessageFile && mMessageFile != mReturnFile) {
    PRBool same = PR_FALSE;
    if (mReturnFile) mMessageFile->Equals(mReturnFile, &same);
    if (!same) mMessageFile->Remove(PR_FALSE);
  }
  mMessageFile = nullptr;
}

// ---- texts and prompts ----

nsString nsMsgSend::Text(int32_t aKey, const nsAString* aArg) {
  nsString text;
  if (!mBundle) {
    nsCOMPtr<nsIStringBundleService> sbs = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
    if (sbs) sbs->CreateBundle(NS_MSG_COMPOSE_STRINGS_URL, getter_AddRefs(mBundle));
  }
  if (!mBundle) return text;
  PRUnichar* out = nullptr;
  if (aArg) {
    nsString arg(*aArg);
    const PRUnichar* params[] = {arg.get()};
    mBundle->FormatStringFromID(aKey, params, 1, &out);
  } else {
    mBundle->GetStringFromID(aKey, &out);
  }
  if (out) text.Assign(out);
  NS_Free(out);
  return text;
}

void nsMsgSend::ShowStatus(int32_t aKey, const nsAString* aArg) {
  if (!mProgress) return;
  nsString text = Text(aKey, aArg);
  mProgress->OnStatusChange(nullptr, nullptr, NS_OK, text.get());
}

bool nsMsgSend::AskYesNo(const nsString& aText) {
  nsCOMPtr<nsIPrompt> prompt;
  GetDefaultPrompt(getter_AddRefs(prompt));
  PRBool yes = PR_FALSE;
  if (NS_FAILED(nsMsgAskBooleanQuestionByString(prompt, aText.get(), &yes))) return false;
  return yes;
}

// ---- entry points ----

NS_IMETHODIMP nsMsgSend::CreateAndSendMessage(
    nsISupports* aEditor, nsIMsgIdentity* aIdentity, const char* aAccountKey, nsIMsgComposeFields* aFields,
    PRBool aDigest, PRBool aDontDeliver, int32_t aMode, nsIMsgDBHdr* aMsgToReplace, const char* aBodyType,
    const char* aBody, uint32_t aBodyLength, const nsMsgAttachmentData* aAttachments,
    const nsMsgAttachedFile* aPreloaded, void*, nsIDOMWindow* aParent, nsIMsgProgress* aProgress,
    nsIMsgSendListener* aListener, const char* aPassword, const nsACString& aOriginalMsgURI, int32_t aComposeType) {
  mSendReport->Reset();
  mSendReport->SetDeliveryMode(aMode);
  mParentWindow = aParent;
  mProgress = aProgress;
  mListener = aListener;
  if (!aBody) aBodyLength = 0;  // a NUL is data; only no bytes is no body
  if (aEditor) mEditor = aEditor;
  nsresult rv = PrepareSend(aIdentity, aAccountKey, aFields, nullptr, aDigest, aDontDeliver, aMode, aMsgToReplace,
                            aBodyType, aBodyLength ? aBody : nullptr, aBodyLength, aAttachments, aPreloaded,
                            aPassword, aOriginalMsgURI, aComposeType);
  if (NS_FAILED(rv)) mSendReport->SetError(nsMsgSendStage::kCurrent, rv, PR_FALSE);
  return rv;
}

NS_IMETHODIMP nsMsgSend::SendMessageFile(nsIMsgIdentity* aIdentity, const char* aAccountKey,
                                         nsIMsgComposeFields* aFields, nsIFile* aFile, PRBool aDeleteWhenDone,
                                         PRBool aDigest, int32_t aMode, nsIMsgDBHdr* aMsgToReplace,
                                         nsIMsgSendListener* aListener, nsIMsgStatusFeedback* aStatusFeedback,
                                         const char* aPassword) {
  mSendReport->Reset();
  mSendReport->SetDeliveryMode(aMode);
  if (!aFields) return NS_ERROR_INVALID_ARG;
  mStatusFeedback = aStatusFeedback;
  PRBool exists = PR_FALSE;
  if (!aFile || NS_FAILED(aFile->Exists(&exists)) || !exists) return NS_ERROR_INVALID_ARG;
  mListener = aListener;
  if (!aDeleteWhenDone) mReturnFile = aFile;
  nsresult rv = PrepareSend(aIdentity, aAccountKey, aFields, aFile, aDigest, PR_FALSE, aMode, aMsgToReplace, nullptr,
                            nullptr, 0, nullptr, nullptr, aPassword, nsCString(), 0);
  if (NS_SUCCEEDED(rv)) rv = DeliverMessage();
  if (NS_FAILED(rv)) mSendReport->SetError(nsMsgSendStage::kCurrent, rv, PR_FALSE);
  return rv;
}

nsresult nsMsgSend::PrepareSend(nsIMsgIdentity* aIdentity, const char* aAccountKey, nsIMsgComposeFields* aFields,
                                nsIFile* aFile, PRBool aDigest, PRBool aDontDeliver, int32_t aMode,
                                nsIMsgDBHdr* aMsgToReplace, const char* aBodyType, const char* aBody,
                                uint32_t aBodyLength, const nsMsgAttachmentData* aAttachments,
                                const nsMsgAttachedFile* aPreloaded, const char* aPassword,
                                const nsACString& aOriginalMsgURI, int32_t aComposeType) {
  CountEmbeddedObjects(true);
  if (Text(kStatusStarting).IsEmpty() && !mBundle) return NS_ERROR_FAILURE;
  ShowStatus(kStatusStarting);
  mSendReport->SetCurrentProcess(nsMsgSendStage::kBuildMessage);

  mDontDeliver = aDontDeliver;
  mDeliverMode = aMode;
  mMsgToReplace = aMsgToReplace;
  mIdentity = aIdentity;
  mAccountKey.Assign(aAccountKey ? aAccountKey : "");
  if (!mIdentity) return NS_ERROR_UNEXPECTED;
  if (!aFields) return NS_ERROR_OUT_OF_MEMORY;
  nsresult rv = CopyComposeFields(aFields, aOriginalMsgURI, aComposeType);
  if (NS_FAILED(rv)) return rv;

  if (aFile) {
    mMessageFile = aFile;
    return NS_OK;
  }
  mDigest = aDigest;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool strict = PR_TRUE;
  if (prefs) {
    if (NS_FAILED(prefs->GetBoolPref("mail.strictly_mime", &strict))) strict = PR_TRUE;
    int32_t size = 0;
    if (NS_SUCCEEDED(prefs->GetIntPref("mailnews.message_warning_size", &size))) mWarningSize = size;
  }
  // A signed or encrypted message is strict MIME: a relay may not change it.
  nsCOMPtr<nsIMsgComposeSecure> secure = do_CreateInstance(NS_MSGCOMPOSESECURE_CONTRACTID);
  PRBool crypto = PR_FALSE;
  if (secure && NS_SUCCEEDED(secure->RequiresCryptoEncapsulation(mIdentity, mFields, &crypto)) && crypto)
    strict = PR_TRUE;
  SetStrictHeaderEncoding(strict);
  mUseQuotedPrintable = strict;

  if (!mEditor) {
    if (aBody && aBodyLength) {
      if (TakeBody(aBody, aBodyLength, mBody)) mBodyType = aBodyType ? aBodyType : "";
    } else if (aBodyType) {
      mBodyType = aBodyType;
    }
  } else if (mEmbeddedCount == 0) {
    rv = GetBodyFromEditor();
    if (NS_FAILED(rv)) return rv;
  }
  mSmtpPassword.Assign(aPassword ? aPassword : "");
  return CollectAttachments(aAttachments, aPreloaded);
}

// ---- fields ----

nsresult nsMsgSend::CopyComposeFields(nsIMsgComposeFields* aFields, const nsACString& aOriginalMsgURI,
                                      int32_t aComposeType) {
  mFields = new nsMsgComposeFields();
  if (!mFields) return NS_ERROR_OUT_OF_MEMORY;
  char* value = nullptr;
  aFields->GetCharacterSet(&value);
  std::string charset = Owned(value);
  mFields->SetCharacterSet(charset.empty() ? "us-ascii" : charset.c_str());
  aFields->GetMessageId(&value);
  std::string messageId = Owned(value);
  if (!messageId.empty()) mFields->SetMessageId(messageId.c_str());
  aFields->GetNewsPostUrl(&value);
  std::string newsUrl = Owned(value);

  nsString u;
  PRBool doFcc = PR_TRUE;
  if (NS_FAILED(mIdentity->GetDoFcc(&doFcc))) doFcc = PR_TRUE;
  if (doFcc) {
    aFields->GetFcc(u);
    std::string fcc = NS_ConvertUTF16toUTF8(u).get();
    bool useDefault = true;
    if (!fcc.empty() && strcasecmp(fcc.c_str(), "nocopy://") != 0) {
      nsCOMPtr<nsIMsgFolder> folder;
      GetExistingFolder(nsCString(fcc.c_str()), getter_AddRefs(folder));
      if (folder) {
        useDefault = false;
        SetCleanHeader(MSG_FCC_HEADER_ID, fcc.c_str());
      }
    } else if (!fcc.empty()) {
      useDefault = false;  // "nocopy://": no copy
    }
    if (useDefault) {
      bool done = false;
      static const int32_t kReplyTypes[] = {1, 2, 6, 7, 8, 12};
      bool reply = false;
      for (int32_t t : kReplyTypes) reply = reply || t == aComposeType;
      if (!aOriginalMsgURI.IsEmpty() && reply) {
        nsCOMPtr<nsIMsgDBHdr> hdr;
        GetMsgDBHdrFromURI(PromiseFlatCString(aOriginalMsgURI).get(), getter_AddRefs(hdr));
        nsCOMPtr<nsIMsgFolder> folder;
        if (hdr) hdr->GetFolder(getter_AddRefs(folder));
        PRBool canFile = PR_FALSE, follows = PR_FALSE;
        if (folder && NS_SUCCEEDED(folder->GetCanFileMessages(&canFile)) && canFile) {
          nsCOMPtr<nsIMsgIncomingServer> server;
          folder->GetServer(getter_AddRefs(server));
          nsCString type;
          if (server) server->GetType(type);
          if (server && !type.EqualsLiteral("rss") && NS_SUCCEEDED(mIdentity->GetFccReplyFollowsParent(&follows)) &&
              follows) {
            nsCString uri;
            folder->GetURI(uri);
            mFields->SetFcc(NS_ConvertUTF8toUTF16(uri));
            done = true;
          }
        }
      }
      if (!done) {
        nsCString uri;
        GetFolderUriFromPrefs(nsMsgDeliverMode::kDeliverNow, mIdentity, uri);
        if (!uri.IsEmpty() && !uri.EqualsIgnoreCase("nocopy://")) SetCleanHeader(MSG_FCC_HEADER_ID, uri.get());
      }
    }
  }

  aFields->GetFcc2(u);
  if (!u.IsEmpty()) {
    std::string fcc2 = NS_ConvertUTF16toUTF8(u).get();
    if (strcasecmp(fcc2.c_str(), "nocopy://") == 0) {
      mFields->SetFcc2(nsString());
      mNeedToPerformSecondFCC = false;
    } else {
      mFields->SetFcc2(u);
      mNeedToPerformSecondFCC = true;
    }
  }

  mFields->SetNewsPostUrl(newsUrl.c_str());
  static const int32_t kCleaned[] = {MSG_FROM_HEADER_ID,        MSG_REPLY_TO_HEADER_ID, MSG_TO_HEADER_ID,
                                     MSG_CC_HEADER_ID,          MSG_BCC_HEADER_ID,      MSG_NEWSGROUPS_HEADER_ID,
                                     MSG_FOLLOWUP_TO_HEADER_ID, MSG_ORGANIZATION_HEADER_ID, MSG_SUBJECT_HEADER_ID,
                                     MSG_REFERENCES_HEADER_ID,  MSG_UNICODE_FIELD18_HEADER_ID};
  auto* concrete = static_cast<nsMsgComposeFields*>(aFields);
  for (int32_t index : kCleaned) {
    nsresult rv = SetCleanHeader(index, concrete->GetHeaderByIndex(index));
    if (NS_FAILED(rv)) return rv;
  }

  nsCOMPtr<nsISupportsArray> attachments;
  aFields->GetAttachments(getter_AddRefs(attachments));
  uint32_t count = 0;
  if (attachments) attachments->Count(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgComposeAttachment> a;
    attachments->QueryElementAt(i, NS_GET_IID(nsIMsgComposeAttachment), getter_AddRefs(a));
    if (a) mFields->AddAttachment(a);
  }
  aFields->GetOtherRandomHeaders(u);
  mFields->SetOtherRandomHeaders(u);
  AddIdentityCustomHeaders();
  aFields->GetPriority(&value);
  std::string priority = Owned(value);
  if (!priority.empty()) mFields->SetPriority(priority.c_str());
  PRBool flag = PR_FALSE;
  aFields->GetAttachVCard(&flag), mFields->SetAttachVCard(flag);
  aFields->GetForcePlainText(&flag), mFields->SetForcePlainText(flag);
  aFields->GetUseMultipartAlternative(&flag), mFields->SetUseMultipartAlternative(flag);
  aFields->GetReturnReceipt(&flag), mFields->SetReturnReceipt(flag);
  int32_t receiptType = 0;
  aFields->GetReceiptHeaderType(&receiptType), mFields->SetReceiptHeaderType(receiptType);
  aFields->GetDSN(&flag), mFields->SetDSN(flag);
  aFields->GetUuEncodeAttachments(&flag), mFields->SetUuEncodeAttachments(flag);
  aFields->GetBodyIsAsciiOnly(&flag), mFields->SetBodyIsAsciiOnly(flag);
  aFields->GetForceMsgEncoding(&flag), mFields->SetForceMsgEncoding(flag);
  nsCOMPtr<nsISupports> security;
  aFields->GetSecurityInfo(getter_AddRefs(security)), mFields->SetSecurityInfo(security);
  aFields->GetNeedToCheckCharset(&flag), mFields->SetNeedToCheckCharset(flag);

  if (mDeliverMode == nsMsgDeliverMode::kSaveAsDraft || mDeliverMode == nsMsgDeliverMode::kSaveAsTemplate)
    return NS_OK;
  nsString other;
  mFields->GetOtherRandomHeaders(other);
  NS_ConvertUTF16toUTF8 otherUtf8(other);
  nsresult rv = CheckRecipientHeaders(
      mFields->GetHeaderByIndex(MSG_FROM_HEADER_ID), mFields->GetHeaderByIndex(MSG_REPLY_TO_HEADER_ID),
      mFields->GetHeaderByIndex(MSG_TO_HEADER_ID), mFields->GetHeaderByIndex(MSG_CC_HEADER_ID),
      mFields->GetHeaderByIndex(MSG_BCC_HEADER_ID), mFields->GetHeaderByIndex(MSG_FCC_HEADER_ID),
      mFields->GetHeaderByIndex(MSG_NEWSGROUPS_HEADER_ID), mFields->GetHeaderByIndex(MSG_FOLLOWUP_TO_HEADER_ID),
      mFields->GetHeaderByIndex(MSG_SUBJECT_HEADER_ID), mFields->GetHeaderByIndex(MSG_REFERENCES_HEADER_ID),
      mFields->GetHeaderByIndex(MSG_ORGANIZATION_HEADER_ID), otherUtf8.get());
  if (rv == NS_MSG_NO_RECIPIENTS && mNeedToPerformSecondFCC) rv = NS_OK;
  return rv;
}

nsresult nsMsgSend::SetCleanHeader(int32_t aIndex, const char* aValue) {
  char* cleaned = nullptr;
  switch (aIndex) {
    case MSG_FROM_HEADER_ID:
    case MSG_REPLY_TO_HEADER_ID:
    case MSG_TO_HEADER_ID:
    case MSG_CC_HEADER_ID:
    case MSG_BCC_HEADER_ID:
      cleaned = NormalizeAddressHeaderValue(aValue);
      break;
    case MSG_NEWSGROUPS_HEADER_ID:
    case MSG_FOLLOWUP_TO_HEADER_ID:
      cleaned = NormalizeNewsHeaderValue(aValue);
      break;
    case MSG_FCC_HEADER_ID:
    case MSG_SUBJECT_HEADER_ID:
    case MSG_ASCII_FIELD10_HEADER_ID:
    case MSG_ORGANIZATION_HEADER_ID:
    case MSG_REFERENCES_HEADER_ID:
    case MSG_UNICODE_FIELD18_HEADER_ID:
      cleaned = NormalizePlainHeaderValue(aValue);
      break;
    default:
      return NS_ERROR_OUT_OF_MEMORY;
  }
  // A value of only white space leaves the slot empty: the send goes on.
  nsresult rv = mFields->SetHeaderByIndex(aIndex, cleaned ? cleaned : "");
  NS_Free(cleaned);
  return rv;
}

void nsMsgSend::AddIdentityCustomHeaders() {
  nsCString list;
  if (NS_FAILED(mIdentity->GetCharAttribute("headers", list)) || list.IsEmpty()) return;
  nsString other;
  mFields->GetOtherRandomHeaders(other);
  std::string added = NS_ConvertUTF16toUTF8(other).get();
  std::string ids = list.get();
  size_t start = 0;
  while (true) {
    size_t comma = ids.find(',', start);
    std::string id = ids.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    nsCString header;
    if (NS_SUCCEEDED(mIdentity->GetCharAttribute(("header." + id).c_str(), header))) {
      int32_t colon = header.FindChar(':');
      if (colon >= 0) {
        char* encoded = MsgI18NEncodeMimePartIIStr(header.c_str() + colon + 1, PR_FALSE,
                                                   mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID),
                                                   colon + 1, PR_TRUE);
        if (encoded) {
          added.append(header.c_str(), size_t(colon) + 1);
          added += encoded;
          added += "\r\n";
          NS_Free(encoded);
        }
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  mFields->SetOtherRandomHeaders(NS_ConvertUTF8toUTF16(added.c_str()));
}

nsresult nsMsgSend::EnsureMessageId() {
  if (mFields->HeaderIsSet(MSG_MESSAGE_ID_HEADER_ID)) return NS_OK;
  if (!mFields->HeaderIsSet(MSG_TO_HEADER_ID) && !mFields->HeaderIsSet(MSG_CC_HEADER_ID) &&
      !mFields->HeaderIsSet(MSG_BCC_HEADER_ID) && mFields->HeaderIsSet(MSG_NEWSGROUPS_HEADER_ID)) {
    PRBool generate = PR_FALSE;
    if (NS_FAILED(mIdentity->GetBoolAttribute("generate_news_message_id", &generate)) || !generate) return NS_OK;
  }
  char* id = GenerateMessageId(mIdentity);
  if (id) mFields->SetMessageId(id);
  NS_Free(id);
  return NS_OK;
}

// ---- attachments ----

// ---- the editor's body and embedded objects ----

nsresult nsMsgSend::CountEmbeddedObjects(bool aForce) {
  if (mEmbeddedCount != -1 && !aForce) return NS_OK;
  mEmbeddedObjects.clear();
  mEmbeddedCount = 0;
  nsCOMPtr<nsIEditorMailSupport> mail = do_QueryInterface(mEditor);
  if (!mail) return NS_OK;
  nsCOMPtr<nsIArray> objects;
  nsresult rv = mail->GetEmbeddedObjects(getter_AddRefs(objects));
  if (NS_FAILED(rv) || !objects) return rv;
  uint32_t count = 0;
  objects->GetLength(&count);
  std::vector<EmbeddedObject> kept;
  // From the last to the first, as the list is pruned in place.
  for (uint32_t i = count; i-- > 0;) {
    nsCOMPtr<nsIDOMElement> element;
    objects->QueryElementAt(i, NS_GET_IID(nsIDOMElement), getter_AddRefs(element));
    if (!element) continue;
    EmbeddedObject object;
    object.element = element;
    bool accept = false;
    if (NS_SUCCEEDED(InspectEmbeddedObject(element, object.record, &accept)) && accept)
      kept.insert(kept.begin(), std::move(object));
  }
  mEmbeddedObjects = std::move(kept);
  mEmbeddedCount = int32_t(mEmbeddedObjects.size());
  return NS_OK;
}

namespace {

// The attribute of an embedded object that names its URL.
const char* UrlAttribute(nsIDOMElement* aElement) {
  nsCOMPtr<nsIDOMHTMLBodyElement> body = do_QueryInterface(aElement);
  if (body) return "background";
  nsCOMPtr<nsIDOMHTMLImageElement> image = do_QueryInterface(aElement);
  if (image) return "src";
  nsCOMPtr<nsIDOMHTMLLinkElement> link = do_QueryInterface(aElement);
  nsCOMPtr<nsIDOMHTMLAnchorElement> anchor = do_QueryInterface(aElement);
  return link || anchor ? "href" : nullptr;
}

std::string Attribute(nsIDOMElement* aElement, const char* aName) {
  nsString value;
  aElement->GetAttribute(NS_ConvertUTF8toUTF16(aName), value);
  return NS_ConvertUTF16toUTF8(value).get();
}

bool IsUrl(const std::string& aSpec, nsIURI** aUri) {
  if (aSpec.empty()) return false;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  return io && NS_SUCCEEDED(io->NewURI(nsCString(aSpec.c_str()), nullptr, nullptr, aUri)) && *aUri;
}

}  // namespace

nsresult nsMsgSend::InspectEmbeddedObject(nsIDOMElement* aElement, nsMsgAttachmentData& aRecord, bool* aAccept) {
  *aAccept = false;
  aRecord = nsMsgAttachmentData();
  std::string doNotSend = Attribute(aElement, "divo-do-not-send");
  if (strcasecmp(doNotSend.c_str(), "true") == 0) return NS_OK;
  bool forced = strcasecmp(doNotSend.c_str(), "false") == 0;
  const char* attribute = UrlAttribute(aElement);
  if (!attribute) return NS_OK;
  nsCOMPtr<nsIDOMHTMLAnchorElement> anchor = do_QueryInterface(aElement);
  nsCOMPtr<nsIDOMHTMLImageElement> image = do_QueryInterface(aElement);
  std::string url = Attribute(aElement, attribute);
  nsCOMPtr<nsIURI> uri;
  if (image) {
    if (!IsUrl(url, getter_AddRefs(uri)) && !url.empty()) {
      // Relative to the document: its URL up to the last "/".
      nsCOMPtr<nsIDOMDocument> document;
      aElement->GetOwnerDocument(getter_AddRefs(document));
      nsCString base;
      if (document) document->GetURL(base);
      int32_t slash = base.RFindChar('/');
      if (slash >= 0) url = std::string(base.c_str(), size_t(slash) + 1) + url;
      if (!IsUrl(url, getter_AddRefs(uri))) return NS_OK;
    }
    aRecord.realName = Attribute(aElement, "name");
    aRecord.description = Attribute(aElement, "longdesc");
  } else if (anchor) {
    aRecord.realName = Attribute(aElement, "name");
  }
  if (!uri && !IsUrl(url, getter_AddRefs(uri))) return NS_OK;
  aRecord.url = url;
  if (StartsWithNoCase(url, "file:")) {
    if (anchor && StartsWithNoCase(url, "file://///")) {
      nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
      PRBool refuse = PR_FALSE;
      if (prefs && NS_SUCCEEDED(prefs->GetBoolPref("mail.compose.dont_attach_source_of_local_network_links",
                                                   &refuse)) && refuse)
        return NS_OK;
    }
    nsCOMPtr<nsIFile> file;
    if (NS_FAILED(FileFromUrl(url, getter_AddRefs(file))) || !file) return NS_OK;
    PRBool isFile = PR_FALSE;
    if (NS_FAILED(file->IsFile(&isFile)) || !isFile) return NS_OK;
    *aAccept = true;
    return NS_OK;
  }
  // A remote anchor is a link, not an object of the message.
  *aAccept = !anchor || forced;
  return NS_OK;
}

nsresult nsMsgSend::GetBodyFromEditor() {
  nsCOMPtr<nsIEditor> editor = do_QueryInterface(mEditor);
  if (!editor) return NS_ERROR_FAILURE;
  nsString html;
  nsresult rv = editor->OutputToString(NS_ConvertUTF8toUTF16("text/html"), 0x2002, html);
  if (NS_FAILED(rv)) return rv;
  if (html.IsEmpty()) return NS_OK;
  PRBool plain = PR_FALSE;
  mFields->GetForcePlainText(&plain);
  nsString converted = html, original;
  if (!plain) {
    nsCOMPtr<mozITXTToHTMLConv> conv = do_GetService(MOZ_TXTTOHTMLCONV_CONTRACTID);
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    PRBool structs = PR_FALSE;
    if (prefs && NS_FAILED(prefs->GetBoolPref("mail.send_struct", &structs))) structs = PR_FALSE;
    nsString scanned;
    if (conv && NS_SUCCEEDED(conv->ScanHTML(html, structs ? 10 : 2, scanned))) {
      original = html;
      converted = scanned;
    }
  }
  const char* charset = mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID);
  if (!*charset) return NS_ERROR_FAILURE;
  char* out = nullptr;
  PRBool ascii = PR_FALSE;
  rv = MsgI18NSaveAsCharset(plain ? "text/plain" : "text/html", charset, converted.get(), &out, nullptr, &ascii);
  PRBool force = PR_FALSE;
  mFields->GetForceMsgEncoding(&force);
  if (rv == NS_ERROR_UENC_NOMAPPING) {
    PRBool check = PR_FALSE;
    mFields->GetNeedToCheckCharset(&check);
    if (check) {
      // What the charset cannot hold goes as UTF-8.
      NS_Free(out);
      out = NS_strdup(NS_ConvertUTF16toUTF8(converted).get());
      mFields->SetCharacterSet("UTF-8");
      charset = mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID);
      ascii = PR_FALSE;
    }
    rv = NS_OK;
  }
  if (NS_FAILED(rv) || !out) return NS_FAILED(rv) ? rv : NS_ERROR_OUT_OF_MEMORY;
  mFields->SetBodyIsAsciiOnly(ascii && !force);
  std::string body = Owned(out);
  if (!original.IsEmpty()) {
    char* unconverted = nullptr;
    PRBool alternative = PR_FALSE;
    mFields->GetUseMultipartAlternative(&alternative);
    if (NS_SUCCEEDED(MsgI18NSaveAsCharset(alternative ? "text/plain" : "text/html", charset, original.get(),
                                          &unconverted)))
      mOriginalHtml = Owned(unconverted);
    else
      NS_Free(unconverted);
  } else {
    mOriginalHtml = body;
  }
  TakeBody(body.data(), uint32_t(body.size()), mBody);
  mBodyType = "text/html";
  return NS_OK;
}

nsresult nsMsgSend::BuildRelatedGroup() {
  if (!mEditor || mEmbeddedObjects.empty()) return NS_MSG_EMBEDDED_OBJECT_FAILED;
  nsCString email;
  mIdentity->GetEmail(email);
  const char* charset = mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID);
  uint32_t first = mLocalCount + mPreloadedCount;
  std::vector<std::pair<nsCOMPtr<nsIDOMElement>, std::pair<std::string, nsString>>> saved;
  nsresult rv = NS_OK;
  for (size_t k = 0; k < mEmbeddedObjects.size() && NS_SUCCEEDED(rv); k++) {
    EmbeddedObject& object = mEmbeddedObjects[k];
    nsMsgAttachmentHandler* h = mHandlers[first + k].get();
    h->mDeleteFile = true;
    h->mEmbedded = true;
    h->mDone = false;
    bool accept = false;
    nsMsgAttachmentData record;
    if (NS_FAILED(InspectEmbeddedObject(object.element, record, &accept)) || !accept) {
      rv = NS_MSG_EMBEDDED_OBJECT_FAILED;
      break;
    }
    std::string contentId;
    for (size_t j = 0; j < k; j++) {
      if (mEmbeddedObjects[j].record.url == record.url) {
        contentId = mHandlers[first + j]->mContentId;
        break;
      }
    }
    if (!contentId.empty()) {
      // The same object again: one part serves both.
      h->mDone = h->mSkipped = true;
    } else {
      nsCOMPtr<nsIURI> uri;
      NewUrlWithDefaultScheme(getter_AddRefs(uri), record.url.c_str());
      h->mURL = uri;
      if (uri) {
        nsCString spec;
        uri->GetSpec(spec);
        h->mUrlSpec = spec.get();
      }
      h->mType = record.realType;
      h->mDesiredType = record.desiredType;
      h->mDescription = record.description;
      h->mRealName = record.realName;
      h->mMacType = record.xMacType;
      h->mMacCreator = record.xMacCreator;
      h->mCharset = charset;
      h->mEncoding = "7bit";
      if (IsFileUrl(record.url.c_str())) {
        // A local object is read where it lies, typed by its name.
        h->mDeleteFile = false;
        if (NS_FAILED(FileFromUrl(h->mUrlSpec, getter_AddRefs(h->mFile)))) {
          rv = NS_MSG_EMBEDDED_OBJECT_FAILED;
          break;
        }
        if (h->mType.empty()) h->mType = TypeFromExtension(Extension(h->mUrlSpec));
        h->mDone = !h->mType.empty();
      }
      PickName(h, nsString(), mFields->UuEncodeAttachments());
      char* cid = GenerateContentId(int32_t(k + 1), email.get());
      if (!cid) {
        rv = NS_ERROR_OUT_OF_MEMORY;
        break;
      }
      h->mContentId = contentId = Owned(cid);
    }
    const char* attribute = UrlAttribute(object.element);
    nsString previous;
    object.element->GetAttribute(NS_ConvertUTF8toUTF16(attribute), previous);
    object.element->SetAttribute(NS_ConvertUTF8toUTF16(attribute), NS_ConvertUTF8toUTF16(("cid:" + contentId).c_str()));
    if (!previous.IsEmpty()) saved.push_back({object.element, {attribute, previous}});
  }
  if (NS_SUCCEEDED(rv)) rv = GetBodyFromEditor();
  // The document shows its own URLs again.
  for (auto& entry : saved)
    entry.first->SetAttribute(NS_ConvertUTF8toUTF16(entry.second.first.c_str()), entry.second.second);
  return rv;
}

nsresult nsMsgSend::AddLocalFileAttachments() {
  nsCOMPtr<nsISupportsArray> attachments;
  mFields->GetAttachments(getter_AddRefs(attachments));
  uint32_t count = 0;
  if (attachments) attachments->Count(&count);
  const char* charset = mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID);
  uint32_t position = 0;
  for (uint32_t i = 0; i < count && position < mLocalCount; i++) {
    nsCOMPtr<nsIMsgComposeAttachment> a;
    attachments->QueryElementAt(i, NS_GET_IID(nsIMsgComposeAttachment), getter_AddRefs(a));
    if (!a) continue;
    char* value = nullptr;
    a->GetUrl(&value);
    std::string url = Owned(value);
    if (url.empty() || !IsFileUrl(url.c_str())) continue;
    nsMsgAttachmentHandler* h = mHandlers[position++].get();
    h->mDeleteFile = false;
    nsCOMPtr<nsIURI> uri;
    nsresult rv = NewUrlWithDefaultScheme(getter_AddRefs(uri), url.c_str());
    if (NS_FAILED(rv)) return rv;
    h->mURL = uri;
    nsCString spec;
    uri->GetSpec(spec);
    h->mUrlSpec = spec.get();
    rv = FileFromUrl(h->mUrlSpec, getter_AddRefs(h->mFile));
    if (NS_FAILED(rv)) return rv;
    nsString name;
    a->GetName(name);
    PickName(h, name, mFields->UuEncodeAttachments());
    a->GetContentType(&value);
    h->mType = Owned(value);
    if (!h->mType.empty()) {
      a->GetContentTypeParam(&value);
      h->mTypeParam = Owned(value);
    } else {
      std::string type = TypeFromExtension(Extension(h->mRealName));
      if (type.empty() || type == "multipart/appledouble") {
        std::string ext = Extension(h->mUrlSpec);
        type = TypeFromExtension(ext);
        if (type.empty() && (strcasecmp(ext.c_str(), "rtf") == 0 || strcasecmp(ext.c_str(), "vcs") == 0))
          type = "application/octet-stream";
      }
      if (type != "multipart/appledouble") h->mType = type;
    }
    // A local file with a type is read in place; one without is fetched
    // and analysed first.
    h->mDone = !h->mType.empty();
    if (h->mType == "text/html" && h->mFile) {
      nsCOMPtr<nsILocalFile> local = do_QueryInterface(h->mFile);
      const char* meta = local ? MsgI18NParseMetaCharset(local) : "";
      if (meta && *meta) h->mCharset = meta;
    }
    if (h->mCharset.empty()) h->mCharset = charset;
    a->GetMacType(&value);
    h->mMacType = Owned(value);
    a->GetMacCreator(&value);
    h->mMacCreator = Owned(value);
  }
  return NS_OK;
}

nsresult nsMsgSend::AddRemoteAttachments(uint32_t aFirst, uint32_t* aMailboxCount, uint32_t* aNewsCount) {
  nsCOMPtr<nsISupportsArray> attachments;
  mFields->GetAttachments(getter_AddRefs(attachments));
  uint32_t count = 0;
  if (attachments) attachments->Count(&count);
  const char* charset = mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID);
  uint32_t position = aFirst;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgComposeAttachment> a;
    attachments->QueryElementAt(i, NS_GET_IID(nsIMsgComposeAttachment), getter_AddRefs(a));
    if (!a) continue;
    char* value = nullptr;
    a->GetUrl(&value);
    std::string url = Owned(value);
    if (url.empty() || IsFileUrl(url.c_str())) continue;
    if (position >= mHandlers.size()) break;
    nsMsgAttachmentHandler* h = mHandlers[position].get();
    h->mDeleteFile = true;
    h->mDone = false;
    if (IsMessageUri(url)) {
      h->mUri = url;
      h->mUrlSpec = url;
      if (StartsWithNoCase(url, "news-message://"))
        ++*aNewsCount;
      else
        ++*aMailboxCount;
    } else {
      nsCOMPtr<nsIURI> uri;
      NewUrlWithDefaultScheme(getter_AddRefs(uri), url.c_str());
      if (!uri) continue;  // the position is used by the next one
      h->mURL = uri;
      nsCString spec;
      uri->GetSpec(spec);
      h->mUrlSpec = spec.get();
      CountMessageUrl(h->mUrlSpec, aMailboxCount, aNewsCount);
    }
    h->mEncoding = "7bit";
    h->mCharset = charset;
    a->GetMacType(&value);
    h->mMacType = Owned(value);
    a->GetMacCreator(&value);
    h->mMacCreator = Owned(value);
    nsString name;
    a->GetName(name);
    PickName(h, name, mFields->UuEncodeAttachments());
    position++;
  }
  return NS_OK;
}

nsresult nsMsgSend::CollectAttachments(const nsMsgAttachmentData* aAttachments, const nsMsgAttachedFile* aPreloaded) {
  // Field attachments: local files first, then the rest.
  nsCOMPtr<nsISupportsArray> attachments;
  mFields->GetAttachments(getter_AddRefs(attachments));
  uint32_t count = 0;
  if (attachments) attachments->Count(&count);
  mLocalCount = mRemoteCount = 0;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgComposeAttachment> a;
    attachments->QueryElementAt(i, NS_GET_IID(nsIMsgComposeAttachment), getter_AddRefs(a));
    char* value = nullptr;
    if (a) a->GetUrl(&value);
    std::string url = Owned(value);
    if (url.empty()) continue;
    if (IsFileUrl(url.c_str()))
      mLocalCount++;
    else
      mRemoteCount++;
  }
  mPreloadedCount = 0;
  while (aPreloaded && !aPreloaded[mPreloadedCount].origUrl.empty()) mPreloadedCount++;
  uint32_t records = 0;
  while (aAttachments && !aAttachments[records].url.empty()) records++;
  CountEmbeddedObjects(false);
  uint32_t embedded = uint32_t(mEmbeddedCount < 0 ? 0 : mEmbeddedCount);
  uint32_t total = mLocalCount + mPreloadedCount + embedded + mRemoteCount + records;
  mHandlers.clear();
  for (uint32_t i = 0; i < total; i++) mHandlers.push_back(std::make_unique<nsMsgAttachmentHandler>());

  if (NS_FAILED(AddLocalFileAttachments())) return NS_ERROR_INVALID_ARG;
  const char* charset = mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID);
  for (uint32_t i = 0; i < mPreloadedCount; i++) {
    const nsMsgAttachedFile& p = aPreloaded[i];
    nsMsgAttachmentHandler* h = mHandlers[mLocalCount + i].get();
    h->mDeleteFile = false;
    h->mDone = true;
    nsCOMPtr<nsIURI> uri;
    NewUrlWithDefaultScheme(getter_AddRefs(uri), p.origUrl.c_str());
    h->mURL = uri;
    h->mUrlSpec = p.origUrl;
    h->mType = p.type;
    h->mCharset = charset;
    h->mFile = p.file;
    h->mDescription = p.description;
    h->mRealName = p.realName;
    h->mMacType = p.xMacType;
    h->mMacCreator = p.xMacCreator;
    h->mEncoding = p.encoding;
    h->mSize = p.sizeOfFile;
    h->mUnprintableCount = p.unprintableCount;
    h->mHighbitCount = p.highbitCount;
    h->mCtlCount = p.ctlCount;
    h->mNullCount = p.nullCount;
    h->mMaxColumn = p.maxLineLength;
    const char* e = p.encoding.c_str();
    if (!p.encoding.empty() && strcasecmp(e, "7bit") && strcasecmp(e, "8bit") && strcasecmp(e, "binary"))
      h->mAlreadyEncoded = true;
    if (h->mType.empty() && h->mFile) h->AnalyzeSnarfedFile();
    if (uri) PickName(h, nsString(), mFields->UuEncodeAttachments());
  }
  uint32_t mailbox = 0, news = 0;
  if (embedded) {
    nsresult rv = BuildRelatedGroup();
    if (NS_FAILED(rv)) return rv;
  }
  if (NS_FAILED(AddRemoteAttachments(mLocalCount + mPreloadedCount + embedded, &mailbox, &news)))
    return NS_ERROR_INVALID_ARG;
  uint32_t first = mLocalCount + mPreloadedCount + embedded + mRemoteCount;
  for (uint32_t i = 0; i < records && first + i < total; i++) {
    const nsMsgAttachmentData& r = aAttachments[i];
    nsMsgAttachmentHandler* h = mHandlers[first + i].get();
    h->mDeleteFile = true;
    h->mDone = false;
    if (IsMessageUri(r.url)) {
      h->mUri = r.url;
    } else {
      nsCOMPtr<nsIURI> uri;
      NewUrlWithDefaultScheme(getter_AddRefs(uri), r.url.c_str());
      h->mURL = uri;
    }
    h->mUrlSpec = r.url;
    h->mType = r.realType;
    h->mCharset = charset;
    h->mEncoding = r.realEncoding.empty() ? "7bit" : r.realEncoding;
    h->mDesiredType = r.desiredType;
    h->mDescription = r.description;
    h->mRealName = r.realName;
    h->mMacType = r.xMacType;
    h->mMacCreator = r.xMacCreator;
    CountMessageUrl(r.url, &mailbox, &news);
    PickName(h, nsString(), mFields->UuEncodeAttachments());
    h->mEncoding = "7bit";
  }

  mHandlerPointers.clear();
  for (auto& h : mHandlers) mHandlerPointers.push_back(h.get());
  if (!total) return GatherMimeAttachments();
  mSynchronous = mailbox > 1 || news > 1;
  mPending = total;
  bool started = false;
  for (auto& owned : mHandlers) {
    nsMsgAttachmentHandler* h = owned.get();
    if (h->mDone) {
      mPending--;
      continue;
    }
    if (h->mURL || !h->mUri.empty()) {
      nsString name = NS_ConvertUTF8toUTF16(h->mRealName.c_str());
      ShowStatus(kStatusAttaching, &name);
      nsresult rv = StartFetch(h);
      if (NS_FAILED(rv)) {
        nsString url = NS_ConvertUTF8toUTF16(h->mUrlSpec.c_str());
        nsString text = Text(kAttachFailed, &url);
        mSendReport->SetMessage(nsMsgSendStage::kCurrent, text, PR_FALSE);
        mSendReport->SetError(nsMsgSendStage::kCurrent, NS_MSG_ERROR_ATTACHING_FILE, PR_FALSE);
        mStatus = NS_MSG_ERROR_ATTACHING_FILE;
        return NS_MSG_ERROR_ATTACHING_FILE;
      }
      started = true;
      if (mSynchronous) return NS_OK;
    } else {
      h->mSkipped = true;
      h->mDone = true;
      mPending--;
    }
  }
  if (started) return NS_OK;
  return GatherMimeAttachments();
}

nsresult nsMsgSend::StartFetch(nsMsgAttachmentHandler* aHandler) {
  // The handlers are ours: the send stays alive while one fetches, and a
  // fetch that cannot start leaves no reference behind.
  if (!mFetchGrip) mFetchGrip = this;
  // The handler asks whether to go on without an attachment it could not
  // fetch, and tells the report of a temporary file it could not open.
  nsMsgAttachmentSendContext context;
  context.report = mSendReport;
  GetDefaultPrompt(getter_AddRefs(context.prompt));
  context.deliverMode = mDeliverMode;
  context.status = [this]() { return mStatus; };
  aHandler->SetSendContext(std::move(context));
  nsresult rv = aHandler->SnarfAttachment([this, aHandler](nsresult aStatus) { FetchDone(aHandler, aStatus); });
  if (NS_SUCCEEDED(rv))
    mFetching.insert(aHandler);
  else if (mFetching.empty())
    mFetchGrip = nullptr;
  return rv;
}

void nsMsgSend::FetchDone(nsMsgAttachmentHandler* aHandler, nsresult aStatus) {
  mFetching.erase(aHandler);
  // Alive to the end of this call; released when nothing fetches.
  nsRefPtr<nsMsgSend> grip = mFetchGrip;
  if (mFetching.empty()) mFetchGrip = nullptr;
  PR_LOG(SendLog(), PR_LOG_DEBUG, ("(%p) fetch of %s ended: 0x%08x", this, EscapeForLog(nsCString(aHandler->mUrlSpec.c_str())).get(), unsigned(aStatus)));
  if (NS_FAILED(aStatus) && NS_SUCCEEDED(mStatus)) {
    nsString url = NS_ConvertUTF8toUTF16(aHandler->mUrlSpec.c_str());
    mSendReport->SetMessage(nsMsgSendStage::kCurrent, Text(kAttachFailed, &url), PR_FALSE);
    mStatus = aStatus == NS_ERROR_ABORT ? aStatus : NS_MSG_ERROR_ATTACHING_FILE;
  }
  if (mPending) mPending--;
  if (mSynchronous && NS_SUCCEEDED(mStatus)) {
    // One at a time: start the next one still to fetch.
    for (auto& owned : mHandlers) {
      nsMsgAttachmentHandler* h = owned.get();
      if (h->mDone || h == aHandler) continue;
      if (!h->mURL && h->mUri.empty()) {
        h->mSkipped = h->mDone = true;
        if (mPending) mPending--;
        continue;
      }
      if (NS_SUCCEEDED(StartFetch(h))) return;
      mStatus = NS_MSG_ERROR_ATTACHING_FILE;
      break;
    }
  }
  if (mPending == 0 || NS_FAILED(mStatus)) {
    if (mAssembling) return;
    mPending = 0;
    GatherMimeAttachments();
  }
}

// ---- assembly ----

nsresult nsMsgSend::WritePlainTextSource() {
  // The HTML body's plain-text form, converted here and kept as the
  // converter's file.
  nsresult rv = MakeComposeTempFile("nsemail.html", getter_AddRefs(mHtmlFile));
  if (NS_FAILED(rv) || !mHtmlFile) return NS_MSG_SEND_UNABLE_TO_OPEN_TMP_FILE;
  const std::string& html = mOriginalHtml.empty() ? mBody : mOriginalHtml;
  nsCOMPtr<nsIOutputStream> out;
  rv = NS_NewLocalFileOutputStream(getter_AddRefs(out), mHtmlFile, -1, 0600);
  if (NS_FAILED(rv)) return NS_MSG_SEND_UNABLE_TO_OPEN_TMP_FILE;
  uint32_t written = 0;
  rv = out->Write(html.data(), uint32_t(html.size()), &written);
  if (NS_SUCCEEDED(rv) && written != html.size()) rv = NS_MSG_SEND_ERROR_WRITING_FILE;
  if (NS_SUCCEEDED(rv)) rv = out->Flush();
  out->Close();
  if (NS_FAILED(rv)) return NS_MSG_SEND_ERROR_WRITING_FILE;

  nsString text = NS_ConvertUTF8toUTF16(html.c_str());
  rv = ConvertHtmlToPlainText(text, ShouldUseFormatFlowed(mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID)));
  if (NS_FAILED(rv)) return rv;
  NS_ConvertUTF16toUTF8 plain(text);
  auto handler = std::make_unique<nsMsgAttachmentHandler>();
  rv = MakeComposeTempFile("nsmail.tmp", getter_AddRefs(handler->mFile));
  if (NS_FAILED(rv) || !handler->mFile) return NS_MSG_SEND_UNABLE_TO_OPEN_TMP_FILE;
  handler->mDeleteFile = true;
  rv = NS_NewLocalFileOutputStream(getter_AddRefs(out), handler->mFile, -1, 0600);
  if (NS_FAILED(rv)) return NS_MSG_SEND_UNABLE_TO_OPEN_TMP_FILE;
  rv = out->Write(plain.get(), uint32_t(plain.Length()), &written);
  if (NS_SUCCEEDED(rv) && written != plain.Length()) rv = NS_MSG_SEND_ERROR_WRITING_FILE;
  out->Close();
  if (NS_FAILED(rv)) return NS_MSG_SEND_ERROR_WRITING_FILE;
  handler->mSkipped = true;
  handler->mType = "text/plain";
  handler->mDesiredType = "text/plain";
  handler->mCharset = mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID);
  handler->mDone = true;
  mPlainText = std::move(handler);
  return NS_OK;
}

nsresult nsMsgSend::WriteMessageBytes(const char* aData, uint32_t aLength) {
  if (!mOutput) return NS_MSG_SEND_ERROR_WRITING_FILE;
  if (nsCOMPtr<nsIMsgComposeSecure> secure = do_QueryInterface(mCryptoEncoder)) {
    if (aLength > uint32_t(INT32_MAX)) return NS_MSG_SEND_ERROR_WRITING_FILE;
    return secure->MimeCryptoWriteBlock(aData, int32_t(aLength)) < 0 ? NS_MSG_SEND_ERROR_WRITING_FILE : NS_OK;
  }
  while (aLength) {
    uint32_t written = 0;
    nsresult rv = mOutput->Write(aData, aLength, &written);
    if (NS_FAILED(rv) || !written) return NS_MSG_SEND_ERROR_WRITING_FILE;
    aData += written;
    aLength -= written;
  }
  return NS_OK;
}

void nsMsgSend::ReportFileError(nsresult aStatus, const char* aPath) {
  nsString path = NS_ConvertUTF8toUTF16(aPath ? aPath : "");
  mSendReport->SetMessage(nsMsgSendStage::kCurrent, Text(int32_t(uint32_t(aStatus) & 0xFFFF), &path), PR_FALSE);
}

void nsMsgSend::CloseOutput() {
  if (mOutput) mOutput->Close();
  mOutput = nullptr;
}

nsresult nsMsgSend::AssembleMessageFile() {
  ShowStatus(kStatusCreatingFile);
  nsresult rv = MakeComposeTempFile("nsemail.eml", getter_AddRefs(mMessageFile));
  nsCOMPtr<nsIOutputStream> raw;
  if (NS_SUCCEEDED(rv)) rv = NS_NewLocalFileOutputStream(getter_AddRefs(raw), mMessageFile, -1, 0600);
  if (NS_SUCCEEDED(rv)) rv = NS_NewBufferedOutputStream(getter_AddRefs(mOutput), raw, 64 * 1024);
  if (NS_FAILED(rv)) {
    nsCString path;
    if (mMessageFile) mMessageFile->GetNativePath(path);
    ReportFileError(NS_MSG_SEND_UNABLE_TO_OPEN_TMP_FILE, path.get());
    return NS_MSG_SEND_UNABLE_TO_OPEN_TMP_FILE;
  }
  EnsureMessageId();

  nsMsgAssemblyInput input;
  input.fields = mFields;
  input.charset = mFields->GetHeaderByIndex(MSG_CHARACTER_SET_HEADER_ID);
  input.deliverMode = mDeliverMode;
  input.bodyType = mBodyType;
  // Assembled once: the body moves into the message tree.
  input.bodyText = std::move(mBody);
  mBody.clear();
  input.useQuotedPrintable = mUseQuotedPrintable;
  input.digest = mDigest;
  input.handlers = mHandlerPointers;
  input.plainText = mPlainText.get();
  std::unique_ptr<nsMsgOutgoingPart> top;
  rv = BuildMessageTree(std::move(input), this, top);
  if (NS_FAILED(rv)) return rv;
  ShowStatus(kStatusWriting);
  rv = top->Write();
  // The signature or envelope ends after the last part, or is dropped.
  if (nsCOMPtr<nsIMsgComposeSecure> secure = do_QueryInterface(mCryptoEncoder)) {
    mCryptoEncoder = nullptr;
    nsresult finished = secure->FinishCryptoEncapsulation(NS_FAILED(rv), mSendReport);
    if (NS_SUCCEEDED(rv)) rv = finished;
  }
  if (NS_FAILED(rv)) return rv;
  top.reset();
  if (NS_FAILED(mOutput->Flush())) return NS_MSG_SEND_ERROR_WRITING_FILE;
  CloseOutput();
  PRInt64 size = 0;
  if (NS_FAILED(mMessageFile->GetFileSize(&size)) || size == 0) return NS_MSG_SEND_ERROR_WRITING_FILE;
  ShowStatus(kStatusAssembled);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSend::GatherMimeAttachments() {
  nsresult rv = mStatus;
  if (NS_SUCCEEDED(rv)) {
    if (mBodyType.empty()) mBodyType = "text/plain";
    PRBool plain = PR_FALSE, alternative = PR_FALSE;
    mFields->GetForcePlainText(&plain);
    mFields->GetUseMultipartAlternative(&alternative);
    if (!mPlainText && (plain || alternative) && !mBody.empty() && mBodyType == "text/html")
      rv = WritePlainTextSource();
  }
  if (NS_SUCCEEDED(rv)) {
    mAssembling = true;
    rv = AssembleMessageFile();
    mAssembling = false;
    CloseOutput();
  }
  if (NS_SUCCEEDED(rv)) {
    // The handlers' files are written into the message: they can go.
    mHandlerPointers.clear();
    mHandlers.clear();
    mPlainText.reset();
    if (mHtmlFile) mHtmlFile->Remove(PR_FALSE);
    mHtmlFile = nullptr;
    if (mDontDeliver && mListener) {
      mReturnFile = mMessageFile;
      nsCOMPtr<nsIMsgSendListener> listener = mListener;
      return listener->OnStopSending(nullptr, NS_OK, nullptr, mMessageFile);
    }
    rv = DeliverMessage();
  }
  if (NS_FAILED(rv)) {
    mStatus = rv;
    nsresult ignored;
    Fail(rv, nullptr, &ignored);
  }
  return rv;
}

// ---- delivery decision ----

nsresult nsMsgSend::DeliverMessage() {
  if (mProgress) {
    PRBool canceled = PR_FALSE;
    mProgress->GetProcessCanceledByUser(&canceled);
    if (canceled) return NS_ERROR_ABORT;
  }
  bool mail = mFields->HeaderIsSet(MSG_TO_HEADER_ID) || mFields->HeaderIsSet(MSG_CC_HEADER_ID) ||
              mFields->HeaderIsSet(MSG_BCC_HEADER_ID);
  bool news = mFields->HeaderIsSet(MSG_NEWSGROUPS_HEADER_ID);
  if (mDeliverMode == nsMsgDeliverMode::kQueueForLater || mDeliverMode == nsMsgDeliverMode::kSaveAsDraft ||
      mDeliverMode == nsMsgDeliverMode::kSaveAsTemplate)
    return SaveToSpecialFolder(mDeliverMode);

  PRInt64 size = 0;
  if (!mMessageFile || NS_FAILED(mMessageFile->GetFileSize(&size))) return NS_ERROR_FAILURE;
  if (mWarningSize > 0 && size > mWarningSize && mShowErrors) {
    nsString bytes;
    bytes.AppendInt(int64_t(size));
    nsString text = Text(kLargeMessage, &bytes);
    if (!AskYesNo(text)) {
      nsresult ignored;
      Fail(NS_ERROR_BUT_DONT_SHOW_ALERT, text.get(), &ignored);
      return NS_ERROR_FAILURE;
    }
  }
  if (!news) {
    if (mail) return DeliverFileAsMail();
    if (mNeedToPerformSecondFCC) return CopyToFcc();
    return NS_ERROR_UNEXPECTED;
  }
  if (mail) mSendMailAlso = true;
  return DeliverFileAsNews();
}

// ---- abort and failure ----

NS_IMETHODIMP nsMsgSend::Abort() {
  if (mAbortInProcess) return NS_OK;
  mAbortInProcess = true;
  // Fetches still running end into a send that no longer assembles.
  if (NS_SUCCEEDED(mStatus)) mStatus = NS_ERROR_ABORT;
  if (mRunningRequest) {
    nsCOMPtr<nsIRequest> request = mRunningRequest.forget();
    request->Cancel(NS_ERROR_ABORT);
  }
  nsresult rv = NS_OK;
  if (mCopier) {
    nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
    if (copyService) copyService->NotifyCompletion(mCopyFile, mCopier->DestinationFolder(), NS_ERROR_ABORT);
  }
  mAbortInProcess = false;
  return rv;
}

NS_IMETHODIMP nsMsgSend::Fail(nsresult aFailureCode, const PRUnichar* aErrorMsg, nsresult* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  *aResult = aFailureCode;
  if (NS_FAILED(aFailureCode)) {
    PR_LOG(SendLog(), PR_LOG_ALWAYS, ("(%p) send failed: 0x%08x", this, unsigned(aFailureCode)));
    if (mSendReport) {
      mSendReport->SetError(nsMsgSendStage::kCurrent, aFailureCode, PR_FALSE);
      mSendReport->SetMessage(nsMsgSendStage::kCurrent, nsDependentString(aErrorMsg ? aErrorMsg : u""), PR_FALSE);
      nsCOMPtr<nsIPrompt> prompt;
      GetDefaultPrompt(getter_AddRefs(prompt));
      mSendReport->DisplayReport(prompt, PR_TRUE, PR_TRUE, aResult);
    } else if (aFailureCode != NS_ERROR_BUT_DONT_SHOW_ALERT) {
      nsCOMPtr<nsIPrompt> prompt;
      GetDefaultPrompt(getter_AddRefs(prompt));
      nsMsgDisplayMessageByID(prompt, kSendFailed);
    }
    if (NS_SUCCEEDED(mStatus)) mStatus = NS_ERROR_BUT_DONT_SHOW_ALERT;
    // The one who asked learns of the failure, once, whatever the stage;
    // but a copy that fails after the message went out is the copy's
    // failure (told by OnStopCopy), not the send's: told "not sent", a user
    // would send it again.
    if (!SentBeforeCopyFailed()) NotifyListenerOnStopSending(nullptr, aFailureCode, aErrorMsg, nullptr);
    Abort();
  }
  return NS_OK;
}

bool nsMsgSend::SentBeforeCopyFailed() {
  if (mDeliverMode != nsMsgDeliverMode::kDeliverNow && mDeliverMode != nsMsgDeliverMode::kSendUnsent) return false;
  int32_t stage = -1;
  if (!mSendReport || NS_FAILED(mSendReport->GetCurrentProcess(&stage))) return false;
  if (stage != nsMsgSendStage::kCopyToFcc && stage != nsMsgSendStage::kCopyToFcc2) return false;
  // Something went out: the mail, or the news posting.
  for (int32_t delivery : {nsMsgSendStage::kSendMail, nsMsgSendStage::kPostNews}) {
    nsCOMPtr<nsIMsgSendStageReport> report;
    PRBool proceeded = PR_FALSE;
    if (NS_SUCCEEDED(mSendReport->GetProcessReport(delivery, getter_AddRefs(report))) && report &&
        NS_SUCCEEDED(report->GetProceeded(&proceeded)) && proceeded)
      return true;
  }
  return false;
}

NS_IMETHODIMP nsMsgSend::SetGUINotificationState(PRBool aShowErrors) {
  mShowErrors = aShowErrors;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSend::BeginCryptoEncapsulation() {
  nsCOMPtr<nsIMsgComposeSecure> secure = do_CreateInstance(NS_MSGCOMPOSESECURE_CONTRACTID);
  PRBool needed = PR_FALSE;
  if (!secure || NS_FAILED(secure->RequiresCryptoEncapsulation(mIdentity, mFields, &needed)) || !needed) return NS_OK;
  nsCString recipients;
  for (int32_t id : {MSG_TO_HEADER_ID, MSG_CC_HEADER_ID, MSG_BCC_HEADER_ID}) {
    recipients += mFields->GetHeaderByIndex(id);
    recipients += ",";
  }
  nsresult rv = secure->BeginCryptoEncapsulation(mOutput, recipients.get(), mFields, mIdentity, mSendReport,
                                                 mDeliverMode == nsMsgDeliverMode::kSaveAsDraft);
  if (NS_FAILED(rv)) return rv;
  mCryptoEncoder = secure;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSend::GetSendReport(nsIMsgSendErrorReport** aReport) {
  if (!aReport) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aReport = mSendReport);
  return NS_OK;
}

// ---- listener ----

NS_IMETHODIMP nsMsgSend::NotifyListenerOnStartSending(const char* aMsgID, uint32_t aMsgSize) {
  if (mListener) mListener->OnStartSending(aMsgID, aMsgSize);
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::NotifyListenerOnProgress(const char* aMsgID, uint32_t aProgress, uint32_t aProgressMax) {
  if (mListener) mListener->OnProgress(aMsgID, aProgress, aProgressMax);
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::NotifyListenerOnStatus(const char* aMsgID, const PRUnichar* aMsg) {
  if (mListener) mListener->OnStatus(aMsgID, aMsg);
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::NotifyListenerOnStopSending(const char* aMsgID, nsresult aStatus, const PRUnichar* aMsg,
                                                     nsIFile* aReturnFile) {
  // After a failure was reported nothing more is.
  if (mStopFailureSent) return NS_OK;
  if (NS_FAILED(aStatus)) mStopFailureSent = true;
  nsCOMPtr<nsIMsgSendListener> listener = mListener;
  if (listener) listener->OnStopSending(aMsgID, aStatus, aMsg, aReturnFile);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSend::NotifyListenerOnStartCopy() {
  nsCOMPtr<nsIMsgCopyServiceListener> copy = do_QueryInterface(mListener);
  if (copy) copy->OnStartCopy();
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::NotifyListenerOnProgressCopy(uint32_t aProgress, uint32_t aProgressMax) {
  nsCOMPtr<nsIMsgCopyServiceListener> copy = do_QueryInterface(mListener);
  if (copy) copy->OnProgress(aProgress, aProgressMax);
  return NS_OK;
}

// ---- accessors ----

NS_IMETHODIMP nsMsgSend::GetMessageId(nsACString& aMessageId) {
  if (!mFields) return NS_ERROR_NULL_POINTER;
  aMessageId.Assign(mFields->GetHeaderByIndex(MSG_MESSAGE_ID_HEADER_ID));
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::GetMessageKey(nsMsgKey* aKey) {
  if (!aKey) return NS_ERROR_INVALID_ARG;
  *aKey = mMessageKey;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::SetMessageKey(nsMsgKey aKey) {
  mMessageKey = aKey;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSend::GetDefaultPrompt(nsIPrompt** aPrompt) {
  if (!aPrompt) return NS_ERROR_NULL_POINTER;
  *aPrompt = nullptr;
  if (mProgress) {
    mProgress->GetPrompter(aPrompt);
    if (*aPrompt) return NS_OK;
  }
  if (mParentWindow) {
    nsCOMPtr<nsIWindowWatcher> ww = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
    if (ww) ww->GetNewPrompter(mParentWindow, aPrompt);
    if (*aPrompt) return NS_OK;
  }
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  nsCOMPtr<nsIMsgWindow> window;
  if (session) session->GetTopmostMsgWindow(getter_AddRefs(window));
  if (window) window->GetPromptDialog(aPrompt);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSend::GetSynchronousFlag(PRBool* aValue) {
  if (!aValue) return NS_ERROR_INVALID_ARG;
  *aValue = mSynchronous;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::GetAttachmentHandlers(nsMsgAttachmentHandler*** aHandlers) {
  if (!aHandlers) return NS_ERROR_INVALID_ARG;
  *aHandlers = mHandlerPointers.empty() ? nullptr : mHandlerPointers.data();
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::GetAttachmentCount(uint32_t* aCount) {
  if (!aCount) return NS_ERROR_INVALID_ARG;
  *aCount = uint32_t(mHandlerPointers.size());
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::GetPendingAttachmentCount(uint32_t* aCount) {
  if (!aCount) return NS_ERROR_INVALID_ARG;
  *aCount = mPending;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::SetPendingAttachmentCount(uint32_t aCount) {
  mPending = aCount;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::GetDeliveryMode(int32_t* aMode) {
  if (!aMode) return NS_ERROR_INVALID_ARG;
  *aMode = mDeliverMode;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::GetProgress(nsIMsgProgress** aProgress) {
  if (!aProgress) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aProgress = mProgress);
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::GetOutputStream(nsIOutputStream** aStream) {
  if (!aStream) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aStream = mOutput);
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::GetRunningRequest(nsIRequest** aRequest) {
  if (!aRequest) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aRequest = mRunningRequest);
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::SetRunningRequest(nsIRequest* aRequest) {
  mRunningRequest = aRequest;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::GetStatus(nsresult* aStatus) {
  if (!aStatus) return NS_ERROR_INVALID_ARG;
  *aStatus = mStatus;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::SetStatus(nsresult aStatus) {
  mStatus = aStatus;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::GetCryptoEncoder(nsISupports** aEncoder) {
  if (!aEncoder) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aEncoder = mCryptoEncoder);
  return NS_OK;
}
NS_IMETHODIMP nsMsgSend::SetCryptoEncoder(nsISupports* aEncoder) {
  mCryptoEncoder = aEncoder;
  return NS_OK;
}

void nsMsgSend::DropCopier() { mCopier = nullptr; }
void nsMsgSend::SetCopier(nsMsgSendCopier* aCopier) { mCopier = aCopier; }
