// The IMAP URL: the keyword table and its fields through ParseUrl, the
// path conversions against the host list, and texts that try to smuggle
// a command or an unbounded id set through a link.
#include <gtest/gtest.h>

#include <string>
#include "nsCOMPtr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIWeakReference.h"
#include "nsImapHostSessionList.h"
#include "nsImapUrl.h"
#include "nsMemory.h"

namespace {
using namespace nsImapActions;

// The include supplies the interface's method bodies, so KeyServer needs to override GetKey alone.
// The unnamed namespace keeps these doubles apart from equally named classes in other test
// sources.
class ServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};
// A server known only by its key, which is what the host session list is looked up by.
class KeyServer final : public ServerStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit KeyServer(const char* aKey) : mKey(aKey) {}
  NS_IMETHOD GetKey(nsACString& aKey) override {
    aKey.assign(mKey);
    return NS_OK;
  }

 private:
  ~KeyServer() = default;
  std::string mKey;
};
NS_IMPL_ISUPPORTS(KeyServer, nsIMsgIncomingServer)

class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};
// A folder whose only answer is its server, so the URL learns a key.
class KeyFolder final : public FolderStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  explicit KeyFolder(const char* aKey) : mServer(new KeyServer(aKey)) {}
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    // Hands the caller a reference of its own; the folder keeps the one in mServer.
    NS_ADDREF(*aServer = mServer);
    return NS_OK;
  }

 private:
  ~KeyFolder() = default;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
};
// Listing the weak reference interface lets a holder ask this folder for a weak reference through
// QueryInterface.
NS_IMPL_ISUPPORTS(KeyFolder, nsIMsgFolder, nsISupportsWeakReference)

std::string Take(char* aText) {
  std::string s = aText ? aText : "<none>";
  NS_Free(aText);
  return s;
}

// The preset must be set before SetSpec, because parsing depends on it: "/xaol-option" is valid
// only with the user command preset, while "/frobnicate" without one is not. SetSpec returns NS_OK
// even for a malformed path; the verdict is read later through GetValidUrl.
nsCOMPtr<nsIImapUrl> Parse(const std::string& aSpec, nsImapAction aPreset = 0) {
  nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
  if (aPreset) url->SetImapAction(aPreset);
  nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
  EXPECT_EQ(NS_OK, uri->SetSpec(nsCString(aSpec)));
  return url;
}

// One path and what each getter must report. "<any>" in source or ids means the text is not
// compared, as in rows where only the refusal matters.
struct ParseCase {
  const char* name;
  const char* path;  // behind "imap://me@host:143"
  nsImapAction preset;
  // Expected even when valid is false: "/select" without a folder still reports kSelectFolder.
  nsImapAction action;
  bool valid;
  const char* source;  // server form, delimiter unknown
  const char* ids;     // "<none>" when the getter fails
  char delimiter;
};

