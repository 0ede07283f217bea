#include "nsMsgFolderDataSource.h"

#include <unordered_map>

#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailSession.h"
#include "nsIPop3IncomingServer.h"
#include "nsIPrompt.h"
#include "nsIStringBundle.h"
#include "nsISupportsArray.h"
#include "nsMemory.h"
#include "nsMsgRDFUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsComponentManagerUtils.h"

namespace {

const char kNC[] = "/NC-rdf";
const char kMessengerBundle[] = "chrome://messenger/locale/messenger.properties";

const char* const kPropFragments[nsMsgFolderDataSource::kPropCount] = {
    "#child",          "#Name",
    "#Name?sort=true", "#FolderTreeName?sort=true",
    "#open",           "#FolderTreeName",
    "#FolderTreeSimpleName", "#SpecialFolder",
    "#ServerType",     "#IsDeferred",
    "#CanCreateFoldersOnServer", "#CanFileMessagesOnServer",
    "#IsServer",       "#IsSecure",
    "#CanSubscribe",   "#SupportsOffline",
    "#CanFileMessages", "#CanCreateSubfolders",
    "#CanRename",      "#CanCompact",
    "#TotalMessages",  "#TotalUnreadMessages",
    "#FolderSize",     "#Charset",
    "#BiffState",      "#HasUnreadMessages",
    "#NewMessages",    "#SubfoldersHaveUnreadMessages",
    "#NoSelect",       "#Virtual",
    "#InVFEditSearchScope", "#ImapShared",
    "#Synchronize",    "#SyncDisabled",
    "#CanSearchMessages"};

const char* const kCmdFragments[nsMsgFolderDataSource::kCmdCount] = {
    "#Delete", "#ReallyDelete", "#NewFolder", "#GetNewMessages", "#Copy", "#Move", "#CopyFolder",
    "#MoveFolder", "#MarkAllMessagesRead", "#Compact", "#CompactAll", "#Rename", "#EmptyTrash",
    "#DownloadFlaggedMessages"};

using P = nsMsgFolderDataSource::Prop;

// The arcs out of a folder, in the order the pane asks them.
const P kArcsOut[] = {P::kName, P::kOpen, P::kTreeName, P::kTreeSimpleName, P::kSpecialFolder, P::kServerType,
                      P::kIsDeferred, P::kCanCreateFoldersOnServer, P::kCanFileMessagesOnServer, P::kIsServer,
                      P::kIsSecure, P::kCanSubscribe, P::kSupportsOffline, P::kCanFileMessages,
                      P::kCanCreateSubfolders, P::kCanRename, P::kCanCompact, P::kTotalMessages, P::kTotalUnread,
                      P::kFolderSize, P::kCharset, P::kBiffState, P::kChild, P::kNoSelect, P::kVirtual,
                      P::kInVFEditSearchScope, P::kImapShared, P::kSynchronize, P::kSyncDisabled,
                      P::kCanSearchMessages};

// Properties GetTargets answers with a one-element list.
const P kSingleTargets[] = {P::kName, P::kOpen, P::kTreeName, P::kTreeSimpleName, P::kSpecialFolder, P::kIsServer,
                            P::kIsSecure, P::kCanSubscribe, P::kSupportsOffline, P::kCanFileMessages,
                            P::kCanCreateSubfolders, P::kCanRename, P::kCanCompact, P::kServerType, P::kIsDeferred,
                            P::kCanCreateFoldersOnServer, P::kCanFileMessagesOnServer, P::kNoSelect, P::kVirtual,
                            P::kInVFEditSearchScope, P::kImapShared, P::kSynchronize, P::kSyncDisabled,
                            P::kCanSearchMessages};

// Value properties HasAssertion compares by literal identity.
const P kValueAssertions[] = {P::kName, P::kOpen, P::kTreeName, P::kTreeSimpleName, P::kSpecialFolder,
                              P::kServerType, P::kIsDeferred, P::kCanCreateFoldersOnServer,
                              P::kCanFileMessagesOnServer, P::kIsServer, P::kIsSecure, P::kCanSubscribe,
                              P::kSupportsOffline, P::kCanFileMessages, P::kCanCreateSubfolders, P::kCanRename,
                              P::kCanCompact, P::kTotalMessages, P::kTotalUnread, P::kFolderSize, P::kCharset,
                              P::kBiffState, P::kHasUnread, P::kNoSelect, P::kSynchronize, P::kSyncDisabled,
                              P::kVirtual, P::kCanSearchMessages};

template <size_t N>
bool Listed(const P (&aList)[N], int aProp) {
  for (P p : aList)
    if (int(p) == aProp) return true;
  return false;
}

const uint32_t kCollapsed = 0x10;
const uint32_t kVirtualFlag = 0x20;
const uint32_t kOfflineFlag = 0x8000000;

struct SpecialFlag {
  uint32_t flag;
  const char* name;
};
const SpecialFlag kSpecialFlags[] = {{0x1000, "Inbox"},     {0x100, "Trash"},    {0x800, "Unsent Messages"},
                                     {0x200, "Sent"},       {0x400, "Drafts"},   {0x400000, "Templates"},
                                     {0x40000000, "Junk"},  {0x20, "Virtual"}};

// The vocabulary, shared by every instance while one lives.
struct Vocabulary {
  nsCOMPtr<nsIRDFResource> props[nsMsgFolderDataSource::kPropCount];
  nsCOMPtr<nsIRDFResource> cmds[nsMsgFolderDataSource::kCmdCount];
  nsCOMPtr<nsIRDFResource> roots[3];
  nsCOMPtr<nsIRDFResource> folderKind;
  std::unordered_map<nsIRDFResource*, int> propIndex, cmdIndex;
  nsCOMPtr<nsIAtom> totalMessages, totalUnread, folderSize, biffState, sortOrder, newMessages, name, synchronize,
      open, isDeferred, isSecure, canFileMessages, inVFEditSearchScope;
  nsString kbPattern, mbPattern;
};
Vocabulary* sVocab = nullptr;
int sInstances = 0;

void LoadPattern(nsIStringBundle* aBundle, const char* aKey, nsString& aPattern) {
  aPattern = NS_ConvertUTF8toUTF16(aKey);
  PRUnichar* text = nullptr;
  if (aBundle && NS_SUCCEEDED(aBundle->GetStringFromName(NS_ConvertUTF8toUTF16(aKey).get(), &text)) && text) {
    aPattern.Assign(text);
    NS_Free(text);
  }
}

void CreateVocabulary(nsIRDFService* aService) {
  sVocab = new Vocabulary();
  auto resource = [&](const char* aURI, const char* aFragment) {
    nsCOMPtr<nsIRDFResource> r;
    nsCString uri(aURI);
    uri.Append(aFragment);
    if (aService) aService->GetResource(uri, getter_AddRefs(r));
    return r;
  };
  for (int i = 0; i < nsMsgFolderDataSource::kPropCount; i++) {
    sVocab->props[i] = resource(kNC, kPropFragments[i]);
    if (sVocab->props[i]) sVocab->propIndex[sVocab->props[i].get()] = i;
  }
  for (int i = 0; i < nsMsgFolderDataSource::kCmdCount; i++) {
    sVocab->cmds[i] = resource(kNC, kCmdFragments[i]);
    if (sVocab->cmds[i]) sVocab->cmdIndex[sVocab->cmds[i].get()] = i;
  }
  sVocab->roots[0] = resource("mailnewsunreadfolders:/", "");
  sVocab->roots[1] = resource("mailnewsfavefolders:/", "");
  sVocab->roots[2] = resource("mailnewsrecentfolders:/", "");
  sVocab->folderKind = resource(kNC, "#Folder");
  sVocab->totalMessages = dont_AddRef(NS_NewAtom("TotalMessages"));
  sVocab->totalUnread = dont_AddRef(NS_NewAtom("TotalUnreadMessages"));
  sVocab->folderSize = dont_AddRef(NS_NewAtom("FolderSize"));
  sVocab->biffState = dont_AddRef(NS_NewAtom("BiffState"));
  sVocab->sortOrder = dont_AddRef(NS_NewAtom("SortOrder"));
  sVocab->newMessages = dont_AddRef(NS_NewAtom("NewMessages"));
  sVocab->name = dont_AddRef(NS_NewAtom("Name"));
  sVocab->synchronize = dont_AddRef(NS_NewAtom("Synchronize"));
  sVocab->open = dont_AddRef(NS_NewAtom("open"));
  sVocab->isDeferred = dont_AddRef(NS_NewAtom("isDeferred"));
  sVocab->isSecure = dont_AddRef(NS_NewAtom("isSecure"));
  sVocab->canFileMessages = dont_AddRef(NS_NewAtom("canFileMessages"));
  sVocab->inVFEditSearchScope = dont_AddRef(NS_NewAtom("inVFEditSearchScope"));
  nsCOMPtr<nsIStringBundle> bundle;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  if (bundles) bundles->CreateBundle(kMessengerBundle, getter_AddRefs(bundle));
  LoadPattern(bundle, "kiloByteAbbreviation", sVocab->kbPattern);
  LoadPattern(bundle, "megaByteAbbreviation", sVocab->mbPattern);
}

// An element of a command's list as the interface asked; null when absent.
template <class T>
nsCOMPtr<T> ElementAs(nsISupportsArray* aArray, uint32_t aIndex) {
  nsCOMPtr<nsISupports> item;
  if (aArray) aArray->GetElementAt(aIndex, getter_AddRefs(item));
  nsCOMPtr<T> result = do_QueryInterface(item);
  return result;
}

nsresult NewEnumerator(const std::vector<nsCOMPtr<nsISupports>>& aItems, nsISimpleEnumerator** aResult) {
  return NS_NewArrayEnumerator(aResult, aItems);
}

}  // namespace

