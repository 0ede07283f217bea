/*
 * Turns a request for mail into a POP3 connection that is running or ready to be opened.
 * GetNewMail and CheckForNewMail share GetMail, which copies the server's preferences into
 * nsPop3Settings, builds a URL and a sink, and starts the protocol at once. For the URL of a
 * single message the work is split: NewURI builds the URL with its sink, and NewChannel wraps it
 * in a protocol that runs when the channel is opened. Either way the protocol owns an
 * nsPop3ServerRun, which answers its password requests and passes on its alerts, failures and end.
 * The server's busy flag turns away a second run, and RunStopped clears it.
 */
#include "nsPop3Service.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgWindow.h"
#include "nsIPop3IncomingServer.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsIStringBundle.h"
#include "nsIUrlListener.h"
#include "nsLocalUtils.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsPop3Protocol.h"
#include "nsPop3Sink.h"
#include "nsPop3URL.h"
#include "nsPop3UrlSpec.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(Pop3ServiceLog, "POP3")
#define SVCLOG(args) PR_LOG(Pop3ServiceLog(), PR_LOG_ALWAYS, args)

#define LOCAL_MSGS_URL "chrome://messenger/locale/localMsgs.properties"
#define NS_MSG_INVALID_OR_MISSING_SERVER nsresult(0x80550016)
#define NS_MSG_SERVER_USERNAME_MISSING nsresult(0x80550017)
#define NS_MSG_ERROR_WRITING_MAIL_FOLDER nsresult(0x8055000f)

nsPop3DriverHooks& Pop3DriverHooks() {
  // Built on the first call and shared by all callers. It is returned by reference, so a hook set
  // through it is seen by later calls; authMask is copied in ReadSettings, so a change after that
  // does not reach a run already set up.
  static nsPop3DriverHooks hooks;
  return hooks;
}

namespace {

// One run of the protocol for a server: what it reads of the server, URL
// and window, and where it reports. Lives until the run stopped.
class nsPop3ServerRun final : public nsPop3RunContext {
 public:
  // Holds strong references to all four objects. aWindow may be null: GetPassword then cannot
  // prompt, and Show returns false so that texts go to the driver hooks instead.
  nsPop3ServerRun(nsIPop3IncomingServer* aPopServer, nsIMsgIncomingServer* aServer, nsIMsgMailNewsUrl* aUrl,
                  nsIMsgWindow* aWindow)
      : mPopServer(aPopServer), mServer(aServer), mUrl(aUrl), mWindow(aWindow) {}

  nsresult GetPassword(int32_t aPromptId, bool aForget, std::string& aPassword) override {
    // Forgetting has to come before the lookup, or the password the server just rejected could be
    // found again and returned without asking the user.
    if (aForget) mServer->ForgetPassword();
    nsCString password;
    mServer->GetPassword(password);
    if (password.IsEmpty()) {
      // With no window there is nobody to ask, so this ends the same way as a prompt the user
      // cancelled.
      if (!mWindow) return NS_ERROR_ABORT;
      nsCString user, host;
      mServer->GetRealUsername(user);
      mServer->GetRealHostName(host);
      nsString text = Format(aPromptId, {user.get(), host.get()});
      nsString title = Format(POP3_ENTER_PASSWORD_PROMPT_TITLE, {});
      PRBool ok = PR_FALSE;
      nsresult rv = mServer->GetPasswordWithUI(text, title, mWindow, &ok, password);
      // A failed prompt, a cancelled one and an empty entry all become NS_ERROR_ABORT, the code
      // the protocol's context defines for a cancel.
      if (NS_FAILED(rv) || !ok || password.IsEmpty()) return NS_ERROR_ABORT;
    }
    aPassword = password.get();
    return NS_OK;
  }

  void Alert(int32_t aId, const std::string& aServerText, bool aCommandFailed) override {
    nsString text = Format(aId, {});
    // The server's words are added only for a command that failed and came with some text. With id
    // 4005 and the answer "bad login" the result is text 4005, a space, text 4025, a space, then
    // "bad login".
    if (aCommandFailed && !aServerText.empty()) {
      nsString said = Format(POP3_SERVER_SAID, {});
      text.Append(' ');
      text.Append(said);
      text.Append(' ');
      text.Append(NS_ConvertUTF8toUTF16(aServerText.c_str()));
    }
    std::string utf8 = NS_ConvertUTF16toUTF8(text).get();
    SVCLOG(("alert %d: %s", aId, utf8.c_str()));
    // The hook is a substitute for the window, not an addition: it is called only when Show had no
    // prompt to use.
    if (!Show(text) && Pop3DriverHooks().onAlert) Pop3DriverHooks().onAlert(aId, utf8);
  }

