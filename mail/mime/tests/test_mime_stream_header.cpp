// The stream header the attachment deleting and detaching code sends:
// "attach&del=" with part numbers and, when detaching, "&detachTo=" with
// the saved files' URLs. The converter writes the whole message again
// with those parts replaced.
#include <gtest/gtest.h>

#include "test_mime_sink_support.h"

namespace {

// Part 1.1 is the text, 1.2 is one.pdf and 1.3 is two.png. The attachment bodies are marker
// strings found nowhere else in the message, so a search tells whether a part's content was copied
// or replaced.
const char kMessage[] =
    "From: a@example.com\n"
    "Subject: three parts\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"QQ\"\n"
    "\n"
    "--QQ\n"
    "Content-Type: text/plain\n"
    "\n"
    "keep this text\n"
    "--QQ\n"
    "Content-Type: application/pdf; name=\"one.pdf\"\n"
    "Content-Disposition: attachment; filename=\"one.pdf\"\n"
    "\n"
    "FIRST-ATTACHMENT-BYTES\n"
    "--QQ\n"
    "Content-Type: image/png; name=\"two.png\"\n"
    "Content-Disposition: attachment; filename=\"two.png\"\n"
    "\n"
    "SECOND-ATTACHMENT-BYTES\n"
    "--QQ--\n";

// Plain substrings that the written message must or must not hold; their order is not checked.
struct StreamHeaderCase {
  const char* name;
  const char* query;
  std::vector<const char*> present;
  std::vector<const char*> absent;
};

TEST(MimeStreamHeader, DeleteAndDetachForms) {
  // The detachTo URLs follow the order of the numbers in del: 1.2 goes with one.pdf and 1.3 with
  // two.png. Deleted parts become "text/x-divo-deleted" and keep their old name after "Deleted: ";
  // detached parts must not get that type and carry the URL of the saved file instead. Without a
  // del list nothing is marked as altered.
  const StreamHeaderCase cases[] = {
      {"one part deleted",
       "&header=attach&del=1.2",
       {"Subject: three parts", "keep this text", "Content-Type: text/x-divo-deleted; name=\"Deleted: one.pdf\"",
        "X-Divovid-Altered: AttachmentDeleted", "SECOND-ATTACHMENT-BYTES", "--QQ--"},
       {"FIRST-ATTACHMENT-BYTES"}},
      {"two parts deleted",
       "&header=attach&del=1.2,1.3",
       {"keep this text", "name=\"Deleted: one.pdf\"", "name=\"Deleted: two.png\""},
       {"FIRST-ATTACHMENT-BYTES", "SECOND-ATTACHMENT-BYTES"}},
      {"two parts detached",
       "&header=attach&del=1.2,1.3&detachTo=file:///tmp/one.pdf,file:///tmp/two.png",
       {"keep this text", "X-Divovid-External-Attachment-URL: file:///tmp/one.pdf",
        "X-Divovid-External-Attachment-URL: file:///tmp/two.png", "X-Divovid-Altered: AttachmentDetached"},
       {"FIRST-ATTACHMENT-BYTES", "SECOND-ATTACHMENT-BYTES", "text/x-divo-deleted"}},
      {"no list: the message as it was",
       "&header=attach",
       {"keep this text", "FIRST-ATTACHMENT-BYTES", "SECOND-ATTACHMENT-BYTES"},
       {"X-Divovid-Altered"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MailDisplaySetup setup;
    // Each query starts with "&", so the "?number=7" has to come first.
    setup.spec = std::string("mailbox:///tmp/Inbox?number=7") + c.query;
    setup.withSink = false;
    MailDisplay d = DisplayThroughMailUrl(kMessage, setup);
    EXPECT_EQ(NS_OK, d.status);
    // A failure prints the string looked for and the whole page.
    for (const char* p : c.present) EXPECT_NE(std::string::npos, d.page.find(p)) << p << "\n" << d.page;
    for (const char* a : c.absent) EXPECT_EQ(std::string::npos, d.page.find(a)) << a << "\n" << d.page;
    // A message, not a display page.
    EXPECT_EQ(std::string::npos, d.page.find("<html>"));
  }
}

}  // namespace
