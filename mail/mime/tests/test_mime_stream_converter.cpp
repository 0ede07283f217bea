// The MIME stream converter over a file channel: output types chosen by
// the URL, emitters, NUL bytes, the emitter's pipe and the driver.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIChannel.h"
#include "nsIIOService.h"
#include "nsILocalFile.h"
#include "nsIMimeHeaders.h"
#include "nsIMimeStreamConverter.h"
#include "nsIPipe.h"
#include "nsIStreamConverter.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "nsMimeCodecModule.h"
#include "nsMimeEmitters.h"
#include "nsMimeStreamConverter.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Records what the converter sends. data holds the body bytes alone, while log mixes them with
// "[start]" and "[stop]" so that a test can check the order of the calls. done is set by
// OnStopRequest and ends the event loop in Convert.
class Collector final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override {
    log += "[start]";
    return NS_OK;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult) override {
    log += "[stop]";
    done = true;
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    // Returning success without reading leaves the bytes in the stream; the pipe test uses this as
    // a reader that makes no progress.
    if (takeNothing) return NS_OK;
    std::vector<char> buf(aCount ? aCount : 1);
    uint32_t read = 0;
    nsresult rv = aStream->Read(buf.data(), aCount, &read);
    data.append(buf.data(), read);
    log.append(buf.data(), read);
    return rv;
  }
  std::string data, log;
  bool done = false;
  bool takeNothing = false;

 private:
  // Private because Release deletes the object: hold it in an nsRefPtr, never on the stack.
  ~Collector() = default;
};
NS_IMPL_ISUPPORTS(Collector, nsIStreamListener, nsIRequestObserver)

class HeadersListener final : public nsIMimeHeadersListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnHeaders(nsIMimeHeaders* aHeaders) override {
    // Set before the null check, so a call without headers still counts as a call and leaves
    // subject empty.
    called = true;
    if (aHeaders) {
      char* v = nullptr;
      aHeaders->ExtractHeader("Subject", false, &v);
      subject = v ? v : "<null>";
      NS_Free(v);
    }
    return NS_OK;
  }
  bool called = false;
  std::string subject;

 private:
  ~HeadersListener() = default;
};
NS_IMPL_ISUPPORTS(HeadersListener, nsIMimeHeadersListener)

struct StreamConverterTest : ::testing::Test {
  void SetUp() override {
    // Runs before each test, so a repeated registration must return NS_OK as well.
    ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    char tmpl[] = "/tmp/mime-conv-XXXXXX.eml";
    // The 4 is the length of ".eml"; mkstemps writes over the six X's before it, so tmpl has to be
    // a writable array.
    int fd = mkstemps(tmpl, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    path = tmpl;
  }
  void TearDown() override { unlink(path.c_str()); }

  // Runs the file through the converter; -1 type: from the URL.
  std::string Convert(const std::string& message, const std::string& query, int type = -1,
                      nsIMimeHeadersListener* headers = nullptr, std::string* log = nullptr) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the channel reads it.
    std::ofstream(path, std::ios::binary) << message;
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    nsCOMPtr<nsIChannel> channel;
    // The query becomes part of the channel's URL, which is where the converter finds "part=" and
    // "header=".
    EXPECT_EQ(NS_OK, io->NewChannel(nsCString(("file://" + path + query).c_str()), nullptr, nullptr,
                                    getter_AddRefs(channel)));
    if (!channel) return "<no channel>";
    nsRefPtr<Collector> sink = new Collector();
    nsCOMPtr<nsIStreamConverterService> service = do_GetService(NS_STREAMCONVERTERSERVICE_CONTRACTID);
    nsCOMPtr<nsIStreamListener> conv;
    // An output type or a headers listener has to be set on the converter before AsyncConvertData,
    // so those tests create the converter themselves. Without either, the stream converter service
    // makes it from the two content types.
    if (type >= 0 || headers) {
      nsCOMPtr<nsIStreamConverter> c = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID);
      nsCOMPtr<nsIMimeStreamConverter> m = do_QueryInterface(c);
      if (type >= 0) m->SetMimeOutputType(type);
      if (headers) m->SetMimeHeadersListener(headers, type);
      if (NS_FAILED(c->AsyncConvertData("message/rfc822", "text/html", sink, channel))) return "<convert failed>";
      conv = c;
    } else if (NS_FAILED(service->AsyncConvertData("message/rfc822", "text/html", sink, channel,
                                                   getter_AddRefs(conv)))) {
      return "<convert failed>";
    }
    EXPECT_EQ(NS_OK, channel->AsyncOpen(conv, nullptr));
    // Events are handled on this thread until OnStopRequest arrives. The cap limits the number of
    // events, not the time, since PR_TRUE lets a call wait for the next event.
    for (int i = 0; i < 100000 && !sink->done; ++i) NS_ProcessNextEvent(nullptr, PR_TRUE);
    EXPECT_TRUE(sink->done);
    if (log) *log = sink->log;
    return sink->data;
  }
  std::string path;
};

