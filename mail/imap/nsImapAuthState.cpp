// URLs that need no selected folder: discovery with LIST and LSUB over
// the host's namespaces, create, delete, rename and subscription of
// folders, STATUS and rights. Names reach the server sink in canonical
// form ("/" between levels).
#include <algorithm>
#include "nsIImapHostSessionList.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapServerSink.h"
#include "nsIImapUrl.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgWindow.h"
#include "nsImapHostSessionList.h"
#include "nsImapLog.h"
#include "nsImapMailFolder.h"
#include "nsImapMailboxSpec.h"
#include "nsImapNamespace.h"
#include "nsImapUrl.h"
#include "nsImapUrlRunner.h"
#include "nsMemory.h"
#include "nsThreadUtils.h"

using namespace nsImapActions;

namespace {
// Discovery modes of the discovered-mailbox handler.
enum : int32_t { kReport = 0, kIgnore = 1, kCollect = 3, kIgnoreToo = 6, kLsub = 7, kCollectSelectable = 8 };

std::string Owned(char* aText) {
  std::string s = aText ? aText : "";
  NS_Free(aText);
  return s;
}

struct Namespace {
  int32_t kind;
  std::string prefix;
  char delimiter;
};

std::vector<Namespace> HostNamespaces(nsImapProtocol& aProtocol) {
  std::vector<Namespace> out;
  auto* list = dynamic_cast<nsImapHostSessionList*>(aProtocol.HostSessionList());
  if (list) {
    for (uint32_t i = 0;; ++i) {
      nsImapHostSessionList::NamespaceInfo info;
      bool found = false;
      if (NS_FAILED(list->GetNamespaceNumber(aProtocol.ServerKey().c_str(), i, &info, &found)) || !found) break;
      out.push_back({info.kind, info.prefix, info.delimiter});
    }
  }
  if (out.empty()) out.push_back({kPersonalNamespace, std::string(), 0});
  return out;
}

bool PrefixIsInbox(const std::string& aPrefix) {
  return aPrefix.size() == 6 && strncasecmp(aPrefix.c_str(), "INBOX", 5) == 0;
}
}  // namespace

char nsImapUrlRunner::DelimiterFor(const std::string& aName) {
  char delimiter = 0;
  if (mUrl) mUrl->GetOnlineSubDirSeparator(&delimiter);
  if (!delimiter || delimiter == '^') {
    size_t best = 0;
    for (const Namespace& ns : HostNamespaces(mProtocol)) {
      if (ns.delimiter && aName.compare(0, ns.prefix.size(), ns.prefix) == 0 && ns.prefix.size() >= best) {
        delimiter = ns.delimiter;
        best = ns.prefix.size();
      }
    }
  }
  if (!delimiter || delimiter == '^') {
    // The server says: a LIST of the name itself gives its delimiter.
    mListedDelimiter = 0;
    if (!aName.empty() && mConn.Connected()) ListFolder(aName, kIgnore);
    if (mListedDelimiter) delimiter = mListedDelimiter;
  }
  return delimiter ? delimiter : '^';
}

std::string nsImapUrlRunner::Canonical(const std::string& aServerName, char aDelimiter) {
  if (mUrl) {
    char* path = nullptr;
    if (NS_SUCCEEDED(mUrl->AllocateCanonicalPath(aServerName.c_str(), aDelimiter, &path)) && path) return Owned(path);
  }
  return nsImapNamespaceList::ToCanonicalName(aServerName, aDelimiter);
}

