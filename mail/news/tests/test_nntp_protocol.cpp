// The NNTP state machine against scripted servers: greetings, MODE
// READER, AUTHINFO, articles by id and by key, posting, cancelling, the
// group list, and what a hostile link or server cannot make it do.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "news_test_fakes.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsILocalFile.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsINNTPNewsgroupPost.h"
#include "nsINewsMessageUris.h"
#include "nsINntpService.h"
#include "nsIStreamConverter.h"
#include "nsNetUtil.h"
#include "nsClock.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsNNTPProtocol.h"
#include "nsMimeCodecModule.h"
#include "nsMsgSessionModule.h"
#include "nsNewsModule.h"
#include "nsNntpUrl.h"
#include "nsInnServer.h"
#include "nsScratchDir.h"
#include "nsScriptedServer.h"
#include "nsTestEventLoop.h"
#include "RunProgram.h"
#include "nsIDBChangeListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgSearchServerAdapter.h"
#include "nsMemory.h"
#include "nsISupportsArray.h"
#include "nsMsgSearchModule.h"
#include "nsISubscribableServer.h"
#include "nsMsgViewsModule.h"
#include <sstream>

using namespace newstest;

namespace {

using Script = std::vector<std::string>;

// The class ids in the tests serve to register a fake under a contract id through ScopedFake. They
// differ from one another because several fakes can be registered at once: the account manager
// stays in place for a whole test while the news service, a list or a converter comes on top.
const nsCID kAccountManagerCID = {0x4d1f0a37, 0x92c5, 0x4e1b, {0xa6, 0x3e, 0x7b, 0x10, 0x5c, 0x28, 0xe9, 0x41}};
const nsCID kNewsServiceCID = {0x8b3e2c19, 0x57d4, 0x4a0f, {0x91, 0x6c, 0x2d, 0x84, 0x3f, 0xb0, 0x1e, 0x72}};

// Puts script pieces end to end in the order given, one element staying one step, so that a test
// can write kGreet followed by its own steps. An empty piece adds nothing.
Script Join(std::initializer_list<Script> aParts) {
  Script out;
  for (const Script& p : aParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Reads in binary mode so that line ends arrive unchanged. A file that cannot be opened gives an
// empty string rather than an error, so the caller has to check for the text it expects.
std::string ReadFileBytes(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// In a script an "S: " step is what the server sends and a "C: " step is the line the client has
// to send at that point. These three steps open most scripts; where the client is expected to quit
// straight after the greeting, as in Greetings, the test writes its own opening.
const Script kGreet = {"S: 200 news.test ready", "C: MODE READER", "S: 200 reader"};

// Names the folder and key of "news-message:" URIs.
class FakeNewsUris final : public nsINewsMessageUris {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIMsgFolder> folder;
  nsMsgKey key = nsMsgKey_None;
  // The length 13 is that of "news-message:"; what follows it is not read. The "#7" in a test's
  // URI therefore decides nothing: the key handed out is the `key` field, and a test has to set
  // both to the same number to stay readable. The folder is returned with a reference that the
  // caller owns, and without a folder the call fails.
  NS_IMETHOD DecomposeNewsURI(const char* aUri, nsIMsgFolder** aFolder, nsMsgKey* aKey) override {
    if (strncmp(aUri, "news-message:", 13) != 0 || !folder) return NS_ERROR_FAILURE;
    NS_ADDREF(*aFolder = folder);
    *aKey = key;
    return NS_OK;
  }
  // With no cache session to be had from this service, the articles in these tests come from the
  // scripted server, the memory cache or the folder's offline store.
  NS_IMETHOD GetCacheSession(nsICacheSession**) override { return NS_ERROR_NOT_AVAILABLE; }
  NS_IMETHOD NoteCachedArticle(const nsACString&, uint32_t) override { return NS_OK; }

 private:
  // The destructor is private so that the object can go away only through Release; tests hold it
  // in an nsRefPtr and cannot put it on the stack.
  ~FakeNewsUris() override = default;
};
NS_IMPL_ISUPPORTS(FakeNewsUris, nsINewsMessageUris)

class NntpProtocol : public ::testing::Test {
 protected:
  // The modules come first because later steps create their objects by contract id. "comp.test" is
  // entered both as a folder and as subscribed, so opening it raises no question; a group left out
  // of `subscribed`, such as "not.mine", brings up the prompt.
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterNewsModule());
    // URL listeners are kept by the session's listener manager.
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    // The cancel's sender check reads addresses with the header parser.
    ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    server = new FakeNewsServer();
    accounts = new FakeAccountManager();
    accounts->server = server;
    // An optional, because the registration can be made only once the fake exists. It is declared
    // after `accounts`, so it is destroyed before that pointer lets go of the fake.
    accountsContract.emplace(kAccountManagerCID, NS_MSGACCOUNTMANAGER_CONTRACTID, accounts);
    prompt = new FakePrompt();
    window = new FakeWindow();
    window->prompt = prompt;
    folder = new FakeNewsFolder();
    folder->name = "comp.test";
    folder->user = "reader";
    folder->password = "s3cret";
    server->root = folder;
    server->folders["comp.test"] = folder;
    server->subscribed.push_back("comp.test");
  }

  // Runs aPath ("/..." after host and port) on a fresh connection (or
  // aReuse) and waits for the URL to end; false when it never did.
  bool Run(uint16_t aPort, const std::string& aPath, bool aWithListener = true,
           nsINNTPNewsgroupPost* aPost = nullptr, const std::string& aOriginal = "") {
    // Everything a test checks afterwards is left in members: the URL, both listeners and the two
    // results. A further Run replaces the listeners, so their contents belong to the latest URL
    // and have to be checked before the next one starts.
    nsCOMPtr<nsINntpUrl> newsUrl = do_CreateInstance(NS_NNTPURL_CONTRACTID);
    url = do_QueryInterface(newsUrl);
    std::string spec = "news://127.0.0.1:" + std::to_string(aPort) + aPath;
    if (NS_FAILED(url->SetSpec(nsCString(spec.c_str())))) return false;
    // The action has to be set here because the path "/" does not say that something is to be
    // posted. The same path without a post runs the pass over the group counts, as in
    // GroupCountsPassResumesAfterLogin.
    if (aPost) {
      newsUrl->SetMessageToPost(aPost);
      newsUrl->SetNewsAction(nsINntpUrl_ActionPostArticle);
    }
    if (!aOriginal.empty()) {
      nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(url);
      msgUrl->SetOriginalSpec(nsCString(aOriginal.c_str()));
    }
    // The listener is registered before Initialize so that a URL refused there can still report
    // its end to it.
    urlListener = new RecordingUrlListener();
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
    mailUrl->RegisterListener(urlListener);
    mailUrl->SetMsgWindow(window);
    stream = new RecordingStreamListener();
    // A connection left over from an earlier Run is used again, with no new greeting in the
    // script. Tests that want a fresh one call Drop first; MissingArticleKeepsTheConnection relies
    // on the reuse.
    if (!protocol) protocol = new nsNNTPProtocol(url, window);
    initResult = protocol->Initialize(url, window);
    // A refused URL has ended, so there is nothing to wait for and the answer is true. False is
    // kept for a spec that could not be set and for a URL that hung; whether the URL succeeded is
    // read from the listener's status.
    if (NS_FAILED(initResult)) return true;
    loadResult = protocol->LoadNewsUrl(url, aWithListener ? static_cast<nsIStreamListener*>(stream) : nullptr);
    return SpinUntil([&] { return urlListener->stopped > 0; });
  }

  // A connection the test kept open is closed, as the server's cache
  // would close it.
  void Drop() {
    // Closing comes before the pointer is let go. On an idle connection this is what sends the
    // QUIT, so a script that ends in "C: QUIT" after a finished URL can complete only once Drop
    // has run. A second call finds a null pointer and does nothing, which lets TearDown call it
    // after a test already has.
    if (protocol) protocol->CloseConnection();
    protocol = nullptr;
  }
  void TearDown() override { Drop(); }

  // Runs aPath as a server search for aSession on a fresh connection.
  bool RunSearch(uint16_t aPort, const std::string& aPath, nsIMsgSearchSession* aSession) {
    // The search action and the session on the URL are what set this apart from Run. The
    // connection reaches the running adapter through that session and hands it the article numbers
    // it reads.
    nsCOMPtr<nsINntpUrl> newsUrl = do_CreateInstance(NS_NNTPURL_CONTRACTID);
    url = do_QueryInterface(newsUrl);
    std::string spec = "news://127.0.0.1:" + std::to_string(aPort) + aPath;
    if (NS_FAILED(url->SetSpec(nsCString(spec.c_str())))) return false;
    newsUrl->SetNewsAction(nsINntpUrl_ActionSearch);
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
    mailUrl->SetSearchSession(aSession);
    urlListener = new RecordingUrlListener();
    mailUrl->RegisterListener(urlListener);
    // Replaces whatever connection is held without closing it, so a test that runs several
    // searches calls Drop after each. Unlike in Run, a failure of Initialize or LoadNewsUrl gives
    // false here, since no search in these tests is meant to be refused.
    protocol = new nsNNTPProtocol(url, window);
    if (NS_FAILED(protocol->Initialize(url, window)) || NS_FAILED(protocol->LoadNewsUrl(url, nullptr))) return false;
    return SpinUntil([&] { return urlListener->stopped > 0; });
  }

  // The text goes into the file byte for byte, line ends included, because turning them into CRLF
  // and stuffing the dots is the connection's work under test. The counter gives each post of a
  // test its own file.
  nsCOMPtr<nsINNTPNewsgroupPost> PostOf(const std::string& aText) {
    std::string path = scratch + "/article" + std::to_string(++posts);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before its path is given to the post.
    std::ofstream(path, std::ios::binary) << aText;
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file));
    nsCOMPtr<nsINNTPNewsgroupPost> post = do_CreateInstance(NS_NNTPNEWSGROUPPOST_CONTRACTID);
    post->SetPostMessageFile(file);
    return post;
  }

  // Waits for the script to end before looking at the mismatches, so whatever triggers the last
  // step has to have happened by then. Comparing with an empty list instead of testing for
  // emptiness makes a failure print the lines that differed.
  void ExpectClean(ScriptedServer& aSrv) {
    EXPECT_TRUE(aSrv.Wait());
    EXPECT_EQ(std::vector<std::string>{}, aSrv.Mismatches());
  }

  // Google Test builds a new fixture object for each test, so every test has its own scratch
  // directory and its post numbers start again at 1.
  std::string scratch = tw::MakeScratchDirForRun("nntp-test");
  int posts = 0;
  nsRefPtr<FakeNewsServer> server;
  nsRefPtr<FakeAccountManager> accounts;
  std::optional<ScopedFake> accountsContract;
  nsRefPtr<FakePrompt> prompt;
  nsRefPtr<FakeWindow> window;
  nsRefPtr<FakeNewsFolder> folder;
  nsCOMPtr<nsIURI> url;
  nsRefPtr<RecordingUrlListener> urlListener;
  nsRefPtr<RecordingStreamListener> stream;
  nsRefPtr<nsNNTPProtocol> protocol;
  nsresult initResult = NS_OK, loadResult = NS_OK;
};

}  // namespace

// Pins the numbers of the states to their names at both ends and in between. Putting a state into
// the middle of the table moves the later ones and fails here; 71 is the last name, and 72, one
// past it, has to give the fallback instead of reading beyond the table.
TEST(NntpPieces, StateNamesByNumber) {
  EXPECT_STREQ("NNTP_RESPONSE", nsNNTPProtocol::StateName(0));
  EXPECT_STREQ("SEND_FIRST_NNTP_COMMAND", nsNNTPProtocol::StateName(16));
  EXPECT_STREQ("NNTP_SEND_POST_DATA_RESPONSE", nsNNTPProtocol::StateName(48));
  EXPECT_STREQ("NNTP_LIST_GROUP_RESPONSE", nsNNTPProtocol::StateName(65));
  EXPECT_STREQ("NEWS_FINISHED", nsNNTPProtocol::StateName(71));
  EXPECT_STREQ("(unknown state)", nsNNTPProtocol::StateName(72));
}

