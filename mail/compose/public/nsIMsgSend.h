// The message sender ("@zoduvid.ezu/messengercompose/send;1"): one
// composed message turned into a MIME file, delivered by SMTP and/or news
// or saved as a draft, template or queued message, then copied into a
// folder. One object per message; main thread.
#pragma once
#include <cstdint>
#include <string>
#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsIMsgProgress.h"
#include "nsStringAPI.h"

#define NS_IMSGSEND_IID {0x435ad670, 0x33e0, 0x4759, {0x96, 0xc5, 0x77, 0x2b, 0x6b, 0x62, 0x27, 0x6b}}
#define NS_MSGSEND_CID {0x935284e0, 0x753b, 0x11d2, {0xa4, 0x73, 0x00, 0x60, 0xb0, 0xeb, 0x39, 0xb5}}
#define NS_MSGSEND_CONTRACTID "@zoduvid.ezu/messengercompose/send;1"


class nsIDOMWindow;
class nsIFile;
class nsIMsgComposeFields;
class nsIMsgDBHdr;
class nsIMsgIdentity;
class nsIMsgSendErrorReport;
class nsIMsgSendListener;
class nsIMsgStatusFeedback;
class nsIMsgWindow;
class nsIOutputStream;
class nsIPrompt;
class nsIRequest;
class nsIURI;
class nsMsgAttachmentHandler;


// An attachment the caller names by URL. A list ends at the first entry
// with an empty url.
struct nsMsgAttachmentData {
  std::string url;
  std::string desiredType, realType, realEncoding, realName, description, xMacType, xMacCreator;
};

// A file the caller has already fetched (a draft's parts). A list ends at
// the first entry with an empty origUrl.
struct nsMsgAttachedFile {
  std::string origUrl;
  nsIFile* file = nullptr;  // borrowed
  std::string type, encoding, description, xMacType, xMacCreator, realName;
  uint32_t sizeOfFile = 0, unprintableCount = 0, highbitCount = 0, ctlCount = 0, nullCount = 0, maxLineLength = 0;
};

