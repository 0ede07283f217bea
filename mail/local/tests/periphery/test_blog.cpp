// The blog account type over a recording blog manager: its mailboxes and
// flags, what reaches the manager, and its folder listener's end.
#include "nsBlogIncomingServer.h"
#include "nsIBlogManager.h"
#include "nsIMsgMailSession.h"
#include "nsIMsgProtocolInfo.h"
#include "nsMemory.h"
#include "nsScopedContract.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// The log is global because the factory below builds a new manager on every call, so no single
// manager object could hold the whole record. Entries stay in call order.
std::vector<std::string> gCalls;

class RecordingBlogManager final : public nsIBlogManager {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD PublishMessage(nsIMsgDBHdr*) override {
    gCalls.push_back("publish");
    return NS_OK;
  }
  NS_IMETHOD SetServer(nsIMsgIncomingServer*) override {
    gCalls.push_back("server");
    return NS_OK;
  }
  NS_IMETHOD GetNewMessages(nsIMsgWindow*) override {
    gCalls.push_back("fetch");
    return NS_OK;
  }
  NS_IMETHOD SetTagsOnMessage(nsIMsgDBHdr* aHdr) override {
    gCalls.push_back("tag " + Subject(aHdr));
    return NS_OK;
  }
  NS_IMETHOD UnpublishMessage(nsIMsgDBHdr* aHdr) override {
    gCalls.push_back("unpublish " + Subject(aHdr));
    return NS_OK;
  }
  // GetSubject hands over a buffer that the caller must release with NS_Free, so the text is
  // copied out first. A null subject becomes an empty string.
  static std::string Subject(nsIMsgDBHdr* aHdr) {
    char* s = nullptr;
    aHdr->GetSubject(&s);
    std::string out = s ? s : "";
    NS_Free(s);
    return out;
  }

 private:
  // Private, so that an instance can only end through Release when its last reference goes.
  ~RecordingBlogManager() = default;
};
NS_IMPL_ISUPPORTS(RecordingBlogManager, nsIBlogManager)

const nsCID kManagerCID = {0x6b1a0c52, 0x1e3d, 0x4c8f, {0xa2, 0x11, 0x0d, 0x4e, 0x6f, 0x70, 0x81, 0x92}};

class BlogTest : public LocalFolderTest {
 protected:
  void SetUp() override {
    LocalFolderTest::SetUp();
    gCalls.clear();
  }
  // A blog account over its own directory; its tree discovered and flagged.
  nsCOMPtr<nsIMsgIncomingServer> MakeBlog(const std::string& aHost, nsIMsgFolder** aRoot) {
    nsCOMPtr<nsIMsgIncomingServer> blog;
    EXPECT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("writer"), nsCString(aHost.c_str()),
                                              NS_LITERAL_CSTRING("blog"), getter_AddRefs(blog)));
    if (!blog) return nullptr;
    // The host is part of the directory name, so two blog accounts made in one test keep their
    // mailboxes apart.
    std::string bdir = dir + "-" + aHost;
    mkdir(bdir.c_str(), 0700);
    nsCOMPtr<nsILocalFile> path;
    NS_NewNativeLocalFile(nsCString(bdir.c_str()), PR_TRUE, getter_AddRefs(path));
    blog->SetLocalPath(path);
    nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(blog);
    EXPECT_EQ(NS_OK, local->CreateDefaultMailboxes(path));
    blog->GetRootMsgFolder(aRoot);
    // The returned list is dropped; the call is made to discover the mailbox folders just created
    // on disk, so that the flag step after it has folders to work on.
    Children(*aRoot);
    EXPECT_EQ(NS_OK, local->SetFlagsOnDefaultMailboxes());
    return blog;
  }
  // Makes a header in the folder's database without writing a message. Returns null when no
  // database or header could be had, so callers check the result.
  nsCOMPtr<nsIMsgDBHdr> Post(nsIMsgFolder* aFolder, const char* aSubject) {
    nsCOMPtr<nsIMsgDatabase> db = Ready(aFolder);
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (!db) return nullptr;
    // The key is static and only grows, so headers made here never share a key, whichever folder
    // or test asks for them.
    static nsMsgKey key = 1;
    db->CreateNewHdr(key++, getter_AddRefs(hdr));
    if (hdr) hdr->SetSubject(aSubject);
    return hdr;
  }
};

