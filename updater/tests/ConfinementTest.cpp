// Symbolic links planted in the installation or the update directory never
// lead the updater to read, write, change or remove anything outside.
#include <gtest/gtest.h>

#include "UpdateRunFixture.h"

using namespace updtest;

namespace {

// A directory outside the installation with read-only files in it.
class OutsideDir : public ScratchDir {
 public:
  OutsideDir() {
    WriteFile(*this / "x", "outside x", 0444);
    WriteFile(*this / "victim", "outside victim", 0444);
    WriteFile(*this / "marker", "");
  }
};

class Confinement : public UpdateRun {
 protected:
  void Link(const std::string& aTarget, const std::string& aName) const {
    ASSERT_EQ(symlink(aTarget.c_str(), aName.c_str()), 0) << aName;
  }
};

}  // namespace

TEST_F(Confinement, UpdateLogThroughASymlinkIsNotFollowed) {
  for (const char* name : {"update.log", "update.status", "update.manifest"}) {
    SCOPED_TRACE(name);
    OutsideDir outsideDir;
    const std::string& Outside = outsideDir.Path();
    const std::string planted = UpdateDir() + "/" + name;
    unlink(planted.c_str());
    Link(Outside + "/victim", planted);
    const auto outside = TreeOf(Outside);
    Update(MarBuilder().Add("f", "new"), "add \"f\"\n");
    EXPECT_EQ(TreeOf(Outside), outside);
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    unlink(planted.c_str());
    unlink(InInstall("f").c_str());
  }
}

// Every action, once through a directory link ("link/x") and once on a link
// as the last component ("f"). Reading through the link, writing or
// removing through it and changing the target's mode are all faults.
TEST_F(Confinement, NoActionGoesThroughALink) {
  const std::string victimText = "outside victim";
  const std::string xText = "outside x";
  const std::string patchX = MakePatch(xText, "patched x");
  const std::string patchVictim = MakePatch(victimText, "patched victim");
  struct Case {
    const char* what;
    std::string manifest;
    bool succeeds;  // the action is skipped as there is no such file inside
  } cases[] = {
      {"add through a directory link", "add \"link/x\"\n", false},
      {"add onto a link", "add \"f\"\n", false},
      {"add-if onto a directory link", "add-if \"marker\" \"link/x\"\n", false},
      {"add-if onto a link", "add-if \"marker\" \"f\"\n", false},
      {"add-if testing through a directory link", "add-if \"link/marker\" \"inside\"\n", true},
      {"remove through a directory link", "remove \"link/x\"\n", true},
      {"remove a link", "remove \"f\"\n", false},
      {"patch through a directory link", "patch \"px\" \"link/x\"\n", false},
      {"patch a link", "patch \"pv\" \"f\"\n", false},
      {"patch-if through a directory link", "patch-if \"marker\" \"px\" \"link/x\"\n", false},
      {"patch-if a link", "patch-if \"marker\" \"pv\" \"f\"\n", false},
      {"add into a new directory under a link", "add \"link/new/y\"\n", false},
      {"backup name is a link", "add \"g\"\n", false},
      {"removed file's backup name is a link", "remove \"g\"\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutsideDir outsideDir;
    auto Outside = [&] { return outsideDir.Path(); };
    Link(Outside(), InInstall("link"));
    Link(Outside() + "/victim", InInstall("f"));
    WriteFile(InInstall("marker"), "");
    WriteFile(InInstall("g"), "inside g", 0444);
    Link(Outside() + "/victim", InInstall("g.divo-backup"));
    const auto outside = TreeOf(Outside());
    const auto before = Tree();

    int32_t status = Update(MarBuilder()
                                .Add("link/x", "new x")
                                .Add("link/new/y", "new y")
                                .Add("f", "new f")
                                .Add("g", "new g")
                                .Add("inside", "new inside")
                                .Add("px", patchX)
                                .Add("pv", patchVictim),
                            c.manifest);
    EXPECT_EQ(TreeOf(Outside()), outside);
    if (c.succeeds) {
      EXPECT_EQ(status, UPD_OK);
      EXPECT_EQ(Tree(), before);
    } else {
      EXPECT_NE(status, UPD_OK);
      // The planted backup link may go (it was no backup); all else stays.
      auto after = Tree();
      auto expected = before;
      std::erase_if(after, [](const auto& e) { return e.first == "g.divo-backup"; });
      std::erase_if(expected, [](const auto& e) { return e.first == "g.divo-backup"; });
      EXPECT_EQ(after, expected);
    }
    for (const char* name : {"link", "f", "marker", "g", "g.divo-backup", "inside"}) {
      unlink(InInstall(name).c_str());
    }
    ResetPatchIndexForTest();
  }
}
