// Header blocks: collection, index, lookups, parameters, the display
// name, raw and decoded output, the display hook.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "mimebridge.h"
#include "mimehdrs.h"
#include "mimeobj.h"
#include "mimeopts.h"
#include "nsMimeCodecModule.h"
#include "support/RecordingEmitter.h"

namespace {

// Header blocks go in line by line as text, and the tests compare what the lookups, the parameter
// reader, the display name and the writers give back. Parse cuts its text after each LF and,
// unless told otherwise, ends the block with a blank line; Get turns a lookup's C string into a
// std::string and frees it. Expected values sit in tables where many small blocks share one check.
// Tests of output use a fixture that records emitter calls and raw bytes. The last test forks,
// because it depends on an environment variable.
MimeHeaders* Parse(const std::string& text, bool close = true) {
  MimeHeaders* h = MimeHeaders_new();
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    EXPECT_EQ(0, MimeHeaders_parse_line(text.data() + start, static_cast<int32_t>(end - start), h));
    start = end;
  }
  if (close) {
    EXPECT_EQ(0, MimeHeaders_parse_line("\r\n", 2, h));
  }
  return h;
}

// A missing value comes back as the text "<null>", so a table row can state it like any other
// expected string. free accepts the null pointer in that case.
std::string Get(MimeHeaders* h, const char* name, bool strip = false, bool all = false) {
  char* v = MimeHeaders_get(h, name, strip, all);
  std::string r = v ? v : "<null>";
  free(v);
  return r;
}

struct LookupCase {
  const char* block;
  const char* name;
  bool strip;
  bool all;
  const char* value;
};

// With all set, repeated headers are joined by a comma, a line feed and a tab, even when others
// stand between them: "R: a", "R: b", "X: 0", "R: c" gives "a,\n\tb,\n\tc". An empty value keeps
// its place in the join, so "R:" then "R: b" gives ",\n\tb". With strip set, the value ends before
// the first semicolon. An mbox "From user ..." line has colons in its time of day, yet must not
// answer for From.
const LookupCase kLookups[] = {
    {"Subject: a\r\n b\r\n", "subject", false, false, "a\r\n b"},
    {"To : x\n", "To", false, false, "x"},
    {"To-X: y\n", "To", false, false, "<null>"},
    {"Received: first\nX: 1\nReceived: second\n", "Received", false, true, "first,\n\tsecond"},
    {"Received: first\nReceived: second\n", "Received", false, false, "first"},
    {"R: a\nR: b\nX: 0\nR: c\n", "R", false, true, "a,\n\tb,\n\tc"},
    {"R:\nR: b\n", "R", false, true, ",\n\tb"},
    {"R: a\nR:\n", "R", false, true, "a,\n\t"},
    {"R: only\n", "R", false, true, "only"},
    {"Content-Type: text/plain; charset=us-ascii\n", "content-type", true, false, "text/plain"},
    {"Content-Type: multipart/mixed;boundary=x\n", "Content-Type", true, false, "multipart/mixed"},
    {"Subject:   \t \n", "Subject", false, false, "<null>"},
    {"From user Tue Jan  1 00:00:00 2008\nSubject: s\n", "From", false, false, "<null>"},
    {"From user Tue Jan  1 00:00:00 2008\nFrom: a@b\n", "From", false, false, "a@b"},
    {"NoColonHere\nA: 1\n", "A", false, false, "1"},
    {"A:\xe9t\xe9\n", "A", false, false, "\xe9t\xe9"},
    {"A: x\rB: y\r", "B", false, false, "y"},
    {"A: x\r y\rB: z\r", "A", false, false, "x\r y"},
    {"A: x\r y\rB: z\r", "B", false, false, "z"},
    {"A: 1\r\nB: 2\nC: 3\r", "C", false, false, "3"},
    {"A: 1\r\nB: 2\nC: 3\r", "B", false, false, "2"},
    {"Subject: a long first line that runs past a word or two\r\n\tand goes on\r\nTo: t\r\n", "To", false,
     false, "t"},
    {"Subject: a long first line that runs past a word or two\r\n\tand goes on\r\nTo: t\r\n", "Subject", false,
     false, "a long first line that runs past a word or two\r\n\tand goes on"},
    {"A \t : spaced\n", "A", false, false, "spaced"},
    {"AB: 1\nA: 2\n", "A", false, false, "2"},
    {"A: 1\nAB: 2\n", "AB", false, false, "2"},
    {"x-LOWER: v\n", "X-lower", false, false, "v"},
    {"Ab:c: d\n", "Ab", false, false, "c: d"},
    {"Ab:c: d\n", "Ab:c", false, false, "<null>"},
    {"NoColon\nNoColon: yes\n", "NoColon", false, false, "yes"},
    {"From x\nFrom : y\n", "From", false, false, "y"},
};

