// The news folder: the newsrc read into groups with their read sets and
// written back, subscribing through the server, the counts a GROUP answer
// gives, the abbreviated names and the order of the groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "news_test_fakes.h"
#include "nsIArray.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIDBFolderInfo.h"
#include "nsIDOMWindow.h"
#include "nsIMsgFolder.h"
#include "nsINewsDownloadDialogArgs.h"
#include "nsIObserver.h"
#include "nsISupportsPrimitives.h"
#include "nsIWindowWatcher.h"
#include "nsIMsgThread.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISimpleEnumerator.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsNewsFolder.h"
#include "nsNNTPNewsgroupList.h"
#include "nsNewsModule.h"
#include "nsNntpIncomingServer.h"
#include "nsScratchDir.h"
#include "nsServiceManagerUtils.h"

using namespace newstest;

namespace {

const nsCID kFolderAccountsCID = {0x7c0e5a12, 0x3b9d, 0x4f61, {0xa2, 0x48, 0x19, 0xd3, 0x6e, 0x05, 0xb7, 0xc4}};

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class NewsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterNewsModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSearchModule());  // the news filters
    dir = tw::MakeScratchDirForRun("news-folder");
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    ASSERT_TRUE(prefs);
    nsCOMPtr<nsILocalFile> newsrcRoot;
    NS_NewNativeLocalFile(nsCString((dir + "/newsrcs").c_str()), PR_TRUE, getter_AddRefs(newsrcRoot));
    prefs->SetComplexValue("mail.newsrc_root", NS_GET_IID(nsILocalFile), newsrcRoot);
    prefs->ClearUserPref("mail.newsrc_root-rel");
    newsrcRoot->Create(nsIFile::DIRECTORY_TYPE, 0700);
    // Folders are shared RDF resources: a host per test keeps them apart.
    static int made = 0;
    ++made;
    host = "folder" + std::to_string(made) + ".test";
    server = do_CreateInstance(NS_NNTPINCOMINGSERVER_CONTRACTID);
    ASSERT_TRUE(server);
    incoming = do_QueryInterface(server);
    incoming->SetKey(nsCString(("newsfolder" + std::to_string(made)).c_str()));
    incoming->SetType(NS_LITERAL_CSTRING("nntp"));
    incoming->SetHostName(nsCString(host.c_str()));
    nsCOMPtr<nsILocalFile> local;
    NS_NewNativeLocalFile(nsCString((dir + "/" + host).c_str()), PR_TRUE, getter_AddRefs(local));
    local->Create(nsIFile::DIRECTORY_TYPE, 0700);
    incoming->SetLocalPath(local);
    accounts = new FakeAccountManager();
    accounts->server = incoming;
    contract.emplace(kFolderAccountsCID, NS_MSGACCOUNTMANAGER_CONTRACTID, accounts);
    newsrc = dir + "/newsrcs/newsrc-" + host;
  }
  void TearDown() override {
    if (root) root->Shutdown(PR_TRUE);
    if (incoming) incoming->SetRootFolder(nullptr);
  }
  // The root folder over a newsrc holding aText.
  void OpenWith(const std::string& aText) {
    {
      std::ofstream out(newsrc, std::ios::binary);
      out << aText;
    }
    nsCOMPtr<nsILocalFile> file;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(newsrc.c_str()), PR_TRUE, getter_AddRefs(file)));
    ASSERT_EQ(NS_OK, server->SetNewsrcFilePath(file));
    ASSERT_EQ(NS_OK, incoming->GetRootFolder(getter_AddRefs(root)));
    ASSERT_TRUE(root);
  }
  std::vector<nsCOMPtr<nsIMsgFolder>> Groups() {
    std::vector<nsCOMPtr<nsIMsgFolder>> groups;
    nsCOMPtr<nsISimpleEnumerator> children;
    EXPECT_EQ(NS_OK, root->GetSubFolders(getter_AddRefs(children)));
    PRBool more = PR_FALSE;
    while (children && NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      children->GetNext(getter_AddRefs(item));
      groups.push_back(do_QueryInterface(item));
    }
    return groups;
  }
  std::string Line(nsIMsgFolder* aFolder) {
    nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(aFolder);
    nsCString line;
    EXPECT_EQ(NS_OK, news->GetNewsrcLine(line));
    return line.get();
  }
  std::string Rewrite() {
    server->SetNewsrcHasChanged(PR_TRUE);
    EXPECT_EQ(NS_OK, server->WriteNewsrcFile());
    return ReadFile(newsrc);
  }

  std::string dir, host, newsrc;
  nsCOMPtr<nsINntpIncomingServer> server;
  nsCOMPtr<nsIMsgIncomingServer> incoming;
  nsRefPtr<FakeAccountManager> accounts;
  std::optional<ScopedFake> contract;
  nsCOMPtr<nsIMsgFolder> root;
};

}  // namespace

