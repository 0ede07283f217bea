// The mime-render and mime-codec drivers from the outside: the attachment
// list with its sizes, raw parts, bad usage and --help.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/PartsMessage.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Outcome RunProgram(const std::string& program, const std::string& args) {
  char errPath[] = "/tmp/mime-render-err-XXXXXX";
  int fd = mkstemp(errPath);
  EXPECT_GE(fd, 0);
  close(fd);
  std::string cmd = program + " " + args + " 2>" + errPath + " </dev/null";
  Outcome r;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  r.err = ReadAll(errPath);
  unlink(errPath);
  return r;
}

Outcome Render(const std::string& args) { return RunProgram(TW_MIME_RENDER, args); }

struct MessageFile {
  explicit MessageFile(const std::string& message) {
    char tmpl[] = "/tmp/mime-render-msg-XXXXXX.eml";
    int fd = mkstemps(tmpl, 4);
    EXPECT_GE(fd, 0);
    close(fd);
    path = tmpl;
    std::ofstream(path, std::ios::binary) << message;
  }
  ~MessageFile() { unlink(path.c_str()); }
  std::string path;
};

std::vector<std::vector<std::string>> Rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      cells.push_back(line.substr(start, tab - start));
    cells.push_back(line.substr(start));
    rows.push_back(cells);
  }
  return rows;
}

// The decoded bytes of the part numbered aNumber.
Outcome RawOf(const std::string& aNumber, const std::string& aPath) {
  return Render("--format raw --part " + aNumber + " " + aPath);
}

// Every listed size is the length of what --part gives for that part.
TEST(MimeRenderDriver, AttachmentSizesAreThePartsLengths) {
  MessageFile file(kPartsMessage);
  Outcome list = Render("--format attachments " + file.path);
  ASSERT_EQ(0, list.status) << list.err;
  auto rows = Rows(list.out);
  std::vector<std::string> parts;
  for (const auto& row : rows) {
    ASSERT_EQ(4u, row.size()) << list.out;
    parts.push_back(row[0]);
    SCOPED_TRACE(row[0]);
    Outcome part = RawOf(row[0], file.path);
    EXPECT_EQ(0, part.status);
    EXPECT_EQ(std::to_string(part.out.size()), row[3]);
  }
  EXPECT_EQ((std::vector<std::string>{"1.2", "1.3", "1.3.1.2", "1.3.1.3", "1.4", "1.5", "1.6"}), parts);
  EXPECT_EQ("11", rows[0][3]);
  EXPECT_EQ("3", rows[3][3]);
  EXPECT_EQ("9", rows[4][3]);
  EXPECT_EQ("nul.bin", rows[5][2]);
  EXPECT_EQ(std::to_string(std::string("\0nul first\nsecond", 17).size()), rows[5][3]);
  EXPECT_EQ(std::string("\0nul first\nsecond", 17), RawOf("1.5", file.path).out);
  EXPECT_EQ("q=p\nline 2", RawOf("1.6", file.path).out);
}

// The root of a related multipart is shown under its own part number, so
// the attachments inside it are listed under numbers that load them.
TEST(MimeRenderDriver, RelatedRootKeepsItsPartNumbers) {
  const std::string related =
      "MIME-Version: 1.0\nContent-Type: multipart/related; boundary=r\n\n"
      "--r\nContent-Type: multipart/mixed; boundary=m\n\n"
      "--m\nContent-Type: text/html\n\n<p><img src=\"cid:pic\"></p>\n"
      "--m\nContent-Type: application/pdf; name=a.pdf\n\n%PDF\n--m--\n"
      "--r\nContent-Type: image/gif\nContent-ID: <pic>\nContent-Transfer-Encoding: base64\n\nR0lGODlh\n--r--\n";
  MessageFile file(related);
  Outcome list = Render("--format attachments " + file.path);
  ASSERT_EQ(0, list.status) << list.err;
  EXPECT_EQ("1.1.2\tapplication/pdf\ta.pdf\t4\n", list.out);
  EXPECT_EQ("%PDF", RawOf("1.1.2", file.path).out);

  // A root that cannot be shown is listed once, under its number.
  MessageFile odd("MIME-Version: 1.0\nContent-Type: multipart/related; boundary=r\n\n"
                  "--r\nContent-Type: application/x-root; name=root.bin\n\nROOT\n"
                  "--r\nContent-Type: application/x-other; name=other.bin\n\nOTHER\n--r--\n");
  list = Render("--format attachments " + odd.path);
  EXPECT_EQ("1.1\tapplication/x-root\troot.bin\t4\n1.2\tapplication/x-other\tother.bin\t5\n", list.out);
}

// Many parts: each size comes from one pass, not a render per part.
TEST(MimeRenderDriver, TwoHundredThousandParts) {
  const int kParts = 200000;
  std::string msg = "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nbody\n";
  msg.reserve(msg.size() + kParts * 60);
  for (int i = 2; i <= kParts; ++i)
    msg += "--b\nContent-Type: application/x-p; name=p" + std::to_string(i) + "\n\n" + std::to_string(i) + "\n";
  msg += "--b--\n";
  MessageFile file(msg);
  Outcome list = Render("--format attachments " + file.path);
  ASSERT_EQ(0, list.status) << list.err;
  auto rows = Rows(list.out);
  // The display stops making parts at its limit; every part it lists is
  // sized by its own bytes.
  ASSERT_GT(rows.size(), 9000u);
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(4u, rows[i].size());
    std::string n = std::to_string(i + 2);
    ASSERT_EQ("1." + n, rows[i][0]);
    ASSERT_EQ("p" + n, rows[i][2]);
    ASSERT_EQ(std::to_string(n.size()), rows[i][3]);
  }
}

