// The mail content policy's decisions as tables over its steps: docshell
// kinds, plug-ins, schemes, the message's own choice, trusted domains,
// senders in the address book and feed articles; and the cookie policy.
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIChannel.h"
#include "nsICookiePermission.h"
#include "nsIContentPolicy.h"
#include "nsIDOMElement.h"
#include "nsIDocShell.h"
#include "nsIDocShellTreeItem.h"
#include "nsIIOService.h"
#include "nsIInterfaceRequestor.h"
#include "nsILoadGroup.h"
#include "nsIMsgCompose.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgComposeService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgHeaderSink.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMessageService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsIWebProgress.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsComponentManagerUtils.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMsgContentPolicy.h"
#include "nsMsgSessionModule.h"
#include "nsRDFResource.h"
#include "nsServiceManagerUtils.h"
#include "periphery_fakes.h"

using namespace periphery;

namespace {

// The stub bases pull an interface's whole method list in from an include, so a fake derived from
// one overrides just the methods its test needs. Reference counting stays with each concrete
// class, which brings its own NS_DECL_ISUPPORTS and NS_IMPL_ISUPPORTS.
class StubHdr : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};
class StubMessageService : public nsIMsgMessageService {
 public:
#include "nsIMsgMessageService_stubs.inc"
};
class StubServer : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};
class StubDirectory : public nsIAbDirectory {
 public:
#include "nsIAbDirectory_stubs.inc"
};
class StubMDBDirectory : public nsIAbMDBDirectory {
 public:
#include "nsIAbMDBDirectory_stubs.inc"
};
class StubCard : public nsIAbCard {
 public:
#include "nsIAbCard_stubs.inc"
};

// The end of the chain header, folder, server. Its type string is what tells a feed article
// ("rss") from ordinary mail ("none") in the table of RemoteContentOnlyWhenTrusted.
class TypedServer final : public StubServer {
 public:
  NS_DECL_ISUPPORTS
  explicit TypedServer(const char* aType) : mType(aType) {}
  NS_IMETHOD GetType(nsACString& aType) override {
    aType.Assign(mType.c_str());
    return NS_OK;
  }

 private:
  ~TypedServer() = default;
  // Kept as a copy, because the pointer handed to the constructor comes from gShown.serverType,
  // which the next table row overwrites.
  std::string mType;
};
NS_IMPL_ISUPPORTS(TypedServer, nsIMsgIncomingServer)

class ServerFolder final : public StubFolder {
 public:
  NS_DECL_ISUPPORTS
  explicit ServerFolder(const char* aType) : mServer(new TypedServer(aType)) {}
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    // An XPCOM getter hands its caller a reference of its own. Without the AddRef the caller's
    // release would take away the one mServer holds.
    NS_ADDREF(*aServer = mServer);
    return NS_OK;
  }

 private:
  ~ServerFolder() = default;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
};
NS_IMPL_ISUPPORTS(ServerFolder, nsIMsgFolder)

// The message shown: its author, its own choice and its account's type.
struct Shown {
  // The fakes below are created deep inside the policy's own calls, where a test cannot pass them
  // anything, so they read this global instead. The default author is in neither address book, so
  // by itself it gives no reason to load remote content.
  std::string author = "Stranger <stranger@example.org>";
  // The value returned for "remoteContentPolicy". In the tables 2 lets the image load, while 0 and
  // 1 with an unknown sender do not.
  uint32_t policy = 0;
  std::string serverType = "none";
} gShown;