// Comments go, options and lines of other kinds stay as they were, an
// unsubscribed group or an address keeps its text after "! " with no blank
// of its own, so a second rewrite gives the same bytes.
TEST_F(NewsFolder, NewsrcReadAndWrittenTwiceWithoutGrowth) {
  OpenWith("# a comment\noptions -n\nalt.test: 1-10,12\ncomp.x! 1-3\nsomeone@host: 4\nnocolon\n");
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(1u, groups.size());
  nsString name;
  groups[0]->GetName(name);
  EXPECT_STREQ("alt.test", NS_ConvertUTF16toUTF8(name).get());
  EXPECT_EQ("alt.test: 1-10,12\n", Line(groups[0]));
  uint32_t flags = 0;
  groups[0]->GetFlags(&flags);
  EXPECT_TRUE(flags & nsMsgFolderFlags::Newsgroup);
  const std::string expected = "options -n\nnocolon\ncomp.x! 1-3\nsomeone@host! 4\nalt.test: 1-10,12\n";
  EXPECT_EQ(expected, Rewrite());
  EXPECT_EQ(expected, Rewrite());
  PRBool contains = PR_FALSE;
  server->ContainsNewsgroup(NS_LITERAL_CSTRING("alt.test"), &contains);
  EXPECT_TRUE(contains);
}

// Another newsreader's file: CR LF, no final line feed, a read set with
// repeats, garbage and a number past 31 bits, a group named twice and a
// line with a NUL byte. Each group keeps its read state; the lines that
// are no group are kept byte for byte.
TEST_F(NewsFolder, ForeignNewsrcKeepsWhatItCannotUse) {
  std::string nul("bin\0ary: 1\n", 11);
  OpenWith("a.one: 1-5,3\r\nb.two: 7, 2-3\r\na.one: 9\r\n" + nul + "c.three: 1-5,3,x,-7,4000000000");
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(3u, groups.size());
  EXPECT_EQ("a.one: 1-5\n", Line(groups[0]));
  EXPECT_EQ("b.two: 2-3,7\n", Line(groups[1]));
  EXPECT_EQ("c.three: 1-5\n", Line(groups[2]));
  std::string written = Rewrite();
  EXPECT_EQ("a.one: 9\n" + nul + "a.one: 1-5\nb.two: 2-3,7\nc.three: 1-5\n", written);
  EXPECT_EQ(written, Rewrite());
}

// 5,000 groups, each with its own read set: every one a folder in newsrc
// order, and the file comes back byte for byte, twice.
TEST_F(NewsFolder, FiveThousandGroupsRewrittenAsRead) {
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += "big.g" + std::to_string(i) + ": 1-" + std::to_string(i + 2) + (i % 3 ? "" : ",9000") + "\n";
  OpenWith(text);
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(5000u, groups.size());
  EXPECT_EQ("big.g4999: 1-5001\n", Line(groups[4999]));
  for (int pass = 0; pass < 2; ++pass) {
    std::string written = Rewrite();
    size_t at = std::mismatch(text.begin(), text.end(), written.begin(), written.end()).first - text.begin();
    EXPECT_EQ(text.size(), at) << "pass " << pass << " differs at: " << written.substr(at > 40 ? at - 40 : 0, 80);
    EXPECT_EQ(text.size(), written.size());
  }
}

