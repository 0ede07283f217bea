// Namespaces and the host session list: preference values, the namespace
// a folder belongs to, server names, and the committed preference form.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include "nsCOMPtr.h"
#include "nsIImapIncomingServer.h"
#include "nsIMsgIncomingServer.h"
#include "nsImapHostSessionList.h"
#include "nsImapNamespace.h"
#include "nsMemory.h"

namespace {

// Text without quotes is one prefix as it stands, quoted text is a comma-separated list, and a
// pair of quotes with nothing between them is one empty prefix. That last case must stay apart
// from the empty text, which gives no prefix at all.
TEST(ImapNamespaces, PreferenceValues) {
  struct {
    const char* text;
    std::vector<std::string> prefixes;
  } rows[] = {
      {"INBOX.", {"INBOX."}},
      {"\"\"", {""}},
      {"\"INBOX.\",\"#shared/\"", {"INBOX.", "#shared/"}},
      {"", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(r.prefixes, nsImapNamespaceList::ParsePrefixes(r.text));
  }
  nsImapNamespaceList list;
  list.AddFromPref("\"INBOX.\",\"\"", kPersonalNamespace);
  // Fatal on a wrong count, because the lines below dereference At(0) and At(1).
  ASSERT_EQ(2u, list.Count());
  // The preference text holds no separate delimiter, so the record has to supply one: '.' for
  // "INBOX." and '/' for the empty prefix.
  EXPECT_EQ('.', list.At(0)->GetDelimiter());
  EXPECT_EQ('/', list.At(1)->GetDelimiter());
  EXPECT_TRUE(list.At(0)->GetIsNamespaceFromPrefs());
  // The empty prefix is the default of its kind.
  EXPECT_EQ(list.At(1), list.GetDefaultNamespaceOfType(kPersonalNamespace));
  // A kind without a record gives null, not the default of another kind, so callers must check the
  // result.
  EXPECT_EQ(nullptr, list.GetDefaultNamespaceOfType(kPublicNamespace));
}

// The longest matching prefix decides: "INBOX.Sent" matches the empty prefix with 0 characters and
// "INBOX." with 6, so it goes to the other users' namespace. The bare name "INBOX" is the
// exception. It is expected in the personal namespace although "INBOX." would match it with 5,
// while "#shared" without its delimiter does go to "#shared/".
TEST(ImapNamespaces, FolderBelongsToTheLongestMatch) {
  nsImapNamespaceList list;
  list.Add(std::make_unique<nsImapNamespace>(kPersonalNamespace, "", '/', false));
  list.Add(std::make_unique<nsImapNamespace>(kPublicNamespace, "#shared/", '/', false));
  list.Add(std::make_unique<nsImapNamespace>(kOtherUsersNamespace, "INBOX.", '.', false));
  struct {
    const char* folder;
    int32_t kind;
  } rows[] = {{"#shared/x", kPublicNamespace},    {"Drafts", kPersonalNamespace},
              {"INBOX.Sent", kOtherUsersNamespace}, {"INBOX", kPersonalNamespace},
              {"#shared", kPublicNamespace}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.folder);
    nsImapNamespace* ns = list.GetNamespaceForFolder(r.folder);
    ASSERT_TRUE(ns);
    EXPECT_EQ(r.kind, ns->GetType());
  }
  // The empty prefix in the list matches names of folders, but a null name still gets no
  // namespace.
  EXPECT_EQ(nullptr, list.GetNamespaceForFolder(nullptr));
  // Equal lengths: the record later in the list wins.
  nsImapNamespaceList twins;
  // Both prefixes match "a/b" with 2 characters, so the order of these two Add calls alone decides
  // the outcome.
  twins.Add(std::make_unique<nsImapNamespace>(kPersonalNamespace, "a/", '/', false));
  twins.Add(std::make_unique<nsImapNamespace>(kPublicNamespace, "a/", '/', false));
  EXPECT_EQ(kPublicNamespace, twins.GetNamespaceForFolder("a/b")->GetType());
}

// The result is a length or -1. Zero is a real match, so a caller has to compare with -1 and must
// not treat 0 as a failure.
TEST(ImapNamespaces, MatchLength) {
  nsImapNamespace inbox(kPersonalNamespace, "INBOX.", '.', true);
  EXPECT_EQ(-1, inbox.MatchLength(nullptr));
  EXPECT_EQ(6, inbox.MatchLength("INBOX.Sent"));
  // The name of the namespace itself, written without the trailing delimiter, still matches, with
  // one character less than the full prefix.
  EXPECT_EQ(5, inbox.MatchLength("INBOX"));
  EXPECT_EQ(-1, inbox.MatchLength("Sent"));
  EXPECT_EQ(0, nsImapNamespace(kPersonalNamespace, "", '/', true).MatchLength("Sent"));
}

// The folder name arrives with '/' between its levels while the prefix ends in the namespace's own
// '.', so "INBOX." has to take "INBOX/" off the front.
TEST(ImapNamespaces, NameWithoutNamespace) {
  nsImapNamespace ns(kPersonalNamespace, "INBOX.", '.', false);
  EXPECT_EQ("Sent/Old", nsImapNamespaceList::GetNameWithoutNamespace(ns, "INBOX/Sent/Old"));
  // A name that does not carry the prefix comes back unchanged, its case included.
  EXPECT_EQ("inbox", nsImapNamespaceList::GetNameWithoutNamespace(ns, "inbox"));
}

// PrefServer is created with new and overrides just GetKey of this interface's own methods, so the
// included text has to define the others.
class ServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};
// A server keeping the three namespace preferences it is given.
class PrefServer final : public ServerStubs, public nsIImapIncomingServer {
 public:
  // Both base interfaces derive from nsISupports. This one set of AddRef, Release and
  // QueryInterface overrides the methods of both, so they share a single reference count.
  NS_DECL_ISUPPORTS
  explicit PrefServer(const char* aKey) : mKey(aKey) {}
  // CommitNamespacesForHost is given the server and no key, so this key must equal the string
  // passed to AddHost for both to mean the same host.
  NS_IMETHOD GetKey(nsACString& aKey) override {
    aKey.assign(mKey);
    return NS_OK;
  }
  NS_IMETHOD SetPersonalNamespace(const nsACString& a) override { return Set("personal", a); }
  NS_IMETHOD SetPublicNamespace(const nsACString& a) override { return Set("public", a); }
  NS_IMETHOD SetOtherUsersNamespace(const nsACString& a) override { return Set("other_users", a); }
  // Counted and not just accepted, so that the commit test can tell one reset from several.
  NS_IMETHOD ResetNamespaceReferences() override {
    ++resets;
    return NS_OK;
  }
  std::map<std::string, std::string> prefs;
  int resets = 0;
// A call that reaches one of these fails with NS_ERROR_NOT_IMPLEMENTED and leaves its out
// parameters alone. The override keyword makes a signature that differs from the interface a
// compile error.
#define UNUSED_IMAP(...) NS_IMETHOD __VA_ARGS__ override { return NS_ERROR_NOT_IMPLEMENTED; }
  UNUSED_IMAP(GetMaximumConnectionsNumber(int32_t*)) UNUSED_IMAP(SetMaximumConnectionsNumber(int32_t))
  UNUSED_IMAP(GetTimeOutLimits(int32_t*)) UNUSED_IMAP(SetTimeOutLimits(int32_t))
  UNUSED_IMAP(GetAdminUrl(nsACString&)) UNUSED_IMAP(SetAdminUrl(const nsACString&))
  UNUSED_IMAP(GetServerDirectory(nsACString&)) UNUSED_IMAP(SetServerDirectory(const nsACString&))
  UNUSED_IMAP(GetCapabilityPref(int32_t*)) UNUSED_IMAP(SetCapabilityPref(int32_t))
  UNUSED_IMAP(GetCleanupInboxOnExit(PRBool*)) UNUSED_IMAP(SetCleanupInboxOnExit(PRBool))
  UNUSED_IMAP(GetDeleteModel(int32_t*)) UNUSED_IMAP(SetDeleteModel(int32_t))
  UNUSED_IMAP(GetDualUseFolders(PRBool*)) UNUSED_IMAP(SetDualUseFolders(PRBool))
  UNUSED_IMAP(GetEmptyTrashThreshhold(int32_t*)) UNUSED_IMAP(SetEmptyTrashThreshhold(int32_t))
  UNUSED_IMAP(GetPersonalNamespace(nsACString&)) UNUSED_IMAP(GetPublicNamespace(nsACString&))
  UNUSED_IMAP(GetOtherUsersNamespace(nsACString&))
  UNUSED_IMAP(GetOfflineDownload(PRBool*)) UNUSED_IMAP(SetOfflineDownload(PRBool))
  UNUSED_IMAP(GetOverrideNamespaces(PRBool*)) UNUSED_IMAP(SetOverrideNamespaces(PRBool))
  UNUSED_IMAP(GetUsingSubscription(PRBool*)) UNUSED_IMAP(SetUsingSubscription(PRBool))
  UNUSED_IMAP(GetManageMailAccountUrl(nsACString&)) UNUSED_IMAP(SetManageMailAccountUrl(const nsACString&))
  UNUSED_IMAP(GetFetchByChunks(PRBool*)) UNUSED_IMAP(SetFetchByChunks(PRBool))
  UNUSED_IMAP(GetMimePartsOnDemand(PRBool*)) UNUSED_IMAP(SetMimePartsOnDemand(PRBool))
  UNUSED_IMAP(GetIsAOLServer(PRBool*)) UNUSED_IMAP(SetIsAOLServer(PRBool))
  UNUSED_IMAP(GetAOLMailboxView(int32_t*)) UNUSED_IMAP(SetAOLMailboxView(int32_t))
  UNUSED_IMAP(GetStoreReadMailInPFC(PRBool*)) UNUSED_IMAP(SetStoreReadMailInPFC(PRBool))
  UNUSED_IMAP(GetStoreSentMailInPFC(PRBool*)) UNUSED_IMAP(SetStoreSentMailInPFC(PRBool))
  UNUSED_IMAP(GetUseIdle(PRBool*)) UNUSED_IMAP(SetUseIdle(PRBool))
  UNUSED_IMAP(GetTrashFolderName(nsAString&)) UNUSED_IMAP(SetTrashFolderName(const nsAString&))
  UNUSED_IMAP(GetIsPFC(const nsACString&, PRBool*)) UNUSED_IMAP(GetPFC(PRBool, nsIMsgFolder**))
  UNUSED_IMAP(GetDownloadBodiesOnGetNewMail(PRBool*)) UNUSED_IMAP(SetDownloadBodiesOnGetNewMail(PRBool))
  UNUSED_IMAP(GetAutoSyncOfflineStores(PRBool*)) UNUSED_IMAP(SetAutoSyncOfflineStores(PRBool))
  UNUSED_IMAP(GetImapConnectionAndLoadUrl(nsIEventTarget*, nsIURI*, nsISupports*))
  UNUSED_IMAP(RemoveConnection(nsIImapProtocol*))
  UNUSED_IMAP(PseudoInterruptMsgLoad(nsIMsgFolder*, nsIMsgWindow*, PRBool*))
  UNUSED_IMAP(ResetConnection(const nsACString&)) UNUSED_IMAP(CloseConnectionForFolder(nsIMsgFolder*))
  UNUSED_IMAP(ReDiscoverAllFolders()) UNUSED_IMAP(SubscribeToFolder(const nsAString&, PRBool, nsIURI**))
  UNUSED_IMAP(GetReadMailPFC(PRBool, nsIMsgFolder**)) UNUSED_IMAP(GetSentMailPFC(PRBool, nsIMsgFolder**))
  UNUSED_IMAP(GetNewMessagesForNonInboxFolders(nsIMsgFolder*, nsIMsgWindow*, PRBool, PRBool))
  UNUSED_IMAP(GetDoingLsub(PRBool*)) UNUSED_IMAP(SetDoingLsub(PRBool))
  UNUSED_IMAP(GetUriWithNamespacePrefixIfNecessary(int32_t, const nsACString&, nsACString&))
  UNUSED_IMAP(GetShuttingDown(PRBool*)) UNUSED_IMAP(SetShuttingDown(PRBool))
#undef UNUSED_IMAP

