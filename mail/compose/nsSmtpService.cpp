#include "nsSmtpService.h"
#include "nsMsgSendLater.h"
#include "nsMsgCompose.h"
#include "nsIMsgComposeSecure.h"
#include "nsIURLFetcher.h"

#include <plstr.h>
#include <algorithm>
#include "nsComponentManagerUtils.h"
#include "nsIMsgIdentity.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIAuthPrompt.h"
#include "nsIChannel.h"
#include "nsIMailtoUrl.h"
#include "nsIPipe.h"
#include "nsIURI.h"
#include "nsIUTF8ConverterService.h"
#include "nsIInterfaceRequestor.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsISimpleEnumerator.h"
#include "nsISmtpUrl.h"
#include "nsIUrlListener.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsMailtoUrl.h"
#include "nsMsgCompFields.h"
#include "nsMsgComposeParams.h"
#include "nsMsgComposeUtilsService.h"
#include "nsMsgSend.h"
#include "nsMsgSendReport.h"
#include "nsSmtpErrors.h"
#include "nsSmtpProtocol.h"
#include "nsSmtpServer.h"
#include "nsSmtpUrl.h"

NS_IMPL_ISUPPORTS(nsSmtpService, nsISmtpService, nsIProtocolHandler)

static nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return prefs;
}

static nsCString ServerKey(nsISmtpServer* aServer) {
  char* k = nullptr;
  if (aServer) aServer->GetKey(&k);
  nsCString key;
  key.Adopt(k);
  return key;
}

static std::vector<nsCString> SplitKeys(const nsCString& aList, const char* aSeparators) {
  std::vector<nsCString> keys;
  nsCString cur;
  for (size_t i = 0; i <= aList.size(); i++) {
    char c = i < aList.size() ? aList[i] : ',';
    if (strchr(aSeparators, c)) {
      cur.Trim(" \t\r\n");
      if (!cur.IsEmpty()) keys.push_back(cur);
      cur.Truncate();
    } else {
      cur.Append(c);
    }
  }
  return keys;
}

nsISmtpServer* nsSmtpService::FindByKey(const nsCString& aKey) {
  for (auto& s : mServers)
    if (ServerKey(s) == aKey) return s;
  return nullptr;
}

nsresult nsSmtpService::SaveKeyList() {
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  if (!prefs) return NS_ERROR_NOT_AVAILABLE;
  return prefs->SetCharPref("mail.smtpservers", mKeyList.get());
}

nsresult nsSmtpService::CreateServerForKey(const nsCString& aKey, nsISmtpServer** aServer) {
  nsresult rv;
  nsCOMPtr<nsISmtpServer> server = do_CreateInstance(NS_SMTPSERVER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  server->SetKey(aKey.get());
  mServers.push_back(server);
  if (!mKeyList.IsEmpty()) mKeyList.Append(',');
  mKeyList.Append(aKey);
  if (aServer) NS_ADDREF(*aServer = server);
  return NS_OK;
}

nsresult nsSmtpService::LoadSmtpServers() {
  if (mLoaded) return NS_OK;
  nsCOMPtr<nsIPrefService> prefService = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  if (!prefs || !prefService) return NS_ERROR_NOT_AVAILABLE;
  char* list = nullptr;
  nsCString keyList;
  if (NS_SUCCEEDED(prefs->GetCharPref("mail.smtpservers", &list))) keyList.Adopt(list);
  nsCString kept;
  if (!keyList.IsEmpty()) {
    std::vector<nsCString> seen;
    for (const nsCString& k : SplitKeys(keyList, ",")) {
      if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
      seen.push_back(k);
      if (!kept.IsEmpty()) kept.Append(',');
      kept.Append(k);
    }
  }
  keyList = kept;
  char* append = nullptr;
  nsCString appendList;
  if (NS_SUCCEEDED(prefs->GetCharPref("mail.smtpservers.appendsmtpservers", &append))) appendList.Adopt(append);
  if (keyList.IsEmpty() && appendList.IsEmpty()) {
    mKeyList.Truncate();
    SaveKeyList();
    mLoaded = true;
    return NS_OK;
  }
  nsCOMPtr<nsIPrefBranch> defaults;
  prefService->GetDefaultBranch("mail.", getter_AddRefs(defaults));
  PRInt32 userVersion = 0, defaultVersion = 0;
  nsresult rv = prefs->GetIntPref("mail.append_preconfig_smtpservers.version", &userVersion);
  if (NS_FAILED(rv)) return rv;
  rv = defaults ? defaults->GetIntPref("append_preconfig_smtpservers.version", &defaultVersion) : NS_ERROR_FAILURE;
  if (NS_FAILED(rv)) return rv;
  if (defaultVersion >= userVersion && !appendList.IsEmpty()) {
    std::vector<nsCString> have = SplitKeys(keyList, ",");
    for (const nsCString& k : SplitKeys(appendList, ",")) {
      if (std::find(have.begin(), have.end(), k) != have.end()) continue;
      have.push_back(k);
      if (!keyList.IsEmpty()) keyList.Append(',');
      keyList.Append(k);
    }
    prefs->SetIntPref("mail.append_preconfig_smtpservers.version", userVersion + 1);
  }
  for (const nsCString& k : SplitKeys(keyList, ", "))
    if (!FindByKey(k)) CreateServerForKey(k, nullptr);
  mKeyList = keyList;
  SaveKeyList();
  mLoaded = true;
  return NS_OK;
}

NS_IMETHODIMP nsSmtpService::GetServerByKey(const char* aKey, nsISmtpServer** aServer) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  *aServer = nullptr;
  if (!aKey || !*aKey) return NS_ERROR_FAILURE;
  // The list first: a key asked for early must not start a list of its own.
  LoadSmtpServers();
  nsCString key(aKey);
  if (nsISmtpServer* s = FindByKey(key)) {
    NS_ADDREF(*aServer = s);
    return NS_OK;
  }
  return CreateServerForKey(key, aServer);
}

