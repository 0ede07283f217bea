// The response parser over scripted answers: what the engine is told,
// what it keeps, and how hostile answers end.
#include <gtest/gtest.h>

#include "imap_test_host.h"
#include "nsImapServerResponseParser.h"

namespace {

using Events = std::vector<std::string>;

// Feeds one parser from one scripted server. With aExists above 0, the script is replaced by a
// SELECT answer followed by the case's own answer, so the parser already knows the folder's
// message count when the tested command starts. With 0 no folder is selected. The flag table
// starts empty in both cases, since SELECT stores no message in it.
struct ParserRun {
  explicit ParserRun(const std::string& aServer, uint32_t aExists = 0) : host(aServer), parser(host) {
    state = new nsImapFlagAndUidState(0);
    parser.SetFlagState(state);
    if (aExists) {
      // A selected folder of aExists messages.
      host.SetInput("* " + std::to_string(aExists) + " EXISTS\r\nS1 OK done\r\n" + aServer);
      // The tag must be the S1 of the scripted completion line. Reading stops at that line, which
      // leaves aServer's lines for the next command.
      parser.ParseIMAPServerResponse("S1 SELECT INBOX\r\n");
      // Drops what the SELECT itself reported, so a case lists just the events of its own command.
      host.events.clear();
    }
  }
  // Returns a copy of everything recorded so far, not just this command's share. A test that sends
  // two commands clears host.events in between if it wants the second one alone.
  Events Command(const std::string& aCommand) {
    parser.ParseIMAPServerResponse(aCommand);
    return host.events;
  }
  // Must stay declared before parser: members are constructed in declaration order, and parser
  // takes the host in its constructor.
  RecordingHost host;
  nsImapServerResponseParser parser;
  // A second reference to the table given to the parser, so that tests can read what was stored.
  nsCOMPtr<nsImapFlagAndUidState> state;
};

// One command with its scripted answer and the exact, ordered list of events it must produce. An
// event too many fails the case just as a missing one does.
struct ParseCase {
  const char* name;
  std::string command;
  std::string server;
  // Messages in the selected folder. The FETCH and EXPUNGE cases need it above 0, because a
  // sequence number is checked against it.
  uint32_t exists;
  Events events;
  bool succeeded;
};

// Some expectations explain each other. An empty CAPABILITY gives 00000001, so a set word differs
// from an unset one; IMAP4rev1 adds 20, and 61 is what IMAP4rev1 and IMAP4REV2 give together. The
// five labels are reported as 0e00 when all are listed, but four of them give 0000, and \* gives
// ee00, which includes 0e00. Literal sizes count every byte: a, NUL, CRLF, b, CRLF, c, CRLF make
// the {10}. Items that are NIL in an envelope give no event.
const ParseCase kCases[] = {
    {"two untagged, then OK", "a1 NOOP\r\n", "* 3 EXISTS\r\n* 1 RECENT\r\na1 OK done\r\n", 0,
     {"exists 3"}, true},
    {"NO with TRYCREATE is shown", "a2 COPY 1 X\r\n", "a2 NO [TRYCREATE] no such mailbox\r\n", 0,
     {"failed a2 NO [TRYCREATE] no such mailbox"}, false},
    {"same alert twice alerts once", "a3 NOOP\r\n",
     "* OK [ALERT] Mailbox full\r\n* OK [ALERT] Mailbox full\r\na3 OK done\r\n", 0,
     {"server-alert Mailbox full"}, true},
    {"capability response", "a4 CAPABILITY\r\n", "* CAPABILITY IMAP4rev1 AUTH=PLAIN IDLE\r\na4 OK\r\n", 0,
     {"caps 00081021"}, true},
    {"empty capability", "a5 CAPABILITY\r\n", "* CAPABILITY\r\na5 OK\r\n", 0, {"caps 00000001"}, true},
    {"lower case and other levels", "a6 CAPABILITY\r\n", "* CAPABILITY imap4rev1 IMAP4REV2\r\na6 OK\r\n", 0,
     {"caps 00000061"}, true},
    {"capability in a completion code", "a7 LOGIN u p\r\n",
     "a7 OK [CAPABILITY IMAP4rev1 NAMESPACE UIDPLUS ACL QUOTA] Logged in\r\n", 0, {"caps 00042321"}, true},
    {"flags with $Forwarded unsupported", "a8 FETCH 1 FLAGS\r\n",
     "* 1 FETCH (UID 7 FLAGS (\\Seen \\Answered $Forwarded))\r\na8 OK\r\n", 1,
     {"fetch 1 uid=7 flags=0103 kw=$Forwarded"}, true},
    {"empty flags", "a9 FETCH 1 FLAGS\r\n", "* 1 FETCH (FLAGS () UID 9)\r\na9 OK\r\n", 1,
     {"fetch 1 uid=9 flags=0000"}, true},
    {"size and uid", "b1 FETCH 1 (UID RFC822.SIZE)\r\n", "* 1 FETCH (UID 5 RFC822.SIZE 1234)\r\nb1 OK\r\n", 1,
     {"fetch 1 uid=5 size=1234"}, true},
    {"body literal cut from its line", "b2 FETCH 1 BODY[]\r\n",
     "* 1 FETCH (BODY[] {5}\r\nhello UID 8)\r\nb2 OK\r\n", 1,
     {"data-begin 1 5", "data-end hello", "fetch 1 uid=8"}, true},
    {"body with line ends and NUL", "b3 FETCH 1 BODY[]\r\n",
     "* 1 FETCH (UID 3 BODY[] {10}\r\n" + std::string("a\0", 2) + "\r\nb\r\nc\r\n)\r\nb3 OK\r\n", 1,
     {"data-begin 1 10", "data-end " + std::string("a\0", 2) + "\r\nb\r\nc\r\n", "fetch 1 uid=3"}, true},
    {"header fields section", "b4 FETCH 1 BODY.PEEK[HEADER.FIELDS (FROM)]\r\n",
     "* 1 FETCH (UID 3 BODY[HEADER.FIELDS (FROM)] {8}\r\nFrom: a\n)\r\nb4 OK\r\n", 1,
     {"data-begin 1 8 header", "data-end From: a\n", "fetch 1 uid=3"}, true},
    {"NIL body", "b5 FETCH 1 BODY[]\r\n", "* 1 FETCH (UID 3 BODY[] NIL)\r\nb5 OK\r\n", 1, {"fetch 1 uid=3"}, true},
    {"envelope", "b6 FETCH 1 ENVELOPE\r\n",
     "* 1 FETCH (ENVELOPE (\"Mon, 1 Jan 2024 00:00:00 +0000\" \"Hi\" ((\"A, B\" NIL \"a\" \"x.org\")) NIL NIL "
     "((NIL NIL \"t\" \"y.org\")) NIL NIL NIL \"<m@x>\"))\r\nb6 OK\r\n",
     1,
     {"envelope Date: Mon, 1 Jan 2024 00:00:00 +0000", "envelope Subject: Hi",
      "envelope From: \"A, B\" <a@x.org>", "envelope To: t@y.org", "envelope Message-id: <m@x>",
      "fetch 1 uid=0"},
     true},
    {"expunge", "b7 NOOP\r\n", "* 1 EXPUNGE\r\nb7 OK\r\n", 2, {"expunge 1"}, true},
    {"search over two lines", "b8 SEARCH ALL\r\n", "* SEARCH 2 4\r\n* SEARCH 9\r\nb8 OK\r\n", 0,
     {"search 2 4", "search 9"}, true},
    {"search without hits", "b9 SEARCH ALL\r\n", "* SEARCH\r\nb9 OK\r\n", 0, {"search"}, true},
    {"list with INBOX", "c1 LIST \"\" *\r\n",
     "* LIST (\\HasNoChildren \\Noselect) \".\" inbox\r\n* LIST (\\Marked) NIL {3}\r\na b\r\nc1 OK\r\n", 0,
     {"mailbox INBOX . 00000008", "mailbox a b NIL 00000001"}, true},
    {"status", "c2 STATUS INBOX (MESSAGES UIDNEXT)\r\n", "* STATUS INBOX (MESSAGES 4 UIDNEXT 10)\r\nc2 OK\r\n", 0,
     {"status INBOX 4 - - 10"}, true},
    {"namespace", "c3 NAMESPACE\r\n",
     "* NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"shared.\" \".\" \"X\" (\"y\")))\r\nc3 OK\r\n", 0,
     {"namespace 0 [INBOX.] .", "namespace 2 [shared.] ."}, true},
    {"rights", "c4 MYRIGHTS INBOX\r\n", "* MYRIGHTS INBOX lrswipkxtecda\r\n* ACL X u1 lr u2 l\r\nc4 OK\r\n", 0,
     {"rights INBOX [] lrswipkxtecda", "rights X [u1] lr", "rights X [u2] l"}, true},
    {"quota", "c5 GETQUOTAROOT INBOX\r\n",
     "* QUOTAROOT INBOX \"User quota\"\r\n* QUOTA \"User quota\" (STORAGE 10 1024 MESSAGE 1 100)\r\nc5 OK\r\n", 0,
     {"quota User quota 10 1024"}, true},
    {"permanent flags with labels", "c6 NOOP\r\n",
     "* OK [PERMANENTFLAGS (\\Seen $Label1 $Label2 $Label3 $Label4 $Label5)] ok\r\nc6 OK\r\n", 0,
     {"permanentflags 0001 0e00"}, true},
    {"permanent flags with four labels", "c7 NOOP\r\n",
     "* OK [PERMANENTFLAGS (\\Seen $Label1 $Label2 $Label3 $Label4)] ok\r\nc7 OK\r\n", 0,
     {"permanentflags 0001 0000"}, true},
    {"permanent flags \\*", "c8 NOOP\r\n", "* OK [PERMANENTFLAGS (\\Deleted \\*)] ok\r\nc8 OK\r\n", 0,
     {"permanentflags 0008 ee00"}, true},
    {"uidvalidity code", "c9 NOOP\r\n", "* OK [UIDVALIDITY 3857529045] ok\r\nc9 OK\r\n", 0,
     {"uidvalidity 3857529045"}, true},
};

// Each case gets a fresh ParserRun, so an alert already shown or a capability word from one case
// cannot change the next.
TEST(ImapParser, ResponsesTable) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ParserRun run(c.server, c.exists);
    EXPECT_EQ(c.events, run.Command(c.command));
    EXPECT_EQ(c.succeeded, run.parser.LastCommandSuccessful());
    // Holds for the refused COPY too: a NO fails the command but leaves the connection usable.
    EXPECT_TRUE(run.parser.Connected());
    // Every line of the answer was read and none past it.
    EXPECT_EQ(run.host.lines.size(), run.host.next);
  }
}