// Calls DetermineOutputFormat directly, without a channel. A value has to match as a whole, so
// "header=onlyx" falls back to the body display. For "part=1.2" the type decides: message/rfc822
// is displayed as a body and image/png goes out raw.
TEST_F(StreamConverterTest, OutputTypeFromUrl) {
  struct {
    const char* url;
    int type;
    const char* contentType;
  } cases[] = {
      {"mailbox:///f?number=1&header=only", nsMimeOutput_nsMimeMessageHeaderDisplay, "text/xml"},
      {"mailbox:///f?number=1&header=onlyx", nsMimeOutput_nsMimeMessageBodyDisplay, "text/html"},
      {"mailbox:///f?number=1&header=src", nsMimeOutput_nsMimeMessageSource, "text/plain"},
      {"mailbox:///f?number=1&header=attach", nsMimeOutput_nsMimeMessageAttach, "application/x-unknown-content-type"},
      {"mailbox:///f?number=1&part=1.2&type=message/rfc822", nsMimeOutput_nsMimeMessageBodyDisplay, "text/html"},
      {"mailbox:///f?number=1&part=1.2&type=image/png", nsMimeOutput_nsMimeMessageRaw,
       "application/x-unknown-content-type"},
      {"mailbox:///f?number=1&outformat=text%2Fplain", nsMimeOutput_nsMimeMessageRaw, "raw"},
      {"mailbox:///f", nsMimeOutput_nsMimeMessageBodyDisplay, "text/html"},
      {"", nsMimeOutput_nsMimeMessageQuoting, "text/html"},
      // Keys in any case, only right after "?" or "&", after a second "?" too.
      {"mailbox:///f?number=1&HEADER=filter", nsMimeOutput_nsMimeMessageFilterSniffer, "text/html"},
      {"mailbox:///f?header=only", nsMimeOutput_nsMimeMessageHeaderDisplay, "text/xml"},
      {"mailbox:///f?xheader=only&yheader=src", nsMimeOutput_nsMimeMessageBodyDisplay, "text/html"},
      {"mailbox:///f?a=1?header=only", nsMimeOutput_nsMimeMessageHeaderDisplay, "text/xml"},
      {"mailbox:///f&header=only", nsMimeOutput_nsMimeMessageBodyDisplay, "text/html"},
      {"mailbox:///f?header=", nsMimeOutput_nsMimeMessageBodyDisplay, "text/html"},
      {"mailbox:///f?", nsMimeOutput_nsMimeMessageBodyDisplay, "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A fresh converter for each row, so nothing from the previous URL can carry over.
    nsRefPtr<nsMimeStreamConverter> conv = new nsMimeStreamConverter();
    nsMimeOutputType type = -1;
    ASSERT_EQ(NS_OK, conv->DetermineOutputFormat(c.url, &type));
    EXPECT_EQ(c.type, type);
    std::string ct;
    conv->GetContentType(ct);
    EXPECT_EQ(c.contentType, ct);
  }
  nsRefPtr<nsMimeStreamConverter> conv = new nsMimeStreamConverter();
  nsMimeOutputType type;
  conv->DetermineOutputFormat("x?part=1.2&type=message/rfc822", &type);
  // GetContentType reports "text/html" for such a URL, as the table shows; RealContentType keeps
  // the separate message type.
  EXPECT_EQ("application/x-message-display", conv->RealContentType());
}

// Part 1.1 is text and part 1.2 is a three-byte binary attachment: 01, 00, 02. The newline before
// "--b--" belongs to the boundary and is not counted. There is a NUL in the X-Nul header and
// another in the attachment, and the "&" in its name needs escaping.
const char kMessage[] =
    "Subject: conv\n"
    "Message-ID: <c@x>\n"
    "X-Nul: a\0b\n"
    "Content-Type: multipart/mixed; boundary=b\n"
    "\n"
    "--b\n"
    "Content-Type: text/plain\n"
    "\n"
    "text\n"
    "--b\n"
    "Content-Type: application/octet-stream; name=\"x&y.bin\"\n"
    "Content-Transfer-Encoding: binary\n"
    "\n"
    "\x01\0\x02\n"
    "--b--\n";

// The length is passed because the text holds NUL bytes, at which a plain char pointer would end
// the string. The -1 leaves out the literal's own terminator.
std::string Msg() { return std::string(kMessage, sizeof kMessage - 1); }

TEST_F(StreamConverterTest, RawPartKeepsNulBytes) {
  EXPECT_EQ(std::string("\x01\0\x02", 3), Convert(Msg(), "?part=1.2", nsMimeOutput_nsMimeMessageRaw));
}

TEST_F(StreamConverterTest, SourceIsTheMessage) {
  // The source view drops NUL bytes as the display does.
  std::string want;
  for (char c : Msg())
    if (c) want += c;
  EXPECT_EQ(want, Convert(Msg(), "?header=src"));
}

TEST_F(StreamConverterTest, XmlHeadersByteForByte) {
  // Three treatments meet here. The header's NUL vanishes, giving "ab"; "<", ">" and "&" become
  // entities; and in the part URL the "&" of the file name is percent-encoded as "x%26y.bin". The
  // path is spliced in because it differs from run to run.
  std::string out = Convert(Msg(), "?header=only");
  EXPECT_EQ(
      std::string("<?xml version=\"1.0\"?><?xml-stylesheet href=\"chrome://messagebody/skin/messageBody.css\" "
      "type=\"text/css\"?>\r\n"
      "<message id=\"&lt;c@x&gt;\"><mailheader>"
      "<header field=\"SUBJECT\"><headerdisplayname>Subject: </headerdisplayname>conv</header>"
      "<header field=\"MESSAGE-ID\"><headerdisplayname>Message-ID: </headerdisplayname>&lt;c@x&gt;</header>"
      "<header field=\"X-NUL\"><headerdisplayname>X-Nul: </headerdisplayname>ab</header>"
      "<header field=\"CONTENT-TYPE\"><headerdisplayname>Content-Type: </headerdisplayname>multipart/mixed; "
      "boundary=b</header>"
      "</mailheader>"
      "<mailattachment id=\"1\"><header field=\"FILENAME\"><headerdisplayname>File Name: </headerdisplayname>") +
      "x&amp;y.bin</header>"
      "<header field=\"X-DIVOVID-PARTURL\"><headerdisplayname>X-Divovid-PartURL: </headerdisplayname>file://" +
          path + "?header=only&amp;part=1.2&amp;filename=x%26y.bin</header></mailattachment>"
                 "<mailattachcount>1</mailattachcount></message>",
      out);
}

TEST_F(StreamConverterTest, XmlEscapesFieldNames) {
  std::string out = Convert("X-\"a<b>: v\n\nbody\n", "?header=only");
  EXPECT_NE(std::string::npos, out.find("<header field=\"X-&quot;A&lt;B&gt;\">")) << out;
  EXPECT_EQ(std::string::npos, out.find("<B>"));
}

TEST_F(StreamConverterTest, HeadersListenerGetsRootHeaders) {
  nsRefPtr<HeadersListener> listener = new HeadersListener();
  Convert(Msg(), "", nsMimeOutput_nsMimeMessageBodyDisplay, listener);
  EXPECT_TRUE(listener->called);
  EXPECT_EQ("conv", listener->subject);
}

TEST_F(StreamConverterTest, RawStartWaitsForOutput) {
  std::string log;
  Convert(Msg(), "?part=1.2", nsMimeOutput_nsMimeMessageRaw, nullptr, &log);
  // 3 body bytes plus 7 for "[start]" and 6 for "[stop]" make 16; an explicit length is needed
  // because of the NUL.
  EXPECT_EQ(std::string("[start]\x01\0\x02[stop]", 3 + 13), log);
  // A part that is not there still starts and stops the request once.
  Convert(Msg(), "?part=1.9", nsMimeOutput_nsMimeMessageRaw, nullptr, &log);
  EXPECT_EQ("[start][stop]", log);
}

// ---- the emitter's pipe

struct PipeTest : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    nsCOMPtr<nsIPipe> pipe = do_CreateInstance(NS_PIPE_CONTRACTID);
    // One segment of 16 bytes, non-blocking at both ends, so a full pipe refuses bytes instead of
    // waiting.
    ASSERT_EQ(NS_OK, pipe->Init(true, true, 16, 1));
    nsCOMPtr<nsIAsyncInputStream> in;
    nsCOMPtr<nsIAsyncOutputStream> out;
    pipe->GetInputStream(getter_AddRefs(in));
    pipe->GetOutputStream(getter_AddRefs(out));
    emitter = new nsMimeRawEmitter();
    emitter->Initialize(nullptr, nullptr, nsMimeOutput_nsMimeMessageRaw);
    emitter->SetPipe(in, out);
    listener = new Collector();
    emitter->SetOutputListener(listener);
  }
  nsRefPtr<nsMimeRawEmitter> emitter;
  nsRefPtr<Collector> listener;
};

