// The built `test` program, run as a child with word 0 "test": status and
// the exact standard error for expressions, file tests on files made here,
// terminals, closed descriptors, locales and hostile input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace {

using Words = std::vector<std::string>;

// Passed to Run as the file to execute and never as word 0, so the child still sees "test" and its
// messages begin with "test: ".
const std::string kProgram = std::string(TW_BIN_DIR) + "/test";

// Run hands argv[0] to execve when no program is named, and a bare "test" would then be looked up
// in the current directory. The options are taken by value, so filling in the program leaves the
// caller's copy alone, and a program the caller has set is kept.
twtools::RunResult RunTest(const Words& aWords, twtools::RunOptions aOptions = {}) {
  Words argv = {"test"};
  argv.insert(argv.end(), aWords.begin(), aWords.end());
  if (aOptions.program.empty()) aOptions.program = kProgram;
  return twtools::Run(argv, aOptions);
}

// The brackets keep empty words and spaces visible in a failure message: {"-n", ""} becomes
// "[-n][]".
std::string Show(const Words& aWords) {
  std::string s;
  for (const std::string& w : aWords) s += "[" + w + "]";
  return s;
}

// One invocation and its expected result. A word cannot hold a NUL byte, because Run passes the
// words on as C strings.
struct Case {
  Words words;
  // 0 for true, 1 for false, 2 for an error; in the tables here a message goes with 2 only.
  int status;
  std::string err;  // after "test: ", without the newline; "" for none
};

// Starts one child per case and uses EXPECT rather than ASSERT, so a wrong case is reported and
// the remaining ones still run. Standard output must stay empty even when there is an error.
void Check(const std::vector<Case>& aCases, const twtools::RunOptions& aOptions = {}) {
  for (const Case& c : aCases) {
    twtools::RunResult r = RunTest(c.words, aOptions);
    // An empty err demands a wholly empty standard error. Without the special case the expected
    // text would be "test: " and a newline.
    std::string err = c.err.empty() ? "" : "test: " + c.err + "\n";
    EXPECT_EQ(r.status, c.status) << Show(c.words) << " stderr: " << r.err;
    EXPECT_EQ(r.err, err) << Show(c.words);
    EXPECT_EQ(r.out, "") << Show(c.words);
  }
}

