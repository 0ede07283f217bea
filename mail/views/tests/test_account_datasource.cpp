// "rdf:msgaccountmanager" over real POP3 and Local Folders servers and a
// fake news server whose offline support level is 10.
#include <algorithm>

#include "folder_ds_fixture.h"

#include "nsIAtom.h"

#include "nsICategoryManager.h"
#include "nsIFolderListener.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManagerExtension.h"
#include "nsIMsgIdentity.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsModule.h"
#include "nsMsgIncomingServer.h"
#include "nsRDFResource.h"

using namespace viewtest;

namespace {

// The include supplies the bodies of the nsIMsgFolder methods, so a subclass writes out only the
// ones whose answers matter to a test.
class StubFolder : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

// Root folder of the fake news server. It is an RDF resource and a folder in one object, so the
// same node can be the source of a query and can answer for the server behind it.
class NewsRoot final : public nsRDFResource, public StubFolder {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  explicit NewsRoot(nsIMsgIncomingServer* aServer) : mServer(aServer) {}
  NS_IMETHOD GetIsServer(PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  // After the server is gone this still returns NS_OK, with a null server, so a caller has to
  // check the pointer and not only the result.
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    NS_IF_ADDREF(*aServer = mServer);
    return NS_OK;
  }
  // Needs a live server, as mServer is used here directly.
  NS_IMETHOD GetPrettyName(nsAString& aName) override { return mServer->GetPrettyName(aName); }
  // Kept as a raw pointer on purpose: the server holds a strong reference in mRootFolder, and a
  // second strong one back would be a cycle that keeps both alive. The server's destructor sets it
  // to null.
  nsIMsgIncomingServer* mServer;  // the server owns its root

 private:
  ~NewsRoot() override = default;
};
NS_IMPL_ISUPPORTS_INHERITED(NewsRoot, nsRDFResource, nsIMsgFolder)

class FakeNewsServer final : public nsMsgIncomingServer {
 public:
  NS_IMETHOD GetOfflineSupportLevel(int32_t* aLevel) override {
    *aLevel = 10;
    return NS_OK;
  }
  // With this answer and the offline level above, the settings test expects one combined page,
  // "#PageTitleOfflineAndDiskSpace".
  NS_IMETHOD GetSupportsDiskSpace(PRBool* aValue) override {
    *aValue = PR_TRUE;
    return NS_OK;
  }
  // This name comes back unchanged as the "#PageTag" of the server's root in
  // TitlesTagsAndSortKeys.
  NS_IMETHOD GetAccountManagerChrome(nsAString& aChrome) override {
    aChrome.AssignLiteral("am-newsserver.xul");
    return NS_OK;
  }

 protected:
  nsresult CreateRootFolder() override {
    nsCString host;
    GetHostName(host);
    nsCOMPtr<nsIMsgFolder> root = new NewsRoot(this);
    nsCOMPtr<nsIRDFResource> res = do_QueryInterface(root);
    res->Init((std::string("fakenews://") + host.get()).c_str());
    mRootFolder = root;
    return NS_OK;
  }
  // The root is reference counted and may outlive the server, for instance while a test still
  // holds it, so its back pointer is cleared here. The cast is valid because CreateRootFolder
  // stores a NewsRoot.
  ~FakeNewsServer() override {
    if (mRootFolder) static_cast<NewsRoot*>(mRootFolder.get())->mServer = nullptr;
  }
};
// Defines FakeNewsServerConstructor, which the kFakes table names as the factory function.
NS_GENERIC_FACTORY_CONSTRUCTOR(FakeNewsServer)

class PageExtension final : public nsIMsgAccountManagerExtension {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetName(nsACString& aName) override {
    // The name uses letters, a digit, a hyphen and an underscore, so each kind of character
    // allowed in an extension name is tried. It is expected back as "#PageTitlejunk-page_2".
    aName.AssignLiteral("junk-page_2");
    return NS_OK;
  }
  NS_IMETHOD GetChromePackageName(nsACString& aName) override {
    aName.AssignLiteral("junkchrome");
    return NS_OK;
  }
  // Says yes for any server. When the page is absent for a news server without an identity, that
  // is therefore the datasource's choice and not the extension's.
  NS_IMETHOD ShowPanel(nsIMsgIncomingServer*, PRBool* aShow) override {
    *aShow = PR_TRUE;
    return NS_OK;
  }