  void Failed(int32_t aId, const std::vector<std::string>& aParams, nsresult aStatus) override {
    // These pointers borrow from aParams, which outlives the Format call that uses them.
    std::vector<const char*> params;
    for (const std::string& p : aParams) params.push_back(p.c_str());
    nsString text = Format(aId, params);
    std::string utf8 = NS_ConvertUTF16toUTF8(text).get();
    SVCLOG(("failure %d (0x%08x): %s", aId, unsigned(aStatus), utf8.c_str()));
    // Unlike onAlert, this hook is given the run's status and not the text id.
    if (!Show(text) && Pop3DriverHooks().onFailure) Pop3DriverHooks().onFailure(aStatus, utf8);
  }

  void SetCapabilityFlags(uint32_t aFlags) override { mPopServer->SetPop3CapabilityFlags(aFlags); }
  void SetServerBusy(bool aBusy) override { mServer->SetServerBusy(aBusy); }
  void SetRunningProtocol(nsIPop3Protocol* aProtocol) override { mPopServer->SetRunningProtocol(aProtocol); }

  void RunStopped(nsresult aStatus) override {
    // Dropping the link can release the protocol, and with it this object, which the protocol
    // owns. Whoever calls RunStopped must hold its own reference to the protocol until the call
    // returns.
    mPopServer->SetRunningProtocol(nullptr);
    mServer->SetServerBusy(PR_FALSE);
    // Told last, so that a URL listener that asks for mail again on hearing of the end finds the
    // server free.
    mUrl->SetUrlState(PR_FALSE, aStatus);
  }

 private:
  // The window's alert; false without a window to show it in.
  bool Show(const nsString& aText) {
    nsCOMPtr<nsIPrompt> prompt;
    if (mWindow) mWindow->GetPromptDialog(getter_AddRefs(prompt));
    if (!prompt) return false;
    prompt->Alert(nullptr, aText.get());
    return true;
  }

  // Lets callers write the parameters in braces, with {} for none.
  nsString Format(int32_t aId, std::initializer_list<const char*> aParams) {
    return Format(aId, std::vector<const char*>(aParams));
  }
  nsString Format(int32_t aId, const std::vector<const char*>& aParams) {
    nsCOMPtr<nsIStringBundle> bundle;
    nsString out;
    if (NS_SUCCEEDED(NS_GetStringBundle(LOCAL_MSGS_URL, getter_AddRefs(bundle))) && bundle) {
      std::vector<nsString> wide;
      std::vector<const PRUnichar*> params;
      for (const char* p : aParams) wide.push_back(NS_ConvertUTF8toUTF16(p));
      // A second loop, because pointers taken while wide was still growing could dangle once the
      // vector moved its strings.
      for (const nsString& w : wide) params.push_back(w.get());
      PRUnichar* text = nullptr;
      // A text without parameters is fetched as it stands and does not go through the formatter.
      nsresult rv = params.empty() ? bundle->GetStringFromID(aId, &text)
                                   : bundle->FormatStringFromID(aId, params.data(), uint32_t(params.size()), &text);
      if (NS_SUCCEEDED(rv) && text) {
        out.Assign(text);
        NS_Free(text);
        return out;
      }
    }
    // Reached when the bundle or the text cannot be had, so the user still sees something to
    // report: id 4029 gives "POP3 error 4029".
    out.AssignLiteral("POP3 error ");
    out.AppendInt(aId);
    return out;
  }