NS_IMETHODIMP nsSmtpService::GetSmtpServers(nsISimpleEnumerator** aServers) {
  if (!aServers) return NS_ERROR_NULL_POINTER;
  if (mServers.empty()) LoadSmtpServers();
  std::vector<nsCOMPtr<nsISupports>> items(mServers.begin(), mServers.end());
  return NS_NewArrayEnumerator(aServers, items);
}

NS_IMETHODIMP nsSmtpService::GetDefaultServer(nsISmtpServer** aServer) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  *aServer = nullptr;
  LoadSmtpServers();
  if (!mDefaultServer) {
    nsCOMPtr<nsIPrefBranch> prefs = Prefs();
    char* k = nullptr;
    nsCString key;
    if (prefs && NS_SUCCEEDED(prefs->GetCharPref("mail.smtp.defaultserver", &k))) key.Adopt(k);
    // A key no listed server has (a deleted default) is stale: it must not
    // bring back an empty server.
    if (!key.IsEmpty()) mDefaultServer = FindByKey(key);
    if (!mDefaultServer) {
      if (mServers.empty()) return NS_OK;
      mDefaultServer = mServers.front();
      if (prefs) prefs->SetCharPref("mail.smtp.defaultserver", ServerKey(mDefaultServer).get());
    }
  }
  NS_ADDREF(*aServer = mDefaultServer);
  return NS_OK;
}

NS_IMETHODIMP nsSmtpService::SetDefaultServer(nsISmtpServer* aServer) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  mDefaultServer = aServer;
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  return prefs ? prefs->SetCharPref("mail.smtp.defaultserver", ServerKey(aServer).get()) : NS_ERROR_NOT_AVAILABLE;
}

NS_IMETHODIMP nsSmtpService::GetSessionDefaultServer(nsISmtpServer** aServer) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  if (!mSessionDefaultServer) return GetDefaultServer(aServer);
  NS_ADDREF(*aServer = mSessionDefaultServer);
  return NS_OK;
}

NS_IMETHODIMP nsSmtpService::SetSessionDefaultServer(nsISmtpServer* aServer) {
  mSessionDefaultServer = aServer;
  return NS_OK;
}

NS_IMETHODIMP nsSmtpService::CreateSmtpServer(nsISmtpServer** aServer) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  LoadSmtpServers();
  for (uint32_t i = 1;; i++) {
    nsCString key("smtp");
    key.AppendInt(i);
    if (FindByKey(key)) continue;
    nsresult rv = CreateServerForKey(key, aServer);
    if (NS_FAILED(rv)) return rv;
    return SaveKeyList();
  }
}

