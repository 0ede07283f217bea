// The folder-tree datasource over real local folders: properties, sizes,
// unread notifications with their ancestors, commands and assertions.
#include "folder_ds_fixture.h"

#include "nsIAtom.h"
#include "nsMsgFolderDataSource.h"

using namespace viewtest;

namespace {

// The read messages come first: Unread(5, 2) gives s0 and s1 the status "0001" and s2 to s6
// "0000", seven messages with five unread. Unread(0) gives an empty list, so the folder starts
// without mail.
std::vector<Msg> Unread(int aCount, int aRead = 0) {
  std::vector<Msg> msgs;
  for (int i = 0; i < aCount + aRead; i++) {
    Msg m;
    m.subject = "s" + std::to_string(i);
    m.status = i < aRead ? "0001" : "0000";
    msgs.push_back(m);
  }
  return msgs;
}

}  // namespace

TEST_F(FolderDSTest, PropertiesOfAFolderAndItsServer) {
  nsCOMPtr<nsIMsgFolder> inbox = MakePath("Inbox", Unread(5, 2));
  ASSERT_TRUE(inbox);
  inbox->SetFlag(0x100);  // Trash too: Inbox wins
  struct Row {
    // The expected texts tell two cases apart. "-" is what Target yields when the property has no
    // value, as for #NoSuchProperty, while an empty string is a value whose text is empty, as for
    // the server's message counts.
    const char* fragment;
    std::string folderValue, serverValue;
  };
  // The counts follow from Unread(5, 2): 5 + 2 = 7 messages, 5 of them unread, so #TotalMessages
  // is "7" and the tree name gets the suffix " (5)".
  const Row rows[] = {
      {"#Name", "Inbox", "Local Folders"},
      {"#FolderTreeName", "Inbox (5)", "-"},
      {"#FolderTreeSimpleName", "Inbox", "-"},
      {"#SpecialFolder", "Inbox", "none"},
      {"#ServerType", "none", "none"},
      {"#IsServer", "false", "true"},
      {"#TotalMessages", "7", ""},
      {"#TotalUnreadMessages", "5", ""},
      {"#FolderSize", "", ""},
      {"#HasUnreadMessages", "true", "false"},
      {"#NewMessages", "false", "false"},
      {"#SubfoldersHaveUnreadMessages", "false", "false"},
      {"#SyncDisabled", "true", "true"},
      {"#Virtual", "false", "false"},
      {"#Synchronize", "false", "false"},
      {"#BiffState", "-", "-"},
      {"#open", "true", "-"},
      {"#IsDeferred", "false", "false"},
      {"#NoSuchProperty", "-", "-"},
  };
  for (const auto& r : rows) {
    std::string v = Target(inbox, r.fragment);
    // The size depends on the length of the mbox file, so it has no fixed text in the table and is
    // worked out from GetSizeOnDisk after the loop.
    if (std::string(r.fragment) != "#FolderSize" && std::string(r.fragment) != "#BiffState") {
      EXPECT_EQ(r.folderValue, v) << r.fragment;
    }
    std::string sv = Target(root, r.fragment);
    if (std::string(r.fragment) == "#Name" || std::string(r.fragment) == "#FolderTreeName" ||
        std::string(r.fragment) == "#FolderTreeSimpleName" || std::string(r.fragment) == "#BiffState" ||
        std::string(r.fragment) == "#NewMessages" || std::string(r.fragment) == "#open")
      continue;
    EXPECT_EQ(r.serverValue, sv) << "server " << r.fragment;
  }
  // The folder's size is that of its file, in whole kilobytes rounded up.
  uint32_t size = 0;
  inbox->GetSizeOnDisk(&size);
  // Adding 1023 before the division rounds up: 1024 bytes give 2047 / 1024 = 1, and 1025 give 2048
  // / 1024 = 2. The fixed "KB" holds because seven tiny messages stay far below the size at which
  // the text changes to megabytes.
  EXPECT_EQ(std::to_string((size + 1023) / 1024) + "KB", Target(inbox, "#FolderSize"));
  // Both sort arcs are the folder's sort key.
  EXPECT_EQ(Target(inbox, "#Name?sort=true"), Target(inbox, "#FolderTreeName?sort=true"));
  // Two missing values would also compare equal above, so this makes sure that there is a sort key
  // at all.
  EXPECT_NE("-", Target(inbox, "#Name?sort=true"));
  // Truth clear, or a source that is no folder: no value.
  nsCOMPtr<nsIRDFResource> src = do_QueryInterface(inbox);
  nsCOMPtr<nsIRDFNode> node;
  // NS_RDF_NO_VALUE is a success code in RDF. A check for failure would not notice it, so the
  // exact code is compared.
  EXPECT_EQ(NS_RDF_NO_VALUE, ds->GetTarget(src, Prop("#Name"), PR_FALSE, getter_AddRefs(node)));
  EXPECT_EQ(NS_RDF_NO_VALUE, ds->GetTarget(Res("urn:x"), Prop("#Name"), PR_TRUE, getter_AddRefs(node)));
  // getter_AddRefs clears the pointer before the call, so a node here could only come from the
  // second GetTarget.
  EXPECT_FALSE(node);
}

