// The engine's own URL routines against scripted servers: the flag fetch
// after SELECT and what the folder learns of it, the header download in
// batches, chunked fetches, STORE texts, the CLOSE rule, APPEND dates.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include "nsClock.h"
#include "nsIImapHeaderXferInfo.h"
#include "nsIImapHostSessionList.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapMessageSink.h"
#include "nsIImapServerSink.h"
#include "nsIImapUrl.h"
#include "nsIMsgIncomingServer.h"
#include "nsIURI.h"
#include "nsImapMailboxSpec.h"
#include "nsImapProtocol.h"
#include "nsImapUrl.h"
#include "nsImapUrlRunner.h"
#include "nsImapUtils.h"
#include "nsMemory.h"
#include "nsScriptedServer.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMsgProtocol.h"
#include "nsServiceManagerUtils.h"
#include "imap_engine_fakes.h"
#include "nsThreadUtils.h"

namespace {

// Scripts run line by line: "S: " is what the server sends, "C: " what it expects from the engine.
// The greeting and the login answer both carry a CAPABILITY list, login is tag 1 and the first
// SELECT is tag 2. Tags are written out as plain numbers, so one extra or missing command shifts
// those after it and turns up in Mismatches().
const char* kGreeting = "S: * OK [CAPABILITY IMAP4rev1 UIDPLUS] hi";
const char* kLogin = "C: 1 login \"u\" \"pw\"";
// This answer offers UIDPLUS. Tests that need a server without it, or one with IDLE, ACL or
// LITERAL+, spell out a login answer of their own instead of using this one.
const char* kLoggedIn = "S: 1 OK [CAPABILITY IMAP4rev1 UIDPLUS] in";

// An engine against a scripted server.
struct Session : ScriptedServer, Engine {
  // Base classes are constructed in the order they are declared, so the server half already exists
  // when Engine's constructor argument calls Port(). With the two bases swapped, Port() would run
  // on a server that is not yet constructed.
  explicit Session(std::vector<std::string> aScript, int32_t aDeleteModel = 0)
      : ScriptedServer(std::move(aScript)), Engine(Port(), aDeleteModel), srv(*this) {}
  // The engine stops first, so what it still sends on the way out, such as a scripted logout,
  // reaches a server that is still there. Waiting for the server comes second, and Mismatches() is
  // read after this call throughout. The qualified Engine::Stop() matters, since a plain Stop()
  // here would call itself.
  void Stop() {
    Engine::Stop();
    srv.Wait();
  }
  // Names the server half of this same object and owns nothing. It lets Stop() and the tests say
  // which of the two bases they mean.
  ScriptedServer& srv;
};

// The count is in bytes and includes line ends, as IMAP literals require: Literal("hello\r\n")
// gives "{7}", a line end and then the seven bytes. What follows the literal, such as the closing
// parenthesis, is left to the caller.
std::string Literal(const std::string& aText) { return "{" + std::to_string(aText.size()) + "}\r\n" + aText; }

// Gives back the first line that starts with the prefix, or an empty string if there is none.
// Tables use that by writing "" as the expected value for "no such line".
std::string Find(const std::vector<std::string>& aLines, const std::string& aPrefix) {
  for (const auto& l : aLines) {
    if (l.compare(0, aPrefix.size(), aPrefix) == 0) return l;
  }
  return std::string();
}

// The tag is fixed at 4, so this fits scripts where login, SELECT and the flag fetch took tags 1
// to 3. The field list is matched as text, so a change to the engine's default fields or their
// order has to be made here as well.
std::string HeaderFetch(const std::string& aSet) {
  return "C: 4 UID fetch " + aSet +
         " (UID RFC822.SIZE FLAGS BODY.PEEK[HEADER.FIELDS (From To Cc Subject Date Message-ID Priority X-Priority "
         "References Newsgroups In-Reply-To Content-Type)])";
}

// The size is fixed at 500 and comes back in the journal as the middle number of "uid/size/header
// length". The literal counts the header with its closing blank line. No line end follows the last
// parenthesis, so callers put one between responses and before the tagged OK.
std::string HeaderResponse(uint32_t aSeq, uint32_t aUid, const std::string& aHeader) {
  return "* " + std::to_string(aSeq) + " FETCH (UID " + std::to_string(aUid) + " RFC822.SIZE 500 FLAGS () " +
         "BODY[HEADER.FIELDS (FROM)] {" + std::to_string(aHeader.size()) + "}\r\n" + aHeader + ")";
}

// One select URL drives the whole path: SELECT, flags of all messages, the folder's choice of
// UIDs, then a single header fetch for "2:3". The journal is compared as a whole, so the order of
// the folder's calls is checked along with their content.
TEST(ImapSelectedState, SelectFetchesEveryFlagThenTheFolderThenItsHeaders) {
  // These are 27 and 13 bytes with their blank lines, so the expected journal entry is "headers
  // 2/500/27 3/500/13".
  std::string h2 = "From: a@b\r\nSubject: two\r\n\r\n", h3 = "From: c@d\r\n\r\n";
  Session s({kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"",
             "S: * 3 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n2 OK [READ-WRITE] done", "C: 3 UID fetch 1:* (FLAGS)",
             "S: * 1 FETCH (UID 1 FLAGS (\\Seen))\r\n* 2 FETCH (UID 2 FLAGS ())\r\n* 3 FETCH (UID 3 FLAGS ())\r\n3 OK",
             HeaderFetch("2:3"),
             // Data of a UID not asked for, and UID 3 twice: neither reaches the folder.
             "S: " + HeaderResponse(1, 1, "From: x\r\n\r\n") + "\r\n" + HeaderResponse(2, 2, h2) + "\r\n" +
                 HeaderResponse(3, 3, h3) + "\r\n" + HeaderResponse(3, 3, h3) + "\r\n4 OK",
             "X"});
  // The folder's answer to the flag update: UIDs 2 and 3 are to be downloaded, which the engine
  // joins into the range "2:3". UID 1 stays out, so the header sent for it has to be dropped.
  s.folder->wanted = {2, 3};
  auto url = s.NewUrl(0x10000002);
  s.RunUrl(url);
  s.Stop();
  EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
  // "biff 1" is journaled ahead of the folder update, which is why the next test looks for the
  // update at index 1. The two header entries arrive in one call, not one call per message.
  EXPECT_EQ((std::vector<std::string>{"biff 1", "update INBOX uids=1,2,3 exists=3 complete=1",
                                       "headers 2/500/" + std::to_string(h2.size()) + " 3/500/" +
                                           std::to_string(h3.size()),
                                       "header-fetch-completed", "url-stopped ok"}),
            s.journal.lines);
  // Stops the test here if no header came, since the next line indexes the vector.
  ASSERT_EQ(2u, s.folder->headers.size());
  EXPECT_EQ(h2, s.folder->headers[0]);
}

// The folder may only drop what the server no longer has after a flag
// fetch that ended OK and covered every message EXISTS announced.
TEST(ImapSelectedState, TheFolderLearnsWhetherTheFlagFetchWasComplete) {
  // Each row answers the flag fetch after "* 2 EXISTS". Complete needs both a tagged OK and as
  // many flagged messages as EXISTS says at the end: one of two fails, a NO fails, and two fail
  // once a further EXISTS raises the count to three.
  struct Case {
    const char* name;
    std::string answer;
    const char* expected;
  } cases[] = {
      {"all", "S: * 1 FETCH (UID 4 FLAGS ())\r\n* 2 FETCH (UID 9 FLAGS ())\r\n3 OK", "complete=1"},
      {"one short", "S: * 1 FETCH (UID 4 FLAGS ())\r\n3 OK", "complete=0"},
      {"refused", "S: * 1 FETCH (UID 4 FLAGS ())\r\n3 NO later", "complete=0"},
      {"new mail meanwhile", "S: * 1 FETCH (UID 4 FLAGS ())\r\n* 2 FETCH (UID 9 FLAGS ())\r\n* 3 EXISTS\r\n3 OK",
       "complete=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s({kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"", "S: * 2 EXISTS\r\n2 OK [READ-WRITE] done",
               "C: 3 UID fetch 1:* (FLAGS)", c.answer, "X"});
    auto url = s.NewUrl(0x10000002);
    s.RunUrl(url);
    s.Stop();
    // The update is the second journal line, after the login's "biff 1". This keeps a short
    // journal from being indexed past its end.
    ASSERT_LE(2u, s.journal.lines.size());
    EXPECT_NE(std::string::npos, s.journal.lines[1].find(c.expected)) << s.journal.lines[1];
  }
}

// A header line longer than the line cache reaches the folder whole.
TEST(ImapSelectedState, AHeaderLineLongerThanTheCacheArrivesWhole) {
  // "X-Long: " and the line end add 10 bytes, so the first length makes a line of exactly 16000
  // bytes and the second one of 16010. The others need many refills of a buffer that size, up to a
  // line of about 3 MB.
  for (size_t length : {size_t(15990), size_t(16000), size_t(40000), size_t(1 << 19), size_t(3 << 20)}) {
    SCOPED_TRACE(length);
    std::string header = "X-Long: " + std::string(length, 'a') + "\r\nSubject: s\r\n\r\n";
    Session s({kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"", "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done",
               "C: 3 UID fetch 1:* (FLAGS)", "S: * 1 FETCH (UID 5 FLAGS ())\r\n3 OK", HeaderFetch("5"),
               "S: " + HeaderResponse(1, 5, header) + "\r\n4 OK", "X"});
    // UID 5 is the one message in the flag answer, so the header fetch names the single UID "5"
    // and not a range.
    s.folder->wanted = {5};
    auto url = s.NewUrl(0x10000002);
    s.RunUrl(url);
    s.Stop();
    ASSERT_EQ(1u, s.folder->headers.size());
    // Compared inside EXPECT_TRUE, so a failure does not print megabytes of header.
    EXPECT_TRUE(s.folder->headers[0] == header);
  }
}

