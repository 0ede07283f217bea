// The sender of one message and the helpers of its delivery and folder
// copy. Main thread; the reference count is atomic because copy and URL
// listeners may drop theirs from elsewhere.
#pragma once
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIDOMElement.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgSend.h"
#include "nsIUrlListener.h"
#include "nsMsgSendPart.h"
#include "nsStringAPI.h"

// Takes one message from its compose fields to delivery and into a folder, with two listeners and
// a copier that carry it through the asynchronous steps. The finished message file goes to the
// news or SMTP service, and the URL listener brings the result back through SendDeliveryCallback.
// Success leads on to CopyToFcc, where a copier gives a prefixed copy of the file to the copy
// service, and the copy listener ends that step through NotifyListenerOnStopCopy. The helpers hold
// strong references to the send, so the stop callbacks must drop references to let it go. The free
// functions take all they need as arguments.
class nsIMsgFolder;
class nsIStringBundle;
class nsMsgComposeFields;
class nsMsgSendCopier;
class nsMsgAttachmentHandler;

class nsMsgSend : public nsIMsgSend, public nsMsgPartOutput {
 public:
  nsMsgSend();
  NS_DECL_THREADSAFE_ISUPPORTS

  NS_IMETHOD CreateAndSendMessage(nsISupports* aEditor, nsIMsgIdentity* aIdentity, const char* aAccountKey,
                                  nsIMsgComposeFields* aFields, PRBool aDigest, PRBool aDontDeliver,
                                  int32_t aMode, nsIMsgDBHdr* aMsgToReplace, const char* aBodyType,
                                  const char* aBody, uint32_t aBodyLength, const nsMsgAttachmentData* aAttachments,
                                  const nsMsgAttachedFile* aPreloaded, void* aRelatedPart, nsIDOMWindow* aParent,
                                  nsIMsgProgress* aProgress, nsIMsgSendListener* aListener,
                                  const char* aPassword, const nsACString& aOriginalMsgURI,
                                  int32_t aComposeType) override;
  NS_IMETHOD SendMessageFile(nsIMsgIdentity* aIdentity, const char* aAccountKey, nsIMsgComposeFields* aFields,
                             nsIFile* aFile, PRBool aDeleteWhenDone, PRBool aDigest, int32_t aMode,
                             nsIMsgDBHdr* aMsgToReplace, nsIMsgSendListener* aListener,
                             nsIMsgStatusFeedback* aStatusFeedback, const char* aPassword) override;
  NS_IMETHOD Abort() override;
  NS_IMETHOD Fail(nsresult aFailureCode, const PRUnichar* aErrorMsg, nsresult* aResult) override;
  NS_IMETHOD SetGUINotificationState(PRBool aShowErrors) override;
  NS_IMETHOD BeginCryptoEncapsulation() override;
  NS_IMETHOD GetSendReport(nsIMsgSendErrorReport** aReport) override;
  NS_IMETHOD NotifyListenerOnStartSending(const char* aMsgID, uint32_t aMsgSize) override;
  NS_IMETHOD NotifyListenerOnProgress(const char* aMsgID, uint32_t aProgress, uint32_t aProgressMax) override;
  NS_IMETHOD NotifyListenerOnStatus(const char* aMsgID, const PRUnichar* aMsg) override;
  NS_IMETHOD NotifyListenerOnStopSending(const char* aMsgID, nsresult aStatus, const PRUnichar* aMsg,
                                         nsIFile* aReturnFile) override;
  // Goes straight on to the folder copy after success, because it tells FinishDelivery that no
  // further mail step is due.
  NS_IMETHOD DeliverAsMailExit(nsIURI* aUrl, nsresult aExitCode) override;
  // Unlike the mail exit, this passes mSendMailAlso on, so a message for both newsgroups and
  // mailboxes is posted first and mailed from here.
  NS_IMETHOD DeliverAsNewsExit(nsIURI* aUrl, nsresult aExitCode) override;
  // Entry point for the end of a delivery URL. It turns the raw exit code into one the user can be
  // shown, then calls the mail or the news exit and returns the translated code.
  NS_IMETHOD SendDeliveryCallback(nsIURI* aUrl, PRBool aIsNews, nsresult aExitCode) override;
  NS_IMETHOD NotifyListenerOnStartCopy() override;
  NS_IMETHOD NotifyListenerOnProgressCopy(uint32_t aProgress, uint32_t aProgressMax) override;
  // Ends one folder copy, and may start another: a retry the user agreed to, or the second FCC.
  // The copy listener of mListener is told once no further copy has been started.
  NS_IMETHOD NotifyListenerOnStopCopy(nsresult aStatus) override;
  NS_IMETHOD GetMessageId(nsACString& aMessageId) override;
  NS_IMETHOD GetMessageKey(nsMsgKey* aKey) override;
  NS_IMETHOD SetMessageKey(nsMsgKey aKey) override;
  NS_IMETHOD GetDefaultPrompt(nsIPrompt** aPrompt) override;
  NS_IMETHOD GatherMimeAttachments() override;
  NS_IMETHOD GetSynchronousFlag(PRBool* aValue) override;
  NS_IMETHOD GetAttachmentHandlers(nsMsgAttachmentHandler*** aHandlers) override;
  NS_IMETHOD GetAttachmentCount(uint32_t* aCount) override;
  NS_IMETHOD GetPendingAttachmentCount(uint32_t* aCount) override;
  NS_IMETHOD SetPendingAttachmentCount(uint32_t aCount) override;
  NS_IMETHOD GetDeliveryMode(int32_t* aMode) override;
  NS_IMETHOD GetProgress(nsIMsgProgress** aProgress) override;
  NS_IMETHOD GetOutputStream(nsIOutputStream** aStream) override;
  NS_IMETHOD GetRunningRequest(nsIRequest** aRequest) override;
  NS_IMETHOD SetRunningRequest(nsIRequest* aRequest) override;
  NS_IMETHOD GetStatus(nsresult* aStatus) override;
  NS_IMETHOD SetStatus(nsresult aStatus) override;
  NS_IMETHOD GetCryptoEncoder(nsISupports** aEncoder) override;
  NS_IMETHOD SetCryptoEncoder(nsISupports* aEncoder) override;

