// The mime-codec test driver end to end: standard input in, standard
// output and exit status out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Result {
  int status;
  std::string out;
};

// Runs the driver once through the shell and returns its exit code with its complete standard
// output. The input goes through a temporary file, written by length, so it may hold a NUL or raw
// bytes that could not be put on a command line.
Result RunDriver(const std::string& aArgs, const std::string& aInput) {
  char path[] = "/tmp/mime-codec-in-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ssize_t(aInput.size()), write(fd, aInput.data(), aInput.size()));
  close(fd);
  // The arguments are not quoted, so the shell splits them: "encode uue x" reaches the driver as
  // three words.
  std::string cmd = std::string(TW_MIME_CODEC) + " " + aArgs + " < " + path + " 2>/dev/null";
  // The -1 stays if popen fails and also stands for death by a signal, so neither can pass for an
  // expected 0 or 1.
  Result r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (p) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose gives a wait status, not an exit code. The pipe is read to its end first, so the
    // driver can't block on a full pipe.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  unlink(path);
  return r;
}

struct DriverCase {
  const char* name;
  const char* args;
  std::string in;
  int status;
  std::string out;
};

const DriverCase kCases[] = {
    {"decode base64", "decode base64", "QUJD\r\nREVG", 0, "ABCDEF"},
    {"decode qp", "decode qp", "a=\r\nb=41", 0, "abA"},
    {"decode uue", "decode uue", "begin 644 f\n#86)C\nend\n", 0, "abc"},
    {"bad yenc", "decode yenc", "=ybegin line=1 size=1 name=x\nab=\n", 1, ""},
    {"encode base64", "encode base64", "AB", 0, "QUI="},
    {"encode qp", "encode qp", "From x", 0, "=46rom x"},
    {"encode uue", "encode uue x", "abc", 0, "begin 644 x\r\n#86)C\r\nend\r\n"},
    {"header-decode", "header-decode", "=?ISO-8859-1?Q?Andr=E9?= P\n", 0, "Andr\xc3\xa9 P\n"},
    {"header-decode default", "header-decode ISO-8859-1", "caf\xe9\n", 0, "caf\xc3\xa9\n"},
    {"header-decode unreadable", "header-decode", "caf\xe9\n", 1, ""},
    {"header-decode NUL", "header-decode", std::string("a\0b", 3), 1, ""},
    {"header-encode", "header-encode ISO-8859-1 Subject", "Hello W\xc3\xb6rld\n", 0,
     "Subject: Hello =?ISO-8859-1?Q?W=F6rld?=\n"},
    {"header-encode bad UTF-8", "header-encode UTF-8 Subject", "\xff\n", 1, ""},
    {"addresses", "addresses", "\"Doe, J\" <j@x>, =?UTF-8?Q?J=C3=B6rg?= <g@y>, z@z\n", 0,
     "Doe, J\tj@x\nJ\xc3\xb6rg\tg@y\n\tz@z\n"},
};

TEST(MimeCodecDriver, Commands) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Result r = RunDriver(c.args, c.in);
    EXPECT_EQ(c.status, r.status);
    // A failing row is judged by its exit status alone; its empty output column is not compared.
    if (c.status == 0) {
      EXPECT_EQ(c.out, r.out);
    }
  }
}

}  // namespace
