#include "nsSignonStore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "nsAtomicFileWriter.h"
#include "nsFileBackup.h"
#include <prthread.h>

#include "nsAutoLock.h"
#include "nsCOMPtr.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsIInputStream.h"
#include "nsILineInputStream.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefService.h"
#include "nsMemory.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsWalletCrypto.h"
#include "nsWalletUtils.h"

// Everything below is guarded by the signon lock.
static std::vector<std::unique_ptr<SignonRealm>> sRealms;  // ascending, ASCII case-insensitive
static std::vector<nsCString> sRejects;                    // same order
static nsCString sFileName;
static bool sLoaded = false;
static bool sChanged = false;
static bool sRemembering = false;
// The file on disk did not load and could not be moved aside: no save may
// replace it.
static bool sKeepUnsaved = false;
static bool sObserversRegistered = false;
static int32_t sSelectedForm = -1;  // none
static int32_t sSelectDialogs = 0;

static PRThread* sLockOwner = nullptr;
static uint32_t sLockCount = 0;

static PRMonitor* SignonMonitor() { return nsAutoMonitor::GetNamedMonitor("signon-lock"); }

void Si_LockSignons() {
  nsAutoMonitor mon(SignonMonitor());
  PRThread* me = PR_GetCurrentThread();
  while (sLockOwner && sLockOwner != me) mon.Wait();
  sLockOwner = me;
  sLockCount++;
}

void Si_UnlockSignons() {
  nsAutoMonitor mon(SignonMonitor());
  TW_ASSERT(sLockOwner == PR_GetCurrentThread() && sLockCount > 0, "signon lock released by a non-owner");
  if (--sLockCount == 0) {
    sLockOwner = nullptr;
    mon.Notify();
  }
}

// Lets the signon lock go entirely while this thread waits on the user (a
// dialog, the master password), so other threads' look-ups and saves go
// on; only when aDepth takes of it are the caller's own, since a caller
// further out may hold pointers into the store. Taken back as often after.
class SignonDialogUnlock {
 public:
  explicit SignonDialogUnlock(uint32_t aDepth) {
    nsAutoMonitor mon(SignonMonitor());
    if (sLockOwner != PR_GetCurrentThread() || sLockCount != aDepth) return;
    mCount = sLockCount;
    sLockCount = 0;
    sLockOwner = nullptr;
    mon.Notify();
  }
  ~SignonDialogUnlock() {
    if (!mCount) return;
    nsAutoMonitor mon(SignonMonitor());
    while (sLockOwner) mon.Wait();
    sLockOwner = PR_GetCurrentThread();
    sLockCount = mCount;
  }
  SignonDialogUnlock(const SignonDialogUnlock&) = delete;
  SignonDialogUnlock& operator=(const SignonDialogUnlock&) = delete;
  bool Released() const { return mCount > 0; }

 private:
  uint32_t mCount = 0;
};

static std::atomic<uint64_t> sLastUserId{0};
SignonUser::SignonUser() : id(++sLastUserId) {}

static int CompareNoCase(const nsACString& aA, const nsACString& aB) {
  size_t n = std::min(aA.size(), aB.size());
  for (size_t i = 0; i < n; i++) {
    unsigned char a = aA[i], b = aB[i];
    if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
    if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
    if (a != b) return a < b ? -1 : 1;
  }
  return aA.size() < aB.size() ? -1 : aA.size() > aB.size() ? 1 : 0;
}

static bool RealmLess(const std::unique_ptr<SignonRealm>& aRealm, const nsACString& aKey) {
  return CompareNoCase(aRealm->key, aKey) < 0;
}

// ----- the file -----

static nsresult GetSignonFilePath(nsCString& aPath) {
  nsCOMPtr<nsIFile> dir;
  nsresult rv = NS_GetSpecialDirectory("ProfD", getter_AddRefs(dir));
  if (NS_FAILED(rv) || !dir) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = dir->GetNativePath(aPath);
  if (NS_FAILED(rv)) return rv;
  if (sFileName.empty()) sFileName = Wallet_ProfileFileName("signon.SignonFileName", "s");
  aPath.append("/");
  aPath.append(sFileName);
  return NS_OK;
}

// One line of the file; false at its end or at a read error. The lines
// come from a file stream, or from text split as that stream splits it.
class SignonLineReader {
 public:
  using LineSource = std::function<nsresult(nsCString& aLine, PRBool* aMore)>;
  explicit SignonLineReader(LineSource aSource) : mSource(std::move(aSource)) {}
  bool Next(nsCString& aLine) {
    aLine.clear();
    if (mDone) return false;
    PRBool more = PR_FALSE;
    if (NS_FAILED(mSource(aLine, &more))) {
      mFailed = true;
      more = PR_FALSE;
    }
    if (!more) {
      mDone = true;
      return !mFailed && !aLine.empty();
    }
    return true;
  }
  bool Failed() const { return mFailed; }

 private:
  LineSource mSource;
  bool mDone = false;
  bool mFailed = false;
};

// Bigger than any store of logins; a file past it is not read at all.
static constexpr uint64_t kMaxSignonFileSize = 32u << 20;

