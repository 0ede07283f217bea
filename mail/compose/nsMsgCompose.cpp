/*
 * Drives one message-writing session from set-up through quoting and editing to sending, saving
 * and closing its window. Initialize reads the parameters and CreateMessage fills the fields;
 * InitEditor then either builds the body at once or starts a quote, whose text comes back through
 * QuoteDone, and both ways end in LoadComposeWindow. SendMsg turns a plain-text body into bytes
 * and InternalSend hands them, or the editor, to a new sender together with a listener that holds
 * the session weakly. That listener's callbacks decide when originals are marked, old drafts
 * removed and the window closed. The fields, the list of original URIs, the draft ID and the saved
 * folder URI are the state these steps share, so their order matters.
 */
#include "nsMsgCompose.h"
#include <strings.h>
#include <algorithm>
#include "nsComponentManagerUtils.h"
#include "nsBase64.h"
#include "nsIArray.h"
#include "nsIDOMElement.h"
#include "nsIDOMWindow.h"
#include "nsIEditor.h"
#include "nsIEditorMailSupport.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgComposeService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgSendReport.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsIStringBundle.h"
#include "nsIURI.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMsgCompUtils.h"
#include "nsMsgComposeRecipients.h"
#include "nsMsgComposeSignature.h"
#include "nsMsgI18N.h"
#include "nsMsgPrompts.h"
#include "nsMsgQuote.h"
#include "nsMsgUtils.h"
#include "nsSmtpErrors.h"
#include "nsMsgComposeStrings.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(ComposeLog, "msgcompose")

namespace {

using composestr::Take;
using composestr::U16;
using composestr::U8;

// ProcessSignature asks this as well as its own argument, so a signature swapped through
// SetSignature, which passes PR_FALSE, is still built as one standing beside a quotation in a
// reply or inline forward.
bool QuotesOriginal(int32_t aType) {
  return MsgCompTypeIsReply(aType) || aType == nsMsgCompType::kForwardInline;
}

// Line ends as LF only.
nsString ToLF(nsString aText) {
  // Text without any CR is returned untouched, which spares the common case the copy below.
  if (aText.find(u'\r') == nsString::npos) return aText;
  nsString out;
  out.reserve(aText.size());
  // "a\r\nb\rc" becomes "a\nb\nc": a CR LF pair gives one line end, and so does a lone CR.
  for (size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < aText.size() && aText[i + 1] == '\n') ++i;
    } else {
      out.push_back(aText[i]);
    }
  }
  return out;
}

// A text of the compose bundle by name; empty when it has none.
nsString ComposeStringByName(const char* aName) {
  // A missing service, bundle or entry all give the same empty string, so a caller must be ready
  // to go on without the text.
  nsString text;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (!bundles || NS_FAILED(bundles->CreateBundle(NS_MSG_COMPOSE_STRINGS_URL, getter_AddRefs(bundle))) || !bundle)
    return text;
  PRUnichar* value = nullptr;
  if (NS_SUCCEEDED(bundle->GetStringFromName(U16(aName).c_str(), &value)) && value) text = value;
  NS_Free(value);
  return text;
}

// Going through a C string loses nothing here, because Base64 output holds no NUL bytes.
std::string Base64(const nsCString& aBytes) {
  nsCString out;
  NS_Base64Encode(aBytes, out);
  return out.get();
}

bool IsNoCopy(const nsString& aFcc) {
  std::string fcc = U8(aFcc);
  return strcasecmp(fcc.c_str(), "nocopy://") == 0;
}

// The per-send listener: holds the session weakly, so a session that is
// gone makes every call a no-op.
class nsMsgComposeSendListener final : public nsIMsgComposeSendListener,
                                       public nsIMsgSendListener,
                                       public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SetMsgCompose(nsIMsgCompose* aCompose) override {
    // The session holds the sender and the sender is given this listener, so a strong pointer back
    // could keep all of them alive after the window is gone.
    mCompose = do_GetWeakReference(aCompose);
    return NS_OK;
  }
  NS_IMETHOD SetDeliverMode(int32_t aMode) override {
    // InternalSend passes the mode after turning an automatic save into kSaveAsDraft, which is why
    // the tests below never mention kAutoSaveAsDraft.
    mMode = aMode;
    return NS_OK;
  }
  NS_IMETHOD OnStartSending(const char* aMsgID, PRUint32 aSize) override {
    // The strong reference taken here lasts for the whole call, so the session cannot go away
    // while its own listeners run. The other callbacks follow the same pattern.
    nsCOMPtr<nsIMsgCompose> c = Compose();
    return c ? c->OnStartSending(aMsgID, aSize) : NS_OK;
  }
  NS_IMETHOD OnProgress(const char* aMsgID, PRUint32 aProgress, PRUint32 aMax) override {
    nsCOMPtr<nsIMsgCompose> c = Compose();
    return c ? c->OnProgress(aMsgID, aProgress, aMax) : NS_OK;
  }
  NS_IMETHOD OnStatus(const char* aMsgID, const PRUnichar* aMsg) override {
    nsCOMPtr<nsIMsgCompose> c = Compose();
    return c ? c->OnStatus(aMsgID, aMsg) : NS_OK;
  }
  NS_IMETHOD OnGetDraftFolderURI(const char* aURI) override {
    nsCOMPtr<nsIMsgCompose> c = Compose();
    return c ? c->OnGetDraftFolderURI(aURI) : NS_OK;
  }
  NS_IMETHOD OnSendNotPerformed(const char* aMsgID, nsresult aStatus) override {
    nsCOMPtr<nsIMsgCompose> c = Compose();
    if (!c) return NS_OK;
    // State listeners hear that the process is over before the send listeners get the details, the
    // same order as in OnStopSending.
    c->NotifyStateListeners(nsIMsgComposeNotifyType::eComposeProcessDone, aStatus);
    return c->OnSendNotPerformed(aMsgID, aStatus);
  }
  // Decides whether the session ends with the sending or waits for the stored copy. With a copy to
  // follow, the closing notice, the window and the old draft are left to OnStopCopy.
  NS_IMETHOD OnStopSending(const char* aMsgID, nsresult aStatus, const PRUnichar* aMsg, nsIFile* aFile) override {
    nsCOMPtr<nsIMsgCompose> c = Compose();
    if (!c) return NS_OK;
    // After a failure the originals stay unmarked, the draft stays in its folder and the window
    // stays open, so the user can try again.
    if (NS_FAILED(aStatus)) {
      c->NotifyStateListeners(nsIMsgComposeNotifyType::eComposeProcessDone, aStatus);
    } else {
      // Sent: now the originals count as answered or forwarded.
      if (mMode == nsMsgDeliverMode::kDeliverNow) c->ProcessReplyFlags();
      nsCOMPtr<nsIMsgComposeFields> fields;
      c->GetCompFields(getter_AddRefs(fields));
      nsString fcc;
      if (fields) fields->GetFcc(fcc);
      // If the fields cannot be had, fcc stays empty and this counts as a send with a copy.
      if (IsNoCopy(fcc)) {
        // No copy follows: the session ends here.
        c->NotifyStateListeners(nsIMsgComposeNotifyType::eComposeProcessDone, NS_OK);
        nsCOMPtr<nsIDOMWindow> window;
        c->GetDomWindow(getter_AddRefs(window));
        if (window) c->CloseWindow(PR_TRUE);
        PRBool deleteDraft = PR_FALSE;
        c->GetDeleteDraft(&deleteDraft);
        // RemoveCurrentDraftMessage is called on the class, not the interface; the cast holds
        // because InternalSend sets its own nsMsgCompose as the session. False is passed since no
        // copy was stored that could supply a new draft ID.
        if (deleteDraft) static_cast<nsMsgCompose*>(c.get())->RemoveCurrentDraftMessage(false);
      }
    }
    // The send listeners are told last, possibly after the window has been closed; c keeps the
    // session alive until then.
    return c->OnStopSending(aMsgID, aStatus, aMsg, aFile);
  }
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString&) override { return NS_OK; }
  // Runs once the copy has been stored or has failed. A saved draft or template leaves the window
  // open for more writing, and the other modes end the session.
  NS_IMETHOD OnStopCopy(nsresult aStatus) override {
    nsCOMPtr<nsIMsgCompose> c = Compose();
    if (!c) return NS_OK;
    auto* session = static_cast<nsMsgCompose*>(c.get());
    // A queued message or draft may be sent much later from another session. The link to its
    // originals is therefore written into the stored copy now, while the sender still knows that
    // copy's key.
    if (NS_SUCCEEDED(aStatus) &&
        (mMode == nsMsgDeliverMode::kQueueForLater || mMode == nsMsgDeliverMode::kSaveAsDraft))
      c->RememberQueuedDisposition();
    c->NotifyStateListeners(nsIMsgComposeNotifyType::eComposeProcessDone, aStatus);
    // ProcessDone has gone out for either outcome; beyond that a failed copy changes nothing, so
    // the older draft remains the one to fall back on.
    if (NS_FAILED(aStatus)) return NS_OK;
    if (mMode == nsMsgDeliverMode::kSaveAsDraft || mMode == nsMsgDeliverMode::kSaveAsTemplate) {
      c->NotifyStateListeners(nsIMsgComposeNotifyType::eSaveInFolderDone, aStatus);
      // The flag outlives this save: a later send reads it and removes the draft. Saving twice and
      // then sending runs like this: the first save records draft A, the second deletes A and
      // records B, and the send deletes B.
      c->SetDeleteDraft(PR_TRUE);
      session->RemoveCurrentDraftMessage(true);
    } else {
      if (mMode == nsMsgDeliverMode::kQueueForLater) {
        c->SetDeleteDraft(PR_TRUE);
        // The queued copy takes the place of the draft, so the draft goes now and not when the
        // queue is sent.
        session->RemoveCurrentDraftMessage(true);
      } else {
        // Sent with its copy: the draft it came from has served.
        PRBool deleteDraft = PR_FALSE;
        c->GetDeleteDraft(&deleteDraft);
        if (deleteDraft) session->RemoveCurrentDraftMessage(false);
      }
      c->CloseWindow(PR_TRUE);
    }
    return NS_OK;
  }

 private:
  ~nsMsgComposeSendListener() = default;
  // Turns the weak reference into a strong one; null means the session has been destroyed.
  already_AddRefed<nsIMsgCompose> Compose() {
    nsCOMPtr<nsIMsgCompose> c = do_QueryReferent(mCompose);
    return c.forget();
  }
  nsCOMPtr<nsIWeakReference> mCompose;
  // Zero equals kDeliverNow, so SetDeliverMode has to be called before the sender gets this
  // listener, or a saved draft would be handled as a sent message.
  int32_t mMode = 0;
};
NS_IMPL_ISUPPORTS(nsMsgComposeSendListener, nsIMsgComposeSendListener, nsIMsgSendListener,
                  nsIMsgCopyServiceListener)

}  // namespace

