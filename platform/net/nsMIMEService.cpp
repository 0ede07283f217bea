/*
 * Maps MIME types to file extensions and back. The first lookup that needs the tables runs Load
 * once, which adds the built-in types and then those of /etc/mime.types; nothing changes the
 * tables afterwards, so lookups read them without a lock. Both maps hold indexes into mEntries,
 * with lowercase keys. The lookups by URI and by file cut out an extension and end in
 * GetTypeFromExtension, while those by type return or use an nsMIMEInfo that owns a copy of its
 * entry.
 */
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsIMIMEService.h"
#include "nsIURI.h"
#include "nsModule.h"
#include "nsURLComponents.h"

namespace {
// Type and extensions are lowercase when stored by Add; an entry made for an unknown type has no
// extensions.
struct TypeEntry {
  nsCString mType;
  std::vector<nsCString> mExtensions;  // first is the primary one
};

// Types mail needs to name attachments and signatures, whatever the
// system table says.
const char* const kBuiltIn[][2] = {
    {"text/plain", "txt text"},     {"text/html", "html htm shtml"}, {"text/x-vcard", "vcf"},
    {"text/calendar", "ics"},       {"text/css", "css"},             {"text/xml", "xml"},
    {"message/rfc822", "eml"},      {"image/gif", "gif"},            {"image/jpeg", "jpg jpeg jpe"},
    {"image/png", "png"},           {"image/bmp", "bmp"},            {"application/pdf", "pdf"},
    {"application/zip", "zip"},     {"application/octet-stream", "bin exe"},
    {"application/pgp-signature", "asc"}, {"application/x-pkcs7-signature", "p7s"},
    {"application/x-pkcs7-mime", "p7m"},
};

class nsMIMEInfo final : public nsIMIMEInfo {
 public:
  NS_DECL_ISUPPORTS
  explicit nsMIMEInfo(const TypeEntry& aEntry) : mEntry(aEntry) {}
  NS_IMETHOD GetMIMEType(nsACString& aType) override {
    aType = mEntry.mType;
    return NS_OK;
  }
  NS_IMETHOD GetPrimaryExtension(nsACString& aExtension) override {
    if (mEntry.mExtensions.empty()) return NS_ERROR_NOT_AVAILABLE;
    aExtension = mEntry.mExtensions[0];
    return NS_OK;
  }
  NS_IMETHOD ExtensionExists(const nsACString& aExtension, PRBool* aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = PR_FALSE;
    for (auto& e : mEntry.mExtensions)
      if (EqualsIgnoreCase(e, aExtension)) *aResult = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD GetDescription(nsAString& aDescription) override {
    aDescription.clear();
    return NS_OK;
  }

 private:
  ~nsMIMEInfo() override = default;
  // A copy, so the object stays valid after the service is gone and may describe a type that is
  // not in the tables.
  TypeEntry mEntry;
};
NS_IMPL_ISUPPORTS(nsMIMEInfo, nsIMIMEInfo)

class nsMIMEService final : public nsIMIMEService {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD GetFromTypeAndExtension(const nsACString& aMIMEType, const nsACString& aFileExt,
                                     nsIMIMEInfo** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = nullptr;
    Load();
    const TypeEntry* entry = nullptr;
    nsCString type(aMIMEType);
    type.ToLowerCase();
    auto t = mByType.find(type);
    // The type decides when it is known; the extension is tried just when it is not. So image/png
    // with extension gif gives the image/png entry.
    if (t != mByType.end()) entry = &mEntries[t->second];
    if (!entry && !aFileExt.empty()) {
      nsCString ext(aFileExt);
      ext.ToLowerCase();
      auto e = mByExtension.find(ext);
      if (e != mByExtension.end()) entry = &mEntries[e->second];
    }
    // Declared outside the branch because entry may point to it until the copy is made below.
    TypeEntry made;
    if (!entry) {
      // An unknown type still gets an object, with no extensions; without a type there is nothing
      // to describe.
      if (type.empty()) return NS_ERROR_NOT_AVAILABLE;
      made.mType = type;
      entry = &made;
    }
    *aResult = new nsMIMEInfo(*entry);
    NS_ADDREF(*aResult);
    return NS_OK;
  }

  NS_IMETHOD GetTypeFromExtension(const nsACString& aFileExt, nsACString& aType) override {
    Load();
    nsCString ext(aFileExt);
    // Both .TXT and txt look up txt.
    if (!ext.empty() && ext[0] == '.') ext.Cut(0, 1);
    ext.ToLowerCase();
    auto e = mByExtension.find(ext);
    if (e == mByExtension.end()) return NS_ERROR_NOT_AVAILABLE;
    aType = mEntries[e->second].mType;
    return NS_OK;
  }

