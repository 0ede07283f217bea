/*
 * Implements the common part of a mail server account whose settings live in preferences. SetKey
 * ties the object to its preference branch and must come first, since the typed accessors fail
 * until then. Reads try the account's branch, then the shared default branch, then zero or empty;
 * most setters clear a value that equals the default. User and host name form the server URI,
 * which names both the root folder and the password store entries. The root folder, filter list
 * and settings objects are made on first request and kept in members.
 */
#include "nsMsgIncomingServer.h"

#include <cstring>
#include <vector>
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIArray.h"
#include "nsEscape.h"
#include "nsIAtom.h"
#include "nsIAuthPrompt.h"
#include "nsIDocShell.h"
#include "nsIIOService.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIJunkMailPlugin.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgIdentity.h"
#include "nsISpamSettings.h"
#include "nsIMsgProtocolInfo.h"
#include "nsIMsgWindow.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsIRelativeFilePref.h"
#include "nsIStringBundle.h"
#include "nsISupportsPrimitives.h"
#include "nsIURI.h"
#include "nsIWindowWatcher.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsPasswordStoreGlue.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(ServerLog, "MsgServer")

namespace {

const char kProtectCachePref[] = "mail.password_protect_local_cache";

// Accepts one to five digits. Five are enough for 65535 and keep the later ToInteger far from
// overflow; the range itself is checked in InternalSetHostName.
bool AllDigits(const nsCString& aText) {
  if (aText.IsEmpty() || aText.Length() > 5) return false;
  for (char c : aText)
    if (c < '0' || c > '9') return false;
  return true;
}

// "host:port" forms a host name may carry: host and port text, or false.
// A single ':' splits (the suffix is dropped even when it is no number);
// "[v6]:digits" splits; a bare IPv6 literal such as "::1" is a host.
bool SplitHostPort(const nsCString& aName, nsCString& aHost, nsCString& aPort) {
  if (!aName.IsEmpty() && aName.First() == '[') {
    // For "[::1]:143" the bracket closes at index 4, so the port starts at 6 and the host is the
    // three characters from index 1, "::1". A bracketed address with no port is not split and
    // keeps its brackets.
    int32_t close = aName.FindChar(']');
    if (close < 0 || uint32_t(close + 1) >= aName.Length() || aName.CharAt(close + 1) != ':') return false;
    nsCString port(aName.substr(close + 2));
    if (!AllDigits(port)) return false;
    aHost.Assign(aName.substr(1, close - 1));
    aPort = port;
    return true;
  }
  int32_t colon = aName.FindChar(':');
  if (colon < 0 || aName.FindChar(':', colon + 1) >= 0) return false;
  aHost.Assign(aName.substr(0, colon));
  aPort.Assign(aName.substr(colon + 1));
  return true;
}

// Gives a null pointer when the service is unavailable, so callers test it before use.
nsCOMPtr<nsIMsgAccountManager> AccountManager() {
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  return am;
}

}  // namespace

nsMsgIncomingServer::nsMsgIncomingServer() { mDownloadedHdrs.reserve(50); }

nsMsgIncomingServer::~nsMsgIncomingServer() = default;

// nsISupports is ambiguous here because more than one base interface derives from it; the map
// answers it through nsIMsgIncomingServer, so that identity comparisons see one pointer.
NS_IMPL_ADDREF(nsMsgIncomingServer)
NS_IMPL_RELEASE(nsMsgIncomingServer)
NS_INTERFACE_MAP_BEGIN(nsMsgIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIMsgIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsISupportsWeakReference)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMsgIncomingServer)
NS_INTERFACE_MAP_END

// Typed values.

