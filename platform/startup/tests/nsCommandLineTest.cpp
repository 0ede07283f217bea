/*
 * Checks how the command line finds and consumes flags, and how the registered handlers are run.
 * Most tests build a command line with Make, call one operation, and compare what is left through
 * Args, because handlers depend on consumed arguments being gone. The last test registers small
 * recording handlers in the real component and category managers, so those services must be
 * running; the handlers report through the shared gCalls list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsCommandLine.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIComponentManager.h"
#include "nsIFactory.h"
#include "nsILocalFile.h"

namespace {

// Puts a program name in front, as a real argv has. The command line does not count it as an
// argument, which is why the first entry of aArgs has index 0 in the tests. The working directory
// is /tmp, on which the ResolveFile check depends.
nsRefPtr<nsCommandLine> Make(std::vector<const char*> aArgs) {
  aArgs.insert(aArgs.begin(), "tarnwick");
  nsRefPtr<nsCommandLine> cmdLine = new nsCommandLine();
  nsCOMPtr<nsILocalFile> cwd;
  NS_NewNativeLocalFile(nsCString("/tmp"), PR_TRUE, getter_AddRefs(cwd));
  cmdLine->Init(int(aArgs.size()), aArgs.data(), cwd, nsICommandLine::STATE_INITIAL_LAUNCH);
  return cmdLine;
}

// Copies the remaining arguments out as UTF-8, so a whole command line can be compared in one
// expectation.
std::vector<std::string> Args(nsICommandLine* aCmdLine) {
  PRInt32 length = 0;
  aCmdLine->GetLength(&length);
  std::vector<std::string> out;
  for (PRInt32 i = 0; i < length; i++) {
    nsString arg;
    aCmdLine->GetArgument(i, arg);
    out.push_back(NS_ConvertUTF16toUTF8(arg));
  }
  return out;
}

TEST(CommandLine, FindsFlags) {
  struct Case {
    std::vector<const char*> args;
    const char16_t* flag;
    bool caseSensitive;
    PRInt32 index;
  } const kCases[] = {
      {{"-mail"}, u"mail", true, 0},
      {{"x", "--MAIL"}, u"mail", false, 1},
      {{"--MAIL"}, u"mail", true, -1},
      {{"mail"}, u"mail", false, -1},  // a bare argument is not a flag
      {{"-mailer"}, u"mail", false, -1},
      {{}, u"mail", false, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(NS_ConvertUTF16toUTF8(c.flag).get());
    auto cmdLine = Make(c.args);
    // Starts at a value no case expects, so a FindFlag that succeeded without writing its result
    // would fail the comparison.
    PRInt32 index = 99;
    ASSERT_EQ(NS_OK, cmdLine->FindFlag(nsString(c.flag), c.caseSensitive, &index));
    EXPECT_EQ(c.index, index);
  }
}

TEST(CommandLine, HandleFlagRemovesEveryOccurrence) {
  // The search ignores case, so one call takes out both "-news" and "-NEWS" and leaves "uri",
  // which is not treated as the flag's value. The second call shows that an absent flag is a
  // success with a false result, not an error.
  auto cmdLine = Make({"-news", "uri", "-NEWS"});
  PRBool found = PR_FALSE;
  ASSERT_EQ(NS_OK, cmdLine->HandleFlag(u"news", PR_FALSE, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ((std::vector<std::string>{"uri"}), Args(cmdLine));
  ASSERT_EQ(NS_OK, cmdLine->HandleFlag(u"news", PR_FALSE, &found));
  EXPECT_FALSE(found);
}

TEST(CommandLine, HandleFlagWithParam) {
  struct Case {
    std::vector<const char*> args;
    nsresult rv;
    const char* value;
    // The arguments expected afterwards. "-compose to=a@b x" loses its first two and keeps "x"; in
    // both error cases nothing is removed and the value stays empty.
    std::vector<std::string> left;
  } const kCases[] = {
      {{"-compose", "to=a@b", "x"}, NS_OK, "to=a@b", {"x"}},
      {{"x"}, NS_OK, "", {"x"}},
      {{"-compose"}, NS_ERROR_INVALID_ARG, "", {"-compose"}},
      {{"-compose", "-mail"}, NS_ERROR_INVALID_ARG, "", {"-compose", "-mail"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.size());
    auto cmdLine = Make(c.args);
    nsString value;
    EXPECT_EQ(c.rv, cmdLine->HandleFlagWithParam(u"compose", PR_FALSE, value));
    EXPECT_EQ(c.value, std::string(NS_ConvertUTF16toUTF8(value)));
    EXPECT_EQ(c.left, Args(cmdLine));
  }
}

TEST(CommandLine, ArgumentBoundsAndRemoval) {
  auto cmdLine = Make({"a", "b", "c"});
  nsString arg;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, cmdLine->GetArgument(3, arg));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, cmdLine->GetArgument(-1, arg));
  // The end index is inclusive, so 1 to 3 reaches past the last index, 2, and the call is refused
  // as a whole. The next removal, 0 to 1, leaving just "c" shows that the refused call had taken
  // nothing.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, cmdLine->RemoveArguments(1, 3));
  ASSERT_EQ(NS_OK, cmdLine->RemoveArguments(0, 1));
  EXPECT_EQ((std::vector<std::string>{"c"}), Args(cmdLine));
  nsCOMPtr<nsIFile> resolved;
  // The relative path is joined to the working directory and its ".." is folded: /tmp/x/../y
  // becomes /tmp/y.
  ASSERT_EQ(NS_OK, cmdLine->ResolveFile(u"x/../y", getter_AddRefs(resolved)));
  nsCString path;
  resolved->GetNativePath(path);
  EXPECT_EQ("/tmp/y", path);
}

// Handlers that record their turn; one of them can stop the walk.
std::vector<std::string> gCalls;

// Notes its name in gCalls when it is run, and if built with aPrevent also sets the command line's
// prevent-default mark, which ends the walk.
class RecordingHandler final : public nsICommandLineHandler {
 public:
  NS_DECL_ISUPPORTS
  RecordingHandler(const char* aName, bool aPrevent) : mName(aName), mPrevent(aPrevent) {}
  NS_IMETHOD Handle(nsICommandLine* aCmdLine) override {
    gCalls.push_back(mName);
    if (mPrevent) aCmdLine->SetPreventDefault(PR_TRUE);
    return NS_OK;
  }
  NS_IMETHOD GetHelpInfo(nsACString& aHelp) override {
    aHelp.clear();
    return NS_OK;
  }

 private:
  ~RecordingHandler() override = default;
  std::string mName;
  bool mPrevent;
};
NS_IMPL_ISUPPORTS(RecordingHandler, nsICommandLineHandler)

class HandlerFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  HandlerFactory(const char* aName, bool aPrevent) : mName(aName), mPrevent(aPrevent) {}
  NS_IMETHOD CreateInstance(nsISupports*, REFNSIID aIID, void** aResult) override {
    // Each call makes a new handler. QueryInterface takes the reference handed to the caller, and
    // the local one is dropped on return.
    nsRefPtr<RecordingHandler> handler = new RecordingHandler(mName, mPrevent);
    return handler->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~HandlerFactory() override = default;
  // Points at the caller's string without copying it; the test passes literals, which outlive the
  // factory.
  const char* mName;
  bool mPrevent;
};
NS_IMPL_ISUPPORTS(HandlerFactory, nsIFactory)

TEST(CommandLine, HandlersRunInEntryOrderUntilPrevented) {
  nsCOMPtr<nsIComponentManager> compMgr;
  ASSERT_EQ(NS_OK, NS_GetComponentManager(getter_AddRefs(compMgr)));
  nsCOMPtr<nsIComponentRegistrar> registrar = do_QueryInterface(compMgr);
  nsCOMPtr<nsICategoryManager> catman = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  ASSERT_TRUE(registrar && catman);
  struct Entry {
    const char* entry;
    const char* contract;
    nsCID cid;
    bool prevent;
  } const kEntries[] = {
      {"m-news", "@zoduvid.ezu/test/clh-news;1", {0x51a0c3e1, 0x1111, 0x4a2b, {1, 2, 3, 4, 5, 6, 7, 8}}, false},
      {"m-addressbook", "@zoduvid.ezu/test/clh-ab;1", {0x51a0c3e2, 0x1111, 0x4a2b, {1, 2, 3, 4, 5, 6, 7, 8}}, false},
      {"m-mail", "@zoduvid.ezu/test/clh-mail;1", {0x51a0c3e3, 0x1111, 0x4a2b, {1, 2, 3, 4, 5, 6, 7, 8}}, true},
      {"m-broken", "@zoduvid.ezu/test/nothing-here;1", {0x51a0c3e4, 0x1111, 0x4a2b, {1, 2, 3, 4, 5, 6, 7, 8}}, false},
  };
  for (const auto& e : kEntries) {
    // "m-broken" gets a category entry but no factory, so its contract ID leads nowhere. The run
    // must step over it and still succeed.
    if (strcmp(e.entry, "m-broken")) {
      nsCOMPtr<nsIFactory> factory = new HandlerFactory(e.entry, e.prevent);
      ASSERT_EQ(NS_OK, registrar->RegisterFactory(e.cid, e.entry, e.contract, factory));
    }
    ASSERT_EQ(NS_OK, catman->AddCategoryEntry(NS_COMMANDLINE_HANDLER_CATEGORY, e.entry, e.contract, PR_FALSE,
                                              PR_TRUE, nullptr));
  }
  // The list is global, so names left by an earlier run in the same process have to go first.
  gCalls.clear();
  // The entries were added as news, addressbook, mail, broken. By name they run as addressbook,
  // broken, mail, news, so the expected list differs from the order of registration.
  auto cmdLine = Make({});
  ASSERT_EQ(NS_OK, TW_RunCommandLineHandlers(cmdLine));
  // "m-broken" sorts first and is skipped; "m-mail" stops the walk before "m-news".
  EXPECT_EQ((std::vector<std::string>{"m-addressbook", "m-mail"}), gCalls);
  // The category belongs to the process-wide manager; without this, later tests that run the
  // handlers would meet these entries too.
  catman->DeleteCategory(NS_COMMANDLINE_HANDLER_CATEGORY);
}

}  // namespace