// A group without a read set writes its name and ":" alone; subscribing
// through the server makes the group after the newsrc's and marks the
// newsrc changed; an empty name is refused.
TEST_F(NewsFolder, SubscribeAddsAGroupAfterTheNewsrcs) {
  OpenWith("first.group: 1-3\n");
  server->SetNewsrcHasChanged(PR_FALSE);
  ASSERT_EQ(NS_OK, server->SubscribeToNewsgroup(NS_LITERAL_CSTRING("second.group")));
  PRBool changed = PR_FALSE;
  server->GetNewsrcHasChanged(&changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(NS_ERROR_FAILURE, server->SubscribeToNewsgroup(nsCString()));
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(2u, groups.size());
  EXPECT_EQ("second.group:\n", Line(groups[1]));
  int32_t order = 0;
  groups[1]->GetSortOrder(&order);
  EXPECT_EQ(9001, order);
  ASSERT_EQ(NS_OK, server->WriteNewsrcFile());
  EXPECT_EQ("first.group: 1-3\nsecond.group:\n", ReadFile(newsrc));
  // The same group again is no second line.
  EXPECT_TRUE(NS_FAILED(server->SubscribeToNewsgroup(NS_LITERAL_CSTRING("second.group"))));
  EXPECT_EQ(2u, Groups().size());
}

// The counts of a GROUP answer: the numbers below the oldest are read,
// the unread ones are those of the range missing from the read set.
TEST_F(NewsFolder, CountsFromTheGroupAnswer) {
  struct Case {
    const char* readSet;
    int32_t oldest, youngest, total;
    const char* line;
    int32_t unread;
  } cases[] = {
      {"6", 5, 20, 16, "g.a: 1-4,6\n", 15},
      {"", 1, 0, 0, "g.b:\n", 0},  // youngest 0 counts as 1, the total holds
      {"1-100", 50, 100, 51, "g.c: 1-100\n", 0},
      {"", 30, 10, 5, "g.d: 1-29\n", 0},  // first above last
      {"", 1, 100, 3, "g.e:\n", 3},      // the server's total holds
  };
  std::string text;
  for (const Case& c : cases) {
    text += std::string("g.") + char('a' + (&c - cases)) + ": " + c.readSet + "\n";
  }
  OpenWith(text);
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(5u, groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.line);
    nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(groups[i]);
    ASSERT_EQ(NS_OK, news->UpdateSummaryFromNNTPInfo(c.oldest, c.youngest, c.total));
    EXPECT_EQ(c.line, Line(groups[i]));
    int32_t unread = -1;
    groups[i]->GetNumUnread(PR_FALSE, &unread);
    EXPECT_EQ(c.unread, unread);
  }
}

TEST(NewsGroupNames, Abbreviations) {
  struct Case {
    const char* name;
    const char* shortened;
  } cases[] = {{"comp.lang.misc", "c.l.misc"},
               {"alt.binaries.pictures-x.y", "a.b.p-x.y"},
               {"plain", "plain"},
               {"a.b", "a.b"}};
  for (const Case& c : cases) {
    nsString out;
    nsNewsFolder::ShortenGroupName(NS_ConvertUTF8toUTF16(c.name), 1, out);
    EXPECT_STREQ(c.shortened, NS_ConvertUTF16toUTF8(out).get());
  }
}

// Moving the first of three groups after the third: 2, 3, 1 with sort
// orders 9000 to 9002, written at once.
TEST_F(NewsFolder, MoveFolderRenumbers) {
  OpenWith("g.one:\ng.two:\ng.three:\n");
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(3u, groups.size());
  nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(root);
  ASSERT_EQ(NS_OK, news->MoveFolder(groups[0], groups[2], 1));
  std::vector<nsCOMPtr<nsIMsgFolder>> moved = Groups();
  ASSERT_EQ(3u, moved.size());
  EXPECT_EQ(groups[1], moved[0]);
  EXPECT_EQ(groups[2], moved[1]);
  EXPECT_EQ(groups[0], moved[2]);
  for (int32_t i = 0; i < 3; ++i) {
    int32_t order = 0;
    moved[size_t(i)]->GetSortOrder(&order);
    EXPECT_EQ(9000 + i, order);
  }
  EXPECT_EQ("g.two:\ng.three:\ng.one:\n", ReadFile(newsrc));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, news->MoveFolder(groups[0], root, 1));
}