TEST_F(PipeTest, FullPipeKeepsOrder) {
  std::string all;
  // A chunk is 18 bytes up to "chunk9" and 19 from "chunk10" on, so not one fits into the 16-byte
  // pipe at once. Its tail has to be held and sent before the next chunk.
  for (int i = 0; i < 20; ++i) {
    std::string chunk = "chunk" + std::to_string(i) + "-abcdefghij;";
    all += chunk;
    uint32_t written = 0;
    ASSERT_EQ(NS_OK, emitter->WriteBody(chunk.data(), static_cast<uint32_t>(chunk.size()), &written));
  }
  ASSERT_EQ(NS_OK, emitter->Complete());
  EXPECT_EQ(all, listener->data);
  EXPECT_EQ(0u, emitter->PendingBytes());
}

TEST_F(PipeTest, ListenerThatTakesNothingEndsComplete) {
  listener->takeNothing = true;
  std::string big(1000, 'x');
  uint32_t written = 0;
  ASSERT_EQ(NS_OK, emitter->WriteBody(big.data(), 1000, &written));
  EXPECT_LT(written, 1000u);
  EXPECT_GT(emitter->PendingBytes(), 0u);
  EXPECT_TRUE(NS_FAILED(emitter->Complete()));  // returns instead of spinning
}