TEST(MimeHeaders, Lookups) {
  for (const auto& c : kLookups) {
    SCOPED_TRACE(c.block);
    // Lines split at CR as well, as the line assembler hands them over.
    MimeHeaders* h = MimeHeaders_new();
    std::string text = c.block;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      // A CR ends a line only when no LF follows it, so CRLF stays together: "A: 1\r\nB: 2\nC:
      // 3\r" goes over as pieces of 6, 5 and 5 bytes. Parse cuts at LF alone and would pass "A:
      // x\rB: y\r" as a single line.
      bool end = text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
      if (end) {
        ASSERT_EQ(0, MimeHeaders_parse_line(text.data() + start, static_cast<int32_t>(i + 1 - start), h));
        start = i + 1;
      }
    }
    // No blank line was fed, so this lookup also has to close the block before it can find
    // anything.
    EXPECT_EQ(c.value, Get(h, c.name, c.strip, c.all));
    MimeHeaders_free(h);
  }
}

TEST(MimeHeaders, LookupClosesTheBlock) {
  // The block is left open here; the lookup two lines down is what sets done_p, so the checks must
  // stay in this order.
  MimeHeaders* h = Parse("A: 1\n", false);
  EXPECT_FALSE(h->done_p);
  EXPECT_EQ("1", Get(h, "A"));
  EXPECT_TRUE(h->done_p);
  // A closed block refuses further lines with -1 and stores nothing of them, which the lookup of B
  // then confirms.
  EXPECT_EQ(-1, MimeHeaders_parse_line("B: 2\n", 5, h));
  EXPECT_EQ("<null>", Get(h, "B"));
  MimeHeaders_free(h);
  EXPECT_EQ(-1, MimeHeaders_parse_line("B: 2\n", 5, nullptr));
}

TEST(MimeHeaders, EmptyBlock) {
  MimeHeaders* h = Parse("");
  // The closing blank line alone creates no index, and a lookup has to cope with the null heads.
  EXPECT_EQ(nullptr, h->heads);
  EXPECT_EQ("<null>", Get(h, "A"));
  MimeHeaders_free(h);
}

TEST(MimeHeaders, CopyIsIndependent) {
  MimeHeaders* h = Parse("A: 1\nB: two\n  folded\n");
  MimeHeaders* c = MimeHeaders_copy(h);
  // The original goes before the copy is read, so a copy that still pointed into the original's
  // storage would be reading freed memory.
  MimeHeaders_free(h);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->done_p);
  // Three lines make two headers: the folded line belongs to B and gets no index entry of its own.
  EXPECT_EQ(2, c->heads_size);
  EXPECT_EQ("two\n  folded", Get(c, "b"));
  MimeHeaders_free(c);
  EXPECT_EQ(nullptr, MimeHeaders_copy(nullptr));
}

