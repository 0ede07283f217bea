// The junk-classify driver: messages go through a local folder, the
// mailbox service and the MIME converter into the classifier, which reads
// and writes the profile's "training.dat" and reads its "prefs.js".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "SearchTestUtils.h"

namespace fs = std::filesystem;

namespace {

twtools::RunResult Classifier(const std::vector<std::string>& aArgs) {
  std::vector<std::string> argv{TW_JUNK_CLASSIFY};
  argv.insert(argv.end(), aArgs.begin(), aArgs.end());
  twtools::RunOptions options;
  options.timeoutSeconds = 120;
  return twtools::Run(argv, options);
}

void Write(const std::string& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aText;
}

uint32_t BigEndian(const std::string& aBytes, size_t aAt) {
  auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(aBytes[aAt + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

class JunkClassify : public ::testing::Test {
 protected:
  void SetUp() override {
    base = ScratchDir("junk-classify");
    fs::remove_all(base);
    profile = base + "/profile";
    fs::create_directories(profile);
  }
  void TearDown() override { fs::remove_all(base); }
  std::string Message(const std::string& aLeaf, const std::string& aText) {
    std::string path = base + "/" + aLeaf;
    Write(path, aText);
    return path;
  }
  twtools::RunResult Do(const std::string& aCommand, const std::vector<std::string>& aFiles) {
    std::vector<std::string> args{"--profile", profile, aCommand};
    args.insert(args.end(), aFiles.begin(), aFiles.end());
    return Classifier(args);
  }
  // Three good and three junk messages; every junk one says "prize", every
  // good one "meeting", and nothing else is shared between the sides.
  void TrainPrizeAndMeeting() {
    std::vector<std::string> good, junk;
    for (int i = 0; i < 3; ++i) {
      good.push_back(Message("good" + std::to_string(i), "From: colleague@example.org\n\nmeeting\n"));
      junk.push_back(Message("junk" + std::to_string(i), "From: seller@example.com\n\nprize\n"));
    }
    ASSERT_EQ(0, Do("train-good", good).status);
    ASSERT_EQ(0, Do("train-junk", junk).status);
  }
  std::string base, profile;
};

// A base64 body of the words "cheap replica watches bargain".
const char kEncodedJunk[] =
    "From: Seller <seller@example.com>\n"
    "Subject: Offer\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\n"
    "\n"
    "--b\n"
    "Content-Type: text/plain; charset=us-ascii\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "Y2hlYXAgcmVwbGljYSB3YXRjaGVzIGJhcmdhaW4K\n"
    "--b\n"
    "Content-Type: application/zip; name=\"Deal.zip\"\n"
    "Content-Disposition: attachment; filename=\"Deal.zip\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "UEsDBA==\n"
    "--b--\n";

TEST_F(JunkClassify, TrainsThroughTheMimePathAndClassifies) {
  std::vector<std::string> good, junk;
  for (int i = 0; i < 3; ++i) {
    good.push_back(Message("good" + std::to_string(i),
                           "From: Colleague <colleague@example.org>\nSubject: Minutes\n\n"
                           "Minutes of the project meeting and the budget review, agenda attached.\n"));
    junk.push_back(Message("junk" + std::to_string(i), kEncodedJunk));
  }
  twtools::RunResult r = Do("train-good", good);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  r = Do("train-junk", junk);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);

  std::string data = ReadFile(profile + "/training.dat");
  ASSERT_GE(data.size(), 16u);
  EXPECT_EQ(0xFEEDFACEu, BigEndian(data, 0));
  EXPECT_EQ(3u, BigEndian(data, 4));
  EXPECT_EQ(3u, BigEndian(data, 8));
  // The decoded body and the attachment's name were learnt, not the
  // transfer encoding.
  EXPECT_NE(std::string::npos, data.find("replica"));
  EXPECT_NE(std::string::npos, data.find("attachment/filename:deal.zip"));
  EXPECT_EQ(std::string::npos, data.find("y2hlyxagcmvwbgljysb3yxrjaguzigjhcmdhaw4k"));

  // Plain text with the words the junk bodies carried only encoded.
  std::string spam = Message("spam", "From: someone@example.net\n\ncheap replica watches bargain\n");
  std::string ham = Message("ham", "From: someone@example.net\n\nproject meeting about the budget review\n");
  r = Do("classify", {spam, ham});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(spam + "\t100\tjunk\n" + ham + "\t0\tgood\n", r.out);
  // Classifying teaches nothing: the file is left as it was.
  EXPECT_EQ(data, ReadFile(profile + "/training.dat"));
}

TEST_F(JunkClassify, ThresholdComesFromTheProfilePreferences) {
  TrainPrizeAndMeeting();
  // "prize" alone: p = 3.225 / 3.45, so 93 percent.
  std::string prize = Message("prize", "From: stranger@example.net\n\nprize\n");
  twtools::RunResult r = Do("classify", {prize});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(prize + "\t93\tgood\n", r.out);

  const std::string prefs = "user_pref(\"mail.adaptivefilters.junk_threshold\", 90);\n";
  Write(profile + "/prefs.js", prefs);
  r = Do("classify", {prize});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(prize + "\t93\tjunk\n", r.out);
  // The profile holds its two files and nothing the session wrote.
  EXPECT_EQ(prefs, ReadFile(profile + "/prefs.js"));
  std::vector<std::string> leaves;
  for (const auto& e : fs::directory_iterator(profile)) leaves.push_back(e.path().filename().string());
  std::sort(leaves.begin(), leaves.end());
  EXPECT_EQ((std::vector<std::string>{"prefs.js", "training.dat"}), leaves);
}

TEST_F(JunkClassify, EnvelopeLineAndFromLinesInTheBody) {
  // One message, its own envelope first and a body line that would start
  // another message in the folder file.
  std::string one = Message("one",
                            "From sender@example.org Thu Dec 31 10:00:00 2026\n"
                            "From: sender@example.org\n\n"
                            "first paragraph\n"
                            "From here onwards everything belongs to the same message\n"
                            "lastword\n");
  twtools::RunResult r = Do("train-good", {one});
  EXPECT_EQ(0, r.status) << r.err;
  std::string data = ReadFile(profile + "/training.dat");
  ASSERT_GE(data.size(), 16u);
  EXPECT_EQ(1u, BigEndian(data, 4));
  EXPECT_NE(std::string::npos, data.find("paragraph"));
  EXPECT_NE(std::string::npos, data.find("onwards"));
  EXPECT_NE(std::string::npos, data.find("lastword"));
  // The envelope is the folder's, not a header of the message.
  EXPECT_EQ(std::string::npos, data.find("thu dec"));
}

TEST_F(JunkClassify, UnreadableFilesAreReportedAndTheOthersDone) {
  TrainPrizeAndMeeting();
  std::string prize = Message("prize", "From: stranger@example.net\n\nprize\n");
  std::string meeting = Message("meeting", "From: stranger@example.net\n\nmeeting\n");
  const std::string missing = base + "/no-such-message";
  fs::create_directory(base + "/a-directory");
  twtools::RunResult r = Do("classify", {missing, prize, base + "/a-directory", meeting});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(prize + "\t93\tgood\n" + meeting + "\t7\tgood\n", r.out);
  EXPECT_NE(std::string::npos, r.err.find(missing)) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("a-directory")) << r.err;

  // Training goes on past a missing file as well.
  std::string before = ReadFile(profile + "/training.dat");
  r = Do("train-junk", {missing, prize});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  std::string after = ReadFile(profile + "/training.dat");
  ASSERT_GE(after.size(), 16u);
  EXPECT_EQ(4u, BigEndian(after, 8));
  EXPECT_NE(before, after);
}

TEST_F(JunkClassify, UnreadableProfileChangesNothing) {
  std::string msg = Message("m", "From: a@example.org\n\nhello there\n");
  twtools::RunResult r = Classifier({"--profile", base + "/missing-profile", "train-good", msg});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("missing-profile")) << r.err;
  EXPECT_FALSE(fs::exists(base + "/missing-profile"));

  // A "training.dat" that cannot be read is never overwritten by training.
  fs::create_directory(profile + "/training.dat");
  r = Do("train-good", {msg});
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(fs::is_directory(profile + "/training.dat"));
}

// A "training.dat" that does not load is kept whole beside the new one,
// named once on stderr; the run is what it would be without the file.
TEST_F(JunkClassify, TrainingFileThatDoesNotLoadIsKeptAside) {
  const std::string damaged = std::string("\xFE\xED\xFA\xCE", 4) + std::string(8, '\0') +
                              std::string("\x7F\xFF\xFF\xFF", 4) + "short";
  Write(profile + "/training.dat", damaged);
  std::string msg = Message("m", "From: a@example.org\n\nhello there\n");
  twtools::RunResult r = Do("train-good", {msg});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(profile + "/training.dat.bak")) << r.err;
  EXPECT_EQ(damaged, ReadFile(profile + "/training.dat.bak"));
  std::string data = ReadFile(profile + "/training.dat");
  ASSERT_GE(data.size(), 16u);
  EXPECT_EQ(1u, BigEndian(data, 4));
  EXPECT_EQ(0u, BigEndian(data, 8));

