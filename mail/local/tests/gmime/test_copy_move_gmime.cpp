// GMime as the oracle for whole copies and moves between local folders:
// read back, each destination mbox holds every message, whole and in the
// source's order, and a move leaves the source's bytes to GMime as they
// were apart from the status lines.
#include <gmime/gmime.h>

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "../test_local_folder_fixture.h"

using namespace lftest;

namespace {

// One message as GMime reports it. The offset is the byte position of its "From " line in the mbox
// and stays -1 until GMimeRead fills it in. Comparing offsets between two files shows whether the
// messages before that point kept their exact length.
struct Parsed {
  int64_t offset = -1;
  std::string messageId, subject, status, body;
};

// Rewinds before reading, because a memory stream that was just written to stands at its end and
// would give nothing. End of data and a read error both end the loop, so an error shows up as a
// short string, not as a failure.
std::string StreamBytes(GMimeStream* aStream) {
  std::string out;
  char buf[4096];
  g_mime_stream_reset(aStream);
  for (;;) {
    ssize_t n = g_mime_stream_read(aStream, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

// The message's body as GMime reads it: everything after the headers,
// parts and their boundaries included.
std::string BodyOf(GMimeMessage* aMessage) {
  GMimeObject* body = g_mime_message_get_mime_part(aMessage);
  if (!body) return "";
  GMimeStream* mem = g_mime_stream_mem_new();
  // A single part is written through its data wrapper, which undoes any transfer encoding. Any
  // other body, such as a multipart, goes out undecoded with its boundaries. Neither the body nor
  // the content is owned here, so only the memory stream is released.
  if (GMIME_IS_PART(body)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(body));
    if (content) g_mime_data_wrapper_write_to_stream(content, mem);
  } else {
    g_mime_object_write_content_to_stream(body, nullptr, mem);
  }
  std::string bytes = StreamBytes(mem);
  g_object_unref(mem);
  return bytes;
}

// A missing header reads as an empty string, so it compares equal to a header that is present but
// empty.
std::string Header(GMimeObject* aObject, const char* aName) {
  const char* value = g_mime_object_get_header(aObject, aName);
  return value ? value : "";
}

std::vector<Parsed> GMimeRead(const std::string& aMbox) {
  std::vector<Parsed> out;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(aMbox.data(), aMbox.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  // Has to come before the first message is constructed: the mbox format is what makes the parser
  // split at "From " lines instead of reading one single message.
  g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
  while (!g_mime_parser_eos(parser)) {
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (!message) break;
    Parsed p;
    // Asked after the message is constructed, since the parser reports the marker it met most
    // recently.
    p.offset = g_mime_parser_get_mbox_marker_offset(parser);
    const char* id = g_mime_message_get_message_id(message);
    p.messageId = id ? id : "";
    p.subject = Header(GMIME_OBJECT(message), "Subject");
    p.status = Header(GMIME_OBJECT(message), "X-Divovid-Status");
    p.body = BodyOf(message);
    out.push_back(std::move(p));
    g_object_unref(message);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return out;
}

// A mix of what a folder holds: plain, escaped "From " lines, a multipart
// with an attachment, CRLF line ends, a body larger than any copy buffer.
std::string Message(int aIndex) {
  const std::string n = std::to_string(aIndex);
  std::string m = "From sender@example.org Thu Jan  1 10:00:00 2026\n"
                  "X-Divovid-Status: 0001\nX-Divovid-Status2: 00000000\n"
                  "From: Sender <sender@example.org>\nTo: reader@example.net\n"
                  "Subject: message " + n + "\nMessage-ID: <" + n + "@example.org>\n"
                  "Date: Thu, 1 Jan 2026 10:00:00 +0000\nMIME-Version: 1.0\n";
  // The remainder picks the shape: 0, 4 and 8 are plain with quoted "From " lines, 1 and 5
  // multipart, 2 and 6 CRLF, 3 and 7 large. With kCount at 24 each shape occurs six times.
  switch (aIndex % 4) {
    case 0:
      m += "Content-Type: text/plain\n\nbody of " + n + "\n>From the archive\n>>From deeper\nlast line\n";
      break;
    case 1: {
      m += "Content-Type: multipart/mixed; boundary=\"b" + n + "\"\n\npreamble\n--b" + n +
           "\nContent-Type: text/plain\n\ntext part " + n + "\n--b" + n +
           "\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n";
      // Forty lines of 76 equal letters, the letter moving on by one per line and wrapping after
      // Z: message 1 starts with a line of B and reaches A at k = 25. A line lost or swapped
      // therefore changes the body.
      for (int k = 0; k < 40; ++k) m += std::string(76, char('A' + (aIndex + k) % 26)) + "\n";
      m += "--b" + n + "--\n";
      break;
    }
    case 2: {
      // Only the lines from here on end in CRLF. The envelope and the headers above end in LF, so
      // this message mixes both kinds and a copy that normalises line ends would be caught.
      std::string crlf = "Content-Type: text/plain\r\n\r\nline one of " + n + "\r\n>From inside\r\nline three\r\n";
      m += crlf;
      break;
    }
    default: {
      m += "Content-Type: text/plain\n\n";
      // The limit counts the headers too, so the body ends up a little under 150000 bytes, still
      // above the 100000 the test asks for. A quoted "From " line comes at k = 3, 503, 1003 and so
      // on, spreading them through the whole body.
      for (int k = 0; m.size() < 150000; ++k)
        m += (k % 500 == 3) ? ">From a quoted line\n" : "line " + std::to_string(k) + " of message " + n + "\n";
      break;
    }
  }
  return m + "\n";
}

// Collects the outcome of one transfer. Transfer waits for the done flag and then reads the
// status, so one object serves one transfer only.
class CopyDone final : public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString& aId) override {
    aId.Truncate();
    return NS_OK;
  }
  NS_IMETHOD OnStopCopy(nsresult aStatus) override {
    done = true;
    status = aStatus;
    return NS_OK;
  }
  bool done = false;
  // Starts as a failure, so that it reads as success only after OnStopCopy has delivered one.
  nsresult status = NS_ERROR_UNEXPECTED;

 private:
  ~CopyDone() = default;
};
NS_IMPL_ISUPPORTS(CopyDone, nsIMsgCopyServiceListener)

class CopyMoveOracleTest : public LocalFolderTest {
 protected:
  static constexpr int kCount = 24;
  static void SetUpTestSuite() {
    // The static method here hides the one of the base class, so the base's set-up has to be
    // called by name.
    LocalFolderTest::SetUpTestSuite();
    g_mime_init();
  }
  static void TearDownTestSuite() { g_mime_shutdown(); }
  void SetUp() override {
    LocalFolderTest::SetUp();
    MakeDir();
    for (int i = 0; i < kCount; ++i) srcMbox += Message(i);
    WriteFile(dir + "/Src", srcMbox);
    WriteFile(dir + "/Copied", "");
    WriteFile(dir + "/Moved", "");
    src = Discover("Src");
    copied = Discover("Copied");
    moved = Discover("Moved");
    ASSERT_TRUE(src && copied && moved);
    srcDB = Ready(src);
    ASSERT_TRUE(srcDB && Ready(copied) && Ready(moved));
  }
  // The source's headers, handed over newest first: the copy sorts them.
  nsCOMPtr<nsIMutableArray> AllHeaders() {
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID);
    std::vector<nsMsgKey> keys = Keys(srcDB);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      srcDB->GetMsgHdrForKey(*it, getter_AddRefs(hdr));
      // A header that cannot be fetched is left out, and the transfer then carries fewer messages.
      // The count check in ExpectSameMessages makes that visible.
      if (hdr) array->AppendElement(hdr, PR_FALSE);
    }
    return array;
  }
  // Turns the listener-driven copy into a blocking call. A refusal by CopyMessages is returned at
  // once without waiting for the listener. Otherwise events are run until OnStopCopy comes, and
  // its status is the result. A wait that runs out gives NS_ERROR_FAILURE.
  nsresult Transfer(nsIMsgFolder* aDst, bool aMove) {
    nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
    if (!copyService) return NS_ERROR_FAILURE;
    nsCOMPtr<CopyDone> done = new CopyDone();
    nsresult rv = copyService->CopyMessages(src, AllHeaders(), aDst, aMove, done, window, PR_TRUE);
    if (NS_FAILED(rv)) return rv;
    if (!SpinUntil([&] { return done->done; }, 120000)) return NS_ERROR_FAILURE;
    return done->status;
  }
  // Every message of the source, whole and in order, with the status the
  // source had when it was copied.
  void ExpectSameMessages(const std::vector<Parsed>& aExpected, const std::string& aMbox) {
    std::vector<Parsed> got = GMimeRead(aMbox);
    // The sizes must match before the loop indexes both lists. A failed assertion leaves only this
    // helper, and the calling test goes on to its next step.
    ASSERT_EQ(aExpected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      // One byte gained or lost in message 5 shifts the offset of message 6 and all later ones, so
      // this also catches changes that the header and body comparisons do not look at.
      EXPECT_EQ(aExpected[i].offset, got[i].offset);
      EXPECT_EQ(aExpected[i].messageId, got[i].messageId);
      EXPECT_EQ(aExpected[i].subject, got[i].subject);
      EXPECT_EQ(aExpected[i].status, got[i].status);
      EXPECT_EQ(aExpected[i].body, got[i].body);
    }
  }
  std::string srcMbox;
  nsCOMPtr<nsIMsgFolder> src, copied, moved;
  nsCOMPtr<nsIMsgDatabase> srcDB;
};

}  // namespace