TEST(MimeHeaders, HugeBlockIsCapped) {
  MimeHeaders* h = MimeHeaders_new();
  // Each line is 8 + 1000 + 1 = 1009 bytes, so 3000 of them come to 3,027,000 bytes.
  std::string line = "X-Junk: " + std::string(1000, 'j') + "\n";
  // Lines past the cap are dropped while the call still returns 0; an error here would make an
  // oversized block fail the message.
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(0, MimeHeaders_parse_line(line.data(), static_cast<int32_t>(line.size()), h));
  ASSERT_EQ(0, MimeHeaders_parse_line("\n", 1, h));
  EXPECT_LE(h->all_headers_fp, kMimeHeadersMaxSize);
  // The margin of 2000 is just under two lines, so the block must be filled nearly to the cap and
  // not cut off early.
  EXPECT_GT(h->all_headers_fp, kMimeHeadersMaxSize - 2000);
  // Whole headers only: every kept one is intact.
  EXPECT_EQ(0, h->all_headers_fp % static_cast<int32_t>(line.size()));
  MimeHeaders_free(h);
}

struct NameCase {
  const char* block;
  const char* name;
};

// A filename in Content-Disposition wins over a name in Content-Type, as in the "won.txt" row.
// Results are UTF-8: the ISO-8859-1 byte E9 of the encoded word becomes C3 A9. In the folded
// X-Sun-Data-Name the line break goes but the two spaces after it stay.
const NameCase kNames[] = {
    {"Content-Disposition: attachment; filename*=UTF-8''%C3%A9t%C3%A9.txt\n", "\xc3\xa9t\xc3\xa9.txt"},
    {"Content-Type: application/octet-stream; name=a.bin\n", "a.bin"},
    {"Content-Type: a/b; name=ignored\nContent-Disposition: attachment; filename=\"won.txt\"\n", "won.txt"},
    {"Content-Type: a/b; name==?ISO-8859-1?Q?caf=E9.doc?=\n", "caf\xc3\xa9.doc"},
    {"Content-Name: plain name\n", "plain name"},
    {"X-Sun-Data-Name: sun\n  file\n", "sun  file"},
    {"Content-Type: text/plain\n", "<null>"},
};

TEST(MimeHeaders, DisplayName) {
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.block);
    MimeHeaders* h = Parse(c.block);
    char* name = MimeHeaders_get_name(h, nullptr);
    EXPECT_EQ(c.name, std::string(name ? name : "<null>"));
    free(name);
    MimeHeaders_free(h);
  }
}

TEST(MimeHeaders, Parameters) {
  char* cs = nullptr;
  // The parameter name matches whatever its case, and the quotes are not part of the value. The
  // charset stays null because this value uses no charset'language' form.
  char* v = MimeHeaders_get_parameter("multipart/mixed; BOUNDARY=\"a b\"", "boundary", &cs, nullptr);
  EXPECT_STREQ("a b", v);
  EXPECT_EQ(nullptr, cs);
  free(v);
  // Both out pointers may be null when the caller wants no charset or language.
  EXPECT_EQ(nullptr, MimeHeaders_get_parameter("text/plain", "charset", nullptr, nullptr));
  EXPECT_EQ(nullptr, MimeHeaders_get_parameter("", "charset", nullptr, nullptr));
  EXPECT_EQ(nullptr, MimeHeaders_get_parameter("text/plain; charset=x", "", nullptr, nullptr));
}

// A display keeps the parameter service it looked up first; what it
// reads with it is what a lookup of its own reads, charset and language too.
TEST(MimeHeaders, ParametersThroughTheDisplay) {
  struct Row {
    const char* value;
    const char* param;
  } rows[] = {
      {"multipart/mixed; BOUNDARY=\"a b\"", "boundary"},
      {"text/plain; charset=koi8-r; format=flowed", "charset"},
      {"attachment; filename*=iso-8859-1'fr'caf%E9.txt", "filename"},
      {"attachment; filename*0*=UTF-8''a%C3%A9; filename*1=b.txt", "filename"},
      {"text/plain", "charset"},
  };
  MimeDisplayOptions opt;
  EXPECT_FALSE(opt.m_headerParams);
  // All rows share one opt, so the first row makes the service lookup and the later ones run with
  // the service already kept.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    char* cs1 = nullptr;
    char* lang1 = nullptr;
    char* cs2 = nullptr;
    char* lang2 = nullptr;
    char* alone = MimeHeaders_get_parameter(row.value, row.param, &cs1, &lang1);
    char* shown = MimeHeaders_get_parameter(row.value, row.param, &cs2, &lang2, &opt);
    EXPECT_TRUE(opt.m_headerParams);
    auto str = [](const char* s) { return std::string(s ? s : "<null>"); };
    EXPECT_EQ(str(alone), str(shown));
    EXPECT_EQ(str(cs1), str(cs2));
    EXPECT_EQ(str(lang1), str(lang2));
    for (char* p : {alone, shown, cs1, cs2, lang1, lang2}) free(p);
  }
  char* cs = nullptr;
  char* lang = nullptr;
  // Comparing the two reads would also pass if both were wrong alike, so one row is checked
  // against literal values. The byte E9 comes back undecoded, with its charset handed over
  // separately. The index 2 ties this to the order of the rows.
  char* v = MimeHeaders_get_parameter(rows[2].value, rows[2].param, &cs, &lang, &opt);
  EXPECT_STREQ("caf\xe9.txt", v);
  EXPECT_STREQ("iso-8859-1", cs);
  EXPECT_STREQ("fr", lang);
  free(v);
  free(cs);
  free(lang);
}