// For "/fetch>UID>.INBOX.Sub>42?part=2&type=image/jpeg" the first character of the folder field
// gives the delimiter '.', the rest is "INBOX.Sub", and the ids end at '?', leaving "42". A
// leading '^' names no delimiter, so "^a/b" leaves it at '/'.
const ParseCase kParses[] = {
    {"select without ids", "/select>/INBOX", 0, kSelectFolder, true, "INBOX", "", '/'},
    {"fetch with a part", "/fetch>UID>.INBOX.Sub>42?part=2&type=image/jpeg", 0, kMsgFetch, true, "INBOX.Sub", "42",
     '.'},
    {"keyword in any case", "/FETCH>uid>/INBOX>7", 0, kMsgFetch, true, "INBOX", "7", '/'},
    {"caret keeps the delimiter", "/liteselect>^a/b", 0, kLiteSelectFolder, true, "a/b", "<none>", '/'},
    {"flags", "/addmsgflags>UID>/INBOX>1:3,5>9", 0, kAddMsgFlags, true, "INBOX", "1:3,5", '/'},
    {"expunge empties ids", "/expunge>/INBOX", 0, kExpungeFolder, true, "INBOX", "", '/'},
    {"filter header peeks", "/fetch>UID>/INBOX>3?header=filter", 0, kMsgFetchPeek, true, "INBOX", "3", '/'},
    {"discovery has no fields", "/discoverallboxes", 0, kDiscoverAllBoxesUrl, true, "", "<none>", '/'},
    {"unknown keyword", "/frobnicate>/INBOX", 0, 0, false, "", "<none>", '/'},
    {"missing folder", "/select", 0, kSelectFolder, false, "", "", '/'},
    {"missing ids", "/fetch>UID>/INBOX", 0, kMsgFetch, false, "INBOX", "<none>", '/'},
    {"empty path", "/", 0, 0, false, "", "<none>", '/'},
    {"user command", "/xaol-option>UID>/INBOX>4", kUserDefinedMsgCommand, kUserDefinedMsgCommand, true, "INBOX", "4",
     '/'},
    // A folder field must not carry a line end into SELECT.
    {"CRLF in a folder", "/select>/INBOX%0D%0Aa1 DELETE INBOX", 0, kSelectFolder, false, "<any>", "", '/'},
    // Decoded once: "%250D" stays the three bytes "%0D".
    {"double-escaped CRLF", "/select>/INBOX%250D%250A", 0, kSelectFolder, true, "INBOX%0D%0A", "", '/'},
    {"NUL in a folder", "/create>/a%00b", 0, kCreateFolder, false, "<any>", "<none>", '/'},
    // Ids go into STORE and FETCH: only a sequence set.
    {"command in ids", "/deletemsg>UID>/INBOX>1 +FLAGS (\\Deleted)", 0, kDeleteMsg, false, "INBOX", "<any>", '/'},
    {"CRLF in ids", "/fetch>UID>/INBOX>1%0D%0Aa LOGOUT", 0, kMsgFetch, false, "INBOX", "<any>", '/'},
    {"range ids", "/deletemsg>UID>/INBOX>1:*", 0, kDeleteMsg, true, "INBOX", "1:*", '/'},
};

TEST(ImapUrl, ParsesTheKeywordTableAndRefusesSmuggledFields) {
  for (const ParseCase& c : kParses) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsIImapUrl> url = Parse(std::string("imap://me@host:143") + c.path, c.preset);
    nsImapAction action = 0;
    url->GetImapAction(&action);
    EXPECT_EQ(c.action, action);
    PRBool valid = PR_FALSE;
    url->GetValidUrl(&valid);
    EXPECT_EQ(c.valid, bool(valid));
    char* source = nullptr;
    url->CreateServerSourceFolderPathString(&source);
    // The expected text is compared by content because Take returns a std::string. When the
    // comparison is skipped, the buffer still has to be freed.
    if (std::string(c.source) != "<any>") EXPECT_EQ(c.source, Take(source));
    else NS_Free(source);
    char* ids = nullptr;
    url->CreateListOfMessageIdsString(&ids);
    if (std::string(c.ids) != "<any>") EXPECT_EQ(c.ids, Take(ids));
    else NS_Free(ids);
    char delimiter = 0;
    url->GetOnlineSubDirSeparator(&delimiter);
    EXPECT_EQ(c.delimiter, delimiter);
  }
}

TEST(ImapUrl, RequiredStateFollowsTheSelectBit) {
  // 9 is neither expected answer, so the first getter has to write. The second must then change 1
  // to 0, because creating a folder needs no selected one.
  nsImapState state = 9;
  Parse("imap://me@host:143/select>/INBOX")->GetRequiredImapState(&state);
  EXPECT_EQ(1u, state);
  Parse("imap://me@host:143/create>/x")->GetRequiredImapState(&state);
  EXPECT_EQ(0u, state);
}

// Criteria are the last field and run to the end of the text, so the '>' inside the quotes is kept
// and not taken for a separator. An escaped line end is still refused once decoded.
TEST(ImapUrl, SearchCriteriaKeepQuotedSeparators) {
  nsCOMPtr<nsIImapUrl> url = Parse("imap://me@host:143/search>UID>/INBOX>SUBJECT \"a>b\"");
  char* criteria = nullptr;
  ASSERT_EQ(NS_OK, url->CreateSearchCriteriaString(&criteria));
  EXPECT_EQ("SUBJECT \"a>b\"", Take(criteria));
  url = Parse("imap://me@host:143/search>UID>/INBOX>SUBJECT x%0D%0Aa2 LOGOUT");
  PRBool valid = PR_TRUE;
  url->GetValidUrl(&valid);
  EXPECT_FALSE(valid);
}

