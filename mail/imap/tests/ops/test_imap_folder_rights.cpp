// The ACL table of an IMAP folder: rights letters to the folder's flag
// word, the own user's and others' defaults, sharing, the description
// texts, and ACL answers a hostile server might give.
#include <gtest/gtest.h>

#include <string>

#include "nsCOMPtr.h"
#include "nsImapFolderRightsTable.h"
#include "ops_test_folder.h"

NS_IMPL_ISUPPORTS(RightsFolder, nsIMsgFolder, nsIImapMailFolderSink)

namespace {

nsCString C(const char* a) { return nsCString(a); }

}  // namespace

// The own user's letters set the bits they grant and leave the others.
TEST(ImapFolderRights, LettersToBits) {
  struct Case {
    const char* rights;
    uint32_t before, after;
  } cases[] = {
      {"lrswipcda", 0, 0x2FF},
      {"lrswipcda", 0x1000, 0x12FF},
      {"lrswipcdaetkx", 0, 0x2FF},
      {"", 0x2FF, 0},
      {"lr", 0x2FF | 0x400, 0x401},
      {"t", 0, 0x40},       // delete, not expunge
      {"d", 0, 0x240},      // both
      {"e", 0, 0x200},
      {"xyz019", 0, 0},     // letters of no right
      {"rrrrssss", 0, 0x3},
      {"lrs", kImapAclUnknown, 0x3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rights);
    nsRefPtr<RightsFolder> folder = new RightsFolder();
    folder->aclFlags = 0;
    nsImapFolderRightsTable table(folder);
    folder->aclFlags = c.before;
    EXPECT_TRUE(table.SetRightsForUser(C("alice"), C(c.rights)));
    EXPECT_EQ(c.after, folder->aclFlags);
  }
}

// Nothing known: the own user may do anything, another user nothing.
TEST(ImapFolderRights, EmptyTableDefaults) {
  nsRefPtr<RightsFolder> folder = new RightsFolder();
  nsImapFolderRightsTable table(folder);
  EXPECT_EQ(0u, table.UserCount());
  EXPECT_TRUE(table.CanRead() && table.CanStoreSeen() && table.CanWrite() && table.CanInsert() && table.CanPost() &&
              table.CanCreateSubfolder() && table.CanDelete() && table.CanAdminister() && table.CanExpunge() &&
              table.CanLookup());
  EXPECT_TRUE(table.HasFullRights());
  nsCString bob("bob");
  EXPECT_FALSE(table.UserCanRead(bob) || table.UserCanStoreSeen(bob) || table.UserCanWrite(bob) ||
               table.UserCanInsert(bob) || table.UserCanPost(bob) || table.UserCanCreateSubfolder(bob) ||
               table.UserCanDelete(bob) || table.UserCanAdminister(bob) || table.UserCanExpunge(bob) ||
               table.UserCanLookup(bob));
  EXPECT_FALSE(table.IsShared());
  EXPECT_EQ(0xFFFFFFFFu, folder->aclFlags);  // nothing was written
}

// "anyone" alone shares the folder and stands for users without an
// entry, the own user included.
TEST(ImapFolderRights, AnyoneAndOthers) {
  nsRefPtr<RightsFolder> folder = new RightsFolder();
  folder->aclFlags = 0;
  nsImapFolderRightsTable table(folder);
  EXPECT_TRUE(table.SetRightsForUser(C("anyone"), C("lr")));
  EXPECT_TRUE(table.IsShared());
  EXPECT_EQ(0x1u, folder->aclFlags);
  EXPECT_TRUE(table.CanRead());
  EXPECT_FALSE(table.CanWrite());
  EXPECT_TRUE(table.UserCanLookup(C("carol")));
  EXPECT_FALSE(table.UserCanInsert(C("carol")));

  nsRefPtr<RightsFolder> own = new RightsFolder();
  nsImapFolderRightsTable alone(own);
  EXPECT_TRUE(alone.SetRightsForUser(nsCString(), C("lrswipcda")));
  EXPECT_FALSE(alone.IsShared());
  EXPECT_TRUE(alone.SetRightsForUser(C("bob"), C("lr")));
  EXPECT_TRUE(alone.IsShared());
  EXPECT_TRUE(alone.UserCanRead(C("BOB")));
  EXPECT_FALSE(alone.UserCanWrite(C("bob")));
}