// The script has no tagged line. The parser must return at the "+" line instead of reading on for
// a completion, because the server now waits for the client's bytes. The text is kept without the
// "+ " and the line end.
TEST(ImapParser, ContinuationWaitsForClientInput) {
  ParserRun run("+ go ahead\r\n");
  run.Command("a1 APPEND INBOX {5}\r\n");
  EXPECT_TRUE(run.parser.WaitingForMoreClientInput());
  EXPECT_EQ("go ahead", run.parser.ContinuationText());
}

// Both answers sit in one script, and the first command reads no further than its tag a1. STARTTLS
// must be gone after the second answer: a new list replaces the word and is not merged into it.
TEST(ImapParser, SecondCapabilityReplacesTheFirst) {
  ParserRun run("* CAPABILITY IMAP4rev1 STARTTLS\r\na1 OK\r\n* CAPABILITY IMAP4rev1 IDLE\r\na2 OK\r\n");
  run.Command("a1 CAPABILITY\r\n");
  EXPECT_EQ(kCapabilityDefined | kIMAP4rev1Capability | kHasStartTLSCapability, run.parser.GetCapabilityFlag());
  run.Command("a2 CAPABILITY\r\n");
  EXPECT_EQ(kCapabilityDefined | kIMAP4rev1Capability | kHasIdleCapability, run.parser.GetCapabilityFlag());
}