// A status code is three digits followed by a blank, a tab or the end of the line. "430" alone
// counts, while "20 short" has two digits, "2x0 y" has a letter among them and "2000000000000 x"
// has thirteen digits; these give -1 and are not cut down to 200.
TEST(NntpPieces, StatusCodes) {
  struct Case {
    const char* line;
    int32_t code;
  } cases[] = {{"200 ready", 200}, {"430", 430}, {"211\t3 1 3 g", 211}, {"2000000000000 x", -1},
               {"20 short", -1},    {"abc", -1},  {"", -1},                {"2x0 y", -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, nsNNTPProtocol::ParseStatusCode(c.line, uint32_t(strlen(c.line)))) << c.line;
  }
  uint32_t count = 0, first = 0, last = 0;
  // The text is what follows the 211: count, first, last and group name, in that order.
  EXPECT_TRUE(nsNNTPProtocol::ParseGroupCounts(NS_LITERAL_CSTRING("3 1 3 comp.test"), count, first, last));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(1u, first);
  EXPECT_EQ(3u, last);
  // Refused are too few numbers, a word or trailing letter where a number belongs, a minus sign,
  // and 99999999999, which is more than the 4294967295 that 32 bits hold. A number that wrapped
  // around would otherwise pass for a real article range.
  for (const char* bad : {"3 1", "x 1 3 g", "3 1 99999999999 g", "3 -1 3 g", "3 1 3x g"}) {
    EXPECT_FALSE(nsNNTPProtocol::ParseGroupCounts(nsCString(bad), count, first, last)) << bad;
  }
}

