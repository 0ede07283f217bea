// The blog account: a local store of Published, Drafts and Trash whose
// messages the blog manager publishes, tags and unpublishes.
#pragma once

#include "nsIBlogManager.h"
#include "nsIFolderListener.h"
#include "nsIMsgProtocolInfo.h"
#include "nsINoIncomingServer.h"
#include "nsMsgIncomingServer.h"

// The component table registers the classes under these IDs, so the two must stay different from
// each other.
#define NS_BLOGINCOMINGSERVER_CID {0x23a9ccd3, 0x0eeb, 0x4fdf, {0xa2, 0x17, 0x58, 0xfa, 0xc2, 0xea, 0x8d, 0xe2}}
#define NS_BLOGPROTOCOLINFO_CID {0x905cfb30, 0xf5c4, 0x4b5e, {0xae, 0x15, 0x47, 0xcf, 0xb9, 0xff, 0x33, 0x2b}}

// One object serves as account and as folder listener. It is reference counted through the base
// class, and the mail session may hold a reference too, so Shutdown has to run before the last
// release can come.
class nsBlogIncomingServer final : public nsMsgIncomingServer,
                                   public nsILocalMailIncomingServer,
                                   public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIFOLDERLISTENER
  nsBlogIncomingServer();

  NS_IMETHOD CreateDefaultMailboxes(nsIFile* aDirectory) override;
  // Works on folders found by name under the root, so it has an effect only once
  // CreateDefaultMailboxes has made them.
  NS_IMETHOD SetFlagsOnDefaultMailboxes() override;
  NS_IMETHOD GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                        nsIURI** aResult) override;

  NS_IMETHOD GetAccountManagerChrome(nsAString& aChrome) override;
  NS_IMETHOD GetLocalStoreType(nsACString& aType) override;
  NS_IMETHOD GetNewMessages(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener) override;
  NS_IMETHOD GetCanHaveFilters(PRBool* aValue) override;
  NS_IMETHOD GetCanSearchMessages(PRBool* aValue) override;
  NS_IMETHOD GetSupportsDiskSpace(PRBool* aValue) override;
  NS_IMETHOD ConfigureTemporaryFilters(nsIMsgFilterList* aFilterList) override;
  NS_IMETHOD Shutdown() override;

 private:
  // Private, so that the object ends through Release and cannot be deleted or put on the stack.
  ~nsBlogIncomingServer() override;
  // The header's folder when it lies in this blog account's tree and is
  // Published or Drafts.
  bool IsPublishedOrDraft(nsISupports* aItem, nsIMsgDBHdr** aHdr);

  // Null when the component could not be created; test it before each use.
  nsCOMPtr<nsIBlogManager> mBlogManager;
  // True from a successful AddFolderListener until Shutdown.
  bool mListening = false;
  static int32_t sServerCount;
};

// Stateless answers about the "blog" account type, independent of a particular account; only the
// default path is kept, and that in preferences.
class nsBlogProtocolInfo final : public nsIMsgProtocolInfo {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetDefaultLocalPath(nsILocalFile** aPath) override;
  NS_IMETHOD SetDefaultLocalPath(nsILocalFile* aPath) override;
  NS_IMETHOD GetServerIID(nsIID** aIID) override;
  NS_IMETHOD GetRequiresUsername(PRBool* aValue) override;
  NS_IMETHOD GetPreflightPrettyNameWithEmailAddress(PRBool* aValue) override;
  NS_IMETHOD GetCanDelete(PRBool* aValue) override;
  NS_IMETHOD GetCanLoginAtStartUp(PRBool* aValue) override;
  NS_IMETHOD GetCanDuplicate(PRBool* aValue) override;
  // aIsSecure makes no difference to the answer.
  NS_IMETHOD GetDefaultServerPort(PRBool aIsSecure, int32_t* aPort) override;
  NS_IMETHOD GetCanGetMessages(PRBool* aValue) override;
  NS_IMETHOD GetCanGetIncomingMessages(PRBool* aValue) override;
  NS_IMETHOD GetDefaultDoBiff(PRBool* aValue) override;
  NS_IMETHOD GetShowComposeMsgLink(PRBool* aValue) override;
  NS_IMETHOD GetNeedToBuildSpecialFolderURIs(PRBool* aValue) override;

 private:
  // Private for the same reason as the server's: Release ends the object.
  ~nsBlogProtocolInfo() = default;
};

// Registers csBlogModule's two components.
nsresult NS_RegisterBlogModule();
