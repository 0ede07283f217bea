// Server-side search end to end: imap-ops builds the search adapter's
// command from a rules-file condition, the engine sends it to dovecot
// (a non-ASCII value as a literal) and the hits come back as the
// summary's keys.
#include <gtest/gtest.h>

#include <string>

#include "imap_ops_driver_fixture.h"

namespace {

class ImapSearchDriver : public ImapOpsDriverTest {
 protected:
  void SetUp() override { StartServer("imap-search-"); }
};

std::string Lines(const std::string& aOut, const std::string& aPrefix) {
  std::string picked;
  for (size_t at = 0; at < aOut.size();) {
    size_t end = aOut.find('\n', at);
    if (end == std::string::npos) end = aOut.size();
    if (aOut.compare(at, aPrefix.size(), aPrefix) == 0) picked += aOut.substr(at, end - at + 1);
    at = end + 1;
  }
  return picked;
}

TEST_F(ImapSearchDriver, SubjectSearchesGiveTheServersHits) {
  for (const char* m : {"Subject: note 1\r\nFrom: ann@example.org\r\n\r\nx\r\n",
                        "Subject: note 2\r\nFrom: bob@example.org\r\n\r\nx\r\n",
                        "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_Bern?=\r\nFrom: cy@example.org\r\n\r\nx\r\n",
                        "Subject: Grusse aus Bern\r\nFrom: dee@example.org\r\n\r\nx\r\n",
                        "Subject: note 20\r\nFrom: eve@example.org\r\n\r\nx\r\n"}) {
    ASSERT_TRUE(dc->AddMessage("alice", m));
  }
  auto r = Run({"search:INBOX:AND (subject,contains,note 2)",
                "search:INBOX:AND (subject,contains,Gr\xc3\xbc\xc3\x9f" "e)",
                "search:INBOX:OR (subject,contains,Gr\xc3\xbc\xc3\x9f" "e) OR (from,contains,ann@)",
                "search:INBOX:AND (subject,contains,nowhere)"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ("op\t1\tsearch\t0x00000000\nop\t2\tsearch\t0x00000000\nop\t3\tsearch\t0x00000000\n"
            "op\t4\tsearch\t0x00000000\n",
            Lines(r.out, "op\t"))
      << r.out;
  // Each OP's hits come before its op line.
  EXPECT_NE(std::string::npos, r.out.find("hit\tINBOX\t2\nhit\tINBOX\t5\nop\t1\t")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\nhit\tINBOX\t3\nop\t2\t")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\nhit\tINBOX\t1\nhit\tINBOX\t3\nop\t3\t")) << r.out;
  EXPECT_EQ("hit\tINBOX\t2\nhit\tINBOX\t5\nhit\tINBOX\t3\nhit\tINBOX\t1\nhit\tINBOX\t3\n", Lines(r.out, "hit\t"))
      << r.out;
  std::string commands = Lines(r.out, "search\t");
  EXPECT_NE(std::string::npos, commands.find("search\tINBOX\tSEARCH UNDELETED SUBJECT \"note 2\"\n")) << commands;
  // The umlauts go in the folder's charset, as a literal.
  EXPECT_NE(std::string::npos, commands.find("search\tINBOX\tSEARCH CHARSET ")) << commands;
  EXPECT_NE(std::string::npos, commands.find(" UNDELETED SUBJECT {")) << commands;
}

}  // namespace