// Words only: the fixed rules, the grammar, integers, messages.
const std::vector<Case> kExpressions = {
    {{}, 1, ""},
    {{""}, 1, ""},
    {{"x"}, 0, ""},
    {{"-n"}, 0, ""},
    {{"!"}, 0, ""},
    {{"("}, 0, ""},
    {{")"}, 0, ""},
    {{"-d"}, 0, ""},
    {{"-N"}, 0, ""},
    {{"--help"}, 0, ""},
    {{"--version"}, 0, ""},
    {{"!", "x"}, 1, ""},
    {{"!", ""}, 0, ""},
    {{"!", "!", "x"}, 0, ""},
    {{"!", "!", "!", "x"}, 1, ""},
    {{"!", "!", "!", "!", "x"}, 0, ""},
    {{"abc", "def"}, 2, "missing argument after `def'"},
    {{"-", "x"}, 2, "missing argument after `x'"},
    {{"-qq", "x"}, 2, "missing argument after `x'"},
    {{"-q", "x"}, 2, "-q: unary operator expected"},
    {{"-l", "x"}, 2, "-l: unary operator expected"},
    {{"-n", "x"}, 0, ""},
    {{"-n", ""}, 1, ""},
    {{"-z", ""}, 0, ""},
    {{"-z", "x"}, 1, ""},
    {{"x", "-a", "-d"}, 2, "missing argument after `-d'"},
    {{"x", "-a", ""}, 1, ""},
    {{"x", "-o", ""}, 0, ""},
    {{"x", "y", "z"}, 2, "y: binary operator expected"},
    {{"=", "=", "="}, 0, ""},
    {{"!", "=", "x"}, 1, ""},
    {{"!", "x", "=", "x"}, 1, ""},
    {{"!", "x", "=", "y"}, 0, ""},
    {{"(", "x", ")"}, 0, ""},
    {{"(", "", ")"}, 1, ""},
    {{"(", "!", "", ")"}, 0, ""},
    {{"(", "-z", "x", ")"}, 1, ""},
    {{"a", "=", "a"}, 0, ""},
    {{"a", "=", "b"}, 1, ""},
    {{"a", "!=", "b"}, 0, ""},
    {{"a", "==", "a"}, 2, "==: binary operator expected"},
    {{"a", "<", "b"}, 2, "<: binary operator expected"},
    {{"10", "-gt", "9"}, 0, ""},
    {{"9", "-gt", "10"}, 1, ""},
    {{"-0", "-eq", "0"}, 0, ""},
    {{"0", "-gt", "-0"}, 1, ""},
    {{" 7 ", "-eq", "+7"}, 0, ""},
    {{"\t7\t", "-eq", "007"}, 0, ""},
    {{"12345678901234567890123", "-gt", "1"}, 0, ""},
    {{"-12345678901234567890123", "-lt", "-12345678901234567890122"}, 0, ""},
    {{"99999999999999999999", "-eq", "099999999999999999999"}, 0, ""},
    {{"-5", "-lt", "3"}, 0, ""},
    {{"-5", "-lt", "-6"}, 1, ""},
    {{"1", "-ne", "1"}, 1, ""},
    {{"2", "-le", "2"}, 0, ""},
    {{"3", "-ge", "4"}, 1, ""},
    {{"1x", "-eq", "1"}, 2, "invalid integer `1x'"},
    {{"1", "-eq", ""}, 2, "invalid integer `'"},
    {{"+", "-eq", "1"}, 2, "invalid integer `+'"},
    {{"--1", "-eq", "1"}, 2, "invalid integer `--1'"},
    {{"1 2", "-eq", "1"}, 2, "invalid integer `1 2'"},
    {{"0x10", "-eq", "16"}, 2, "invalid integer `0x10'"},
    {{"-t", "abc"}, 2, "invalid integer `abc'"},
    {{"-l", "abc", "-eq", "3"}, 0, ""},
    {{"3", "-eq", "-l", "abc"}, 0, ""},
    {{"-l", "", "-eq", "0"}, 0, ""},
    {{"-l", "abc", "-gt", "-l", "ab"}, 0, ""},
    {{"-l", "abc", "-nt", "x"}, 2, "-nt does not accept -l"},
    {{"x", "-ot", "-l", "y"}, 2, "-ot does not accept -l"},
    {{"-l", "x", "-ef", "y"}, 2, "-ef does not accept -l"},
    // With only one word after the operator, "-l" is a plain operand.
    {{"a", "=", "-l"}, 1, ""},
    {{"-l", "=", "-l"}, 0, ""},
    {{"a", "b", "c", "d", "e"}, 2, "extra argument `b'"},
    {{"(", "a", "-a", "b"}, 2, "')' expected"},
    {{"(", "a", "=", "a", "b", ")"}, 2, "')' expected, found b"},
    {{"(", "a", "-a", "b", ")"}, 0, ""},
    {{"(", "a", "-a", "", ")", "-o", "c"}, 0, ""},
    {{"(", "a", "-o", "", ")", "-a", ""}, 1, ""},
    {{"!", "(", "a", ")", "-a", "b"}, 1, ""},
    {{"x", "-a", "-d", "/nonexistent/path", "-o", "y"}, 0, ""},
    {{"x", "-a", "y", "-o", "", "-a", "z"}, 0, ""},
    {{"", "-a", "y", "-o", "", "-a", "z"}, 1, ""},
    // No short-circuit: a later bad term is reported whatever the value.
    {{"x", "-o", "1x", "-eq", "1"}, 2, "invalid integer `1x'"},
    {{"", "-a", "1x", "-eq", "1"}, 2, "invalid integer `1x'"},
    {{"x", "-o", "-q", "y", "z"}, 2, "-q: unary operator expected"},
    {{"x", "-a"}, 2, "missing argument after `-a'"},
    {{"x", "-a", "y", "-o"}, 2, "missing argument after `-o'"},
    {{"x", "-a", "!"}, 2, "missing argument after `!'"},
    {{"x", "-a", "y", "-a", "("}, 2, "missing argument after `('"},
    {{"x", "-a", "y", "z", "w"}, 2, "extra argument `z'"},
    // "-o" is only the connective: never a unary operator.
    {{"-o", "x"}, 2, "-o: unary operator expected"},
    {{"x", "-a", "-o", "y"}, 2, "-o: unary operator expected"},
    {{"x", "-a", "y", "-a", "-o", "z"}, 2, "-o: unary operator expected"},
    {{"-o", "=", "-o"}, 0, ""},
    // A side with "-l" beside "=" or "!=" is its length as text;
    // the operator word is never an operand.
    {{"-l", "abc", "=", "3"}, 0, ""},
    {{"-l", "abc", "=", "abc"}, 1, ""},
    {{"-l", "abc", "!=", "3"}, 1, ""},
    {{"3", "=", "-l", "abc"}, 0, ""},
    {{"=", "=", "-l", "abc"}, 1, ""},
    {{"-l", "ab", "!=", "-l", "cd"}, 1, ""},
    {{"-l", "abc", "=", "-l", "xyz"}, 0, ""},
    {{"-l", "", "=", "0"}, 0, ""},
    {{"-l", "abc", "=", "03"}, 1, ""},
};

