// LDAP URLs: RFC 4516 read here, since the library's parser fills in port
// 389, knows no "ldaps" bit and accepts critical extensions it ignores.
#include "nsLDAPURL.h"

#include <strings.h>

#include "nsEscape.h"
#include "nsHex.h"
#include "nsMemory.h"

NS_IMPL_ISUPPORTS(nsLDAPURL, nsILDAPURL, nsIURI)

namespace {

// Decodes %XX in one part; a broken escape or an escaped NUL is refused
// (a NUL would cut the DN or filter where the library reads a C string).
bool DecodePart(std::string_view aPart, nsCString& aOut) {
  for (size_t i = 0; i < aPart.size(); i++) {
    if (aPart[i] != '%') continue;
    uint8_t v;
    if (i + 2 >= aPart.size() || !tw::DecodeHexPair(aPart[i + 1], aPart[i + 2], &v) || v == 0) return false;
    i += 2;
  }
  aOut.clear();
  NS_UnescapeURL(aPart.data(), int32_t(aPart.size()), esu_AlwaysCopy, aOut);
  return true;
}

// "%" and "?" as escapes, so that the printed form parses back the same.
// (and "," inside an attribute name, where it would split the list).
void AppendEscaped(const std::string& aText, nsACString& aOut, bool aInList = false) {
  for (char c : aText) {
    if (c == '%') aOut.append("%25");
    else if (c == '?') aOut.append("%3F");
    else if (c == ',' && aInList) aOut.append("%2C");
    else aOut.push_back(c);
  }
}

bool SchemeOptions(std::string_view aScheme, uint32_t* aOptions) {
  if (aScheme.size() == 4 && strncasecmp(aScheme.data(), "ldap", 4) == 0) {
    *aOptions = 0;
    return true;
  }
  if (aScheme.size() == 5 && strncasecmp(aScheme.data(), "ldaps", 5) == 0) {
    *aOptions = nsILDAPURL::OPT_SECURE;
    return true;
  }
  return false;
}

}  // namespace