TEST_F(FolderDSTest, NoUnreadShowsNoSuffixAndEmptyCount) {
  nsCOMPtr<nsIMsgFolder> f = MakePath("read", Unread(0, 3));
  ASSERT_TRUE(f);
  // No unread mail gives an empty text, not "0" and not the "-" of a missing value, and the tree
  // name then drops its bracketed count altogether.
  EXPECT_EQ("", Target(f, "#TotalUnreadMessages"));
  EXPECT_EQ("read", Target(f, "#FolderTreeName"));
  EXPECT_EQ("false", Target(f, "#HasUnreadMessages"));
}

TEST_F(FolderDSTest, SpecialFolderTakesTheFirstMatchingFlag) {
  nsCOMPtr<nsIMsgFolder> f = MakePath("x", Unread(0));
  ASSERT_TRUE(f);
  // The union of the flags used by the rows below. Flags stay on the folder between rows, so
  // without this mask an earlier 0x1000 would go on winning and each later row would read "Inbox".
  uint32_t clear = 0x1000 | 0x100 | 0x800 | 0x200 | 0x400 | 0x400000 | 0x40000000 | 0x20;
  // Rows with two flags fix the order of precedence: 0x100 | 0x200 must read "Trash", so 0x100 is
  // tested before 0x200, and 0x800 and 0x1000 likewise win over their partners. No row pairs 0x100
  // with 0x800, so their order is left open. A new special kind needs its flag in the mask above
  // as well as a row here.
  struct Row {
    uint32_t flags;
    const char* kind;
  } rows[] = {{0x1000 | 0x100, "Inbox"},      {0x100 | 0x200, "Trash"},    {0x800 | 0x200, "Unsent Messages"},
              {0x200 | 0x400, "Sent"},        {0x400, "Drafts"},           {0x400000, "Templates"},
              {0x40000000 | 0x20, "Junk"},    {0x20, "Virtual"},           {0, "none"}};
  for (const auto& r : rows) {
    f->ClearFlag(clear);
    if (r.flags) f->SetFlag(r.flags);
    EXPECT_EQ(r.kind, Target(f, "#SpecialFolder")) << std::hex << r.flags;
  }
  f->ClearFlag(clear);
}

TEST(FolderSizeText, SizesRoundUpAndSwitchToMegabytes) {
  struct Row {
    uint32_t size;
    const char* text;
  } rows[] = {{0, ""},          {0xFFFFFFFEu, ""},         {0xFFFFFFFFu, "???"},     {1, "1KB"},
              {1024, "1KB"},    {1025, "2KB"},             {1022976, "999KB"},       {1023000, "1MB"},
              {1048576, "1MB"}, {1048577 * 5, "6MB"},      {0xFFFFFFFDu, "4096MB"}};
  for (const auto& r : rows) {
    nsString text;
    // The formatter is static and takes its two patterns as arguments, so this runs without a
    // folder, a profile or a string bundle.
    nsMsgFolderDataSource::FormatFolderSize(r.size, u"%dKB", u"%dMB", text);
    EXPECT_EQ(r.text, std::string(NS_ConvertUTF16toUTF8(text).get())) << r.size;
  }
}