  nsCOMPtr<nsIPop3IncomingServer> mPopServer;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
  nsCOMPtr<nsIMsgMailNewsUrl> mUrl;
  nsCOMPtr<nsIMsgWindow> mWindow;
};

// A preference that cannot be read, and leaves v untouched, counts as false.
bool Pref(nsIMsgIncomingServer* aServer, const char* aName) {
  PRBool v = PR_FALSE;
  aServer->GetBoolValue(aName, &v);
  return v;
}

// As with Pref, an unreadable value counts as 0. For "max_unlisted_size" that leaves the 1 GB
// minimum in force; 2097152 KB would raise the bound to 2147483648 bytes, which is why the product
// is computed in 64 bits.
int32_t IntPref(nsIMsgIncomingServer* aServer, const char* aName) {
  int32_t v = 0;
  aServer->GetIntValue(aName, &v);
  return v;
}

// Takes a snapshot: preferences changed later do not affect a run already set up. Only a missing
// local directory makes it fail, since popstate.dat could not be placed without one.
nsresult ReadSettings(nsIMsgIncomingServer* aServer, nsIPop3IncomingServer* aPop, nsPop3Settings& aSettings) {
  nsCString value;
  aServer->GetRealHostName(value);
  aSettings.host = value.get();
  // The configured names, unlike the real ones used to connect and log in, label the UIDL state. A
  // change of the real host or user therefore does not separate the account from its record of
  // messages seen.
  aServer->GetHostName(value);
  aSettings.stateHost = value.get();
  aServer->GetRealUsername(value);
  aSettings.username = value.get();
  aServer->GetUsername(value);
  aSettings.stateUser = value.get();
  nsCOMPtr<nsILocalFile> dir;
  nsresult rv = aServer->GetLocalPath(getter_AddRefs(dir));
  // A success code without a directory is turned into a failure, so the caller never goes on with
  // an empty path.
  if (NS_FAILED(rv) || !dir) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  dir->GetNativePath(value);
  aSettings.localPath = value.get();
  aServer->GetSocketType(&aSettings.socketType);
  // -1 means that no port is set. The default depends on the socket type, which is why that is
  // read first.
  int32_t port = -1;
  aServer->GetPort(&port);
  aSettings.port = Pop3PortOrDefault(port, aSettings.socketType);
  PRBool b = PR_FALSE;
  aServer->GetUseSecAuth(&b);
  aSettings.useSecAuth = b;
  aPop->GetAuthLogin(&b);
  aSettings.authLogin = b;
  aPop->GetLeaveMessagesOnServer(&b);
  aSettings.leaveOnServer = b;
  aPop->GetHeadersOnly(&b);
  aSettings.headersOnly = b;
  aPop->GetDeleteByAgeFromServer(&b);
  aSettings.deleteByAge = b;
  aPop->GetNumDaysToLeaveOnServer(&aSettings.numDaysToLeaveOnServer);
  aPop->GetDotFix(&b);
  aSettings.dotFix = b;
  aServer->GetLogonFallback(&b);
  aSettings.logonFallback = b;
  aSettings.limitMessageSize = Pref(aServer, "limit_message_size");
  aSettings.maxMessageSizeKB = IntPref(aServer, "max_size");
  // Only ever raises the bound on a message without a listed size.
  aSettings.maxUnlistedBytes = std::max<int64_t>(kPop3UnlistedMessageMax, int64_t(IntPref(aServer, "max_unlisted_size")) * 1024);
  // Starts from the flags kept by the server object, which is also where SetCapabilityFlags puts
  // what a run reports.
  aPop->GetPop3CapabilityFlags(&aSettings.capabilityFlags);
  aSettings.authMethodMask = Pop3DriverHooks().authMask;
  int32_t timeout = 0;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // Only a positive value replaces the default of 100 seconds; -1 cast to unsigned would otherwise
  // become a timeout of 4294967295 seconds.
  if (prefs && NS_SUCCEEDED(prefs->GetIntPref("mailnews.tcptimeout", &timeout)) && timeout > 0)
    aSettings.timeoutSeconds = uint32_t(timeout);
  return NS_OK;
}

}  // namespace

NS_IMPL_ISUPPORTS(nsPop3Service, nsIPop3Service, nsIMsgProtocolInfo, nsIProtocolHandler)

NS_IMETHODIMP nsPop3Service::GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener, nsIMsgFolder* aInbox,
                                        nsIPop3IncomingServer* aServer, nsIURI** aURL) {
  return GetMail(true, aMsgWindow, aUrlListener, aInbox, aServer, aURL);
}

NS_IMETHODIMP nsPop3Service::CheckForNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                             nsIMsgFolder* aInbox, nsIPop3IncomingServer* aServer, nsIURI** aURL) {
  return GetMail(false, aMsgWindow, aUrlListener, aInbox, aServer, aURL);
}