// ---- the driver

std::string RunDriver(const std::string& args, int* rc) {
  // The shell splits args, so one string can carry several options. Messages on stderr are dropped
  // and the result is stdout alone.
  std::string cmd = std::string(TW_MIME_RENDER) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  *rc = WEXITSTATUS(status);
  return out;
}

TEST_F(StreamConverterTest, Driver) {
  std::ofstream(path, std::ios::binary) << Msg();
  int rc = -1;
  EXPECT_EQ("Subject:\tconv\nMessage-ID:\t<c@x>\nX-Nul:\tab\nContent-Type:\tmultipart/mixed; boundary=b\n",
            RunDriver("--format headers " + path, &rc));
  EXPECT_EQ(0, rc);
  // Part number, type, name and size, parted by tabs. The 3 is the length of the body without the
  // newline before the boundary.
  EXPECT_EQ("1.2\tapplication/octet-stream\tx&y.bin\t3\n", RunDriver("--format attachments " + path, &rc));
  EXPECT_EQ(0, rc);
  const std::string attached = "1.2";  // the attachment's part number, as listed above
  EXPECT_EQ(std::string("\x01\0\x02", 3), RunDriver("--format raw --part " + attached + " " + path, &rc));
  RunDriver("/nonexistent/file.eml", &rc);
  // Exit code 1 is for a file that cannot be opened; 2 is for a bad command line, here an unknown
  // format and no arguments at all.
  EXPECT_EQ(1, rc);
  RunDriver("--format nonsense " + path, &rc);
  EXPECT_EQ(2, rc);
  RunDriver("", &rc);
  EXPECT_EQ(2, rc);
}

}  // namespace
