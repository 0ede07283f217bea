/*
 * Remembers, for a host and port, the one certificate fingerprint the user accepted there, and
 * answers whether a certificate matches it. The public calls take mLock, have LoadLocked read the
 * profile's file the first time, and then work on the map mEntries. A change goes to the map first
 * and then through SaveLocked, which writes the whole list again. The single instance has a lock
 * of its own, sOverrideLock, apart from the one over the entries.
 */
#include "nsCertOverrideService.h"

#include <cctype>
#include <cstdio>
#include "nsAtomicFileWriter.h"
#include "nsDirectoryServiceUtils.h"
#include "nsHex.h"
#include "nsIFile.h"
#include "nsLog.h"

TW_LAZY_LOG_MODULE(OverrideLog, "certoverride")

static const char kOverrideFile[] = "cert_exceptions.txt";

NS_IMPL_ISUPPORTS(nsCertOverrideService, nsICertOverrideService)

static std::mutex sOverrideLock;
static nsCertOverrideService* sOverride = nullptr;  // Protected by sOverrideLock; holds a reference.

// A new object ends up with two references, one for sOverride and one for the caller. Callers that
// release only their own therefore never destroy the shared instance.
nsCertOverrideService* nsCertOverrideService::GetSingleton() {
  std::lock_guard<std::mutex> g(sOverrideLock);
  if (!sOverride) {
    sOverride = new nsCertOverrideService();
    sOverride->AddRef();
  }
  sOverride->AddRef();
  return sOverride;
}

// Host case is folded, so "Example.COM" with port 443 gives "example.com:443". The cast to
// unsigned char is needed because tolower is undefined for negative values.
nsCString nsCertOverrideService::Key(const nsACString& aHost, int32_t aPort) {
  nsCString key;
  for (char c : aHost) key += char(tolower((unsigned char)c));
  key += ':';
  key += std::to_string(aPort);
  return key;
}

static bool ValidFingerprint(const nsACString& aFp) {
  // 32 pairs of hex digits joined by ':'.
  if (aFp.size() != 32 * 3 - 1) return false;
  for (size_t i = 0; i < aFp.size(); ++i) {
    char c = aFp[i];
    // Characters go in threes, digit, digit, colon: indexes 2, 5 and so on up to 92 must be
    // colons, and the last one, 94, is a digit.
    if (i % 3 == 2 ? c != ':' : !tw::IsHexDigit((unsigned char)c)) return false;
  }
  return true;
}

// Spaces and control characters are refused because a tab or line break inside a host would break
// up its line in the file. Bytes above 0x7f pass, since the comparison is unsigned.
static bool ValidHost(const nsACString& aHost) {
  if (aHost.empty()) return false;
  for (char c : aHost)
    if ((unsigned char)c <= ' ' || c == 0x7f) return false;
  return true;
}

void nsCertOverrideService::ReadLine(const nsACString& aLine, std::map<nsCString, nsCString>& aEntries) {
  nsCString l(aLine);
  while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
  if (l.empty() || l[0] == '#') return;
  size_t tab = l.find('\t');
  if (tab == std::string::npos) return;
  nsCString key(l.substr(0, tab)), fp(l.substr(tab + 1));
  // The last colon is the one before the port, as an IPv6 host has colons of its own. At position
  // 0 the host would be empty, and the line is dropped.
  size_t colon = key.rfind(':');
  if (colon == std::string::npos || colon == 0 || !ValidFingerprint(fp)) return;
  // HasMatchingOverride upper-cases only the fingerprint it is given, so the stored one must
  // already be in upper case.
  for (auto& c : fp) c = char(toupper((unsigned char)c));
  // When a key occurs twice in the file, the later line wins.
  aEntries[key] = fp;
}