// Names compare without regard to case, and the first spelling wins. "subject" and "FROM" are
// already in the built-in list, and the second "x-spam" repeats the first, so of five extra names
// just "x-spam" and "List-Id" are added.
TEST(ImapSelectedState, TheHeaderListNamesEachFieldOnce) {
  EXPECT_EQ("From To Cc Subject Date Message-ID Priority X-Priority References Newsgroups In-Reply-To Content-Type "
            "x-spam List-Id",
            nsImapHeaderFieldList(false, "x-spam subject", "List-Id FROM x-spam"));
  // With true as first argument the six names from From to Message-ID are left out. That is the
  // list the ENVELOPE form of the header fetch sends, where these fields come from the envelope.
  EXPECT_EQ("Priority X-Priority References Newsgroups In-Reply-To Content-Type X-A",
            nsImapHeaderFieldList(true, "X-A", ""));
  // Names that are no field names never reach the command.
  EXPECT_EQ("Priority X-Priority References Newsgroups In-Reply-To Content-Type Ok",
            nsImapHeaderFieldList(true, "Bad:Name Ok", "a)b\x01"));
}

// An empty result means there is nothing to store. A settable mask of 0 sets no limit, as the
// first two rows show, while a mask that is not 0 filters: Seen against a mask of Flagged leaves
// nothing. Forwarded and MDNSent also need their support bit, whether the flag is added or
// removed.
TEST(ImapSelectedState, StoreFlagStringsTable) {
  struct Case {
    bool add;
    uint16_t flags, settable, supported;
    const char* expected;
  } cases[] = {
      {true, kImapMsgSeen | kImapMsgFlagged, 0, 0, "+Flags (\\Seen \\Flagged)"},
      {false, kImapMsgDeleted, 0, 0, "-Flags (\\Deleted)"},
      {true, kImapMsgSeen, kImapMsgFlagged, 0, ""},  // not settable here
      {true, kImapMsgForwarded, 0, 0, ""},
      {true, kImapMsgForwarded, 0, kImapMsgSupportForwardedFlag, "+Flags ($Forwarded)"},
      {true, kImapMsgMdnSent, 0, kImapMsgSupportMDNSentFlag, "+Flags ($MDNSent)"},
      {false, kImapMsgMdnSent, 0, 0, ""},
      {true, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, nsImapStoreFlagString(c.add, c.flags, c.settable, c.supported));
  }
}

// The calls build on one another, so their order matters. A chunk within 2000 adds 2048 to the
// size (10240, 12288, 14336), 3000 keeps it, and 5000 first falls back to the start size and then
// takes off 2048. After each change the threshold is one and a half times the size: 12288 gives
// 18432.
TEST(ImapSelectedState, ChunkSizesFollowTheTimeAChunkTook) {
  nsImapProtocolStatics statics;
  nsImapChunkState c;
  c.Init(statics);
  EXPECT_EQ(10240, c.chunkSize);
  c.Adjust(2000);  // fast: grows
  EXPECT_EQ(12288, c.chunkSize);
  EXPECT_EQ(18432, c.threshold);
  c.Adjust(1000);
  EXPECT_EQ(14336, c.chunkSize);
  c.Adjust(3000);  // between fast and ideal: kept
  EXPECT_EQ(14336, c.chunkSize);
  c.Adjust(5000);  // slow after growth: back to the start size
  EXPECT_EQ(10240, c.chunkSize);
  EXPECT_EQ(15360, c.threshold);
  c.Adjust(5000);  // slow at the start size: shrinks by one step
  EXPECT_EQ(8192, c.chunkSize);
  // A negative duration must not count as a very fast chunk, which would make the size grow.
  c.Adjust(-1);  // a clock that went back changes nothing
  EXPECT_EQ(8192, c.chunkSize);
}

std::string Body(size_t aSize) {
  std::string b;
  while (b.size() < aSize) b += "line " + std::to_string(b.size()) + "\r\n";
  b.resize(aSize);
  return b;
}

// The display fetch of UID 5 as the script answers it, to its end.
void RunDisplayFetch(Session& aSession, uint32_t aSize) {
  aSession.messages->size = aSize;
  auto url = aSession.NewUrl(0x10000018, "INBOX", "5");
  aSession.RunUrl(url);
  aSession.Stop();
  EXPECT_EQ(std::vector<std::string>{}, aSession.srv.Mismatches());
}

// 14336 bytes come in one FETCH; one more byte takes two chunks.
TEST(ImapSelectedState, ALargeMessageComesInChunks) {
  // The two sizes sit on either side of the limit a fresh connection starts with. The larger one
  // is split at the start size of 10240, which leaves 14337 - 10240 = 4097 bytes for the second
  // fetch.
  for (uint32_t size : {14336u, 14337u}) {
    SCOPED_TRACE(size);
    std::string body = Body(size);
    std::vector<std::string> script = {kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"",
                                       "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done"};
    if (size <= 14336) {
      script.push_back("C: 3 UID fetch 5 (UID RFC822.SIZE BODY[])");
      script.push_back("S: * 1 FETCH (UID 5 RFC822.SIZE " + std::to_string(size) + " BODY[] {" +
                       std::to_string(size) + "}\r\n" + body + ")\r\n3 OK");
    } else {
      // The request gives offset and length, "<0.10240>", while the answer names only the offset,
      // "<0>". The second request starts where the first ended, so the ranges neither overlap nor
      // leave a gap.
      script.push_back("C: 3 UID fetch 5 (UID RFC822.SIZE BODY[]<0.10240>)");
      script.push_back("S: * 1 FETCH (UID 5 RFC822.SIZE " + std::to_string(size) + " BODY[]<0> {10240}\r\n" +
                       body.substr(0, 10240) + ")\r\n3 OK");
      script.push_back("C: 4 UID fetch 5 (UID RFC822.SIZE BODY[]<10240.4097>)");
      script.push_back("S: * 1 FETCH (UID 5 RFC822.SIZE " + std::to_string(size) + " BODY[]<10240> {4097}\r\n" +
                       body.substr(10240) + ")\r\n4 OK");
    }
    script.push_back("X");
    Session s(script);
    RunDisplayFetch(s, size);
    // The comparison sits in EXPECT_TRUE, so a failure prints the length received and not the
    // whole body.
    EXPECT_TRUE(s.messages->body == body) << s.messages->body.size();
    EXPECT_TRUE(s.journal.Has("write-stream 5"));
    EXPECT_TRUE(s.journal.Has("end-write 5 read"));
    EXPECT_FALSE(s.journal.Has("abort-write"));
    // Whole and unaltered: the memory cache may show it again.
    EXPECT_TRUE(s.journal.Has("content-modified 0"));
  }
}

