// A server that offers PIPELINING gets the RETRs of the messages to fetch
// ahead of their replies (with a DELE, the next RETR goes along), and the
// replies that then follow each other are each read as their own.
#include <fstream>
#include <sstream>

#include "pop3_test_fakes.h"

using namespace pop3test;

namespace {

std::vector<std::string> Login(bool aPipelining) {
  return {"S: +OK ready", "C: AUTH", "S: -ERR", "C: CAPA",
          std::string("S: +OK\r\nUSER\r\nUIDL\r\n") + (aPipelining ? "PIPELINING\r\n" : "") + ".",
          "C: USER user", "S: +OK", "C: PASS secret", "S: +OK"};
}

std::vector<std::string> Script(std::initializer_list<std::vector<std::string>> aParts) {
  std::vector<std::string> out;
  for (const auto& p : aParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::string> Listing(const std::vector<std::string>& aUidls) {
  std::string list = "S: +OK", uidl = "S: +OK";
  for (size_t i = 0; i < aUidls.size(); i++) {
    list += "\r\n" + std::to_string(i + 1) + " 40";
    uidl += "\r\n" + std::to_string(i + 1) + " " + aUidls[i];
  }
  return {"C: STAT", "S: +OK " + std::to_string(aUidls.size()) + " 100", "C: LIST", list + "\r\n.", "C: UIDL",
          uidl + "\r\n."};
}

std::string Reply(const std::string& aBody) {
  return "+OK " + std::to_string(aBody.size() + 2) + " octets\r\n" + aBody + "\r\n.";
}

const std::vector<std::string> kQuit = {"C: QUIT", "S: +OK bye"};

class Pop3Pipelining : public Pop3Test {
 protected:
  std::map<std::string, char> Remembered() {
    Pop3UidlHostList l = Pop3LoadUidlState("127.0.0.1", "user", Dir());
    std::map<std::string, char> out;
    for (auto& [k, e] : l[0].table) out[k] = e.status;
    return out;
  }
  nsPop3Settings Settings(bool aLeave) {
    nsPop3Settings set = BaseSettings(Dir());
    set.authLogin = true;
    set.leaveOnServer = aLeave;
    set.capabilityFlags = POP3_INITIAL_CAPABILITIES;
    return set;
  }
};

}  // namespace

// The server reads every RETR before it answers one, and answers all in
// one write: a client that waited for each reply would never send the
// second.
TEST_F(Pop3Pipelining, RetrsGoOutAheadAndRepliesAreReadInTurn) {
  Outcome o = RunScript(Script({Login(true), Listing({"A", "B", "C"}), {"C: RETR 1", "C: RETR 2", "C: RETR 3"},
                                {"S: " + Reply("Subject: a\r\n\r\none") + "\r\n" + Reply("Subject: b\r\n\r\n..two") +
                                 "\r\n" + Reply("Subject: c\r\n\r\nthree")},
                                kQuit}),
                        Settings(true), ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ(NS_OK, ctx.stopStatus);
  EXPECT_EQ((std::vector<std::string>{"Subject: a\n\none\n", "Subject: b\n\n.two\n", "Subject: c\n\nthree\n"}),
            sink->Bodies());
  EXPECT_EQ((std::map<std::string, char>{{"A", 'k'}, {"B", 'k'}, {"C", 'k'}}), Remembered());
}

TEST_F(Pop3Pipelining, MessagesKeptBeforeAreNotAskedFor) {
  {
    Outcome o = RunScript(Script({Login(true), Listing({"A"}), {"C: RETR 1", "S: " + Reply("one")}, kQuit}),
                          Settings(true), ctx, sink);
    EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  }
  nsRefPtr<FakeSink> s = new FakeSink();
  FakeContext cx;
  Outcome o = RunScript(Script({Login(true), Listing({"A", "B", "C"}), {"C: RETR 2", "C: RETR 3"},
                                {"S: " + Reply("two") + "\r\n" + Reply("three")}, kQuit}),
                        Settings(true), cx, s);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ((std::vector<std::string>{"two\n", "three\n"}), s->Bodies());
}

TEST_F(Pop3Pipelining, WithoutTheCapabilityOneCommandWaitsForTheLast) {
  Outcome o = RunScript(Script({Login(false), Listing({"A", "B"}), {"C: RETR 1", "S: " + Reply("one")},
                                {"C: RETR 2", "S: " + Reply("two")}, kQuit}),
                        Settings(true), ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ((std::vector<std::string>{"one\n", "two\n"}), sink->Bodies());
}

// Deleting: each DELE takes the next RETR along; the deletions are on disk
// before QUIT.
TEST_F(Pop3Pipelining, TheNextRetrGoesWithEachDele) {
  Outcome o = RunScript(Script({Login(true), Listing({"A", "B"}), {"C: RETR 1", "S: " + Reply("one")},
                                {"C: DELE 1", "C: RETR 2", "S: +OK deleted\r\n" + Reply("two")},
                                {"C: DELE 2", "S: +OK deleted"}, kQuit}),
                        Settings(false), ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ(NS_OK, ctx.stopStatus);
  EXPECT_EQ((std::vector<std::string>{"one\n", "two\n"}), sink->Bodies());
  EXPECT_EQ((std::map<std::string, char>{}), Remembered());
}

// A message a filter marks for deletion while later replies are due is
// deleted after them, before QUIT.
TEST_F(Pop3Pipelining, AFilterDeletionWaitsForTheRepliesDue) {
  sink->onComplete = [&](nsIPop3Protocol* p) {
    if (sink->messages.size() != 1) return;
    std::vector<Pop3UidlMark> marks = {{"A", 'd'}};
    p->MarkMessages(&marks);
  };
  Outcome o = RunScript(Script({Login(true), Listing({"A", "B"}), {"C: RETR 1", "C: RETR 2"},
                                {"S: " + Reply("one") + "\r\n" + Reply("two")}, {"C: DELE 1", "S: +OK"}, kQuit}),
                        Settings(true), ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ(NS_OK, ctx.stopStatus);
  EXPECT_EQ((std::vector<std::string>{"one\n", "two\n"}), sink->Bodies());
  EXPECT_EQ((std::map<std::string, char>{{"B", 'k'}}), Remembered());
}

// A lone dot before the announced size ends the message when the next
// reply follows: it is not taken into the message.
TEST_F(Pop3Pipelining, AnEarlyDotEndsTheMessageWhenAReplyFollows) {
  Outcome o = RunScript(Script({Login(true), Listing({"A", "B", "C"}), {"C: RETR 1", "C: RETR 2", "C: RETR 3"},
                                {"S: +OK 300 octets\r\none\r\n.\r\n" + Reply("two") + "\r\n" + Reply("three")},
                                kQuit}),
                        Settings(true), ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ((std::vector<std::string>{"one\n", "two\n", "three\n"}), sink->Bodies());
}

// A RETR sent ahead that fails ends the run: what came before is kept and
// remembered, the failed one and those after it are not.
TEST_F(Pop3Pipelining, AFailedRetrAheadKeepsWhatCameBefore) {
  Outcome o = RunScript(Script({Login(true), Listing({"A", "B", "C"}), {"C: RETR 1", "C: RETR 2", "C: RETR 3"},
                                {"S: " + Reply("one") + "\r\n-ERR gone\r\n" + Reply("three")}, {"WAIT 200"}}),
                        Settings(true), ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_TRUE(NS_FAILED(ctx.stopStatus));
  EXPECT_EQ(std::vector<std::string>{"one\n"}, sink->Bodies());
  EXPECT_EQ((std::map<std::string, char>{{"A", 'k'}}), Remembered());
}