 private:
  ~PageExtension() = default;
};
NS_IMPL_ISUPPORTS(PageExtension, nsIMsgAccountManagerExtension)
NS_GENERIC_FACTORY_CONSTRUCTOR(PageExtension)

const nsModuleComponentInfo kFakes[] = {
    {"fake news server", {0x51e2b7a0, 0x0c44, 0x4b8e, {0x93, 0x1a, 0x70, 0x2d, 0x5c, 0x61, 0xee, 0x02}},
     "@zoduvid.ezu/messenger/server;1?type=nntp", FakeNewsServerConstructor, nullptr, nullptr},
    {"page extension", {0x51e2b7a0, 0x0c44, 0x4b8e, {0x93, 0x1a, 0x70, 0x2d, 0x5c, 0x61, 0xee, 0x03}},
     "@example.test/pageextension;1", PageExtensionConstructor, nullptr, nullptr},
};
const nsModuleInfo kFakeModule = {"account datasource fakes", kFakes, NS_MODULE_COUNT(kFakes), nullptr};

// A null prefix selects the root branch, so callers pass full preference names. The result is null
// if there is no preference service.
nsCOMPtr<nsIPrefBranch> PrefBranch() {
  nsCOMPtr<nsIPrefService> service = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIPrefBranch> branch;
  if (service) service->GetBranch(nullptr, getter_AddRefs(branch));
  return branch;
}

// Fixture that takes the account datasource from the RDF service and attaches a recording observer
// to it. Tests create servers with Server(), name their roots with RootURI(), and read the
// datasource as text through Targets() and Value().
class AccountDSTest : public FolderDSTest {
 protected:
  void SetUp() override {
    FolderDSTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before rdf is used.
    if (HasFatalFailure()) return;
    // The registration outlasts a single test while the fixture is built anew for each one, so the
    // flag is static. It is set only after success, which lets the next test try again after a
    // failure.
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kFakeModule));
      registered = true;
    }
    // The RDF service keeps named datasources and hands out the same one again. TearDown must
    // therefore remove the observer, or it would go on hearing changes made by later tests.
    ASSERT_EQ(NS_OK, rdf->GetDataSource("rdf:msgaccountmanager", getter_AddRefs(acct)));
    ASSERT_TRUE(acct);
    rec = new RecordingObserver();
    acct->AddObserver(rec);
  }
  // Runs even if SetUp stopped early, so acct may be null. The preferences are cleared after every
  // test because the fake account test sets them, while TitlesTagsAndSortKeys expects that page to
  // be hidden.
  void TearDown() override {
    if (acct) acct->RemoveObserver(rec);
    PrefBranch()->ClearUserPref("mailnews.fakeaccount.show");
    PrefBranch()->ClearUserPref("mailnews.fakeaccount.server");
    FolderDSTest::TearDown();
  }
  // Creates a server together with an account that owns it, and adds an identity on request, which
  // decides whether the identity pages appear. The user is "u" for all, so the host tells servers
  // of one type apart. Returns null after a recorded failure; callers assert on the result.
  nsCOMPtr<nsIMsgIncomingServer> Server(const char* aHost, const char* aType, bool aIdentity) {
    nsCOMPtr<nsIMsgIncomingServer> s;
    EXPECT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("u"), nsCString(aHost), nsCString(aType),
                                              getter_AddRefs(s)));
    if (!s) return s;
    nsCOMPtr<nsIMsgAccount> account;
    am->CreateAccount(getter_AddRefs(account));
    account->SetIncomingServer(s);
    if (aIdentity) {
      nsCOMPtr<nsIMsgIdentity> id;
      am->CreateIdentity(getter_AddRefs(id));
      account->AddIdentity(id);
    }
    return s;
  }
  // Gives an empty string if the server has no root folder or the root is not an RDF resource.
  static std::string RootURI(nsIMsgIncomingServer* aServer) {
    nsCOMPtr<nsIMsgFolder> root;
    aServer->GetRootFolder(getter_AddRefs(root));
    nsCString uri;
    nsCOMPtr<nsIRDFResource> r = do_QueryInterface(root);
    if (r) r->GetValueUTF8(uri);
    return uri.get();
  }
  // Lists the targets of one arc in the order the datasource gives them. The seven characters of
  // "/NC-rdf" are cut only at the start of a target, so "/NC-rdf#PageTitleServer" becomes
  // "#PageTitleServer" while a server's URI stays whole.
  std::vector<std::string> Targets(const std::string& aSource, const char* aArc) {
    nsCOMPtr<nsISimpleEnumerator> e;
    acct->GetTargets(Res(aSource), Prop(aArc), PR_TRUE, getter_AddRefs(e));
    std::vector<std::string> out;
    for (const auto& t : EnumText(e)) {
      size_t at = t.find("/NC-rdf");
      out.push_back(at == 0 ? t.substr(7) : t);
    }
    return out;
  }
  // Keeps two outcomes apart: "error" when the call fails, "-" when it succeeds without a node. A
  // resource is returned with its full URI, not shortened as in Targets().
  std::string Value(const std::string& aSource, const char* aArc) {
    nsCOMPtr<nsIRDFNode> node;
    nsresult rv = acct->GetTarget(Res(aSource), Prop(aArc), PR_TRUE, getter_AddRefs(node));
    if (NS_FAILED(rv)) return "error";
    return NodeText(node);
  }
  nsCOMPtr<nsIRDFDataSource> acct;
  nsCOMPtr<RecordingObserver> rec;
};

}  // namespace