// Line ends reach the stream as CRLF wherever the server's pieces end: a
// CR closing one chunk and the LF opening the next stay one line end, a
// bare LF gets its CR, a NUL and a lone CR are kept.
TEST(ImapSelectedState, LineEndsBecomeCrlfAcrossPieces) {
  // The second byte at the boundary is an LF in all three rows, and what came before it decides
  // the outcome: after a CR nothing is added, after "x" a CR is, and after an LF that ended its
  // own line a second full line end appears.
  struct Case {
    const char* name;
    std::string atBoundary;  // the last byte of the first chunk, then the first of the next
    std::string shown;
  };
  const Case cases[] = {{"CR | LF", "\r\n", "\r\n"}, {"x | LF", "x\n", "x\r\n"}, {"LF | LF", "\n\n", "\r\n\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bare LF lines, a long CRLF line, a NUL and a lone CR, then the
    // boundary at byte 10240.
    std::string sent = "Subject: ends\n\nfirst\nsecond\r\n" + std::string(6000, 'r') + "\r\nnul ";
    std::string shown = "Subject: ends\r\n\r\nfirst\r\nsecond\r\n" + std::string(6000, 'r') + "\r\nnul ";
    // Appended as a character, because a NUL inside a string literal would end the std::string
    // built from it.
    sent += '\0';
    shown += '\0';
    sent += " lone\rcr\n";
    shown += " lone\rcr\r\n";
    // The loop stops at exactly 8000 bytes, 1600 lines of five bytes. That brings the message to
    // 10239 + 2 + 8000 = 18241 bytes, large enough to be fetched in chunks.
    std::string tail;
    while (tail.size() < 8000) tail += "tail\n";
    // The next line subtracts unsigned sizes. If the text so far were longer than 10239 bytes, the
    // difference would wrap round to a huge count.
    ASSERT_LT(sent.size(), 10239u);
    // The filler brings the text to 10239 bytes. The first boundary byte then has offset 10239,
    // the last of chunk one, and the second has offset 10240, the first of chunk two.
    std::string first(10239 - sent.size(), 'f');
    sent += first + c.atBoundary + tail;
    shown += first + c.shown;
    // Steps through the tail one five-byte line at a time, adding the same line with CRLF each
    // time, so both strings hold the same number of lines.
    for (size_t i = 0; i < tail.size(); i += 5) shown += "tail\r\n";
    ASSERT_EQ('\n', sent[10240]);
    uint32_t size = uint32_t(sent.size());
    std::vector<std::string> script = {kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"",
                                       "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done"};
    script.push_back("C: 3 UID fetch 5 (UID RFC822.SIZE BODY[]<0.10240>)");
    script.push_back("S: * 1 FETCH (UID 5 RFC822.SIZE " + std::to_string(size) + " BODY[]<0> " +
                     Literal(sent.substr(0, 10240)) + ")\r\n3 OK");
    // The rest is 18241 - 10240 = 8001 bytes: the LF of the boundary and the 8000 bytes of tail.
    script.push_back("C: 4 UID fetch 5 (UID RFC822.SIZE BODY[]<10240." + std::to_string(size - 10240) + ">)");
    script.push_back("S: * 1 FETCH (UID 5 RFC822.SIZE " + std::to_string(size) + " BODY[]<10240> " +
                     Literal(sent.substr(10240)) + ")\r\n4 OK");
    script.push_back("X");
    Session s(script);
    RunDisplayFetch(s, size);
    EXPECT_TRUE(s.messages->body == shown) << s.messages->body.size() << " vs " << shown.size();
    EXPECT_TRUE(s.journal.Has("end-write 5 read"));
  }
}

// A literal cut by a hang-up never ends as a whole message.
TEST(ImapSelectedState, AMessageCutByAHangUpIsAborted) {
  // The literal promises 900 bytes and the connection ends after the first few. The stream must be
  // told of an abort, and neither "end-write" nor "content-modified 0" may appear, since those
  // mark a message as whole.
  Session s({kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"", "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done",
             "C: 3 UID fetch 5 (UID RFC822.SIZE BODY[])", "S: * 1 FETCH (UID 5 RFC822.SIZE 900 BODY[] {900}\r\nabc",
             "X"});
  s.messages->size = 900;
  auto url = s.NewUrl(0x10000018, "INBOX", "5");
  s.RunUrl(url);
  s.Stop();
  EXPECT_TRUE(s.journal.Has("abort-write"));
  EXPECT_FALSE(s.journal.Has("content-modified 0"));
  EXPECT_FALSE(s.journal.Has("end-write"));
}

// A STORE of no message, or of flags the folder cannot set, sends nothing.
TEST(ImapSelectedState, StoreSendsOnlyWhatCanBeSet) {
  // PERMANENTFLAGS allows \Seen and \Deleted here. Three store URLs run but only one STORE is
  // scripted, as tag 3, so if either of the first two sent anything the tags would no longer
  // match.
  Session s({kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"",
             "S: * 1 EXISTS\r\n* OK [PERMANENTFLAGS (\\Seen \\Deleted)] f\r\n2 OK [READ-WRITE] done",
             "C: 3 uid store 5 +Flags (\\Seen)", "S: 3 OK", "X"});
  // An empty id list: the flag itself could be set, but there is no message to set it on.
  auto none = s.NewUrl(0x1000001d, "INBOX", "");
  none->flags = kImapMsgSeen;
  s.RunUrl(none);
  auto unsettable = s.NewUrl(0x1000001d, "INBOX", "5");
  unsettable->flags = kImapMsgFlagged;
  s.RunUrl(unsettable);
  auto seen = s.NewUrl(0x1000001d, "INBOX", "5");
  // Flagged is filtered out and Seen remains, so a partly settable request still goes out with
  // what is left.
  seen->flags = kImapMsgSeen | kImapMsgFlagged;
  s.RunUrl(seen);
  auto last = s.NewUrl(0x10000003, "INBOX");
  s.RunUrl(last);
  s.Stop();
  EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
}

// After "\Deleted" was stored, the next folder's SELECT comes without a
// CLOSE under delete model 0 (the mark stays the user's), with one under
// the models that hide deleted mail; the end follows the same rule.
TEST(ImapSelectedState, CloseOnlyUnderTheModelsThatHideDeletedMail) {
  // Under model 0 the tags run: 3 store, 4 select, 5 logout. Under models 1 and 2 they run: 3
  // store, 4 close, 5 select, 6 close, 7 logout.
  for (int32_t model : {0, 1, 2}) {
    SCOPED_TRACE(model);
    std::vector<std::string> script = {kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"",
                                       "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done",
                                       "C: 3 uid store 5 +FLAGS (\\Deleted)", "S: 3 OK"};
    // Holds the tag of the next command the script expects. It moves on only when a line is added,
    // so one script builder serves both forms.
    int tag = 4;
    if (model != 0) {
      script.push_back("C: 4 close");
      script.push_back("S: 4 OK");
      tag = 5;
    }
    script.push_back("C: " + std::to_string(tag) + " select \"Other\"");
    script.push_back("S: * 0 EXISTS\r\n" + std::to_string(tag) + " OK [READ-WRITE] done");
    ++tag;
    // The second CLOSE comes although nothing was deleted in "Other": under these models the
    // delete model decides it, not whether a message was marked in this folder.
    if (model != 0) {
      script.push_back("C: " + std::to_string(tag) + " close");
      script.push_back("S: " + std::to_string(tag) + " OK");
      ++tag;
    }
    script.push_back("C: " + std::to_string(tag) + " logout");
    script.push_back("S: * BYE\r\n" + std::to_string(tag) + " OK");
    Session s(script, model);
    auto del = s.NewUrl(0x1000001b, "INBOX", "5");
    s.RunUrl(del);
    auto other = s.NewUrl(0x10000003, "Other");
    s.RunUrl(other);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    // The folder is told of the deletion under every model, whether or not a CLOSE follows.
    EXPECT_TRUE(s.journal.Has("deleted INBOX 5"));
  }
}

// The offset is the one of the message's date, in English month names.
TEST(ImapSelectedState, AppendDatesCarryTheOffsetOfTheirDay) {
  // Without the zone files the C library falls back to UTC for such a name, and each row would
  // fail for reasons outside the code under test.
  if (access("/usr/share/zoneinfo/America/New_York", R_OK) != 0) {
    GTEST_SKIP() << "needs the Debian package tzdata";
  }
  const char* saved = getenv("TZ");
  // A copy, because the pointer from getenv() may no longer be valid once setenv() changes the
  // variable.
  std::string savedTz = saved ? saved : "";
  // 1800000000 is 15 January 2027, 08:00 UTC, and 200 days earlier is 29 June 2026 at the same
  // hour. New York gives 03:00 with -0500 in winter and 04:00 with -0400 in summer, so an offset
  // taken from today instead of from the message's date fails at least one row.
  struct Case {
    const char* tz;
    int64_t utcSeconds;
    const char* expected;
  } cases[] = {
      {"America/New_York", 1800000000 - 86400 * 200, "29-Jun-2026 04:00:00 -0400"},
      {"America/New_York", 1800000000, "15-Jan-2027 03:00:00 -0500"},
      {"Europe/Berlin", 1800000000, "15-Jan-2027 09:00:00 +0100"},
      {"Europe/Berlin", 1800000000 - 86400 * 200, "29-Jun-2026 10:00:00 +0200"},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    // The function takes microseconds, hence the factor of a million.
    EXPECT_EQ(c.expected, nsImapAppendDate(c.utcSeconds * 1000000)) << c.tz;
  }
  // The time zone belongs to the whole process, so it is put back for the tests that follow. A
  // variable that was not set is removed again, since an empty TZ is not the same as none.
  if (saved) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// The common start of the IDLE tests: aExists messages with UIDs 1 to aExists, then IDLE as tag 4,
// answered by the continuation. IDLE is offered only in the login answer. Callers add what
// follows, beginning with the DONE that ends tag 4, and must set useIdle on the server object
// before they run the URL.
std::vector<std::string> SelectedAndIdle(uint32_t aExists) {
  std::string n = std::to_string(aExists);
  std::string fetches;
  for (uint32_t i = 1; i <= aExists; ++i) fetches += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) + " FLAGS ())\r\n";
  return {kGreeting, kLogin, "S: 1 OK [CAPABILITY IMAP4rev1 IDLE] in", "C: 2 select \"INBOX\"",
          "S: * " + n + " EXISTS\r\n2 OK [READ-WRITE] done", "C: 3 UID fetch 1:* (FLAGS)", "S: " + fetches + "3 OK",
          "C: 4 IDLE", "S: + idling"};
}

// Many untagged lines that come together are all read before the folder
// hears of them, once.
TEST(ImapIdle, ABurstOfNewsReachesTheFolderOnce) {
  // Ten thousand untagged lines and then the one that matters: EXISTS goes from 1 to 2. The lines
  // are joined into a single server step so that they arrive as a burst, and the script step
  // supplies the last line end.
  std::string burst;
  for (int i = 0; i < 10000; ++i) burst += "* " + std::to_string(i % 50 + 1) + " RECENT\r\n";
  burst += "* 2 EXISTS";
  auto script = SelectedAndIdle(1);
  // The pause puts the burst after the engine has gone into IDLE, not right behind the
  // continuation.
  script.push_back("WAIT 300");
  script.push_back("S: " + burst);
  script.push_back("C: DONE");
  script.push_back("S: 4 OK idle done");
  script.push_back("C: 5 logout");
  script.push_back("S: * BYE\r\n5 OK");
  Session s(script);
  s.server->useIdle = true;
  auto url = s.NewUrl(0x10000002);
  s.RunUrl(url);
  // Waits for the first call only. The count is checked after the further wait and Stop(), so a
  // second call would be seen.
  SpinUntil([&] { return s.folder->idleNews > 0; }, 10);
  // Time for a second call, were one to come.
  SpinUntil([] { return false; }, 2);
  s.Stop();
  EXPECT_EQ(1, s.folder->idleNews);
  EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
}

// A quiet IDLE is renewed after 25 minutes of the platform clock.
TEST(ImapIdle, RenewedEveryTwentyFiveMinutes) {
  auto script = SelectedAndIdle(1);
  // The first DONE and IDLE pair is the renewal, which takes a new tag, 5. The second DONE comes
  // from stopping the engine, which must leave IDLE before it can send its logout.
  for (const char* step : {"C: DONE", "S: 4 OK idle done", "C: 5 IDLE", "S: + idling again", "C: DONE",
                           "S: 5 OK idle done", "C: 6 logout", "S: * BYE\r\n6 OK"}) {
    script.push_back(step);
  }
  // Frozen before the session exists, so the engine's IDLE starts at a known time and only the two
  // advances below move it. The inner block destroys the session before the clock is thawed.
  TW_FreezeClock();
  {
    Session s(script);
    s.server->useIdle = true;
    auto url = s.NewUrl(0x10000002);
    s.RunUrl(url);
    // Real time for the engine to reach IDLE. If the clock were advanced earlier, the 24 minutes
    // would pass before the IDLE began and would not count towards it.
    SpinUntil([] { return false; }, 1);
    TW_AdvanceClock(24 * 60 * 1000);
    SpinUntil([] { return false; }, 2);
    // At 24 minutes nothing may have been sent. The extra minute below makes 25 and must bring the
    // renewal, so the limit is tested from both sides.
    EXPECT_EQ(std::string::npos, s.srv.Received().find("DONE")) << "renewed too early";
    TW_AdvanceClock(60 * 1000);
    SpinUntil([&] { return s.srv.Received().find("5 IDLE") != std::string::npos; }, 10);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
  }
  TW_ThawClock();
}

// A DONE the server never answers ends the connection within the read
// time-out; nothing more is sent on it.
TEST(ImapIdle, AnUnansweredDoneDropsTheConnection) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  // Shortens the read time-out so the test need not wait for the normal one. The value is cached,
  // so the cache has to be dropped after the pref is set and again after it is cleared, or later
  // tests would run with the short time-out.
  prefs->SetIntPref("mailnews.tcptimeout", 1);
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
  auto script = SelectedAndIdle(1);
  script.push_back("C: DONE");
  // The server stays connected and silent for longer than the time-out, so the end of the
  // connection has to come from the engine and not from a server that hangs up.
  script.push_back("WAIT 4000");
  TW_FreezeClock();
  {
    Session s(script);
    s.server->useIdle = true;
    auto url = s.NewUrl(0x10000002);
    s.RunUrl(url);
    SpinUntil([] { return false; }, 1);
    // Reaches the renewal time in one step, which makes the engine send the DONE that gets no
    // answer.
    TW_AdvanceClock(25 * 60 * 1000);
    SpinUntil([&] { return s.protocol->ThreadEnded(); }, 10);
    EXPECT_TRUE(s.protocol->ThreadEnded());
    s.Stop();
    // With its DONE unanswered the connection is still inside IDLE, so a logout would not be read
    // as a command.
    EXPECT_EQ(std::string::npos, s.srv.Received().find("logout"));
  }
  TW_ThawClock();
  prefs->ClearUserPref("mailnews.tcptimeout");
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
}

