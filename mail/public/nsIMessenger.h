// The messenger of a mail window ("@zoduvid.ezu/messenger;1"): shows
// messages and URLs in the message pane, undoes and redoes through the
// window's transaction manager, keeps the navigation history of shown
// messages (pairs of message URI and folder URI, oldest first), saves
// messages and attachments, and detaches or deletes attachments.
#pragma once
#include <cstdint>
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIDOMWindow;
class nsILocalFile;
class nsIMsgDBHdr;
class nsIMsgIdentity;
class nsIMsgMessageService;
class nsIMsgWindow;
class nsITransactionManager;

#define NS_IMESSENGER_IID {0x1b44c6eb, 0x2c14, 0x470f, {0xaa, 0x5c, 0xbd, 0xdc, 0xe8, 0x9a, 0x4e, 0xcc}}
#define NS_MESSENGER_CONTRACTID "@zoduvid.ezu/messenger;1"

class nsIMessenger : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMESSENGER_IID)
  NS_IMETHOD SetDisplayCharset(const nsACString& aCharset) = 0;
  NS_IMETHOD GetTransactionManager(nsITransactionManager** aManager) = 0;
  NS_IMETHOD SetWindow(nsIDOMWindow* aWindow, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD OpenURL(const nsACString& aURL) = 0;
  NS_IMETHOD LoadURL(nsIDOMWindow* aWindow, const nsACString& aURL) = 0;
  NS_IMETHOD LaunchExternalURL(const nsACString& aURL) = 0;
  NS_IMETHOD CanUndo(PRBool* aResult) = 0;
  NS_IMETHOD CanRedo(PRBool* aResult) = 0;
  NS_IMETHOD GetUndoTransactionType(uint32_t* aType) = 0;
  NS_IMETHOD GetRedoTransactionType(uint32_t* aType) = 0;
  NS_IMETHOD Undo(nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD Redo(nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD SendUnsentMessages(nsIMsgIdentity* aIdentity, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD SetDocumentCharset(const nsACString& aCharset) = 0;
  NS_IMETHOD SaveAs(const nsACString& aURI, PRBool aAsFile, nsIMsgIdentity* aIdentity,
                    nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD OpenAttachment(const nsACString& aContentType, const nsACString& aURL, const nsACString& aDisplayName,
                            const nsACString& aMessageUri, PRBool aIsExternal) = 0;
  NS_IMETHOD SaveAttachment(const nsACString& aContentType, const nsACString& aURL, const nsACString& aDisplayName,
                            const nsACString& aMessageUri, PRBool aIsExternal) = 0;
  NS_IMETHOD SaveAllAttachments(uint32_t aCount, const char** aContentTypes, const char** aURLs,
                                const char** aDisplayNames, const char** aMessageUris) = 0;
  NS_IMETHOD SaveAttachmentToFile(nsILocalFile* aFile, const nsACString& aURL, const nsACString& aMessageUri,
                                  const nsACString& aContentType, nsISupports* aListener) = 0;
  NS_IMETHOD DetachAttachment(const char* aContentType, const char* aURL, const char* aDisplayName,
                              const char* aMessageUri, PRBool aSaveFirst, PRBool aWithoutWarning) = 0;
  NS_IMETHOD DetachAllAttachments(uint32_t aCount, const char** aContentTypes, const char** aURLs,
                                  const char** aDisplayNames, const char** aMessageUris, PRBool aSaveFirst,
                                  PRBool aWithoutWarning) = 0;
  NS_IMETHOD SaveAttachmentToFolder(const nsACString& aContentType, const nsACString& aURL,
                                    const nsACString& aDisplayName, const nsACString& aMessageUri,
                                    nsILocalFile* aDestFolder, nsILocalFile** aResult) = 0;
  NS_IMETHOD GetSendingUnsentMsgs(PRBool* aSending) = 0;
  NS_IMETHOD SetSendingUnsentMsgs(PRBool aSending) = 0;
  NS_IMETHOD GetLastDisplayedMessageUri(nsACString& aURI) = 0;
  NS_IMETHOD MessageServiceFromURI(const nsACString& aURI, nsIMsgMessageService** aService) = 0;
  NS_IMETHOD MsgHdrFromURI(const nsACString& aURI, nsIMsgDBHdr** aHdr) = 0;
  // aPos counts pairs from the current one (-1 the one before).
  NS_IMETHOD GetMsgUriAtNavigatePos(int32_t aPos, nsACString& aMsgURI) = 0;
  NS_IMETHOD GetFolderUriAtNavigatePos(int32_t aPos, nsACString& aFolderURI) = 0;
  // Positions count pairs from the oldest (0); -1 when the history is empty.
  NS_IMETHOD GetNavigatePos(int32_t* aPos) = 0;
  NS_IMETHOD SetNavigatePos(int32_t aPos) = 0;
  // The history flattened: message URI, folder URI, message URI, ... With
  // aHistory null only the position and count are given; otherwise the
  // array and its strings are the caller's (NS_Free each, then it).
  NS_IMETHOD GetNavigateHistory(int32_t* aPos, uint32_t* aCount, char*** aHistory) = 0;
};