// Makes the cheap checks first, then prepares settings, sink and URL, and only then claims the
// server. NS_OK means that the run has started, not that mail has arrived; the outcome reaches
// aUrlListener. aURL is optional and stays null on failure.
nsresult nsPop3Service::GetMail(bool aDownload, nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                nsIMsgFolder* aInbox, nsIPop3IncomingServer* aPopServer, nsIURI** aURL) {
  if (aURL) *aURL = nullptr;
  NS_ENSURE_ARG_POINTER(aInbox);
  nsCOMPtr<nsIMsgIncomingServer> server = do_QueryInterface(aPopServer);
  // do_QueryInterface accepts null, so a null aPopServer also ends here.
  if (!server) return NS_MSG_INVALID_OR_MISSING_SERVER;
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(aInbox);
  if (local) {
    PRBool tooBig = PR_FALSE;
    // Only a definite "too big" stops the run; if the check itself fails, the download goes ahead.
    if (NS_SUCCEEDED(local->WarnIfLocalFileTooBig(aMsgWindow, &tooBig)) && tooBig)
      return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  }
  nsCString host, user;
  server->GetHostName(host);
  if (host.IsEmpty()) return NS_MSG_INVALID_OR_MISSING_SERVER;
  server->GetUsername(user);
  if (user.IsEmpty()) return NS_MSG_SERVER_USERNAME_MISSING;
  nsPop3Settings settings;
  nsresult rv = ReadSettings(server, aPopServer, settings);
  if (NS_FAILED(rv)) return rv;
  settings.onlyCheck = !aDownload;
  int32_t port = -1;
  server->GetPort(&port);
  int32_t socketType = 0;
  server->GetSocketType(&socketType);
  // The URL names the account by its configured user and host, while the connection uses the real
  // names in settings.
  std::string spec = Pop3DownloadSpec(user.get(), host.get(), Pop3PortOrDefault(port, socketType), !aDownload);

  nsRefPtr<nsPop3Sink> sink = new nsPop3Sink();
  sink->SetPopServer(aPopServer);
  sink->SetFolder(aInbox);
  sink->SetMsgWindow(aMsgWindow);
  if (Pop3DriverHooks().onDelivered) sink->SetOnDelivered(Pop3DriverHooks().onDelivered);
  nsRefPtr<nsPop3URL> url = new nsPop3URL();
  url->SetPop3Sink(sink);
  rv = url->SetSpec(nsDependentCString(spec.c_str()));
  if (NS_FAILED(rv)) return rv;
  if (aUrlListener) url->RegisterListener(aUrlListener);
  if (aMsgWindow) url->SetMsgWindow(aMsgWindow);

  // A second connection for one server waits for the first to end.
  PRBool busy = PR_FALSE;
  server->GetServerBusy(&busy);
  if (busy) {
    // Used just for its Alert. It is never handed to a protocol, so RunStopped is not called on it
    // and the first run keeps its busy flag and link.
    nsPop3ServerRun alert(aPopServer, server, url, aMsgWindow);
    alert.Alert(POP3_MESSAGE_FOLDER_BUSY, {}, false);
    return NS_ERROR_FAILURE;
  }
  // Comes after ReadSettings, so that what the URL's query asks for is laid over the preferences.
  Pop3ApplyUrlQuery(spec, settings);
  auto run = std::make_unique<nsPop3ServerRun>(aPopServer, server, url, aMsgWindow);
  // The protocol keeps the raw pointer. It stays valid through the move below, which passes on
  // ownership without moving the object.
  nsRefPtr<nsPop3Protocol> protocol = new nsPop3Protocol(settings, run.get(), sink, url);
  protocol->AdoptContext(std::move(run));
  // The server's link keeps the protocol alive until the run stops.
  aPopServer->SetRunningProtocol(protocol);
  // The flag, the link and the URL's running state are all set before LoadUrl, because RunStopped
  // undoes them and must not be overtaken by a later set.
  server->SetServerBusy(PR_TRUE);
  url->SetUrlState(PR_TRUE, NS_OK);
  rv = protocol->LoadUrl();
  if (NS_FAILED(rv)) {
    // The run never got going, so its claim on the server is undone here. The local reference
    // keeps the protocol alive after the link is dropped.
    server->SetServerBusy(PR_FALSE);
    aPopServer->SetRunningProtocol(nullptr);
    return rv;
  }
  // Hands the local reference to the caller without another AddRef.
  if (aURL) url.forget(aURL);
  return NS_OK;
}

// Protocol information of "pop3".

NS_IMETHODIMP nsPop3Service::GetDefaultLocalPath(nsILocalFile** aPath) {
  return MsgGetLocalDefaultRoot("mail.root.pop3-rel", "mail.root.pop3", 0700, aPath);
}