// How a path splits, and what never reaches the wire.
TEST(NntpPieces, PathSplitAndWireRefusals) {
  // In these cases actions 0 and 5 put the path into the group, and 2 and 4 put it into the
  // message id. The refusals apply to the text after unescaping: %0D%0A is a line break, %00 a
  // null byte, %20 a blank and %09 a tab, and any of these in a command would end it early or
  // split its argument.
  struct Case {
    nsNewsAction action;
    const char* path;
    nsresult rv;
    const char* group;
    const char* id;
    const char* data;
  } cases[] = {
      {0, "comp.test", NS_OK, "comp.test", "", ""},
      {2, "abc@x.test", NS_OK, "", "abc@x.test", ""},
      {2, "abc%40x.test", NS_OK, "", "abc@x.test", ""},
      {2, "%3Cabc@x.test%3E", NS_OK, "", "<abc@x.test>", ""},
      {4, "abc@x.test?cancel", NS_OK, "", "abc@x.test", "?cancel"},
      {0, "comp.test?list-ids", NS_OK, "comp.test", "", "?list-ids"},
      {5, "comp.test%2Ealt", NS_OK, "comp.test.alt", "", ""},
      // A '?' before the '@' belongs to the id.
      {2, "a?b@x.test?part=1", NS_OK, "", "a?b@x.test", "?part=1"},
      // An escaped '?' after the '@' is part of the id.
      {2, "a@x%3Fy?cancel", NS_OK, "", "a@x?y", "?cancel"},
      {0, "", NS_OK, "", "", ""},
      {2, "x@y%0D%0APOST", NS_ERROR_INVALID_ARG, "", "", ""},
      {2, "x@y%0APOST", NS_ERROR_INVALID_ARG, "", "", ""},
      {2, "x@y%00z", NS_ERROR_INVALID_ARG, "", "", ""},
      {2, "x%20y@z", NS_ERROR_INVALID_ARG, "", "", ""},
      {2, "x%09y@z", NS_ERROR_INVALID_ARG, "", "", ""},
      {0, "comp%0D%0AQUIT", NS_ERROR_INVALID_ARG, "", "", ""},
      {0, "comp%20test", NS_ERROR_INVALID_ARG, "", "", ""},
      {0, "comp.test?search/XPAT%0D%0APOST", NS_ERROR_INVALID_ARG, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    nsNewsPathParts parts;
    EXPECT_EQ(c.rv, nsNNTPProtocol::SplitNewsPath(c.action, nsCString(c.path), parts));
    // A refused path has no parts worth comparing; the strings listed for it are there to fill the
    // row.
    if (NS_FAILED(c.rv)) continue;
    EXPECT_STREQ(c.group, parts.group.get());
    EXPECT_STREQ(c.id, parts.messageId.get());
    EXPECT_STREQ(c.data, parts.commandData.get());
  }
}

struct ArticleCase {
  const char* name;
  const char* path;
  const char* command;
};

// The id goes out in exactly one pair of brackets whether or not the link brought its own. The
// third case shows that a path is unescaped once: "%2525" becomes "%25" and goes out like that,
// where a second pass would turn it into "%".
TEST_F(NntpProtocol, ArticleByIdWithAndWithoutBrackets) {
  const ArticleCase cases[] = {
      {"bare", "/abc@x.test", "C: ARTICLE <abc@x.test>"},
      {"brackets", "/%3Cabc@x.test%3E", "C: ARTICLE <abc@x.test>"},
      {"percent", "/abc%2525@x.test", "C: ARTICLE <abc%25@x.test>"},
  };
  for (const ArticleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drop();
    // The answer is a whole article in one step. On the way to the listener the stuffed "..dot"
    // becomes ".dot", CRLF becomes LF and the lone "." ends the article without being passed on.
    ScriptedServer srv(Join({kGreet,
                             {c.command, "S: 220 0 <abc@x.test> article\r\nSubject: hi\r\n\r\n..dot\r\nbody\r\n.",
                              "WAIT 100"}}));
    ASSERT_TRUE(Run(srv.Port(), c.path));
    EXPECT_EQ(NS_OK, urlListener->status);
    EXPECT_EQ("Subject: hi\n\n.dot\nbody\n", stream->data);
    // OnStopRequest has to come exactly once, for a listener would take a second call as the end
    // of another request.
    EXPECT_EQ(1, stream->stops);
    EXPECT_EQ(NS_OK, stream->status);
    ExpectClean(srv);
    EXPECT_TRUE(prompt->alerts.empty());
  }
}

// 430 ends the URL with "not on the server" and the connection serves the
// next URL.
TEST_F(NntpProtocol, MissingArticleKeepsTheConnection) {
  // One server and one script serve both URLs. The second ARTICLE follows the 430 with no new
  // greeting, which holds only because Run uses the connection it still has.
  ScriptedServer srv(Join({kGreet,
                           {"C: ARTICLE <gone@x.test>", "S: 430 no such article", "C: ARTICLE <here@x.test>",
                            "S: 220 0 <here@x.test>\r\nSubject: s\r\n\r\nb\r\n.", "WAIT 100"}}));
  ASSERT_TRUE(Run(srv.Port(), "/gone@x.test"));
  EXPECT_EQ(NS_ERROR_NNTP_ARTICLE_NOT_FOUND, urlListener->status);
  // An article that is not there is an answer, not a broken connection, so the server must not
  // have been told to give the connection up.
  EXPECT_EQ(0, server->removedConnections);
  ASSERT_TRUE(Run(srv.Port(), "/here@x.test"));
  EXPECT_EQ(NS_OK, urlListener->status);
  EXPECT_EQ("Subject: s\n\nb\n", stream->data);
  ExpectClean(srv);
}

// A clean close before the final "." is no article: the listener and the
// URL hear a failure and the offline copy is marked unfinished.
TEST_F(NntpProtocol, HangUpMidArticleIsAFailure) {
  server->folders.clear();
  auto uris = nsRefPtr<FakeNewsUris>(new FakeNewsUris());
  // The cast picks one interface of the fake to start from, and do_QueryInterface then asks that
  // object for nsIMsgFolder.
  uris->folder = do_QueryInterface(static_cast<nsIMsgNewsFolder*>(folder));
  uris->key = 7;
  // Stands in for the news service until the end of the test. The connection asks that service for
  // nsINewsMessageUris to turn the original URI into a folder and a key.
  ScopedFake service(kNewsServiceCID, NS_NNTPSERVICE_CONTRACTID, static_cast<nsINewsMessageUris*>(uris));
  ScriptedServer srv(Join({kGreet,
                           {"C: GROUP comp.test", "S: 211 3 5 9 comp.test", "C: ARTICLE 7",
                            "S: 220 7 <a@x.test>\r\nSubject: cut\r\n\r\nfirst half", "X"}}));
  ASSERT_TRUE(Run(srv.Port(), "/comp.test", true, nullptr, "news-message://127.0.0.1/comp.test#7"));
  EXPECT_TRUE(NS_FAILED(urlListener->status));
  EXPECT_TRUE(NS_FAILED(stream->status));
  // The folder records how the offline copy ended as key and outcome. "7:failed" matters because
  // the part that did arrive must not be kept as if it were the article.
  EXPECT_EQ(std::vector<std::string>{"7:failed"}, folder->ends);
  ExpectClean(srv);
}

// An article by key: the group is selected first and only a 211 lets the
// number go out.
TEST_F(NntpProtocol, ArticleByKeyNeedsItsGroupSelected) {
  auto uris = nsRefPtr<FakeNewsUris>(new FakeNewsUris());
  uris->folder = do_QueryInterface(static_cast<nsIMsgNewsFolder*>(folder));
  uris->key = 7;
  ScopedFake service(kNewsServiceCID, NS_NNTPSERVICE_CONTRACTID, static_cast<nsINewsMessageUris*>(uris));
  {
    // The 211 says 3 articles from 5 to 9, and key 7 lies within that range. Article numbers mean
    // something only inside the selected group, so the same ARTICLE 7 sent before GROUP could
    // bring another article or none.
    ScriptedServer srv(Join({kGreet,
                             {"C: GROUP comp.test", "S: 211 3 5 9 comp.test", "C: ARTICLE 7",
                              "S: 220 7 <a@x.test>\r\nSubject: s\r\n\r\n..x\r\n.", "WAIT 100"}}));
    ASSERT_TRUE(Run(srv.Port(), "/comp.test", true, nullptr, "news-message://127.0.0.1/comp.test#7"));
    EXPECT_EQ(NS_OK, urlListener->status);
    EXPECT_EQ("Subject: s\n\n.x\n", stream->data);
    // The offline copy takes the article's own bytes, unstuffed.
    EXPECT_EQ("Subject: s\n\n.x\n", folder->stored);
    EXPECT_EQ(std::vector<std::string>{"7:ok"}, folder->ends);
    ExpectClean(srv);
  }
  // Three ways in which the group is not selected: an outright refusal, a 211 whose first number
  // is no number, and a code of thirteen digits that merely begins like a 211. The script has no
  // ARTICLE step, so a client that went on regardless would leave a mismatch.
  for (const char* answer : {"S: 411 no such group", "S: 211 3 x 9 comp.test", "S: 211 2000000000000 1 2 g"}) {
    SCOPED_TRACE(answer);
    Drop();
    // The round above stored an article, and the checks below have to see that this one added
    // nothing.
    folder->stored.clear();
    // Nothing follows the refused GROUP but the QUIT that closes.
    ScriptedServer srv(Join({kGreet, {"C: GROUP comp.test", answer, "C: QUIT"}}));
    ASSERT_TRUE(Run(srv.Port(), "/comp.test", true, nullptr, "news-message://127.0.0.1/comp.test#7"));
    EXPECT_TRUE(NS_FAILED(urlListener->status));
    EXPECT_EQ("", stream->data);
    EXPECT_EQ("", folder->stored);
    // The QUIT in the script comes from this close, so it has to precede the wait in ExpectClean.
    Drop();
    ExpectClean(srv);
  }
}

TEST_F(NntpProtocol, Greetings) {
  {
    // Not allowed to post, still reads.
    ScriptedServer srv({"S: 201 read only", "C: MODE READER", "S: 201 ok", "C: ARTICLE <a@b>",
                        "S: 220 0 <a@b>\r\nX: y\r\n\r\nz\r\n.", "WAIT 100"});
    ASSERT_TRUE(Run(srv.Port(), "/a@b"));
    EXPECT_EQ(NS_OK, urlListener->status);
    // The 201 reaches the server object as "no posting", while the ARTICLE that follows is still
    // sent and answered.
    EXPECT_FALSE(server->postingAllowed);
    ExpectClean(srv);
  }
  // The third greeting begins with "200" but is no three-digit code, so it is treated like the 400
  // and the 502 and not as a welcome.
  for (const char* greeting : {"S: 400 load too high", "S: 502 go away", "S: 2000000000000 x"}) {
    SCOPED_TRACE(greeting);
    Drop();
    prompt->alerts.clear();
    // No MODE READER: the connection ends at once.
    ScriptedServer srv({greeting, "C: QUIT"});
    ASSERT_TRUE(Run(srv.Port(), "/a@b"));
    EXPECT_TRUE(NS_FAILED(urlListener->status));
    ExpectClean(srv);
    // One alert and no more, with the fixed phrase at position 0, so the user sees whose words
    // follow.
    ASSERT_EQ(1u, prompt->alerts.size());
    EXPECT_EQ(0u, prompt->alerts[0].find("A news error occurred: "));
  }
}

// AUTHINFO when asked, then the command again; a second 480 after a good
// login ends the URL instead of looping.
TEST_F(NntpProtocol, AuthenticationWhenAskedAndNoLoop) {
  {
    // Name and password come from the folder as SetUp filled it. The 480 interrupts the ARTICLE,
    // 381 asks for the password and 281 accepts it; then the same ARTICLE has to go out again, as
    // the server has dropped the first.
    ScriptedServer srv(Join({kGreet,
                             {"C: ARTICLE <a@b>", "S: 480 auth first", "C: AUTHINFO user reader", "S: 381 more",
                              "C: AUTHINFO pass s3cret", "S: 281 ok", "C: ARTICLE <a@b>",
                              "S: 220 0 <a@b>\r\nX: y\r\n\r\nz\r\n.", "WAIT 100"}}));
    ASSERT_TRUE(Run(srv.Port(), "/a@b"));
    EXPECT_EQ(NS_OK, urlListener->status);
    // The flag on the server object records that a login has been accepted.
    // RefusedPasswordForgottenUnlessOnceAccepted shows what it is used for.
    EXPECT_TRUE(server->flagState);
    ExpectClean(srv);
  }
  {
    Drop();
    // The second 480 arrives although the login was accepted. Answering it with another AUTHINFO
    // could go on for ever, so the script expects a QUIT.
    ScriptedServer srv(Join({kGreet,
                             {"C: ARTICLE <a@b>", "S: 480 auth first", "C: AUTHINFO user reader", "S: 381 more",
                              "C: AUTHINFO pass s3cret", "S: 281 ok", "C: ARTICLE <a@b>", "S: 480 again",
                              "C: QUIT"}}));
    ASSERT_TRUE(Run(srv.Port(), "/a@b"));
    EXPECT_TRUE(NS_FAILED(urlListener->status));
    ExpectClean(srv);
  }
}

// Credentials never accepted are forgotten; once accepted they are kept.
TEST_F(NntpProtocol, RefusedPasswordForgottenUnlessOnceAccepted) {
  // `flagState` is set by hand to stand for an earlier login. With false, the 481 makes the folder
  // forget the password once; with true the password stays, since it worked before and the refusal
  // may pass. The credentials are set again each round because the first round has them forgotten.
  for (bool accepted : {false, true}) {
    SCOPED_TRACE(accepted);
    Drop();
    folder->user = "reader";
    folder->password = "s3cret";
    folder->forgotPassword = 0;
    server->flagState = accepted;
    // Makes the login come first, before any article command, so no 480 is needed in the script.
    server->alwaysAuth = true;
    ScriptedServer srv(Join({kGreet,
                             {"C: AUTHINFO user reader", "S: 381 more", "C: AUTHINFO pass s3cret",
                              "S: 481 refused", "C: QUIT"}}));
    ASSERT_TRUE(Run(srv.Port(), "/a@b"));
    EXPECT_TRUE(NS_FAILED(urlListener->status));
    EXPECT_EQ(accepted ? 0 : 1, folder->forgotPassword);
    // The flag is cleared in both rounds. A password kept after one refusal therefore has no such
    // protection at the next one, unless a login is accepted in between.
    EXPECT_FALSE(server->flagState);
    ExpectClean(srv);
  }
}

// 502 after AUTHINFO ends at once with its alert.
TEST_F(NntpProtocol, NotPermittedEndsTheUrl) {
  // The 502 answers the user name, so the script ends there and a client that still sent the
  // password would leave a mismatch. The alert has to carry the server's own words.
  server->alwaysAuth = true;
  ScriptedServer srv(Join({kGreet, {"C: AUTHINFO user reader", "S: 502 not for you", "C: QUIT"}}));
  ASSERT_TRUE(Run(srv.Port(), "/a@b"));
  EXPECT_TRUE(NS_FAILED(urlListener->status));
  ASSERT_FALSE(prompt->alerts.empty());
  EXPECT_NE(std::string::npos, prompt->alerts[0].find("not for you"));
  ExpectClean(srv);
}

// A link carrying a line break or blank sends nothing at all.
TEST_F(NntpProtocol, HostileLinksSendNothing) {
  // The last path holds no break and no blank: it is a search command in a URL that runs without
  // the search action RunSearch sets. It ends with the same NS_ERROR_INVALID_ARG.
  for (const char* path : {"/x@y%0D%0APOST", "/comp.test%0D%0AQUIT", "/a%20b@c", "/comp.test?search/XPAT"}) {
    SCOPED_TRACE(path);
    Drop();
    ScriptedServer srv({"S: 200 ready", "WAIT 300"});
    ASSERT_TRUE(Run(srv.Port(), path));
    EXPECT_EQ(NS_ERROR_INVALID_ARG, urlListener->status);
    EXPECT_EQ(1, urlListener->stopped);
    // Refused before connecting, or with nothing sent on the connection.
    srv.Wait(1000);
    std::string sent = srv.Received();
    EXPECT_EQ(std::string::npos, sent.find("POST")) << sent;
    EXPECT_EQ(std::string::npos, sent.find("ARTICLE")) << sent;
    EXPECT_EQ(std::string::npos, sent.find("XPAT")) << sent;
  }
}

// A group name too long for one command line is refused, not cut.
TEST_F(NntpProtocol, OverlongGroupIsRefusedNotCut) {
  // "GROUP " and 600 letters make 606 bytes, more than the 512 that NNTP allows a command line. A
  // name cut to fit could be that of another group. The group is given a folder and is subscribed,
  // so no question to the user gets in the way and the length alone is the reason for the refusal.
  std::string longName(600, 'g');
  auto longFolder = nsRefPtr<FakeNewsFolder>(new FakeNewsFolder());
  longFolder->name = longName;
  server->folders[longName] = longFolder;
  server->subscribed.push_back(longName);
  ScriptedServer srv(Join({kGreet, {"C: QUIT"}}));
  ASSERT_TRUE(Run(srv.Port(), "/" + longName));
  EXPECT_TRUE(NS_FAILED(urlListener->status));
  ExpectClean(srv);
}

// A group not subscribed: the user is asked; a no ends the URL as
// aborted, its listener told, and nothing but QUIT is sent.
TEST_F(NntpProtocol, UnsubscribedGroupRefusedEndsTheUrl) {
  // Answers the prompt with no. The script has neither MODE READER nor GROUP: the question comes
  // after the greeting and before any command, and the answer leads straight to the QUIT.
  prompt->confirm = false;
  ScriptedServer srv({"S: 200 news.test ready", "C: QUIT"});
  ASSERT_TRUE(Run(srv.Port(), "/not.mine"));
  EXPECT_EQ(NS_ERROR_ABORT, urlListener->status);
  ASSERT_EQ(1u, prompt->questions.size());
  EXPECT_NE(std::string::npos, prompt->questions[0].find("not.mine")) << prompt->questions[0];
  EXPECT_EQ(std::vector<std::string>{"comp.test"}, server->subscribed);
  ExpectClean(srv);
}

// `article` is what the file holds, and `wire` the lines expected between the server's 340 and the
// closing ".". The name labels failures.
struct PostCase {
  const char* name;
  std::string article;
  Script wire;
};

// The first case has bare LF line ends. The second mixes them with CRLF and stops without one: "."
// goes out as "..", "..two" as "...two", and "last" gets its line end before the final ".".
// Without the added dot, the lone "." in the text would end the article early.
TEST_F(NntpProtocol, PostsDotStuffedWithCrLf) {
  const PostCase cases[] = {
      {"plain", "Newsgroups: comp.test\nSubject: s\n\nbody\n",
       {"C: Newsgroups: comp.test", "C: Subject: s", "C: ", "C: body"}},
      {"dots and no last line end", "Newsgroups: comp.test\r\n\r\n.\r\n..two\nlast",
       {"C: Newsgroups: comp.test", "C: ", "C: ..", "C: ...two", "C: last"}},
  };
  for (const PostCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drop();
    Script script = Join({kGreet, {"C: POST", "S: 340 send it"}, c.wire, {"C: .", "S: 240 posted", "WAIT 100"}});
    ScriptedServer srv(script);
    ASSERT_TRUE(Run(srv.Port(), "/", false, PostOf(c.article)));
    EXPECT_EQ(NS_OK, urlListener->status);
    ExpectClean(srv);
  }
}

TEST_F(NntpProtocol, RefusedPostIsNeverReportedPosted) {
  {
    // 440 to POST: no article text follows.
    ScriptedServer srv(Join({kGreet, {"C: POST", "S: 440 posting not allowed", "C: QUIT"}}));
    // A 440 comes before any text is asked for. The next step in the script is the QUIT, so a
    // single line of the article sent after the refusal would show up as a mismatch.
    ASSERT_TRUE(Run(srv.Port(), "/", false, PostOf("Newsgroups: comp.test\n\nsecret body\n")));
    EXPECT_TRUE(NS_FAILED(urlListener->status));
    Drop();
    ExpectClean(srv);
  }
  {
    Drop();
    prompt->alerts.clear();
    // Here the whole article has gone out and the 441 comes last. Having sent everything is not
    // yet success, and the single alert has to pass on what the server said.
    ScriptedServer srv(Join({kGreet,
                             {"C: POST", "S: 340 go", "C: Newsgroups: comp.test", "C: ", "C: b", "C: .",
                              "S: 441 posting failed", "WAIT 100"}}));
    ASSERT_TRUE(Run(srv.Port(), "/", false, PostOf("Newsgroups: comp.test\n\nb\n")));
    EXPECT_TRUE(NS_FAILED(urlListener->status));
    ASSERT_EQ(1u, prompt->alerts.size());
    EXPECT_NE(std::string::npos, prompt->alerts[0].find("posting failed"));
    ExpectClean(srv);
  }
  {
    // The server hangs up before answering the post.
    Drop();
    // With no answer after the final ".", it cannot be known whether the server took the article,
    // so the URL has to end as a failure.
    ScriptedServer srv(Join({kGreet, {"C: POST", "S: 340 go", "C: Newsgroups: comp.test", "C: ", "C: b", "C: .",
                                      "X"}}));
    ASSERT_TRUE(Run(srv.Port(), "/", false, PostOf("Newsgroups: comp.test\n\nb\n")));
    EXPECT_TRUE(NS_FAILED(urlListener->status));
    ExpectClean(srv);
  }
}

// The LIST answer: every group in order, dotted lines as the rules say,
// and a yield to the interface every 500 groups.
TEST_F(NntpProtocol, ListOfAllGroupsYieldsAndKeepsOrder) {
  // The names g0 to g1000 make 1001 groups. Of the three dotted lines after them, ". skipped" and
  // "... skipped" add no group, and ".dotted" loses its stuffed dot and becomes the 1002nd; the
  // bare "." ends the list.
  std::string list = "215 list follows";
  for (int i = 0; i < 1001; ++i) list += "\r\ng" + std::to_string(i) + " 10 1 y";
  list += "\r\n. skipped\r\n... skipped\r\n.dotted 1 1 y\r\n.";
  int yields = 0;
  size_t lastCount = 0;
  // Runs once a group has been added and counts the 501st and the 1001st, the first ones past a
  // multiple of 500, which gives 2. The very first group also leaves a remainder of 1 and is kept
  // out by the size test. The callback refers to locals of this test, so it must not be called
  // after the test returns.
  server->onGroup = [&] {
    // A group listed after a pause means the timer took the list up.
    if (server->groups.size() > 1 && server->groups.size() % 500 == 1 && lastCount != server->groups.size())
      ++yields;
    lastCount = server->groups.size();
  };
  ScriptedServer srv(Join({kGreet, {"C: LIST", "S: " + list, "WAIT 200"}}));
  ASSERT_TRUE(Run(srv.Port(), "/*", false));
  EXPECT_EQ(NS_OK, urlListener->status);
  ASSERT_EQ(1002u, server->groups.size());
  EXPECT_EQ("g0", server->groups.front());
  EXPECT_EQ("g1000", server->groups[1000]);
  EXPECT_EQ("dotted", server->groups.back());
  EXPECT_EQ(2, yields);
  ExpectClean(srv);
}

// A cancel is posted only for the user's own article, only when
// confirmed, and reported only after the server's 240.
TEST_F(NntpProtocol, CancelChecksFirstAndTrustsOnly240) {
  // The identity writes its address with capitals while the article's From line has it in small
  // letters. The two have to count as the same sender, and the cancel then carries the identity's
  // own spelling.
  auto me = nsRefPtr<FakeIdentity>(new FakeIdentity());
  me->email = "Me@Example.org";
  accounts->identities.push_back(static_cast<nsIMsgIdentity*>(me));
  auto uris = nsRefPtr<FakeNewsUris>(new FakeNewsUris());
  uris->folder = do_QueryInterface(static_cast<nsIMsgNewsFolder*>(folder));
  uris->key = 4;
  ScopedFake service(kNewsServiceCID, NS_NNTPSERVICE_CONTRACTID, static_cast<nsINewsMessageUris*>(uris));
  // The answer to HEAD supplies what the check and the cancel need: From for the comparison,
  // Newsgroups and Message-ID for the new article. `foreign` differs in the sender alone, so a
  // refusal there can come from nothing else.
  const std::string head = "S: 221 0 <c@x.test>\r\nFrom: Me <me@example.org>\r\nNewsgroups: comp.test\r\n"
                           "Message-ID: <c@x.test>\r\n.";
  const std::string foreign = "S: 221 0 <c@x.test>\r\nFrom: Other <other@example.org>\r\nNewsgroups: comp.test\r\n"
                              "Message-ID: <c@x.test>\r\n.";
  // The Control line is what asks servers to withdraw the article. The groups are those of the
  // original, since the cancel has to reach the same places, and the id in Subject, References and
  // Control has to be the one that HEAD returned.
  const Script cancelText = {"C: From: Me@Example.org", "C: Newsgroups: comp.test", "C: Subject: cancel <c@x.test>",
                             "C: References: <c@x.test>", "C: Control: cancel <c@x.test>", "C: ",
                             "C: This message was cancelled from within Divovid.", "C: ."};
  // `confirm` is the user's answer to the prompt, and `done` says whether the cancel may be
  // reported as successful. Only the row whose script has the 240 has `done` set; agreeing to the
  // question is not enough, as the two refused rows show.
  struct Case {
    const char* name;
    Script script;
    bool confirm;
    bool done;
  } cases[] = {
      {"own, accepted", Join({kGreet, {"C: HEAD <c@x.test>", head, "C: POST", "S: 340 go"}, cancelText,
                              {"S: 240 cancelled", "WAIT 100"}}),
       true, true},
      {"own, refused", Join({kGreet, {"C: HEAD <c@x.test>", head, "C: POST", "S: 340 go"}, cancelText,
                             {"S: 441 no", "WAIT 100"}}),
       true, false},
      {"own, POST refused", Join({kGreet, {"C: HEAD <c@x.test>", head, "C: POST", "S: 440 no posting", "C: QUIT"}}),
       true, false},
      {"not confirmed", Join({kGreet, {"C: HEAD <c@x.test>", head, "C: QUIT"}}), false, false},
      {"foreign", Join({kGreet, {"C: HEAD <c@x.test>", foreign, "C: QUIT"}}), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drop();
    prompt->alerts.clear();
    prompt->confirm = c.confirm;
    folder->removed.clear();
    folder->cancelled = folder->cancelFailed = 0;
    ScriptedServer srv(c.script);
    // The path gives the message id for HEAD, and the original URI gives the folder and key 4. The
    // key is needed at the end, when the article is taken out of the folder.
    ASSERT_TRUE(Run(srv.Port(), "/c@x.test?cancel", false, nullptr, "news-message://127.0.0.1/comp.test#4"));
    // The failing scripts mostly end in a QUIT, which closing the connection brings about, so it
    // has to happen before ExpectClean waits for it. After a success the next round's Drop does
    // the closing.
    if (!c.done) Drop();
    ExpectClean(srv);
    if (c.done) {
      EXPECT_EQ(NS_OK, urlListener->status);
      EXPECT_EQ(std::vector<nsMsgKey>{4}, folder->removed);
      EXPECT_EQ(1, folder->cancelled);
      EXPECT_EQ(std::vector<std::string>{"Message cancelled."}, prompt->alerts);
    } else {
      EXPECT_TRUE(NS_FAILED(urlListener->status));
      EXPECT_TRUE(folder->removed.empty());
      EXPECT_EQ(0, folder->cancelled);
      // A failure has to be reported to the folder exactly once, whichever step stopped the
      // cancel.
      EXPECT_EQ(1, folder->cancelFailed);
      for (const std::string& a : prompt->alerts) EXPECT_EQ(std::string::npos, a.find("Message cancelled"));
      // In these two rows the cancel stops after HEAD, so not even the POST command may have gone
      // out. In the other failing rows the POST is expected and the server turns it down.
      if (!c.confirm || std::string(c.name) == "foreign") {
        EXPECT_EQ(std::string::npos, srv.Received().find("POST"));
      }
    }
  }
}

// Server text put into the error page is escaped.
TEST_F(NntpProtocol, ErrorPageEscapesServerText) {
  auto uris = nsRefPtr<FakeNewsUris>(new FakeNewsUris());
  uris->folder = do_QueryInterface(static_cast<nsIMsgNewsFolder*>(folder));
  uris->key = 7;
  // The id kept for key 7 holds markup as well, since the error page shows text from more than one
  // source. Both have to be escaped.
  folder->ids[7] = "<a href=x>@y";
  ScopedFake service(kNewsServiceCID, NS_NNTPSERVICE_CONTRACTID, static_cast<nsINewsMessageUris*>(uris));
  ScriptedServer srv(Join({kGreet, {"C: GROUP comp.test", "S: 211 3 5 9 comp.test", "C: ARTICLE 7",
                                    "S: 423 <script>alert(1)</script>", "WAIT 100"}}));
  ASSERT_TRUE(Run(srv.Port(), "/comp.test", true, nullptr, "news-message://127.0.0.1/comp.test#7"));
  EXPECT_EQ(NS_ERROR_NNTP_ARTICLE_NOT_FOUND, urlListener->status);
  EXPECT_EQ(std::string::npos, window->pageBody.find("<script>"));
  // Looking for the escaped form shows that the server's text did reach the page. The check above
  // would pass on an empty page too.
  EXPECT_NE(std::string::npos, window->pageBody.find("&lt;script&gt;"));
  EXPECT_EQ(std::string::npos, window->pageBody.find("<a href=x>"));
  ExpectClean(srv);
}

// ---------------------------------------------------------- a real INN

namespace {

// The value has to be exactly "true"; an unset variable or "1" counts as not being on CI, and a
// test without INN is then skipped instead of failing.
bool OnCi() { return getenv("CI") && std::string(getenv("CI")) == "true"; }

}  // namespace

// CI has every package: there a missing INN is a failure.
#define REQUIRE_INN(inn)                                                           \
  if (!(inn).Started()) {                                                          \
    if (OnCi()) FAIL() << "INN did not start: " << (inn).Error();                  \
    GTEST_SKIP() << "INN (Debian package inn2) did not start: " << (inn).Error(); \
  }


// A post goes through INN and comes back by its id byte for byte, dots
// and all; an unknown id ends with "not on the server".
TEST_F(NntpProtocol, PostAndReadBackThroughInn) {
  InnServer inn(InnServer::Options{});
  // A macro and not a function, because FAIL and GTEST_SKIP work by returning from the function
  // they stand in, and it is the test that has to end.
  REQUIRE_INN(inn);
  // One line starts with a dot, one with two and one is a dot alone, which unstuffed would end the
  // article. The last line has no line end; posting adds it, which is why the comparison below is
  // with the body plus one "\n".
  const std::string body = ".starts with a dot\n..two dots\n.\nend";
  ASSERT_TRUE(Run(inn.Port(), "/", false,
                  PostOf("From: me@example.org\nNewsgroups: comp.test\nSubject: inn\n"
                         "Message-ID: <inn1@tw.test>\n\n" + body)))
      << inn.Log();
  EXPECT_EQ(NS_OK, urlListener->status) << inn.Log();
  Drop();
  ASSERT_TRUE(Run(inn.Port(), "/inn1@tw.test"));
  EXPECT_EQ(NS_OK, urlListener->status);
  // INN adds headers of its own, so the headers cannot be compared whole. The first blank line
  // splits them off: the body has to match byte for byte, and of the headers the id is looked for.
  size_t split = stream->data.find("\n\n");
  ASSERT_NE(std::string::npos, split) << stream->data;
  EXPECT_EQ(body + "\n", stream->data.substr(split + 2));
  EXPECT_NE(std::string::npos, stream->data.find("Message-ID: <inn1@tw.test>\n"));
  // The same connection serves the next URL.
  ASSERT_TRUE(Run(inn.Port(), "/nothere@tw.test"));
  EXPECT_EQ(NS_ERROR_NNTP_ARTICLE_NOT_FOUND, urlListener->status);
}

// The article is put in beforehand, outside the connection under test, so a failure to read it
// points at the login. The user name and password are those SetUp gave the folder.
TEST_F(NntpProtocol, InnReadersWithPasswords) {
  InnServer::Options options;
  options.users = {{"reader", "s3cret"}};
  InnServer inn(options);
  REQUIRE_INN(inn);
  ASSERT_TRUE(inn.AddArticles({"From: a@example.org\nNewsgroups: tw.test\nSubject: bulk\n"
                               "Message-ID: <bulk1@tw.test>\nDate: Thu, 01 Jan 2026 00:00:00 +0000\n\nhello\n"}))
      << inn.Error() << inn.Log();
  server->alwaysAuth = true;
  ASSERT_TRUE(Run(inn.Port(), "/bulk1@tw.test"));
  EXPECT_EQ(NS_OK, urlListener->status) << inn.Log();
  EXPECT_NE(std::string::npos, stream->data.find("\n\nhello\n")) << stream->data;
  EXPECT_TRUE(server->flagState);
  Drop();
  // A wrong password is refused and, never accepted before, forgotten.
  server->flagState = false;
  folder->password = "wrong";
  ASSERT_TRUE(Run(inn.Port(), "/bulk1@tw.test"));
  EXPECT_TRUE(NS_FAILED(urlListener->status));
  EXPECT_EQ(1, folder->forgotPassword);
}

// ------------------------------------------------------- hostile servers

// Dots and line ends split at every byte come out as one article with its
// bytes kept.
TEST_F(NntpProtocol, ArticleSplitAtEveryByteKeepsItsBytes) {
  // The text spells out its line ends because a "P: " step sends a piece as it stands. With one
  // byte to a step the breaks fall between CR and LF, between two dots at the start of a line and
  // before the final dot. "..a" becomes ".a", "..." becomes "..", and the dot within "n.l" is left
  // alone.
  std::string wire = "220 0 <s@x.test>\r\nSubject: s\r\n\r\n..a\r\n...\r\nn.l\r\n.\r\n";
  Script script = kGreet;
  script.push_back("C: ARTICLE <s@x.test>");
  for (char c : wire) script.push_back(std::string("P: ") + c);
  script.push_back("WAIT 100");
  ScriptedServer srv(script);
  ASSERT_TRUE(Run(srv.Port(), "/s@x.test"));
  EXPECT_EQ(NS_OK, urlListener->status);
  EXPECT_EQ("Subject: s\n\n.a\n..\nn.l\n", stream->data);
  ExpectClean(srv);
}

// A server that stops talking ends the URL once the time-out passes.
TEST_F(NntpProtocol, SilenceEndsWithTheTimeout) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  prefs->SetIntPref("mailnews.tcptimeout", 1);
  // The time-out is remembered once read, so it has to be forgotten after the preference is set,
  // or the new value would not be seen. The same is done after the preference is cleared, so that
  // later tests get the default back.
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
  // The server keeps quiet for much longer than the time-out of one second, so the URL has to be
  // ended by the client and not by the server closing.
  ScriptedServer srv(Join({kGreet, {"C: ARTICLE <quiet@x.test>", "WAIT 4000"}}));
  ASSERT_TRUE(Run(srv.Port(), "/quiet@x.test"));
  EXPECT_TRUE(NS_FAILED(urlListener->status));
  prefs->ClearUserPref("mailnews.tcptimeout");
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
  srv.Wait();
}

// A line without an end past the reader's bound ends the URL; memory
// does not follow the peer.
TEST_F(NntpProtocol, EndlessLineIsBounded) {
  // The server sends 10485760 bytes, 10 times 1024 times 1024, with no line end among them. The
  // listener may have been given less than 2 << 20, that is 2097152 bytes, about a fifth of what
  // was sent.
  ScriptedServer srv(Join({kGreet, {"C: ARTICLE <long@x.test>", "S: 220 0 <long@x.test>", "SEND 10485760",
                                    "WAIT 200"}}));
  ASSERT_TRUE(Run(srv.Port(), "/long@x.test"));
  EXPECT_TRUE(NS_FAILED(urlListener->status));
  EXPECT_LT(stream->data.size(), size_t(2 << 20));
  srv.Wait();
}

// A long article goes on in pieces as it comes.
TEST_F(NntpProtocol, LongArticleIsHandedOnInPieces) {
  // The lines add up to 1188890 bytes, which cannot arrive in a single read. Each line carries its
  // number, so a piece that was lost, repeated or out of place shows in the comparison.
  std::string body;
  for (int i = 0; i < 40000; ++i) body += "line " + std::to_string(i) + " of a long article\r\n";
  ScriptedServer srv(Join({kGreet, {"C: ARTICLE <big@x.test>", "S: 220 0 <big@x.test>\r\nSubject: b\r\n\r\n" + body + ".",
                                    "WAIT 100"}}));
  ASSERT_TRUE(Run(srv.Port(), "/big@x.test"));
  EXPECT_EQ(NS_OK, urlListener->status);
  std::string lf;
  // Builds the text the listener should have: the same lines without their CRs. No line begins
  // with a dot, so there is nothing to unstuff.
  for (char c : body) {
    if (c != '\r') lf += c;
  }
  EXPECT_EQ("Subject: b\n\n" + lf, stream->data);
  ExpectClean(srv);
}

// ------------------------------------------------------ connection cache

// The news server's cache: a busy connection is not handed out again, so
// three at once are three; a free one is reused; one idle for more than
// 170 seconds is closed and replaced.
TEST_F(NntpProtocol, ConnectionCacheReusesAndRetires) {
  nsCOMPtr<nsIMsgIncomingServer> real = do_CreateInstance(NS_NNTPINCOMINGSERVER_CONTRACTID);
  ASSERT_TRUE(real);
  real->SetKey(NS_LITERAL_CSTRING("newscache1"));
  real->SetType(NS_LITERAL_CSTRING("nntp"));
  real->SetHostName(NS_LITERAL_CSTRING("127.0.0.1"));
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(real);
  ASSERT_TRUE(news);
  nsCOMPtr<nsIURI> any = do_CreateInstance(NS_NNTPURL_CONTRACTID);
  any->SetSpec(NS_LITERAL_CSTRING("news://127.0.0.1/a@b"));
  nsCOMPtr<nsINNTPProtocol> a, b, c, again;
  ASSERT_EQ(NS_OK, news->GetNntpConnection(any, nullptr, getter_AddRefs(a)));
  // The busy mark is set by hand, since no URL is running here. Without it the next call would
  // hand out the same connection again.
  a->SetIsBusy(PR_TRUE);
  ASSERT_EQ(NS_OK, news->GetNntpConnection(any, nullptr, getter_AddRefs(b)));
  b->SetIsBusy(PR_TRUE);
  ASSERT_EQ(NS_OK, news->GetNntpConnection(any, nullptr, getter_AddRefs(c)));
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(b.get(), c.get());
  EXPECT_NE(a.get(), c.get());
  // Now b and c are both free, as c was not marked busy. The test expects b, the one made earlier.
  b->SetIsBusy(PR_FALSE);
  ASSERT_EQ(NS_OK, news->GetNntpConnection(any, nullptr, getter_AddRefs(again)));
  EXPECT_EQ(b.get(), again.get());
  PRBool cached = PR_FALSE;
  again->GetIsCachedConnection(&cached);
  EXPECT_TRUE(cached);
  news->CloseCachedConnections();

  // A real run stamps the connection; the frozen clock then passes 170 s.
  accounts->server = real;
  // The clock is stopped before the run, so the time stamped on the connection is known exactly
  // and the two steps below do not depend on how long the run took.
  TW_FreezeClock();
  ScriptedServer srv(Join({kGreet, {"C: ARTICLE <t@x.test>", "S: 220 0 <t@x.test>\r\nX: y\r\n\r\nz\r\n.",
                                    "C: QUIT"}}));
  nsCOMPtr<nsINNTPProtocol> first;
  std::string spec = "news://127.0.0.1:" + std::to_string(srv.Port()) + "/t@x.test";
  nsCOMPtr<nsIURI> url = do_CreateInstance(NS_NNTPURL_CONTRACTID);
  url->SetSpec(nsCString(spec.c_str()));
  nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  mailUrl->RegisterListener(done);
  // The server only hands out a connection; starting it is left to the caller, hence Initialize
  // and LoadNewsUrl by hand.
  ASSERT_EQ(NS_OK, news->GetNntpConnection(url, window, getter_AddRefs(first)));
  ASSERT_EQ(NS_OK, first->Initialize(url, window));
  ASSERT_EQ(NS_OK, first->LoadNewsUrl(url, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return done->stopped > 0; }));
  EXPECT_EQ(NS_OK, done->status);
  // At 169 seconds the connection is still handed out. Two more make 171, over the limit of 170,
  // and a new one comes instead. Being handed out in between does not renew the time, or the
  // second step would count as just 2 seconds.
  TW_AdvanceClock(169 * 1000);
  nsCOMPtr<nsINNTPProtocol> kept;
  news->GetNntpConnection(url, window, getter_AddRefs(kept));
  EXPECT_EQ(first.get(), kept.get());
  TW_AdvanceClock(2 * 1000);
  nsCOMPtr<nsINNTPProtocol> fresh;
  news->GetNntpConnection(url, window, getter_AddRefs(fresh));
  EXPECT_NE(first.get(), fresh.get());
  TW_ThawClock();
  // The script's QUIT has to have come from the replacement of the idle connection, as the cache
  // is closed only after this check and `first` and `kept` still hold references.
  ExpectClean(srv);
  news->CloseCachedConnections();
  accounts->server = server;
}

