#include "nsNntpService.h"

#include <cstring>
#include <string_view>

#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIArray.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIMsgNewsFolder.h"
#include "nsINNTPNewsgroupPost.h"
#include "nsINNTPProtocol.h"
#include "nsINntpIncomingServer.h"
#include "nsIUrlListener.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsNNTPProtocol.h"
#include "nsNntpUrl.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsNntpService, nsINntpService, nsINewsMessageUris, nsIProtocolHandler, nsIMsgProtocolInfo,
                  nsICommandLineHandler)

namespace {

const char kNewsMessagePrefix[] = "news-message:/";

nsCString Unescape(const nsACString& aText) {
  nsCString out;
  NS_UnescapeURL(aText.BeginReading(), int32_t(aText.Length()), esu_AlwaysCopy, out);
  return out;
}

}  // namespace

// ------------------------------------------------------------ running

nsresult nsNntpService::StartNewsUrl(nsIURI* aUrl, nsIMsgWindow* aMsgWindow, nsISupports* aConsumer) {
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  PRBool offline = PR_FALSE;
  if (io) io->GetOffline(&offline);
  if (offline) return NS_ERROR_NNTP_NO_SERVER;
  nsCOMPtr<nsINNTPProtocol> connection;
  rv = FindConnectionForUrl(aUrl, aMsgWindow, getter_AddRefs(connection));
  if (NS_FAILED(rv)) return rv;
  rv = connection->Initialize(aUrl, aMsgWindow);
  if (NS_FAILED(rv)) return rv;
  return connection->LoadNewsUrl(aUrl, aConsumer);
}

nsresult nsNntpService::FindConnectionForUrl(nsIURI* aUrl, nsIMsgWindow* aMsgWindow,
                                             nsINNTPProtocol** aConnection) {
  NS_ENSURE_ARG(aUrl);
  NS_ENSURE_ARG_POINTER(aConnection);
  *aConnection = nullptr;
  nsCString host, scheme, path;
  int32_t port = 0;
  aUrl->GetAsciiHost(host);
  aUrl->GetScheme(scheme);
  aUrl->GetPort(&port);
  aUrl->GetPath(path);
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIArray> all;
  rv = accounts->GetAccounts(getter_AddRefs(all));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = accounts->FindServerByURI(aUrl, PR_FALSE, getter_AddRefs(server));
  if (!server) rv = accounts->FindServerByURI(aUrl, PR_TRUE, getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) {
    bool secure = scheme.LowerCaseEqualsLiteral("snews");
    if (secure && (port == -1 || port == 0)) port = 563;
    rv = AddNewsAccountForHost(host, secure, port, getter_AddRefs(server));
  }
  if (NS_FAILED(rv)) return rv;
  if (!server) return NS_ERROR_FAILURE;
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server);
  if (!news) return NS_ERROR_FAILURE;
  rv = news->GetNntpConnection(aUrl, aMsgWindow, aConnection);
  if (NS_FAILED(rv) || !*aConnection) return NS_ERROR_OUT_OF_MEMORY;
  return NS_OK;
}