TEST_F(CopyMoveOracleTest, CopyAndMoveArriveWholeAndInOrder) {
  // The reference is parsed from the string in memory before any transfer, so nothing the copy
  // service does to the files can change it.
  const std::vector<Parsed> original = GMimeRead(srcMbox);
  ASSERT_EQ(size_t(kCount), original.size());
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(std::to_string(i) + "@example.org", original[i].messageId);
    EXPECT_FALSE(original[i].body.empty()) << i;
  }
  // The fixture itself is what GMime splits: the big bodies stay whole.
  EXPECT_GT(original[3].body.size(), size_t(100000));

  // The copy has to run before the move: it expects the source's status lines still to read 0001,
  // and the move rewrites them.
  ASSERT_EQ(NS_OK, Transfer(copied, false));
  ExpectSameMessages(original, ReadFile(dir + "/Copied"));
  ExpectSameMessages(original, ReadFile(dir + "/Src"));

  ASSERT_EQ(NS_OK, Transfer(moved, true));
  ExpectSameMessages(original, ReadFile(dir + "/Moved"));
  // The source keeps its bytes until compaction; only its status lines
  // now say the messages are gone.
  std::vector<Parsed> left = GMimeRead(ReadFile(dir + "/Src"));
  ASSERT_EQ(original.size(), left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(original[i].messageId, left[i].messageId);
    EXPECT_EQ(original[i].body, left[i].body);
    // The fixture's 0001 with the bit 0008 added. The value keeps its four digits, so the status
    // line can change without moving the bytes after it.
    EXPECT_EQ("0009", left[i].status);
  }
  // The bytes are still in the mbox, but the source's summary must no longer list any message,
  // while the destination lists all 24.
  EXPECT_TRUE(Keys(Ready(src)).empty());
  EXPECT_EQ(size_t(kCount), Keys(Ready(moved)).size());
}