// A file that does not load moves aside whole and the store starts empty,
// as without a file; one that cannot be moved stays and is never saved over.
static nsresult KeepUnloadedFile(const nsCString& aPath, const char* aWhy) {
  Si_ClearSignons();
  nsCString backup;
  nsresult rv = tw::MoveAsideAsBackup(std::string(aPath), backup);
  if (NS_SUCCEEDED(rv)) {
    PR_LOG(WalletLog(), PR_LOG_WARNING, ("signon file not loaded (%s), kept as %s", aWhy, backup.c_str()));
    fprintf(stderr, "The password file %s could not be read (%s); it was kept as %s and no saved passwords are used\n",
            aPath.c_str(), aWhy, backup.c_str());
    return NS_OK;
  }
  sKeepUnsaved = true;
  PR_LOG(WalletLog(), PR_LOG_ERROR, ("signon file not loaded (%s) nor moved: 0x%08x", aWhy, unsigned(rv)));
  fprintf(stderr,
          "The password file %s could not be read (%s) and is left as it is; no saved passwords are used and none "
          "will be saved over it\n",
          aPath.c_str(), aWhy);
  return rv;
}

static bool CheckFields(const std::vector<SignonField>& aFields) {
  for (const SignonField& f : aFields) {
    if (!Wallet_IsSingleLine(f.name) || !Wallet_IsSingleLine(f.value)) return false;
    if (!f.name.empty() && (f.name[0] == u'.' || f.name[0] == u'*')) return false;
  }
  return true;
}

enum class SignonRead : uint8_t { kLoaded, kUnknownFormat, kReadError };

// The store from the file's lines; the caller has cleared it.
static SignonRead ParseSignonLines(SignonLineReader& reader) {
  nsCString line;
  if (!reader.Next(line) || line != "#2c") return SignonRead::kUnknownFormat;
  bool more = true;
  while ((more = reader.Next(line)) && !(line.size() && line[0] == '.')) sRejects.push_back(line);
  // Realms in first-seen order, sorted once at the end: no quadratic work
  // for a file of many realms.
  std::unordered_map<std::string, SignonRealm*> byKey;
  nsCString key;
  while (more && reader.Next(key)) {
    auto user = std::make_unique<SignonUser>();
    bool blockEnd = false;
    while (!blockEnd) {
      if (!reader.Next(line) || (line.size() && line[0] == '.')) break;
      SignonField field;
      nsCString name = line;
      if (!name.empty() && name[0] == '*') {
        field.isPassword = true;
        name.erase(0, 1);
      }
      CopyUTF8toUTF16(name, field.name);
      nsCString value;
      if (!reader.Next(value)) {
        more = false;  // a name without its value ends the file
        break;
      }
      CopyUTF8toUTF16(value, field.value);
      user->fields.push_back(std::move(field));
    }
    if (user->fields.empty()) continue;
    bool emptyPassword = false;
    for (const SignonField& f : user->fields)
      if (f.isPassword && f.value.empty()) emptyPassword = true;
    if (emptyPassword) continue;
    auto found = byKey.find(key);
    SignonRealm* realm;
    if (found == byKey.end()) {
      auto made = std::make_unique<SignonRealm>();
      made->key = key;
      realm = made.get();
      sRealms.push_back(std::move(made));
      byKey.emplace(key, realm);
    } else {
      realm = found->second;
    }
    realm->users.push_back(std::move(user));
  }
  if (reader.Failed()) return SignonRead::kReadError;
  std::stable_sort(sRealms.begin(), sRealms.end(),
                   [](const auto& a, const auto& b) { return CompareNoCase(a->key, b->key) < 0; });
  std::stable_sort(sRejects.begin(), sRejects.end(),
                   [](const nsCString& a, const nsCString& b) { return CompareNoCase(a, b) < 0; });
  PR_LOG(WalletLog(), PR_LOG_DEBUG, ("signon file read: %zu realms, %zu rejects", sRealms.size(), sRejects.size()));
  return SignonRead::kLoaded;
}

static nsresult ReadSignonFile() {
  nsCString path;
  nsresult rv = GetSignonFilePath(path);
  if (NS_FAILED(rv)) return rv;
  std::error_code ec;
  if (!std::filesystem::exists(std::string(path), ec)) return NS_OK;
  Si_ClearSignons();
  if (!std::filesystem::is_regular_file(std::string(path), ec)) return KeepUnloadedFile(path, "not a file");
  uintmax_t size = std::filesystem::file_size(std::string(path), ec);
  if (ec) return KeepUnloadedFile(path, "cannot be read");
  if (size > kMaxSignonFileSize) return KeepUnloadedFile(path, "too large");
  nsCOMPtr<nsIFile> file;
  nsCOMPtr<nsIFile> dir;
  NS_GetSpecialDirectory("ProfD", getter_AddRefs(dir));
  if (dir) dir->Clone(getter_AddRefs(file));
  if (file) file->AppendNative(sFileName);
  nsCOMPtr<nsIInputStream> in;
  rv = file ? NS_NewLocalFileInputStream(getter_AddRefs(in), file) : NS_ERROR_FAILURE;
  nsCOMPtr<nsILineInputStream> lines = do_QueryInterface(in);
  if (NS_FAILED(rv) || !lines) {
    PR_LOG(WalletLog(), PR_LOG_WARNING, ("signon file unreadable: 0x%08x", unsigned(rv)));
    return KeepUnloadedFile(path, "cannot be opened");
  }
  SignonLineReader reader([&](nsCString& aLine, PRBool* aMore) { return lines->ReadLine(aLine, aMore); });
  switch (ParseSignonLines(reader)) {
    case SignonRead::kLoaded: return NS_OK;
    case SignonRead::kUnknownFormat: return KeepUnloadedFile(path, "unknown format");
    case SignonRead::kReadError: break;
  }
  return KeepUnloadedFile(path, "read error");
}

