// The header mending of compaction, byte for byte, and an mbox of mended
// messages read back by Python's mailbox module.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include "SessionTestUtils.h"
#include "nsMsgFolderCompactor.h"

namespace {

const char kFrom[] = "From - Thu Dec 31 12:00:00 2026\n";
const char kStatus[] = "X-Divovid-Status: 0001\nX-Divovid-Status2: 00000000\n";
const std::string kBlankKeys = "X-Divovid-Keys: " + std::string(80, ' ') + "\n";
const std::string kPadding = std::string(81, ' ') + "\n";

nsCompactMessageFacts Facts(uint32_t aFlags, uint32_t aStatusOffset, const std::string& aKeywords = "",
                            bool aGrow = false) {
  nsCompactMessageFacts facts;
  facts.flags = aFlags;
  facts.statusOffset = aStatusOffset;
  facts.keywords.Assign(aKeywords.data(), aKeywords.size());
  facts.growKeywords = aGrow;
  return facts;
}

// The message through the rewriter in blocks of at most aBlock bytes.
std::string Rewrite(nsCompactMessageRewriter& aRewriter, const nsCompactMessageFacts* aFacts, const std::string& aMsg,
                    size_t aBlock = nsCompactMessageRewriter::kBlockSize) {
  aRewriter.StartMessage(aFacts);
  std::string out;
  for (size_t pos = 0; pos < aMsg.size(); pos += aBlock) {
    size_t n = std::min(aBlock, aMsg.size() - pos);
    EXPECT_EQ(NS_OK, aRewriter.WriteBlock(aMsg.data() + pos, uint32_t(n), out));
  }
  return out;
}

TEST(CompactionRewrite, AMessageWithoutStatusLinesGetsBothAfterItsFromLine) {
  nsCompactMessageRewriter rewriter;
  std::string msg = std::string(kFrom) + "Subject: hi\n\nbody\n";
  nsCompactMessageFacts facts = Facts(0x10005, 0);
  std::string out = Rewrite(rewriter, &facts, msg);
  EXPECT_EQ(std::string(kFrom) + "X-Divovid-Status: 0005\nX-Divovid-Status2: 00010000\nSubject: hi\n\nbody\n", out);
  EXPECT_EQ(sizeof(kFrom) - 1, rewriter.StatusOffset());
  EXPECT_EQ(int32_t(out.size() - msg.size()), rewriter.AddedHeaderSize());
  EXPECT_EQ(51, rewriter.AddedHeaderSize());
  EXPECT_FALSE(rewriter.SummaryInvalid());
}

TEST(CompactionRewrite, AStoreThatDoesNotBeginWithFromIsCopiedAsItIsAndTheSummaryGoesInvalid) {
  nsCompactMessageRewriter rewriter;
  std::string msg = "Subject: no envelope\n\nbody\n";
  nsCompactMessageFacts facts = Facts(1, 0);
  EXPECT_EQ(msg, Rewrite(rewriter, &facts, msg));
  EXPECT_TRUE(rewriter.SummaryInvalid());
  EXPECT_EQ(0, rewriter.AddedHeaderSize());
}

// A message with status lines and no keywords line, by its keywords.
TEST(CompactionRewrite, TheKeywordsLineGoesRightAfterTheStatusLines) {
  const std::string longKeywords = std::string(60, 'a') + " " + std::string(30, 'b');
  struct Case {
    std::string keywords;
    std::string keysLines;
  } cases[] = {
      {"", kBlankKeys},
      {"work $label1", "X-Divovid-Keys: work $label1" + std::string(80 - 12, ' ') + "\n"},
      {std::string(80, 'k'), "X-Divovid-Keys: " + std::string(80, 'k') + "\n"},
      {longKeywords, "X-Divovid-Keys: " + longKeywords + "\n" + kPadding},
  };
  for (const Case& c : cases) {
    nsCompactMessageRewriter rewriter;
    std::string msg = std::string(kFrom) + kStatus + "Subject: x\n\nbody\n";
    nsCompactMessageFacts facts = Facts(1, sizeof(kFrom) - 1, c.keywords);
    std::string out = Rewrite(rewriter, &facts, msg);
    EXPECT_EQ(std::string(kFrom) + kStatus + c.keysLines + "Subject: x\n\nbody\n", out) << c.keywords;
    EXPECT_EQ(int32_t(c.keysLines.size()), rewriter.AddedHeaderSize());
    EXPECT_EQ(sizeof(kFrom) - 1, rewriter.StatusOffset());
    EXPECT_FALSE(rewriter.KeywordsRewritten());
  }
  EXPECT_EQ(97u, kBlankKeys.size());
  EXPECT_EQ(82u, kPadding.size());
}

TEST(CompactionRewrite, GrowKeywordsRewrapsTheOldLinesAtNinety) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += (i ? " " : "") + std::string("keyword") + std::to_string(i);
  nsCompactMessageRewriter rewriter;
  std::string oldKeys = "X-Divovid-Keys: keyword0 keyword1\n continued\n";
  std::string msg = std::string(kFrom) + kStatus + oldKeys + "Subject: x\n\nbody\n";
  nsCompactMessageFacts facts = Facts(1, sizeof(kFrom) - 1, words, true);
  std::string out = Rewrite(rewriter, &facts, msg);
  EXPECT_TRUE(rewriter.KeywordsRewritten());
  std::string head = std::string(kFrom) + kStatus;
  ASSERT_EQ(head, out.substr(0, head.size()));
  std::string tail = kPadding + "Subject: x\n\nbody\n";
  ASSERT_EQ(tail, out.substr(out.size() - tail.size()));
  std::string keys = out.substr(head.size(), out.size() - head.size() - tail.size());
  // Lines cut at the first blank past 90 keyword characters; later lines
  // begin with that blank; together they give back the keywords.
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < keys.size();) {
    size_t nl = keys.find('\n', pos);
    lines.push_back(keys.substr(pos, nl - pos));
    pos = nl + 1;
  }
  ASSERT_GE(lines.size(), 3u);
  ASSERT_EQ(0u, lines[0].find("X-Divovid-Keys: "));
  std::string joined = lines[0].substr(16);
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(' ', lines[i][0]) << i;
    EXPECT_NE(' ', lines[i][1]) << i;
    joined += lines[i];
  }
  EXPECT_EQ(words, joined);
  std::string first = lines[0].substr(16);
  EXPECT_GT(first.size(), 90u);
  EXPECT_EQ(std::string::npos, first.find(' ', 91));
  EXPECT_EQ(int32_t(out.size()) - int32_t(msg.size()), rewriter.AddedHeaderSize());
}