TEST(TestUtility, Expressions) { Check(kExpressions); }

// The messages are the same in the C locale and a UTF-8 one.
TEST(TestUtility, SameMessagesInUtf8Locale) {
  twtools::RunOptions o;
  // LC_ALL outranks LANG and the other LC_ variables, so whatever locale the runner has set cannot
  // change the result. Run merges this entry over the inherited environment.
  o.env["LC_ALL"] = "C.UTF-8";
  Check(kExpressions, o);
  o.env["LC_ALL"] = "C";
  Check(kExpressions, o);
}

TEST(TestUtility, WordZeroIsShownAsGiven) {
  twtools::RunOptions o;
  o.program = kProgram;
  // Calls Run directly because RunTest would put "test" in front. No file needs to exist under
  // word 0, as o.program says what is executed.
  twtools::RunResult r = twtools::Run({"/some/where/test", "a", "b"}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "/some/where/test: missing argument after `b'\n");
}

// Bytes a word may hold: the quoted form escapes what cannot be printed;
// words shown "as given" keep their bytes.
TEST(TestUtility, QuotedFormEscapes) {
  struct Row {
    std::string word;
    std::string c;     // in the C locale
    std::string utf8;  // in C.UTF-8
  };
  // The first literal is split because a hex escape takes in all hex digits that follow: "\x01b"
  // would be the single byte 0x1b. In UTF-8, c3 a9 is one printable character and is kept, c2 85
  // is a valid but unprintable control character, and a lone c3 is an incomplete sequence, so the
  // last two are escaped in both locales.
  const std::vector<Row> rows = {
      {"a\x01" "b", "`a\\001b'", "`a\\001b'"},
      {"\xff\xfe", "`\\377\\376'", "`\\377\\376'"},
      {"tab\there", "`tab\\there'", "`tab\\there'"},
      {"nl\n", "`nl\\n'", "`nl\\n'"},
      {"cr\r\a\b\f\v", "`cr\\r\\a\\b\\f\\v'", "`cr\\r\\a\\b\\f\\v'"},
      {"back\\slash", "`back\\\\slash'", "`back\\\\slash'"},
      {"it's `q'", "`it's `q''", "`it's `q''"},
      {"del\x7f", "`del\\177'", "`del\\177'"},
      {"caf\xc3\xa9", "`caf\\303\\251'", "`caf\xc3\xa9'"},
      {"cut\xc3", "`cut\\303'", "`cut\\303'"},
      {"c1\xc2\x85", "`c1\\302\\205'", "`c1\\302\\205'"},
  };
  for (const Row& row : rows) {
    // The same bytes are run under both locales, since only the locale decides whether a multibyte
    // character counts as printable.
    for (const char* locale : {"C", "C.UTF-8"}) {
      twtools::RunOptions o;
      o.env["LC_ALL"] = locale;
      // Beside -eq the word has to be an integer, and none of the rows is one, so the word comes
      // back inside the quoted message.
      twtools::RunResult r = RunTest({row.word, "-eq", "1"}, o);
      std::string shown = std::string(locale) == "C" ? row.c : row.utf8;
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "test: invalid integer " + shown + "\n") << locale << " " << row.word;
    }
  }
  // Shown as given: the raw bytes.
  twtools::RunResult r = RunTest({"-\x01", "x"});
  EXPECT_EQ(r.err, "test: -\x01: unary operator expected\n");
  // With three words the middle one is taken as the operator and named without quotes. Its newline
  // is not escaped, so this message runs over two lines.
  r = RunTest({"a", "\xff\n", "b"});
  EXPECT_EQ(r.err, "test: \xff\n: binary operator expected\n");
}