nsresult Si_ReadSignonText(std::string_view aText) {
  SignonAutoLock lock;
  Si_ClearSignons();
  size_t pos = 0;
  SignonLineReader reader([&](nsCString& aLine, PRBool* aMore) {
    size_t end = aText.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      aLine.assign(aText.data() + pos, aText.size() - pos);
      pos = aText.size();
      *aMore = PR_FALSE;
      return NS_OK;
    }
    aLine.assign(aText.data() + pos, end - pos);
    pos = end + 1;
    if (aText[end] == '\r' && pos < aText.size() && aText[pos] == '\n') ++pos;
    *aMore = pos < aText.size();
    return NS_OK;
  });
  nsresult rv = ParseSignonLines(reader) == SignonRead::kLoaded ? NS_OK : NS_ERROR_FAILURE;
  if (NS_FAILED(rv)) Si_ClearSignons();
  return rv;
}

void Si_SignonText(nsCString& aOut) {
  SignonAutoLock lock;
  aOut.assign("#2c\n");
  nsCString& out = aOut;
  for (const nsCString& host : sRejects) {
    out.append(host);
    out.append("\n");
  }
  out.append(".\n");
  for (const auto& realm : sRealms) {
    for (const auto& user : realm->users) {
      out.append(realm->key);
      out.append("\n");
      for (const SignonField& f : user->fields) {
        if (f.isPassword) out.append("*");
        AppendUTF16toUTF8(f.name, out);
        out.append("\n");
        AppendUTF16toUTF8(f.value, out);
        out.append("\n");
      }
      out.append(".\n");
    }
  }
}

nsresult Si_SaveSignons(const char16_t* aName, bool aNotify) {
  SignonAutoLock lock;
  if (!sChanged) return NS_OK;
  nsCString path;
  nsresult rv = GetSignonFilePath(path);
  if (NS_FAILED(rv)) return rv;
  if (sKeepUnsaved) return NS_ERROR_FILE_ACCESS_DENIED;
  nsCString out;
  Si_SignonText(out);
  rv = tw::WriteFileAtomically(std::string(path), out, 0600, 0600);
  if (NS_FAILED(rv)) {
    // The changes stay in memory and marked: the next change saves them.
    PR_LOG(WalletLog(), PR_LOG_ERROR, ("signon file not saved: 0x%08x", unsigned(rv)));
    return rv;
  }
  sChanged = false;
  if (aNotify) Wallet_Notify("signonChanged", aName);
  return NS_OK;
}

// ----- observers -----

// Clears the store in memory for the next profile (or the end), after one
// more try of a save that failed earlier; changes that still cannot be
// written are reported, never dropped silently.
static void ForgetStore(bool aSave, bool aDeleteFile) {
  SignonAutoLock lock;
  if (aSave && sChanged && NS_FAILED(Si_SaveSignons(u"signons", false))) {
    size_t users = 0;
    for (const auto& realm : sRealms) users += realm->users.size();
    PR_LOG(WalletLog(), PR_LOG_ERROR,
           ("signon file could not be saved: the unsaved changes of %zu realms, %zu logins are lost",
            sRealms.size(), users));
  }
  Si_ClearSignons();
  sLoaded = false;
  sChanged = false;
  if (aDeleteFile) Si_DeleteSignonFile();
  sKeepUnsaved = false;
  sFileName.clear();
}

class nsSignonStoreObserver final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char* aTopic, const PRUnichar* aData) override {
    if (!strcmp(aTopic, "profile-before-change")) {
      bool cleanse = aData && nsString(aData) == u"shutdown-cleanse";
      ForgetStore(!cleanse, cleanse);
    } else if (!strcmp(aTopic, "nsPref:changed")) {
      SignonAutoLock lock;
      sRemembering = Wallet_GetBoolPref("signon.rememberSignons", true);
    }
    return NS_OK;
  }

 private:
  ~nsSignonStoreObserver() = default;
};
NS_IMPL_ISUPPORTS(nsSignonStoreObserver, nsIObserver)

void Si_RegisterStoreObserver() {
  sObserversRegistered = true;
  nsCOMPtr<nsIObserver> observer = new nsSignonStoreObserver();
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) obs->AddObserver(observer, "profile-before-change", PR_FALSE);
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->AddObserver("signon.rememberSignons", observer, PR_FALSE);
}