NS_IMETHODIMP nsSmtpService::FindServer(const char* aUsername, const char* aHostname, nsISmtpServer** aServer) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  *aServer = nullptr;
  LoadSmtpServers();
  nsCString user(aUsername), host(aHostname);
  for (auto& s : mServers) {
    if (host.IsEmpty()) {
      NS_ADDREF(*aServer = s);
      return NS_OK;
    }
    char* h = nullptr;
    char* u = nullptr;
    s->GetHostname(&h);
    s->GetUsername(&u);
    nsCString sh, su;
    sh.Adopt(h);
    su.Adopt(u);
    if (PL_strcasecmp(sh.get(), host.get()) != 0) continue;
    if (!user.IsEmpty() && PL_strcasecmp(su.get(), user.get()) != 0) continue;
    NS_ADDREF(*aServer = s);
    return NS_OK;
  }
  return NS_OK;
}

NS_IMETHODIMP nsSmtpService::DeleteSmtpServer(nsISmtpServer* aServer) {
  if (!aServer) return NS_OK;
  auto it = std::find_if(mServers.begin(), mServers.end(), [&](const nsCOMPtr<nsISmtpServer>& s) { return s == aServer; });
  if (it == mServers.end()) return NS_OK;
  nsCString key = ServerKey(aServer);
  if (mDefaultServer && ServerKey(mDefaultServer) == key) {
    mDefaultServer = nullptr;
    // The preference would name a server that is gone.
    nsCOMPtr<nsIPrefBranch> prefs = Prefs();
    char* k = nullptr;
    if (prefs && NS_SUCCEEDED(prefs->GetCharPref("mail.smtp.defaultserver", &k))) {
      nsCString named;
      named.Adopt(k);
      if (named == key) prefs->ClearUserPref("mail.smtp.defaultserver");
    }
  }
  if (mSessionDefaultServer && ServerKey(mSessionDefaultServer) == key) mSessionDefaultServer = nullptr;
  nsCString rebuilt;
  for (const nsCString& k : SplitKeys(mKeyList, ",")) {
    if (k == key) continue;
    if (!rebuilt.IsEmpty()) rebuilt.Append(',');
    rebuilt.Append(k);
  }
  mKeyList = rebuilt;
  aServer->ClearAllValues();
  mServers.erase(it);
  return SaveKeyList();
}

NS_IMETHODIMP nsSmtpService::GetSmtpServerByIdentity(nsIMsgIdentity* aIdentity, nsISmtpServer** aServer) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  *aServer = nullptr;
  if (aIdentity) {
    nsCString key;
    aIdentity->GetSmtpServerKey(key);
    if (!key.IsEmpty()) {
      LoadSmtpServers();
      nsCOMPtr<nsISmtpServer> s;
      if (NS_SUCCEEDED(GetServerByKey(key.get(), getter_AddRefs(s))) && s) {
        s.forget(aServer);
        return NS_OK;
      }
    }
  }
  return GetDefaultServer(aServer);
}

