// GMime reads what the compose code writes: the header block's subject and
// addresses and each attachment's file name equal what went in, per
// folding mode and charset.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>
#include "../ComposeTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsMsgCompFields.h"
#include "nsMsgCompUtils.h"

using namespace composetest;

namespace {

// Holds copies, so the values stay valid after the GMime objects are released.
struct Parsed {
  std::string subject, from, to;
  std::vector<std::string> filenames;
};

// A message that cannot be parsed leaves all fields empty, which the caller's comparisons then
// report as a mismatch.
Parsed ParseWithGMime(const std::string& aMessage) {
  static bool once = (g_mime_init(), true);
  (void)once;
  Parsed out;
  GMimeStream* s = g_mime_stream_mem_new_with_buffer(aMessage.data(), aMessage.size());
  GMimeParser* p = g_mime_parser_new_with_stream(s);
  GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
  if (m) {
    const char* subject = g_mime_message_get_subject(m);
    // An absent subject reads as a marker, which keeps it apart from a header that is present but
    // empty.
    out.subject = subject ? subject : "<none>";
    InternetAddressList* from = g_mime_message_get_from(m);
    if (from) {
      // FALSE asks for the decoded form, so the text can be compared with the UTF-8 given to the
      // fields. The caller owns the string and frees it.
      char* text = internet_address_list_to_string(from, nullptr, FALSE);
      out.from = text ? text : "";
      g_free(text);
    }
    InternetAddressList* to = g_mime_message_get_to(m);
    if (to) {
      char* text = internet_address_list_to_string(to, nullptr, FALSE);
      out.to = text ? text : "";
      g_free(text);
    }
    GMimeObject* body = g_mime_message_get_mime_part(m);
    if (body && GMIME_IS_MULTIPART(body)) {
      GMimeMultipart* mp = GMIME_MULTIPART(body);
      for (int i = 0; i < g_mime_multipart_get_count(mp); i++) {
        GMimeObject* part = g_mime_multipart_get_part(mp, i);
        const char* fn = GMIME_IS_PART(part) ? g_mime_part_get_filename(GMIME_PART(part)) : nullptr;
        // A part without a name still takes a slot, so index i here stays in step with index i of
        // the names that went in.
        out.filenames.push_back(fn ? fn : "<none>");
      }
    }
    g_object_unref(m);
  }
  g_object_unref(p);
  g_object_unref(s);
  return out;
}

class ComposeGMime : public ComposeTest {
 protected:
  // Preferences outlast a single test, so both settings are put back here, even when an assertion
  // ended the test early.
  void TearDown() override {
    Prefs()->ClearUserPref("mail.strictly_mime.parm_folding");
    ResetStrictHeaderEncoding();
    ComposeTest::TearDown();
  }
};

TEST_F(ComposeGMime, HeadersAndFileNamesReadBack) {
  SetStrictHeaderEncoding(true);
  std::string sixty;
  // Two bytes for each letter make 120 bytes, or 360 characters if every byte is written as a
  // percent escape, too long for one header line.
  for (int i = 0; i < 60; i++) sixty += "\xC3\xA9";
  // One round adds 7 bytes, so 43 rounds give 301 bytes. The text ends in a space, which leaves a
  // space in front of the extension.
  std::string three;
  while (three.size() < 300) three += "na\xC3\xAFve ";
  const std::vector<std::string> names = {"plain.pdf", "caf\xC3\xA9.pdf",
                                          "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", sixty + ".bin", three + ".bin"};
  const std::string subject = "R\xC3\xA9sum\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC";
  for (int mode = 0; mode <= 4; mode++) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Prefs()->SetIntPref("mail.strictly_mime.parm_folding", mode);
    nsCOMPtr<nsIMsgComposeFields> f = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID);
    auto* fields = static_cast<nsMsgComposeFields*>(f.get());
    fields->SetHeaderByIndex(MSG_FROM_HEADER_ID, "J\xC3\xB6rg <jorg@example.org>");
    fields->SetHeaderByIndex(MSG_TO_HEADER_ID, "\xE5\xB1\xB1\xE7\x94\xB0 <yamada@example.jp>");
    fields->SetHeaderByIndex(MSG_SUBJECT_HEADER_ID, subject.c_str());
    nsresult status;
    std::string message = Take(GenerateMessageHeaders(fields, "UTF-8", 0, nullptr, &status));
    ASSERT_EQ(NS_OK, status);
    std::string boundary = Take(MakeMimeSeparator(""));
    // The generated block has to end after a complete header line and without a blank line,
    // because this adds one more header and then closes the block.
    message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    for (const std::string& n : names) {
      message += "--" + boundary + "\r\n";
      message += Take(GenerateAttachmentHeaders("application/octet-stream", nullptr, "base64", nullptr, nullptr,
                                                nullptr, n.c_str(), nullptr, false, nullptr, nullptr, "UTF-8", false,
                                                nullptr, false));
      // The first line break closes the part's headers. The content is four valid base64
      // characters; only the file name matters here.
      message += "\r\nAAAA\r\n";
    }
    message += "--" + boundary + "--\r\n";
    Parsed p = ParseWithGMime(message);
    EXPECT_EQ(subject, p.subject);
    EXPECT_EQ("J\xC3\xB6rg <jorg@example.org>", p.from);
    EXPECT_EQ("\xE5\xB1\xB1\xE7\x94\xB0 <yamada@example.jp>", p.to);
    // The size is asserted, not expected, because the loop below indexes both lists.
    ASSERT_EQ(names.size(), p.filenames.size()) << message;
    for (size_t i = 0; i < names.size(); i++) {
      // GMime joins adjacent encoded words before decoding, which a padded
      // base64 word in the middle of a quoted name breaks; Python reads
      // those names back in the part header tests.
      if (mode < 2 && i == names.size() - 1) continue;
      EXPECT_EQ(names[i], p.filenames[i]) << message;
    }
  }
}

}  // namespace