// The add list and the remove list follow the ids. In "5>>junk" the add list is empty and "junk"
// is removed; a space separates several keywords in one list. Parentheses cannot occur in an IMAP
// atom, so "a)(b" makes the URL invalid although the getter still returns the text.
TEST(ImapUrl, CustomKeywordsMustBeAtoms) {
  struct {
    const char* path;
    const char* add;
    const char* remove;
    bool valid;
  } cases[] = {
      {"/customKeywords>UID>/INBOX>5>>junk", "", "junk", true},
      {"/customKeywords>UID>/INBOX>5>$Label1 NonJunk>Junk", "$Label1 NonJunk", "Junk", true},
      {"/customKeywords>UID>/INBOX>5>a)(b", "a)(b", "", false},
      {"/customKeywords>UID>/INBOX>5>x%0D%0Ay", "<any>", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    nsCOMPtr<nsIImapUrl> url = Parse(std::string("imap://me@host:143") + c.path, kMsgStoreCustomKeywords);
    char* add = nullptr;
    char* remove = nullptr;
    url->GetCustomAddFlags(&add);
    url->GetCustomSubtractFlags(&remove);
    if (std::string(c.add) != "<any>") EXPECT_EQ(c.add, Take(add));
    else NS_Free(add);
    EXPECT_EQ(c.remove, Take(remove));
    PRBool valid = PR_FALSE;
    url->GetValidUrl(&valid);
    EXPECT_EQ(c.valid, bool(valid));
  }
}

TEST(ImapUrl, PartToFetchAndSelector) {
  nsCOMPtr<nsIImapUrl> url = Parse("imap://me@host:143/fetch>UID>/INBOX>9?section=2&part=2");
  char* part = nullptr;
  url->GetImapPartToFetch(&part);
  EXPECT_EQ("2", Take(part));
  PRBool selector = PR_FALSE;
  url->GetMimePartSelectorDetected(&selector);
  EXPECT_TRUE(selector);
  url = Parse("imap://me@host:143/fetch>UID>/INBOX>9");
  // The first buffer was freed by Take, so the getter has to overwrite part. With no query there
  // is no part, and null is expected.
  url->GetImapPartToFetch(&part);
  EXPECT_EQ("<none>", Take(part));
}

TEST(ImapUrl, LinksAreNotLinksUntilTheServiceSaysSo) {
  // Starts true, so parsing alone must be seen to leave the flag false.
  PRBool external = PR_TRUE;
  Parse("imap://me@host:143/fetch>UID>/INBOX>9")->GetExternalLinkUrl(&external);
  EXPECT_FALSE(external);
}

// Types 0, 1 and 2 ask for copy, move and display. The answer depends on the action alone, so the
// URLs here are never parsed, and selecting a folder is none of the three.
TEST(ImapUrl, IsUrlTypeByAction) {
  struct {
    nsImapAction action;
    bool copy, move, display;
  } rows[] = {{kOnlineCopy, true, false, false},         {kOnlineToOfflineCopy, true, false, false},
              {kOfflineToOnlineCopy, true, false, false}, {kOnlineMove, false, true, false},
              {kOnlineToOfflineMove, false, true, false}, {kOfflineToOnlineMove, false, true, false},
              {kMsgFetch, false, false, true},           {kMsgFetchPeek, false, false, true},
              {kSelectFolder, false, false, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.action);
    nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
    url->SetImapAction(r.action);
    nsCOMPtr<nsIMsgMailNewsUrl> mail = do_QueryInterface(url);
    PRBool copy, move, display;
    mail->IsUrlType(0, &copy);
    mail->IsUrlType(1, &move);
    mail->IsUrlType(2, &display);
    EXPECT_EQ(r.copy, bool(copy));
    EXPECT_EQ(r.move, bool(move));
    EXPECT_EQ(r.display, bool(display));
  }
  // The temporary URL lives to the end of this statement, by which time mail holds its own
  // reference.
  nsCOMPtr<nsIMsgMailNewsUrl> mail = do_QueryInterface(nsCOMPtr<nsIImapUrl>(new nsImapUrl()));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, mail->IsUrlType(0, nullptr));
}