TEST(MimeRenderDriver, PartErrors) {
  MessageFile file(kPartsMessage);
  // A part that is not there is reported by its number; a part with any
  // format but raw is bad usage.
  struct Row {
    const char* format;  // "" for none
    const char* number;
    int status;
  } rows[] = {
      {"raw", "1.9", 1}, {"raw", "1.3.7", 1}, {"", "1.2", 2},
      {"body", "1.2", 2}, {"attachments", "1.2", 2}, {"headers", "1.2", 2},
  };
  for (const Row& row : rows) {
    std::string args = std::string(*row.format ? "--format " : "") + row.format + (*row.format ? " " : "") +
                       "--part " + row.number;
    SCOPED_TRACE(args);
    std::string err = row.status == 1 ? "mime-render: no part " + std::string(row.number) + "\n" : "usage: mime-render";
    Outcome r = Render(args + " " + file.path);
    EXPECT_EQ(row.status, r.status);
    EXPECT_EQ(0u, r.err.find(err)) << r.err;
    EXPECT_EQ("", r.out);
  }
  // An empty part that exists is no error.
  MessageFile empty("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n--b\n\n--b--\n");
  Outcome r = RawOf("1.2", empty.path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
}

TEST(MimeRenderDriver, Help) {
  struct Row {
    const char* program;
    const char* usage;
    std::vector<std::string> columns;
  } rows[] = {
      {TW_MIME_RENDER, "usage: mime-render", {"NAME<TAB>VALUE", "PART<TAB>TYPE<TAB>NAME<TAB>SIZE"}},
      {TW_MIME_CODEC, "usage: mime-codec", {"NAME<TAB>MAILBOX"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    Outcome r = RunProgram(row.program, "--help");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.out.find(row.usage)) << r.out;
    for (const std::string& c : row.columns) EXPECT_NE(std::string::npos, r.out.find(c)) << r.out;
    EXPECT_EQ("", r.err);
    // Bad usage still goes to standard error with status 2.
    Outcome bad = RunProgram(row.program, "--no-such-option");
    EXPECT_EQ(2, bad.status);
    EXPECT_EQ(0u, bad.err.find(row.usage)) << bad.err;
    EXPECT_EQ("", bad.out);
  }
}

}  // namespace

namespace {

// A vCard part shows as a card table per card: values as text (markup in
// them escaped), a link only for a web address, the address as a mailto
// link, and the add button carrying that card alone.
TEST(MimeRenderDriver, VCardPartsShowAsCards) {
  MessageFile file(
      "From: a@b.c\r\nTo: d@e.f\r\nSubject: card\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/x-vcard\r\n\r\n"
      "BEGIN:VCARD\r\nFN:Ann <b>&\"Lee\"\r\nURL:javascript:alert(1)\r\nEMAIL;INTERNET:ann@x.org\r\n"
      "TITLE:Boss & Co\r\nORG:Acme;Sales\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:Bo\r\nURL:http://bo.example/\"onmouseover=x\r\nEND:VCARD\r\n\r\n--XX--\r\n");
  Outcome r = Render("--format body " + file.path);
  EXPECT_EQ(0, r.status) << r.err;
  const std::string first =
      "<HTML>\n<BODY>\n<table class=\"divo-vcard-table\"> <tr> <td valign=\"top\"> <a class=\"divo-vcard-badge\" "
      "href=\"addbook:add?action=add?vcard=begin%3Avcard%0D%0Afn%3AAnn%20%3Cb%3E%26%22Lee%22%0D%0A"
      "url%3Ajavascript%3Aalert%281%29%0D%0Aemail%3Binternet%3Aann%40x.org%0D%0Atitle%3ABoss%20%26%20Co%0D%0A"
      "org%3AAcme%3BSales%0D%0Aend%3Avcard%0D%0A%0D%0A\"></a></td><td> <table id=\"divo-vcard-properties-table\"> "
      "<tr> <td class=\"divo-vcard-title-property\"> Ann &lt;b&gt;&amp;&quot;Lee&quot;&nbsp;&lt;"
      "<a href=\"mailto:ann@x.org\" private>ann@x.org</a>&gt;</td> </tr> <tr> <td class=\"divo-vcard-property\">"
      "Boss &amp; Co</td> </tr> <tr> <td class=\"divo-vcard-property\">Sales</td> </tr> <tr> "
      "<td class=\"divo-vcard-property\">Acme</td> </tr> </table> </td> </tr> </table></BODY>\n</HTML>\n";
  const std::string second =
      "<HTML>\n<BODY>\n<table class=\"divo-vcard-table\"> <tr> <td valign=\"top\"> <a class=\"divo-vcard-badge\" "
      "href=\"addbook:add?action=add?vcard=begin%3Avcard%0D%0Afn%3ABo%0D%0Aurl%3Ahttp%3A%2F%2Fbo.example%2F%22"
      "onmouseover%3Dx%0D%0Aend%3Avcard%0D%0A%0D%0A\"></a></td><td> <table id=\"divo-vcard-properties-table\"> "
      "<tr> <td class=\"divo-vcard-title-property\"> <a href=\"http://bo.example/&quot;onmouseover=x\" private>Bo"
      "</a></td> </tr> </table> </td> </tr> </table></BODY>\n</HTML>\n";
  EXPECT_NE(std::string::npos, r.out.find(first + second)) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("href=\"javascript")) << r.out;
}

}  // namespace
