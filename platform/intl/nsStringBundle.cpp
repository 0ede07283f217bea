/*
 * Turns properties files into tables of strings and hands out copies, either plain or with
 * parameters filled in. The service maps a chrome, file or absolute path spec to a bundle and
 * caches it by that spec; creating a bundle doesn't open its file. The first lookup or enumeration
 * goes through Load, which reads and parses the file once and keeps the outcome, good or bad, for
 * the bundle's lifetime. After that the tables no longer change, so they are read without the
 * lock. Numeric IDs are looked up as decimal text, so IDs and names share one table.
 */
#include "nsStringBundle.h"

#include <cstdio>
#include "nsChromeRegistry.h"
#include "nsHex.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(BundleLog, "StringBundle")

// A properties file bigger than this is not a string bundle.
static const size_t kMaxBundleBytes = 16u << 20;

NS_IMPL_ISUPPORTS(nsStringBundle, nsIStringBundle)
NS_IMPL_ISUPPORTS(nsStringBundleService, nsIStringBundleService)

namespace {
// Holds its own key and value, so an element stays usable after the bundle it came from is gone.
class nsPropertyElement final : public nsIPropertyElement {
 public:
  NS_DECL_ISUPPORTS
  nsPropertyElement(const nsACString& aKey, const nsAString& aValue) : mKey(aKey), mValue(aValue) {}
  NS_IMETHOD GetKey(nsACString& aKey) override {
    aKey.Assign(mKey);
    return NS_OK;
  }
  NS_IMETHOD GetValue(nsAString& aValue) override {
    aValue.Assign(mValue);
    return NS_OK;
  }

 private:
  ~nsPropertyElement() override = default;
  nsCString mKey;
  nsString mValue;
};
NS_IMPL_ISUPPORTS(nsPropertyElement, nsIPropertyElement)

// A UTF-16 unit past 0xFF is no digit (and must not be cut to a byte).
int HexValue(PRUnichar c) { return c <= 0xFF ? tw::HexDigitValue((unsigned char)c) : -1; }

// Line ends are left out on purpose: skipping blanks must not run on into the next line.
bool IsBlank(PRUnichar c) { return c == ' ' || c == '\t' || c == '\f'; }
}  // namespace

nsStringBundle::nsStringBundle(const nsACString& aURL, const nsACString& aPath) : mURL(aURL), mPath(aPath) {}