// Large and deep inputs end with the grammar's answer in bounded time.
TEST(TestUtility, HostileSizes) {
  twtools::RunOptions o;
  // Replaces Run's default of 30 seconds. A child that runs past it is killed with SIGKILL and
  // yields status 137, so a run that never ends fails the status checks below.
  o.timeoutSeconds = 60;
  size_t envBytes = 0;
  // The environment counts against the same kernel limit as the arguments. Each entry costs its
  // text, a terminating NUL and one pointer. No variables are overridden here, so the child
  // receives what is measured.
  for (char** e = environ; *e; ++e) envBytes += strlen(*e) + 1 + sizeof(char*);
  // As an example, a limit of 2097152 with 4000 bytes of environment and the margin of 65536
  // leaves 2027616 bytes. A one-character word costs two bytes and an eight-byte pointer, so
  // maxWords is 202761.
  long argMax = sysconf(_SC_ARG_MAX);
  // As many two-byte words as the argument limit allows, less a margin.
  size_t maxWords = (size_t(argMax) - envBytes - 65536) / (2 + sizeof(char*));

  // An even number of negations cancels out, so the answer is that of "x", true. The one added
  // below makes the count odd and turns it to false.
  Words bang(100000, "!");
  bang.push_back("x");
  twtools::RunResult r = RunTest(bang, o);
  EXPECT_EQ(r.status, 0) << r.err;
  bang.insert(bang.begin(), "!");
  r = RunTest(bang, o);
  EXPECT_EQ(r.status, 1) << r.err;

  // Builds 50001 operands joined by 50000 "-a" words.
  Words conj;
  for (int i = 0; i < 50000; ++i) {
    conj.push_back("x");
    conj.push_back("-a");
  }
  conj.push_back("x");
  r = RunTest(conj, o);
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the last operand changes, so status 1 proves that the far end of the chain is evaluated.
  conj.back() = "";
  r = RunTest(conj, o);
  EXPECT_EQ(r.status, 1) << r.err;

  // The first "a" is a complete expression, so the second one is already the extra argument.
  Words plain(100000, "a");
  r = RunTest(plain, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "test: extra argument `a'\n");

  // Nested as deep as the limit allows, closed: true.
  size_t depth = (maxWords - 8) / 2;
  // With maxWords at 202761 the depth is 101376: two parentheses per level and five inner words
  // make 202757, and word 0 brings it to 202758, still within the count.
  Words nested(depth, "(");
  for (const char* w : {"x", "-a", "x", "-a", "x"}) nested.push_back(w);
  nested.insert(nested.end(), depth, ")");
  r = RunTest(nested, o);
  // A child killed by a signal shows up as 128 plus its number, so running out of stack would give
  // 139 for SIGSEGV. Only the start of the error text is printed, to keep a failure readable.
  EXPECT_EQ(r.status, 0) << depth << " levels: " << r.err.substr(0, 200);
  EXPECT_FALSE(r.timedOut);

  // Never closed: the last three words "( ( x" are a failed three-word rule.
  Words unclosed(maxWords - 2, "(");
  // Together with word 0 this makes exactly maxWords words.
  unclosed.push_back("x");
  r = RunTest(unclosed, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "test: (: binary operator expected\n");

  // A single "!" is true as a lone word, but here the last "!" comes after others and has nothing
  // to negate.
  Words bangs(maxWords - 2, "!");
  r = RunTest(bangs, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "test: missing argument after `!'\n");

  // One word as long as a word may be.
  std::string longWord(128 * 1024 - 1, '\x01');
  // Linux limits one argument to 128 KiB including its NUL, hence 131071 characters. The error
  // text is far larger than a pipe usually holds, so the child can finish only because Run reads
  // while it is still running.
  r = RunTest({longWord, "-eq", "1"}, o);
  EXPECT_EQ(r.status, 2);
  // Each 0x01 byte is shown as the four characters \001, so 4 * 131071 plus 25 fixed characters
  // gives 524309. Comparing sizes avoids printing half a megabyte on failure.
  EXPECT_EQ(r.err.size(), std::string("test: invalid integer `'\n").size() + 4 * longWord.size());
}

TEST(TestUtility, ClosedDescriptors) {
  twtools::RunOptions o;
  // The status and the error text must not depend on descriptor 1 being open. Check's demand for
  // empty output holds trivially here.
  o.closeStdout = true;
  Check({{{"x"}, 0, ""}, {{""}, 1, ""}, {{"abc", "def"}, 2, "missing argument after `def'"}}, o);

  // Every write to /dev/full fails with ENOSPC, as on a full disk.
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  twtools::RunOptions f;
  // Standard error no longer goes to Run's pipe, so r.err stays empty and only the status can be
  // compared. That rules out Check for the error case.
  f.stderrFd = full;
  EXPECT_EQ(RunTest({"x"}, f).status, 0);
  EXPECT_EQ(RunTest({""}, f).status, 1);
  EXPECT_EQ(RunTest({"abc", "def"}, f).status, 2);
  close(full);
}