NS_IMPL_ADDREF_INHERITED(nsMsgFolderDataSource, nsMsgRDFDataSource)
NS_IMPL_RELEASE_INHERITED(nsMsgFolderDataSource, nsMsgRDFDataSource)
NS_IMPL_QUERY_INTERFACE_INHERITED(nsMsgFolderDataSource, nsMsgRDFDataSource, nsIFolderListener)

nsMsgFolderDataSource::nsMsgFolderDataSource() {
  nsIRDFService* rdf = GetRDFService();
  if (sInstances++ == 0) CreateVocabulary(rdf);
  if (rdf) {
    rdf->GetLiteral(u"true", getter_AddRefs(mTrue));
    rdf->GetLiteral(u"false", getter_AddRefs(mFalse));
  }
}

nsMsgFolderDataSource::~nsMsgFolderDataSource() {
  if (mInitialized) Cleanup();
  if (--sInstances == 0) {
    delete sVocab;
    sVocab = nullptr;
  }
}

nsIRDFResource* nsMsgFolderDataSource::PropResource(Prop aProp) { return sVocab ? sVocab->props[aProp].get() : nullptr; }
nsIRDFResource* nsMsgFolderDataSource::CmdResource(Cmd aCmd) { return sVocab ? sVocab->cmds[aCmd].get() : nullptr; }
const char* nsMsgFolderDataSource::PropFragment(Prop aProp) { return kPropFragments[aProp]; }

int nsMsgFolderDataSource::PropOf(nsIRDFResource* aProperty) {
  if (!sVocab || !aProperty) return kPropCount;
  auto it = sVocab->propIndex.find(aProperty);
  return it == sVocab->propIndex.end() ? int(kPropCount) : it->second;
}

int nsMsgFolderDataSource::CmdOf(nsIRDFResource* aCommand) {
  if (!sVocab || !aCommand) return kCmdCount;
  auto it = sVocab->cmdIndex.find(aCommand);
  return it == sVocab->cmdIndex.end() ? int(kCmdCount) : it->second;
}