NS_IMETHODIMP nsSmtpService::SendMailMessage(nsIFile* aFile, const char* aRecipients, nsIMsgIdentity* aIdentity,
                                             const char* aPassword, nsIUrlListener* aUrlListener,
                                             nsIMsgStatusFeedback* aStatusFeedback,
                                             nsIInterfaceRequestor* aCallbacks, PRBool aRequestDSN,
                                             nsISupports** aURL, nsIRequest** aRequest) {
  nsCOMPtr<nsISmtpServer> server;
  nsresult rv = GetSmtpServerByIdentity(aIdentity, getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  if (!server) return NS_ERROR_FAILURE;
  if (aPassword && *aPassword) server->SetPassword(aPassword);
  char* h = nullptr;
  char* u = nullptr;
  server->GetHostname(&h);
  server->GetUsername(&u);
  nsCString host, user;
  host.Adopt(h);
  user.Adopt(u);
  PRInt32 port = 0, trySSL = 0;
  server->GetPort(&port);
  server->GetTrySSL(&trySSL);
  if (port == 0) port = trySSL == 3 ? 465 : 25;
  if (host.IsEmpty()) return NS_ERROR_SMTP_AUTH_FAILURE;

  nsCString spec("smtp://");
  if (!user.IsEmpty()) {
    nsCString escaped;
    MsgEscapeString(user, 0, escaped);
    spec.Append(escaped);
    spec.Append('@');
  }
  // An IPv6 literal takes brackets, or its colons read as a port.
  bool v6 = host.FindChar(':') >= 0;
  if (v6 && host[0] != '[') {
    spec.Append('[');
    spec.Append(host);
    spec.Append(']');
  } else {
    spec.Append(host);
  }
  spec.Append(':');
  spec.AppendInt(port);

  nsRefPtr<nsSmtpUrl> url = new nsSmtpUrl();
  rv = url->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  url->SetRecipients(aRecipients ? aRecipients : "");
  if (aFile) url->SetMessageFile(aFile);
  url->SetRequestDsn(aRequestDSN);
  if (aIdentity) url->SetSenderIdentity(aIdentity);
  nsCOMPtr<nsIPrompt> prompt;
  nsCOMPtr<nsIAuthPrompt> authPrompt;
  if (aCallbacks) {
    url->SetNotificationCallbacks(aCallbacks);
    aCallbacks->GetInterface(NS_GET_IID(nsIPrompt), getter_AddRefs(prompt));
    aCallbacks->GetInterface(NS_GET_IID(nsIAuthPrompt), getter_AddRefs(authPrompt));
  }
  if (!prompt || !authPrompt) {
    nsCOMPtr<nsIWindowWatcher> ww = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
    if (ww && !prompt) ww->GetNewPrompter(nullptr, getter_AddRefs(prompt));
    if (ww && !authPrompt) ww->GetNewAuthPrompter(nullptr, getter_AddRefs(authPrompt));
  }
  if (prompt) url->SetPrompt(prompt);
  if (authPrompt) url->SetAuthPrompt(authPrompt);
  url->SetStatusFeedback(aStatusFeedback);
  if (aUrlListener) url->RegisterListener(aUrlListener);
  url->SetSmtpServer(server);

  nsCOMPtr<nsIRequest> request;
  rv = LoadSmtpUrl(static_cast<nsISmtpUrl*>(url.get()), nullptr, getter_AddRefs(request));
  if (aRequest) request.forget(aRequest);
  if (aURL) NS_ADDREF(*aURL = static_cast<nsISmtpUrl*>(url.get()));
  return rv;
}

nsresult RunSmtpUrl(nsISupports* aURL, nsISupports* aConsumer, nsIRequest** aRequest) {
  nsCOMPtr<nsISmtpUrl> smtpUrl = do_QueryInterface(aURL);
  if (!smtpUrl) return NS_OK;
  nsCOMPtr<nsIURI> uri = do_QueryInterface(aURL);
  if (!uri) return NS_ERROR_INVALID_ARG;
  nsRefPtr<nsSmtpProtocol> protocol = new nsSmtpProtocol(uri);
  nsresult rv = protocol->LoadUrl(uri, aConsumer);
  if (aRequest) NS_ADDREF(*aRequest = static_cast<nsIRequest*>(protocol.get()));
  return rv;
}

// ---- mailto: ----

NS_IMETHODIMP nsSmtpService::GetScheme(nsACString& aScheme) {
  aScheme.AssignLiteral("mailto");
  return NS_OK;
}
NS_IMETHODIMP nsSmtpService::GetDefaultPort(int32_t* aPort) {
  if (!aPort) return NS_ERROR_NULL_POINTER;
  *aPort = 25;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpService::GetProtocolFlags(uint32_t* aFlags) {
  if (!aFlags) return NS_ERROR_NULL_POINTER;
  *aFlags = 3141;
  return NS_OK;
}
NS_IMETHODIMP nsSmtpService::AllowPort(int32_t, const char*, PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsSmtpService::NewURI(const nsACString& aSpec, const char* aOriginCharset, nsIURI*, nsIURI** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsresult rv;
  nsCOMPtr<nsIURI> uri = do_CreateInstance(NS_MAILTOURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString spec(aSpec);
  if (aOriginCharset) {
    nsCOMPtr<nsIUTF8ConverterService> utf8 = do_GetService(NS_UTF8CONVERTERSERVICE_CONTRACTID);
    nsCString converted;
    if (utf8 && NS_SUCCEEDED(utf8->ConvertURISpecToUTF8(aSpec, aOriginCharset, converted))) spec = converted;
  }
  rv = uri->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  uri.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsSmtpService::NewChannel(nsIURI* aURI, nsIChannel** aResult) {
  if (!aURI || !aResult) return NS_ERROR_NULL_POINTER;
  nsresult rv;
  nsCOMPtr<nsIPipe> pipe = do_CreateInstance(NS_PIPE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = pipe->Init(PR_FALSE, PR_FALSE, 0, 0);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAsyncInputStream> in;
  nsCOMPtr<nsIAsyncOutputStream> out;
  pipe->GetInputStream(getter_AddRefs(in));
  pipe->GetOutputStream(getter_AddRefs(out));
  // Nothing to read: the content handler works from the URI alone.
  out->Close();
  nsCOMPtr<nsIInputStreamChannel> isc = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  isc->SetURI(aURI);
  isc->SetContentStream(in);
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(isc, &rv);
  if (NS_FAILED(rv)) return rv;
  channel->SetContentType(nsCString("application/x-mailto"));
  channel.forget(aResult);
  return NS_OK;
}

// ---- module ----

NS_GENERIC_FACTORY_CONSTRUCTOR(nsSmtpService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSmtpServer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSmtpUrl)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMailtoUrl)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgComposeFields)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgComposeUtils)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgSendErrorReport)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgComposeParams)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgComposeProgressParams)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgComposeAttachment)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgRecipientArray)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgSend)

