// build/bin/wallet: commands, exit codes and what each prints, over the
// real service, store, files and pages.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Result {
  int status;
  std::string out, err;
};

class WalletDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-wallet-driver-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    profile = dir + "/profile";  // made by the driver
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  static std::string Slurp(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& aName, const std::string& aText) {
    std::ofstream(dir + "/" + aName, std::ios::binary) << aText;
  }
  Result Run(const std::string& aArgs, const std::string& aEnv = "") {
    std::string out = dir + "/out", err = dir + "/err";
    std::string cmd = aEnv + " " + std::string(TW_WALLET_DRIVER) + " " + aArgs + " >" + out + " 2>" + err;
    int rc = system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(out), Slurp(err)};
  }
  std::string P(const std::string& aOptions = "") { return "--profile " + profile + " " + aOptions + " "; }
  std::string F(const char* aName) { return dir + "/" + aName; }
  // Every file of the profile, as one text.
  std::string ProfileFiles() {
    std::string all;
    for (auto& e : std::filesystem::directory_iterator(profile)) all += Slurp(e.path().string());
    return all;
  }
  std::string dir, profile;
};

const char kLogin[] =
    "<html><body><form action='/in'>User <input name=user> Password <input type=password name=pass>"
    "</form></body></html>";
const char kAddress[] =
    "<form>First name <input name=a> Last name <input name=b>"
    "<select name=c><option value=fr>France<option value=uk>United Kingdom</select></form>";