nsresult nsMsgFolderDataSource::Init() {
  nsresult rv = nsMsgRDFDataSource::Init();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) {
    rv = session->AddFolderListener(this, nsIFolderListenerMask::added | nsIFolderListenerMask::removed |
                                              nsIFolderListenerMask::intPropertyChanged |
                                              nsIFolderListenerMask::boolPropertyChanged |
                                              nsIFolderListenerMask::unicharPropertyChanged);
    mListening = NS_SUCCEEDED(rv);
  }
  return NS_OK;
}

void nsMsgFolderDataSource::Cleanup() {
  if (mListening && !mShuttingDown) {
    nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
    if (session) session->RemoveFolderListener(this);
  }
  mListening = false;
  nsMsgRDFDataSource::Cleanup();
}

NS_IMETHODIMP nsMsgFolderDataSource::GetURI(char** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  *aURI = NS_strdup("rdf:mailnewsfolders");
  return *aURI ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMsgFolderDataSource::GetSource(nsIRDFResource*, nsIRDFNode*, PRBool, nsIRDFResource**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsMsgFolderDataSource::GetSources(nsIRDFResource*, nsIRDFNode*, PRBool, nsISimpleEnumerator** aSources) {
  if (aSources) *aSources = nullptr;
  return NS_RDF_NO_VALUE;
}

NS_IMETHODIMP nsMsgFolderDataSource::GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                                               nsIRDFNode** aTarget) {
  NS_ENSURE_ARG_POINTER(aTarget);
  *aTarget = nullptr;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource);
  if (!aTruthValue || !folder) return NS_RDF_NO_VALUE;
  return MakeFolderPropertyNode(folder, PropOf(aProperty), aTarget);
}

NS_IMETHODIMP nsMsgFolderDataSource::GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                PRBool aTruthValue, nsISimpleEnumerator** aTargets) {
  NS_ENSURE_ARG_POINTER(aTargets);
  *aTargets = nullptr;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource);
  int prop = PropOf(aProperty);
  if (folder && prop == kChild) {
    nsresult rv = folder->GetSubFolders(aTargets);
    if (NS_SUCCEEDED(rv) && *aTargets) return rv;
  } else if (folder && Listed(kSingleTargets, prop)) {
    nsCOMPtr<nsIRDFNode> node;
    GetTarget(aSource, aProperty, aTruthValue, getter_AddRefs(node));
    if (node) return NS_NewSingletonEnumerator(aTargets, node);
  }
  return NS_NewEmptyEnumerator(aTargets);
}

NS_IMETHODIMP nsMsgFolderDataSource::Assert(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,
                                            PRBool aTruthValue) {
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource);
  if (!folder || !aTruthValue) return NS_ERROR_FAILURE;
  int prop = PropOf(aProperty);
  if (prop == kCharset) {
    nsCOMPtr<nsIRDFLiteral> literal = do_QueryInterface(aTarget);
    if (!literal) return NS_ERROR_FAILURE;
    const PRUnichar* value = nullptr;
    literal->GetValueConst(&value);
    return folder->SetCharset(NS_LossyConvertUTF16toASCII(nsString(value ? value : u"")));
  }
  if (prop == kOpen && aTarget && aTarget == static_cast<nsIRDFNode*>(mTrue.get()))
    return folder->ClearFlag(kCollapsed);
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgFolderDataSource::Unassert(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                              nsIRDFNode* aTarget) {
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource);
  if (folder && PropOf(aProperty) == kOpen && aTarget && aTarget == static_cast<nsIRDFNode*>(mTrue.get()))
    return folder->SetFlag(kCollapsed);
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgFolderDataSource::HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                  nsIRDFNode* aTarget, PRBool aTruthValue, PRBool* aHasAssertion) {
  NS_ENSURE_ARG_POINTER(aHasAssertion);
  *aHasAssertion = PR_FALSE;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource);
  if (!folder) return NS_OK;
  return FolderHasValueAssertion(folder, aProperty, aTarget, aTruthValue, aHasAssertion);
}

nsresult nsMsgFolderDataSource::FolderHasValueAssertion(nsIMsgFolder* aFolder, nsIRDFResource* aProperty,
                                                        nsIRDFNode* aTarget, PRBool aTruthValue,
                                                        PRBool* aHasAssertion) {
  *aHasAssertion = PR_FALSE;
  if (!aTruthValue) return NS_OK;
  int prop = PropOf(aProperty);
  if (prop == kChild) {
    nsCOMPtr<nsIMsgFolder> child = do_QueryInterface(aTarget);
    nsCOMPtr<nsIMsgFolder> parent;
    if (child && NS_SUCCEEDED(child->GetParent(getter_AddRefs(parent))) && parent) {
      nsCOMPtr<nsISupports> a = do_QueryInterface(parent), b = do_QueryInterface(aFolder);
      *aHasAssertion = a == b;
    }
    return NS_OK;
  }
  if (!Listed(kValueAssertions, prop)) return NS_OK;
  nsCOMPtr<nsIRDFResource> source = do_QueryInterface(aFolder);
  return GetTargetHasAssertion(this, source, aProperty, aTarget, aHasAssertion);
}

NS_IMETHODIMP nsMsgFolderDataSource::ArcLabelsIn(nsIRDFNode*, nsISimpleEnumerator** aLabels) {
  NS_ENSURE_ARG_POINTER(aLabels);
  return NS_NewEmptyEnumerator(aLabels);
}

NS_IMETHODIMP nsMsgFolderDataSource::ArcLabelsOut(nsIRDFResource* aSource, nsISimpleEnumerator** aLabels) {
  NS_ENSURE_ARG_POINTER(aLabels);
  *aLabels = nullptr;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource);
  if (!folder || !sVocab) return NS_NewEmptyEnumerator(aLabels);
  std::vector<nsCOMPtr<nsISupports>> arcs;
  for (P p : kArcsOut) arcs.emplace_back(sVocab->props[p]);
  return NewEnumerator(arcs, aLabels);
}

