// Folder URIs, message URIs and mbox paths of local folders, both ways.
#include <gtest/gtest.h>

#include "mailbox_test_fakes.h"
#include "nsLocalUtils.h"

using namespace mailboxtest;

namespace {

// The class ID under which the fake account manager is registered in LocalUriPath::SetUp.
const nsCID kAccountManagerCID = {0x5d1c7a40, 0x2f6b, 0x4c1e, {0x9a, 0x31, 0x7e, 0x02, 0x4b, 0x88, 0xd3, 0x17}};

// The leading "mailbox:/" is exchanged for "mailbox-message:/" and what follows is kept byte for
// byte, "%20" included. A URI that does not start with that root gets the new root put in front of
// it, as the imap row shows.
TEST(LocalUri, MessageBaseUri) {
  struct Case {
    const char* folder;
    const char* base;
  } cases[] = {
      {"mailbox://nobody@Local%20Folders/Inbox", "mailbox-message://nobody@Local%20Folders/Inbox"},
      {"mailbox://u@pop.example.org/Sent.sbd/2026", "mailbox-message://u@pop.example.org/Sent.sbd/2026"},
      // Nothing but the scheme's root is replaced.
      {"mailbox:/x", "mailbox-message:/x"},
      {"imap://u@host/INBOX", "mailbox-message:/imap://u@host/INBOX"},
  };
  for (const auto& c : cases) {
    nsCString base;
    EXPECT_EQ(NS_OK, MsgCreateLocalMessageBaseUri(nsCString(c.folder), base)) << c.folder;
    EXPECT_EQ(c.base, base) << c.folder;
  }
}

// The result is appended to what the string already holds, so a caller has to pass an empty one to
// get the bare URI. The key 4294967294 lies above the signed 32-bit range and would come out as -2
// if it were formatted as signed.
TEST(LocalUri, BuildMessageUriAppends) {
  nsCString uri("prefix:");
  MsgBuildLocalMessageUri(nsCString("mailbox-message://nobody@Local%20Folders/Inbox"), 4294967294u, uri);
  EXPECT_EQ("prefix:mailbox-message://nobody@Local%20Folders/Inbox#4294967294", uri);
}

// The key is the decimal number after "#", ended by the end of the string, "?" or "&"; other
// trailing characters, as in "12ab", make it invalid. The largest accepted value is 4294967295,
// and 4294967296 would wrap to 0.
TEST(LocalUri, ParseMessageUri) {
  struct Case {
    const char* uri;
    nsresult rv;
    const char* folder;
    nsMsgKey key;
  } cases[] = {
      {"mailbox-message://nobody@Local%20Folders/Inbox#0", NS_OK, "mailbox://nobody@Local%20Folders/Inbox", 0},
      {"mailbox-message://nobody@Local%20Folders/Inbox#12345", NS_OK, "mailbox://nobody@Local%20Folders/Inbox",
       12345},
      {"mailbox-message://u@h/Trash#77?part=1.2", NS_OK, "mailbox://u@h/Trash", 77},
      {"mailbox-message://u@h/Trash#78&header=filter", NS_OK, "mailbox://u@h/Trash", 78},
      {"mailbox-message://u@h/Trash#4294967295", NS_OK, "mailbox://u@h/Trash", 0xFFFFFFFF},
      {"mailbox-message://u@h/Trash", NS_ERROR_FAILURE, "", 1},
      {"mailbox-message://u@h/Trash#12ab", NS_ERROR_ILLEGAL_VALUE, "", 1},
      {"mailbox-message://u@h/Trash#abc", NS_ERROR_ILLEGAL_VALUE, "", 1},
      {"mailbox-message://u@h/Trash#", NS_ERROR_ILLEGAL_VALUE, "", 1},
      {"mailbox-message://u@h/Trash#-1", NS_ERROR_ILLEGAL_VALUE, "", 1},
      // Past 32 bits a key would wrap onto another message.
      {"mailbox-message://u@h/Trash#4294967296", NS_ERROR_ILLEGAL_VALUE, "", 1},
  };
  for (const auto& c : cases) {
    nsCString folder;
    // Starts at 1, the value the failing rows expect, which shows that a failed parse leaves the
    // caller's key alone.
    nsMsgKey key = 1;
    nsresult rv = MsgParseLocalMessageUri(nsCString(c.uri), folder, &key);
    // The failing rows are compared just as failures, whichever code they list. The exact code for
    // a URI without "#" is checked after the loop.
    if (c.rv == NS_OK) {
      EXPECT_EQ(NS_OK, rv) << c.uri;
    } else {
      EXPECT_TRUE(NS_FAILED(rv)) << c.uri;
    }
    EXPECT_EQ(c.folder, folder) << c.uri;
    EXPECT_EQ(c.key, key) << c.uri;
  }
  EXPECT_EQ(NS_ERROR_FAILURE, [] {
    nsCString folder;
    nsMsgKey key;
    return MsgParseLocalMessageUri(nsCString("mailbox-message://u@h/Trash"), folder, &key);
  }());
  // The folder may go into the string the message URI came in.
  for (const char* uri : {"mailbox-message://nobody@Local%20Folders/Inbox#12?part=1", "imap-message://u@h/INBOX#3"}) {
    SCOPED_TRACE(uri);
    nsCString same(uri), apart;
    // The two keys start with different values, so they cannot compare equal unless both calls
    // have set them.
    nsMsgKey key = 1, keyApart = 2;
    ASSERT_EQ(NS_OK, MsgParseLocalMessageUri(nsCString(uri), apart, &keyApart));
    // Input and output are the same string here. The parser must have finished reading the key
    // before it overwrites the string with the folder, or the result would differ from the call
    // with separate strings.
    ASSERT_EQ(NS_OK, MsgParseLocalMessageUri(same, same, &key));
    EXPECT_EQ(apart, same);
    EXPECT_EQ(keyApart, key);
  }
}

// The keys cover zero, the largest signed 32-bit value and one above it, so a signed conversion in
// either direction would show.
TEST(LocalUri, RoundTripFolderToMessageAndBack) {
  const char* folders[] = {"mailbox://nobody@Local%20Folders/Inbox", "mailbox://me@pop.example.net/a.sbd/b%20c"};
  for (const char* f : folders) {
    for (nsMsgKey key : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
      // Fresh strings are needed in each round, because MsgBuildLocalMessageUri appends and would
      // otherwise extend the previous URI.
      nsCString base, uri, back;
      MsgCreateLocalMessageBaseUri(nsCString(f), base);
      MsgBuildLocalMessageUri(base, key, uri);
      nsMsgKey parsed = 0;
      ASSERT_EQ(NS_OK, MsgParseLocalMessageUri(uri, back, &parsed)) << uri;
      EXPECT_EQ(f, back);
      EXPECT_EQ(key, parsed);
    }
  }
}

// Puts a fake account manager behind the contract ID for the length of a test, so that paths come
// from servers the test adds. mFake is declared after mAccounts and is therefore destroyed first,
// while the fixture still holds its reference to the fake.
class LocalUriPath : public ::testing::Test {
 protected:
  void SetUp() override {
    mAccounts = new FakeAccountManager();
    mFake = std::make_unique<ScopedFake>(kAccountManagerCID, NS_MSGACCOUNTMANAGER_CONTRACTID, mAccounts);
  }
  nsRefPtr<FakeAccountManager> mAccounts;
  std::unique_ptr<ScopedFake> mFake;
};

// User and host pick the server, whose directory starts the path. Folder names are unescaped, and
// each parent folder gets ".sbd" while the last one does not: "Archive/2026/Q1" becomes
// "Archive.sbd/2026.sbd/Q1".
TEST_F(LocalUriPath, PathOfEachServerType) {
  mAccounts->AddServer("none", "nobody", "Local Folders", "/profile/Mail/Local Folders");
  mAccounts->AddServer("pop3", "me", "pop.example.net", "/profile/Mail/pop.example.net");
  mAccounts->AddServer("blog", "writer", "blog.example", "/profile/Mail/blog");
  struct Case {
    const char* root;
    const char* folder;
    const char* path;
  } cases[] = {
      {"mailbox:/", "mailbox://nobody@Local%20Folders/Inbox", "/profile/Mail/Local Folders/Inbox"},
      {"mailbox:/", "mailbox://me@pop.example.net/Inbox", "/profile/Mail/pop.example.net/Inbox"},
      {"mailbox:/", "mailbox://me@pop.example.net/Archive/2026/Q1",
       "/profile/Mail/pop.example.net/Archive.sbd/2026.sbd/Q1"},
      {"mailbox:/", "mailbox://nobody@Local%20Folders/My%20Mail", "/profile/Mail/Local Folders/My Mail"},
      {"mailbox-message:/", "mailbox-message://writer@blog.example/Posts", "/profile/Mail/blog/Posts"},
  };
  for (const auto& c : cases) {
    nsCString path;
    EXPECT_EQ(NS_OK, MsgLocalUriToPath(nsCString(c.root), nsCString(c.folder), path)) << c.folder;
    EXPECT_EQ(c.path, path) << c.folder;
  }
}

TEST_F(LocalUriPath, ServerTypesAskedInOrderUntilOneAnswers) {
  mAccounts->AddServer("pop3", "me", "pop.example.net", "/p");
  nsCString path;
  ASSERT_EQ(NS_OK, MsgLocalUriToPath(nsCString("mailbox:/"), nsCString("mailbox://me@pop.example.net/Inbox"), path));
  // The search stops at the first type that has a matching server, so "imap" and "blog" are not
  // asked for a pop3 account.
  EXPECT_EQ((std::vector<std::string>{"none", "rss", "movemail", "pop3"}), mAccounts->asked);

  // The fake's list keeps growing across calls and has to be emptied before the second lookup is
  // checked.
  mAccounts->asked.clear();
  EXPECT_EQ(NS_ERROR_FAILURE,
            MsgLocalUriToPath(nsCString("mailbox:/"), nsCString("mailbox://other@pop.example.net/Inbox"), path));
  // A user without a server runs through the six types and ends in a failure, which is how an
  // unknown account is told from a known one.
  EXPECT_EQ((std::vector<std::string>{"none", "rss", "movemail", "pop3", "imap", "blog"}), mAccounts->asked);
}

TEST_F(LocalUriPath, BadRootsAndForeignUrisAreRefused) {
  mAccounts->AddServer("none", "nobody", "Local Folders", "/p");
  struct Case {
    const char* root;
    const char* folder;
  } cases[] = {
      {"mailbox:", "mailbox://nobody@Local%20Folders/Inbox"},
      {"mailbox://", "mailbox://nobody@Local%20Folders/Inbox"},
      {"imap:/", "imap://nobody@Local%20Folders/Inbox"},
      {"mailbox:/", "imap://nobody@Local%20Folders/Inbox"},
      {"mailbox-message:/", "mailbox://nobody@Local%20Folders/Inbox"},
  };
  for (const auto& c : cases) {
    nsCString path;
    EXPECT_EQ(NS_ERROR_FAILURE, MsgLocalUriToPath(nsCString(c.root), nsCString(c.folder), path)) << c.root;
    // No server was asked for, so the refusal comes before the account lookup.
    EXPECT_TRUE(mAccounts->asked.empty()) << c.root;
    EXPECT_TRUE(path.IsEmpty());
  }
}

// A folder name cannot climb out of the server's directory.
TEST_F(LocalUriPath, EscapedSlashStaysInTheName) {
  mAccounts->AddServer("none", "nobody", "Local Folders", "/p");
  nsCString path;
  // "%2F" decodes to a slash. If that slash were kept as a separator, the name would turn into
  // "../../etc" and lead above "/p".
  ASSERT_EQ(NS_OK, MsgLocalUriToPath(nsCString("mailbox:/"), nsCString("mailbox://nobody@Local%20Folders/..%2F..%2Fetc"),
                                     path));
  EXPECT_TRUE(StringBeginsWith(path, nsCString("/p/"))) << path;
  EXPECT_EQ(std::string::npos, path.find("/etc")) << path;
}

}  // namespace
