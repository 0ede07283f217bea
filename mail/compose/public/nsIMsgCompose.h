// One compose window's model ("@zoduvid.ezu/messengercompose/compose;1"):
// the fields, identity, editor and send state of a composition; it builds
// the initial message (reply, forward, new), quotes the original, places
// the signature, checks the recipients and sends. The window's script
// drives it and hears back through state listeners. Main thread.
#pragma once
#include "nsIMsgSendListener.h"
#include "nsStringAPI.h"

class nsIComposeEditor;
class nsIDOMWindow;
class nsIMsgComposeFields;
class nsIMsgComposeParams;
class nsIMsgIdentity;
class nsIMsgProgress;
class nsIMsgSend;
class nsIMsgWindow;

#define NS_MSGCOMPOSE_CONTRACTID "@zoduvid.ezu/messengercompose/compose;1"
#define NS_MSGCOMPOSE_CID {0x4e5a9d20, 0x6b31, 0x4c7f, {0x8e, 0x02, 0x1d, 0x93, 0xa4, 0x5c, 0x77, 0x10}}
#define NS_MSGCOMPOSESENDLISTENER_CONTRACTID "@zoduvid.ezu/messengercompose/composesendlistener;1"

// What the session tells its window.
#define NS_IMSGCOMPOSESTATELISTENER_IID {0x4e5a9d21, 0x6b31, 0x4c7f, {0x8e, 0x02, 0x1d, 0x93, 0xa4, 0x5c, 0x77, 0x10}}
class nsIMsgComposeStateListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOMPOSESTATELISTENER_IID)
  NS_IMETHOD NotifyComposeFieldsReady() = 0;
  NS_IMETHOD ComposeProcessDone(nsresult aResult) = 0;
  NS_IMETHOD SaveInFolderDone(const char* aFolderURI) = 0;
  NS_IMETHOD NotifyComposeBodyReady() = 0;
};

namespace nsIMsgComposeNotifyType {
enum : int32_t { eComposeFieldsReady = 0, eComposeProcessDone = 1, eSaveInFolderDone = 2, eComposeBodyReady = 3 };
}

// The quoting of an original into the session: its recycling listener.
#define NS_IMSGCOMPOSERECYCLINGLISTENER_IID \
  {0x4e5a9d22, 0x6b31, 0x4c7f, {0x8e, 0x02, 0x1d, 0x93, 0xa4, 0x5c, 0x77, 0x10}}
class nsIMsgComposeRecyclingListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOMPOSERECYCLINGLISTENER_IID)
  NS_IMETHOD OnClose() = 0;
  NS_IMETHOD OnReopen(nsIMsgComposeParams* aParams) = 0;
};

