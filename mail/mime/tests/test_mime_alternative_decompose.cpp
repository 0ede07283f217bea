// Draft and template rebuilds take a message apart: the alternative shown
// (the last displayable one) goes whole to the decomposer, with its own
// headers, once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mimehdrs.h"
#include "support/MimeParse.h"

namespace {

struct Decomposed {
  std::vector<std::string> types;
  std::string bytes;
  int closes = 0;
};
Decomposed gDecomposed;

int RecordInit(void*, MimeHeaders* aHeaders) {
  char* type = MimeHeaders_get(aHeaders, "Content-Type", true, false);
  gDecomposed.types.push_back(type ? type : "(none)");
  free(type);
  return 0;
}
int RecordOutput(const char* aBuf, int32_t aSize, void*) {
  gDecomposed.bytes.append(aBuf, size_t(aSize));
  return 0;
}
int RecordClose(void*) {
  ++gDecomposed.closes;
  return 0;
}

const char kAlternative[] =
    "From: a@example.org\r\n"
    "Subject: alt\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "plain body\r\n"
    "--b1\r\n"
    "Content-Type: text/html; charset=us-ascii\r\n"
    "\r\n"
    "<b>html body</b>\r\n"
    "--b1--\r\n";

}  // namespace

TEST(MimeAlternativeDecompose, TheShownAlternativeGoesWholeToTheDecomposer) {
  for (size_t slice : {size_t(0), size_t(1), size_t(7)}) {
    SCOPED_TRACE(slice);
    gDecomposed = Decomposed();
    ParseSetup setup;
    setup.format = nsMimeOutput_nsMimeMessageDraftOrTemplate;
    setup.writeHtml = false;
    setup.slice = slice;
    setup.configure = [](MimeDisplayOptions* opt) {
      opt->decompose_file_p = true;
      opt->decompose_file_init_fn = RecordInit;
      opt->decompose_file_output_fn = RecordOutput;
      opt->decompose_file_close_fn = RecordClose;
    };
    ParseResult r = ParseMessage(kAlternative, setup);
    EXPECT_EQ(0, r.status);
    ASSERT_EQ(1u, gDecomposed.types.size());
    EXPECT_EQ("text/html", gDecomposed.types[0]);
    EXPECT_NE(std::string::npos, gDecomposed.bytes.find("<b>html body</b>")) << gDecomposed.bytes;
    EXPECT_EQ(std::string::npos, gDecomposed.bytes.find("plain body")) << gDecomposed.bytes;
    EXPECT_EQ(1, gDecomposed.closes);
  }
}
