// A news server as the NNTP protocol uses it: its settings and flag
// state, its group list and the connections it keeps.
#pragma once

#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgNewsFolder;
class nsIMsgWindow;
class nsILocalFile;
class nsINNTPProtocol;
class nsIURI;

#define NS_NNTPINCOMINGSERVER_CONTRACTID "@zoduvid.ezu/messenger/server;1?type=nntp"
#define NS_INNTPINCOMINGSERVER_IID {0x325e8bac, 0x7640, 0x4263, {0xa7, 0x35, 0x95, 0x81, 0x40, 0xdd, 0xa2, 0x0b}}

class nsINntpIncomingServer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INNTPINCOMINGSERVER_IID)
  NS_IMETHOD GetAlwaysAuthenticate(PRBool* aAlways) = 0;
  NS_IMETHOD SetPostingAllowed(PRBool aAllowed) = 0;
  // Whether the stored credentials have been accepted once.
  NS_IMETHOD GetFlagState(PRBool* aState) = 0;
  NS_IMETHOD SetFlagState(PRBool aState) = 0;
  NS_IMETHOD GetMaxArticles(int32_t* aMax) = 0;
  NS_IMETHOD AddNewsgroupToList(const char* aName) = 0;
  NS_IMETHOD FindGroup(const nsACString& aName, nsIMsgNewsFolder** aFolder) = 0;
  NS_IMETHOD ContainsNewsgroup(const nsACString& aName, PRBool* aContains) = 0;
  NS_IMETHOD SubscribeToNewsgroup(const nsACString& aName) = 0;
  NS_IMETHOD QueryExtension(const char* aExtension, PRBool* aHas) = 0;
  // Seconds since 1970 of the last full list; 0 when none.
  NS_IMETHOD GetLastUpdatedTime(uint32_t* aTime) = 0;
  NS_IMETHOD RemoveConnection(nsINNTPProtocol* aConnection) = 0;
  NS_IMETHOD GroupNotFound(nsIMsgWindow* aWindow, const nsAString& aName, PRBool aOpening) = 0;
  // The newsrc pass: how many groups need counts, the next of them (null
  // when none is left), and the counts a group's GROUP answer gave.
  NS_IMETHOD StartGroupCountsUpdate(int32_t* aTotal) = 0;
  NS_IMETHOD GetFirstGroupNeedingCounts(nsIMsgNewsFolder** aFolder) = 0;
  NS_IMETHOD DisplaySubscribedGroup(nsIMsgNewsFolder* aFolder, int32_t aFirst, int32_t aLast, int32_t aCount) = 0;
  // A free cached connection for aUrl, or a new one.
  NS_IMETHOD GetNntpConnection(nsIURI* aUrl, nsIMsgWindow* aWindow, nsINNTPProtocol** aConnection) = 0;
  // Closes every cached connection, then writes the newsrc when it changed.
  NS_IMETHOD CloseCachedConnections() = 0;

  // The newsrc: its file, the directory new ones go in, the subscribed
  // names it lists and whether it needs writing.
  NS_IMETHOD GetNewsrcFilePath(nsILocalFile** aFile) = 0;
  NS_IMETHOD SetNewsrcFilePath(nsILocalFile* aFile) = 0;
  NS_IMETHOD GetNewsrcRootPath(nsILocalFile** aDir) = 0;
  NS_IMETHOD SetNewsrcRootPath(nsILocalFile* aDir) = 0;
  NS_IMETHOD AddNewsgroup(const nsAString& aName) = 0;
  NS_IMETHOD RemoveNewsgroup(const nsAString& aName) = 0;
  NS_IMETHOD WriteNewsrcFile() = 0;
  NS_IMETHOD GetNewsrcHasChanged(PRBool* aChanged) = 0;
  NS_IMETHOD SetNewsrcHasChanged(PRBool aChanged) = 0;

  // Preferences of the server's branch.
  NS_IMETHOD GetNotifyOn(PRBool* aValue) = 0;
  NS_IMETHOD SetNotifyOn(PRBool aValue) = 0;
  NS_IMETHOD SetMaxArticles(int32_t aValue) = 0;
  NS_IMETHOD GetMarkOldRead(PRBool* aValue) = 0;
  NS_IMETHOD SetMarkOldRead(PRBool aValue) = 0;
  NS_IMETHOD GetAbbreviate(PRBool* aValue) = 0;
  NS_IMETHOD SetAbbreviate(PRBool aValue) = 0;
  NS_IMETHOD GetSingleSignon(PRBool* aValue) = 0;
  NS_IMETHOD SetSingleSignon(PRBool aValue) = 0;
  NS_IMETHOD SetAlwaysAuthenticate(PRBool aValue) = 0;
  NS_IMETHOD GetMaximumConnectionsNumber(int32_t* aValue) = 0;
  NS_IMETHOD SetMaximumConnectionsNumber(int32_t aValue) = 0;
  NS_IMETHOD GetCharset(nsACString& aCharset) = 0;
  NS_IMETHOD SetCharset(const nsACString& aCharset) = 0;
  NS_IMETHOD GetPostingAllowed(PRBool* aAllowed) = 0;

  // Server extensions; this client asks for none.
  NS_IMETHOD GetSupportsExtensions(PRBool* aValue) = 0;
  NS_IMETHOD SetSupportsExtensions(PRBool aValue) = 0;
  NS_IMETHOD AddExtension(const char* aExtension) = 0;
  NS_IMETHOD SetLastUpdatedTime(uint32_t aTime) = 0;
  NS_IMETHOD AddPropertyForGet(const char* aName, const char* aValue) = 0;
  NS_IMETHOD QueryPropertyForGet(const char* aName, nsACString& aValue) = 0;
  NS_IMETHOD AddSearchableGroup(const nsAString& aName) = 0;
  NS_IMETHOD QuerySearchableGroup(const nsAString& aName, PRBool* aValue) = 0;
  NS_IMETHOD AddSearchableHeader(const char* aHeader) = 0;
  NS_IMETHOD QuerySearchableHeader(const char* aHeader, PRBool* aValue) = 0;
  NS_IMETHOD GetFirstGroupNeedingExtraInfo(nsACString& aName) = 0;
  NS_IMETHOD SetGroupNeedsExtraInfo(const nsACString& aName, PRBool aNeeds) = 0;
  NS_IMETHOD SetPrettyNameForGroup(const nsACString& aName, const nsACString& aPrettyName) = 0;
};
