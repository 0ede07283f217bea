// The URL of a mail or news operation: its running state with the URL
// listeners told once at start and once at stop, the message window and
// status feedback it reports to, the server it belongs to, and the
// bookkeeping of the message display (MIME headers, memory cache).
#pragma once

#include "nsIURI.h"
#include "nsStringAPI.h"

class nsICacheEntryDescriptor;
class nsICacheSession;
class nsIFile;
class nsILoadGroup;
class nsIMimeHeaders;
class nsIMsgFolder;
class nsIMsgIncomingServer;
class nsIMsgSearchSession;
class nsIMsgStatusFeedback;
class nsIMsgWindow;
class nsIStreamListener;
class nsIUrlListener;

#define NS_IMSGMAILNEWSURL_IID {0x2fb327c2, 0x00a3, 0x4e3f, {0x8c, 0xd6, 0x93, 0xbe, 0xd4, 0x0b, 0xd6, 0x21}}

// A URL stopped because it was aborted; always passed on to listeners.
#define NS_MSG_ERROR_URL_ABORTED ((nsresult)0x8055001Bu)

class nsIMsgMailNewsUrl : public nsIURL {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGMAILNEWSURL_IID)
  NS_IMETHOD RegisterListener(nsIUrlListener* aListener) = 0;
  NS_IMETHOD UnRegisterListener(nsIUrlListener* aListener) = 0;
  NS_IMETHOD GetBaseURI(nsIURI** aBaseURI) = 0;
  NS_IMETHOD SetUrlState(PRBool aRunning, nsresult aStatus) = 0;
  NS_IMETHOD GetUrlState(PRBool* aRunning) = 0;
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) = 0;
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD SetFolder(nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) = 0;
  NS_IMETHOD SetStatusFeedback(nsIMsgStatusFeedback* aFeedback) = 0;
  NS_IMETHOD GetMsgWindow(nsIMsgWindow** aWindow) = 0;
  NS_IMETHOD SetMsgWindow(nsIMsgWindow* aWindow) = 0;
  NS_IMETHOD GetMimeHeaders(nsIMimeHeaders** aHeaders) = 0;
  NS_IMETHOD SetMimeHeaders(nsIMimeHeaders* aHeaders) = 0;
  NS_IMETHOD GetLoadGroup(nsILoadGroup** aLoadGroup) = 0;
  NS_IMETHOD GetSearchSession(nsIMsgSearchSession** aSession) = 0;
  NS_IMETHOD SetSearchSession(nsIMsgSearchSession* aSession) = 0;
  NS_IMETHOD GetUpdatingFolder(PRBool* aValue) = 0;
  NS_IMETHOD SetUpdatingFolder(PRBool aValue) = 0;
  NS_IMETHOD GetAddToMemoryCache(PRBool* aValue) = 0;
  NS_IMETHOD SetAddToMemoryCache(PRBool aValue) = 0;
  NS_IMETHOD GetMsgIsInLocalCache(PRBool* aValue) = 0;
  NS_IMETHOD SetMsgIsInLocalCache(PRBool aValue) = 0;
  NS_IMETHOD GetSuppressErrorMsgs(PRBool* aValue) = 0;
  NS_IMETHOD SetSuppressErrorMsgs(PRBool aValue) = 0;
  NS_IMETHOD GetMemCacheEntry(nsICacheEntryDescriptor** aEntry) = 0;
  NS_IMETHOD SetMemCacheEntry(nsICacheEntryDescriptor* aEntry) = 0;
  NS_IMETHOD GetCacheSession(nsICacheSession** aSession) = 0;
  NS_IMETHOD SetCacheSession(nsICacheSession* aSession) = 0;
  NS_IMETHOD CacheCacheEntry(nsICacheEntryDescriptor* aEntry) = 0;
  NS_IMETHOD RemoveCacheEntry(nsICacheEntryDescriptor* aEntry) = 0;
  NS_IMETHOD IsUrlType(uint32_t aType, PRBool* aResult) = 0;
  NS_IMETHOD GetSaveAsListener(PRBool aAddDummyEnvelope, nsIFile* aFile, nsIStreamListener** aListener) = 0;
  NS_IMETHOD GetHeldObject(nsISupports** aObject) = 0;
  NS_IMETHOD SetHeldObject(nsISupports* aObject) = 0;
};