TEST(TestUtility, TerminalTest) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  twtools::RunOptions tty;
  // Only standard input is the terminal; descriptor 1 remains Run's pipe, which gives a true and a
  // false case in one run. Both ends must stay open until these cases are done.
  tty.stdinFd = slave;
  // 4294967296 is 2 to the 32nd and would become 0 if cut to 32 bits. Since descriptor 0 is a
  // terminal here, such a cut would show as status 0 instead of 1.
  Check(
      {
          {{"-t", "0"}, 0, ""},
          {{"-t", " 0 "}, 0, ""},
          {{"-t", "+0"}, 0, ""},
          {{"-t", "-0"}, 0, ""},
          {{"-t", "000"}, 0, ""},
          {{"-t", "1"}, 1, ""},  // a pipe
          {{"-t", "-1"}, 1, ""},
          {{"-t", "7"}, 1, ""},
          // Above an int: false, never wrapped round to descriptor 0.
          {{"-t", "4294967296"}, 1, ""},
          {{"-t", "2147483648"}, 1, ""},
          {{"-t", "-4294967296"}, 1, ""},
          {{"-t", "18446744073709551616"}, 1, ""},
          {{"-t", "99999999999999999999999999"}, 1, ""},
          {{"-t", "0x0"}, 2, "invalid integer `0x0'"},
      },
      tty);
  close(master);
  close(slave);
  // Runs with default options, so the operand that was true above is now false.
  Check({{{"-t", "0"}, 1, ""}});  // /dev/null
}

// File tests on files made here.
class TestUtilityFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tw-test-utility-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mDir = tmpl;
    // mkdtemp creates the directory with mode 0700. Other users need search permission to reach
    // the files and the program copy when a test gives up root.
    ASSERT_EQ(chmod(mDir.c_str(), 0755), 0);
  }
  // remove_all deletes symbolic links themselves and does not follow them, so link targets outside
  // the directory are left alone.
  void TearDown() override { std::filesystem::remove_all(mDir); }

  // The name may contain a slash: "file/x" gives a path below a regular file, which cannot exist.
  std::string P(const std::string& aName) { return mDir + "/" + aName; }
  void Make(const std::string& aName, const std::string& aData, mode_t aMode = 0644) {
    // The temporary stream is closed at the end of this statement, so the data is written before
    // the mode changes and before a child looks at the file.
    std::ofstream(P(aName)) << aData;
    // chmod sets the exact mode whatever the umask is. It has to follow the write, since writing
    // can clear the set-user-ID and set-group-ID bits and a mode of 0000 would stop an ordinary
    // user from opening the file.
    ASSERT_EQ(chmod(P(aName).c_str(), aMode), 0);
  }
  // Call this after Make, because writing the data sets the modification time to now. The access
  // time comes first, the order utimensat expects.
  void SetTimes(const std::string& aName, timespec aAtime, timespec aMtime) {
    timespec ts[2] = {aAtime, aMtime};
    ASSERT_EQ(utimensat(AT_FDCWD, P(aName).c_str(), ts, 0), 0);
  }
  // The program copied where an unprivileged user may run it.
  std::string ProgramCopy() {
    std::string copy = P("test-program");
    // copy_file throws if the target exists, so a test can call ProgramCopy only once. The build
    // directory may be closed to other users, while this directory is open to them.
    std::filesystem::copy_file(kProgram, copy);
    chmod(copy.c_str(), 0755);
    return copy;
  }

  std::string mDir;
};