// ---------------------------------------------- headers and article numbers

namespace {

// Takes the place of the list that decides which headers are fetched. A test fills `ranges`
// beforehand and afterwards reads the lines the connection delivered and how the download was
// finished.
class FakeNewsgroupList final : public nsINNTPNewsgroupList {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::pair<int32_t, int32_t>> ranges;  // handed out in turn, then none
  std::vector<std::string> xover, nonXover, known;
  int finished = 0;
  NS_IMETHOD Initialize(nsINntpUrl*, nsIMsgNewsFolder*) override { return NS_OK; }
  // Hands out the prepared ranges one after another, whatever numbers the group reported. Once
  // they are used up, first and last are both 0, which tells the connection that nothing is left
  // to fetch; without that the download would not end.
  NS_IMETHOD GetRangeOfArtsToDownload(nsIMsgWindow*, int32_t, int32_t, int32_t, int32_t* aFirst, int32_t* aLast,
                                      int32_t* aStatus) override {
    *aStatus = 0;
    *aFirst = *aLast = 0;
    if (!ranges.empty()) {
      *aFirst = ranges.front().first;
      *aLast = ranges.front().second;
      ranges.erase(ranges.begin());
    }
    return NS_OK;
  }
  NS_IMETHOD AddToKnownArticles(int32_t f, int32_t l) override {
    known.push_back(std::to_string(f) + "-" + std::to_string(l));
    return NS_OK;
  }
  NS_IMETHOD InitXOVER(int32_t, int32_t) override { return NS_OK; }
  NS_IMETHOD ProcessXOVERLINE(const char* aLine, uint32_t* aStatus) override {
    xover.push_back(aLine);
    *aStatus = 0;
    return NS_OK;
  }
  NS_IMETHOD ProcessNonXOVER(const char* aLine) override {
    nonXover.push_back(aLine);
    return NS_OK;
  }
  std::vector<int32_t> finishStatus;
  // Keeps the status of each finish as well as the count, so a test can tell a complete download,
  // finished with 0, from one that was cut, finished with a negative number.
  NS_IMETHOD FinishXOVERLINE(int32_t aStatus, int32_t* aNewStatus) override {
    finishStatus.push_back(aStatus);
    ++finished;
    *aNewStatus = 0;
    return NS_OK;
  }
  NS_IMETHOD SetGetOldMessages(PRBool) override { return NS_OK; }