// The map is sorted by key, so equal entries give equal text. The heading begins with '#', which
// ReadLine skips.
std::string nsCertOverrideService::Serialize(const std::map<nsCString, nsCString>& aEntries) {
  std::string text = "# Certificate exceptions: host:port, a tab, the certificate's SHA-256.\n";
  for (const auto& [key, fp] : aEntries) text += key + "\t" + fp + "\n";
  return text;
}

// The caller must hold mLock. mLoaded is set before the work, so a failed load is not tried again.
void nsCertOverrideService::LoadLocked() {
  if (mLoaded) return;
  mLoaded = true;
  nsCOMPtr<nsIFile> file;
  if (NS_FAILED(NS_GetSpecialDirectory("ProfD", getter_AddRefs(file))) || NS_FAILED(file->GetNativePath(mPath))) {
    // An empty path makes SaveLocked return NS_ERROR_NOT_AVAILABLE, while the entries still work
    // in memory.
    mPath.clear();
    return;
  }
  mPath += '/';
  mPath += kOverrideFile;
  FILE* f = fopen(mPath.c_str(), "r");
  // No file simply means no entries yet. mPath stays set, so the first save can create it.
  if (!f) return;
  char line[1024];
  while (fgets(line, sizeof line, f)) ReadLine(nsCString(line), mEntries);
  fclose(f);
}

// The caller must hold mLock. After a failed write the change stays in mEntries and in force, and
// the next save that succeeds writes it too.
nsresult nsCertOverrideService::SaveLocked() {
  if (mPath.empty()) return NS_ERROR_NOT_AVAILABLE;
  std::string text = Serialize(mEntries);
  // Which certificates the user let through is the user's business alone.
  nsresult rv = tw::WriteFileAtomically(mPath, text, 0600, 0600);
  if (NS_FAILED(rv))
    PR_LOG(OverrideLog(), PR_LOG_ERROR, ("saving %s failed: 0x%08x", EscapeForLog(mPath).get(), unsigned(rv)));
  return rv;
}

NS_IMETHODIMP nsCertOverrideService::RememberValidityOverride(const nsACString& aHost, int32_t aPort,
                                                              const nsACString& aFingerprint) {
  if (!ValidHost(aHost) || aPort <= 0 || aPort > 0xFFFF || !ValidFingerprint(aFingerprint))
    return NS_ERROR_INVALID_ARG;
  std::lock_guard<std::mutex> g(mLock);
  LoadLocked();
  nsCString fp(aFingerprint);
  for (auto& c : fp) c = char(toupper((unsigned char)c));
  // There is one fingerprint for each host and port, so a new one replaces the old.
  mEntries[Key(aHost, aPort)] = fp;
  PR_LOG(OverrideLog(), PR_LOG_DEBUG, ("exception stored for %s", EscapeForLog(Key(aHost, aPort)).c_str()));
  return SaveLocked();
}

NS_IMETHODIMP nsCertOverrideService::HasMatchingOverride(const nsACString& aHost, int32_t aPort,
                                                         const nsACString& aFingerprint, PRBool* aResult) {
  *aResult = PR_FALSE;
  std::lock_guard<std::mutex> g(mLock);
  LoadLocked();
  auto it = mEntries.find(Key(aHost, aPort));
  // Equal sizes are required before the loop, which uses one index for both strings. A missing
  // entry is no error: the answer is PR_FALSE with NS_OK.
  if (it == mEntries.end() || it->second.size() != aFingerprint.size()) return NS_OK;
  bool same = true;
  for (size_t i = 0; i < aFingerprint.size(); ++i)
    same = same && toupper((unsigned char)aFingerprint[i]) == (unsigned char)it->second[i];
  *aResult = same;
  return NS_OK;
}

NS_IMETHODIMP nsCertOverrideService::ClearValidityOverride(const nsACString& aHost, int32_t aPort) {
  std::lock_guard<std::mutex> g(mLock);
  LoadLocked();
  // Nothing was removed, so the file needs no rewriting.
  if (mEntries.erase(Key(aHost, aPort)) == 0) return NS_OK;
  return SaveLocked();
}
