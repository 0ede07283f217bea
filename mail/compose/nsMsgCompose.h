// The compose session: one window's composition from set-up (new, reply,
// forward) through the quote of the original, the body and signature, the
// recipient check and the send, save or queue, with the state listeners
// told at each step. Main thread.
#pragma once
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIComposeEditor.h"
#include "nsIMsgCompose.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgSend.h"
#include "nsIWeakReference.h"
#include "nsMsgComposeReply.h"

class nsIMsgDBHdr;
class nsMsgQuotingListener;

// A listener array that stays safe while it is walked: a listener that
// leaves during a notification is skipped if not yet called, one added is
// not called in that round, none is called twice.
template <class T>
class nsMsgListenerArray {
 public:
  bool Add(T* aListener) {
    for (auto& l : mListeners)
      if (l == aListener) return false;
    mListeners.push_back(aListener);
    return true;
  }
  bool Remove(T* aListener) {
    for (size_t i = 0; i < mListeners.size(); ++i)
      if (mListeners[i] == aListener) {
        mListeners.erase(mListeners.begin() + std::ptrdiff_t(i));
        return true;
      }
    return false;
  }
  template <class F>
  void ForEach(F aCall) {
    std::vector<nsCOMPtr<T>> round(mListeners.begin(), mListeners.end());
    for (auto& l : round) {
      bool present = false;
      for (auto& now : mListeners) present = present || now == l;
      if (present) aCall(l.get());
    }
  }

 private:
  std::vector<nsCOMPtr<T>> mListeners;
};