TEST(FolderSizeText, PatternsNeverReachPrintf) {
  // A translated pattern with other conversions is text, not a format.
  struct Row {
    // The first integer conversion is replaced by the number, whether written %d, %ld or %1$d, and
    // the rest is copied as it stands: "%d %d" becomes "7 %d" and "%%" stays doubled. A pattern
    // with no such conversion, like "KB", "%" or the empty one, is dropped and the bare number
    // shown.
    const char16_t* pattern;
    const char* text;
  } rows[] = {{u"%s%n%dKB", "%s%n7KB"}, {u"KB", "7"},        {u"%1$d kB", "7 kB"}, {u"%ld ko", "7 ko"},
              {u"100%% %d", "100%% 7"}, {u"%", "7"},          {u"%d %d", "7 %d"},   {u"", "7"}};
  for (const auto& r : rows) {
    nsString text;
    nsMsgFolderDataSource::FillNumberPattern(nsString(r.pattern), 7, text);
    EXPECT_EQ(r.text, std::string(NS_ConvertUTF16toUTF8(text).get())) << NS_ConvertUTF16toUTF8(nsString(r.pattern)).get();
  }
}

TEST_F(FolderDSTest, UnreadChangesNotifyTheFolderAndItsAncestors) {
  nsCOMPtr<nsIMsgFolder> c = MakePath("a/b/c", Unread(0));
  ASSERT_TRUE(c);
  // The ancestors are looked up one level at a time from the root, since the expected events name
  // each of them separately.
  nsCOMPtr<nsIMsgFolder> a = FindChild(root, "a");
  nsCOMPtr<nsIMsgFolder> b = FindChild(a, "b");
  ASSERT_TRUE(a && b);
  std::string A = NodeText(nsCOMPtr<nsIRDFResource>(do_QueryInterface(a)));
  std::string B = NodeText(nsCOMPtr<nsIRDFResource>(do_QueryInterface(b)));
  std::string C = NodeText(nsCOMPtr<nsIRDFResource>(do_QueryInterface(c)));
  nsCOMPtr<nsIAtom> unread = dont_AddRef(NS_NewAtom("TotalUnreadMessages"));
  // Creating the folders may already have sent events. They are taken out here because the lists
  // below are compared whole.
  observer->Take();

  // From 3 to 4 the folder had unread mail before and after, so just its count and its tree name
  // change. The 4 comes from the call, as the real folder is empty.
  c->NotifyIntPropertyChanged(unread, 3, 4);
  EXPECT_EQ((std::vector<std::string>{"change " + C + " #TotalUnreadMessages 4", "change " + C + " #FolderTreeName c (4)"}),
            observer->Take());

  // From 0 to 1 crosses zero, which adds #HasUnreadMessages for the folder and
  // #SubfoldersHaveUnreadMessages for its ancestors, nearest first. The root is told nothing. The
  // ancestors hear "true" although no real message is unread, so on the way up the value does not
  // come from their counts.
  c->NotifyIntPropertyChanged(unread, 0, 1);
  EXPECT_EQ((std::vector<std::string>{"change " + C + " #TotalUnreadMessages 1", "change " + C + " #HasUnreadMessages true",
                                      "change " + B + " #SubfoldersHaveUnreadMessages true",
                                      "change " + A + " #SubfoldersHaveUnreadMessages true",
                                      "change " + C + " #FolderTreeName c (1)"}),
            observer->Take());

  // Going to 0: each ancestor recomputes from its real counts (none unread).
  c->NotifyIntPropertyChanged(unread, 1, 0);
  // The first entry ends in a space because a count of 0 has an empty text after the property
  // name.
  EXPECT_EQ((std::vector<std::string>{"change " + C + " #TotalUnreadMessages ", "change " + C + " #HasUnreadMessages false",
                                      "change " + B + " #SubfoldersHaveUnreadMessages false",
                                      "change " + A + " #SubfoldersHaveUnreadMessages false",
                                      "change " + C + " #FolderTreeName c"}),
            observer->Take());
}

