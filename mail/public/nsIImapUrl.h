// An IMAP URL: the action it runs, the sinks it reports to and the state of
// a message fetched through it. Declared here because the message display
// asks a channel's URL whether its message came with parts left out.
#pragma once

#include "nsISupports.h"

class nsIImapMailFolderSink;
class nsIImapMessageSink;
class nsIImapServerSink;
class nsIImapMockChannel;
class nsIImapProtocol;

typedef uint32_t nsImapAction;
typedef uint32_t nsImapState;
typedef int32_t nsImapContentModifiedType;

// Content-modified states.
namespace nsImapContentModifiedTypes {
enum : nsImapContentModifiedType {
  IMAP_CONTENT_NOT_MODIFIED = 0,
  IMAP_CONTENT_MODIFIED_VIEW_INLINE = 1,
  IMAP_CONTENT_MODIFIED_VIEW_AS_LINKS = 2,
  IMAP_CONTENT_FORCE_CONTENT_NOT_MODIFIED = 3,
};
}

#define NS_IIMAPURL_IID {0x23c6944d, 0x4d3b, 0x4918, {0xbe, 0xc0, 0xf6, 0x50, 0x6f, 0x08, 0xdb, 0xa8}}

class nsIImapUrl : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMAPURL_IID)
  NS_IMETHOD GetImapMailFolderSink(nsIImapMailFolderSink** aSink) = 0;
  NS_IMETHOD SetImapMailFolderSink(nsIImapMailFolderSink* aSink) = 0;
  NS_IMETHOD GetImapMessageSink(nsIImapMessageSink** aSink) = 0;
  NS_IMETHOD SetImapMessageSink(nsIImapMessageSink* aSink) = 0;
  NS_IMETHOD GetImapServerSink(nsIImapServerSink** aSink) = 0;
  NS_IMETHOD SetImapServerSink(nsIImapServerSink* aSink) = 0;
  NS_IMETHOD GetImapAction(nsImapAction* aAction) = 0;
  NS_IMETHOD SetImapAction(nsImapAction aAction) = 0;
  NS_IMETHOD GetRequiredImapState(nsImapState* aState) = 0;
  NS_IMETHOD GetImapPartToFetch(char** aPart) = 0;
  NS_IMETHOD GetCustomAttributeToFetch(char** aAttribute) = 0;
  NS_IMETHOD GetCustomAttributeResult(char** aResult) = 0;
  NS_IMETHOD SetCustomAttributeResult(const char* aResult) = 0;
  NS_IMETHOD GetCommand(char** aCommand) = 0;
  NS_IMETHOD GetCustomCommandResult(char** aResult) = 0;
  NS_IMETHOD SetCustomCommandResult(const char* aResult) = 0;
  NS_IMETHOD GetCustomAddFlags(char** aFlags) = 0;
  NS_IMETHOD GetCustomSubtractFlags(char** aFlags) = 0;
  NS_IMETHOD AllocateCanonicalPath(const char* aServerPath, char aDelimiter, char** aCanonicalPath) = 0;
  NS_IMETHOD AllocateServerPath(const char* aCanonicalPath, char aDelimiter, char** aServerPath) = 0;
  NS_IMETHOD CreateServerSourceFolderPathString(char** aResult) = 0;
  NS_IMETHOD CreateCanonicalSourceFolderPathString(char** aResult) = 0;
  NS_IMETHOD CreateServerDestinationFolderPathString(char** aResult) = 0;
  NS_IMETHOD AddOnlineDirectoryIfNecessary(const char* aName, char** aResult) = 0;
  NS_IMETHOD CreateSearchCriteriaString(char** aResult) = 0;
  NS_IMETHOD CreateListOfMessageIdsString(char** aResult) = 0;
  NS_IMETHOD MessageIdsAreUids(PRBool* aResult) = 0;
  NS_IMETHOD GetMsgFlags(uint16_t* aFlags) = 0;
  NS_IMETHOD GetNumBytesToFetch(int32_t* aBytes) = 0;
  NS_IMETHOD GetOnlineSubDirSeparator(char* aSeparator) = 0;
  NS_IMETHOD SetOnlineSubDirSeparator(char aSeparator) = 0;
  NS_IMETHOD GetAllowContentChange(PRBool* aAllow) = 0;
  NS_IMETHOD SetAllowContentChange(PRBool aAllow) = 0;
  NS_IMETHOD GetMimePartSelectorDetected(PRBool* aDetected) = 0;
  NS_IMETHOD SetMimePartSelectorDetected(PRBool aDetected) = 0;
  NS_IMETHOD GetContentModified(nsImapContentModifiedType* aModified) = 0;
  NS_IMETHOD SetContentModified(nsImapContentModifiedType aModified) = 0;
  NS_IMETHOD GetFetchPartsOnDemand(PRBool* aOnDemand) = 0;
  NS_IMETHOD SetFetchPartsOnDemand(PRBool aOnDemand) = 0;
  NS_IMETHOD GetMsgLoadingFromCache(PRBool* aFromCache) = 0;
  NS_IMETHOD SetMsgLoadingFromCache(PRBool aFromCache) = 0;
  NS_IMETHOD GetExternalLinkUrl(PRBool* aExternal) = 0;
  NS_IMETHOD SetExternalLinkUrl(PRBool aExternal) = 0;
  NS_IMETHOD GetValidUrl(PRBool* aValid) = 0;
  NS_IMETHOD SetValidUrl(PRBool aValid) = 0;
  NS_IMETHOD GetCopyState(nsISupports** aState) = 0;
  NS_IMETHOD SetCopyState(nsISupports* aState) = 0;
  NS_IMETHOD GetMockChannel(nsIImapMockChannel** aChannel) = 0;
  NS_IMETHOD SetMockChannel(nsIImapMockChannel* aChannel) = 0;
  NS_IMETHOD GetImapProtocol(nsIImapProtocol** aProtocol) = 0;
  NS_IMETHOD SetImapProtocol(nsIImapProtocol* aProtocol) = 0;
  NS_IMETHOD GetStoreOfflineOnFallback(PRBool* aStore) = 0;
  NS_IMETHOD SetStoreOfflineOnFallback(PRBool aStore) = 0;
  NS_IMETHOD GetRerunningUrl(PRBool* aRerunning) = 0;
  NS_IMETHOD SetRerunningUrl(PRBool aRerunning) = 0;
  // The sender whose messages this fetch shows with the flagged status
  // (an address, matched in the first "From: " line); empty for none.
  NS_IMETHOD GetFlaggedSender(char** aSender) = 0;
  NS_IMETHOD SetFlaggedSender(const char* aSender) = 0;
};