void nsImapUrlRunner::RunAuthenticated() {
  switch (mAction) {
    case kCreateFolder:
      CreateFolder();
      break;
    case kDeleteFolder:
      DeleteFolder();
      break;
    case kRenameFolder:
    case kMoveFolderHierarchy: {
      std::string dest = Owned([&] {
        char* p = nullptr;
        mUrl->CreateServerDestinationFolderPathString(&p);
        return p;
      }());
      char delimiter = DelimiterFor(mMailbox);
      if (mAction == kMoveFolderHierarchy) {
        // The destination is the new parent: the folder keeps its leaf
        // below it, or goes to the top level without one.
        size_t cut = delimiter == '^' ? std::string::npos : mMailbox.rfind(delimiter);
        std::string leaf = cut == std::string::npos ? mMailbox : mMailbox.substr(cut + 1);
        RenameFolder(mMailbox, dest.empty() ? leaf : dest + delimiter + leaf);
        break;
      }
      if (dest.empty()) break;
      std::string target = dest;
      if (mAction == kRenameFolder && delimiter != '^' && dest.find(delimiter) == std::string::npos) {
        size_t cut = mMailbox.rfind(delimiter);
        target = cut == std::string::npos ? dest : mMailbox.substr(0, cut + 1) + dest;
      }
      RenameFolder(mMailbox, target);
      break;
    }
    case kLsubFolders:
    case kDiscoverAllBoxesUrl:
      DiscoverMailboxes(false);
      break;
    case kDiscoverAllAndSubscribedBoxesUrl:
      DiscoverMailboxes(true);
      break;
    case kDiscoverChildrenUrl:
      DiscoverChildren();
      break;
    case kAppendMsgFromFile:
      AppendFromFile(false);
      break;
    case kSubscribe:
      Subscribe(mMailbox, true);
      break;
    case kUnsubscribe:
      Subscribe(mMailbox, false);
      break;
    case kRefreshACL:
      RefreshAcl();
      break;
    case kListFolder:
      ListFolder(mMailbox, kReport);
      break;
    case kFolderStatus:
      FolderStatus();
      break;
    case kRefreshAllACLs:
      RefreshAllAcls();
      break;
    case kUpgradeToSubscription:
      // The folder stays in view once subscriptions are in use.
      Subscribe(mMailbox, true);
      break;
    case kRefreshFolderUrls:
      RefreshFolderUrls(mMailbox, 0);
      break;
    case kEnsureExistsFolder: {
      ListFolder(mMailbox, kReport);
      PRBool verified = PR_FALSE;
      if (mProtocol.ServerSink()) {
        std::string canonical = Canonical(mMailbox, DelimiterFor(mMailbox));
        mProtocol.ServerSink()->FolderVerifiedOnline(canonical.c_str(), &verified);
      }
      if (verified) {
        Subscribe(mMailbox, true);
      } else {
        CreateFolder();
      }
      break;
    }
    default:
      break;
  }
  NewFolderPass();
}

// Folders the server sink took as new get their rights (and, on servers
// with the X extensions, their URLs) once the URL's own work is done.
void nsImapUrlRunner::NewFolderPass() {
  std::vector<std::pair<std::string, char>> folders;
  folders.swap(mNewFolders);
  eIMAPCapabilityFlags caps = mConn.Parser().GetCapabilityFlag();
  for (const auto& [name, delimiter] : folders) {
    if (!mConn.Connected() || mProtocol.DeathSignalReceived()) return;
    if ((caps & kACLCapability) && mProtocol.ServerSink()) {
      PRBool needed = PR_FALSE;
      std::string canonical = Canonical(name, delimiter);
      mProtocol.ServerSink()->FolderNeedsACLInitialized(canonical.c_str(), &needed);
      if (needed) FolderRights(name, delimiter);
    }
    if (caps & kXServerInfoCapability) RefreshFolderUrls(name, delimiter);
  }
}

// MYRIGHTS, GETACL for an administrator, then the server sink refreshes
// the folder's rights.
void nsImapUrlRunner::FolderRights(const std::string& aName, char aDelimiter) {
  std::string cmd = "myrights ";
  if (!QuoteName(aName, cmd)) return;
  mMyRights.clear();
  mRightsDelimiter = aDelimiter;
  mQuiet = true;
  Run(cmd);
  if (Succeeded() && mMyRights.find('a') != std::string::npos) {
    std::string get = "getacl ";
    if (QuoteName(aName, get)) Run(get);
  }
  mQuiet = false;
  if (mProtocol.ServerSink() && mConn.Connected()) {
    std::string canonical = Canonical(aName, aDelimiter);
    mProtocol.ServerSink()->RefreshFolderRights(canonical.c_str());
  }
}

void nsImapUrlRunner::RefreshAllAcls() {
  if (!(mConn.Parser().GetCapabilityFlag() & kACLCapability)) return;
  mSelectable.clear();
  for (const Namespace& ns : HostNamespaces(mProtocol)) {
    if (!mConn.Connected()) return;
    ListFolder(ns.prefix + "*", kCollectSelectable);
  }
  std::vector<std::pair<std::string, char>> all;
  all.swap(mSelectable);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  for (const auto& [name, delimiter] : all) {
    if (!mConn.Connected() || mProtocol.DeathSignalReceived()) return;
    FolderRights(name, delimiter);
  }
}

void nsImapUrlRunner::RefreshFolderUrls(const std::string& aName, char aDelimiter) {
  std::string cmd = "XMAILBOXINFO ";
  if (!QuoteName(aName, cmd)) return;
  cmd += " MANAGEURL POSTURL";
  mManageUrl.reset();
  // Servers without the command refuse it; that is no error of the user's.
  mConn.RunCommandQuietly(cmd);
  if (!Succeeded() || !mManageUrl || !mProtocol.ServerSink()) return;
  std::string canonical = Canonical(aName, aDelimiter ? aDelimiter : DelimiterFor(aName));
  mProtocol.ServerSink()->SetFolderAdminURL(canonical.c_str(), mManageUrl->c_str());
}