// Values obscured while "wallet.crypto" is on are encrypted once.
static void EncryptObscuredValues() {
  if (!Wallet_CryptoPref()) return;
  bool changed = false;
  for (auto& realm : sRealms)
    for (auto& user : realm->users)
      for (SignonField& f : user->fields) {
        if (!Wallet_IsObscured(f.value)) continue;
        nsString plain, crypt;
        if (NS_FAILED(Wallet_UnprotectValue(f.value, plain))) continue;
        nsresult rv = Wallet_ProtectValue(plain, crypt);
        Wallet_Wipe(plain);
        if (NS_FAILED(rv)) return;  // no key now: left for a later load
        f.value = crypt;
        changed = true;
      }
  if (changed) {
    sChanged = true;
    Si_SaveSignons(u"signons", false);
  }
}

nsresult Si_LoadSignons() {
  SignonAutoLock lock;
  if (!sObserversRegistered) Si_RegisterStoreObserver();
  if (sLoaded) return NS_OK;
  sLoaded = true;
  nsresult rv = ReadSignonFile();
  sRemembering = Wallet_GetBoolPref("signon.rememberSignons", false);
  if (NS_SUCCEEDED(rv) && sRemembering) EncryptObscuredValues();
  return rv;
}

bool Si_RememberSignons() {
  SignonAutoLock lock;
  Si_LoadSignons();
  return sRemembering;
}

// ----- realms and users -----

static SignonRealm* FindExactRealm(const nsACString& aKey) {
  auto it = std::lower_bound(sRealms.begin(), sRealms.end(), aKey, RealmLess);
  for (; it != sRealms.end() && CompareNoCase((*it)->key, aKey) == 0; ++it)
    if ((*it)->key == aKey) return it->get();
  return nullptr;
}

// A key with a trailing "/" also finds the realm stored without it; a
// realm stored with the "/" is still found by its own key (else saving it
// again would make a second realm of that key, and it could never go).
SignonRealm* Si_FindRealm(const nsACString& aKey) {
  if (SignonRealm* exact = FindExactRealm(aKey)) return exact;
  if (aKey.empty() || aKey.back() != '/') return nullptr;
  return FindExactRealm(nsCString(aKey.substr(0, aKey.size() - 1)));
}

int32_t Si_RealmIndexOf(const nsACString& aKey) {
  SignonAutoLock lock;
  Si_LoadSignons();
  auto it = std::lower_bound(sRealms.begin(), sRealms.end(), aKey, RealmLess);
  for (; it != sRealms.end() && CompareNoCase((*it)->key, aKey) == 0; ++it)
    if ((*it)->key == aKey) return int32_t(it - sRealms.begin());
  return -1;
}

bool Si_IsValidKey(const nsACString& aKey) { return Wallet_IsSingleLine(aKey); }

static SignonRealm* InsertRealm(const nsACString& aKey) {
  auto it = std::upper_bound(sRealms.begin(), sRealms.end(), aKey,
                             [](const nsACString& k, const auto& r) { return CompareNoCase(k, r->key) < 0; });
  auto made = std::make_unique<SignonRealm>();
  made->key = aKey;
  SignonRealm* realm = made.get();
  sRealms.insert(it, std::move(made));
  return realm;
}

static void MoveToFront(SignonRealm* aRealm, SignonUser* aUser) {
  auto& users = aRealm->users;
  auto it = std::find_if(users.begin(), users.end(), [&](const auto& u) { return u.get() == aUser; });
  if (it != users.end()) std::rotate(users.begin(), it, it + 1);
}

void Si_MoveUserToFront(SignonRealm* aRealm, SignonUser* aUser) {
  SignonAutoLock lock;
  MoveToFront(aRealm, aUser);
  sChanged = true;
}

void Si_MarkChanged() {
  SignonAutoLock lock;
  sChanged = true;
}

// The field the enumerators take as the user: the first without the
// password flag, else the last.
static const SignonField* NameField(const SignonUser& aUser) {
  for (const SignonField& f : aUser.fields)
    if (!f.isPassword) return &f;
  return aUser.fields.empty() ? nullptr : &aUser.fields.back();
}

static const SignonField* PasswordField(const SignonUser& aUser) {
  for (const SignonField& f : aUser.fields)
    if (f.isPassword) return &f;
  return aUser.fields.empty() ? nullptr : &aUser.fields.back();
}

// A value that does not decrypt equals nothing.
static bool DecryptsTo(const nsAString& aStored, const nsAString& aText) {
  nsString plain;
  if (NS_FAILED(Wallet_UnprotectValue(aStored, plain))) return false;
  bool equal = plain == aText;
  Wallet_Wipe(plain);
  return equal;
}