  // nsMsgPartOutput: the message file.
  nsresult WriteMessageBytes(const char* aData, uint32_t aLength) override;
  void ReportFileError(nsresult aStatus, const char* aPath) override;

  // Deliver and copy steps the copier and the tests reach.
  nsresult CopyToFcc();
  // A copy into a folder failed after the message was mailed or posted.
  bool SentBeforeCopyFailed();
  nsresult SetCleanHeader(int32_t aIndex, const char* aValue);
  nsresult CopyComposeFields(nsIMsgComposeFields* aFields, const nsACString& aOriginalMsgURI,
                             int32_t aComposeType);
  // These three getters return borrowed pointers without adding a reference. A caller that runs
  // code which may end the copy or the send needs a reference of its own.
  nsMsgComposeFields* Fields() const { return mFields; }
  nsIMsgIdentity* Identity() const { return mIdentity; }
  nsMsgSendCopier* Copier() const { return mCopier; }
  void DropCopier();
  void SetCopier(nsMsgSendCopier* aCopier);

 protected:
  // Protected because the object is reference counted: Release destroys it, and a stack instance
  // or a direct delete does not compile outside the class family.
  virtual ~nsMsgSend();
  // The class's own virtual operations, in this order.
  virtual nsresult DeliverMessage();
  // Returns once the SMTP URL has been started, so NS_OK does not mean the mail is sent. The
  // outcome arrives later through nsMsgSendUrlListener.
  virtual nsresult DeliverFileAsMail();
  // Returns NS_OK without posting when the newsgroups header is unset. In that case no URL
  // listener is created and no callback follows.
  virtual nsresult DeliverFileAsNews();
  virtual nsresult GetBodyFromEditor();

