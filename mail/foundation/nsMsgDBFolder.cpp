/*
 * Provides the shared behaviour of a mail folder: identity and path from its URI, the subfolder
 * tree, flags, message counts, notifications, new and junk mail handling, renaming, preview text
 * and compaction checks. Most state is read lazily: ParseURI fills server, name and path, and
 * ReadDBFolderInfo fills flags and counts from the folder cache or the summary database. Changes
 * arrive through the database listener methods, which refresh the totals, notify the folder's own
 * listeners and then the mail session, and flush to the cache. Children are held strongly, parent
 * and server weakly, so detaching and deleting follow a fixed order.
 */
#include "nsMsgDBFolder.h"

#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <functional>
#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgFolderCache.h"
#include "nsIMsgIncomingServer.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIJunkMailPlugin.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsISpamSettings.h"
#include "nsIMsgMailSession.h"
#include "nsIMsgDatabase.h"
#include "nsMsgFilterCore.h"
#include "nsIMsgThread.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsIStringBundle.h"
#include "nsISupportsArray.h"
#include "nsIURI.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgFolderCompactor.h"
#include "nsIMsgRetentionSettings.h"
#include "nsICollation.h"
#include "nsILocaleService.h"
#include "nsClock.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsBase64.h"
#include "nsIHTMLToTextSink.h"
#include "nsIMIMEHeaderParam.h"
#include "nsIParser.h"
#include "nsMsgI18N.h"
#include "nsIDocShell.h"
#include "nsIFileStreams.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIMsgWindow.h"
#include "nsIOutputStream.h"
#include "nsIPrompt.h"
#include "nsISeekableStream.h"
#include "nsMemory.h"
#include "nsPasswordStoreGlue.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsUnicharUtils.h"

// ---------------------------------------------------------------------------
// Class-wide state: property atoms and the localised special-folder names.

namespace {
// Each atom is looked up once and kept for the life of the process. NS_NewAtom gives the same
// pointer for the same text, so a property can be compared by pointer, as NotifyIntPropertyChanged
// does for the two count atoms. The references are not given back, which is what keeps these
// pointers valid for late notifications.
struct FolderAtoms {
  nsIAtom* folderLoaded = NS_NewAtom("FolderLoaded");
  nsIAtom* deleteOrMoveMsgCompleted = NS_NewAtom("DeleteOrMoveMsgCompleted");
  nsIAtom* deleteOrMoveMsgFailed = NS_NewAtom("DeleteOrMoveMsgFailed");
  nsIAtom* junkStatusChanged = NS_NewAtom("JunkStatusChanged");
  nsIAtom* biffState = NS_NewAtom("BiffState");
  nsIAtom* newMessages = NS_NewAtom("NewMessages");
  nsIAtom* inVFEditSearchScope = NS_NewAtom("inVFEditSearchScope");
  nsIAtom* numNewBiffMessages = NS_NewAtom("NumNewBiffMessages");
  nsIAtom* name = NS_NewAtom("Name");
  nsIAtom* totalUnreadMessages = NS_NewAtom("TotalUnreadMessages");
  nsIAtom* totalMessages = NS_NewAtom("TotalMessages");
  nsIAtom* folderSize = NS_NewAtom("FolderSize");
  nsIAtom* status = NS_NewAtom("Status");
  nsIAtom* flagged = NS_NewAtom("Flagged");
  nsIAtom* synchronize = NS_NewAtom("Synchronize");
  nsIAtom* open = NS_NewAtom("open");
  nsIAtom* isDeferred = NS_NewAtom("isDeferred");
};
const FolderAtoms& Atoms() {
  static const FolderAtoms sAtoms;  // atoms are permanent
  return sAtoms;
}

struct SpecialNames {
  nsString inbox, trash, sent, drafts, templates, junk, unsent, brand;
};
// Returns the localised string, or the fallback when the bundle is null, the key is missing or the
// value comes back null. Callers can therefore use the result without a check. The bundle hands
// over an allocated buffer, which is copied and then freed here.
nsString BundleString(nsIStringBundle* aBundle, const char16_t* aKey, const char16_t* aFallback) {
  PRUnichar* value = nullptr;
  if (aBundle && NS_SUCCEEDED(aBundle->GetStringFromName(aKey, &value)) && value) {
    nsString result(value);
    NS_Free(value);
    return result;
  }
  return nsString(aFallback);
}
const SpecialNames& Names() {
  // The lambda runs once, on the first call, and its result serves the rest of the process. A
  // later change of locale is not picked up. If the bundle service is missing both bundles stay
  // null, and BundleString then supplies the English fallbacks.
  static const SpecialNames sNames = [] {
    SpecialNames names;
    nsCOMPtr<nsIStringBundleService> service = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
    nsCOMPtr<nsIStringBundle> bundle, brand;
    if (service) {
      service->CreateBundle("chrome://messenger/locale/messenger.properties", getter_AddRefs(bundle));
      service->CreateBundle("chrome://branding/locale/brand.properties", getter_AddRefs(brand));
    }
    names.inbox = BundleString(bundle, u"inboxFolderName", u"Inbox");
    names.trash = BundleString(bundle, u"trashFolderName", u"Trash");
    names.sent = BundleString(bundle, u"sentFolderName", u"Sent");
    names.drafts = BundleString(bundle, u"draftsFolderName", u"Drafts");
    names.templates = BundleString(bundle, u"templatesFolderName", u"Templates");
    names.junk = BundleString(bundle, u"junkFolderName", u"Junk");
    names.unsent = BundleString(bundle, u"unsentFolderName", u"Unsent Messages");
    names.brand = BundleString(brand, u"brandShortName", u"Tarnwick");
    return names;
  }();
  return sNames;
}

// The prompt of the window's root docshell; null without one.
nsCOMPtr<nsIPrompt> WindowPrompt(nsIMsgWindow* aMsgWindow) {
  nsCOMPtr<nsIDocShell> docShell;
  if (aMsgWindow) aMsgWindow->GetRootDocShell(getter_AddRefs(docShell));
  nsCOMPtr<nsIPrompt> prompt;
  if (docShell) docShell->GetInterface(NS_GET_IID(nsIPrompt), getter_AddRefs(prompt));
  return prompt;
}

nsCOMPtr<nsIStringBundle> MessengerBundle() {
  nsCOMPtr<nsIStringBundleService> service = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (service) service->CreateBundle("chrome://messenger/locale/messenger.properties", getter_AddRefs(bundle));
  return bundle;
}

// Only A to Z are folded, by adding 32: 'I' is 73 and becomes 105, 'i'. Other characters must
// match exactly, so the result does not depend on the locale. That suits the fixed English names
// it is compared with, and a translated folder name simply does not match. The length test first
// keeps the loop inside both strings.
bool EqualsIgnoreCaseASCII(const nsAString& aA, const char* aB) {
  size_t n = strlen(aB);
  if (aA.Length() != n) return false;
  for (size_t i = 0; i < n; i++) {
    PRUnichar c = aA[i];
    if (c >= 'A' && c <= 'Z') c = PRUnichar(c + 32);
    char d = aB[i];
    if (d >= 'A' && d <= 'Z') d = char(d + 32);
    if (c != PRUnichar(d)) return false;
  }
  return true;
}
// Folder names compare ignoring case, unit by unit.
bool FolderNamesEqual(const nsAString& aA, const nsAString& aB) {
  // Lengths are compared before folding, so two spellings whose lengths differ are different names
  // even where a language treats them as the same word: "Straße" has 6 units and "STRASSE" 7. It
  // also keeps the index into aB within range.
  if (aA.Length() != aB.Length()) return false;
  for (size_t i = 0; i < aA.Length(); i++)
    if (std::towlower(wint_t(aA[i])) != std::towlower(wint_t(aB[i]))) return false;
  return true;
}
// The length is checked first because a string view need not end in a NUL; strncasecmp then reads
// no further than the view's own length.
bool EqualsIgnoreCaseASCII(const nsACString& aA, const char* aB) {
  return strlen(aB) == aA.Length() && !strncasecmp(aA.BeginReading(), aB, aA.Length());
}
}  // namespace

// ---------------------------------------------------------------------------
// Construction and identity.

NS_IMPL_ADDREF_INHERITED(nsMsgDBFolder, nsRDFResource)
NS_IMPL_RELEASE_INHERITED(nsMsgDBFolder, nsRDFResource)
NS_IMPL_QUERY_INTERFACE_INHERITED(nsMsgDBFolder, nsRDFResource, nsIMsgFolder, nsIDBChangeListener, nsIUrlListener,
                                  nsISupportsWeakReference)

nsMsgDBFolder::nsMsgDBFolder() {
  // Both tables are built with the first folder, so later notifications and name look-ups find
  // them ready.
  Atoms();
  Names();
}

// Only this folder's database link is closed. The children may still be in use elsewhere and are
// merely released with the vector. A virtual call made from a destructor runs this class's
// version, so an override of Shutdown in a derived class does not take part.
nsMsgDBFolder::~nsMsgDBFolder() { Shutdown(PR_FALSE); }

// The base Init has to run first. CreateBaseMessageURI does nothing in this class, so
// mBaseMessageURI stays empty unless a folder kind fills it, and until then GetBaseMessageURI and
// everything built on it fail.
NS_IMETHODIMP nsMsgDBFolder::Init(const char* aURI) {
  nsresult rv = nsRDFResource::Init(aURI);
  if (NS_FAILED(rv)) return rv;
  return CreateBaseMessageURI(nsDependentCString(aURI));
}

nsresult nsMsgDBFolder::CreateBaseMessageURI(const nsACString&) { return NS_OK; }

NS_IMETHODIMP nsMsgDBFolder::GetURI(nsACString& aURI) {
  aURI = mURI;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetBaseMessageURI(nsACString& aURI) {
  if (mBaseMessageURI.IsEmpty()) return NS_ERROR_FAILURE;
  aURI = mBaseMessageURI;
  return NS_OK;
}

// Appends '#' and the key to the base URI, so key 42 gives a URI ending in "#42". The key is
// widened to 64 bits first so that a large unsigned key is not printed as a negative number. aURI
// is assigned only on success and keeps its old value when there is no base URI.
NS_IMETHODIMP nsMsgDBFolder::GenerateMessageURI(nsMsgKey aMsgKey, nsACString& aURI) {
  nsCString base;
  nsresult rv = GetBaseMessageURI(base);
  if (NS_FAILED(rv)) return rv;
  base.Append('#');
  base.AppendInt(int64_t(aMsgKey));
  aURI = base;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetUriForMsg(nsIMsgDBHdr* aMsgHdr, nsACString& aURI) {
  NS_ENSURE_ARG_POINTER(aMsgHdr);
  nsMsgKey key = nsMsgKey_None;
  aMsgHdr->GetMessageKey(&key);
  return GenerateMessageURI(key, aURI);
}

// Asks the account manager for the server whose address matches this folder's URI, after swapping
// the scheme for the server type. A successful look-up that yields no server is turned into a
// failure, so a caller that sees success can use the pointer without testing it.
nsresult nsMsgDBFolder::FindServerForURI(nsIMsgIncomingServer** aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  *aServer = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURL> url = do_CreateInstance(NS_STANDARDURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetSpec(mURI);
  if (NS_FAILED(rv)) return rv;
  // Servers are found by their type, not by the folder kind's scheme.
  nsCString type;
  rv = GetIncomingServerType(type);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetScheme(type);
  if (NS_FAILED(rv)) return rv;
  rv = am->FindServerByURI(url, PR_FALSE, aServer);
  if (NS_SUCCEEDED(rv) && !*aServer) rv = NS_ERROR_FAILURE;
  return rv;
}

// Fills whichever of mIsServer, mName, mServer and mPath can be worked out, and leaves a known
// name or server alone. With aNeedServer false the account manager is not searched, so a folder
// without a parent may end up with no server and no path. mHaveParsedURI is set only once a server
// was found. Callers should test the member they need, since NS_OK is also returned without a
// server.
nsresult nsMsgDBFolder::ParseURI(bool aNeedServer) {
  nsresult rv;
  nsCOMPtr<nsIURL> url = do_CreateInstance(NS_STANDARDURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetSpec(mURI);
  if (NS_FAILED(rv)) return rv;
  // The kind of folder follows from the URI path alone: "/" is the server itself, "/Inbox" is not.
  // This comes before anything that needs a server, so GetIsServer gets its answer even when the
  // server look-up fails.
  if (!mIsServerIsValid) {
    nsCString path;
    url->GetPath(path);
    mIsServer = path.EqualsLiteral("/");
    mIsServerIsValid = true;
  }
  if (mName.IsEmpty()) {
    nsCString fileName;
    url->GetFileName(fileName);
    if (!fileName.IsEmpty()) {
      nsCString unescaped;
      // The URI holds the name in escaped form, so "Unsent%20Messages" becomes "Unsent Messages"
      // before it is read as UTF-8. A name that is already set, for example by SetName, is not
      // replaced.
      MsgUnescapeString(fileName, 0, unescaped);
      mName = NS_ConvertUTF8toUTF16(unescaped);
    }
  }
  // mServer is a weak reference, so the folder does not keep its server alive, and a server that
  // has gone away reads as null here. The parent is asked first because it usually knows the
  // answer without a search through all accounts.
  nsCOMPtr<nsIMsgIncomingServer> server = do_QueryReferent(mServer);
  if (!server) {
    nsCOMPtr<nsIMsgFolder> parent;
    GetParentMsgFolder(getter_AddRefs(parent));
    if (parent) parent->GetServer(getter_AddRefs(server));
    if (!server && aNeedServer) FindServerForURI(getter_AddRefs(server));
    if (server) mServer = do_GetWeakReference(server);
  }
  if (server) {
    nsCString scheme;
    url->GetScheme(scheme);
    // The three news schemes share one path rule, so they are all passed on as "news". Other
    // schemes go through unchanged.
    bool isNews = scheme.EqualsLiteral("news") || scheme.EqualsLiteral("snews") || scheme.EqualsLiteral("nntp");
    nsCString relative;
    rv = MsgCreatePathStringFromFolderURI(mURI.get(), relative, isNews ? nsCString("news") : scheme);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsILocalFile> serverPath;
    rv = server->GetLocalPath(getter_AddRefs(serverPath));
    if (NS_FAILED(rv)) return rv;
    if (serverPath && !relative.IsEmpty()) {
      // The hashing leaves no unsafe component; whatever made the path, it
      // must not climb out of the server's directory.
      size_t start = 0;
      // The loop runs while start is less than or equal to the length so that a trailing slash is
      // caught as well. For "a/" the first pass takes "a" and sets start to 2, which equals the
      // length, and the second pass finds an empty component and refuses the path. "a//b" and
      // "a/../b" are refused in the same way.
      while (start <= relative.Length()) {
        size_t end = relative.find('/', start);
        if (end == nsCString::npos) end = relative.Length();
        nsCString component(relative, start, end - start);
        if (component.IsEmpty() || component.EqualsLiteral(".") || component.EqualsLiteral(".."))
          return NS_ERROR_FILE_UNRECOGNIZED_PATH;
        start = end + 1;
      }
      rv = serverPath->AppendRelativeNativePath(relative);
      if (NS_FAILED(rv)) return rv;
    }
    // The server's own folder is its directory.
    if (serverPath) mPath = serverPath;
    mHaveParsedURI = true;
  }
  return NS_OK;
}

// Returns the cached server, or parses the URI with permission to search the accounts and then
// looks again. ParseURI's own result is ignored, because it may find the server and still fail on
// the path. Success here means a non-null server with a reference for the caller.
NS_IMETHODIMP nsMsgDBFolder::GetServer(nsIMsgIncomingServer** aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  *aServer = nullptr;
  nsCOMPtr<nsIMsgIncomingServer> server = do_QueryReferent(mServer);
  if (!server) {
    ParseURI(true);
    server = do_QueryReferent(mServer);
  }
  if (!server) return NS_ERROR_FAILURE;
  server.forget(aServer);
  return NS_OK;
}

// Calls ParseURI without asking for a server, which keeps this cheap and avoids a loop back
// through GetServer. SetParent answers the question in advance for a folder that is given a
// parent.
NS_IMETHODIMP nsMsgDBFolder::GetIsServer(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mIsServerIsValid) {
    ParseURI(false);
    if (!mIsServerIsValid) return NS_ERROR_FAILURE;
  }
  *aResult = mIsServer;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetRootFolder(nsIMsgFolder** aRootFolder) {
  NS_ENSURE_ARG_POINTER(aRootFolder);
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  return server->GetRootMsgFolder(aRootFolder);
}

NS_IMETHODIMP nsMsgDBFolder::GetUsername(nsACString& aUsername) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  return NS_FAILED(rv) ? rv : server->GetUsername(aUsername);
}

NS_IMETHODIMP nsMsgDBFolder::GetHostname(nsACString& aHostname) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  return NS_FAILED(rv) ? rv : server->GetHostName(aHostname);
}

NS_IMETHODIMP nsMsgDBFolder::GetBiffState(uint32_t* aBiffState) {
  NS_ENSURE_ARG_POINTER(aBiffState);
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  return NS_FAILED(rv) ? rv : server->GetBiffState(aBiffState);
}

// The biff state belongs to the server, so a subfolder passes the call on to the root folder, and
// the change is stored and announced once, from there. For example, with the server at 1, a call
// with 0 on a subfolder reaches the root, stores 0 and notifies 1 to 0. If the state cannot be
// read, 2 is taken as the old value.
NS_IMETHODIMP nsMsgDBFolder::SetBiffState(uint32_t aBiffState) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  uint32_t oldState = 2;
  server->GetBiffState(&oldState);
  if (oldState != aBiffState) {
    PRBool isServer = PR_FALSE;
    GetIsServer(&isServer);
    if (!isServer) {
      nsCOMPtr<nsIMsgFolder> root;
      if (NS_SUCCEEDED(GetRootFolder(getter_AddRefs(root))) && root &&
          root.get() != static_cast<nsIMsgFolder*>(this))
        return root->SetBiffState(aBiffState);
    }
    server->SetBiffState(aBiffState);
    NotifyIntPropertyChanged(Atoms().biffState, int32_t(oldState), int32_t(aBiffState));
  } else if (aBiffState == 1) {
    SetNumNewMessages(0);
  }
  return NS_OK;
}

// Names.

NS_IMETHODIMP nsMsgDBFolder::GetName(nsAString& aName) {
  if (!mHaveParsedURI && mName.IsEmpty()) ParseURI(false);
  PRBool isServer = PR_FALSE;
  if (NS_SUCCEEDED(GetIsServer(&isServer)) && isServer) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_SUCCEEDED(GetServer(getter_AddRefs(server)))) return server->GetPrettyName(aName);
  }
  aName = mName;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::SetName(const nsAString& aName) {
  if (mName.Equals(aName)) return NS_OK;
  mName = aName;
  // Old and new are both the new name: listeners only need to re-read.
  return NotifyUnicharPropertyChanged(Atoms().name, aName, aName);
}

NS_IMETHODIMP nsMsgDBFolder::GetPrettyName(nsAString& aName) { return GetName(aName); }
NS_IMETHODIMP nsMsgDBFolder::GetPrettiestName(nsAString& aName) { return GetName(aName); }
NS_IMETHODIMP nsMsgDBFolder::GetAbbreviatedName(nsAString& aName) { return GetName(aName); }