nsresult Si_PutSignonUser(const nsACString& aKey, std::vector<SignonField>&& aFields, bool aSave,
                          const std::vector<nsString>* aPlain) {
  if (!Si_IsValidKey(aKey) || !CheckFields(aFields)) return NS_ERROR_INVALID_ARG;
  for (const SignonField& f : aFields)
    if (f.isPassword && f.value.empty()) return NS_OK;
  SignonAutoLock lock;
  // A save lands under exactly its key: the look-up's trailing "/" must
  // never put a password under another key.
  SignonRealm* realm = FindExactRealm(aKey);
  if (!realm) realm = InsertRealm(aKey);
  realm->chosen = nullptr;
  if (aSave) {
    // The new values in the clear, each decrypted at most once.
    std::vector<nsString> plain(aFields.size());
    std::vector<bool> known(aFields.size(), false);
    auto plainOf = [&](size_t k) -> const nsString* {
      if (aPlain && k < aPlain->size()) return &(*aPlain)[k];
      if (!known[k]) {
        known[k] = true;
        if (NS_FAILED(Wallet_UnprotectValue(aFields[k].value, plain[k]))) plain[k].SetIsVoid(true);
      }
      return plain[k].IsVoid() ? nullptr : &plain[k];
    };
    SignonUser* matched = nullptr;
    for (auto& user : realm->users) {
      size_t n = std::min(user->fields.size(), aFields.size());
      bool match = true;
      for (size_t k = 0; k < n && match; k++) {
        const SignonField& u = user->fields[k];
        const SignonField& f = aFields[k];
        if (u.isPassword != f.isPassword || u.name != f.name) match = false;
        else if (!u.isPassword) {
          const nsString* value = plainOf(k);
          match = value && DecryptsTo(u.value, *value);
        }
      }
      if (!match) continue;
      for (size_t k = 0; k < n; k++) {
        SignonField& u = user->fields[k];
        if (!u.isPassword) continue;
        const nsString* value = plainOf(k);
        if (!value || !DecryptsTo(u.value, *value)) u.value = aFields[k].value;
      }
      matched = user.get();
      break;
    }
    for (nsString& v : plain) Wallet_Wipe(v);
    if (matched) {
      MoveToFront(realm, matched);
      sChanged = true;
      return Si_SaveSignons(u"signons", true);
    }
  }
  auto user = std::make_unique<SignonUser>();
  user->fields = std::move(aFields);
  if (!aSave) {
    realm->users.push_back(std::move(user));
    return NS_OK;
  }
  realm->users.insert(realm->users.begin(), std::move(user));
  sChanged = true;
  return Si_SaveSignons(u"signons", true);
}

static void RemoveRealmIfEmpty(SignonRealm* aRealm) {
  if (!aRealm->users.empty()) return;
  auto it = std::find_if(sRealms.begin(), sRealms.end(), [&](const auto& r) { return r.get() == aRealm; });
  if (it != sRealms.end()) sRealms.erase(it);
}

bool Si_RemoveSignonUser(const nsACString& aKey, const nsAString& aUser, bool aSave, bool aNotify, bool aFirst,
                         nsresult* aSaveResult) {
  if (aSaveResult) *aSaveResult = NS_OK;
  if (aKey.empty()) return false;
  SignonAutoLock lock;
  Si_LoadSignons();
  SignonRealm* realm = Si_FindRealm(aKey);
  if (!realm || realm->users.empty()) return false;
  auto victim = realm->users.end();
  if (aFirst) {
    victim = realm->users.begin();
  } else {
    for (auto it = realm->users.begin(); it != realm->users.end(); ++it) {
      const SignonField* name = NameField(**it);
      if (name && DecryptsTo(name->value, aUser)) {
        victim = it;
        break;
      }
    }
  }
  if (victim == realm->users.end()) return false;
  if (realm->chosen == victim->get()) realm->chosen = nullptr;
  realm->users.erase(victim);
  RemoveRealmIfEmpty(realm);
  if (aSave) {
    sChanged = true;
    nsresult rv = Si_SaveSignons(u"signons", aNotify);
    if (aSaveResult) *aSaveResult = rv;
  }
  return true;
}

nsresult Si_StoreLogin(const nsACString& aKey, const nsAString& aUser, const nsAString& aPassword) {
  if (!Si_IsValidKey(aKey)) return NS_ERROR_INVALID_ARG;
  if (!Si_RememberSignons()) return NS_OK;
  // Protected before the lock is taken: the master password may be asked.
  std::vector<SignonField> fields(2);
  fields[0].name = SIGNON_USERNAME_FIELD;
  fields[1].name = SIGNON_PASSWORD_FIELD;
  fields[1].isPassword = true;
  nsresult rv = Wallet_ProtectValue(aUser, fields[0].value);
  if (NS_SUCCEEDED(rv)) rv = Wallet_ProtectValue(aPassword, fields[1].value);
  if (NS_FAILED(rv)) return rv;
  SignonAutoLock lock;
  Si_LoadSignons();
  if (!sRemembering) return NS_OK;
  // A user saved before under this very key: only the password changes.
  if (SignonRealm* realm = FindExactRealm(aKey)) {
    for (auto& user : realm->users) {
      auto& f = user->fields;
      if (f.size() < 2 || f[0].isPassword || f[0].name != SIGNON_USERNAME_FIELD || !f[1].isPassword ||
          f[1].name != SIGNON_PASSWORD_FIELD || !DecryptsTo(f[0].value, aUser))
        continue;
      f[1].value = fields[1].value;
      realm->chosen = nullptr;
      MoveToFront(realm, user.get());
      sChanged = true;
      return Si_SaveSignons(u"signons", true);
    }
  }
  std::vector<nsString> plain{nsString(aUser), nsString(aPassword)};
  rv = Si_PutSignonUser(aKey, std::move(fields), true, &plain);
  for (nsString& v : plain) Wallet_Wipe(v);
  return rv;
}