NS_IMETHODIMP nsMsgIncomingServer::GetBoolValue(const char* aName, PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  // SetKey assigns both branches together, so testing this one also covers mDefPrefBranch.
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // A preference missing from both branches is not an error: the caller gets PR_FALSE with NS_OK.
  // The integer and string getters follow the same chain, ending in 0 or an empty string.
  if (NS_FAILED(mPrefBranch->GetBoolPref(aName, aValue)) && NS_FAILED(mDefPrefBranch->GetBoolPref(aName, aValue)))
    *aValue = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::SetBoolValue(const char* aName, PRBool aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  PRBool def;
  // A value equal to the default is removed rather than stored, so the account follows the default
  // if that changes later. The bool casts make different non-zero PRBool values compare equal.
  if (NS_SUCCEEDED(mDefPrefBranch->GetBoolPref(aName, &def)) && bool(def) == bool(aValue))
    return mPrefBranch->ClearUserPref(aName);
  return mPrefBranch->SetBoolPref(aName, aValue);
}

NS_IMETHODIMP nsMsgIncomingServer::GetIntValue(const char* aName, int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  if (NS_FAILED(mPrefBranch->GetIntPref(aName, aValue)) && NS_FAILED(mDefPrefBranch->GetIntPref(aName, aValue)))
    *aValue = 0;
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::SetIntValue(const char* aName, int32_t aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  int32_t def;
  // If the default is 10, setting 10 clears the account's own value, while 15 is stored.
  if (NS_SUCCEEDED(mDefPrefBranch->GetIntPref(aName, &def)) && def == aValue) return mPrefBranch->ClearUserPref(aName);
  return mPrefBranch->SetIntPref(aName, aValue);
}

NS_IMETHODIMP nsMsgIncomingServer::GetCharValue(const char* aName, nsACString& aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  if (NS_FAILED(MsgGetCharPref(mPrefBranch, aName, aValue)) && NS_FAILED(MsgGetCharPref(mDefPrefBranch, aName, aValue)))
    aValue.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::SetCharValue(const char* aName, const nsACString& aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // An empty string cannot override a default: it clears the account's value, and the next read
  // gives the default again.
  if (aValue.IsEmpty()) return mPrefBranch->ClearUserPref(aName);
  nsCString def;
  if (NS_SUCCEEDED(MsgGetCharPref(mDefPrefBranch, aName, def)) && def == aValue) return mPrefBranch->ClearUserPref(aName);
  return mPrefBranch->SetCharPref(aName, nsCString(aValue).get());
}

NS_IMETHODIMP nsMsgIncomingServer::GetUnicharValue(const char* aName, nsAString& aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  if (NS_FAILED(MsgGetUnicharPref(mPrefBranch, aName, aValue)) && NS_FAILED(MsgGetUnicharPref(mDefPrefBranch, aName, aValue)))
    aValue.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::SetUnicharValue(const char* aName, const nsAString& aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // Same rule as in SetCharValue: empty means falling back to the default.
  if (aValue.IsEmpty()) return mPrefBranch->ClearUserPref(aName);
  nsString def;
  if (NS_SUCCEEDED(MsgGetUnicharPref(mDefPrefBranch, aName, def)) && def == aValue)
    return mPrefBranch->ClearUserPref(aName);
  return MsgSetUnicharPref(mPrefBranch, aName, aValue);
}

// The relative form is tried first, because a path relative to the profile still holds after the
// profile has moved. The absolute form is read when the relative one is missing or yields no file.
// On success the caller owns the reference in *aFile.
NS_IMETHODIMP nsMsgIncomingServer::GetFileValue(const char* aRelPrefName, const char* aAbsPrefName,
                                                nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  nsCOMPtr<nsIRelativeFilePref> relPref;
  if (NS_SUCCEEDED(mPrefBranch->GetComplexValue(aRelPrefName, NS_GET_IID(nsIRelativeFilePref),
                                                getter_AddRefs(relPref))) &&
      relPref) {
    nsresult rv = relPref->GetFile(aFile);
    if (NS_SUCCEEDED(rv) && *aFile) return rv;
  }
  nsresult rv = mPrefBranch->GetComplexValue(aAbsPrefName, NS_GET_IID(nsILocalFile), reinterpret_cast<void**>(aFile));
  if (NS_FAILED(rv)) return rv;
  // An old absolute-only setting gains its relative form.
  if (NS_SUCCEEDED(NewRelativeFilePref(*aFile, NS_LITERAL_CSTRING("ProfD"), getter_AddRefs(relPref))))
    mPrefBranch->SetComplexValue(aRelPrefName, NS_GET_IID(nsIRelativeFilePref), relPref);
  // Writing the relative form is a side job; its failure is not reported because the file was
  // already found.
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::SetFileValue(const char* aRelPrefName, const char* aAbsPrefName,
                                                nsILocalFile* aFile) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  return SetPersistentFilePref(aRelPrefName, aAbsPrefName, aFile, mPrefBranch);
}

NS_IMETHODIMP nsMsgIncomingServer::ClearAllValues() {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // The empty name selects everything under this account's prefix. Members such as the root folder
  // and the password are not touched.
  return mPrefBranch->DeleteBranch("");
}

// The attribute methods forward to the value methods, so both families share the same preferences,
// defaults and clearing rules.
NS_IMETHODIMP nsMsgIncomingServer::GetBoolAttribute(const char* aName, PRBool* aValue) {
  return GetBoolValue(aName, aValue);
}
NS_IMETHODIMP nsMsgIncomingServer::SetBoolAttribute(const char* aName, PRBool aValue) {
  return SetBoolValue(aName, aValue);
}
NS_IMETHODIMP nsMsgIncomingServer::GetIntAttribute(const char* aName, int32_t* aValue) {
  return GetIntValue(aName, aValue);
}
NS_IMETHODIMP nsMsgIncomingServer::SetIntAttribute(const char* aName, int32_t aValue) {
  return SetIntValue(aName, aValue);
}
NS_IMETHODIMP nsMsgIncomingServer::GetCharAttribute(const char* aName, nsACString& aValue) {
  return GetCharValue(aName, aValue);
}
NS_IMETHODIMP nsMsgIncomingServer::SetCharAttribute(const char* aName, const nsACString& aValue) {
  return SetCharValue(aName, aValue);
}
NS_IMETHODIMP nsMsgIncomingServer::GetUnicharAttribute(const char* aName, nsAString& aValue) {
  return GetUnicharValue(aName, aValue);
}
NS_IMETHODIMP nsMsgIncomingServer::SetUnicharAttribute(const char* aName, const nsAString& aValue) {
  return SetUnicharValue(aName, aValue);
}

// Identity.

NS_IMETHODIMP nsMsgIncomingServer::GetKey(nsACString& aKey) {
  aKey = mKey;
  return NS_OK;
}

// Binding happens once. Repeating the same key succeeds, while another key gives
// NS_ERROR_ALREADY_INITIALIZED. Key "server1" selects the branch "mail.server.server1.".
NS_IMETHODIMP nsMsgIncomingServer::SetKey(const nsACString& aKey) {
  if (mPrefBranch) return mKey == aKey ? NS_OK : NS_ERROR_ALREADY_INITIALIZED;
  nsresult rv;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString root("mail.server.");
  root.Append(aKey);
  root.Append('.');
  nsCOMPtr<nsIPrefBranch> branch, defBranch;
  rv = prefs->GetBranch(root.get(), getter_AddRefs(branch));
  if (NS_FAILED(rv)) return rv;
  rv = prefs->GetBranch("mail.server.default.", getter_AddRefs(defBranch));
  if (NS_FAILED(rv)) return rv;
  // Members are assigned only after both branches were obtained, so a failed call leaves the
  // object unbound and can be repeated.
  mKey = aKey;
  mPrefBranch = branch;
  mDefPrefBranch = defBranch;
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::GetType(nsACString& aType) { return GetCharValue("type", aType); }
NS_IMETHODIMP nsMsgIncomingServer::SetType(const nsACString& aType) { return SetCharValue("type", aType); }

// There is no store type at this level. GetServerURI begins with this answer, so a subclass has to
// override it before URIs, the root folder or stored passwords can work.
NS_IMETHODIMP nsMsgIncomingServer::GetLocalStoreType(nsACString& aType) { return NS_ERROR_UNEXPECTED; }

NS_IMETHODIMP nsMsgIncomingServer::GetAccountManagerChrome(nsAString& aChrome) {
  aChrome.AssignLiteral("am-main.xul");
  return NS_OK;
}

// "mail:143" stores "mail" under aPrefName and passes 143 to SetPort. A suffix that is not a port
// between 1 and 65535, as in "mail:99999", is dropped and the port setting stays as it was.
nsresult nsMsgIncomingServer::InternalSetHostName(const nsACString& aHostname, const char* aPrefName) {
  nsCString host, port;
  if (SplitHostPort(aHostname, host, port)) {
    if (AllDigits(port)) {
      nsresult err;
      int32_t value = port.ToInteger(&err);
      if (NS_SUCCEEDED(err) && value > 0 && value <= 65535) SetPort(value);
    }
  } else {
    host = aHostname;
  }
  return SetCharValue(aPrefName, host);
}

NS_IMETHODIMP nsMsgIncomingServer::GetHostName(nsACString& aHostname) {
  nsresult rv = GetCharValue("hostname", aHostname);
  if (NS_FAILED(rv)) return rv;
  nsCString host, port;
  if (SplitHostPort(aHostname, host, port)) {
    // A stored "host:port" value is repaired on reading: the setter splits it and writes both
    // parts back, then the clean host is read again. The copy is needed because aHostname is also
    // the output.
    SetHostName(nsCString(aHostname));
    rv = GetCharValue("hostname", aHostname);
  }
  return rv;
}

// Writes the preference without the follow-up work of SetRealHostName; passwords, connections and
// display name stay as they are.
NS_IMETHODIMP nsMsgIncomingServer::SetHostName(const nsACString& aHostname) {
  return InternalSetHostName(aHostname, "hostname");
}

NS_IMETHODIMP nsMsgIncomingServer::GetRealHostName(nsACString& aHostname) {
  nsresult rv = GetCharValue("realhostname", aHostname);
  if (NS_FAILED(rv)) return rv;
  // "realhostname" is empty until the host has been changed, and until then "hostname" is the
  // answer.
  if (aHostname.IsEmpty()) return GetHostName(aHostname);
  nsCString host, port;
  if (SplitHostPort(aHostname, host, port)) {
    SetRealHostName(nsCString(aHostname));
    rv = GetCharValue("realhostname", aHostname);
  }
  return rv;
}

NS_IMETHODIMP nsMsgIncomingServer::SetRealHostName(const nsACString& aHostname) {
  // The old name has to be read before the write, since OnUserOrHostNameChanged needs it to update
  // the display name.
  nsCString oldName;
  nsresult rv = GetRealHostName(oldName);
  if (NS_FAILED(rv)) return rv;
  rv = InternalSetHostName(aHostname, "realhostname");
  // Host names are compared without regard to case, so changing only the case does not discard the
  // password.
  if (!oldName.EqualsIgnoreCase(nsCString(aHostname).get())) return OnUserOrHostNameChanged(oldName, aHostname);
  return rv;
}

NS_IMETHODIMP nsMsgIncomingServer::GetPort(int32_t* aPort) {
  NS_ENSURE_ARG_POINTER(aPort);
  nsresult rv = GetIntValue("port", aPort);
  // -1 stands for the protocol's default port, which depends on the secure setting; other stored
  // values are returned as they are.
  if (NS_FAILED(rv) || *aPort != -1) return rv;
  nsCOMPtr<nsIMsgProtocolInfo> info;
  rv = GetProtocolInfo(getter_AddRefs(info));
  if (NS_FAILED(rv)) return rv;
  PRBool secure = PR_FALSE;
  GetIsSecure(&secure);
  return info->GetDefaultServerPort(secure, aPort);
}

// The protocol info is looked up by the "type" preference, so the type has to be set before a port
// can be stored.
NS_IMETHODIMP nsMsgIncomingServer::SetPort(int32_t aPort) {
  nsCOMPtr<nsIMsgProtocolInfo> info;
  nsresult rv = GetProtocolInfo(getter_AddRefs(info));
  if (NS_FAILED(rv)) return rv;
  PRBool secure = PR_FALSE;
  GetIsSecure(&secure);
  int32_t defaultPort;
  rv = info->GetDefaultServerPort(secure, &defaultPort);
  // The default port is stored as -1 so that it follows the secure setting. If the plain default
  // is 143, setting 143 on a plain server stores -1, and turning security on later makes GetPort
  // return the secure default.
  if (NS_SUCCEEDED(rv) && aPort == defaultPort) aPort = -1;
  return SetIntValue("port", aPort);
}

NS_IMETHODIMP nsMsgIncomingServer::GetUsername(nsACString& aUsername) { return GetCharValue("userName", aUsername); }
NS_IMETHODIMP nsMsgIncomingServer::SetUsername(const nsACString& aUsername) {
  return SetCharValue("userName", aUsername);
}

// Works like the host name pair: "realuserName" wins once set, and "userName" answers until then.
NS_IMETHODIMP nsMsgIncomingServer::GetRealUsername(nsACString& aUsername) {
  nsresult rv = GetCharValue("realuserName", aUsername);
  if (NS_FAILED(rv)) return rv;
  if (aUsername.IsEmpty()) return GetUsername(aUsername);
  return rv;
}

NS_IMETHODIMP nsMsgIncomingServer::SetRealUsername(const nsACString& aUsername) {
  nsCString oldName;
  nsresult rv = GetRealUsername(oldName);
  if (NS_FAILED(rv)) return rv;
  rv = SetCharValue("realuserName", aUsername);
  // User names are compared exactly, unlike host names, because a change of case can mean another
  // login.
  if (oldName != aUsername) return OnUserOrHostNameChanged(oldName, aUsername);
  return rv;
}

NS_IMETHODIMP nsMsgIncomingServer::GetPrettyName(nsAString& aName) {
  nsresult rv = GetUnicharValue("name", aName);
  if (NS_FAILED(rv)) return rv;
  // Without a stored name, one is built from the user and host on each call and is not saved.
  if (aName.IsEmpty()) return GetConstructedPrettyName(aName);
  return rv;
}

NS_IMETHODIMP nsMsgIncomingServer::SetPrettyName(const nsAString& aName) {
  nsresult rv = SetUnicharValue("name", aName);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> root;
  // The root folder displays the name too. Failing to get the folder is ignored, because the
  // preference is already written.
  if (NS_SUCCEEDED(GetRootFolder(getter_AddRefs(root))) && root) root->SetPrettyName(aName);
  return NS_OK;
}

// User "ann" on host "mail" gives "ann on mail"; without a user name the result is just the host.
NS_IMETHODIMP nsMsgIncomingServer::GetConstructedPrettyName(nsAString& aName) {
  nsCString user, host;
  GetUsername(user);
  GetHostName(host);
  aName.Truncate();
  if (!user.IsEmpty()) {
    AppendUTF8toUTF16(user, aName);
    aName.AppendLiteral(" on ");
  }
  AppendUTF8toUTF16(host, aName);
  return NS_OK;
}

// The URI has the store type, then the user if there is one, then the host. It uses GetUsername
// and GetHostName, not the "real" variants, so it stays the same when those change;
// CreateRootFolder and the password methods depend on this stable name.
NS_IMETHODIMP nsMsgIncomingServer::GetServerURI(nsACString& aURI) {
  nsresult rv = GetLocalStoreType(aURI);
  if (NS_FAILED(rv)) return rv;
  aURI.AppendLiteral("://");
  nsCString user, host, escaped;
  GetUsername(user);
  if (!user.IsEmpty()) {
    // esc_Forced also escapes percent signs already present, so a user name "a%20b" is kept
    // distinct from "a b".
    rv = MsgEscapeURL(user, esc_Username | esc_Forced, escaped);
    if (NS_FAILED(rv)) return rv;
    aURI.Append(escaped);
    aURI.Append('@');
  }
  GetHostName(host);
  rv = MsgEscapeURL(host, esc_Host | esc_Forced, escaped);
  if (NS_FAILED(rv)) return rv;
  aURI.Append(escaped);
  return NS_OK;
}

// Two servers are equal when their keys match, ignoring case; host, user and type play no part.
NS_IMETHODIMP nsMsgIncomingServer::Equals(nsIMsgIncomingServer* aServer, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aServer);
  NS_ENSURE_ARG_POINTER(aResult);
  nsCString other;
  nsresult rv = aServer->GetKey(other);
  if (NS_FAILED(rv)) return rv;
  *aResult = mKey.EqualsIgnoreCase(other.get());
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::ToString(nsAString& aResult) {
  aResult.AssignLiteral("[nsIMsgIncomingServer: ");
  AppendUTF8toUTF16(mKey, aResult);
  aResult.Append(PRUnichar(']'));
  return NS_OK;
}

// A password and open connections belong to the old login, so they go first, and then the account
// manager is told. The real-name setters leave the server URI unchanged, so ForgetPassword still
// finds the right entries.
NS_IMETHODIMP nsMsgIncomingServer::OnUserOrHostNameChanged(const nsACString& aOldName, const nsACString& aNewName) {
  ForgetPassword();
  CloseCachedConnections();
  nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
  if (am) am->NotifyServerChanged(this);

  nsString pretty, oldName, newName;
  GetPrettyName(pretty);
  CopyUTF8toUTF16(aOldName, oldName);
  CopyUTF8toUTF16(aNewName, newName);
  // An empty old name would match at every position of the display name, so nothing is replaced
  // then.
  if (pretty.IsEmpty() || oldName.IsEmpty()) return NS_OK;
  size_t pos = 0;
  bool changed = false;
  while ((pos = pretty.find(oldName, pos)) != nsString::npos) {
    pretty.replace(pos, oldName.size(), newName);
    // The search resumes after the inserted text. Changing "mail" to "mail2" turns "ann on mail"
    // into "ann on mail2" once; without this step the new text would match again and the loop
    // would not end.
    pos += newName.size();
    changed = true;
  }
  return changed ? SetPrettyName(pretty) : NS_OK;
}

// Passwords.

PRBool nsMsgIncomingServer::PasswordProtectLocalCache() {
  // This is one preference for the whole application, not per server. A missing service or
  // preference means no protection.
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool value = PR_FALSE;
  if (!prefs || NS_FAILED(prefs->GetBoolPref(kProtectCachePref, &value))) return PR_FALSE;
  return value;
}

NS_IMETHODIMP nsMsgIncomingServer::GetRememberPassword(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  return GetBoolValue("remember_password", aValue);
}

// Switching the setting off also drops the password held in memory, not just the stored entries.
NS_IMETHODIMP nsMsgIncomingServer::SetRememberPassword(PRBool aValue) {
  if (aValue)
    StorePassword();
  else
    ForgetPassword();
  return SetBoolValue("remember_password", aValue);
}

NS_IMETHODIMP nsMsgIncomingServer::GetPassword(nsACString& aPassword) {
  aPassword = mPassword;
  return NS_OK;
}

// The password is kept in memory in either case and goes on to StorePassword only when the account
// is set to remember it.
NS_IMETHODIMP nsMsgIncomingServer::SetPassword(const nsACString& aPassword) {
  mPassword = aPassword;
  PRBool remember = PR_FALSE;
  GetRememberPassword(&remember);
  if (remember) return StorePassword();
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::ForgetPassword() {
  nsCString uri;
  if (NS_SUCCEEDED(GetServerURI(uri))) {
    tw::passwordstore::Forget(uri);
    // The protected-cache form is keyed "x" + URI; forgetting the password
    // forgets both.
    tw::passwordstore::Forget(NS_LITERAL_CSTRING("x") + uri);
  }
  // The copy in memory is cleared even when no URI could be built.
  mPassword.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::StorePassword() {
  // Without the protected cache nothing is written here and the call still succeeds; in that mode
  // GetPasswordWithUI asks the prompt itself to save permanently.
  if (!PasswordProtectLocalCache()) return NS_OK;
  nsCString uri;
  nsresult rv = GetServerURI(uri);
  if (NS_FAILED(rv)) return rv;
  uri.Insert('x', 0);
  // The password goes to the store only; the notification names the key
  // and carries no secret.
  rv = tw::passwordstore::Store(uri, mPassword);
  // A store failure does not stop the notification below; it is logged and returned at the end.
  if (NS_FAILED(rv))
    PR_LOG(ServerLog(), PR_LOG_WARNING, ("(%p) password store unavailable: 0x%08x", this, unsigned(rv)));
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uriObject;
  if (io) io->NewURI(uri, nullptr, nullptr, getter_AddRefs(uriObject));
  CreateServicesForPasswordManager();
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) obs->NotifyObservers(uriObject, "login-succeeded", nullptr);
  nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
  if (am) am->SetUserNeedsToAuthenticate(PR_FALSE);
  return rv;
}

// Clears memory only. Stored entries remain, so GetPasswordWithUI can pick the password up again.
NS_IMETHODIMP nsMsgIncomingServer::ForgetSessionPassword() {
  mPassword.Truncate();
  return NS_OK;
}

// Looks for a password in memory, then in the store, and asks the user last. Cancelling returns
// NS_MSG_PASSWORD_PROMPT_CANCELLED with *aOkayValue false, so callers can tell it from a failure.
NS_IMETHODIMP nsMsgIncomingServer::GetPasswordWithUI(const nsAString& aPromptString, const nsAString& aPromptTitle,
                                                     nsIMsgWindow* aMsgWindow, PRBool* aOkayValue,
                                                     nsACString& aPassword) {
  NS_ENSURE_ARG_POINTER(aOkayValue);
  nsCString uri;
  nsresult rv = GetServerURI(uri);
  if (NS_FAILED(rv)) return rv;
  if (mPassword.IsEmpty()) {
    nsCString stored;
    // The member is set directly instead of through SetPassword, so a password just read from the
    // store is not written back to it.
    if (NS_SUCCEEDED(tw::passwordstore::Find(uri, stored)) && !stored.IsEmpty()) mPassword = stored;
  }
  if (!mPassword.IsEmpty()) {
    *aOkayValue = PR_TRUE;
    return GetPassword(aPassword);
  }
  // The window's own prompt, so the dialog belongs to it; without a window
  // one of the window watcher's.
  nsCOMPtr<nsIAuthPrompt> prompt;
  if (aMsgWindow) {
    nsCOMPtr<nsIDocShell> docShell;
    aMsgWindow->GetRootDocShell(getter_AddRefs(docShell));
    if (docShell) docShell->GetInterface(NS_GET_IID(nsIAuthPrompt), getter_AddRefs(prompt));
  } else {
    nsCOMPtr<nsIWindowWatcher> ww = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
    if (ww) ww->GetNewAuthPrompter(nullptr, getter_AddRefs(prompt));
  }
  // A window that yields no prompt ends here; the window watcher is used only when no window was
  // given.
  if (!prompt) return NS_ERROR_FAILURE;
  nsString realm, initial;
  CopyUTF8toUTF16(uri, realm);
  CopyUTF8toUTF16(mPassword, initial);
  // With a protected cache the prompt may keep the password for the session only, since a
  // permanently saved one would let anyone past the question.
  uint32_t saveMode = PasswordProtectLocalCache() ? nsIAuthPrompt::SAVE_PASSWORD_FOR_SESSION
                                                  : nsIAuthPrompt::SAVE_PASSWORD_PERMANENTLY;
  PRUnichar* entered = nullptr;
  *aOkayValue = PR_FALSE;
  nsString title(aPromptTitle), text(aPromptString);
  rv = prompt->PromptPassword(title.get(), text.get(), realm.get(), saveMode, &entered, aOkayValue);
  if (NS_FAILED(rv)) return rv;
  if (!*aOkayValue) {
    NS_Free(entered);
    // A cancelled prompt leaves no password behind, neither in the member nor in the output.
    mPassword.Truncate();
    aPassword.Truncate();
    return NS_MSG_PASSWORD_PROMPT_CANCELLED;
  }
  nsCString value;
  if (entered) AppendUTF16toUTF8(entered, value);
  NS_Free(entered);
  // Going through SetPassword applies the remember setting to the newly entered password.
  rv = SetPassword(value);
  if (NS_FAILED(rv)) return rv;
  return GetPassword(aPassword);
}

NS_IMETHODIMP nsMsgIncomingServer::GetPasswordPromptRequired(PRBool* aRequired) {
  NS_ENSURE_ARG_POINTER(aRequired);
  // A stored password normally spares the user the prompt and is loaded here. With a protected
  // cache it is forgotten instead, so the user has to type it.
  if (mPassword.IsEmpty()) {
    nsCString uri, stored;
    if (NS_SUCCEEDED(GetServerURI(uri)) && NS_SUCCEEDED(tw::passwordstore::Find(uri, stored)) &&
        !stored.IsEmpty()) {
      if (PasswordProtectLocalCache())
        ForgetPassword();
      else
        SetPassword(stored);
    }
  }
  *aRequired = mPassword.IsEmpty();
  return NS_OK;
}

// Attributes of the table.

#define TW_SERVER_BOOL_ATTR(_name, _pref)                                                                   \
  NS_IMETHODIMP nsMsgIncomingServer::Get##_name(PRBool* aValue) { return GetBoolValue(_pref, aValue); }    \
  NS_IMETHODIMP nsMsgIncomingServer::Set##_name(PRBool aValue) { return SetBoolValue(_pref, aValue); }
#define TW_SERVER_INT_ATTR(_name, _pref)                                                                    \
  NS_IMETHODIMP nsMsgIncomingServer::Get##_name(int32_t* aValue) { return GetIntValue(_pref, aValue); }    \
  NS_IMETHODIMP nsMsgIncomingServer::Set##_name(int32_t aValue) { return SetIntValue(_pref, aValue); }

// Each entry creates a getter and a setter on the named preference, with the fallback and clearing
// rules of the typed values above.
TW_SERVER_BOOL_ATTR(DownloadOnBiff, "download_on_biff")
TW_SERVER_INT_ATTR(BiffMinutes, "check_time")
TW_SERVER_BOOL_ATTR(UseSecAuth, "useSecAuth")
TW_SERVER_BOOL_ATTR(LogonFallback, "logon_fallback")
TW_SERVER_BOOL_ATTR(EmptyTrashOnExit, "empty_trash_on_exit")
TW_SERVER_BOOL_ATTR(Valid, "valid")
TW_SERVER_BOOL_ATTR(CanDelete, "canDelete")
TW_SERVER_BOOL_ATTR(LoginAtStartup, "login_at_startup")
TW_SERVER_BOOL_ATTR(LimitOfflineMessageSize, "limit_offline_message_size")
TW_SERVER_INT_ATTR(MaxMessageSize, "max_size")
TW_SERVER_BOOL_ATTR(AllowsSpecialFoldersUsage, "allows_specialfolders_usage")
TW_SERVER_BOOL_ATTR(CanCreateFolders, "canCreateFolders")
TW_SERVER_BOOL_ATTR(CanFileMessages, "canFileMessages")
TW_SERVER_INT_ATTR(IncomingDuplicateAction, "dup_action")

NS_IMETHODIMP nsMsgIncomingServer::GetOfflineSupportLevel(int32_t* aLevel) {
  nsresult rv = GetIntValue("offline_support_level", aLevel);
  // A level of -1 reads as 0, so callers do not need to handle the unset marker.
  if (NS_SUCCEEDED(rv) && *aLevel == -1) *aLevel = 0;
  return rv;
}
NS_IMETHODIMP nsMsgIncomingServer::SetOfflineSupportLevel(int32_t aLevel) {
  return SetIntValue("offline_support_level", aLevel);
}

NS_IMETHODIMP nsMsgIncomingServer::GetDoBiff(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // Only the account's own value is read, bypassing the shared default branch. When it is missing,
  // the protocol decides whether mail is checked.
  if (NS_SUCCEEDED(mPrefBranch->GetBoolPref("check_new_mail", aValue))) return NS_OK;
  nsCOMPtr<nsIMsgProtocolInfo> info;
  nsresult rv = GetProtocolInfo(getter_AddRefs(info));
  if (NS_FAILED(rv)) {
    *aValue = PR_FALSE;
    return rv;
  }
  return info->GetDefaultDoBiff(aValue);
}

NS_IMETHODIMP nsMsgIncomingServer::SetDoBiff(PRBool aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // Written even when equal to a default. SetBoolValue could clear it, and GetDoBiff would then
  // ask the protocol, which may answer differently.
  return mPrefBranch->SetBoolPref("check_new_mail", aValue);
}

NS_IMETHODIMP nsMsgIncomingServer::GetSocketType(int32_t* aType) {
  NS_ENSURE_ARG_POINTER(aType);
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // The account's own "socketType" wins. Failing that, an account with "isSecure" set is given the
  // value 3, which is saved so that later calls stop here. The shared default is next, and 0 is
  // last.
  if (NS_SUCCEEDED(mPrefBranch->GetIntPref("socketType", aType))) return NS_OK;
  PRBool secure = PR_FALSE;
  if (NS_SUCCEEDED(mPrefBranch->GetBoolPref("isSecure", &secure)) && secure) {
    *aType = 3;
    return mPrefBranch->SetIntPref("socketType", 3);
  }
  if (NS_FAILED(mDefPrefBranch->GetIntPref("socketType", aType))) *aType = 0;
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::SetSocketType(int32_t aType) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // Stored directly, not through SetIntValue: a value equal to the default must still count as the
  // account's own, or GetSocketType would look at "isSecure" again.
  return mPrefBranch->SetIntPref("socketType", aType);
}

NS_IMETHODIMP nsMsgIncomingServer::GetIsSecure(PRBool* aValue) { return GetBoolValue("isSecure", aValue); }

NS_IMETHODIMP nsMsgIncomingServer::SetIsSecure(PRBool aValue) {
  PRBool old = PR_FALSE;
  GetIsSecure(&old);
  nsresult rv = SetBoolValue("isSecure", aValue);
  // Listeners are told only about a real change, and only if the root folder exists already; it is
  // not created just to send a notification.
  if (NS_FAILED(rv) || bool(old) == bool(aValue) || !mRootFolder) return rv;
  nsCOMPtr<nsIAtom> atom = do_GetAtom("isSecure");
  mRootFolder->NotifyBoolPropertyChanged(atom, old, aValue);
  return rv;
}

// Members and constant answers.

NS_IMETHODIMP nsMsgIncomingServer::GetBiffState(uint32_t* aState) {
  // This state and the busy and startup flags below live in the object only and are not saved in
  // preferences.
  NS_ENSURE_ARG_POINTER(aState);
  *aState = mBiffState;
  return NS_OK;
}
NS_IMETHODIMP nsMsgIncomingServer::SetBiffState(uint32_t aState) {
  mBiffState = aState;
  return NS_OK;
}
NS_IMETHODIMP nsMsgIncomingServer::GetPerformingBiff(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mPerformingBiff;
  return NS_OK;
}
NS_IMETHODIMP nsMsgIncomingServer::SetPerformingBiff(PRBool aValue) {
  mPerformingBiff = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgIncomingServer::GetServerBusy(PRBool* aBusy) {
  NS_ENSURE_ARG_POINTER(aBusy);
  *aBusy = mServerBusy;
  return NS_OK;
}
NS_IMETHODIMP nsMsgIncomingServer::SetServerBusy(PRBool aBusy) {
  mServerBusy = aBusy;
  return NS_OK;
}
NS_IMETHODIMP nsMsgIncomingServer::GetDisplayStartupPage(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mDisplayStartupPage;
  return NS_OK;
}
NS_IMETHODIMP nsMsgIncomingServer::SetDisplayStartupPage(PRBool aValue) {
  mDisplayStartupPage = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgIncomingServer::GetCanHaveFilters(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mCanHaveFilters;
  return NS_OK;
}

#define TW_SERVER_CONST_BOOL(_name, _value)                     \
  NS_IMETHODIMP nsMsgIncomingServer::Get##_name(PRBool* aValue) { \
    NS_ENSURE_ARG_POINTER(aValue);                              \
    *aValue = _value;                                           \
    return NS_OK;                                               \
  }
// These are the base answers; a server type that differs overrides the getter.
TW_SERVER_CONST_BOOL(IsSecureServer, PR_TRUE)
TW_SERVER_CONST_BOOL(ServerRequiresPasswordForBiff, PR_TRUE)
TW_SERVER_CONST_BOOL(DownloadMessagesAtStartup, PR_FALSE)
TW_SERVER_CONST_BOOL(CanBeDefaultServer, PR_FALSE)
TW_SERVER_CONST_BOOL(CanSearchMessages, PR_FALSE)
TW_SERVER_CONST_BOOL(CanEmptyTrashOnExit, PR_TRUE)
TW_SERVER_CONST_BOOL(SupportsDiskSpace, PR_TRUE)
TW_SERVER_CONST_BOOL(CanCompactFoldersOnServer, PR_TRUE)
TW_SERVER_CONST_BOOL(CanUndoDeleteOnServer, PR_TRUE)

NS_IMETHODIMP nsMsgIncomingServer::GetFilterScope(int32_t* aScope) {
  NS_ENSURE_ARG_POINTER(aScope);
  *aScope = 1;
  return NS_OK;
}
NS_IMETHODIMP nsMsgIncomingServer::GetSearchScope(int32_t* aScope) {
  NS_ENSURE_ARG_POINTER(aScope);
  *aScope = 0;
  return NS_OK;
}
NS_IMETHODIMP nsMsgIncomingServer::GeneratePrettyName(nsAString&) { return NS_ERROR_NOT_IMPLEMENTED; }
// Checking for mail has no generic form, so a server type that supports it has to override this.
NS_IMETHODIMP nsMsgIncomingServer::PerformBiff(nsIMsgWindow*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgIncomingServer::PerformExpand(nsIMsgWindow*) { return NS_OK; }
// Succeeds without doing anything, because Shutdown and OnUserOrHostNameChanged call it on servers
// that hold no connections too.
NS_IMETHODIMP nsMsgIncomingServer::CloseCachedConnections() { return NS_OK; }
NS_IMETHODIMP nsMsgIncomingServer::PrepareForRemoval() { return NS_OK; }
NS_IMETHODIMP nsMsgIncomingServer::DisplayOfflineMsg(nsIMsgWindow* aMsgWindow) {
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (!bundles) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIStringBundle> bundle;
  rv = bundles->CreateBundle("chrome://messenger/locale/messenger.properties", getter_AddRefs(bundle));
  if (NS_FAILED(rv)) return rv;
  // Without a window there is nowhere to show the message, which is not treated as an error.
  if (!aMsgWindow) return NS_OK;
  nsString title, body;
  PRUnichar* text = nullptr;
  // Adopt takes over the allocated string, so it is not freed here. A string missing from the
  // bundle leaves the title or body empty, and the page is shown anyway.
  if (NS_SUCCEEDED(bundle->GetStringFromName(u"nocachedbodytitle", &text))) title.Adopt(text);
  text = nullptr;
  if (NS_SUCCEEDED(bundle->GetStringFromName(u"nocachedbodybody", &text))) body.Adopt(text);
  return aMsgWindow->DisplayHTMLInMessagePane(title, body, PR_TRUE);
}

NS_IMETHODIMP nsMsgIncomingServer::GetNewMessages(nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow,
                                                  nsIUrlListener* aUrlListener) {
  NS_ENSURE_ARG_POINTER(aFolder);
  return aFolder->GetNewMessages(aMsgWindow, aUrlListener);
}

NS_IMETHODIMP nsMsgIncomingServer::WriteToFolderCache(nsIMsgFolderCache* aFolderCache) {
  // A root folder that was never created has nothing to save, so it is not created for this.
  if (!mRootFolder) return NS_OK;
  return mRootFolder->WriteToFolderCache(aFolderCache, PR_TRUE);
}

// Folders and the local directory.

nsresult nsMsgIncomingServer::CreateRootFolder() {
  nsCString uri;
  nsresult rv = GetServerURI(uri);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  // The RDF service hands out one resource per URI, so this root folder is the same object other
  // code gets for that URI.
  rv = rdf->GetResource(uri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  // If the resource is not a message folder, mRootFolder stays null and the next GetRootFolder
  // tries again.
  mRootFolder = do_QueryInterface(resource, &rv);
  return rv;
}

// The folder is created on the first request, and each caller receives its own reference.
NS_IMETHODIMP nsMsgIncomingServer::GetRootFolder(nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  if (!mRootFolder) {
    nsresult rv = CreateRootFolder();
    if (NS_FAILED(rv)) return rv;
  }
  NS_IF_ADDREF(*aFolder = mRootFolder);
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::SetRootFolder(nsIMsgFolder* aFolder) {
  mRootFolder = aFolder;
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::GetRootMsgFolder(nsIMsgFolder** aFolder) { return GetRootFolder(aFolder); }

NS_IMETHODIMP nsMsgIncomingServer::GetMsgFolderFromURI(nsIMsgFolder* aFolderResource, const nsACString& aURI,
                                                       nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootMsgFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_ERROR_UNEXPECTED;
  nsCOMPtr<nsIMsgFolder> found;
  rv = root->GetChildWithURI(aURI, PR_TRUE, PR_TRUE, getter_AddRefs(found));
  // With no matching child the caller's own folder is returned. That may be null even though the
  // status is NS_OK, so callers have to check the pointer.
  if (NS_FAILED(rv) || !found) found = aFolderResource;
  NS_IF_ADDREF(*aFolder = found);
  return NS_OK;
}

// The service is found by appending the "type" preference to a common contract ID prefix, so a
// server without a valid type has no protocol info. The caller receives the reference.
nsresult nsMsgIncomingServer::GetProtocolInfo(nsIMsgProtocolInfo** aResult) {
  nsCString type;
  nsresult rv = GetType(type);
  if (NS_FAILED(rv)) return rv;
  nsCString contract(NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX);
  contract.Append(type);
  nsCOMPtr<nsIMsgProtocolInfo> info = do_GetService(contract.get(), &rv);
  if (NS_FAILED(rv)) return rv;
  info.forget(aResult);
  return NS_OK;
}

// Mode 0700 limits a new directory to its owner. If Exists fails, the flag stays false and
// creation is attempted.
static nsresult EnsureDirectory(nsIFile* aDir) {
  PRBool exists = PR_FALSE;
  aDir->Exists(&exists);
  if (exists) return NS_OK;
  return aDir->Create(nsIFile::DIRECTORY_TYPE, 0700);
}

// Returns the recorded directory, or on first use chooses, creates and records one below the
// protocol's default path. The first call can therefore write to the disk and to preferences.
NS_IMETHODIMP nsMsgIncomingServer::GetLocalPath(nsILocalFile** aPath) {
  NS_ENSURE_ARG_POINTER(aPath);
  nsresult rv = GetFileValue("directory-rel", "directory", aPath);
  if (NS_SUCCEEDED(rv) && *aPath) return rv;

  nsCOMPtr<nsIMsgProtocolInfo> info;
  rv = GetProtocolInfo(getter_AddRefs(info));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> path;
  rv = info->GetDefaultLocalPath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  if (!path) return NS_ERROR_FAILURE;
  rv = EnsureDirectory(path);
  if (NS_FAILED(rv)) return rv;
  // The host name becomes one safe leaf below the root ("..", "/" and
  // over-long names are hashed).
  nsCString host;
  GetHostName(host);
  rv = MsgHashIfNecessaryCString(host);
  if (NS_FAILED(rv)) return rv;
  rv = path->AppendNative(host);
  if (NS_FAILED(rv)) return rv;
  // CreateUnique changes the leaf if the name is taken, so two accounts on one host get separate
  // directories. The path must be saved after this call, not before.
  rv = path->CreateUnique(nsIFile::DIRECTORY_TYPE, 0700);
  if (NS_FAILED(rv)) return rv;
  // Recording both forms of the path makes the next call return at the top instead of creating
  // another directory.
  rv = SetLocalPath(path);
  if (NS_FAILED(rv)) return rv;
  path.forget(aPath);
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::SetLocalPath(nsILocalFile* aPath) {
  NS_ENSURE_ARG_POINTER(aPath);
  nsresult rv = EnsureDirectory(aPath);
  if (NS_FAILED(rv)) return rv;
  return SetFileValue("directory-rel", "directory", aPath);
}

NS_IMETHODIMP nsMsgIncomingServer::SetDefaultLocalPath(nsILocalFile* aPath) {
  nsCOMPtr<nsIMsgProtocolInfo> info;
  nsresult rv = GetProtocolInfo(getter_AddRefs(info));
  if (NS_FAILED(rv)) return rv;
  // The default belongs to the protocol, not to this server, so it affects servers of the same
  // type that have no directory yet.
  return info->SetDefaultLocalPath(aPath);
}

nsresult nsMsgIncomingServer::CreateLocalFolder(nsIFile* aPath, const nsACString& aName) {
  NS_ENSURE_ARG_POINTER(aPath);
  nsCOMPtr<nsIFile> file;
  nsresult rv = aPath->Clone(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  // Replaces the last path component, so the new file lies beside aPath, not inside it: name
  // "Inbox" with a path ending in "Local/mail" gives "Local/Inbox".
  rv = file->SetNativeLeafName(aName);
  if (NS_FAILED(rv)) return rv;
  PRBool exists = PR_FALSE;
  file->Exists(&exists);
  // An existing file counts as success and is left untouched.
  if (exists) return NS_OK;
  return file->Create(nsIFile::NORMAL_FILE_TYPE, 0600);
}

// Filters.

NS_IMETHODIMP nsMsgIncomingServer::GetFilterList(nsIMsgWindow* aMsgWindow, nsIMsgFilterList** aList) {
  NS_ENSURE_ARG_POINTER(aList);
  *aList = nullptr;
  // Once opened, the list is shared by later callers until SetFilterList replaces it or Shutdown
  // drops it.
  if (mFilterList) {
    NS_ADDREF(*aList = mFilterList);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> dir;
  rv = root->GetFilePath(getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  nsCString dirPath;
  dir->GetNativePath(dirPath);
  // An earlier call that could not open the list found the file (or
  // brought it over from "rules.dat") in the same directory: asked once
  // per downloaded header, the disk is not looked at again.
  nsCOMPtr<nsILocalFile> file = mFilterFile;
  // The remembered file is valid only for the directory it was found in; a changed folder path
  // leads to a new search.
  if (!file || dirPath != mFilterFileDir) {
    rv = FindFilterFile(dir, getter_AddRefs(file));
    if (NS_FAILED(rv)) return rv;
    mFilterFile = file;
    mFilterFileDir = dirPath;
  }
  nsCOMPtr<nsIMsgFilterService> filterService = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFilterList> list;
  rv = filterService->OpenFilterList(file, root, aMsgWindow, getter_AddRefs(list));
  if (NS_FAILED(rv)) return rv;
  if (!list) return NS_ERROR_FAILURE;
  // Only a list that opened is kept, so a failed attempt is repeated on the next call.
  mFilterList = list;
  list.forget(aList);
  return NS_OK;
}

// The returned file need not exist: when neither the current nor the older name is present, the
// caller still gets the path with NS_OK.
nsresult nsMsgIncomingServer::FindFilterFile(nsILocalFile* aDir, nsILocalFile** aFile) {
  nsCOMPtr<nsILocalFile> dir = aDir;
  nsCOMPtr<nsIFile> clone;
  nsresult rv = dir->Clone(getter_AddRefs(clone));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> file = do_QueryInterface(clone, &rv);
  if (NS_FAILED(rv)) return rv;
  file->AppendNative(NS_LITERAL_CSTRING("msgFilterRules.dat"));
  PRBool exists = PR_FALSE;
  file->Exists(&exists);
  if (!exists) {
    // An older profile keeps its rules in "rules.dat".
    nsCOMPtr<nsIFile> old;
    dir->Clone(getter_AddRefs(old));
    old->AppendNative(NS_LITERAL_CSTRING("rules.dat"));
    PRBool oldExists = PR_FALSE;
    old->Exists(&oldExists);
    if (oldExists) {
      // The rules are copied, so the old file remains. A failed copy is reported instead of
      // continuing with an empty rule set.
      rv = old->CopyToNative(dir, NS_LITERAL_CSTRING("msgFilterRules.dat"));
      if (NS_FAILED(rv)) return rv;
      // The copy may carry the old file's wider permissions, so access is narrowed to the owner.
      file->SetPermissions(0600);
    }
  }
  file.forget(aFile);
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::SetFilterList(nsIMsgFilterList* aList) {
  mFilterList = aList;
  return NS_OK;
}

namespace {
// Later calls find the filter again by this name, to switch it on or off or to remove it.
const char kReceiptsFilterName[] = "divovid-temporary-internal-MDN-receipt-filter";

nsresult AppendContentTypeTerm(nsIMsgFilter* aFilter, const char16_t* aText) {
  nsCOMPtr<nsIMsgSearchTerm> term;
  nsresult rv = aFilter->CreateTerm(getter_AddRefs(term));
  if (NS_FAILED(rv)) return rv;
  term->SetAttrib(nsMsgSearchAttrib::CustomHeader0);
  term->SetOp(nsMsgSearchOp::Contains);
  // Terms are joined with AND, so both Content-Type texts have to occur before the receipt filter
  // matches.
  term->SetBooleanAnd(PR_TRUE);
  term->SetArbitraryHeader(NS_LITERAL_CSTRING("Content-Type"));
  nsCOMPtr<nsIMsgSearchValue> value;
  rv = term->GetValue(getter_AddRefs(value));
  if (NS_FAILED(rv)) return rv;
  // Term and value each carry an attribute, and the two have to agree for the comparison to use
  // the string.
  value->SetAttrib(nsMsgSearchAttrib::CustomHeader0);
  value->SetStr(nsDependentString(aText));
  rv = term->SetValue(value);
  if (NS_FAILED(rv)) return rv;
  return aFilter->AppendTerm(term);
}

nsresult AppendAction(nsIMsgFilter* aFilter, nsMsgRuleActionType aType, const nsACString& aTarget) {
  nsCOMPtr<nsIMsgRuleAction> action;
  nsresult rv = aFilter->CreateAction(getter_AddRefs(action));
  if (NS_FAILED(rv)) return rv;
  action->SetType(aType);
  // Only a move needs a target; for other actions aTarget is ignored and may be empty.
  if (aType == nsMsgFilterAction::MoveToFolder) action->SetTargetFolderUri(aTarget);
  return aFilter->AppendAction(action);
}
}  // namespace

// Keeps one temporary filter that moves return receipts to the sent folder. A server without an
// identity, or an identity without a sent folder, gets no new filter, and that is not an error.
nsresult nsMsgIncomingServer::ConfigureTemporaryReturnReceiptsFilter(nsIMsgFilterList* aFilterList) {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIdentity> identity;
  am->GetFirstIdentityForServer(this, getter_AddRefs(identity));
  if (!identity) return NS_OK;
  PRBool customPrefs = PR_FALSE;
  identity->GetBoolAttribute("use_custom_prefs", &customPrefs);
  int32_t incorporate = 0;
  // An identity with custom settings uses this server's preference; others follow the
  // application-wide one. Both default to 0, which leaves the filter off.
  if (customPrefs) {
    GetIntValue("incorporate_return_receipt", &incorporate);
  } else {
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs) prefs->GetIntPref("mail.incorporate.return_receipt", &incorporate);
  }
  const bool toSent = incorporate == 1;
  const nsString name = NS_ConvertASCIItoUTF16(kReceiptsFilterName);
  nsCOMPtr<nsIMsgFilter> filter;
  aFilterList->GetFilterNamed(name, getter_AddRefs(filter));
  // An existing filter is switched on or off rather than created again, so repeated calls add no
  // duplicates.
  if (filter) return filter->SetEnabled(toSent ? PR_TRUE : PR_FALSE);
  if (!toSent) return NS_OK;
  nsCString sentUri;
  identity->GetFccFolder(sentUri);
  if (sentUri.IsEmpty()) return NS_OK;
  rv = aFilterList->CreateFilter(name, getter_AddRefs(filter));
  if (NS_FAILED(rv)) return rv;
  filter->SetEnabled(PR_TRUE);
  filter->SetTemporary(PR_TRUE);
  rv = AppendContentTypeTerm(filter, u"multipart/report");
  if (NS_SUCCEEDED(rv)) rv = AppendContentTypeTerm(filter, u"disposition-notification");
  if (NS_SUCCEEDED(rv)) rv = AppendAction(filter, nsMsgFilterAction::MoveToFolder, sentUri);
  if (NS_FAILED(rv)) return rv;
  // Position 0 puts the filter ahead of the user's own rules.
  return aFilterList->InsertFilterAt(0, filter);
}

nsresult nsMsgIncomingServer::ConfigureTemporaryServerSpamFilters(nsIMsgFilterList* aFilterList) {
  nsCOMPtr<nsISpamSettings> spam;
  nsresult rv = GetSpamSettings(getter_AddRefs(spam));
  if (NS_FAILED(rv)) return rv;
  PRBool useServerFilter = PR_FALSE;
  spam->GetUseServerFilter(&useServerFilter);
  if (!useServerFilter) return NS_OK;
  nsCString serverFilterName;
  spam->GetServerFilterName(serverFilterName);
  if (serverFilterName.IsEmpty()) return NS_OK;
  // A bit mask: 1 admits the "Yes" filter, 2 the "No" filter, and 3 both.
  int32_t trust = 0;
  spam->GetServerFilterTrustFlags(&trust);

  // A configured name of "Foo" stands for two filters, "FooYes" for mail the server marked as spam
  // and "FooNo" for the rest.
  nsString yesName = NS_ConvertUTF8toUTF16(serverFilterName), noName = yesName;
  yesName.AppendLiteral("Yes");
  noName.AppendLiteral("No");
  nsCOMPtr<nsIMsgFilter> yes, no;
  aFilterList->GetFilterNamed(yesName, getter_AddRefs(yes));
  aFilterList->GetFilterNamed(noName, getter_AddRefs(no));
  // The server's filter file is opened only if one of the two is missing from the current list,
  // and a filter already found there is not replaced.
  if (!yes || !no) {
    nsCOMPtr<nsILocalFile> file;
    spam->GetServerFilterFile(getter_AddRefs(file));
    nsCOMPtr<nsIMsgFilterService> filterService = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID);
    nsCOMPtr<nsIMsgFilterList> serverList;
    if (file && filterService) {
      nsCOMPtr<nsIMsgFolder> root;
      GetRootFolder(getter_AddRefs(root));
      filterService->OpenFilterList(file, root, nullptr, getter_AddRefs(serverList));
    }
    if (serverList) {
      if (!yes) serverList->GetFilterNamed(yesName, getter_AddRefs(yes));
      if (!no) serverList->GetFilterNamed(noName, getter_AddRefs(no));
    }
  }
  // They come from the shipped server file, never from the user's rules:
  // kept out of "msgFilterRules.dat".
  if ((trust & 1) && yes) {
    yes->SetEnabled(PR_TRUE);
    yes->SetTemporary(PR_TRUE);
    PRBool moveOnSpam = PR_FALSE;
    spam->GetMoveOnSpam(&moveOnSpam);
    nsCString junkUri;
    spam->GetSpamFolderURI(junkUri);
    // The move is added only when it is enabled and a junk folder is known; marking as read is
    // decided separately.
    if (moveOnSpam && !junkUri.IsEmpty()) AppendAction(yes, nsMsgFilterAction::MoveToFolder, junkUri);
    PRBool markRead = PR_FALSE;
    spam->GetMarkAsReadOnSpam(&markRead);
    if (markRead) AppendAction(yes, nsMsgFilterAction::MarkRead, EmptyCString());
    aFilterList->InsertFilterAt(0, yes);
  }
  if ((trust & 2) && no) {
    no->SetEnabled(PR_TRUE);
    no->SetTemporary(PR_TRUE);
    // Inserted at the front after the "Yes" filter, so when both are admitted "No" comes first.
    aFilterList->InsertFilterAt(0, no);
  }
  return NS_OK;
}

// Both steps insert at the front, so server spam filters end up ahead of the receipt filter. An
// error in the first step skips the second.
NS_IMETHODIMP nsMsgIncomingServer::ConfigureTemporaryFilters(nsIMsgFilterList* aFilterList) {
  NS_ENSURE_ARG_POINTER(aFilterList);
  nsresult rv = ConfigureTemporaryReturnReceiptsFilter(aFilterList);
  if (NS_FAILED(rv)) return rv;
  return ConfigureTemporaryServerSpamFilters(aFilterList);
}

NS_IMETHODIMP nsMsgIncomingServer::ClearTemporaryReturnReceiptsFilter() {
  // Works on the list already loaded. It is not opened just to remove a filter that, being
  // temporary, would not be in the file.
  if (!mFilterList) return NS_OK;
  nsCOMPtr<nsIMsgFilter> filter;
  mFilterList->GetFilterNamed(NS_ConvertASCIItoUTF16(kReceiptsFilterName), getter_AddRefs(filter));
  if (filter) mFilterList->RemoveFilter(filter);
  return NS_OK;
}

// Settings objects.

NS_IMETHODIMP nsMsgIncomingServer::GetRetentionSettings(nsIMsgRetentionSettings** aSettings) {
  NS_ENSURE_ARG_POINTER(aSettings);
  *aSettings = nullptr;
  // The object is filled from preferences once and then reused, so later direct changes to those
  // preferences do not show in it.
  if (!mRetentionSettings) {
    nsCOMPtr<nsIMsgRetentionSettings> settings = do_CreateInstance(NS_MSG_RETENTIONSETTINGS_CONTRACTID);
    if (!settings) return NS_ERROR_OUT_OF_MEMORY;
    PRBool keepUnread = PR_FALSE, cleanupBodies = PR_FALSE;
    int32_t retainBy = 0, numHdrs = 0, daysHdrs = 0, daysBodies = 0;
    GetBoolValue("keepUnreadOnly", &keepUnread);
    GetIntValue("retainBy", &retainBy);
    GetIntValue("numHdrsToKeep", &numHdrs);
    GetIntValue("daysToKeepHdrs", &daysHdrs);
    GetIntValue("daysToKeepBodies", &daysBodies);
    GetBoolValue("cleanupBodies", &cleanupBodies);
    settings->SetKeepUnreadMessagesOnly(keepUnread);
    settings->SetRetainByPreference(retainBy);
    settings->SetNumHeadersToKeep(uint32_t(numHdrs));
    settings->SetDaysToKeepHdrs(uint32_t(daysHdrs));
    settings->SetDaysToKeepBodies(uint32_t(daysBodies));
    settings->SetCleanupBodiesByDays(cleanupBodies);
    mRetentionSettings = settings;
  }
  NS_ADDREF(*aSettings = mRetentionSettings);
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::SetRetentionSettings(nsIMsgRetentionSettings* aSettings) {
  NS_ENSURE_ARG_POINTER(aSettings);
  // The new object takes effect at once. The values are then written one after another, and the
  // first failing write stops the rest and gives the returned status.
  mRetentionSettings = aSettings;
  PRBool keepUnread = PR_FALSE, cleanupBodies = PR_FALSE;
  int32_t retainBy = 0;
  uint32_t numHdrs = 0, daysHdrs = 0, daysBodies = 0;
  aSettings->GetKeepUnreadMessagesOnly(&keepUnread);
  aSettings->GetRetainByPreference(&retainBy);
  aSettings->GetNumHeadersToKeep(&numHdrs);
  aSettings->GetDaysToKeepHdrs(&daysHdrs);
  aSettings->GetDaysToKeepBodies(&daysBodies);
  aSettings->GetCleanupBodiesByDays(&cleanupBodies);
  nsresult rv = SetBoolValue("keepUnreadOnly", keepUnread);
  if (NS_SUCCEEDED(rv)) rv = SetIntValue("retainBy", retainBy);
  if (NS_SUCCEEDED(rv)) rv = SetIntValue("numHdrsToKeep", int32_t(numHdrs));
  if (NS_SUCCEEDED(rv)) rv = SetIntValue("daysToKeepHdrs", int32_t(daysHdrs));
  if (NS_SUCCEEDED(rv)) rv = SetIntValue("daysToKeepBodies", int32_t(daysBodies));
  if (NS_SUCCEEDED(rv)) rv = SetBoolValue("cleanupBodies", cleanupBodies);
  return rv;
}

NS_IMETHODIMP nsMsgIncomingServer::GetDownloadSettings(nsIMsgDownloadSettings** aSettings) {
  NS_ENSURE_ARG_POINTER(aSettings);
  *aSettings = nullptr;
  // As with the retention settings, preferences are read only when the object is first built.
  if (!mDownloadSettings) {
    nsCOMPtr<nsIMsgDownloadSettings> settings = do_CreateInstance(NS_MSG_DOWNLOADSETTINGS_CONTRACTID);
    if (!settings) return NS_ERROR_OUT_OF_MEMORY;
    PRBool unreadOnly = PR_FALSE, byDate = PR_FALSE;
    int32_t ageLimit = 0;
    GetBoolValue("downloadUnreadOnly", &unreadOnly);
    GetBoolValue("downloadByDate", &byDate);
    GetIntValue("ageLimit", &ageLimit);
    settings->SetDownloadUnreadOnly(unreadOnly);
    settings->SetDownloadByDate(byDate);
    settings->SetAgeLimitOfMsgsToDownload(uint32_t(ageLimit));
    mDownloadSettings = settings;
  }
  NS_ADDREF(*aSettings = mDownloadSettings);
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::SetDownloadSettings(nsIMsgDownloadSettings* aSettings) {
  NS_ENSURE_ARG_POINTER(aSettings);
  // The cached object is replaced before its values are written, so GetDownloadSettings returns it
  // even if a write fails.
  mDownloadSettings = aSettings;
  PRBool unreadOnly = PR_FALSE, byDate = PR_FALSE;
  uint32_t ageLimit = 0;
  aSettings->GetDownloadUnreadOnly(&unreadOnly);
  aSettings->GetDownloadByDate(&byDate);
  aSettings->GetAgeLimitOfMsgsToDownload(&ageLimit);
  nsresult rv = SetBoolValue("downloadUnreadOnly", unreadOnly);
  if (NS_SUCCEEDED(rv)) rv = SetBoolValue("downloadByDate", byDate);
  if (NS_SUCCEEDED(rv)) rv = SetIntValue("ageLimit", int32_t(ageLimit));
  return rv;
}

NS_IMETHODIMP nsMsgIncomingServer::GetSpamSettings(nsISpamSettings** aSettings) {
  NS_ENSURE_ARG_POINTER(aSettings);
  if (!mSpamSettings) {
    nsresult rv;
    nsCOMPtr<nsISpamSettings> settings = do_CreateInstance(NS_SPAMSETTINGS_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = settings->Initialize(this);
    if (NS_FAILED(rv)) return rv;
    // Kept only after Initialize has succeeded, so a half-prepared object is never handed out and
    // the next call starts over.
    mSpamSettings = settings;
  }
  NS_ADDREF(*aSettings = mSpamSettings);
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::GetSpamFilterPlugin(nsIMsgFilterPlugin** aPlugin) {
  NS_ENSURE_ARG_POINTER(aPlugin);
  *aPlugin = nullptr;
  if (!mSpamFilterPlugin) {
    nsresult rv;
    // The plugin is a service shared between servers; this member holds a reference to it, not a
    // plugin of its own.
    mSpamFilterPlugin = do_GetService(NS_JUNKMAILPLUGIN_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    if (!mSpamFilterPlugin) return NS_ERROR_FAILURE;
  }
  NS_ADDREF(*aPlugin = mSpamFilterPlugin);
  return NS_OK;
}

// Deferral.

nsresult nsMsgIncomingServer::GetDeferredServers(nsIMsgIncomingServer* aServer, nsIMutableArray* aResult) {
  NS_ENSURE_ARG_POINTER(aServer);
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
  if (!am) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgAccount> account;
  nsresult rv = am->FindAccountForServer(aServer, getter_AddRefs(account));
  // A server without an account gives the lookup's own status, possibly NS_OK, with nothing added.
  if (NS_FAILED(rv) || !account) return rv;
  nsCString accountKey, ownKey;
  account->GetKey(accountKey);
  aServer->GetKey(ownKey);
  nsCOMPtr<nsIArray> servers;
  rv = am->GetAllServers(getter_AddRefs(servers));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  servers->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    // Elements that are not incoming servers are passed over instead of ending the search.
    if (NS_FAILED(servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server)))) continue;
    nsCString key, deferredTo;
    server->GetKey(key);
    // A server deferred to its own account defers nothing.
    if (key == ownKey) continue;
    server->GetCharValue("deferred_to_account", deferredTo);
    if (deferredTo == accountKey) aResult->AppendElement(server, PR_FALSE);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgIncomingServer::GetIsDeferredTo(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = PR_FALSE;
  nsresult rv;
  nsCOMPtr<nsIMutableArray> deferred = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The status is not checked: a failed lookup leaves the array empty, and the server counts as
  // not deferred to.
  GetDeferredServers(this, deferred);
  uint32_t count = 0;
  deferred->GetLength(&count);
  *aValue = count > 0;
  return NS_OK;
}

// Duplicates.

NS_IMETHODIMP nsMsgIncomingServer::IsNewHdrDuplicate(nsIMsgDBHdr* aNewHdr, PRBool* aIsDup) {
  NS_ENSURE_ARG_POINTER(aNewHdr);
  NS_ENSURE_ARG_POINTER(aIsDup);
  *aIsDup = PR_FALSE;
  char* id = nullptr;
  char* subject = nullptr;
  aNewHdr->GetMessageId(&id);
  aNewHdr->GetSubject(&subject);
  std::string key;
  // A header missing its ID or subject cannot be identified, so it is neither recorded nor
  // reported as a duplicate.
  bool usable = id && *id && subject && *subject;
  if (usable) {
    // NUL cannot occur in either part, so no other pair makes this key.
    key.assign(id);
    key.push_back('\0');
    key.append(subject);
  }
  // The key holds its own copies, so both strings can be freed before the early return.
  NS_Free(id);
  NS_Free(subject);
  if (!usable) return NS_OK;

  auto it = mDownloadedHdrs.find(key);
  if (it != mDownloadedHdrs.end() && it->second != 0) {
    *aIsDup = PR_TRUE;
    return NS_OK;
  }
  // The number is given at first sight and is not renewed when a duplicate arrives.
  mDownloadedHdrs[key] = ++mNumDownloadedHdrs;
  if (mDownloadedHdrs.size() >= kMaxDupTableSize) {
    // Numbers at or below the cutoff are dropped, so the newest kDupTableKeep entries stay. If 10
    // headers had been counted and 3 were to be kept, the cutoff would be 7, leaving 8, 9 and 10.
    int32_t cutoff = mNumDownloadedHdrs - int32_t(kDupTableKeep);
    for (auto e = mDownloadedHdrs.begin(); e != mDownloadedHdrs.end() && mDownloadedHdrs.size() > kDupTableKeep;) {
      if (e->second <= cutoff)
        e = mDownloadedHdrs.erase(e);
      else
        ++e;
    }
  }
  return NS_OK;
}

// Closes connections, then releases the filter list and spam settings, and returns the first error
// without skipping later steps. The root folder and the other settings objects are kept.
NS_IMETHODIMP nsMsgIncomingServer::Shutdown() {
  nsresult rv = CloseCachedConnections();
  mFilterList = nullptr;
  if (mSpamSettings) {
    // The log stream is detached before the reference is dropped, because others may still hold
    // the settings object and keep the stream open through it.
    nsresult spamRv = mSpamSettings->SetLogStream(nullptr);
    if (NS_SUCCEEDED(rv)) rv = spamRv;
    mSpamSettings = nullptr;
  }
  return rv;
}