#define NS_IMSGCOMPOSE_IID {0x4e5a9d23, 0x6b31, 0x4c7f, {0x8e, 0x02, 0x1d, 0x93, 0xa4, 0x5c, 0x77, 0x10}}
class nsIMsgCompose : public nsIMsgSendListener {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOMPOSE_IID)
  NS_IMETHOD Initialize(nsIDOMWindow* aWindow, nsIMsgComposeParams* aParams) = 0;
  NS_IMETHOD SetDocumentCharset(const char* aCharset) = 0;
  NS_IMETHOD RegisterStateListener(nsIMsgComposeStateListener* aListener) = 0;
  NS_IMETHOD UnregisterStateListener(nsIMsgComposeStateListener* aListener) = 0;
  NS_IMETHOD SendMsg(int32_t aDeliverMode, nsIMsgIdentity* aIdentity, const char* aAccountKey,
                     nsIMsgWindow* aMsgWindow, nsIMsgProgress* aProgress) = 0;
  NS_IMETHOD CloseWindow(PRBool aRecycle) = 0;
  NS_IMETHOD Abort() = 0;
  NS_IMETHOD QuoteMessage(const char* aMsgURI) = 0;
  NS_IMETHOD AttachmentPrettyName(const char* aURL, const char* aCharset, nsACString& aResult) = 0;
  // aNonHTML: NS_Alloc'ed, the addresses not wanting HTML.
  NS_IMETHOD CheckAndPopulateRecipients(PRBool aPopulateMailList, PRBool aReturnNonHTMLRecipients,
                                        PRUnichar** aNonHTML, uint32_t* aResult) = 0;
  NS_IMETHOD BodyConvertible(int32_t* aResult) = 0;
  NS_IMETHOD SetSignature(nsIMsgIdentity* aIdentity) = 0;
  NS_IMETHOD CheckCharsetConversion(nsIMsgIdentity* aIdentity, char** aFallbackCharset, PRBool* aResult) = 0;
  NS_IMETHOD GetMessageSend(nsIMsgSend** aResult) = 0;
  NS_IMETHOD GetEditor(nsIComposeEditor** aResult) = 0;
  NS_IMETHOD GetDomWindow(nsIDOMWindow** aResult) = 0;
  NS_IMETHOD GetCompFields(nsIMsgComposeFields** aResult) = 0;
  NS_IMETHOD GetComposeHTML(PRBool* aResult) = 0;
  NS_IMETHOD GetType(int32_t* aResult) = 0;
  NS_IMETHOD SetType(int32_t aType) = 0;
  NS_IMETHOD GetWrapLength(int32_t* aResult) = 0;
  NS_IMETHOD GetBodyModified(PRBool* aResult) = 0;
  NS_IMETHOD SetBodyModified(PRBool aModified) = 0;
  NS_IMETHOD InitEditor(nsIComposeEditor* aEditor, nsIDOMWindow* aContentWindow) = 0;
  NS_IMETHOD SetEditor(nsIComposeEditor* aEditor) = 0;
  NS_IMETHOD SetCiteReference(const nsAString& aReference) = 0;
  NS_IMETHOD GetSavedFolderURI(char** aResult) = 0;
  NS_IMETHOD SetSavedFolderURI(const char* aURI) = 0;
  NS_IMETHOD ProcessSignature(nsIMsgIdentity* aIdentity, PRBool aQuoted, nsAString& aSignature) = 0;
  NS_IMETHOD ProcessReplyFlags() = 0;
  NS_IMETHOD RememberQueuedDisposition() = 0;
  NS_IMETHOD ConvertAndLoadComposeWindow(const nsAString& aPrefix, const nsAString& aBody,
                                         const nsAString& aSignature, PRBool aQuoted, PRBool aHTML) = 0;
  NS_IMETHOD NotifyStateListeners(int32_t aNotifyType, nsresult aResult) = 0;
  NS_IMETHOD GetProgress(nsIMsgProgress** aResult) = 0;
  NS_IMETHOD BuildBodyMessageAndSignature() = 0;
  NS_IMETHOD QuoteOriginalMessage() = 0;
  NS_IMETHOD GetQuotingToFollow(PRBool* aResult) = 0;
  NS_IMETHOD GetRecyclingListener(nsIMsgComposeRecyclingListener** aResult) = 0;
  NS_IMETHOD SetRecyclingListener(nsIMsgComposeRecyclingListener* aListener) = 0;
  NS_IMETHOD GetSessionFlag(PRBool* aResult) = 0;
  NS_IMETHOD SetSessionFlag(PRBool aValue) = 0;
  NS_IMETHOD GetOriginalMsgURI(char** aResult) = 0;
  NS_IMETHOD GetDeleteDraft(PRBool* aResult) = 0;
  NS_IMETHOD SetDeleteDraft(PRBool aValue) = 0;
  NS_IMETHOD GetInsertingQuotedContent(PRBool* aResult) = 0;
  NS_IMETHOD SetInsertingQuotedContent(PRBool aValue) = 0;
  NS_IMETHOD AddMsgSendListener(nsIMsgSendListener* aListener) = 0;
  NS_IMETHOD RemoveMsgSendListener(nsIMsgSendListener* aListener) = 0;
};

// The per-send listener between the sender and the session.
#define NS_IMSGCOMPOSESENDLISTENER_IID \
  {0x4e5a9d24, 0x6b31, 0x4c7f, {0x8e, 0x02, 0x1d, 0x93, 0xa4, 0x5c, 0x77, 0x10}}
class nsIMsgComposeSendListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOMPOSESENDLISTENER_IID)
  NS_IMETHOD SetMsgCompose(nsIMsgCompose* aCompose) = 0;
  NS_IMETHOD SetDeliverMode(int32_t aMode) = 0;
};

// Status texts of the session (their numbers in composeMsgs.properties).
#define NS_MSG_CANCELLING nsresult(12555)
#define NS_MSG_FOLLOWUPTO_POSTER nsresult(12564)
#define NS_MSG_SEND_FAILED_STRING nsresult(12520)
