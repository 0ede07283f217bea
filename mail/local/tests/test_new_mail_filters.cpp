// The new-mail parser's filter actions and duplicate handling on a real
// inbox: scripted filters hit each arriving message the way a filter list
// calls its hit listener, and the inbox, its summary and the destination
// folders show what each action did.
#include "nsComponentManagerUtils.h"
#include "nsIFileStreams.h"
#include "nsISupportsArray.h"
#include "nsLocalMailFolder.h"
#include "nsMsgFilterCore.h"
#include "nsMsgUtils.h"
#include "nsParseNewMail.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// Delivers messages to a real Inbox and checks what filter actions and duplicate handling leave in
// the files, the summaries and the flags. Stub classes take their method bodies from included
// files, and the fakes override what a test needs to script or record. MakeList turns action specs
// into a fake list, Deliver appends a message and runs a parser over it, and the parser calls back
// through ApplyFiltersToHdr. The message text has to be in the file before the parser handles it,
// since a move takes whole messages out of the Inbox.
class StubRuleAction : public nsIMsgRuleAction {
 public:
#include "nsIMsgRuleAction_stubs.inc"
};
class StubFilter : public nsIMsgFilter {
 public:
#include "nsIMsgFilter_stubs.inc"
};
class StubFilterList : public nsIMsgFilterList {
 public:
#include "nsIMsgFilterList_stubs.inc"
};

// One scripted action. MakeList turns target into a folder URI for moves and copies, and passes it
// on unchanged for the other types.
struct ActionSpec {
  nsMsgRuleActionType type;
  std::string target;  // folder name below the root, or "<inbox>"
  int32_t value = 0;   // priority, label or junk score
};

