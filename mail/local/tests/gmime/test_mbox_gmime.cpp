// GMime's mbox parser as the oracle for splitting: over the fixtures, the
// messages, their envelope offsets, Subject, Message-ID and Date agree with
// the summary the mailbox parser builds.
//
// Where the two differ by design (and the comparison allows for it):
// - a message whose status line marks it deleted is in the file but not in
//   the summary;
// - a message without Message-ID gets a generated "md5:" id; GMime has none;
// - a message without Date takes the envelope line's date; GMime has none;
// - our Subject has its reply prefix removed (the HasRe flag says so) and
//   its leading white space trimmed; encoded words stay encoded in both;
// - an envelope line alone makes no summary entry;
// - GMime stops for good at a "From " body line followed by text that is
//   no header (the fixtures leave that case out); we start a message there.
#include <gmime/gmime.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "../mbox_test_utils.h"
#include "nsMboxFormat.h"
#include "tw_testing.h"

using namespace mboxtest;

namespace {

struct OracleMessage {
  int64_t offset = -1;
  std::string subject, messageId, status;
  bool hasDate = false;
  int64_t date = 0;
};

std::string Trim(std::string s) {
  while (!s.empty() && isspace((unsigned char)s.front())) s.erase(0, 1);
  while (!s.empty() && isspace((unsigned char)s.back())) s.pop_back();
  return s;
}

std::string RawHeader(GMimeObject* aObject, const char* aName) {
  GMimeHeaderList* list = g_mime_object_get_header_list(aObject);
  GMimeHeader* header = list ? g_mime_header_list_get_header(list, aName) : nullptr;
  const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
  return raw ? raw : "";
}

std::vector<OracleMessage> GMimeSplit(const std::string& aMbox) {
  std::vector<OracleMessage> out;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(aMbox.data(), aMbox.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
  while (!g_mime_parser_eos(parser)) {
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (!message) break;
    OracleMessage m;
    m.offset = g_mime_parser_get_mbox_marker_offset(parser);
    GMimeObject* object = GMIME_OBJECT(message);
    m.subject = Trim(RawHeader(object, "Subject"));
    m.status = Trim(RawHeader(object, "X-Divovid-Status"));
    // From, as every reader of a list would look at it.
    (void)g_mime_message_get_from(message);
    const char* id = g_mime_message_get_message_id(message);
    m.messageId = id ? id : "";
    GDateTime* date = g_mime_message_get_date(message);
    if (date) {
      m.hasDate = true;
      m.date = g_date_time_to_unix(date);
    }
    out.push_back(m);
    g_object_unref(message);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return out;
}

std::vector<std::string> Fixtures() {
  std::vector<std::string> names;
  std::string dir = std::string(TW_TEST_DATA) + "/mbox";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 5 && n.substr(n.size() - 5) == ".mbox") names.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class MboxOracleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_mime_init(); }
  static void TearDownTestSuite() { g_mime_shutdown(); }
};

TEST_F(MboxOracleTest, SplittingAgreesWithGMime) {
  std::vector<std::string> fixtures = Fixtures();
  ASSERT_GE(fixtures.size(), 5u);
  MboxHarness harness(TW_TestProfileDir(), "oracle");
  size_t compared = 0;
  for (const std::string& path : fixtures) {
    SCOPED_TRACE(path);
    std::string mbox = ReadFile(path);
    Summary ours = harness.Parse(mbox);
    EXPECT_TRUE(ours.valid);
    std::vector<OracleMessage> theirs = GMimeSplit(mbox);
    ASSERT_FALSE(theirs.empty());

    size_t listed = 0;
    for (const OracleMessage& m : theirs) {
      uint32_t statusFlags = 0;
      nsMsgPriorityValue priority;
      MboxParseStatus(m.status.data(), uint32_t(m.status.size()), &statusFlags, &priority);
      auto it = std::find_if(ours.entries.begin(), ours.entries.end(),
                             [&](const Entry& e) { return int64_t(e.key) == m.offset; });
      if (statusFlags & nsMsgMessageFlags::Expunged) {
        EXPECT_EQ(ours.entries.end(), it) << "deleted message at " << m.offset << " listed";
        continue;
      }
      ASSERT_NE(ours.entries.end(), it) << "no entry at " << m.offset;
      listed++;
      const Entry& e = *it;
      std::string subject = m.subject;
      if (e.flags & nsMsgMessageFlags::HasRe) {
        ASSERT_EQ(0u, subject.find("Re: ")) << subject;
        subject.erase(0, 4);
      }
      EXPECT_EQ(subject, e.subject) << m.offset;
      if (m.messageId.empty()) EXPECT_EQ(0u, e.messageId.find("md5:")) << m.offset;
      else EXPECT_EQ(m.messageId, e.messageId) << m.offset;
      if (m.hasDate) {
        EXPECT_EQ(m.date, int64_t(e.date / PR_USEC_PER_SEC)) << m.offset;
      }
      compared++;
    }
    EXPECT_EQ(listed, ours.entries.size());
  }
  EXPECT_GE(compared, 15u);
}

}  // namespace
