// Removing the draft a composition came from when its header is not here
// (an IMAP draft not downloaded): \Deleted is stored on the server for that
// key, only when the draft ID names the saved folder and that folder is a
// Drafts folder. The folder is a stand-in answering the IMAP folder's
// interface under its URI.
#include "ComposeTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgComposeService.h"
#include "nsIMsgFolder.h"
#include "nsIMsgImapMailFolder.h"
#include "nsIRDFService.h"
#include "nsMsgCompose.h"
#include "nsMsgComposeReply.h"
#include "nsServiceManagerUtils.h"

using namespace composetest;

namespace {

// Runs RemoveCurrentDraftMessage against a fake folder that the RDF service hands out under an
// IMAP URI, then compares what the folder was told to store with the case's expectation. Each case
// registers a fresh folder, opens a composition, gives it a draft ID and a saved folder URI, and
// triggers the removal. The fake answers from plain members and writes each flag change as a line
// of text, so the check is a comparison of string lists. Registration has to come before the
// removal, and the folder is unregistered before the next case takes over the URI.
class StubFolder : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

class ImapFolderStubs : public nsIMsgImapMailFolder {
 public:
#include "nsIMsgImapMailFolder_stubs.inc"
};

// Three interface chains meet here, each with its own nsISupports base, so casts to nsISupports
// have to name a path.
class FakeImapFolder final : public StubFolder, public ImapFolderStubs, public nsIRDFResource {
 public:
  NS_DECL_ISUPPORTS
  FakeImapFolder(const char* aURI, uint32_t aFlags, nsIMsgFolder* aParent)
      : uri(aURI), flags(aFlags), parent(aParent) {}
  NS_IMETHOD GetFlags(uint32_t* aFlags) override {
    *aFlags = flags;
    return NS_OK;
  }
  NS_IMETHOD GetParent(nsIMsgFolder** aParent) override {
    // The caller receives its own reference; a root folder passes on null and still succeeds.
    NS_IF_ADDREF(*aParent = parent);
    return NS_OK;
  }
  NS_IMETHOD GetURI(nsACString& aURI) override {
    aURI = nsCString(uri.c_str());
    return NS_OK;
  }
  // Nothing is stored; the call becomes one line with the keys at its end. Flags 8, aAdd true and
  // the single key 12 give "8 add 12".
  NS_IMETHOD StoreImapFlags(int32_t aFlags, PRBool aAdd, const nsMsgKey* aKeys, uint32_t aCount,
                            nsIUrlListener*) override {
    std::string line = std::to_string(aFlags) + (aAdd ? " add" : " remove");
    for (uint32_t i = 0; i < aCount; i++) line += " " + std::to_string(aKeys[i]);
    stores.push_back(line);
    return NS_OK;
  }
  // Fails on purpose, so code that went through keywords instead of flags would get an error and
  // leave stores empty.
  NS_IMETHOD StoreCustomKeywords(nsIMsgWindow*, const nsACString&, const nsACString&, const nsMsgKey*, uint32_t,
                                 nsIURI**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  // As a resource of the RDF service.
  NS_IMETHOD EqualsNode(nsIRDFNode* aNode, PRBool* aResult) override {
    *aResult = aNode == static_cast<nsIRDFResource*>(this);
    return NS_OK;
  }
  NS_IMETHOD GetValue(char** aValue) override {
    *aValue = NS_strdup(uri.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetValueUTF8(nsACString& aValue) override {
    aValue = nsCString(uri.c_str());
    return NS_OK;
  }
  // Unlike GetValue, which returns a copy, this lends a pointer into uri, valid while the folder
  // lives and uri is unchanged.
  NS_IMETHOD GetValueConst(const char** aValue) override {
    *aValue = uri.c_str();
    return NS_OK;
  }
  NS_IMETHOD Init(const char*) override { return NS_OK; }
  NS_IMETHOD EqualsString(const char* aURI, PRBool* aResult) override {
    *aResult = aURI && uri == aURI;
    return NS_OK;
  }
  std::string uri;
  uint32_t flags;
  // Strong reference from child to parent alone, so there is no cycle to break.
  nsCOMPtr<nsIMsgFolder> parent;
  std::vector<std::string> stores;

 private:
  // Private, so the object must live on the heap and go away through Release.
  ~FakeImapFolder() = default;
};
NS_IMPL_ADDREF(FakeImapFolder)
NS_IMPL_RELEASE(FakeImapFolder)
NS_INTERFACE_MAP_BEGIN(FakeImapFolder)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMsgFolder)
  NS_INTERFACE_MAP_ENTRY(nsIMsgFolder)
  NS_INTERFACE_MAP_ENTRY(nsIMsgImapMailFolder)
  NS_INTERFACE_MAP_ENTRY(nsIRDFResource)
  NS_INTERFACE_MAP_ENTRY(nsIRDFNode)
NS_INTERFACE_MAP_END

class ComposeImapDraft : public ComposeTest {};

TEST_F(ComposeImapDraft, DeletedOnlyInTheSavedDraftsFolder) {
  const char kDrafts[] = "imap://me@mail.example/Drafts";
  const char kTemplates[] = "imap://me@mail.example/Templates";
  // An empty stores list means the server must not be touched. The key has to be the whole text
  // after '#': "12" counts, "12x" does not, and 4294967295, the largest 32-bit value, is refused
  // as the none key.
  struct Case {
    const char* label;
    const char* savedFolder;
    uint32_t flags;
    const char* draftId;
    std::vector<std::string> stores;
  } cases[] = {
      {"the saved Drafts folder's key", kDrafts, nsMsgFolderFlags::Drafts, "imap-message://me@mail.example/Drafts#12",
       {"8 add 12"}},
      {"a draft ID of another folder", kDrafts, nsMsgFolderFlags::Drafts, "imap-message://me@mail.example/INBOX#12",
       {}},
      {"a saved folder that is no Drafts folder", kTemplates, nsMsgFolderFlags::Templates,
       "imap-message://me@mail.example/Templates#12", {}},
      {"no key", kDrafts, nsMsgFolderFlags::Drafts, "imap-message://me@mail.example/Drafts#-1", {}},
      {"the none key", kDrafts, nsMsgFolderFlags::Drafts, "imap-message://me@mail.example/Drafts#4294967295", {}},
      {"a key with more after it", kDrafts, nsMsgFolderFlags::Drafts, "imap-message://me@mail.example/Drafts#12x",
       {}},
      {"no key at all", kDrafts, nsMsgFolderFlags::Drafts, "imap-message://me@mail.example/Drafts", {}},
  };
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgComposeService> service = do_GetService(NS_MSGCOMPOSESERVICE_CONTRACTID);
  ASSERT_TRUE(rdf && service);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    nsRefPtr<FakeImapFolder> root = new FakeImapFolder("imap://me@mail.example", 0, nullptr);
    nsRefPtr<FakeImapFolder> folder = new FakeImapFolder(c.savedFolder, c.flags, root);
    // From here a lookup of the URI yields this object; PR_TRUE lets it replace a resource already
    // registered there.
    ASSERT_EQ(NS_OK, rdf->RegisterResource(folder, PR_TRUE));
    nsCOMPtr<nsIMsgComposeParams> params = do_CreateInstance(NS_MSGCOMPOSEPARAMS_CONTRACTID);
    nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID);
    params->SetType(nsMsgCompType::kNew);
    params->SetComposeFields(fields);
    nsCOMPtr<nsIMsgCompose> compose;
    ASSERT_EQ(NS_OK, service->InitCompose(nullptr, params, getter_AddRefs(compose)));
    fields->SetDraftId(c.draftId);
    compose->OnGetDraftFolderURI(c.savedFolder);
    // NS_OK is expected in the refused cases too: leaving the draft alone is not an error.
    EXPECT_EQ(NS_OK, static_cast<nsMsgCompose*>(compose.get())->RemoveCurrentDraftMessage(false));
    EXPECT_EQ(c.stores, folder->stores);
    // Done while the local reference still holds the folder, since several cases reuse the same
    // URI.
    rdf->UnregisterResource(folder);
  }
}

}  // namespace
