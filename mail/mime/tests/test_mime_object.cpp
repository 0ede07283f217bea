// The class system, line assembly, output with separators, part
// selection by part number and the parse state's URL lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mimecont.h"
#include "mimehdrs.h"
#include "mimei.h"
#include "mimeobj.h"
#include "mimeopts.h"

namespace {

// ---- class records

int gInitOrder = 0;
// Each initialiser stores the next value of the shared counter here, so the smaller number ran
// first and 0 means that it has not run.
int gBaseInitAt = 0, gKidInitAt = 0;

// The object must stay the first member, because a MimeObject pointer is cast straight to TestObj.
// The class records pass sizeof(TestObj) so that mime_new allocates room for the counter too. No
// test sets lines before counting, so the tests depend on a new instance starting at 0.
struct TestObj {
  MimeObject object;
  int lines;
};

// The 7 from parse_line is a marker: the subclass returns 0, so the result tells whose slot ran.
int TestBaseClassInit(MimeObjectClass* c) {
  gBaseInitAt = ++gInitOrder;
  c->parse_line = [](const char*, int32_t, MimeObject*) { return 7; };
  c->displayable_inline_p = [](MimeObjectClass*, MimeHeaders*) { return true; };
  return 0;
}
// Sets parse_line alone, so displayable_inline_p has to come down from TestBase.
int TestKidClassInit(MimeObjectClass* c) {
  gKidInitAt = ++gInitOrder;
  c->parse_line = [](const char*, int32_t, MimeObject* o) {
    reinterpret_cast<TestObj*>(o)->lines++;
    return 0;
  };
  return 0;
}

// The third member names the parent, which gives the chain TestKid, TestBase, mimeObjectClass.
// Members left out of the braces start as zero, so class_initialized is false until an instance is
// first made. The records are globals and stay initialised for later tests in the same process.
MimeObjectClass testBaseClass = {"TestBase", sizeof(TestObj), &mimeObjectClass, TestBaseClassInit};
MimeObjectClass testKidClass = {"TestKid", sizeof(TestObj), &testBaseClass, TestKidClassInit};
MimeObjectClass noInitClass = {"NoInit", sizeof(MimeObject), &mimeObjectClass, nullptr};

TEST(MimeClass, WithoutInitialiserCannotBeInstantiated) {
  // The refusal shows as a null result, so there is no object to free.
  EXPECT_EQ(nullptr, mime_new(&noInitClass, nullptr, nullptr));
  EXPECT_FALSE(noInitClass.class_initialized);
}

TEST(MimeClass, SubclassOverridesOnlyItsSlots) {
  MimeObject* obj = mime_new(&testKidClass, nullptr, "text/x-test");
  ASSERT_TRUE(obj);
  EXPECT_TRUE(testKidClass.class_initialized);
  EXPECT_TRUE(testBaseClass.class_initialized);
  // Strictly less also fails if neither initialiser ran, since both values would then be 0.
  EXPECT_LT(gBaseInitAt, gKidInitAt);
  // Own slot, ancestor's slot, root's slot.
  EXPECT_EQ(0, testKidClass.parse_line("x\n", 2, obj));
  // The parent's own record must still answer 7: initialising the subclass may change only the
  // subclass's copy of the slot.
  EXPECT_EQ(7, testBaseClass.parse_line("x\n", 2, obj));
  // Null headers are fine here because the inherited lambda ignores both arguments.
  EXPECT_TRUE(testKidClass.displayable_inline_p(&testKidClass, nullptr));
  EXPECT_EQ(mimeObjectClass.parse_buffer, testKidClass.parse_buffer);
  EXPECT_TRUE(mime_typep(obj, &testBaseClass));
  EXPECT_TRUE(mime_typep(obj, &mimeObjectClass));
  // A container class record embeds its object class record, and the address of that member is
  // what identifies the class in a type check.
  EXPECT_FALSE(mime_typep(obj, &mimeContainerClass.object));
  EXPECT_FALSE(mime_crypto_stamped_p(obj));
  mime_free(obj);
}

TEST(MimeClass, RecordSizesArePluginInterface) {
  // With 8-byte pointers these are 104 and 112 bytes, so the container record adds exactly one
  // pointer-sized slot to the object record.
  EXPECT_EQ(13 * sizeof(void*), sizeof(MimeObjectClass));
  EXPECT_EQ(14 * sizeof(void*), sizeof(MimeContainerClass));
}

// A null type or encoding means that the object's field must be null as well: EXPECT_STREQ treats
// two null pointers as equal and a null and a string as different.
struct NormaliseCase {
  const char* headers;
  const char* type;
  const char* encoding;
};

// Known aliases are replaced and types are lowered and lose their parameters, but an encoding
// without an alias keeps its spelling, as the BASE64 row shows.
const NormaliseCase kNormalise[] = {
    {"Content-Type: Application/UUE\n", "application/x-uuencode", nullptr},
    {"Content-Type: application/uuencode\n", "application/x-uuencode", nullptr},
    {"Content-Type: TEXT/HTML; charset=x\n", "text/html", nullptr},
    {"Content-Type: image/XBM\n", "image/x-xbitmap", nullptr},
    {"Content-Transfer-Encoding: UUencode\n", nullptr, "x-uuencode"},
    {"Content-Transfer-Encoding: GZIP\n", nullptr, "x-gzip"},
    {"Content-Transfer-Encoding: compress\n", nullptr, "x-compress"},
    {"Content-Transfer-Encoding: BASE64\n", nullptr, "BASE64"},
};

// Feeds the text one line at a time with its newline included; "A: 1\nB" goes in as 5 bytes and
// then 1. The caller frees the result.
MimeHeaders* ParseHeaders(const std::string& text) {
  MimeHeaders* h = MimeHeaders_new();
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    MimeHeaders_parse_line(text.data() + start, static_cast<int32_t>(end - start), h);
    start = end;
  }
  return h;
}