// A single cursor moves over the text; each outer turn drops an empty or comment line or reads one
// logical line. Escapes are resolved during reading, so an escaped separator doesn't end the key:
// a\=b=c gives key "a=b" and value "c". Duplicate keys are all appended.
void nsStringBundle::ParseProperties(const nsACString& aText, std::vector<std::pair<nsCString, nsString>>& aEntries) {
  nsString text = NS_ConvertUTF8toUTF16(aText);
  size_t pos = 0;
  // A byte order mark would otherwise become part of the first key, which no lookup would then
  // find.
  if (!text.empty() && text[0] == 0xFEFF) pos = 1;
  const size_t end = text.size();
  while (pos < end) {
    // Start of a logical line: skip leading blanks.
    while (pos < end && IsBlank(text[pos])) pos++;
    if (pos >= end) break;
    PRUnichar c = text[pos];
    // CR and LF are taken one at a time; a CRLF just counts as an extra empty line.
    if (c == '\n' || c == '\r') {
      pos++;
      continue;
    }
    // Comments are recognized only at the start of a logical line, so a # or ! inside a value is
    // ordinary text. A backslash at the end of a comment doesn't continue it.
    if (c == '#' || c == '!') {
      while (pos < end && text[pos] != '\n' && text[pos] != '\r') pos++;
      continue;
    }
    // Read key then value, both with escapes and continuations.
    nsString key, value;
    bool inValue = false, sawSeparator = false;
    while (pos < end) {
      c = text[pos];
      if (c == '\n' || c == '\r') break;
      if (c == '\\') {
        pos++;
        if (pos >= end) break;
        PRUnichar e = text[pos];
        // A blank before the backslash is kept: "k = one \" followed by an indented "two" gives
        // "one two". The joined line is read as text even if it starts with #.
        if (e == '\r' || e == '\n') {
          // Continuation: skip the line end and the next line's indent.
          if (e == '\r' && pos + 1 < end && text[pos + 1] == '\n') pos++;
          pos++;
          while (pos < end && IsBlank(text[pos])) pos++;
          continue;
        }
        // An escape not listed below stands for the character itself, which is how \\, \= and \:
        // work.
        PRUnichar out = e;
        switch (e) {
          case 'n': out = '\n'; break;
          case 't': out = '\t'; break;
          case 'r': out = '\r'; break;
          case 'f': out = '\f'; break;
          case 'u': {
            int v = 0, digits = 0;
            while (digits < 4 && pos + 1 < end && HexValue(text[pos + 1]) >= 0) {
              v = v * 16 + HexValue(text[pos + 1]);
              pos++;
              digits++;
            }
            out = digits ? PRUnichar(v) : PRUnichar('u');
            break;
          }
          default: break;
        }
        (inValue ? value : key).push_back(out);
        pos++;
        continue;
      }
      // Only the first unescaped separator counts: "a = b=c" gives key "a" and value "b=c", and "a
      // b" gives "a" and "b".
      if (!inValue && (c == '=' || c == ':' || IsBlank(c))) {
        // Blanks around one separator end the key.
        while (pos < end && IsBlank(text[pos])) pos++;
        if (pos < end && (text[pos] == '=' || text[pos] == ':') && !sawSeparator) {
          pos++;
          while (pos < end && IsBlank(text[pos])) pos++;
        }
        sawSeparator = true;
        inValue = true;
        continue;
      }
      (inValue ? value : key).push_back(c);
      pos++;
    }
    // Trailing blanks of a value are not part of it.
    while (!value.empty() && IsBlank(value.back()) ) value.pop_back();
    // A key without a value is stored with an empty string, so looking it up succeeds. A line that
    // starts with a separator has an empty key and is dropped.
    if (!key.empty()) aEntries.emplace_back(nsCString(NS_ConvertUTF16toUTF8(key)), value);
  }
}

// Makes one pass over the template and never rescans inserted text, so a % inside a parameter
// stays as it is. Numbered parameters don't advance the counter for plain ones: "%2$S of %1$S"
// with a and b gives "b of a".
nsString nsStringBundle::Format(const nsAString& aFormat, const PRUnichar** aParams, uint32_t aLength) {
  nsString out;
  uint32_t next = 0;
  auto param = [&](uint32_t aIndex) {
    // A missing or null parameter inserts nothing rather than failing the whole string.
    if (aParams && aIndex < aLength && aParams[aIndex]) out.Append(aParams[aIndex]);
  };
  for (size_t i = 0; i < aFormat.size(); i++) {
    PRUnichar c = aFormat[i];
    if (c != '%' || i + 1 >= aFormat.size()) {
      out.push_back(c);
      continue;
    }
    PRUnichar d = aFormat[i + 1];
    if (d == '%') {
      out.push_back('%');
      i++;
    } else if (d == 'S' || d == 's') {
      param(next++);
      i++;
    } else if (d >= '1' && d <= '9' && i + 3 < aFormat.size() + 0 && aFormat[i + 2] == '$' &&
               (aFormat[i + 3] == 'S' || aFormat[i + 3] == 's')) {
      // The number counts from 1, the array from 0. Just one digit is accepted, so "%10$S" is
      // copied literally.
      param(uint32_t(d - '1'));
      i += 3;
    } else {
      // Emits only the percent sign; the character after it gets its own turn, so "50% off" comes
      // out unchanged.
      out.push_back(c);
    }
  }
  return out;
}