nsresult nsLDAPURL::Parse(const nsACString& aSpec, Parts& aParts) {
  std::string_view spec(aSpec);
  // The parts go to the library as C strings.
  if (spec.find('\0') != std::string_view::npos) return NS_ERROR_MALFORMED_URI;
  size_t colon = spec.find("://");
  if (colon == std::string_view::npos || !SchemeOptions(spec.substr(0, colon), &aParts.options))
    return NS_ERROR_MALFORMED_URI;
  std::string_view rest = spec.substr(colon + 3);
  size_t slash = rest.find('/');
  std::string_view hostport = rest.substr(0, slash);
  if (hostport.find('?') != std::string_view::npos) return NS_ERROR_MALFORMED_URI;
  // The port follows the last ":" outside an IPv6 literal.
  size_t close = hostport.rfind(']');
  size_t portColon = hostport.rfind(':');
  if (portColon != std::string_view::npos && (close == std::string_view::npos || portColon > close)) {
    std::string_view port = hostport.substr(portColon + 1);
    hostport = hostport.substr(0, portColon);
    if (!port.empty()) {
      if (port.size() > 5) return NS_ERROR_MALFORMED_URI;
      int32_t value = 0;
      for (char c : port) {
        if (c < '0' || c > '9') return NS_ERROR_MALFORMED_URI;
        value = value * 10 + (c - '0');
      }
      if (value < 1 || value > 65535) return NS_ERROR_MALFORMED_URI;
      aParts.port = value;
    }
  }
  // Host names as they are: no escapes, no user part, no second ":"
  // outside an IPv6 literal, so that the printed form reads back.
  for (size_t i = 0; i < hostport.size(); i++) {
    char c = hostport[i];
    if (c == '%' || c == '@' || c == '\0' || (c == ':' && (close == std::string_view::npos || i > close)))
      return NS_ERROR_MALFORMED_URI;
  }
  aParts.host.assign(hostport);
  if (slash == std::string_view::npos) return NS_OK;

  // dn ? attributes ? scope ? filter ? extensions
  std::string_view fields[5];
  size_t nFields = 0;
  std::string_view tail = rest.substr(slash + 1);
  for (;;) {
    if (nFields == 5) return NS_ERROR_MALFORMED_URI;
    size_t q = tail.find('?');
    fields[nFields++] = tail.substr(0, q);
    if (q == std::string_view::npos) break;
    tail = tail.substr(q + 1);
  }
  if (!DecodePart(fields[0], aParts.dn)) return NS_ERROR_MALFORMED_URI;
  if (nFields > 1 && !fields[1].empty()) {
    std::string_view list = fields[1];
    for (;;) {
      size_t comma = list.find(',');
      nsCString name;
      if (!DecodePart(list.substr(0, comma), name)) return NS_ERROR_MALFORMED_URI;
      if (!name.empty()) aParts.attributes.push_back(std::move(name));
      if (comma == std::string_view::npos) break;
      list = list.substr(comma + 1);
    }
  }
  if (nFields > 2 && !fields[2].empty()) {
    nsCString scope;
    if (!DecodePart(fields[2], scope)) return NS_ERROR_MALFORMED_URI;
    if (strcasecmp(scope.c_str(), "base") == 0) aParts.scope = SCOPE_BASE;
    else if (strcasecmp(scope.c_str(), "one") == 0) aParts.scope = SCOPE_ONELEVEL;
    else if (strcasecmp(scope.c_str(), "sub") == 0) aParts.scope = SCOPE_SUBTREE;
    else return NS_ERROR_MALFORMED_URI;
  }
  if (nFields > 3 && !DecodePart(fields[3], aParts.filter)) return NS_ERROR_MALFORMED_URI;
  if (nFields > 4) {
    // No extension is known here, so a critical one cannot be honoured.
    std::string_view list = fields[4];
    for (;;) {
      size_t comma = list.find(',');
      std::string_view ext = list.substr(0, comma);
      if (!ext.empty() && ext[0] == '!') return NS_ERROR_MALFORMED_URI;
      nsCString ignored;
      if (!DecodePart(ext, ignored)) return NS_ERROR_MALFORMED_URI;
      if (comma == std::string_view::npos) break;
      list = list.substr(comma + 1);
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::SetSpec(const nsACString& aSpec) {
  Parts parts;
  nsresult rv = Parse(aSpec, parts);
  if (NS_FAILED(rv)) return rv;
  mHost = std::move(parts.host);
  mPort = parts.port;
  mDN = std::move(parts.dn);
  mScope = parts.scope;
  mFilter = std::move(parts.filter);
  mOptions = parts.options;
  mAttributes = std::move(parts.attributes);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::GetSpec(nsACString& aSpec) {
  aSpec.assign((mOptions & OPT_SECURE) ? "ldaps://" : "ldap://");
  aSpec.append(mHost);
  if (mPort > 0) {
    aSpec.push_back(':');
    aSpec.AppendInt(mPort);
  }
  aSpec.push_back('/');
  AppendEscaped(mDN, aSpec);
  if (!mAttributes.empty()) {
    aSpec.push_back('?');
    for (size_t i = 0; i < mAttributes.size(); i++) {
      if (i) aSpec.push_back(',');
      AppendEscaped(mAttributes[i], aSpec, true);
    }
  }
  if (mScope != SCOPE_BASE || !mFilter.empty()) {
    aSpec.append(mAttributes.empty() ? "??" : "?");
    if (mScope == SCOPE_ONELEVEL) aSpec.append("one");
    else if (mScope == SCOPE_SUBTREE) aSpec.append("sub");
    if (!mFilter.empty()) {
      aSpec.push_back('?');
      AppendEscaped(mFilter, aSpec);
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::GetPrePath(nsACString& aPrePath) {
  aPrePath.clear();
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::GetScheme(nsACString& aScheme) {
  aScheme.assign((mOptions & OPT_SECURE) ? "ldaps" : "ldap");
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::SetScheme(const nsACString& aScheme) {
  uint32_t secure;
  if (!SchemeOptions(aScheme, &secure)) return NS_ERROR_MALFORMED_URI;
  mOptions = (mOptions & ~uint32_t(OPT_SECURE)) | secure;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::GetUserPass(nsACString& aUserPass) {
  aUserPass.clear();
  return NS_OK;
}
NS_IMETHODIMP nsLDAPURL::SetUserPass(const nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsLDAPURL::GetUsername(nsACString& aUsername) {
  aUsername.clear();
  return NS_OK;
}
NS_IMETHODIMP nsLDAPURL::SetUsername(const nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsLDAPURL::GetPassword(nsACString& aPassword) {
  aPassword.clear();
  return NS_OK;
}
NS_IMETHODIMP nsLDAPURL::SetPassword(const nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsLDAPURL::GetHostPort(nsACString& aHostPort) {
  aHostPort = mHost;
  aHostPort.push_back(':');
  if (mPort) aHostPort.AppendInt(mPort);
  return NS_OK;
}
NS_IMETHODIMP nsLDAPURL::SetHostPort(const nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsLDAPURL::GetHost(nsACString& aHost) {
  aHost = mHost;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPURL::SetHost(const nsACString& aHost) {
  mHost = aHost;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::GetPort(int32_t* aPort) {
  if (!aPort) return NS_ERROR_NULL_POINTER;
  *aPort = mPort ? mPort : -1;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPURL::SetPort(int32_t aPort) {
  if (aPort == -1) aPort = 0;
  else if (aPort < 0 || aPort > 65535) return NS_ERROR_MALFORMED_URI;
  mPort = aPort;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::GetPath(nsACString& aPath) {
  aPath = mDN;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPURL::SetPath(const nsACString& aPath) {
  mDN = aPath;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::Equals(nsIURI* aOther, PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = PR_FALSE;
  nsCOMPtr<nsILDAPURL> other = do_QueryInterface(aOther);
  if (!other) return NS_OK;
  nsCString mine, theirs;
  nsresult rv = GetSpec(mine);
  if (NS_FAILED(rv)) return rv;
  rv = other->GetSpec(theirs);
  if (NS_FAILED(rv)) return rv;
  uint32_t options;
  rv = other->GetOptions(&options);
  if (NS_FAILED(rv)) return rv;
  *aResult = mine == theirs && options == mOptions;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::SchemeIs(const char* aScheme, PRBool* aResult) {
  if (!aScheme || !aResult) return NS_ERROR_INVALID_ARG;
  *aResult = strcasecmp(aScheme, "ldap") == 0;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::Clone(nsIURI**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsLDAPURL::Resolve(const nsACString&, nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsLDAPURL::GetAsciiSpec(nsACString& aSpec) { return GetSpec(aSpec); }
NS_IMETHODIMP nsLDAPURL::GetAsciiHost(nsACString& aHost) { return GetHost(aHost); }
NS_IMETHODIMP nsLDAPURL::GetOriginCharset(nsACString& aCharset) {
  aCharset.clear();
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::GetDn(nsACString& aDn) {
  aDn = mDN;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPURL::SetDn(const nsACString& aDn) {
  mDN = aDn;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::GetAttributes(uint32_t* aCount, char*** aAttrs) {
  if (!aCount || !aAttrs) return NS_ERROR_NULL_POINTER;
  *aCount = 0;
  *aAttrs = nullptr;
  if (mAttributes.empty()) return NS_OK;
  char** out = static_cast<char**>(NS_Alloc(mAttributes.size() * sizeof(char*)));
  if (!out) return NS_ERROR_OUT_OF_MEMORY;
  for (size_t i = 0; i < mAttributes.size(); i++) {
    out[i] = NS_strdup(mAttributes[i].c_str());
    if (!out[i]) {
      NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(i, out);
      return NS_ERROR_OUT_OF_MEMORY;
    }
  }
  *aCount = uint32_t(mAttributes.size());
  *aAttrs = out;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::SetAttributes(uint32_t aCount, const char** aAttrs) {
  if (aCount && !aAttrs) return NS_ERROR_NULL_POINTER;
  mAttributes.clear();
  for (uint32_t i = 0; i < aCount; i++) mAttributes.emplace_back(aAttrs[i] ? aAttrs[i] : "");
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::AddAttribute(const char* aAttribute) {
  if (!aAttribute) return NS_ERROR_NULL_POINTER;
  for (const auto& a : mAttributes)
    if (strcasecmp(a.c_str(), aAttribute) == 0) return NS_OK;
  mAttributes.emplace_back(aAttribute);
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::RemoveAttribute(const char* aAttribute) {
  if (!aAttribute) return NS_ERROR_NULL_POINTER;
  for (auto it = mAttributes.begin(); it != mAttributes.end(); ++it) {
    if (*it == aAttribute) {
      mAttributes.erase(it);
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::HasAttribute(const char* aAttribute, PRBool* aResult) {
  if (!aAttribute || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = PR_FALSE;
  for (const auto& a : mAttributes)
    if (strcasecmp(a.c_str(), aAttribute) == 0) *aResult = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::GetScope(int32_t* aScope) {
  if (!aScope) return NS_ERROR_NULL_POINTER;
  *aScope = mScope;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPURL::SetScope(int32_t aScope) {
  if (aScope < SCOPE_BASE || aScope > SCOPE_SUBTREE) return NS_ERROR_MALFORMED_URI;
  mScope = aScope;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::GetFilter(nsACString& aFilter) {
  aFilter = mFilter;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPURL::SetFilter(const nsACString& aFilter) {
  mFilter = aFilter;
  return NS_OK;
}

NS_IMETHODIMP nsLDAPURL::GetOptions(uint32_t* aOptions) {
  if (!aOptions) return NS_ERROR_NULL_POINTER;
  *aOptions = mOptions;
  return NS_OK;
}
NS_IMETHODIMP nsLDAPURL::SetOptions(uint32_t aOptions) {
  mOptions = aOptions;
  return NS_OK;
}