class nsIMsgSend : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSEND_IID)
  // aEditor: the compose window's HTML editor, or null for a body in
  // aBody. aRelatedPart is not read.
  NS_IMETHOD CreateAndSendMessage(nsISupports* aEditor, nsIMsgIdentity* aIdentity, const char* aAccountKey,
                                  nsIMsgComposeFields* aFields, PRBool aDigest, PRBool aDontDeliver,
                                  int32_t aMode, nsIMsgDBHdr* aMsgToReplace, const char* aBodyType,
                                  const char* aBody, uint32_t aBodyLength, const nsMsgAttachmentData* aAttachments,
                                  const nsMsgAttachedFile* aPreloaded, void* aRelatedPart, nsIDOMWindow* aParent,
                                  nsIMsgProgress* aProgress, nsIMsgSendListener* aListener,
                                  const char* aPassword, const nsACString& aOriginalMsgURI,
                                  int32_t aComposeType) = 0;
  NS_IMETHOD SendMessageFile(nsIMsgIdentity* aIdentity, const char* aAccountKey, nsIMsgComposeFields* aFields,
                             nsIFile* aFile, PRBool aDeleteWhenDone, PRBool aDigest, int32_t aMode,
                             nsIMsgDBHdr* aMsgToReplace, nsIMsgSendListener* aListener,
                             nsIMsgStatusFeedback* aStatusFeedback, const char* aPassword) = 0;
  NS_IMETHOD Abort() = 0;
  NS_IMETHOD Fail(nsresult aFailureCode, const PRUnichar* aErrorMsg, nsresult* aResult) = 0;
  NS_IMETHOD SetGUINotificationState(PRBool aShowErrors) = 0;
  NS_IMETHOD BeginCryptoEncapsulation() = 0;
  NS_IMETHOD GetSendReport(nsIMsgSendErrorReport** aReport) = 0;
  NS_IMETHOD NotifyListenerOnStartSending(const char* aMsgID, uint32_t aMsgSize) = 0;
  NS_IMETHOD NotifyListenerOnProgress(const char* aMsgID, uint32_t aProgress, uint32_t aProgressMax) = 0;
  NS_IMETHOD NotifyListenerOnStatus(const char* aMsgID, const PRUnichar* aMsg) = 0;
  NS_IMETHOD NotifyListenerOnStopSending(const char* aMsgID, nsresult aStatus, const PRUnichar* aMsg,
                                         nsIFile* aReturnFile) = 0;
  NS_IMETHOD DeliverAsMailExit(nsIURI* aUrl, nsresult aExitCode) = 0;
  NS_IMETHOD DeliverAsNewsExit(nsIURI* aUrl, nsresult aExitCode) = 0;
  NS_IMETHOD SendDeliveryCallback(nsIURI* aUrl, PRBool aIsNews, nsresult aExitCode) = 0;
  NS_IMETHOD NotifyListenerOnStartCopy() = 0;
  NS_IMETHOD NotifyListenerOnProgressCopy(uint32_t aProgress, uint32_t aProgressMax) = 0;
  NS_IMETHOD NotifyListenerOnStopCopy(nsresult aStatus) = 0;
  NS_IMETHOD GetMessageId(nsACString& aMessageId) = 0;
  NS_IMETHOD GetMessageKey(nsMsgKey* aKey) = 0;
  NS_IMETHOD SetMessageKey(nsMsgKey aKey) = 0;
  NS_IMETHOD GetDefaultPrompt(nsIPrompt** aPrompt) = 0;
  NS_IMETHOD GatherMimeAttachments() = 0;
  NS_IMETHOD GetSynchronousFlag(PRBool* aValue) = 0;
  // The sender's own array (aCount entries); valid while the sender lives.
  NS_IMETHOD GetAttachmentHandlers(nsMsgAttachmentHandler*** aHandlers) = 0;
  NS_IMETHOD GetAttachmentCount(uint32_t* aCount) = 0;
  NS_IMETHOD GetPendingAttachmentCount(uint32_t* aCount) = 0;
  NS_IMETHOD SetPendingAttachmentCount(uint32_t aCount) = 0;
  NS_IMETHOD GetDeliveryMode(int32_t* aMode) = 0;
  NS_IMETHOD GetProgress(nsIMsgProgress** aProgress) = 0;
  NS_IMETHOD GetOutputStream(nsIOutputStream** aStream) = 0;
  NS_IMETHOD GetRunningRequest(nsIRequest** aRequest) = 0;
  NS_IMETHOD SetRunningRequest(nsIRequest* aRequest) = 0;
  NS_IMETHOD GetStatus(nsresult* aStatus) = 0;
  NS_IMETHOD SetStatus(nsresult aStatus) = 0;
  NS_IMETHOD GetCryptoEncoder(nsISupports** aEncoder) = 0;
  NS_IMETHOD SetCryptoEncoder(nsISupports* aEncoder) = 0;
};

// Result codes of the sender (the low 16 bits number their texts in
// composeMsgs.properties).
#define NS_MSG_SEND_UNABLE_TO_OPEN_FILE nsresult(0x805530D4u)
#define NS_MSG_SEND_UNABLE_TO_OPEN_TMP_FILE nsresult(0x805530D5u)
#define NS_MSG_UNABLE_TO_SAVE_TEMPLATE nsresult(0x805530D6u)
#define NS_MSG_UNABLE_TO_SAVE_DRAFT nsresult(0x805530D7u)
#define NS_MSG_COULDNT_OPEN_FCC_FOLDER nsresult(0x805530DAu)
#define NS_MSG_SEND_ERROR_WRITING_FILE nsresult(0x805530E0u)
#define NS_MSG_POST_FAILED nsresult(0x805530E6u)
#define NS_MSG_UNABLE_TO_SEND_LATER nsresult(0x805530EDu)
#define NS_MSG_ERROR_ATTACHING_FILE nsresult(0x8055311Au)
#define NS_MSG_EMBEDDED_OBJECT_FAILED nsresult(0x805530F3u)
// A recipient's mailbox holds a byte the SMTP envelope cannot carry.
#define NS_MSG_INVALID_RECIPIENT nsresult(0x80553140u)
