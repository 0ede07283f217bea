// Differential checks against GMime, used only as an independent
// reference: for inputs where both decoders are meant to agree, our
// results must equal GMime's.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "nsMimeCodecModule.h"
#include "nsMimeConverter.h"
#include "nsMsgHeaderParser.h"
#include "nsStringAPI.h"

namespace {

struct GMimeOnce {
  GMimeOnce() { g_mime_init(); }
};

void EnsureGMime() { static GMimeOnce once; }

std::string GMimeDecode(const std::string& aText) {
  EnsureGMime();
  char* out = g_mime_utils_header_decode_text(g_mime_parser_options_get_default(), aText.c_str());
  std::string r = out ? out : "";
  g_free(out);
  return r;
}

std::string OurDecode(const std::string& aText) {
  nsCString out;
  if (!DecodeRfc2047Header(aText.c_str(), nullptr, false, true, out)) return "<failed>";
  return out;
}

struct Address {
  std::string name, mailbox;
  bool operator==(const Address& o) const { return name == o.name && mailbox == o.mailbox; }
};
std::ostream& operator<<(std::ostream& os, const Address& a) { return os << "{" << a.name << " | " << a.mailbox << "}"; }

std::vector<Address> GMimeAddresses(const std::string& aLine) {
  EnsureGMime();
  std::vector<Address> out;
  InternetAddressList* list = internet_address_list_parse(g_mime_parser_options_get_default(), aLine.c_str());
  if (!list) return out;
  for (int i = 0; i < internet_address_list_length(list); i++) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    if (!INTERNET_ADDRESS_IS_MAILBOX(ia)) continue;
    const char* name = internet_address_get_name(ia);
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia));
    out.push_back({name ? name : "", addr ? addr : ""});
  }
  g_object_unref(list);
  return out;
}

// Names unquoted and decoded, as a reader is shown them.
std::vector<Address> OurAddresses(const std::string& aLine) {
  nsParsedAddresses list;
  int n = ParseRfc822Addresses(aLine, list, AddressQuoting::kQuoted, AddressQuoting::kQuoted, AddressScope::kAll);
  std::vector<Address> out;
  size_t pn = 0, pm = 0;
  for (int i = 0; i < n; i++) {
    std::string name = list.names.c_str() + pn;
    std::string mailbox = list.mailboxes.c_str() + pm;
    pn += name.size() + 1;
    pm += mailbox.size() + 1;
    name = UnquotePhraseOrAddress(name, false);
    nsCString decoded;
    if (DecodeRfc2047Header(name.c_str(), nullptr, false, true, decoded)) name = decoded;
    out.push_back({name, mailbox});
  }
  return out;
}

struct Registered : ::testing::Test {
  void SetUp() override { ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule()); }
};

const char* const kWords[] = {
    "=?ISO-8859-1?Q?a?=",
    "(=?ISO-8859-1?Q?a?= b)",
    "=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=",
    "=?ISO-8859-1?Q?a?=\r\n   =?ISO-8859-1?Q?b?=",
    "=?ISO-8859-1?Q?a_b?=",
    "=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>",
    "=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>",
    "=?UTF-8?B?w6l0w6k=?=",
    "=?utf-8?q?caf=C3=A9?= au lait",
    "Subject in plain text",
    "=?UTF-8?B?5pel5pys6Kqe?=",
    "=?ISO-8859-15?Q?=A4uro?=",
    "=?KOI8-R?B?8NLJ18XU?=",
    "=?windows-1252?Q?=93quoted=94?=",
    "=?UTF-8?Q?a?= plain =?UTF-8?Q?b?=",
    "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=",
    "=?UTF-8?Q?=F0=9F=98=80?=",
    "=?UTF-8?B?w6k=?= =?ISO-8859-1?Q?=E9?=",
};

// Not listed, because the two are not meant to agree: adjacent words in a
// stateful charset (ISO-2022-JP), which we convert word by word and GMime
// joins first, losing the second word; encoded words glued to text, which
// we decode and a strict reader may leave alone; and
// raw 8-bit text, which we reject without a default charset.
TEST_F(Registered, EncodedWordsAgreeWithGMime) {
  for (const char* w : kWords) {
    SCOPED_TRACE(w);
    EXPECT_EQ(GMimeDecode(w), OurDecode(w));
  }
}

const char* const kAddressLines[] = {
    "John Doe <jd@example.com>",
    "a@x.org, b@y.org",
    "\"Doe, John\" <jd@example.com>",
    "A <a@x.org>, B <b@y.org>, c@z.org",
    "=?UTF-8?Q?J=C3=B6rg?= <j@x.de>",
    "  ,a@x.org,, b@y.org ,",
    "\"Quoted Name\" <q@x.org>",
    "Plain Name <p@x.org>, \"Other, Name\" <o@y.org>",
    "a@b.org (Comment)",
    "John (middle) Doe <j@x.org>",
    "\"a\\\"b\" <ab@x.org>",
    "<bare@x.org>",
    "=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>",
    "\"=?UTF-8?Q?J=C3=B6rg?=\" <j@x.de>",
    "A <a@x.org>,, B <b@y.org>",
};

// Not listed: group syntax, which our parser leaves in the mailbox text
// where GMime makes groups, and addresses separated by blanks only.
TEST_F(Registered, AddressListsAgreeWithGMime) {
  for (const char* line : kAddressLines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(GMimeAddresses(line), OurAddresses(line));
  }
}

}  // namespace