TEST(CompactionRewrite, FarOrLateStatusLinesAndLaterBlocksAreLeftAlone) {
  // The status line beyond the keyword limit.
  {
    nsCompactMessageRewriter rewriter;
    std::string filler = "X-Filler: " + std::string(15400, 'f') + "\n";
    std::string msg = std::string(kFrom) + filler + kStatus + "\nbody\n";
    nsCompactMessageFacts facts = Facts(1, uint32_t(sizeof(kFrom) - 1 + filler.size()), "kw");
    EXPECT_EQ(msg, Rewrite(rewriter, &facts, msg));
  }
  // The status line past the first block.
  {
    nsCompactMessageRewriter rewriter;
    std::string msg = std::string(kFrom) + kStatus + "\nbody\n";
    nsCompactMessageFacts facts = Facts(1, sizeof(kFrom) - 1, "kw");
    EXPECT_EQ(msg, Rewrite(rewriter, &facts, msg, 40));
  }
  // "X-Divovid-Keys" text in a later block changes nothing there.
  {
    nsCompactMessageRewriter rewriter;
    std::string msg = std::string(kFrom) + kStatus + kBlankKeys + "\nX-Divovid-Keys: in the body\n";
    nsCompactMessageFacts facts = Facts(1, sizeof(kFrom) - 1, "kw", true);
    std::string out = Rewrite(rewriter, &facts, msg, 200);
    EXPECT_TRUE(rewriter.KeywordsRewritten());
    EXPECT_EQ(0, int32_t(out.size()) - int32_t(msg.size()) - rewriter.AddedHeaderSize());
    EXPECT_NE(std::string::npos, out.find("\nX-Divovid-Keys: in the body\n"));
  }
  // No header in the summary: copied as it is.
  {
    nsCompactMessageRewriter rewriter;
    std::string msg = std::string(kFrom) + "Subject: x\n\nbody\n";
    EXPECT_EQ(msg, Rewrite(rewriter, nullptr, msg));
  }
}

TEST(CompactionRewrite, ABlockLargerThanTheBufferIsRefused) {
  nsCompactMessageRewriter rewriter;
  rewriter.StartMessage(nullptr);
  std::string big(nsCompactMessageRewriter::kBlockSize + 1, 'x'), out;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, rewriter.WriteBlock(big.data(), uint32_t(big.size()), out));
  EXPECT_TRUE(out.empty());
}

std::string RunPython(const std::string& aScript, const std::string& aArg) {
  std::string cmd = "/usr/bin/python3 '" + aScript + "' '" + aArg + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "(no python)";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (status != 0) out += "(exit " + std::to_string(status) + ")";
  return out;
}

// Keywords carrying line ends or NULs stay inside the keywords header, and
// the store reads back as an mbox of the same messages.
TEST(CompactionRewrite, KeywordsNeverAddHeaderLinesAndTheStoreReadsBackAsAnMbox) {
  struct Case {
    std::string keywords;
    bool grow;
  } cases[] = {
      {"plain", false},
      {std::string("a\r\nBcc: evil@example.org"), false},
      {std::string("b\nX-Injected: 1 ") + std::string(90, 'c'), false},
      {std::string("nul\0X-Nul: 1", 12), false},
      {std::string("grown\nX-Grown: 1 ") + std::string(200, 'd'), true},
  };
  std::string mbox;
  for (const Case& c : cases) {
    nsCompactMessageRewriter rewriter;
    std::string keysLine = c.grow ? "X-Divovid-Keys: old\n" : "";
    std::string msg = std::string(kFrom) + kStatus + keysLine + "Subject: case\n\nbody\n\n";
    nsCompactMessageFacts facts = Facts(1, sizeof(kFrom) - 1, c.keywords, c.grow);
    mbox += Rewrite(rewriter, &facts, msg);
  }
  std::string dir = ScratchDir("compaction");
  std::string mboxPath = dir + "/Inbox", script = dir + "/read.py";
  std::ofstream(mboxPath, std::ios::binary) << mbox;
  std::ofstream(script) << "import mailbox, sys\n"
                           "for m in mailbox.mbox(sys.argv[1]):\n"
                           "    print('|'.join(k for k in m.keys()))\n"
                           "    print(m['X-Divovid-Status'], m['X-Divovid-Status2'], m['Subject'])\n";
  std::string expectedNames = "X-Divovid-Status|X-Divovid-Status2|X-Divovid-Keys|Subject\n";
  std::string expected;
  for (size_t i = 0; i < std::size(cases); ++i) expected += expectedNames + "0001 00000000 case\n";
  EXPECT_EQ(expected, RunPython(script, mboxPath));
}

}  // namespace
