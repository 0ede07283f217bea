// The attachment list of body display: what is listed, names, URLs, and
// which external attachment URLs are believed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIPipe.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMimeCodecModule.h"
#include "nsServiceManagerUtils.h"
#include "nsMimeEmitters.h"
#include "support/MimeParse.h"

namespace {

// Runs small hand-written messages through the parser and checks what MimeGetAttachmentList
// reports for the resulting object tree. Mixed wraps raw part text in a multipart, and Listed
// parses a message and flattens the entries to strings, so most tests compare one string or a
// whole vector. The codec module is registered before each test because parsing comes after it.
// The last test builds no list: it drives the print emitter by hand through a pipe and inspects
// the HTML that comes out.
struct AttachmentTest : ::testing::Test {
  void SetUp() override { ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule()); }
};


std::vector<std::string> Listed(const std::string& msg, const char* url = "mailbox:///f?number=7") {
  std::vector<std::string> out;
  ParseSetup setup;
  setup.url = url;
  setup.describe = false;
  ParseAndVisit(msg, setup, [&](MimeObject* root, MimeDisplayOptions*) {
    std::vector<MimeAttachmentData> list;
    EXPECT_EQ(NS_OK, MimeGetAttachmentList(root, url, list));
    for (const auto& a : list)
      out.push_back(a.realName + "|" + a.realType + "|" + a.url + "|" + (a.isExternalAttachment ? "ext" : "int"));
  });
  return out;
}

// Every part passed in must open with its own "--b" line and end with a newline, because the
// closing "--b--" is appended directly and counts as a delimiter only at the start of a line.
// Parts are numbered in order from 1.1.
std::string Mixed(const std::string& parts) {
  return "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n" + parts + "--b--\n";
}

TEST_F(AttachmentTest, BodyTextIsNotAnAttachment) {
  EXPECT_EQ(std::vector<std::string>{}, Listed("Content-Type: text/plain\n\nhello\n"));
  // The disposition alone turns the same text body into an entry. A body that is the whole message
  // is part 1, while children of a multipart are 1.1, 1.2 and so on.
  EXPECT_EQ(std::vector<std::string>{"a.txt|text/plain|mailbox:///f?number=7&part=1&filename=a.txt|int"},
            Listed("Content-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n\nhello\n"));
  EXPECT_EQ(std::vector<std::string>{},
            Listed(Mixed("--b\nContent-Type: text/plain\n\nbody\n")));
}

TEST_F(AttachmentTest, NamesAndUrls) {
  std::vector<std::string> got = Listed(Mixed(
      "--b\nContent-Type: text/plain\n\nbody\n"
      "--b\nContent-Type: application/octet-stream; name=\"a b&c=d?.bin\"\n\nx\n"
      "--b\nContent-Type: message/rfc822\n\nSubject: inner\n\ntext\n"
      "--b\nContent-Type: message/rfc822\n\nFrom: x\n\ntext\n"));
  // Four parts go in and the first is the body, so three remain. The assertion stops the test
  // before got[0] to got[2] could be read past the end.
  ASSERT_EQ(3u, got.size());
  // The name is escaped in the URL: "&" and "=" in it cannot make options.
  EXPECT_EQ("a b&c=d?.bin|application/octet-stream|mailbox:///f?number=7&part=1.2&filename=a%20b%26c%3Dd%3F.bin|int",
            got[0]);
  // The listed name comes from the inner message's Subject, "inner" plus ".eml", while the
  // filename in the URL is ".eml" alone.
  EXPECT_EQ("inner.eml|message/rfc822|mailbox:///f?number=7&part=1.3&filename=.eml|int", got[1]);
  // Without a Subject the inner message gets a fixed name.
  EXPECT_EQ("ForwardedMessage.eml|message/rfc822|mailbox:///f?number=7&part=1.4&filename=.eml|int", got[2]);
}