// An empty message is a literal of no bytes.
TEST(ImapSelectedState, AppendOfAnEmptyFileSendsAnEmptyLiteral) {
  // mkstemp() writes the final name over the X's, so it needs the string's own writable buffer.
  // The same string then names the file for the URL and for unlink().
  std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/imapsel-empty-XXXXXX";
  int fd = mkstemp(path.data());
  ASSERT_LE(0, fd);
  close(fd);
  // The empty "C: " line is the line end that closes the APPEND after a literal of no bytes.
  // Without it the server would go on waiting for the rest of the command.
  Session s({kGreeting, kLogin, kLoggedIn, "C: 2 append \"Drafts\" {0}", "S: + go", "C: ",
             "S: 2 OK [APPENDUID 9 44] done", "X"});
  auto url = s.NewUrl(15, "Drafts");
  nsCOMPtr<nsILocalFile> file;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file)));
  url->file = file;
  // With state 0 the scripts go from login straight to the command, with no SELECT in between. The
  // APPEND therefore has tag 2.
  url->state = 0;
  s.RunUrl(url);
  s.Stop();
  unlink(path.c_str());
  EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
  // APPENDUID carries the UID validity first and then the UID, so 44 and not 9 must reach the
  // sink.
  EXPECT_TRUE(s.journal.Has("append-uid 44"));
}

// Keywords go out only as atoms; an empty list sends nothing.
TEST(ImapSelectedState, KeywordsThatAreNoAtomsAreSkipped) {
  EXPECT_TRUE(nsImapIsKeywordAtom("$label1"));
  EXPECT_TRUE(nsImapIsKeywordAtom("Junk"));
  // The empty string, a space, brackets, quotes, wildcards, a backslash and 8-bit bytes each rule
  // a keyword out. "\\Seen" is refused for its backslash: system flags cannot be passed in as
  // keywords.
  for (const char* bad : {"", "a b", "a)", "(a", "\\Seen", "a\"b", "x*", "%", "a{3}", "caf\xc3\xa9", "a]"}) {
    EXPECT_FALSE(nsImapIsKeywordAtom(bad)) << bad;
  }
  Session s({kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"", "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done",
             "C: 3 uid store 5 +FLAGS ($good Work)", "S: 3 OK", "X"});
  auto url = s.NewUrl(0x10000037, "INBOX", "5");
  // Four names separated by spaces, of which two are atoms. The others are skipped one by one, so
  // the command becomes ($good Work) and \Deleted cannot get in this way.
  url->addKeywords = "$good bad) Work \\Deleted";
  url->subtractKeywords = "(also bad";
  s.RunUrl(url);
  s.Stop();
  EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
}

// Without UIDPLUS a replaced draft is found again by its Message-ID,
// which goes out quoted; one that cannot be quoted is not searched for.
TEST(ImapSelectedState, TheDraftsMessageIdIsQuotedInTheSearch) {
  struct Case {
    const char* id;
    const char* search;  // null: no search
  } cases[] = {
      {"<a@b>", "C: 5 uid search undeleted header Message-ID \"<a@b>\""},
      {"<a\"b\\c@d>", "C: 5 uid search undeleted header Message-ID \"<a\\\"b\\\\c@d>\""},
      {"<a@b>\r\nX", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/imapsel-draft-XXXXXX";
    int fd = mkstemp(path.data());
    ASSERT_LE(0, fd);
    ASSERT_EQ(3, write(fd, "x\r\n", 3));
    close(fd);
    // kGreeting and kLoggedIn are not used because they offer UIDPLUS. The tagged OK to the APPEND
    // carries no UID here, so the search is the only source of one.
    std::vector<std::string> full = {"S: * OK [CAPABILITY IMAP4rev1] hi", kLogin, "S: 1 OK [CAPABILITY IMAP4rev1] in",
                                     "C: 2 select \"Drafts\"", "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done",
                                     "C: 3 append \"Drafts\" {3}", "S: + go", "C: x", "C: ", "S: 3 OK done"};
    // The noop takes tag 4 and the search tag 5. The hit, 77, is then reported the way an
    // APPENDUID would be.
    if (c.search) {
      full.push_back("C: 4 noop");
      full.push_back("S: 4 OK");
      full.push_back(c.search);
      full.push_back("S: * SEARCH 77\r\n5 OK");
    }
    full.push_back("X");
    Session s(full);
    // The id comes from the folder, not from the file, whose only content is "x".
    s.folder->messageId = c.id;
    auto url = s.NewUrl(0x10000028, "Drafts");
    nsCOMPtr<nsILocalFile> file;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file)));
    url->file = file;
    s.RunUrl(url);
    s.Stop();
    unlink(path.c_str());
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    // Ties the two together: a UID is reported exactly in the rows that search.
    EXPECT_EQ(c.search != nullptr, s.journal.Has("append-uid 77"));
  }
}

