/*
 * Keeps three groups of lists in memory: the shipped tables, the profile's values and the per-page
 * flags, each group with a flag saying whether it was read. Wallet_ParseRecords turns file text
 * into records, except for the distinguished list, and Wallet_WriteRecords turns them back.
 * Wallet_LoadTables(true) must have succeeded before Wallet_Values or Wallet_SaveValues is used,
 * since these neither load nor check; the URL functions load for themselves. Wallet_ForgetProfile
 * empties the last two groups and leaves the shipped tables.
 */
#include "nsWalletTables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nsAtomicFileWriter.h"
#include "nsCOMPtr.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIFile.h"
#include "nsWalletCrypto.h"
#include "nsWalletUtils.h"

namespace {

// Bigger than any wallet a user types; a file past it is not read.
constexpr off_t kMaxTableFile = 32 << 20;

WalletTables sTables;
bool sTablesRead = false;
WalletList sValues;
// Stays false after a failed read, so the next load tries again; a missing file counts as read and
// empty.
bool sValuesRead = false;
nsCString sValueFileName;
WalletList sUrls;
bool sUrlsRead = false;

void LowerAscii(nsCString& aText) {
  for (auto& c : aText)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
}

// The whole of a regular file (never through a link); empty when missing.
nsresult ReadSmallFile(const nsCString& aPath, std::string& aOut) {
  aOut.clear();
  int fd = open(aPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // A missing file is a success with empty text, which the callers take as an empty list; other
  // failures to open are errors.
  if (fd < 0) return errno == ENOENT ? NS_OK : NS_ERROR_FILE_ACCESS_DENIED;
  struct stat st;
  nsresult rv = NS_OK;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) rv = NS_ERROR_FILE_ACCESS_DENIED;
  else if (st.st_size > kMaxTableFile) rv = NS_ERROR_FILE_TOO_BIG;
  char buffer[65536];
  while (NS_SUCCEEDED(rv)) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rv = NS_ERROR_FAILURE;
    if (n <= 0) break;
    // The size is checked again while reading, because the file can grow after fstat.
    if (aOut.size() + size_t(n) > size_t(kMaxTableFile)) rv = NS_ERROR_FILE_TOO_BIG;
    else aOut.append(buffer, size_t(n));
  }
  close(fd);
  // A partly read file is not handed on: cut text could be parsed as whole records.
  if (NS_FAILED(rv)) aOut.clear();
  return rv;
}

nsresult DirectoryFile(const char* aKey, const char* aSub, const nsACString& aLeaf, nsCString& aPath) {
  nsCOMPtr<nsIFile> dir;
  nsresult rv = NS_GetSpecialDirectory(aKey, getter_AddRefs(dir));
  if (NS_FAILED(rv) || !dir) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = dir->GetNativePath(aPath);
  if (NS_FAILED(rv)) return rv;
  if (aSub) {
    aPath.append("/");
    aPath.append(aSub);
  }
  aPath.append("/");
  aPath.append(aLeaf);
  return NS_OK;
}

// A table that cannot be read leaves its list empty: the text is then empty too, so the parser
// adds nothing and loading goes on with the other tables.
void ReadTable(const char* aLeaf, WalletList& aList, WalletPlacement aPlacement) {
  nsCString path;
  std::string text;
  if (NS_FAILED(DirectoryFile("DefRt", "wallet", nsCString(aLeaf), path))) return;
  nsresult rv = ReadSmallFile(path, text);
  if (NS_FAILED(rv)) PR_LOG(WalletLog(), PR_LOG_WARNING, ("wallet table %s not read: 0x%08x", aLeaf, unsigned(rv)));
  Wallet_ParseRecords(text, aList, aPlacement, false);
}