// The Content-Type parameters of one part: its name (behind a filename
// from Content-Disposition), Macintosh type and creator, encoded or not.
TEST_F(AttachmentTest, ContentTypeParameters) {
  struct Row {
    const char* headers;
    // Name, Macintosh type and creator joined by bars; an absent parameter leaves its field empty,
    // as in "f.bin||C". Names arrive decoded to UTF-8 from both the percent-encoded and the
    // encoded-word form.
    const char* fields;
  } rows[] = {
      {"Content-Type: application/x-stuff; name=\"n.sit\"; x-mac-type=\"53495444\"; x-mac-creator=\"53495421\"\n",
       "n.sit|53495444|53495421"},
      {"Content-Type: application/x-stuff; x-mac-creator=C; name=n2.bin\n"
       "Content-Disposition: attachment; filename=f.bin\n",
       "f.bin||C"},
      {"Content-Type: application/x-stuff; name*=UTF-8''caf%C3%A9.txt\n", "caf\xc3\xa9.txt||"},
      {"Content-Type: application/x-stuff; name=\"=?UTF-8?B?w6kuYmlu?=\"\n", "\xc3\xa9.bin||"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.headers);
    // The leading text part takes the role of body, so the row's part is an ordinary attachment.
    // Each row ends its last header with a newline, so the "\n" added here is the blank line that
    // closes the headers.
    std::string msg = Mixed(std::string("--b\nContent-Type: text/plain\n\nbody\n--b\n") + row.headers + "\nx\n");
    std::vector<std::string> got;
    ParseSetup setup;
    setup.url = "mailbox:///f?number=7";
    setup.describe = false;
    ParseAndVisit(msg, setup, [&](MimeObject* root, MimeDisplayOptions*) {
      std::vector<MimeAttachmentData> list;
      EXPECT_EQ(NS_OK, MimeGetAttachmentList(root, setup.url, list));
      for (const auto& a : list) got.push_back(a.realName + "|" + a.xMacType + "|" + a.xMacCreator);
    });
    EXPECT_EQ(std::vector<std::string>{row.fields}, got);
  }
}

// Two conditions must hold together: a file: URL, and an X-Divovid-Altered header saying the
// attachment was detached. The second case breaks the first condition, the third case the second.
TEST_F(AttachmentTest, ExternalUrlOnlyWhereDetachingPutIt) {
  struct {
    const char* headers;
    bool external;
  } cases[] = {
      {"X-Divovid-External-Attachment-URL: file:///home/u/a.pdf\n"
       "X-Divovid-Altered: AttachmentDetached; date=\"x\"\n",
       true},
      {"X-Divovid-External-Attachment-URL: http://evil.example/a.pdf\n"
       "X-Divovid-Altered: AttachmentDetached; date=\"x\"\n",
       false},
      {"X-Divovid-External-Attachment-URL: file:///etc/passwd\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    std::vector<std::string> got = Listed(Mixed(std::string("--b\nContent-Type: text/plain\n\nbody\n"
                                                            "--b\nContent-Type: application/pdf\n"
                                                            "Content-Disposition: attachment; filename=\"a.pdf\"\n") +
                                                c.headers + "\nx\n"));
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(c.external, got[0].find("|ext") != std::string::npos) << got[0];
    // Losing the flag is not enough: a refused URL must also be replaced by the part's own URL
    // inside the message.
    if (!c.external) {
      EXPECT_NE(std::string::npos, got[0].find("mailbox:///f?number=7&part=1.2&filename=a.pdf"));
    }
  }
}

TEST_F(AttachmentTest, MadeUpNames) {
  std::vector<std::string> got = Listed(Mixed("--b\nContent-Type: text/plain\n\nbody\n"
                                              "--b\nContent-Type: application/x-nothing-known\n\nx\n"));
  ASSERT_EQ(1u, got.size());
  // An unnamed part is called by text 1040 ("Part %s") with its number.
  const std::string number = "1.2";
  // Matching at position 0 and up to the bar pins the whole name, not just a fragment of it.
  EXPECT_EQ(0u, got[0].find("Part " + number + "|application/x-nothing-known|")) << got[0];
}

// A body that is the whole message: named by its headers, else made a
// name from its type; never called by its part number.
TEST_F(AttachmentTest, LoneBodyNames) {
  struct Row {
    const char* headers;
    std::vector<std::string> listed;
  } rows[] = {
      {"Content-Type: application/pdf\n",
       {"attachment.pdf|application/pdf|mailbox:///f?number=7&part=1&filename=attachment.pdf|int"}},
      {"Content-Type: application/pdf\nContent-Disposition: attachment\n",
       {"attachment.pdf|application/pdf|mailbox:///f?number=7&part=1&filename=attachment.pdf|int"}},
      {"Content-Type: application/pdf; name=r.pdf\n",
       {"r.pdf|application/pdf|mailbox:///f?number=7&part=1&filename=r.pdf|int"}},
      {"Content-Type: application/pdf\nContent-Disposition: attachment; name=d.pdf\n",
       {"d.pdf|application/pdf|mailbox:///f?number=7&part=1&filename=d.pdf|int"}},
      {"Content-Type: text/plain\n", {}},
      {"Content-Type: message/external-body; access-type=URL; URL=\"http://example.com/x\"\n", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.headers);
    EXPECT_EQ(row.listed, Listed(std::string("MIME-Version: 1.0\n") + row.headers + "\nbody\n"));
  }
}