static SignonUser* SelectUserAt(uint32_t aDepth, nsIPrompt* aPrompt, const nsACString& aKey,
                                const nsACString* aSecondKey, bool aPickFirst, const nsAString& aFieldName,
                                int32_t aFormNumber);

bool Si_FetchLogin(nsIPrompt* aPrompt, const nsACString& aKey, bool aPickFirst, nsAString& aUser,
                   nsAString& aPassword) {
  // Copies of the protected fields, decrypted once the lock is let go: the
  // master password may be asked meanwhile.
  std::vector<std::vector<SignonField>> named;
  std::vector<SignonField> fields;
  {
    SignonAutoLock lock;
    Si_LoadSignons();
    if (!sRemembering || aKey.empty()) return false;
    if (!aUser.empty()) {
      if (SignonRealm* realm = Si_FindRealm(aKey))
        for (auto& user : realm->users)
          if (!user->fields.empty() && user->fields[0].name == SIGNON_USERNAME_FIELD) named.push_back(user->fields);
    } else {
      Si_ForgetSelectedForm();
      // Two takes are ours: this one and the selection's.
      SignonUser* found = SelectUserAt(2, aPrompt, aKey, nullptr, aPickFirst, nsString(SIGNON_USERNAME_FIELD), -1);
      if (!found) return false;
      fields = found->fields;
    }
  }
  if (!aUser.empty()) {
    auto match = std::find_if(named.begin(), named.end(), [&](const auto& f) { return DecryptsTo(f[0].value, aUser); });
    if (match == named.end()) return false;
    fields = std::move(*match);
  }
  nsString user(aUser), password;
  for (const SignonField& f : fields) {
    bool wanted = f.name == SIGNON_USERNAME_FIELD || f.name == SIGNON_PASSWORD_FIELD;
    nsString plain;
    if (NS_FAILED(Wallet_UnprotectValue(f.value, plain))) {
      // A login that cannot be read (the master password refused) is not
      // found: the caller asks the user, never accepts an empty password.
      if (!wanted) continue;
      Wallet_Wipe(password);
      return false;
    }
    if (f.name == SIGNON_USERNAME_FIELD) user = plain;
    else if (f.name == SIGNON_PASSWORD_FIELD) password = plain;
    Wallet_Wipe(plain);
  }
  aUser = user;
  aPassword = password;
  Wallet_Wipe(password);
  return true;
}

uint32_t Si_RealmCount() {
  SignonAutoLock lock;
  Si_LoadSignons();
  return uint32_t(sRealms.size());
}

uint32_t Si_UserCount(uint32_t aRealm) {
  SignonAutoLock lock;
  Si_LoadSignons();
  return aRealm < sRealms.size() ? uint32_t(sRealms[aRealm]->users.size()) : 0;
}

nsresult Si_DecryptLogin(const nsAString& aStoredUser, const nsAString& aStoredPassword, nsAString& aUser,
                         nsAString& aPassword) {
  nsString u, p;
  nsresult rv = Wallet_UnprotectValue(aStoredUser, u);
  if (NS_SUCCEEDED(rv)) rv = Wallet_UnprotectValue(aStoredPassword, p);
  if (NS_FAILED(rv)) {
    Wallet_Wipe(u);
    return rv;
  }
  aUser = u;
  aPassword = p;
  Wallet_Wipe(p);
  return NS_OK;
}

nsresult Si_GetLoginAt(uint32_t aRealm, uint32_t aUser, bool aDecrypt, nsACString& aHost, nsAString& aUserValue,
                       nsAString& aPasswordValue) {
  nsCString host;
  nsString u, p;
  {
    SignonAutoLock lock;
    Si_LoadSignons();
    if (aRealm >= sRealms.size() || aUser >= sRealms[aRealm]->users.size()) return NS_ERROR_FAILURE;
    const SignonRealm& realm = *sRealms[aRealm];
    const SignonUser& user = *realm.users[aUser];
    const SignonField* name = NameField(user);
    const SignonField* password = PasswordField(user);
    if (!name || !password) return NS_ERROR_FAILURE;
    host = realm.key;
    u = name->value;
    p = password->value;
  }
  // Copies are decrypted once the lock is let go (unless a caller holds
  // it): the master password may be asked.
  if (aDecrypt) {
    nsresult rv = Si_DecryptLogin(nsString(u), nsString(p), u, p);
    if (NS_FAILED(rv)) return rv;
  }
  aHost = host;
  aUserValue = u;
  aPasswordValue = p;
  Wallet_Wipe(p);
  return NS_OK;
}

// ----- never-save hosts -----

nsresult Si_AddRejectHost(const nsACString& aHost, bool aSave) {
  if (!Wallet_IsSingleLine(aHost) || (!aHost.empty() && aHost[0] == '.')) return NS_ERROR_INVALID_ARG;
  SignonAutoLock lock;
  Si_LoadSignons();
  auto it = std::upper_bound(sRejects.begin(), sRejects.end(), aHost,
                             [](const nsACString& h, const nsCString& r) { return CompareNoCase(h, r) < 0; });
  sRejects.insert(it, nsCString(aHost));
  if (!aSave) return NS_OK;
  sChanged = true;
  return Si_SaveSignons(u"rejects", true);
}