// Answers from three stored values whatever its type is: mValue serves as priority, label and junk
// score, mTarget as folder URI and string value. The caller picks the getter that fits GetType.
class FakeAction final : public StubRuleAction {
 public:
  NS_DECL_ISUPPORTS
  FakeAction(nsMsgRuleActionType aType, const std::string& aTarget, int32_t aValue)
      : mType(aType), mTarget(aTarget), mValue(aValue) {}
  NS_IMETHOD GetType(nsMsgRuleActionType* aType) override {
    *aType = mType;
    return NS_OK;
  }
  NS_IMETHOD GetTargetFolderUri(nsACString& aUri) override {
    aUri.Assign(mTarget.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetPriority(nsMsgPriorityValue* aPriority) override {
    *aPriority = nsMsgPriorityValue(mValue);
    return NS_OK;
  }
  NS_IMETHOD GetLabel(uint32_t* aLabel) override {
    *aLabel = uint32_t(mValue);
    return NS_OK;
  }
  NS_IMETHOD GetJunkScore(int32_t* aScore) override {
    *aScore = mValue;
    return NS_OK;
  }
  NS_IMETHOD GetStrValue(nsACString& aValue) override {
    aValue.Assign(mTarget.c_str());
    return NS_OK;
  }

 private:
  ~FakeAction() = default;
  nsMsgRuleActionType mType;
  std::string mTarget;
  int32_t mValue;
};
NS_IMPL_ISUPPORTS(FakeAction, nsIMsgRuleAction)

class FakeFilterList;

// A filter with a fixed list of actions that also records what happened to it. The list sets hit,
// and the parser may switch enabled off.
class FakeFilter final : public StubFilter {
 public:
  NS_DECL_ISUPPORTS
  FakeFilter(nsIMsgFilterList* aList, std::vector<nsCOMPtr<nsIMsgRuleAction>> aActions)
      : mList(aList), mActions(std::move(aActions)) {}
  NS_IMETHOD GetEnabled(PRBool* aEnabled) override {
    *aEnabled = enabled;
    return NS_OK;
  }
  NS_IMETHOD SetEnabled(PRBool aEnabled) override {
    enabled = aEnabled;
    return NS_OK;
  }
  NS_IMETHOD GetFilterList(nsIMsgFilterList** aList) override {
    // The caller gets a reference of its own, as usual for an XPCOM getter.
    NS_IF_ADDREF(*aList = mList);
    return NS_OK;
  }
  NS_IMETHOD GetSortedActionList(nsISupportsArray* aActions) override {
    // Handed over in the order of the spec, without sorting. The "stop execution" case depends on
    // this: its MarkRead comes second and must not run.
    for (auto& action : mActions) aActions->AppendElement(action);
    return NS_OK;
  }
  NS_IMETHOD LogRuleHit(nsIMsgRuleAction*, nsIMsgDBHdr*) override {
    ++logged;
    return NS_OK;
  }
  bool enabled = true;
  bool hit = false;
  int logged = 0;

 private:
  ~FakeFilter() = default;
  // A plain pointer, because a counted one would form a cycle with the list's filters and neither
  // side would ever be freed. A filter must therefore not be used after its list is gone.
  nsIMsgFilterList* mList;  // owns this filter
  std::vector<nsCOMPtr<nsIMsgRuleAction>> mActions;
};
NS_IMPL_ISUPPORTS(FakeFilter, nsIMsgFilter)

// Every enabled filter matches; the list stops when a hit says so.
class FakeFilterList final : public StubFilterList {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ApplyFiltersToHdr(nsMsgFilterTypeType aType, nsIMsgDBHdr*, nsIMsgFolder*, nsIMsgDatabase*,
                               const char* aHeaders, uint32_t aHeaderSize, nsIMsgFilterHitNotify* aListener,
                               nsIMsgWindow* aMsgWindow, nsIInputStream*) override {
    EXPECT_EQ(nsMsgFilterType::InboxRule, aType);
    // The block comes with a length, so it is not read as a terminated string; null is stored as
    // empty text.
    lastHeaders.assign(aHeaders ? aHeaders : "", aHeaders ? aHeaderSize : 0);
    for (auto& filter : filters) {
      // Skipped before hit is set, so hit stays false for a disabled filter.
      if (!filter->enabled) continue;
      // Set before the listener runs: it tells that the filter was reached, not that its actions
      // succeeded.
      filter->hit = true;
      PRBool more = PR_TRUE;
      nsresult rv = aListener->ApplyFilterHit(filter, aMsgWindow, &more);
      if (NS_FAILED(rv)) return rv;
      // The listener clears more when the message needs no further filters, for example after a
      // move. Later filters then keep hit at false, which the action table checks.
      if (!more) break;
    }
    return NS_OK;
  }
  NS_IMETHOD GetLoggingEnabled(PRBool* aEnabled) override {
    *aEnabled = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD SaveToDefaultFile() override {
    // Nothing is written to disk; the count alone shows that a save was asked for.
    ++saves;
    return NS_OK;
  }
  std::vector<nsCOMPtr<FakeFilter>> filters;
  std::string lastHeaders;
  int saves = 0;

 private:
  ~FakeFilterList() {
    for (auto& filter : filters) filter = nullptr;
  }
};
NS_IMPL_ISUPPORTS(FakeFilterList, nsIMsgFilterList)

class ScriptedParser : public nsParseNewMailState {
 public:
  // Both users call this after Init and before they hand over any message text.
  void SetFilters(nsIMsgFilterList* aList) { m_filterList = aList; }
  // Lets a test see how many destination folders the parser has noted.
  size_t TargetFolders() const { return m_filterTargetFolders.size(); }
};

// Already in the Inbox before any delivery. It is 79 bytes long, so the first arriving message has
// key 79, and a mix-up with offset 0 would show.
const char kKept[] = "From - Thu Jan 01 09:00:00 2026\nSubject: kept\nMessage-ID: <kept@x>\n\nkept body\n\n";

// The body starts with a line that is already escaped, as it would stand in an mbox file, so the
// message holds a single envelope. It must survive a move byte for byte.
std::string Arriving(const char* aId, const char* aSubject = "arriving") {
  return std::string("From - Thu Jan 01 10:00:00 2026\nFrom: Dora <dora@example.org>\nSubject: ") + aSubject +
         "\nMessage-ID: <" + aId + ">\n\n>From the body\nline two\n";
}

// Sets up an Inbox with one message, two empty folders and Trash, and offers the helpers to build
// filters and deliver mail.
class NewMailFilterTest : public LocalFolderTest {
 protected:
  void SetUp() override {
    LocalFolderTest::SetUp();
    MakeDir();
    // The files have to exist before Discover can find them as folders.
    WriteFile(dir + "/Inbox", kKept);
    WriteFile(dir + "/Dest", "");
    WriteFile(dir + "/Other", "");
    // Discovery makes Trash and flags it.
    inbox = Discover("Inbox");
    dest = Discover("Dest");
    other = Discover("Other");
    trash = Discover("Trash");
    ASSERT_TRUE(inbox && dest && other && trash);
    uint32_t flags = 0;
    trash->GetFlags(&flags);
    // Deleted mail and moved duplicates are looked for in this folder, so the setup stops when it
    // is not flagged as Trash.
    ASSERT_TRUE(flags & nsMsgFolderFlags::Trash);
    // Each folder gets its summary now, before a delivery changes any of the files.
    for (nsIMsgFolder* f : {inbox.get(), dest.get(), other.get(), trash.get()}) ASSERT_TRUE(Ready(f));
    inboxDB = Ready(inbox);
  }
  nsCOMPtr<nsILocalFile> File(const std::string& aPath) {
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(aPath.c_str()), PR_TRUE, getter_AddRefs(file));
    return file;
  }
  // Makes a folder URI below the root. The name is inserted as it is, so a space must already be
  // written as %20, and an empty name stays empty to give a move without a target.
  std::string Uri(const std::string& aName) {
    if (aName == "<inbox>") return "MAILBOX://nobody@" + host + "/Inbox";  // case is not significant
    if (aName.empty()) return aName;
    return "mailbox://nobody@" + host + "/" + aName;
  }
  // Each inner vector becomes one filter, in the given order.
  nsCOMPtr<FakeFilterList> MakeList(const std::vector<std::vector<ActionSpec>>& aFilters) {
    nsCOMPtr<FakeFilterList> list = new FakeFilterList();
    for (const auto& actions : aFilters) {
      std::vector<nsCOMPtr<nsIMsgRuleAction>> made;
      for (const auto& a : actions) {
        bool isFolder = a.type == nsMsgFilterAction::MoveToFolder || a.type == nsMsgFilterAction::CopyToFolder;
        made.push_back(new FakeAction(a.type, isFolder ? Uri(a.target) : a.target, a.value));
      }
      list->filters.push_back(new FakeFilter(list, made));
    }
    return list;
  }
  // Appends one message to the inbox the way a download does and lets a
  // parser of its own take it in.
  nsRefPtr<ScriptedParser> Deliver(const std::string& aMessage, nsIMsgFilterList* aList) {
    // A new parser for each call, so nothing carries over from one delivery to the next except
    // what is in the folders.
    nsRefPtr<ScriptedParser> parser = new ScriptedParser;
    nsCOMPtr<nsIOutputStream> out;
    EXPECT_EQ(NS_OK, MsgGetFileStream(File(dir + "/Inbox"), getter_AddRefs(out)));
    nsCOMPtr<nsISeekableStream> seek = do_QueryInterface(out);
    // The message must start where the Inbox ends: the tests take the old file size as its key.
    seek->Seek(nsISeekableStream::NS_SEEK_END, 0);
    EXPECT_EQ(NS_OK, parser->Init(root, inbox, File(dir + "/Inbox"), out, window, PR_FALSE));
    parser->SetFilters(aList);
    uint32_t written = 0;
    EXPECT_EQ(NS_OK, out->Write(aMessage.data(), uint32_t(aMessage.size()), &written));
    // Flushed before the parser sees the text, because a move or a cut works on the file and needs
    // all of the message there.
    out->Flush();
    // The parser gets the same bytes a second time, from memory; its view of the message and the
    // file must agree.
    parser->BufferMessageText(aMessage.data(), uint32_t(aMessage.size()));
    parser->DoneParsingFolder(NS_OK);
    // Closed through the parser, which may answer null, and before the download is ended.
    if (parser->GetInboxStream()) parser->GetInboxStream()->Close();
    parser->EndMsgDownload();
    return parser;
  }
  // Gives null when the summary cannot be opened or has no such key, so callers assert the result
  // first.
  nsCOMPtr<nsIMsgDBHdr> OnlyHeader(nsIMsgFolder* aFolder, nsMsgKey aKey) {
    nsCOMPtr<nsIMsgDatabase> db = Ready(aFolder);
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (db) db->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    return hdr;
  }
  nsCOMPtr<nsIMsgFolder> inbox, dest, other, trash;
  nsCOMPtr<nsIMsgDatabase> inboxDB;
};

}  // namespace

// What each action leaves behind: where the message is, its flags, and
// whether it still counts as new.
TEST_F(NewMailFilterTest, ActionTable) {
  namespace A = nsMsgFilterAction;
  constexpr uint32_t kRead = nsMsgMessageFlags::Read, kNew = nsMsgMessageFlags::New,
                     kMarked = nsMsgMessageFlags::Marked;
  // One row per action. All flagsSet bits must be present and no flagsClear bit may be; notNew is
  // the number of messages the parser stops counting as new. A move to the Inbox itself still ends
  // the filters, while a move with an empty target lets the next action run.
  struct Case {
    const char* name;
    std::vector<std::vector<ActionSpec>> filters;
    const char* landsIn;  // "Inbox", "Dest", "Trash"
    uint32_t flagsSet, flagsClear;
    int notNew;
    std::vector<bool> filtersHit;
  } cases[] = {
      {"no action", {{}}, "Inbox", kNew, kRead, 0, {true}},
      {"move", {{{A::MoveToFolder, "Dest"}}, {{A::MarkFlagged, ""}}}, "Dest", kNew, kRead | kMarked, 0, {true, false}},
      {"move to the inbox itself", {{{A::MoveToFolder, "<inbox>"}}, {{A::MarkFlagged, ""}}}, "Inbox", kNew, kMarked,
       0, {true, false}},
      {"move with empty target", {{{A::MoveToFolder, ""}, {A::MarkFlagged, ""}}}, "Inbox", kMarked | kNew, 0, 0,
       {true}},
      {"delete", {{{A::Delete, ""}}}, "Trash", kRead, kNew, 1, {true}},
      {"mark read", {{{A::MarkRead, ""}}}, "Inbox", kRead, kNew, 1, {true}},
      {"flag, watch, priority", {{{A::MarkFlagged, ""}, {A::WatchThread, ""}, {A::ChangePriority, "", 6}}}, "Inbox",
       kMarked | kNew, kRead, 0, {true}},
      {"junk score 100", {{{A::JunkScore, "", 100}}}, "Inbox", 0, kRead, 1, {true}},
      {"junk score 50", {{{A::JunkScore, "", 50}}}, "Inbox", kNew, kRead, 0, {true}},
      {"stop execution", {{{A::StopExecution, ""}, {A::MarkRead, ""}}, {{A::MarkFlagged, ""}}}, "Inbox", kNew,
       kRead | kMarked, 0, {true, false}},
      {"leave on server", {{{A::LeaveOnPop3Server, ""}}}, "Inbox", kNew, kRead, 0, {true}},
      {"fetch body of a whole message", {{{A::FetchBodyFromPop3Server, ""}}, {{A::MarkFlagged, ""}}}, "Inbox",
       kNew | kMarked, kRead, 0, {true, true}},
  };
  int n = 0;
  // The rows build on each other: messages that stay make the Inbox longer, so the file sizes are
  // read again each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = ReadFile(dir + "/Inbox");
    const std::string destBefore = ReadFile(dir + "/" + c.landsIn);
    // A new id for each row keeps the message from being taken as a duplicate of an earlier one.
    std::string id = "m" + std::to_string(++n) + "@x";
    std::string message = Arriving(id.c_str(), c.name);
    nsCOMPtr<FakeFilterList> list = MakeList(c.filters);
    nsRefPtr<ScriptedParser> parser = Deliver(message, list);
    // Only delete, mark read and a junk score of 100 give 1 here; a score of 50 leaves the message
    // new.
    EXPECT_EQ(c.notNew, parser->NumNotNewMessages());
    for (size_t i = 0; i < c.filtersHit.size(); ++i) EXPECT_EQ(c.filtersHit[i], list->filters[i]->hit) << i;
    // The filters saw the message's own header block.
    EXPECT_NE(std::string::npos, list->lastHeaders.find("<" + id + ">"));

    nsCOMPtr<nsIMsgFolder> landed = ChildNamed(root, c.landsIn);
    ASSERT_TRUE(landed);
    // A message's key is its offset, so it equals the size of the receiving file before delivery:
    // 79 for the first row, and 0 for the move into the still empty Dest.
    nsMsgKey key = nsMsgKey(destBefore.size());
    if (std::string(c.landsIn) == "Inbox") {
      EXPECT_EQ(before + message, ReadFile(dir + "/Inbox"));
    } else {
      // Moved whole, and the inbox is cut back to where it was.
      EXPECT_EQ(before, ReadFile(dir + "/Inbox"));
      EXPECT_EQ(destBefore + message, ReadFile(dir + "/" + c.landsIn));
      nsCOMPtr<nsIMsgDatabase> db = Ready(inbox);
      // The summary must lose the moved message as well, or it would keep a key past the end of
      // the shortened file.
      EXPECT_EQ(EnvelopeOffsets(before), Keys(db));
    }
    nsCOMPtr<nsIMsgDBHdr> hdr = OnlyHeader(landed, key);
    ASSERT_TRUE(hdr);
    nsCString msgId;
    hdr->GetMessageId(getter_Copies(msgId));
    // The summary holds the id without the angle brackets it has in the message.
    EXPECT_EQ(id, std::string(msgId.get()));
    uint32_t flags = 0;
    hdr->GetFlags(&flags);
    // Masked first, so further flags do not matter. A flagsSet of 0, as for junk score 100, makes
    // this check empty.
    EXPECT_EQ(c.flagsSet, flags & c.flagsSet) << std::hex << flags;
    EXPECT_EQ(0u, flags & c.flagsClear) << std::hex << flags;
    if (std::string(c.name) == "flag, watch, priority") {
      nsMsgPriorityValue priority = 0;
      hdr->GetPriority(&priority);
      EXPECT_EQ(6, priority);
    }
    // A prefix test that covers both scores: the origin is recorded as "filter" even when the
    // score leaves the message new.
    if (std::string(c.name).rfind("junk score", 0) == 0) {
      nsCString origin;
      hdr->GetStringProperty("junkscoreorigin", getter_Copies(origin));
      EXPECT_STREQ("filter", origin.get());
    }
  }
}

