#include "nsNntpService.h"

#include "nsNewsDownloader.h"

#include <strings.h>
#include <cstring>
#include <string_view>

#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIArray.h"
#include "nsIChannel.h"
#include "nsIDocShell.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgWindow.h"
#include "nsIMsgWindowCommands.h"
#include "nsIStreamListener.h"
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
#include "nsMsgSearchCore.h"
#include "nsMsgUtils.h"
#include "nsNNTPProtocol.h"
#include "nsNewsUtils.h"
#include "nsNntpUrl.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsNntpService, nsINntpService, nsIMsgMessageService, nsIMsgMessageFetchPartService,
                  nsIProtocolHandler, nsIMsgProtocolInfo, nsICommandLineHandler, nsIContentHandler,
                  nsINewsMessageUris)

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

nsresult nsNntpService::ResolveNewsUri(const char* aUri, nsIMsgFolder** aFolder, nsMsgKey* aKey) {
  if (!aUri || !aFolder || !aKey) return NS_ERROR_NULL_POINTER;
  *aFolder = nullptr;
  *aKey = nsMsgKey_None;
  std::string_view uri(aUri);
  if (uri.rfind(kNewsMessagePrefix, 0) == 0) {
    nsCString folderUri;
    nsMsgKey key = nsMsgKey_None;
    nsresult rv = SplitNewsMessageURI(aUri, folderUri, &key);
    if (NS_FAILED(rv)) return rv;
    rv = FolderForUri(folderUri, aFolder);
    if (NS_FAILED(rv)) return rv;
    *aKey = key;
    return NS_OK;
  }
  if (uri.rfind("news:/", 0) == 0) {
    std::string_view rest = uri.substr(std::min<size_t>(7, uri.size()));
    size_t group = rest.find("?group=");
    size_t keyAt = group == std::string_view::npos ? group : rest.find("&key=", group);
    if (keyAt == std::string_view::npos) {
      *aKey = nsMsgKey_None;
      return FolderForUri(nsDependentCString(aUri), aFolder);
    }
    std::string_view groupName = rest.substr(group + 7, keyAt - group - 7);
    nsMsgKey key = nsMsgKey_None;
    if (!ParseNewsKey(rest.substr(keyAt + 5), key)) return NS_OK;
    nsresult rv;
    nsCOMPtr<nsIURI> scratch = do_CreateInstance(NS_NNTPURL_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = scratch->SetSpec(nsDependentCString(aUri));
    if (NS_FAILED(rv)) return rv;
    nsCString userPass, host;
    scratch->GetUserPass(userPass);
    scratch->GetAsciiHost(host);
    nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgIncomingServer> server;
    rv = accounts->FindServer(Unescape(userPass), host, NS_LITERAL_CSTRING("nntp"), getter_AddRefs(server));
    if (NS_FAILED(rv) || !server) return NS_ERROR_FAILURE;
    nsCOMPtr<nsIMsgFolder> root;
    rv = server->GetRootFolder(getter_AddRefs(root));
    if (NS_FAILED(rv) || !root) return NS_ERROR_FAILURE;
    nsCOMPtr<nsIMsgFolder> folder;
    rv = root->GetChildNamed(NS_ConvertUTF8toUTF16(nsCString(groupName.data(), uint32_t(groupName.size()))),
                             getter_AddRefs(folder));
    if (NS_FAILED(rv) || !folder) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    folder.forget(aFolder);
    *aKey = key;
    return NS_OK;
  }
  // Other forms name no folder of ours.
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::DecomposeNewsURI(const char* aUri, nsIMsgFolder** aFolder, nsMsgKey* aKey) {
  return ResolveNewsUri(aUri, aFolder, aKey);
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

// ------------------------------------------------------ building URLs

nsresult nsNntpService::BuildNewsUrl(const char* aSpec, nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow,
                                     const char* aMessageUri, int32_t aAction, nsINntpUrl** aUrl) {
  nsresult rv;
  nsCOMPtr<nsINntpUrl> newsUrl = do_CreateInstance(NS_NNTPURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(newsUrl);
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(newsUrl);
  if (!mailUrl || !msgUrl) return NS_ERROR_FAILURE;
  mailUrl->SetMsgWindow(aMsgWindow);
  if (aMessageUri) msgUrl->SetUri(nsDependentCString(aMessageUri));
  rv = mailUrl->SetSpec(nsDependentCString(aSpec));
  if (NS_FAILED(rv)) return rv;
  newsUrl->SetNewsAction(aAction);
  if (aMessageUri) msgUrl->SetOriginalSpec(nsDependentCString(aMessageUri));
  if (aListener) mailUrl->RegisterListener(aListener);
  newsUrl.forget(aUrl);
  return NS_OK;
}

nsresult nsNntpService::RunNewsUrl(const char* aSpec, nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow,
                                   const char* aMessageUri, int32_t aAction, nsISupports* aConsumer, nsIURI** aUrl) {
  nsCOMPtr<nsINntpUrl> newsUrl;
  nsresult rv = BuildNewsUrl(aSpec, aListener, aMsgWindow, aMessageUri, aAction, getter_AddRefs(newsUrl));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> url = do_QueryInterface(newsUrl);
  rv = StartNewsUrl(url, aMsgWindow, aConsumer);
  if (NS_FAILED(rv)) return rv;
  if (aUrl) url.forget(aUrl);
  return NS_OK;
}

nsresult nsNntpService::NewArticleUrlSpec(nsIMsgFolder* aFolder, nsMsgKey aKey, nsACString& aSpec) {
  NS_ENSURE_ARG(aFolder);
  if (aKey == nsMsgKey_None) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(aFolder);
  if (!news) return NS_ERROR_INVALID_ARG;
  nsCString messageId;
  nsresult rv = news->GetMessageIdForKey(aKey, messageId);
  if (NS_FAILED(rv)) return rv;
  if (messageId.IsEmpty()) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> root;
  rv = aFolder->GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_ERROR_FAILURE;
  nsCString rootUri, group;
  root->GetURI(rootUri);
  news->GetAsciiName(group);
  nsCString escapedId;
  // Every byte outside the path's own set, "%" too, so the server gets
  // the id exactly as the header holds it.
  NS_EscapeURL(messageId.BeginReading(), int32_t(messageId.Length()), esc_FilePath | esc_Forced | esc_AlwaysCopy,
               escapedId);
  escapedId.ReplaceSubstring("?", "%3F");
  escapedId.ReplaceSubstring("#", "%23");
  aSpec.Assign(rootUri);
  aSpec.Append('/');
  aSpec.Append(escapedId);
  aSpec.AppendLiteral("?group=");
  aSpec.Append(group);
  aSpec.AppendLiteral("&key=");
  aSpec.AppendInt(uint32_t(aKey));
  return NS_OK;
}

nsresult nsNntpService::ArticleUrlForMessageUri(const char* aMessageUri, nsIMsgFolder** aFolder, nsMsgKey* aKey,
                                                nsACString& aSpec) {
  nsresult rv = ResolveNewsUri(aMessageUri, aFolder, aKey);
  if (NS_FAILED(rv)) return rv;
  if (!*aFolder) return NS_ERROR_FAILURE;
  return NewArticleUrlSpec(*aFolder, *aKey, aSpec);
}

// --------------------------------------------------- the news slots

NS_IMETHODIMP nsNntpService::GetNewNews(nsINntpIncomingServer*, const char* aUri, PRBool aGetOld,
                                        nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
  if (!aUri) return NS_ERROR_NULL_POINTER;
  if (strncmp(aUri, "news:/", 6) != 0) return NS_ERROR_FAILURE;
  nsCOMPtr<nsINntpUrl> newsUrl;
  nsresult rv = BuildNewsUrl(aUri, aListener, aMsgWindow, nullptr, nsINntpUrl_ActionGetNewNews,
                             getter_AddRefs(newsUrl));
  if (NS_FAILED(rv)) return rv;
  newsUrl->SetGetOldMessages(aGetOld);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(newsUrl);
  mailUrl->SetUpdatingFolder(PR_TRUE);
  rv = StartNewsUrl(mailUrl, aMsgWindow, nullptr);
  if (NS_FAILED(rv)) return rv;
  if (aUrl) NS_ADDREF(*aUrl = mailUrl);
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::CancelMessage(const char* aCancelUrl, const char* aMessageUri, nsISupports* aConsumer,
                                           nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
  if (!aCancelUrl || !aMessageUri) return NS_ERROR_NULL_POINTER;
  return RunNewsUrl(aCancelUrl, aListener, aMsgWindow, aMessageUri, nsINntpUrl_ActionCancelArticle, aConsumer, aUrl);
}

NS_IMETHODIMP nsNntpService::GetListOfGroupsOnServer(nsINntpIncomingServer* aServer, nsIMsgWindow* aMsgWindow,
                                                     PRBool aGetOnlyNew) {
  nsCOMPtr<nsIMsgIncomingServer> server = do_QueryInterface(aServer);
  if (!server) return NS_ERROR_NULL_POINTER;
  nsCString spec;
  nsresult rv = server->GetServerURI(spec);
  if (NS_FAILED(rv)) return rv;
  spec.Append(aGetOnlyNew ? "/?newgroups" : "/*");
  nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(aServer);
  return RunNewsUrl(spec.get(), listener, aMsgWindow, nullptr, nsINntpUrl_ActionListGroups, nullptr, nullptr);
}

NS_IMETHODIMP nsNntpService::UpdateCountsForNewsgroup(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG(aFolder);
  nsCString uri;
  nsresult rv = aFolder->GetURI(uri);
  if (NS_FAILED(rv)) return rv;
  rv = RunNewsUrl(uri.get(), nullptr, aMsgWindow, nullptr, nsINntpUrl_ActionUpdateCounts, nullptr, nullptr);
  return rv == NS_ERROR_NNTP_NO_SERVER ? NS_OK : rv;
}

NS_IMETHODIMP nsNntpService::FetchMessage(nsIMsgFolder* aFolder, nsMsgKey aKey, nsIMsgWindow* aMsgWindow,
                                          nsISupports* aConsumer, nsIUrlListener* aListener, nsIURI** aUrl) {
  NS_ENSURE_ARG(aFolder);
  nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(aFolder);
  if (!news) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = aFolder->GetMessageHeader(aKey, getter_AddRefs(hdr));
  if (NS_FAILED(rv)) return rv;
  nsCString messageUri, spec;
  rv = aFolder->GetUriForMsg(hdr, messageUri);
  if (NS_FAILED(rv)) return rv;
  rv = NewArticleUrlSpec(aFolder, aKey, spec);
  if (NS_FAILED(rv)) return rv;
  return RunNewsUrl(spec.get(), aListener, aMsgWindow, messageUri.get(), nsINntpUrl_ActionFetchArticle, aConsumer,
                    aUrl);
}

NS_IMETHODIMP nsNntpService::DownloadNewsgroupsForOffline(nsIMsgWindow* aMsgWindow, nsIUrlListener* aListener) {
  nsRefPtr<nsMsgDownloadAllNewsgroups> all = new nsMsgDownloadAllNewsgroups(aMsgWindow, aListener);
  return all->ProcessNextGroup();
}

// -------------------------------------------------- message service

NS_IMETHODIMP nsNntpService::DisplayMessage(const char* aMessageURI, nsISupports* aDisplayConsumer,
                                            nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                            const char* aCharsetOverride, nsIURI** aURL) {
  if (!aMessageURI) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgFolder> folder;
  nsMsgKey key = nsMsgKey_None;
  nsCString spec;
  nsresult rv = ArticleUrlForMessageUri(aMessageURI, getter_AddRefs(folder), &key, spec);
  if (NS_FAILED(rv)) return rv;
  if (mPrinting) spec.AppendLiteral("&header=print");
  nsCOMPtr<nsINntpUrl> newsUrl;
  rv = BuildNewsUrl(spec.get(), aUrlListener, aMsgWindow, aMessageURI, nsINntpUrl_ActionFetchArticle,
                    getter_AddRefs(newsUrl));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgI18NUrl> i18n = do_QueryInterface(newsUrl);
  if (i18n && aCharsetOverride) i18n->SetCharsetOverRide(nsDependentCString(aCharsetOverride));
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(newsUrl);
  nsCOMPtr<nsIMsgNewsFolder> news = do_QueryInterface(folder);
  if (news) {
    PRBool store = PR_FALSE, offline = PR_FALSE;
    folder->ShouldStoreMsgOffline(key, &store);
    folder->HasMsgOffline(key, &offline);
    mailUrl->SetMsgIsInLocalCache(offline);
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    PRBool ioOffline = PR_FALSE;
    if (io) io->GetOffline(&ioOffline);
    if (ioOffline && !offline) {
      nsCOMPtr<nsIMsgIncomingServer> server;
      folder->GetServer(getter_AddRefs(server));
      return server ? server->DisplayOfflineMsg(aMsgWindow) : NS_ERROR_NNTP_NO_SERVER;
    }
    news->SetSaveArticleOffline(store);
  }
  nsCOMPtr<nsIDocShell> docShell = do_QueryInterface(aDisplayConsumer);
  nsCOMPtr<nsIStreamListener> listener = do_QueryInterface(aDisplayConsumer);
  if (docShell) {
    nsCOMPtr<nsIChannel> channel;
    rv = NewChannel(mailUrl, getter_AddRefs(channel));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIURILoader> loader = do_GetService(NS_URI_LOADER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = loader->OpenURI(channel, PR_FALSE, docShell);
  } else if (listener) {
    if (aMsgWindow) mailUrl->SetMsgWindow(aMsgWindow);
    nsCOMPtr<nsILoadGroup> loadGroup;
    mailUrl->GetLoadGroup(getter_AddRefs(loadGroup));
    nsCOMPtr<nsIChannel> channel;
    rv = NewChannel(mailUrl, getter_AddRefs(channel));
    if (NS_FAILED(rv)) return rv;
    if (loadGroup) channel->SetLoadGroup(loadGroup);
    rv = channel->AsyncOpen(listener, mailUrl);
  } else {
    rv = StartNewsUrl(mailUrl, aMsgWindow, aDisplayConsumer);
  }
  if (NS_FAILED(rv)) return rv;
  if (aURL) NS_ADDREF(*aURL = mailUrl);
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::CopyMessage(const char* aSrcURI, nsIStreamListener* aCopyListener, PRBool,
                                         nsIUrlListener* aUrlListener, nsIMsgWindow* aMsgWindow, nsIURI** aURL) {
  if (!aSrcURI || !aCopyListener) return NS_ERROR_NULL_POINTER;
  return DisplayMessage(aSrcURI, aCopyListener, aMsgWindow, aUrlListener, nullptr, aURL);
}

NS_IMETHODIMP nsNntpService::CopyMessages(uint32_t, const nsMsgKey*, nsIMsgFolder*, nsIStreamListener*, PRBool,
                                          nsIUrlListener*, nsIMsgWindow*, nsIURI**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsNntpService::DisplayMessageForPrinting(const char* aMessageURI, nsISupports* aDisplayConsumer,
                                                       nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                                       const char*, nsIURI** aURL) {
  mPrinting = true;
  nsresult rv = DisplayMessage(aMessageURI, aDisplayConsumer, aMsgWindow, aUrlListener, nullptr, aURL);
  mPrinting = false;
  return rv;
}

NS_IMETHODIMP nsNntpService::StreamMessage(const char* aMessageURI, nsISupports* aConsumer, nsIMsgWindow* aMsgWindow,
                                           nsIUrlListener* aUrlListener, PRBool, const char* aAdditionalHeader,
                                           nsIURI** aURL) {
  if (!aMessageURI) return NS_ERROR_NULL_POINTER;
  nsCString uri(aMessageURI);
  if (aAdditionalHeader && *aAdditionalHeader) {
    uri.Append(uri.FindChar('?') >= 0 ? '&' : '?');
    uri.AppendLiteral("header=");
    uri.Append(aAdditionalHeader);
  }
  return DisplayMessage(uri.get(), aConsumer, aMsgWindow, aUrlListener, nullptr, aURL);
}

NS_IMETHODIMP nsNntpService::OpenAttachment(const char* aContentType, const char* aFileName, const char* aUrl,
                                            const char*, nsISupports* aDisplayConsumer, nsIMsgWindow* aMsgWindow,
                                            nsIUrlListener* aUrlListener) {
  if (!aUrl || !aFileName) return NS_ERROR_NULL_POINTER;
  nsCString spec(aUrl);
  spec.AppendLiteral("&type=");
  if (aContentType) spec.Append(aContentType);
  spec.AppendLiteral("&filename=");
  spec.Append(aFileName);
  nsCOMPtr<nsIURI> url;
  nsresult rv = NewURI(spec, nullptr, nullptr, getter_AddRefs(url));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (!mailUrl) return NS_ERROR_FAILURE;
  mailUrl->SetMsgWindow(aMsgWindow);
  mailUrl->SetFileName(nsDependentCString(aFileName));
  if (aUrlListener) mailUrl->RegisterListener(aUrlListener);
  nsCOMPtr<nsIDocShell> docShell = do_QueryInterface(aDisplayConsumer);
  if (docShell) {
    nsCOMPtr<nsIChannel> channel;
    rv = NewChannel(url, getter_AddRefs(channel));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIURILoader> loader = do_GetService(NS_URI_LOADER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    return loader->OpenURI(channel, PR_TRUE, docShell);
  }
  return StartNewsUrl(url, aMsgWindow, aDisplayConsumer);
}

NS_IMETHODIMP nsNntpService::FetchMimePart(nsIURI* aURI, const char*, nsISupports* aDisplayConsumer,
                                           nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIURI** aURL) {
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aURI);
  if (!mailUrl) return NS_ERROR_NULL_POINTER;
  mailUrl->SetMsgWindow(aMsgWindow);
  if (aUrlListener) mailUrl->RegisterListener(aUrlListener);
  nsresult rv = StartNewsUrl(aURI, aMsgWindow, aDisplayConsumer);
  if (NS_SUCCEEDED(rv) && aURL) NS_ADDREF(*aURL = aURI);
  return rv;
}

nsresult nsNntpService::StoredArticleUrl(const char* aMessageURI, nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow,
                                         int32_t aAction, nsIMsgMailNewsUrl** aUrl) {
  if (strncmp(aMessageURI, kNewsMessagePrefix, strlen(kNewsMessagePrefix)) != 0) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIMsgFolder> folder;
  nsMsgKey key = nsMsgKey_None;
  nsCString spec;
  nsresult rv = ArticleUrlForMessageUri(aMessageURI, getter_AddRefs(folder), &key, spec);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsINntpUrl> newsUrl;
  rv = BuildNewsUrl(spec.get(), aListener, aMsgWindow, aMessageURI, aAction, getter_AddRefs(newsUrl));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(newsUrl);
  PRBool offline = PR_FALSE;
  folder->HasMsgOffline(key, &offline);
  mailUrl->SetMsgIsInLocalCache(offline);
  mailUrl.forget(aUrl);
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::SaveMessageToDisk(const char* aMessageURI, nsIFile* aFile,
                                               PRBool aGenerateDummyEnvelope, nsIUrlListener* aUrlListener,
                                               nsIURI** aURL, PRBool aCanonicalLineEnding, nsIMsgWindow* aMsgWindow) {
  if (!aMessageURI || !aFile) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl;
  nsresult rv = StoredArticleUrl(aMessageURI, aUrlListener, aMsgWindow, nsINntpUrl_ActionSaveMessageToDisk,
                                 getter_AddRefs(mailUrl));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(mailUrl);
  msgUrl->SetAddDummyEnvelope(aGenerateDummyEnvelope);
  msgUrl->SetCanonicalLineEnding(aCanonicalLineEnding);
  nsCOMPtr<nsIStreamListener> saveAs;
  rv = mailUrl->GetSaveAsListener(aGenerateDummyEnvelope, aFile, getter_AddRefs(saveAs));
  if (NS_FAILED(rv)) return rv;
  return DisplayMessage(aMessageURI, saveAs, nullptr, aUrlListener, nullptr, aURL);
}

NS_IMETHODIMP nsNntpService::GetUrlForUri(const char* aMessageURI, nsIURI** aURL, nsIMsgWindow* aMsgWindow) {
  if (!aMessageURI || !aURL) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl;
  nsresult rv = StoredArticleUrl(aMessageURI, nullptr, aMsgWindow, nsINntpUrl_ActionFetchArticle,
                                 getter_AddRefs(mailUrl));
  if (NS_FAILED(rv)) return rv;
  mailUrl.forget(aURL);
  return NS_OK;
}

NS_IMETHODIMP nsNntpService::MessageURIToMsgHdr(const char* aURI, nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG_POINTER(aHdr);
  nsCOMPtr<nsIMsgFolder> folder;
  nsMsgKey key = nsMsgKey_None;
  nsresult rv = ResolveNewsUri(aURI, getter_AddRefs(folder), &key);
  if (NS_FAILED(rv)) return rv;
  if (!folder) return NS_ERROR_FAILURE;
  return folder->GetMessageHeader(key, aHdr);
}

NS_IMETHODIMP nsNntpService::Search(nsIMsgSearchSession* aSearchSession, nsIMsgWindow* aMsgWindow,
                                    nsIMsgFolder* aMsgFolder, const char* aSearchUri) {
  NS_ENSURE_ARG(aMsgFolder);
  NS_ENSURE_ARG(aSearchUri);
  NS_ENSURE_ARG(aSearchSession);
  nsCString spec;
  nsresult rv = aMsgFolder->GetURI(spec);
  if (NS_FAILED(rv)) return rv;
  spec.Append(aSearchUri);
  nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(aSearchSession);
  nsCOMPtr<nsINntpUrl> newsUrl;
  rv = BuildNewsUrl(spec.get(), listener, aMsgWindow, nullptr, nsINntpUrl_ActionSearch, getter_AddRefs(newsUrl));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(newsUrl);
  mailUrl->SetSearchSession(aSearchSession);
  return StartNewsUrl(mailUrl, nullptr, nullptr);
}

// --------------------------------------------------- content handler

NS_IMETHODIMP nsNntpService::HandleContent(const char* aContentType, nsIInterfaceRequestor*, nsIRequest* aRequest) {
  if (!aRequest) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest);
  if (!channel) return NS_ERROR_NULL_POINTER;
  if (!aContentType || strlen(aContentType) < 23 || strncasecmp(aContentType, "x-application-newsgroup", 23) != 0)
    return NS_ERROR_WONT_HANDLE_CONTENT;
  nsCOMPtr<nsINNTPProtocol> connection = do_QueryInterface(channel);
  if (!connection) return NS_OK;
  nsCOMPtr<nsIMsgFolder> folder;
  connection->GetCurrentFolder(getter_AddRefs(folder));
  nsCString uri;
  if (folder) folder->GetURI(uri);
  if (uri.IsEmpty()) return NS_OK;
  nsCOMPtr<nsIURI> original;
  channel->GetOriginalURI(getter_AddRefs(original));
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(original);
  if (!mailUrl) return NS_OK;
  nsCOMPtr<nsIMsgWindow> window;
  mailUrl->GetMsgWindow(getter_AddRefs(window));
  if (!window) return NS_OK;
  nsCOMPtr<nsIMsgWindowCommands> commands;
  window->GetWindowCommands(getter_AddRefs(commands));
  if (commands) commands->SelectFolder(uri);
  return NS_OK;
}

// ------------------------------------------------------ memory cache

NS_IMETHODIMP nsNntpService::NoteCachedArticle(const nsACString& aKey, uint32_t aSize) {
  for (auto it = mCachedArticles.begin(); it != mCachedArticles.end(); ++it) {
    if (it->key.Equals(aKey)) {
      mCachedBytes -= it->size;
      mCachedArticles.erase(it);
      break;
    }
  }
  mCachedArticles.push_back({nsCString(aKey), aSize});
  mCachedBytes += aSize;
  nsCOMPtr<nsICacheSession> session;
  if (NS_FAILED(GetCacheSession(getter_AddRefs(session)))) return NS_OK;
  while (mCachedBytes > kMemoryCacheBudget && mCachedArticles.size() > 1) {
    CachedArticle oldest = mCachedArticles.front();
    mCachedArticles.pop_front();
    mCachedBytes -= oldest.size;
    nsCOMPtr<nsICacheEntryDescriptor> entry;
    if (NS_SUCCEEDED(session->OpenCacheEntry(oldest.key, nsICache::ACCESS_READ, PR_TRUE, getter_AddRefs(entry))) &&
        entry) {
      entry->Doom();
      entry->Close();
    }
  }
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
  return GetNewsDirectoryPref("mail.root.nntp-rel", "mail.root.nntp", "NewsD", aPath);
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