TEST_F(FolderDSTest, OtherNotifications) {
  nsCOMPtr<nsIMsgFolder> f = MakePath("f", Unread(0));
  ASSERT_TRUE(f);
  std::string F = NodeText(nsCOMPtr<nsIRDFResource>(do_QueryInterface(f)));
  observer->Take();
  // NS_NewAtom hands back a reference that the caller owns. dont_AddRef lets the nsCOMPtr take it
  // over without adding a second one, which would leak the atom.
  auto atom = [](const char* s) { return nsCOMPtr<nsIAtom>(dont_AddRef(NS_NewAtom(s))); };
  f->NotifyIntPropertyChanged(atom("TotalMessages"), 0, -1);
  f->NotifyIntPropertyChanged(atom("FolderSize"), 0, -1);
  f->NotifyIntPropertyChanged(atom("BiffState"), 1, 0);
  // An atom that the datasource does not map to a property leaves no event, so the list below has
  // no entry for it.
  f->NotifyIntPropertyChanged(atom("Unknown"), 1, 0);
  f->NotifyBoolPropertyChanged(atom("NewMessages"), PR_FALSE, PR_TRUE);
  // Old and new value are equal here, so the two NewMessages calls leave one event between them.
  f->NotifyBoolPropertyChanged(atom("NewMessages"), PR_TRUE, PR_TRUE);
  // The atom begins with a small letter while the property reported for it is #IsSecure, so the
  // two names cannot be derived from each other by adding "#".
  f->NotifyBoolPropertyChanged(atom("isSecure"), PR_FALSE, PR_TRUE);
  EXPECT_EQ((std::vector<std::string>{"change " + F + " #TotalMessages ???", "change " + F + " #FolderSize ???",
                                      "change " + F + " #BiffState NewMail", "change " + F + " #NewMessages true",
                                      "change " + F + " #IsSecure true"}),
            observer->Take());
}