// nsISupportsWeakReference is what lets the send listener take its weak reference to the session;
// without it every callback would find no session.
NS_IMPL_ISUPPORTS(nsMsgCompose, nsIMsgCompose, nsIMsgSendListener, nsISupportsWeakReference)

nsMsgCompose::nsMsgCompose() {
  // Read once for each session, so a change of the preference shows in the next window. When the
  // preference is missing the member keeps its initial value. BodyConvertible is where it is used.
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool structs = PR_FALSE;
  if (prefs && NS_SUCCEEDED(prefs->GetBoolPref("converter.html2txt.structs", &structs))) mConvertStructs = structs;
}

nsMsgCompose::~nsMsgCompose() = default;

// ---- set-up ----

NS_IMETHODIMP nsMsgCompose::Initialize(nsIDOMWindow* aWindow, nsIMsgComposeParams* aParams) {
  // The identity is read first because the choice of format, the receipt defaults and
  // CreateMessage all draw on it. Without an identity the defaults and the Reply-To and Bcc
  // additions are skipped.
  NS_ENSURE_ARG_POINTER(aParams);
  aParams->GetIdentity(getter_AddRefs(mIdentity));
  if (aWindow) mWindow = aWindow;
  PRInt32 format = 0, type = 0;
  aParams->GetFormat(&format);
  aParams->GetType(&type);
  char* uri = nullptr;
  aParams->GetOriginalMsgURI(&uri);
  std::string originalURI = Take(uri);
  aParams->GetOrigMsgHdr(getter_AddRefs(mOrigHdr));
  nsCOMPtr<nsIMsgComposeFields> fields;
  aParams->GetComposeFields(getter_AddRefs(fields));
  char* html = nullptr;
  aParams->GetHtmlToQuote(&html);
  // Kept until QuoteOriginalMessage passes it to the quoting listener.
  mHtmlToQuote = Take(html);

  nsCOMPtr<nsIMsgComposeService> service = do_GetService(NS_MSGCOMPOSESERVICE_CONTRACTID);
  // HTML is the answer when the compose service cannot be had.
  PRBool composeHTML = PR_TRUE;
  if (service) service->DetermineComposeHTML(mIdentity, format, &composeHTML);
  mComposeHTML = composeHTML;

  if (fields && mIdentity) {
    // The lambda turns a getter with an out parameter into a value that Take can use in one
    // expression.
    std::string draftId = Take([&] {
      char* id = nullptr;
      fields->GetDraftId(&id);
      return id;
    }());
    // A reopened draft keeps its own choices.
    if (draftId.empty()) {
      PRBool b = PR_FALSE;
      int32_t i = 0;
      // Each default is written only when the identity could supply it. The shared b and i are
      // read after a success, so a failed getter cannot pass on the value of the one before.
      if (NS_SUCCEEDED(mIdentity->GetRequestReturnReceipt(&b))) fields->SetReturnReceipt(b);
      if (NS_SUCCEEDED(mIdentity->GetReceiptHeaderType(&i))) fields->SetReceiptHeaderType(i);
      if (NS_SUCCEEDED(mIdentity->GetRequestDSN(&b))) fields->SetDSN(b);
      if (NS_SUCCEEDED(mIdentity->GetAttachVCard(&b))) fields->SetAttachVCard(b);
    }
  }
  nsCOMPtr<nsIMsgSendListener> listener;
  aParams->GetSendListener(getter_AddRefs(listener));
  if (listener) AddMsgSendListener(listener);
  char* password = nullptr;
  aParams->GetSmtpPassword(&password);
  mSmtpPassword = Take(password);
  // CloseWindow undoes this registration with the same window pointer.
  if (mWindow && service) service->RegisterComposeWindow(mWindow, this);
  // Comes last because CreateMessage needs the identity, and the listener is already in place
  // should it be called. Its result becomes that of the whole set-up.
  return CreateMessage(originalURI.c_str(), type, fields);
}

// The addresses that count as the user's own when QuoteDone completes a reply's recipients. With
// the preference on, those of every identity come first and the current one is added again at the
// end, so the list may hold duplicates; it is meant for lookups, not for display.
std::vector<std::string> nsMsgCompose::SelfAddresses() {
  std::vector<std::string> self;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool all = PR_FALSE;
  if (prefs) prefs->GetBoolPref("mailnews.reply_to_self_check_all_ident", &all);
  if (all) {
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    nsCOMPtr<nsIArray> identities;
    uint32_t count = 0;
    if (am && NS_SUCCEEDED(am->GetAllIdentities(getter_AddRefs(identities))) && identities)
      identities->GetLength(&count);
    for (uint32_t i = 0; i < count; ++i) {
      nsCOMPtr<nsIMsgIdentity> id;
      identities->QueryElementAt(i, NS_GET_IID(nsIMsgIdentity), getter_AddRefs(id));
      nsCString email;
      // Identities without an address are passed over, so no empty string gets into the list to be
      // compared with recipients.
      if (id && NS_SUCCEEDED(id->GetEmail(email)) && !email.IsEmpty()) self.push_back(email.get());
    }
  }
  if (mIdentity) {
    nsCString email;
    if (NS_SUCCEEDED(mIdentity->GetEmail(email)) && !email.IsEmpty()) self.push_back(email.get());
  }
  return self;
}

namespace {
// aList and aMore joined with ", " without the addresses aList holds.
std::string MergeAddresses(const std::string& aList, const std::string& aMore) {
  // With aList "A" and aMore "A, B" the parser leaves "B" and the result is "A, B". If either list
  // is empty the other is returned as it is, without a look for duplicates inside it.
  if (aMore.empty()) return aList;
  if (aList.empty()) return aMore;
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  // Without the parser a repeated address is accepted in preference to a lost one.
  if (!parser) return aList + ", " + aMore;
  char* extra = nullptr;
  parser->RemoveDuplicateAddresses("UTF-8", aMore.c_str(), aList.c_str(), PR_FALSE, &extra);
  std::string add = Take(extra);
  // An empty remainder means that aList already held every address, so no separator is added.
  return add.empty() ? aList : aList + ", " + add;
}
}  // namespace

