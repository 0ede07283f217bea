// The messenger's pure rules: part numbers to remove, the removal stream
// header, and the leaf names attachment saves may use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsMessenger.h"
#include "nsMsgUtils.h"

namespace {

// Joins two part numbers with a dot: Part("1", "2") gives "1.2".
std::string Part(const char* a, const char* b) { return std::string(a) + "." + b; }

// Removing a part takes its children with it, so 1.2 and 1.2.1 come down to 1.2 in either order.
// Sorting is by number, which puts 1.2 before 1.10 although the text would sort the other way. A
// part is nested only past a dot, so 1.20 is not dropped along with 1.2. A URL without "part="
// gives "0".
TEST(MessengerParts, SortedNestedAndDuplicatesDropped) {
  struct Case {
    std::vector<std::string> urls;
    std::vector<std::string> parts;
  } cases[] = {
      {{"x?part=" + Part("1", "2"), "x?part=" + Part("1", "2") + ".1"}, {Part("1", "2")}},
      {{"x?part=" + Part("1", "2") + ".1", "x?part=" + Part("1", "2")}, {Part("1", "2")}},
      {{"x?part=" + Part("1", "10") + "&filename=a", "x?part=" + Part("1", "2")}, {Part("1", "2"), Part("1", "10")}},
      {{"x?part=" + Part("1", "3"), "x?part=" + Part("1", "3")}, {Part("1", "3")}},
      {{"x?part=" + Part("1", "2"), "x?part=" + Part("1", "20")}, {Part("1", "2"), Part("1", "20")}},
      {{"x?number=4"}, {"0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.parts, nsMessenger::PartsToRemove(c.urls)) << c.urls[0];
}

TEST(MessengerParts, RemovalHeaderEscapesTargets) {
  std::vector<std::string> parts = {Part("1", "2"), Part("1", "3")};
  // With no targets the header ends after the part list and has no "detachTo" field at all.
  EXPECT_STREQ("attach&del=1.2,1.3", nsMessenger::RemovalHeader(parts, {}).get());
  // A saved file whose name holds "," or "&" stays one target.
  EXPECT_STREQ("attach&del=1.2,1.3&detachTo=file:///t/a%2Cb.pdf,file:///t/x%26del=1.pdf",
               nsMessenger::RemovalHeader(parts, {"file:///t/a,b.pdf", "file:///t/x&del=1.pdf"}).get());
}

// An IMAP "/;section=2" is turned into the query "?section=2". A message/rfc822 attachment also
// gets the display type, joined with "&" because a query is already there, and a URL that carries
// that type is left unchanged.
TEST(MessengerParts, AttachmentFetchUrls) {
  struct Case {
    const char* type;
    std::string url, fetched;
  } cases[] = {
      {"image/png", "imap://u@h:143/fetch%3EUID%3E/INBOX%3E7/;section=2", "imap://u@h:143/fetch%3EUID%3E/INBOX%3E7?section=2"},
      {"image/png", "mailbox:///m/Inbox?number=0&part=" + Part("1", "2"), "mailbox:///m/Inbox?number=0&part=" + Part("1", "2")},
      {"message/rfc822", "mailbox:///m/Inbox?number=0&part=" + Part("1", "2"),
       "mailbox:///m/Inbox?number=0&part=" + Part("1", "2") + "&type=application/x-message-display"},
      {"message/rfc822", "imap://h/x/;section=3", "imap://h/x?section=3&type=application/x-message-display"},
      {"message/rfc822", "news://h/a?type=application/x-message-display", "news://h/a?type=application/x-message-display"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.fetched, nsMessenger::AttachmentFetchUrl(nsCString(c.type), nsCString(c.url.c_str())).get()) << c.url;
}

// Both "/" and "\" count as separators, and control characters, 0x7f included, are dropped before
// the result is judged: a name of nothing but 0x01 and 0x02 ends up empty and is refused, as are
// "." and "..".
TEST(MessengerNames, AttachmentNamesAreLeafNames) {
  struct Case {
    std::string name;
    const char* leaf;  // null: refused
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\win.ini", "win.ini"},
      {std::string("a\x01\nb\x7f.txt"), "ab.txt"},
      {"..", nullptr},
      {".", nullptr},
      {"", nullptr},
      {"dir/", nullptr},
      {std::string("\x01\x02"), nullptr},
  };
  for (const auto& c : cases) {
    nsCString leaf;
    nsresult rv = nsMessenger::SafeLeafName(nsCString(c.name.c_str()), leaf);
    if (c.leaf) {
      EXPECT_EQ(NS_OK, rv) << c.name;
      EXPECT_STREQ(c.leaf, leaf.get()) << c.name;
    } else {
      EXPECT_TRUE(NS_FAILED(rv)) << c.name;
    }
  }
  // Long names are cut to 255 bytes, never inside a character.
  std::string longName;
  // Each character takes two bytes in UTF-8.
  for (int i = 0; i < 200; i++) longName += "\xc3\xa9";  // 400 bytes
  nsCString leaf;
  ASSERT_EQ(NS_OK, nsMessenger::SafeLeafName(nsCString(longName.c_str()), leaf));
  // 255 would split the 128th character, so the cut falls after 127 whole ones: 127 * 2 = 254.
  EXPECT_EQ(254u, leaf.Length());
  EXPECT_TRUE(MsgIsUTF8(leaf));
}

}  // namespace