// Holds no state: each getter reads gShown when it is called, so a change to gShown before a
// Decide call is enough to change the message.
class ShownHdr final : public StubHdr {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetUint32Property(const char* aName, uint32_t* aValue) override {
    *aValue = !strcmp(aName, "remoteContentPolicy") ? gShown.policy : 0;
    // Any other property name also succeeds and reads as 0, so asking for the wrong name looks
    // like a message without a choice, not like an error.
    return NS_OK;
  }
  // The string is duplicated with the XPCOM allocator because the caller owns a char** result and
  // frees it.
  NS_IMETHOD GetAuthor(char** aAuthor) override {
    *aAuthor = NS_strdup(gShown.author.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) override {
    // A new object starts with a count of zero, so this AddRef makes the caller its sole owner.
    // The folder takes the server type as it stands at this moment.
    NS_ADDREF(*aFolder = new ServerFolder(gShown.serverType.c_str()));
    return NS_OK;
  }

 private:
  ~ShownHdr() = default;
};
NS_IMPL_ISUPPORTS(ShownHdr, nsIMsgDBHdr)

class MessageService final : public StubMessageService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD MessageURIToMsgHdr(const char*, nsIMsgDBHdr** aHdr) override {
    // The URI is ignored: whichever message is asked for, the header describes gShown.
    NS_ADDREF(*aHdr = new ShownHdr());
    return NS_OK;
  }

 private:
  ~MessageService() = default;
};
NS_IMPL_ISUPPORTS(MessageService, nsIMsgMessageService)

// The address books: cards by address with their remote-content flag; the
// first book holding an address decides.
std::vector<std::vector<std::pair<std::string, bool>>> gBooks;

// Carries the one fact wanted from a card, copied from its gBooks entry when the card is made.
class FlagCard final : public StubCard {
 public:
  NS_DECL_ISUPPORTS
  explicit FlagCard(bool aAllow) : mAllow(aAllow) {}
  NS_IMETHOD GetAllowRemoteContent(PRBool* aAllow) override {
    *aAllow = mAllow;
    return NS_OK;
  }

 private:
  ~FlagCard() = default;
  bool mAllow;
};
NS_IMPL_ISUPPORTS(FlagCard, nsIAbCard)

class Book final : public StubMDBDirectory {
 public:
  NS_DECL_ISUPPORTS
  explicit Book(size_t aIndex) : mIndex(aIndex) {}
  // A miss is not an error: the result is null with NS_OK, so the caller has to test the card and
  // go on to the next book.
  NS_IMETHOD CardForEmailAddress(const nsACString& aAddress, nsIAbCard** aCard) override {
    *aCard = nullptr;
    // Addresses are compared as exact bytes, so the entries in gBooks must be spelled just as the
    // policy passes them, without a display name. Each entry pairs an address with its allow flag.
    for (const auto& [address, allow] : gBooks[mIndex])
      if (address == nsCString(aAddress).get()) NS_ADDREF(*aCard = new FlagCard(allow));
    return NS_OK;
  }

 private:
  ~Book() = default;
  // An index instead of a copy, so the book looks into gBooks at lookup time. gBooks must not
  // shrink while a Book is in use.
  size_t mIndex;
};
NS_IMPL_ISUPPORTS(Book, nsIAbMDBDirectory)

class RootBooks final : public nsRDFResource, public StubDirectory {
 public:
  // Derives from nsRDFResource because it is registered as an RDF resource factory and is reached
  // through the RDF service. The directory interface comes on top of that.
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD GetChildNodes(nsISimpleEnumerator** aResult) override {
    std::vector<nsCOMPtr<nsISupports>> books;
    // Children are listed in gBooks order, which is what gives "the first book" a meaning. The
    // cast picks the interface explicitly before the pointer is stored as nsISupports.
    for (size_t i = 0; i < gBooks.size(); ++i) books.push_back(static_cast<nsIAbMDBDirectory*>(new Book(i)));
    return NS_NewArrayEnumerator(aResult, books);
  }

 private:
  ~RootBooks() override = default;
};
// Both bases descend from nsISupports. Passing AddRef and Release on to nsRDFResource gives the
// object a single count, whichever interface it is held through.
NS_IMPL_ADDREF_INHERITED(RootBooks, nsRDFResource)
NS_IMPL_RELEASE_INHERITED(RootBooks, nsRDFResource)
NS_INTERFACE_MAP_BEGIN(RootBooks)
  NS_INTERFACE_MAP_ENTRY(nsIAbDirectory)
NS_INTERFACE_MAP_END_INHERITING(nsRDFResource)