bool Si_RemoveRejectHost(const nsACString& aHost) {
  SignonAutoLock lock;
  Si_LoadSignons();
  size_t before = sRejects.size();
  sRejects.erase(std::remove(sRejects.begin(), sRejects.end(), aHost), sRejects.end());
  if (sRejects.size() == before) return false;
  sChanged = true;
  Si_SaveSignons(u"rejects", false);
  return true;
}

bool Si_IsRejectedHost(const nsACString& aHost) {
  SignonAutoLock lock;
  Si_LoadSignons();
  return std::find(sRejects.begin(), sRejects.end(), aHost) != sRejects.end();
}

uint32_t Si_RejectCount() {
  SignonAutoLock lock;
  Si_LoadSignons();
  return uint32_t(sRejects.size());
}

bool Si_GetRejectAt(uint32_t aIndex, nsACString& aHost) {
  SignonAutoLock lock;
  Si_LoadSignons();
  if (aIndex >= sRejects.size()) return false;
  aHost = sRejects[aIndex];
  return true;
}

// ----- whole-store operations -----

bool Si_RealmHasValue(const nsACString& aKey, const nsAString& aValue) {
  SignonAutoLock lock;
  Si_LoadSignons();
  if (!sRemembering) return false;
  SignonRealm* realm = Si_FindRealm(aKey);
  if (!realm) return false;
  for (const auto& user : realm->users)
    for (const SignonField& f : user->fields)
      if (DecryptsTo(f.value, aValue)) return true;
  return false;
}

nsresult Si_ReencryptSignons() {
  SignonAutoLock lock;
  Si_LoadSignons();
  // The values as they were: a pass that cannot finish puts every one back,
  // since a half-converted store holds values the restored preference
  // cannot read.
  std::vector<std::pair<SignonField*, nsString>> undo;
  nsresult rv = NS_OK;
  std::vector<SignonField*> fields;
  for (auto& realm : sRealms)
    for (auto& user : realm->users)
      for (SignonField& f : user->fields) fields.push_back(&f);
  for (SignonField* f : fields) {
    nsString plain, again;
    nsresult read = Wallet_UnprotectValue(f->value, plain);
    if (NS_FAILED(read)) {
      // The key did not open (the master password cancelled): no other
      // encrypted value can be read either, and the user is asked once.
      if (read == NS_ERROR_SDR_PASSWORD_CANCELLED || read == NS_ERROR_NOT_AVAILABLE) {
        rv = read;
        break;
      }
      continue;  // text no key of ours made stays as it is
    }
    rv = Wallet_ProtectValue(plain, again);
    Wallet_Wipe(plain);
    if (NS_FAILED(rv)) break;
    if (again == f->value) continue;
    undo.emplace_back(f, f->value);
    f->value = again;
  }
  if (NS_SUCCEEDED(rv)) {
    bool wasChanged = sChanged;
    sChanged = true;
    rv = Si_SaveSignons(u"signons", true);
    if (NS_FAILED(rv)) sChanged = wasChanged;
  }
  if (NS_FAILED(rv)) {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) it->first->value = it->second;
    PR_LOG(WalletLog(), PR_LOG_WARNING, ("signons not converted, %zu values put back: 0x%08x", undo.size(), unsigned(rv)));
  }
  return rv;
}

void Si_ClearSignons() {
  SignonAutoLock lock;
  sRealms.clear();
  sRejects.clear();
}

void Si_RemoveAllUsers() {
  SignonAutoLock lock;
  sRealms.clear();
  sChanged = true;
}

void Si_DeleteSignonFile() {
  SignonAutoLock lock;
  if (sFileName.empty()) return;
  nsCString path;
  if (NS_SUCCEEDED(GetSignonFilePath(path))) unlink(path.c_str());
}

void Si_Unload() { ForgetStore(true, false); }

// ----- choosing among several users -----

void Si_ForgetSelectedForm() {
  SignonAutoLock lock;
  sSelectedForm = -1;
}

bool Si_SelectDialogOpen() {
  SignonAutoLock lock;
  return sSelectDialogs > 0;
}

bool Si_ShowSelectUserDialog(const nsString& aText, nsIPrompt* aPrompt, const std::vector<nsString>& aNames,
                             int32_t* aPosition, int32_t aFormNumber) {
  {
    SignonAutoLock lock;
    if (aFormNumber >= 0 && aFormNumber == sSelectedForm) {
      *aPosition = 0;
      return true;
    }
    if (!aPrompt) return false;
    sSelectDialogs++;
  }
  Wallet_Notify("signonSelectUser", u"suspend");
  std::vector<const PRUnichar*> list;
  for (const nsString& n : aNames) list.push_back(n.get());
  int32_t selected = 0;
  PRBool accepted = PR_FALSE;
  nsresult rv = aPrompt->Select(Wallet_Localize("SelectUserTitleLine").get(), aText.get(), uint32_t(list.size()),
                                list.data(), &selected, &accepted);
  {
    SignonAutoLock lock;
    sSelectDialogs--;
  }
  Wallet_Notify("signonSelectUser", u"resume");
  if (NS_FAILED(rv) || selected >= int32_t(aNames.size())) return false;
  *aPosition = selected;
  if (accepted) {
    SignonAutoLock lock;
    sSelectedForm = aFormNumber;
  }
  return accepted;
}