// This table has one schema per line instead of records closed by a blank line. The line
// "Name.First" becomes an element with "name.first" in both items.
void ReadDistinguished() {
  nsCString path;
  std::string text;
  if (NS_FAILED(DirectoryFile("DefRt", "wallet", nsCString("DistinguishedSchema.tbl"), path))) return;
  if (NS_FAILED(ReadSmallFile(path, text))) return;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    nsCString schema(text.data() + pos, end - pos);
    if (!schema.empty() && schema.back() == '\r') schema.pop_back();
    pos = end + 1;
    if (schema.empty()) continue;
    WalletElement e;
    // Lowered here because Wallet_AddElement lowers item1 only, and item2 must equal it.
    LowerAscii(schema);
    e.item1 = schema;
    e.item2 = schema;
    Wallet_AddElement(sTables.distinguished, std::move(e), WalletPlacement::kAppend);
  }
}

nsresult WriteProfileFile(const nsACString& aLeaf, const nsCString& aText) {
  nsCString path;
  nsresult rv = DirectoryFile("ProfD", nullptr, aLeaf, path);
  if (NS_FAILED(rv)) return rv;
  rv = tw::WriteFileAtomically(std::string(path), aText, 0600, 0600);
  if (NS_FAILED(rv)) PR_LOG(WalletLog(), PR_LOG_ERROR, ("wallet file not saved: 0x%08x", unsigned(rv)));
  return rv;
}

// Values the user kept obscured before the store encrypted by default
// are encrypted once, when the value file is read with "wallet.crypto" on.
void EncryptObscuredValues() {
  if (!Wallet_CryptoPref()) return;
  bool changed = false;
  // Gives true when the value needs no change or was converted, false when it could not be. The
  // old text is replaced only after both steps worked, so a failure leaves the value as it was.
  auto convert = [&](nsCString& aValue) {
    if (aValue.empty() || aValue[0] != '~') return true;
    nsCString plain, encrypted;
    if (NS_FAILED(Wallet_UnprotectValue(aValue, plain))) return false;
    nsresult rv = Wallet_ProtectValue(plain, encrypted);
    Wallet_Wipe(plain);
    if (NS_FAILED(rv)) return false;
    aValue = encrypted;
    changed = true;
    return true;
  };
  for (auto& e : sValues) {
    bool ok = e.list.empty() ? convert(e.item2) : true;
    for (auto& v : e.list) ok = ok && convert(v);
    if (!ok) break;  // asked and refused: the rest stays as it is
  }
  // Also runs after an early break. With three values and a refusal at the second, the first is
  // saved encrypted and the other two keep their "~" form until the file is next read.
  if (changed) Wallet_SaveValues();
}

}  // namespace

void Wallet_AddElement(WalletList& aList, WalletElement&& aElement, WalletPlacement aPlacement) {
  LowerAscii(aElement.item1);
  switch (aPlacement) {
    case WalletPlacement::kAppend: aList.push_back(std::move(aElement)); return;
    // Expects a list already in ascending order of item1 and stops at the first larger one. An
    // equal item1 met on the way gets its value replaced instead of a second record.
    case WalletPlacement::kSorted: {
      for (size_t i = 0; i < aList.size(); i++) {
        int order = aList[i].item1.compare(aElement.item1);
        if (order == 0) {
          aList[i].item2 = std::move(aElement.item2);
          aList[i].list = std::move(aElement.list);
          return;
        }
        if (order > 0) {
          aList.insert(aList.begin() + long(i), std::move(aElement));
          return;
        }
      }
      aList.push_back(std::move(aElement));
      return;
    }
    // Elements with more strings come first, and among equal counts those with the longer first
    // string. A pair goes before a single; a single of 12 characters goes before one of 5. Full
    // ties keep the order of arrival.
    case WalletPlacement::kBySize: {
      size_t size = aElement.list.empty() ? 1 : aElement.list.size();
      size_t first = aElement.list.empty() ? aElement.item2.size() : aElement.list[0].size();
      for (size_t i = 0; i < aList.size(); i++) {
        const WalletElement& e = aList[i];
        size_t otherSize = e.list.empty() ? 1 : e.list.size();
        size_t otherFirst = e.list.empty() ? e.item2.size() : e.list[0].size();
        if (otherSize < size || (otherSize == size && otherFirst < first)) {
          aList.insert(aList.begin() + long(i), std::move(aElement));
          return;
        }
      }
      aList.push_back(std::move(aElement));
      return;
    }
  }
}