nsresult nsNntpService::AddNewsAccountForHost(const nsACString& aHost, bool aSecure, int32_t aPort,
                                              nsIMsgIncomingServer** aServer) {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccount> account;
  rv = accounts->CreateAccount(getter_AddRefs(account));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = accounts->CreateIncomingServer(nsCString(), aHost, NS_LITERAL_CSTRING("nntp"), getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  rv = server->SetIsSecure(aSecure);
  if (NS_SUCCEEDED(rv) && aPort > 0) rv = server->SetPort(aPort);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = accounts->CreateIdentity(getter_AddRefs(identity));
  if (NS_FAILED(rv)) return rv;
  identity->SetComposeHtml(PR_FALSE);
  server->SetValid(PR_FALSE);
  rv = account->SetIncomingServer(server);
  if (NS_SUCCEEDED(rv)) rv = account->AddIdentity(identity);
  if (NS_SUCCEEDED(rv)) rv = accounts->SaveAccountInfo();
  if (NS_FAILED(rv)) return rv;
  server.forget(aServer);
  return NS_OK;
}

// ---------------------------------------------------------------- URIs

nsresult nsNntpService::FolderForUri(const nsACString& aUri, nsIMsgFolder** aFolder) {
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> uri;
  rv = io->NewURI(aUri, nullptr, nullptr, getter_AddRefs(uri));
  if (NS_FAILED(rv)) return rv;
  nsCString path;
  uri->GetPath(path);
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = accounts->FindServerByURI(uri, PR_FALSE, getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> root;
  rv = server->GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_ERROR_FAILURE;
  if (path.IsEmpty() || path.EqualsLiteral("/")) {
    root.forget(aFolder);
    return NS_OK;
  }
  nsCString group = Unescape(nsCString(path.BeginReading() + 1, path.Length() - 1));
  return root->GetChildNamed(NS_ConvertUTF8toUTF16(group), aFolder);
}

NS_IMETHODIMP nsNntpService::DecomposeNewsURI(const char* aUri, nsIMsgFolder** aFolder, nsMsgKey* aKey) {
  if (!aUri || !aFolder || !aKey) return NS_ERROR_NULL_POINTER;
  *aFolder = nullptr;
  *aKey = nsMsgKey_None;
  std::string_view uri(aUri);
  if (uri.rfind(kNewsMessagePrefix, 0) == 0) {
    size_t hash = uri.find('#');
    if (hash == std::string_view::npos) return NS_ERROR_FAILURE;
    std::string folderUri = "news" + std::string(uri.substr(strlen("news-message"), hash - strlen("news-message")));
    std::string_view keyText = uri.substr(hash + 1);
    size_t end = keyText.find_first_of("?&");
    keyText = keyText.substr(0, end);
    uint64_t key = 0;
    if (keyText.empty() || keyText.size() > 10) return NS_ERROR_FAILURE;
    for (char c : keyText) {
      if (c < '0' || c > '9') return NS_ERROR_FAILURE;
      key = key * 10 + uint64_t(c - '0');
    }
    if (key >= nsMsgKey_None) return NS_ERROR_FAILURE;
    nsresult rv = FolderForUri(nsCString(folderUri.c_str()), aFolder);
    if (NS_FAILED(rv)) return rv;
    *aKey = nsMsgKey(key);
    return NS_OK;
  }
  // Other forms name no folder of ours.
  return NS_OK;
}

nsresult nsNntpService::HostCarryingGroup(const nsACString& aGroup, nsACString& aHost) {
  aHost.Truncate();
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIArray> servers;
  rv = accounts->GetAllServers(getter_AddRefs(servers));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  servers->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsINntpIncomingServer> news;
    servers->QueryElementAt(i, NS_GET_IID(nsINntpIncomingServer), getter_AddRefs(news));
    if (!news) continue;
    PRBool carries = PR_FALSE;
    news->ContainsNewsgroup(aGroup, &carries);
    if (!carries) continue;
    nsCOMPtr<nsIMsgIncomingServer> server = do_QueryInterface(news);
    if (server) return server->GetRealHostName(aHost);
  }
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::GenerateNewsHeaderValsForPosting(const char* aNewsgroupsList,
                                                             char** aNewsgroupsHeaderVal,
                                                             char** aNewsHostHeaderVal) {
  if (!aNewsgroupsList || !aNewsgroupsHeaderVal || !aNewsHostHeaderVal || !*aNewsgroupsList)
    return NS_ERROR_NULL_POINTER;
  std::string_view list(aNewsgroupsList);
  nsCString groups, host;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string_view item = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    start = comma == std::string_view::npos ? list.size() + 1 : comma + 1;
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.empty()) continue;
    if (item.rfind("news:/", 0) == 0) {
      item.remove_prefix(std::min<size_t>(7, item.size()));
    } else if (item.find(":/") != std::string_view::npos) {
      return NS_ERROR_FAILURE;
    }
    nsCString itemHost, group;
    size_t slash = item.find('/');
    if (slash != std::string_view::npos && slash >= 1) {
      itemHost.Assign(item.data(), uint32_t(slash));
      group.Assign(item.data() + slash + 1, uint32_t(item.size() - slash - 1));
      if (group.IsEmpty()) return NS_ERROR_FAILURE;
    } else {
      group.Assign(item.data(), uint32_t(item.size()));
      HostCarryingGroup(group, itemHost);
    }
    if (!groups.IsEmpty()) groups.Append(',');
    groups.Append(group);
    if (!itemHost.IsEmpty()) {
      if (host.IsEmpty())
        host = itemHost;
      else if (!host.Equals(itemHost))
        return nsresult(0x8055310A);
    }
  }
  *aNewsgroupsHeaderVal = NS_strdup(groups.get());
  *aNewsHostHeaderVal = NS_strdup(host.get());
  if (!*aNewsgroupsHeaderVal || !*aNewsHostHeaderVal) {
    NS_Free(*aNewsgroupsHeaderVal);
    NS_Free(*aNewsHostHeaderVal);
    *aNewsgroupsHeaderVal = *aNewsHostHeaderVal = nullptr;
    return NS_ERROR_OUT_OF_MEMORY;
  }
  return NS_OK;
}