// A repeated answer replaces the user's entry, whatever the case of the
// name; the own user is the server's user name of the moment.
TEST(ImapFolderRights, ReplaceAndOwnUser) {
  nsRefPtr<RightsFolder> folder = new RightsFolder();
  nsImapFolderRightsTable table(folder);
  EXPECT_TRUE(table.SetRightsForUser(C("Bob"), C("lr")));
  EXPECT_TRUE(table.SetRightsForUser(C("BOB"), C("lrw")));
  EXPECT_EQ(1u, table.UserCount());
  nsCString rights;
  table.RightsForUser(C("bob"), rights);
  EXPECT_STREQ("lrw", rights.get());

  EXPECT_TRUE(table.SetRightsForUser(nsCString(), C("lr")));
  table.RightsForUser(C("alice"), rights);
  EXPECT_STREQ("lr", rights.get());
  EXPECT_FALSE(table.CanWrite());
  folder->user = "bob";
  EXPECT_TRUE(table.CanWrite());  // now bob's entry
  table.RightsForUser(nsCString(), rights);
  EXPECT_STREQ("lrw", rights.get());

  // Without a user name nothing is stored for the own user, and the
  // own-rights questions keep their default.
  nsRefPtr<RightsFolder> nameless = new RightsFolder();
  nameless->hasUser = false;
  nsImapFolderRightsTable none(nameless);
  EXPECT_FALSE(none.SetRightsForUser(nsCString(), C("l")));
  EXPECT_EQ(0u, none.UserCount());
  EXPECT_TRUE(none.CanWrite());
}

// A new table starts from the cached word.
TEST(ImapFolderRights, StartsFromCachedFlags) {
  struct Case {
    uint32_t flags;
    const char* rights;
  } cases[] = {
      {0x4F, "rswidt"}, {0x2FF, "rswipcdtae"}, {0x200, "e"}, {0x1000, ""}, {kImapAclUnknown, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    nsRefPtr<RightsFolder> folder = new RightsFolder();
    folder->aclFlags = c.flags;
    nsImapFolderRightsTable table(folder);
    nsCString rights;
    table.RightsForUser(nsCString(), rights);
    EXPECT_STREQ(c.rights, rights.get());
    EXPECT_EQ(*c.rights ? 1u : 0u, table.UserCount());
  }
}

TEST(ImapFolderRights, Description) {
  struct Case {
    const char* rights;
    const char* text;
  } cases[] = {
      {"lrswipcda", "Full control"},
      {"lr", "Read, Look up"},
      {"lrsti", "Read, Insert (copy into), Look up, Mark as read or unread, Delete messages"},
      {"d", "Delete messages, Expunge"},
      {"wpca", "Write, Create subfolders, Post, Administer folder"},
      {"x", "None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rights);
    nsRefPtr<RightsFolder> folder = new RightsFolder();
    nsImapFolderRightsTable table(folder);
    table.SetRightsForUser(nsCString(), C(c.rights));
    nsString text;
    EXPECT_EQ(NS_OK, table.RightsDescription(text));
    EXPECT_EQ(std::string(c.text), std::string(NS_ConvertUTF16toUTF8(text).get()));
  }
}

// Ten thousand users and a megabyte of letters: each user once, each
// right once, the own rights as the server gave them.
TEST(ImapFolderRights, HostileAnswers) {
  nsRefPtr<RightsFolder> folder = new RightsFolder();
  folder->aclFlags = 0;
  nsImapFolderRightsTable table(folder);
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 10000; ++i)
      EXPECT_TRUE(table.SetRightsForUser(C(("user" + std::to_string(i)).c_str()), C("lr")));
  EXPECT_EQ(10000u, table.UserCount());
  std::string huge;
  for (int i = 0; i < 1 << 19; ++i) huge += "lr";
  huge += std::string("\0w \x80\xff\r\n", 8);
  EXPECT_TRUE(table.SetRightsForUser(C("alice"), nsCString(huge.data(), huge.size())));
  nsCString rights;
  table.RightsForUser(C("alice"), rights);
  EXPECT_STREQ("lrw", rights.get());
  EXPECT_EQ(10001u, table.UserCount());
  EXPECT_EQ(0x5u, folder->aclFlags);
  EXPECT_TRUE(table.IsShared());
}