 private:
  // Private because Release deletes the object; an instance on the stack or a direct delete does
  // not compile.
  ~PrefServer() = default;
  // Keeps a copy of the text under a short name of the test's own; a second call for the same kind
  // overwrites the first.
  nsresult Set(const char* aName, const nsACString& aValue) {
    prefs[aName] = std::string(aValue);
    return NS_OK;
  }
  std::string mKey;
};
// Both interfaces are listed so that code holding the server as one of them can query for the
// other.
NS_IMPL_ISUPPORTS(PrefServer, nsIMsgIncomingServer, nsIImapIncomingServer)

TEST(ImapHostSessionList, UnknownKeysAreRefused) {
  // The tests of this list use host keys of their own, so none relies on a record another test
  // added.
  nsRefPtr<nsImapHostSessionList> hosts;
  ASSERT_EQ(NS_OK, nsImapHostSessionList::Get(getter_AddRefs(hosts)));
  // A marker value, to show that a refused call leaves the number as it was; the string further
  // down is emptied instead.
  uint32_t caps = 77;
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, hosts->GetCapabilityForHost("nobody", &caps));
  EXPECT_EQ(77u, caps);
  std::string inbox = "x";
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, hosts->GetOnlineInboxPath("nobody", inbox));
  EXPECT_EQ("", inbox);
  // The null pointer is reported even though the key is unknown too, so that check comes before
  // the lookup.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, hosts->GetCapabilityForHost("nobody", nullptr));
}

