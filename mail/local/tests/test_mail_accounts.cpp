/*
 * Runs the mail-accounts program as a separate process and checks its exit status, its output and
 * the prefs.js it leaves behind. Arguments are quoted for the shell, the two output streams go to
 * numbered files under the test profile directory, and these are read back into a DriverRun. Since
 * nothing but the profile directory connects two runs, each later call also proves that the
 * earlier one saved its changes. The tests expect status 0 for success, 1 for a refused request
 * and 2 for wrong usage.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "tw_testing.h"

namespace {

// The status is the exit code, or -1 when the process did not exit normally, for example when a
// signal ended it.
struct DriverRun {
  int status;
  std::string out, err;
};

// Wraps the argument in single quotes and writes a quote inside it as '\'', so it's becomes
// 'it'\''s'. An empty argument becomes '' and still reaches the program as an argument, which the
// tests with an empty user or host need.
std::string Quote(const std::string& aArg) {
  std::string q = "'";
  for (char c : aArg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// the same as an empty file.
std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The counter gives each run its own pair of output files, so a result cannot be mixed up with
// leftovers of an earlier run.
DriverRun Driver(const std::vector<std::string>& aArgs) {
  static int serial = 0;
  std::string base = std::string(TW_TestProfileDir()) + "/run" + std::to_string(++serial);
  std::string cmd = Quote(TW_MAIL_ACCOUNTS);
  for (const auto& a : aArgs) cmd += " " + Quote(a);
  cmd += " >" + Quote(base + ".out") + " 2>" + Quote(base + ".err");
  int raw = std::system(cmd.c_str());
  // std::system returns a wait status and not the exit code, so the code has to be extracted, and
  // it is meaningful only after a normal exit.
  DriverRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(base + ".out"), ReadFile(base + ".err")};
  return run;
}

// Returns a new path without creating the directory; the program has to cope with a missing
// profile, and a test that needs files in it beforehand creates it itself.
std::string NewProfile() {
  static int serial = 0;
  return std::string(TW_TestProfileDir()) + "/profile" + std::to_string(++serial);
}

// The profile option goes in front of the command, the order the usage text asks for. The
// arguments are taken by value, so inserting does not alter the caller's list.
DriverRun In(const std::string& aProfile, std::vector<std::string> aArgs) {
  aArgs.insert(aArgs.begin(), {"--profile", aProfile});
  return Driver(aArgs);
}

size_t Count(const std::string& aText, const std::string& aWhat) {
  size_t n = 0;
  for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + 1)) ++n;
  return n;
}

// The user_pref lines of prefs.js, as a set.
std::set<std::string> UserPrefs(const std::string& aProfile) {
  // A set makes comparisons independent of line order. Comment lines in the file are skipped, and
  // a missing prefs.js gives an empty set.
  std::set<std::string> lines;
  std::istringstream in(ReadFile(aProfile + "/prefs.js"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("user_pref(", 0) == 0) lines.insert(line);
  return lines;
}

// Covers missing, surplus and unknown arguments. Ports must be whole numbers from 1 to 65535, so
// "0", "65536" and "1x" fail, and an option may not be repeated. The identity options --email and
// --name are accepted only together, and --help only by itself.
TEST(MailAccountsDriver, UsageErrors) {
  std::string p = NewProfile();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"list"},
      {"--profile", p},
      {"--profile", p, "frobnicate"},
      {"--profile", p, "list", "extra"},
      {"--profile", p, "create-local", "x"},
      {"--profile", p, "add-server", "pop3", "host"},
      {"--profile", p, "add-server", "smtp", "host", "user"},
      {"--profile", p, "add-server", "pop3", "host", "user", "more"},
      {"--profile", p, "remove"},
      {"--profile", p, "remove", "a", "b"},
      {"--help", "list"},
      {"--profile", p, "add-server", "pop3", "host", "user", "--port"},
      {"--profile", p, "add-server", "pop3", "host", "user", "--port", "0"},
      {"--profile", p, "add-server", "pop3", "host", "user", "--port", "65536"},
      {"--profile", p, "add-server", "pop3", "host", "user", "--port", "1x"},
      {"--profile", p, "add-server", "pop3", "host", "user", "--port", "1", "--port", "2"},
      {"--profile", p, "add-server", "pop3", "host", "user", "--email", "a@b"},
      {"--profile", p, "add-server", "pop3", "host", "user", "--name", "A"},
      {"--profile", p, "add-server", "pop3", "host", "user", "--email", "", "--name", "A"},
      {"--profile", p, "add-server", "pop3", "host", "user", "--frob", "x"},
      {"--profile", p, "add-smtp", "host"},
      {"--profile", p, "add-smtp", "host", "0"},
      {"--profile", p, "add-smtp", "host", "port"},
      {"--profile", p, "add-smtp", "host", "25", "user", "more"},
  };
  for (const auto& args : cases) {
    DriverRun run = Driver(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    // Wrong usage ends with 2, unlike a well-formed request that is refused, which ends with 1.
    // The usage text then goes to the error stream and standard output stays empty, so a script
    // reading it gets no stray text.
    EXPECT_EQ(2, run.status) << joined;
    EXPECT_NE(std::string::npos, run.err.find("usage: mail-accounts --profile DIR COMMAND")) << joined;
    EXPECT_TRUE(run.out.empty()) << joined;
  }
}

TEST(MailAccountsDriver, AccountsSurviveRestartsAndRemoval) {
  std::string p = NewProfile();
  DriverRun run = In(p, {"create-local"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("account1\n", run.out);
  struct stat st;
  // NewProfile() did not create the directory, so its existence and its mode are the work of the
  // create-local run.
  ASSERT_EQ(0, stat(p.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777) << "a missing profile is made private";

  run = In(p, {"create-local"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("mail-accounts: Local Folders already exist\n", run.err);

  run = In(p, {"add-server", "pop3", "pop.example.com", "anna"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("account2\n", run.out);
  // An empty user is allowed: the account is created and its user column in the listing stays
  // empty.
  run = In(p, {"add-server", "imap", "imap.example.com", ""});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("account3\n", run.out);
  run = In(p, {"add-server", "nntp", "news.example.com", "anna"});
  ASSERT_EQ(0, run.status) << run.err;

  // The columns are separated by tabs, and empty ones keep their tabs. The identity numbers lag
  // one behind the account numbers because the Local Folders account has no identity.
  const std::string listed =
      "account1\tserver1\tnone\tLocal Folders\tnobody\t\n"
      "account2\tserver2\tpop3\tpop.example.com\tanna\tid1\n"
      "account3\tserver3\timap\timap.example.com\t\tid2\n"
      "account4\tserver4\tnntp\tnews.example.com\tanna\tid3\n";
  run = In(p, {"list"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(listed, run.out);
  std::set<std::string> before = UserPrefs(p);
  // A start that changes nothing writes the same preferences back.
  EXPECT_EQ(listed, In(p, {"list"}).out);
  EXPECT_EQ(before, UserPrefs(p));

  // The host differs from the existing one only in case, and that still counts as the same server.
  run = In(p, {"add-server", "pop3", "POP.example.com", "anna"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("mail-accounts: that server already exists\n", run.err);
  // Another user on the same host is another server.
  EXPECT_EQ(0, In(p, {"add-server", "pop3", "pop.example.com", "bob"}).status);

  run = In(p, {"remove", "account2"});
  EXPECT_EQ(0, run.status) << run.err;
  run = In(p, {"list"});
  // The new pop3 account is account5, so the refused call before it used up no number. The
  // remaining accounts keep their keys after the removal instead of being renumbered.
  EXPECT_EQ(
      "account1\tserver1\tnone\tLocal Folders\tnobody\t\n"
      "account3\tserver3\timap\timap.example.com\t\tid2\n"
      "account4\tserver4\tnntp\tnews.example.com\tanna\tid3\n"
      "account5\tserver5\tpop3\tpop.example.com\tbob\tid4\n",
      run.out);
  // Nothing of the removed account is left, nothing else went.
  std::set<std::string> after = UserPrefs(p);
  // The dot after each key is part of the search text, so that a longer key such as id10 would not
  // be taken for id1.
  for (const auto& line : after) {
    EXPECT_EQ(std::string::npos, line.find("mail.account.account2.")) << line;
    EXPECT_EQ(std::string::npos, line.find("\"mail.identity.id1.")) << line;
  }
  // Lines naming the removed account, its server or its identity may be gone, and the account list
  // has changed because of both the removal and the added user. The other earlier lines must still
  // be there unchanged.
  for (const auto& line : before)
    if (line.find("account2") == std::string::npos && line.find("server2") == std::string::npos &&
        line.find("id1") == std::string::npos && line.find("mail.accountmanager.accounts") == std::string::npos) {
      EXPECT_EQ(1u, after.count(line)) << "lost: " << line;
    }

  // Removing the same account twice is an error, which also shows that the first removal was
  // saved.
  run = In(p, {"remove", "account2"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("mail-accounts: unknown account key: account2\n", run.err);
}

// Help that was asked for is a success: status 0, text on standard output and nothing on the error
// stream, the reverse of a usage error. The command is built here because Driver() runs
// mail-accounts only, and the table covers a second program.
TEST(MailAccountsDriver, HelpIsTheUsageOnStandardOutput) {
  struct Case {
    const char* program;
    const char* usage;   // how the usage starts
    const char* column;  // a part of where it names the output columns
  } cases[] = {
      {TW_MAIL_ACCOUNTS, "usage: mail-accounts --profile DIR COMMAND [ARG...]\n",
       "ACCOUNT SERVER TYPE HOST USER IDENTITIES"},
      {TW_MBOX_SUMMARY, "usage: mbox-summary [--list] MBOX\n", "KEY FLAGS(hex) DATE(seconds) SUBJECT AUTHOR MESSAGE-ID"},
  };
  for (const Case& c : cases) {
    // Both programs use the same file names; the shell's ">" empties the files before each run.
    std::string base = std::string(TW_TestProfileDir()) + "/help";
    int raw = std::system((Quote(c.program) + " --help >" + Quote(base + ".out") + " 2>" + Quote(base + ".err")).c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.program;
    EXPECT_EQ(0, WEXITSTATUS(raw)) << c.program;
    std::string out = ReadFile(base + ".out");
    EXPECT_EQ(0u, out.find(c.usage)) << out;
    EXPECT_NE(std::string::npos, out.find(c.column)) << out;
    EXPECT_EQ("", ReadFile(base + ".err")) << c.program;
  }
}

TEST(MailAccountsDriver, AddServerSetsThePortAndTheIdentity) {
  std::string p = NewProfile();
  // The name's literal is split after "\x85" because a hex escape takes in as many hex digits as
  // follow, and the "be" of "berg" would become part of it.
  DriverRun run = In(p, {"add-server", "pop3", "pop.example.com", "anna", "--email", "anna@example.com", "--name",
                         "Anna \xc3\x85" "berg", "--port", "1110"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("account1\n", run.out);
  std::set<std::string> prefs = UserPrefs(p);
  EXPECT_EQ(1u, prefs.count("user_pref(\"mail.server.server1.port\", 1110);"));
  EXPECT_EQ(1u, prefs.count("user_pref(\"mail.identity.id1.useremail\", \"anna@example.com\");"));
  // The name is stored as its raw UTF-8 bytes and not as an escape sequence.
  EXPECT_EQ(1u, prefs.count("user_pref(\"mail.identity.id1.fullName\", \"Anna \xc3\x85" "berg\");"));
  EXPECT_EQ("account1\tserver1\tpop3\tpop.example.com\tanna\tid1\n", In(p, {"list"}).out);
  // Without the options nothing of them is written.
  ASSERT_EQ(0, In(p, {"add-server", "imap", "imap.example.com", "anna"}).status);
  for (const auto& line : UserPrefs(p)) {
    // The search for "id2." finds preferences of the identity itself; an account line that merely
    // names id2 in its list does not match.
    EXPECT_TRUE(line.find("server2.port") == std::string::npos && line.find("id2.") == std::string::npos) << line;
  }
  struct Case {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--email", "anna", "--name", "A"}, "mail-accounts: ADDR is not an address\n"},
      {{"--email", "a\n@b", "--name", "A"}, "mail-accounts: ADDR is not an address\n"},
      {{"--email", "a@b", "--name", "A\tB"}, "mail-accounts: NAME holds a control character or is not UTF-8\n"},
      {{"--email", "a@b", "--name", "\xff"}, "mail-accounts: NAME holds a control character or is not UTF-8\n"},
  };
  // These calls have the right form but bad values, so they end with 1 and a message of their own
  // instead of the usage text. The rows can share one host because a refused call must not create
  // its server.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"add-server", "pop3", "other.example.com", "anna"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    run = In(p, args);
    EXPECT_EQ(1, run.status) << c.message;
    EXPECT_EQ(c.message, run.err);
  }
  // The listing has one line per account, so two newlines stand for the two accounts added above.
  EXPECT_EQ(2u, Count(In(p, {"list"}).out, "\n")) << "nothing added by a refused call";
}

// Each new server is appended to mail.smtpservers and becomes the default, so after the second
// call the list is "smtp1,smtp2" and the default is smtp2. Without a user the authentication
// method is written as 0; with one, no method is written and the preference's default applies.
TEST(MailAccountsDriver, AddSmtpMakesTheDefaultServer) {
  std::string p = NewProfile();
  DriverRun run = In(p, {"add-smtp", "127.0.0.1", "2525"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("smtp1\n", run.out);
  std::set<std::string> prefs = UserPrefs(p);
  for (const char* line : {"user_pref(\"mail.smtpservers\", \"smtp1\");",
                           "user_pref(\"mail.smtp.defaultserver\", \"smtp1\");",
                           "user_pref(\"mail.smtpserver.smtp1.hostname\", \"127.0.0.1\");",
                           "user_pref(\"mail.smtpserver.smtp1.port\", 2525);",
                           "user_pref(\"mail.smtpserver.smtp1.auth_method\", 0);"})
    EXPECT_EQ(1u, prefs.count(line)) << line;
  // With a user: name and password, the default method; the newest is the default.
  run = In(p, {"add-smtp", "smtp.example.com", "587", "anna"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("smtp2\n", run.out);
  prefs = UserPrefs(p);
  for (const char* line : {"user_pref(\"mail.smtpservers\", \"smtp1,smtp2\");",
                           "user_pref(\"mail.smtp.defaultserver\", \"smtp2\");",
                           "user_pref(\"mail.smtpserver.smtp2.hostname\", \"smtp.example.com\");",
                           "user_pref(\"mail.smtpserver.smtp2.port\", 587);",
                           "user_pref(\"mail.smtpserver.smtp2.username\", \"anna\");"})
    EXPECT_EQ(1u, prefs.count(line)) << line;
  for (const auto& line : prefs) {
    EXPECT_EQ(std::string::npos, line.find("smtp2.auth_method")) << line;
  }

  // The same server is recognized although its host is written in another case, as with the
  // incoming servers.
  run = In(p, {"add-smtp", "SMTP.example.com", "587", "anna"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("mail-accounts: that server already exists\n", run.err);
  run = In(p, {"add-smtp", "a/b", "25"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("mail-accounts: HOST holds a control character or \"/\"\n", run.err);
  // Neither refused call may have moved the default away from smtp2.
  EXPECT_EQ(1u, UserPrefs(p).count("user_pref(\"mail.smtp.defaultserver\", \"smtp2\");"));
}

// A bad host counts as a refused request, so the status is 1 even for the empty string, which
// Quote() passes on as an argument of its own.
TEST(MailAccountsDriver, BadHosts) {
  std::string p = NewProfile();
  struct Case {
    const char* host;
    const char* message;
  } cases[] = {
      {"", "mail-accounts: HOST is empty\n"},
      {"a/b", "mail-accounts: HOST holds a control character or \"/\"\n"},
      {"a\tb", "mail-accounts: HOST holds a control character or \"/\"\n"},
  };
  for (const auto& c : cases) {
    DriverRun run = In(p, {"add-server", "pop3", c.host, "u"});
    EXPECT_EQ(1, run.status) << c.host;
    EXPECT_EQ(c.message, run.err) << c.host;
  }
  // A host the account manager refuses: the call's result in hex.
  DriverRun run = In(p, {"add-server", "pop3", "a..b", "u"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("mail-accounts: CreateIncomingServer failed: 0x80070057\n", run.err);
  // None of the refused hosts may leave an account behind, so the listing is empty.
  EXPECT_EQ("", In(p, {"list"}).out);
}

// Covers a prefs.js with an untidy account list: spaces, empty entries, a repeated account2 and a
// "ghost" without preferences. Listing it cleans the list to "account2,account1", keeping the
// order of first appearance.
TEST(MailAccountsDriver, HandWrittenProfile) {
  std::string p = NewProfile();
  std::filesystem::create_directories(p);
  // The stream is a temporary that is destroyed at the end of the statement, so the file is
  // written out and closed before the program starts.
  std::ofstream(p + "/prefs.js") << "user_pref(\"mail.accountmanager.accounts\", \" account2 ,, account1,account2 ,"
                                    "ghost\");\n"
                                    "user_pref(\"mail.account.account1.server\", \"server1\");\n"
                                    "user_pref(\"mail.account.account1.identities\", \"id1, id2\");\n"
                                    "user_pref(\"mail.server.server1.type\", \"pop3\");\n"
                                    "user_pref(\"mail.server.server1.hostname\", \"pop.example.com:995\");\n"
                                    "user_pref(\"mail.server.server1.userName\", \"a\\tb\\\\c\");\n"
                                    "user_pref(\"mail.account.account2.server\", \"server2\");\n"
                                    "user_pref(\"mail.server.server2.type\", \"imap\");\n";
  DriverRun run = In(p, {"list"});
  EXPECT_EQ(0, run.status) << run.err;
  // The account whose server has no host name is listed with empty columns instead of being
  // dropped. The user name holds a real tab and a backslash once prefs.js is parsed; the listing
  // escapes them again, so the tab cannot be taken for a column separator.
  EXPECT_EQ(
      "account2\t\t\t\t\t\n"
      "account1\tserver1\tpop3\tpop.example.com\ta\\tb\\\\c\tid1,id2\n",
      run.out);
  std::set<std::string> prefs = UserPrefs(p);
  EXPECT_EQ(1u, prefs.count("user_pref(\"mail.accountmanager.accounts\", \"account2,account1\");"));
  // The port was part of the host name, "pop.example.com:995"; it is split off into the port
  // preference, and the listing shows the bare host.
  EXPECT_EQ(1u, prefs.count("user_pref(\"mail.server.server1.port\", 995);"));
  EXPECT_EQ(1u, prefs.count("user_pref(\"mail.server.server2.type\", \"imap\");")) << "kept as it was";
}

}  // namespace
