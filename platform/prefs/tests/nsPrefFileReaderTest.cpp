// Reading another program's preference file leaves the file and the
// service alone and takes only what a regular, bounded file holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "nsIPrefBranch.h"
#include "nsPrefFileReader.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory of its own, so files can't clash and the directory listing can
// be checked exactly.
class PrefFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/tw-preffile-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mDir = tmpl;
  }
  void TearDown() override {
    // The error_code form keeps a failed cleanup from throwing.
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }
  std::string mDir;
};

// Five lines give two values: the later "a.b" replaces the string with true but keeps first place,
// "c" is 5, the pref() line is left out without counting as damage, and the broken line counts as
// one.
TEST_F(PrefFileReaderTest, ValuesInOrderAndDamageCounted) {
  std::string path = mDir + "/prefs.js";
  const std::string text =
      "user_pref(\"a.b\", \"x\");\npref(\"d.default\", 1);\nuser_pref(\"c\", 5);\nbroken line(\n"
      "user_pref(\"a.b\", true);\n";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // read.
  std::ofstream(path) << text;
  nsForeignPrefFile prefs;
  ASSERT_EQ(NS_OK, TW_ReadForeignPrefFile(path.c_str(), 1 << 20, prefs));
  ASSERT_EQ(2u, prefs.mValues.size());
  EXPECT_EQ("a.b", prefs.mValues[0].mName);
  EXPECT_EQ(nsIPrefBranch::PREF_BOOL, prefs.mValues[0].mType);
  EXPECT_TRUE(prefs.mValues[0].mBool);
  EXPECT_EQ("c", prefs.mValues[1].mName);
  EXPECT_EQ(5, prefs.mValues[1].mInt);
  EXPECT_EQ(1u, prefs.mBadLines);
  // Nothing was written beside it or into it.
  std::ifstream in(path);
  EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(in), {}));
  // One entry in the directory means no backup or temporary file was left.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(mDir), fs::directory_iterator()));
}

TEST_F(PrefFileReaderTest, RefusedFiles) {
  std::string real = mDir + "/real.js";
  std::ofstream(real) << "user_pref(\"a\", 1);\n";
  // The target is a good file, so a refusal can only be due to the link itself.
  fs::create_symlink(real, mDir + "/link.js");
  // Nothing ever writes to this FIFO, so a reader that opened it in blocking mode would hang the
  // test.
  ASSERT_EQ(0, mkfifo((mDir + "/fifo.js").c_str(), 0600));
  fs::create_directory(mDir + "/dir.js");
  struct Case {
    const char* name;
    size_t max;
    nsresult rv;
  } cases[] = {
      {"link.js", 1 << 20, NS_ERROR_FILE_UNRECOGNIZED_PATH}, {"fifo.js", 1 << 20, NS_ERROR_FILE_UNRECOGNIZED_PATH},
      {"dir.js", 1 << 20, NS_ERROR_FILE_UNRECOGNIZED_PATH},  {"missing.js", 1 << 20, NS_ERROR_FILE_NOT_FOUND},
      {"real.js", 4, NS_ERROR_FILE_TOO_BIG},                 {"real.js", 1 << 20, NS_OK},
  };
  // "real.js" appears twice: its 19 bytes are over the bound of 4 but well within 1 << 20, so only
  // the bound decides. Refused files must also leave the result empty.
  for (const auto& c : cases) {
    nsForeignPrefFile prefs;
    EXPECT_EQ(c.rv, TW_ReadForeignPrefFile((mDir + "/" + c.name).c_str(), c.max, prefs)) << c.name;
    EXPECT_EQ(c.rv == NS_OK ? 1u : 0u, prefs.mValues.size()) << c.name;
  }
}

}  // namespace