// Sets the type, the fields and the list of originals, and decides through mQuotingToFollow which
// way InitEditor goes. No editor is needed yet. An original whose header cannot be found makes a
// reply or a forward as attachment fail here, before anything is shown.
nsresult nsMsgCompose::CreateMessage(const char* aOriginalMsgURI, int32_t aType, nsIMsgComposeFields* aFields) {
  mType = aType;
  // -1 means that no disposition was stored with a draft; ProcessReplyFlags then works it out from
  // the type.
  mDisposition = -1;
  mDraft = aType == nsMsgCompType::kDraft;
  std::string uri = CleanOriginalURI(aOriginalMsgURI ? aOriginalMsgURI : "");
  nsresult rv;
  if (aFields) {
    // The caller's object is used directly, not a copy, so what is set below shows up in it too.
    mFields = aFields;
  } else {
    mFields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return NS_ERROR_OUT_OF_MEMORY;
  }
  // The identity's Reply-To and Bcc are merged, not set: the fields may already hold addresses,
  // among them the same ones from an earlier session of this draft, and these must neither be lost
  // nor doubled.
  if (mIdentity) {
    nsCString replyTo;
    mIdentity->GetReplyTo(replyTo);
    if (!replyTo.IsEmpty()) {
      nsString current;
      mFields->GetReplyTo(current);
      mFields->SetReplyTo(U16(MergeAddresses(U8(current), replyTo.get())));
    }
    PRBool doBcc = PR_FALSE;
    mIdentity->GetDoBcc(&doBcc);
    nsCString bccList;
    if (doBcc && NS_SUCCEEDED(mIdentity->GetDoBccList(bccList)) && !bccList.IsEmpty()) {
      nsString current;
      mFields->GetBcc(current);
      mFields->SetBcc(U16(MergeAddresses(U8(current), bccList.get())));
    }
  }
  // Reads back what RememberQueuedDisposition wrote into the draft's header, so that sending a
  // reopened draft still marks the message it answers or forwards.
  if (mDraft) {
    char* draftId = nullptr;
    mFields->GetDraftId(&draftId);
    std::string id = Take(draftId);
    nsCOMPtr<nsIMsgDBHdr> draft;
    if (!id.empty() && NS_SUCCEEDED(GetMsgDBHdrFromURI(id.c_str(), getter_AddRefs(draft))) && draft) {
      char* value = nullptr;
      draft->GetStringProperty("origURIs", &value);
      mOriginalMsgURI = Take(value);
      draft->GetStringProperty("queuedDisposition", &value);
      mDisposition = ParseQueuedDisposition(Take(value));
    }
  }
  if (!uri.empty()) {
    // URIs restored from the draft take precedence. The passed URI is used only when none were
    // stored.
    if (mOriginalMsgURI.empty()) mOriginalMsgURI = uri;
    if (aType == nsMsgCompType::kForwardInline) {
      // The draft rebuild hands over the forwarded text with its header
      // block, subject and charset: nothing more is quoted.
      nsString rebuilt;
      mFields->GetBody(rebuilt);
      nsCOMPtr<nsIMsgDBHdr> hdr;
      // An empty body means that nobody has rebuilt the forwarded text. Subject and charset are
      // then taken from the header, and the text follows through the quoting run.
      if (rebuilt.IsEmpty() && NS_SUCCEEDED(GetMsgDBHdrFromURI(uri.c_str(), getter_AddRefs(hdr))) && hdr) {
        rv = SetUpReplyOrForward(hdr, true);
        if (NS_FAILED(rv)) return rv;
      }
      mQuotingToFollow = rebuilt.IsEmpty();
    } else if (MsgCompTypeIsReply(aType) || aType == nsMsgCompType::kForwardAsAttachment) {
      // Each original of the list; a reply answers the first.
      size_t start = 0;
      bool first = true;
      // The start may equal the size, after a trailing comma, which gives an empty piece to skip.
      // For "a,b" the start goes 0, 2, 4: after the last piece it is set past the size of 3 to end
      // the loop.
      while (start <= mOriginalMsgURI.size()) {
        size_t comma = mOriginalMsgURI.find(',', start);
        std::string one = mOriginalMsgURI.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? mOriginalMsgURI.size() + 1 : comma + 1;
        if (one.empty()) continue;
        nsCOMPtr<nsIMsgDBHdr> hdr;
        rv = GetMsgDBHdrFromURI(one.c_str(), getter_AddRefs(hdr));
        if (NS_FAILED(rv) || !hdr) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
        if (aType == nsMsgCompType::kForwardAsAttachment) {
          nsString subject;
          hdr->GetDecodedSubject(subject);
          uint32_t flags = 0;
          hdr->GetFlags(&flags);
          // Only the first original gives the subject, however many are attached.
          if (first) {
            mFields->SetSubject(
                U16(ForwardSubject(U8(subject), (flags & nsMsgMessageFlags::HasRe) != 0)));
          }
          nsCOMPtr<nsIMsgComposeAttachment> attachment = do_CreateInstance(NS_MSGCOMPOSEATTACHMENT_CONTRACTID, &rv);
          if (NS_FAILED(rv)) return rv;
          std::string name = U8(subject);
          // An original without a subject still needs a name for its part, so the bundle supplies
          // one.
          if (name.empty()) {
            name = U8(ComposeStringByName("messageAttachmentSafeName"));
          }
          nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
          PRBool addExtension = PR_FALSE;
          if (prefs) prefs->GetBoolPref("mail.forward_add_extension", &addExtension);
          if (addExtension) name += ".eml";
          attachment->SetName(U16(name));
          // The attachment is named by the message URI itself; no content is fetched during
          // set-up.
          attachment->SetUrl(one.c_str());
          mFields->AddAttachment(attachment);
        } else if (first) {
          rv = SetUpReplyOrForward(hdr, true);
          if (NS_FAILED(rv)) return rv;
          // The text itself is not here yet. InitEditor sees the flag and starts the quoting.
          mQuotingToFollow = true;
          break;
        }
        first = false;
      }
      // Attached originals are not quoted, so InitEditor goes straight to building the body and
      // signature.
      if (aType == nsMsgCompType::kForwardAsAttachment) mQuotingToFollow = false;
    }
  }
  return NS_OK;
}

// Takes charset and subject from the original's header. It runs before the text is quoted, since
// mReplyCharset is handed to the quoting listener. The bool parameter has no name and no effect.
nsresult nsMsgCompose::SetUpReplyOrForward(nsIMsgDBHdr* aHdr, bool) {
  char* charset = nullptr;
  aHdr->GetCharset(&charset);
  std::string cs = Take(charset);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool useDefault = PR_FALSE;
  if (prefs) prefs->GetBoolPref("mailnews.reply_in_default_charset", &useDefault);
  // The user's default replaces the original's charset here, but still goes through the checks
  // below.
  if (useDefault) {
    nsString def;
    GetLocalizedUnicharPrefWithDefault(prefs, "mailnews.send_default_charset", nsString(), def);
    cs = U8(def);
  }
  if (strcasecmp(cs.c_str(), "x-windows-949") == 0) cs = "EUC-KR";
  // A charset we cannot write (unknown, UTF-7, a stateful one) is
  // answered in UTF-8.
  nsString probe;
  // Converting a single "a" shows whether a converter exists for the name. UTF-7 is tested by name
  // because having a converter does not make it fit for writing.
  if (!cs.empty() && (strcasecmp(cs.c_str(), "UTF-7") == 0 ||
                      NS_FAILED(ConvertToUnicode(cs.c_str(), nsCString("a"), probe))))
    cs = "UTF-8";
  // An empty charset leaves the one in the fields as it was.
  if (!cs.empty()) {
    mFields->SetCharacterSet(cs.c_str());
    mReplyCharset = cs;
  }
  nsString subject;
  aHdr->GetDecodedSubject(subject);
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  // HasRe tells that a "Re:" was taken off the stored subject, which the forward subject has to
  // know about. The reply subject is built without it.
  if (mType == nsMsgCompType::kForwardInline)
    mFields->SetSubject(U16(ForwardSubject(U8(subject), (flags & nsMsgMessageFlags::HasRe) != 0)));
  else
    mFields->SetSubject(U16(ReplySubject(U8(subject))));
  return NS_OK;
}

// ---- editor and body ----

NS_IMETHODIMP nsMsgCompose::InitEditor(nsIComposeEditor* aEditor, nsIDOMWindow* aContentWindow) {
  // The editor has to be in place before either branch, as both write into it. When quoting
  // follows, the two ready notices come from QuoteDone, not from here.
  NS_ENSURE_ARG_POINTER(aEditor);
  (void)aContentWindow;
  mEditor = aEditor;
  char* charset = nullptr;
  if (mFields) mFields->GetCharacterSet(&charset);
  Take(charset);
  if (mQuotingToFollow) return QuoteOriginalMessage();
  // Here the fields are announced before the body is built; a quoted message announces both after
  // loading, because its recipients are completed only with the original's headers.
  NotifyStateListeners(nsIMsgComposeNotifyType::eComposeFieldsReady, NS_OK);
  nsresult rv = BuildBodyMessageAndSignature();
  NotifyStateListeners(nsIMsgComposeNotifyType::eComposeBodyReady, NS_OK);
  return rv;
}

