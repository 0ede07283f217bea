/*
 * Splits a URL spec into escaped parts, keeps them in separate members and joins them again on
 * request. ParseSpec cleans the text, finds the scheme, has ParseAuthority fill a temporary
 * Authority and then lets SplitPath store the path, so failures come before the first stored part.
 * AppendPrePath and AppendPath do the reverse for the getters, and their output is also what
 * comparison and relative resolution work on. The mHas flags tell an empty part from an absent
 * one, and a port of -1 means none or the default. Setters refuse to work once mMutable is false.
 */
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
size_t SchemeLength(std::string_view aSpec) {
  size_t i = 0;
  while (i < aSpec.size() && IsSchemeChar(aSpec[i], i == 0)) i++;
  return (i > 0 && i < aSpec.size() && aSpec[i] == ':') ? i : 0;
}

void AssignEscapedLoose(nsCString& aOut, std::string_view aPart) {
  aOut.clear();
  NS_AppendEscapedUnsafeBytes(aPart, aOut);
}

// Whether a segment of aPath is "." or "..".
bool HasDotSegment(std::string_view aPath) {
  // Most of the work is saved for paths without a dot. A dot inside a name, as in "/a.b", does not
  // count: the whole segment has to match.
  if (aPath.find('.') == std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    size_t end = aPath.find('/', start);
    std::string_view seg = aPath.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (seg == "." || seg == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// RFC 3986 remove_dot_segments. A path without dot segments comes back as
// it is.
nsCString RemoveDotSegments(std::string_view aPath) {
  if (!HasDotSegment(aPath)) return nsCString(aPath);
  // The segments are views into aPath, so nothing is copied until the result is joined.
  // "/a/b/../c" pushes a and b, pops b, pushes c and gives "/a/c".
  std::vector<std::string_view> out;
  bool absolute = !aPath.empty() && aPath[0] == '/';
  std::string_view input = absolute ? aPath.substr(1) : aPath;
  bool trailingSlash = false;
  std::vector<std::string_view> segs;
  size_t start = 0;
  // Runs one step past the end so that the last segment is stored too. A path ending in a slash
  // yields an empty last segment, which puts that slash back when joining.
  for (size_t i = 0; i <= input.size(); i++) {
    if (i == input.size() || input[i] == '/') {
      segs.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  for (size_t k = 0; k < segs.size(); k++) {
    std::string_view s = segs[k];
    bool last = k + 1 == segs.size();
    if (s == ".") {
      if (last) trailingSlash = true;
    } else if (s == "..") {
      // A ".." with nothing left to remove is dropped, so "/../a" becomes "/a".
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
  // A final "." or ".." names a directory: "/a/b/.." gives "/a/". With no segments left the
  // leading slash is already there, and "/a/.." gives "/" and not "//".
  if (trailingSlash && !out.empty()) result.push_back('/');
  return result;
}

bool IsBadHostChar(char c) {
  // The cast keeps bytes from 0x80 up from counting as negative, so they pass. A colon passes as
  // well, since IPv6 literals contain it.
  return (unsigned char)c <= 0x20 || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@' || c == 0x7f;
}
}  // namespace

// The parts of an authority, parsed before any is stored.
struct nsStandardURL::Authority {
  nsCString mUsername, mPassword, mHost;
  // Tells "user:@host", with an empty password, from "user@host", with none.
  bool mHasPassword = false;
  int32_t mPort = -1;
};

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
  // The type and default port have to be set before parsing: SplitPath reads the one and
  // ParseAuthority the other.
  mURLType = aUrlType;
  mDefaultPort = aDefaultPort;
  mOriginCharset = aOriginCharset ? aOriginCharset : "";
  // A spec without a scheme is made absolute against the base first. Without a base it goes on to
  // ParseSpec, which refuses it.
  if (aBaseURI && !SchemeLength(aSpec)) {
    nsCString resolved;
    nsresult rv = aBaseURI->Resolve(aSpec, resolved);
    if (NS_FAILED(rv)) return rv;
    return ParseSpec(resolved);
  }
  return ParseSpec(aSpec);
}

nsresult nsStandardURL::ParseAuthority(std::string_view aAuthority, Authority& aOut) const {
  // An empty authority is valid and leaves aOut at its defaults: no host, no user and port -1.
  if (aAuthority.empty()) return NS_OK;
  // The last "@" ends the user part, so "u:p@x@host" has the host "host" and the password "p@x".
  // The first colon splits user from password, so a password may contain colons too.
  size_t at = aAuthority.rfind('@');
  std::string_view hostport = aAuthority;
  if (at != std::string_view::npos) {
    std::string_view userpass = aAuthority.substr(0, at);
    hostport = aAuthority.substr(at + 1);
    size_t colon = userpass.find(':');
    if (colon != std::string_view::npos) {
      AssignEscapedLoose(aOut.mUsername, userpass.substr(0, colon));
      AssignEscapedLoose(aOut.mPassword, userpass.substr(colon + 1));
      aOut.mHasPassword = true;
    } else {
      AssignEscapedLoose(aOut.mUsername, userpass);
    }
  }
  // Host: "[v6]" or up to the last ":".
  size_t portStart = std::string_view::npos;
  std::string_view host;
  if (!hostport.empty() && hostport[0] == '[') {
    // In "[::1]:80" the bracket closes at 4 and the port starts at 6. The brackets stay part of
    // the stored host, which keeps its colons apart from the port's.
    size_t close = hostport.find(']');
    if (close == std::string_view::npos) return NS_ERROR_MALFORMED_URI;
    host = hostport.substr(0, close + 1);
    if (close + 1 < hostport.size()) {
      if (hostport[close + 1] != ':') return NS_ERROR_MALFORMED_URI;
      portStart = close + 2;
    }
  } else {
    size_t colon = hostport.rfind(':');
    if (colon != std::string_view::npos) {
      host = hostport.substr(0, colon);
      portStart = colon + 1;
    } else {
      host = hostport;
    }
  }
  for (char c : host)
    if (IsBadHostChar(c)) return NS_ERROR_MALFORMED_URI;
  aOut.mHost.assign(host);
  aOut.mHost.ToLowerCase();
  // A colon with nothing after it, as in "host:", counts as no port.
  if (portStart != std::string_view::npos && portStart < hostport.size()) {
    uint32_t port = 0;
    for (size_t i = portStart; i < hostport.size(); i++) {
      char c = hostport[i];
      if (c < '0' || c > '9') return NS_ERROR_MALFORMED_URI;
      port = port * 10 + uint32_t(c - '0');
      // Checked after each digit, so the value cannot overflow however many digits follow.
      if (port > 65535) return NS_ERROR_MALFORMED_URI;
    }
    // The default port is stored as -1 and so left out of the spec. With a default of 80, "a:80"
    // stores -1 and "a:8080" stores 8080.
    aOut.mPort = (int32_t(port) == mDefaultPort) ? -1 : int32_t(port);
  }
  return NS_OK;
}

void nsStandardURL::SplitPath(std::string_view aPath) {
  // These views are still read while the members are being overwritten, so aPath must not point
  // into mDirectory, mFileName, mParam, mQuery or mRef.
  std::string_view path = aPath, ref, query, param;
  mHasRef = mHasQuery = mHasParam = false;
  // The ref is cut off first because it may contain "?", and the query next because it may contain
  // ";" and "/".
  size_t hash = path.find('#');
  if (hash != std::string_view::npos) {
    ref = path.substr(hash + 1);
    mHasRef = true;
    path = path.substr(0, hash);
  }
  size_t q = path.find('?');
  if (q != std::string_view::npos) {
    query = path.substr(q + 1);
    mHasQuery = true;
    path = path.substr(0, q);
  }
  size_t slash = path.rfind('/');
  // Only a ";" after the last slash starts the param. "/a;x/b;y" gives the directory "/a;x/", the
  // file name "b" and the param "y".
  size_t semi = path.find(';', slash == std::string_view::npos ? 0 : slash);
  if (semi != std::string_view::npos) {
    param = path.substr(semi + 1);
    mHasParam = true;
    path = path.substr(0, semi);
  }
  nsCString normalized;
  if (mURLType != URLTYPE_NO_AUTHORITY) {
    if (path.empty() || path[0] != '/') {
      normalized.reserve(path.size() + 1);
      normalized.push_back('/');
      normalized.append(path);
      path = normalized;
    }
    if (HasDotSegment(path)) {
      // path may point into normalized, so the result is built in a second string and swapped in
      // afterwards.
      nsCString removed = RemoveDotSegments(path);
      normalized.swap(removed);
      path = normalized;
    }
  }
  slash = path.rfind('/');
  // The directory keeps its last slash, so directory and file name join without a separator:
  // "/a/b.txt" splits into "/a/" and "b.txt".
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  AssignEscapedLoose(mDirectory, dir);
  AssignEscapedLoose(mFileName, file);
  AssignEscapedLoose(mParam, param);
  AssignEscapedLoose(mQuery, query);
  AssignEscapedLoose(mRef, ref);
}

bool nsStandardURL::IsPlainFileSpec(std::string_view aSpec, std::string_view& aFilePath) {
  static constexpr std::string_view kPrefix = "file://";
  if (!aSpec.starts_with(kPrefix)) return false;
  std::string_view path = aSpec.substr(kPrefix.size());
  if (path.empty() || path[0] != '/') return false;
  for (char c : path)
    if ((unsigned char)c <= 0x20 || (unsigned char)c >= 0x7f || c == ';' || c == '?' || c == '#') return false;
  if (HasDotSegment(path)) return false;
  // A view into aSpec's storage, so it must not outlive it. On false aFilePath is left alone.
  aFilePath = path;
  return true;
}

nsresult nsStandardURL::ParseSpec(const nsACString& aSpec) {
  std::string_view spec = aSpec;
  // Tabs and line ends inside a URL are dropped, as browsers do, and
  // blanks around it trimmed; most specs have none and are read in place.
  nsCString cleaned;
  // Blanks matter at the two ends only; one in the middle stays for the escaping of the parts. The
  // loop below looks for tabs and line ends anywhere.
  bool needsCleaning = !spec.empty() && (spec.front() == ' ' || spec.back() == ' ');
  for (size_t i = 0; i < spec.size() && !needsCleaning; i++)
    needsCleaning = spec[i] == '\t' || spec[i] == '\r' || spec[i] == '\n';
  if (needsCleaning) {
    cleaned = aSpec;
    cleaned.Trim(" \t\r\n");
    cleaned.StripChars("\t\r\n");
    // From here spec points into cleaned, which therefore has to live until the parts are stored.
    spec = cleaned;
  }
  size_t schemeLen = SchemeLength(spec);
  if (!schemeLen) return NS_ERROR_MALFORMED_URI;
  std::string_view rest = spec.substr(schemeLen + 1), authority, path;
  // Without "//" the authority stays empty and the rest is path, so "http:foo" ends up with an
  // empty host and the path "/foo".
  if (mURLType != URLTYPE_NO_AUTHORITY && rest.starts_with("//")) {
    // The authority ends at the first "/", "?" or "#". For "//a:80/x?y" end is 6, the authority is
    // "a:80" and the path "/x?y".
    size_t end = 2;
    while (end < rest.size() && rest[end] != '/' && rest[end] != '?' && rest[end] != '#') end++;
    if (end == rest.size()) end = std::string_view::npos;
    authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  } else {
    path = rest;
  }
  // Nothing is stored before the authority is known to be good: a
  // malformed spec leaves the URL as it was.
  Authority parsed;
  nsresult rv = ParseAuthority(authority, parsed);
  if (NS_FAILED(rv)) return rv;
  mUsername.swap(parsed.mUsername);
  mPassword.swap(parsed.mPassword);
  mHasPassword = parsed.mHasPassword;
  mHost.swap(parsed.mHost);
  mPort = parsed.mPort;
  mScheme.assign(spec.substr(0, schemeLen));
  mScheme.ToLowerCase();
  SplitPath(path);
  return NS_OK;
}

void nsStandardURL::AppendPath(nsCString& aOut) const {
  aOut.append(mDirectory);
  aOut.append(mFileName);
  // The flag decides and not the text, so "/a?" keeps its bare question mark.
  if (mHasParam) {
    aOut.push_back(';');
    aOut.append(mParam);
  }
  if (mHasQuery) {
    aOut.push_back('?');
    aOut.append(mQuery);
  }
  if (mHasRef) {
    aOut.push_back('#');
    aOut.append(mRef);
  }
}

void nsStandardURL::AppendPrePath(nsCString& aOut) const {
  aOut.append(mScheme);
  if (!HasAuthorityForm()) {
    aOut.push_back(':');
    return;
  }
  aOut.append("://");
  // A password without a username is still written, as ":pw@host".
  if (!mUsername.empty() || mHasPassword) {
    aOut.append(mUsername);
    if (mHasPassword) {
      aOut.push_back(':');
      aOut.append(mPassword);
    }
    aOut.push_back('@');
  }
  aOut.append(mHost);
  // Port 0 is a real value and gets written; -1 does not.
  if (mPort >= 0) {
    aOut.push_back(':');
    aOut.AppendInt(mPort);
  }
}

nsCString nsStandardURL::BuildPath() const {
  nsCString path;
  AppendPath(path);
  return path;
}

// Put together in place, in one allocation: specs are asked for often.
NS_IMETHODIMP nsStandardURL::GetSpec(nsACString& aSpec) {
  aSpec.clear();
  // The spare 24 characters cover the separators and the port: "://", ":", "@", ":65535", ";", "?"
  // and "#" come to 14 at most.
  aSpec.reserve(mScheme.size() + mUsername.size() + mPassword.size() + mHost.size() + mDirectory.size() +
                mFileName.size() + mParam.size() + mQuery.size() + mRef.size() + 24);
  AppendPrePath(aSpec);
  AppendPath(aSpec);
  return NS_OK;
}

NS_IMETHODIMP nsStandardURL::SetSpec(const nsACString& aSpec) {
  if (!mMutable) return NS_ERROR_ABORT;
  // A malformed spec is refused before any part changes.
  return ParseSpec(aSpec);
}

NS_IMETHODIMP nsStandardURL::GetPrePath(nsACString& aPrePath) {
  aPrePath.clear();
  AppendPrePath(aPrePath);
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
    // The result can be ignored: SetPassword makes the same two checks and reports the same
    // errors.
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
  // NS_EscapeURL appends, hence the clear above. Without esc_AlwaysCopy it would write nothing
  // when no character needs escaping, and the name would end up empty.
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
  // Setting an empty password removes it together with its colon.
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
  // The user and password stay; a malformed host or port changes nothing.
  Authority parsed;
  nsresult rv = ParseAuthority(aHostPort, parsed);
  if (NS_FAILED(rv)) return rv;
  // User information in aHostPort is parsed but not taken over. A missing port resets mPort, so
  // "b" replaces "a:81" without keeping 81.
  mHost.swap(parsed.mHost);
  mPort = parsed.mPort;
  return NS_OK;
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
    if (IsBadHostChar(c)) return NS_ERROR_MALFORMED_URI;
  // Undoes what GetHost does: "::1" is stored as "[::1]", so that AppendPrePath can add a port
  // that parses back. A host that contains a colon is not empty, so host[0] can be read.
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
  // -1 is allowed and removes the port.
  if (aPort < -1 || aPort > 65535) return NS_ERROR_MALFORMED_URI;
  mPort = (aPort == mDefaultPort) ? -1 : aPort;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetPath(nsACString& aPath) {
  aPath.clear();
  AppendPath(aPath);
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetPath(const nsACString& aPath) {
  if (!mMutable) return NS_ERROR_ABORT;
  // Replaces the param, query and ref too, or removes them when aPath has none.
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
  // The parts are copied as stored, already escaped, without parsing again. mMutable is not
  // copied: the clone of a locked URL can be changed.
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
  // An absolute spec is returned as it came; the base plays no part.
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
  // "//h/x" takes over the scheme alone and brings its own authority.
  if (StringBeginsWith(rel, nsCString("//"))) {
    aResult = mScheme + ":" + rel;
    return NS_OK;
  }
  // A bare ref keeps the path, param and query of this URL and replaces its ref.
  if (rel[0] == '#') {
    aResult = pre;
    aResult.append(mDirectory);
    aResult.append(mFileName);
    if (mHasParam) aResult.append(";" + mParam);
    if (mHasQuery) aResult.append("?" + mQuery);
    aResult.append(rel);
    return NS_OK;
  }
  // A bare query keeps the path and param but drops the old query and ref.
  if (rel[0] == '?') {
    aResult = pre + mDirectory + mFileName;
    if (mHasParam) aResult.append(";" + mParam);
    aResult.append(rel);
    return NS_OK;
  }
  // Other references start from the root or from this URL's directory, never its file name. For
  // the base path "/a/b/c", "../d" becomes "/a/b/../d" and then "/a/d".
  nsCString path = rel[0] == '/' ? rel : nsCString(mDirectory + rel);
  // Dot segments only in the path part, not in a query or ref.
  size_t cut = path.find_first_of("?#");
  nsCString tail = cut == nsCString::npos ? nsCString() : nsCString(path.substr(cut));
  nsCString head = cut == nsCString::npos ? path : nsCString(path.substr(0, cut));
  aResult = pre + RemoveDotSegments(head) + tail;
  return NS_OK;
}
// Hands back the stored text; no separate ASCII form is kept.
NS_IMETHODIMP nsStandardURL::GetAsciiSpec(nsACString& aSpec) { return GetSpec(aSpec); }
NS_IMETHODIMP nsStandardURL::GetAsciiHost(nsACString& aHost) { return GetHost(aHost); }
NS_IMETHODIMP nsStandardURL::GetOriginCharset(nsACString& aCharset) {
  aCharset = mOriginCharset;
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::GetFilePath(nsACString& aFilePath) {
  aFilePath.reserve(mDirectory.size() + mFileName.size());
  aFilePath.assign(mDirectory);
  aFilePath.append(mFileName);
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetFilePath(const nsACString& aFilePath) {
  if (!mMutable) return NS_ERROR_ABORT;
  // SplitPath resets the param, query and ref, so they are set aside and put back. They are
  // already escaped and must not go through the setters again.
  nsCString param = mParam, query = mQuery, ref = mRef;
  bool hp = mHasParam, hq = mHasQuery, hr = mHasRef;
  nsCString fp(aFilePath);
  size_t cut = fp.find_first_of(";?#");
  // Keeps just the file path of the argument: "/x/y;p?q" is cut to "/x/y".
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
  // One leading "?" is optional, so "?a=1" and "a=1" store the same query. Passing "?" or an empty
  // string removes the query.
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
  // Strips one "#", as SetQuery does with "?", so "#" alone removes the ref.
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
  // The stored directory has to begin and end with a slash, since the file name is appended
  // straight to it: "a/b" becomes "/a/b/".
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
  // The last dot separates base name and extension: "a.tar.gz" gives "a.tar" here and "gz" from
  // GetFileExtension. Without a dot the whole name is the base.
  int32_t dot = mFileName.RFindChar('.');
  aFileBaseName = dot < 0 ? mFileName : nsCString(mFileName.substr(0, size_t(dot)));
  return NS_OK;
}
NS_IMETHODIMP nsStandardURL::SetFileBaseName(const nsACString& aFileBaseName) {
  nsCString ext;
  // Read before SetFileName replaces the whole name: "b" set on "a.txt" gives "b.txt". SetFileName
  // also makes the mutability check.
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
  // An empty extension drops the dot too, so "a.txt" becomes "a".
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
  // No relative form can lead to another scheme, user, host or port, so the full spec is returned.
  if (preA != preB) {
    aResult = other;
    return NS_OK;
  }
  nsCString otherPath(other.substr(preB.size()));
  // Walk up from this URL's directory to the common prefix.
  nsCString dir = mDirectory;
  // From "/a/b/c" to "/a/d/e" the common part is "/a/", so n is 3. One directory, "b/", is left to
  // climb out of, which gives "../d/e". Backing up to a slash keeps "/ab/" and "/ac/" from sharing
  // half a name.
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
  // Locking is one-way: after a false, a later true fails. Setting the current value again
  // succeeds.
  if (aMutable && !mMutable) return NS_ERROR_FAILURE;
  mMutable = aMutable;
  return NS_OK;
}