 private:
  friend class nsMsgSendCopier;
  nsresult PrepareSend(nsIMsgIdentity* aIdentity, const char* aAccountKey, nsIMsgComposeFields* aFields,
                       nsIFile* aFile, PRBool aDigest, PRBool aDontDeliver, int32_t aMode,
                       nsIMsgDBHdr* aMsgToReplace, const char* aBodyType, const char* aBody, uint32_t aBodyLength,
                       const nsMsgAttachmentData* aAttachments, const nsMsgAttachedFile* aPreloaded,
                       const char* aPassword, const nsACString& aOriginalMsgURI, int32_t aComposeType);
  void AddIdentityCustomHeaders();
  nsresult EnsureMessageId();
  nsresult CollectAttachments(const nsMsgAttachmentData* aAttachments, const nsMsgAttachedFile* aPreloaded);
  nsresult AddLocalFileAttachments();
  nsresult AddRemoteAttachments(uint32_t aFirst, uint32_t* aMailboxCount, uint32_t* aNewsCount);
  nsresult StartFetch(nsMsgAttachmentHandler* aHandler);
  void FetchDone(nsMsgAttachmentHandler* aHandler, nsresult aStatus);
  nsresult CountEmbeddedObjects(bool aForce);
  nsresult InspectEmbeddedObject(nsIDOMElement* aElement, nsMsgAttachmentData& aRecord, bool* aAccept);
  nsresult BuildRelatedGroup();
  nsresult WritePlainTextSource();
  nsresult AssembleMessageFile();
  // Common end of mail and news delivery. A failure is reported and stops here; a success either
  // starts the mail step that is still due or moves on to CopyToFcc.
  nsresult FinishDelivery(nsresult aCode, bool aSendMailAlso);
  // Writes and copies the message for the given mode, taking the folder from the FCC header.
  // Unlike CopyToFcc it does not ask first whether the folder's server accepts messages.
  nsresult SaveToSpecialFolder(int32_t aMode);
  // Builds the temporary file that the copy service reads: prefix, message bytes, closing line
  // break. It then starts the copy, so a successful return covers both steps.
  nsresult WriteCopyFile(int32_t aMode, const nsACString& aFolderURI);
  // May return NS_OK for a copy that has already failed, provided the failure was reported through
  // the listener. The caller reports the errors it does get back.
  nsresult StartFolderCopy(nsIFile* aFile, int32_t aMode, const nsACString& aURI);
  // False for an empty URI, for one that yields no folder or server, and when the server cannot be
  // asked.
  bool CanFileToFolder(const nsACString& aURI);
  nsresult FlushOutput();
  void CloseOutput();
  void RemoveTempFiles();
  // Status text of composeMsgs.properties, formatted with aArg when given.
  nsString Text(int32_t aKey, const nsAString* aArg = nullptr);
  void ShowStatus(int32_t aKey, const nsAString* aArg = nullptr);
  bool AskYesNo(const nsString& aText);