TEST_F(AccountDSTest, SettingsPagesByServerKind) {
  nsCOMPtr<nsIMsgIncomingServer> pop = Server("pop.example", "pop3", true);
  nsCOMPtr<nsIMsgIncomingServer> news = Server("news.example", "nntp", false);
  nsCOMPtr<nsIMsgIncomingServer> newsId = Server("news2.example", "nntp", true);
  ASSERT_TRUE(pop && news && newsId);
  std::vector<std::string> popPages = Targets(RootURI(pop), "#Settings");
  // Must be fatal, as the next check takes an iterator four places in. Only the first four pages
  // are compared, so further pages may follow them.
  ASSERT_GE(popPages.size(), 4u);
  EXPECT_EQ((std::vector<std::string>{"#PageTitleServer", "#PageTitleCopies", "#PageTitleAddressing", "#PageTitleJunk"}),
            std::vector<std::string>(popPages.begin(), popPages.begin() + 4));
  // A news server: no junk page; level 10 gives offline and disk space.
  EXPECT_EQ((std::vector<std::string>{"#PageTitleServer", "#PageTitleOfflineAndDiskSpace"}),
            Targets(RootURI(news), "#Settings"));
  // Extension pages come with identity pages, after the rest.
  nsCOMPtr<nsICategoryManager> categories = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  char* old = nullptr;
  // PR_FALSE keeps the entry from being persisted, and PR_TRUE lets it replace an entry of the
  // same name.
  ASSERT_EQ(NS_OK, categories->AddCategoryEntry(NS_ACCOUNTMANAGER_EXTENSIONS_CATEGORY, "page",
                                                "@example.test/pageextension;1", PR_FALSE, PR_TRUE, &old));
  EXPECT_EQ((std::vector<std::string>{"#PageTitleServer", "#PageTitleCopies", "#PageTitleAddressing",
                                      "#PageTitleOfflineAndDiskSpace", "#PageTitlejunk-page_2"}),
            Targets(RootURI(newsId), "#Settings"));
  // Still two pages with the extension registered: this server has no identity.
  EXPECT_EQ((std::vector<std::string>{"#PageTitleServer", "#PageTitleOfflineAndDiskSpace"}),
            Targets(RootURI(news), "#Settings"));
  // The category is shared by the whole process, so it is removed before other tests ask for
  // settings pages.
  categories->DeleteCategory(NS_ACCOUNTMANAGER_EXTENSIONS_CATEGORY);
  // SMTP has no pages of its own.
  EXPECT_TRUE(Targets("/NC-rdf#PageTitleSMTP", "#Settings").empty());

  PRBool has = PR_FALSE;
  EXPECT_EQ(NS_OK, acct->HasArcOut(Res(RootURI(news)), Prop("#Settings"), &has));
  EXPECT_TRUE(has);
  // HasArcOut denies "#Name" for a server although GetTarget does return one, as
  // TitlesTagsAndSortKeys shows.
  EXPECT_EQ(NS_OK, acct->HasArcOut(Res(RootURI(news)), Prop("#Name"), &has));
  EXPECT_FALSE(has);
  EXPECT_EQ(NS_OK, acct->HasArcOut(Res("/NC-rdf#PageTitleServer"), Prop("#Settings"), &has));
  EXPECT_FALSE(has);

  // The root lists every server, then SMTP for the settings.
  std::vector<std::string> kids = Targets("msgaccounts:/", "#child");
  std::vector<std::string> settings = Targets("msgaccounts:/", "#Settings");
  // Each server is searched for rather than the whole list compared, so other accounts may be
  // present too.
  for (auto* s : {pop.get(), news.get(), newsId.get()}) {
    EXPECT_NE(kids.end(), std::find(kids.begin(), kids.end(), RootURI(s)));
    EXPECT_EQ(NS_OK, acct->HasAssertion(Res("msgaccounts:/"), Prop("#child"), Res(RootURI(s)), PR_TRUE, &has));
    EXPECT_TRUE(has);
  }
  // The one extra entry is SMTP. The check for the last place also relies on the fake account page
  // being hidden, because that page comes last when shown.
  EXPECT_EQ(kids.size() + 1, settings.size());
  EXPECT_EQ("#PageTitleSMTP", settings.back());
  EXPECT_EQ(NS_OK, acct->HasAssertion(Res("msgaccounts:/"), Prop("#child"), Res("/NC-rdf#PageTitleSMTP"), PR_TRUE,
                                      &has));
  EXPECT_FALSE(has);
}