// When the target refuses filed mail, the message must stay in the Inbox and its summary, and the
// filter is switched off.
TEST_F(NewMailFilterTest, MoveToAFolderThatCannotFileDisablesTheFilter) {
  const std::string before = ReadFile(dir + "/Inbox");
  const std::string message = Arriving("root@x");
  // The outbox takes no filed mail.
  nsCOMPtr<FakeFilterList> list = MakeList({{{nsMsgFilterAction::MoveToFolder, "Unsent%20Messages"}}});
  Deliver(message, list);
  EXPECT_FALSE(list->filters[0]->enabled);
  // Saved exactly once, after the filter was disabled.
  EXPECT_EQ(1, list->saves);
  EXPECT_EQ(before + message, ReadFile(dir + "/Inbox"));
  EXPECT_EQ(EnvelopeOffsets(before + message), Keys(Ready(inbox)));
}

TEST_F(NewMailFilterTest, TwoFiltersMovingToTheSameFolderCountItOnce) {
  // The first move ends the message's filters; the next message's move to
  // the same folder must not list it again.
  nsCOMPtr<FakeFilterList> list = MakeList({{{nsMsgFilterAction::MoveToFolder, "Dest"}}});
  // Does by hand what Deliver does, because both messages must pass through one parser for its
  // folder list to matter.
  nsRefPtr<ScriptedParser> parser = new ScriptedParser;
  nsCOMPtr<nsIOutputStream> out;
  ASSERT_EQ(NS_OK, MsgGetFileStream(File(dir + "/Inbox"), getter_AddRefs(out)));
  nsCOMPtr<nsISeekableStream> seek = do_QueryInterface(out);
  seek->Seek(nsISeekableStream::NS_SEEK_END, 0);
  ASSERT_EQ(NS_OK, parser->Init(root, inbox, File(dir + "/Inbox"), out, window, PR_FALSE));
  parser->SetFilters(list);
  const std::string before = ReadFile(dir + "/Inbox");
  std::string moved;
  for (const char* id : {"t1@x", "t2@x"}) {
    std::string message = Arriving(id);
    // Asked for again in each round, so the second message goes to the stream the parser uses
    // after the first move has cut the Inbox back.
    nsIOutputStream* current = parser->GetInboxStream();
    uint32_t written = 0;
    ASSERT_EQ(NS_OK, current->Write(message.data(), uint32_t(message.size()), &written));
    current->Flush();
    parser->BufferMessageText(message.data(), uint32_t(message.size()));
    // The download ends each message before the next arrives.
    parser->PublishMsgHeader(window);
    moved += message;
  }
  // Two moves to Dest leave one entry.
  EXPECT_EQ(1u, parser->TargetFolders());
  parser->GetInboxStream()->Close();
  parser->EndMsgDownload();
  EXPECT_EQ(before, ReadFile(dir + "/Inbox"));
  EXPECT_EQ(moved, ReadFile(dir + "/Dest"));
  // The second key is the length of the first message, so Dest has no gap or overlap between the
  // two.
  EXPECT_EQ(EnvelopeOffsets(moved), Keys(Ready(dest)));
}