// A docshell of the given application kind (0 unknown, 1 mail, 2 editor)
// and item type, below an optional parent.
class TreeItem final : public nsIDocShellTreeItem {
 public:
  NS_DECL_ISUPPORTS
  TreeItem(uint32_t aAppType, int32_t aItemType, nsIDocShellTreeItem* aParent = nullptr)
      : mAppType(aAppType), mItemType(aItemType), mParent(aParent) {}
  NS_IMETHOD GetItemType(int32_t* aType) override {
    *aType = mItemType;
    return NS_OK;
  }
  NS_IMETHOD GetAppType(uint32_t* aType) override {
    *aType = mAppType;
    return NS_OK;
  }
  NS_IMETHOD GetParent(nsIDocShellTreeItem** aParent) override {
    // The topmost item has no parent, hence the null-tolerant AddRef. A null result with NS_OK is
    // how a walk up the tree learns that it has reached the root.
    NS_IF_ADDREF(*aParent = mParent);
    return NS_OK;
  }

 private:
  ~TreeItem() = default;
  uint32_t mAppType;
  int32_t mItemType;
  // A strong reference from child to parent. It keeps a parent alive that was created inline in
  // the constructor call, and as parents hold no children there is no cycle.
  nsCOMPtr<nsIDocShellTreeItem> mParent;
};
NS_IMPL_ISUPPORTS(TreeItem, nsIDocShellTreeItem)

const nsCID kServiceCID = {0x0c1d5a70, 0x5b6e, 0x4d41, {0x8e, 0x02, 0x6a, 0x11, 0x30, 0x47, 0x9c, 0x01}};
// Differs from the other class IDs here in its last byte alone, so that each fake registers as a
// class of its own.
const nsCID kBooksCID = {0x0c1d5a70, 0x5b6e, 0x4d41, {0x8e, 0x02, 0x6a, 0x11, 0x30, 0x47, 0x9c, 0x02}};

// The scheme has to match the "type=mailbox-message" ending of the contract ID that the service
// member registers, as that is how a message URI finds its message service.
const char kMessage[] = "mailbox-message://nobody@Local%20Folders/Inbox#42";

class ContentPolicyTest : public ::testing::Test {
 protected:
  // The modules are registered once for the suite, before any SetUp, which needs their contract
  // IDs to create the policy.
  static void SetUpTestSuite() {
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailModule());
    ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  }
  // Preferences and the globals outlive a test, so each one starts by putting them back: remote
  // images off, plug-ins off, no trusted domain, a stranger's message. The policy is created last,
  // when all of this is in place.
  void SetUp() override {
    prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    io = do_GetService(NS_IOSERVICE_CONTRACTID);
    prefs->SetBoolPref("mailnews.message_display.disable_remote_image", PR_TRUE);
    prefs->SetBoolPref("mailnews.message_display.allow.plugins", PR_FALSE);
    prefs->SetCharPref("mail.trusteddomains", "");
    gShown = Shown();
    gBooks = {{{"friend@example.org", true}, {"ignored@example.org", false}}, {{"ignored@example.org", true}}};
    policy = do_CreateInstance(NS_MSGCONTENTPOLICY_CONTRACTID);
    ASSERT_TRUE(policy);
  }
  // Returns null when the spec cannot be parsed, as the result of NewURI is dropped. Decide checks
  // for that.
  nsCOMPtr<nsIURI> URI(const std::string& aSpec) {
    nsCOMPtr<nsIURI> uri;
    io->NewURI(nsCString(aSpec.c_str()), nullptr, nullptr, getter_AddRefs(uri));
    return uri;
  }
  // Runs one ShouldLoad call and returns its decision. The defaults describe an image in the shown
  // message with no requesting element or docshell, so a table about senders or domains need name
  // just the content.
  int16_t Decide(const std::string& aContent, const std::string& aRequesting = kMessage,
                 uint32_t aType = nsIContentPolicy::TYPE_IMAGE, nsISupports* aContext = nullptr) {
    nsCOMPtr<nsIURI> content = URI(aContent), requesting = URI(aRequesting);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so cannot stand in
    // a function that returns one.
    EXPECT_TRUE(content && requesting) << aContent << " " << aRequesting;
    int16_t decision = 0;
    EXPECT_EQ(NS_OK, policy->ShouldLoad(aType, content, requesting, aContext, EmptyCString(), nullptr, &decision));
    return decision;
  }

  // As members the fakes are in place before SetUp runs and stay until the fixture is destroyed,
  // so every lookup made during a test finds them.
  ScopedFake<MessageService> service{"@zoduvid.ezu/messenger/messageservice;1?type=mailbox-message", kServiceCID};
  ScopedFake<RootBooks> books{NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "divo-abdirectory", kBooksCID};
  nsCOMPtr<nsIPrefBranch> prefs;
  nsCOMPtr<nsIIOService> io;
  nsCOMPtr<nsIContentPolicy> policy;
};