TEST(ImapParser, CompletionCapabilityReplacesTheWord) {
  ParserRun run("a1 OK [CAPABILITY IMAP4rev1 ACL] Logged in\r\na2 OK Logged in\r\n");
  // Seeds a bit that the login's answer does not name, so a merge would show up as a leftover
  // STARTTLS.
  run.parser.SetCapabilityFlag(kCapabilityDefined | kHasStartTLSCapability);
  run.Command("a1 LOGIN u p\r\n");
  EXPECT_TRUE(run.parser.CompletionHadCapability());
  EXPECT_EQ(kCapabilityDefined | kIMAP4rev1Capability | kACLCapability, run.parser.GetCapabilityFlag());
  // The OK to a LOGIN moves the parser's state, not just its capability word.
  EXPECT_EQ(eIMAPstate::kAuthenticated, run.parser.GetIMAPstate());
  run.Command("a2 LOGIN u p\r\n");
  // The answer belongs to one command: a completion without the code resets it, although the word
  // learned earlier may still be set.
  EXPECT_FALSE(run.parser.CompletionHadCapability());
}

// The second FETCH names message 1 without a UID, so the parser has to take 40 from the table
// entry that the first FETCH filled. Without it the event would read uid=0, as in the envelope
// case above.
TEST(ImapParser, FlagsWithoutUidUseTheKnownUid) {
  ParserRun run("* 1 FETCH (UID 40 FLAGS ())\r\na1 OK\r\n* 1 FETCH (FLAGS (\\Seen))\r\na2 OK\r\n", 1);
  run.Command("a1 FETCH 1 (UID FLAGS)\r\n");
  run.host.events.clear();
  EXPECT_EQ(Events{"fetch 1 uid=40 flags=0001"}, run.Command("a2 NOOP\r\n"));
  uint16_t flags = 0;
  // The table counts from 0 while IMAP sequence numbers count from 1, so message 1 is at index 0.
  run.state->GetMessageFlags(0, &flags);
  EXPECT_EQ(kImapMsgSeen, flags);
}

