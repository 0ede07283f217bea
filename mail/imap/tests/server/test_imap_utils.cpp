// Message sets, flag texts, message URIs and folder paths: a range from a
// link cannot build billions of keys, and a server's name never becomes
// a path outside the server directory or over another folder's summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsILocalFile.h"
#include "nsImapFlagAndUidState.h"
#include "nsImapUtils.h"
#include "nsScratchDir.h"

namespace {

// Without a UID table only consecutive numbers join, so 1, 2, 3, 5 gives "1:3,5". The pair at the
// very top of the 32-bit range checks that looking for the next key does not wrap to 0.
TEST(ImapMessageSet, KeysToText) {
  struct {
    std::vector<uint32_t> keys;
    const char* text;
  } rows[] = {{{1, 2, 3, 5}, "1:3,5"}, {{7}, "7"}, {{4294967294u, 4294967295u}, "4294967294:4294967295"}, {{}, ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    uint32_t count = uint32_t(r.keys.size());
    nsCString text;
    AllocateImapUidString(r.keys.data(), count, nullptr, text);
    EXPECT_EQ(r.text, text);
    // The count is passed as a variable the call can change. It must still be the full size
    // afterwards, meaning that no key was left out of the text.
    EXPECT_EQ(r.keys.size(), count);
  }
}

// With the server's UIDs known, keys with nothing between them on the
// server join one range; a hole in the table, a key the server lacks or a
// key below the one before ends it.
TEST(ImapMessageSet, KeysToTextAgainstTheServersUids) {
  nsRefPtr<nsImapFlagAndUidState> state = new nsImapFlagAndUidState(8);
  // The third argument of AddUidFlagPair is the position in the table, so these five UIDs fill
  // positions 0 to 4 without a gap.
  const uint32_t uids[] = {2, 4, 9, 10, 15};
  for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(NS_OK, state->AddUidFlagPair(uids[i], 0, i));
  ASSERT_EQ(NS_OK, state->AddUidFlagPair(30, 0, 6));  // index 5 stays a hole
  struct {
    std::vector<uint32_t> keys;
    const char* text;
  } rows[] = {{{2, 4, 9, 10, 15}, "2:15"}, {{2, 9, 10}, "2,9:10"}, {{4, 2}, "4,2"},   {{15, 30}, "15,30"},
              {{9, 4, 9, 10}, "9,4:10"}, {{3, 9}, "3,9"},         {{3, 4}, "3:4"}, {{10, 15, 2, 4}, "10:15,2:4"}};
  // In {2, 9, 10} the server's 4 lies between 2 and 9, so 2 stands alone, while 9 and 10 are
  // neighbours and join. 15 and 30 stay apart because position 5 is empty. 3 is not in the table
  // and so does not reach 9, yet {3, 4} still joins because the numbers themselves are
  // consecutive.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    uint32_t count = uint32_t(r.keys.size());
    nsCString text;
    AllocateImapUidString(r.keys.data(), count, state, text);
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(r.keys.size(), count);
  }
}

// The limit counts keys and is inclusive: with 10 allowed, "1:10" passes and "1:10,11" fails. A
// reversed range such as "9:7" is read as 7 to 9. A star, an empty item, empty text and a number
// too big for 32 bits are refused.
TEST(ImapMessageSet, TextToKeysIsBounded) {
  struct {
    const char* text;
    uint32_t max;
    bool ok;
    std::vector<uint32_t> keys;
  } rows[] = {
      {"7:9,12", kMaxUidRangeKeys, true, {7, 8, 9, 12}},
      {"9:7", kMaxUidRangeKeys, true, {7, 8, 9}},
      {"1:4294967295", kMaxUidRangeKeys, false, {}},
      {"1:10", 10, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"1:10,11", 10, false, {}},
      {"1:*", kMaxUidRangeKeys, false, {}},
      {"1,,2", kMaxUidRangeKeys, false, {}},
      {"", kMaxUidRangeKeys, false, {}},
      {"99999999999", kMaxUidRangeKeys, false, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    // The vector starts with a stray 42 to show that old content is dropped on success and that a
    // failure leaves the vector empty.
    std::vector<uint32_t> keys{42};
    EXPECT_EQ(r.ok, ParseUidString(r.text, keys, r.max));
    EXPECT_EQ(r.keys, keys);
  }
  // The syntax check accepts a star, which ParseUidString refuses, because a set can be well
  // formed without its keys being known.
  EXPECT_TRUE(IsSequenceSet("1:*,4"));
  EXPECT_FALSE(IsSequenceSet("1 2"));
  EXPECT_FALSE(IsSequenceSet(""));
}

// 0x9 is 0x1 plus 0x8, which gives \Seen and \Deleted whatever the second argument holds. 0x40
// gives $Forwarded only when 0x4000 is set in the supported flags, and gives no text otherwise.
TEST(ImapFlags, FlagText) {
  struct {
    uint16_t flags, supported;
    const char* text;
  } rows[] = {{0x9, 0, "\\Seen \\Deleted"},
              {0x40, 0, ""},
              {0x40, 0x4000, "$Forwarded"},
              {0xff, 0x6000, "\\Seen \\Answered \\Flagged \\Deleted \\Draft \\Recent $Forwarded $MDNSent"}};
  for (const auto& r : rows) {
    nsCString text;
    FlagsToString(text, r.flags, r.supported);
    EXPECT_EQ(r.text, text);
  }
}

TEST(ImapUris, MessageUris) {
  nsCString base, uri, folder, part;
  CreateImapBaseMessageURI(nsCString("imap://me@host/INBOX"), base);
  EXPECT_EQ("imap-message://me@host/INBOX", base);
  BuildImapMessageURI(base, 42, uri);
  EXPECT_EQ("imap-message://me@host/INBOX#42", uri);
  uint32_t key = 0;
  // Parsing turns the scheme back to imap, so the folder can be used as a folder URI, and the part
  // text keeps its leading question mark.
  ASSERT_EQ(NS_OK, ParseImapMessageURI(nsCString("imap-message://me@host/INBOX#42?part=2"), folder, &key, &part));
  EXPECT_EQ("imap://me@host/INBOX", folder);
  EXPECT_EQ(42u, key);
  EXPECT_EQ("?part=2", part);
  // A URI with no "#" and one whose key is not a number are both refused.
  EXPECT_NE(NS_OK, ParseImapMessageURI(nsCString("imap-message://me@host/INBOX"), folder, &key, &part));
  EXPECT_NE(NS_OK, ParseImapMessageURI(nsCString("imap-message://me@host/INBOX#x"), folder, &key, &part));
  nsCString name;
  // The user name is skipped when the host is matched, and what follows the host is the folder
  // name. A URI of another scheme is refused.
  ASSERT_EQ(NS_OK, ImapURI2FullName("imap:/", "host", "imap://me@host/a/b", name));
  EXPECT_EQ("a/b", name);
  EXPECT_NE(NS_OK, ImapURI2FullName("imap:/", "host", "mailbox://me@host/a", name));
}

// A plain name maps directly, and a parent level gets ".sbd" added, so "a/b" becomes "a.sbd/b".
// Names that would climb out, hide or clash with the summary and directory suffixes still succeed,
// but under a substitute name.
TEST(ImapFolderPaths, ServerNamesStayBelowTheServerDirectory) {
  std::string scratch = tw::MakeScratchDirForRun("imap-paths");
  ASSERT_FALSE(scratch.empty());
  nsCOMPtr<nsILocalFile> dir;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(scratch), PR_TRUE, getter_AddRefs(dir)));
  nsCString base;
  dir->GetNativePath(base);
  struct {
    const char* name;
    const char* relative;  // nullptr: refused
  } rows[] = {
      {"INBOX", "INBOX"},
      {"a/b", "a.sbd/b"},
      {"..", nullptr},
      {"a/../b", nullptr},
      {".", nullptr},
      {"INBOX.msf", nullptr},
      {"X.sbd", nullptr},
      {"x/.hidden", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    nsCOMPtr<nsILocalFile> path;
    ASSERT_EQ(NS_OK, ImapFolderPathBelow(dir, r.name, getter_AddRefs(path)));
    nsCString full;
    path->GetNativePath(full);
    // The base plus a slash must be found at position 0, so the result lies strictly below the
    // directory and not in a sibling whose name merely starts the same.
    ASSERT_EQ(0u, full.find(base + "/"));
    std::string rel = full.substr(base.size() + 1);
    if (r.relative) {
      EXPECT_EQ(r.relative, rel);
    } else {
      // Hashed: no segment is "." or "..", none ends as a summary would.
      EXPECT_EQ(std::string::npos, rel.find("..")) << rel;
      EXPECT_NE(".", rel.substr(rel.rfind('/') + 1));
      EXPECT_EQ(std::string::npos, rel.find(".msf")) << rel;
      EXPECT_NE(r.name, rel);
    }
  }
  nsCOMPtr<nsILocalFile> path;
  // The explicit length keeps the zero byte in the string; from the literal alone it would end
  // after "a". Such a name is an error and gets no substitute.
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, ImapFolderPathBelow(dir, std::string("a\0b", 3), getter_AddRefs(path)));
  std::string deep;
  // This makes a name 1001 levels deep, which is refused outright.
  for (int i = 0; i < 1000; ++i) deep += "d/";
  deep += "leaf";
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, ImapFolderPathBelow(dir, deep, getter_AddRefs(path)));
  // 300 bytes are more than common file systems allow for one name. The call must still succeed,
  // with a shortened leaf.
  std::string longName(300, 'n');
  ASSERT_EQ(NS_OK, ImapFolderPathBelow(dir, longName, getter_AddRefs(path)));
  nsCString leaf;
  path->GetNativeLeafName(leaf);
  EXPECT_LE(leaf.size(), 55u);
}

}  // namespace