 private:
  ~FakeNewsgroupList() override = default;
};
NS_IMPL_ISUPPORTS(FakeNewsgroupList, nsINNTPNewsgroupList)

class FakeArticleList final : public nsINNTPArticleList {
 public:
  NS_DECL_ISUPPORTS
  std::vector<nsMsgKey> keys;
  int finished = 0;
  NS_IMETHOD Initialize(nsIMsgNewsFolder*) override { return NS_OK; }
  NS_IMETHOD AddArticleKey(nsMsgKey k) override {
    keys.push_back(k);
    return NS_OK;
  }
  NS_IMETHOD FinishAddingArticleKeys() override {
    ++finished;
    return NS_OK;
  }

 private:
  ~FakeArticleList() override = default;
};
NS_IMPL_ISUPPORTS(FakeArticleList, nsINNTPArticleList)

const nsCID kListCID = {0x5a1b2c3d, 0x4e5f, 0x4061, {0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9}};
const nsCID kArticlesCID = {0x6b2c3d4e, 0x5f60, 0x4172, {0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9, 0x0a}};

}  // namespace

TEST_F(NntpProtocol, NewHeadersByXoverAndByHead) {
  auto list = nsRefPtr<FakeNewsgroupList>(new FakeNewsgroupList());
  list->ranges = {{1, 3}};
  ScopedFake listing(kListCID, NS_NNTPNEWSGROUPLIST_CONTRACTID, static_cast<nsINNTPNewsgroupList*>(list));
  {
    // The range 1 to 3 becomes XOVER 1-3 and afterwards is noted as known. The stuffed "..2"
    // reaches the list as ".2", and the folder gets the counts as first-last/count, "1-3/3".
    ScriptedServer srv(Join({kGreet, {"C: GROUP comp.test", "S: 211 3 1 3 comp.test", "C: XOVER 1-3",
                                      "S: 224 overview\r\n1\ta\r\n..2\tb\r\n3\tc\r\n.", "WAIT 100"}}));
    ASSERT_TRUE(Run(srv.Port(), "/comp.test", false));
    EXPECT_EQ(NS_OK, urlListener->status);
    EXPECT_EQ((std::vector<std::string>{"1\ta", ".2\tb", "3\tc"}), list->xover);
    EXPECT_EQ(std::vector<std::string>{"1-3"}, list->known);
    EXPECT_EQ(1, list->finished);
    EXPECT_EQ("1-3/3", folder->counts);
    ExpectClean(srv);
  }
  Drop();
  // The 500 to XOVER makes the connection fall back to one HEAD for each number from 4 to 6.
  // Article 5 is gone, which skips it without ending the download.
  list->ranges = {{4, 6}};
  list->known.clear();
  ScriptedServer srv(Join({kGreet, {"C: GROUP comp.test", "S: 211 3 4 6 comp.test", "C: XOVER 4-6",
                                    "S: 500 what", "C: HEAD 4", "S: 221 4 <a@x>\r\nSubject: a\r\n.", "C: HEAD 5",
                                    "S: 423 gone", "C: HEAD 6", "S: 221 6 <c@x>\r\n..Odd: c\r\n.", "WAIT 100"}}));
  ASSERT_TRUE(Run(srv.Port(), "/comp.test", false));
  EXPECT_EQ(NS_OK, urlListener->status);
  // For each article the list gets the answer line without its code, then the header lines, then a
  // "." as the end mark. "..Odd: c" arrives as ".Odd: c", and article 5 leaves no entry at all.
  EXPECT_EQ((std::vector<std::string>{"4 <a@x>", "Subject: a", ".", "6 <c@x>", ".Odd: c", "."}), list->nonXover);
  ExpectClean(srv);
}

// A connection that ends mid-XOVER finishes the download with a failure,
// so no article it never saw is taken as read; a whole one with 0.
TEST_F(NntpProtocol, CutOverviewFinishesAsAFailure) {
  auto list = nsRefPtr<FakeNewsgroupList>(new FakeNewsgroupList());
  ScopedFake listing(kListCID, NS_NNTPNEWSGROUPLIST_CONTRACTID, static_cast<nsINNTPNewsgroupList*>(list));
  list->ranges = {{1, 3}};
  ScriptedServer srv(Join({kGreet, {"C: GROUP comp.test", "S: 211 3 1 3 comp.test", "C: XOVER 1-3",
                                    "S: 224 overview\r\n1\ta", "X"}}));
  ASSERT_TRUE(Run(srv.Port(), "/comp.test", false));
  EXPECT_TRUE(NS_FAILED(urlListener->status));
  EXPECT_EQ(std::vector<std::string>{"1\ta"}, list->xover);
  // One line of three arrived before the hang-up. The list still has to hear of the end, once, and
  // the negative status tells it that 2 and 3 were not seen.
  ASSERT_EQ(1u, list->finishStatus.size());
  EXPECT_LT(list->finishStatus[0], 0);
  ExpectClean(srv);
}

TEST_F(NntpProtocol, MalformedGroupAnswerEndsTheHeaderDownload) {
  auto list = nsRefPtr<FakeNewsgroupList>(new FakeNewsgroupList());
  ScopedFake listing(kListCID, NS_NNTPNEWSGROUPLIST_CONTRACTID, static_cast<nsINNTPNewsgroupList*>(list));
  // The last number does not fit into 32 bits, so the 211 counts as a failed selection and no
  // XOVER is sent. The next step is the QUIT.
  ScriptedServer srv(Join({kGreet, {"C: GROUP comp.test", "S: 211 3 1 99999999999 comp.test", "C: QUIT"}}));
  ASSERT_TRUE(Run(srv.Port(), "/comp.test", false));
  EXPECT_TRUE(NS_FAILED(urlListener->status));
  EXPECT_TRUE(list->xover.empty());
  ExpectClean(srv);
}