constexpr int16_t kAccept = nsIContentPolicy::ACCEPT;
constexpr int16_t kReject = nsIContentPolicy::REJECT_REQUEST;

// Each row keeps the message and the content fixed except for the facts it names, so a changed
// decision points at one rule.
TEST_F(ContentPolicyTest, RemoteContentOnlyWhenTrusted) {
  struct Case {
    const char* name;
    std::string content;
    uint32_t policy;
    std::string author;
    std::string trusted;
    std::string serverType;
    int16_t decision;
  };
  const std::string stranger = "Stranger <stranger@example.org>";
  const Case cases[] = {
      {"a stranger's image", "http://images.example.net/a.png", 0, stranger, "", "none", kReject},
      {"https alike", "https://images.example.net/a.png", 1, stranger, "", "none", kReject},
      {"the message allowed it", "http://images.example.net/a.png", 2, stranger, "", "none", kAccept},
      {"a feed article", "http://images.example.net/a.png", 0, stranger, "", "rss", kAccept},
      {"a trusted domain", "http://img.trusted.example/a.png", 0, stranger, "trusted.example", "none", kAccept},
      {"trusted, another case", "http://IMG.Trusted.Example/a.png", 0, stranger, "trusted.example", "none", kAccept},
      {"the domain itself", "http://trusted.example/a.png", 0, stranger, "other.test, trusted.example", "none",
       kAccept},
      {"no dot boundary", "http://untrusted.example/a.png", 0, stranger, "trusted.example", "none", kReject},
      {"trusted as a prefix", "http://trusted.example.evil.test/a.png", 0, stranger, "trusted.example", "none",
       kReject},
      {"trusted as user info", "http://trusted.example@evil.test/a.png", 0, stranger, "trusted.example", "none",
       kReject},
      {"a sender who allows it", "http://images.example.net/a.png", 0, "Friend <friend@example.org>", "", "none",
       kAccept},
      {"the first card decides", "http://images.example.net/a.png", 0, "<ignored@example.org>", "", "none", kReject},
      {"two senders", "http://images.example.net/a.png", 0, "friend@example.org, stranger@example.org", "", "none",
       kReject},
      {"no sender", "http://images.example.net/a.png", 0, "", "", "none", kReject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything the fakes report has to be set before Decide, since they are asked while
    // ShouldLoad runs.
    gShown.policy = c.policy;
    gShown.author = c.author;
    gShown.serverType = c.serverType;
    // Written for every row, the empty ones too, so that a domain trusted by one row does not
    // carry over into the next.
    prefs->SetCharPref("mail.trusteddomains", c.trusted.c_str());
    EXPECT_EQ(c.decision, Decide(c.content));
  }
  // With remote content allowed everywhere every http load goes.
  prefs->SetBoolPref("mailnews.message_display.disable_remote_image", PR_FALSE);
  // The last row left an empty author behind. Back to a stranger's message with no choice of its
  // own, the preference alone can explain the load.
  gShown = Shown();
  EXPECT_EQ(kAccept, Decide("http://images.example.net/a.png"));
}

// These decisions fall before the policy looks at who sent the message or what it allows.
TEST_F(ContentPolicyTest, StepsBeforeTheMessage) {
  // With remote images allowed, a plain http load would pass. A refusal in this table therefore
  // comes from the plug-in or scheme steps and not from the sender.
  prefs->SetBoolPref("mailnews.message_display.disable_remote_image", PR_FALSE);
  // The inner item has an unknown kind (0) and its parent kind 2. The chain below differs in the
  // parent's kind alone, so the two plug-in rows come out differently only if the policy climbs to
  // the parent.
  nsCOMPtr<nsIDocShellTreeItem> browser = new TreeItem(0, 1, new TreeItem(2, 0));
  nsCOMPtr<nsIDocShellTreeItem> mail = new TreeItem(0, 1, new TreeItem(1, 0));
  struct Case {
    const char* name;
    std::string content, requesting;
    uint32_t type;
    // A borrowed pointer: the nsCOMPtrs declared above own the items and outlive the table.
    nsISupports* context;
    int16_t decision;
  };
  const Case cases[] = {
      {"a plug-in", "http://x.example/a.swf", kMessage, nsIContentPolicy::TYPE_OBJECT, nullptr,
       nsIContentPolicy::REJECT_TYPE},
      {"a plug-in in another application", "http://x.example/a.swf", kMessage, nsIContentPolicy::TYPE_OBJECT, browser,
       kAccept},
      {"a plug-in in mail", "http://x.example/a.swf", kMessage, nsIContentPolicy::TYPE_OBJECT, mail,
       nsIContentPolicy::REJECT_TYPE},
      {"asked from chrome", "ftp://x.example/a", "chrome://messenger/content/a.xul", 1, nullptr, kAccept},
      {"asked from about:", "ftp://x.example/a", "about:blank", 1, nullptr, kAccept},
      {"chrome content", "chrome://messenger/skin/a.png", kMessage, 3, nullptr, kAccept},
      {"an unknown scheme", "ftp://x.example/a.png", kMessage, 3, nullptr, kReject},
      {"javascript", "javascript:alert(1)", kMessage, 3, nullptr, kReject},
      {"a local file", "file:///etc/passwd", kMessage, 3, nullptr, kReject},
      {"a file from another file", "file:///etc/passwd", "file:///tmp/msg.eml", 3, nullptr, kReject},
      {"a part of the file shown", "file:///tmp/msg.eml?part=1.2", "file:///tmp/msg.eml?type=x", 3, nullptr,
       kAccept},
      {"http from http", "http://x.example/a.png", "http://y.example/", 3, nullptr, kAccept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decision, Decide(c.content, c.requesting, c.type, c.context));
  }
  // Plug-ins switched on count at once, as switching them off does again.
  prefs->SetBoolPref("mailnews.message_display.allow.plugins", PR_TRUE);
  // Asked of the policy object created in SetUp while plug-ins were off, so a value read once at
  // creation would fail here.
  EXPECT_EQ(kAccept, Decide("http://x.example/a.swf", kMessage, nsIContentPolicy::TYPE_OBJECT));
  prefs->SetBoolPref("mailnews.message_display.allow.plugins", PR_FALSE);
  EXPECT_EQ(nsIContentPolicy::REJECT_TYPE, Decide("http://x.example/a.swf", kMessage, nsIContentPolicy::TYPE_OBJECT));
  int16_t decision = 0;
  // Missing URIs give an error code instead of a decision, so the decision is not checked.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, policy->ShouldLoad(3, nullptr, nullptr, nullptr, EmptyCString(), nullptr,
                                                      &decision));
}

