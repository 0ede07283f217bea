// POP3 URL texts: escaping of the user, default ports, the query a run
// reads and the message URI of a single-message fetch.
#include <gtest/gtest.h>

#include "nsPop3Protocol.h"
#include "nsPop3UrlSpec.h"

// An unescaped '@' or ':' in the user name would shift where the host and port begin, so "a@b:c"
// has to become "a%40b%3Ac".
TEST(Pop3Url, UserNameCannotMoveHostOrPort) {
  EXPECT_EQ("pop3://a%40b%3Ac@pop.example.com:110", Pop3DownloadSpec("a@b:c", "pop.example.com", 110, false));
  EXPECT_EQ("pop3://joe@h:995/?check", Pop3DownloadSpec("joe", "h", 995, true));
  // The query is taken from "uidl=" onward: "number=12" is dropped and "&x=y" stays.
  EXPECT_EQ("pop://a%40b@h:110?uidl=X1&x=y",
            Pop3SingleMessageSpec("a@b", "h", 110, "mailbox:///p/Inbox?number=12&uidl=X1&x=y"));
  // Without a UIDL there is no message to ask for, so the result is empty.
  EXPECT_EQ("", Pop3SingleMessageSpec("a", "h", 110, "mailbox:///p/Inbox?number=12"));
}

TEST(Pop3Url, PortOfTheSocketTypeWhenNoneIsSet) {
  struct Case {
    int32_t port, socketType, expected;
  };
  // Ports -1, 0 and 70000 are no usable ports and give way to the default, which is 995 for socket
  // type 3 and 110 for the others here. A valid 1100 is kept even with type 3.
  for (const Case& c : std::vector<Case>{{-1, 0, 110}, {-1, 1, 110}, {-1, 2, 110}, {-1, 3, 995}, {1100, 3, 1100},
                                         {0, 3, 995}, {70000, 0, 110}}) {
    SCOPED_TRACE(std::to_string(c.port) + "/" + std::to_string(c.socketType));
    EXPECT_EQ(c.expected, Pop3PortOrDefault(c.port, c.socketType));
  }
}

TEST(Pop3Url, QueryKeys) {
  struct Case {
    const char* spec;
    bool check, gurl;
    const char* uidl;
  };
  // Keys count only in the query and in either case, so a user called "check" sets nothing. The
  // UIDL is unescaped, "%2B" giving "+".
  for (const Case& c : std::vector<Case>{{"pop3://u@h:110", false, false, ""},
                                         {"pop3://u@h:110/?check", true, false, ""},
                                         {"pop3://u@h:110/?CHECK", true, false, ""},
                                         {"pop3://u@h:110/?gurl", false, true, ""},
                                         {"pop://u@h:110?uidl=abc%2Bdef", false, false, "abc+def"},
                                         {"pop3://check@h:110", false, false, ""}}) {
    SCOPED_TRACE(c.spec);
    nsPop3Settings s;
    Pop3ApplyUrlQuery(c.spec, s);
    EXPECT_EQ(c.check, s.onlyCheck);
    EXPECT_EQ(c.gurl, s.getUrl);
    EXPECT_EQ(c.uidl, s.onlyUidl);
  }
}

TEST(Pop3Url, MessageUriOfTheLocalCopy) {
  // The number becomes the fragment "#12" and the UIDL is left out.
  EXPECT_EQ("mailbox-message:///p/Inbox#12", Pop3MessageUriForSpec("mailbox:///p/Inbox?number=12&uidl=X1"));
  EXPECT_EQ("mailbox-message:///p/Inbox", Pop3MessageUriForSpec("mailbox:///p/Inbox"));
}