void nsImapUrlRunner::MailboxInfoFound(std::string_view, std::string_view aManageUrl) {
  // A URL holding a line end or NUL is no URL.
  if (aManageUrl.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return;
  mManageUrl.emplace(aManageUrl);
}

void nsImapUrlRunner::MailboxDiscovered(std::string_view aName, char aDelimiter, uint32_t aBoxFlags, bool aLsub) {
  std::string name(aName);
  if (aDelimiter) mListedDelimiter = aDelimiter;
  switch (mDiscoveryMode) {
    case kIgnore:
    case kIgnoreToo:
      return;
    case kCollect:
      if (name.find_first_of("\r\n") == std::string::npos) mCollected.push_back(name);
      return;
    case kCollectSelectable:
      if (!(aBoxFlags & kImapBoxNoSelect) && mSelectable.size() < kMaxNewFolders &&
          name.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) {
        mSelectable.emplace_back(name, aDelimiter ? aDelimiter : '^');
      }
      return;
    default:
      break;
  }
  if (!mProtocol.ServerSink()) return;
  uint32_t flags = aBoxFlags;
  std::string prefix;
  for (const Namespace& ns : HostNamespaces(mProtocol)) {
    if (name.compare(0, ns.prefix.size(), ns.prefix) != 0 || ns.prefix.size() < prefix.size()) continue;
    prefix = ns.prefix;
    flags &= ~uint32_t(kImapBoxPersonal | kImapBoxPublic | kImapBoxOtherUsers);
    flags |= ns.kind == kPublicNamespace ? kImapBoxPublic
             : ns.kind == kOtherUsersNamespace ? kImapBoxOtherUsers : kImapBoxPersonal;
  }
  std::string trash = mProtocol.CurrentUrlSettings().trashFolder;
  if (!trash.empty()) {
    std::string leaf = aDelimiter ? name.substr(name.rfind(aDelimiter) == std::string::npos
                                                    ? 0 : name.rfind(aDelimiter) + 1)
                                  : name;
    std::string withoutPrefix = name.substr(std::min(prefix.size(), name.size()));
    if (withoutPrefix == trash || (strncasecmp(name.c_str(), "INBOX", 5) == 0 && leaf == trash && withoutPrefix == trash)) {
      flags |= kImapBoxTrash;
    }
  }
  std::string canonical = Canonical(name, aDelimiter ? aDelimiter : '^');
  if (canonical.empty()) return;
  PRBool isNew = PR_FALSE;
  mProtocol.ServerSink()->PossibleImapMailbox(canonical.c_str(), aDelimiter ? aDelimiter : '/', int32_t(flags),
                                              &isNew);
  if (isNew && !(flags & kImapBoxNoSelect) && mNewFolders.size() < kMaxNewFolders &&
      std::find_if(mNewFolders.begin(), mNewFolders.end(), [&](const auto& f) { return f.first == name; }) ==
          mNewFolders.end()) {
    mNewFolders.emplace_back(name, aDelimiter ? aDelimiter : '^');
  }
}

void nsImapUrlRunner::ListFolder(const std::string& aName, int32_t aMode) {
  std::string cmd = "list \"\" ";
  if (!QuoteName(aName, cmd)) return;
  int32_t saved = mDiscoveryMode;
  mDiscoveryMode = aMode;
  Run(cmd);
  mDiscoveryMode = saved;
}

void nsImapUrlRunner::DiscoverMailboxes(bool aWithLsub) {
  const nsImapProtocolStatics& statics = nsImapProtocol::Statics();
  nsImapProtocol::UrlSettings settings = mProtocol.CurrentUrlSettings();
  auto setDoingLsub = [&](bool aOn) {
    nsCOMPtr<nsIImapServerSink> sink = mProtocol.ServerSink();
    nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(sink);
    if (!imap || !mProtocol.MainThread()) return;
    nsCOMPtr<nsIRunnable> set = NS_NewRunnableFunction([imap, aOn]() { imap->SetDoingLsub(aOn); });
    mProtocol.MainThread()->Dispatch(set, nsIEventTarget::DISPATCH_SYNC);
  };
  Progress(5004);
  for (const Namespace& ns : HostNamespaces(mProtocol)) {
    if (!mConn.Connected() || mProtocol.DeathSignalReceived()) break;
    if (ns.kind == kOtherUsersNamespace && statics.hideOtherUsers) continue;
    if (!statics.hideUnusedNamespaces && !ns.prefix.empty() && !PrefixIsInbox(ns.prefix) && mProtocol.ServerSink()) {
      uint32_t flags = kImapBoxNamespace | kImapBoxNoSelect |
                       (ns.kind == kPublicNamespace ? kImapBoxPublic
                        : ns.kind == kOtherUsersNamespace ? kImapBoxOtherUsers : kImapBoxPersonal);
      std::string name = ns.prefix;
      if (ns.delimiter && !name.empty() && name.back() == ns.delimiter) name.pop_back();
      std::string canonical = Canonical(name, ns.delimiter ? ns.delimiter : '^');
      PRBool isNew = PR_FALSE;
      if (!canonical.empty()) {
        mProtocol.ServerSink()->PossibleImapMailbox(canonical.c_str(), ns.delimiter ? ns.delimiter : '/',
                                                    int32_t(flags), &isNew);
      }
    }
    std::string star = ns.prefix + "*", percent = ns.prefix + "%";
    if (aWithLsub || settings.usingSubscription) {
      std::string cmd = "lsub \"\" ";
      if (QuoteName(star, cmd)) {
        setDoingLsub(true);
        mDiscoveryMode = kLsub;
        Run(cmd);
        mDiscoveryMode = kReport;
        setDoingLsub(false);
      }
    }
    std::string cmd = "list \"\" ";
    if (QuoteName(star, cmd)) Run(cmd);
  }
  // The Inbox always exists, listed or not.
  if (mConn.Connected()) ListFolder("INBOX", kReport);
}

void nsImapUrlRunner::DiscoverChildren() {
  char delimiter = DelimiterFor(mMailbox);
  if (delimiter == '^') return;
  std::string first = mMailbox + delimiter + "%";
  ListFolder(first, kReport);
  ListFolder(first + delimiter + "%", kReport);
}

void nsImapUrlRunner::CreateFolder() {
  std::string cmd = "create ";
  if (!QuoteName(mMailbox, cmd)) return;
  Progress(5001, mMailbox);
  Run(cmd);
  if (!Succeeded()) {
    if (mProtocol.ServerSink()) {
      std::string canonical = Canonical(mMailbox, DelimiterFor(mMailbox));
      mProtocol.ServerSink()->OnlineFolderCreateFailed(canonical.c_str());
    }
    return;
  }
  if (mProtocol.CurrentUrlSettings().usingSubscription) Subscribe(mMailbox, true);
  ListFolder(mMailbox, kReport);
}

void nsImapUrlRunner::CollectChildren(const std::string& aName, std::vector<std::string>& aChildren) {
  char delimiter = DelimiterFor(aName);
  if (delimiter == '^') return;
  mCollected.clear();
  ListFolder(aName + delimiter + "*", kCollect);
  aChildren = mCollected;
  mCollected.clear();
  // Deepest first.
  std::sort(aChildren.begin(), aChildren.end(), [delimiter](const std::string& a, const std::string& b) {
    auto depth = [delimiter](const std::string& s) { return std::count(s.begin(), s.end(), delimiter); };
    return depth(a) > depth(b) || (depth(a) == depth(b) && a > b);
  });
}

void nsImapUrlRunner::DeleteFolder() {
  // Learnt before the folder goes: the sink hears its canonical name.
  char delimiter = DelimiterFor(mMailbox);
  // A server drops the connection whose selected folder it deletes, the
  // folder's children included.
  if (mConn.Parser().GetIMAPstate() == eIMAPstate::kFolderSelected) {
    const std::string selected = mConn.Parser().SelectedMailboxName();
    if (selected == mMailbox || (delimiter != '^' && selected.rfind(mMailbox + delimiter, 0) == 0)) Close();
  }
  std::vector<std::string> children;
  CollectChildren(mMailbox, children);
  for (const std::string& child : children) {
    std::string cmd = "delete ";
    if (!QuoteName(child, cmd)) return;
    Progress(5002, child);
    Run(cmd);
    if (!Succeeded()) return;
    Subscribe(child, false);
  }
  std::string cmd = "delete ";
  if (!QuoteName(mMailbox, cmd)) return;
  Progress(5002, mMailbox);
  Run(cmd);
  if (!Succeeded()) return;
  Subscribe(mMailbox, false);
  if (mProtocol.ServerSink()) {
    std::string canonical = Canonical(mMailbox, delimiter);
    mProtocol.ServerSink()->OnlineFolderDelete(canonical.c_str());
  }
}

void nsImapUrlRunner::RenameFolder(const std::string& aOld, const std::string& aNew) {
  if (mConn.Parser().GetIMAPstate() == eIMAPstate::kFolderSelected && mConn.Parser().SelectedMailboxName() == aOld) {
    Close();
  }
  char delimiter = DelimiterFor(aOld);
  std::vector<std::string> children;
  CollectChildren(aOld, children);
  std::string cmd = "rename ";
  if (!QuoteName(aOld, cmd)) return;
  cmd += " ";
  if (!QuoteName(aNew, cmd)) return;
  Progress(5003, aOld);
  Run(cmd);
  if (!Succeeded()) return;
  bool subscription = mProtocol.CurrentUrlSettings().usingSubscription;
  if (subscription) {
    Subscribe(aNew, true);
    Subscribe(aOld, false);
    for (const std::string& child : children) {
      std::string renamed = aNew + child.substr(aOld.size());
      Subscribe(renamed, true);
      Subscribe(child, false);
    }
  }
  if (mProtocol.ServerSink()) {
    std::string from = Canonical(aOld, delimiter), to = Canonical(aNew, delimiter);
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(mUrl);
    nsCOMPtr<nsIMsgWindow> window;
    if (mailUrl) mailUrl->GetMsgWindow(getter_AddRefs(window));
    mProtocol.ServerSink()->OnlineFolderRename(window, from.c_str(), to.c_str());
  }
}

void nsImapUrlRunner::Subscribe(const std::string& aName, bool aSubscribe) {
  std::string cmd = aSubscribe ? "subscribe " : "unsubscribe ";
  if (!QuoteName(aName, cmd)) return;
  Progress(aSubscribe ? 5005 : 5006, aName);
  // A refused (un)subscription is no error the user must hear of.
  mConn.RunCommandQuietly(cmd);
}

void nsImapUrlRunner::FolderStatus() {
  std::string cmd = "STATUS ";
  if (!QuoteName(mMailbox, cmd)) return;
  cmd += " (UIDNEXT MESSAGES UNSEEN RECENT)";
  Run(cmd);
}

void nsImapUrlRunner::StatusResponse(const nsImapStatusResult& aStatus) {
  if (!mProtocol.FolderSink()) return;
  nsCOMPtr<nsImapMailboxSpec> spec = new nsImapMailboxSpec();
  spec->connection = &mProtocol;
  spec->allocatedPathName = aStatus.mailbox;
  spec->numMessages = int32_t(aStatus.messages.value_or(0));
  spec->numUnseenMessages = int32_t(aStatus.unseen.value_or(0));
  spec->numRecentMessages = int32_t(aStatus.recent.value_or(0));
  spec->nextUID = int32_t(aStatus.uidNext.value_or(0));
  mProtocol.FolderSink()->UpdateImapMailboxStatus(&mProtocol, spec);
}

void nsImapUrlRunner::RefreshAcl() {
  if (mProtocol.FolderSink()) mProtocol.FolderSink()->ClearFolderRights();
  mRightsDelimiter = DelimiterFor(mMailbox);
  std::string cmd = "myrights ";
  if (!QuoteName(mMailbox, cmd)) return;
  Run(cmd);
  uint32_t acl = 0;
  if (mProtocol.FolderSink()) mProtocol.FolderSink()->GetAclFlags(&acl);
  if (acl & 0x80) {
    std::string get = "getacl ";
    if (QuoteName(mMailbox, get)) Run(get);
  }
  if (mProtocol.ServerSink()) {
    std::string canonical = Canonical(mMailbox, mRightsDelimiter);
    mProtocol.ServerSink()->RefreshFolderRights(canonical.c_str());
  }
}

void nsImapUrlRunner::RightsFound(std::string_view aBox, std::string_view aUser, std::string_view aRights) {
  if (aUser.empty()) mMyRights.assign(aRights);
  if (!mProtocol.ServerSink()) return;
  std::string box(aBox), user(aUser), rights(aRights);
  // Learnt before the command: no command may run inside its answer.
  std::string canonical = Canonical(box, mRightsDelimiter ? mRightsDelimiter : '^');
  mProtocol.ServerSink()->AddFolderRights(canonical.c_str(), user.c_str(), rights.c_str());
}

void nsImapUrlRunner::QuotaFound(std::string_view aRoot, uint64_t aUsed, uint64_t aLimit) {
  if (!mProtocol.FolderSink()) return;
  std::string root(aRoot);
  mProtocol.FolderSink()->SetFolderQuotaData(root.c_str(), uint32_t(std::min<uint64_t>(aUsed, UINT32_MAX)),
                                             uint32_t(std::min<uint64_t>(aLimit, UINT32_MAX)));
}