static const nsModuleComponentInfo kComposeComponents[] = {
    {"SMTP Service", NS_SMTPSERVICE_CID, NS_SMTPSERVICE_CONTRACTID, nsSmtpServiceConstructor, nullptr, nullptr},
    {"SMTP Service", NS_SMTPSERVICE_CID, NS_MAILTOHANDLER_CONTRACTID, nsSmtpServiceConstructor, nullptr, nullptr},
    {"SMTP Server", NS_SMTPSERVER_CID, NS_SMTPSERVER_CONTRACTID, nsSmtpServerConstructor, nullptr, nullptr},
    {"SMTP URL", NS_SMTPURL_CID, NS_SMTPURL_CONTRACTID, nsSmtpUrlConstructor, nullptr, nullptr},
    {"MAILTO URL", NS_MAILTOURL_CID, NS_MAILTOURL_CONTRACTID, nsMailtoUrlConstructor, nullptr, nullptr},
    {"Msg Compose Fields", NS_MSGCOMPFIELDS_CID, NS_MSGCOMPFIELDS_CONTRACTID, nsMsgComposeFieldsConstructor, nullptr,
     nullptr},
    {"Msg Compose Utils", NS_MSGCOMPUTILS_CID, NS_MSGCOMPUTILS_CONTRACTID, nsMsgComposeUtilsConstructor, nullptr,
     nullptr},
    {"Msg Send Report", NS_MSGSENDREPORT_CID, NS_MSGSENDREPORT_CONTRACTID, nsMsgSendErrorReportConstructor, nullptr,
     nullptr},
    {"Msg Compose Params", NS_MSGCOMPOSEPARAMS_CID, NS_MSGCOMPOSEPARAMS_CONTRACTID, nsMsgComposeParamsConstructor,
     nullptr, nullptr},
    {"Msg Compose Progress Params", NS_MSGCOMPOSEPROGRESSPARAMS_CID, NS_MSGCOMPOSEPROGRESSPARAMS_CONTRACTID,
     nsMsgComposeProgressParamsConstructor, nullptr, nullptr},
    {"Msg Compose Attachment", NS_MSGCOMPOSEATTACHMENT_CID, NS_MSGCOMPOSEATTACHMENT_CONTRACTID,
     nsMsgComposeAttachmentConstructor, nullptr, nullptr},
    {"Msg Recipient Array", NS_MSGRECIPIENTARRAY_CID, NS_MSGRECIPIENTARRAY_CONTRACTID, nsMsgRecipientArrayConstructor,
     nullptr, nullptr},
    {"Msg Send", NS_MSGSEND_CID, NS_MSGSEND_CONTRACTID, nsMsgSendConstructor, nullptr, nullptr},
};

static const nsModuleInfo kComposeModule = {"mail-compose", kComposeComponents, NS_MODULE_COUNT(kComposeComponents),
                                            nullptr};

nsresult NS_RegisterComposeModule() {
  nsresult rv = NS_RegisterStaticModule(kComposeModule);
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterSMIMEComposeModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterURLFetcher();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterSendLaterModule();
  return NS_SUCCEEDED(rv) ? NS_RegisterComposeSessionModule() : rv;
}