#include "nsImapMailboxSpec.h"

namespace {

TEST(ImapMailboxSpec, StartsEmptyAndCopiesWhole) {
  nsCOMPtr<nsImapMailboxSpec> spec = new nsImapMailboxSpec();
  EXPECT_EQ(0, spec->numMessages);
  EXPECT_EQ(0u, spec->boxFlags);
  EXPECT_TRUE(spec->allocatedPathName.empty());
  // The count, flags and path are set to values other than the defaults checked above, so a field
  // the assignment missed would show in the copy.
  spec->numMessages = 12;
  spec->boxFlags = 0x8;
  spec->allocatedPathName = "INBOX.Sub";
  spec->hierarchySeparator = '.';
  spec->onlineVerified = true;
  nsCOMPtr<nsImapMailboxSpec> copy = new nsImapMailboxSpec();
  *copy = *spec;
  EXPECT_EQ(12, copy->numMessages);
  EXPECT_EQ(0x8u, copy->boxFlags);
  EXPECT_EQ("INBOX.Sub", copy->allocatedPathName);
  EXPECT_EQ('.', copy->hierarchySeparator);
  EXPECT_TRUE(copy->onlineVerified);
  nsCOMPtr<nsISupports> asSupports = do_QueryInterface(static_cast<nsISupports*>(spec.get()));
  EXPECT_TRUE(asSupports);
}

}  // namespace