// Replaces an English special name by the localised one, but only when the folder also carries the
// matching flag. A plain user folder called "Trash" keeps that name, while a folder with the Trash
// flag given "TRASH" takes the translated one. The first matching branch wins, and the flags are
// read as they stand at the time of the call.
NS_IMETHODIMP nsMsgDBFolder::SetPrettyName(const nsAString& aName) {
  const SpecialNames& names = Names();
  const nsString* localised = nullptr;
  if ((mFlags & nsMsgFolderFlags::Inbox) && EqualsIgnoreCaseASCII(aName, "inbox"))
    localised = &names.inbox;
  else if ((mFlags & nsMsgFolderFlags::SentMail) && EqualsIgnoreCaseASCII(aName, "sent"))
    localised = &names.sent;
  else if ((mFlags & nsMsgFolderFlags::Drafts) &&
           (EqualsIgnoreCaseASCII(aName, "drafts") || EqualsIgnoreCaseASCII(aName, "draft")))
    localised = &names.drafts;
  else if ((mFlags & nsMsgFolderFlags::Templates) && EqualsIgnoreCaseASCII(aName, "templates"))
    localised = &names.templates;
  else if ((mFlags & nsMsgFolderFlags::Trash) && EqualsIgnoreCaseASCII(aName, "trash"))
    localised = &names.trash;
  else if ((mFlags & nsMsgFolderFlags::Queue) && EqualsIgnoreCaseASCII(aName, "unsent messages"))
    localised = &names.unsent;
  else if ((mFlags & nsMsgFolderFlags::Junk) && EqualsIgnoreCaseASCII(aName, "junk"))
    localised = &names.junk;
  return SetName(localised ? *localised : nsString(aName));
}

// Tree.

NS_IMETHODIMP nsMsgDBFolder::GetParent(nsIMsgFolder** aParent) { return GetParentMsgFolder(aParent); }

// A folder without a parent, or whose parent is gone, yields null together with NS_OK, so callers
// have to test the pointer. The link is weak because the parent holds its children strongly, and a
// strong link back would keep both alive for good.
NS_IMETHODIMP nsMsgDBFolder::GetParentMsgFolder(nsIMsgFolder** aParent) {
  NS_ENSURE_ARG_POINTER(aParent);
  nsCOMPtr<nsIMsgFolder> parent = do_QueryReferent(mParent);
  parent.forget(aParent);
  return NS_OK;
}

// Attaching to a parent also settles that this folder is not a server and takes over the parent's
// server, which saves a later search. Passing null only cuts the parent link; server and path
// stay, so a folder being deleted can still find its files. PropagateDelete and RecursiveDelete
// depend on that, and on being able to attach the folder again.
NS_IMETHODIMP nsMsgDBFolder::SetParent(nsIMsgFolder* aParent) {
  mParent = nullptr;
  if (aParent) mParent = do_GetWeakReference(aParent);
  if (aParent) {
    mIsServer = false;
    mIsServerIsValid = true;
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_SUCCEEDED(aParent->GetServer(getter_AddRefs(server))) && server) mServer = do_GetWeakReference(server);
  }
  return NS_OK;
}