// One policy object answers both questions. The second fails if an earlier list, or an earlier
// answer for the same address, is kept after the preference has been emptied.
TEST_F(ContentPolicyTest, ATrustedDomainRemovedCountsAtOnce) {
  prefs->SetCharPref("mail.trusteddomains", "trusted.example");
  EXPECT_EQ(kAccept, Decide("http://trusted.example/a.png"));
  prefs->SetCharPref("mail.trusteddomains", "");
  EXPECT_EQ(kReject, Decide("http://trusted.example/a.png"));
}

}  // namespace

namespace {

// Covers two interfaces, because Compose also answers QueryInterface for nsIMsgSendListener and so
// has to implement its methods.
class StubCompose : public nsIMsgCompose {
 public:
#include "nsIMsgCompose_stubs.inc"
#include "nsIMsgSendListener_stubs.inc"
};
class StubComposeService : public nsIMsgComposeService {
 public:
#include "nsIMsgComposeService_stubs.inc"
};
class StubElement : public nsIDOMElement {
 public:
#include "nsIDOMElement_stubs.inc"
};

// The composition of the one compose window: its type, original and
// whether quoted text is going in.
struct Composition {
  // Not owned. It has to be cleared before the window goes away, and while it is null the compose
  // service finds no composition for any window.
  nsIDOMWindow* window = nullptr;
  int32_t type = nsIMsgCompType::Reply;
  // Empty stands for a composition without an original, as in the new message and draft rows.
  std::string original = kMessage;
  bool quoting = false;
} gComposition;

// Like ShownHdr it has no state: several Compose objects may be handed out, and all of them
// describe gComposition.
class Compose final : public StubCompose {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetType(int32_t* aType) override {
    *aType = gComposition.type;
    return NS_OK;
  }
  NS_IMETHOD GetOriginalMsgURI(char** aURI) override {
    *aURI = NS_strdup(gComposition.original.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetInsertingQuotedContent(PRBool* aQuoting) override {
    *aQuoting = gComposition.quoting;
    return NS_OK;
  }

 private:
  ~Compose() = default;
};
NS_IMPL_ISUPPORTS(Compose, nsIMsgCompose, nsIMsgSendListener)

class ComposeService final : public StubComposeService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetMsgComposeForWindow(nsIDOMWindow* aWindow, nsIMsgCompose** aCompose) override {
    *aCompose = nullptr;
    // One window can be held through different interface pointers, so the comparison goes by COM
    // identity and not by address. A null or another window fails, which is the "no composition"
    // case.
    if (!aWindow || !SameCOMIdentity(aWindow, gComposition.window)) return NS_ERROR_FAILURE;
    NS_ADDREF(*aCompose = new Compose());
    return NS_OK;
  }

 private:
  ~ComposeService() = default;
};
NS_IMPL_ISUPPORTS(ComposeService, nsIMsgComposeService)

// An element of the compose window's document: it finds its docshell.
class Element final : public StubElement, public nsIInterfaceRequestor {
 public:
  NS_DECL_ISUPPORTS
  Element(const char* aTag, bool aNotSent, nsIDocShell* aShell) : mTag(aTag), mNotSent(aNotSent), mShell(aShell) {}
  NS_IMETHOD GetTagName(nsAString& aTag) override {
    // The tag is given in UTF-8 and the DOM getter returns UTF-16.
    CopyUTF8toUTF16(nsDependentCString(mTag), aTag);
    return NS_OK;
  }
  // Reports a single attribute, and that one only for elements built with aNotSent. Any other name
  // is absent.
  NS_IMETHOD HasAttribute(const nsAString& aName, PRBool* aHas) override {
    *aHas = mNotSent && aName.EqualsLiteral("divo-do-not-send");
    return NS_OK;
  }
  // Passes the request on to the docshell, so code that starts from the element can reach the
  // window it sits in. mShell must not be null here.
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override { return mShell->GetInterface(aIID, aResult); }