  nsMsgKey mMessageKey = nsMsgKey_None;
  nsCOMPtr<nsIMsgIdentity> mIdentity;
  // Used for posting news and written as X-Account-Key into queued, draft and template copies.
  nsCString mAccountKey;
  nsRefPtr<nsMsgComposeFields> mFields;
  // Source for SMTP, for news and for each folder copy. It must stay on disk until the last copy
  // file has been written, including a retry and the second FCC.
  nsCOMPtr<nsIFile> mMessageFile;
  nsCOMPtr<nsIOutputStream> mOutput;
  std::string mOutBuffer;
  int32_t mWarningSize = 0;
  bool mDontDeliver = false;
  int32_t mDeliverMode = 0;
  nsCOMPtr<nsIMsgDBHdr> mMsgToReplace;
  nsIDOMWindow* mParentWindow = nullptr;  // borrowed
  // Asked before mStatusFeedback when the SMTP step needs a feedback object. It is dropped before
  // a copy is retried, so code after that point must cope with null.
  nsCOMPtr<nsIMsgProgress> mProgress;
  nsCOMPtr<nsIMsgSendListener> mListener;
  nsCOMPtr<nsIMsgStatusFeedback> mStatusFeedback;
  // The delivery that can still be cancelled. SendDeliveryCallback clears it first thing, so a
  // finished URL is not cancelled later.
  nsCOMPtr<nsIRequest> mRunningRequest;
  // Set while a mail step is still due after the news post. FinishDelivery clears it before
  // starting that step.
  bool mSendMailAlso = false;
  nsCOMPtr<nsIFile> mReturnFile;
  nsCOMPtr<nsIFile> mHtmlFile;
  // The current copy file and the one before it. Starting another copy moves the first to the
  // second and deletes what the second held, so a file survives one further copy.
  nsCOMPtr<nsIFile> mCopyFile, mOldCopyFile;
  // Strong, and the copier holds the send in turn. NotifyListenerOnStopCopy breaks this cycle by
  // clearing the field; StartFolderCopy also compares it to learn whether its copy has already
  // ended.
  nsRefPtr<nsMsgSendCopier> mCopier;
  // Cleared before the second copy is written, so the end of that copy does not start it again.
  bool mNeedToPerformSecondFCC = false;
  nsCOMPtr<nsISupports> mEditor;
  std::string mBodyType, mBody, mOriginalHtml;
  std::unique_ptr<nsMsgAttachmentHandler> mPlainText;
  std::vector<std::unique_ptr<nsMsgAttachmentHandler>> mHandlers;
  std::vector<nsMsgAttachmentHandler*> mHandlerPointers;
  std::set<nsMsgAttachmentHandler*> mFetching;
  // A strong reference of the class's own type: while it points to this send, the send cannot be
  // destroyed, even if every outside holder lets go.
  nsRefPtr<nsMsgSend> mFetchGrip;
  uint32_t mPending = 0;
  nsresult mStatus = NS_OK;
  uint32_t mPreloadedCount = 0, mLocalCount = 0, mRemoteCount = 0;
  int32_t mEmbeddedCount = -1;
  bool mDigest = false;
  bool mSynchronous = false;
  bool mShowErrors = true;
  bool mAbortInProcess = false;
  bool mUseQuotedPrintable = false;
  bool mAssembling = false;
  // Checked by FinishDelivery after a failed mail start, so that Fail is not called again when the
  // flag is already set.
  bool mStopFailureSent = false;
  nsCOMPtr<nsISupports> mCryptoEncoder;
  nsCOMPtr<nsIStringBundle> mBundle;
  nsCOMPtr<nsIMsgSendErrorReport> mSendReport;
  nsCString mSmtpPassword;
  nsCString mLastErrorText;
  // Text that SmtpMapSendError supplies for a failed mail. When it is empty, FinishDelivery looks
  // a text up by the error code.
  nsString mDeliveryErrorText;
  std::unique_ptr<nsMsgOutgoingPart> mRelatedPart;
  struct EmbeddedObject {
    nsCOMPtr<nsIDOMElement> element;
    nsMsgAttachmentData record;
  };
  std::vector<EmbeddedObject> mEmbeddedObjects;
};

// Reports a delivery URL's start and stop to its send.
class nsMsgSendUrlListener final : public nsIUrlListener {
 public:
  nsMsgSendUrlListener(nsIMsgSend* aSend, bool aIsNews) : mSend(aSend), mIsNews(aIsNews) {}
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  // Gives up its reference to the send before reporting, so a repeated stop event finds no send
  // and does nothing.
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;

 private:
  ~nsMsgSendUrlListener() = default;
  // Keeps the send alive while the URL runs, even if the compose window has released it.
  nsCOMPtr<nsIMsgSend> mSend;
  bool mIsNews;
};

// Finds the folder a copy goes to and hands the copy file to the copy
// service.
class nsMsgSendCopier final : public nsIUrlListener {
 public:
  nsMsgSendCopier() = default;
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  // Reached when the folder first had to be created on an IMAP server. It then carries out the
  // copy that StartCopyOperation postponed.
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;