TEST_F(AccountDSTest, TitlesTagsAndSortKeys) {
  nsCOMPtr<nsIMsgIncomingServer> news = Server("news3.example", "nntp", false);
  ASSERT_TRUE(news);
  news->SetPrettyName(u"Some News");
  // source and value are std::string because some rows hold the temporary that RootURI returns; a
  // plain pointer into it would dangle.
  struct Row {
    std::string source;
    const char* arc;
    std::string value;
  } rows[] = {
      {"/NC-rdf#PageTitleServer", "#Name", "Server Settings"},
      {"/NC-rdf#PageTitleJunk", "#FolderTreeName", "Junk Settings"},
      {"/NC-rdf#PageTitleSMTP", "#FolderTreeSimpleName", "Outgoing Server (SMTP)"},
      {"/NC-rdf#PageTitleServer", "#PageTag", "am-server.xul"},
      {"/NC-rdf#PageTitleDiskSpace", "#PageTag", "am-offline.xul"},
      {"/NC-rdf#PageTitleFakeAccount", "#PageTag", "am-fakeaccount.xul"},
      {"/NC-rdf#PageTitleServer", "#Name?sort=true", "1"},
      {"/NC-rdf#PageTitleJunk", "#FolderTreeName?sort=true", "5"},
      {"/NC-rdf#PageTitleSMTP", "#Name?sort=true", "4000"},
      {"/NC-rdf#PageTitleFakeAccount", "#Name?sort=true", "5000"},
      {"/NC-rdf#PageTitlemy-ext", "#PageTag", "am-my-ext.xul"},
      {"/NC-rdf#PageTitlemy-ext", "#Name?sort=true", "/NC-rdf#PageTitlemy-ext"},
      {RootURI(news), "#Name", "Some News"},
      {RootURI(news), "#PageTag", "am-newsserver.xul"},
      {RootURI(news), "#Settings", "ServerSettings"},
      {"/NC-rdf#PageTitleFakeAccount", "#PageTitleFakeAccount", "true"},
      {"/NC-rdf#PageTitleFakeAccount", "#Name", "-"},  // not shown
      {"urn:other", "#Name?sort=true", "-"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.value, Value(r.source, r.arc)) << r.source << " " << r.arc;
  // A news server sorts after mail servers by its index.
  int32_t index = -1;
  am->FindServerIndex(news, &index);
  // Index 2 would give "3002", which lies between the settings pages (1 and 5 above) and SMTP at
  // 4000, with the fake account page last at 5000.
  EXPECT_EQ(std::to_string(3000 + index), Value(RootURI(news), "#Name?sort=true"));
  // Arcs out: the root's list, and the shorter one of everything else.
  nsCOMPtr<nsISimpleEnumerator> e;
  acct->ArcLabelsOut(Res("msgaccounts:/"), getter_AddRefs(e));
  EXPECT_EQ(9u, EnumText(e).size());
  acct->ArcLabelsOut(Res(RootURI(news)), getter_AddRefs(e));
  EXPECT_EQ(7u, EnumText(e).size());
}

TEST_F(AccountDSTest, ExtensionNamesNeverBecomeChromePaths) {
  // Only letters, digits, "-" and "_" name an extension page.
  for (const char* uri : {"/NC-rdf#PageTitle../../../etc/passwd", "/NC-rdf#PageTitlea/b", "/NC-rdf#PageTitlea%2Fb",
                          "/NC-rdf#PageTitlex.y", "/NC-rdf#PageTitle a", "/NC-rdf#PageTitle\xC3\xA9"}) {
    // "my-ext" turns into "am-my-ext.xul" in the table above, so a name with "../" in it would put
    // a path into the tag. The escaped slash is refused too, and so is a letter outside ASCII.
    // Each arc must answer "-", a success without a value, not "error".
    EXPECT_EQ("-", Value(uri, "#Name")) << uri;
    EXPECT_EQ("-", Value(uri, "#PageTag")) << uri;
    EXPECT_EQ("-", Value(uri, "#Name?sort=true")) << uri;
  }
  // A URI no longer than the page-title resource is no page at all.
  EXPECT_EQ("error", Value("/NC-rdf#Page", "#Name"));
  // A well-formed name asks the account manager for its package, which
  // knows no such extension here.
  EXPECT_EQ("error", Value("/NC-rdf#PageTitlemy-ext", "#Name"));
}

TEST_F(AccountDSTest, FakeAccountPageFollowsThePreferenceAndTheServer) {
  nsCOMPtr<nsIPrefBranch> prefs = PrefBranch();
  EXPECT_EQ("-", Value("/NC-rdf#PageTitleFakeAccount", "#Name"));
  prefs->SetCharPref("mailnews.fakeaccount.server", "fake.example");
  // Drops what was recorded so far, so that the next Take() holds only the events of the "show"
  // preference.
  rec->Take();
  prefs->SetBoolPref("mailnews.fakeaccount.show", PR_TRUE);
  EXPECT_EQ((std::vector<std::string>{"unassert msgaccounts:/ #child /NC-rdf#PageTitleFakeAccount",
                                      "unassert msgaccounts:/ #Settings /NC-rdf#PageTitleFakeAccount"}),
            rec->Take());
  EXPECT_EQ("Set Up Account", Value("/NC-rdf#PageTitleFakeAccount", "#Name"));
  EXPECT_EQ("#PageTitleFakeAccount", Targets("msgaccounts:/", "#child").back());
  EXPECT_EQ("#PageTitleFakeAccount", Targets("msgaccounts:/", "#Settings").back());
  // No preference changes from here on: a server whose host equals the "server" preference is
  // enough to take the page out of both lists.
  nsCOMPtr<nsIMsgIncomingServer> fake = Server("fake.example", "pop3", true);
  ASSERT_TRUE(fake);
  EXPECT_NE("#PageTitleFakeAccount", Targets("msgaccounts:/", "#child").back());
  EXPECT_EQ("#PageTitleSMTP", Targets("msgaccounts:/", "#Settings").back());
}

TEST_F(AccountDSTest, ServerAndDefaultNotifications) {
  nsCOMPtr<nsIMsgIncomingServer> s = Server("loaded.example", "pop3", true);
  ASSERT_TRUE(s);
  nsCOMPtr<nsIIncomingServerListener> listener = do_QueryInterface(acct);
  ASSERT_TRUE(listener);
  // Discards the events that creating the server and its account caused. The listener methods are
  // then called by hand, so the next Take() holds their events alone.
  rec->Take();
  listener->OnServerLoaded(s);
  listener->OnServerUnloaded(s);
  std::string R = RootURI(s);
  EXPECT_EQ((std::vector<std::string>{"assert msgaccounts:/ #child " + R, "assert msgaccounts:/ #Settings " + R,
                                      "unassert msgaccounts:/ #child " + R, "unassert msgaccounts:/ #Settings " + R}),
            rec->Take());
  nsCOMPtr<nsIFolderListener> folders = do_QueryInterface(acct);
  nsCOMPtr<nsIMsgFolder> rootFolder;
  s->GetRootFolder(getter_AddRefs(rootFolder));
  // NS_NewAtom returns a pointer that is already referenced; dont_AddRef takes that reference over
  // instead of adding another.
  nsCOMPtr<nsIAtom> atom = dont_AddRef(NS_NewAtom("DefaultServer"));
  // Both directions name the literal "true": becoming the default asserts it, and ceasing to be
  // the default unasserts the same value rather than asserting "false".
  folders->OnItemBoolPropertyChanged(rootFolder, atom, PR_FALSE, PR_TRUE);
  folders->OnItemBoolPropertyChanged(rootFolder, atom, PR_TRUE, PR_FALSE);
  EXPECT_EQ((std::vector<std::string>{"assert " + R + " #IsDefaultServer true", "unassert " + R + " #IsDefaultServer true"}),
            rec->Take());
}