// Each UID asked for is taken once; one not asked for, or again, is not.
TEST(ImapSelectedState, HeaderUidsAreTakenOnceAndOnlyWhenAskedFor) {
  std::vector<uint32_t> ranges;
  for (uint32_t uid = 10; uid <= 20; ++uid) ranges.push_back(uid);
  // UIDs this high do not fit a signed 32-bit number, so the second range catches a comparison or
  // conversion that treats them as signed.
  for (uint32_t uid = 4000000000u; uid <= 4000000003u; ++uid) ranges.push_back(uid);
  struct Case {
    const char* name;
    std::vector<uint32_t> asked;
    // The deliveries run in order against one tally, so the same UID can be expected as true first
    // and false later, as 15 is in the first row.
    std::vector<std::pair<uint32_t, bool>> deliveries;
  } cases[] = {
      {"ranges", ranges,
       {{10, true}, {20, true}, {15, true}, {9, false}, {21, false}, {4000000003u, true}, {3999999999u, false},
        {4000000004u, false}, {15, false}, {10, false}}},
      {"asked out of order and twice", {7, 3, 7, 5, 3}, {{5, true}, {3, true}, {7, true}, {7, false}, {4, false}, {6, false}}},
      {"one", {1}, {{0, false}, {2, false}, {1, true}, {1, false}}},
      {"none", {}, {{1, false}, {0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsImapHeaderUidTally tally;
    tally.Ask({99});
    EXPECT_TRUE(tally.Deliver(99));
    // A new download forgets the last one's.
    tally.Ask(c.asked);
    for (auto [uid, taken] : c.deliveries) EXPECT_EQ(taken, tally.Deliver(uid)) << uid;
    EXPECT_FALSE(tally.Deliver(99));
    tally.Clear();
    // After Clear() the same list is refused throughout, including UIDs that had been asked for.
    for (auto [uid, taken] : c.deliveries) EXPECT_FALSE(tally.Deliver(uid)) << uid;
  }
}

// A FETCH the parser refuses (past EXISTS) brings no header, and an
// expunge during the download loses none of the others.
TEST(ImapSelectedState, RefusedFetchesBringNoHeader) {
  std::string h = "From: a@b\r\n\r\n";
  Session s({kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"", "S: * 2 EXISTS\r\n2 OK [READ-WRITE] done",
             "C: 3 UID fetch 1:* (FLAGS)", "S: * 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (UID 2 FLAGS ())\r\n3 OK",
             HeaderFetch("1:2"),
             "S: " + HeaderResponse(3, 1, h) + "\r\n* 1 EXPUNGE\r\n" + HeaderResponse(1, 2, h) + "\r\n4 OK", "X"});
  s.folder->wanted = {1, 2};
  auto url = s.NewUrl(0x10000002);
  s.RunUrl(url);
  s.Stop();
  EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
  // The header is 13 bytes long, so the one expected entry is "headers 2/500/13".
  EXPECT_EQ("headers 2/500/" + std::to_string(h.size()), Find(s.journal.lines, "headers"));
}

// A move to another server only fetches: the folder deletes the
// originals once the copies are stored.
TEST(ImapSelectedState, AMoveToAnotherServerLeavesTheSourceAlone) {
  std::string body = "Subject: m\r\n\r\nx\r\n";
  Session s({kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"", "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done",
             "C: 3 UID fetch 5 (UID RFC822.SIZE BODY.PEEK[])",
             "S: * 1 FETCH (UID 5 RFC822.SIZE " + std::to_string(body.size()) + " BODY[] {" +
                 std::to_string(body.size()) + "}\r\n" + body + ")\r\n3 OK",
             "C: 4 logout", "S: * BYE\r\n4 OK"});
  s.messages->size = uint32_t(body.size());
  auto url = s.NewUrl(0x10000023, "INBOX", "5");
  s.RunUrl(url);
  s.Stop();
  EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
  // Searching all that the server received also catches a STORE or EXPUNGE sent in some other
  // place or spelling than the script foresees, as long as it is in lower case like the engine's
  // own commands.
  EXPECT_EQ(std::string::npos, s.srv.Received().find("store"));
  EXPECT_EQ(std::string::npos, s.srv.Received().find("expunge"));
  EXPECT_TRUE(s.messages->body == body);
}

// The new-mail check: more messages than the flag state knows means new
// mail once their flags came.
TEST(ImapSelectedState, TheNewMailCheckTable) {
  struct Case {
    const char* name;
    std::vector<std::string> tail;
    const char* biff;
  } cases[] = {
      // The login already said "none": no change, nothing to tell.
      {"nothing new", {"C: 4 check", "S: 4 OK"}, ""},
      {"one more", {"C: 4 check", "S: * 2 EXISTS\r\n4 OK", "C: 5 fetch 2:* (FLAGS)",
                    "S: * 2 FETCH (FLAGS () UID 8)\r\n5 OK"}, "biff 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> script = {kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"",
                                       "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done", "C: 3 UID fetch 1:* (FLAGS)",
                                       "S: * 1 FETCH (UID 4 FLAGS ())\r\n3 OK"};
    script.insert(script.end(), c.tail.begin(), c.tail.end());
    script.push_back("X");
    Session s(script);
    auto select = s.NewUrl(0x10000002);
    s.RunUrl(select);
    // Drops what login and select journaled. Otherwise Find() would give back the login's "biff 1"
    // and the first row could never see an empty result.
    s.journal.lines.clear();
    auto biff = s.NewUrl(0x10000026);
    s.RunUrl(biff);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    EXPECT_EQ(c.biff, Find(s.journal.lines, "biff"));
  }
}

// With parts on demand a large message comes from its BODYSTRUCTURE: the
// text part whole, the attachment as a filler naming its part, and the
// display learns the message is not the server's whole.
TEST(ImapSelectedState, PartsOnDemandShowTheTextAndNameTheAttachment) {
  // The header and the two MIME headers each end in a blank line, so the pieces can be joined as
  // they are. The text is 7 bytes, the size the BODYSTRUCTURE gives for part 1.
  std::string header = "Subject: parts\r\nContent-Type: multipart/mixed; boundary=\"xx\"\r\n\r\n";
  std::string mime1 = "Content-Type: text/plain\r\n\r\n", text = "hello\r\n";
  std::string mime2 = "Content-Type: application/octet-stream; name=\"a.bin\"\r\n\r\n";
  // The BODYSTRUCTURE comes first because the engine chooses from it what to fetch: the message
  // header, the MIME header and content of part 1, and only the MIME header of part 2. The 400000
  // bytes of the attachment are never asked for.
  Session s({kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"", "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done",
             "C: 3 UID fetch 5 (BODYSTRUCTURE)",
             "S: * 1 FETCH (UID 5 BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"us-ascii\") NIL NIL \"7BIT\" 7 1 "
             "NIL NIL NIL)(\"APPLICATION\" \"OCTET-STREAM\" (\"NAME\" \"a.bin\") NIL NIL \"BASE64\" 400000 NIL NIL "
             "NIL) \"MIXED\" (\"BOUNDARY\" \"xx\") NIL NIL))\r\n3 OK",
             "C: 4 UID fetch 5 (BODY[HEADER])", "S: * 1 FETCH (UID 5 BODY[HEADER] " + Literal(header) + ")\r\n4 OK",
             "C: 5 UID fetch 5 (BODY[1.MIME])", "S: * 1 FETCH (UID 5 BODY[1.MIME] " + Literal(mime1) + ")\r\n5 OK",
             "C: 6 UID fetch 5 (BODY.PEEK[1])", "S: * 1 FETCH (UID 5 BODY[1] " + Literal(text) + ")\r\n6 OK",
             "C: 7 UID fetch 5 (BODY[2.MIME])", "S: * 1 FETCH (UID 5 BODY[2.MIME] " + Literal(mime2) + ")\r\n7 OK",
             "X"});
  // This and the size are set before the URL runs. With attachments not shown inline, part 2 is
  // left on the server and the message is put together from its parts.
  s.serverSink->showInline = false;
  s.messages->size = 500000;
  auto url = s.NewUrl(0x10000018, "INBOX", "5");
  url->partsOnDemand = true;
  s.RunUrl(url);
  s.Stop();
  EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
  const std::string& body = s.messages->body;
  EXPECT_EQ(0u, body.find(header)) << body;
  EXPECT_NE(std::string::npos, body.find(mime1 + text)) << body;
  // Checks that the three pieces stand together: the line naming part 2, that part's own MIME
  // header, and the filler where its content would be.
  EXPECT_NE(std::string::npos, body.find("X-Divovid-IMAP-Part: 2\r\n" + mime2 + nsIMAPBodyShell::kFiller)) << body;
  EXPECT_TRUE(s.journal.Has("end-write 5"));
  // The marker differs from the "content-modified 0" of a whole message, so what was put together
  // here is not taken for the server's full text.
  EXPECT_EQ(nsImapContentModifiedTypes::IMAP_CONTENT_MODIFIED_VIEW_AS_LINKS, url->contentModified);
}

// With "mail.imap.use_envelope_cmd" the ENVELOPE's fields lead the
// header the folder parses.
TEST(ImapSelectedState, TheEnvelopeFormLeadsTheHeaderWithItsFields) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  prefs->SetBoolPref("mail.imap.use_envelope_cmd", PR_TRUE);
  // The engine caches this pref, so the cache is dropped before the session is built, and once
  // more after the pref is cleared so that later tests get the default form.
  nsImapProtocol::ForgetStaticsForTesting();
  {
    std::string rest = "Content-Type: text/plain\r\n\r\n";
    Session s({kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"", "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done",
               "C: 3 UID fetch 1:* (FLAGS)", "S: * 1 FETCH (UID 5 FLAGS ())\r\n3 OK",
               "C: 4 UID fetch 5 (UID RFC822.SIZE FLAGS ENVELOPE BODY.PEEK[HEADER.FIELDS (Priority X-Priority "
               "References Newsgroups In-Reply-To Content-Type)])",
               "S: * 1 FETCH (UID 5 RFC822.SIZE 900 FLAGS () ENVELOPE (\"Fri, 1 Jan 2027 10:00:00 +0000\" \"hi\" "
               "((\"Ann\" NIL \"ann\" \"example.org\")) NIL NIL ((NIL NIL \"bob\" \"example.org\")) NIL NIL NIL "
               "\"<m5@example.org>\") BODY[HEADER.FIELDS (CONTENT-TYPE)] " + Literal(rest) + ")\r\n4 OK",
               "X"});
    s.folder->wanted = {5};
    auto url = s.NewUrl(0x10000002);
    s.RunUrl(url);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    ASSERT_EQ(1u, s.folder->headers.size());
    const std::string& h = s.folder->headers[0];
    EXPECT_EQ(0u, h.find("Date: Fri, 1 Jan 2027 10:00:00 +0000\r\nSubject: hi\r\n")) << "[" << h << "]";
    // The fetched fields follow the Message-id line directly, and their blank line ends the whole
    // header. A blank line between the two parts would cut the header short.
    EXPECT_NE(std::string::npos, h.find("Message-id: <m5@example.org>\r\n" + rest)) << h;
  }
  prefs->ClearUserPref("mail.imap.use_envelope_cmd");
  nsImapProtocol::ForgetStaticsForTesting();
}

// What the server offers and says shapes the commands; what the folder
// may not do is not sent.
TEST(ImapSelectedState, ServerFormsAndStopsTable) {
  std::string body = Body(20000);
  std::string data = "{20000}\r\n" + body;
  // The tail holds "C: " and "S: " lines in pairs, so half its size is the number of commands
  // between SELECT and logout. An empty tail means the logout must follow at once, as tag 3.
  struct Case {
    const char* name;
    std::string caps;
    std::string selectAnswer;
    nsImapAction action;
    int32_t folderValidity;
    std::vector<std::string> tail;
  } cases[] = {
      {"no IMAP4rev1: RFC822 and no chunks", "IMAP4", "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done", 0x10000018, -1,
       {"C: 3 UID fetch 5 (UID RFC822.SIZE RFC822)",
        "S: * 1 FETCH (UID 5 RFC822.SIZE 20000 RFC822 " + data + ")\r\n3 OK"}},
      {"XSENDER", "IMAP4rev1 XSENDER", "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done", 0x10000036, -1,
       {"C: 3 UID fetch 5 (XSENDER UID RFC822.SIZE BODY.PEEK[]<0.10240>)",
        "S: * 1 FETCH (UID 5 RFC822.SIZE 20000 BODY[]<0> {10240}\r\n" + body.substr(0, 10240) + ")\r\n3 OK",
        "C: 4 UID fetch 5 (XSENDER UID RFC822.SIZE BODY.PEEK[]<10240.9760>)",
        "S: * 1 FETCH (UID 5 RFC822.SIZE 20000 BODY[]<10240> {9760}\r\n" + body.substr(10240) + ")\r\n4 OK"}},
      {"read-only folder: no STORE", "IMAP4rev1", "S: * 1 EXISTS\r\n2 OK [READ-ONLY] done", 0x1000001b, -1, {}},
      {"UID validity changed: nothing more", "IMAP4rev1",
       "S: * 1 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n2 OK [READ-WRITE] done", 0x10000018, 5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> script = {"S: * OK [CAPABILITY " + c.caps + "] hi", kLogin,
                                       "S: 1 OK [CAPABILITY " + c.caps + "] in", "C: 2 select \"INBOX\"",
                                       c.selectAnswer};
    script.insert(script.end(), c.tail.begin(), c.tail.end());
    script.push_back("C: " + std::to_string(3 + c.tail.size() / 2) + " logout");
    script.push_back("S: * BYE\r\n" + std::to_string(3 + c.tail.size() / 2) + " OK");
    Session s(script);
    s.messages->size = 20000;
    s.folder->uidValidity = c.folderValidity;
    auto url = s.NewUrl(c.action, "INBOX", "5");
    s.RunUrl(url);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    // The rows that stop early deliver no message, so there is no body to compare.
    if (!c.tail.empty()) {
      EXPECT_TRUE(s.messages->body == body) << s.messages->body.size();
    }
  }
}

// With LITERAL+ the message follows its APPEND at once.
TEST(ImapSelectedState, AppendWithLiteralPlusWaitsForNothing) {
  std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/imapsel-lplus-XXXXXX";
  int fd = mkstemp(path.data());
  ASSERT_LE(0, fd);
  // Large enough that the message is unlikely to go out in one small write. With its line end it
  // is 40002 bytes, so the command announces {40002+}.
  std::string message(40000, 'm');
  message += "\r\n";
  ASSERT_EQ(ssize_t(message.size()), write(fd, message.data(), message.size()));
  close(fd);
  Session s({"S: * OK [CAPABILITY IMAP4rev1 LITERAL+] hi", kLogin, "S: 1 OK [CAPABILITY IMAP4rev1 LITERAL+] in",
             "C: 2 append \"Sent\" (\\Seen) {" + std::to_string(message.size()) + "+}",
             "READ " + std::to_string(message.size() + 2), "S: 2 OK done", "X"});
  auto url = s.NewUrl(15, "Sent");
  url->state = 0;
  url->flags = kImapMsgSeen;
  nsCOMPtr<nsILocalFile> file;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file)));
  url->file = file;
  s.RunUrl(url);
  s.Stop();
  unlink(path.c_str());
  EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
  // The message must be followed directly by the closing line end, which shows that none of it was
  // lost or changed on the way.
  EXPECT_NE(std::string::npos, s.srv.Received().find(message + "\r\n"));
}