  NS_IMETHOD GetTypeFromURI(nsIURI* aURI, nsACString& aType) override {
    NS_ENSURE_ARG_POINTER(aURI);
    nsCOMPtr<nsIURL> url = do_QueryInterface(aURI);
    nsCString ext;
    if (url) url->GetFileExtension(ext);
    if (ext.empty()) return NS_ERROR_NOT_AVAILABLE;
    return GetTypeFromExtension(ext, aType);
  }

  NS_IMETHOD GetTypeFromFile(nsIFile* aFile, nsACString& aType) override {
    NS_ENSURE_ARG_POINTER(aFile);
    nsCString leaf;
    nsresult rv = aFile->GetNativeLeafName(leaf);
    if (NS_FAILED(rv)) return rv;
    // The last dot counts: a.tar.gz gives gz, README has none and fails, and a name ending in a
    // dot gives an empty extension, which Add never stores.
    int32_t dot = leaf.RFindChar('.');
    if (dot < 0) return NS_ERROR_NOT_AVAILABLE;
    return GetTypeFromExtension(nsCString(leaf.substr(size_t(dot) + 1)), aType);
  }

  NS_IMETHOD GetPrimaryExtension(const nsACString& aMIMEType, const nsACString& aFileExt,
                                 nsACString& aResult) override {
    nsCOMPtr<nsIMIMEInfo> info;
    // The extension is left out so that the type alone selects the entry. It then serves as a
    // preference: image/jpeg with jpe returns jpe, and with png returns the primary jpg.
    nsresult rv = GetFromTypeAndExtension(aMIMEType, nsCString(), getter_AddRefs(info));
    if (NS_FAILED(rv)) return rv;
    PRBool known = PR_FALSE;
    if (!aFileExt.empty()) info->ExtensionExists(aFileExt, &known);
    if (known) {
      aResult = aFileExt;
      return NS_OK;
    }
    return info->GetPrimaryExtension(aResult);
  }

 private:
  ~nsMIMEService() override = default;

  void Add(const nsCString& aType, const std::vector<nsCString>& aExtensions) {
    nsCString type(aType);
    type.ToLowerCase();
    auto t = mByType.find(type);
    size_t index;
    if (t == mByType.end()) {
      // Index of the entry about to be appended; unlike a pointer, it stays valid when the vector
      // grows.
      index = mEntries.size();
      mEntries.push_back({type, {}});
      mByType[type] = index;
    } else {
      index = t->second;
    }
    for (nsCString ext : aExtensions) {
      ext.ToLowerCase();
      if (ext.empty()) continue;
      auto& list = mEntries[index].mExtensions;
      bool have = false;
      for (auto& e : list) have = have || e == ext;
      // A type seen again gains new extensions at the end, so its primary one stays.
      if (!have) list.push_back(ext);
      mByExtension.emplace(ext, index);  // the first type named for an extension wins
    }
  }

  static std::vector<nsCString> Split(const nsCString& aText) {
    std::vector<nsCString> out;
    size_t i = 0;
    while (i < aText.size()) {
      while (i < aText.size() && (aText[i] == ' ' || aText[i] == '\t')) i++;
      size_t start = i;
      while (i < aText.size() && aText[i] != ' ' && aText[i] != '\t') i++;
      if (i > start) out.push_back(nsCString(aText.substr(start, i - start)));
    }
    return out;
  }

  void Load() {
    std::call_once(mLoaded, [this] {
      // Built-in rows go first, so a system line cannot change their primary extension or take
      // over an extension: asc keeps giving application/pgp-signature.
      for (auto& row : kBuiltIn) Add(nsCString(row[0]), Split(nsCString(row[1])));
      FILE* f = std::fopen("/etc/mime.types", "r");
      if (!f) return;
      char line[1024];
      while (std::fgets(line, sizeof(line), f)) {
        nsCString text(line);
        text.Trim(" \t\r\n");
        if (text.empty() || text[0] == '#') continue;
        std::vector<nsCString> words = Split(text);
        if (words.size() < 2) continue;
        nsCString type = words[0];
        words.erase(words.begin());
        Add(type, words);
      }
      std::fclose(f);
    });
  }

  std::once_flag mLoaded;
  std::vector<TypeEntry> mEntries;
  std::map<std::string, size_t> mByType;
  std::map<std::string, size_t> mByExtension;
};
NS_IMPL_ISUPPORTS(nsMIMEService, nsIMIMEService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMIMEService)

const nsModuleComponentInfo kMIMEServiceComponent = {
    "MIME Service", {0x03af31da, 0x3109, 0x11d3, {0x8c, 0xd0, 0x00, 0x60, 0xb0, 0xfc, 0x14, 0xa3}},
    NS_MIMESERVICE_CONTRACTID, nsMIMEServiceConstructor, nullptr, nullptr};
}  // namespace

// Must run before the service is looked up by its contract ID, since the component record is local
// to this file.
nsresult NS_RegisterMIMEServiceComponent() {
  static const nsModuleInfo kModule = {"net-mime", &kMIMEServiceComponent, 1, nullptr};
  return NS_RegisterStaticModule(kModule);
}