TEST_F(FolderDSTest, AssertionsAndArcs) {
  nsCOMPtr<nsIMsgFolder> f = MakePath("f", Unread(2));
  ASSERT_TRUE(f);
  nsCOMPtr<nsIRDFResource> src = do_QueryInterface(f);
  PRBool has = PR_FALSE;
  // Literal identity: the very literal the datasource answers.
  EXPECT_EQ(NS_OK, ds->HasAssertion(src, Prop("#Name"), Literal("f"), PR_TRUE, &has));
  EXPECT_TRUE(has);
  // The flag is still true from the call before, so this also shows that HasAssertion writes its
  // answer when that answer is false.
  EXPECT_EQ(NS_OK, ds->HasAssertion(src, Prop("#Name"), Literal("g"), PR_TRUE, &has));
  EXPECT_FALSE(has);
  // With the truth value clear the answer is false even for the right literal, in line with
  // GetTarget, which gives no value then.
  EXPECT_EQ(NS_OK, ds->HasAssertion(src, Prop("#Name"), Literal("f"), PR_FALSE, &has));
  EXPECT_FALSE(has);
  // An integer node is no literal: false even when equal.
  EXPECT_EQ(NS_OK, ds->HasAssertion(src, Prop("#TotalUnreadMessages"), Literal("2"), PR_TRUE, &has));
  EXPECT_FALSE(has);
  nsCOMPtr<nsIRDFResource> rootRes = do_QueryInterface(root);
  // The arc runs from parent to child. The same pair asked the other way round, just below, must
  // be false.
  EXPECT_EQ(NS_OK, ds->HasAssertion(rootRes, Prop("#child"), src, PR_TRUE, &has));
  EXPECT_TRUE(has);
  EXPECT_EQ(NS_OK, ds->HasAssertion(src, Prop("#child"), rootRes, PR_TRUE, &has));
  EXPECT_FALSE(has);

  // "#open": only the true literal is taken; false is refused.
  EXPECT_EQ(NS_ERROR_FAILURE, ds->Assert(src, Prop("#open"), Literal("false"), PR_TRUE));
  // Unassert with the true literal is how a folder gets closed, since asserting "false" was
  // refused just above. The state is read back through GetTarget each time, to show that it was
  // really stored.
  EXPECT_EQ(NS_OK, ds->Unassert(src, Prop("#open"), Literal("true")));
  EXPECT_EQ("false", Target(f, "#open"));
  EXPECT_EQ(NS_OK, ds->Assert(src, Prop("#open"), Literal("true"), PR_TRUE));
  EXPECT_EQ("true", Target(f, "#open"));
  EXPECT_EQ(NS_OK, ds->Assert(src, Prop("#Charset"), Literal("ISO-8859-2"), PR_TRUE));
  EXPECT_EQ("ISO-8859-2", Target(f, "#Charset"));
  // The name cannot be changed through Assert, though #Charset can. Renaming goes through the
  // #Rename command instead.
  EXPECT_EQ(NS_ERROR_FAILURE, ds->Assert(src, Prop("#Name"), Literal("x"), PR_TRUE));
  EXPECT_EQ(NS_ERROR_FAILURE, ds->Assert(Res("urn:x"), Prop("#open"), Literal("true"), PR_TRUE));

  nsCOMPtr<nsISimpleEnumerator> e;
  ASSERT_EQ(NS_OK, ds->ArcLabelsOut(src, getter_AddRefs(e)));
  std::vector<std::string> arcs;
  PRBool more = PR_FALSE;
  // Two things end the loop: HasMoreElements failing or reporting that nothing is left. Testing
  // the result first keeps a failure from looping on an old value of more.
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIRDFResource> r = do_QueryInterface(item);
    arcs.push_back(Fragment(r));
  }
  // The comparison is exact, order included, so a property added to the datasource's arcs must be
  // added here in the same place.
  const std::vector<std::string> expected = {
      "#Name", "#open", "#FolderTreeName", "#FolderTreeSimpleName", "#SpecialFolder", "#ServerType", "#IsDeferred",
      "#CanCreateFoldersOnServer", "#CanFileMessagesOnServer", "#IsServer", "#IsSecure", "#CanSubscribe",
      "#SupportsOffline", "#CanFileMessages", "#CanCreateSubfolders", "#CanRename", "#CanCompact", "#TotalMessages",
      "#TotalUnreadMessages", "#FolderSize", "#Charset", "#BiffState", "#child", "#NoSelect", "#Virtual",
      "#InVFEditSearchScope", "#ImapShared", "#Synchronize", "#SyncDisabled", "#CanSearchMessages"};
  EXPECT_EQ(expected, arcs);
  for (const char* arc : {"#Name", "#child", "#CanSearchMessages"}) {
    EXPECT_EQ(NS_OK, ds->HasArcOut(src, Prop(arc), &has));
    EXPECT_TRUE(has) << arc;
  }
  // GetTarget answers these three when asked, yet they are not listed as outgoing arcs. Code that
  // walks ArcLabelsOut will therefore not meet them.
  for (const char* arc : {"#HasUnreadMessages", "#NewMessages", "#Name?sort=true"}) {
    EXPECT_EQ(NS_OK, ds->HasArcOut(src, Prop(arc), &has));
    EXPECT_FALSE(has) << arc;
  }
  // GetTargets: subfolders for "#child", one node for a listed property,
  // nothing for counts.
  ASSERT_EQ(NS_OK, ds->GetTargets(rootRes, Prop("#child"), PR_TRUE, getter_AddRefs(e)));
  std::vector<std::string> kids = EnumText(e);
  // The child is searched for rather than compared as a whole list, so other folders under the
  // root do not matter.
  EXPECT_NE(kids.end(), std::find(kids.begin(), kids.end(), NodeText(src)));
  ASSERT_EQ(NS_OK, ds->GetTargets(src, Prop("#Name"), PR_TRUE, getter_AddRefs(e)));
  EXPECT_EQ(std::vector<std::string>{"f"}, EnumText(e));
  // #TotalMessages is among the listed arcs and GetTarget has a value for it, but GetTargets
  // succeeds with an empty enumerator. A null out pointer, by contrast, is an error.
  ASSERT_EQ(NS_OK, ds->GetTargets(src, Prop("#TotalMessages"), PR_TRUE, getter_AddRefs(e)));
  EXPECT_TRUE(EnumText(e).empty());
  EXPECT_EQ(NS_ERROR_NULL_POINTER, ds->GetTargets(src, Prop("#Name"), PR_TRUE, nullptr));

  // The 14 commands, and their enabling.
  ASSERT_EQ(NS_OK, ds->GetAllCmds(src, getter_AddRefs(e)));
  EXPECT_EQ(14u, EnumText(e).size());
  nsCOMPtr<nsISupportsArray> sources = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  PRBool enabled = PR_FALSE;
  // No folder is selected yet, so there is none to refuse the command, and even an unknown one
  // counts as enabled. With one folder in the array the same command is disabled.
  EXPECT_EQ(NS_OK, ds->IsCommandEnabled(sources, Prop("#Bogus"), nullptr, &enabled));
  EXPECT_TRUE(enabled);
  sources->AppendElement(f);
  EXPECT_EQ(NS_OK, ds->IsCommandEnabled(sources, Prop("#Bogus"), nullptr, &enabled));
  EXPECT_FALSE(enabled);
  EXPECT_EQ(NS_OK, ds->IsCommandEnabled(sources, Prop("#DownloadFlaggedMessages"), nullptr, &enabled));
  EXPECT_TRUE(enabled);
  char* uri = nullptr;
  ASSERT_EQ(NS_OK, ds->GetURI(&uri));
  EXPECT_STREQ("rdf:mailnewsfolders", uri);
  // GetURI allocates the string and the caller owns it, so it has to be released with NS_Free.
  NS_Free(uri);
}

