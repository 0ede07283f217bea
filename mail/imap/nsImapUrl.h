// The request object of every IMAP operation: "imap://user@host:port/"
// followed by an action keyword and its fields separated by ">". Setting
// the text parses it into an action code and its arguments; a text that
// lacks a field, or smuggles CR, LF or NUL into one, or gives message ids
// that are not a sequence set, is kept but marked invalid and never runs.
// Made and set up on the main thread; the connection thread reads it
// while it runs, under the URL's monitor for the strings both may touch.
#pragma once
#include <mutex>
#include <string>
#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIImapUrl.h"
#include "nsIMsgI18NUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIWeakReference.h"
#include "nsMsgMailNewsUrl.h"

#define NS_IMAPURL_CLASSNAME "IMAP URL"
#define NS_IMAPURL_CID {0x21a89611, 0xdc0d, 0x11d2, {0x80, 0x6c, 0x00, 0x60, 0x08, 0x12, 0x8c, 0x4e}}

// Action codes; bit 0x10000000 asks for the folder to be selected.
namespace nsImapActions {
enum : nsImapAction {
  kTest = 1,
  kCreateFolder = 5,
  kDeleteFolder = 6,
  kRenameFolder = 7,
  kMoveFolderHierarchy = 8,
  kLsubFolders = 9,
  kGetMailAccountUrl = 10,
  kDiscoverChildrenUrl = 11,
  kDiscoverAllBoxesUrl = 13,
  kDiscoverAllAndSubscribedBoxesUrl = 14,
  kAppendMsgFromFile = 15,
  kSubscribe = 16,
  kUnsubscribe = 17,
  kRefreshACL = 18,
  kRefreshAllACLs = 19,
  kListFolder = 20,
  kUpgradeToSubscription = 21,
  kFolderStatus = 22,
  kRefreshFolderUrls = 23,
  kEnsureExistsFolder = 24,
  kOfflineToOnlineCopy = 25,
  kOfflineToOnlineMove = 26,
  kSelectFolder = 0x10000002,
  kLiteSelectFolder = 0x10000003,
  kExpungeFolder = 0x10000004,
  kMsgFetch = 0x10000018,
  kMsgHeader = 0x10000019,
  kSearch = 0x1000001a,
  kDeleteMsg = 0x1000001b,
  kDeleteAllMsgs = 0x1000001c,
  kAddMsgFlags = 0x1000001d,
  kSubtractMsgFlags = 0x1000001e,
  kSetMsgFlags = 0x1000001f,
  kOnlineCopy = 0x10000020,
  kOnlineMove = 0x10000021,
  kOnlineToOfflineCopy = 0x10000022,
  kOnlineToOfflineMove = 0x10000023,
  kMsgPreview = 0x10000024,
  kBiff = 0x10000026,
  kSelectNoopFolder = 0x10000027,
  kAppendDraftFromFile = 0x10000028,
  kUidExpunge = 0x10000029,
  kSaveMessageToDisk = 0x10000030,
  kOpenMimePart = 0x10000031,
  kDownloadForOffline = 0x10000032,
  kDeleteFolderAndMsgs = 0x10000033,
  kUserDefinedMsgCommand = 0x10000034,
  kFetchCustomMsgAttribute = 0x10000035,
  kMsgFetchPeek = 0x10000036,
  kMsgStoreCustomKeywords = 0x10000037,
};
}

class nsImapUrl final : public nsMsgMailNewsUrl, public nsIImapUrl, public nsIMsgMessageUrl, public nsIMsgI18NUrl {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsImapUrl();

  // nsIURI / nsIURL overrides
  NS_IMETHOD SetSpec(const nsACString& aSpec) override;
  NS_IMETHOD SetQuery(const nsACString& aQuery) override;
  NS_IMETHOD Clone(nsIURI** aResult) override;
  // nsIMsgMailNewsUrl overrides
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD SetFolder(nsIMsgFolder* aFolder) override;
  NS_IMETHOD IsUrlType(uint32_t aType, PRBool* aResult) override;