SignonUser* Si_SelectUser(nsIPrompt* aPrompt, const nsACString& aKey, const nsACString* aSecondKey,
                          bool aPickFirst, const nsAString& aFieldName, int32_t aFormNumber) {
  return SelectUserAt(1, aPrompt, aKey, aSecondKey, aPickFirst, aFieldName, aFormNumber);
}

// A selection over two realms (a page's key and its host alone) shows
// their users as one list; one such dialog at a time.
static bool sMergedSelecting = false;

namespace {
struct SelectRealms {
  SignonRealm* first = nullptr;
  SignonRealm* second = nullptr;  // only when both keys have a realm
  void Find(const nsACString& aKey, const nsACString* aSecondKey) {
    first = Si_FindRealm(aKey);
    second = aSecondKey && !aSecondKey->empty() ? Si_FindRealm(*aSecondKey) : nullptr;
    if (second == first) second = nullptr;
    if (!first) std::swap(first, second);
  }
  std::vector<SignonUser*> Users() const {
    std::vector<SignonUser*> all;
    for (SignonRealm* r : {first, second})
      if (r)
        for (auto& user : r->users) all.push_back(user.get());
    return all;
  }
  SignonRealm* Owner(SignonUser* aUser) const {
    for (SignonRealm* r : {first, second})
      if (r)
        for (auto& user : r->users)
          if (user.get() == aUser) return r;
    return nullptr;
  }
  SignonUser* Previous() const {
    if (first && first->chosen) return first->chosen;
    return second ? second->chosen : nullptr;
  }
};
}  // namespace

// aDepth: how many takes of the signon lock are this call's and its
// caller's, which then expect the store to change while a dialog is open.
static SignonUser* SelectUserAt(uint32_t aDepth, nsIPrompt* aPrompt, const nsACString& aKey,
                                const nsACString* aSecondKey, bool aPickFirst, const nsAString& aFieldName,
                                int32_t aFormNumber) {
  SignonAutoLock lock;
  if (aKey.empty()) return nullptr;
  SelectRealms realms;
  realms.Find(aKey, aSecondKey);
  if (!realms.first) return nullptr;
  bool merged = realms.second != nullptr;
  if (merged && sMergedSelecting) return nullptr;
  std::vector<SignonUser*> all = realms.Users();
  if (all.empty()) return nullptr;
  SignonUser* choice = nullptr;
  bool moveToFront = false;
  if (all.size() == 1) {
    choice = all[0];
  } else if (aPickFirst) {
    for (SignonUser* user : all)
      if (!user->fields.empty() && user->fields[0].name == aFieldName) {
        choice = user;
        break;
      }
    if (!choice) choice = all.back();
  } else {
    // What the dialog needs, copied: the names are decrypted (the master
    // password may be asked) and the dialog shown without the lock.
    std::vector<uint64_t> ids;
    std::vector<nsString> names;  // protected, then in the clear
    for (SignonUser* user : all) {
      if (user->fields.empty() || user->fields[0].name != aFieldName) continue;
      const SignonField* shown = NameField(*user);
      if (!shown) break;
      ids.push_back(user->id);
      names.push_back(shown->value);
    }
    int32_t picked = -1;
    bool released;
    {
      if (merged) sMergedSelecting = true;
      SignonDialogUnlock unlock(aDepth);
      released = unlock.Released();
      for (size_t i = 0; i < names.size(); i++) {
        nsString plain;
        if (NS_FAILED(Wallet_UnprotectValue(names[i], plain))) {
          ids.resize(i);
          names.resize(i);
          break;
        }
        names[i] = plain;
      }
      int32_t position = 0;
      if (ids.size() == 1) picked = 0;
      else if (ids.size() > 1 && Si_ShowSelectUserDialog(Wallet_Localize("SelectUser"), aPrompt, names, &position, aFormNumber))
        picked = position < 0 ? 0 : position;
    }
    if (merged) sMergedSelecting = false;
    // The store may have changed meanwhile: the realms and the user are
    // looked up again, and a user gone since is no choice.
    if (released) {
      realms.Find(aKey, aSecondKey);
      if (!realms.first) return nullptr;
      merged = realms.second != nullptr;
      all = realms.Users();
    }
    if (ids.empty()) {
      choice = realms.Previous();
    } else if (picked >= 0) {
      for (SignonUser* user : all)
        if (user->id == ids[size_t(picked)]) choice = user;
      moveToFront = choice && ids.size() > 1;
    }
  }
  SignonRealm* owner = choice ? realms.Owner(choice) : nullptr;
  if (owner && moveToFront) MoveToFront(owner, choice);
  for (SignonRealm* r : {realms.first, realms.second})
    if (r) r->chosen = r == owner ? choice : nullptr;
  return choice;
}