// Criteria go out in lines cut at the adapter's literals; CR, LF, NUL,
// "{" and 8-bit bytes pass nowhere else.
TEST(ImapSearch, CriteriaAreCutAtTheirLiteralsOnly) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the "e"
  // would become part of it. The word is 7 bytes long, which is the count used in the rows below.
  const std::string kUmlauts = "Gr\xc3\xbc\xc3\x9f" "e";
  struct Case {
    std::string criteria;
    // Each entry is one line to send, without its line end. The cut comes after a literal's count,
    // so the literal's bytes open the next line, with the text behind them on that same line.
    std::vector<std::string> lines;  // empty: refused
  } cases[] = {
      {"SEARCH UNDELETED SUBJECT \"foo\"", {"SEARCH UNDELETED SUBJECT \"foo\""}},
      {"SEARCH UNDELETED SUBJECT \"{3}\\\" x\"", {"SEARCH UNDELETED SUBJECT \"{3}\\\" x\""}},
      {"SEARCH CHARSET UTF-8 UNDELETED SUBJECT {7}\r\n" + kUmlauts,
       {"SEARCH CHARSET UTF-8 UNDELETED SUBJECT {7}", kUmlauts}},
      {"SEARCH UNDELETED (OR SUBJECT {7}\r\n" + kUmlauts + " FROM {3}\r\na\nb)",
       {"SEARCH UNDELETED (OR SUBJECT {7}", kUmlauts + " FROM {3}", "a\nb)"}},
      {"SEARCH UNDELETED BODY {0}\r\n", {"SEARCH UNDELETED BODY {0}", ""}},
      {"SEARCH SUBJECT x\r\nA2 LOGOUT", {}},
      {"SEARCH SUBJECT x\nA2 LOGOUT", {}},
      {"SEARCH SUBJECT \"a\r\nb\"", {}},
      {"SEARCH SUBJECT {3}\r\nab", {}},
      {"SEARCH SUBJECT {3}", {}},
      {"SEARCH SUBJECT {3}x\r\nabc", {}},
      {"SEARCH SUBJECT{3}\r\nabc", {}},
      {"SEARCH SUBJECT {3+}\r\nabc", {}},
      {"SEARCH SUBJECT {}\r\n", {}},
      {"SEARCH SUBJECT {4294967296}\r\nabc", {}},
      {"SEARCH SUBJECT {1234567890}\r\nabc", {}},
      {std::string("SEARCH SUBJECT {3}\r\na\0b", 23), {}},
      {std::string("SEARCH SUBJECT a\0b", 18), {}},
      {"SEARCH SUBJECT caf\xc3\xa9", {}},
      {"SEARCH SUBJECT \"open", {}},
      {"SEARCH SUBJECT \"a\\b\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criteria);
    // Starts with stale content, so a refusal must also empty the vector: refused rows expect no
    // lines at all.
    std::vector<std::string> lines = {"left over"};
    EXPECT_EQ(!c.lines.empty(), SplitSearchCommand(c.criteria, lines));
    EXPECT_EQ(c.lines, lines);
  }
}