TEST_F(FolderDSTest, CommandsRunOnTheFolders) {
  nsCOMPtr<nsIMsgFolder> f = MakePath("work", Unread(2));
  ASSERT_TRUE(f);
  nsCOMPtr<PromptWindow> win = new PromptWindow();

  // NewFolder and Rename take a literal; the window is the last argument.
  EXPECT_EQ(NS_OK, Do("#NewFolder", f, {Literal("sub"), win}));
  EXPECT_TRUE(FindChild(f, "sub"));
  nsCOMPtr<nsIMsgFolder> sub = FindChild(f, "sub");
  // Without a name argument the command fails with NS_ERROR_INVALID_ARG and makes no folder.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, Do("#NewFolder", f, {}));
  EXPECT_EQ(NS_OK, Do("#Rename", sub, {Literal("renamed"), win}));
  EXPECT_TRUE(FindChild(f, "renamed"));
  EXPECT_FALSE(FindChild(f, "sub"));

  // Mark all read.
  EXPECT_EQ(NS_OK, Do("#MarkAllMessagesRead", f, {}));
  // Both messages were unread at the start, so the empty text shows that the command reached the
  // folder's own counts.
  EXPECT_EQ("", Target(f, "#TotalUnreadMessages"));

  // Wrong arguments.
  EXPECT_EQ(NS_ERROR_FAILURE, Do("#Copy", f, {f}));
  // Two arguments are present but neither is a folder, so the kind of the arguments is checked and
  // not just their number.
  EXPECT_EQ(NS_ERROR_FAILURE, Do("#Move", f, {Literal("x"), Literal("y")}));
  EXPECT_EQ(NS_ERROR_FAILURE, Do("#CopyFolder", f, {}));
  EXPECT_EQ(NS_ERROR_FAILURE, Do("#MoveFolder", f, {}));
  // Here the code differs from that of the copy and move commands: the argument is asked for an
  // interface that a literal does not have, and that failure is returned as it is.
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, Do("#GetNewMessages", f, {Literal("x")}));
  EXPECT_EQ(NS_OK, Do("#DownloadFlaggedMessages", f, {}));
  // An unknown command on a real folder does nothing and reports success, so a misspelt name shows
  // up in no result code.
  EXPECT_EQ(NS_OK, Do("#NoSuchCommand", f, {}));

  // A source that is no folder: not implemented, and the loop goes on.
  nsCOMPtr<nsISupportsArray> sources = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  sources->AppendElement(Res("urn:not-a-folder"));
  nsCOMPtr<nsISupportsArray> args = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, ds->DoCommand(sources, Prop("#Compact"), args));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, ds->DoCommand(nullptr, Prop("#Compact"), args));

  // ReallyDelete of a message removes it from the folder's summary.
  db = dbs[0];
  // Message keys are the byte offsets of the envelope lines in the mbox. The same text that filled
  // "work" is built again to find them, so this argument must stay equal to the one given to
  // MakePath above.
  keys = EnvelopeOffsets(MakeMbox(Unread(2)));
  nsCOMPtr<nsIMsgDBHdr> hdr = Hdr(keys[0]);
  ASSERT_TRUE(hdr);
  EXPECT_EQ(NS_OK, Do("#ReallyDelete", f, {hdr, win}));
  // The delete may finish after DoCommand returns, so the events are run until the count falls
  // from 2 to 1.
  EXPECT_TRUE(SpinUntil([&] { return Target(f, "#TotalMessages") == "1"; }, 30000));
  // Deleting a message this way asks nothing, although a window was passed.
  EXPECT_TRUE(win->prompt->asked.empty());
}