NS_IMETHODIMP nsMsgFolderDataSource::HasArcOut(nsIRDFResource* aSource, nsIRDFResource* aArc, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource);
  *aResult = folder && Listed(kArcsOut, PropOf(aArc));
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderDataSource::GetAllResources(nsISimpleEnumerator**) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsMsgFolderDataSource::GetAllCmds(nsIRDFResource* aSource, nsISimpleEnumerator** aCommands) {
  NS_ENSURE_ARG_POINTER(aCommands);
  *aCommands = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource, &rv);
  if (!folder) return NS_FAILED(rv) ? rv : NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsIMutableArray> cmds = do_CreateInstance(NS_ARRAY_CONTRACTID);
  if (!cmds || !sVocab) return NS_ERROR_UNEXPECTED;
  for (const auto& cmd : sVocab->cmds) cmds->AppendElement(cmd, PR_FALSE);
  return cmds->Enumerate(aCommands);
}

NS_IMETHODIMP nsMsgFolderDataSource::IsCommandEnabled(nsISupportsArray* aSources, nsIRDFResource* aCommand,
                                                      nsISupportsArray*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_TRUE;
  uint32_t count = 0;
  if (aSources) aSources->Count(&count);
  bool known = CmdOf(aCommand) != kCmdCount;
  for (uint32_t i = 0; i < count && !known; i++) {
    nsCOMPtr<nsIMsgFolder> folder = ElementAs<nsIMsgFolder>(aSources, i);
    if (folder) {
      *aResult = PR_FALSE;
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderDataSource::DoCommand(nsISupportsArray* aSources, nsIRDFResource* aCommand,
                                               nsISupportsArray* aArguments) {
  NS_ENSURE_ARG_POINTER(aSources);
  nsCOMPtr<nsIMsgWindow> window;
  uint32_t argCount = 0;
  if (aArguments) aArguments->Count(&argCount);
  if (argCount > 1) window = ElementAs<nsIMsgWindow>(aArguments, argCount - 1);
  if (!window) window = mWindow;
  int cmd = CmdOf(aCommand);
  uint32_t count = 0;
  aSources->Count(&count);
  nsresult rv = NS_OK;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgFolder> folder = ElementAs<nsIMsgFolder>(aSources, i);
    if (!folder) {
      rv = NS_ERROR_NOT_IMPLEMENTED;
      continue;
    }
    rv = RunCommand(folder, cmd, aArguments, window, i);
    if (cmd == kCmdGetNewMessages && NS_FAILED(rv)) break;
  }
  return rv;
}

namespace {

// The literal text of the first argument; false when it is none.
bool FirstLiteral(nsISupportsArray* aArguments, nsString& aText) {
  uint32_t count = 0;
  if (aArguments) aArguments->Count(&count);
  if (!count) return false;
  nsCOMPtr<nsIRDFLiteral> literal = ElementAs<nsIRDFLiteral>(aArguments, 0);
  if (!literal) return false;
  const PRUnichar* value = nullptr;
  literal->GetValueConst(&value);
  aText.Assign(value ? value : u"");
  return true;
}

}  // namespace

nsresult nsMsgFolderDataSource::DeleteItems(nsIMsgFolder* aFolder, nsISupportsArray* aArguments,
                                            nsIMsgWindow* aWindow, bool aDeleteStorage) {
  nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID);
  nsCOMPtr<nsIMutableArray> folders = do_CreateInstance(NS_ARRAY_CONTRACTID);
  if (!messages || !folders) return NS_ERROR_OUT_OF_MEMORY;
  uint32_t count = 0;
  if (aArguments) aArguments->Count(&count);
  uint32_t messageCount = 0, folderCount = 0;
  nsCOMPtr<nsIMsgFolder> firstFolder;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsISupports> item;
    aArguments->GetElementAt(i, getter_AddRefs(item));
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(item);
    if (hdr) {
      messages->AppendElement(hdr, PR_FALSE);
      messageCount++;
    } else if (folder) {
      if (!firstFolder) firstFolder = folder;
      folders->AppendElement(folder, PR_FALSE);
      folderCount++;
    }
  }
  nsresult rv = NS_OK;
  if (messageCount) rv = aFolder->DeleteMessages(messages, aWindow, aDeleteStorage, PR_FALSE, nullptr, PR_TRUE);
  if (!folderCount) return rv;
  PRBool isVirtual = PR_FALSE;
  firstFolder->GetFlag(kVirtualFlag, &isVirtual);
  if (isVirtual) {
    if (!aWindow) return NS_ERROR_NULL_POINTER;
    nsCOMPtr<nsIPrompt> prompt;
    aWindow->GetPromptDialog(getter_AddRefs(prompt));
    if (!prompt) return NS_ERROR_NULL_POINTER;
    nsString text = u"confirmSavedSearchDeleteMessage";
    nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
    nsCOMPtr<nsIStringBundle> bundle;
    if (bundles) bundles->CreateBundle(kMessengerBundle, getter_AddRefs(bundle));
    PRUnichar* found = nullptr;
    if (bundle && NS_SUCCEEDED(bundle->GetStringFromName(text.get(), &found)) && found) {
      text.Assign(found);
      NS_Free(found);
    }
    PRBool confirmed = PR_FALSE;
    rv = prompt->Confirm(nullptr, text.get(), &confirmed);
    if (NS_FAILED(rv)) return rv;
    if (!confirmed) return NS_OK;
  }
  return aFolder->DeleteSubFolders(folders, aWindow);
}