NS_IMETHODIMP nsPop3Service::SetDefaultLocalPath(nsILocalFile* aPath) {
  if (!aPath) return NS_ERROR_INVALID_ARG;
  // Writes the same pair of preferences that GetDefaultLocalPath reads; the names must stay in
  // step.
  return SetPersistentFilePref("mail.root.pop3-rel", "mail.root.pop3", aPath);
}

NS_IMETHODIMP nsPop3Service::GetServerIID(nsIID** aIID) {
  static const nsIID kIID = NS_IPOP3INCOMINGSERVER_IID;
  return MsgCloneIID(kIID, aIID);
}

// Defines a getter that answers true: TW_POP3_ANSWER(CanDelete) becomes GetCanDelete. An answer
// that has to be false or depend on something needs a method of its own.
#define TW_POP3_ANSWER(_name)                               \
  NS_IMETHODIMP nsPop3Service::Get##_name(PRBool* aValue) { \
    NS_ENSURE_ARG_POINTER(aValue);                          \
    *aValue = PR_TRUE;                                      \
    return NS_OK;                                           \
  }
TW_POP3_ANSWER(RequiresUsername)
TW_POP3_ANSWER(PreflightPrettyNameWithEmailAddress)
TW_POP3_ANSWER(CanDelete)
TW_POP3_ANSWER(CanLoginAtStartUp)
TW_POP3_ANSWER(CanDuplicate)
TW_POP3_ANSWER(CanGetMessages)
TW_POP3_ANSWER(CanGetIncomingMessages)
TW_POP3_ANSWER(DefaultDoBiff)
TW_POP3_ANSWER(ShowComposeMsgLink)
TW_POP3_ANSWER(NeedToBuildSpecialFolderURIs)
#undef TW_POP3_ANSWER

NS_IMETHODIMP nsPop3Service::GetDefaultServerPort(PRBool aIsSecure, int32_t* aPort) {
  // 995 is the registered port for POP3 inside TLS from the first byte. STARTTLS begins in plain
  // text and so belongs to 110.
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = aIsSecure ? 995 : 110;
  return NS_OK;
}

// The "pop" protocol handler: the URL that fetches the rest of a partial
// message into the local folder it names.

NS_IMETHODIMP nsPop3Service::GetScheme(nsACString& aScheme) {
  aScheme.Assign("pop3");
  return NS_OK;
}

NS_IMETHODIMP nsPop3Service::GetDefaultPort(int32_t* aPort) {
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = 110;
  return NS_OK;
}

NS_IMETHODIMP nsPop3Service::GetProtocolFlags(uint32_t* aFlags) {
  NS_ENSURE_ARG_POINTER(aFlags);
  *aFlags = kPop3ProtocolFlags;
  return NS_OK;
}

// Ignores the port and scheme it is given, so a server on an unusual port can be reached.
NS_IMETHODIMP nsPop3Service::AllowPort(int32_t, const char*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_TRUE;
  return NS_OK;
}