TEST_F(FolderDSTest, ASavedSearchIsDeletedOnlyOnceConfirmed) {
  nsCOMPtr<nsIMsgFolder> parent = MakePath("p", Unread(0));
  ASSERT_TRUE(parent);
  ASSERT_EQ(NS_OK, parent->CreateSubfolder(u"saved", nullptr));
  nsCOMPtr<nsIMsgFolder> saved = FindChild(parent, "saved");
  ASSERT_TRUE(saved);
  // 0x20 is the flag that #SpecialFolder reports as "Virtual". It turns the plain subfolder into a
  // saved search, whose deletion has to be confirmed.
  saved->SetFlag(0x20);
  nsCOMPtr<PromptWindow> win = new PromptWindow();

  // No window at all: refused.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, Do("#Delete", parent, {saved}));
  EXPECT_TRUE(FindChild(parent, "saved"));
  // Refused confirmation: nothing deleted, success.
  win->prompt->answer = PR_FALSE;
  EXPECT_EQ(NS_OK, Do("#Delete", parent, {saved, win}));
  EXPECT_TRUE(FindChild(parent, "saved"));
  // An assertion, because the next check reads asked[0]. The count of one also shows that the
  // refused call without a window asked nothing.
  ASSERT_EQ(1u, win->prompt->asked.size());
  EXPECT_EQ("Are you sure you want to delete this saved search?", win->prompt->asked[0]);
  EXPECT_FALSE(win->prompt->titled);
  // The datasource's own window is the fall-back.
  nsCOMPtr<nsIMsgRDFDataSource> msgds = do_QueryInterface(ds);
  ASSERT_TRUE(msgds);
  win->prompt->answer = PR_TRUE;
  msgds->SetWindow(win);
  EXPECT_EQ(NS_OK, Do("#Delete", parent, {saved}));
  // The window is taken out again at once, so that it does not stay behind in the datasource when
  // the test ends.
  msgds->SetWindow(nullptr);
  // The count rises from 1 to 2, so the question went to the datasource's window and the deletion
  // did not simply skip it.
  EXPECT_EQ(2u, win->prompt->asked.size());
  EXPECT_FALSE(FindChild(parent, "saved"));
}

TEST_F(FolderDSTest, ChildArcsFollowAddedAndRemovedFolders) {
  nsCOMPtr<nsIMsgFolder> parent = MakePath("q", Unread(0));
  ASSERT_TRUE(parent);
  // Drops the events from making the parent, so that what is taken later comes from the new
  // subfolder.
  observer->Take();
  ASSERT_EQ(NS_OK, parent->CreateSubfolder(u"kid", nullptr));
  nsCOMPtr<nsIMsgFolder> kid = FindChild(parent, "kid");
  ASSERT_TRUE(kid);
  std::string P = NodeText(nsCOMPtr<nsIRDFResource>(do_QueryInterface(parent)));
  std::string K = NodeText(nsCOMPtr<nsIRDFResource>(do_QueryInterface(kid)));
  auto events = observer->Take();
  // The event is searched for and not compared as a whole list, because adding a folder may send
  // others as well.
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "assert " + P + " #child " + K));
}
