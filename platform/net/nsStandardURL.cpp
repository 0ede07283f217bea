#include "nsStandardURL.h"

#include <vector>
#include "nsEscape.h"

namespace {
bool IsSchemeChar(char c, bool aFirst) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (aFirst) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Returns the scheme length, or 0 when aSpec does not start with a scheme.
size_t SchemeLength(const nsACString& aSpec) {
  size_t i = 0;
  while (i < aSpec.size() && IsSchemeChar(aSpec[i], i == 0)) i++;
  return (i > 0 && i < aSpec.size() && aSpec[i] == ':') ? i : 0;
}

nsCString EscapeLoose(const nsACString& aPart) { return NS_EscapeUnsafeBytes(aPart); }

// RFC 3986 remove_dot_segments.
nsCString RemoveDotSegments(const nsACString& aPath) {
  std::vector<nsCString> out;
  size_t i = 0;
  bool absolute = !aPath.empty() && aPath[0] == '/';
  nsCString input = absolute ? nsCString(aPath.substr(1)) : nsCString(aPath);
  bool trailingSlash = false;
  std::vector<nsCString> segs;
  size_t start = 0;
  for (i = 0; i <= input.size(); i++) {
    if (i == input.size() || input[i] == '/') {
      segs.push_back(nsCString(input.substr(start, i - start)));
      start = i + 1;
    }
  }
  for (size_t k = 0; k < segs.size(); k++) {
    const nsCString& s = segs[k];
    bool last = k + 1 == segs.size();
    if (s == ".") {
      if (last) trailingSlash = true;
    } else if (s == "..") {
      if (!out.empty()) out.pop_back();
      if (last) trailingSlash = true;
    } else {
      out.push_back(s);
      trailingSlash = false;
    }
  }
  nsCString result;
  if (absolute) result.push_back('/');
  for (size_t k = 0; k < out.size(); k++) {
    if (k) result.push_back('/');
    result.append(out[k]);
  }
  if (trailingSlash && !out.empty()) result.push_back('/');
  return result;
}
}  // namespace

NS_IMPL_ISUPPORTS(nsStandardURL, nsIURL, nsIURI, nsIStandardURL, nsIMutable)

nsStandardURL::nsStandardURL()
    : mURLType(URLTYPE_STANDARD),
      mDefaultPort(-1),
      mMutable(true),
      mHasPassword(false),
      mPort(-1),
      mHasParam(false),
      mHasQuery(false),
      mHasRef(false) {}

NS_IMETHODIMP nsStandardURL::Init(uint32_t aUrlType, int32_t aDefaultPort, const nsACString& aSpec,
                                  const char* aOriginCharset, nsIURI* aBaseURI) {
  if (!mMutable) return NS_ERROR_ABORT;
  if (aUrlType < URLTYPE_STANDARD || aUrlType > URLTYPE_NO_AUTHORITY) return NS_ERROR_INVALID_ARG;
  mURLType = aUrlType;
  mDefaultPort = aDefaultPort;
  mOriginCharset = aOriginCharset ? aOriginCharset : "";
  if (aBaseURI && !SchemeLength(aSpec)) {
    nsCString resolved;
    nsresult rv = aBaseURI->Resolve(aSpec, resolved);
    if (NS_FAILED(rv)) return rv;
    return ParseSpec(resolved);
  }
  return ParseSpec(aSpec);
}