TEST_F(TestUtilityFiles, FileKinds) {
  Make("file", "data");
  Make("empty", "");
  ASSERT_EQ(mkdir(P("dir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0644), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa = {};
  sa.sun_family = AF_UNIX;
  snprintf(sa.sun_path, sizeof sa.sun_path, "%s", P("sock").c_str());
  // bind alone creates the socket file; nothing has to listen for its kind to be tested.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(symlink(P("file").c_str(), P("link").c_str()), 0);
  ASSERT_EQ(symlink(P("missing").c_str(), P("dangling").c_str()), 0);
  // A relative target is resolved from the directory that holds the link, so this reaches the
  // "dir" made above.
  ASSERT_EQ(symlink("dir", P("linkdir").c_str()), 0);
  ASSERT_EQ(symlink(P("fifo").c_str(), P("linkfifo").c_str()), 0);
  Make("suid", "x", 04755);
  Make("sgid", "x", 02755);
  Make("both", "x", 06755);
  ASSERT_EQ(mkdir(P("sticky").c_str(), 0755), 0);
  ASSERT_EQ(chmod(P("sticky").c_str(), 01777), 0);
  // A block device node of our own where we may make one, else any in /dev.
  std::string blk = P("blk");
  bool haveBlock = mknod(blk.c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0;
  // The loop is not entered when mknod worked and stops at the first device found. lstat keeps a
  // symbolic link in /dev from being taken for a device.
  for (auto it = std::filesystem::directory_iterator("/dev"); !haveBlock && it != std::filesystem::directory_iterator(); ++it) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      blk = it->path();
      haveBlock = true;
    }
  }

  // With two words "-a" is a unary test for existence, not the connective. A dangling link is
  // false for -e, which follows it, but true for -L, which looks at the link itself. Missing paths
  // are a plain false without a message.
  std::vector<Case> cases = {
      {{"-e", P("file")}, 0, ""},      {{"-a", P("file")}, 0, ""},
      {{"-e", P("missing")}, 1, ""},   {{"-e", P("dangling")}, 1, ""},
      {{"-e", P("link")}, 0, ""},      {{"-e", P("file/x")}, 1, ""},
      {{"-f", P("file")}, 0, ""},      {{"-f", P("empty")}, 0, ""},
      {{"-f", P("dir")}, 1, ""},       {{"-f", P("link")}, 0, ""},
      {{"-f", P("fifo")}, 1, ""},      {{"-f", "/dev/null"}, 1, ""},
      {{"-f", P("dangling")}, 1, ""},  {{"-d", P("dir")}, 0, ""},
      {{"-d", P("linkdir")}, 0, ""},   {{"-d", P("file")}, 1, ""},
      {{"-p", P("fifo")}, 0, ""},      {{"-p", P("linkfifo")}, 0, ""},
      {{"-p", P("file")}, 1, ""},      {{"-S", P("sock")}, 0, ""},
      {{"-S", P("fifo")}, 1, ""},      {{"-S", P("file")}, 1, ""},
      {{"-c", "/dev/null"}, 0, ""},    {{"-c", P("file")}, 1, ""},
      {{"-b", "/dev/null"}, 1, ""},    {{"-b", P("dir")}, 1, ""},
      {{"-h", P("link")}, 0, ""},      {{"-L", P("dangling")}, 0, ""},
      {{"-h", P("linkdir")}, 0, ""},   {{"-h", P("file")}, 1, ""},
      {{"-L", P("missing")}, 1, ""},   {{"-L", P("dir")}, 1, ""},
      {{"-u", P("suid")}, 0, ""},      {{"-u", P("sgid")}, 1, ""},
      {{"-u", P("file")}, 1, ""},      {{"-g", P("sgid")}, 0, ""},
      {{"-g", P("suid")}, 1, ""},      {{"-u", P("both")}, 0, ""},
      {{"-g", P("both")}, 0, ""},      {{"-k", P("sticky")}, 0, ""},
      {{"-k", P("dir")}, 1, ""},       {{"-k", P("suid")}, 1, ""},
      {{"-s", P("file")}, 0, ""},      {{"-s", P("empty")}, 1, ""},
      {{"-s", P("missing")}, 1, ""},   {{"-s", P("link")}, 0, ""},
      {{"-O", P("file")}, 0, ""},      {{"-G", P("file")}, 0, ""},
      {{"-O", P("missing")}, 1, ""},   {{"-G", P("missing")}, 1, ""},
      {{"!", "-e", P("missing")}, 0, ""},
      {{"-f", P("file"), "-a", "-d", P("dir")}, 0, ""},
      {{"-f", P("dir"), "-o", "-p", P("fifo")}, 0, ""},
  };
  if (haveBlock) {
    cases.push_back({{"-b", blk}, 0, ""});
    cases.push_back({{"-c", blk}, 1, ""});
    cases.push_back({{"-f", blk}, 1, ""});
  } else {
    std::cout << "no block device here: -b is tried on other kinds only\n";
  }
  Check(cases);
  close(s);
}

TEST_F(TestUtilityFiles, ModifiedSinceRead) {
  Make("f", "x");
  // Read at 100 and modified at 200 is true; equal times, or a later read, are false. The test is
  // strict.
  SetTimes("f", {100, 0}, {200, 0});
  Check({{{"-N", P("f")}, 0, ""}});
  SetTimes("f", {200, 0}, {200, 0});
  Check({{{"-N", P("f")}, 1, ""}});
  SetTimes("f", {300, 0}, {200, 0});
  Check({{{"-N", P("f")}, 1, ""}});
  // The seconds are equal, so 5 against 6 nanoseconds decides; comparing whole seconds would give
  // false.
  SetTimes("f", {200, 5}, {200, 6});
  Check({{{"-N", P("f")}, 0, ""}});
  SetTimes("f", {200, 7}, {200, 6});
  Check({{{"-N", P("f")}, 1, ""}, {{"-N", P("missing")}, 1, ""}});
  // The operand is taken: nothing is left over.
  Check({{{"-N", P("f"), "-o", "x"}, 0, ""}});
}

TEST_F(TestUtilityFiles, TimesAndIdentity) {
  Make("a", "a");
  Make("b", "b");
  Make("c", "c");
  SetTimes("a", {0, 0}, {1000, 5});
  SetTimes("b", {0, 0}, {1000, 6});
  // The nanoseconds are larger than those of "a" but the second is smaller, so a comparison that
  // looked at nanoseconds alone would wrongly call "c" newer.
  SetTimes("c", {0, 0}, {999, 999999999});
  ASSERT_EQ(link(P("a").c_str(), P("hard").c_str()), 0);
  // The link's own modification time is the moment it was made, far later than that of "b". That
  // "sym" is older than "b" therefore shows that the target's time is used.
  ASSERT_EQ(symlink(P("a").c_str(), P("sym").c_str()), 0);
  ASSERT_EQ(mkdir(P("d").c_str(), 0755), 0);
  ASSERT_EQ(symlink("d", P("symd").c_str()), 0);
  Check({
      {{P("b"), "-nt", P("a")}, 0, ""},
      {{P("a"), "-nt", P("b")}, 1, ""},
      {{P("a"), "-ot", P("b")}, 0, ""},
      {{P("b"), "-ot", P("a")}, 1, ""},
      {{P("a"), "-nt", P("c")}, 0, ""},  // seconds decide first
      {{P("c"), "-ot", P("a")}, 0, ""},
      {{P("a"), "-nt", P("a")}, 1, ""},
      {{P("a"), "-ot", P("a")}, 1, ""},
      {{P("a"), "-nt", P("missing")}, 0, ""},
      {{P("missing"), "-nt", P("a")}, 1, ""},
      {{P("missing"), "-nt", P("missing")}, 1, ""},
      {{P("a"), "-ot", P("missing")}, 1, ""},
      {{P("missing"), "-ot", P("a")}, 0, ""},
      {{P("missing"), "-ot", P("missing")}, 1, ""},
      {{P("sym"), "-ot", P("b")}, 0, ""},
      {{P("a"), "-ef", P("hard")}, 0, ""},
      {{P("a"), "-ef", P("sym")}, 0, ""},
      {{P("a"), "-ef", P("a")}, 0, ""},
      {{P("a"), "-ef", P("b")}, 1, ""},
      {{P("a"), "-ef", P("missing")}, 1, ""},
      {{P("missing"), "-ef", P("missing")}, 1, ""},
      {{P("d"), "-ef", P("symd")}, 0, ""},
      {{P("a"), "-ef", "/dev/null"}, 1, ""},
  });
}

// Access for reading, writing and executing, checked for an unprivileged
// user (modes whose owner and other bits agree, so the answer is the same
// whether the runner owns the files or not).
TEST_F(TestUtilityFiles, AccessUnprivileged) {
  Make("m000", "x", 0000);
  Make("m444", "x", 0444);
  // This relies on the chmod in Make: with a umask of 022 a plain create would leave 0200, and
  // other users could not write.
  Make("m222", "x", 0222);
  Make("m111", "x", 0111);
  Make("m777", "x", 0777);
  ASSERT_EQ(mkdir(P("d000").c_str(), 0000), 0);
  ASSERT_EQ(mkdir(P("d111").c_str(), 0111), 0);
  std::vector<Case> cases = {
      {{"-r", P("m000")}, 1, ""}, {{"-w", P("m000")}, 1, ""}, {{"-x", P("m000")}, 1, ""},
      {{"-r", P("m444")}, 0, ""}, {{"-w", P("m444")}, 1, ""}, {{"-x", P("m444")}, 1, ""},
      {{"-r", P("m222")}, 1, ""}, {{"-w", P("m222")}, 0, ""}, {{"-x", P("m222")}, 1, ""},
      {{"-r", P("m111")}, 1, ""}, {{"-w", P("m111")}, 1, ""}, {{"-x", P("m111")}, 0, ""},
      {{"-r", P("m777")}, 0, ""}, {{"-w", P("m777")}, 0, ""}, {{"-x", P("m777")}, 0, ""},
      {{"-x", P("d000")}, 1, ""}, {{"-x", P("d111")}, 0, ""}, {{"-r", P("d111")}, 1, ""},
      {{"-r", P("missing")}, 1, ""},
  };
  // An ordinary user is bound by the mode bits already, so the cases run directly.
  if (geteuid() != 0) {
    Check(cases);
    return;
  }
  if (access("/usr/bin/setpriv", X_OK) != 0) {
    // Both outcomes of the macro return from the test, so nothing below runs without setpriv.
    TW_SKIP_OR_FAIL_WITHOUT("util-linux", "setpriv is missing; access is not tested unprivileged");
  }
  std::string program = ProgramCopy();
  for (const Case& c : cases) {
    // Root may read and write whatever the mode bits say, so the ids are dropped first. setpriv
    // then executes the program in its own place, and the exit status arrives unchanged. Word 0 is
    // now the path of the copy, so a message would not start with "test: ".
    Words argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  "--", program};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    twtools::RunResult r = twtools::Run(argv);
    EXPECT_EQ(r.status, c.status) << Show(c.words) << " " << r.err;
    EXPECT_EQ(r.err, "") << Show(c.words);
  }
}

TEST_F(TestUtilityFiles, AccessAsRootAndIds) {
  if (geteuid() != 0) TW_SKIP_OR_FAIL("needs root to hand files to other users (CI runs as root)");
  Make("m000", "x", 0000);
  Make("m111", "x", 0111);
  Make("m444", "x", 0444);
  ASSERT_EQ(mkdir(P("d000").c_str(), 0000), 0);
  Make("other", "x");
  ASSERT_EQ(chown(P("other").c_str(), 65534, 65534), 0);
  // Root passes the read and write checks on mode 0000, but executing a regular file needs at
  // least one execute bit: 0111 passes, 0000 and 0444 do not. Directories can be searched
  // regardless, so d000 is true.
  Check({
      {{"-r", P("m000")}, 0, ""},
      {{"-w", P("m000")}, 0, ""},
      {{"-x", P("m000")}, 1, ""},
      {{"-x", P("m111")}, 0, ""},
      {{"-x", P("m444")}, 1, ""},
      {{"-x", P("d000")}, 0, ""},
      {{"-O", P("other")}, 1, ""},
      {{"-G", P("other")}, 1, ""},
  });
  if (access("/usr/bin/setpriv", X_OK) != 0) {
    TW_SKIP_OR_FAIL_WITHOUT("util-linux", "setpriv is missing");
  }
  std::string program = ProgramCopy();
  struct Row {
    // Options for setpriv. Where --reuid is absent the child keeps user id 0, so -O on "other" is
    // false in the last row.
    Words ids;
    Words words;
    int status;
  };
  // Only the effective group is compared, not supplementary ones.
  const std::vector<Row> rows = {
      {{"--reuid=65534", "--regid=65534", "--clear-groups"}, {"-O", P("other")}, 0},
      {{"--reuid=65534", "--regid=65534", "--clear-groups"}, {"-G", P("other")}, 0},
      {{"--regid=0", "--groups=65534"}, {"-G", P("other")}, 1},
      {{"--regid=0", "--groups=65534"}, {"-O", P("other")}, 1},
  };
  for (const Row& row : rows) {
    Words argv = {"/usr/bin/setpriv"};
    argv.insert(argv.end(), row.ids.begin(), row.ids.end());
    // Ends setpriv's own options, so what follows is taken as the command and its words.
    argv.push_back("--");
    argv.push_back(program);
    argv.insert(argv.end(), row.words.begin(), row.words.end());
    twtools::RunResult r = twtools::Run(argv);
    EXPECT_EQ(r.status, row.status) << Show(row.ids) << Show(row.words) << " " << r.err;
  }
}

}  // namespace