nsresult nsNntpService::PostingUrlForAccount(const char* aAccountKey, nsACString& aUrl) {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (accounts && aAccountKey && *aAccountKey) {
    nsCOMPtr<nsIMsgAccount> account;
    accounts->GetAccount(nsDependentCString(aAccountKey), getter_AddRefs(account));
    if (account) account->GetIncomingServer(getter_AddRefs(server));
  }
  if (!server && accounts)
    accounts->FindServer(nsCString(), nsCString(), NS_LITERAL_CSTRING("nntp"), getter_AddRefs(server));
  nsCString host("news");
  int32_t port = 0;
  if (server) {
    server->GetRealHostName(host);
    server->GetPort(&port);
  }
  aUrl.AssignLiteral("news://");
  aUrl.Append(host);
  aUrl.Append(':');
  aUrl.AppendInt(port);
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::PostMessage(nsIFile* aFile, const char* aNewsgroups, const char* aAccountKey,
                                         nsIUrlListener* aUrlListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
  if (!aNewsgroups) return NS_ERROR_NULL_POINTER;
  if (!*aNewsgroups) return NS_ERROR_INVALID_ARG;
  nsresult rv;
  nsCOMPtr<nsINntpUrl> newsUrl = do_CreateInstance(NS_NNTPURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> url = do_QueryInterface(newsUrl);
  nsCString spec;
  PostingUrlForAccount(aAccountKey, spec);
  rv = url->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  newsUrl->SetNewsAction(nsINntpUrl_ActionPostArticle);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (aUrlListener) mailUrl->RegisterListener(aUrlListener);
  if (aMsgWindow) mailUrl->SetMsgWindow(aMsgWindow);
  nsCOMPtr<nsINNTPNewsgroupPost> post = do_CreateInstance(NS_NNTPNEWSGROUPPOST_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  post->SetPostMessageFile(aFile);
  newsUrl->SetMessageToPost(post);
  rv = StartNewsUrl(url, aMsgWindow, nullptr);
  if (NS_FAILED(rv)) return rv;
  if (aUrl) url.forget(aUrl);
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::GetCacheSession(nsICacheSession** aSession) {
  NS_ENSURE_ARG_POINTER(aSession);
  if (!mCacheSession) {
    nsresult rv;
    nsCOMPtr<nsICacheService> cache = do_GetService(NS_CACHESERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = cache->CreateSession("NNTP-memory-only", nsICache::STORE_IN_MEMORY, nsICache::STREAM_BASED, getter_AddRefs(mCacheSession));
    if (NS_FAILED(rv)) return rv;
    mCacheSession->SetDoomEntriesIfExpired(PR_FALSE);
  }
  NS_ADDREF(*aSession = mCacheSession);
  return NS_OK;
}

// ---------------------------------------------------- protocol handler

NS_IMETHODIMP nsNntpService::GetScheme(nsACString& aScheme) {
  aScheme.AssignLiteral("news");
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::GetDefaultPort(int32_t* aPort) {
  if (!aPort) return NS_ERROR_NULL_POINTER;
  *aPort = 119;
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::GetProtocolFlags(uint32_t* aFlags) {
  if (!aFlags) return NS_ERROR_NULL_POINTER;
  *aFlags = 0x65;
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::NewURI(const nsACString& aSpec, const char*, nsIURI* aBaseURI, nsIURI** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIURI> url = do_CreateInstance(NS_NNTPURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString spec(aSpec);
  if (aBaseURI) {
    nsCString resolved;
    rv = aBaseURI->Resolve(aSpec, resolved);
    if (NS_FAILED(rv)) return rv;
    spec = resolved;
  }
  rv = url->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  url.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::NewChannel(nsIURI* aURI, nsIChannel** aResult) {
  NS_ENSURE_ARG(aURI);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsINNTPProtocol> connection;
  nsresult rv = FindConnectionForUrl(aURI, nullptr, getter_AddRefs(connection));
  if (NS_FAILED(rv)) return rv;
  rv = connection->Initialize(aURI, nullptr);
  if (NS_FAILED(rv)) return rv;
  return connection->QueryInterface(NS_GET_IID(nsIChannel), reinterpret_cast<void**>(aResult));
}

NS_IMETHODIMP nsNntpService::AllowPort(int32_t, const char*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_TRUE;
  return NS_OK;
}

// -------------------------------------------------------- account facts

NS_IMETHODIMP nsNntpService::GetDefaultLocalPath(nsILocalFile** aPath) {
  NS_ENSURE_ARG_POINTER(aPath);
  *aPath = nullptr;
  bool gotRelative = false;
  nsCOMPtr<nsILocalFile> dir;
  nsresult rv = GetPersistentFilePref("mail.root.nntp-rel", "mail.root.nntp", "NewsD", gotRelative,
                                      getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  if (!dir) return NS_ERROR_FAILURE;
  PRBool exists = PR_FALSE;
  dir->Exists(&exists);
  if (!exists) {
    // Read by this user alone: it holds the user's news.
    rv = dir->Create(nsIFile::DIRECTORY_TYPE, 0700);
    if (NS_FAILED(rv)) return rv;
  }
  if (!gotRelative || !exists) SetPersistentFilePref("mail.root.nntp-rel", "mail.root.nntp", dir);
  dir.forget(aPath);
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::SetDefaultLocalPath(nsILocalFile* aPath) {
  if (!aPath) return NS_ERROR_INVALID_ARG;
  return SetPersistentFilePref("mail.root.nntp-rel", "mail.root.nntp", aPath);
}

NS_IMETHODIMP nsNntpService::GetServerIID(nsIID** aIID) {
  NS_ENSURE_ARG_POINTER(aIID);
  static const nsIID kIID = NS_INNTPINCOMINGSERVER_IID;
  *aIID = static_cast<nsIID*>(nsMemory::Clone(&kIID, sizeof kIID));
  return *aIID ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

#define TW_NEWS_ANSWER(_name, _value)                       \
  NS_IMETHODIMP nsNntpService::Get##_name(PRBool* aValue) { \
    if (!aValue) return NS_ERROR_NULL_POINTER;              \
    *aValue = _value;                                       \
    return NS_OK;                                           \
  }
TW_NEWS_ANSWER(RequiresUsername, PR_FALSE)
TW_NEWS_ANSWER(PreflightPrettyNameWithEmailAddress, PR_FALSE)
TW_NEWS_ANSWER(CanDelete, PR_TRUE)
TW_NEWS_ANSWER(CanLoginAtStartUp, PR_TRUE)
TW_NEWS_ANSWER(CanDuplicate, PR_TRUE)
TW_NEWS_ANSWER(CanGetMessages, PR_FALSE)
TW_NEWS_ANSWER(CanGetIncomingMessages, PR_FALSE)
TW_NEWS_ANSWER(DefaultDoBiff, PR_FALSE)
TW_NEWS_ANSWER(ShowComposeMsgLink, PR_FALSE)
TW_NEWS_ANSWER(NeedToBuildSpecialFolderURIs, PR_FALSE)
#undef TW_NEWS_ANSWER

NS_IMETHODIMP nsNntpService::GetDefaultServerPort(PRBool aIsSecure, int32_t* aPort) {
  if (!aPort) return NS_ERROR_NULL_POINTER;
  if (aIsSecure) {
    *aPort = 563;
    return NS_OK;
  }
  return GetDefaultPort(aPort);
}

// ---------------------------------------------------------- command line

NS_IMETHODIMP nsNntpService::Handle(nsICommandLine* aCommandLine) {
  NS_ENSURE_ARG_POINTER(aCommandLine);
  PRBool found = PR_FALSE;
  nsresult rv = aCommandLine->HandleFlag(u"news", PR_FALSE, &found);
  if (NS_FAILED(rv) || !found) return rv;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  if (!watcher) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIDOMWindow> window;
  watcher->OpenWindow(nullptr, "chrome://messenger/content/", "_blank", "chrome,dialog=no,all", nullptr,
                      getter_AddRefs(window));
  aCommandLine->SetPreventDefault(PR_TRUE);
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::GetHelpInfo(nsACString& aHelp) {
  aHelp.Assign("  -news                Open the news client.\n");
  return NS_OK;
}