nsresult nsStandardURL::ParseAuthority(const nsACString& aAuthority) {
  nsCString auth(aAuthority);
  mUsername.clear();
  mPassword.clear();
  mHasPassword = false;
  mHost.clear();
  mPort = -1;
  int32_t at = auth.RFindChar('@');
  nsCString hostport = auth;
  if (at >= 0) {
    nsCString userpass(auth.substr(0, size_t(at)));
    hostport = nsCString(auth.substr(size_t(at) + 1));
    int32_t colon = userpass.FindChar(':');
    if (colon >= 0) {
      mUsername = EscapeLoose(nsCString(userpass.substr(0, size_t(colon))));
      mPassword = EscapeLoose(nsCString(userpass.substr(size_t(colon) + 1)));
      mHasPassword = true;
    } else {
      mUsername = EscapeLoose(userpass);
    }
  }
  // Host: "[v6]" or up to the last ":".
  size_t portStart = nsCString::npos;
  if (!hostport.empty() && hostport[0] == '[') {
    size_t close = hostport.find(']');
    if (close == nsCString::npos) return NS_ERROR_MALFORMED_URI;
    mHost = nsCString(hostport.substr(0, close + 1));
    if (close + 1 < hostport.size()) {
      if (hostport[close + 1] != ':') return NS_ERROR_MALFORMED_URI;
      portStart = close + 2;
    }
  } else {
    int32_t colon = hostport.RFindChar(':');
    if (colon >= 0) {
      mHost = nsCString(hostport.substr(0, size_t(colon)));
      portStart = size_t(colon) + 1;
    } else {
      mHost = hostport;
    }
  }
  for (char c : mHost)
    if ((unsigned char)c <= 0x20 || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@' || c == 0x7f)
      return NS_ERROR_MALFORMED_URI;
  mHost.ToLowerCase();
  if (portStart != nsCString::npos && portStart < hostport.size()) {
    uint32_t port = 0;
    for (size_t i = portStart; i < hostport.size(); i++) {
      char c = hostport[i];
      if (c < '0' || c > '9') return NS_ERROR_MALFORMED_URI;
      port = port * 10 + uint32_t(c - '0');
      if (port > 65535) return NS_ERROR_MALFORMED_URI;
    }
    mPort = (int32_t(port) == mDefaultPort) ? -1 : int32_t(port);
  }
  return NS_OK;
}

void nsStandardURL::SplitPath(const nsACString& aPath) {
  nsCString path(aPath);
  mHasRef = mHasQuery = mHasParam = false;
  mRef.clear();
  mQuery.clear();
  mParam.clear();
  int32_t hash = path.FindChar('#');
  if (hash >= 0) {
    mRef = nsCString(path.substr(size_t(hash) + 1));
    mHasRef = true;
    path.Truncate(size_t(hash));
  }
  int32_t q = path.FindChar('?');
  if (q >= 0) {
    mQuery = nsCString(path.substr(size_t(q) + 1));
    mHasQuery = true;
    path.Truncate(size_t(q));
  }
  int32_t slash = path.RFindChar('/');
  int32_t semi = path.FindChar(';', slash < 0 ? 0 : slash);
  if (semi >= 0) {
    mParam = nsCString(path.substr(size_t(semi) + 1));
    mHasParam = true;
    path.Truncate(size_t(semi));
  }
  if (mURLType != URLTYPE_NO_AUTHORITY) {
    if (path.empty() || path[0] != '/') path.insert(0, "/");
    path = RemoveDotSegments(path);
  }
  slash = path.RFindChar('/');
  mDirectory = nsCString(path.substr(0, size_t(slash + 1)));
  mFileName = nsCString(path.substr(size_t(slash + 1)));
  mDirectory = EscapeLoose(mDirectory);
  mFileName = EscapeLoose(mFileName);
  mParam = EscapeLoose(mParam);
  mQuery = EscapeLoose(mQuery);
  mRef = EscapeLoose(mRef);
}

nsresult nsStandardURL::ParseSpec(const nsACString& aSpec) {
  nsCString spec(aSpec);
  spec.Trim(" \t\r\n");
  // Tabs and line ends inside a URL are dropped, as browsers do.
  spec.StripChars("\t\r\n");
  size_t schemeLen = SchemeLength(spec);
  if (!schemeLen) return NS_ERROR_MALFORMED_URI;
  nsCString scheme(spec.substr(0, schemeLen));
  scheme.ToLowerCase();
  nsCString rest(spec.substr(schemeLen + 1));
  nsCString authority, path;
  if (mURLType != URLTYPE_NO_AUTHORITY && StringBeginsWith(rest, nsCString("//"))) {
    size_t end = rest.find_first_of("/?#", 2);
    authority = nsCString(rest.substr(2, end == nsCString::npos ? nsCString::npos : end - 2));
    path = end == nsCString::npos ? nsCString() : nsCString(rest.substr(end));
  } else {
    path = rest;
  }
  nsresult rv = ParseAuthority(authority);
  if (NS_FAILED(rv)) return rv;
  mScheme = scheme;
  SplitPath(path);
  return NS_OK;
}

nsCString nsStandardURL::BuildPath() const {
  nsCString path = mDirectory;
  path.append(mFileName);
  if (mHasParam) {
    path.push_back(';');
    path.append(mParam);
  }
  if (mHasQuery) {
    path.push_back('?');
    path.append(mQuery);
  }
  if (mHasRef) {
    path.push_back('#');
    path.append(mRef);
  }
  return path;
}

NS_IMETHODIMP nsStandardURL::GetSpec(nsACString& aSpec) {
  nsCString pre;
  GetPrePath(pre);
  aSpec = pre;
  aSpec.append(BuildPath());
  return NS_OK;
}

NS_IMETHODIMP nsStandardURL::SetSpec(const nsACString& aSpec) {
  if (!mMutable) return NS_ERROR_ABORT;
  // Parse into a copy so a malformed spec leaves this URL as it was.
  nsRefPtr<nsStandardURL> probe = new nsStandardURL();
  probe->mURLType = mURLType;
  probe->mDefaultPort = mDefaultPort;
  nsresult rv = probe->ParseSpec(aSpec);
  if (NS_FAILED(rv)) return rv;
  mScheme = probe->mScheme;
  mUsername = probe->mUsername;
  mPassword = probe->mPassword;
  mHasPassword = probe->mHasPassword;
  mHost = probe->mHost;
  mPort = probe->mPort;
  mDirectory = probe->mDirectory;
  mFileName = probe->mFileName;
  mParam = probe->mParam;
  mQuery = probe->mQuery;
  mRef = probe->mRef;
  mHasParam = probe->mHasParam;
  mHasQuery = probe->mHasQuery;
  mHasRef = probe->mHasRef;
  return NS_OK;
}

NS_IMETHODIMP nsStandardURL::GetPrePath(nsACString& aPrePath) {
  aPrePath = mScheme;
  if (!HasAuthorityForm()) {
    aPrePath.push_back(':');
    return NS_OK;
  }
  aPrePath.append("://");
  nsCString userpass;
  GetUserPass(userpass);
  if (!userpass.empty()) {
    aPrePath.append(userpass);
    aPrePath.push_back('@');
  }
  nsCString hostport;
  GetHostPort(hostport);
  aPrePath.append(hostport);
  return NS_OK;
}

NS_IMETHODIMP nsStandardURL::GetScheme(nsACString& aScheme) {
  aScheme = mScheme;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetScheme(const nsACString& aScheme) {
  if (!mMutable) return NS_ERROR_ABORT;
  if (aScheme.empty()) return NS_ERROR_MALFORMED_URI;
  for (size_t i = 0; i < aScheme.size(); i++)
    if (!IsSchemeChar(aScheme[i], i == 0)) return NS_ERROR_MALFORMED_URI;
  mScheme = aScheme;
  mScheme.ToLowerCase();
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetUserPass(nsACString& aUserPass) {
  aUserPass = mUsername;
  if (mHasPassword) {
    aUserPass.push_back(':');
    aUserPass.append(mPassword);
  }
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetUserPass(const nsACString& aUserPass) {
  if (!mMutable) return NS_ERROR_ABORT;
  nsCString up(aUserPass);
  int32_t colon = up.FindChar(':');
  if (colon >= 0) {
    nsCString user(up.substr(0, size_t(colon))), pass(up.substr(size_t(colon) + 1));
    SetUsername(user);
    return SetPassword(pass);
  }
  mHasPassword = false;
  mPassword.clear();
  return SetUsername(up);
}
NS_IMETHODIMP nsStandardURL::GetUsername(nsACString& aUsername) {
  aUsername = mUsername;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetUsername(const nsACString& aUsername) {
  if (!mMutable) return NS_ERROR_ABORT;
  if (!HasAuthorityForm()) return NS_ERROR_UNEXPECTED;
  mUsername.clear();
  NS_EscapeURL(aUsername.data(), int32_t(aUsername.size()), esc_Username | esc_AlwaysCopy, mUsername);
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetPassword(nsACString& aPassword) {
  aPassword = mPassword;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetPassword(const nsACString& aPassword) {
  if (!mMutable) return NS_ERROR_ABORT;
  if (!HasAuthorityForm()) return NS_ERROR_UNEXPECTED;
  mPassword.clear();
  NS_EscapeURL(aPassword.data(), int32_t(aPassword.size()), esc_Password | esc_AlwaysCopy, mPassword);
  mHasPassword = !aPassword.empty();
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetHostPort(nsACString& aHostPort) {
  aHostPort = mHost;
  if (mPort >= 0) {
    aHostPort.push_back(':');
    aHostPort.AppendInt(mPort);
  }
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetHostPort(const nsACString& aHostPort) {
  if (!mMutable) return NS_ERROR_ABORT;
  nsCString user = mUsername, pass = mPassword;
  bool hadPass = mHasPassword;
  nsresult rv = ParseAuthority(aHostPort);
  mUsername = user;
  mPassword = pass;
  mHasPassword = hadPass;
  return rv;
}
NS_IMETHODIMP nsStandardURL::GetHost(nsACString& aHost) {
  // IPv6 literals come back without their brackets.
  if (mHost.size() >= 2 && mHost[0] == '[') aHost = nsCString(mHost.substr(1, mHost.size() - 2));
  else aHost = mHost;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetHost(const nsACString& aHost) {
  if (!mMutable) return NS_ERROR_ABORT;
  if (!HasAuthorityForm()) return NS_ERROR_UNEXPECTED;
  nsCString host(aHost);
  for (char c : host)
    if ((unsigned char)c <= 0x20 || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@' || c == 0x7f)
      return NS_ERROR_MALFORMED_URI;
  if (host.find(':') != nsCString::npos && host[0] != '[') host = "[" + host + "]";
  host.ToLowerCase();
  mHost = host;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetPort(int32_t* aPort) {
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = mPort;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetPort(int32_t aPort) {
  if (!mMutable) return NS_ERROR_ABORT;
  if (aPort < -1 || aPort > 65535) return NS_ERROR_MALFORMED_URI;
  mPort = (aPort == mDefaultPort) ? -1 : aPort;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetPath(nsACString& aPath) {
  aPath = BuildPath();
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetPath(const nsACString& aPath) {
  if (!mMutable) return NS_ERROR_ABORT;
  SplitPath(aPath);
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::Equals(nsIURI* aOther, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  if (!aOther) return NS_OK;
  nsCString a, b;
  GetSpec(a);
  aOther->GetSpec(b);
  *aResult = a == b;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SchemeIs(const char* aScheme, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = aScheme && mScheme.EqualsIgnoreCase(aScheme);
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::Clone(nsIURI** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsStandardURL* clone = new nsStandardURL();
  clone->mURLType = mURLType;
  clone->mDefaultPort = mDefaultPort;
  clone->mScheme = mScheme;
  clone->mUsername = mUsername;
  clone->mPassword = mPassword;
  clone->mHasPassword = mHasPassword;
  clone->mHost = mHost;
  clone->mPort = mPort;
  clone->mDirectory = mDirectory;
  clone->mFileName = mFileName;
  clone->mParam = mParam;
  clone->mQuery = mQuery;
  clone->mRef = mRef;
  clone->mHasParam = mHasParam;
  clone->mHasQuery = mHasQuery;
  clone->mHasRef = mHasRef;
  clone->mOriginCharset = mOriginCharset;
  *aResult = static_cast<nsIURL*>(clone);
  NS_ADDREF(*aResult);
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::Resolve(const nsACString& aRelativePath, nsACString& aResult) {
  nsCString rel(aRelativePath);
  if (SchemeLength(rel)) {
    aResult = rel;
    return NS_OK;
  }
  nsCString pre;
  GetPrePath(pre);
  if (rel.empty()) {
    GetSpec(aResult);
    return NS_OK;
  }
  if (StringBeginsWith(rel, nsCString("//"))) {
    aResult = mScheme + ":" + rel;
    return NS_OK;
  }
  if (rel[0] == '#') {
    aResult = pre;
    aResult.append(mDirectory);
    aResult.append(mFileName);
    if (mHasParam) aResult.append(";" + mParam);
    if (mHasQuery) aResult.append("?" + mQuery);
    aResult.append(rel);
    return NS_OK;
  }
  if (rel[0] == '?') {
    aResult = pre + mDirectory + mFileName;
    if (mHasParam) aResult.append(";" + mParam);
    aResult.append(rel);
    return NS_OK;
  }
  nsCString path = rel[0] == '/' ? rel : nsCString(mDirectory + rel);
  // Dot segments only in the path part, not in a query or ref.
  size_t cut = path.find_first_of("?#");
  nsCString tail = cut == nsCString::npos ? nsCString() : nsCString(path.substr(cut));
  nsCString head = cut == nsCString::npos ? path : nsCString(path.substr(0, cut));
  aResult = pre + RemoveDotSegments(head) + tail;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetAsciiSpec(nsACString& aSpec) { return GetSpec(aSpec); }
NS_IMETHODIMP nsStandardURL::GetAsciiHost(nsACString& aHost) { return GetHost(aHost); }
NS_IMETHODIMP nsStandardURL::GetOriginCharset(nsACString& aCharset) {
  aCharset = mOriginCharset;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetFilePath(nsACString& aFilePath) {
  aFilePath = mDirectory + mFileName;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetFilePath(const nsACString& aFilePath) {
  if (!mMutable) return NS_ERROR_ABORT;
  nsCString param = mParam, query = mQuery, ref = mRef;
  bool hp = mHasParam, hq = mHasQuery, hr = mHasRef;
  nsCString fp(aFilePath);
  size_t cut = fp.find_first_of(";?#");
  if (cut != nsCString::npos) fp.Truncate(cut);
  SplitPath(fp);
  mParam = param, mQuery = query, mRef = ref;
  mHasParam = hp, mHasQuery = hq, mHasRef = hr;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetParam(nsACString& aParam) {
  aParam = mParam;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetParam(const nsACString& aParam) {
  if (!mMutable) return NS_ERROR_ABORT;
  mParam.clear();
  NS_EscapeURL(aParam.data(), int32_t(aParam.size()), esc_Param | esc_AlwaysCopy, mParam);
  mHasParam = !aParam.empty();
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetQuery(nsACString& aQuery) {
  aQuery = mQuery;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetQuery(const nsACString& aQuery) {
  if (!mMutable) return NS_ERROR_ABORT;
  nsCString q(aQuery);
  if (!q.empty() && q[0] == '?') q.Cut(0, 1);
  mQuery.clear();
  NS_EscapeURL(q.data(), int32_t(q.size()), esc_Query | esc_AlwaysCopy, mQuery);
  mHasQuery = !q.empty();
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetRef(nsACString& aRef) {
  aRef = mRef;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetRef(const nsACString& aRef) {
  if (!mMutable) return NS_ERROR_ABORT;
  nsCString r(aRef);
  if (!r.empty() && r[0] == '#') r.Cut(0, 1);
  mRef.clear();
  NS_EscapeURL(r.data(), int32_t(r.size()), esc_Ref | esc_AlwaysCopy, mRef);
  mHasRef = !r.empty();
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetDirectory(nsACString& aDirectory) {
  aDirectory = mDirectory;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetDirectory(const nsACString& aDirectory) {
  if (!mMutable) return NS_ERROR_ABORT;
  nsCString d(aDirectory);
  if (d.empty() || d[0] != '/') d.insert(0, "/");
  if (d.back() != '/') d.push_back('/');
  mDirectory.clear();
  NS_EscapeURL(d.data(), int32_t(d.size()), esc_Directory | esc_AlwaysCopy, mDirectory);
  mDirectory = RemoveDotSegments(mDirectory);
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetFileName(nsACString& aFileName) {
  aFileName = mFileName;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetFileName(const nsACString& aFileName) {
  if (!mMutable) return NS_ERROR_ABORT;
  mFileName.clear();
  NS_EscapeURL(aFileName.data(), int32_t(aFileName.size()), esc_FileBaseName | esc_FileExtension | esc_AlwaysCopy,
               mFileName);
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetFileBaseName(nsACString& aFileBaseName) {
  int32_t dot = mFileName.RFindChar('.');
  aFileBaseName = dot < 0 ? mFileName : nsCString(mFileName.substr(0, size_t(dot)));
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetFileBaseName(const nsACString& aFileBaseName) {
  nsCString ext;
  GetFileExtension(ext);
  nsCString name(aFileBaseName);
  if (!ext.empty()) name.append("." + ext);
  return SetFileName(name);
}
NS_IMETHODIMP nsStandardURL::GetFileExtension(nsACString& aFileExtension) {
  int32_t dot = mFileName.RFindChar('.');
  aFileExtension = dot < 0 ? nsCString() : nsCString(mFileName.substr(size_t(dot) + 1));
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetFileExtension(const nsACString& aFileExtension) {
  nsCString base;
  GetFileBaseName(base);
  if (!aFileExtension.empty()) base.append("." + aFileExtension);
  return SetFileName(base);
}
NS_IMETHODIMP nsStandardURL::GetCommonBaseSpec(nsIURI* aURIToCompare, nsACString& aResult) {
  NS_ENSURE_ARG_POINTER(aURIToCompare);
  nsCString a, b;
  GetSpec(a);
  aURIToCompare->GetSpec(b);
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) n++;
  nsCString common(a.substr(0, n));
  int32_t slash = common.RFindChar('/');
  nsCString pre;
  GetPrePath(pre);
  if (slash < int32_t(pre.size())) {
    aResult.clear();
    return NS_OK;
  }
  aResult = nsCString(common.substr(0, size_t(slash) + 1));
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetRelativeSpec(nsIURI* aURIToCompare, nsACString& aResult) {
  NS_ENSURE_ARG_POINTER(aURIToCompare);
  nsCString mine, other, preA, preB;
  GetPrePath(preA);
  aURIToCompare->GetPrePath(preB);
  aURIToCompare->GetSpec(other);
  if (preA != preB) {
    aResult = other;
    return NS_OK;
  }
  nsCString otherPath(other.substr(preB.size()));
  // Walk up from this URL's directory to the common prefix.
  nsCString dir = mDirectory;
  size_t n = 0;
  while (n < dir.size() && n < otherPath.size() && dir[n] == otherPath[n]) n++;
  while (n > 0 && dir[n - 1] != '/') n--;
  aResult.clear();
  for (size_t i = n; i < dir.size(); i++)
    if (dir[i] == '/') aResult.append("../");
  aResult.append(otherPath.substr(n));
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetMutable(PRBool* aMutable) {
  NS_ENSURE_ARG_POINTER(aMutable);
  *aMutable = mMutable;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetMutable(PRBool aMutable) {
  if (aMutable && !mMutable) return NS_ERROR_FAILURE;
  mMutable = aMutable;
  return NS_OK;
}