// The signed content of a signed message is its body: walked as the
// message's own, while the signature is never listed.
TEST_F(AttachmentTest, SignedContentIsTheBody) {
  // This text also closes the outer multipart with "--s--", so it has to come last, after the
  // signed content.
  const std::string sig =
      "--s\nContent-Type: application/pkcs7-signature; name=smime.p7s\n"
      "Content-Disposition: attachment; filename=smime.p7s\n\nSIG\n--s--\n";
  // The signed content is the first child, 1.1. When that is itself a multipart, its second child
  // is 1.1.2, the number expected for a.pdf below.
  const std::string head =
      "MIME-Version: 1.0\nContent-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
      "micalg=sha1; boundary=s\n\n";
  // Signed text alone: nothing to list.
  EXPECT_EQ(std::vector<std::string>{}, Listed(head + "--s\nContent-Type: text/plain\n\nsigned text\n" + sig));
  // Signed mixed content: its attachment, under its own number.
  EXPECT_EQ(std::vector<std::string>{"a.pdf|application/pdf|mailbox:///f?number=7&part=1.1.2&filename=a.pdf|int"},
            Listed(head +
                   "--s\nContent-Type: multipart/mixed; boundary=m\n\n"
                   "--m\nContent-Type: text/plain\n\nsigned text\n"
                   "--m\nContent-Type: application/pdf; name=a.pdf\n\n%PDF\n--m--\n" +
                   sig));
  // Signed twice over.
  EXPECT_EQ(std::vector<std::string>{},
            Listed(head + "--s\nContent-Type: multipart/signed; boundary=t\n\n"
                          "--t\nContent-Type: text/plain\n\ninner\n"
                          "--t\nContent-Type: application/pkcs7-signature\n\nSIG2\n--t--\n" +
                   sig));
}

// Leaves, messages and appledoubles are listed; an external body is a
// reference and is not.
TEST_F(AttachmentTest, ExternalBodyIsNotListed) {
  // The external body is left out of the list but still uses up number 1.2, so the zip file after
  // it is 1.3.
  std::vector<std::string> got = Listed(Mixed(
      "--b\nContent-Type: text/plain\n\nbody\n"
      "--b\nContent-Type: message/external-body; access-type=URL; URL=\"http://example.com/big\"\n\n"
      "Content-Type: application/octet-stream\n\n"
      "--b\nContent-Type: application/zip; name=z.zip\n\nPK\n"));
  EXPECT_EQ(std::vector<std::string>{"z.zip|application/zip|mailbox:///f?number=7&part=1.3&filename=z.zip|int"},
            got);
}

// Header names come from the message: escaped in the printed header table.
TEST_F(AttachmentTest, PrintedHeaderNamesAreEscaped) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  // The value 2 is in force only while the emitter is constructed and is set back to 1 before any
  // header is added. The test therefore relies on the constructor reading the preference.
  ASSERT_EQ(NS_OK, prefs->SetIntPref("mail.show_headers", 2));
  nsRefPtr<nsMimeHtmlDisplayEmitter> emitter = new nsMimeHtmlDisplayEmitter();
  prefs->SetIntPref("mail.show_headers", 1);
  nsCOMPtr<nsIPipe> pipe = do_CreateInstance(NS_PIPE_CONTRACTID);
  // Both ends are non-blocking, so this single thread cannot hang waiting on itself. The pipe
  // holds at most 8 segments of 4096 bytes, 32768 in all.
  ASSERT_EQ(NS_OK, pipe->Init(true, true, 4096, 8));
  nsCOMPtr<nsIAsyncInputStream> in;
  nsCOMPtr<nsIAsyncOutputStream> out;
  pipe->GetInputStream(getter_AddRefs(in));
  pipe->GetOutputStream(getter_AddRefs(out));
  nsRefPtr<DrainListener> drain = new DrainListener();
  // The output format, pipe and listener are all set before StartHeader, so they are in place when
  // output begins.
  emitter->Initialize(nullptr, nullptr, nsMimeOutput_nsMimeMessagePrintOutput);
  emitter->SetPipe(in, out);
  emitter->SetOutputListener(drain);
  emitter->StartHeader(true, false, nullptr, nullptr);
  emitter->AddHeaderField("X-<img src=x>", "v<b>");
  emitter->AddHeaderField("Subject", "s");
  emitter->EndHeader();
  emitter->EndBody();
  // The drained data is examined only after Complete has succeeded.
  ASSERT_EQ(NS_OK, emitter->Complete());
  // Both the name and the value must be escaped: "X-<img src=x>" prints as "X-&lt;img src=x&gt;".
  EXPECT_NE(std::string::npos, drain->data.find("X-&lt;img src=x&gt;: </div>v&lt;b&gt;")) << drain->data;
  EXPECT_EQ(std::string::npos, drain->data.find("<img"));
  EXPECT_NE(std::string::npos, drain->data.find("<title>s</title>"));
}

}  // namespace