// Connects a display's options to two recorders: emitter collects the structured calls, and raw
// collects the bytes sent to output_fn.
struct OptsTest : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    emitter = new RecordingEmitter();
    msd.output_emitter = emitter;
    opt.stream_closure = &msd;
    // The lambda captures nothing and finds the fixture through its closure: stream_closure is
    // msd, and msd.pluginObj2 is this. Both must be set before a test writes output.
    opt.output_fn = [](const char* b, int32_t n, void* c) {
      static_cast<OptsTest*>(static_cast<MimeDisplayStreamData*>(c)->pluginObj2)->raw.append(b, n);
      return 0;
    };
    msd.pluginObj2 = this;
    opt.state = static_cast<MimeParseState*>(calloc(1, sizeof(MimeParseState)));
  }
  void TearDown() override {
    MimeParseState_free(opt.state);
    // opt is a member and outlives this call, so it must not keep a pointer to the freed state.
    opt.state = nullptr;
  }
  nsRefPtr<RecordingEmitter> emitter;
  MimeDisplayStreamData msd{};
  MimeDisplayOptions opt;
  std::string raw;
};

TEST_F(OptsTest, DecodedHeadersReachTheEmitter) {
  // The mbox line gets no AddHeaderField call but does appear in the AddAllHeaders text. "To :
  // a@b " loses the spaces around name and value, "w6k=" decodes to the bytes C3 A9, and X-Empty
  // is still reported, with an empty value.
  MimeHeaders* h = Parse("From mbox line\nSubject: =?UTF-8?B?w6k=?= x\nTo :  a@b \nX-Empty:\n");
  opt.rfc1522_conversion_p = true;
  EXPECT_EQ(1, MimeHeaders_write_all_headers(h, &opt, false));
  std::vector<std::string> want = {"AddHeaderField Subject=\xc3\xa9 x", "AddHeaderField To=a@b",
                                   "AddHeaderField X-Empty=",
                                   "AddAllHeaders From mbox line\nSubject: =?UTF-8?B?w6k=?= x\nTo :  a@b \nX-Empty:\n"};
  EXPECT_EQ(want, emitter->calls);
  emitter->calls.clear();
  // The last argument turns the same headers into attachment fields.
  EXPECT_EQ(1, MimeHeaders_write_all_headers(h, &opt, true));
  EXPECT_EQ("AddAttachmentField Subject=\xc3\xa9 x", emitter->calls[0]);
  // Without header decoding the values are withheld.
  emitter->calls.clear();
  opt.rfc1522_conversion_p = false;
  EXPECT_EQ(1, MimeHeaders_write_all_headers(h, &opt, false));
  EXPECT_EQ("AddHeaderField Subject=", emitter->calls[0]);
  EXPECT_EQ(-1, MimeHeaders_write_all_headers(nullptr, &opt, false));
  MimeHeaders_free(h);
}

