/*
 * Checks the path helpers at their limits: a formatted path fits whole or comes back empty, and a
 * confined path is relative with no ".." component.
 */
#include <gtest/gtest.h>

#include <string>

#include "UpdaterCommon.h"

TEST(UpdaterCommon, FormatPathRefusesToCut) {
  UpdatePath out;
  const std::string fits(kMaxUpdatePath, 'a');
  EXPECT_TRUE(FormatPath(out, "%s", fits.c_str()));
  EXPECT_EQ(std::string(out), fits);
  // Cut, the backup name of a long path would name some other file.
  EXPECT_FALSE(FormatPath(out, "%s.divo-backup", fits.substr(11).c_str()));
  EXPECT_STREQ(out, "");
  // The suffix has 12 characters. Dropping 11 from the full-length name leaves one too many;
  // dropping 12 fits exactly.
  EXPECT_TRUE(FormatPath(out, "%s.divo-backup", fits.substr(12).c_str()));
}

TEST(UpdaterCommon, ConfinedPaths) {
  struct Case {
    const char* path;
    bool confined;
  } cases[] = {
      {"a", true},        {"a/b/c.txt", true}, {"./a", true},     {"a..b", true},
      {"...", true},      {"a/.../b", true},   {"", false},       {"/a", false},
      {"..", false},      {"../a", false},     {"a/../b", false}, {"a/..", false},
      {"a//../b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsConfinedPath(c.path), c.confined);
  }
}