TEST(MimeClass, ContentTypeAndEncodingNormalised) {
  for (const auto& c : kNormalise) {
    SCOPED_TRACE(c.headers);
    MimeHeaders* h = ParseHeaders(c.headers);
    MimeObject* obj = mime_new(&testKidClass, h, nullptr);
    // Freed before the checks on purpose: the object's strings must not point into the headers it
    // was made from.
    MimeHeaders_free(h);
    ASSERT_TRUE(obj);
    EXPECT_STREQ(c.type, obj->content_type);
    EXPECT_STREQ(c.encoding, obj->encoding);
    mime_free(obj);
  }
}

// ---- line assembly

struct Lines {
  std::vector<std::string> got;
  static int Take(char* line, int32_t len, void* closure) {
    // Built from pointer and length, so the line is copied out of the reusable buffer and may hold
    // any byte.
    static_cast<Lines*>(closure)->got.emplace_back(line, len);
    return 0;
  }
};

// Runs the slices through one buffer, whose pointer, capacity and fill carry over from call to
// call. Returns the lines delivered, followed by any bytes still waiting, in brackets.
std::vector<std::string> Assemble(const std::vector<std::string>& slices, bool convert = true) {
  Lines lines;
  char* buf = nullptr;
  int32_t size = 0, fill = 0;
  for (const auto& s : slices)
    EXPECT_EQ(0, mime_LineBuffer(s.data(), static_cast<int32_t>(s.size()), &buf, &size, &fill, convert,
                                 Lines::Take, &lines));
  // Nothing flushes the buffer at the end, so an unfinished line stays in it: "A\rB\rC" delivers
  // two lines and leaves "[C]".
  if (fill) lines.got.push_back("[" + std::string(buf, fill) + "]");
  free(buf);
  return lines.got;
}

using V = std::vector<std::string>;