// Each line of the answer is one article number. The list gets them in order and is told once that
// they are complete.
TEST_F(NntpProtocol, ListOfIdsGoesToTheArticleList) {
  auto articles = nsRefPtr<FakeArticleList>(new FakeArticleList());
  ScopedFake listing(kArticlesCID, NS_NNTPARTICLELIST_CONTRACTID, static_cast<nsINNTPArticleList*>(articles));
  ScriptedServer srv(Join({kGreet, {"C: listgroup comp.test", "S: 211 list follows\r\n1\r\n3\r\n7\r\n.",
                                    "WAIT 100"}}));
  ASSERT_TRUE(Run(srv.Port(), "/comp.test?list-ids", false));
  EXPECT_EQ(NS_OK, urlListener->status);
  EXPECT_EQ((std::vector<nsMsgKey>{1, 3, 7}), articles->keys);
  EXPECT_EQ(1, articles->finished);
  ExpectClean(srv);
}

// NEWGROUPS only when a last list date is known; else the full LIST.
TEST_F(NntpProtocol, NewGroupsSinceTheLastList) {
  // The date is 2 January 2026, 03:04:05 in local time: tm_year counts from 1900, tm_mon from 0,
  // and -1 lets mktime find out about summer time. The same digits are expected in "NEWGROUPS
  // 260102 030405", so the command gives local time with a two-digit year.
  struct tm when {};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 2;
  when.tm_hour = 3;
  when.tm_min = 4;
  when.tm_sec = 5;
  when.tm_isdst = -1;
  // A time of 0 means that no list was ever fetched, which leads to the full LIST. The answer is
  // the same in both rounds, and ".dot.new" has to lose its stuffed dot in both.
  for (uint32_t last : {0u, uint32_t(mktime(&when))}) {
    SCOPED_TRACE(last);
    Drop();
    server->groups.clear();
    server->lastUpdated = last;
    const char* command = last ? "C: NEWGROUPS 260102 030405" : "C: LIST";
    ScriptedServer srv(Join({kGreet, {command, "S: 231 new groups\r\nalt.new 3 1 y\r\n.dot.new 1 1 y\r\n.",
                                      "WAIT 100"}}));
    ASSERT_TRUE(Run(srv.Port(), "/comp.test?newgroups", false));
    EXPECT_EQ(NS_OK, urlListener->status);
    EXPECT_EQ((std::vector<std::string>{"alt.new", "dot.new"}), server->groups);
    ExpectClean(srv);
  }
}

namespace {

// The included text supplies bodies for the interface's methods, so a fake derived from it has to
// write only those its tests depend on.
class SearchSessionStubs : public nsIMsgSearchSession {
 public:
#include "nsIMsgSearchSession_stubs.inc"
};
class SearchAdapterStubs : public nsIMsgSearchAdapter {
 public:
#include "nsIMsgSearchAdapter_stubs.inc"
};

// Records the article numbers the connection reports.
class FakeAdapter final : public SearchAdapterStubs {
 public:
  NS_DECL_ISUPPORTS
  std::vector<nsMsgKey> hits;
  NS_IMETHOD AddHit(nsMsgKey aKey) override {
    hits.push_back(aKey);
    return NS_OK;
  }

 private:
  ~FakeAdapter() override = default;
};
NS_IMPL_ISUPPORTS(FakeAdapter, nsIMsgSearchAdapter)

class FakeSession final : public SearchSessionStubs {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIMsgSearchAdapter> adapter;
  NS_IMETHOD GetRunningAdapter(nsIMsgSearchAdapter** r) override {
    NS_IF_ADDREF(*r = adapter);
    return NS_OK;
  }
  std::vector<nsMsgKey> hits;
  // Keeps the key of the header the adapter found for a hit. The order and repeats are kept too,
  // since the fnmatch comparison looks at both.
  NS_IMETHOD AddSearchHit(nsIMsgDBHdr* aHdr, nsIMsgFolder*) override {
    nsMsgKey key = nsMsgKey_None;
    aHdr->GetMessageKey(&key);
    hits.push_back(key);
    return NS_OK;
  }

 private:
  ~FakeSession() override = default;
};
NS_IMPL_ISUPPORTS(FakeSession, nsIMsgSearchSession)

}  // namespace

// Each XPAT command of a search URL goes out after the GROUP; every
// article number of an answer reaches the running adapter once, lines
// without a number skipped.
TEST_F(NntpProtocol, XpatHitsReachTheAdapter) {
  // In the first answer 5 comes twice and counts once; "x junk" has no number and 99999999999 is
  // too large for a key. The second answer gives 7 again, and its unstuffed "." has no number.
  // Repeats are dropped within one answer but not across commands, hence 5, 7, 7.
  nsRefPtr<FakeAdapter> adapter = new FakeAdapter();
  nsRefPtr<FakeSession> session = new FakeSession();
  session->adapter = adapter;
  ScriptedServer srv(Join({kGreet,
                           {"C: GROUP comp.test", "S: 211 3 5 9 comp.test", "C: XPAT SUBJECT  1- *[Aa]*",
                            "S: 221 matches\r\n5 a\r\n7 A b\r\n5 again\r\nx junk\r\n99999999999 big\r\n.",
                            "C: XPAT FROM  1- [Bb]", "S: 221 matches\r\n7 b\r\n..\r\n.", "WAIT 100"}}));
  // Commands follow "search" with a slash between them. The blanks in the path are allowed here
  // because the URL runs with the search action.
  ASSERT_TRUE(RunSearch(srv.Port(), "/comp.test?search/XPAT SUBJECT  1- *[Aa]*/XPAT FROM  1- [Bb]", session));
  EXPECT_EQ(NS_OK, urlListener->status);
  EXPECT_EQ((std::vector<nsMsgKey>{5, 7, 7}), adapter->hits);
  ExpectClean(srv);
}

namespace {

class ScopeStubs : public nsIMsgSearchScopeTerm {
 public:
#include "nsIMsgSearchScopeTerm_stubs.inc"
};
class AnnouncerStubs : public nsIMsgDatabase {
 public:
#include "nsIDBChangeAnnouncer_stubs.inc"
};
// The database interface builds on the announcer's, so its stubs sit on top of the announcer stubs
// and the two included texts together cover all the methods.
class DatabaseStubs : public AnnouncerStubs {
 public:
#include "nsIMsgDatabase_stubs.inc"
};
class HdrStubs : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};

class KeyHdr final : public HdrStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit KeyHdr(nsMsgKey aKey) : key(aKey) {}
  nsMsgKey key;
  NS_IMETHOD GetMessageKey(nsMsgKey* r) override { *r = key; return NS_OK; }

 private:
  ~KeyHdr() override = default;
};
NS_IMPL_ISUPPORTS(KeyHdr, nsIMsgDBHdr)

// A summary with a header for every key from 1 to `last`.
class CountedDatabase final : public DatabaseStubs {
 public:
  NS_DECL_ISUPPORTS
  nsMsgKey last = 0;
  // Any key outside 1 to `last` fails and leaves a null result. Otherwise a new header is made for
  // each call, and the caller owns the reference.
  NS_IMETHOD GetMsgHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** r) override {
    *r = nullptr;
    if (aKey < 1 || aKey > last) return NS_ERROR_FAILURE;
    NS_ADDREF(*r = new KeyHdr(aKey));
    return NS_OK;
  }

 private:
  ~CountedDatabase() override = default;
};
NS_IMPL_ISUPPORTS(CountedDatabase, nsIMsgDatabase)

class SummaryGroup final : public FolderStubs {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIMsgDatabase> db;
  // Hands out the database without folder info, which is set to null so that the caller does not
  // read a stale pointer.
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aInfo, nsIMsgDatabase** aDb) override {
    *aInfo = nullptr;
    NS_IF_ADDREF(*aDb = db);
    return NS_OK;
  }

 private:
  ~SummaryGroup() override = default;
};
NS_IMPL_ISUPPORTS(SummaryGroup, nsIMsgFolder)

class FakeScope final : public ScopeStubs {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIMsgFolder> folder;
  nsCOMPtr<nsIMsgSearchSession> session;
  NS_IMETHOD GetFolder(nsIMsgFolder** r) override { NS_IF_ADDREF(*r = folder); return NS_OK; }
  NS_IMETHOD GetSearchSession(nsIMsgSearchSession** r) override { NS_IF_ADDREF(*r = session); return NS_OK; }

 private:
  ~FakeScope() override = default;
};
NS_IMPL_ISUPPORTS(FakeScope, nsIMsgSearchScopeTerm)

struct NewsTerm {
  bool isAnd;
  nsMsgSearchAttribValue attrib;
  nsMsgSearchOpValue op;
  std::string value;
};

// The attribute goes both on the term and on its value, and on the value before the string is set.
// Null comes back when the search module is not registered, which is why the test registers it
// first.
nsCOMPtr<nsIMsgSearchTerm> MakeTerm(const NewsTerm& aTerm) {
  nsCOMPtr<nsIMsgSearchTerm> term = do_CreateInstance(NS_MSGSEARCHTERM_CONTRACTID);
  if (!term) return nullptr;
  term->SetAttrib(aTerm.attrib);
  term->SetOp(aTerm.op);
  term->SetBooleanAnd(aTerm.isAnd);
  nsCOMPtr<nsIMsgSearchValue> value;
  term->GetValue(getter_AddRefs(value));
  value->SetAttrib(aTerm.attrib);
  value->SetStr(NS_ConvertUTF8toUTF16(aTerm.value.c_str()));
  term->SetValue(value);
  return term;
}

}  // namespace