// Hands out a clone, because callers change the file object they get: CreateDirectoryForFolder
// rewrites its leaf name, for instance. Giving away mPath itself would let such a change alter the
// folder's own location.
NS_IMETHODIMP nsMsgDBFolder::GetFilePath(nsILocalFile** aPath) {
  NS_ENSURE_ARG_POINTER(aPath);
  *aPath = nullptr;
  if (!mPath) ParseURI(true);
  if (!mPath) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIFile> clone;
  nsresult rv = mPath->Clone(getter_AddRefs(clone));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> local = do_QueryInterface(clone);
  if (!local) return NS_ERROR_FAILURE;
  local.forget(aPath);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::SetFilePath(nsILocalFile* aPath) {
  mPath = aPath;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetFolderURL(nsACString& aURL) {
  aURL.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetRelativePathName(nsACString& aPath) {
  aPath.Truncate();
  return NS_OK;
}

// The children are first collected in a separate vector, so the list given to the enumerator is
// the one that stood at the moment of the call.
NS_IMETHODIMP nsMsgDBFolder::GetSubFolders(nsISimpleEnumerator** aSubFolders) {
  NS_ENSURE_ARG_POINTER(aSubFolders);
  std::vector<nsCOMPtr<nsISupports>> items(mSubFolders.begin(), mSubFolders.end());
  return NS_NewArrayEnumerator(aSubFolders, items);
}

NS_IMETHODIMP nsMsgDBFolder::GetHasSubFolders(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = !mSubFolders.empty();
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetNumSubFolders(uint32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = uint32_t(mSubFolders.size());
  return NS_OK;
}

// Searches the whole subtree depth first and stops at the first hit. A folder does not count as
// its own ancestor. Each recursive call begins by setting the result to false, which is harmless
// because the loop returns as soon as it has become true.
NS_IMETHODIMP nsMsgDBFolder::IsAncestorOf(nsIMsgFolder* aFolder, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  for (const auto& child : mSubFolders) {
    if (child.get() == aFolder) {
      *aResult = PR_TRUE;
      return NS_OK;
    }
    child->IsAncestorOf(aFolder, aResult);
    if (*aResult) return NS_OK;
  }
  return NS_OK;
}

// Looks only at direct children and compares displayed names without regard to case. Unlike
// GetChildWithURI it reports a miss as a failure; ContainsChildNamed therefore ignores the result
// code and tests the pointer.
NS_IMETHODIMP nsMsgDBFolder::GetChildNamed(const nsAString& aName, nsIMsgFolder** aChild) {
  NS_ENSURE_ARG_POINTER(aChild);
  *aChild = nullptr;
  for (const auto& child : mSubFolders) {
    nsString name;
    child->GetName(name);
    if (FolderNamesEqual(name, aName)) {
      NS_ADDREF(*aChild = child);
      return NS_OK;
    }
  }
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgDBFolder::ContainsChildNamed(const nsAString& aName, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIMsgFolder> child;
  GetChildNamed(aName, getter_AddRefs(child));
  *aResult = child != nullptr;
  return NS_OK;
}

// Finding nothing is a success with a null child, so the pointer is the answer. A direct child is
// compared before its own subtree is searched, and the subtree only when aDeep is set. The
// case-insensitive form compares lengths first and copies aUri to get a terminated string.
NS_IMETHODIMP nsMsgDBFolder::GetChildWithURI(const nsACString& aUri, PRBool aDeep, PRBool aCaseInsensitive,
                                             nsIMsgFolder** aChild) {
  NS_ENSURE_ARG_POINTER(aChild);
  *aChild = nullptr;
  for (const auto& child : mSubFolders) {
    nsCString uri;
    child->GetURI(uri);
    bool same = aCaseInsensitive ? (uri.Length() == aUri.Length() &&
                                    !strncasecmp(uri.get(), nsCString(aUri).get(), uri.Length()))
                                 : uri.Equals(aUri);
    if (same) {
      NS_ADDREF(*aChild = child);
      return NS_OK;
    }
    if (aDeep) {
      child->GetChildWithURI(aUri, aDeep, aCaseInsensitive, aChild);
      if (*aChild) return NS_OK;
    }
  }
  return NS_OK;
}

// The name must already be escaped, since it goes into the URI as it is. The RDF service makes a
// resource on demand, so the folder returned need not be among mSubFolders or exist on disk;
// success only shows that the URI maps to a folder object.
NS_IMETHODIMP nsMsgDBFolder::FindSubFolder(const nsACString& aEscapedSubFolderName, nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString uri(mURI);
  uri.Append('/');
  uri.Append(aEscapedSubFolderName);
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(uri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource, &rv);
  if (NS_FAILED(rv)) return rv;
  folder.forget(aFolder);
  return NS_OK;
}

// Adds each child directly before that child's own descendants, so parents come ahead of their
// children. The folder itself is not included. AutoCompact relies on this to reach every folder
// below a server's root.
NS_IMETHODIMP nsMsgDBFolder::ListDescendants(nsISupportsArray* aDescendants) {
  NS_ENSURE_ARG_POINTER(aDescendants);
  for (const auto& child : mSubFolders) {
    aDescendants->AppendElement(child);
    child->ListDescendants(aDescendants);
  }
  return NS_OK;
}

// Lists the folders a tree view would show: a collapsed child is included, but its subtree is
// skipped. Inserting at the current count is the same as appending, which keeps the order of
// display.
NS_IMETHODIMP nsMsgDBFolder::GetExpansionArray(nsISupportsArray* aExpansionArray) {
  NS_ENSURE_ARG_POINTER(aExpansionArray);
  for (const auto& child : mSubFolders) {
    uint32_t count = 0;
    aExpansionArray->Count(&count);
    aExpansionArray->InsertElementAt(child, count);
    uint32_t flags = 0;
    child->GetFlags(&flags);
    if (!(flags & nsMsgFolderFlags::Elided)) child->GetExpansionArray(aExpansionArray);
  }
  return NS_OK;
}

// Tries the prefix followed by 0, 1, 2 and so on up to 255, and takes the first name free both
// here and in the other folder, if one is given. With prefix "New" and "New0" taken, the result is
// "New1". When all 256 are taken the name is left empty and the call still succeeds, so callers
// should check for an empty name.
NS_IMETHODIMP nsMsgDBFolder::GenerateUniqueSubfolderName(const nsAString& aPrefix, nsIMsgFolder* aOtherFolder,
                                                         nsAString& aName) {
  aName.Truncate();
  for (int i = 0; i < 256; i++) {
    nsString candidate(aPrefix);
    candidate.AppendInt(i);
    PRBool here = PR_FALSE, there = PR_FALSE;
    ContainsChildNamed(candidate, &here);
    if (aOtherFolder) aOtherFolder->ContainsChildNamed(candidate, &there);
    if (!here && !there) {
      aName = candidate;
      return NS_OK;
    }
  }
  return NS_OK;
}

// Gives the directory that holds the subfolders. When the folder's path is itself a directory, as
// for a server, that one is used; otherwise ".sbd" is added to the leaf name, so "Work" keeps its
// children in "Work.sbd". The directory is made if missing, with access for the owner only. A
// plain file that already has that name is reported as an error and left alone.
nsresult nsMsgDBFolder::CreateDirectoryForFolder(nsILocalFile** aDir) {
  NS_ENSURE_ARG_POINTER(aDir);
  *aDir = nullptr;
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  PRBool isDir = PR_FALSE;
  if (NS_FAILED(path->IsDirectory(&isDir)) || !isDir) {
    nsCString leaf;
    path->GetNativeLeafName(leaf);
    leaf.AppendLiteral(".sbd");
    path->SetNativeLeafName(leaf);
    isDir = PR_FALSE;
    if (NS_FAILED(path->IsDirectory(&isDir)) || !isDir) {
      PRBool exists = PR_FALSE;
      path->Exists(&exists);
      if (exists) return NS_MSG_COULD_NOT_CREATE_DIRECTORY;
      rv = path->Create(nsIFile::DIRECTORY_TYPE, 0700);
      if (NS_FAILED(rv)) return rv;
    }
  }
  path.forget(aDir);
  return NS_OK;
}

// Creates the folder object, attaches it and puts it in the child list. It does not notify, so a
// caller that wants views to show the folder does that itself, as Rename does with
// NotifyItemAdded. aNewFolder is set only at the very end, so a failure leaves it null.
NS_IMETHODIMP nsMsgDBFolder::AddSubfolder(const nsAString& aName, nsIMsgFolder** aNewFolder) {
  NS_ENSURE_ARG_POINTER(aNewFolder);
  *aNewFolder = nullptr;
  nsCString escaped;
  nsresult rv = MsgEscapeString(NS_ConvertUTF16toUTF8(aName), 0, escaped);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> root;
  GetRootFolder(getter_AddRefs(root));
  if (root && root.get() == static_cast<nsIMsgFolder*>(this)) {
    // Special folders keep one canonical spelling under the server.
    static const char* const kCanonical[] = {"Inbox", "Unsent%20Messages", "Drafts", "Trash", "Sent", "Templates"};
    // Without this, "TRASH" and "Trash" would give two URIs, and so two folder objects, for one
    // special folder. The comparison is made on the escaped name, which is why "Unsent%20Messages"
    // is spelled that way in the table.
    for (const char* canonical : kCanonical)
      if (EqualsIgnoreCaseASCII(escaped, canonical)) escaped.Assign(canonical);
  }
  nsCString uri(mURI);
  uri.Append('/');
  uri.Append(escaped);
  nsCOMPtr<nsIMsgFolder> existing;
  // Only direct children are compared, ignoring case, so "work" is refused beside "Work". This
  // happens before the RDF look-up, and a refused name leaves neither a resource nor a directory
  // behind.
  GetChildWithURI(uri, PR_FALSE, PR_TRUE, getter_AddRefs(existing));
  if (existing) return NS_MSG_FOLDER_EXISTS;

  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(uri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> dir;
  // The result is not examined: the folder is added to the tree even when the directory could not
  // be made.
  CreateDirectoryForFolder(getter_AddRefs(dir));

  uint32_t flags = 0;
  // The resource may have been in use before this call and already carry flags, for example from
  // ApplyIdentityFolderFlags. They are read and added to, not replaced, so such a mark survives
  // when the folder joins the tree.
  folder->GetFlags(&flags);
  flags |= nsMsgFolderFlags::Mail;
  folder->SetParent(this);
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  // Special flags by name are given only directly under the server; an "inbox" deeper in the tree
  // is an ordinary folder. The names compared are the English ones, whatever the user's language.
  if (isServer) {
    if (EqualsIgnoreCaseASCII(aName, "inbox")) {
      flags |= nsMsgFolderFlags::Inbox;
      SetBiffState(2);
    } else if (EqualsIgnoreCaseASCII(aName, "trash")) {
      flags |= nsMsgFolderFlags::Trash;
    } else if (EqualsIgnoreCaseASCII(aName, "unsent messages") || EqualsIgnoreCaseASCII(aName, "outbox")) {
      flags |= nsMsgFolderFlags::Queue;
    }
  }
  // The flags are set after SetParent because storing them goes through the folder's database,
  // whose location depends on server and path. The folder joins mSubFolders last, so a search made
  // in the meantime does not find it half set up.
  folder->SetFlags(flags);
  mSubFolders.push_back(folder);
  folder.forget(aNewFolder);
  return NS_OK;
}

// Flags.

NS_IMETHODIMP nsMsgDBFolder::GetFlags(uint32_t* aFlags) {
  NS_ENSURE_ARG_POINTER(aFlags);
  ReadDBFolderInfo(false);
  *aFlags = mFlags;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetFlag(uint32_t aFlag, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = (mFlags & aFlag) != 0;
  return NS_OK;
}

// The stored flags are read before the new bit is set, since a first read taking place later would
// overwrite mFlags and lose the bit. If that read or the store opened the database, it is closed
// again, so marking a folder does not leave its summary open.
NS_IMETHODIMP nsMsgDBFolder::SetFlag(uint32_t aFlag) {
  bool dbWasOpen = mDatabase != nullptr;
  ReadDBFolderInfo(false);
  PRBool set = PR_FALSE;
  GetFlag(aFlag, &set);
  if (!set) {
    mFlags |= aFlag;
    OnFlagChange(aFlag);
  }
  if (!dbWasOpen && mDatabase) SetMsgDatabase(nullptr);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::ClearFlag(uint32_t aFlag) {
  PRBool set = PR_FALSE;
  GetFlag(aFlag, &set);
  if (set) {
    mFlags &= ~aFlag;
    OnFlagChange(aFlag);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::ToggleFlag(uint32_t aFlag) {
  mFlags ^= aFlag;
  return OnFlagChange(aFlag);
}

NS_IMETHODIMP nsMsgDBFolder::SetFlags(uint32_t aFlags) {
  if (mFlags != aFlags) {
    mFlags = aFlags;
    OnFlagChange(mFlags);
  }
  return NS_OK;
}

// Writes the complete flag set to the summary and commits at once, then tells listeners. Without a
// database the change lives only in memory until it is flushed to the cache. A call reports at
// most one of the two properties, with Offline tested first.
NS_IMETHODIMP nsMsgDBFolder::OnFlagChange(uint32_t aFlag) {
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  if (NS_SUCCEEDED(GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db))) && info && db) {
    info->SetFlags(int32_t(mFlags));
    db->Commit(1);
  }
  if (aFlag & nsMsgFolderFlags::Offline) {
    bool now = (mFlags & nsMsgFolderFlags::Offline) != 0;
    NotifyBoolPropertyChanged(Atoms().synchronize, !now, now);
  } else if (aFlag & nsMsgFolderFlags::Elided) {
    bool elided = (mFlags & nsMsgFolderFlags::Elided) != 0;
    // "open" is the opposite of the Elided flag, so old and new are swapped. When the folder has
    // just been collapsed, elided is true and listeners see open going from true to false.
    NotifyBoolPropertyChanged(Atoms().open, elided, !elided);
  }
  return NS_OK;
}

// All bits in aFlags must be set on the same folder, and this folder is tested before its
// children. The search is depth first and the first match wins. When nothing matches the result is
// null with NS_OK.
NS_IMETHODIMP nsMsgDBFolder::GetFolderWithFlags(uint32_t aFlags, nsIMsgFolder** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if ((mFlags & aFlags) == aFlags) {
    NS_ADDREF(*aResult = this);
    return NS_OK;
  }
  for (const auto& child : mSubFolders) {
    child->GetFolderWithFlags(aFlags, aResult);
    if (*aResult) return NS_OK;
  }
  return NS_OK;
}

// Collects every match in the subtree, this folder included, in the same order as
// GetFolderWithFlags searches. No match gives an empty array, not a null one.
NS_IMETHODIMP nsMsgDBFolder::GetFoldersWithFlags(uint32_t aFlags, nsIArray** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsresult rv;
  nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  ListFoldersWithFlags(aFlags, array);
  nsCOMPtr<nsIArray> result = do_QueryInterface(array);
  result.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::ListFoldersWithFlags(uint32_t aFlags, nsIMutableArray* aFolders) {
  NS_ENSURE_ARG_POINTER(aFolders);
  if ((mFlags & aFlags) == aFlags) aFolders->AppendElement(static_cast<nsIMsgFolder*>(this), PR_FALSE);
  for (const auto& child : mSubFolders) child->ListFoldersWithFlags(aFlags, aFolders);
  return NS_OK;
}

// Capabilities.

NS_IMETHODIMP nsMsgDBFolder::GetCanFileMessages(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mFlags & (nsMsgFolderFlags::Virtual | nsMsgFolderFlags::Queue)) {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  *aResult = !isServer;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBFolder::GetCanCreateSubfolders(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = !(mFlags & (nsMsgFolderFlags::Virtual | nsMsgFolderFlags::Queue));
  return NS_OK;
}
// A server cannot be renamed, nor can a folder with even one bit of the mask set. The mask covers
// special kinds of folder, so a new kind whose name must stay fixed has to be added to it.
NS_IMETHODIMP nsMsgDBFolder::GetCanRename(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  *aResult = !isServer && !(mFlags & 0x40401F00);
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBFolder::GetCanCompact(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  *aResult = !isServer && !(mFlags & nsMsgFolderFlags::Virtual);
  return NS_OK;
}
// The first test asks for bit 0x200 without bit 0x1000: flags of 0x200 give 0x200 after masking
// and pass, while 0x1200 stays 0x1200 and fails. A folder with the Queue flag passes in either
// case.
NS_IMETHODIMP nsMsgDBFolder::GetDisplayRecipients(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = (mFlags & 0x1200) == 0x200 || (mFlags & nsMsgFolderFlags::Queue);
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBFolder::GetImapShared(PRBool* aResult) { return GetFlag(nsMsgFolderFlags::PersonalShared, aResult); }
// A virtual folder answers no without asking for a server. For the others the server's level must
// be 10 or more: level 9 gives false and level 10 gives true.
NS_IMETHODIMP nsMsgDBFolder::GetSupportsOffline(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  if (mFlags & nsMsgFolderFlags::Virtual) return NS_OK;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  int32_t level = 0;
  server->GetOfflineSupportLevel(&level);
  *aResult = level > 9;
  return NS_OK;
}

// Makes one getter for each fixed answer, with the usual null check on the out pointer. These are
// the base answers; a folder kind that differs overrides the single method. The macro is undefined
// right after use so that its name does not leak into later code.
#define FOLDER_BOOL_ANSWER(_method, _value)              \
  NS_IMETHODIMP nsMsgDBFolder::_method(PRBool* aResult) { \
    NS_ENSURE_ARG_POINTER(aResult);                      \
    *aResult = _value;                                   \
    return NS_OK;                                        \
  }
FOLDER_BOOL_ANSWER(GetCanSubscribe, PR_FALSE)
FOLDER_BOOL_ANSWER(GetNoSelect, PR_FALSE)
FOLDER_BOOL_ANSWER(GetShowDeletedMessages, PR_FALSE)
FOLDER_BOOL_ANSWER(GetDeletable, PR_FALSE)
FOLDER_BOOL_ANSWER(GetRequiresCleanup, PR_FALSE)
FOLDER_BOOL_ANSWER(GetKnowsSearchNntpExtension, PR_FALSE)
FOLDER_BOOL_ANSWER(GetCanDeleteMessages, PR_TRUE)
FOLDER_BOOL_ANSWER(GetAllowsPosting, PR_TRUE)
#undef FOLDER_BOOL_ANSWER

NS_IMETHODIMP nsMsgDBFolder::IsCommandEnabled(const nsACString&, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_TRUE;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBFolder::ClearRequiresCleanup() { return NS_OK; }
NS_IMETHODIMP nsMsgDBFolder::GetSizeOnDisk(uint32_t* aSize) {
  NS_ENSURE_ARG_POINTER(aSize);
  *aSize = 0;
  return NS_OK;
}

// Lock.

NS_IMETHODIMP nsMsgDBFolder::AcquireSemaphore(nsISupports* aSemHolder) {
  if (mSemaphoreHolder) return NS_MSG_FOLDER_BUSY;
  mSemaphoreHolder = aSemHolder;
  return NS_OK;
}
// Only the object that took the lock can give it back. A release by someone else changes nothing
// and still returns NS_OK, so cleanup code may call this without knowing whether it holds the
// lock.
NS_IMETHODIMP nsMsgDBFolder::ReleaseSemaphore(nsISupports* aSemHolder) {
  if (!mSemaphoreHolder || mSemaphoreHolder == aSemHolder) mSemaphoreHolder = nullptr;
  return NS_OK;
}
// Compares object pointers. Passing null therefore asks whether the folder is free, and answers
// true when nobody holds it.
NS_IMETHODIMP nsMsgDBFolder::TestSemaphore(nsISupports* aSemHolder, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mSemaphoreHolder == aSemHolder;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBFolder::GetLocked(PRBool* aLocked) {
  NS_ENSURE_ARG_POINTER(aLocked);
  *aLocked = mSemaphoreHolder != nullptr;
  return NS_OK;
}

// Sorting.

NS_IMETHODIMP nsMsgDBFolder::GetSortOrder(int32_t* aOrder) {
  NS_ENSURE_ARG_POINTER(aOrder);
  // The table is searched from the top and the first flag present decides, so a folder with both
  // Inbox and Virtual gets 0. A folder with none of the flags keeps 8. Every value has one digit,
  // and that matters: GetSortKey writes the number as text before the name, where a two-digit
  // value would no longer compare in numeric order.
  static const struct {
    uint32_t flag;
    int32_t order;
  } kOrder[] = {{nsMsgFolderFlags::Inbox, 0},     {nsMsgFolderFlags::Queue, 1}, {nsMsgFolderFlags::Drafts, 2},
                {nsMsgFolderFlags::Templates, 3}, {nsMsgFolderFlags::SentMail, 4}, {nsMsgFolderFlags::Junk, 5},
                {nsMsgFolderFlags::Trash, 6},     {nsMsgFolderFlags::Virtual, 7}};
  *aOrder = 8;
  for (const auto& entry : kOrder) {
    if (mFlags & entry.flag) {
      *aOrder = entry.order;
      break;
    }
  }
  return NS_OK;
}

// Listeners and notifications: the folder's own listeners first, then the
// mail session.

NS_IMETHODIMP nsMsgDBFolder::AddFolderListener(nsIFolderListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  // The listener is held strongly, so it stays alive until RemoveFolderListener is called or the
  // folder goes away. Running out of memory is turned into a result code, because an exception
  // must not cross an interface method.
  try {
    mListeners.AppendElement(nsCOMPtr<nsIFolderListener>(aListener));
  } catch (const std::bad_alloc&) {
    return NS_ERROR_OUT_OF_MEMORY;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::RemoveFolderListener(nsIFolderListener* aListener) {
  mListeners.RemoveElement(nsCOMPtr<nsIFolderListener>(aListener));
  return NS_OK;
}

// A listener may add or remove listeners, or drop the last outside reference to this folder, while
// it is being called. The observer array's iterator copes with changes to the list, the extra
// reference keeps the folder alive to the end, and the local pointer keeps the current listener
// alive during its own call.
template <class Call>
void nsMsgDBFolder::ForEachListener(Call aCall) {
  nsCOMPtr<nsIMsgFolder> kungFuDeathGrip(this);
  nsTObserverArray<nsCOMPtr<nsIFolderListener>>::ForwardIterator iter(mListeners);
  while (iter.HasMore()) {
    nsCOMPtr<nsIFolderListener> listener = iter.GetNext();
    aCall(listener.get());
  }
}

// Runs the call on the own listeners, then on the session; the session's
// result is the result.
#define FOLDER_NOTIFY(_call)                                                            \
  ForEachListener([&](nsIFolderListener* listener) { listener->_call; });               \
  nsresult rv;                                                                          \
  nsCOMPtr<nsIFolderListener> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID, &rv); \
  if (NS_FAILED(rv)) return rv;                                                         \
  nsIFolderListener* listener = session;                                                \
  return listener->_call;

NS_IMETHODIMP nsMsgDBFolder::NotifyPropertyChanged(nsIAtom* aProperty, const nsACString& aOldValue,
                                                   const nsACString& aNewValue) {
  // Listeners take plain C strings, so the arguments are copied into local strings that end in a
  // NUL and stay valid through all the calls. NotifyUnicharPropertyChanged does the same for wide
  // strings.
  nsCString oldValue(aOldValue), newValue(aNewValue);
  FOLDER_NOTIFY(OnItemPropertyChanged(this, aProperty, oldValue.get(), newValue.get()));
}

// Count changes are dropped while EnableNotifications has them switched off; other integer
// properties still go out. Nothing is queued: the totals are compared and sent again when
// notifications are turned back on.
NS_IMETHODIMP nsMsgDBFolder::NotifyIntPropertyChanged(nsIAtom* aProperty, int32_t aOldValue, int32_t aNewValue) {
  if (!mNotifyCountChanges && (aProperty == Atoms().totalMessages || aProperty == Atoms().totalUnreadMessages))
    return NS_OK;
  FOLDER_NOTIFY(OnItemIntPropertyChanged(this, aProperty, aOldValue, aNewValue));
}

NS_IMETHODIMP nsMsgDBFolder::NotifyBoolPropertyChanged(nsIAtom* aProperty, PRBool aOldValue, PRBool aNewValue) {
  FOLDER_NOTIFY(OnItemBoolPropertyChanged(this, aProperty, aOldValue, aNewValue));
}

NS_IMETHODIMP nsMsgDBFolder::NotifyPropertyFlagChanged(nsIMsgDBHdr* aItem, nsIAtom* aProperty, uint32_t aOldValue,
                                                       uint32_t aNewValue) {
  FOLDER_NOTIFY(OnItemPropertyFlagChanged(aItem, aProperty, aOldValue, aNewValue));
}

NS_IMETHODIMP nsMsgDBFolder::NotifyUnicharPropertyChanged(nsIAtom* aProperty, const nsAString& aOldValue,
                                                          const nsAString& aNewValue) {
  nsString oldValue(aOldValue), newValue(aNewValue);
  FOLDER_NOTIFY(OnItemUnicharPropertyChanged(this, aProperty, oldValue.get(), newValue.get()));
}

NS_IMETHODIMP nsMsgDBFolder::NotifyItemAdded(nsISupports* aItem) { FOLDER_NOTIFY(OnItemAdded(this, aItem)); }

NS_IMETHODIMP nsMsgDBFolder::NotifyItemRemoved(nsISupports* aItem) { FOLDER_NOTIFY(OnItemRemoved(this, aItem)); }

NS_IMETHODIMP nsMsgDBFolder::NotifyFolderEvent(nsIAtom* aEvent) { FOLDER_NOTIFY(OnItemEvent(this, aEvent)); }
#undef FOLDER_NOTIFY

NS_IMETHODIMP nsMsgDBFolder::SetInVFEditSearchScope(PRBool aSearchThisFolder, PRBool) {
  bool old = mInVFEditSearchScope;
  mInVFEditSearchScope = aSearchThisFolder;
  return NotifyBoolPropertyChanged(Atoms().inVFEditSearchScope, old, mInVFEditSearchScope);
}
NS_IMETHODIMP nsMsgDBFolder::GetInVFEditSearchScope(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mInVFEditSearchScope;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBFolder::GetLastMessageLoaded(nsMsgKey* aKey) {
  NS_ENSURE_ARG_POINTER(aKey);
  *aKey = mLastMessageLoaded;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBFolder::SetLastMessageLoaded(nsMsgKey aKey) {
  mLastMessageLoaded = aKey;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBFolder::GetGettingNewMessages(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mGettingNewMessages;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBFolder::SetGettingNewMessages(PRBool aValue) {
  mGettingNewMessages = aValue;
  return NS_OK;
}

// Database change listener.

nsresult nsMsgDBFolder::CheckForNewMessages() {
  if (!mDatabase) return NS_OK;
  PRBool hasNew = PR_FALSE;
  mDatabase->HasNew(&hasNew);
  return SetHasNewMessages(hasNew);
}

// Works on the bits that differ and sends at most one notification. Going from 0x10000 to 0x1
// changes both bits, so the status is sent and the biff state set to 1. Going from 0 to 0x1 takes
// the second branch and sends the status alone. If 0x4 changes together with a bit of the second
// mask, only the status notification goes out.
nsresult nsMsgDBFolder::SendFlagNotifications(nsIMsgDBHdr* aItem, uint32_t aOldFlags, uint32_t aNewFlags) {
  const uint32_t changed = aOldFlags ^ aNewFlags;
  const uint32_t readAndNew = 0x1 | 0x10000;
  if ((changed & readAndNew) == readAndNew) {
    NotifyPropertyFlagChanged(aItem, Atoms().status, aOldFlags, aNewFlags);
    SetBiffState(1);
  } else if (changed & 0x211083) {
    NotifyPropertyFlagChanged(aItem, Atoms().status, aOldFlags, aNewFlags);
  } else if (changed & 0x4) {
    NotifyPropertyFlagChanged(aItem, Atoms().flagged, aOldFlags, aNewFlags);
  }
  return NS_OK;
}

// The new-message state is checked again only when bit 0x10000 has just been cleared, because this
// may have been the last new message. That check runs even without a header, while the flag
// notification and the totals need one.
NS_IMETHODIMP nsMsgDBFolder::OnHdrChange(nsIMsgDBHdr* aHdrChanged, uint32_t aOldFlags, uint32_t aNewFlags,
                                         nsIDBChangeListener*) {
  if (aHdrChanged) {
    SendFlagNotifications(aHdrChanged, aOldFlags, aNewFlags);
    UpdateSummaryTotals(PR_TRUE);
  }
  if ((aOldFlags & 0x10000) && !(aNewFlags & 0x10000)) CheckForNewMessages();
  return NS_OK;
}

// The new state is settled first, so a listener that hears of the removal and asks
// GetHasNewMessages gets the current answer. The totals follow, read afresh from the database.
NS_IMETHODIMP nsMsgDBFolder::OnHdrDeleted(nsIMsgDBHdr* aHdrChanged, nsMsgKey, int32_t, nsIDBChangeListener*) {
  CheckForNewMessages();
  NotifyItemRemoved(aHdrChanged);
  UpdateSummaryTotals(PR_TRUE);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::OnHdrAdded(nsIMsgDBHdr* aHdrChanged, nsMsgKey, int32_t aFlags, nsIDBChangeListener*) {
  if (aFlags & 0x10000) SetHasNewMessages(PR_TRUE);
  NotifyItemAdded(aHdrChanged);
  UpdateSummaryTotals(PR_TRUE);
  return NS_OK;
}

// There is no notification for a move between threads, so it is reported as a removal followed by
// an addition, which makes listeners place the message anew. If the header is no longer found,
// nothing is sent.
NS_IMETHODIMP nsMsgDBFolder::OnParentChanged(nsMsgKey aKeyChanged, nsMsgKey, nsMsgKey, nsIDBChangeListener*) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  if (mDatabase) mDatabase->GetMsgHdrForKey(aKeyChanged, getter_AddRefs(hdr));
  if (hdr) {
    NotifyItemRemoved(hdr);
    UpdateSummaryTotals(PR_TRUE);
    NotifyItemAdded(hdr);
    UpdateSummaryTotals(PR_TRUE);
  }
  return NS_OK;
}

// The database is about to close, so the folder takes itself off the listener list and lets go of
// its reference. Holding on would leave mDatabase pointing at a closed database; with null, later
// code sees that it must open it again.
NS_IMETHODIMP nsMsgDBFolder::OnAnnouncerGoingAway(nsIDBChangeAnnouncer*) {
  if (mDatabase) {
    mDatabase->RemoveListener(this);
    mDatabase = nullptr;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::OnReadChanged(nsIDBChangeListener*) { return NS_OK; }

NS_IMETHODIMP nsMsgDBFolder::OnJunkScoreChanged(nsIDBChangeListener*) {
  return NotifyFolderEvent(Atoms().junkStatusChanged);
}

NS_IMETHODIMP nsMsgDBFolder::OnStartRunningUrl(nsIURI*) { return NS_OK; }

// The result code of the URL is not looked at: FolderLoaded is sent after a failed update too, so
// anyone waiting for it is released. The folder then removes itself from the URL, which means it
// must register again for each one.
NS_IMETHODIMP nsMsgDBFolder::OnStopRunningUrl(nsIURI* aUrl, nsresult) {
  NS_ENSURE_ARG_POINTER(aUrl);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  if (mailUrl) {
    PRBool updatingFolder = PR_FALSE;
    if (NS_SUCCEEDED(mailUrl->GetUpdatingFolder(&updatingFolder)) && updatingFolder)
      NotifyFolderEvent(Atoms().folderLoaded);
    mailUrl->UnRegisterListener(this);
  }
  return NS_OK;
}

// Summary database.

NS_IMETHODIMP nsMsgDBFolder::GetMsgDatabase(nsIMsgWindow* aMsgWindow, nsIMsgDatabase** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  GetDatabase(aMsgWindow);
  if (!mDatabase) return NS_ERROR_FAILURE;
  NS_ADDREF(*aResult = mDatabase);
  return NS_OK;
}

// Replaces the database, or closes it when null is passed. The old one is committed and this
// folder taken off its listeners before the reference goes. On closing, the keys of new messages
// are saved in mKeptNewKeys, from which UpdateNewMessages can put them back and CallFilterPlugins
// can still classify them.
NS_IMETHODIMP nsMsgDBFolder::SetMsgDatabase(nsIMsgDatabase* aDatabase) {
  if (mDatabase) {
    mDatabase->Commit(1);
    mDatabase->RemoveListener(this);
    mDatabase->ClearCachedHdrs();
    if (!aDatabase) {
      uint32_t count = 0;
      nsMsgKey* keys = nullptr;
      if (NS_SUCCEEDED(mDatabase->GetNewList(&count, &keys))) {
        mKeptNewKeys.assign(keys, keys + count);
        NS_Free(keys);
      }
    }
  }
  mDatabase = aDatabase;
  if (aDatabase) aDatabase->AddListener(this);
  return NS_OK;
}

// Closes the whole subtree, children first, because renaming moves the files of the subfolders
// too. Unlike SetMsgDatabase with null it does not save the list of new messages.
NS_IMETHODIMP nsMsgDBFolder::ForceDBClosed() {
  for (const auto& child : mSubFolders) child->ForceDBClosed();
  if (mDatabase) {
    mDatabase->ForceClosed();
    mDatabase = nullptr;
  } else {
    // Someone else may hold this folder's summary open (a search, a view):
    // any database object reaches the shared cache and closes it before the
    // files move.
    nsCOMPtr<nsIMsgDatabase> anyDb = do_CreateInstance(NS_MAILBOXDB_CONTRACTID);
    if (anyDb) anyDb->ForceFolderDBClosed(this);
  }
  return NS_OK;
}

// While a folder is loading it does not listen to its database, so the many headers being added do
// not each cause a notification and a fresh read of the totals. Each call needs a matching
// EndFolderLoading, which starts listening again and sends the difference once. mAddListener
// records the state between the two.
NS_IMETHODIMP nsMsgDBFolder::StartFolderLoading() {
  if (mDatabase) mDatabase->RemoveListener(this);
  mAddListener = false;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::EndFolderLoading() {
  if (mDatabase) mDatabase->AddListener(this);
  mAddListener = true;
  UpdateSummaryTotals(PR_TRUE);
  // With the database open, its own list of new messages counts from here on, and keys kept from
  // an earlier closing would be out of date.
  if (mDatabase) mKeptNewKeys.clear();
  return NS_OK;
}

// Stops listening before closing, so the folder is not called back by the database it is letting
// go of. With aShutdownChildren set the whole subtree is shut down and everything that ParseURI
// works out is cleared as well. Without it only the database link goes and the folder stays
// usable.
NS_IMETHODIMP nsMsgDBFolder::Shutdown(PRBool aShutdownChildren) {
  if (mDatabase) {
    mDatabase->RemoveListener(this);
    mDatabase->Close(PR_TRUE);
    mDatabase = nullptr;
  }
  if (aShutdownChildren) {
    for (const auto& child : mSubFolders) child->Shutdown(PR_TRUE);
    mServer = nullptr;
    mPath = nullptr;
    mHaveParsedURI = false;
    mName.Truncate();
    mSubFolders.clear();
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetMessageHeader(nsMsgKey aMsgKey, nsIMsgDBHdr** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  return db->GetMsgHdrForKey(aMsgKey, aResult);
}

NS_IMETHODIMP nsMsgDBFolder::GetManyHeadersToDownload(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  int32_t total = 0;
  GetTotalMessages(PR_FALSE, &total);
  *aResult = !mDatabase || total <= 0;
  return NS_OK;
}

// Fills flags, counts, name and charset. The folder cache is tried first, once, because reading it
// does not open the summary. If it had an element and aForce is false, the method stops there.
// With aForce, or without a cached element, the database is read. mInitializedFromCache really
// means that the flags have been loaded from somewhere, since the database path sets it too.
nsresult nsMsgDBFolder::ReadDBFolderInfo(bool aForce) {
  nsresult rv = NS_OK;
  if (!mInitializedFromCache) {
    nsCString key;
    nsCOMPtr<nsIMsgFolderCache> cache;
    nsCOMPtr<nsIMsgFolderCacheElement> element;
    rv = GetFolderCacheKeyDescriptor(key);
    if (NS_SUCCEEDED(rv)) rv = GetFolderCache(getter_AddRefs(cache));
    // PR_FALSE means an element is not created just for reading. The result can therefore be a
    // success without an element, which falls through to the database.
    if (NS_SUCCEEDED(rv)) rv = cache ? cache->GetCacheElement(key, PR_FALSE, getter_AddRefs(element)) : NS_ERROR_FAILURE;
    if (NS_SUCCEEDED(rv) && element) rv = ReadFromFolderCacheElem(element);
  }
  if (!aForce && mInitializedFromCache) return rv;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  rv = GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  mIsCachable = true;
  if (info) {
    // Flags come from the database only if the cache did not supply them. Once loaded, mFlags is
    // the working copy, and a forced refresh of the counts must not put an older stored set over
    // it.
    if (!mInitializedFromCache) {
      int32_t flags = 0;
      info->GetFlags(&flags);
      mFlags = uint32_t(flags);
      mInitializedFromCache = true;
    }
    info->GetNumMessages(&mNumTotalMessages);
    info->GetNumUnreadMessages(&mNumUnreadMessages);
    uint32_t expunged = 0;
    info->GetExpungedBytes(&expunged);
    mExpungedBytes = int32_t(expunged);
    char* folderName = nullptr;
    if (NS_SUCCEEDED(info->GetFolderName(&folderName)) && folderName) {
      // An empty stored name does not replace the one taken from the URI.
      if (*folderName) mName = NS_ConvertUTF8toUTF16(nsDependentCString(folderName));
      NS_Free(folderName);
    }
    info->GetEffectiveCharacterSet(mCharset);
    PRBool overrideCharset = PR_FALSE;
    info->GetCharacterSetOverride(&overrideCharset);
    mCharsetOverride = overrideCharset;
  }
  if (db) {
    PRBool hasNew = PR_FALSE;
    db->HasNew(&hasNew);
    // GotNew is kept while the database lists new messages or pending unread ones are still
    // expected; otherwise it would linger after everything had been read. The change is made in
    // memory only.
    if (!hasNew && mNumPendingUnreadMessages <= 0) mFlags &= ~nsMsgFolderFlags::GotNew;
    // A handle opened for this read only.
    if (db != mDatabase) db->Close(PR_FALSE);
  }
  return rv;
}

// Counts.

// Own count (raised to 0 when unknown) plus the non-virtual subfolders'.
static int32_t DeepCount(int32_t aOwn, const std::vector<nsCOMPtr<nsIMsgFolder>>& aSubFolders,
                         nsresult (nsIMsgFolder::*aGetter)(PRBool, int32_t*)) {
  // An unknown own count is negative and must not be taken off the children's sum. With an own
  // count of -1, children holding 3 and 2 and a virtual child showing 4, the result is 5.
  int32_t total = aOwn < 0 ? 0 : aOwn;
  for (const auto& child : aSubFolders) {
    uint32_t flags = 0;
    child->GetFlags(&flags);
    // A virtual folder shows messages that live in other folders, so adding it would count them
    // twice. Nothing below it is counted either.
    if (flags & nsMsgFolderFlags::Virtual) continue;
    int32_t n = 0;
    (child.get()->*aGetter)(PR_TRUE, &n);
    total += n;
  }
  return total;
}

// The shown count is the stored one plus the pending change not yet in the summary: 10 stored and
// -2 pending gives 8. Without aDeep the sum is returned as it is and can be negative, which means
// unknown; the deep form raises it to 0.
NS_IMETHODIMP nsMsgDBFolder::GetNumUnread(PRBool aDeep, int32_t* aNumUnread) {
  NS_ENSURE_ARG_POINTER(aNumUnread);
  int32_t own = mNumUnreadMessages + mNumPendingUnreadMessages;
  *aNumUnread = aDeep ? DeepCount(own, mSubFolders, &nsIMsgFolder::GetNumUnread) : own;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetTotalMessages(PRBool aDeep, int32_t* aTotal) {
  NS_ENSURE_ARG_POINTER(aTotal);
  int32_t own = mNumTotalMessages + mNumPendingTotalMessages;
  *aTotal = aDeep ? DeepCount(own, mSubFolders, &nsIMsgFolder::GetTotalMessages) : own;
  return NS_OK;
}

// Works on the biff count, not on the database. In the deep form a virtual folder's own number is
// left out, and children with a negative, unknown count are skipped so that they do not lower the
// sum.
NS_IMETHODIMP nsMsgDBFolder::GetNumNewMessages(PRBool aDeep, int32_t* aNumNew) {
  NS_ENSURE_ARG_POINTER(aNumNew);
  int32_t total = mNumNewBiffMessages;
  if (aDeep) {
    if (mFlags & nsMsgFolderFlags::Virtual) total = 0;
    for (const auto& child : mSubFolders) {
      int32_t n = 0;
      child->GetNumNewMessages(PR_TRUE, &n);
      if (n > 0) total += n;
    }
  }
  *aNumNew = total;
  return NS_OK;
}

// The value goes out as text through the string property notification, so listeners get "3" and
// "5", not integers. Setting the same number again sends nothing.
NS_IMETHODIMP nsMsgDBFolder::SetNumNewMessages(int32_t aNumNew) {
  if (aNumNew == mNumNewBiffMessages) return NS_OK;
  int32_t old = mNumNewBiffMessages;
  mNumNewBiffMessages = aNumNew;
  nsCString oldText, newText;
  oldText.AppendInt(old);
  newText.AppendInt(aNumNew);
  return NotifyPropertyChanged(Atoms().numNewBiffMessages, oldText, newText);
}

// An open database is asked directly, because the cached number may be behind. With the database
// closed, ReadDBFolderInfo is used, which is often answered from the folder cache without opening
// the file. If the open database cannot answer, the last known value is returned.
NS_IMETHODIMP nsMsgDBFolder::GetExpungedBytes(uint32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mDatabase) {
    nsCOMPtr<nsIDBFolderInfo> info;
    uint32_t expunged = 0;
    if (NS_SUCCEEDED(mDatabase->GetDBFolderInfo(getter_AddRefs(info))) && info &&
        NS_SUCCEEDED(info->GetExpungedBytes(&expunged)))
      mExpungedBytes = int32_t(expunged);
  } else {
    ReadDBFolderInfo(false);
  }
  *aResult = uint32_t(mExpungedBytes);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::SetSizeOnDisk(uint32_t aSize) {
  // The old value is still in mFolderSize at this point, so the notification has to come before
  // the assignment.
  NotifyIntPropertyChanged(Atoms().folderSize, mFolderSize, int32_t(aSize));
  mFolderSize = int32_t(aSize);
  return NS_OK;
}

// Pending numbers cover changes the summary does not hold yet. The pending part is stored in the
// database when there is one, and listeners see the shown total before and after: 20 stored and a
// change of -3 is reported as 20 to 17.
nsresult nsMsgDBFolder::ChangeNumPendingTotalMessages(int32_t aDelta) {
  if (!aDelta) return NS_OK;
  int32_t old = mNumPendingTotalMessages + mNumTotalMessages;
  mNumPendingTotalMessages += aDelta;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  if (NS_SUCCEEDED(GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db))) && info)
    info->SetImapTotalPendingMessages(mNumPendingTotalMessages);
  return NotifyIntPropertyChanged(Atoms().totalMessages, old, mNumPendingTotalMessages + mNumTotalMessages);
}

nsresult nsMsgDBFolder::ChangeNumPendingUnread(int32_t aDelta) {
  if (!aDelta) return NS_OK;
  int32_t old = mNumPendingUnreadMessages + mNumUnreadMessages;
  mNumPendingUnreadMessages += aDelta;
  int32_t now = mNumPendingUnreadMessages + mNumUnreadMessages;
  // A sum below zero means unknown, so it is neither stored nor announced. The pending number
  // itself keeps the change: with 1 stored and a change of -2, the sum is -1 and the method ends
  // here, and a later +2 is again reported.
  if (now < 0) return NS_OK;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  if (NS_SUCCEEDED(GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db))) && info)
    info->SetImapUnreadPendingMessages(mNumPendingUnreadMessages);
  return NotifyIntPropertyChanged(Atoms().totalUnreadMessages, old, now);
}

// The sums are taken before and after a fresh read, and only real differences are sent. This is
// the common end of the database listener methods. While count notifications are off it returns
// before reading, so the old numbers stay in place as the base for the comparison made when they
// are turned on again.
NS_IMETHODIMP nsMsgDBFolder::UpdateSummaryTotals(PRBool aForce) {
  if (!mNotifyCountChanges) return NS_OK;
  int32_t oldUnread = mNumUnreadMessages + mNumPendingUnreadMessages;
  int32_t oldTotal = mNumTotalMessages + mNumPendingTotalMessages;
  nsresult rv = ReadDBFolderInfo(aForce);
  if (NS_FAILED(rv)) return rv;
  int32_t newUnread = mNumUnreadMessages + mNumPendingUnreadMessages;
  int32_t newTotal = mNumTotalMessages + mNumPendingTotalMessages;
  if (oldTotal != newTotal) NotifyIntPropertyChanged(Atoms().totalMessages, oldTotal, newTotal);
  if (oldUnread != newUnread) NotifyIntPropertyChanged(Atoms().totalUnreadMessages, oldUnread, newUnread);
  FlushToFolderCache();
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::SummaryChanged() { return UpdateSummaryTotals(PR_FALSE); }

// Turns count notifications off around a bulk change and on again afterwards; type 0 is the only
// one supported. Enabling ends the database batch first, so that the forced update reads finished
// data and sends one change for the lot. aDbBatching must have the same value in both calls, or
// StartBatch and EndBatch do not pair up. MarkAllMessagesRead shows the pattern.
NS_IMETHODIMP nsMsgDBFolder::EnableNotifications(int32_t aNotificationType, PRBool aEnable, PRBool aDbBatching) {
  if (aNotificationType != 0) return NS_ERROR_NOT_IMPLEMENTED;
  mNotifyCountChanges = aEnable;
  nsCOMPtr<nsIMsgDatabase> db;
  if (aDbBatching) GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (aEnable) {
    if (db) db->EndBatch();
    UpdateSummaryTotals(PR_TRUE);
  } else if (db) {
    db->StartBatch();
  }
  return NS_OK;
}

nsresult nsMsgDBFolder::GetFolderCache(nsIMsgFolderCache** aCache) {
  NS_ENSURE_ARG_POINTER(aCache);
  *aCache = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return am->GetFolderCache(aCache);
}

// A missing folder cache is not an error here: the cache only speeds up the next start, and the
// numbers remain in the summary.
nsresult nsMsgDBFolder::FlushToFolderCache() {
  nsCOMPtr<nsIMsgFolderCache> cache;
  if (NS_FAILED(GetFolderCache(getter_AddRefs(cache))) || !cache) return NS_OK;
  return WriteToFolderCache(cache, PR_FALSE);
}

// The cache key is built from a file: the directory for a server, the summary file for other
// folders. The summary need not exist unless aCreateDBIfMissing is set, in which case an empty one
// is created that only the owner can read and write.
nsresult nsMsgDBFolder::GetFolderCacheKey(nsILocalFile** aFile, bool aCreateDBIfMissing) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  if (isServer) {
    path.forget(aFile);
    return NS_OK;
  }
  nsCOMPtr<nsILocalFile> summary;
  rv = GetSummaryFileLocation(path, getter_AddRefs(summary));
  if (NS_FAILED(rv)) return rv;
  if (aCreateDBIfMissing) {
    PRBool exists = PR_FALSE;
    summary->Exists(&exists);
    if (!exists) {
      rv = summary->Create(nsIFile::NORMAL_FILE_TYPE, 0600);
      if (NS_FAILED(rv)) return rv;
    }
  }
  summary.forget(aFile);
  return NS_OK;
}

// Turns the key file into the text under which the folder cache stores this folder. The kept key
// is reused only while both the path and the server state are the ones it was made from, so a
// changed path leads to a new key without any explicit reset.
nsresult nsMsgDBFolder::GetFolderCacheKeyDescriptor(nsACString& aKey) {
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  nsCString pathText;
  rv = path->GetNativePath(pathText);
  if (NS_FAILED(rv)) return rv;
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  // The totals are flushed after every header added: making the summary's
  // file object and descriptor again each time costs more than the write.
  if (!mCacheKey.IsEmpty() && bool(isServer) == mCacheKeyIsServer && pathText.Equals(mCacheKeyPath)) {
    aKey = mCacheKey;
    return NS_OK;
  }
  nsCOMPtr<nsILocalFile> keyFile;
  rv = GetFolderCacheKey(getter_AddRefs(keyFile));
  if (NS_FAILED(rv)) return rv;
  nsCString key;
  rv = keyFile->GetPersistentDescriptor(key);
  if (NS_FAILED(rv)) return rv;
  // The three members are set together, after both steps that can fail. A failure thus leaves the
  // previous key with the path it belongs to.
  mCacheKeyPath = pathText;
  mCacheKeyIsServer = isServer;
  mCacheKey = key;
  aKey = key;
  return NS_OK;
}

// Looks up an existing element and does not create one. Success can therefore come with a null
// element, and callers have to test both.
nsresult nsMsgDBFolder::GetFolderCacheElemFromFile(nsILocalFile* aFile, nsIMsgFolderCacheElement** aElement) {
  NS_ENSURE_ARG_POINTER(aFile);
  NS_ENSURE_ARG_POINTER(aElement);
  *aElement = nullptr;
  nsCOMPtr<nsIMsgFolderCache> cache;
  nsresult rv = GetFolderCache(getter_AddRefs(cache));
  if (NS_FAILED(rv) || !cache) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString key;
  rv = aFile->GetPersistentDescriptor(key);
  if (NS_FAILED(rv)) return rv;
  return cache->GetCacheElement(key, PR_FALSE, aElement);
}

// The totals are flushed after every header a download adds, and only a
// count or two of the eight changes each time: a cell that already holds
// the value is left alone, which is far cheaper than storing it again.
static void SetCacheString(nsIMsgFolderCacheElement* aElement, const char* aName, const nsACString& aValue) {
  nsCString current;
  if (NS_SUCCEEDED(aElement->GetStringProperty(aName, current)) && current.Equals(aValue)) return;
  aElement->SetStringProperty(aName, aValue);
}

static void SetCacheInt32(nsIMsgFolderCacheElement* aElement, const char* aName, int32_t aValue) {
  // Eight hex digits and the closing NUL, the longest a 32-bit value can need: -1 becomes
  // "ffffffff". The comparison assumes that the element keeps integers as lower-case hex. If it
  // held another form the test would just not match and the value would be stored again.
  char hex[9];
  snprintf(hex, sizeof hex, "%x", uint32_t(aValue));
  nsCString current;
  if (NS_SUCCEEDED(aElement->GetStringProperty(aName, current)) && current.Equals(hex)) return;
  aElement->SetInt32Property(aName, aValue);
}

// The property names here and in ReadFromFolderCacheElem must stay the same, and a new cached
// value needs a line in both. Otherwise it is written and ignored, or read without having been
// written.
nsresult nsMsgDBFolder::WriteToFolderCacheElem(nsIMsgFolderCacheElement* aElement) {
  NS_ENSURE_ARG_POINTER(aElement);
  SetCacheInt32(aElement, "flags", int32_t(mFlags));
  SetCacheInt32(aElement, "totalMsgs", mNumTotalMessages);
  SetCacheInt32(aElement, "totalUnreadMsgs", mNumUnreadMessages);
  SetCacheInt32(aElement, "pendingUnreadMsgs", mNumPendingUnreadMessages);
  SetCacheInt32(aElement, "pendingMsgs", mNumPendingTotalMessages);
  SetCacheInt32(aElement, "expungedBytes", mExpungedBytes);
  SetCacheInt32(aElement, "folderSize", mFolderSize);
  SetCacheString(aElement, "charset", mCharset);
  return NS_OK;
}

nsresult nsMsgDBFolder::ReadFromFolderCacheElem(nsIMsgFolderCacheElement* aElement) {
  NS_ENSURE_ARG_POINTER(aElement);
  // The element deals in signed integers while mFlags is unsigned, so the value passes through a
  // local. It starts from the present flags, and the result of the read is not checked.
  int32_t flags = int32_t(mFlags);
  aElement->GetInt32Property("flags", &flags);
  mFlags = uint32_t(flags);
  aElement->GetInt32Property("totalMsgs", &mNumTotalMessages);
  aElement->GetInt32Property("totalUnreadMsgs", &mNumUnreadMessages);
  aElement->GetInt32Property("pendingUnreadMsgs", &mNumPendingUnreadMessages);
  aElement->GetInt32Property("pendingMsgs", &mNumPendingTotalMessages);
  aElement->GetInt32Property("expungedBytes", &mExpungedBytes);
  aElement->GetInt32Property("folderSize", &mFolderSize);
  aElement->GetStringProperty("charset", mCharset);
  mInitializedFromCache = true;
  return NS_OK;
}

// Writes this folder's element, creating it if needed, and with aDeep the whole subtree. The first
// failure ends the walk, so later siblings keep their older cache entries. A null cache counts as
// nothing to do.
NS_IMETHODIMP nsMsgDBFolder::WriteToFolderCache(nsIMsgFolderCache* aFolderCache, PRBool aDeep) {
  if (!aFolderCache) return NS_OK;
  nsCString key;
  nsresult rv = GetFolderCacheKeyDescriptor(key);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  rv = aFolderCache->GetCacheElement(key, PR_TRUE, getter_AddRefs(element));
  if (NS_SUCCEEDED(rv) && element) rv = WriteToFolderCacheElem(element);
  if (NS_FAILED(rv)) return rv;
  if (aDeep) {
    for (const auto& child : mSubFolders) {
      rv = child->WriteToFolderCache(aFolderCache, PR_TRUE);
      if (NS_FAILED(rv)) return rv;
    }
  }
  return NS_OK;
}

// New messages.

NS_IMETHODIMP nsMsgDBFolder::GetHasNewMessages(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mNewMessages;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::SetHasNewMessages(PRBool aValue) {
  // PRBool is an integer type, so the argument is turned into a real bool before the comparison.
  // Otherwise a true value other than 1 would look like a change.
  bool value = aValue;
  if (value == mNewMessages) return NS_OK;
  bool old = mNewMessages;
  mNewMessages = value;
  return NotifyBoolPropertyChanged(Atoms().newMessages, old, value);
}

NS_IMETHODIMP nsMsgDBFolder::GetFirstNewMessage(nsIMsgDBHdr** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // Works only with a database that is already open and does not open one.
  if (!mDatabase) return NS_ERROR_FAILURE;
  nsMsgKey key = nsMsgKey_None;
  nsresult rv = mDatabase->GetFirstNew(&key);
  if (NS_FAILED(rv)) return rv;
  return mDatabase->GetMsgHdrForKey(key, aResult);
}

NS_IMETHODIMP nsMsgDBFolder::ClearNewMessages() {
  if (mDatabase) {
    uint32_t count = 0;
    nsMsgKey* keys = nullptr;
    if (NS_SUCCEEDED(mDatabase->GetNewList(&count, &keys))) {
      // The list is copied to mSavedNewKeys before it is cleared, as it could not be recovered
      // afterwards. The kept keys are dropped too; if they stayed, UpdateNewMessages would mark
      // the same messages as new again.
      mSavedNewKeys.assign(keys, keys + count);
      NS_Free(keys);
    }
    mDatabase->ClearNewList(PR_TRUE);
  }
  mKeptNewKeys.clear();
  mNumNewBiffMessages = 0;
  return NS_OK;
}

// Puts the keys saved when the database was closed back on its list of new messages. A message may
// have been deleted or read in the meantime, so each key must still exist and be unread. read
// starts as true, so a failed query leaves the message off the list.
nsresult nsMsgDBFolder::UpdateNewMessages() {
  if (mFlags & nsMsgFolderFlags::Virtual) return NS_OK;
  if (!mDatabase) return NS_OK;
  bool added = false;
  for (nsMsgKey key : mKeptNewKeys) {
    PRBool contains = PR_FALSE, read = PR_TRUE;
    if (NS_SUCCEEDED(mDatabase->ContainsKey(key, &contains)) && contains &&
        NS_SUCCEEDED(mDatabase->IsRead(key, &read)) && !read) {
      mDatabase->AddToNewList(key);
      added = true;
    }
  }
  return SetHasNewMessages(added);
}

// Messages.

static nsresult ForEachHeader(nsIArray* aMessages, const std::function<nsresult(nsIMsgDBHdr*)>& aCall) {
  // The shared loop of the methods that change a list of messages. It ends at the first failure,
  // and headers already handled keep their change. A null list is an error, an empty one a
  // success.
  if (!aMessages) return NS_ERROR_INVALID_ARG;
  uint32_t count = 0;
  aMessages->GetLength(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    nsresult rv = aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
    if (NS_FAILED(rv)) return rv;
    rv = aCall(hdr);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::MarkMessagesRead(nsIArray* aMessages, PRBool aMarkRead) {
  return ForEachHeader(aMessages, [&](nsIMsgDBHdr* hdr) { return hdr->MarkRead(aMarkRead); });
}

NS_IMETHODIMP nsMsgDBFolder::MarkMessagesFlagged(nsIArray* aMessages, PRBool aMarkFlagged) {
  return ForEachHeader(aMessages, [&](nsIMsgDBHdr* hdr) { return hdr->MarkFlagged(aMarkFlagged); });
}

// Count notifications and database writes are batched around the change, so a folder with
// thousands of unread messages sends one new total instead of one per message. Kept new keys and
// the new-message state are cleared even if the database could not be opened, and the result code
// still reports that failure.
NS_IMETHODIMP nsMsgDBFolder::MarkAllMessagesRead() {
  nsresult rv = GetDatabase(nullptr);
  mKeptNewKeys.clear();
  if (NS_SUCCEEDED(rv) && mDatabase) {
    EnableNotifications(0, PR_FALSE, PR_TRUE);
    mDatabase->MarkAllRead(nullptr);
    EnableNotifications(0, PR_TRUE, PR_TRUE);
  }
  SetHasNewMessages(PR_FALSE);
  return rv;
}

NS_IMETHODIMP nsMsgDBFolder::MarkThreadRead(nsISupports* aThread) {
  nsCOMPtr<nsIMsgThread> thread = do_QueryInterface(aThread);
  if (!thread) return NS_ERROR_INVALID_ARG;
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return mDatabase->MarkThreadRead(thread, nullptr, nullptr);
}

NS_IMETHODIMP nsMsgDBFolder::SetLabelForMessages(nsIArray* aMessages, int32_t aLabel) {
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return ForEachHeader(aMessages, [&](nsIMsgDBHdr* hdr) {
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    return mDatabase->SetLabel(key, uint32_t(aLabel));
  });
}

// The flag is a small code, not a bit mask: 0 marks the message as replied to and 1 as forwarded.
// Any other value is accepted and changes nothing.
NS_IMETHODIMP nsMsgDBFolder::AddMessageDispositionState(nsIMsgDBHdr* aMessage, int32_t aDispositionFlag) {
  NS_ENSURE_ARG_POINTER(aMessage);
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsMsgKey key = nsMsgKey_None;
  aMessage->GetMessageKey(&key);
  if (aDispositionFlag == 0) return mDatabase->MarkReplied(key, PR_TRUE, nullptr);
  if (aDispositionFlag == 1) return mDatabase->MarkForwarded(key, PR_TRUE, nullptr);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::SetJunkScoreForMessages(nsIArray* aMessages, const nsACString& aJunkScore) {
  if (!aMessages) return NS_ERROR_INVALID_ARG;
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString score(aJunkScore);
  return ForEachHeader(aMessages, [&](nsIMsgDBHdr* hdr) {
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    // The origin is stored beside the score so that other code can tell how the score came about.
    // This method writes "filter", while CallFilterPlugins writes "whitelist" for senders it
    // recognises. Only the result of the second write is returned.
    mDatabase->SetStringProperty(key, "junkscore", score.get());
    return mDatabase->SetStringProperty(key, "junkscoreorigin", "filter");
  });
}

// Keywords are a space-separated list in the "keywords" property.
static nsCString HdrKeywords(nsIMsgDBHdr* aHdr) {
  char* value = nullptr;
  nsCString keywords;
  if (NS_SUCCEEDED(aHdr->GetStringProperty("keywords", &value)) && value) {
    keywords.Assign(value);
    NS_Free(value);
  }
  return keywords;
}

// Splits at single spaces and drops empty pieces, so leading, trailing and doubled spaces do no
// harm: " a  b" gives "a" and "b". An empty text gives an empty list.
static std::vector<nsCString> SplitKeywords(const nsACString& aText) {
  std::vector<nsCString> words;
  nsCString text(aText);
  size_t start = 0;
  while (start < text.Length()) {
    size_t end = text.find(' ', start);
    if (end == nsCString::npos) end = text.Length();
    if (end > start) words.emplace_back(nsCString(text, start, end - start));
    start = end + 1;
  }
  return words;
}

NS_IMETHODIMP nsMsgDBFolder::AddKeywordsToMessages(nsIArray* aMessages, const nsACString& aKeywords) {
  if (!aMessages) return NS_ERROR_INVALID_ARG;
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  std::vector<nsCString> toAdd = SplitKeywords(aKeywords);
  return ForEachHeader(aMessages, [&](nsIMsgDBHdr* hdr) {
    nsCString keywords = HdrKeywords(hdr);
    for (const nsCString& word : toAdd) {
      int32_t start = 0, length = 0;
      // A word that is already present is skipped, so adding the same keyword twice leaves a
      // single copy. The search runs on the growing string, which covers a word repeated within
      // aKeywords too.
      if (MsgFindKeyword(word, keywords, &start, &length)) continue;
      if (!keywords.IsEmpty()) keywords.Append(' ');
      keywords.Append(word);
    }
    hdr->SetStringProperty("keywords", keywords.get());
    uint32_t flags = 0;
    hdr->GetFlags(&flags);
    // Old and new flags are passed as the same value, because no flag bit changed. The call is
    // still needed so that listeners of the database learn that the header is different and redraw
    // it.
    mDatabase->NotifyHdrChangeAll(hdr, flags, flags, nullptr);
    return NS_OK;
  });
}

NS_IMETHODIMP nsMsgDBFolder::RemoveKeywordsFromMessages(nsIArray* aMessages, const nsACString& aKeywords) {
  if (!aMessages) return NS_ERROR_INVALID_ARG;
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  std::vector<nsCString> toRemove = SplitKeywords(aKeywords);
  return ForEachHeader(aMessages, [&](nsIMsgDBHdr* hdr) {
    nsCString keywords = HdrKeywords(hdr);
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    uint32_t label = 0;
    hdr->GetLabel(&label);
    for (const nsCString& word : toRemove) {
      // Labels 1 to 5 exist both as a number and as a keyword. Removing "$label3" from a message
      // whose number is 3 ('3' minus '0') also sets the number to 0, so the two forms agree. If
      // the number is another one, only the keyword goes.
      if (word.Length() == 7 && StringBeginsWith(word, nsCString("$label")) && word[6] >= '1' && word[6] <= '5' &&
          uint32_t(word[6] - '0') == label)
        mDatabase->SetLabel(key, 0);
      int32_t start = 0, length = 0;
      while (MsgFindKeyword(word, keywords, &start, &length)) {
        // Take one separating space with the word.
        uint32_t from = uint32_t(start), count = uint32_t(length);
        // Prefers the space after the word, and takes the one before it only when the word is
        // last. Removing "b" from "a b c" cuts 2 characters at position 2 and leaves "a c";
        // removing "c" from "a c" cuts 2 characters at position 1 and leaves "a". A sole word
        // leaves an empty string. The outer loop repeats until no copy is found.
        if (from + count < keywords.Length() && keywords[from + count] == ' ')
          count++;
        else if (from > 0 && keywords[from - 1] == ' ') {
          from--;
          count++;
        }
        keywords.Cut(from, count);
      }
    }
    hdr->SetStringProperty("keywords", keywords.get());
    uint32_t flags = 0;
    hdr->GetFlags(&flags);
    mDatabase->NotifyHdrChangeAll(hdr, flags, flags, nullptr);
    return NS_OK;
  });
}

// Bit 0x80 in the header's flags records that the message text is in the offline store. A key
// without a header gives false and passes on the result of the look-up, which may be a success.
NS_IMETHODIMP nsMsgDBFolder::HasMsgOffline(nsMsgKey aMsgKey, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  rv = db->GetMsgHdrForKey(aMsgKey, getter_AddRefs(hdr));
  if (NS_FAILED(rv) || !hdr) return rv;
  uint32_t flags = 0;
  hdr->GetFlags(&flags);
  *aResult = (flags & 0x80) != 0;
  return NS_OK;
}

// Base answers of the operations each folder kind gives.

NS_IMETHODIMP nsMsgDBFolder::GetMessages(nsIMsgWindow*, nsISimpleEnumerator**) { return NS_ERROR_FAILURE; }
NS_IMETHODIMP nsMsgDBFolder::UpdateFolder(nsIMsgWindow*) { return NS_OK; }
NS_IMETHODIMP nsMsgDBFolder::Delete() { return NS_OK; }
NS_IMETHODIMP nsMsgDBFolder::CreateStorageIfMissing(nsIUrlListener*) { return NS_OK; }
NS_IMETHODIMP nsMsgDBFolder::DownloadMessagesForOffline(nsIArray*, nsIMsgWindow*) { return NS_OK; }
NS_IMETHODIMP nsMsgDBFolder::DownloadAllForOffline(nsIUrlListener*, nsIMsgWindow*) { return NS_OK; }
NS_IMETHODIMP nsMsgDBFolder::CopyDataDone() { return NS_OK; }
NS_IMETHODIMP nsMsgDBFolder::GetCustomIdentity(nsIMsgIdentity** aIdentity) {
  NS_ENSURE_ARG_POINTER(aIdentity);
  *aIdentity = nullptr;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBFolder::FetchMsgPreviewText(nsMsgKey* aKeysToFetch, uint32_t, PRBool, nsIUrlListener*,
                                                 PRBool* aAsyncResults) {
  return aKeysToFetch && aAsyncResults ? NS_ERROR_NOT_IMPLEMENTED : NS_ERROR_NULL_POINTER;
}

nsresult nsMsgDBFolder::SpamFilterClassifyMessage(const char* aURI, nsIMsgWindow* aMsgWindow,
                                                  nsIJunkMailPlugin* aJunkMailPlugin) {
  NS_ENSURE_ARG_POINTER(aJunkMailPlugin);
  return aJunkMailPlugin->ClassifyMessage(aURI, aMsgWindow, nullptr);
}
nsresult nsMsgDBFolder::SpamFilterClassifyMessages(const char** aURIs, uint32_t aCount, nsIMsgWindow* aMsgWindow,
                                                   nsIJunkMailPlugin* aJunkMailPlugin) {
  NS_ENSURE_ARG_POINTER(aJunkMailPlugin);
  return aJunkMailPlugin->ClassifyMessages(aCount, aURIs, aMsgWindow, nullptr);
}

namespace {
// The first mailbox of an address header; empty when there is none.
nsCString FirstMailbox(const nsCString& aAuthor) {
  // Both lists from the parser are allocated and have to be freed on every path, so the pointers
  // start as null and the frees stand after the test. A missing parser, a parse failure or an
  // empty header all give an empty string, which callers treat as no known sender.
  nsCString first;
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  if (!parser) return first;
  char* names = nullptr;
  char* addresses = nullptr;
  PRInt32 count = 0;
  if (NS_SUCCEEDED(parser->ParseHeaderAddresses(nullptr, aAuthor.get(), &names, &addresses, &count)) &&
      count > 0 && addresses)
    first.Assign(addresses);  // the list is NUL-separated: the first entry
  NS_Free(names);
  NS_Free(addresses);
  return first;
}
}  // namespace

// Decides which new messages the junk filter should see and hands them over in one call. Server
// type, folder kind, the filter's training and the configured level are checked first, and each
// may end the method with NS_OK. Messages from known senders are scored 0 here and kept away from
// the filter. aFiltersRun becomes true only when something is really handed over.
NS_IMETHODIMP nsMsgDBFolder::CallFilterPlugins(nsIMsgWindow* aMsgWindow, PRBool* aFiltersRun) {
  NS_ENSURE_ARG_POINTER(aFiltersRun);
  *aFiltersRun = PR_FALSE;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString type;
  server->GetType(type);
  if (type.Equals("rss")) return NS_OK;
  // Trash, Sent, Drafts, Templates, Outbox, Junk, archives and the like are
  // not classified; an Inbox always is.
  if ((mFlags & 0x40700F00u) && !(mFlags & nsMsgFolderFlags::Inbox)) return NS_OK;

  nsCOMPtr<nsISpamSettings> spamSettings;
  rv = server->GetSpamSettings(getter_AddRefs(spamSettings));
  if (NS_FAILED(rv) || !spamSettings) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFilterPlugin> filterPlugin;
  rv = server->GetSpamFilterPlugin(getter_AddRefs(filterPlugin));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIJunkMailPlugin> junkPlugin = do_QueryInterface(filterPlugin);
  if (!junkPlugin) return NS_ERROR_NO_INTERFACE;
  // Until the user has classified some mail the filter has nothing to judge by, so it is not run.
  // A junk level of 0 ends the method in the same way.
  PRBool userHasClassified = PR_FALSE;
  junkPlugin->GetUserHasClassified(&userHasClassified);
  if (!userHasClassified) return NS_OK;
  int32_t level = 0;
  spamSettings->GetLevel(&level);
  if (!level) return NS_OK;

  if (!mDatabase) GetDatabase(aMsgWindow);
  if (!mDatabase) return NS_ERROR_FAILURE;
  std::vector<nsMsgKey> candidates;
  // The keys kept from an earlier closing are taken over by swapping, which empties mKeptNewKeys,
  // so the next call does not go through them again. The database's present list of new messages
  // is added to them.
  candidates.swap(mKeptNewKeys);
  uint32_t newCount = 0;
  nsMsgKey* newKeys = nullptr;
  if (NS_SUCCEEDED(mDatabase->GetNewList(&newCount, &newKeys)) && newKeys) {
    candidates.insert(candidates.end(), newKeys, newKeys + newCount);
    NS_Free(newKeys);
  }
  if (candidates.empty()) return NS_OK;

  std::vector<nsCOMPtr<nsIAbMDBDirectory>> whiteLists;
  PRBool useWhiteList = PR_FALSE;
  spamSettings->GetUseWhiteList(&useWhiteList);
  // The setting holds several address book URIs separated by spaces. Each is resolved through RDF,
  // and an entry that is not such a directory is passed over. With no usable entry the list stays
  // empty and no sender counts as known.
  if (useWhiteList) {
    nsCString uris;
    spamSettings->GetWhiteListAbURI(uris);
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    size_t start = 0;
    while (rdf && start < uris.Length()) {
      size_t end = uris.find(' ', start);
      if (end == nsCString::npos) end = uris.Length();
      if (end > start) {
        nsCOMPtr<nsIRDFResource> resource;
        rdf->GetResource(nsCString(Substring(uris, start, end - start)), getter_AddRefs(resource));
        nsCOMPtr<nsIAbMDBDirectory> directory = do_QueryInterface(resource);
        if (directory) whiteLists.push_back(directory);
      }
      start = end + 1;
    }
  }
  nsCString trustedDomains;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) {
    char* value = nullptr;
    if (NS_SUCCEEDED(prefs->GetCharPref("mail.trusteddomains", &value)) && value) trustedDomains.Assign(value);
    NS_Free(value);
  }

  std::vector<nsMsgKey> toClassify;
  for (nsMsgKey key : candidates) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    mDatabase->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    if (!hdr) continue;
    nsCString author;
    // Reading and parsing the author costs time for each message, so it is done only if there is
    // an address book or a domain list to compare with.
    if (!whiteLists.empty() || !trustedDomains.IsEmpty()) {
      nsCString raw;
      hdr->GetAuthor(getter_Copies(raw));
      // Only the first mailbox speaks for the sender: a From header naming
      // a trusted address second must not pass.
      author = FirstMailbox(raw);
    }
    // This test stands before the check for an existing score, so a message from a listed domain
    // gets 0 even if it was scored earlier. The address book test further down applies only to
    // messages without a score.
    if (!trustedDomains.IsEmpty() && !author.IsEmpty()) {
      // The domain is what follows the last '@', since the part before it may contain one in
      // quotes. An address without '@', or with nothing after it, does not match.
      const int32_t at = author.RFindChar('@');
      if (at >= 0) {
        nsCString domain(Substring(author, uint32_t(at) + 1));
        if (!domain.IsEmpty() && MsgHostDomainIsTrusted(domain, trustedDomains)) {
          mDatabase->SetStringProperty(key, "junkscore", "0");
          mDatabase->SetStringProperty(key, "junkscoreorigin", "whitelist");
          continue;
        }
      }
    }
    nsCString junkScore;
    hdr->GetStringProperty("junkscore", getter_Copies(junkScore));
    // A score that is already there, from the user or an earlier run, is left alone and the
    // message is not classified again.
    if (!junkScore.IsEmpty()) continue;
    bool known = false;
    if (!author.IsEmpty()) {
      for (const auto& directory : whiteLists) {
        nsCOMPtr<nsIAbCard> card;
        directory->CardForEmailAddress(author, getter_AddRefs(card));
        if (card) {
          known = true;
          break;
        }
      }
    }
    if (known) {
      mDatabase->SetStringProperty(key, "junkscore", "0");
      mDatabase->SetStringProperty(key, "junkscoreorigin", "whitelist");
      continue;
    }
    toClassify.push_back(key);
  }
  if (toClassify.empty()) return NS_OK;

  // The strings are all created before any pointer is taken, and the vector does not grow
  // afterwards. Adding strings one at a time could move them in memory and leave earlier entries
  // of uriPointers pointing at freed text.
  std::vector<nsCString> uris(toClassify.size());
  std::vector<const char*> uriPointers(toClassify.size());
  for (size_t i = 0; i < toClassify.size(); ++i) {
    GenerateMessageURI(toClassify[i], uris[i]);
    uriPointers[i] = uris[i].get();
  }
  *aFiltersRun = PR_TRUE;
  return SpamFilterClassifyMessages(uriPointers.data(), uint32_t(uriPointers.size()), aMsgWindow, junkPlugin);
}

// ---------------------------------------------------------------------------
// Not built yet: each answers NS_ERROR_NOT_IMPLEMENTED (those the kinds give
// answer it by design).
NS_IMETHODIMP nsMsgDBFolder::CreateSubfolder(const nsAString&, nsIMsgWindow*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBFolder::Compact(nsIUrlListener*, nsIMsgWindow*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBFolder::CompactAll(nsIUrlListener*, nsIMsgWindow*, nsISupportsArray*, PRBool, nsISupportsArray*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBFolder::EmptyTrash(nsIMsgWindow*, nsIUrlListener*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBFolder::RenameSubFolders(nsIMsgWindow*, nsIMsgFolder*) { return NS_ERROR_NOT_IMPLEMENTED; }
// Marks the folders that the server's first identity uses for sent mail, drafts and templates.
// They are found by URI through RDF, so one may be marked before it has joined the folder tree. A
// server without an identity is no error, and an empty or unusable URI skips that one folder only.
NS_IMETHODIMP nsMsgDBFolder::ApplyIdentityFolderFlags() {
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = am->GetFirstIdentityForServer(server, getter_AddRefs(identity));
  if (NS_FAILED(rv) || !identity) return rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString fcc, drafts, templates;
  identity->GetFccFolder(fcc);
  identity->GetDraftFolder(drafts);
  identity->GetStationeryFolder(templates);
  const std::pair<const nsCString*, uint32_t> special[] = {
      {&fcc, nsMsgFolderFlags::SentMail}, {&drafts, nsMsgFolderFlags::Drafts}, {&templates, nsMsgFolderFlags::Templates}};
  for (const auto& [uri, flag] : special) {
    if (uri->IsEmpty()) continue;
    nsCOMPtr<nsIRDFResource> resource;
    if (NS_FAILED(rdf->GetResource(*uri, getter_AddRefs(resource)))) continue;
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
    if (folder) folder->SetFlag(flag);
  }
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBFolder::DeleteMessages(nsIArray*, nsIMsgWindow*, PRBool, PRBool, nsIMsgCopyServiceListener*, PRBool) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBFolder::CopyMessages(nsIMsgFolder*, nsIArray*, PRBool, nsIMsgWindow*, nsIMsgCopyServiceListener*, PRBool, PRBool) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBFolder::CopyFolder(nsIMsgFolder*, PRBool, nsIMsgWindow*, nsIMsgCopyServiceListener*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBFolder::CopyFileMessage(nsILocalFile*, nsIMsgDBHdr*, PRBool, uint32_t, nsIMsgWindow*, nsIMsgCopyServiceListener*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBFolder::GetNewMessages(nsIMsgWindow*, nsIUrlListener*) { return NS_ERROR_NOT_IMPLEMENTED; }
// A folder kind with a summary overrides this. With the base answer the other methods carry on
// without a database: OnFlagChange keeps the flags in memory, GetCharset answers from mCharset and
// the pending counts are not stored. Anyone calling it must therefore be ready for a failure.
NS_IMETHODIMP nsMsgDBFolder::GetDBFolderInfoAndDB(nsIDBFolderInfo**, nsIMsgDatabase**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBFolder::NotifyCompactCompleted() { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDBFolder::SetSortOrder(int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }

// ---------------------------------------------------------------------------
// Charset and string properties.

NS_IMETHODIMP nsMsgDBFolder::GetCharset(nsACString& aCharset) {
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  // The cached charset is filled in even though the failure code is returned, so a caller that
  // ignores the code still gets the best known value.
  if (NS_FAILED(rv) || !info) {
    aCharset = mCharset;
    return rv;
  }
  char* charset = nullptr;
  rv = info->GetCharacterSet(&charset);
  if (NS_SUCCEEDED(rv) && charset) aCharset.Assign(charset);
  NS_Free(charset);
  return rv;
}

NS_IMETHODIMP nsMsgDBFolder::SetCharset(const nsACString& aCharset) {
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (info) {
    info->SetCharacterSet(nsCString(aCharset).get());
    db->Commit(1);
  }
  // The member changes only after the database was reached, so a failure leaves the cached charset
  // as it was and does not let the two drift apart. SetCharsetOverride follows the same order.
  mCharset = aCharset;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetCharsetOverride(PRBool* aOverride) {
  NS_ENSURE_ARG_POINTER(aOverride);
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (NS_SUCCEEDED(rv) && info) return info->GetCharacterSetOverride(aOverride);
  *aOverride = mCharsetOverride;
  return rv;
}

NS_IMETHODIMP nsMsgDBFolder::SetCharsetOverride(PRBool aOverride) {
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (info) {
    info->SetCharacterSetOverride(aOverride);
    db->Commit(1);
  }
  mCharsetOverride = aOverride;
  return NS_OK;
}

// The folder cache is asked first, as that does not open the summary. If it has an element, that
// element's answer is final, even when the property is missing there. Otherwise the summary is
// opened, provided its file exists.
NS_IMETHODIMP nsMsgDBFolder::GetStringProperty(const char* aPropertyName, nsACString& aValue) {
  NS_ENSURE_ARG_POINTER(aPropertyName);
  nsCOMPtr<nsILocalFile> keyFile;
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  nsresult rv = GetFolderCacheKey(getter_AddRefs(keyFile));
  if (NS_SUCCEEDED(rv)) rv = GetFolderCacheElemFromFile(keyFile, getter_AddRefs(element));
  if (NS_SUCCEEDED(rv) && element) return element->GetStringProperty(aPropertyName, aValue);
  // No cache element: only an existing summary can answer.
  PRBool exists = PR_FALSE;
  // Without this test, asking for a property could create a summary for a folder that has none
  // yet.
  if (!keyFile || NS_FAILED(keyFile->Exists(&exists)) || !exists) return NS_MSGCOMP_ERROR_NO_STRING_PROPERTY;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  rv = GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (NS_FAILED(rv) || !info) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  char* value = nullptr;
  rv = info->GetCharPtrProperty(aPropertyName, &value);
  if (NS_SUCCEEDED(rv) && value) aValue.Assign(value);
  NS_Free(value);
  return rv;
}

// Writes to both places, because GetStringProperty prefers the cache and would go on returning the
// old value if only the database were changed. A place that is not available is passed over, and
// the result is NS_OK even if neither could be written.
NS_IMETHODIMP nsMsgDBFolder::SetStringProperty(const char* aPropertyName, const nsACString& aValue) {
  NS_ENSURE_ARG_POINTER(aPropertyName);
  nsCOMPtr<nsILocalFile> keyFile;
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  if (NS_SUCCEEDED(GetFolderCacheKey(getter_AddRefs(keyFile))) &&
      NS_SUCCEEDED(GetFolderCacheElemFromFile(keyFile, getter_AddRefs(element))) && element)
    element->SetStringProperty(aPropertyName, aValue);
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (NS_SUCCEEDED(rv) && info) {
    info->SetCharPtrProperty(aPropertyName, nsCString(aValue).get());
    db->Commit(1);
  }
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Alerts.

NS_IMETHODIMP nsMsgDBFolder::GetStringWithFolderNameFromBundle(const char* aMsgName, nsAString& aResult) {
  NS_ENSURE_ARG_POINTER(aMsgName);
  aResult.Truncate();
  nsCOMPtr<nsIStringBundle> bundle = MessengerBundle();
  if (!bundle) return NS_ERROR_FAILURE;
  nsresult rv;
  nsString name;
  GetName(name);
  // The first placeholder of the message is the folder's displayed name, the second the brand
  // name. The array holds bare pointers, so name has to live until the text has been formatted.
  const PRUnichar* params[] = {name.get(), Names().brand.get()};
  PRUnichar* text = nullptr;
  rv = bundle->FormatStringFromName(NS_ConvertUTF8toUTF16(nsDependentCString(aMsgName)).get(), params, 2, &text);
  if (NS_SUCCEEDED(rv) && text) aResult = nsDependentString(text);
  NS_Free(text);
  return rv;
}

// Asks for the server password until it equals the stored one or the user gives up. aOk is the
// real answer and is false from the start. A match also tells the account manager that the user no
// longer needs to authenticate. When it ends without a match the result is a failure, even if the
// last prompt itself succeeded.
nsresult nsMsgDBFolder::PromptForCachePassword(nsIMsgIncomingServer* aServer, nsIMsgWindow* aMsgWindow, bool& aOk) {
  NS_ENSURE_ARG_POINTER(aServer);
  aOk = false;
  nsCOMPtr<nsIStringBundle> bundle = MessengerBundle();
  nsCString user, host, serverURI;
  aServer->GetRealUsername(user);
  aServer->GetRealHostName(host);
  nsresult rv = aServer->GetServerURI(serverURI);
  if (NS_FAILED(rv)) return rv;
  NS_ConvertUTF8toUTF16 userText(user), hostText(host);
  const PRUnichar* params[] = {userText.get(), hostText.get()};
  nsString title = BundleString(bundle, u"passwordTitle", u"Mail Server Password Required");
  nsString text;
  PRUnichar* formatted = nullptr;
  if (bundle && NS_SUCCEEDED(bundle->FormatStringFromName(u"passwordPrompt", params, 2, &formatted)) && formatted)
    text = nsDependentString(formatted);
  NS_Free(formatted);
  // The cache password is stored under the server URI with an "x" before it.
  nsCString storeKey("x");
  storeKey.Append(serverURI);
  // Read before asking: the prompt may store what is typed (remembered
  // passwords), and a typed guess must never become the password it is
  // checked against. Without a stored one there is nothing to unlock.
  nsCString stored;
  if (NS_FAILED(tw::passwordstore::Find(storeKey, stored)) || stored.IsEmpty()) return NS_ERROR_FAILURE;
  for (;;) {
    PRBool confirmed = PR_FALSE;
    nsCString typed;
    rv = aServer->GetPasswordWithUI(text, title, aMsgWindow, &confirmed, typed);
    // Cancelling has its own result code and is tested beside NS_FAILED. An unconfirmed dialog or
    // an empty entry counts as giving up too, which is what ends the otherwise endless loop.
    if (NS_FAILED(rv) || rv == NS_MSG_PASSWORD_PROMPT_CANCELLED || !confirmed || typed.IsEmpty()) break;
    aOk = stored == typed;
    if (!aOk) {
      // Put the real one back if the prompt saved the wrong guess.
      nsCString now;
      if (NS_FAILED(tw::passwordstore::Find(storeKey, now)) || now != stored)
        tw::passwordstore::Store(storeKey, stored);
    }
    if (aOk) {
      nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
      if (am) am->SetUserNeedsToAuthenticate(PR_FALSE);
      break;
    }
    // Clears the wrong guess on the server object so that the next round asks the user again
    // instead of reusing it.
    aServer->SetPassword(nsCString());
  }
  return aOk ? rv : NS_ERROR_FAILURE;
}

// An alert is a courtesy here: without the text or a window nothing is shown, and the result is
// NS_OK either way. Callers return their own error code after it.
NS_IMETHODIMP nsMsgDBFolder::ThrowAlertMsg(const char* aMsgName, nsIMsgWindow* aMsgWindow) {
  nsString text;
  GetStringWithFolderNameFromBundle(aMsgName, text);
  if (text.IsEmpty()) return NS_OK;
  nsCOMPtr<nsIPrompt> prompt = WindowPrompt(aMsgWindow);
  if (prompt) prompt->Alert(nullptr, text.get());
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Delete and rename on disk.

NS_IMETHODIMP nsMsgDBFolder::DeleteSubFolders(nsIArray* aFolders, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aFolders);
  uint32_t count = 0;
  aFolders->GetLength(&count);
  nsresult rv = NS_OK;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgFolder> folder;
    rv = aFolders->QueryElementAt(i, NS_GET_IID(nsIMsgFolder), getter_AddRefs(folder));
    if (NS_FAILED(rv)) return rv;
    // The result for one folder is not passed on, so a folder that cannot be deleted does not stop
    // the ones after it. Only a bad entry in the array ends the loop early.
    PropagateDelete(folder, PR_TRUE, aMsgWindow);
  }
  return rv;
}

// Finds the folder anywhere below this one and deletes it through its direct parent, which alone
// can take it off its list. With aDeleteStorage false just the object leaves the tree and no
// deletion is announced to the notification service; Rename uses that form once the files have
// their new names.
NS_IMETHODIMP nsMsgDBFolder::PropagateDelete(nsIMsgFolder* aFolder, PRBool aDeleteStorage, nsIMsgWindow* aMsgWindow) {
  nsresult rv = NS_OK;
  // A copy: the list changes when the folder goes.
  std::vector<nsCOMPtr<nsIMsgFolder>> children(mSubFolders);
  for (const auto& child : children) {
    if (child.get() == aFolder) {
      // The parent link is cut before deleting, so the folder no longer counts as part of the tree
      // while its files go. If the deletion fails it is attached again below.
      child->SetParent(nullptr);
      rv = child->RecursiveDelete(aDeleteStorage, aMsgWindow);
      if (NS_SUCCEEDED(rv)) {
        // The entry is looked up again in the live list, since deleting may have changed it and
        // positions in the copy need not match any more. The copy also keeps the child alive for
        // the notifications that follow the erase.
        for (auto it = mSubFolders.begin(); it != mSubFolders.end(); ++it)
          if (*it == child) {
            mSubFolders.erase(it);
            break;
          }
        NotifyItemRemoved(child);
        if (aDeleteStorage) {
          nsCOMPtr<nsIMsgFolderNotificationService> notifier =
              do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
          if (notifier) notifier->NotifyFolderDeleted(child);
        }
        return rv;
      }
      child->SetParent(this);  // its storage is still there
    } else {
      rv = child->PropagateDelete(aFolder, aDeleteStorage, aMsgWindow);
    }
  }
  return rv;
}

// Works from the leaves upwards: the cache entry goes first, then each subfolder, and this
// folder's own storage last through Delete. A child leaves the list only after it was deleted. At
// the first failure the child gets its parent back, the rest are left alone and this folder's
// storage stays, so nothing remains on disk below a missing parent.
NS_IMETHODIMP nsMsgDBFolder::RecursiveDelete(PRBool aDeleteStorage, nsIMsgWindow* aMsgWindow) {
  nsCOMPtr<nsILocalFile> keyFile;
  if (NS_SUCCEEDED(GetFolderCacheKey(getter_AddRefs(keyFile)))) {
    nsCOMPtr<nsIMsgFolderCache> cache;
    nsCString key;
    if (NS_SUCCEEDED(GetFolderCache(getter_AddRefs(cache))) && cache &&
        NS_SUCCEEDED(keyFile->GetPersistentDescriptor(key)))
      cache->RemoveElement(key);
  }
  nsresult rv = NS_OK;
  while (!mSubFolders.empty()) {
    nsCOMPtr<nsIMsgFolder> child = mSubFolders.front();
    child->SetParent(nullptr);
    rv = child->RecursiveDelete(aDeleteStorage, aMsgWindow);
    if (NS_FAILED(rv)) {
      child->SetParent(this);
      break;
    }
    mSubFolders.erase(mSubFolders.begin());
  }
  if (aDeleteStorage && NS_SUCCEEDED(rv)) rv = Delete();
  return rv;
}

// A null directory means the file stays where it is, which makes this a plain change of name.
nsresult nsMsgDBFolder::MoveFileTo(nsILocalFile* aFile, const nsACString& aNewLeafName) {
  return aFile->MoveToNative(nullptr, aNewLeafName);
}

nsresult nsMsgDBFolder::CheckIfFolderExists(const nsAString& aNewName, nsIMsgFolder* aParent,
                                            nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aParent);
  nsCOMPtr<nsIMsgFolder> existing;
  aParent->GetChildNamed(aNewName, getter_AddRefs(existing));
  if (!existing) return NS_OK;
  ThrowAlertMsg("folderExists", aMsgWindow);
  return NS_MSG_FOLDER_EXISTS;
}

// Makes a file object for another name in the same directory and leaves aFile unchanged. Null
// means the clone or the new name failed; FileExists treats null as absent.
static nsCOMPtr<nsILocalFile> Sibling(nsILocalFile* aFile, const nsACString& aLeaf) {
  nsCOMPtr<nsIFile> clone;
  if (NS_FAILED(aFile->Clone(getter_AddRefs(clone)))) return nullptr;
  nsCOMPtr<nsILocalFile> sibling = do_QueryInterface(clone);
  if (sibling && NS_FAILED(sibling->SetNativeLeafName(aLeaf))) return nullptr;
  return sibling;
}

static bool FileExists(nsILocalFile* aFile) {
  PRBool exists = PR_FALSE;
  return aFile && NS_SUCCEEDED(aFile->Exists(&exists)) && exists;
}

// Renames on disk first and then in the tree. All checks come before the first move, and the
// databases are closed in between. There is no renaming of the folder object itself: a new one is
// created under the new URI, takes over flags, filters and subfolders, and replaces the old one in
// the parent.
NS_IMETHODIMP nsMsgDBFolder::Rename(const nsAString& aNewName, nsIMsgWindow* aMsgWindow) {
  nsCOMPtr<nsILocalFile> oldPath;
  nsresult rv = GetFilePath(getter_AddRefs(oldPath));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> parent;
  GetParentMsgFolder(getter_AddRefs(parent));
  if (!parent) return NS_ERROR_FAILURE;
  nsCOMPtr<nsILocalFile> oldSummary;
  rv = GetSummaryFileLocation(oldPath, getter_AddRefs(oldSummary));
  if (NS_FAILED(rv)) return rv;
  const bool hasSubfolders = !mSubFolders.empty();
  if (hasSubfolders) {
    nsCOMPtr<nsILocalFile> dir;
    rv = CreateDirectoryForFolder(getter_AddRefs(dir));
    if (NS_FAILED(rv)) return rv;
  }
  nsString diskName(aNewName);
  // The name on disk can differ from the name shown, because a name the file system cannot hold is
  // hashed. Files use newLeaf, while the tree and the messages use aNewName.
  MsgHashIfNecessary(diskName);
  NS_ConvertUTF16toUTF8 newLeaf(diskName);

  nsString oldName;
  GetName(oldName);
  // The comparison ignores case, so a change of case alone, such as "work" to "Work", is refused
  // like any other existing name.
  if (FolderNamesEqual(oldName, aNewName)) {
    ThrowAlertMsg("folderExists", aMsgWindow);
    return NS_MSG_FOLDER_EXISTS;
  }
  rv = CheckIfFolderExists(aNewName, parent, aMsgWindow);
  if (NS_FAILED(rv)) return rv;

  // A rename never replaces what is already on disk.
  nsCString oldLeaf;
  oldPath->GetNativeLeafName(oldLeaf);
  nsCString summaryLeaf(newLeaf), dirLeaf(newLeaf);
  summaryLeaf.AppendLiteral(".msf");
  dirLeaf.AppendLiteral(".sbd");
  nsCOMPtr<nsILocalFile> newStore = Sibling(oldPath, newLeaf), newSummary = Sibling(oldPath, summaryLeaf),
                         newDir = Sibling(oldPath, dirLeaf);
  if (!newStore || !newSummary || !newDir) return NS_ERROR_FAILURE;
  if (FileExists(newStore) || FileExists(newSummary) || FileExists(newDir)) {
    ThrowAlertMsg("folderExists", aMsgWindow);
    return NS_MSG_FOLDER_EXISTS;
  }

  // Open summaries have to be closed before their files move, in the subfolders as well, because
  // their directory is moved with them.
  ForceDBClosed();
  const bool isVirtual = (mFlags & nsMsgFolderFlags::Virtual) != 0;
  nsCString oldSummaryLeaf(oldLeaf), oldDirLeaf(oldLeaf);
  oldSummaryLeaf.AppendLiteral(".msf");
  oldDirLeaf.AppendLiteral(".sbd");
  nsCOMPtr<nsILocalFile> oldDir = Sibling(oldPath, oldDirLeaf);
  // Each step that moved something is undone when a later one fails, so
  // the store, its summary and its subfolders always stay together.
  bool storeMoved = false, summaryMoved = false;
  // Undoes the finished moves in reverse order. File objects are built afresh from oldPath, which
  // still names the old location, since the objects used for the moves may have changed. The
  // subfolder directory needs no undo: it is moved last, and if that fails it has not moved.
  auto rollBack = [&]() {
    if (summaryMoved) MoveFileTo(Sibling(oldPath, summaryLeaf), oldSummaryLeaf);
    if (storeMoved) MoveFileTo(Sibling(oldPath, newLeaf), oldLeaf);
  };
  // A virtual folder has no message store, only a summary. An ordinary folder whose store does not
  // exist yet skips this step too, and just the remaining files are renamed.
  if (!isVirtual && FileExists(oldPath)) {
    rv = MoveFileTo(Sibling(oldPath, oldLeaf), newLeaf);
    if (NS_FAILED(rv)) {
      ThrowAlertMsg("folderRenameFailed", aMsgWindow);
      return rv;
    }
    storeMoved = true;
  }
  if (FileExists(oldSummary)) {
    rv = MoveFileTo(oldSummary, summaryLeaf);
    if (NS_FAILED(rv)) {
      rollBack();
      ThrowAlertMsg("folderRenameFailed", aMsgWindow);
      return rv;
    }
    summaryMoved = true;
  }
  if (hasSubfolders && FileExists(oldDir)) {
    rv = MoveFileTo(oldDir, dirLeaf);
    if (NS_FAILED(rv)) {
      rollBack();
      ThrowAlertMsg("folderRenameFailed", aMsgWindow);
      return rv;
    }
  }

  nsCOMPtr<nsIMsgFolder> newFolder;
  // This runs after the moves, so the new folder object finds its files already in place. From
  // here on a failure returns without moving the files back.
  rv = parent->AddSubfolder(aNewName, getter_AddRefs(newFolder));
  if (NS_FAILED(rv) || !newFolder) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  newFolder->SetPrettyName(aNewName);
  newFolder->SetFlags(mFlags);
  PRBool filtersChanged = PR_FALSE;
  // Filters that file into the old folder are pointed at the new URI. This has to happen while
  // this object still has its old URI, and the user is told only if a filter was really changed.
  MatchOrChangeFilterDestination(newFolder, PR_TRUE, &filtersChanged);
  if (filtersChanged) AlertFilterChanged(aMsgWindow);
  if (hasSubfolders) newFolder->RenameSubFolders(aMsgWindow, this);
  SetParent(nullptr);
  // Storage deletion is off, as the files now belong to the new folder. Announcing the new folder
  // after the old one is gone means that listeners do not see both at once.
  parent->PropagateDelete(this, PR_FALSE, aMsgWindow);
  parent->NotifyItemAdded(newFolder);
  nsCOMPtr<nsIAtom> renamed = dont_AddRef(NS_NewAtom("RenameCompleted"));
  newFolder->NotifyFolderEvent(renamed);
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Offline store.

NS_IMETHODIMP nsMsgDBFolder::ShouldStoreMsgOffline(nsMsgKey aMsgKey, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  // Only a folder marked for offline use stores messages. For such a folder the database must
  // already be open, otherwise the call fails; an unknown key is simply answered with false.
  if (!(mFlags & nsMsgFolderFlags::Offline)) return NS_OK;
  if (!mDatabase) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  mDatabase->GetMsgHdrForKey(aMsgKey, getter_AddRefs(hdr));
  if (!hdr) return NS_OK;
  uint32_t flags = 0;
  hdr->GetFlags(&flags);
  // An offline copy is already there: the answer stays as it was.
  if (flags & 0x80) return NS_OK;
  *aResult = OverOfflineSizeLimit(hdr) ? PR_FALSE : PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetOfflineStoreOutputStream(nsIOutputStream** aStream) {
  NS_ENSURE_ARG_POINTER(aStream);
  *aStream = nullptr;
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFileOutputStream> stream = do_CreateInstance(NS_LOCALFILEOUTPUTSTREAM_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = stream->Init(path, 0x02 | 0x08, 0600, 0);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(stream);
  // Moves to the end of the store, so that what is written follows the messages already in the
  // file.
  if (seekable) seekable->Seek(nsISeekableStream::NS_SEEK_END, 0);
  nsCOMPtr<nsIOutputStream> out = do_QueryInterface(stream);
  out.forget(aStream);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetOfflineStoreInputStream(nsIInputStream** aStream) {
  NS_ENSURE_ARG_POINTER(aStream);
  *aStream = nullptr;
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFileInputStream> stream = do_CreateInstance(NS_LOCALFILEINPUTSTREAM_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = stream->Init(path, -1, -1, 0);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIInputStream> in = do_QueryInterface(stream);
  in.forget(aStream);
  return NS_OK;
}

// Opens the store at the message and checks that a message really begins there before handing out
// the stream. Offset and size come from the header and are already set when the check fails, so
// callers must go by the result code.
NS_IMETHODIMP nsMsgDBFolder::GetOfflineFileStream(nsMsgKey aMsgKey, uint32_t* aOffset, uint32_t* aSize,
                                                  nsIInputStream** aStream) {
  NS_ENSURE_ARG_POINTER(aOffset);
  NS_ENSURE_ARG_POINTER(aSize);
  NS_ENSURE_ARG_POINTER(aStream);
  *aStream = nullptr;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIInputStream> in;
  rv = GetOfflineStoreInputStream(getter_AddRefs(in));
  if (NS_FAILED(rv)) {
    // If the store cannot be opened, the header's claim of an offline copy is withdrawn. Otherwise
    // each attempt would end here again instead of fetching the message.
    db->MarkOffline(aMsgKey, PR_FALSE, nullptr);
    return rv;
  }
  nsCOMPtr<nsIMsgDBHdr> hdr;
  rv = db->GetMsgHdrForKey(aMsgKey, getter_AddRefs(hdr));
  if (NS_FAILED(rv) || !hdr) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  hdr->GetMessageOffset(aOffset);
  hdr->GetOfflineMessageSize(aSize);
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(in);
  char start[10];
  uint32_t got = 0;
  if (seekable && NS_SUCCEEDED(seekable->Seek(nsISeekableStream::NS_SEEK_SET, int64_t(*aOffset))))
    in->Read(start, sizeof start, &got);
  // All ten bytes must have been read, and they must begin with "From ", or with "FCC" in a drafts
  // folder. A store that was cut short, or an offset that no longer fits after the file was
  // rewritten, is recognised in this way.
  bool valid = got == sizeof start && (!strncmp(start, "From ", 5) ||
                                       ((mFlags & nsMsgFolderFlags::Drafts) && !strncmp(start, "FCC", 3)));
  if (!valid) {
    // Not a stored message: fetch it again next time.
    db->MarkOffline(aMsgKey, PR_FALSE, nullptr);
    return NS_ERROR_FAILURE;
  }
  // The check has used up the first ten bytes, so the position is set back to the start of the
  // message. seekable cannot be null at this point, since got reaches ten only after a successful
  // seek.
  seekable->Seek(nsISeekableStream::NS_SEEK_SET, int64_t(*aOffset));
  in.forget(aStream);
  return NS_OK;
}

// Nothing to copy is a success, tested before the pointers, so null streams are accepted with a
// length of 0 or less.
NS_IMETHODIMP nsMsgDBFolder::CopyDataToOutputStreamForAppend(nsIInputStream* aIStream, int32_t aLength,
                                                             nsIOutputStream* aOutputStream) {
  if (aLength <= 0) return NS_OK;
  NS_ENSURE_ARG_POINTER(aIStream);
  NS_ENSURE_ARG_POINTER(aOutputStream);
  uint32_t written = 0;
  return aOutputStream->WriteFrom(aIStream, uint32_t(aLength), &written);
}

// ---------------------------------------------------------------------------
// Plain text of a message start (the preview).

namespace {
// However the message looks, no more than this is read for its headers.
const uint32_t kMaxPreviewHeaderBytes = 64 * 1024;
// Nested multiparts followed to their first part.
const int kMaxPreviewPartDepth = 4;

// Walks through a text line by line. It refers to the data and does not copy it, so the string
// must outlive the reader and stay unchanged. The position is kept between calls, and that is how
// ReadHeaders can leave the reader right at the body for the code that follows.
class LineReader {
 public:
  explicit LineReader(const nsCString& aData) : mData(aData) {}
  bool AtEnd() const { return mPos >= mData.Length(); }
  size_t Pos() const { return mPos; }
  // A line without its CR, LF or CRLF.
  bool Next(nsCString& aLine) {
    if (AtEnd()) return false;
    size_t end = mPos;
    while (end < mData.Length() && mData[end] != '\r' && mData[end] != '\n') end++;
    aLine.Assign(mData.BeginReading() + mPos, end - mPos);
    // CRLF is taken as one line end, a lone CR or LF as one each. "a\r\n\r\nb" gives "a", an empty
    // line and "b". A line end at the very end of the text does not produce a further empty line.
    if (end < mData.Length() && mData[end] == '\r') {
      end++;
      if (end < mData.Length() && mData[end] == '\n') end++;
    } else if (end < mData.Length() && mData[end] == '\n') {
      end++;
    }
    mPos = end;
    return true;
  }

 private:
  const nsCString& mData;
  size_t mPos = 0;
};

struct PartHeaders {
  nsCString contentType;  // the unfolded value
  nsCString encoding;     // lower-case
  bool complete = false;  // a blank line ended them
};

// Reads a header block, unfolding continuation lines, within the limit.
PartHeaders ReadHeaders(LineReader& aReader) {
  // Stops behind the blank line that ends the headers, and only then is complete true. If the data
  // runs out or the size limit is passed, the block is unfinished and callers treat the message as
  // having no body to show.
  PartHeaders result;
  nsCString line, current;
  size_t start = aReader.Pos();
  auto finish = [&]() {
    if (current.IsEmpty()) return;
    // The numbers are the lengths of the two prefixes with their colon. Requiring more than that
    // skips a header with no value. finish runs when a new header begins, at the blank line and at
    // the end of the data, so the last header is not lost. If a header is repeated, the last one
    // counts.
    if (current.Length() > 13 && !strncasecmp(current.get(), "content-type:", 13))
      result.contentType.Assign(Substring(current, 13));
    else if (current.Length() > 26 && !strncasecmp(current.get(), "content-transfer-encoding:", 26)) {
      nsCString value(Substring(current, 26));
      value.Trim(" \t");
      ToLowerCase(value);
      result.encoding = value;
    }
    current.Truncate();
  };
  while (aReader.Next(line)) {
    if (aReader.Pos() - start > kMaxPreviewHeaderBytes) return result;  // no end in sight
    if (line.IsEmpty()) {
      finish();
      result.complete = true;
      return result;
    }
    // A line that begins with a space or tab continues the header before it. This is how a
    // boundary on its own line still ends up in the Content-Type value. Such a line with no header
    // before it is treated as a header of its own.
    if ((line[0] == ' ' || line[0] == '\t') && !current.IsEmpty()) {
      current.Append(' ');
      current.Append(line);
    } else {
      finish();
      current = line;
    }
  }
  finish();
  return result;
}

nsCString HeaderParam(nsIMIMEHeaderParam* aParser, const nsCString& aValue, const char* aName) {
  nsCString result;
  char* value = nullptr;
  if (aParser && NS_SUCCEEDED(aParser->GetParameterInternal(aValue.get(), aName, nullptr, nullptr, &value)) &&
      value)
    result.Assign(value);
  NS_Free(value);
  return result;
}

// aWhat must be given in lower case, because only the text is folded.
bool ContainsIgnoreCase(const nsCString& aText, const char* aWhat) {
  nsCString lower(aText);
  ToLowerCase(lower);
  return lower.Find(aWhat) >= 0;
}

// Cuts at the last whole UTF-8 character within aMax bytes.
void TruncateUTF8(nsCString& aText, uint32_t aMax) {
  if (aText.Length() <= aMax) return;
  size_t cut = aMax;
  while (cut > 0 && (uint8_t(aText[cut]) & 0xC0) == 0x80) cut--;
  aText.SetLength(cut);
}
}  // namespace

// Turns the start of a message into short plain text in fixed stages: read a bounded amount,
// follow the first part through nested multiparts, undo the transfer encoding, convert to Unicode,
// strip HTML, drop quotes and cut to length. Each stage needs the one before it. A message that
// cannot be followed gives empty text and NS_OK, so an empty preview is not an error.
NS_IMETHODIMP nsMsgDBFolder::GetMsgTextFromStream(nsIInputStream* aStream, const nsACString& aCharset,
                                                  uint32_t aBytesToRead, uint32_t aMaxOutputLen,
                                                  PRBool aCompressQuotes, PRBool aStripHTMLTags,
                                                  nsACString& aContentType, nsACString& aMsgText) {
  NS_ENSURE_ARG_POINTER(aStream);
  aMsgText.Truncate();
  aContentType.Truncate();
  // Bounded whatever the input: the headers of a few nested parts and the
  // bytes asked for.
  const uint64_t limit = uint64_t(kMaxPreviewHeaderBytes) * (kMaxPreviewPartDepth + 1) + 2 * uint64_t(aBytesToRead);
  nsCString data;
  char buffer[4096];
  // The length is tested before each read, so at most one buffer is read beyond the limit. With
  // 2048 bytes asked for, the limit is 65536 * 5 + 4096 = 331776, or 81 full buffers.
  while (data.Length() < limit) {
    uint32_t got = 0;
    if (NS_FAILED(aStream->Read(buffer, sizeof buffer, &got)) || got == 0) break;
    data.Append(buffer, got);
  }
  nsCOMPtr<nsIMIMEHeaderParam> params = do_GetService(NS_MIMEHEADERPARAM_CONTRACTID);
  LineReader reader(data);
  PartHeaders headers = ReadHeaders(reader);
  if (!headers.complete) return NS_OK;  // no body to show
  nsCString charset(aCharset), separator;
  // Each round takes the charset of the present part and, for a multipart, goes on to its first
  // inner part. For mixed holding alternative holding plain text, two rounds descend and the third
  // leaves the loop at the text. After four descents the loop ends with whatever part was reached.
  for (int depth = 0; depth < kMaxPreviewPartDepth; depth++) {
    nsCString partCharset = HeaderParam(params, headers.contentType, "charset");
    if (!partCharset.IsEmpty()) charset = partCharset;
    if (!ContainsIgnoreCase(headers.contentType, "multipart/")) break;
    // The boundary from the unfolded header, wherever it stands.
    nsCString boundary = HeaderParam(params, headers.contentType, "boundary");
    if (boundary.IsEmpty() || boundary.Length() > 998) return NS_OK;
    separator.Assign("--");
    separator.Append(boundary);
    nsCString line;
    bool found = false;
    // Skips the text before the first boundary line. separator keeps the innermost boundary, which
    // is the one that ends the chosen part.
    while (reader.Next(line)) {
      if (line.Equals(separator)) {
        found = true;
        break;
      }
    }
    if (!found) return NS_OK;
    headers = ReadHeaders(reader);
    if (!headers.complete) return NS_OK;
  }
  const bool isHtml = ContainsIgnoreCase(headers.contentType, "text/html");
  const bool isBase64 = headers.encoding.EqualsLiteral("base64");
  const bool isQP = headers.encoding.EqualsLiteral("quoted-printable");
  aContentType.Assign(isHtml ? "text/html" : "text/plain");

  nsCString body, line;
  nsCString closing(separator);
  closing.AppendLiteral("--");
  bool cut = false;
  while (reader.Next(line)) {
    // A message without parts has an empty separator, and the test for that keeps its blank lines
    // from being taken for the end of the part.
    if (!separator.IsEmpty() && (line.Equals(separator) || line.Equals(closing))) break;
    body.Append(line);
    // Base64 lines are joined without line ends, since their breaks mean nothing. For other
    // encodings the break is part of the text and is put back as a single LF.
    if (!isBase64) body.Append('\n');
    if (body.Length() > aBytesToRead) {
      cut = true;
      break;
    }
  }
  if (isBase64) {
    nsCString clean;
    for (char c : body)
      if (c != ' ' && c != '\t') clean.Append(c);
    // Base64 decodes in groups of four characters, and cutting at the byte limit can leave an
    // incomplete group that would spoil the whole decoding. For instance 2050 characters are
    // shortened to 2048.
    if (cut || clean.Length() % 4) clean.SetLength(clean.Length() - clean.Length() % 4);
    nsCString decoded;
    if (NS_FAILED(NS_Base64Decode(clean, decoded))) decoded.Truncate();
    body.Truncate();
    // The line reader has turned line ends into LF only for the encoded text. Breaks inside the
    // decoded text are brought to the same form here, because the quote handling below splits at
    // LF.
    for (size_t i = 0; i < decoded.Length(); i++) {
      if (decoded[i] == '\r') {
        body.Append('\n');
        if (i + 1 < decoded.Length() && decoded[i + 1] == '\n') i++;
      } else {
        body.Append(decoded[i]);
      }
    }
  } else if (isQP) {
    // The decoder works in place on a text that ends in NUL, so it gets a copy with that byte
    // added. The result is read back up to the first NUL.
    std::vector<unsigned char> bytes(body.BeginReading(), body.BeginReading() + body.Length());
    bytes.push_back(0);
    MsgStripQuotedPrintable(bytes.data());
    body.Assign(reinterpret_cast<const char*>(bytes.data()));
  }

  nsString text;
  if (charset.IsEmpty() || NS_FAILED(ConvertToUnicode(charset.get(), body, text))) {
    // An unknown or wrong label: UTF-8 when the bytes are, else Latin-1.
    if (MsgIsUTF8(body))
      text = NS_ConvertUTF8toUTF16(body);
    else
      ConvertToUnicode("ISO-8859-1", body, text);
  }
  // If the parser or the sink is missing, or parsing fails, the text keeps its markup. plain is
  // used only after a successful parse, so a half-finished result is not shown.
  if (isHtml && aStripHTMLTags) {
    nsString plain;
    nsCOMPtr<nsIParser> parser = do_CreateInstance(NS_PARSER_CID);
    nsCOMPtr<nsIContentSink> sink = do_CreateInstance(NS_PLAINTEXTSINK_CONTRACTID);
    nsCOMPtr<nsIHTMLToTextSink> textSink = do_QueryInterface(sink);
    if (parser && textSink && NS_SUCCEEDED(textSink->Initialize(&plain, 7176, 80))) {
      parser->SetContentSink(sink);
      if (NS_SUCCEEDED(parser->Parse(text, nullptr, nsCString("text/html"), PR_TRUE))) text = plain;
    }
  }
  nsCString utf8 = NS_ConvertUTF16toUTF8(text);
  if (aCompressQuotes) {
    // Quoted lines go, and the "... wrote:" line before them; " ... "
    // stands where they were.
    std::vector<nsCString> lines;
    size_t start = 0;
    // Running up to and including the length gives one piece more than there are line ends, the
    // last perhaps empty. Joining the pieces with LF between them therefore restores a text
    // without quotes exactly.
    while (start <= utf8.Length()) {
      size_t end = utf8.find('\n', start);
      if (end == nsCString::npos) end = utf8.Length();
      lines.emplace_back(nsCString(utf8, start, end - start));
      start = end + 1;
    }
    nsCString kept;
    bool dropped = false;
    for (size_t i = 0; i < lines.size(); i++) {
      const nsCString& l = lines[i];
      bool quoted = !l.IsEmpty() && l[0] == '>';
      bool intro = !l.IsEmpty() && l[l.Length() - 1] == ':' && i + 1 < lines.size() && !lines[i + 1].IsEmpty() &&
                   lines[i + 1][0] == '>';
      if (quoted || intro) {
        dropped = true;
        continue;
      }
      // The marker waits for the next line with content, so blank lines after a quote do not use
      // it up, and a quote at the very end leaves none. "Hi", "Bob wrote:", "> a", "Yes" becomes
      // "Hi", a line end and " ... Yes".
      if (dropped && !l.IsEmpty()) {
        kept.AppendLiteral(" ... ");
        dropped = false;
      }
      kept.Append(l);
      if (i + 1 < lines.size()) kept.Append('\n');  // the last piece had no line end
    }
    utf8 = kept;
  }
  TruncateUTF8(utf8, aMaxOutputLen);
  aMsgText = utf8;
  return NS_OK;
}

// Reads about 2048 body bytes, keeps up to 255 bytes of text and stores them in the header's
// "preview" property. Whitespace is compressed after the cut, so the stored preview can be shorter
// than that. The message's stored charset serves as the first guess, and a charset named in the
// message itself takes its place.
nsresult nsMsgDBFolder::GetMsgPreviewTextFromStream(nsIMsgDBHdr* aMsgHdr, nsIInputStream* aStream) {
  NS_ENSURE_ARG_POINTER(aMsgHdr);
  char* charset = nullptr;
  nsCString msgCharset;
  if (NS_SUCCEEDED(aMsgHdr->GetStringProperty("charset", &charset)) && charset) msgCharset.Assign(charset);
  NS_Free(charset);
  nsCString contentType, text;
  nsresult rv = GetMsgTextFromStream(aStream, msgCharset, 2048, 255, PR_TRUE, PR_TRUE, contentType, text);
  if (NS_FAILED(rv)) return rv;
  nsCString compressed;
  MsgCompressWhitespace(text, compressed);
  return aMsgHdr->SetStringProperty("preview", compressed.get());
}

// ---------------------------------------------------------------------------
// Automatic compaction check.

namespace {
int64_t sLastCompactCheck = 0;  // wall microseconds; 0 before the first
// One hour in microseconds, 3,600,000,000, which does not fit in 32 bits; hence the widening
// before the multiplication.
const int64_t kCompactCheckInterval = int64_t(3600) * 1000000;
}  // namespace

// Adds to the vector and does not clear it, so callers pass an empty one. An entry that is not a
// server is left out, and the rest are still returned.
nsresult nsMsgDBFolder::GetAllServers(std::vector<nsCOMPtr<nsIMsgIncomingServer>>& aServers) {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIArray> servers;
  rv = am->GetAllServers(getter_AddRefs(servers));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  if (servers) servers->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_SUCCEEDED(servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server))) && server)
      aServers.push_back(server);
  }
  return NS_OK;
}

// Adds up the bytes wasted by deleted messages over all accounts and starts a compaction once they
// pass the user's limit, after asking if so configured. It is an optional service, so missing
// preferences, servers or a window end it with NS_OK.
nsresult nsMsgDBFolder::AutoCompact(nsIMsgWindow* aWindow) {
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return NS_OK;
  PRBool prompt = PR_FALSE;
  if (NS_FAILED(prefs->GetBoolPref("mail.prompt_purge_threshhold", &prompt)) || !prompt) return NS_OK;
  const int64_t now = TW_Now();
  if (sLastCompactCheck && now - sLastCompactCheck <= kCompactCheckInterval) return NS_OK;
  // The time is noted before the work is done, so a refusal by the user or an early return also
  // counts, and the question does not come back within the hour.
  sLastCompactCheck = now;

  std::vector<nsCOMPtr<nsIMsgIncomingServer>> servers;
  if (NS_FAILED(GetAllServers(servers))) return NS_OK;
  nsCOMPtr<nsISupportsArray> localFolders = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  nsCOMPtr<nsISupportsArray> offlineFolders = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  if (!localFolders || !offlineFolders) return NS_OK;
  // 64-bit sums: many large folders pass 4 GB together.
  uint64_t localBytes = 0, offlineBytes = 0;
  for (const auto& server : servers) {
    nsCOMPtr<nsIMsgFolder> rootFolder;
    if (NS_FAILED(server->GetRootMsgFolder(getter_AddRefs(rootFolder))) || !rootFolder) continue;
    nsCOMPtr<nsISupportsArray> descendants = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
    if (!descendants) continue;
    rootFolder->ListDescendants(descendants);
    int32_t level = 0;
    server->GetOfflineSupportLevel(&level);
    uint32_t count = 0;
    descendants->Count(&count);
    for (uint32_t i = 0; i < count; i++) {
      nsCOMPtr<nsIMsgFolder> folder;
      descendants->QueryElementAt(i, NS_GET_IID(nsIMsgFolder), getter_AddRefs(folder));
      if (!folder) continue;
      uint32_t expunged = 0, flags = 0;
      folder->GetExpungedBytes(&expunged);
      if (!expunged) continue;
      // The server's offline level decides where the waste lies. Below 1 the folder's own store is
      // compacted. From 1 upwards only folders marked Offline count, since others have no local
      // copy to shrink.
      if (level < 1) {
        localFolders->AppendElement(folder);
        localBytes += expunged;
      } else {
        folder->GetFlags(&flags);
        if (!(flags & nsMsgFolderFlags::Offline)) continue;
        offlineFolders->AppendElement(folder);
        offlineBytes += expunged;
      }
    }
  }
  int32_t thresholdKB = 0;
  prefs->GetIntPref("mail.purge_threshhold", &thresholdKB);
  // The limit is in kilobytes and must be exceeded, not just reached: 100 KB is 102400, so 60000
  // plus 42400 bytes is not enough and one byte more is. Without a limit in the preferences the
  // value stays 0 and any waste is enough.
  if (int64_t(thresholdKB) * 1024 >= int64_t(localBytes + offlineBytes)) return NS_OK;

  PRBool ask = PR_TRUE;
  prefs->GetBoolPref("mail.purge.ask", &ask);
  if (ask) {
    nsCOMPtr<nsIStringBundle> bundle = MessengerBundle();
    nsString title = BundleString(bundle, u"autoCompactAllFoldersTitle", u"");
    nsString text = BundleString(bundle, u"autoCompactAllFolders", u"");
    nsString check = BundleString(bundle, u"autoCompactAllFoldersCheckbox", u"");
    nsCOMPtr<nsIPrompt> dialog = WindowPrompt(aWindow);
    if (!dialog) return NS_OK;
    PRBool checked = PR_FALSE;
    // Starts at 1 so that an answer the dialog did not set counts as no; only button 0 goes ahead.
    // The checkbox is stored only together with a yes, so a refusal cannot switch the question
    // off.
    int32_t button = 1;
    rv = dialog->ConfirmEx(title.get(), text.get(), 1027, nullptr, nullptr, nullptr, check.get(), &checked, &button);
    if (NS_FAILED(rv) || button != 0) return NS_OK;
    if (checked) prefs->SetBoolPref("mail.purge.ask", PR_FALSE);
  }
  nsCOMPtr<nsIAtom> aboutToCompact = dont_AddRef(NS_NewAtom("AboutToCompact"));
  NotifyFolderEvent(aboutToCompact);
  // Local folders are compacted through the first of them, which is given the complete list and,
  // if there are any, the offline folders to do as well. Offline stores are started directly only
  // when there is nothing local, so that they are not compacted twice.
  if (localBytes > 0) {
    nsCOMPtr<nsIMsgFolder> first;
    localFolders->QueryElementAt(0, NS_GET_IID(nsIMsgFolder), getter_AddRefs(first));
    if (first)
      return first->CompactAll(nullptr, aWindow, localFolders, offlineBytes > 0,
                               offlineBytes > 0 ? offlineFolders.get() : nullptr);
  } else if (offlineBytes > 0) {
    return CompactAllOfflineStores(aWindow, offlineFolders);
  }
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Sort keys.

namespace {
nsICollation* FolderCollation() {
  // Built once, on first use, for the application's locale. If that fails the null is kept too,
  // and sort keys are then unavailable for the rest of the session.
  static nsCOMPtr<nsICollation> sCollation = [] {
    nsCOMPtr<nsICollation> collation;
    nsCOMPtr<nsILocaleService> locales = do_GetService(NS_LOCALESERVICE_CONTRACTID);
    nsCOMPtr<nsILocale> locale;
    if (locales) locales->GetApplicationLocale(getter_AddRefs(locale));
    nsCOMPtr<nsICollationFactory> factory = do_CreateInstance(NS_COLLATIONFACTORY_CONTRACTID);
    if (factory) factory->CreateCollation(locale, getter_AddRefs(collation));
    return collation;
  }();
  return sCollation;
}
}  // namespace

// The key is made from the sort order followed by the name, so special folders come first and the
// others are in alphabetical order. An Inbox gives "0Inbox" and an ordinary folder "8Archive". The
// collation ignores case and allocates the key, which the caller frees.
NS_IMETHODIMP nsMsgDBFolder::GetSortKey(uint32_t* aLength, uint8_t** aKey) {
  NS_ENSURE_ARG_POINTER(aLength);
  NS_ENSURE_ARG_POINTER(aKey);
  int32_t order = 8;
  GetSortOrder(&order);
  nsString text;
  text.AppendInt(order);
  nsString name;
  GetName(name);
  text.Append(name);
  nsICollation* collation = FolderCollation();
  if (!collation) return NS_ERROR_NULL_POINTER;
  return collation->AllocateRawSortKey(nsICollation::kCollationCaseInSensitive, text, aKey, aLength);
}

NS_IMETHODIMP nsMsgDBFolder::CompareSortKeys(nsIMsgFolder* aMsgFolder, int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aMsgFolder);
  NS_ENSURE_ARG_POINTER(aResult);
  uint8_t* mine = nullptr;
  uint8_t* theirs = nullptr;
  uint32_t mineLength = 0, theirsLength = 0;
  nsresult rv = GetSortKey(&mineLength, &mine);
  if (NS_SUCCEEDED(rv)) rv = aMsgFolder->GetSortKey(&theirsLength, &theirs);
  // The collation cannot be null here, because GetSortKey has already succeeded with the same
  // object. Both keys start as null and are freed after the comparison whether it was reached or
  // not.
  if (NS_SUCCEEDED(rv)) rv = FolderCollation()->CompareRawSortKey(mine, mineLength, theirs, theirsLength, aResult);
  NS_Free(mine);
  NS_Free(theirs);
  return rv;
}

// ---------------------------------------------------------------------------
// Filter prompts.

NS_IMETHODIMP nsMsgDBFolder::ConfirmFolderDeletionForFilter(nsIMsgWindow* aMsgWindow, PRBool* aConfirmed) {
  // The answer is set to no before anything can fail, and without a window to ask in the call
  // fails. A deletion is therefore not confirmed by accident.
  NS_ENSURE_ARG_POINTER(aConfirmed);
  *aConfirmed = PR_FALSE;
  nsString text;
  nsresult rv = GetStringWithFolderNameFromBundle("confirmFolderDeletionForFilter", text);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPrompt> dialog = WindowPrompt(aMsgWindow);
  if (!dialog) return NS_ERROR_FAILURE;
  return dialog->Confirm(nullptr, text.get(), aConfirmed);
}

// Tells the user that filters were changed, with a box for not being told again. The state of the
// box goes straight into the preference that suppresses the next warning. Without a window nothing
// is shown and the preference stays as it is.
NS_IMETHODIMP nsMsgDBFolder::AlertFilterChanged(nsIMsgWindow* aMsgWindow) {
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRBool warned = PR_FALSE;
  prefs->GetBoolPref("mail.warn_filter_changed", &warned);
  if (warned) return NS_OK;
  nsCOMPtr<nsIPrompt> dialog = WindowPrompt(aMsgWindow);
  if (!dialog) return NS_OK;
  nsCOMPtr<nsIStringBundle> bundle = MessengerBundle();
  nsString text = BundleString(bundle, u"alertFilterChanged", u"");
  nsString check = BundleString(bundle, u"alertFilterCheckbox", u"");
  PRBool checked = PR_FALSE;
  rv = dialog->AlertCheck(nullptr, text.get(), check.get(), &checked);
  if (NS_FAILED(rv)) return rv;
  return prefs->SetBoolPref("mail.warn_filter_changed", checked);
}

// ---------------------------------------------------------------------------
// Filters, transfer info, retention and download settings.

NS_IMETHODIMP nsMsgDBFolder::MatchOrChangeFilterDestination(nsIMsgFolder* aNewFolder, PRBool aCaseInsensitive,
                                                            PRBool* aFound) {
  // Goes through the filters of all servers, because a filter of one account may file into a
  // folder of another. With a null aNewFolder the new URI stays empty and the call only asks
  // whether any filter points here. A server without usable filters is skipped, while a failure to
  // save ends the walk.
  NS_ENSURE_ARG_POINTER(aFound);
  *aFound = PR_FALSE;
  nsCString oldUri, newUri;
  nsresult rv = GetURI(oldUri);
  if (NS_FAILED(rv)) return rv;
  if (aNewFolder) aNewFolder->GetURI(newUri);
  std::vector<nsCOMPtr<nsIMsgIncomingServer>> servers;
  rv = GetAllServers(servers);
  if (NS_FAILED(rv)) return rv;
  for (const auto& server : servers) {
    PRBool canHaveFilters = PR_FALSE;
    if (NS_FAILED(server->GetCanHaveFilters(&canHaveFilters)) || !canHaveFilters) continue;
    nsCOMPtr<nsIMsgFilterList> filterList;
    if (NS_FAILED(server->GetFilterList(nullptr, getter_AddRefs(filterList))) || !filterList) continue;
    PRBool found = PR_FALSE;
    if (NS_FAILED(filterList->MatchOrChangeFilterTarget(oldUri, newUri, aCaseInsensitive, &found)) || !found)
      continue;
    *aFound = PR_TRUE;
    // Only a changed target is saved: a mere match (a delete asking whether
    // filters point here) leaves the rules file alone.
    if (!newUri.IsEmpty()) {
      rv = filterList->SaveToDefaultFile();
      if (NS_FAILED(rv)) return rv;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::GetFilterList(nsIMsgWindow* aMsgWindow, nsIMsgFilterList** aResult) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  return NS_FAILED(rv) ? rv : server->GetFilterList(aMsgWindow, aResult);
}

NS_IMETHODIMP nsMsgDBFolder::SetFilterList(nsIMsgFilterList* aFilterList) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  return NS_FAILED(rv) ? rv : server->SetFilterList(aFilterList);
}

// Hands out a copy of the folder's database properties, which the caller can keep while the
// summary is rebuilt and then give to SetDBTransferInfo.
NS_IMETHODIMP nsMsgDBFolder::GetDBTransferInfo(nsIDBFolderInfo** aTransferInfo) {
  NS_ENSURE_ARG_POINTER(aTransferInfo);
  *aTransferInfo = nullptr;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (NS_FAILED(rv) || !info) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return info->GetPropertyCopy(aTransferInfo);
}

NS_IMETHODIMP nsMsgDBFolder::SetDBTransferInfo(nsIDBFolderInfo* aTransferInfo) {
  NS_ENSURE_ARG_POINTER(aTransferInfo);
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
  if (NS_FAILED(rv) || !info || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // The properties go back in before the summary is marked valid, so that a valid summary has its
  // settings too.
  info->InitFromPropertyCopy(aTransferInfo);
  return db->SetSummaryValid(PR_TRUE);
}

// Looked up once and then kept. The folder's own settings are read from the database, and if they
// say to use the server's defaults, the server's object takes their place in the cache.
// SetRetentionSettings replaces the kept object. A failure means that neither source had any
// settings.
NS_IMETHODIMP nsMsgDBFolder::GetRetentionSettings(nsIMsgRetentionSettings** aSettings) {
  NS_ENSURE_ARG_POINTER(aSettings);
  *aSettings = nullptr;
  if (!mRetentionSettings) {
    nsresult rv = GetDatabase(nullptr);
    if (NS_SUCCEEDED(rv) && mDatabase) mDatabase->GetMsgRetentionSettings(getter_AddRefs(mRetentionSettings));
    PRBool useServer = PR_FALSE;
    if (mRetentionSettings) mRetentionSettings->GetUseServerDefaults(&useServer);
    if (useServer) {
      nsCOMPtr<nsIMsgIncomingServer> server;
      if (NS_SUCCEEDED(GetServer(getter_AddRefs(server))))
        server->GetRetentionSettings(getter_AddRefs(mRetentionSettings));
    }
  }
  NS_IF_ADDREF(*aSettings = mRetentionSettings);
  return mRetentionSettings ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgDBFolder::SetRetentionSettings(nsIMsgRetentionSettings* aSettings) {
  // The cached object is replaced before the database is opened, so the new settings hold in
  // memory even when they could not be stored and the call fails.
  mRetentionSettings = aSettings;
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return mDatabase->SetMsgRetentionSettings(aSettings);
}

// Works like GetRetentionSettings, with the folder's own settings first and the server's in their
// place when the folder defers to them.
NS_IMETHODIMP nsMsgDBFolder::GetDownloadSettings(nsIMsgDownloadSettings** aSettings) {
  NS_ENSURE_ARG_POINTER(aSettings);
  *aSettings = nullptr;
  if (!mDownloadSettings) {
    nsresult rv = GetDatabase(nullptr);
    if (NS_SUCCEEDED(rv) && mDatabase) mDatabase->GetMsgDownloadSettings(getter_AddRefs(mDownloadSettings));
    PRBool useServer = PR_FALSE;
    if (mDownloadSettings) mDownloadSettings->GetUseServerDefaults(&useServer);
    if (useServer) {
      nsCOMPtr<nsIMsgIncomingServer> server;
      if (NS_SUCCEEDED(GetServer(getter_AddRefs(server))))
        server->GetDownloadSettings(getter_AddRefs(mDownloadSettings));
    }
  }
  NS_IF_ADDREF(*aSettings = mDownloadSettings);
  return mDownloadSettings ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgDBFolder::SetDownloadSettings(nsIMsgDownloadSettings* aSettings) {
  mDownloadSettings = aSettings;
  return NS_OK;
}

// Closes the database through SetMsgDatabase, which commits it and keeps the keys of new messages.
// A folder shown in a window still needs its database, and Inbox and Trash are left open as well.
nsresult nsMsgDBFolder::CloseDBIfFolderNotOpen() {
  nsresult rv;
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRBool open = PR_FALSE;
  session->IsFolderOpenInWindow(this, &open);
  if (!open && !(mFlags & (nsMsgFolderFlags::Inbox | nsMsgFolderFlags::Trash))) SetMsgDatabase(nullptr);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBFolder::ApplyRetentionSettings() {
  // A virtual folder only shows messages stored elsewhere, and those follow the settings of their
  // own folders.
  if (mFlags & nsMsgFolderFlags::Virtual) return NS_OK;
  nsCOMPtr<nsIMsgRetentionSettings> settings;
  nsresult rv = GetRetentionSettings(getter_AddRefs(settings));
  if (NS_FAILED(rv)) return rv;
  const bool wasOpen = mDatabase != nullptr;
  rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = mDatabase->ApplyRetentionSettings(settings, PR_TRUE);
  if (!wasOpen) CloseDBIfFolderNotOpen();
  return rv;
}

// ---------------------------------------------------------------------------
// Offline store compaction.

NS_IMETHODIMP nsMsgDBFolder::CompactAllOfflineStores(nsIMsgWindow* aMsgWindow, nsISupportsArray* aOfflineFolderArray) {
  nsresult rv;
  nsCOMPtr<nsIMsgFolderCompactor> compactor = do_CreateInstance(NS_MSGOFFLINESTORECOMPACTOR_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return compactor->CompactAll(aOfflineFolderArray, aMsgWindow, PR_FALSE, nullptr);
}

nsresult nsMsgDBFolder::CompactOfflineStore(nsIMsgWindow* aMsgWindow) {
  nsresult rv;
  nsCOMPtr<nsIMsgFolderCompactor> compactor = do_CreateInstance(NS_MSGOFFLINESTORECOMPACTOR_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return compactor->Compact(this, PR_TRUE, aMsgWindow);
}