nsresult nsStringBundle::Load() {
  std::lock_guard<std::mutex> guard(mLock);
  if (mLoaded) return mLoadResult;
  // Set before the file is opened, so a failure sticks too and isn't retried on each lookup. Other
  // threads wait on the lock until the tables are complete.
  mLoaded = true;
  FILE* file = fopen(mPath.get(), "rb");
  if (!file) {
    PR_LOG(BundleLog(), PR_LOG_DEBUG, ("(%p) no bundle file for %s", this, mURL.get()));
    return mLoadResult = NS_ERROR_FILE_NOT_FOUND;
  }
  nsCString data;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), file)) > 0) {
    // Tested before appending, so data never grows beyond the limit, whatever size the file has.
    if (data.size() + n > kMaxBundleBytes) {
      fclose(file);
      return mLoadResult = NS_ERROR_FILE_TOO_BIG;
    }
    data.append(buf, n);
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before fclose. A partly read file yields no strings.
  bool readError = ferror(file);
  fclose(file);
  if (readError) return mLoadResult = NS_ERROR_FAILURE;
  ParseProperties(data, mEntries);
  // Earlier duplicates stay in mEntries, so an enumeration still shows them although a lookup
  // can't reach them.
  for (size_t i = 0; i < mEntries.size(); i++) mIndex[mEntries[i].first] = i;  // later keys win
  PR_LOG(BundleLog(), PR_LOG_DEBUG, ("(%p) loaded %u strings from %s", this, unsigned(mEntries.size()), mURL.get()));
  return mLoadResult = NS_OK;
}

// A file that couldn't be loaded gives Load's error, a missing key NS_ERROR_FAILURE; aValue is
// left alone in both cases.
nsresult nsStringBundle::Lookup(const nsACString& aKey, nsString& aValue) {
  nsresult rv = Load();
  if (NS_FAILED(rv)) return rv;
  auto it = mIndex.find(nsCString(aKey));
  if (it == mIndex.end()) return NS_ERROR_FAILURE;
  aValue.Assign(mEntries[it->second].second);
  return NS_OK;
}