// A record is a key line, its value lines and a blank line. "a", "b", blank gives item2 = "b";
// "a", "b", "c", blank gives the list {b, c} with item2 empty; "a", blank gives a key without a
// value. The end of the text also closes a record that has its second line.
bool Wallet_ParseRecords(std::string_view aText, WalletList& aList, WalletPlacement aPlacement, bool aHeader) {
  size_t pos = 0;
  auto nextLine = [&](nsCString& aLine) {
    if (pos >= aText.size()) return false;
    size_t end = aText.find('\n', pos);
    if (end == std::string_view::npos) end = aText.size();
    aLine.assign(aText.data() + pos, end - pos);
    if (!aLine.empty() && aLine.back() == '\r') aLine.pop_back();
    pos = end + 1;
    return true;
  };
  nsCString line;
  if (aHeader && (!nextLine(line) || line != "#2c")) return false;
  nsCString item1, item2;
  while (nextLine(item1)) {
    WalletElement e;
    if (!nextLine(item2)) break;  // cut after its first line: dropped
    e.item1 = item1;
    if (!item2.empty()) {
      nsCString third;
      if (nextLine(third) && !third.empty()) {
        e.list.push_back(item2);
        e.list.push_back(third);
        nsCString more;
        while (nextLine(more) && !more.empty()) e.list.push_back(more);
      } else {
        e.item2 = item2;
      }
    }
    Wallet_AddElement(aList, std::move(e), aPlacement);
  }
  return true;
}

// Writes item2 when it is set and the list otherwise. A list of one value comes back from the
// parser as item2, since the text does not tell the two apart.
void Wallet_WriteRecords(const WalletList& aList, bool aHeader, nsCString& aOut) {
  if (aHeader) aOut.append("#2c\n");
  for (const WalletElement& e : aList) {
    aOut.append(e.item1);
    aOut.append("\n");
    if (!e.item2.empty()) {
      aOut.append(e.item2);
      aOut.append("\n");
    } else {
      for (const nsCString& v : e.list) {
        aOut.append(v);
        aOut.append("\n");
      }
    }
    aOut.append("\n");
  }
}

const WalletTables& Wallet_Tables() { return sTables; }

nsresult Wallet_ValueFilePath(nsCString& aPath) {
  if (sValueFileName.empty()) sValueFileName = Wallet_ProfileFileName("wallet.SchemaValueFileName", "w");
  return DirectoryFile("ProfD", nullptr, sValueFileName, aPath);
}

nsresult Wallet_LoadTables(bool aValuesToo) {
  if (!sTablesRead) {
    sTables = WalletTables();
    ReadDistinguished();
    ReadTable("FieldSchema.tbl", sTables.field, WalletPlacement::kAppend);
    ReadTable("VcardSchema.tbl", sTables.vcard, WalletPlacement::kAppend);
    ReadTable("SchemaConcat.tbl", sTables.concat, WalletPlacement::kAppend);
    ReadTable("SchemaStrings.tbl", sTables.strings, WalletPlacement::kBySize);
    ReadTable("PositionalSchema.tbl", sTables.positional, WalletPlacement::kAppend);
    ReadTable("StateSchema.tbl", sTables.state, WalletPlacement::kAppend);
    // Set even when a table could not be read; the shipped tables are not tried again until
    // Wallet_FreeTables resets this.
    sTablesRead = true;
  }
  if (!aValuesToo || sValuesRead) return NS_OK;
  sValues.clear();
  nsCString path;
  nsresult rv = Wallet_ValueFilePath(path);
  if (NS_FAILED(rv)) return rv;
  std::string text;
  rv = ReadSmallFile(path, text);
  if (NS_FAILED(rv)) {
    PR_LOG(WalletLog(), PR_LOG_WARNING, ("wallet value file not read: 0x%08x", unsigned(rv)));
    return rv;
  }
  if (!text.empty() && !Wallet_ParseRecords(text, sValues, WalletPlacement::kAppend, true)) {
    PR_LOG(WalletLog(), PR_LOG_WARNING, ("wallet value file without its header: not read"));
    sValues.clear();
  }
  // Set before the conversion: a nested Wallet_LoadTables(true) then returns at once instead of
  // clearing sValues while EncryptObscuredValues walks it.
  sValuesRead = true;
  EncryptObscuredValues();
  return NS_OK;
}

