// The smime-show driver end to end: messages signed and encrypted by
// openssl shown from a local folder of a profile whose NSS database
// certutil and pk12util filled, the statuses and the page it prints, and
// its usage.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "RunProgram.h"
#include "nsSMIMEDriverTest.h"

namespace fs = std::filesystem;

namespace {

// Runs the smime-show program on messages built at test time and checks its exit status, its
// tab-separated output lines and its error text. Signed and Encrypted pass content through
// Openssl, Show writes the result to a message file and hands it to Run, and Lines picks out the
// output lines that start with a given tag. The helper files have fixed names in the fixture's
// directory, so each call overwrites the files of the one before, and messages are kept as strings
// in between.
class SmimeShow : public SMIMEDriverTest {
 protected:
  twtools::RunResult Run(std::vector<std::string> aArgs) {
    std::vector<std::string> argv = {TW_SMIME_SHOW};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    options.env["TMPDIR"] = mDir + "/tmp";
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  twtools::RunResult Show(const std::string& aMessage) {
    const std::string path = mDir + "/message.eml";
    TW_SMIMEWriteFile(path, aMessage);
    return Run({"--profile", mProfile, path});
  }
  // openssl's S/MIME output over aContent, under the envelope headers.
  std::string Openssl(const std::string& aArgs, const std::string& aContent, const std::string& aRecipient = "") {
    const std::string in = mDir + "/content.txt", out = mDir + "/openssl.eml";
    TW_SMIMEWriteFile(in, aContent);
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns a string. After a failure the code still goes on to read the
    // output file.
    EXPECT_TRUE(TW_SMIMERun("openssl cms " + aArgs + " -in " + in + " -out " + out + aRecipient)) << aArgs;
    // openssl writes its own MIME headers first, so the three envelope lines join them in one
    // header block. A blank line after Subject would end the header early and turn the S/MIME
    // headers into body text.
    return "From: Alice <alice@example.com>\nTo: bob@example.com\nSubject: crypto\n" + TW_SMIMEReadFile(out);
  }
  std::string Signed(const std::string& aContent) {
    return Openssl("-sign -md sha256 -signer " + TW_SMIMEPath("alice.pem") + " -inkey " + TW_SMIMEPath("alice.key"),
                   aContent);
  }
  std::string Encrypted(const std::string& aContent, const std::string& aFor) {
    // openssl cms -encrypt takes the recipient's certificate as a bare trailing argument, so it
    // goes after -in and -out.
    return Openssl("-encrypt -aes256", aContent, " " + TW_SMIMEPath(aFor + ".pem"));
  }
  static std::vector<std::string> Lines(const std::string& aOut, const std::string& aPrefix) {
    std::vector<std::string> lines;
    size_t from = 0;
    // A line counts only once its newline is found, so text after the last newline is left out.
    for (size_t nl; (nl = aOut.find('\n', from)) != std::string::npos; from = nl + 1)
      if (aOut.compare(from, aPrefix.size(), aPrefix) == 0) lines.push_back(aOut.substr(from, nl - from));
    return lines;
  }
};

// A whole MIME entity with its own header, since this text becomes the inner part that is signed
// or encrypted.
const char kContent[] = "Content-Type: text/plain; charset=UTF-8\n\nThe vault code is 4711.\n";

TEST_F(SmimeShow, StatusesAndPageOfSignedAndEncryptedMessages) {
  std::string tampered = Signed(kContent);
  // The signature is detached, so the text stands readable in the message and can be changed in
  // place, leaving the signature itself as it was.
  size_t at = tampered.find("4711");
  ASSERT_NE(std::string::npos, at);
  tampered.replace(at, 4, "4712");
  struct Case {
    const char* label;
    std::string message;
    // An empty list skips the comparison, as for bob's message, whose status is looked at after
    // the loop.
    std::vector<std::string> statuses;
    bool shown;  // the content reaches the page
  } cases[] = {
      {"signed by alice", Signed(kContent), {"signed\t1\t0\talice@example.com"}, true},
      {"encrypted for alice", Encrypted(kContent, "alice"), {"encrypted\t1\t0\talice@example.com"}, true},
      {"encrypted for bob", Encrypted(kContent, "bob"), {}, false},
      {"signed inside encrypted", Encrypted(Signed(kContent), "alice"),
       {"encrypted\t1\t0\talice@example.com", "signed\t1\t0\talice@example.com"}, true},
  };
  for (const Case& c : cases) {
    twtools::RunResult r = Show(c.message);
    // A message that cannot be decrypted still counts as a successful run: bob's case must exit 0
    // and print a page, just without the content.
    ASSERT_EQ(0, r.status) << c.label << ": " << r.err;
    std::vector<std::string> statuses = Lines(r.out, "signed\t");
    std::vector<std::string> encrypted = Lines(r.out, "encrypted\t");
    // Encrypted lines go first whatever order they were printed in, so the table fixes which
    // statuses appear but not their order across the two kinds.
    encrypted.insert(encrypted.end(), statuses.begin(), statuses.end());
    if (!c.statuses.empty()) {
      EXPECT_EQ(c.statuses, encrypted) << c.label << ":\n" << r.out;
    }
    std::vector<std::string> html = Lines(r.out, "html\t");
    ASSERT_EQ(1u, html.size()) << c.label << ":\n" << r.out;
    EXPECT_EQ(c.shown, html[0].find("The vault code is 4711.") != std::string::npos) << c.label << ":\n" << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("\nhtml\t", r.out.find("\nhtml\t") + 1)) << "one page";
  }
  // Someone else's message: a failed status, never a good one.
  twtools::RunResult other = Show(Encrypted(kContent, "bob"));
  std::vector<std::string> status = Lines(other.out, "encrypted\t");
  ASSERT_EQ(1u, status.size()) << other.out;
  // The good results above carry 0 in the third field, so a line without a certificate must have
  // some other value there.
  EXPECT_NE("encrypted\t1\t0\t-", status[0]);
  EXPECT_EQ(0u, status[0].find("encrypted\t1\t")) << status[0];
  EXPECT_EQ(status[0].size() - 2, status[0].rfind("\t-")) << "no certificate here opened it";
  // Changed content: the signature no longer holds.
  twtools::RunResult bad = Show(tampered);
  ASSERT_EQ(0, bad.status) << bad.err;
  status = Lines(bad.out, "signed\t");
  ASSERT_EQ(1u, status.size()) << bad.out;
  EXPECT_EQ(0u, status[0].rfind("signed\t1\t", 0)) << status[0];
  // Only the good line is ruled out; the exact failure code is left open.
  EXPECT_NE("signed\t1\t0\talice@example.com", status[0]);
}

const char kMixed[] =
    "Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/html\n\n"
    "<p>Quarterly figures<img src=\"http://remote.example/track.png\"></p>\n--B\n"
    "Content-Type: text/plain; name=\"notes.txt\"\nContent-Disposition: attachment; filename=\"notes.txt\"\n\n"
    "notes\n--B--\n";

// Remote content as --allow-remote says, but never beside decrypted text;
// the profile keeps its own choice afterwards.
TEST_F(SmimeShow, RemoteContentAndAttachments) {
  const std::string plain = "From: Alice <alice@example.com>\nSubject: figures\nMIME-Version: 1.0\n" +
                            std::string(kMixed);
  struct Case {
    const char* label;
    std::string message;
    bool allowRemote;
    bool remoteShown;
    const char* attachment;  // the attachment's number, one deeper under the envelope
  } cases[] = {
      {"plain", plain, false, false, "1.2"},
      {"plain, remote allowed", plain, true, true, "1.2"},
      {"encrypted, remote allowed", Encrypted(kMixed, "alice"), true, false, "1.1.2"},
  };
  for (const Case& c : cases) {
    const std::string path = mDir + "/message.eml";
    TW_SMIMEWriteFile(path, c.message);
    std::vector<std::string> args = {"--profile", mProfile, path};
    // Index 2 is just after --profile and its value and before the path, so the option is not
    // taken for the profile's value.
    if (c.allowRemote) args.insert(args.begin() + 2, "--allow-remote");
    twtools::RunResult r = Run(args);
    ASSERT_EQ(0, r.status) << c.label << ": " << r.err;
    std::vector<std::string> html = Lines(r.out, "html\t");
    ASSERT_EQ(1u, html.size()) << c.label << ":\n" << r.out;
    EXPECT_NE(std::string::npos, html[0].find("Quarterly figures")) << c.label << ":\n" << r.out;
    EXPECT_EQ(c.remoteShown, html[0].find("http://remote.example/") != std::string::npos) << c.label << ":\n" << r.out;
    // Comparing the whole list also rejects a second attachment line.
    EXPECT_EQ(std::vector<std::string>{"attachment\t" + std::string(c.attachment) + "\ttext/plain\tnotes.txt"},
              Lines(r.out, "attachment\t"))
        << c.label << ":\n" << r.out;
    // Checked after each run, because the cases share one profile and a setting left behind would
    // carry over to the next case.
    EXPECT_EQ(std::string::npos, TW_SMIMEReadFile(mProfile + "/prefs.js").find("disable_remote_image")) << c.label;
  }
}

TEST_F(SmimeShow, UnreadableFileExitsOneWithNothingPrinted) {
  twtools::RunResult r = Run({"--profile", mProfile, mDir + "/missing.eml"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  // A directory fails in another way than a missing file: the path exists but holds no message.
  r = Run({"--profile", mProfile, mDir});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
}

TEST_F(SmimeShow, BadUsageExitsTwo) {
  // The message file exists, so exit status 2 must come from the arguments and not from an
  // unreadable file, which gives 1.
  TW_SMIMEWriteFile(mDir + "/m.eml", "Subject: x\n\nbody\n");
  std::vector<std::vector<std::string>> cases = {
      {},
      {mDir + "/m.eml"},
      {"--profile"},
      {"--profile", mProfile},
      {"--profile", mProfile, "--bogus", mDir + "/m.eml"},
      {"--profile", mProfile, mDir + "/m.eml", mDir + "/m.eml"},
  };
  for (const auto& args : cases) {
    twtools::RunResult r = Run(args);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("usage: smime-show")) << r.err;
    EXPECT_EQ("", r.out);
  }
}

}  // namespace