nsresult nsMsgFolderDataSource::RunCommand(nsIMsgFolder* aFolder, int aCmd, nsISupportsArray* aArguments,
                                           nsIMsgWindow* aWindow, uint32_t aSourceIndex) {
  uint32_t argCount = 0;
  if (aArguments) aArguments->Count(&argCount);
  nsString text;
  switch (aCmd) {
    case kCmdDelete:
    case kCmdReallyDelete:
      return DeleteItems(aFolder, aArguments, aWindow, aCmd == kCmdReallyDelete);
    case kCmdNewFolder:
      if (!FirstLiteral(aArguments, text)) return NS_ERROR_INVALID_ARG;
      return aFolder->CreateSubfolder(text, aWindow);
    case kCmdRename:
      if (!FirstLiteral(aArguments, text)) return NS_ERROR_INVALID_ARG;
      return aFolder->Rename(text, aWindow);
    case kCmdGetNewMessages: {
      nsCOMPtr<nsIMsgIncomingServer> server;
      if (aSourceIndex < argCount) server = ElementAs<nsIMsgIncomingServer>(aArguments, aSourceIndex);
      if (!server) return NS_ERROR_NO_INTERFACE;
      return server->GetNewMessages(aFolder, aWindow, nullptr);
    }
    case kCmdCopy:
    case kCmdMove: {
      if (argCount < 2) return NS_ERROR_FAILURE;
      nsCOMPtr<nsIMsgFolder> source = ElementAs<nsIMsgFolder>(aArguments, 0);
      if (!source) return NS_ERROR_FAILURE;
      nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID);
      if (!messages) return NS_ERROR_OUT_OF_MEMORY;
      for (uint32_t i = 1; i < argCount; i++) {
        nsCOMPtr<nsIMsgDBHdr> hdr = ElementAs<nsIMsgDBHdr>(aArguments, i);
        if (hdr) messages->AppendElement(hdr, PR_FALSE);
      }
      nsresult rv;
      nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
      return copier->CopyMessages(source, messages, aFolder, aCmd == kCmdMove, nullptr, aWindow, PR_TRUE);
    }
    case kCmdCopyFolder: {
      if (argCount < 1) return NS_ERROR_FAILURE;
      nsCOMPtr<nsISupportsArray> folders = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
      if (!folders) return NS_ERROR_OUT_OF_MEMORY;
      for (uint32_t i = 0; i < argCount; i++) {
        nsCOMPtr<nsISupports> item;
        aArguments->GetElementAt(i, getter_AddRefs(item));
        folders->AppendElement(item);
      }
      nsresult rv;
      nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
      return copier->CopyFolders(folders, aFolder, PR_FALSE, nullptr, aWindow);
    }
    case kCmdMoveFolder: {
      if (argCount < 1) return NS_ERROR_FAILURE;
      nsresult rv = NS_OK;
      for (uint32_t i = 0; i < argCount; i++) {
        nsCOMPtr<nsIMsgFolder> folder = ElementAs<nsIMsgFolder>(aArguments, i);
        if (folder) rv = aFolder->CopyFolder(folder, PR_TRUE, aWindow, nullptr);
      }
      return rv;
    }
    case kCmdMarkAllMessagesRead:
      return aFolder->MarkAllMessagesRead();
    case kCmdCompact:
      return aFolder->Compact(nullptr, aWindow);
    case kCmdCompactAll:
      return aFolder->CompactAll(nullptr, aWindow, nullptr, PR_TRUE, nullptr);
    case kCmdEmptyTrash:
      return aFolder->EmptyTrash(aWindow, nullptr);
    default:
      return NS_OK;
  }
}

// Property nodes.

nsIRDFNode* nsMsgFolderDataSource::BoolNode(bool aValue) {
  return aValue ? static_cast<nsIRDFNode*>(mTrue.get()) : static_cast<nsIRDFNode*>(mFalse.get());
}

nsresult nsMsgFolderDataSource::CountNode(int32_t aCount, nsIRDFNode** aNode) {
  if (aCount == 0 || aCount == -2) return CreateLiteralNode(GetRDFService(), u"", aNode);
  if (aCount == -1) return CreateLiteralNode(GetRDFService(), u"???", aNode);
  return CreateIntNode(GetRDFService(), aCount, aNode);
}

void nsMsgFolderDataSource::FillNumberPattern(const nsAString& aPattern, uint32_t aNumber, nsAString& aText) {
  nsString number;
  number.AppendInt(aNumber);
  aText.Truncate();
  size_t n = aPattern.size();
  for (size_t i = 0; i < n; i++) {
    if (aPattern[i] != '%' || i + 1 >= n) continue;
    if (aPattern[i + 1] == '%') {
      i++;
      continue;
    }
    size_t j = i + 1;
    if (j + 1 < n && aPattern[j] >= '1' && aPattern[j] <= '9' && aPattern[j + 1] == '$') j += 2;
    if (j < n && aPattern[j] == 'l') j++;
    if (j < n && (aPattern[j] == 'd' || aPattern[j] == 'u' || aPattern[j] == 'i')) {
      // Text around the one placeholder stays as written ("%%" kept too).
      aText.assign(aPattern, 0, i);
      aText.append(number);
      aText.append(aPattern, j + 1, nsString::npos);
      return;
    }
  }
  aText = number;
}

void nsMsgFolderDataSource::FormatFolderSize(uint32_t aSize, const nsAString& aKBPattern,
                                             const nsAString& aMBPattern, nsAString& aText) {
  aText.Truncate();
  if (aSize == 0 || aSize == 0xFFFFFFFEu) return;
  if (aSize == 0xFFFFFFFFu) {
    aText.AssignLiteral("???");
    return;
  }
  uint32_t kb = (aSize >> 10) + ((aSize & 0x3FF) ? 1 : 0);
  if (kb > 999) {
    uint32_t mb = (kb >> 10) + ((kb & 0x3FF) ? 1 : 0);
    FillNumberPattern(aMBPattern, mb, aText);
  } else {
    FillNumberPattern(aKBPattern, kb, aText);
  }
}

nsresult nsMsgFolderDataSource::SizeNode(uint32_t aSize, nsIRDFNode** aNode) {
  nsString text;
  if (sVocab) FormatFolderSize(aSize, sVocab->kbPattern, sVocab->mbPattern, text);
  return CreateLiteralNode(GetRDFService(), text.get(), aNode);
}