WalletList& Wallet_Values() { return sValues; }

// Replaces the whole file with what sValues holds, so calling it before the values are loaded
// would leave a bare header in the file.
nsresult Wallet_SaveValues() {
  nsCString out;
  Wallet_WriteRecords(sValues, true, out);
  if (sValueFileName.empty()) sValueFileName = Wallet_ProfileFileName("wallet.SchemaValueFileName", "w");
  return WriteProfileFile(sValueFileName, out);
}

WalletList& Wallet_Urls() {
  if (!sUrlsRead) {
    sUrls.clear();
    nsCString path;
    std::string text;
    if (NS_SUCCEEDED(DirectoryFile("ProfD", nullptr, nsCString("URL.tbl"), path)) &&
        NS_SUCCEEDED(ReadSmallFile(path, text)))
      Wallet_ParseRecords(text, sUrls, WalletPlacement::kAppend, false);
    sUrlsRead = true;
  }
  return sUrls;
}

nsresult Wallet_SaveUrls() {
  nsCString out;
  // Goes through Wallet_Urls() and not sUrls, so that the file's records are loaded before it is
  // rewritten.
  Wallet_WriteRecords(Wallet_Urls(), false, out);
  return WriteProfileFile(nsCString("URL.tbl"), out);
}

// Compares in lower case, as item1 is stored. A record whose flags are not exactly two characters
// is passed over, as if the page were not listed.
nsCString Wallet_UrlFlags(const nsACString& aUrl) {
  nsCString url(aUrl);
  LowerAscii(url);
  for (const WalletElement& e : Wallet_Urls())
    if (e.item1 == url && e.item2.size() == 2) return e.item2;
  return nsCString("nn");
}

// Changes the list in memory; Wallet_SaveUrls writes it. "nn" is also what Wallet_UrlFlags answers
// for an unlisted page, so a record holding it would add nothing.
void Wallet_SetUrlFlags(const nsACString& aUrl, const nsACString& aFlags) {
  WalletList& urls = Wallet_Urls();
  nsCString url(aUrl);
  LowerAscii(url);
  if (aFlags == "nn") {
    for (size_t i = 0; i < urls.size(); i++)
      if (urls[i].item1 == url) {
        urls.erase(urls.begin() + long(i));
        return;
      }
    return;
  }
  WalletElement e;
  e.item1 = url;
  e.item2 = aFlags;
  Wallet_AddElement(urls, std::move(e), WalletPlacement::kSorted);
}

void Wallet_ForgetProfile() {
  sValuesRead = false;
  sValueFileName.clear();
  sUrlsRead = false;
  // Wiped before clear(), which releases the strings without overwriting them.
  for (auto& e : sValues) {
    Wallet_Wipe(e.item2);
    for (auto& v : e.list) Wallet_Wipe(v);
  }
  sValues.clear();
  sUrls.clear();
}

void Wallet_FreeTables() {
  Wallet_ForgetProfile();
  sTables = WalletTables();
  sTablesRead = false;
}