  // The next damaged file does not take the first one's place.
  Write(profile + "/training.dat", "junk");
  r = Do("classify", {msg});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(profile + "/training.dat-1.bak")) << r.err;
  EXPECT_EQ(damaged, ReadFile(profile + "/training.dat.bak"));
  EXPECT_EQ("junk", ReadFile(profile + "/training.dat-1.bak"));
  EXPECT_FALSE(fs::exists(profile + "/training.dat"));
}

TEST_F(JunkClassify, HelpNamesTheColumns) {
  twtools::RunResult r = Classifier({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_NE(std::string::npos, r.out.find("usage: junk-classify --profile DIR")) << r.out;
  for (const char* column : {"PATH", "PERCENT", "VERDICT"})
    EXPECT_NE(std::string::npos, r.out.find(column)) << column;
}

TEST_F(JunkClassify, BadUsage) {
  std::string msg = Message("m", "From: a@example.org\n\nhello\n");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--profile", profile},
      {"--profile", profile, "classify"},
      {"--profile", profile, "train", msg},
      {"--profil", profile, "classify", msg},
      {"classify", "--profile", profile, msg},
  };
  for (const auto& args : cases) {
    twtools::RunResult r = Classifier(args);
    EXPECT_EQ(2, r.status) << testing::PrintToString(args);
    EXPECT_NE(std::string::npos, r.err.find("usage")) << testing::PrintToString(args);
    EXPECT_EQ("", r.out);
  }
  EXPECT_FALSE(fs::exists(profile + "/training.dat"));
}

}  // namespace