nsresult nsMsgFolderDataSource::BiffNode(uint32_t aState, nsIRDFNode** aNode) {
  const PRUnichar* text = aState == 0 ? u"NewMail" : aState == 1 ? u"NoMail" : u"UnknownMail";
  return CreateLiteralNode(GetRDFService(), text, aNode);
}

nsresult nsMsgFolderDataSource::SortKeyNode(nsIMsgFolder* aFolder, nsIRDFNode** aNode) {
  uint32_t length = 0;
  uint8_t* key = nullptr;
  nsresult rv = aFolder->GetSortKey(&length, &key);
  if (NS_FAILED(rv)) return rv;
  rv = CreateBlobNode(GetRDFService(), key, length, aNode);
  if (key) nsMemory::Free(key);
  return rv;
}

void nsMsgFolderDataSource::AppendUnreadCount(int32_t aCount, nsAString& aName) {
  if (aCount < 1) return;
  aName.AppendLiteral(" (");
  aName.AppendInt(aCount);
  aName.AppendLiteral(")");
}

nsresult nsMsgFolderDataSource::FolderDisplayName(nsIMsgFolder* aFolder, nsAString& aName) {
  return aFolder->GetAbbreviatedName(aName);
}

nsresult nsMsgFolderDataSource::SubfoldersHaveUnread(nsIMsgFolder* aFolder, bool* aResult) {
  int32_t deep = 0, own = 0;
  nsresult rv = aFolder->GetNumUnread(PR_TRUE, &deep);
  if (NS_FAILED(rv)) return rv;
  rv = aFolder->GetNumUnread(PR_FALSE, &own);
  if (NS_FAILED(rv)) return rv;
  if (own > 0) deep -= own;
  *aResult = deep > 0;
  return NS_OK;
}

