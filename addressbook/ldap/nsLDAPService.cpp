#include "nsLDAPService.h"

#include "nsLDAPEscape.h"

#include <ldap.h>
#include <prtime.h>

#include "nsComponentManagerUtils.h"
#include "nsILDAPOperation.h"
#include "nsLDAPInternal.h"
#include "nsHex.h"
#include "nsMemory.h"

// ---- the server record

NS_IMPL_ISUPPORTS(nsLDAPServer, nsILDAPServer)

NS_IMETHODIMP nsLDAPServer::GetKey(PRUnichar** aKey) {
  if (!aKey) return NS_ERROR_NULL_POINTER;
  *aKey = NS_strdup(mKey.c_str());
  return *aKey ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}
NS_IMETHODIMP nsLDAPServer::SetKey(const PRUnichar* aKey) {
  mKey.assign(aKey ? aKey : u"");
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::GetPassword(nsACString& aPassword) {
  aPassword = mPassword;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::SetPassword(const nsACString& aPassword) {
  mPassword = aPassword;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::GetUsername(nsACString& aUsername) {
  aUsername = mUsername;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::SetUsername(const nsACString& aUsername) {
  mUsername = aUsername;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::GetBinddn(nsACString& aBinddn) {
  aBinddn = mBindDN;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::SetBinddn(const nsACString& aBinddn) {
  mBindDN = aBinddn;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::GetSizelimit(uint32_t* aSizelimit) {
  if (!aSizelimit) return NS_ERROR_NULL_POINTER;
  *aSizelimit = mSizeLimit;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::SetSizelimit(uint32_t aSizelimit) {
  mSizeLimit = aSizelimit;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::GetUrl(nsILDAPURL** aUrl) {
  if (!aUrl) return NS_ERROR_NULL_POINTER;
  NS_IF_ADDREF(*aUrl = mURL);
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::SetUrl(nsILDAPURL* aUrl) {
  mURL = aUrl;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::GetProtocolVersion(uint32_t* aVersion) {
  if (!aVersion) return NS_ERROR_NULL_POINTER;
  *aVersion = mProtocolVersion;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPServer::SetProtocolVersion(uint32_t aVersion) {
  if (aVersion != 2 && aVersion != 3) return NS_ERROR_INVALID_ARG;
  mProtocolVersion = aVersion;
  return NS_OK;
}

// ---- the service: shared connections

NS_IMPL_ISUPPORTS(nsLDAPService, nsILDAPService, nsILDAPMessageListener)

nsLDAPService::~nsLDAPService() {
  for (auto& [key, entry] : mServers) delete entry;
}

nsLDAPService::Entry* nsLDAPService::Find(const PRUnichar* aKey) {
  auto it = mServers.find(nsString(aKey ? aKey : u""));
  return it == mServers.end() ? nullptr : it->second;
}

NS_IMETHODIMP nsLDAPService::AddServer(nsILDAPServer* aServer) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  PRUnichar* key = nullptr;
  nsresult rv = aServer->GetKey(&key);
  if (NS_FAILED(rv)) return rv == NS_ERROR_NULL_POINTER || rv == NS_ERROR_OUT_OF_MEMORY ? rv : NS_ERROR_FAILURE;
  nsString k(key);
  NS_Free(key);
  std::lock_guard<std::mutex> lock(mLock);
  if (mServers.count(k)) return NS_ERROR_FAILURE;
  auto* entry = new Entry();
  entry->server = aServer;
  mServers[k] = entry;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPService::DeleteServer(const PRUnichar* aKey) {
  std::lock_guard<std::mutex> lock(mLock);
  Entry* entry = Find(aKey);
  if (!entry || entry->leases) return NS_ERROR_FAILURE;
  entry->toDelete = true;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPService::GetServer(const PRUnichar* aKey, nsILDAPServer** aServer) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  std::lock_guard<std::mutex> lock(mLock);
  Entry* entry = Find(aKey);
  *aServer = nullptr;
  if (!entry || !entry->server) return NS_ERROR_FAILURE;
  NS_ADDREF(*aServer = entry->server);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPService::GetConnection(const PRUnichar* aKey, nsILDAPConnection** aConnection) {
  if (!aConnection) return NS_ERROR_NULL_POINTER;
  *aConnection = nullptr;
  std::lock_guard<std::mutex> lock(mLock);
  Entry* entry = Find(aKey);
  if (!entry) return NS_ERROR_FAILURE;
  entry->leases++;
  entry->timestamp = PR_Now();
  if (!entry->connection) return NS_ERROR_FAILURE;
  NS_ADDREF(*aConnection = entry->connection);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPService::ReleaseConnection(const PRUnichar* aKey) {
  std::lock_guard<std::mutex> lock(mLock);
  Entry* entry = Find(aKey);
  if (!entry) return NS_ERROR_FAILURE;
  if (entry->leases) {
    entry->timestamp = PR_Now();
    entry->leases--;
  }
  return NS_OK;
}

NS_IMETHODIMP nsLDAPService::RequestConnection(const PRUnichar* aKey, nsILDAPMessageListener* aListener) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsILDAPConnection> connection;
  nsCOMPtr<nsILDAPMessage> bindMessage;
  Entry* entry;
  {
    std::lock_guard<std::mutex> lock(mLock);
    entry = Find(aKey);
    if (!entry) return NS_ERROR_FAILURE;
    entry->timestamp = PR_Now();
    connection = entry->connection;
    bindMessage = entry->bindMessage;
  }
  if (!connection) return EstablishConnection(entry, aListener);
  if (bindMessage) {
    aListener->OnLDAPMessage(bindMessage);
    return NS_OK;
  }
  std::lock_guard<std::mutex> lock(mLock);
  if (Find(aKey) != entry) return NS_ERROR_FAILURE;
  entry->listeners.emplace_back(aListener);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPService::ReconnectConnection(const PRUnichar* aKey, nsILDAPMessageListener* aListener) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  Entry* entry;
  {
    std::lock_guard<std::mutex> lock(mLock);
    entry = Find(aKey);
    if (!entry) return NS_ERROR_FAILURE;
    entry->timestamp = PR_Now();
    if (entry->rebinding) {
      entry->listeners.emplace_back(aListener);
      return NS_OK;
    }
    if (entry->connection) mConnections.erase(entry->connection.get());
    entry->connection = nullptr;
    entry->bindMessage = nullptr;
    entry->rebinding = true;
  }
  nsresult rv = EstablishConnection(entry, aListener);
  if (NS_FAILED(rv)) {
    std::lock_guard<std::mutex> lock(mLock);
    entry->rebinding = false;
  }
  return rv;
}

nsresult nsLDAPService::EstablishConnection(Entry* aEntry, nsILDAPMessageListener* aListener) {
  nsCOMPtr<nsILDAPServer> server;
  {
    std::lock_guard<std::mutex> lock(mLock);
    server = aEntry->server;
  }
  if (!server) return NS_ERROR_FAILURE;
  nsCString binddn, password;
  uint32_t version = 3;
  nsCOMPtr<nsILDAPURL> url;
  if (NS_FAILED(server->GetBinddn(binddn)) || NS_FAILED(server->GetPassword(password)) ||
      NS_FAILED(server->GetProtocolVersion(&version)) || NS_FAILED(server->GetUrl(getter_AddRefs(url))) || !url)
    return NS_ERROR_FAILURE;
  nsresult rv;
  nsCOMPtr<nsILDAPConnection> conn = do_CreateInstance(NS_LDAPCONNECTION_CONTRACTID, &rv);
  if (!conn) return NS_ERROR_FAILURE;
  {
    // Entered first: the connection's OnLDAPInit finds its entry here.
    std::lock_guard<std::mutex> lock(mLock);
    if (aEntry->connection) {
      // Someone else established it meanwhile.
      nsCOMPtr<nsILDAPMessage> bind = aEntry->bindMessage;
      if (!bind) {
        aEntry->listeners.emplace_back(aListener);
        return NS_OK;
      }
      mLock.unlock();
      aListener->OnLDAPMessage(bind);
      mLock.lock();
      return NS_OK;
    }
    aEntry->connection = conn;
    aEntry->listeners.emplace_back(aListener);
    mConnections[conn.get()] = aEntry;
  }
  rv = conn->Init(url, binddn, this, nullptr, version);
  if (NS_FAILED(rv)) {
    std::lock_guard<std::mutex> lock(mLock);
    mConnections.erase(conn.get());
    aEntry->connection = nullptr;
    aEntry->listeners.clear();
    return rv == NS_ERROR_NOT_AVAILABLE || rv == NS_ERROR_OUT_OF_MEMORY || rv == NS_ERROR_FAILURE
               ? rv
               : NS_ERROR_UNEXPECTED;
  }
  return NS_OK;
}

// The bind starts once the connection has its handle.
NS_IMETHODIMP nsLDAPService::OnLDAPInit(nsILDAPConnection* aConnection, nsresult aStatus) {
  Entry* entry = nullptr;
  nsCOMPtr<nsILDAPServer> server;
  {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mConnections.find(aConnection);
    if (it == mConnections.end()) return NS_ERROR_FAILURE;
    entry = it->second;
    server = entry->server;
  }
  nsresult rv = aStatus;
  if (NS_SUCCEEDED(rv)) {
    nsCString password;
    server->GetPassword(password);
    nsCOMPtr<nsILDAPOperation> op = do_CreateInstance(NS_LDAPOPERATION_CONTRACTID, &rv);
    if (op) rv = op->Init(aConnection, this, nullptr);
    if (NS_SUCCEEDED(rv)) rv = op->SimpleBind(password);
  }
  if (NS_SUCCEEDED(rv)) return NS_OK;
  // Everyone waiting learns that no connection came; the next request
  // starts again.
  std::vector<nsCOMPtr<nsILDAPMessageListener>> waiting;
  nsCOMPtr<nsILDAPConnection> keep(aConnection);
  {
    std::lock_guard<std::mutex> lock(mLock);
    waiting.swap(entry->listeners);
    mConnections.erase(aConnection);
    if (entry->connection == aConnection) entry->connection = nullptr;
    entry->rebinding = false;
  }
  for (auto& l : waiting) l->OnLDAPInit(aConnection, rv);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPService::OnLDAPMessage(nsILDAPMessage* aMessage) {
  int32_t type;
  if (!aMessage || NS_FAILED(aMessage->GetType(&type))) return NS_ERROR_UNEXPECTED;
  if (type != nsILDAPMessage::RES_BIND) {
    LDAPConsoleWarning("LDAP: WARNING: nsLDAPService::OnLDAPMessage(): Unexpected LDAP message received");
    return NS_OK;
  }
  nsCOMPtr<nsILDAPOperation> op;
  nsCOMPtr<nsILDAPConnection> conn;
  if (NS_FAILED(aMessage->GetOperation(getter_AddRefs(op))) || !op ||
      NS_FAILED(op->GetConnection(getter_AddRefs(conn))) || !conn)
    return NS_ERROR_UNEXPECTED;
  std::unique_lock<std::mutex> lock(mLock);
  auto it = mConnections.find(conn.get());
  if (it == mConnections.end() || it->second->bindMessage) return NS_ERROR_FAILURE;
  Entry* entry = it->second;
  entry->rebinding = false;
  entry->bindMessage = aMessage;
  while (!entry->listeners.empty()) {
    nsCOMPtr<nsILDAPMessageListener> l = entry->listeners.front();
    entry->listeners.erase(entry->listeners.begin());
    lock.unlock();
    l->OnLDAPMessage(aMessage);
    lock.lock();
  }
  return NS_OK;
}

// ---- filters from templates

namespace {

bool IsFilterSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void AppendEscapedValue(std::string_view aValue, std::string& aOut) { LDAPAppendEscapedFilterValue(aValue, aOut); }

void AppendWords(const std::vector<std::string_view>& aWords, size_t aFirst, size_t aLast, std::string& aOut) {
  // aFirst, aLast: 1-based, inclusive; missing words are empty.
  bool any = false;
  for (size_t i = aFirst; i <= aLast && i <= aWords.size(); i++) {
    if (any) aOut.push_back(' ');
    AppendEscapedValue(aWords[i - 1], aOut);
    any = true;
  }
}

}  // namespace

NS_IMETHODIMP nsLDAPService::CreateFilter(uint32_t aMaxSize, const nsACString& aPattern, const nsACString& aPrefix,
                                          const nsACString& aSuffix, const nsACString& aAttr,
                                          const nsACString& aValue, nsACString& aFilter) {
  aFilter.clear();
  if (!aMaxSize) return NS_ERROR_INVALID_ARG;
  std::vector<std::string_view> words;
  std::string_view value(aValue);
  for (size_t i = 0; i < value.size();) {
    while (i < value.size() && IsFilterSpace(value[i])) i++;
    size_t start = i;
    while (i < value.size() && !IsFilterSpace(value[i])) i++;
    if (i > start) words.push_back(value.substr(start, i - start));
  }

  std::string body;
  const std::string& p = aPattern;
  for (size_t i = 0; i < p.size(); i++) {
    if (p[i] != '%' || i + 1 >= p.size()) {
      // The template's own "*" runs fold to one: "(cn=john**)" is refused.
      if (p[i] == '*' && !body.empty() && body.back() == '*') continue;
      body.push_back(p[i]);
      continue;
    }
    char k = p[i + 1];
    if (k == '%') {
      body.push_back('%');
      i++;
    } else if (k == 'a') {
      body.append(aAttr);
      i++;
    } else if (k == 'v') {
      i++;
      char n = i + 1 < p.size() ? p[i + 1] : '\0';
      if (n == '$') {
        if (!words.empty()) AppendEscapedValue(words.back(), body);
        i++;
      } else if (n >= '1' && n <= '9') {
        size_t first = size_t(n - '0'), last = first;
        i++;
        if (i + 1 < p.size() && p[i + 1] == '-') {
          i++;
          char m = i + 1 < p.size() ? p[i + 1] : '\0';
          if (m >= '1' && m <= '9') {
            last = size_t(m - '0');
            i++;
          } else {
            last = words.size();
          }
        }
        AppendWords(words, first, last, body);
      } else {
        AppendEscapedValue(value, body);
      }
    } else {
      body.push_back('%');
    }
  }
  std::string filter;
  filter.append(aPrefix);
  filter.append(body);
  filter.append(aSuffix);
  if (filter.size() > aMaxSize - 1) {
    LDAP_LOG(PR_LOG_DEBUG,
             ("nsLDAPService::CreateFilter(): filter longer than max size of %d generated", int(aMaxSize)));
    return NS_ERROR_NOT_AVAILABLE;
  }
  aFilter.assign(filter);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPService::ParseDn(const char* aDn, nsACString& aRdn, nsACString& aBaseDn, uint32_t* aRdnCount,
                                     char*** aRdnAttrs) {
  if (!aRdnCount || !aRdnAttrs) return NS_ERROR_NULL_POINTER;
  *aRdnCount = 0;
  *aRdnAttrs = nullptr;
  if (!aDn) return NS_ERROR_UNEXPECTED;
  char** parts = ldap_explode_dn(aDn, 0);
  if (!parts || !parts[0] || !parts[1]) {
    if (parts) ldap_memvfree(reinterpret_cast<void**>(parts));
    return NS_ERROR_UNEXPECTED;
  }
  nsCString base;
  for (int i = 1; parts[i]; i++) {
    if (i > 1) base.push_back(',');
    base.append(parts[i]);
  }
  char** rdns = ldap_explode_rdn(parts[0], 0);
  if (!rdns || !rdns[0]) {
    if (rdns) ldap_memvfree(reinterpret_cast<void**>(rdns));
    ldap_memvfree(reinterpret_cast<void**>(parts));
    return NS_ERROR_UNEXPECTED;
  }
  uint32_t n = 0;
  while (rdns[n]) n++;
  auto** names = static_cast<char**>(NS_Alloc(n * sizeof(char*)));
  nsresult rv = names ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
  uint32_t made = 0;
  for (; NS_SUCCEEDED(rv) && made < n; made++) {
    const char* eq = strchr(rdns[made], '=');
    if (!eq) {
      rv = NS_ERROR_UNEXPECTED;
      break;
    }
    names[made] = NS_strndup(rdns[made], size_t(eq - rdns[made]));
    if (!names[made]) rv = NS_ERROR_OUT_OF_MEMORY;
  }
  if (NS_SUCCEEDED(rv)) {
    aRdn.assign(parts[0]);
    aBaseDn.assign(base);
    *aRdnCount = n;
    *aRdnAttrs = names;
  } else if (names) {
    NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(made, names);
  }
  ldap_memvfree(reinterpret_cast<void**>(rdns));
  ldap_memvfree(reinterpret_cast<void**>(parts));
  return rv;
}