// Duplicates of a message already downloaded, by the server's action.
TEST_F(NewMailFilterTest, DuplicateActions) {
  // By action number: 1 drops the duplicate, 2 moves it to Trash, 3 keeps it in the Inbox as read,
  // and 0 keeps it unread.
  struct Case {
    int32_t action;
    bool staysInInbox;
    const char* movedTo;
    bool read;
  } cases[] = {
      {1, false, nullptr, false},
      {2, false, "Trash", false},
      {3, true, nullptr, true},
      {0, true, nullptr, false},  // no action: a duplicate is a message like any other
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ASSERT_EQ(NS_OK, server->SetIncomingDuplicateAction(c.action));
    // Subject and id are new in each row, so only the second delivery below can be a duplicate.
    std::string subject = "dup " + std::to_string(++n);
    std::string message = Arriving(("dup" + std::to_string(n) + "@x").c_str(), subject.c_str());
    // The original, delivered without filters. The file contents are read after it, so they
    // already include this copy.
    Deliver(message, nullptr);
    const std::string before = ReadFile(dir + "/Inbox");
    const std::string trashBefore = ReadFile(dir + "/Trash");
    // An arbitrary count above zero, so that a decrease can be seen: actions 1 to 3 take the
    // duplicate off and leave 4, action 0 leaves 5.
    inbox->SetNumNewMessages(5);
    Deliver(message, nullptr);
    int32_t numNew = 0;
    inbox->GetNumNewMessages(PR_FALSE, &numNew);
    EXPECT_EQ(c.action ? 4 : 5, numNew);
    if (c.staysInInbox) {
      EXPECT_EQ(before + message, ReadFile(dir + "/Inbox"));
      // The duplicate starts at the old end of the file; the original keeps its own, smaller key.
      nsCOMPtr<nsIMsgDBHdr> hdr = OnlyHeader(inbox, nsMsgKey(before.size()));
      ASSERT_TRUE(hdr);
      uint32_t flags = 0;
      hdr->GetFlags(&flags);
      EXPECT_EQ(c.read, (flags & nsMsgMessageFlags::Read) != 0);
    } else {
      EXPECT_EQ(before, ReadFile(dir + "/Inbox"));
      // The summary must match the unchanged file, with no key left for the removed duplicate.
      EXPECT_EQ(EnvelopeOffsets(before), Keys(Ready(inbox)));
    }
    if (c.movedTo) EXPECT_EQ(trashBefore + message, ReadFile(dir + "/" + c.movedTo));
    else EXPECT_EQ(trashBefore, ReadFile(dir + "/Trash"));
  }
}