// The counterpart of the table's unsupported case. Here PERMANENTFLAGS names $Forwarded first, so
// the FETCH reports it as a bit (0001 for \Seen plus 0040) and no kw= part follows. The order of
// the two untagged lines matters.
TEST(ImapParser, ForwardedIsAFlagWhenSupported) {
  ParserRun run("* OK [PERMANENTFLAGS (\\Seen $Forwarded)] ok\r\n* 1 FETCH (UID 7 FLAGS (\\Seen $Forwarded))\r\na1 OK\r\n",
          1);
  EXPECT_EQ((Events{"permanentflags 0001 4000", "fetch 1 uid=7 flags=0041"}), run.Command("a1 NOOP\r\n"));
}

// $Label1 is also the beginning of $Label10, so the check for duplicates has to compare whole
// words. Searching for plain text would confuse the two. The words keep the order in which they
// first came.
TEST(ImapParser, KeywordsAreStoredWithoutDuplicates) {
  ParserRun run("* 1 FETCH (UID 5 FLAGS ($Label1 $Label10 $Label1))\r\na1 OK\r\n", 1);
  run.Command("a1 FETCH 1 FLAGS\r\n");
  EXPECT_EQ("$Label1 $Label10", run.state->KeywordsOf(5));
}

// Answers a FETCH must not be stored for: the table would be written out
// of its bounds or lose its order.
TEST(ImapParser, FetchesOutsideTheFolderAreRefused) {
  struct Case {
    const char* name;
    std::string server;
    Events events;
    // Size of the table afterwards, which shows whether a refused FETCH left a trace.
    int32_t count;
  };
  // The folder has 200 messages, so 0 and 4000000000 are out of range, and 99999999999 does not
  // even fit 32 bits (at most 4294967295). UID 5 after UID 10 is dropped and the count stays 1.
  // Message 150 is valid although nothing came before it: the table grows to 150 entries, not to
  // one.
  const Case cases[] = {
      {"sequence 0", "* 0 FETCH (UID 1 FLAGS ())\r\na1 OK\r\n", {}, 0},
      {"sequence past EXISTS", "* 4000000000 FETCH (UID 1 FLAGS ())\r\na1 OK\r\n", {}, 0},
      {"sequence past 32 bits", "* 99999999999 FETCH (UID 1)\r\na1 OK\r\n", {}, 0},
      {"descending UIDs", "* 1 FETCH (UID 10 FLAGS ())\r\n* 2 FETCH (UID 5 FLAGS ())\r\na1 OK\r\n",
       {"fetch 1 uid=10 flags=0000"}, 1},
      {"past the table's first capacity", "* 150 FETCH (UID 10 FLAGS (\\Deleted))\r\na1 OK\r\n",
       {"fetch 150 uid=10 flags=0008"}, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParserRun run(c.server, 200);
    EXPECT_EQ(c.events, run.Command("a1 FETCH 1:* (UID FLAGS)\r\n"));
    // Starts at a value no table can have, so a getter that wrote nothing would not pass for an
    // empty table.
    int32_t count = -1;
    run.state->GetNumberOfMessages(&count);
    EXPECT_EQ(c.count, count);
  }
}

// Builds " k0 k1 k2 ..." up to about a million bytes; substr(1) cuts the leading space. The
// command must still succeed, since too many keywords are not a syntax error.
TEST(ImapParser, MillionKeywordsAreCapped) {
  std::string words;
  for (int i = 0; words.size() < 1000000; ++i) words += " k" + std::to_string(i);
  ParserRun run("* 1 FETCH (UID 5 FLAGS (" + words.substr(1) + "))\r\na1 OK\r\n", 1);
  run.Command("a1 FETCH 1 FLAGS\r\n");
  EXPECT_TRUE(run.parser.LastCommandSuccessful());
  std::string stored = run.state->KeywordsOf(5);
  EXPECT_LE(stored.size(), nsImapFlagAndUidState::kMaxKeywordBytesPerUid);
  // The cap cuts at the end: the first words received are the ones kept.
  EXPECT_EQ(0u, stored.find("k0 k1 k2 "));
}

// Answers that give the connection up: the parser stops, reads nothing
// further and the data in progress is dropped.
TEST(ImapParser, HostileAnswersEndTheConnection) {
  struct Case {
    const char* name;
    std::string server;
    // Whether the connection survives. Each case fails its command, but one that is a plain syntax
    // error leaves the parser connected.
    bool connected;
  };
  // 4294967295 still fits 32 bits, so that literal is accepted and the remaining lines, the tagged
  // one included, count as its data until the input runs out. 99999999999 is refused outright. A
  // {5} that does not end its line is no literal at all.
  const Case cases[] = {
      {"literal past 32 bits", "* 1 FETCH (BODY[] {99999999999}\r\nx\r\na1 OK\r\n", false},
      {"literal of 4294967295", "* 1 FETCH (BODY[] {4294967295}\r\nx\r\na1 OK\r\n", false},
      {"literal mid-line", "* 1 FETCH (BODY[] {5} hello)\r\na1 OK\r\n", false},
      {"deep parens", "* 1 FETCH (BODYSTRUCTURE " + std::string(10000, '(') + "\r\na1 OK\r\n", false},
      {"NUL in a quoted string", std::string("* LIST () \"/\" \"a\0b\"\r\na1 OK\r\n", 27), true},
      {"unclosed quote", "* LIST () \"/\" \"ab\r\na1 OK\r\n", true},
      {"wrong tag", "zz OK done\r\n", true},
      {"hang-up mid-literal", "* 1 FETCH (BODY[] {100}\r\nabc\r\n", false},
      {"silence", "", false},
      {"search with a word", "* SEARCH 1 x\r\na1 OK\r\n", true},
      {"search number past 32 bits", "* SEARCH 1 4294967296\r\na1 OK\r\n", true},
      {"bad number before FETCH", "* 1x FETCH (UID 1)\r\na1 OK\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParserRun run(c.server, 1);
    run.Command("a1 FETCH 1 BODY[]\r\n");
    EXPECT_FALSE(run.parser.LastCommandSuccessful());
    EXPECT_EQ(c.connected, run.parser.Connected());
    int32_t count = -1;
    run.state->GetNumberOfMessages(&count);
    // No case may leave a message in the table, not even those whose line names a UID.
    EXPECT_EQ(0, count);
    for (const auto& e : run.host.events) EXPECT_EQ(std::string::npos, e.find("data-end"));
  }
}

TEST(ImapParser, LiteralOf4GiBIsStreamedNotHeld) {
  // Message data of any 32-bit size goes out by the line; the hang-up
  // after two lines aborts it with only those bytes seen.
  ParserRun run("* 1 FETCH (BODY[] {4294967295}\r\nabc\r\ndef\r\n", 1);
  run.Command("a1 FETCH 1 BODY[]\r\n");
  // The alert comes before the abort, and there is no data-end: the receiver is told that the
  // message is incomplete.
  EXPECT_EQ((Events{"data-begin 1 4294967295", "alert 5090", "data-abort"}), run.host.events);
  // 10 of the announced 4294967295 bytes arrived, and they were passed on as they came.
  EXPECT_EQ("abc\r\ndef\r\n", run.host.data);
}

// A greeting has no tag to wait for, so it goes through ParseGreeting and not through a command.
TEST(ImapParser, GreetingForms) {
  struct Case {
    const char* name;
    std::string server;
    bool preauth, bye;
    // 0 means that no capability was announced, which differs from an empty list, where
    // kCapabilityDefined is set.
    eIMAPCapabilityFlags caps;
  };
  const Case cases[] = {
      {"OK with capability", "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n", false, false,
       kCapabilityDefined | kIMAP4rev1Capability | kHasStartTLSCapability},
      {"PREAUTH", "* PREAUTH [CAPABILITY IMAP4rev1] hi\r\n", true, false, kCapabilityDefined | kIMAP4rev1Capability},
      {"BYE", "* BYE go away\r\n", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParserRun run(c.server);
    run.parser.ParseGreeting();
    // A BYE is well-formed, so parsing may continue; the caller learns of the refusal from
    // GreetingIsBye.
    EXPECT_TRUE(run.parser.ContinueParse());
    EXPECT_EQ(c.preauth, run.parser.IsPreauth());
    EXPECT_EQ(c.bye, run.parser.GreetingIsBye());
    EXPECT_EQ(c.caps, run.parser.GetCapabilityFlag());
  }
}

}  // namespace