TEST_F(BlogTest, MailboxesFlagsAndWhatReachesTheManager) {
  nsCOMPtr<nsIMsgFolder> blogRoot, otherRoot;
  // Registered before the accounts are made, because the first check expects each of the two
  // servers to have announced itself to a manager by then.
  tw::ScopedContract contract(kManagerCID, NS_BLOGMANAGER_CONTRACTID,
                              new tw::TestFactory([](nsISupports*, REFNSIID aIID, void** aResult) {
                                nsCOMPtr<nsIBlogManager> m = new RecordingBlogManager();
                                // The reference added by QueryInterface keeps the manager alive
                                // once the local pointer is gone.
                                return m->QueryInterface(aIID, aResult);
                              }));
  nsCOMPtr<nsIMsgIncomingServer> blog = MakeBlog("blog1" + host, getter_AddRefs(blogRoot));
  nsCOMPtr<nsIMsgIncomingServer> other = MakeBlog("blog2" + host, getter_AddRefs(otherRoot));
  ASSERT_TRUE(blog && other);
  EXPECT_EQ((std::vector<std::string>{"server", "server"}), gCalls);
  EXPECT_EQ((std::set<std::string>{"Published", "Drafts", "Trash"}), ChildNames(blogRoot));
  struct Box {
    const char* name;
    uint32_t flag;
  };
  for (const Box& b : {Box{"Published", 0x1000}, Box{"Drafts", 0x400}, Box{"Trash", 0x100}}) {
    uint32_t flags = 0;
    ChildNamed(blogRoot, b.name)->GetFlags(&flags);
    // Only the one expected bit is tested; a folder may carry other flags as well.
    EXPECT_TRUE(flags & b.flag) << b.name;
  }

  // Each server hears every message event; only the tree's own counts.
  nsCOMPtr<nsIFolderListener> blogListener = do_QueryInterface(blog);
  struct Event {
    nsIMsgFolder* root;
    const char* box;
    bool added;
    std::vector<std::string> calls;
  };
  // Adding to Drafts tags and removing from Published unpublishes, so the first row logs "tag in
  // Drafts". Trash calls for nothing, and the last row uses a Published box of the other account,
  // which this server must ignore although the name matches.
  const Event events[] = {
      {blogRoot, "Drafts", true, {"tag in Drafts"}},
      {blogRoot, "Published", false, {"unpublish in Published"}},
      {blogRoot, "Trash", true, {}},
      {otherRoot, "Published", false, {}},
  };
  for (const Event& e : events) {
    SCOPED_TRACE(e.box);
    // Cleared before the header is made, so a manager call caused by creating it would also break
    // the comparison.
    gCalls.clear();
    nsCOMPtr<nsIMsgFolder> box = ChildNamed(e.root, e.box);
    std::string subject = std::string("in ") + e.box;
    nsCOMPtr<nsIMsgDBHdr> hdr = Post(box, subject.c_str());
    ASSERT_TRUE(hdr);
    // The listener is called directly rather than through the mail session, so only this one
    // server can answer.
    if (e.added) blogListener->OnItemAdded(box, hdr);
    else blogListener->OnItemRemoved(box, hdr);
    EXPECT_EQ(e.calls, gCalls);
  }
  gCalls.clear();
  EXPECT_EQ(NS_OK, blog->GetNewMessages(blogRoot, nullptr, nullptr));
  EXPECT_EQ(std::vector<std::string>{"fetch"}, gCalls);
  nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(blog);
  // New posts come through GetNewMessages alone; the local-mail way of fetching is refused.
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, local->GetNewMail(nullptr, nullptr, blogRoot, nullptr));
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, blogListener->OnItemEvent(blogRoot, nullptr));

  // Shut down, the server leaves the session's listeners.
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  // The session is itself a folder listener that passes events on to those registered with it, so
  // this call reaches a server only while it is still registered.
  nsCOMPtr<nsIFolderListener> broadcast = do_QueryInterface(session);
  nsCOMPtr<nsIMsgFolder> drafts = ChildNamed(blogRoot, "Drafts");
  nsCOMPtr<nsIMsgDBHdr> late = Post(drafts, "late");
  blog->Shutdown();
  other->Shutdown();
  // Cleared after both shutdowns, so only the broadcast itself can leave an entry.
  gCalls.clear();
  broadcast->OnItemAdded(drafts, late);
  EXPECT_TRUE(gCalls.empty());
  blogRoot->Shutdown(PR_TRUE);
  otherRoot->Shutdown(PR_TRUE);
}

// No manager is registered in this test: creating the account, flagging its mailboxes and hearing
// a Drafts event must still succeed.
TEST_F(BlogTest, WorksWithoutABlogManager) {
  nsCOMPtr<nsIMsgFolder> blogRoot;
  nsCOMPtr<nsIMsgIncomingServer> blog = MakeBlog("blog3" + host, getter_AddRefs(blogRoot));
  ASSERT_TRUE(blog);
  EXPECT_EQ((std::set<std::string>{"Published", "Drafts", "Trash"}), ChildNames(blogRoot));
  nsCOMPtr<nsIFolderListener> listener = do_QueryInterface(blog);
  nsCOMPtr<nsIMsgFolder> drafts = ChildNamed(blogRoot, "Drafts");
  nsCOMPtr<nsIMsgDBHdr> hdr = Post(drafts, "no manager");
  EXPECT_EQ(NS_OK, listener->OnItemAdded(drafts, hdr));
  nsCOMPtr<nsIMsgProtocolInfo> info = do_GetService(NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "blog");
  ASSERT_TRUE(info);
  // Starts as true, so the false expected below can only come from the getter.
  PRBool value = PR_TRUE;
  EXPECT_EQ(NS_OK, info->GetShowComposeMsgLink(&value));
  EXPECT_FALSE(value);
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, info->GetRequiresUsername(&value));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, info->SetDefaultLocalPath(nullptr));
  blogRoot->Shutdown(PR_TRUE);
  blog->Shutdown();
}

}  // namespace