TEST(ImapHostSessionList, KeysMatchInAnyCaseAndRecordsStay) {
  nsRefPtr<nsImapHostSessionList> hosts;
  nsImapHostSessionList::Get(getter_AddRefs(hosts));
  // A null server is accepted: the record can be used through its key alone.
  ASSERT_EQ(NS_OK, hosts->AddHost("Server7", nullptr));
  // Set under one spelling and read back under another after a second AddHost. A record that was
  // replaced would have lost the 0x20.
  hosts->SetCapabilityForHost("server7", 0x20);
  ASSERT_EQ(NS_OK, hosts->AddHost("SERVER7", nullptr));  // kept, not replaced
  uint32_t caps = 0;
  ASSERT_EQ(NS_OK, hosts->GetCapabilityForHost("sErVeR7", &caps));
  EXPECT_EQ(0x20u, caps);
  // The personal prefix goes in front of the inbox name, so "INBOX." and "INBOX" give
  // "INBOX.INBOX".
  hosts->SetHostNamespaceFromPref("server7", "INBOX.", kPersonalNamespace);
  std::string inbox;
  hosts->GetOnlineInboxPath("server7", inbox);
  EXPECT_EQ("INBOX.INBOX", inbox);
}

TEST(ImapHostSessionList, CommitWritesQuotedListsPerKind) {
  nsRefPtr<nsImapHostSessionList> hosts;
  nsImapHostSessionList::Get(getter_AddRefs(hosts));
  nsCOMPtr<PrefServer> server = new PrefServer("server-commit");
  hosts->AddHost("server-commit", server);
  // The records are handed over as raw pointers and not deleted here; ownership goes with the
  // call.
  hosts->AddHostNamespace("server-commit", new nsImapNamespace(kPersonalNamespace, "INBOX.", '.', false));
  hosts->AddHostNamespace("server-commit", new nsImapNamespace(kPersonalNamespace, "", '/', false));
  hosts->AddHostNamespace("server-commit", new nsImapNamespace(kPublicNamespace, "#shared/", '/', false));
  // The commit sorts the records by kind, keeps the order in which they were added, and writes
  // each prefix in quotes with commas between.
  ASSERT_EQ(NS_OK, hosts->CommitNamespacesForHost(server));
  EXPECT_EQ("\"INBOX.\",\"\"", server->prefs["personal"]);
  EXPECT_EQ("\"#shared/\"", server->prefs["public"]);
  EXPECT_EQ("", server->prefs["other_users"]);
  EXPECT_EQ(1, server->resets);
  // The empty prefix is the personal default; a shared name finds its own.
  nsImapHostSessionList::NamespaceInfo ns;
  bool found = false;
  hosts->GetDefaultNamespaceOfType("server-commit", kPersonalNamespace, &ns, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ("", ns.prefix);
  // "#shared/x" matches the empty prefix with 0 characters and "#shared/" with 8, so the public
  // record must replace the personal one left in ns.
  hosts->GetNamespaceForMailbox("server-commit", "#shared/x", &ns, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(kPublicNamespace, ns.kind);
  uint32_t count = 0;
  hosts->GetNumberOfNamespacesForHost("server-commit", &count);
  EXPECT_EQ(3u, count);
}

// The server name is the prefix, the owner, the delimiter and the folder path: "#users/" + "ann" +
// "/" + "Work/Q1".
TEST(ImapHostSessionList, BuildServerNameWithAnOwner) {
  nsRefPtr<nsImapHostSessionList> hosts;
  nsImapHostSessionList::Get(getter_AddRefs(hosts));
  hosts->AddHost("server-users", nullptr);
  hosts->AddHostNamespace("server-users", new nsImapNamespace(kOtherUsersNamespace, "#users/", '/', false));
  std::string name;
  bool found = false;
  ASSERT_EQ(NS_OK, hosts->BuildServerName("server-users", "Work/Q1", "ann", kOtherUsersNamespace, name, &found));
  ASSERT_TRUE(found);
  EXPECT_EQ("#users/ann/Work/Q1", name);
  // The host has no public namespace. The flag is still true from the call above, so the method
  // has to write false itself.
  hosts->BuildServerName("server-users", "x", nullptr, kPublicNamespace, name, &found);
  EXPECT_FALSE(found);
}

TEST(ImapHostSessionList, ShellCachePerHost) {
  nsRefPtr<nsImapHostSessionList> hosts;
  nsImapHostSessionList::Get(getter_AddRefs(hosts));
  hosts->AddHost("shell-a", nullptr);
  hosts->AddHost("shell-b", nullptr);
  nsIMAPBodyShellCache* a = nullptr;
  nsIMAPBodyShellCache* b = nullptr;
  ASSERT_EQ(NS_OK, hosts->GetShellCacheForHost("shell-a", &a));
  ASSERT_EQ(NS_OK, hosts->GetShellCacheForHost("shell-b", &b));
  EXPECT_TRUE(a && b && a != b);
  // The pointer from the first host must not survive a refused call, so it is expected to be null
  // afterwards.
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, hosts->GetShellCacheForHost("shell-c", &a));
  EXPECT_EQ(nullptr, a);
}

}  // namespace
