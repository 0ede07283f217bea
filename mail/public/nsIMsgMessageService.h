// A message service: "@zoduvid.ezu/messenger/messageservice;1?type="
// followed by the scheme of the message URI (mailbox-message, imap-message,
// news-message, ...). Turns message URIs into URLs and runs them. The
// services also answer nsIMsgMessageFetchPartService for single parts.
#pragma once

#include <cstdint>
#include "MailNewsTypes.h"
#include "nsISupports.h"

class nsIFile;
class nsIMsgDBHdr;
class nsIMsgFolder;
class nsIMsgSearchSession;
class nsIMsgWindow;
class nsIStreamListener;
class nsIURI;
class nsIUrlListener;

#define NS_IMSGMESSAGESERVICE_IID {0x4d11b37c, 0x7c14, 0x477f, {0xa3, 0xc0, 0x51, 0x7a, 0x2c, 0x33, 0xb9, 0xef}}
#define NS_MSGMESSAGESERVICE_CONTRACTID_PREFIX "@zoduvid.ezu/messenger/messageservice;1?type="

class nsIMsgMessageService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGMESSAGESERVICE_IID)
  NS_IMETHOD CopyMessage(const char* aSrcURI, nsIStreamListener* aCopyListener, PRBool aMoveMessage,
                         nsIUrlListener* aUrlListener, nsIMsgWindow* aMsgWindow, nsIURI** aURL) = 0;
  NS_IMETHOD CopyMessages(uint32_t aNumKeys, const nsMsgKey* aKeys, nsIMsgFolder* aSrcFolder,
                          nsIStreamListener* aCopyListener, PRBool aMoveMessage, nsIUrlListener* aUrlListener,
                          nsIMsgWindow* aMsgWindow, nsIURI** aURL) = 0;
  NS_IMETHOD DisplayMessage(const char* aMessageURI, nsISupports* aDisplayConsumer, nsIMsgWindow* aMsgWindow,
                            nsIUrlListener* aUrlListener, const char* aCharsetOverride, nsIURI** aURL) = 0;
  NS_IMETHOD OpenAttachment(const char* aContentType, const char* aFileName, const char* aUrl,
                            const char* aMessageUri, nsISupports* aDisplayConsumer, nsIMsgWindow* aMsgWindow,
                            nsIUrlListener* aUrlListener) = 0;
  NS_IMETHOD SaveMessageToDisk(const char* aMessageURI, nsIFile* aFile, PRBool aGenerateDummyEnvelope,
                               nsIUrlListener* aUrlListener, nsIURI** aURL, PRBool aCanonicalLineEnding,
                               nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD GetUrlForUri(const char* aMessageURI, nsIURI** aURL, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD DisplayMessageForPrinting(const char* aMessageURI, nsISupports* aDisplayConsumer,
                                       nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                       const char* aCharsetOverride, nsIURI** aURL) = 0;
  NS_IMETHOD Search(nsIMsgSearchSession* aSearchSession, nsIMsgWindow* aMsgWindow, nsIMsgFolder* aMsgFolder,
                    const char* aSearchUri) = 0;
  NS_IMETHOD StreamMessage(const char* aMessageURI, nsISupports* aConsumer, nsIMsgWindow* aMsgWindow,
                           nsIUrlListener* aUrlListener, PRBool aConvertData, const char* aAdditionalHeader,
                           nsIURI** aURL) = 0;
  NS_IMETHOD MessageURIToMsgHdr(const char* aURI, nsIMsgDBHdr** aHdr) = 0;
};