  // nsIImapUrl
  NS_IMETHOD GetImapMailFolderSink(nsIImapMailFolderSink** aSink) override;
  NS_IMETHOD SetImapMailFolderSink(nsIImapMailFolderSink* aSink) override;
  NS_IMETHOD GetImapMessageSink(nsIImapMessageSink** aSink) override;
  NS_IMETHOD SetImapMessageSink(nsIImapMessageSink* aSink) override;
  NS_IMETHOD GetImapServerSink(nsIImapServerSink** aSink) override;
  NS_IMETHOD SetImapServerSink(nsIImapServerSink* aSink) override;
  NS_IMETHOD GetImapAction(nsImapAction* aAction) override;
  NS_IMETHOD SetImapAction(nsImapAction aAction) override;
  NS_IMETHOD GetRequiredImapState(nsImapState* aState) override;
  NS_IMETHOD GetImapPartToFetch(char** aPart) override;
  NS_IMETHOD GetCustomAttributeToFetch(char** aAttribute) override;
  NS_IMETHOD GetCustomAttributeResult(char** aResult) override;
  NS_IMETHOD SetCustomAttributeResult(const char* aResult) override;
  NS_IMETHOD GetCommand(char** aCommand) override;
  NS_IMETHOD GetCustomCommandResult(char** aResult) override;
  NS_IMETHOD SetCustomCommandResult(const char* aResult) override;
  NS_IMETHOD GetCustomAddFlags(char** aFlags) override;
  NS_IMETHOD GetCustomSubtractFlags(char** aFlags) override;
  NS_IMETHOD AllocateCanonicalPath(const char* aServerPath, char aDelimiter, char** aCanonicalPath) override;
  NS_IMETHOD AllocateServerPath(const char* aCanonicalPath, char aDelimiter, char** aServerPath) override;
  NS_IMETHOD CreateServerSourceFolderPathString(char** aResult) override;
  NS_IMETHOD CreateCanonicalSourceFolderPathString(char** aResult) override;
  NS_IMETHOD CreateServerDestinationFolderPathString(char** aResult) override;
  NS_IMETHOD AddOnlineDirectoryIfNecessary(const char* aName, char** aResult) override;
  NS_IMETHOD CreateSearchCriteriaString(char** aResult) override;
  NS_IMETHOD CreateListOfMessageIdsString(char** aResult) override;
  NS_IMETHOD MessageIdsAreUids(PRBool* aResult) override;
  NS_IMETHOD GetMsgFlags(uint16_t* aFlags) override;
  NS_IMETHOD GetNumBytesToFetch(int32_t* aBytes) override;
  NS_IMETHOD GetOnlineSubDirSeparator(char* aSeparator) override;
  NS_IMETHOD SetOnlineSubDirSeparator(char aSeparator) override;
  NS_IMETHOD GetAllowContentChange(PRBool* aAllow) override;
  NS_IMETHOD SetAllowContentChange(PRBool aAllow) override;
  NS_IMETHOD GetMimePartSelectorDetected(PRBool* aDetected) override;
  NS_IMETHOD SetMimePartSelectorDetected(PRBool aDetected) override;
  NS_IMETHOD GetContentModified(nsImapContentModifiedType* aModified) override;
  NS_IMETHOD SetContentModified(nsImapContentModifiedType aModified) override;
  NS_IMETHOD GetFetchPartsOnDemand(PRBool* aOnDemand) override;
  NS_IMETHOD SetFetchPartsOnDemand(PRBool aOnDemand) override;
  NS_IMETHOD GetMsgLoadingFromCache(PRBool* aFromCache) override;
  NS_IMETHOD SetMsgLoadingFromCache(PRBool aFromCache) override;
  NS_IMETHOD GetExternalLinkUrl(PRBool* aExternal) override;
  NS_IMETHOD SetExternalLinkUrl(PRBool aExternal) override;
  NS_IMETHOD GetValidUrl(PRBool* aValid) override;
  NS_IMETHOD SetValidUrl(PRBool aValid) override;
  NS_IMETHOD GetCopyState(nsISupports** aState) override;
  NS_IMETHOD SetCopyState(nsISupports* aState) override;
  NS_IMETHOD GetMockChannel(nsIImapMockChannel** aChannel) override;
  NS_IMETHOD SetMockChannel(nsIImapMockChannel* aChannel) override;
  NS_IMETHOD GetImapProtocol(nsIImapProtocol** aProtocol) override;
  NS_IMETHOD SetImapProtocol(nsIImapProtocol* aProtocol) override;
  NS_IMETHOD GetStoreOfflineOnFallback(PRBool* aStore) override;
  NS_IMETHOD SetStoreOfflineOnFallback(PRBool aStore) override;
  NS_IMETHOD GetRerunningUrl(PRBool* aRerunning) override;
  NS_IMETHOD SetRerunningUrl(PRBool aRerunning) override;