  // Either starts the copy at once or, when the folder is still being created, stores the
  // arguments and returns NS_OK. A folder that cannot be found gives an error chosen by the mode.
  nsresult StartCopyOperation(nsIMsgIdentity* aIdentity, nsIFile* aFile, int32_t aMode, nsMsgSend* aSend,
                              const nsACString& aFolderURI, nsIMsgDBHdr* aMsgToReplace);
  // Normally returns as soon as the copy service has accepted the file. For a draft going to IMAP
  // during shutdown it runs the event loop until the copy has ended.
  nsresult DoCopy(nsIFile* aFile, nsIMsgFolder* aFolder, nsIMsgDBHdr* aMsgToReplace, bool aIsDraft,
                  nsIMsgWindow* aWindow, nsMsgSend* aSend);
  nsIMsgFolder* DestinationFolder() const { return mDstFolder; }
  nsIFile* File() const { return mFile; }

 private:
  ~nsMsgSendCopier() = default;
  nsresult GetFolder(nsIMsgIdentity* aIdentity, int32_t aMode, nsIMsgFolder** aFolder, bool* aWait);
  // aWait comes back true when creation goes on in the background and the copy must wait for
  // OnStopRunningUrl.
  nsresult CreateIfMissing(nsIMsgFolder* aFolder, bool* aWait);

  nsCOMPtr<nsIFile> mFile;  // the send's copy file
  int32_t mMode = 0;
  // Together with mFile, mMsgToReplace, mIsDraft and mSend, this is what a postponed copy needs to
  // run later.
  nsCOMPtr<nsIMsgFolder> mDstFolder;
  nsCOMPtr<nsIMsgDBHdr> mMsgToReplace;
  bool mIsDraft = false;
  nsRefPtr<nsMsgSend> mSend;
  nsCString mSavePref;
};

// Carries the copy service's events back to the send.
class nsMsgSendCopyListener final : public nsIMsgCopyServiceListener {
 public:
  // Takes a strong reference, so the send outlives the copy even when nothing else holds it.
  // OnStopCopy releases it.
  explicit nsMsgSendCopyListener(nsMsgSend* aSend) : mSend(aSend) {}
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_DECL_NSIMSGCOPYSERVICELISTENER
  std::atomic<bool> mCopyInProgress{false};

 private:
  ~nsMsgSendCopyListener() = default;
  nsRefPtr<nsMsgSend> mSend;
};

// The folder URI of the identity's folder for the mode ("anyfolder://":
// the first folder with the mode's flag on the identity's servers).
nsresult FindCopyTargetFolder(nsIMsgIdentity* aIdentity, int32_t aMode, const nsACString& aURI,
                              nsIMsgFolder** aFolder);
// True for the "mailbox:" scheme in either letter case. WriteCopyFile uses the answer to decide
// whether the copy starts with mbox lines.
bool IsMailboxUri(const nsACString& aURI);

// The envelope recipients of To, CC and BCC: groups reduced to their
// members, separators single commas, quoting kept.
std::string StripGroupSyntax(const std::string& aList);
// aList of bare mailboxes, comma separated, to the form the SMTP URL
// carries: "%" and the bytes the URL would read escaped, so the URL gives
// back aList byte for byte. NS_MSG_INVALID_RECIPIENT (with aBad the
// mailbox) for a byte outside printable ASCII.
nsresult EscapeRecipientList(const std::string& aList, std::string& aEscaped, std::string& aBad);
// The "From - " line of an mbox message for the time aTime (local).
std::string MakeEnvelopeLine(time_t aTime);
// The lines put before a message copied into a folder.
std::string CopyFilePrefix(int32_t aMode, bool aMbox, const nsACString& aFolderURI, const nsACString& aIdentityKey,
                           const nsACString& aAccountKey, const char* aBcc, const char* aNewsUrl,
                           const char* aCharset, time_t aNow);