 private:
  ~Element() = default;
  // Not copied: the text must outlive the element, as the string literals passed below do.
  const char* mTag;
  bool mNotSent;
  nsCOMPtr<nsIDocShell> mShell;
};
NS_IMPL_ISUPPORTS(Element, nsIDOMElement, nsIInterfaceRequestor)

const nsCID kComposeServiceCID = {0x0c1d5a70, 0x5b6e, 0x4d41, {0x8e, 0x02, 0x6a, 0x11, 0x30, 0x47, 0x9c, 0x03}};

// Decisions when the requesting context lies in a compose window: what counts is the kind of
// composition, whether a quote is going in, and which element asks.
TEST_F(ContentPolicyTest, TheComposeRuleAsksTheWindowsComposition) {
  ScopedFake<ComposeService> composeService{NS_MSGCOMPOSESERVICE_CONTRACTID, kComposeServiceCID};
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  ASSERT_TRUE(watcher);
  nsCOMPtr<nsIDOMWindow> window, other;
  ASSERT_EQ(NS_OK, watcher->OpenWindow(nullptr, "chrome://messenger/content/messengercompose/messengercompose.xul",
                                       "compose-policy", "chrome", nullptr, getter_AddRefs(window)));
  ASSERT_EQ(NS_OK, watcher->OpenWindow(nullptr, "chrome://messenger/content/messengercompose/messengercompose.xul",
                                       "compose-other", "chrome", nullptr, getter_AddRefs(other)));
  // Both windows get the compose type, so the row for the other window is refused for lacking a
  // composition and not for being another kind of window.
  window->SetWindowType(NS_LITERAL_STRING("msgcompose"));
  other->SetWindowType(NS_LITERAL_STRING("msgcompose"));
  nsCOMPtr<nsIDocShell> root, pane, otherRoot;
  window->GetDocShell(getter_AddRefs(root));
  other->GetDocShell(getter_AddRefs(otherRoot));
  nsCOMPtr<nsIDocShellTreeNode> node = do_QueryInterface(root);
  ASSERT_TRUE(node);
  node->FindChildWithName(NS_LITERAL_STRING("messagepane"), getter_AddRefs(pane));
  // Fatal when missing, because the elements below forward to this docshell without checking it.
  ASSERT_TRUE(pane);
  gComposition = Composition();
  gComposition.window = window;

  const std::string image = "http://images.example.net/a.png";
  // Element reaches nsISupports through two bases, so a direct conversion would be ambiguous. The
  // cast names the path to take.
  nsCOMPtr<nsISupports> inserted = static_cast<nsIDOMElement*>(new Element("img", false, pane));
  nsCOMPtr<nsISupports> notSent = static_cast<nsIDOMElement*>(new Element("img", true, pane));
  nsCOMPtr<nsISupports> frame = static_cast<nsIDOMElement*>(new Element("iframe", false, pane));
  nsCOMPtr<nsISupports> elsewhere = static_cast<nsIDOMElement*>(new Element("img", false, otherRoot));
  struct Case {
    const char* name;
    int32_t type;
    std::string original;
    uint32_t policy;
    bool quoting;
    nsISupports* context;
    int16_t decision;
  };
  // The reply rows change one thing at a time. With quoting on, the img is refused; with quoting
  // off, the same img loads as the user's own; marked with the attribute, or as an iframe, it is
  // refused again. Policy 2 on the original lets the image in even while quoting. A draft without
  // an original is refused where a new message is accepted.
  const Case cases[] = {
      {"a new message", nsIMsgCompType::New, "", 0, false, pane, kAccept},
      {"a reply quoting a stranger", nsIMsgCompType::Reply, kMessage, 0, true, inserted, kReject},
      {"an image the user inserts", nsIMsgCompType::Reply, kMessage, 0, false, inserted, kAccept},
      {"an image marked not to be sent", nsIMsgCompType::Reply, kMessage, 0, false, notSent, kReject},
      {"no image", nsIMsgCompType::Reply, kMessage, 0, false, frame, kReject},
      {"the original allowed it", nsIMsgCompType::Reply, kMessage, 2, true, pane, kAccept},
      {"a draft of a new message", nsIMsgCompType::Draft, "", 0, true, pane, kReject},
      {"a window with no composition", nsIMsgCompType::New, "", 0, false, elsewhere, kReject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gComposition.type = c.type;
    gComposition.original = c.original;
    gComposition.quoting = c.quoting;
    // Here gShown describes the original of the reply. Its author stays the stranger from SetUp,
    // so no row passes because of the address book.
    gShown.policy = c.policy;
    EXPECT_EQ(c.decision, Decide(image, kMessage, nsIContentPolicy::TYPE_IMAGE, c.context));
  }
  // A trusted domain counts for the original's images too.
  gComposition = Composition();
  // Assigning a fresh Composition also cleared the window, so it has to be linked again before the
  // policy can find the composition.
  gComposition.window = window;
  // While quoting, an image does not pass as one the user inserted, which leaves the trusted
  // domain as the reason for the first decision.
  gComposition.quoting = true;
  gShown = Shown();
  prefs->SetCharPref("mail.trusteddomains", "trusted.example");
  EXPECT_EQ(kAccept, Decide("http://img.trusted.example/a.png", kMessage, nsIContentPolicy::TYPE_IMAGE, pane));
  EXPECT_EQ(kReject, Decide(image, kMessage, nsIContentPolicy::TYPE_IMAGE, pane));
  // Drops the borrowed window pointer before the windows are closed.
  gComposition = Composition();
  window->Close();
  other->Close();
}

}  // namespace

namespace {

// A channel's notification callbacks, reduced to the one question the cookie policy is tested
// with: which docshell item the load belongs to.
class Callbacks final : public nsIInterfaceRequestor {
 public:
  NS_DECL_ISUPPORTS
  explicit Callbacks(nsIDocShellTreeItem* aItem) : mItem(aItem) {}
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    // With no item, or for another interface, the answer is a null result and
    // NS_ERROR_NO_INTERFACE.
    if (mItem && aIID.Equals(NS_GET_IID(nsIDocShellTreeItem))) return mItem->QueryInterface(aIID, aResult);
    *aResult = nullptr;
    return NS_ERROR_NO_INTERFACE;
  }