TEST_F(WalletDriverTest, SubmitThenLoadFillsTheLogin) {
  Write("login.html", kLogin);
  Write("login.vals", "user=fr\\ted\npass=s3cr=t\n");
  Result r = Run(P("--answer yes") + "submit http://site.example/a " + F("login.html") + " 0 " + F("login.vals"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("dialog\tconfirmEx\tWantToSavePasswordEncrypted?\ndialog\talert\tCaveat\n", r.out);
  struct stat st;
  ASSERT_EQ(0, stat(profile.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  r = Run(P() + "load http://site.example/b " + F("login.html"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("fill\t0\tuser\tfr\\ted\nfill\t0\tpass\ts3cr=t\n", r.out);
  r = Run(P("--message-pane") + "load http://site.example/b " + F("login.html"));
  EXPECT_EQ("", r.out);
  // Answered no: nothing saved, nothing filled on another site.
  r = Run(P() + "submit http://other.example/ " + F("login.html") + " 0 " + F("login.vals"));
  EXPECT_EQ("dialog\tconfirmEx\tWantToSavePasswordEncrypted?\n", r.out);
  r = Run(P() + "load http://other.example/ " + F("login.html"));
  EXPECT_EQ("", r.out);
  r = Run(P("--answer never") + "submit http://other.example/ " + F("login.html") + " 0 " + F("login.vals"));
  EXPECT_EQ("dialog\tconfirmEx\tWantToSavePasswordEncrypted?\n", r.out);
  r = Run(P("--answer yes") + "submit http://other.example/ " + F("login.html") + " 0 " + F("login.vals"));
  EXPECT_EQ("", r.out);  // never asked again
}

TEST_F(WalletDriverTest, CapturePrefillAndSites) {
  Write("addr.html", kAddress);
  Write("addr.vals", "a=Ann\nb=Sm|th^\nc=uk\n");
  Result r = Run(P() + "capture http://shop.example/x?y=1 " + F("addr.html") + " " + F("addr.vals"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("dialog\talert\tCaveat\ndialog\talert\tCaptured\nstatus\t0\n", r.out);
  r = Run(P() + "capture http://shop.example/x " + F("addr.html") + " " + F("addr.vals"));
  EXPECT_EQ("dialog\talert\tNotCaptured\nstatus\t1\n", r.out);
  r = Run(P() + "prefill http://form.example/p " + F("addr.html"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("item\t0\tname_first\tAnn\nitem\t1\tname_last\tSm|th^\n", r.out);
  r = Run(P() + "prefill http://form.example/p " + F("addr.html") + " --accept");
  EXPECT_EQ("item\t0\tname_first\tAnn\nitem\t1\tname_last\tSm|th^\nfill\t0\ta\tAnn\nfill\t0\tb\tSm|th^\n", r.out);
  r = Run(P() + "prefill http://form.example/p " + F("addr.html") + " --quick");
  EXPECT_EQ("fill\t0\ta\tAnn\nfill\t0\tb\tSm|th^\n", r.out);
  r = Run(P() + "prefill http://form.example/p " + F("missing.html"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  Write("empty.html", "<form>Nothing <input name=zzz></form>");
  r = Run(P() + "prefill http://form.example/p " + F("empty.html"));
  EXPECT_EQ("dialog\talert\tnoPrefills\n", r.out);
  r = Run(P() + "sites");
  EXPECT_EQ("", r.out);
  Write("buy.html", "<form>First name <input name=a> Last name <input name=b></form>");
  r = Run(P("--answer never") + "submit http://shop.example/buy?z " + F("buy.html") + " 0 " + F("addr.vals"));
  EXPECT_EQ("dialog\tconfirmEx\tWantToCaptureForm?\n", r.out);
  r = Run(P() + "sites");
  EXPECT_EQ("nocapture\tshop.example/buy\n", r.out);
}

TEST_F(WalletDriverTest, ErrorsAndUsage) {
  struct Case {
    std::string args;
    int status;
  } cases[] = {
      {"", 2},
      {"--profile " + profile, 2},
      {P("--answer maybe") + "sites", 2},
      {P("--pick x") + "sites", 2},
      {P() + "frobnicate", 2},
      {P() + "load http://a.example/ " + dir + "/missing.html", 1},
      {P() + "submit http://a.example/ " + dir + "/page.html 5 " + dir + "/v", 1},
      {P() + "capture http://a.example/ " + dir + "/page.html " + dir + "/bad.vals", 1},
  };
  Write("page.html", "<form><input name=a></form>");
  Write("v", "a=1\n");
  Write("bad.vals", "no equals sign\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Run(c.args);
    EXPECT_EQ(c.status, r.status);
    if (c.status == 1) {
      EXPECT_EQ(0u, r.err.rfind("wallet: ", 0)) << r.err;
    }
  }
  Result help = Run("--help");
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.out.find("usage: wallet --profile DIR"));
}

TEST_F(WalletDriverTest, NoValueReachesALogOrAFileInTheClear) {
  Write("login.html", kLogin);
  Write("login.vals", "user=fr3dd1e\npass=pa55w0rdZ\n");
  Write("addr.html", kAddress);
  Write("addr.vals", "a=Annabelle7\nb=Smithers9\n");
  std::string log = dir + "/nspr.log";
  std::string env = "NSPR_LOG_MODULES=all:5 NSPR_LOG_FILE=" + log;
  Result r = Run(P("--answer yes") + "submit http://site.example/ " + F("login.html") + " 0 " + F("login.vals"), env);
  ASSERT_EQ(0, r.status) << r.err;
  std::string logs = Slurp(log) + r.err;
  r = Run(P() + "capture http://shop.example/ " + F("addr.html") + " " + F("addr.vals"), env);
  ASSERT_EQ(0, r.status) << r.err;
  logs += Slurp(log) + r.err;
  r = Run(P() + "load http://site.example/ " + F("login.html"), env);
  logs += Slurp(log) + r.err;
  ASSERT_NE(std::string::npos, r.out.find("pa55w0rdZ"));  // it was filled
  std::string files = ProfileFiles();
  ASSERT_FALSE(files.empty());
  for (const char* secret : {"fr3dd1e", "pa55w0rdZ", "Annabelle7", "Smithers9"}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(std::string::npos, logs.find(secret));
    EXPECT_EQ(std::string::npos, files.find(secret));
  }
}

}  // namespace