TEST_F(OptsTest, EmitterFailureStopsTheHeaders) {
  MimeHeaders* h = Parse("A: 1\nB: 2\n");
  // The emitter's error has to come back as a negative status, with no call recorded for A or B.
  emitter->failWith = NS_ERROR_OUT_OF_MEMORY;
  EXPECT_GT(0, MimeHeaders_write_all_headers(h, &opt, false));
  EXPECT_TRUE(emitter->calls.empty());
  MimeHeaders_free(h);
}

TEST_F(OptsTest, DraftOutputNeverReachesTheEmitter) {
  MimeHeaders* h = Parse("A: 1\n");
  for (int type : {nsMimeOutput_nsMimeMessageDraftOrTemplate, nsMimeOutput_nsMimeMessageEditorTemplate}) {
    opt.format_out = type;
    // For these two formats the writers report success although nothing is emitted, so a draft
    // does not fail for lack of a page.
    EXPECT_EQ(1, MimeHeaders_write_all_headers(h, &opt, false));
    EXPECT_EQ(NS_OK, mimeEmitterStartBody(&opt, false, nullptr, nullptr));
  }
  EXPECT_TRUE(emitter->calls.empty());
  // With a display format a missing emitter is an error, in contrast to the silent success of the
  // draft formats.
  msd.output_emitter = nullptr;
  opt.format_out = nsMimeOutput_nsMimeMessageBodyDisplay;
  EXPECT_EQ(NS_ERROR_FAILURE, mimeEmitterEndBody(&opt));
  MimeHeaders_free(h);
}

TEST_F(OptsTest, RawHeaders) {
  MimeHeaders* h = Parse("Subject: s\nContent-Type: text/plain\n  ; x=y\ncontent-id: <c>\nTo: t\n");
  EXPECT_EQ(0, MimeHeaders_write_raw_headers(h, &opt, false));
  EXPECT_EQ("Subject: s\nContent-Type: text/plain\n  ; x=y\ncontent-id: <c>\nTo: t\n\n", raw);
  raw.clear();
  // With true, the Content- headers are left out whatever their case, together with their folded
  // lines, and so is the blank line that ends the block.
  EXPECT_EQ(0, MimeHeaders_write_raw_headers(h, &opt, true));
  EXPECT_EQ("Subject: s\nTo: t\n", raw);
  MimeHeaders_free(h);
}

// The hook command may run as long as it likes: the display goes on.
// The command is read once per process, so this runs in a child process
// of its own.
TEST(MimeHeadersHook, DoesNotWaitForTheCommand) {
  // mkdtemp writes the final name into its argument, so this has to be a writable array.
  char dir[] = "/tmp/mimehookXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string d = dir;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The command saves its input, waits for the file "go", and only then renames the result to
    // "got". The rename makes the file appear complete, so the polling below cannot read half of
    // it.
    std::string cmd = "cat > '" + d + "/got.tmp' && while [ ! -e '" + d + "/go' ]; do sleep 0.02; done; mv '" + d +
                      "/got.tmp' '" + d + "/got'";
    setenv("NS_MSG_DISPLAY_HOOK", cmd.c_str(), 1);
    MimeHeaders* h = Parse("Subject: hook\n");
    MimeHeaders_do_unix_display_hook_hack(h);  // would hang here if it waited
    MimeHeaders_free(h);
    // Created only after the hook has returned, this file lets the command finish. The loop then
    // allows about 1000 x 10 ms = 10 s for the result.
    std::ofstream(d + "/go").put('x');
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(d + "/got");
      std::stringstream ss;
      ss << in.rdbuf();
      // _exit leaves without running the exit handlers and static destructors that the child
      // inherited from the test process.
      if (ss.str() == "Subject: hook\n") _exit(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    _exit(1);
  }
  // -1 does not read as a normal exit, so a child still running when the loop ends is told apart
  // from one that finished.
  int status = -1;
  // About 20 s, twice the child's own limit: a result that never arrives ends as exit code 1, and
  // only a stuck child is killed.
  for (int i = 0; i < 2000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WIFEXITED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the hook waited for its command";
  } else {
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
  std::string rm = "rm -rf '" + d + "'";
  EXPECT_EQ(0, system(rm.c_str()));
}

}  // namespace