NS_IMETHODIMP nsMsgCompose::QuoteOriginalMessage() {
  // Builds the line that introduces the quotation and starts fetching the original. The text is
  // not yet in the editor on return; QuoteDone puts it there.
  if (!mEditor) return NS_ERROR_FAILURE;
  // "a,b" gives "a". Without a comma, find returns npos and substr takes the whole string.
  std::string first = mOriginalMsgURI.substr(0, mOriginalMsgURI.find(','));
  // The citation line from the original's header.
  nsReplyHeaderPatterns patterns = ReadReplyHeaderPatterns();
  bool quoteHeaders = mType == nsMsgCompType::kForwardInline;
  std::string prefix;
  // A header passed in with the parameters is preferred and saves the lookup by URI.
  nsCOMPtr<nsIMsgDBHdr> hdr = mOrigHdr;
  if (!hdr) GetMsgDBHdrFromURI(first.c_str(), getter_AddRefs(hdr));
  int32_t replyOnTop = 0;
  bool sigBottom = true;
  if (mIdentity) {
    mIdentity->GetReplyOnTop(&replyOnTop);
    PRBool b = PR_TRUE;
    mIdentity->GetSigBottom(&b);
    sigBottom = b;
  }
  // A forward, or an original whose header is not found, gets the plain "original message" line
  // instead of a citation naming the author and date.
  if (hdr && !quoteHeaders) {
    char* id = nullptr;
    hdr->GetMessageId(&id);
    mCiteReference = U16(CitationReference(Take(id)));
    bool sigAbove = false;
    // True only if a signature will really stand above the quotation: reply on top, signature not
    // at the bottom, and either a signature file or signature text set. A reply at the bottom
    // makes it false whatever the signature settings.
    if (replyOnTop == 1 && !sigBottom && mIdentity) {
      PRBool attach = PR_FALSE;
      mIdentity->GetAttachSignature(&attach);
      nsString pref;
      mIdentity->GetUnicharAttribute("htmlSigText", pref);
      sigAbove = attach || !pref.empty();
    }
    char* author = nullptr;
    hdr->GetAuthor(&author);
    uint32_t seconds = 0;
    hdr->GetDateInSeconds(&seconds);
    std::string locale;
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    char* loc = nullptr;
    // The locale stays empty when the preference is not set.
    if (prefs && NS_SUCCEEDED(prefs->GetCharPref("mailnews.reply_header_locale", &loc))) locale = Take(loc);
    prefix = BuildCitationPrefix(patterns, AuthorName(Take(author)), FormatReplyDate(seconds, locale), replyOnTop,
                                 sigAbove);
  } else {
    prefix = "\n\n" + patterns.originalMessage + "\n";
  }
  // The originals are marked when the reply goes out, not while it is
  // written: a draft or a reply given up leaves them as they were.
  mQuote = new nsMsgQuotingListener(this, U16(prefix), false, false);
  // Has to be handed over before Start, which begins the work.
  if (!mHtmlToQuote.empty()) mQuote->SetHtmlToQuote(mHtmlToQuote);
  nsresult rv = mQuote->Start(first, quoteHeaders, mReplyCharset);
  if (NS_FAILED(rv)) mQuote = nullptr;
  return rv;
}

// Receives the finished quotation. It first completes the reply's recipients from the original's
// headers, then loads prefix, quote and signature into the editor, and only then tells the
// listeners. A null aOriginal skips the recipients and still loads the text.
nsresult nsMsgCompose::QuoteDone(const nsReplyOriginal* aOriginal, const nsString& aPrefix, nsString&& aBody,
                                 bool aQuoteOriginal) {
  // The quoting run is over, so the session gives up its reference to the listener.
  mQuote = nullptr;
  if (aOriginal && MsgCompTypeIsReply(mType) && mFields) {
    nsReplyFields f;
    nsString value;
    mFields->GetTo(value);
    f.to = U8(value);
    mFields->GetCc(value);
    f.cc = U8(value);
    mFields->GetBcc(value);
    f.bcc = U8(value);
    // To, Cc and Bcc go in with their present values so that addresses already set are taken into
    // account. Newsgroups and references start out empty in f, and what comes back replaces the
    // values in the fields.
    CompleteReplyFields(mType, *aOriginal, SelfAddresses(), f);
    mFields->SetTo(U16(f.to));
    mFields->SetCc(U16(f.cc));
    mFields->SetBcc(U16(f.bcc));
    mFields->SetNewsgroups(U16(f.newsgroups));
    mFields->SetReferences(f.references.c_str());
    if (f.followupToPoster) {
      mFollowupToPoster = true;
      nsMsgDisplayMessageByID(nullptr, NS_MSG_FOLLOWUPTO_POSTER);
      PR_LOG(ComposeLog(), PR_LOG_DEBUG, ("(%p) reply to the poster by mail", this));
    }
  }
  // Marks the originals at once if the caller asks for it; otherwise that waits for OnStopSending.
  if (aQuoteOriginal) ProcessReplyFlags();
  nsString body = std::move(aBody);
  if (mComposeHTML) body += u"</html>";
  nsString signature;
  ProcessSignature(mIdentity, PR_TRUE, signature);
  nsresult rv = LoadComposeWindow(aPrefix, std::move(body), std::move(signature), true, mComposeHTML);
  // Both notices come after the load, so a listener already finds the recipients and the body in
  // place.
  NotifyStateListeners(nsIMsgComposeNotifyType::eComposeFieldsReady, NS_OK);
  NotifyStateListeners(nsIMsgComposeNotifyType::eComposeBodyReady, NS_OK);
  return rv;
}

NS_IMETHODIMP nsMsgCompose::ProcessSignature(nsIMsgIdentity* aIdentity, PRBool aQuoted, nsAString& aSignature) {
  // Without an identity aSignature is left as it came in, so callers pass an empty string and get
  // an empty one back.
  if (!aIdentity) return NS_OK;
  nsSignatureInput in;
  in.html = mComposeHTML;
  // A caller's PR_FALSE cannot turn this off for a reply or inline forward.
  in.withQuote = aQuoted || QuotesOriginal(mType);
  aIdentity->GetReplyOnTop(&in.replyOnTop);
  PRBool b = PR_TRUE;
  aIdentity->GetSigBottom(&b);
  in.sigBottom = b;
  // b is used twice; without the reset a failed getter would leave the value of the signature
  // position and read as a file to attach.
  b = PR_FALSE;
  aIdentity->GetAttachSignature(&b);
  in.attachFile = b;
  nsCOMPtr<nsILocalFile> file;
  // The path is looked up only when the identity wants its file used, and stays empty when there
  // is no file.
  if (in.attachFile && NS_SUCCEEDED(aIdentity->GetSignature(getter_AddRefs(file))) && file) {
    nsCString path;
    file->GetNativePath(path);
    in.filePath = path.get();
  }
  // The text goes along even when a file is set; choosing between them is left to BuildSignature.
  aIdentity->GetUnicharAttribute("htmlSigText", in.prefText);
  int32_t wrap = 72;
  GetWrapLength(&wrap);
  in.wrapLength = wrap;
  return BuildSignature(in, aSignature);
}

NS_IMETHODIMP nsMsgCompose::BuildBodyMessageAndSignature() {
  // Loads a message that needs no quoting run. The body comes from the fields, and the type
  // decides whether a signature is added and whether it stands beside quoted text.
  if (!mEditor) return NS_ERROR_FAILURE;
  nsString body;
  if (mFields) mFields->GetBody(body);
  bool addSignature = false, quoted = false;
  switch (mType) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 11: case 13:
      addSignature = true;
      break;
    case nsMsgCompType::kForwardInline:
      addSignature = quoted = true;
      break;
    // Other types keep their body as it is. Adding a signature to text that may already end in one
    // would double it.
    default:
      break;
  }
  nsString signature;
  if (addSignature) ProcessSignature(mIdentity, quoted, signature);
  // These bodies have plain line ends, which HTML would show as spaces: "a\nb" becomes "a<br>b".
  if (mComposeHTML && (mType == nsMsgCompType::kNew || mType == nsMsgCompType::kMailToUrl)) {
    nsString html;
    for (PRUnichar c : body) {
      if (c == '\n') html += u"<br>";
      else html.push_back(c);
    }
    body.swap(html);
  }
  int32_t wrap = 72;
  GetWrapLength(&wrap);
  // A plain body loaded without a new signature may hold lines broken by an earlier flowed
  // wrapping. They are joined so that the editor can wrap them afresh; with a wrap length of 0 the
  // lines stay as they are.
  if (!addSignature && !mComposeHTML && wrap != 0) JoinFlowedLines(body);
  return ConvertAndLoadComposeWindow(nsString(), body, signature, PR_FALSE, mComposeHTML);
}