TEST(ImapUrl, PathConversionsUseTheHostList) {
  nsRefPtr<nsImapHostSessionList> hosts;
  ASSERT_EQ(NS_OK, nsImapHostSessionList::Get(getter_AddRefs(hosts)));
  // The URL is never handed this list; it finds the entry through the same shared list, under the
  // key its folder's server reports.
  ASSERT_EQ(NS_OK, hosts->AddHost("server-url", nullptr));
  nsCOMPtr<nsIImapUrl> url = Parse("imap://me@host:143/select>.INBOX");
  nsCOMPtr<nsIMsgMailNewsUrl> mail = do_QueryInterface(url);
  char* out = nullptr;
  // No server key yet: the host list knows none.
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, url->AllocateCanonicalPath("a.b^c", '.', &out));
  EXPECT_EQ(nullptr, out);
  nsCOMPtr<nsIMsgFolder> folder = new KeyFolder("server-url");
  // From here the URL can get the key "server-url" by way of the folder and its server, so the
  // conversions that failed above now work.
  mail->SetFolder(folder);
  // Towards the server, '/' becomes the delimiter and "^^" becomes '^', so "a/b^^c" gives "a.b^c".
  // The canonical call below reverses this, and a single '^' stands for a literal '/'.
  url->AllocateServerPath("a/b^^c", '.', &out);
  EXPECT_EQ("a.b^c", Take(out));
  ASSERT_EQ(NS_OK, url->AllocateCanonicalPath("a.b^c", '.', &out));
  EXPECT_EQ("a/b^^c", Take(out));
  url->AllocateServerPath("x^y", '.', &out);
  EXPECT_EQ("x/y", Take(out));
  // With an online directory, server names lose it and gain it back.
  hosts->SetOnlineDirForHost("server-url", "mail");
  ASSERT_EQ(NS_OK, url->AllocateCanonicalPath("mail.Sent", '.', &out));
  EXPECT_EQ("Sent", Take(out));
  url->AllocateServerPath("Sent", '.', &out);
  EXPECT_EQ("mail.Sent", Take(out));
  // INBOX is exempt: it must not become "mail.INBOX".
  url->AllocateServerPath("INBOX", '.', &out);
  EXPECT_EQ("INBOX", Take(out));
  // The list outlives this test, and another one uses the same key, so the directory is cleared
  // again.
  hosts->SetOnlineDirForHost("server-url", "");
}

TEST(ImapUrl, UriOfAMessage) {
  nsCOMPtr<nsIImapUrl> url = Parse("imap://me@host:143/fetch>UID>/INBOX/Sub>42");
  nsCOMPtr<nsIMsgMessageUrl> message = do_QueryInterface(url);
  ASSERT_TRUE(message);
  nsCOMPtr<nsIMsgFolder> folder = new KeyFolder("server-url");
  nsRefPtr<nsImapHostSessionList> hosts;
  nsImapHostSessionList::Get(getter_AddRefs(hosts));
  // Added here too, so that the test also works when run alone.
  hosts->AddHost("server-url", nullptr);
  nsCOMPtr<nsIMsgMailNewsUrl>(do_QueryInterface(url))->SetFolder(folder);
  nsCString uri;
  ASSERT_EQ(NS_OK, message->GetUri(uri));
  // Built from the parsed fields: the scheme changes, the port is dropped, and the id follows '#'.
  // After SetUri the stored text is returned in its place.
  EXPECT_EQ("imap-message://me@host/INBOX/Sub#42", uri);
  message->SetUri(nsCString("imap-message://me@host/INBOX#1"));
  message->GetUri(uri);
  EXPECT_EQ("imap-message://me@host/INBOX#1", uri);
}

// With no cache entry attached, the value has to be kept by the URL itself.
TEST(ImapUrl, ContentModifiedWithoutACacheEntry) {
  nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
  EXPECT_EQ(NS_OK, url->SetContentModified(5));
  nsImapContentModifiedType value = 0;
  url->GetContentModified(&value);
  EXPECT_EQ(5, value);
}

TEST(ImapUrl, HundredKilobyteFieldsParseBounded) {
  // 102400 characters must come back whole, so a fixed-size buffer or a silent cut would fail
  // here.
  std::string big(100 * 1024, 'a');
  nsCOMPtr<nsIImapUrl> url = Parse("imap://me@host:143/select>/" + big);
  char* source = nullptr;
  url->CreateServerSourceFolderPathString(&source);
  EXPECT_EQ(big, Take(source));
  // The one bad character comes after 102400 digits, so the id check has to read the field to its
  // end before it may accept it.
  url = Parse("imap://me@host:143/fetch>UID>/INBOX>" + std::string(100 * 1024, '1') + "x");
  PRBool valid = PR_TRUE;
  url->GetValidUrl(&valid);
  EXPECT_FALSE(valid);
}

}  // namespace