// Takes a folder's URI with a query that holds "uidl=", finds the account to fetch from, and
// returns a URL with its sink attached. Nothing connects yet; that is left to the channel.
NS_IMETHODIMP nsPop3Service::NewURI(const nsACString& aSpec, const char*, nsIURI*, nsIURI** aResult) {
  if (!aResult) return NS_ERROR_FAILURE;
  *aResult = nullptr;
  std::string spec(aSpec.BeginReading(), aSpec.Length());
  if (spec.find("uidl=") == std::string::npos) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> folder;
  // The folder is whatever precedes the '?'. Without one, find gives npos and substr takes the
  // whole spec.
  nsresult rv = GetExistingFolder(nsCString(spec.substr(0, spec.find('?')).c_str()), getter_AddRefs(folder));
  if (NS_FAILED(rv) || !folder) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  std::string messageUri = Pop3MessageUriForSpec(spec);

  // The message's own account (its X-Account-Key line) fetches it; else
  // the folder's.
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(folder);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // A failure at any step of this lookup is not an error; it leaves server null for the fallback
  // below.
  if (local && NS_SUCCEEDED(GetMsgDBHdrFromURI(messageUri.c_str(), getter_AddRefs(hdr))) && hdr) {
    MboxHeaderScanState state;
    if (NS_SUCCEEDED(local->GetFolderScanState(&state))) {
      local->GetUidlFromFolder(&state, hdr);
      // The stream opened for the scan is closed whether or not an account key was found.
      if (state.mFileStream) state.mFileStream->Close();
      if (!state.mAccountKey.IsEmpty()) {
        nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
        nsCOMPtr<nsIMsgAccount> account;
        if (am) am->GetAccount(state.mAccountKey, getter_AddRefs(account));
        if (account) account->GetIncomingServer(getter_AddRefs(server));
      }
    }
  }
  if (!server) folder->GetServer(getter_AddRefs(server));
  // One test covers both a missing server and one that is not POP3, so server can be used freely
  // below.
  nsCOMPtr<nsIPop3IncomingServer> pop = do_QueryInterface(server);
  if (!pop) return NS_MSG_INVALID_OR_MISSING_SERVER;
  nsCString host, user;
  server->GetHostName(host);
  server->GetUsername(user);
  int32_t port = -1;
  server->GetPort(&port);
  if (port == -1) port = 110;
  std::string urlSpec = Pop3SingleMessageSpec(user.get(), host.get(), port, spec);

  nsRefPtr<nsPop3Sink> sink = new nsPop3Sink();
  sink->SetPopServer(pop);
  sink->SetFolder(folder);
  if (Pop3DriverHooks().onDelivered) sink->SetOnDelivered(Pop3DriverHooks().onDelivered);
  nsRefPtr<nsPop3URL> url = new nsPop3URL();
  url->SetPop3Sink(sink);
  rv = url->SetSpec(nsDependentCString(urlSpec.c_str()));
  if (NS_FAILED(rv)) return rv;
  // A folder that implements nsIUrlListener is told when its message's URL starts and stops.
  nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(folder);
  if (listener) url->RegisterListener(listener);
  url->SetMessageUri(messageUri.c_str());
  sink->SetBuildMessageUri(PR_TRUE);
  url.forget(aResult);
  return NS_OK;
}

// Returns the protocol itself as the channel, not yet opened. aURI must already carry a sink, as
// the URLs built by GetMail and NewURI do.
NS_IMETHODIMP nsPop3Service::NewChannel(nsIURI* aURI, nsIChannel** aResult) {
  if (!aURI) return NS_ERROR_NULL_POINTER;
  if (aResult) *aResult = nullptr;
  nsCOMPtr<nsIMsgMailNewsUrl> url = do_QueryInterface(aURI);
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (url) url->GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIPop3IncomingServer> pop = do_QueryInterface(server);
  // Also catches a URI that is not a mail URL: server then stays null, and so does pop. Past this
  // line url is known to be set.
  if (!pop) return NS_MSG_INVALID_OR_MISSING_SERVER;
  PRBool busy = PR_FALSE;
  server->GetServerBusy(&busy);
  if (busy) {
    nsCOMPtr<nsIMsgWindow> window;
    url->GetMsgWindow(getter_AddRefs(window));
    nsPop3ServerRun alert(pop, server, url, window);
    alert.Alert(POP3_MESSAGE_FOLDER_BUSY, {}, false);
    return NS_MSG_FOLDER_BUSY_CODE;
  }
  // Tested only after the busy check, so a busy server gives its alert and its own code even when
  // aResult is null.
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsPop3Settings settings;
  nsresult rv = ReadSettings(server, pop, settings);
  if (NS_FAILED(rv)) return rv;
  nsCString spec;
  aURI->GetSpec(spec);
  // The query picks the single message to fetch, so it has to be applied on top of the preferences
  // just read.
  Pop3ApplyUrlQuery(spec.get(), settings);
  nsCOMPtr<nsIPop3URL> popUrl = do_QueryInterface(aURI);
  nsCOMPtr<nsIPop3Sink> sink;
  if (popUrl) popUrl->GetPop3Sink(getter_AddRefs(sink));
  if (!sink) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgWindow> window;
  url->GetMsgWindow(getter_AddRefs(window));
  // Opening the channel runs the URL.
  auto run = std::make_unique<nsPop3ServerRun>(pop, server, url, window);
  nsRefPtr<nsPop3Protocol> protocol = new nsPop3Protocol(settings, run.get(), sink, aURI);
  protocol->AdoptContext(std::move(run));
  // The cast picks the nsIChannel base of a class with several interfaces. The added reference
  // belongs to the caller and keeps the protocol alive once the local one goes.
  NS_ADDREF(*aResult = static_cast<nsIChannel*>(protocol.get()));
  return NS_OK;
}