// A search URL keeps the adapter's literals whole, a ">" in their bytes
// included, and refuses any other line end.
TEST(ImapSearch, TheUrlKeepsLiteralsAndRefusesOtherLineEnds) {
  // ">" separates the parts of such a URL, so the criteria have to be taken as the whole
  // remainder. In the second row the literal's 4 bytes are the two of the escaped letter, ">" and
  // "x".
  struct Case {
    const char* path;
    const char* criteria;  // null: the URL is invalid
  } cases[] = {
      {"search>UID>/INBOX>SEARCH UNDELETED SUBJECT \"a>b\"", "SEARCH UNDELETED SUBJECT \"a>b\""},
      {"search>UID>/INBOX>SEARCH CHARSET UTF-8 SUBJECT {4}%0D%0A%C3%A9>x FROM \"y\"",
       "SEARCH CHARSET UTF-8 SUBJECT {4}\r\n\xc3\xa9>x FROM \"y\""},
      {"search>UID>/INBOX>SEARCH SUBJECT x%0D%0Aa2 LOGOUT", nullptr},
      {"search>UID>/INBOX>SEARCH SUBJECT {9}%0D%0Aabc", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
    nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
    // SetSpec() succeeds for the refused rows too. The refusal shows only in GetValidUrl(), so a
    // caller has to ask for that before using the URL.
    ASSERT_EQ(NS_OK, uri->SetSpec(nsCString((std::string("imap://me@host:143/") + c.path).c_str())));
    PRBool valid = PR_FALSE;
    url->GetValidUrl(&valid);
    EXPECT_EQ(c.criteria != nullptr, bool(valid));
    if (!c.criteria) continue;
    char* criteria = nullptr;
    ASSERT_EQ(NS_OK, url->CreateSearchCriteriaString(&criteria));
    EXPECT_EQ(std::string(c.criteria), criteria);
    // The string was allocated for the caller, who has to free it.
    NS_Free(criteria);
  }
}

// A value sent as a literal follows the continuation, or at once with
// LITERAL+; a refusal instead of the continuation sends nothing more.
TEST(ImapSearch, LiteralsFollowTheContinuationOrGoAtOnce) {
  const std::string kUmlauts = "Gr\xc3\xbc\xc3\x9f" "e";
  // The criteria always carry the plain "{7}". The "+" seen in the LITERAL+ row is added by the
  // engine when the server offers it.
  const std::string criteria = "SEARCH CHARSET UTF-8 UNDELETED SUBJECT {7}\r\n" + kUmlauts + " FROM \"ann\"";
  struct Case {
    const char* name;
    std::string caps;
    std::vector<std::string> exchange;
    const char* hit;  // "": none
  } cases[] = {
      {"continuation", "IMAP4rev1",
       {"C: 3 uid SEARCH CHARSET UTF-8 UNDELETED SUBJECT {7}", "S: + go on", "C: " + kUmlauts + " FROM \"ann\"",
        "S: * SEARCH 4 9\r\n3 OK done"},
       "search-hit * SEARCH 4 9"},
      {"LITERAL+", "IMAP4rev1 LITERAL+",
       {"C: 3 uid SEARCH CHARSET UTF-8 UNDELETED SUBJECT {7+}", "C: " + kUmlauts + " FROM \"ann\"",
        "S: * SEARCH 9\r\n3 OK done"},
       "search-hit * SEARCH 9"},
      {"refused charset", "IMAP4rev1",
       {"C: 3 uid SEARCH CHARSET UTF-8 UNDELETED SUBJECT {7}", "S: 3 NO [BADCHARSET (US-ASCII)] no"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> script = {"S: * OK [CAPABILITY " + c.caps + "] hi", kLogin,
                                       "S: 1 OK [CAPABILITY " + c.caps + "] in", "C: 2 select \"INBOX\"",
                                       "S: * 12 EXISTS\r\n2 OK [READ-WRITE] done"};
    script.insert(script.end(), c.exchange.begin(), c.exchange.end());
    script.push_back("C: 4 logout");
    script.push_back("S: * BYE\r\n4 OK");
    Session s(script);
    auto url = s.NewUrl(0x1000001a);
    url->criteria = criteria;
    s.RunUrl(url);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    EXPECT_EQ(c.hit, Find(s.journal.lines, "search-hit"));
  }
}

// Criteria that are no search, or that would smuggle a line, never reach
// the server.
TEST(ImapSearch, CriteriaThatAreNoSearchAreNotSent) {
  // A wrong command, a valid start with a second line behind it, a word that merely begins with
  // "SEARCH", and nothing at all. The logout keeps tag 3 in each, so none of them uses up a tag.
  for (const char* criteria : {"STORE 1:* +FLAGS (\\Deleted)", "SEARCH SUBJECT x\r\n5 DELETE \"INBOX\"",
                               "SEARCHX ALL", ""}) {
    SCOPED_TRACE(criteria);
    Session s({kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"", "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done",
               "C: 3 logout", "S: * BYE\r\n3 OK"});
    auto url = s.NewUrl(0x1000001a);
    url->criteria = criteria;
    s.RunUrl(url);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    EXPECT_FALSE(s.journal.Has("search-hit"));
  }
}

// The provider form of a folder delete: every message goes, then the
// folder and its children; a folder that could not be emptied stays.
TEST(ImapSelectedState, DeleteFolderAndMessagesEmptiesThenDeletes) {
  // The STORE goes by sequence number, "1:*", and so covers the whole folder without its UIDs
  // being known.
  const std::vector<std::string> head = {kGreeting, kLogin, kLoggedIn, "C: 2 select \"Old\"",
                                         "S: * 2 EXISTS\r\n2 OK [READ-WRITE] done",
                                         "C: 3 store 1:* +FLAGS.SILENT (\\Deleted)"};
  struct Case {
    const char* name;
    std::vector<std::string> tail;
    bool deleted;
  } cases[] = {
      {"emptied",
       {"S: 3 OK", "C: 4 expunge", "S: * 1 EXPUNGE\r\n* 1 EXPUNGE\r\n4 OK", "C: 5 close", "S: 5 OK",
        "C: 6 list \"\" \"Old/*\"", "S: * LIST () \"/\" Old/Sub\r\n6 OK", "C: 7 delete \"Old/Sub\"", "S: 7 OK",
        "C: 8 unsubscribe \"Old/Sub\"", "S: 8 NO not subscribed", "C: 9 delete \"Old\"", "S: 9 OK",
        "C: 10 unsubscribe \"Old\"", "S: 10 OK", "C: 11 logout", "S: * BYE\r\n11 OK"},
       true},
      {"store refused", {"S: 3 NO [OVERQUOTA] no", "C: 4 logout", "S: * BYE\r\n4 OK"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> script = head;
    script.insert(script.end(), c.tail.begin(), c.tail.end());
    Session s(script);
    auto url = s.NewUrl(0x10000033, "Old");
    url->delimiter = '/';
    s.RunUrl(url);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    EXPECT_EQ(c.deleted, s.journal.Has("deleted Old all"));
    // Only the parent is reported to the server sink, although "Old/Sub" was deleted on the server
    // as well.
    EXPECT_EQ(c.deleted ? std::vector<std::string>{"deleted Old"} : std::vector<std::string>{},
              s.serverSink->mailboxes);
  }
}

// An attribute the parser does not know comes back to the URL as the
// server wrote it; one that is no atom is not asked for.
TEST(ImapSelectedState, ACustomAttributeReachesTheUrl) {
  // "(none)" is expected in three situations: the answer lacks the attribute, the server says NO,
  // or the name is no atom and no fetch is sent.
  struct Case {
    const char* attribute;
    std::vector<std::string> exchange;
    const char* result;
  } cases[] = {
      {"X-GM-LABELS",
       {"C: 3 UID fetch 5 (X-GM-LABELS)", "S: * 1 FETCH (UID 5 X-GM-LABELS (\\Inbox \"Work stuff\"))\r\n3 OK"},
       "(\\Inbox \"Work stuff\")"},
      {"x-gm-msgid", {"C: 3 UID fetch 5 (x-gm-msgid)", "S: * 1 FETCH (X-GM-MSGID 1278455344230334865 UID 5)\r\n3 OK"},
       "1278455344230334865"},
      {"X-GM-THRID", {"C: 3 UID fetch 5 (X-GM-THRID)", "S: * 1 FETCH (UID 5)\r\n3 OK"}, "(none)"},
      {"X-GM-MSGID", {"C: 3 UID fetch 5 (X-GM-MSGID)", "S: 3 NO unknown"}, "(none)"},
      {"BODY[] LOGOUT", {}, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    std::vector<std::string> script = {kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"",
                                       "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done"};
    script.insert(script.end(), c.exchange.begin(), c.exchange.end());
    std::string tag = std::to_string(3 + c.exchange.size() / 2);
    script.push_back("C: " + tag + " logout");
    script.push_back("S: * BYE\r\n" + tag + " OK");
    Session s(script);
    auto url = s.NewUrl(0x10000035, "INBOX", "5");
    url->customAttribute = c.attribute;
    s.RunUrl(url);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    EXPECT_EQ(c.result, url->customResult);
  }
}

// A select naming "-" ids undoes their deletion before the flags are
// fetched, "+" ids redo it; plain ids store nothing.
TEST(ImapSelectedState, ASelectReStoresWhatAnUndoNames) {
  // The sign stands once, before the whole id set, and is removed from the command: "-5:6" becomes
  // the set 5:6 with -FLAGS.
  struct Case {
    const char* ids;
    const char* store;  // null: none
  } cases[] = {
      {"-5:6", "C: 3 uid store 5:6 -FLAGS (\\Deleted)"},
      {"+7", "C: 3 uid store 7 +FLAGS (\\Deleted)"},
      {"5", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids);
    std::vector<std::string> script = {kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"",
                                       "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done"};
    // The flag fetch is tag 3, or tag 4 after a STORE. Its place behind the STORE matters: the
    // folder then learns the flags as they are after the undo.
    int tag = 3;
    if (c.store) {
      script.push_back(c.store);
      script.push_back("S: 3 OK");
      ++tag;
    }
    script.push_back("C: " + std::to_string(tag) + " UID fetch 1:* (FLAGS)");
    script.push_back("S: * 1 FETCH (UID 5 FLAGS ())\r\n" + std::to_string(tag) + " OK");
    script.push_back("X");
    Session s(script);
    auto url = s.NewUrl(0x10000002, "INBOX", c.ids);
    s.RunUrl(url);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    EXPECT_TRUE(s.journal.Has("update INBOX uids=5 exists=1 complete=1"));
  }
  // The URL lets the sign through for a select only.
  for (auto [path, valid] : {std::pair{"select>/INBOX>-5:6", true}, {"select>/INBOX>+7", true},
                             {"select>/INBOX>--5", false}, {"deletemsg>UID>/INBOX>-5", false}}) {
    SCOPED_TRACE(path);
    nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
    nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
    ASSERT_EQ(NS_OK, uri->SetSpec(nsCString((std::string("imap://me@host:143/") + path).c_str())));
    PRBool ok = PR_FALSE;
    url->GetValidUrl(&ok);
    EXPECT_EQ(valid, bool(ok));
  }
}

// Keeps the lines about rights and admin URLs in their order and drops the rest, so a test need
// not list each folder the discovery reports. rfind() with position 0 matches only at the start,
// so "refresh-rights " is not taken for "rights ".
std::vector<std::string> Picked(const std::vector<std::string>& aLines) {
  std::vector<std::string> out;
  for (const auto& l : aLines) {
    if (l.rfind("rights ", 0) == 0 || l.rfind("refresh-rights ", 0) == 0 || l.rfind("admin-url ", 0) == 0) {
      out.push_back(l);
    }
  }
  return out;
}

// A folder discovery calls new gets its rights (GETACL for an
// administrator) and, on a server with the X extensions, its URL, after
// the discovery; a folder that cannot be selected, or is known, does not.
TEST(ImapAuthState, NewFoldersGetTheirRightsAfterDiscovery) {
  // ACL leads to the rights commands and XSERVERINFO to the two X commands. Both capabilities are
  // in the greeting and in the login answer.
  const char* caps = "IMAP4rev1 ACL XSERVERINFO";
  std::vector<std::string> script = {
      std::string("S: * OK [CAPABILITY ") + caps + "] hi", kLogin, std::string("S: 1 OK [CAPABILITY ") + caps + "] in",
      "C: 2 XSERVERINFO MANAGEACCOUNTURL MANAGELISTSURL MANAGEFILTERSURL", "S: 2 OK",
      "C: 3 list \"\" \"*\"",
      "S: * LIST () \"/\" Work\r\n* LIST (\\Noselect) \"/\" Shared\r\n* LIST () \"/\" Old\r\n3 OK",
      "C: 4 list \"\" \"INBOX\"", "S: * LIST () \"/\" INBOX\r\n4 OK",
      "C: 5 myrights \"Work\"", "S: * MYRIGHTS Work lrswipkxteca\r\n5 OK",
      "C: 6 getacl \"Work\"", "S: * ACL Work alice lrswipkxteca bob lr\r\n6 OK",
      "C: 7 XMAILBOXINFO \"Work\" MANAGEURL POSTURL",
      "S: * XMAILBOXINFO Work MANAGEURL \"http://example.org/manage\" POSTURL \"http://example.org/post\"\r\n7 OK",
      "C: 8 logout", "S: * BYE\r\n8 OK"};
  Session s(script);
  s.serverSink->newFolders = {"Work", "Shared"};
  auto url = s.NewUrl(13, "");
  url->state = 0;
  s.RunUrl(url);
  s.Stop();
  EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
  // "[]" marks the user's own rights from MYRIGHTS, while a name in brackets is an entry of the
  // ACL. The refresh comes once, after all entries are in, and the admin URL is the value after
  // MANAGEURL.
  EXPECT_EQ((std::vector<std::string>{"rights Work [] lrswipkxteca", "rights Work [alice] lrswipkxteca",
                                       "rights Work [bob] lr", "refresh-rights Work",
                                       "admin-url Work http://example.org/manage"}),
            Picked(s.serverSink->mailboxes));
}

// Refreshing every folder's rights, subscribing for an upgrade, and a
// folder's URLs from a server that does not know the command.
TEST(ImapAuthState, RightsOfAllFoldersSubscriptionUpgradeAndFolderUrls) {
  // Here the SELECT is missing, so the first command after login is tag 2. An empty exchange, as
  // in the row without ACL, means the logout itself has that tag.
  struct Case {
    const char* name;
    const char* caps;
    nsImapAction action;
    std::vector<std::string> exchange;
    std::vector<std::string> picked;
  } cases[] = {
      {"all rights", "IMAP4rev1 ACL", 19,
       {"C: 2 list \"\" \"*\"",
        "S: * LIST () \"/\" INBOX\r\n* LIST (\\Noselect) \"/\" Shared\r\n* LIST () \"/\" Work\r\n2 OK",
        "C: 3 myrights \"INBOX\"", "S: * MYRIGHTS INBOX lr\r\n3 OK", "C: 4 myrights \"Work\"", "S: 4 NO gone"},
       {"rights INBOX [] lr", "refresh-rights INBOX", "refresh-rights Work"}},
      {"all rights without ACL", "IMAP4rev1", 19, {}, {}},
      {"upgrade to subscription", "IMAP4rev1", 21, {"C: 2 subscribe \"Work\"", "S: 2 OK"}, {}},
      {"folder URLs refused", "IMAP4rev1", 23,
       {"C: 2 XMAILBOXINFO \"Work\" MANAGEURL POSTURL", "S: 2 BAD unknown command"}, {}},
      {"folder URLs", "IMAP4rev1", 23,
       {"C: 2 XMAILBOXINFO \"Work\" MANAGEURL POSTURL", "S: * XMAILBOXINFO Work MANAGEURL u1\r\n2 OK"},
       {"admin-url Work u1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> script = {std::string("S: * OK [CAPABILITY ") + c.caps + "] hi", kLogin,
                                       std::string("S: 1 OK [CAPABILITY ") + c.caps + "] in"};
    script.insert(script.end(), c.exchange.begin(), c.exchange.end());
    std::string tag = std::to_string(2 + c.exchange.size() / 2);
    script.push_back("C: " + tag + " logout");
    script.push_back("S: * BYE\r\n" + tag + " OK");
    Session s(script);
    auto url = s.NewUrl(c.action, "Work");
    url->state = 0;
    url->delimiter = '/';
    s.RunUrl(url);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    EXPECT_EQ(c.picked, Picked(s.serverSink->mailboxes));
  }
}

// The status line goes before the first "From: " line of the header
// when it names the URL's sender, whole, also across chunks; no other
// byte changes.
TEST(ImapSelectedState, TheFlaggedSendersMessageGetsTheStatusLine) {
  const std::string status = "X-Divovid-Status: 0200\r\n";
  // The pad line is 7 + 10219 + 2 = 10228 bytes, so the first chunk ends 12 bytes into the next
  // line, after "From: ann@ex". Neither chunk alone shows the whole address, so the line has to be
  // held back until its end arrives.
  std::string pad = "X-Pad: " + std::string(10240 - 7 - 2 - 12, 'p') + "\r\n";  // the From line crosses 10240
  struct Case {
    const char* name;
    std::string sender;
    std::string message;
    std::string expected;
  } cases[] = {
      {"named", "ann@example.org", "Subject: s\r\nFrom: Ann <ANN@Example.org>\r\n\r\nFrom: x\r\n",
       "Subject: s\r\n" + status + "From: Ann <ANN@Example.org>\r\n\r\nFrom: x\r\n"},
      {"another sender", "bob@example.org", "From: ann@example.org\r\nCc: bob@example.org\r\n\r\nx\r\n",
       "From: ann@example.org\r\nCc: bob@example.org\r\n\r\nx\r\n"},
      {"none asked", "", "From: ann@example.org\r\n\r\nx\r\n", "From: ann@example.org\r\n\r\nx\r\n"},
      {"only in the body", "ann@example.org", "Subject: s\r\n\r\nFrom: ann@example.org\r\n",
       "Subject: s\r\n\r\nFrom: ann@example.org\r\n"},
      {"across chunks", "ann@example.org", pad + "From: ann@example.org\r\n\r\n" + Body(5000),
       pad + status + "From: ann@example.org\r\n\r\n" + Body(5000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t size = c.message.size();
    std::vector<std::string> script = {kGreeting, kLogin, kLoggedIn, "C: 2 select \"INBOX\"",
                                       "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done"};
    if (size <= 14336) {
      script.push_back("C: 3 UID fetch 5 (UID RFC822.SIZE BODY[])");
      script.push_back("S: * 1 FETCH (UID 5 RFC822.SIZE " + std::to_string(size) + " BODY[] " + Literal(c.message) +
                       ")\r\n3 OK");
    } else {
      script.push_back("C: 3 UID fetch 5 (UID RFC822.SIZE BODY[]<0.10240>)");
      script.push_back("S: * 1 FETCH (UID 5 BODY[]<0> " + Literal(c.message.substr(0, 10240)) + ")\r\n3 OK");
      script.push_back("C: 4 UID fetch 5 (UID RFC822.SIZE BODY[]<10240." + std::to_string(size - 10240) + ">)");
      script.push_back("S: * 1 FETCH (UID 5 BODY[]<10240> " + Literal(c.message.substr(10240)) + ")\r\n4 OK");
    }
    script.push_back("X");
    Session s(script);
    // This is the size on the server. The inserted status line makes the stream longer than that,
    // and the message must still end as complete.
    s.messages->size = uint32_t(size);
    auto url = s.NewUrl(0x10000018, "INBOX", "5");
    url->flaggedSender = c.sender;
    s.RunUrl(url);
    s.Stop();
    EXPECT_EQ(std::vector<std::string>{}, s.srv.Mismatches());
    EXPECT_TRUE(s.messages->body == c.expected) << s.messages->body.substr(0, 300);
    EXPECT_TRUE(s.journal.Has("end-write 5"));
  }
}

}  // namespace