// A CR at the end of a slice cannot be settled yet, as the next slice may begin with its LF. "A\r"
// then "\nB\n" must give two lines and not an empty one between them.
TEST(MimeLineBuffer, LineEnds) {
  struct {
    V in;
    V out;
  } cases[] = {
      {{"A\r", "\nB\n"}, {"A\n", "B\n"}},
      {{"A\r", "B\n"}, {"A\n", "B\n"}},
      {{"A\r\nB\r\n"}, {"A\n", "B\n"}},
      {{"A\rB\rC"}, {"A\n", "B\n", "[C]"}},
      {{"\r", "\r\n"}, {"\r", "\n"}},
      {{"A\n\r\nB"}, {"A\n", "\n", "[B]"}},
      {{"partial"}, {"[partial]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, Assemble(c.in));
  // Without conversion the cuts fall in the same places, but each line keeps its own CRLF or CR.
  EXPECT_EQ(V({"A\r\n", "B\r", "[C]"}), Assemble({"A\r\nB\r", "C"}, false));
}

TEST(MimeLineBuffer, EverySplitGivesTheSameLines) {
  // The text is 28 bytes long, so the loops try 435 pairs of cut points. They include empty slices
  // and cuts inside each CRLF.
  const std::string text = "one\r\ntwo\rthree\n\r\nfour\r\r\nfive";
  V whole = Assemble({text});
  for (size_t i = 0; i <= text.size(); ++i)
    for (size_t j = i; j <= text.size(); ++j)
      ASSERT_EQ(whole, Assemble({text.substr(0, i), text.substr(i, j - i), text.substr(j)})) << i << "," << j;
}

// A long line arriving in small slices must not cost a copy of the line
// per slice.
TEST(MimeLineBuffer, LongLineInSmallSlices) {
  Lines lines;
  char* buf = nullptr;
  int32_t size = 0, fill = 0;
  std::string slice(512, 'x');
  // No slice has a line end, so all 33,554,432 bytes pile up in the buffer. Copying the line for
  // each slice would move about 1 TiB in total; no assertion measures time, so that would show
  // only as a very slow run.
  const int kSlices = 64 * 1024;  // 32 MiB
  for (int i = 0; i < kSlices; ++i)
    ASSERT_EQ(0, mime_LineBuffer(slice.data(), 512, &buf, &size, &fill, true, Lines::Take, &lines));
  ASSERT_EQ(0, mime_LineBuffer("\n", 1, &buf, &size, &fill, true, Lines::Take, &lines));
  ASSERT_EQ(1u, lines.got.size());
  EXPECT_EQ(512u * kSlices + 1, lines.got[0].size());
  free(buf);
}

TEST(MimeLineBuffer, GrowBuffer) {
  char* buf = nullptr;
  int32_t size = 0;
  // A request for 10 is raised to the 1024 step. The next one, 1500, needs at least a second step,
  // and a request that already fits leaves the capacity alone.
  ASSERT_EQ(0, mime_GrowBuffer(10, 1, 1024, &buf, &size));
  EXPECT_EQ(1024, size);
  ASSERT_EQ(0, mime_GrowBuffer(1500, 1, 1024, &buf, &size));
  EXPECT_GE(size, 2048);
  int32_t before = size;
  ASSERT_EQ(0, mime_GrowBuffer(100, 1, 1024, &buf, &size));
  EXPECT_EQ(before, size);
  free(buf);
}

// ---- output

struct Sink {
  std::string out;
  int inits = 0;
  std::string initType;
  static int Out(const char* b, int32_t n, void* c) {
    static_cast<Sink*>(c)->out.append(b, n);
    return 0;
  }
  static int Init(const char* type, const char*, const char*, const char*, const char*, void* c) {
    auto* s = static_cast<Sink*>(c);
    s->inits++;
    s->initType = type;
    return 0;
  }
};

// Points the options' callbacks at the sink and owns the tree through root. A test that frees the
// tree itself must set root to null, or TearDown would free it twice.
struct OutputTest : ::testing::Test {
  void SetUp() override {
    opt.output_fn = Sink::Out;
    opt.output_init_fn = Sink::Init;
    opt.stream_closure = &sink;
  }
  void TearDown() override {
    mime_free(root);
    // parse_begin on the root creates the parse state, and freeing the root must release it and
    // clear the pointer.
    EXPECT_EQ(nullptr, opt.state);
  }
  // The parent must be a container, since its class is cast to reach add_child. Afterwards the
  // child belongs to the parent and goes when the root is freed.
  MimeObject* Kid(MimeObject* parent) {
    MimeObject* k = mime_new(&mimeContainerClass.object, nullptr, "multipart/mixed");
    EXPECT_EQ(0, reinterpret_cast<MimeContainerClass*>(parent->clazz)->add_child(parent, k));
    return k;
  }
  void Begin() {
    root = mime_new(&mimeContainerClass.object, nullptr, "message/rfc822");
    // Must be set before parse_begin, which reads the options and hangs the parse state on them.
    root->options = &opt;
    ASSERT_EQ(0, root->clazz->parse_begin(root));
  }
  MimeDisplayOptions opt;
  Sink sink;
  MimeObject* root = nullptr;
};

TEST_F(OutputTest, SeparatorsAndLazyStart) {
  Begin();
  // parse_begin alone must not open the output; the first write does, and just once.
  EXPECT_EQ(0, sink.inits);
  MimeObject_write_separator(root);
  ASSERT_EQ(0, MimeObject_write(root, "a", 1, true));
  EXPECT_EQ(1, sink.inits);
  EXPECT_EQ("message/rfc822", sink.initType);
  EXPECT_EQ("a", sink.out);  // no separator before the first output
  MimeObject_write_separator(root);
  // Two requests in a row leave a single separator pending.
  MimeObject_write_separator(root);
  ASSERT_EQ(0, MimeObject_write(root, "b", 1, false));  // not user-visible: separator waits
  ASSERT_EQ(0, MimeObject_write(root, "c", 1, true));
  EXPECT_EQ("ab<BR><HR WIDTH=\"90%\" SIZE=4><BR>c", sink.out);
  EXPECT_EQ(1, sink.inits);
}

// Quoting shows the exact part alone, while the other two formats also show what lies below it.
// Parts 1.20 and 1.20.1 begin with the same characters as 1.2 but are not inside it, so numbers
// have to be compared component by component.
TEST_F(OutputTest, PartToLoad) {
  struct {
    int format;
    std::vector<std::string> shown;
  } cases[] = {
      {nsMimeOutput_nsMimeMessageBodyDisplay, {"1.2", "1.2.1", "1.2.3.4"}},
      {nsMimeOutput_nsMimeMessageRaw, {"1.2", "1.2.1", "1.2.3.4"}},
      {nsMimeOutput_nsMimeMessageQuoting, {"1.2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    opt.format_out = c.format;
    free(opt.part_to_load);
    opt.part_to_load = mime_strdup("1.2");
    Begin();
    // Tree: 1 { 1.1 ... 1.20 { 1.20.1 }, 1.3 }, with 1.2 { 1.2.1, 1.2.2, 1.2.3 { ... 1.2.3.4 } }.
    MimeObject* one = Kid(root);
    std::vector<MimeObject*> kids;
    // Part numbers count from 1, so kids[1] is 1.2 and kids[19] is 1.20.
    for (int i = 0; i < 20; ++i) kids.push_back(Kid(one));
    MimeObject* p12 = kids[1];
    MimeObject* p121 = Kid(p12);
    Kid(p12);
    MimeObject* p123 = Kid(p12);
    MimeObject* p1234 = nullptr;
    // Each pass overwrites the pointer, so it ends on the fourth child, 1.2.3.4.
    for (int i = 0; i < 4; ++i) p1234 = Kid(p123);
    MimeObject* p1201 = Kid(kids[19]);
    std::vector<std::pair<std::string, MimeObject*>> all = {{"0", root},     {"1", one},       {"1.2", p12},
                                                            {"1.2.1", p121}, {"1.2.3.4", p1234}, {"1.20", kids[19]},
                                                            {"1.20.1", p1201}, {"1.3", kids[2]}};
    std::vector<std::string> shown;
    for (auto& [num, obj] : all) {
      char* addr = mime_part_address(obj);
      EXPECT_EQ(num, addr);
      free(addr);
      // Begin has already started the root.
      if (obj != root) {
        ASSERT_EQ(0, obj->clazz->parse_begin(obj));
      }
      if (obj->output_p) shown.push_back(num);
    }
    EXPECT_EQ(c.shown, shown);
    mime_free(root);
    root = nullptr;
  }
}

TEST_F(OutputTest, ManyChildrenGrowTheArrayGeometrically) {
  Begin();
  auto* cont = reinterpret_cast<MimeContainer*>(root);
  for (int i = 0; i < 100000; ++i) {
    MimeObject* k = mime_new(&testKidClass, nullptr, nullptr);
    ASSERT_EQ(0, mimeContainerClass.add_child(root, k));
  }
  EXPECT_EQ(100000, cont->nchildren);
  // add_child hands the parent's options down and sets the back pointer, which the last and the
  // first child stand for here.
  EXPECT_EQ(root->options, cont->children[99999]->options);
  EXPECT_EQ(root, cont->children[0]->parent);
}

TEST_F(OutputTest, StripListsOnlyWhenStripping) {
  const char* url = "mailbox:///x?number=1&del=1.2,1.3&detachTo=a,b";
  opt.url = url;
  opt.format_out = nsMimeOutput_nsMimeMessageAttach;
  Begin();
  MimeParseState* st = opt.state;
  ASSERT_TRUE(st);
  ASSERT_EQ(2, st->strip_count);
  EXPECT_STREQ("1.2", st->strip_list[0]);
  EXPECT_STREQ("1.3", st->strip_list[1]);
  ASSERT_EQ(2, st->detach_count);
  EXPECT_STREQ("a", st->detach_targets[0]);
  EXPECT_STREQ("b", st->detach_targets[1]);
  EXPECT_STREQ("", st->detach_target);
  // The lists are built in parse_begin, so a new format takes effect only with a new tree. The URL
  // stays the same, which leaves the format as the sole difference.
  mime_free(root);
  root = nullptr;

  // In body display a "&del=" in the URL removes nothing.
  opt.format_out = nsMimeOutput_nsMimeMessageBodyDisplay;
  Begin();
  EXPECT_EQ(0, opt.state->strip_count);
  EXPECT_EQ(0, opt.state->detach_count);
}

TEST_F(OutputTest, StrippingWritesNothingUnderASilentAncestor) {
  opt.format_out = nsMimeOutput_nsMimeMessageAttach;
  Begin();
  MimeObject* kid = Kid(root);
  ASSERT_EQ(0, kid->clazz->parse_begin(kid));
  MimeObject_write_separator(root);
  ASSERT_EQ(0, MimeObject_write(kid, "x", 1, true));
  EXPECT_EQ("x", sink.out);  // not user-visible in type 14: no separator
  // Set after parse_begin, which decides output_p itself. The child's own flag is untouched, yet
  // its write is dropped and still returns 0.
  root->output_p = false;
  ASSERT_EQ(0, MimeObject_write(kid, "y", 1, true));
  EXPECT_EQ("x", sink.out);
}

TEST_F(OutputTest, EofFlushesPartialLineUnlessAborting) {
  for (bool abort : {false, true}) {
    MimeObject* obj = mime_new(&testKidClass, nullptr, nullptr);
    // Delivers "a" and keeps "b" in the buffer. A normal end then counts "b" as a second line,
    // while an aborting one throws it away and the count stays 1.
    ASSERT_EQ(0, obj->clazz->parse_buffer("a\nb", 3, obj));
    EXPECT_EQ(1, reinterpret_cast<TestObj*>(obj)->lines);
    ASSERT_EQ(0, obj->clazz->parse_eof(obj, abort));
    EXPECT_EQ(abort ? 1 : 2, reinterpret_cast<TestObj*>(obj)->lines);
    EXPECT_EQ(-1, obj->clazz->parse_buffer("c\n", 2, obj));  // closed
    mime_free(obj);
  }
}

}  // namespace