// A host name change makes the groups again with the read sets they had.
TEST_F(NewsFolder, HostNameChangeKeepsReadSets) {
  OpenWith("g.kept: 1-40,45\nother.group: 3\n");
  ASSERT_EQ(2u, Groups().size());
  ASSERT_EQ(NS_OK, incoming->OnUserOrHostNameChanged(nsCString(host.c_str()), NS_LITERAL_CSTRING("renamed.test")));
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(2u, groups.size());
  EXPECT_EQ("g.kept: 1-40,45\n", Line(groups[0]));
  EXPECT_EQ("other.group: 3\n", Line(groups[1]));
  EXPECT_EQ("g.kept: 1-40,45\nother.group: 3\n", ReadFile(newsrc));
}

namespace {

struct Download {
  nsCOMPtr<nsINNTPNewsgroupList> list;
  int32_t first = 0, last = 0;
};

// A header download of aFolder over the server range aFirst..aLast.
Download StartDownload(nsIMsgFolder* aFolder, int32_t aFirst, int32_t aLast, int32_t aWanted) {
  Download d;
  d.list = do_CreateInstance(NS_NNTPNEWSGROUPLIST_CONTRACTID);
  nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(aFolder);
  EXPECT_EQ(NS_OK, d.list->Initialize(nullptr, news));
  int32_t status = 0;
  EXPECT_EQ(NS_OK, d.list->GetRangeOfArtsToDownload(nullptr, aFirst, aLast, aWanted, &d.first, &d.last, &status));
  if (d.first > 0) {
    EXPECT_EQ(NS_OK, d.list->InitXOVER(d.first, d.last));
  }
  return d;
}

std::string Over(int32_t aNumber, const std::string& aSubject) {
  return std::to_string(aNumber) + "\t" + aSubject + "\tA <a@x.test>\tThu, 01 Jan 2026 00:00:00 +0000\t<" +
         std::to_string(aNumber) + "@x.test>\t\t100\t5";
}

std::vector<nsMsgKey> Keys(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIMsgDatabase> db;
  aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  nsMsgKeyArray keys;
  if (db) db->ListAllKeys(&keys);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

// Lines 10, 11 and 14 of 10..14: 12 and 13 are read (the server has them
// no more), the headers are the lines', the message id without brackets.
// A line outside the range or not after the last one, a line of
// 2,000,000,000 and one already in the summary add nothing and mark
// nothing read; an over-long line adds no header and leaves its article
// unread.
TEST_F(NewsFolder, OverviewLinesBecomeHeaders) {
  server->SetNotifyOn(PR_FALSE);
  OpenWith("g.over:\n");
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(1u, groups.size());
  {
    Download d = StartDownload(groups[0], 10, 16, 100);
    ASSERT_EQ(10, d.first);
    ASSERT_EQ(16, d.last);
    uint32_t status = 0;
    for (const std::string& line :
         {Over(10, "Re: first"), Over(11, "second"), Over(2000000000, "far"), Over(9, "below"), Over(11, "again"),
          Over(14, "third"), Over(15, std::string(nsNNTPNewsgroupList::kMaxLine, 'x'))})
      EXPECT_EQ(NS_OK, d.list->ProcessXOVERLINE(line.c_str(), &status));
    EXPECT_EQ(NS_ERROR_UNEXPECTED, d.list->ProcessXOVERLINE(Over(0, "zero").c_str(), &status));
    EXPECT_EQ(NS_ERROR_UNEXPECTED, d.list->ProcessXOVERLINE("x\tnot a number", &status));
    int32_t newStatus = -1;
    ASSERT_EQ(NS_OK, d.list->FinishXOVERLINE(0, &newStatus));
    EXPECT_EQ(0, newStatus);
  }
  EXPECT_EQ((std::vector<nsMsgKey>{10, 11, 14}), Keys(groups[0]));
  // 16 was never listed: read after the whole range; 15 stays unread.
  EXPECT_EQ("g.over: 12,13,16\n", Line(groups[0]));
  nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(groups[0]);
  nsCString id;
  ASSERT_EQ(NS_OK, news->GetMessageIdForKey(10, id));
  EXPECT_STREQ("10@x.test", id.get());
  nsCOMPtr<nsIMsgDBHdr> header;
  groups[0]->GetMessageHeader(10, getter_AddRefs(header));
  ASSERT_TRUE(header);
  char* subject = nullptr;
  header->GetSubject(&subject);
  EXPECT_STREQ("first", subject);
  NS_Free(subject);
  uint32_t flags = 0;
  header->GetFlags(&flags);
  EXPECT_TRUE(flags & 0x10);
}

// A download cut short marks nothing after its last line read.
TEST_F(NewsFolder, CutShortDownloadMarksNothingRead) {
  server->SetNotifyOn(PR_FALSE);
  OpenWith("g.cut: 1-5\n");
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(1u, groups.size());
  {
    Download d = StartDownload(groups[0], 1, 100, 1000);
    ASSERT_EQ(1, d.first);  // nothing known yet on the server
    ASSERT_EQ(100, d.last);
    uint32_t status = 0;
    EXPECT_EQ(NS_OK, d.list->ProcessXOVERLINE(Over(6, "one").c_str(), &status));
    EXPECT_EQ(NS_OK, d.list->ProcessXOVERLINE(Over(8, "two").c_str(), &status));
    int32_t newStatus = 0;
    d.list->FinishXOVERLINE(-1, &newStatus);
    EXPECT_LT(newStatus, 0);
  }
  EXPECT_EQ("g.cut: 1-5,7\n", Line(groups[0]));
  EXPECT_EQ((std::vector<nsMsgKey>{6, 8}), Keys(groups[0]));
}

// "max_articles" with notify on and no window to ask in fetches nothing;
// with notify off all missing articles come; a server calling the group
// empty leaves the read set as it was.
TEST_F(NewsFolder, RangeToDownload) {
  OpenWith("g.range: 1-20\n");
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(1u, groups.size());
  server->SetNotifyOn(PR_TRUE);
  {
    Download d = StartDownload(groups[0], 1, 5000, 500);
    EXPECT_EQ(0, d.first);
    EXPECT_EQ(0, d.last);
  }
  server->SetNotifyOn(PR_FALSE);
  {
    Download d = StartDownload(groups[0], 1, 5000, 500);
    EXPECT_EQ(1, d.first);
    EXPECT_EQ(5000, d.last);
  }
  {
    Download d = StartDownload(groups[0], 0, 0, 500);
    EXPECT_EQ(0, d.first);
  }
  EXPECT_EQ("g.range: 1-20\n", Line(groups[0]));
}

// Two articles at once are no cancel: the alert says one only and the
// answer is a failure; the folder's URL names host, port and group.
TEST_F(NewsFolder, CancelOneArticleOnlyAndFolderUrl) {
  server->SetNotifyOn(PR_FALSE);
  OpenWith("g.cancel:\n");
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(1u, groups.size());
  {
    Download d = StartDownload(groups[0], 1, 2, 10);
    uint32_t status = 0;
    d.list->ProcessXOVERLINE(Over(1, "one").c_str(), &status);
    d.list->ProcessXOVERLINE(Over(2, "two").c_str(), &status);
    int32_t newStatus = 0;
    d.list->FinishXOVERLINE(0, &newStatus);
  }
  std::vector<nsCOMPtr<nsISupports>> headers;
  for (nsMsgKey key : {1u, 2u}) {
    nsCOMPtr<nsIMsgDBHdr> header;
    groups[0]->GetMessageHeader(key, getter_AddRefs(header));
    ASSERT_TRUE(header);
    headers.push_back(nsCOMPtr<nsISupports>(do_QueryInterface(header)));
  }
  nsCOMPtr<nsIMutableArray> both;
  ASSERT_EQ(NS_OK, NS_NewArray(getter_AddRefs(both), headers));
  nsRefPtr<FakePrompt> prompt = new FakePrompt();
  nsRefPtr<FakeWindow> window = new FakeWindow();
  window->prompt = prompt;
  EXPECT_EQ(NS_ERROR_FAILURE, groups[0]->DeleteMessages(both, window, PR_TRUE, PR_FALSE, nullptr, PR_FALSE));
  EXPECT_EQ(1u, prompt->alerts.size());
  EXPECT_EQ((std::vector<nsMsgKey>{1, 2}), Keys(groups[0]));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, groups[0]->DeleteMessages(nullptr, window, PR_TRUE, PR_FALSE, nullptr, PR_FALSE));

  incoming->SetPort(119);
  nsCString url;
  ASSERT_EQ(NS_OK, groups[0]->GetFolderURL(url));
  EXPECT_EQ("news://" + host + ":119/g.cancel", std::string(url.get()));
}

// The group's news filters and the server's act on each header as it comes: Delete keeps
// it out of the summary, Mark read, AddTag and Watch thread change it, and
// Stop execution ends the filters after it. Filters of other types do not
// run on news.
TEST_F(NewsFolder, NewsFiltersOnArrival) {
  server->SetNotifyOn(PR_FALSE);
  auto filter = [](const char* aName, const char* aType, const char* aAction, const char* aValue,
                   const char* aWord) {
    std::string text = std::string("name=\"") + aName + "\"\nenabled=\"yes\"\ntype=\"" + aType + "\"\naction=\"" +
                       aAction + "\"\n";
    if (aValue) text += std::string("actionValue=\"") + aValue + "\"\n";
    return text + "condition=\"AND (subject,contains," + aWord + ")\"\n";
  };
  std::ofstream(dir + "/" + host + "/msgFilterRules.dat", std::ios::binary)
      << "version=\"8\"\nlogging=\"no\"\n"
      << filter("drop", "4", "Delete", nullptr, "drop") << filter("read", "4", "Mark read", nullptr, "read")
      << filter("watch", "4", "Watch thread", nullptr, "watch")
      << filter("stop", "4", "Stop execution", nullptr, "stop") << filter("after", "4", "Mark read", nullptr, "stop")
      << filter("mail only", "1", "Mark read", nullptr, "mail");
  // The group's own list, beside its summary.
  std::ofstream(dir + "/" + host + "/g.filters.dat", std::ios::binary)
      << "version=\"8\"\nlogging=\"no\"\n" << filter("tag", "4", "AddTag", "$label1", "tag");
  OpenWith("g.filters:\n");
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(1u, groups.size());
  {
    Download d = StartDownload(groups[0], 1, 6, 10);
    uint32_t status = 0;
    const char* subjects[] = {"drop me", "read me", "tag me", "watch me", "stop here", "mail here"};
    for (int i = 0; i < 6; ++i)
      ASSERT_EQ(NS_OK, d.list->ProcessXOVERLINE(Over(i + 1, subjects[i]).c_str(), &status));
    int32_t newStatus = 0;
    d.list->FinishXOVERLINE(0, &newStatus);
  }
  EXPECT_EQ((std::vector<nsMsgKey>{2, 3, 4, 5, 6}), Keys(groups[0]));
  auto flagsOf = [&](nsMsgKey aKey) {
    nsCOMPtr<nsIMsgDBHdr> header;
    groups[0]->GetMessageHeader(aKey, getter_AddRefs(header));
    uint32_t flags = 0;
    if (header) header->GetFlags(&flags);
    return flags;
  };
  EXPECT_TRUE(flagsOf(2) & 0x1);
  {
    // Watching is the thread's.
    nsCOMPtr<nsIMsgDatabase> db;
    groups[0]->GetMsgDatabase(nullptr, getter_AddRefs(db));
    nsCOMPtr<nsIMsgDBHdr> watched;
    groups[0]->GetMessageHeader(4, getter_AddRefs(watched));
    nsCOMPtr<nsIMsgThread> thread;
    if (db && watched) db->GetThreadContainingMsgHdr(watched, getter_AddRefs(thread));
    uint32_t flags = 0;
    if (thread) thread->GetFlags(&flags);
    EXPECT_TRUE((flags | flagsOf(4)) & 0x100);
  }
  EXPECT_FALSE(flagsOf(5) & 0x1);
  EXPECT_FALSE(flagsOf(6) & 0x1);
  nsCOMPtr<nsIMsgDBHdr> tagged;
  groups[0]->GetMessageHeader(3, getter_AddRefs(tagged));
  ASSERT_TRUE(tagged);
  char* keywords = nullptr;
  tagged->GetStringProperty("keywords", &keywords);
  EXPECT_NE(nullptr, strstr(keywords ? keywords : "", "$label1"));
  NS_Free(keywords);
}

namespace {

// Answers the download-headers dialog as the user would, and counts it.
class DialogAnswer final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  bool ok = false, all = false;
  int shown = 0;
  int32_t count = 0;
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar*) override {
    nsCOMPtr<nsIDOMWindow> window = do_QueryInterface(aSubject);
    nsCString url;
    if (!window || strcmp(aTopic, "domwindowopened") != 0 || NS_FAILED(window->GetURL(url)) ||
        !url.EqualsLiteral("chrome://messenger/content/downloadheaders.xul"))
      return NS_OK;
    nsCOMPtr<nsISupports> arguments;
    window->GetArguments(getter_AddRefs(arguments));
    nsCOMPtr<nsISupportsInterfacePointer> holder = do_QueryInterface(arguments);
    nsCOMPtr<nsISupports> data;
    if (holder) holder->GetData(getter_AddRefs(data));
    nsCOMPtr<nsINewsDownloadDialogArgs> args = do_QueryInterface(data);
    if (!args) return NS_OK;
    ++shown;
    args->GetArticleCount(&count);
    args->SetHitOK(ok);
    args->SetDownloadAll(all);
    window->Close();
    return NS_OK;
  }

