// The base of every mail and news URL: a standard URL inside for nsIURI
// and nsIURL, plus the running state, URL listeners, message window and
// status feedback of the operation the URL stands for.
#pragma once

#include <string_view>
#include <vector>

#include "nsCOMPtr.h"
#include "nsICacheService.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIUrlListenerManager.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

// Joins an address and a running operation in one object. The nsIURI and nsIURL methods deal with
// the address, for which m_baseURL holds the parsed form, while the rest carry what the operation
// needs: listeners, window, feedback and cache entries. Listeners are registered first,
// SetUrlState then reports start and stop, and after the stop no more are taken. Windows and
// feedback are held weakly, so they can vanish while the URL runs.
class nsMsgMailNewsUrl : public nsIMsgMailNewsUrl {
 public:
  nsMsgMailNewsUrl();

  NS_DECL_ISUPPORTS

  // nsIURI
  NS_IMETHOD GetSpec(nsACString& aSpec) override;
  // Replaces the whole address, and with it the text from which the server is looked up, so a URL
  // given a new spec may belong to another server.
  NS_IMETHOD SetSpec(const nsACString& aSpec) override;
  NS_IMETHOD GetPrePath(nsACString& aPrePath) override;
  NS_IMETHOD GetScheme(nsACString& aScheme) override;
  NS_IMETHOD SetScheme(const nsACString& aScheme) override;
  NS_IMETHOD GetUserPass(nsACString& aUserPass) override;
  NS_IMETHOD SetUserPass(const nsACString& aUserPass) override;
  NS_IMETHOD GetUsername(nsACString& aUsername) override;
  NS_IMETHOD SetUsername(const nsACString& aUsername) override;
  NS_IMETHOD GetPassword(nsACString& aPassword) override;
  NS_IMETHOD SetPassword(const nsACString& aPassword) override;
  NS_IMETHOD GetHostPort(nsACString& aHostPort) override;
  NS_IMETHOD SetHostPort(const nsACString& aHostPort) override;
  NS_IMETHOD GetHost(nsACString& aHost) override;
  NS_IMETHOD SetHost(const nsACString& aHost) override;
  NS_IMETHOD GetPort(int32_t* aPort) override;
  NS_IMETHOD SetPort(int32_t aPort) override;
  NS_IMETHOD GetPath(nsACString& aPath) override;
  NS_IMETHOD SetPath(const nsACString& aPath) override;
  NS_IMETHOD Equals(nsIURI* aOther, PRBool* aResult) override;
  NS_IMETHOD SchemeIs(const char* aScheme, PRBool* aResult) override;
  NS_IMETHOD Clone(nsIURI** aResult) override;
  NS_IMETHOD Resolve(const nsACString& aRelativePath, nsACString& aResult) override;
  NS_IMETHOD GetAsciiSpec(nsACString& aSpec) override;
  NS_IMETHOD GetAsciiHost(nsACString& aHost) override;
  NS_IMETHOD GetOriginCharset(nsACString& aCharset) override;

  // nsIURL
  NS_IMETHOD GetFilePath(nsACString& aFilePath) override;
  NS_IMETHOD SetFilePath(const nsACString& aFilePath) override;
  NS_IMETHOD GetParam(nsACString& aParam) override;
  NS_IMETHOD SetParam(const nsACString& aParam) override;
  NS_IMETHOD GetQuery(nsACString& aQuery) override;
  NS_IMETHOD SetQuery(const nsACString& aQuery) override;
  NS_IMETHOD GetRef(nsACString& aRef) override;
  NS_IMETHOD SetRef(const nsACString& aRef) override;
  NS_IMETHOD GetDirectory(nsACString& aDirectory) override;
  NS_IMETHOD SetDirectory(const nsACString& aDirectory) override;
  NS_IMETHOD GetFileName(nsACString& aFileName) override;
  NS_IMETHOD SetFileName(const nsACString& aFileName) override;
  NS_IMETHOD GetFileBaseName(nsACString& aFileBaseName) override;
  NS_IMETHOD SetFileBaseName(const nsACString& aFileBaseName) override;
  NS_IMETHOD GetFileExtension(nsACString& aFileExtension) override;
  NS_IMETHOD SetFileExtension(const nsACString& aFileExtension) override;
  NS_IMETHOD GetCommonBaseSpec(nsIURI* aURIToCompare, nsACString& aResult) override;
  NS_IMETHOD GetRelativeSpec(nsIURI* aURIToCompare, nsACString& aResult) override;