// Marks images in the loaded text that are not parts of the original message. The elements stay
// visible in the editor; only an attribute is set. LoadComposeWindow calls this before the
// signature goes in, so the signature's images are not among those looked at.
void nsMsgCompose::MarkImagesNotToSend() {
  nsCOMPtr<nsIEditorMailSupport> mail = do_QueryInterface(mEditor);
  if (!mail) return;
  // Only parts of the original message itself may go with the reply; a
  // mailbox URL of another message of the same folder differs only in its
  // "number=".
  std::string original;
  if (!mOriginalMsgURI.empty()) {
    std::string first = mOriginalMsgURI.substr(0, mOriginalMsgURI.find(','));
    nsCOMPtr<nsIMsgMessageService> service;
    nsCOMPtr<nsIURI> url;
    // The message URI is resolved to the URL its parts are loaded from, as that is the form in
    // which image sources appear. If this fails, original stays empty and every image found is
    // marked.
    if (NS_SUCCEEDED(GetMessageServiceFromURI(nsCString(first.c_str()), getter_AddRefs(service))) && service &&
        NS_SUCCEEDED(service->GetUrlForUri(first.c_str(), getter_AddRefs(url), nullptr)) && url) {
      nsCString spec;
      url->GetSpec(spec);
      original = spec.get();
    }
  }
  nsCOMPtr<nsIArray> objects;
  if (NS_FAILED(mail->GetEmbeddedObjects(getter_AddRefs(objects))) || !objects) return;
  uint32_t count = 0;
  objects->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIDOMElement> element;
    if (NS_FAILED(objects->QueryElementAt(i, NS_GET_IID(nsIDOMElement), getter_AddRefs(element))) || !element)
      continue;
    nsString tag;
    element->GetTagName(tag);
    nsString src;
    element->GetAttribute(tag.EqualsASCII("img") ? nsString(u"src") : tag.EqualsASCII("body")
                                                                           ? nsString(u"background")
                                                                           : nsString(u"href"),
                          src);
    // Links and other embedded objects are passed over; only images and the background of the body
    // are considered.
    if (!tag.EqualsASCII("img") && !tag.EqualsASCII("body")) continue;
    if (!original.empty() && SameMessageURL(U8(src), original)) continue;
    element->SetAttribute(nsString(u"divo-do-not-send"), nsString(u"true"));
  }
}

// The interface's way into LoadComposeWindow, which takes its strings by value so that QuoteDone
// can move large texts in without a copy.
NS_IMETHODIMP nsMsgCompose::ConvertAndLoadComposeWindow(const nsAString& aPrefix, const nsAString& aBody,
                                                        const nsAString& aSignature, PRBool aQuoted, PRBool aHTML) {
  return LoadComposeWindow(aPrefix, aBody, aSignature, aQuoted, aHTML);
}

// Puts prefix, body and signature into the editor in one of three ways: as a citation, as a whole
// HTML document, or as plain text. The signature and the caret are then placed by the identity's
// settings. The whole load is one transaction with undo off, so the user cannot undo the text the
// window opened with.
nsresult nsMsgCompose::LoadComposeWindow(nsString aPrefix, nsString aBody, nsString aSignature, bool aQuoted,
                                         bool aHTML) {
  if (!mEditor) return NS_ERROR_FAILURE;
  nsString prefix = ToLF(std::move(aPrefix)), body = ToLF(std::move(aBody)),
           signature = ToLF(std::move(aSignature));
  // Taken now, because the quoted plain-text branch moves the body away before the caret is
  // placed.
  const bool haveBody = !body.empty();
  uint32_t flags = 0;
  mEditor->GetFlags(&flags);
  // A reused or locked editor could refuse the insertions, so the read-only bit is cleared and the
  // other flags are kept.
  mEditor->SetFlags(flags & ~uint32_t(nsIComposeEditor::eEditorReadonlyMask));
  mEditor->EnableUndo(PR_FALSE);
  mEditor->BeginTransaction();
  int32_t replyOnTop = 0;
  bool sigBottom = true;
  if (mIdentity) {
    mIdentity->GetReplyOnTop(&replyOnTop);
    PRBool b = PR_TRUE;
    mIdentity->GetSigBottom(&b);
    sigBottom = b;
  }
  // The signature goes on top only when replies start on top and the signature is not set to the
  // bottom. In every other combination it goes to the end.
  const bool sigAbove = replyOnTop == 1 && !sigBottom;
  int32_t quoteAt = -1;
  // Moves the caret itself before inserting, so it does not matter where the step before left it.
  // An empty signature does not move the caret.
  auto insertSignature = [&] {
    if (signature.empty()) return;
    if (sigAbove)
      mEditor->BeginningOfDocument();
    else
      mEditor->EndOfDocument();
    if (aHTML)
      mEditor->InsertHTML(signature);
    else
      mEditor->InsertText(signature);
  };
  if (aQuoted) {
    // Raised around the insertion so that code asking GetInsertingQuotedContent can tell loaded
    // text from typing. It has to be lowered again before the signature goes in.
    mInsertingQuotedContent = true;
    // The quote starts a line of its own after the prefix.
    if (!prefix.empty()) mEditor->InsertText(prefix);
    if (!body.empty()) {
      if (aHTML) {
        mEditor->InsertAsCitedQuotation(body, mCiteReference, PR_TRUE);
      } else {
        // The converter's markup as the text it shows; the plain-text
        // rendering writes the quotation as "> " lines.
        nsString text = body;
        // The conversion works on a copy, so if it fails the body is still whole and is inserted
        // as it is.
        if (NS_SUCCEEDED(ConvertHtmlToPlainText(text, false))) body.swap(text);
        // After the swap this is the markup, no longer needed; its memory is released before the
        // insertion.
        text.clear();
        text.shrink_to_fit();
        mEditor->InsertAsCitedQuotation(ToLF(std::move(body)), nsString(), PR_FALSE);
      }
      // Remembered for the caret: without an index the quotation cannot be found again and the
      // caret goes to the beginning.
      mEditor->GetLastQuoteIndex(&quoteAt);
      mEditor->EndOfDocument();
    }
    mInsertingQuotedContent = false;
    // Has to come before the signature, whose own images would otherwise be marked as not to send.
    MarkImagesNotToSend();
    insertSignature();
  } else if (aHTML) {
    mInsertingQuotedContent = true;
    // Replaces the whole document, so the prefix is not used in this branch and the signature must
    // be inserted afterwards.
    mEditor->RebuildDocumentFromSource(body);
    mInsertingQuotedContent = false;
    if (mType == nsMsgCompType::kForwardInline) MarkImagesNotToSend();
    insertSignature();
  } else {
    // The signature goes in first and the body is then added at the end, which gives signature
    // above body without moving text.
    if (sigAbove && !signature.empty()) {
      mEditor->BeginningOfDocument();
      mEditor->InsertText(signature);
    }
    mEditor->EndOfDocument();
    mEditor->InsertText(body);
    if (!sigAbove && !signature.empty()) {
      mEditor->EndOfDocument();
      mEditor->InsertText(signature);
    }
  }
  mEditor->EndTransaction();
  // The tests go by priority. An empty body or reply on top puts the caret at the start, and 2
  // selects everything. Otherwise a quotation gets the caret on a new line just below it, above a
  // signature at the end. Unquoted text leaves the caret where the insertion ended.
  if (!haveBody || replyOnTop == 1) {
    mEditor->BeginningOfDocument();
  } else if (replyOnTop == 2) {
    mEditor->SelectAll();
  } else if (aQuoted && quoteAt >= 0) {
    mEditor->SetCaretAfter(quoteAt);
    mEditor->InsertLineBreak();
  } else if (aQuoted) {
    mEditor->BeginningOfDocument();
  }
  mEditor->EnableUndo(PR_TRUE);
  // Has to follow every insertion: loading counts as modification, and an untouched message should
  // not look edited.
  SetBodyModified(PR_FALSE);
  return NS_OK;
}

// ---- listeners ----