 private:
  ~Callbacks() = default;
  nsCOMPtr<nsIDocShellTreeItem> mItem;
};
NS_IMPL_ISUPPORTS(Callbacks, nsIInterfaceRequestor)

TEST_F(ContentPolicyTest, CookiesOnlyForChromeAndFeeds) {
  nsCOMPtr<nsICookiePermission> cookies = do_CreateInstance(NS_COOKIEPERMISSION_CONTRACTID);
  ASSERT_TRUE(cookies);
  nsCOMPtr<nsIURI> page = URI("http://tracker.example/pixel.gif");
  struct Case {
    const char* name;
    nsIDocShellTreeItem* item;
    int32_t access;
  };
  nsCOMPtr<nsIDocShellTreeItem> chrome = new TreeItem(1, nsIDocShellTreeItem::typeChrome);
  // Has the chrome item as its parent and the same application kind, so the refusal comes from its
  // own content type and is not lifted by a chrome ancestor.
  nsCOMPtr<nsIDocShellTreeItem> pane = new TreeItem(1, nsIDocShellTreeItem::typeContent, chrome);
  const Case cases[] = {
      {"no docshell", nullptr, nsICookiePermission::ACCESS_DENY},
      {"a message pane", pane, nsICookiePermission::ACCESS_DENY},
      {"a chrome window", chrome, nsICookiePermission::ACCESS_DEFAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<FakeChannel> channel = new FakeChannel(page);
    // The first row leaves the callbacks unset, so that channel leads to no docshell at all.
    if (c.item) channel->callbacks = new Callbacks(c.item);
    // Not one of the access values, so a call that returns NS_OK without writing a result is
    // noticed.
    int32_t access = -1;
    EXPECT_EQ(NS_OK, cookies->CanAccess(page, channel, &access));
    EXPECT_EQ(c.access, access);
  }
  int32_t access = -1;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, cookies->CanAccess(page, nullptr, &access));
  // Even when the call fails the result is written, and as a refusal, so a caller that overlooks
  // the error does not let the cookie through.
  EXPECT_EQ(nsICookiePermission::ACCESS_DENY, access);
}

}  // namespace

#include "nsContentPolicyUtils.h"

namespace {

// The display asks every registered policy; the mail policy is one.
TEST_F(ContentPolicyTest, TheDisplaysCheckAsksTheRegisteredPolicy) {
  // The fixture's own policy object is not asked here. The helper goes through the registered
  // policies, so this also covers the registration made by the modules.
  prefs->SetCharPref("mail.trusteddomains", "trusted.example");
  struct Case {
    const char* content;
    int16_t decision;
  };
  // The default message is a stranger's with no choice of its own, so the trusted domain alone
  // separates the first two rows.
  const Case cases[] = {
      {"http://img.trusted.example/a.png", kAccept},
      {"http://evil.test/a.png", kReject},
      {"file:///etc/passwd", kReject},
  };
  for (const Case& c : cases) {
    int16_t decision = 0;
    ASSERT_EQ(NS_OK, NS_CheckContentLoadPolicy(nsIContentPolicy::TYPE_IMAGE, URI(c.content), URI(kMessage), nullptr,
                                               EmptyCString(), nullptr, &decision));
    EXPECT_EQ(c.decision, decision) << c.content;
  }
}

}  // namespace
