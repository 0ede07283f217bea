// The summary file a rebuild writes, byte for byte: the store and commit
// paths may get faster, never write another file. When an expected file
// has to change on purpose, the written one is left in the test temporary
// folder under the name the failure prints.
#include <gtest/gtest.h>

#include "mbox_test_utils.h"
#include "tw_testing.h"

using namespace mboxtest;

namespace {

const char kFolder[] =
    "From - Tue Jan  2 10:00:00 2024\n"
    "X-Divovid-Status: 0001\n"
    "X-Divovid-Status2: 00000000\n"
    "From: Alice <alice@example.org>\n"
    "To: Bob <bob@example.net>, carol@example.net\n"
    "Subject: Plans for the week\n"
    "Date: Tue, 2 Jan 2024 09:59:01 +0100\n"
    "Message-ID: <plans-1@example.org>\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "\n"
    "Hello Bob,\n"
    "\n"
    "From bob@example.net Tue Jan  2 11:00:00 2024\n"
    "From: Bob <bob@example.net>\n"
    "To: Alice <alice@example.org>\n"
    "CC: dave@example.com\n"
    "Subject: Re: Plans for the week\n"
    "Date: Tue, 2 Jan 2024 11:00:00 +0100\n"
    "Message-ID: <re-plans-1@example.net>\n"
    "References: <plans-1@example.org>\n"
    "X-Priority: 2\n"
    "X-Divovid-Keys: $label1 later\n"
    "\n"
    "Sounds good.\n"
    "\n"
    "From - Wed Jan  3 08:00:00 2024\n"
    "X-Divovid-Status: 0003\n"
    "From: carol@example.net\n"
    "To: alice@example.org\n"
    "Subject: Lunch?\n"
    "Date: Wed, 3 Jan 2024 08:00:00 -0500\n"
    "Message-ID: <lunch@example.net>\n"
    "\n"
    "Lunch at noon?\n"
    "\n"
    "From - Wed Jan  3 09:00:00 2024\n"
    "From: =?UTF-8?B?w5xsaQ==?= <uli@example.de>\n"
    "To: alice@example.org\n"
    "Subject: Re: Lunch?\n"
    "Date: Wed, 3 Jan 2024 09:00:00 +0000\n"
    "Message-ID: <uli-1@example.de>\n"
    "In-Reply-To: <lunch@example.net>\n"
    "\n"
    "Yes.\n";

std::string Expected(const char* aName) { return ReadFile(std::string(TW_TEST_DATA) + "/summary/" + aName); }

// Compares the summary file with its expected bytes; on a difference keeps
// the written file for a look.
void ExpectBytes(const std::string& aSummary, const char* aName) {
  std::string written = ReadFile(aSummary);
  std::string expected = Expected(aName);
  if (written != expected) {
    std::string kept = ::testing::TempDir() + "tw-summary-" + std::to_string(getpid()) + "-" + aName;
    WriteFile(kept, written);
    ADD_FAILURE() << aName << " differs (" << written.size() << " bytes against " << expected.size()
                  << "); written as " << kept;
  }
}

TEST(MboxSummaryFile, RebuildAndLaterCommitsWriteTheSameBytes) {
  ASSERT_TRUE(RegisterModules());
  MboxHarness harness(TW_TestProfileDir(), "summary-bytes");
  harness.mMboxTime = 1704186000;  // 2024-01-02 09:00:00 UTC
  const std::string summary = harness.mPath + ".msf";

  Summary parsed = harness.Parse(kFolder);
  ASSERT_EQ(4u, parsed.entries.size());
  ASSERT_TRUE(parsed.valid);
  ExpectBytes(summary, "rebuilt.msf");

  // Opened again from the file, changed and committed: atoms found by their
  // bytes, new ones, and the commit that follows (changes of the summary
  // alone: the folder file and its time stay as they are).
  nsCOMPtr<nsIMsgDatabase> db = OpenDB(harness.mFolder);
  ASSERT_TRUE(db);
  db->ForceClosed();
  db = OpenDB(harness.mFolder);
  ASSERT_TRUE(db);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(parsed.entries[2].key, getter_AddRefs(hdr)));
  ASSERT_TRUE(hdr);
  ASSERT_EQ(NS_OK, hdr->SetPriority(nsMsgPriority::highest));
  ASSERT_EQ(NS_OK, hdr->SetStringProperty("keywords", "later"));
  ASSERT_EQ(NS_OK, hdr->SetStringProperty("junkscore", "100"));
  ASSERT_EQ(NS_OK, db->Commit(nsMsgDBCommitType::kLargeCommit));
  ExpectBytes(summary, "changed.msf");

  Summary again = ReadSummary(db, {"junkscore"});
  ASSERT_EQ(4u, again.entries.size());
  EXPECT_EQ("100", again.entries[2].custom["junkscore"]);
  EXPECT_EQ("later", again.entries[2].keywords);
  EXPECT_EQ(nsMsgPriority::highest, again.entries[2].priority);
  db->ForceClosed();
  db = nullptr;
  harness.Reset();
}

}  // namespace