nsresult nsMsgFolderDataSource::MakeFolderPropertyNode(nsIMsgFolder* aFolder, int aProp, nsIRDFNode** aTarget) {
  *aTarget = nullptr;
  nsIRDFService* rdf = GetRDFService();
  if (!rdf || aProp >= kPropCount) return NS_RDF_NO_VALUE;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIRDFNode> node;
  PRBool flag = PR_FALSE;
  PRBool isServer = PR_FALSE;
  auto folderBool = [&](nsresult (nsIMsgFolder::*aGetter)(PRBool*)) {
    rv = (aFolder->*aGetter)(&flag);
    if (NS_SUCCEEDED(rv)) node = BoolNode(flag);
  };
  auto serverOf = [&]() {
    nsCOMPtr<nsIMsgIncomingServer> server;
    rv = aFolder->GetServer(getter_AddRefs(server));
    if (NS_SUCCEEDED(rv) && !server) rv = NS_ERROR_FAILURE;
    return server;
  };
  auto serverBool = [&](nsresult (nsIMsgIncomingServer::*aGetter)(PRBool*)) {
    nsCOMPtr<nsIMsgIncomingServer> server = serverOf();
    if (server) rv = (server->*aGetter)(&flag);
    if (server && NS_SUCCEEDED(rv)) node = BoolNode(flag);
  };
  switch (aProp) {
    case kChild: {
      nsCOMPtr<nsISimpleEnumerator> subs;
      rv = aFolder->GetSubFolders(getter_AddRefs(subs));
      PRBool more = PR_FALSE;
      if (NS_SUCCEEDED(rv) && subs && NS_SUCCEEDED(subs->HasMoreElements(&more)) && more) {
        nsCOMPtr<nsISupports> first;
        subs->GetNext(getter_AddRefs(first));
        node = do_QueryInterface(first);
      }
      break;
    }
    case kName: {
      nsString name;
      rv = aFolder->GetName(name);
      if (NS_SUCCEEDED(rv)) rv = CreateLiteralNode(rdf, name.get(), getter_AddRefs(node));
      break;
    }
    case kNameSort:
    case kTreeNameSort:
      rv = SortKeyNode(aFolder, getter_AddRefs(node));
      break;
    case kOpen: {
      nsCOMPtr<nsISimpleEnumerator> subs;
      rv = aFolder->GetSubFolders(getter_AddRefs(subs));
      if (NS_SUCCEEDED(rv)) rv = aFolder->GetFlag(kCollapsed, &flag);
      if (NS_SUCCEEDED(rv)) node = BoolNode(!flag);
      break;
    }
    case kTreeName:
    case kTreeSimpleName: {
      nsString name;
      rv = FolderDisplayName(aFolder, name);
      if (NS_SUCCEEDED(rv) && aProp == kTreeName) {
        int32_t unread = 0;
        rv = aFolder->GetNumUnread(PR_FALSE, &unread);
        AppendUnreadCount(unread, name);
      }
      if (NS_SUCCEEDED(rv)) rv = CreateLiteralNode(rdf, name.get(), getter_AddRefs(node));
      break;
    }
    case kSpecialFolder: {
      uint32_t flags = 0;
      rv = aFolder->GetFlags(&flags);
      const char* kind = "none";
      for (const auto& f : kSpecialFlags)
        if (flags & f.flag) {
          kind = f.name;
          break;
        }
      if (NS_SUCCEEDED(rv)) rv = CreateLiteralNode(rdf, NS_ConvertASCIItoUTF16(kind).get(), getter_AddRefs(node));
      break;
    }
    case kServerType: {
      nsCOMPtr<nsIMsgIncomingServer> server = serverOf();
      nsCString type;
      if (server) rv = server->GetType(type);
      if (server && NS_SUCCEEDED(rv))
        rv = CreateLiteralNode(rdf, NS_ConvertASCIItoUTF16(type).get(), getter_AddRefs(node));
      break;
    }
    case kIsDeferred: {
      nsCOMPtr<nsIMsgIncomingServer> server = serverOf();
      if (!server) break;
      nsCOMPtr<nsIPop3IncomingServer> pop3 = do_QueryInterface(server);
      nsCString account;
      if (pop3) rv = pop3->GetDeferredToAccount(account);
      if (NS_SUCCEEDED(rv)) node = BoolNode(!account.IsEmpty());
      break;
    }
    case kCanCreateFoldersOnServer:
      serverBool(&nsIMsgIncomingServer::GetCanCreateFolders);
      break;
    case kCanFileMessagesOnServer:
      serverBool(&nsIMsgIncomingServer::GetCanFileMessages);
      break;
    case kIsServer:
      folderBool(&nsIMsgFolder::GetIsServer);
      break;
    case kIsSecure: {
      // Every landed server type reports its connection through the
      // socket type; the news server answers the same way.
      nsCOMPtr<nsIMsgIncomingServer> server = serverOf();
      int32_t socketType = 0;
      if (server) rv = server->GetSocketType(&socketType);
      if (server && NS_SUCCEEDED(rv)) node = BoolNode(socketType == 2 || socketType == 3);
      break;
    }
    case kCanSubscribe:
      folderBool(&nsIMsgFolder::GetCanSubscribe);
      break;
    case kSupportsOffline:
      folderBool(&nsIMsgFolder::GetSupportsOffline);
      break;
    case kCanFileMessages:
      folderBool(&nsIMsgFolder::GetCanFileMessages);
      break;
    case kCanCreateSubfolders:
      folderBool(&nsIMsgFolder::GetCanCreateSubfolders);
      break;
    case kCanRename:
      folderBool(&nsIMsgFolder::GetCanRename);
      break;
    case kCanCompact:
      folderBool(&nsIMsgFolder::GetCanCompact);
      break;
    case kTotalMessages:
    case kTotalUnread: {
      rv = aFolder->GetIsServer(&isServer);
      int32_t count = -2;
      if (NS_SUCCEEDED(rv) && !isServer)
        rv = aProp == kTotalMessages ? aFolder->GetTotalMessages(PR_FALSE, &count)
                                     : aFolder->GetNumUnread(PR_FALSE, &count);
      if (NS_SUCCEEDED(rv)) rv = CountNode(count, getter_AddRefs(node));
      break;
    }
    case kFolderSize: {
      rv = aFolder->GetIsServer(&isServer);
      uint32_t size = 0xFFFFFFFEu;
      if (NS_SUCCEEDED(rv) && !isServer) rv = aFolder->GetSizeOnDisk(&size);
      if (NS_SUCCEEDED(rv)) rv = SizeNode(size, getter_AddRefs(node));
      break;
    }
    case kCharset: {
      nsCString charset;
      if (NS_FAILED(aFolder->GetCharset(charset))) charset.Truncate();
      rv = CreateLiteralNode(rdf, NS_ConvertASCIItoUTF16(charset).get(), getter_AddRefs(node));
      break;
    }
    case kBiffState: {
      uint32_t state = 0;
      rv = aFolder->GetBiffState(&state);
      if (NS_SUCCEEDED(rv)) rv = BiffNode(state, getter_AddRefs(node));
      break;
    }
    case kHasUnread:
    case kNewMessages:
    case kSubfoldersHaveUnread: {
      rv = aFolder->GetIsServer(&isServer);
      if (NS_FAILED(rv)) break;
      bool value = false;
      if (!isServer) {
        if (aProp == kHasUnread) {
          int32_t unread = 0;
          rv = aFolder->GetNumUnread(PR_FALSE, &unread);
          value = unread > 0;
        } else if (aProp == kNewMessages) {
          rv = aFolder->GetHasNewMessages(&flag);
          value = flag;
        } else {
          rv = SubfoldersHaveUnread(aFolder, &value);
        }
      }
      if (NS_SUCCEEDED(rv)) node = BoolNode(value);
      break;
    }
    case kNoSelect:
      folderBool(&nsIMsgFolder::GetNoSelect);
      break;
    case kVirtual:
      rv = aFolder->GetFlag(kVirtualFlag, &flag);
      if (NS_SUCCEEDED(rv)) node = BoolNode(flag);
      break;
    case kInVFEditSearchScope:
      folderBool(&nsIMsgFolder::GetInVFEditSearchScope);
      break;
    case kImapShared:
      folderBool(&nsIMsgFolder::GetImapShared);
      break;
    case kSynchronize:
      rv = aFolder->GetFlag(kOfflineFlag, &flag);
      if (NS_SUCCEEDED(rv)) node = BoolNode(flag);
      break;
    case kSyncDisabled: {
      rv = aFolder->GetIsServer(&isServer);
      if (NS_FAILED(rv)) break;
      bool disabled = isServer;
      if (!disabled) {
        nsCOMPtr<nsIMsgIncomingServer> server = serverOf();
        nsCString type;
        if (server) rv = server->GetType(type);
        if (server && NS_SUCCEEDED(rv)) disabled = type.LowerCaseEqualsLiteral("none") ||
                                                   type.LowerCaseEqualsLiteral("pop3");
      }
      if (NS_SUCCEEDED(rv)) node = BoolNode(disabled);
      break;
    }
    case kCanSearchMessages:
      serverBool(&nsIMsgIncomingServer::GetCanSearchMessages);
      break;
    default:
      break;
  }
  if (NS_FAILED(rv) || !node) return NS_RDF_NO_VALUE;
  node.forget(aTarget);
  return NS_OK;
}

// Folder notifications.

void nsMsgFolderDataSource::NotifyFolder(nsIMsgFolder* aFolder, Prop aProp, nsIRDFNode* aNew, nsIRDFNode* aOld) {
  nsCOMPtr<nsIRDFResource> resource = do_QueryInterface(aFolder);
  if (resource && sVocab && aNew) NotifyPropertyChanged(resource, sVocab->props[aProp], aNew, aOld);
}

nsresult nsMsgFolderDataSource::NotifyChildArc(nsIMsgFolder* aParent, nsISupports* aItem, bool aAdded) {
  nsCOMPtr<nsIRDFResource> parent = do_QueryInterface(aParent);
  nsCOMPtr<nsIRDFNode> item = do_QueryInterface(aItem);
  if (!parent || !item || !sVocab) return NS_OK;
  return NotifyObservers(parent, sVocab->props[kChild], item, nullptr, aAdded, PR_FALSE);
}