// Gives the caller a newly allocated buffer to free, never a pointer into the shared tables.
static nsresult HandOut(const nsString& aValue, PRUnichar** aResult) {
  *aResult = ToNewUnicode(aValue);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsStringBundle::GetStringFromID(int32_t aID, PRUnichar** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsString value;
  nsresult rv = Lookup(nsPrintfCString("%d", aID), value);
  return NS_FAILED(rv) ? rv : HandOut(value, aResult);
}

NS_IMETHODIMP nsStringBundle::GetStringFromName(const PRUnichar* aName, PRUnichar** aResult) {
  NS_ENSURE_ARG_POINTER(aName);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsString value;
  nsresult rv = Lookup(NS_ConvertUTF16toUTF8(aName), value);
  return NS_FAILED(rv) ? rv : HandOut(value, aResult);
}

NS_IMETHODIMP nsStringBundle::FormatStringFromID(int32_t aID, const PRUnichar** aParams, uint32_t aLength,
                                                 PRUnichar** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsString value;
  nsresult rv = Lookup(nsPrintfCString("%d", aID), value);
  return NS_FAILED(rv) ? rv : HandOut(Format(value, aParams, aLength), aResult);
}

NS_IMETHODIMP nsStringBundle::FormatStringFromName(const PRUnichar* aName, const PRUnichar** aParams,
                                                   uint32_t aLength, PRUnichar** aResult) {
  NS_ENSURE_ARG_POINTER(aName);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsString value;
  nsresult rv = Lookup(NS_ConvertUTF16toUTF8(aName), value);
  return NS_FAILED(rv) ? rv : HandOut(Format(value, aParams, aLength), aResult);
}

NS_IMETHODIMP nsStringBundle::GetSimpleEnumeration(nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv = Load();
  if (NS_FAILED(rv)) return rv;
  std::vector<nsCOMPtr<nsISupports>> items;
  for (const auto& entry : mEntries) {
    nsCOMPtr<nsIPropertyElement> element = new nsPropertyElement(entry.first, entry.second);
    items.emplace_back(element);
  }
  return NS_NewArrayEnumerator(aResult, items);
}

// ---- service ----

NS_IMETHODIMP nsStringBundleService::CreateBundle(const char* aURLSpec, nsIStringBundle** aResult) {
  NS_ENSURE_ARG_POINTER(aURLSpec);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCString url(aURLSpec);
  {
    // The lock is released while the path is worked out, so two threads may both build a bundle
    // for one spec; the emplace below settles which is kept.
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mCache.find(url);
    if (it != mCache.end()) {
      // The caller's reference is taken under the lock, since a flush could otherwise drop the
      // last one first.
      NS_ADDREF(*aResult = it->second);
      return NS_OK;
    }
  }
  nsCString path;
  if (StringBeginsWithIgnoreCase(url, nsCString("chrome://"))) {
    nsresult rv = TW_ChromeURLToPath(url, path);
    if (rv == NS_ERROR_MALFORMED_URI) return rv;
    // Without a chrome folder the bundle reads as missing.
  } else if (StringBeginsWithIgnoreCase(url, nsCString("file://"))) {
    path = Substring(url, 7);
    if (path.empty() || path[0] != '/') return NS_ERROR_MALFORMED_URI;
  } else if (!url.empty() && url[0] == '/') {
    path = url;
  } else {
    return NS_ERROR_MALFORMED_URI;
  }
  nsCOMPtr<nsIStringBundle> bundle = new nsStringBundle(url, path);
  std::lock_guard<std::mutex> guard(mLock);
  // emplace doesn't replace an existing entry, so the thread that comes second gets the first
  // one's bundle and its own is released.
  auto inserted = mCache.emplace(url, bundle);
  NS_ADDREF(*aResult = inserted.first->second);
  return NS_OK;
}

NS_IMETHODIMP nsStringBundleService::FormatStatusMessage(nsresult aStatus, const PRUnichar* aStatusArg,
                                                         PRUnichar** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  const char* url = nullptr;
  switch (NS_ERROR_GET_MODULE(aStatus)) {
    case NS_ERROR_MODULE_NETWORK:
      url = "chrome://necko/locale/necko.properties";
      break;
    case NS_ERROR_MODULE_MAILNEWS:
      url = "chrome://messenger/locale/messenger.properties";
      break;
    default:
      return NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIStringBundle> bundle;
  nsresult rv = CreateBundle(url, getter_AddRefs(bundle));
  if (NS_FAILED(rv)) return rv;
  // The argument carries the parameters separated by new lines.
  std::vector<nsString> params;
  nsString arg(aStatusArg);
  size_t start = 0;
  // The condition only skips a null argument; the loop ends at the break after the last piece. An
  // empty argument gives one empty parameter.
  while (aStatusArg) {
    size_t nl = arg.find(u'\n', start);
    params.emplace_back(arg.substr(start, nl == nsString::npos ? nsString::npos : nl - start));
    if (nl == nsString::npos) break;
    start = nl + 1;
  }
  // These pointers borrow from params, so they are collected only once it is complete: growing the
  // vector could move the strings.
  std::vector<const PRUnichar*> pointers;
  for (const nsString& p : params) pointers.push_back(p.get());
  // The low 16 bits are the message ID: a status ending in hex 000D looks up the key "13".
  return bundle->FormatStringFromID(int32_t(aStatus & 0xFFFF), pointers.data(), uint32_t(pointers.size()),
                                    aResult);
}

NS_IMETHODIMP nsStringBundleService::FlushBundles() {
  std::map<nsCString, nsCOMPtr<nsIStringBundle>> old;
  {
    std::lock_guard<std::mutex> guard(mLock);
    // Swapping moves the bundles out, so they are released after the lock is dropped. Those still
    // held by callers live on with the strings they loaded.
    old.swap(mCache);
  }
  return NS_OK;
}

nsresult NS_GetStringBundle(const char* aURLSpec, nsIStringBundle** aResult) {
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> service = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (!service) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return service->CreateBundle(aURLSpec, aResult);
}