  // nsIMsgMessageUrl
  NS_IMETHOD GetUri(nsACString& aUri) override;
  NS_IMETHOD SetUri(const nsACString& aUri) override;
  NS_IMETHOD GetMessageFile(nsIFile** aFile) override;
  NS_IMETHOD SetMessageFile(nsIFile* aFile) override;
  NS_IMETHOD GetAddDummyEnvelope(PRBool* aValue) override;
  NS_IMETHOD SetAddDummyEnvelope(PRBool aValue) override;
  NS_IMETHOD GetCanonicalLineEnding(PRBool* aValue) override;
  NS_IMETHOD SetCanonicalLineEnding(PRBool aValue) override;
  NS_IMETHOD GetOriginalSpec(nsACString& aSpec) override;
  NS_IMETHOD SetOriginalSpec(const nsACString& aSpec) override;
  NS_IMETHOD GetMessageHeader(nsIMsgDBHdr** aHdr) override;

  // nsIMsgI18NUrl
  NS_IMETHOD GetFolderCharset(nsACString& aCharset) override;
  NS_IMETHOD GetFolderCharsetOverride(PRBool* aOverride) override;
  NS_IMETHOD GetCharsetOverRide(nsACString& aCharset) override;
  NS_IMETHOD SetCharsetOverRide(const nsACString& aCharset) override;

  // Reads the text into the action and its fields; always succeeds,
  // problems show only in the valid flag.
  virtual nsresult ParseUrl();

  // Canonical path <-> server name for one delimiter ('^' in a server
  // name is "^^" in canonical form, a '/' of it '^').
  static std::string ServerToCanonical(std::string_view aServer, char aDelimiter);
  static std::string CanonicalToServer(std::string_view aCanonical, char aDelimiter);

 private:
  ~nsImapUrl() override;
  void ParseImapPart();
  // Field readers over mFields/mCursor; each clears mValid when required
  // and missing or unsafe.
  bool NextField(std::string& aField);
  void ParseFolderPath(std::string& aPath);
  void ParseUidChoice();
  // aSigned: a select's ids may start with "-" (undo a deletion) or "+" (redo it).
  void ParseListOfMessageIds(bool aSigned = false);
  void ParseMsgFlags();
  void ParseNumBytes();
  void ParseCustomMsgFetchAttribute();
  void ParseSearchCriteriaString();
  void ParseCommand(const std::string& aKeyword);
  void ParseCustomKeywords();
  bool AtEnd() const { return mCursor >= mPathRest.size(); }
  static bool HasUnsafeByte(std::string_view aText);

  std::recursive_mutex mLock;  // Protects mListOfMessageIds, mSourceCanonicalFolderPathSubString,
                               // mDestinationCanonicalFolderPathSubString, mCopyState, mMockChannel.
  std::string mListOfMessageIds;
  std::string mSourceCanonicalFolderPathSubString;
  std::string mDestinationCanonicalFolderPathSubString;
  bool mHaveSourcePath = false, mHaveDestPath = false, mHaveIds = false;
  std::string mPathRest;  // the decoded path without its "/", being parsed
  size_t mCursor = 0;
  std::string mActionKeyword;
  char mDelimiter = '/';
  std::string mSearchCriteriaString;
  bool mHaveCriteria = false;
  std::string mCommand;
  std::string mCustomAttributeToFetch;
  std::string mCustomAttributeResult;
  std::string mCustomCommandResult;
  std::string mCustomAddFlags;
  std::string mCustomSubtractFlags;
  int32_t mNumBytesToFetch = 0;
  bool mValidUrl = true;
  bool mIdsAreUids = false;
  bool mMimePartSelectorDetected = false;
  bool mAllowContentChange = true;
  bool mFetchPartsOnDemand = false;
  bool mMsgLoadingFromCache = false;
  // Only the service and NewURI decide that a URL came from a link.
  bool mExternalLinkUrl = false;
  bool mStoreOfflineOnFallback = false;
  bool mRerunningUrl = false;
  nsImapContentModifiedType mContentModified = 0;
  std::string mUserName;
  nsCString mServerKey;
  uint16_t mFlags = 0;
  nsImapAction mImapAction = 0;
  nsCOMPtr<nsIWeakReference> mImapFolder;
  nsCOMPtr<nsIWeakReference> mImapMailFolderSink;
  nsCOMPtr<nsIWeakReference> mImapMessageSink;
  nsCOMPtr<nsIWeakReference> mImapServerSink;
  nsCOMPtr<nsISupports> mCopyState;
  nsIImapMockChannel* mMockChannel = nullptr;  // not owned: the channel holds this URL
  nsCOMPtr<nsIWeakReference> mImapProtocol;
  nsCOMPtr<nsIFile> mMessageFile;
  PRBool mAddDummyEnvelope = PR_FALSE;
  PRBool mCanonicalLineEnding = PR_FALSE;
  nsCString mURI;
  nsCString mOriginalSpec;
  nsCString mCharsetOverride;
};