class nsMsgCompose final : public nsIMsgCompose, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  nsMsgCompose();

  // nsIMsgSendListener
  NS_IMETHOD OnStartSending(const char* aMsgID, PRUint32 aMsgSize) override;
  NS_IMETHOD OnProgress(const char* aMsgID, PRUint32 aProgress, PRUint32 aProgressMax) override;
  NS_IMETHOD OnStatus(const char* aMsgID, const PRUnichar* aMsg) override;
  NS_IMETHOD OnStopSending(const char* aMsgID, nsresult aStatus, const PRUnichar* aMsg,
                           nsIFile* aReturnFile) override;
  NS_IMETHOD OnGetDraftFolderURI(const char* aFolderURI) override;
  NS_IMETHOD OnSendNotPerformed(const char* aMsgID, nsresult aStatus) override;

  // nsIMsgCompose
  NS_IMETHOD Initialize(nsIDOMWindow* aWindow, nsIMsgComposeParams* aParams) override;
  NS_IMETHOD SetDocumentCharset(const char* aCharset) override;
  NS_IMETHOD RegisterStateListener(nsIMsgComposeStateListener* aListener) override;
  NS_IMETHOD UnregisterStateListener(nsIMsgComposeStateListener* aListener) override;
  NS_IMETHOD SendMsg(int32_t aDeliverMode, nsIMsgIdentity* aIdentity, const char* aAccountKey,
                     nsIMsgWindow* aMsgWindow, nsIMsgProgress* aProgress) override;
  NS_IMETHOD CloseWindow(PRBool aRecycle) override;
  NS_IMETHOD Abort() override;
  NS_IMETHOD QuoteMessage(const char* aMsgURI) override;
  NS_IMETHOD AttachmentPrettyName(const char* aURL, const char* aCharset, nsACString& aResult) override;
  NS_IMETHOD CheckAndPopulateRecipients(PRBool aPopulateMailList, PRBool aReturnNonHTMLRecipients,
                                        PRUnichar** aNonHTML, uint32_t* aResult) override;
  NS_IMETHOD BodyConvertible(int32_t* aResult) override;
  NS_IMETHOD SetSignature(nsIMsgIdentity* aIdentity) override;
  NS_IMETHOD CheckCharsetConversion(nsIMsgIdentity* aIdentity, char** aFallbackCharset, PRBool* aResult) override;
  NS_IMETHOD GetMessageSend(nsIMsgSend** aResult) override;
  NS_IMETHOD GetEditor(nsIComposeEditor** aResult) override;
  NS_IMETHOD GetDomWindow(nsIDOMWindow** aResult) override;
  NS_IMETHOD GetCompFields(nsIMsgComposeFields** aResult) override;
  NS_IMETHOD GetComposeHTML(PRBool* aResult) override;
  NS_IMETHOD GetType(int32_t* aResult) override;
  NS_IMETHOD SetType(int32_t aType) override;
  NS_IMETHOD GetWrapLength(int32_t* aResult) override;
  NS_IMETHOD GetBodyModified(PRBool* aResult) override;
  NS_IMETHOD SetBodyModified(PRBool aModified) override;
  NS_IMETHOD InitEditor(nsIComposeEditor* aEditor, nsIDOMWindow* aContentWindow) override;
  NS_IMETHOD SetEditor(nsIComposeEditor* aEditor) override;
  NS_IMETHOD SetCiteReference(const nsAString& aReference) override;
  NS_IMETHOD GetSavedFolderURI(char** aResult) override;
  NS_IMETHOD SetSavedFolderURI(const char* aURI) override;
  NS_IMETHOD ProcessSignature(nsIMsgIdentity* aIdentity, PRBool aQuoted, nsAString& aSignature) override;
  NS_IMETHOD ProcessReplyFlags() override;
  NS_IMETHOD RememberQueuedDisposition() override;
  NS_IMETHOD ConvertAndLoadComposeWindow(const nsAString& aPrefix, const nsAString& aBody,
                                         const nsAString& aSignature, PRBool aQuoted, PRBool aHTML) override;
  NS_IMETHOD NotifyStateListeners(int32_t aNotifyType, nsresult aResult) override;
  NS_IMETHOD GetProgress(nsIMsgProgress** aResult) override;
  NS_IMETHOD BuildBodyMessageAndSignature() override;
  NS_IMETHOD QuoteOriginalMessage() override;
  NS_IMETHOD GetQuotingToFollow(PRBool* aResult) override;
  NS_IMETHOD GetRecyclingListener(nsIMsgComposeRecyclingListener** aResult) override;
  NS_IMETHOD SetRecyclingListener(nsIMsgComposeRecyclingListener* aListener) override;
  NS_IMETHOD GetSessionFlag(PRBool* aResult) override;
  NS_IMETHOD SetSessionFlag(PRBool aValue) override;
  NS_IMETHOD GetOriginalMsgURI(char** aResult) override;
  NS_IMETHOD GetDeleteDraft(PRBool* aResult) override;
  NS_IMETHOD SetDeleteDraft(PRBool aValue) override;
  NS_IMETHOD GetInsertingQuotedContent(PRBool* aResult) override;
  NS_IMETHOD SetInsertingQuotedContent(PRBool aValue) override;
  NS_IMETHOD AddMsgSendListener(nsIMsgSendListener* aListener) override;
  NS_IMETHOD RemoveMsgSendListener(nsIMsgSendListener* aListener) override;

  // Called by the quoting listener when the original has been read.
  nsresult QuoteDone(const nsReplyOriginal* aOriginal, const nsString& aPrefix, nsString&& aBody,
                     bool aQuoteOriginal);
  // Removes the draft this composition came from (after a send or save).
  nsresult RemoveCurrentDraftMessage(bool aCalledFromCopy);
  void RemoveImapDraft(const std::string& aDraftId);
  int32_t DeliverMode() const { return mDeliverMode; }
  // The user's own addresses as the reply checks see them.
  std::vector<std::string> SelfAddresses();

 private:
  ~nsMsgCompose() override;
  nsresult CreateMessage(const char* aOriginalMsgURI, int32_t aType, nsIMsgComposeFields* aFields);
  nsresult SetUpReplyOrForward(nsIMsgDBHdr* aHdr, bool aFirst);
  nsresult InternalSend(int32_t aDeliverMode, nsIMsgIdentity* aIdentity, const char* aAccountKey,
                        bool aEntityConversionDone);
  void MarkImagesNotToSend();
  // The session's own load: the texts are taken, not copied.
  nsresult LoadComposeWindow(nsString aPrefix, nsString aBody, nsString aSignature, bool aQuoted, bool aHTML);

  nsCOMPtr<nsIMsgComposeFields> mFields;
  nsCOMPtr<nsIMsgIdentity> mIdentity;
  nsCOMPtr<nsIComposeEditor> mEditor;
  nsCOMPtr<nsIDOMWindow> mWindow;
  nsCOMPtr<nsIMsgSend> mSender;
  nsCOMPtr<nsIMsgProgress> mProgress;
  nsCOMPtr<nsIMsgDBHdr> mOrigHdr;
  nsCOMPtr<nsIMsgComposeRecyclingListener> mRecyclingListener;
  nsMsgListenerArray<nsIMsgComposeStateListener> mStateListeners;
  nsMsgListenerArray<nsIMsgSendListener> mSendListeners;
  nsRefPtr<nsMsgQuotingListener> mQuote;
  std::string mConvertedBody;  // a plain body in the message charset, for the sender
  std::string mReplyCharset, mOriginalMsgURI, mSavedFolderURI, mSmtpPassword, mHtmlToQuote;
  nsString mCiteReference;
  bool mComposeHTML = false;
  bool mConvertStructs = false;
  bool mQuotingToFollow = false;
  bool mDraft = false;
  bool mDeleteDraft = false;
  bool mInsertingQuotedContent = false;
  bool mSessionFlag = true;
  bool mFollowupToPoster = false;
  int32_t mType = 0;
  int32_t mDisposition = -1;  // -1 none, 0 replied, 1 forwarded
  int32_t mDeliverMode = 0;
};

nsresult NS_RegisterComposeSessionModule();
