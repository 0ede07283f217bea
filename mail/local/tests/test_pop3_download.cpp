// Listing, download and deletion into a fake sink: leave on server, the
// UIDL state across runs, size limits, check runs and the faults of a
// server that hangs up or lists oddly.
#include <fstream>
#include <sstream>

#include "pop3_test_fakes.h"

using namespace pop3test;

namespace {

const std::vector<std::string> kLogin = {"S: +OK ready", "C: USER user", "S: +OK", "C: PASS secret", "S: +OK"};

std::vector<std::string> Script(std::initializer_list<std::vector<std::string>> aParts) {
  std::vector<std::string> out;
  for (const auto& p : aParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::string> Listing(const std::vector<std::pair<int, std::string>>& aMsgs) {
  std::string stat = "S: +OK " + std::to_string(aMsgs.size()) + " 100";
  std::string list = "S: +OK", uidl = "S: +OK";
  for (size_t i = 0; i < aMsgs.size(); i++) {
    list += "\r\n" + std::to_string(i + 1) + " " + std::to_string(aMsgs[i].first);
    uidl += "\r\n" + std::to_string(i + 1) + " " + aMsgs[i].second;
  }
  return {"C: STAT", stat, "C: LIST", list + "\r\n.", "C: UIDL", uidl + "\r\n."};
}

std::vector<std::string> Retr(int aNum, const std::string& aBody) {
  return {"C: RETR " + std::to_string(aNum), "S: +OK " + std::to_string(aBody.size()) + " octets\r\n" + aBody + "\r\n."};
}

const std::vector<std::string> kQuit = {"C: QUIT", "S: +OK bye"};

class Pop3Download : public Pop3Test {
 protected:
  std::string State() {
    std::ifstream in(dir / "popstate.dat", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::map<std::string, char> Remembered() {
    Pop3UidlHostList l = Pop3LoadUidlState("127.0.0.1", "user", Dir());
    std::map<std::string, char> out;
    for (auto& [k, e] : l[0].table) out[k] = e.status;
    return out;
  }
  nsPop3Settings Settings() { return BaseSettings(Dir()); }
};

}  // namespace

TEST_F(Pop3Download, LeaveOnServerThenOff) {
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  {
    SCOPED_TRACE("first run fetches both, dot-stuffed line unstuffed, LF line ends");
    Outcome o = RunScript(Script({kLogin, Listing({{20, "A1"}, {30, "B2"}}), Retr(1, "Subject: a\r\n\r\nbody a"),
                                  Retr(2, "Subject: b\r\n\r\n..dot\r\nFrom me"), kQuit}),
                          set, ctx, sink);
    EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
    EXPECT_EQ(NS_OK, ctx.stopStatus);
    EXPECT_EQ((std::vector<std::string>{"Subject: a\n\nbody a\n", "Subject: b\n\n.dot\nFrom me\n"}), sink->Bodies());
    ASSERT_EQ(2u, sink->messages.size());
    EXPECT_EQ("A1", sink->messages[0].uidl);
    EXPECT_EQ((std::map<std::string, char>{{"A1", 'k'}, {"B2", 'k'}}), Remembered());
    EXPECT_EQ(0u, std::count(sink->events.begin(), sink->events.end(), "sync"));
    EXPECT_EQ("end", sink->events.back());
    EXPECT_FALSE(sink->locked);
  }
  {
    SCOPED_TRACE("second run: nothing new, nothing fetched");
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    Outcome o = RunScript(Script({kLogin, Listing({{20, "A1"}, {30, "B2"}, {40, "C3"}}), Retr(3, "new"), kQuit}), set, cx, s);
    EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
    EXPECT_EQ(std::vector<std::string>{"new\n"}, s->Bodies());
    EXPECT_EQ((std::map<std::string, char>{{"A1", 'k'}, {"B2", 'k'}, {"C3", 'k'}}), Remembered());
  }
  {
    SCOPED_TRACE("leave on server off: the kept ones are deleted without a refetch, synced before QUIT");
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    set.leaveOnServer = false;
    std::string receivedAtSync;
    ScriptedServer srv(Script({kLogin, Listing({{20, "A1"}, {30, "B2"}, {40, "C3"}}), {"C: DELE 1", "S: +OK"},
                               {"C: DELE 2", "S: +OK"}, {"C: DELE 3", "S: +OK"}, kQuit}));
    s->onSync = [&] { receivedAtSync = srv.Received(); };
    Outcome o = RunAgainst(
        srv.Port(), [&] { srv.Wait(); }, [&] { return srv.Mismatches(); }, [&] { return srv.Received(); }, set, cx, s);
    EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
    EXPECT_TRUE(s->Bodies().empty());
    EXPECT_NE(std::string::npos, receivedAtSync.find("DELE 3"));
    EXPECT_EQ(std::string::npos, receivedAtSync.find("QUIT"));
    EXPECT_EQ(NS_OK, cx.stopStatus);
    EXPECT_EQ((std::map<std::string, char>{}), Remembered());
  }
}

TEST_F(Pop3Download, DeletedOnlyOnceOnDisk) {
  nsPop3Settings set = Settings();
  {
    SCOPED_TRACE("fetch, DELE, sync, QUIT");
    std::string atSync;
    ScriptedServer srv(Script({kLogin, Listing({{10, "A1"}}), Retr(1, "one"), {"C: DELE 1", "S: +OK"}, kQuit}));
    sink->onSync = [&] { atSync = srv.Received(); };
    Outcome o = RunAgainst(
        srv.Port(), [&] { srv.Wait(); }, [&] { return srv.Mismatches(); }, [&] { return srv.Received(); }, set, ctx, sink);
    EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
    EXPECT_EQ(std::vector<std::string>{"one\n"}, sink->Bodies());
    EXPECT_NE(std::string::npos, atSync.find("DELE 1"));
    EXPECT_EQ(std::string::npos, atSync.find("QUIT"));
  }
  {
    SCOPED_TRACE("a failed flush sends no QUIT, so the server keeps the message");
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    s->syncResult = NS_ERROR_FILE_NO_DEVICE_SPACE;
    Outcome o = RunScript(Script({kLogin, Listing({{10, "B1"}}), Retr(1, "two"), {"C: DELE 1", "S: +OK", "WAIT 300"}}), set,
                          cx, s);
    EXPECT_EQ(std::string::npos, o.received.find("QUIT"));
    EXPECT_TRUE(NS_FAILED(cx.stopStatus));
    EXPECT_EQ(std::vector<int32_t>{POP3_MESSAGE_WRITE_ERROR}, cx.alerts);
    EXPECT_EQ(0u, Remembered().count("B1"));  // fetched again next time
  }
}

TEST_F(Pop3Download, InterruptedRunRefetchesOnlyWhatDidNotFinish) {
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  Outcome o = RunScript(Script({kLogin, Listing({{10, "A1"}, {500, "B2"}, {10, "C3"}}), Retr(1, "one"),
                                {"C: RETR 2", "S: +OK 500 octets\r\nSubject: half\r\n\r\nsome of", "X"}}),
                        set, ctx, sink);
  EXPECT_TRUE(o.finished);
  EXPECT_TRUE(NS_FAILED(ctx.stopStatus));
  EXPECT_FALSE(ctx.busy);
  ASSERT_EQ(2u, sink->messages.size());
  EXPECT_TRUE(sink->messages[1].aborted);
  EXPECT_FALSE(sink->messages[1].complete);
  EXPECT_EQ("abort", sink->events.back());
  EXPECT_FALSE(sink->locked);
  EXPECT_EQ((std::map<std::string, char>{{"A1", 'k'}}), Remembered());

  nsRefPtr<FakeSink> s = new FakeSink();
  FakeContext cx;
  Outcome again = RunScript(Script({kLogin, Listing({{10, "A1"}, {500, "B2"}, {10, "C3"}}), Retr(2, "two"), Retr(3, "three"),
                                    kQuit}),
                            set, cx, s);
  EXPECT_EQ(std::vector<std::string>{}, again.mismatches);
  EXPECT_EQ((std::vector<std::string>{"two\n", "three\n"}), s->Bodies());
}

TEST_F(Pop3Download, HangUpBeforeQuitAnswerIsAnInterruption) {
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  Outcome o = RunScript(Script({kLogin, Listing({{10, "A1"}}), Retr(1, "one"), {"C: QUIT", "X"}}), set, ctx, sink);
  EXPECT_TRUE(o.finished);
  EXPECT_TRUE(NS_FAILED(ctx.stopStatus));
  EXPECT_EQ(1, ctx.stops);
  EXPECT_FALSE(ctx.busy);
}

TEST_F(Pop3Download, OddListings) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> bodies;
    std::vector<std::string> uidls;
    bool ok;
  };
  const std::string longUidl(71, 'u');
  std::vector<Case> cases = {
      {"huge STAT count, short LIST",
       Script({kLogin, {"C: STAT", "S: +OK 4000000000 100", "C: LIST", "S: +OK\r\n1 5\r\n.", "C: UIDL", "S: +OK\r\n1 Z\r\n."},
               Retr(1, "x"), kQuit}),
       {"x\n"}, {"Z"}, true},
      {"UIDLs out of order",
       Script({kLogin, {"C: STAT", "S: +OK 2 100", "C: LIST", "S: +OK\r\n1 5\r\n2 6\r\n.", "C: UIDL", "S: +OK\r\n2 B\r\n1 A\r\n."},
               Retr(1, "a"), Retr(2, "b"), kQuit}),
       {"a\n", "b\n"}, {"A", "B"}, true},
      {"UIDL too long or with control bytes is no UIDL",
       Script({kLogin, {"C: STAT", "S: +OK 2 100", "C: LIST", "S: +OK\r\n1 5\r\n2 6\r\n.", "C: UIDL",
                        "S: +OK\r\n1 " + longUidl + "\r\n2 a\x01" "b\r\n."},
               Retr(1, "a"), Retr(2, "b"), kQuit}),
       {"a\n", "b\n"}, {"-", "-"}, true},
      {"duplicate UIDLs: both fetched, nothing lost",
       Script({kLogin, {"C: STAT", "S: +OK 2 100", "C: LIST", "S: +OK\r\n1 5\r\n2 6\r\n.", "C: UIDL", "S: +OK\r\n1 D\r\n2 D\r\n."},
               Retr(1, "a"), Retr(2, "b"), kQuit}),
       {"a\n", "b\n"}, {"D", "D"}, true},
      {"LIST line without a size",
       Script({kLogin, {"C: STAT", "S: +OK 1 100", "C: LIST", "S: +OK\r\n1\r\n.", "C: UIDL", "S: +OK\r\n1 N\r\n."},
               Retr(1, "n"), kQuit}),
       {"n\n"}, {"N"}, true},
      {"bare LF answers",
       {"P: +OK ready\n", "C: USER user", "P: +OK\n", "C: PASS secret", "P: +OK\n", "C: STAT", "P: +OK 1 5\n", "C: LIST",
        "P: +OK\n1 5\n.\n", "C: UIDL", "P: +OK\n1 L\n.\n", "C: RETR 1", "P: +OK 5\nline\n.\n", "C: QUIT", "P: +OK\n"},
       {"line\n"}, {"L"}, true},
      {"-ERR mid-list", Script({kLogin, {"C: STAT", "S: +OK 2 100", "C: LIST", "S: -ERR [SYS/TEMP] broken", "WAIT 300"}}), {}, {},
       false},
      {"hang-up mid-listing", Script({kLogin, {"C: STAT", "S: +OK 2 100", "C: LIST", "S: +OK\r\n1 5", "X"}}), {}, {}, false},
      {"RETR refused", Script({kLogin, Listing({{5, "A"}}), {"C: RETR 1", "S: -ERR gone", "WAIT 300"}}), {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "popstate.dat");
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    nsPop3Settings set = Settings();
    set.leaveOnServer = true;
    set.capabilityFlags = POP3_INITIAL_CAPABILITIES & ~POP3_XTND_XLST_UNDEFINED;
    Outcome o = RunScript(c.script, set, cx, s);
    EXPECT_TRUE(o.finished);
    if (c.ok) {
      EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
      EXPECT_EQ(NS_OK, cx.stopStatus);
    } else {
      EXPECT_TRUE(NS_FAILED(cx.stopStatus));
    }
    EXPECT_EQ(c.bodies, s->Bodies());
    std::vector<std::string> uidls;
    for (const Msg& m : s->messages) uidls.push_back(m.uidl);
    if (c.ok) {
      EXPECT_EQ(c.uidls, uidls);
    }
    EXPECT_FALSE(s->locked);
    EXPECT_FALSE(cx.busy);
    EXPECT_EQ(1, cx.stops);
  }
}

TEST_F(Pop3Download, NoUidlSupportWithLeaveOnServer) {
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  Outcome o = RunScript(Script({kLogin, {"C: STAT", "S: +OK 1 5", "C: LIST", "S: +OK\r\n1 5\r\n.", "C: UIDL", "S: -ERR",
                                         "C: XTND XLST Message-Id", "S: -ERR"},
                                kQuit}),
                        set, ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ(std::vector<int32_t>{POP3_SERVER_DOES_NOT_SUPPORT_UIDL}, ctx.alerts);
  EXPECT_TRUE(sink->messages.empty());
  EXPECT_EQ(0u, ctx.caps & (POP3_HAS_UIDL | POP3_HAS_XTND_XLST | POP3_UIDL_UNDEFINED | POP3_XTND_XLST_UNDEFINED));
}

TEST_F(Pop3Download, XtndXlstGivesUidls) {
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  Outcome o = RunScript(Script({kLogin, {"C: STAT", "S: +OK 1 5", "C: LIST", "S: +OK\r\n1 5\r\n.", "C: UIDL", "S: -ERR",
                                         "C: XTND XLST Message-Id", "S: +OK\r\n1 Message-Id: <m1@x>\r\n."},
                                Retr(1, "x"), kQuit}),
                        set, ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  ASSERT_EQ(1u, sink->messages.size());
  EXPECT_EQ("<m1@x>", sink->messages[0].uidl);
}

TEST_F(Pop3Download, SizeLimitAndHeadersOnly) {
  struct Case {
    const char* name;
    bool headersOnly;
    int32_t limitKB;
    std::string command;
  };
  for (const Case& c : std::vector<Case>{{"over the limit: TOP 20", false, 1, "C: TOP 1 20"},
                                         {"headers only: TOP 0", true, 0, "C: TOP 1 0"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "popstate.dat");
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    nsPop3Settings set = Settings();
    set.leaveOnServer = true;
    set.headersOnly = c.headersOnly;
    set.limitMessageSize = c.limitKB > 0;
    set.maxMessageSizeKB = c.limitKB;
    Outcome o = RunScript(Script({kLogin, Listing({{5000, "BIG"}}), {c.command, "S: +OK\r\nSubject: big\r\n\r\nfirst\r\n."},
                                  kQuit}),
                          set, cx, s);
    EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
    ASSERT_EQ(1u, s->messages.size());
    EXPECT_EQ(nsIPop3Sink::FLAG_PARTIAL, s->messages[0].flags);
    EXPECT_EQ(5000, s->messages[0].size);
    EXPECT_EQ((std::map<std::string, char>{{"BIG", 'b'}}), Remembered());
  }
  {
    SCOPED_TRACE("limit raised above the size: fetched whole");
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    nsPop3Settings set = Settings();
    set.leaveOnServer = true;
    set.limitMessageSize = true;
    set.maxMessageSizeKB = 100;
    Outcome o = RunScript(Script({kLogin, Listing({{5000, "BIG"}}), Retr(1, "whole"), kQuit}), set, cx, s);
    EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
    EXPECT_EQ(std::vector<std::string>{"whole\n"}, s->Bodies());
    EXPECT_EQ((std::map<std::string, char>{{"BIG", 'k'}}), Remembered());
  }
}

TEST_F(Pop3Download, FilterAskingForTheWholeMessageFetchesItInTheSameRun) {
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  set.limitMessageSize = true;
  set.maxMessageSizeKB = 1;
  bool marked = false;
  sink->onComplete = [&](nsIPop3Protocol* p) {
    if (marked) return;
    marked = true;
    std::vector<Pop3UidlMark> marks = {{"BIG", 'f'}};
    p->MarkMessages(&marks);
  };
  Outcome o = RunScript(Script({kLogin, Listing({{5000, "BIG"}}), {"C: TOP 1 20", "S: +OK\r\nSubject: big\r\n."},
                                Retr(1, "Subject: big\r\n\r\nall"), kQuit}),
                        set, ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  ASSERT_EQ(2u, sink->messages.size());
  EXPECT_EQ(0u, sink->messages[1].flags);
  EXPECT_EQ((std::map<std::string, char>{{"BIG", 'k'}}), Remembered());
}

TEST_F(Pop3Download, TopUnsupportedFallsBackToRetr) {
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  set.headersOnly = true;
  Outcome o = RunScript(Script({kLogin, Listing({{50, "A"}}), {"C: TOP 1 0", "S: -ERR no TOP"}, Retr(1, "whole"), kQuit}),
                        set, ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ(std::vector<std::string>{"whole\n"}, sink->Bodies());
  EXPECT_EQ(0u, ctx.caps & (POP3_HAS_TOP | POP3_TOP_UNDEFINED));
}

TEST_F(Pop3Download, DotFixWritesAnEarlyDotAsData) {
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  // 30 octets announced; the lone "." after "a" comes too early to end it.
  Outcome o = RunScript(Script({kLogin, Listing({{40, "A"}}),
                                {"C: RETR 1", "S: +OK 30 octets\r\na\r\n.\r\nstill the same message\r\n."}, kQuit}),
                        set, ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ(std::vector<std::string>{"a\n.\nstill the same message\n"}, sink->Bodies());
}

TEST_F(Pop3Download, EmptyMailboxForgetsEverything) {
  std::ofstream(dir / "popstate.dat") << "# POP3 State File\n# This is a generated file!  Do not edit.\n\n*127.0.0.1 user\nk OLD 5\n"
                                      << "*127.0.0.1 other\nk KEEP 5\n";
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  Outcome o = RunScript(Script({kLogin, {"C: STAT", "S: +OK 0 0"}, kQuit}), set, ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ((std::map<std::string, char>{}), Remembered());
  EXPECT_NE(std::string::npos, State().find("k KEEP 5"));
  EXPECT_EQ((std::vector<std::string>{"authenticated", "begin", "abort"}), sink->events);
}

TEST_F(Pop3Download, CheckRunCountsOnlyUnseenAndWritesNothing) {
  const std::string file = "# POP3 State File\n# This is a generated file!  Do not edit.\n\n*127.0.0.1 user\nk A1 5\n";
  for (bool withNew : {false, true}) {
    SCOPED_TRACE(withNew ? "one unseen" : "nothing unseen");
    std::ofstream(dir / "popstate.dat", std::ios::trunc) << file;
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    nsPop3Settings set = Settings();
    set.onlyCheck = true;
    set.leaveOnServer = true;
    std::vector<std::pair<int, std::string>> msgs = {{10, "A1"}};
    if (withNew) msgs.push_back({10, "B2"});
    Outcome o = RunScript(Script({kLogin, Listing(msgs), kQuit}), set, cx, s);
    EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
    EXPECT_EQ(withNew ? 0 : 1, o.protocol->BiffState());
    EXPECT_EQ(withNew ? 1 : 0, o.protocol->MessagesToDownload());
    EXPECT_TRUE(s->messages.empty());
    EXPECT_EQ(file, State());
  }
}

TEST_F(Pop3Download, InboxBusyAndNoSpace) {
  {
    SCOPED_TRACE("folder busy");
    sink->beginResult = NS_MSG_FOLDER_BUSY_CODE;
    Outcome o = RunScript(Script({kLogin, {"C: STAT", "S: +OK 1 5", "WAIT 300"}}), Settings(), ctx, sink);
    EXPECT_EQ(std::vector<int32_t>{POP3_MESSAGE_FOLDER_BUSY}, ctx.alerts);
    EXPECT_FALSE(ctx.busy);
  }
  {
    SCOPED_TRACE("not enough free space");
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    cx.freeSpace = 1000;
    Outcome o = RunScript(Script({kLogin, Listing({{5000, "A"}}), {"WAIT 300"}}), Settings(), cx, s);
    EXPECT_EQ(std::vector<int32_t>{POP3_NOT_ENOUGH_DISK_SPACE}, cx.alerts);
    EXPECT_EQ(std::string::npos, o.received.find("RETR"));
    EXPECT_FALSE(s->locked);
  }
}

TEST_F(Pop3Download, DeleteByAge) {
  int32_t old = Pop3Now() - 10 * 86400;
  std::ofstream(dir / "popstate.dat") << "# POP3 State File\n# This is a generated file!  Do not edit.\n\n*127.0.0.1 user\nk OLD "
                                      << old << "\nk NEW " << Pop3Now() << "\n";
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  set.deleteByAge = true;
  set.numDaysToLeaveOnServer = 5;
  Outcome o = RunScript(Script({kLogin, Listing({{5, "OLD"}, {5, "NEW"}}), {"C: DELE 1", "S: +OK"}, kQuit}), set, ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ((std::map<std::string, char>{{"NEW", 'k'}}), Remembered());
}

TEST_F(Pop3Download, SingleUidlFetchesOnlyThatMessage) {
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  set.onlyUidl = "B2";
  Outcome o = RunScript(Script({kLogin, Listing({{5, "A1"}, {5, "B2"}}), Retr(2, "b"), kQuit}), set, ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ(std::vector<std::string>{"b\n"}, sink->Bodies());
}

TEST_F(Pop3Download, SinkWriteFailureAbortsTheMessage) {
  sink->writeResult = NS_ERROR_FILE_NO_DEVICE_SPACE;
  nsPop3Settings set = Settings();
  Outcome o = RunScript(Script({kLogin, Listing({{5, "A1"}}), {"C: RETR 1", "S: +OK 5\r\nxx\r\n.", "WAIT 300"}}), set, ctx, sink);
  EXPECT_EQ(std::string::npos, o.received.find("DELE"));
  EXPECT_EQ(std::vector<int32_t>{POP3_MESSAGE_WRITE_ERROR}, ctx.alerts);
  ASSERT_EQ(1u, sink->messages.size());
  EXPECT_TRUE(sink->messages[0].aborted);
  EXPECT_FALSE(sink->locked);
  EXPECT_EQ(0u, Remembered().size());
}

TEST_F(Pop3Download, TenMegabyteLineIsStoredWholeInBoundedPieces) {
  const uint32_t kLen = 10 * 1024 * 1024;
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  Outcome o = RunScript(Script({kLogin, Listing({{int(kLen + 20), "BIG"}}),
                                {"C: RETR 1", "S: +OK " + std::to_string(kLen + 20) + " octets\r\nSubject: long\r\n",
                                 "SEND " + std::to_string(kLen), "S: \r\nafter\r\n."},
                                kQuit}),
                        set, ctx, sink, nullptr, 60000);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ(NS_OK, ctx.stopStatus);
  ASSERT_EQ(1u, sink->Bodies().size());
  const std::string body = sink->Bodies()[0];
  std::string expected = "Subject: long\n\n";
  for (uint32_t i = 0; i < kLen; i++) expected += char('a' + i % 26);
  expected += "\nafter\n";
  size_t diff = 0;
  while (diff < body.size() && diff < expected.size() && body[diff] == expected[diff]) diff++;
  EXPECT_TRUE(body == expected) << "got " << body.size() << " bytes, wanted " << expected.size() << ", first difference at "
                                << diff << ": '" << body.substr(diff > 5 ? diff - 5 : 0, 12) << "'";
  EXPECT_LE(sink->largestWrite, 2u * nsPop3LineReader::kPieceSize + 65536);
}

TEST_F(Pop3Download, ErrAtEveryStepEndsCleanly) {
  struct Case {
    const char* step;
    std::vector<std::string> script;
    int32_t alert;  // 0: none expected
  };
  const std::vector<std::string> resp = {"S: +OK ready", "C: CAPA", "S: +OK\r\nRESP-CODES\r\nUSER\r\n."};
  auto login = [&](std::vector<std::string> rest) {
    return Script({resp, {"C: USER user", "S: +OK", "C: PASS secret", "S: +OK"}, rest});
  };
  std::vector<Case> cases;
  for (const char* code : {"", "[AUTH] ", "[IN-USE] ", "[SYS/TEMP] "}) {
    std::string err = std::string("S: -ERR ") + code + "no";
    cases.push_back({"greeting", {err, "WAIT 200"}, POP3_GREETING_REFUSED});
    cases.push_back({"USER", Script({resp, {"C: USER user", err, "WAIT 200"}}), POP3_USERNAME_FAILURE});
    cases.push_back({"STAT", login({"C: STAT", err, "WAIT 200"}), POP3_STAT_FAILURE});
    cases.push_back({"LIST", login({"C: STAT", "S: +OK 1 5", "C: LIST", err, "WAIT 200"}), POP3_LIST_FAILURE});
    cases.push_back({"RETR", login({"C: STAT", "S: +OK 1 5", "C: LIST", "S: +OK\r\n1 5\r\n.", "C: UIDL", "S: +OK\r\n1 A\r\n.",
                                    "C: RETR 1", err, "WAIT 200"}),
                     POP3_RETR_FAILURE});
    cases.push_back({"DELE", login({"C: STAT", "S: +OK 1 5", "C: LIST", "S: +OK\r\n1 5\r\n.", "C: UIDL", "S: +OK\r\n1 A\r\n.",
                                    "C: RETR 1", "S: +OK 3\r\nabc\r\n.", "C: DELE 1", err, "WAIT 200"}),
                     POP3_DELE_FAILURE});
    cases.push_back({"QUIT", login({"C: STAT", "S: +OK 0 0", "C: QUIT", err, "WAIT 200"}), 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + ": " + c.script[c.script.size() - 2]);
    std::filesystem::remove(dir / "popstate.dat");
    nsRefPtr<FakeSink> s = new FakeSink();
    FakeContext cx;
    cx.passwords = {"secret"};
    nsPop3Settings set = Settings();
    set.authLogin = true;
    set.capabilityFlags = POP3_INITIAL_CAPABILITIES & ~POP3_AUTH_MECH_UNDEFINED;
    Outcome o = RunScript(c.script, set, cx, s);
    EXPECT_TRUE(o.finished);
    EXPECT_EQ(1, cx.stops);
    EXPECT_TRUE(NS_FAILED(cx.stopStatus));
    EXPECT_FALSE(cx.busy);
    EXPECT_FALSE(s->locked);
    if (c.alert) {
      ASSERT_FALSE(cx.alerts.empty());
      EXPECT_EQ(c.alert, cx.alerts[0]);
    }
    for (const Msg& m : s->messages) EXPECT_TRUE(m.aborted || m.complete);
    // A DELE refused after the message was stored keeps it remembered, so
    // the next run deletes it without fetching it again.
    if (std::string(c.step) == "DELE") {
      EXPECT_EQ(1u, s->Bodies().size());
      EXPECT_EQ((std::map<std::string, char>{{"A", 'k'}}), Remembered());
    }
  }
}

TEST_F(Pop3Download, CancelMidMessageCutsItOffAndRemembersTheRest) {
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  ScriptedServer srv(Script({kLogin, Listing({{5, "A1"}, {500, "B2"}}), Retr(1, "one"),
                             {"C: RETR 2", "S: +OK 500 octets\r\nSubject: half", "WAIT 3000"}}));
  set.port = srv.Port();
  nsRefPtr<nsPop3Protocol> p = new nsPop3Protocol(set, &ctx, sink);
  ASSERT_EQ(NS_OK, p->LoadUrl());
  ASSERT_TRUE(SpinUntil([&] { return sink->messages.size() == 2 && !sink->messages[1].data.empty(); }));
  p->Cancel(NS_ERROR_FAILURE);
  EXPECT_TRUE(p->Finished());
  EXPECT_EQ(NS_BINDING_ABORTED, ctx.stopStatus);
  EXPECT_EQ(1, ctx.stops);
  EXPECT_TRUE(sink->messages[1].aborted);
  EXPECT_FALSE(sink->locked);
  EXPECT_FALSE(ctx.busy);
  EXPECT_EQ((std::map<std::string, char>{{"A1", 'k'}}), Remembered());
  srv.Wait();
}

TEST(Pop3Bounds, MessageBoundIsTheListedSizeWithRoomOrTheUnlistedLimit) {
  struct Case {
    int64_t listed, unlisted, bound;
  } cases[] = {
      {100, kPop3UnlistedMessageMax, 100 + 10 + 65536},
      {1000000, kPop3UnlistedMessageMax, 1000000 + 100000 + 65536},
      {0, kPop3UnlistedMessageMax, int64_t(1) << 30},
      // The preference only ever raises the unlisted limit.
      {0, int64_t(2) << 30, int64_t(2) << 30},
      {0, int64_t(1) << 20, int64_t(1) << 30},
      {-5, kPop3UnlistedMessageMax, int64_t(1) << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.listed) + " " + std::to_string(c.unlisted));
    EXPECT_EQ(c.bound, Pop3MessageBound(c.listed, c.unlisted));
  }
}

// A message LIST gave no size for is held to the unlisted limit, not to
// the 64 KB of room a listed size gets.
TEST_F(Pop3Download, MessageWithoutAListedSizeIsNotCutAtTheListedRoom) {
  std::string body = "Subject: big\r\n\r\n";
  while (body.size() < 200000) body += "a line of the message without a listed size\r\n";
  nsPop3Settings set = Settings();
  set.leaveOnServer = true;
  Outcome o = RunScript(Script({kLogin, {"C: STAT", "S: +OK 1 100", "C: LIST", "S: +OK\r\n1\r\n.", "C: UIDL",
                                         "S: +OK\r\n1 N\r\n."},
                                Retr(1, body), kQuit}),
                        set, ctx, sink);
  EXPECT_EQ(std::vector<std::string>{}, o.mismatches);
  EXPECT_EQ(NS_OK, ctx.stopStatus);
  ASSERT_EQ(1u, sink->Bodies().size());
  EXPECT_GT(sink->Bodies()[0].size(), 190000u);
}