  // nsIMsgMailNewsUrl
  NS_IMETHOD RegisterListener(nsIUrlListener* aListener) override;
  NS_IMETHOD UnRegisterListener(nsIUrlListener* aListener) override;
  NS_IMETHOD GetBaseURI(nsIURI** aBaseURI) override;
  // The stop is final for listeners: once they have been told, m_listenersDone is set and later
  // registrations are not taken. Anyone who needs the result has to register before the operation
  // can end.
  NS_IMETHOD SetUrlState(PRBool aRunning, nsresult aStatus) override;
  NS_IMETHOD GetUrlState(PRBool* aRunning) override;
  // No member holds the server. It is looked up from the spec in the form ServerLookupURI gives,
  // where a "pop" scheme is read as "pop3", so the answer depends on the current spec and on the
  // accounts that exist.
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override;
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD SetFolder(nsIMsgFolder* aFolder) override;
  // The feedback object is held weakly, so this can find nothing even after a successful
  // SetStatusFeedback. Check the pointer as well as the result.
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) override;
  NS_IMETHOD SetStatusFeedback(nsIMsgStatusFeedback* aFeedback) override;
  NS_IMETHOD GetMsgWindow(nsIMsgWindow** aWindow) override;
  NS_IMETHOD SetMsgWindow(nsIMsgWindow* aWindow) override;
  NS_IMETHOD GetMimeHeaders(nsIMimeHeaders** aHeaders) override;
  NS_IMETHOD SetMimeHeaders(nsIMimeHeaders* aHeaders) override;
  // Has no matching setter in this class, so m_loadGroupWeak has to be filled from inside the
  // class or a subclass.
  NS_IMETHOD GetLoadGroup(nsILoadGroup** aLoadGroup) override;
  NS_IMETHOD GetSearchSession(nsIMsgSearchSession** aSession) override;
  NS_IMETHOD SetSearchSession(nsIMsgSearchSession* aSession) override;
  NS_IMETHOD GetUpdatingFolder(PRBool* aValue) override;
  NS_IMETHOD SetUpdatingFolder(PRBool aValue) override;
  NS_IMETHOD GetAddToMemoryCache(PRBool* aValue) override;
  NS_IMETHOD SetAddToMemoryCache(PRBool aValue) override;
  NS_IMETHOD GetMsgIsInLocalCache(PRBool* aValue) override;
  NS_IMETHOD SetMsgIsInLocalCache(PRBool aValue) override;
  NS_IMETHOD GetSuppressErrorMsgs(PRBool* aValue) override;
  NS_IMETHOD SetSuppressErrorMsgs(PRBool aValue) override;
  NS_IMETHOD GetMemCacheEntry(nsICacheEntryDescriptor** aEntry) override;
  NS_IMETHOD SetMemCacheEntry(nsICacheEntryDescriptor* aEntry) override;
  NS_IMETHOD GetCacheSession(nsICacheSession** aSession) override;
  NS_IMETHOD SetCacheSession(nsICacheSession* aSession) override;
  // Works with the list m_cacheEntries, not with the single m_memCacheEntry that SetMemCacheEntry
  // sets. An entry added here stays referenced until it is removed or the URL goes away.
  NS_IMETHOD CacheCacheEntry(nsICacheEntryDescriptor* aEntry) override;
  NS_IMETHOD RemoveCacheEntry(nsICacheEntryDescriptor* aEntry) override;
  NS_IMETHOD IsUrlType(uint32_t aType, PRBool* aResult) override;
  NS_IMETHOD GetSaveAsListener(PRBool aAddDummyEnvelope, nsIFile* aFile, nsIStreamListener** aListener) override;
  NS_IMETHOD GetHeldObject(nsISupports** aObject) override;
  NS_IMETHOD SetHeldObject(nsISupports* aObject) override;

  // The spec the server is looked up by: this URL's spec with "pop" read
  // as "pop3" and "news" as "nntp".
  static nsresult ServerLookupURI(const nsACString& aSpec, nsIURI** aResult);
  // Where aKey (lower-case ASCII) first stands in aText from aFrom on,
  // in any case; npos when nowhere. Query keys are matched this way.
  static size_t FindKey(std::string_view aText, std::string_view aKey, size_t aFrom = 0);

 protected:
  // Protected because the URL is reference counted: it ends with the last Release, which also lets
  // go of the cache entries and the held object.
  virtual ~nsMsgMailNewsUrl();

  // Typed as nsIURL rather than nsIURI, so the file path, query and ref are within reach without a
  // QueryInterface.
  nsCOMPtr<nsIURL> m_baseURL;
  // Weak, as are the window and load group below, so a running URL does not keep a closed window
  // alive. Resolve the reference at each use and expect null once the target is gone.
  nsCOMPtr<nsIWeakReference> m_statusFeedbackWeak;
  nsCOMPtr<nsIWeakReference> m_msgWindowWeak;
  nsCOMPtr<nsIWeakReference> m_loadGroupWeak;
  // Kept as nsISupports: their interfaces belong to the MIME and search
  // parts, which this layer does not see.
  nsCOMPtr<nsISupports> mMimeHeaders;
  // Stored as nsISupports, so getting the session back takes a QueryInterface. A static_cast to
  // the session interface could yield a wrong pointer.
  nsCOMPtr<nsISupports> m_searchSession;
  nsCOMPtr<nsICacheEntryDescriptor> m_memCacheEntry;
  // The only cache session member in the class, so it is the one behind GetCacheSession and
  // SetCacheSession despite the different name.
  nsCOMPtr<nsICacheSession> m_imageCacheSession;
  // Each element owns a reference, so erasing it from the vector is enough to release the entry;
  // an extra Release would be one too many.
  std::vector<nsCOMPtr<nsICacheEntryDescriptor>> m_cacheEntries;
  // Tied to the life of the URL. If the held object refers strongly back to the URL, both stay
  // alive until SetHeldObject is called with null.
  nsCOMPtr<nsISupports> m_heldObject;
  // False both before the start and after the end; m_listenersDone tells the two apart. As a bool
  // it turns any nonzero PRBool into true, so a 2 passed in reads back as 1.
  bool m_runningUrl = false;
  bool m_updatingFolder = false;
  bool m_addContentToCache = false;
  bool m_msgIsInLocalCache = false;
  bool m_suppressErrorMsgs = false;
  // No setter is declared for it here, so the class itself or a subclass has to fill it; it starts
  // empty.
  nsCString mAttachmentFileName;
  nsCOMPtr<nsIUrlListenerManager> m_urlListeners;  // made with the first listener
  bool m_listenersDone = false;                     // stopped: told its listeners, takes no more
};