NS_IMETHODIMP nsMsgFolderDataSource::OnItemAdded(nsIMsgFolder* aParent, nsISupports* aItem) {
  return NotifyChildArc(aParent, aItem, true);
}

NS_IMETHODIMP nsMsgFolderDataSource::OnItemRemoved(nsIMsgFolder* aParent, nsISupports* aItem) {
  return NotifyChildArc(aParent, aItem, false);
}

NS_IMETHODIMP nsMsgFolderDataSource::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) {
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderDataSource::OnItemIntPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty,
                                                              int32_t aOld, int32_t aNew) {
  if (!aItem || !sVocab) return NS_OK;
  nsCOMPtr<nsIRDFNode> node;
  if (aProperty == sVocab->totalMessages) {
    CountNode(aNew, getter_AddRefs(node));
    NotifyFolder(aItem, kTotalMessages, node);
  } else if (aProperty == sVocab->folderSize) {
    SizeNode(uint32_t(aNew), getter_AddRefs(node));
    NotifyFolder(aItem, kFolderSize, node);
  } else if (aProperty == sVocab->sortOrder) {
    SortKeyNode(aItem, getter_AddRefs(node));
    NotifyFolder(aItem, kTreeNameSort, node);
  } else if (aProperty == sVocab->biffState) {
    BiffNode(uint32_t(aNew), getter_AddRefs(node));
    NotifyFolder(aItem, kBiffState, node);
  } else if (aProperty == sVocab->totalUnread) {
    return OnUnreadChanged(aItem, aOld, aNew);
  }
  return NS_OK;
}

nsresult nsMsgFolderDataSource::OnUnreadChanged(nsIMsgFolder* aFolder, int32_t aOld, int32_t aNew) {
  nsCOMPtr<nsIRDFNode> node;
  CountNode(aNew, getter_AddRefs(node));
  NotifyFolder(aFolder, kTotalUnread, node);
  if (aOld <= 0 && aNew > 0) {
    NotifyFolder(aFolder, kHasUnread, BoolNode(true));
    PropagateToAncestors(aFolder, kSubfoldersHaveUnread, BoolNode(true));
  } else if (aOld > 0 && aNew <= 0) {
    NotifyFolder(aFolder, kHasUnread, BoolNode(false));
    PropagateToAncestors(aFolder, kSubfoldersHaveUnread, BoolNode(false));
  }
  nsString name;
  FolderDisplayName(aFolder, name);
  AppendUnreadCount(aNew, name);
  nsCOMPtr<nsIRDFNode> nameNode;
  CreateLiteralNode(GetRDFService(), name.get(), getter_AddRefs(nameNode));
  NotifyFolder(aFolder, kTreeName, nameNode);
  return NS_OK;
}

nsresult nsMsgFolderDataSource::PropagateToAncestors(nsIMsgFolder* aFolder, Prop aProp, nsIRDFNode* aNode) {
  nsCOMPtr<nsIMsgFolder> folder = aFolder;
  nsCOMPtr<nsIRDFNode> node = aNode;
  // A walk up the parents, not a recursion: deep trees stay cheap.
  while (folder) {
    PRBool isServer = PR_FALSE;
    if (NS_FAILED(folder->GetIsServer(&isServer)) || isServer) break;
    nsCOMPtr<nsIMsgFolder> parent;
    if (NS_FAILED(folder->GetParent(getter_AddRefs(parent))) || !parent) break;
    if (NS_FAILED(parent->GetIsServer(&isServer)) || isServer) break;
    if (aProp == kSubfoldersHaveUnread && node == BoolNode(false)) {
      bool value = false;
      SubfoldersHaveUnread(parent, &value);
      node = BoolNode(value);
    }
    NotifyFolder(parent, aProp, node);
    folder = parent;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderDataSource::OnItemBoolPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty,
                                                               PRBool aOld, PRBool aNew) {
  if (!aItem || !sVocab || bool(aOld) == bool(aNew)) return NS_OK;
  struct Map {
    nsIAtom* atom;
    Prop prop;
    bool withOld;
  };
  const Map maps[] = {{sVocab->newMessages, kNewMessages, false},
                      {sVocab->synchronize, kSynchronize, false},
                      {sVocab->open, kOpen, false},
                      {sVocab->inVFEditSearchScope, kInVFEditSearchScope, false},
                      {sVocab->isDeferred, kIsDeferred, true},
                      {sVocab->isSecure, kIsSecure, true},
                      {sVocab->canFileMessages, kCanFileMessages, true}};
  for (const auto& m : maps)
    if (aProperty == m.atom) {
      NotifyFolder(aItem, m.prop, BoolNode(aNew), m.withOld ? BoolNode(aOld) : nullptr);
      break;
    }
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderDataSource::OnItemUnicharPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty,
                                                                  const PRUnichar*, const PRUnichar*) {
  if (!aItem || !sVocab || aProperty != sVocab->name) return NS_OK;
  nsIRDFService* rdf = GetRDFService();
  int32_t unread = 0;
  aItem->GetNumUnread(PR_FALSE, &unread);
  nsString display, treeName, name;
  FolderDisplayName(aItem, display);
  treeName = display;
  AppendUnreadCount(unread, treeName);
  aItem->GetName(name);
  nsCOMPtr<nsIRDFNode> node;
  CreateLiteralNode(rdf, treeName.get(), getter_AddRefs(node));
  NotifyFolder(aItem, kTreeName, node);
  CreateLiteralNode(rdf, display.get(), getter_AddRefs(node));
  NotifyFolder(aItem, kTreeSimpleName, node);
  CreateLiteralNode(rdf, name.get(), getter_AddRefs(node));
  NotifyFolder(aItem, kName, node);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderDataSource::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) {
  return NS_OK;
}

NS_IMETHODIMP nsMsgFolderDataSource::OnItemEvent(nsIMsgFolder*, nsIAtom*) { return NS_OK; }