NS_IMETHODIMP nsMsgCompose::RegisterStateListener(nsIMsgComposeStateListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  mStateListeners.Add(aListener);
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::UnregisterStateListener(nsIMsgComposeStateListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  // Failure here means only that the listener was not registered.
  return mStateListeners.Remove(aListener) ? NS_OK : NS_ERROR_FAILURE;
}
NS_IMETHODIMP nsMsgCompose::AddMsgSendListener(nsIMsgSendListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  mSendListeners.Add(aListener);
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::RemoveMsgSendListener(nsIMsgSendListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  return mSendListeners.Remove(aListener) ? NS_OK : NS_ERROR_FAILURE;
}

// Calls the listener method that belongs to the notice. aResult reaches only ComposeProcessDone,
// an unknown type calls nothing, and the result is NS_OK in every case.
NS_IMETHODIMP nsMsgCompose::NotifyStateListeners(int32_t aNotifyType, nsresult aResult) {
  // Held alive while listeners may drop their last reference to us.
  nsCOMPtr<nsIMsgCompose> kungFu(this);
  mStateListeners.ForEach([&](nsIMsgComposeStateListener* l) {
    switch (aNotifyType) {
      case nsIMsgComposeNotifyType::eComposeFieldsReady:
        l->NotifyComposeFieldsReady();
        break;
      case nsIMsgComposeNotifyType::eComposeProcessDone:
        l->ComposeProcessDone(aResult);
        break;
      case nsIMsgComposeNotifyType::eSaveInFolderDone:
        // The URI was recorded by OnGetDraftFolderURI during the same send, so that call has to
        // come before this notice.
        l->SaveInFolderDone(mSavedFolderURI.c_str());
        break;
      case nsIMsgComposeNotifyType::eComposeBodyReady:
        l->NotifyComposeBodyReady();
        break;
    }
  });
  return NS_OK;
}

// This and the following methods pass the sender's reports on to each registered send listener;
// their return values do not affect the send.
NS_IMETHODIMP nsMsgCompose::OnStartSending(const char* aMsgID, PRUint32 aMsgSize) {
  mSendListeners.ForEach([&](nsIMsgSendListener* l) { l->OnStartSending(aMsgID, aMsgSize); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::OnProgress(const char* aMsgID, PRUint32 aProgress, PRUint32 aMax) {
  mSendListeners.ForEach([&](nsIMsgSendListener* l) { l->OnProgress(aMsgID, aProgress, aMax); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::OnStatus(const char* aMsgID, const PRUnichar* aMsg) {
  mSendListeners.ForEach([&](nsIMsgSendListener* l) { l->OnStatus(aMsgID, aMsg); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::OnStopSending(const char* aMsgID, nsresult aStatus, const PRUnichar* aMsg,
                                          nsIFile* aFile) {
  mSendListeners.ForEach([&](nsIMsgSendListener* l) { l->OnStopSending(aMsgID, aStatus, aMsg, aFile); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::OnGetDraftFolderURI(const char* aFolderURI) {
  // Stored before the listeners are told. RememberQueuedDisposition and RemoveCurrentDraftMessage
  // need it later to find the stored copy; null clears it and makes both skip that step.
  mSavedFolderURI = aFolderURI ? aFolderURI : "";
  mSendListeners.ForEach([&](nsIMsgSendListener* l) { l->OnGetDraftFolderURI(aFolderURI); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::OnSendNotPerformed(const char* aMsgID, nsresult aStatus) {
  mSendListeners.ForEach([&](nsIMsgSendListener* l) { l->OnSendNotPerformed(aMsgID, aStatus); });
  return NS_OK;
}

// ---- sending ----

NS_IMETHODIMP nsMsgCompose::SendMsg(int32_t aDeliverMode, nsIMsgIdentity* aIdentity, const char* aAccountKey,
                                    nsIMsgWindow*, nsIMsgProgress* aProgress) {
  // For plain text the editor's content is converted to bytes in the message's charset and kept in
  // mConvertedBody. An HTML body is left to the sender, which gets the editor itself. The flag
  // tells InternalSend which of the two to expect.
  bool entityConversionDone = false;
  if (mFields && !mComposeHTML) {
    nsString text;
    if (mEditor) {
      // Cleared because the text will travel as bytes. If the conversion fails, the text is put
      // back below.
      mFields->SetBody(nsString());
      char* charset = nullptr;
      mFields->GetCharacterSet(&charset);
      std::string cs = Take(charset);
      // The two flag values differ only in 0x40, which is set when the charset allows flowed text.
      uint32_t flags = ShouldUseFormatFlowed(cs.c_str()) ? 0x642 : 0x602;
      int32_t wrap = 72;
      GetWrapLength(&wrap);
      // A negative preference would turn into a huge unsigned width, -1 into 4294967295, so it is
      // raised to 0.
      mEditor->OutputAs(nsString(u"text/plain"), flags, uint32_t(std::max(wrap, 0)), text);
    } else {
      mFields->GetBody(text);
    }
    if (!text.empty()) {
      char* charset = nullptr;
      mFields->GetCharacterSet(&charset);
      std::string cs = Take(charset);
      char* out = nullptr;
      char* fallback = nullptr;
      PRBool ascii = PR_FALSE;
      nsresult rv = MsgI18NSaveAsCharset("text/plain", cs.c_str(), text.c_str(), &out, &fallback, &ascii);
      PRBool force = PR_FALSE;
      mFields->GetForceMsgEncoding(&force);
      // A forced encoding treats even pure ASCII text as if it were not.
      if (force) ascii = PR_FALSE;
      std::string converted = Take(out);
      std::string fb = Take(fallback);
      if (NS_SUCCEEDED(rv) && !converted.empty()) {
        PRBool check = PR_FALSE;
        mFields->GetNeedToCheckCharset(&check);
        // Despite its name this is a success code in the converter library, so it passes the test
        // above. It says that some characters have no place in the charset; the whole text then
        // goes as UTF-8 instead of with substitutes.
        if (rv == NS_ERROR_UENC_NOMAPPING && mEditor && check) {
          converted = U8(text);
          mFields->SetCharacterSet("UTF-8");
        } else if (!fb.empty()) {
          // The converter settled on another charset, and the fields must name the one the bytes
          // are really in.
          mFields->SetCharacterSet(fb.c_str());
        }
        mFields->SetBodyIsAsciiOnly(ascii);
        // The sender takes these bytes as they are, in the fields' charset.
        mConvertedBody = std::move(converted);
        entityConversionDone = true;
      } else {
        // Leaves the text to InternalSend, which tries the conversion again and falls back to
        // UTF-8.
        mFields->SetBody(text);
      }
    }
  }
  // Drops bytes left by an earlier attempt that ended before InternalSend took them, so they
  // cannot go out with this message.
  if (!entityConversionDone) mConvertedBody.clear();
  if (aProgress) mProgress = aProgress;
  PRBool attachVCard = PR_FALSE;
  if (mFields) mFields->GetAttachVCard(&attachVCard);
  // Saving a draft does not attach the card, so repeated saves do not pile up copies in the
  // fields. A true attachVCard also proves that mFields is set.
  if (attachVCard && aIdentity &&
      (aDeliverMode == nsMsgDeliverMode::kDeliverNow || aDeliverMode == nsMsgDeliverMode::kQueueForLater)) {
    nsCString escaped;
    aIdentity->GetEscapedVCard(escaped);
    if (!escaped.IsEmpty()) {
      nsCString vcard;
      MsgUnescapeString(escaped, 0, vcard);
      // The card travels inside the URL, so no temporary file is needed.
      std::string url = "data:text/x-vcard;charset=utf-8;base64," + Base64(vcard);
      nsCString email;
      aIdentity->GetEmail(email);
      // The part before "@" names the file, with dots replaced: "first.last" gives
      // "first_last.vcf". An empty address gives "vcard.vcf".
      std::string name = std::string(email.get()).substr(0, std::string(email.get()).find('@'));
      std::replace(name.begin(), name.end(), '.', '_');
      name = name.empty() ? "vcard.vcf" : name + ".vcf";
      nsresult rv;
      nsCOMPtr<nsIMsgComposeAttachment> attachment = do_CreateInstance(NS_MSGCOMPOSEATTACHMENT_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return NS_ERROR_OUT_OF_MEMORY;
      attachment->SetName(U16(name));
      attachment->SetUrl(url.c_str());
      mFields->AddAttachment(attachment);
    }
  }
  nsresult rv = InternalSend(aDeliverMode, aIdentity, aAccountKey, entityConversionDone);
  if (NS_FAILED(rv)) {
    nsCOMPtr<nsIMsgSendErrorReport> report;
    if (mSender) mSender->GetSendReport(getter_AddRefs(report));
    PR_LOG(ComposeLog(), PR_LOG_WARNING, ("(%p) send in mode %d failed: 0x%08x", this, aDeliverMode, unsigned(rv)));
  }
  return rv;
}

// Fills From and Organization from the identity, creates the sender and starts it. Fields and
// identity are both required. NS_OK means that the send was started; its outcome arrives through
// the listener.
nsresult nsMsgCompose::InternalSend(int32_t aDeliverMode, nsIMsgIdentity* aIdentity, const char* aAccountKey,
                                    bool aEntityConversionDone) {
  // An ID left from a saved draft is dropped, so the message that goes out does not share one with
  // it. Saving keeps the ID.
  if (aDeliverMode == nsMsgDeliverMode::kDeliverNow || aDeliverMode == nsMsgDeliverMode::kQueueForLater)
    if (mFields) mFields->SetMessageId("");
  if (!mFields || !aIdentity) return NS_ERROR_NOT_INITIALIZED;
  nsCString email;
  aIdentity->GetEmail(email);
  nsString fullName, organization;
  aIdentity->GetFullName(fullName);
  aIdentity->GetOrganization(organization);
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  std::string from;
  if (parser) {
    char* full = nullptr;
    parser->MakeFullAddressString(U8(fullName).c_str(), email.get(), &full);
    from = Take(full);
  }
  // Without the parser, or if it returns nothing, the bare address is used.
  if (from.empty()) from = email.get();
  mFields->SetFrom(U16(from));
  mFields->SetOrganization(organization);
  nsresult rv;
  // A new sender for each attempt replaces the last one; Abort, GetMessageSend and the lookups of
  // the stored copy's key then refer to this one.
  mSender = do_CreateInstance(NS_MSGSEND_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !mSender) return NS_ERROR_FAILURE;
  std::string bodyBytes;
  if (aEntityConversionDone) {
    bodyBytes = std::move(mConvertedBody);
    // A moved-from string is valid but its content is unspecified, so it is emptied explicitly.
    mConvertedBody.clear();
  } else if (!mComposeHTML) {
    nsString body;
    mFields->GetBody(body);
    char* charset = nullptr;
    mFields->GetCharacterSet(&charset);
    std::string cs = Take(charset);
    char* out = nullptr;
    if (!body.empty() && NS_SUCCEEDED(MsgI18NSaveAsCharset("text/plain", cs.c_str(), body.c_str(), &out)) && out) {
      bodyBytes = Take(out);
    } else {
      NS_Free(out);
      // What the charset cannot hold goes as UTF-8.
      bodyBytes = U8(body);
      // The declared charset has to follow the bytes. An empty body needs no change.
      if (!bodyBytes.empty()) mFields->SetCharacterSet("UTF-8");
    }
  }
  nsRefPtr<nsMsgComposeSendListener> listener = new nsMsgComposeSendListener();
  // An automatic save (7) runs as kSaveAsDraft (4), so sender and listener treat it like a save
  // the user asked for.
  int32_t mode = aDeliverMode == nsMsgDeliverMode::kAutoSaveAsDraft ? nsMsgDeliverMode::kSaveAsDraft : aDeliverMode;
  mDeliverMode = mode;
  // The listener holds the session only weakly, so this reference keeps it alive if callbacks
  // during the call release the last other one.
  nsCOMPtr<nsIMsgCompose> kungFu(this);
  listener->SetMsgCompose(this);
  // Both session and mode must be set before the sender gets the listener, as callbacks may come
  // while the call below is still running.
  listener->SetDeliverMode(mode);
  nsCOMPtr<nsIEditor> editor = do_QueryInterface(mEditor);
  // For HTML the sender gets the editor and an empty body; for plain text it gets no editor but
  // the bytes with their length. bodyBytes is local, so the pointer is good only until this method
  // returns.
  rv = mSender->CreateAndSendMessage(mComposeHTML ? editor.get() : nullptr, aIdentity, aAccountKey, mFields,
                                     PR_FALSE, PR_FALSE, mode, nullptr, mComposeHTML ? "text/html" : "text/plain",
                                     mComposeHTML ? "" : bodyBytes.c_str(),
                                     mComposeHTML ? 0 : uint32_t(bodyBytes.size()), nullptr, nullptr, nullptr,
                                     mWindow, mProgress, static_cast<nsIMsgSendListener*>(listener.get()),
                                     mSmtpPassword.c_str(), nsCString(mOriginalMsgURI.c_str()), mType);
  // Tells the state listeners that the attempt is over, so that a window waiting for the end can
  // be used again.
  if (NS_FAILED(rv)) NotifyStateListeners(nsIMsgComposeNotifyType::eComposeProcessDone, rv);
  return rv;
}

// First deletes the draft the fields name. Then, if called after a copy was stored, it points the
// fields at that copy. The order matters, because the second step overwrites the ID that the first
// one needs.
nsresult nsMsgCompose::RemoveCurrentDraftMessage(bool aCalledFromCopy) {
  if (!mFields) return NS_OK;
  char* id = nullptr;
  mFields->GetDraftId(&id);
  std::string draftId = Take(id);
  if (!draftId.empty()) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    GetMsgDBHdrFromURI(draftId.c_str(), getter_AddRefs(hdr));
    nsCOMPtr<nsIMsgFolder> folder;
    if (hdr) hdr->GetFolder(getter_AddRefs(folder));
    uint32_t flags = 0;
    if (folder) folder->GetFlags(&flags);
    // Only a message of a Drafts folder is ever deleted; a draft ID that
    // names anything else leaves that message alone.
    if (hdr && folder && (flags & nsMsgFolderFlags::Drafts)) {
      nsCOMPtr<nsIMutableArray> messages;
      NS_NewArray(getter_AddRefs(messages));
      if (messages) {
        messages->AppendElement(hdr, PR_FALSE);
        folder->DeleteMessages(messages, nullptr, PR_TRUE, PR_FALSE, nullptr, PR_FALSE);
      }
    }
  }
  // Makes the copy just stored the current draft, so that the next save replaces it. Without a key
  // or a Drafts folder the ID is left alone.
  if (aCalledFromCopy && mSender && !mSavedFolderURI.empty()) {
    nsMsgKey key = nsMsgKey_None;
    mSender->GetMessageKey(&key);
    nsCOMPtr<nsIMsgFolder> saved;
    GetExistingFolder(nsCString(mSavedFolderURI.c_str()), getter_AddRefs(saved));
    uint32_t flags = 0;
    if (saved) saved->GetFlags(&flags);
    if (saved && (flags & nsMsgFolderFlags::Drafts) && key != nsMsgKey_None) {
      nsCString uri;
      saved->GenerateMessageURI(key, uri);
      mFields->SetDraftId(uri.get());
    }
  }
  return NS_OK;
}

// Marks originals as answered or forwarded. OnStopSending calls this after a direct delivery, and
// QuoteDone does when asked to mark at once.
NS_IMETHODIMP nsMsgCompose::ProcessReplyFlags() {
  bool known = mType == 1 || mType == 2 || mType == 3 || mType == 4 || mType == 6 || mType == 7 || mType == 8 ||
               mType == 13;
  // Types outside the list mark something only when a disposition was restored from a draft.
  if (!known && mDisposition == -1) return NS_OK;
  if (mOriginalMsgURI.empty()) return NS_OK;
  size_t start = 0;
  while (start <= mOriginalMsgURI.size()) {
    size_t comma = mOriginalMsgURI.find(',', start);
    std::string one = mOriginalMsgURI.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? mOriginalMsgURI.size() + 1 : comma + 1;
    if (one.empty()) continue;
    nsCOMPtr<nsIMsgDBHdr> hdr;
    nsresult rv = GetMsgDBHdrFromURI(one.c_str(), getter_AddRefs(hdr));
    if (NS_FAILED(rv)) return rv;
    if (!hdr) continue;
    nsCOMPtr<nsIMsgFolder> folder;
    hdr->GetFolder(getter_AddRefs(folder));
    if (!folder) continue;
    int32_t disposition = mDisposition;
    // A stored disposition wins over the type, since a reopened draft no longer has the type it
    // was begun with. Otherwise forwards give 1 and replies 0.
    if (disposition == -1)
      disposition = (mType == nsMsgCompType::kForwardAsAttachment || mType == nsMsgCompType::kForwardInline) ? 1 : 0;
    folder->AddMessageDispositionState(hdr, disposition);
    // For "a,b" a forward as attachment goes on to mark b as well; any other type stops after the
    // first original it has marked.
    if (mType != nsMsgCompType::kForwardAsAttachment) break;
  }
  return NS_OK;
}

// Writes the originals and their disposition into the stored copy's header, where CreateMessage
// reads them when the draft is reopened. If anything needed is missing it quietly returns NS_OK,
// since the message itself has already been stored.
NS_IMETHODIMP nsMsgCompose::RememberQueuedDisposition() {
  const char* text = QueuedDispositionText(mType);
  if (mOriginalMsgURI.empty() || !text || !mSender || mSavedFolderURI.empty()) return NS_OK;
  nsMsgKey key = nsMsgKey_None;
  mSender->GetMessageKey(&key);
  if (key == nsMsgKey_None) return NS_OK;
  size_t colon = mSavedFolderURI.find(':');
  if (colon == std::string::npos) return NS_OK;
  // Builds the message URI from the folder's by extending the scheme and adding the key: folder
  // "mailbox:F" and key 12 give "mailbox-message:F#12".
  std::string uri = mSavedFolderURI.substr(0, colon) + "-message" + mSavedFolderURI.substr(colon) + "#" +
                    std::to_string(key);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  if (NS_FAILED(GetMsgDBHdrFromURI(uri.c_str(), getter_AddRefs(hdr))) || !hdr) return NS_OK;
  // The whole list is kept, not just the first URI.
  hdr->SetStringProperty("origURIs", mOriginalMsgURI.c_str());
  hdr->SetStringProperty("queuedDisposition", text);
  return NS_OK;
}

// ---- the rest of the window's model ----

NS_IMETHODIMP nsMsgCompose::SetDocumentCharset(const char* aCharset) {
  if (mFields && aCharset) mFields->SetCharacterSet(aCharset);
  return NS_OK;
}

// Either hands the window to the service for reuse or really closes it. The window is unregistered
// first in both cases, so that it is no longer found as belonging to this session.
NS_IMETHODIMP nsMsgCompose::CloseWindow(PRBool aRecycle) {
  nsCOMPtr<nsIMsgComposeService> service = do_GetService(NS_MSGCOMPOSESERVICE_CONTRACTID);
  if (mWindow && service) service->UnregisterComposeWindow(mWindow);
  // When the service does not take the window, control falls through to the real closing below.
  if (aRecycle && mWindow && service &&
      NS_SUCCEEDED(service->CacheWindow(mWindow, mComposeHTML, mRecyclingListener))) {
    if (mEditor) {
      // Undo is off while the document is emptied, so the old message cannot be brought back in
      // the reused window.
      mEditor->EnableUndo(PR_FALSE);
      mEditor->RebuildDocumentFromSource(nsString());
      mEditor->EnableUndo(PR_TRUE);
    }
    SetBodyModified(PR_FALSE);
    if (mRecyclingListener) mRecyclingListener->OnClose();
    return NS_OK;
  }
  mEditor = nullptr;
  if (mWindow) {
    // The member is cleared before Close, so a call that comes back here during closing finds no
    // window to close again. The local reference keeps the window alive meanwhile.
    nsCOMPtr<nsIDOMWindow> window = mWindow;
    mWindow = nullptr;
    window->Close();
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgCompose::Abort() {
  if (mSender) mSender->Abort();
  return NS_OK;
}

NS_IMETHODIMP nsMsgCompose::QuoteMessage(const char* aMsgURI) {
  // Quotes a further message into the open editor, without an introducing line and without its
  // headers.
  NS_ENSURE_ARG_POINTER(aMsgURI);
  if (!mEditor) return NS_ERROR_FAILURE;
  // The local reference keeps the listener alive if QuoteDone clears mQuote while Start is still
  // running.
  nsRefPtr<nsMsgQuotingListener> quote = new nsMsgQuotingListener(this, nsString(), false, false);
  mQuote = quote;
  return quote->Start(aMsgURI, false, mReplyCharset);
}

NS_IMETHODIMP nsMsgCompose::AttachmentPrettyName(const char* aURL, const char* aCharset, nsACString& aResult) {
  NS_ENSURE_ARG_POINTER(aURL);
  (void)aCharset;
  std::string url = aURL;
  nsCString unescaped;
  MsgUnescapeString(nsCString(aURL), 0, unescaped);
  // A file URL ending in "my%20doc.txt" gives "my doc.txt". Any other URL is returned whole, with
  // its escapes undone.
  if (url.compare(0, 5, "file:") == 0) {
    std::string path = unescaped.get();
    size_t slash = path.rfind('/');
    aResult = nsCString(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
    return NS_OK;
  }
  aResult = unescaped;
  return NS_OK;
}

NS_IMETHODIMP nsMsgCompose::CheckAndPopulateRecipients(PRBool aPopulateMailList, PRBool aReturnNonHTML,
                                                       PRUnichar** aNonHTML, uint32_t* aResult) {
  // Calls the free function of the same name; without the "::" the name would refer to this
  // method. aResult is written even when the check fails, and the caller frees the string in
  // aNonHTML.
  NS_ENSURE_ARG_POINTER(aResult);
  if (aReturnNonHTML) NS_ENSURE_ARG_POINTER(aNonHTML);
  std::string nonHTML;
  int32_t result = 0;
  nsresult rv = ::CheckAndPopulateRecipients(mFields, aPopulateMailList, aReturnNonHTML ? &nonHTML : nullptr,
                                             &result);
  *aResult = uint32_t(result);
  if (aReturnNonHTML) *aNonHTML = NS_strdup(U16(nonHTML).c_str());
  return rv;
}

NS_IMETHODIMP nsMsgCompose::BodyConvertible(int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mEditor) return NS_ERROR_FAILURE;
  *aResult = BodyConvertibleLevel(mEditor, mConvertStructs);
  return NS_OK;
}

NS_IMETHODIMP nsMsgCompose::SetSignature(nsIMsgIdentity* aIdentity) {
  // A null identity gives an empty signature, which is then handed to the editor in place of the
  // present one.
  if (!mEditor) return NS_ERROR_FAILURE;
  nsString signature;
  ProcessSignature(aIdentity, PR_FALSE, signature);
  return mEditor->ReplaceSignature(signature);
}

NS_IMETHODIMP nsMsgCompose::CheckCharsetConversion(nsIMsgIdentity* aIdentity, char** aFallbackCharset,
                                                   PRBool* aResult) {
  // Checks the fields first, then the name and organization, which also go into the headers. If
  // the fields already fail, or there is no identity, the first answer stands.
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mFields) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv = mFields->CheckCharsetConversion(aFallbackCharset, aResult);
  if (NS_FAILED(rv) || !*aResult || !aIdentity) return rv;
  nsString name, org;
  aIdentity->GetFullName(name);
  aIdentity->GetOrganization(org);
  nsString both = name + org;
  char* charset = nullptr;
  // If a fallback charset was found, the message would go out in that one, so the name has to fit
  // it. The string is copied so that one NS_Free serves both branches.
  if (aFallbackCharset && *aFallbackCharset) {
    charset = NS_strdup(*aFallbackCharset);
  } else {
    mFields->GetCharacterSet(&charset);
  }
  *aResult = MsgI18NCheckDataInCharsetRange(charset, both.c_str());
  NS_Free(charset);
  return NS_OK;
}

NS_IMETHODIMP nsMsgCompose::GetMessageSend(nsIMsgSend** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // May hand out null: no sender exists before the first send. As in the other object getters
  // here, the caller receives a reference to release.
  NS_IF_ADDREF(*aResult = mSender);
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetEditor(nsIComposeEditor** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_IF_ADDREF(*aResult = mEditor);
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetDomWindow(nsIDOMWindow** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_IF_ADDREF(*aResult = mWindow);
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetCompFields(nsIMsgComposeFields** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_IF_ADDREF(*aResult = mFields);
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetComposeHTML(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mComposeHTML;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetType(int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mType;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::SetType(int32_t aType) {
  mType = aType;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetWrapLength(int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = 72;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // Neither sign nor range is checked here: 0 is taken to mean no wrapping, and SendMsg guards
  // against negative values.
  PRInt32 wrap = 72;
  if (prefs && NS_SUCCEEDED(prefs->GetIntPref("mailnews.wraplength", &wrap))) *aResult = wrap;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetBodyModified(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_TRUE;
  int32_t count = 0;
  // Without an editor or a count the answer stays true, so that doubt leads to treating the text
  // as changed.
  if (mEditor && NS_SUCCEEDED(mEditor->GetModificationCount(&count))) *aResult = count != 0;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::SetBodyModified(PRBool aModified) {
  if (!mEditor) return NS_OK;
  if (!aModified) return mEditor->ResetModificationCount();
  int32_t count = 0;
  mEditor->GetModificationCount(&count);
  // Raised only from 0, so marking an already changed body again does not add to the editor's
  // count.
  return count == 0 ? mEditor->IncrementModificationCount(1) : NS_OK;
}
NS_IMETHODIMP nsMsgCompose::SetEditor(nsIComposeEditor* aEditor) {
  mEditor = aEditor;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::SetCiteReference(const nsAString& aReference) {
  // Used for the next HTML quotation. QuoteOriginalMessage overwrites it with a reference to the
  // original when it answers a message.
  mCiteReference = aReference;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetSavedFolderURI(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = NS_strdup(mSavedFolderURI.c_str());
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::SetSavedFolderURI(const char* aURI) {
  mSavedFolderURI = aURI ? aURI : "";
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetProgress(nsIMsgProgress** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_IF_ADDREF(*aResult = mProgress);
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetQuotingToFollow(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mQuotingToFollow;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetRecyclingListener(nsIMsgComposeRecyclingListener** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_IF_ADDREF(*aResult = mRecyclingListener);
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::SetRecyclingListener(nsIMsgComposeRecyclingListener* aListener) {
  mRecyclingListener = aListener;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetSessionFlag(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mSessionFlag;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::SetSessionFlag(PRBool aValue) {
  mSessionFlag = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetOriginalMsgURI(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = NS_strdup(mOriginalMsgURI.c_str());
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetDeleteDraft(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mDeleteDraft;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::SetDeleteDraft(PRBool aValue) {
  // While set, a successful send also removes the draft the fields name. OnStopCopy raises it
  // after a successful save or queueing.
  mDeleteDraft = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::GetInsertingQuotedContent(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mInsertingQuotedContent;
  return NS_OK;
}
NS_IMETHODIMP nsMsgCompose::SetInsertingQuotedContent(PRBool aValue) {
  // LoadComposeWindow sets and clears the same flag, so a value set from outside does not last
  // through a load that inserts quoted or HTML text.
  mInsertingQuotedContent = aValue;
  return NS_OK;
}