// Server searches of a group on INN: each condition's hits are the
// articles Python's fnmatch finds over the same subjects and senders,
// wildcards in values matched as themselves and a blank as any one
// character.
TEST_F(NntpProtocol, XpatSearchesAgreeWithFnmatch) {
  ASSERT_EQ(NS_OK, NS_RegisterMsgSearchModule());
  InnServer inn(InnServer::Options{});
  REQUIRE_INN(inn);
  // The position in this list is the article's number: the group is new, so the first one fed in
  // becomes 1. Both the Python side, which counts from 1, and the key range of the database rely
  // on that.
  const std::vector<std::pair<std::string, std::string>> articles = {
      {"hello world", "bob@x.test"},  {"Hello*World", "alice@y.test"}, {"say hello", "bob@x.test"},
      {"hello? yes", "carol@z.test"}, {"[tag] hello", "bob@x.test"},   {"50% off/now", "alice@y.test"},
      {"back\\slash", "bob@x.test"},  {"HELLO", "dave@x.test"},        {"nothing#here", "bob@x.test"},
      {"helloworld", "erin@x.test"},
  };
  std::vector<std::string> feed;
  for (size_t i = 0; i < articles.size(); ++i)
    feed.push_back("From: " + articles[i].second + "\nNewsgroups: comp.test\nSubject: " + articles[i].first +
                   "\nMessage-ID: <x" + std::to_string(i) +
                   "@tw.test>\nDate: Thu, 01 Jan 2026 00:00:00 +0000\n\nbody\n");
  ASSERT_TRUE(inn.AddArticles(feed)) << inn.Log();

  using namespace nsMsgSearchAttrib;
  using namespace nsMsgSearchOp;
  // Chosen so that the characters with a meaning in patterns or in a URL occur as plain text.
  // "o*w" has to find article 2 alone, while "o w" finds 1 and 2, because the blank goes out as
  // "?" and also fits the star in "Hello*World". The last row joins by "or" and finds 2, 6 and 9.
  const std::vector<std::vector<NewsTerm>> conditions = {
      {{true, Subject, Contains, "hello"}},
      {{true, Subject, Is, "HELLO"}},
      {{true, Subject, BeginsWith, "hello"}},
      {{true, Subject, EndsWith, "hello"}},
      {{true, Subject, Contains, "o*w"}},
      {{true, Subject, Contains, "o w"}},
      {{true, Subject, Contains, "?"}},
      {{true, Subject, Contains, "[tag]"}},
      {{true, Subject, Contains, "50% off/"}},
      {{true, Subject, Contains, "\\"}},
      {{true, Subject, Contains, "g#h"}},
      {{true, Subject, Contains, "hello"}, {true, Sender, Is, "bob@x.test"}},
      {{false, Subject, Is, "nothing#here"}, {false, Sender, Contains, "alice"}},
  };
  // The same conditions for Python: attribute, operator, value and joint.
  std::string spec;
  // One line for each condition, four fields for each term. Every field is followed by a tab, so
  // the Python side drops the empty last piece; a tab or line break in a value would shift the
  // fields.
  for (const auto& c : conditions) {
    for (const NewsTerm& t : c)
      spec += std::string(t.attrib == Subject ? "subject" : "from") + "\t" + std::to_string(t.op) + "\t" +
              t.value + "\t" + (t.isAnd ? "and" : "or") + "\t";
    spec += "\n";
  }
  std::string table;
  for (const auto& [subject, from] : articles) table += subject + "\t" + from + "\n";
  std::ofstream(scratch + "/conditions", std::ios::binary) << spec;
  std::ofstream(scratch + "/articles", std::ios::binary) << table;
  // Here each special character is put in brackets so that it stands for itself: "o*w" under
  // Contains becomes "*o[*]w*", and "o w" becomes "*o?w*". Both sides are put into lower case, as
  // the search ignores it. The joint of the last term decides between all and any.
  const char* script = R"(
import fnmatch, sys
arts = [l.rstrip("\n").split("\t") for l in open(sys.argv[2], encoding="utf-8")]
# A blank goes to the server as "?": any one character.
def lit(v):
    return "".join("[" + c + "]" if c in "*?[" else "?" if c == " " else c for c in v.lower())
for line in open(sys.argv[1], encoding="utf-8"):
    f = line.rstrip("\n").split("\t")[:-1]
    terms = [f[i:i + 4] for i in range(0, len(f), 4)]
    hits = []
    for n, (subject, sender) in enumerate(arts, 1):
        results = []
        for attrib, op, value, joint in terms:
            text = (subject if attrib == "subject" else sender).lower()
            pattern = {"0": "*%s*", "2": "%s", "9": "%s*", "10": "*%s"}[op] % lit(value)
            results.append(fnmatch.fnmatchcase(text, pattern))
        if (all(results) if terms[-1][3] == "and" else any(results)):
            hits.append(str(n))
    print(" ".join(hits))
)";
  twtools::RunResult py = twtools::Run({"/usr/bin/python3", "-c", script, scratch + "/conditions", scratch + "/articles"});
  ASSERT_EQ(0, py.status) << py.err;
  std::vector<std::string> expected;
  std::istringstream lines(py.out);
  for (std::string line; std::getline(lines, line);) expected.push_back(line);
  // Python prints a line for each condition, an empty one when nothing matched, so line i belongs
  // to condition i. A missing line would shift the later comparisons.
  ASSERT_EQ(conditions.size(), expected.size());

  nsRefPtr<CountedDatabase> db = new CountedDatabase();
  db->last = nsMsgKey(articles.size());
  nsRefPtr<SummaryGroup> group = new SummaryGroup();
  group->db = db;
  for (size_t i = 0; i < conditions.size(); ++i) {
    SCOPED_TRACE(i);
    nsCOMPtr<nsISupportsArray> terms;
    NS_NewISupportsArray(getter_AddRefs(terms));
    for (const NewsTerm& t : conditions[i]) terms->AppendElement(MakeTerm(t));
    nsRefPtr<FakeSession> session = new FakeSession();
    nsRefPtr<FakeScope> scopeTerm = new FakeScope();
    scopeTerm->folder = static_cast<nsIMsgFolder*>(group.get());
    scopeTerm->session = static_cast<nsIMsgSearchSession*>(session.get());
    nsCOMPtr<nsIMsgSearchServerAdapter> made = do_CreateInstance(NS_MSGSEARCHSERVERADAPTER_CONTRACTID_PREFIX "5");
    ASSERT_TRUE(made);
    ASSERT_EQ(NS_OK, made->Init(scopeTerm, terms));
    nsCOMPtr<nsIMsgSearchAdapter> adapter = do_QueryInterface(made);
    ASSERT_EQ(NS_OK, adapter->ValidateTerms());
    char* encoding = nullptr;
    // The adapter turns the terms into the "?search/..." part of the URL. The caller owns the
    // buffer, so it is copied first and then freed.
    ASSERT_EQ(NS_OK, adapter->GetEncoding(&encoding));
    std::string request(encoding);
    NS_Free(encoding);
    // Has to be set before the search runs, since the connection finds the adapter through the
    // session.
    session->adapter = adapter;

    const std::string urlSpec = "/comp.test" + request;
    ASSERT_TRUE(RunSearch(inn.Port(), urlSpec, session));
    EXPECT_EQ(NS_OK, urlListener->status) << urlSpec;
    // The hits are read from the session only after the adapter has heard that the URL is done. A
    // condition with two terms needs the answers to both before it is known which articles satisfy
    // it.
    adapter->CurrentUrlDone(urlListener->status);
    std::string got;
    for (nsMsgKey key : session->hits) got += (got.empty() ? "" : " ") + std::to_string(key);
    EXPECT_EQ(expected[i], got) << urlSpec;
    // The scope holds the session and the session holds the adapter. Letting go here breaks the
    // loop that an adapter holding on to its scope would close.
    session->adapter = nullptr;
    Drop();
  }
}

namespace {

class DoneListener final : public nsISubscribeListener {
 public:
  NS_DECL_ISUPPORTS
  int done = 0;
  NS_IMETHOD OnDonePopulating() override {
    ++done;
    return NS_OK;
  }

 private:
  ~DoneListener() override = default;
};
NS_IMPL_ISUPPORTS(DoneListener, nsISubscribeListener)

}  // namespace

namespace {

// A summary listing keys 1 to 10.
class KeyListDatabase final : public DatabaseStubs {
 public:
  NS_DECL_ISUPPORTS
  int commits = 0, closes = 0;
  // The ten keys are what the summary believes to exist. The test compares them with the server's
  // list, and whatever the folder is told to remove has to come from these.
  NS_IMETHOD ListAllKeys(nsMsgKeyArray* aKeys) override {
    for (nsMsgKey k = 1; k <= 10; ++k) aKeys->push_back(k);
    return NS_OK;
  }
  NS_IMETHOD Commit(int32_t) override {
    ++commits;
    return NS_OK;
  }
  NS_IMETHOD Close(PRBool) override {
    ++closes;
    return NS_OK;
  }

 private:
  ~KeyListDatabase() override = default;
};
NS_IMPL_ISUPPORTS(KeyListDatabase, nsIMsgDatabase)

}  // namespace

// The summary loses what the server no longer lists, and only when a
// whole, ascending list shows it gone: a list cut short, out of order or
// refused removes nothing.
TEST_F(NntpProtocol, ListOfIdsRemovesOnlyWhatTheServerReallyDropped) {
  // In the first row 2, 4 and 6 are listed, so the other seven go, including 7 to 10 beyond the
  // last listed number. An empty but finished list removes all ten. The cut row has no final ".",
  // and "2, 2, 9" is not ascending because a number repeats, so neither removes anything.
  struct Case {
    const char* name;
    std::string answer;
    std::string end;  // the step after the answer
    std::vector<nsMsgKey> removed;
  } cases[] = {
      {"whole", "S: 211 list follows\r\n2\r\n4\r\n6\r\n.", "WAIT 100", {1, 3, 5, 7, 8, 9, 10}},
      {"cut", "S: 211 list follows\r\n2\r\n4\r\n", "X", {}},
      {"out of order", "S: 211 list follows\r\n2\r\n6\r\n4\r\n8\r\n.", "WAIT 100", {}},
      {"repeated", "S: 211 list follows\r\n2\r\n2\r\n9\r\n.", "WAIT 100", {}},
      {"empty", "S: 211 list follows\r\n.", "WAIT 100", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"refused", "S: 411 no such group", "WAIT 100", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drop();
    nsRefPtr<KeyListDatabase> db = new KeyListDatabase();
    folder->msgDatabase = db.get();
    folder->removed.clear();
    ScriptedServer srv(Join({kGreet, {"C: listgroup comp.test", c.answer, c.end}}));
    ASSERT_TRUE(Run(srv.Port(), "/comp.test?list-ids", false));
    EXPECT_EQ(c.removed, folder->removed);
    // The connection is closed before the database is taken from the folder and its closes are
    // counted. It has to be closed exactly once, also when the list was cut or refused.
    Drop();
    folder->msgDatabase = nullptr;
    EXPECT_EQ(1, db->closes);
  }
}

// INN's group list through a real news server: LIST's names fill the
// subscribe tree and "hostinfo.dat", the same names nntplib's list()
// gives; a second populate takes the file and asks INN nothing.
TEST_F(NntpProtocol, GroupListFromInnFillsTheTree) {
  ASSERT_EQ(NS_OK, NS_RegisterMsgViewsModule());
  InnServer::Options options;
  options.groups = {"comp.test", "tw.test", "alt.binaries.x", "alt.test"};
  InnServer inn(options);
  REQUIRE_INN(inn);
  nsCOMPtr<nsIMsgIncomingServer> real = do_CreateInstance(NS_NNTPINCOMINGSERVER_CONTRACTID);
  real->SetKey(NS_LITERAL_CSTRING("newslist1"));
  real->SetType(NS_LITERAL_CSTRING("nntp"));
  real->SetHostName(NS_LITERAL_CSTRING("127.0.0.1"));
  real->SetPort(inn.Port());
  nsCOMPtr<nsILocalFile> local;
  // The server keeps "hostinfo.dat" in this directory, so it has to exist before the list arrives
  // and has to be the one read further down.
  NS_NewNativeLocalFile(nsCString((scratch + "/listserver").c_str()), PR_TRUE, getter_AddRefs(local));
  local->Create(nsIFile::DIRECTORY_TYPE, 0700);
  real->SetLocalPath(local);
  accounts->server = real;
  nsCOMPtr<nsISubscribableServer> tree = do_QueryInterface(real);
  ASSERT_TRUE(tree);
  nsRefPtr<DoneListener> listener = new DoneListener();
  tree->SetSubscribeListener(listener);
  // The second argument sends this first populate to the server. The one at the end passes false
  // there and takes the file.
  ASSERT_EQ(NS_OK, tree->StartPopulating(nullptr, PR_TRUE, PR_FALSE));
  ASSERT_TRUE(SpinUntil([&] { return listener->done > 0; }));

  // A second client asks INN for the same list, so the expected names come from the server itself
  // and include any groups it has besides those in the options.
  const char* script = R"(
import nntplib, sys
s = nntplib.NNTP("127.0.0.1", int(sys.argv[1]))
print("\n".join(sorted(g.group for g in s.list()[1])))
s.quit()
)";
  twtools::RunResult py = twtools::Run({"/usr/bin/python3", "-c", script, std::to_string(inn.Port())});
  ASSERT_EQ(0, py.status) << py.err;
  std::vector<std::string> theirs;
  std::istringstream lines(py.out);
  for (std::string line; std::getline(lines, line);) theirs.push_back(line);
  // Without this an empty answer would let the loop below pass without checking a single name.
  ASSERT_FALSE(theirs.empty());
  for (const std::string& name : theirs) {
    PRBool subscribable = PR_FALSE;
    tree->IsSubscribable(nsCString(name.c_str()), &subscribable);
    EXPECT_TRUE(subscribable) << name;
  }
  // "alt" is a level of the tree, no group of its own.
  PRBool subscribable = PR_TRUE;
  tree->IsSubscribable(NS_LITERAL_CSTRING("alt"), &subscribable);
  EXPECT_FALSE(subscribable);

  std::string hostinfo = ReadFileBytes(scratch + "/listserver/hostinfo.dat");
  // The names start after this marker, whose 13 bytes are the word and its two line ends. Each
  // line gives a name up to its first comma. The file's order may differ from Python's sorted
  // list, so the names are sorted before the comparison.
  size_t begin = hostinfo.find("\nbegingroups\n");
  ASSERT_NE(std::string::npos, begin) << hostinfo;
  std::vector<std::string> cached;
  std::istringstream groupLines(hostinfo.substr(begin + 13));
  for (std::string line; std::getline(groupLines, line);) cached.push_back(line.substr(0, line.find(',')));
  std::sort(cached.begin(), cached.end());
  EXPECT_EQ(theirs, cached);

  // From the file now: nothing reaches INN (a stopped server would do).
  tree->SubscribeCleanup();
  Drop();
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(real);
  news->CloseCachedConnections();
  // With the cached connections closed and the port changed, an attempt to reach INN would fail
  // and show up in the checks below.
  real->SetPort(1);
  listener->done = 0;
  tree->SetSubscribeListener(listener);
  ASSERT_EQ(NS_OK, tree->StartPopulating(nullptr, PR_FALSE, PR_FALSE));
  // No event loop runs between the call and this check, so filling the tree from the file has to
  // be finished when StartPopulating returns.
  EXPECT_EQ(1, listener->done);
  subscribable = PR_FALSE;
  tree->IsSubscribable(NS_LITERAL_CSTRING("tw.test"), &subscribable);
  EXPECT_TRUE(subscribable);
  tree->SubscribeCleanup();
  news->CloseCachedConnections();
  accounts->server = server;
}

// ------------------------------------------------------------ memory cache