 private:
  ~DialogAnswer() override = default;
};
NS_IMPL_ISUPPORTS(DialogAnswer, nsIObserver)

}  // namespace

// 5,000 new articles, "max_articles" 500, notify on: the dialog's answers
// × "mark_old_read" give the range and the read set; older messages asked
// for then come 500 at a time without a second dialog.
TEST_F(NewsFolder, DownloadDialogAnswers) {
  struct Case {
    bool ok, all, markOld;
    int32_t first, last;
    const char* line;
    int32_t nextFirst, nextLast;
  } cases[] = {
      {true, true, false, 1, 5000, "g.dialog:\n", 0, 0},
      {true, false, true, 4501, 5000, "g.dialog: 1-4500\n", 0, 0},
      {true, false, false, 4501, 5000, "g.dialog:\n", 4001, 4500},
      {false, false, true, 0, 0, "g.dialog:\n", 0, 0},
  };
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  ASSERT_TRUE(watcher);
  nsRefPtr<DialogAnswer> answer = new DialogAnswer();
  watcher->RegisterNotification(answer);
  server->SetNotifyOn(PR_TRUE);
  server->SetMaxArticles(500);
  OpenWith("g.dialog:\n");
  std::vector<nsCOMPtr<nsIMsgFolder>> groups = Groups();
  ASSERT_EQ(1u, groups.size());
  nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(groups[0]);
  nsRefPtr<FakeWindow> window = new FakeWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ok) + std::to_string(c.all) + std::to_string(c.markOld));
    news->SetReadSetFromStr(nsCString());
    server->SetMarkOldRead(c.markOld);
    answer->ok = c.ok;
    answer->all = c.all;
    answer->shown = 0;
    nsCOMPtr<nsINNTPNewsgroupList> list = do_CreateInstance(NS_NNTPNEWSGROUPLIST_CONTRACTID);
    ASSERT_EQ(NS_OK, list->Initialize(nullptr, news));
    int32_t first = -1, last = -1, status = 0;
    ASSERT_EQ(NS_OK, list->GetRangeOfArtsToDownload(window, 1, 5000, 500, &first, &last, &status));
    EXPECT_EQ(1, answer->shown);
    EXPECT_EQ(5000, answer->count);
    EXPECT_EQ(c.first, first);
    EXPECT_EQ(c.last, last);
    EXPECT_EQ(c.line, Line(groups[0]));
    if (c.nextFirst) {
      // The older ones, asked for next: no second dialog.
      list->AddToKnownArticles(first, last);
      list->SetGetOldMessages(PR_TRUE);
      ASSERT_EQ(NS_OK, list->GetRangeOfArtsToDownload(window, 1, 5000, 500, &first, &last, &status));
      EXPECT_EQ(1, answer->shown);
      EXPECT_EQ(c.nextFirst, first);
      EXPECT_EQ(c.nextLast, last);
    }
    // Nothing was fetched: the list leaves the known set as it found it.
    nsCOMPtr<nsIMsgDatabase> db;
    groups[0]->GetMsgDatabase(nullptr, getter_AddRefs(db));
    nsCOMPtr<nsIDBFolderInfo> info;
    if (db) db->GetDBFolderInfo(getter_AddRefs(info));
    if (info) info->SetKnownArtsSet("");
    list = nullptr;
    if (info) info->SetKnownArtsSet("");
    if (info) info->SetUint32Property("lastMissingCheck", 0);
  }
  watcher->UnregisterNotification(answer);
}