namespace {

// Opens aPath as a channel, as an article link is opened.
bool OpenAsChannel(nsNNTPProtocol* aProtocol, nsIURI* aUrl, nsIMsgWindow* aWindow, nsIStreamListener* aListener,
                   RecordingUrlListener* aDone) {
  // Goes through AsyncOpen, where Run uses LoadNewsUrl. The tests of the memory cache, the offline
  // store and the converter all open their articles this way. False means that the open was
  // refused or that the URL did not end.
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  mailUrl->RegisterListener(aDone);
  mailUrl->SetMsgWindow(aWindow);
  if (NS_FAILED(aProtocol->Initialize(aUrl, aWindow))) return false;
  if (NS_FAILED(aProtocol->AsyncOpen(aListener, nullptr))) return false;
  return SpinUntil([&] { return aDone->stopped > 0; });
}

nsCOMPtr<nsIURI> NewsUrl(uint16_t aPort, const char* aPath) {
  nsCOMPtr<nsIURI> url = do_CreateInstance(NS_NNTPURL_CONTRACTID);
  url->SetSpec(nsCString(("news://127.0.0.1:" + std::to_string(aPort) + aPath).c_str()));
  return url;
}

}  // namespace

// An article read whole is kept in memory and shown again without the
// server; one cut short is not kept.
TEST_F(NntpProtocol, MemoryCacheKeepsOnlyWholeArticles) {
  {
    ScriptedServer srv(Join({kGreet, {"C: ARTICLE <m1@x.test>", "S: 220 0 <m1@x.test>\r\nSubject: m\r\n\r\nbody\r\n.",
                                      "C: QUIT"}}));
    // The connection starts without a URL and gets one in OpenAsChannel, so the same object can
    // serve both passes.
    protocol = new nsNNTPProtocol(nullptr, window);
    // The script answers one ARTICLE and then expects the QUIT. If the second pass asked the
    // server again, that step would not match, so its text has to come from memory, with the same
    // bytes and a single stop.
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      nsCOMPtr<nsIURI> url = NewsUrl(srv.Port(), "/m1@x.test");
      nsRefPtr<RecordingStreamListener> got = new RecordingStreamListener();
      nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
      ASSERT_TRUE(OpenAsChannel(protocol, url, window, got, done));
      EXPECT_EQ(NS_OK, done->status);
      EXPECT_EQ("Subject: m\n\nbody\n", got->data);
      EXPECT_EQ(1, got->stops);
    }
    Drop();
    ExpectClean(srv);
  }
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // Both passes reach the server: the first copy was cut.
    ScriptedServer srv(Join({kGreet, {"C: ARTICLE <m2@x.test>", "S: 220 0 <m2@x.test>\r\nSubject: m\r\n\r\nhalf",
                                      "X"}}));
    protocol = new nsNNTPProtocol(nullptr, window);
    nsCOMPtr<nsIURI> url = NewsUrl(srv.Port(), "/m2@x.test");
    nsRefPtr<RecordingStreamListener> got = new RecordingStreamListener();
    nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
    ASSERT_TRUE(OpenAsChannel(protocol, url, window, got, done));
    EXPECT_TRUE(NS_FAILED(done->status));
    Drop();
    ExpectClean(srv);
  }
}

// An article in the offline store is read from its range there, with no
// connection; when the store cannot give it, the server is asked.
TEST_F(NntpProtocol, OfflineStoreGivesItsRange) {
  auto uris = nsRefPtr<FakeNewsUris>(new FakeNewsUris());
  uris->folder = do_QueryInterface(static_cast<nsIMsgNewsFolder*>(folder));
  uris->key = 7;
  ScopedFake service(kNewsServiceCID, NS_NNTPSERVICE_CONTRACTID, static_cast<nsINewsMessageUris*>(uris));
  // The article lies between two others, so a wrong offset or size would bring in some of their
  // text or lose some of its own. The line ".body" is stored without stuffing and has to come out
  // with its dot, as nothing is unstuffed when reading from the store.
  const std::string before = "From - earlier\nSubject: e\n\nx\n";
  const std::string article = "From - now\nSubject: o\n\n.body\n";
  folder->offlineStore = before + article + "From - later\nSubject: l\n\n";
  folder->offlineKey = 7;
  folder->offlineOffset = uint32_t(before.size());
  folder->offlineSize = uint32_t(article.size());
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored);
    // The store now holds another key, so it has nothing for 7 although the URL is still marked as
    // being in the local cache. The connection then has to turn to the server.
    if (!stored) folder->offlineKey = 8;
    std::vector<std::string> script;
    if (!stored)
      script = Join({kGreet, {"C: GROUP comp.test", "S: 211 3 5 9 comp.test", "C: ARTICLE 7",
                              "S: 220 7 <a@x.test>\r\nSubject: net\r\n\r\nb\r\n.", "C: QUIT"}});
    ScriptedServer srv(script);
    protocol = new nsNNTPProtocol(nullptr, window);
    nsCOMPtr<nsIURI> url = NewsUrl(srv.Port(), "/comp.test");
    nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(url);
    msgUrl->SetOriginalSpec(NS_LITERAL_CSTRING("news-message://127.0.0.1/comp.test#7"));
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
    mailUrl->SetMsgIsInLocalCache(PR_TRUE);
    nsCOMPtr<nsINntpUrl> newsUrl = do_QueryInterface(url);
    newsUrl->SetNewsAction(nsINntpUrl_ActionFetchArticle);
    nsRefPtr<RecordingStreamListener> got = new RecordingStreamListener();
    nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
    ASSERT_TRUE(OpenAsChannel(protocol, url, window, got, done));
    EXPECT_EQ(NS_OK, done->status);
    EXPECT_EQ(stored ? article : std::string("Subject: net\n\nb\n"), got->data);
    EXPECT_EQ(1, got->stops);
    PRBool local = PR_FALSE;
    mailUrl->GetMsgIsInLocalCache(&local);
    // The mark stays when the article came from the store and has to be gone when it came from the
    // server, or the URL would claim a local copy that was not used.
    EXPECT_EQ(stored, bool(local));
    Drop();
    if (stored) {
      // The script is empty in this round, so what proves that the store was enough is that no
      // byte reached the server.
      EXPECT_EQ("", srv.Received());
    } else {
      ExpectClean(srv);
    }
  }
}

namespace {

// Stands for the MIME converter: tags what it passes on.
class TaggingConverter final : public nsIStreamConverter {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIStreamListener> target;
  int made = 0;
  NS_IMETHOD Convert(nsIInputStream*, const char*, const char*, nsISupports*, nsIInputStream**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD AsyncConvertData(const char*, const char*, nsIStreamListener* aListener, nsISupports*) override {
    // Keeps the listener the output should go to and counts the call, which is how a test sees
    // whether the converter was used.
    target = aListener;
    ++made;
    return NS_OK;
  }
  NS_IMETHOD OnStartRequest(nsIRequest* r, nsISupports* c) override { return target->OnStartRequest(r, c); }
  NS_IMETHOD OnStopRequest(nsIRequest* r, nsISupports* c, nsresult s) override {
    nsresult rv = target->OnStopRequest(r, c, s);
    // The listener is let go once it has heard the end, so the converter does not keep it alive
    // and can be used for the next article.
    target = nullptr;
    return rv;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest* r, nsISupports* c, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    // Reads the whole piece and passes it on with "[part]" in front; the 6 added to the count is
    // the length of that tag. The tag is added once for each call, so the text expected in the
    // test holds when the small article arrives in one piece.
    std::string bytes(aCount, '\0');
    uint32_t read = 0;
    aStream->Read(bytes.data(), aCount, &read);
    bytes.resize(read);
    nsCOMPtr<nsIInputStream> out;
    NS_NewCStringInputStream(getter_AddRefs(out), nsCString(("[part]" + bytes).c_str()));
    return target->OnDataAvailable(r, c, out, aOffset, uint32_t(bytes.size() + 6));
  }

 private:
  ~TaggingConverter() override = default;
};
NS_IMPL_ISUPPORTS(TaggingConverter, nsIStreamConverter, nsIStreamListener, nsIRequestObserver)

const nsCID kConverterCID = {0x7c3d4e5f, 0x6071, 0x4283, {0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9, 0x0a, 0x1b}};

}  // namespace

// A part, or an article shown filtered or as attachment, goes through the
// MIME converter; a plain article does not.
TEST_F(NntpProtocol, PartsGoThroughTheConverter) {
  nsRefPtr<TaggingConverter> converter = new TaggingConverter();
  // Stream converters are looked up by a contract id that spells out the source and target types,
  // so the fake has to be registered under exactly this string.
  ScopedFake fake(kConverterCID, NS_ISTREAMCONVERTER_KEY "?from=message/rfc822&to=*/*",
                  static_cast<nsIStreamConverter*>(converter));
  struct Case {
    const char* path;
    bool converted;
  } cases[] = {{"/p1@x.test?part=1.2", true}, {"/p2@x.test?header=filter", true}, {"/p3@x.test", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string id = std::string(c.path).substr(1, 9);
    ScriptedServer srv(Join({kGreet, {"C: ARTICLE <" + id + ">", "S: 220 0 <" + id + ">\r\nS: s\r\n\r\nb\r\n.",
                                      "C: QUIT"}}));
    protocol = new nsNNTPProtocol(nullptr, window);
    nsCOMPtr<nsIURI> url = NewsUrl(srv.Port(), c.path);
    nsRefPtr<RecordingStreamListener> got = new RecordingStreamListener();
    nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
    // The converter is shared by the rounds, so the test compares the increase and not the total.
    int before = converter->made;
    ASSERT_TRUE(OpenAsChannel(protocol, url, window, got, done));
    EXPECT_EQ(NS_OK, done->status);
    EXPECT_EQ(c.converted ? 1 : 0, converter->made - before);
    EXPECT_EQ(c.converted ? "[part]S: s\n\nb\n" : "S: s\n\nb\n", got->data);
    Drop();
    ExpectClean(srv);
  }
}

// An article past the memory cache's bound is handed on whole but not
// kept: the next open asks the server again.
TEST_F(NntpProtocol, LargeArticleIsNotKeptInMemory) {
  // Lines of 72 bytes are added until the body reaches 1148576, which takes 15953 of them. Without
  // their CRs they still make 1132663 bytes, above the 1048576 checked below.
  std::string body;
  while (body.size() < (1 << 20) + 100000) body += std::string(70, 'x') + "\r\n";
  ScriptedServer srv(Join({kGreet, {"C: ARTICLE <big1@x.test>", "S: 220 0 <big1@x.test>\r\nS: s\r\n\r\n" + body + ".",
                                    "C: ARTICLE <big1@x.test>", "S: 430 gone now", "C: QUIT"}}));
  protocol = new nsNNTPProtocol(nullptr, window);
  // Both opens use one connection and the same URL. The 430 to the second ARTICLE is the proof:
  // had the article been kept, the open would have succeeded and the server would not have been
  // asked.
  for (nsresult expected : {NS_OK, NS_ERROR_NNTP_ARTICLE_NOT_FOUND}) {
    nsCOMPtr<nsIURI> url = NewsUrl(srv.Port(), "/big1@x.test");
    nsRefPtr<RecordingStreamListener> got = new RecordingStreamListener();
    nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
    ASSERT_TRUE(OpenAsChannel(protocol, url, window, got, done));
    EXPECT_EQ(expected, done->status);
    if (expected == NS_OK) {
      EXPECT_GT(got->data.size(), size_t(1 << 20));
    }
  }
  Drop();
  ExpectClean(srv);
}

// The counts of every subscribed group, one GROUP each; a 480 on the way
// logs in and takes up the pass again at the refused group.
TEST_F(NntpProtocol, GroupCountsPassResumesAfterLogin) {
  auto second = nsRefPtr<FakeNewsFolder>(new FakeNewsFolder());
  second->name = "tw.test";
  second->user = "reader";
  second->password = "s3cret";
  // The folders whose counts are wanted, in the order in which they are asked for. Both carry
  // credentials, so the login succeeds whichever folder it takes them from.
  server->needCounts = {static_cast<nsIMsgNewsFolder*>(folder), static_cast<nsIMsgNewsFolder*>(second)};
  ScriptedServer srv(Join({kGreet, {"C: GROUP comp.test", "S: 211 5 10 14 comp.test", "C: GROUP tw.test",
                                    "S: 480 login first", "C: AUTHINFO user reader", "S: 381 more",
                                    "C: AUTHINFO pass s3cret", "S: 281 ok", "C: GROUP tw.test",
                                    "S: 211 2 1 2 tw.test", "WAIT 100"}}));
  ASSERT_TRUE(Run(srv.Port(), "/", false));
  EXPECT_EQ(NS_OK, urlListener->status);
  // The 211 gives count, first and last, and the display gets first, last and count: "5 10 14"
  // becomes "10 14 5". "comp.test" was counted before the login and appears once, so the pass did
  // not start over.
  EXPECT_EQ((std::vector<std::string>{"comp.test 10 14 5", "tw.test 1 2 2"}), server->displayed);
  ExpectClean(srv);
}
