/*
 * Adds profiles to "profiles.ini" and reads the list back. CreateProfile makes the profile's
 * directory, rebuilds the whole file text with one more section and writes it out;
 * TW_ReadProfileList walks the numbered sections. CreateProfile takes the data directory from
 * TW_SetProfileDataDirectory if that was called before, while the reader uses the directory its
 * caller passes.
 */
#include "nsToolkitProfileService.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "nsAtomicFileWriter.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsINIParser.h"
#include "nsIXULAppInfo.h"
#include "nsServiceManagerUtils.h"

namespace {

class nsToolkitProfile final : public nsIToolkitProfile {
 public:
  NS_DECL_ISUPPORTS
  nsToolkitProfile(nsILocalFile* aRoot, const nsACString& aName) : mRoot(aRoot), mName(aName) {}
  NS_IMETHOD GetRootDir(nsILocalFile** aRootDir) override {
    NS_ENSURE_ARG_POINTER(aRootDir);
    // Hands out the stored object itself with an added reference, not a copy, so a caller that
    // changes it changes this profile's root.
    NS_ADDREF(*aRootDir = mRoot);
    return NS_OK;
  }
  NS_IMETHOD GetName(nsACString& aName) override {
    aName = mName;
    return NS_OK;
  }

 private:
  ~nsToolkitProfile() = default;
  nsCOMPtr<nsILocalFile> mRoot;
  nsCString mName;
};
NS_IMPL_ISUPPORTS(nsToolkitProfile, nsIToolkitProfile)

nsCString& DataDirectoryOverride() {
  static nsCString sDir;
  return sDir;
}

// A value of one INI line: no line end, no NUL.
bool IsLineSafe(const nsACString& aText) {
  // The length 3 makes the NUL part of the set; without it the literal would end there. A line end
  // in a value would start a new line in the INI file.
  return !aText.empty() && aText.find_first_of(std::string("\r\n\0", 3)) == nsCString::npos;
}

class nsToolkitProfileService final : public nsIToolkitProfileService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateProfile(nsILocalFile* aRootDir, nsILocalFile*, const nsACString& aName,
                           nsIToolkitProfile** aResult) override {
    NS_ENSURE_ARG_POINTER(aRootDir);
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = nullptr;
    if (!IsLineSafe(aName) || aName.find('[') != nsCString::npos) return NS_ERROR_INVALID_ARG;
    nsCString root;
    nsresult rv = aRootDir->GetNativePath(root);
    NS_ENSURE_SUCCESS(rv, rv);
    if (root.empty() || root[0] != '/' || !IsLineSafe(root)) return NS_ERROR_FILE_UNRECOGNIZED_PATH;
    std::string dataDir;
    rv = DataDirectory(dataDir);
    NS_ENSURE_SUCCESS(rv, rv);
    mkdir(dataDir.c_str(), 0700);
    // The directory itself, as a new profile's is: the user's alone.
    for (size_t slash = root.find('/', 1);; slash = root.find('/', slash + 1)) {
      // Makes one level at a time: "/a/b" gives "/a", then the whole path when no slash is left.
      // The search starts at 1 so that the leading slash does not yield an empty part. A failure
      // returns before "profiles.ini" is touched.
      std::string part = root.substr(0, slash);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return NS_ERROR_FILE_ACCESS_DENIED;
      if (slash == nsCString::npos) break;
    }

    std::string iniPath = dataDir + "/profiles.ini";
    std::string text;
    unsigned count = 0;
    nsINIParser parser;
    if (NS_SUCCEEDED(parser.InitWithPath(iniPath.c_str()))) {
      for (const auto& section : parser.GetSections()) {
        text += "[" + std::string(section) + "]\n";
        for (const auto& key : parser.GetKeys(section.c_str())) {
          nsCString value;
          parser.GetString(section.c_str(), key.c_str(), value);
          text += std::string(key) + "=" + std::string(value) + "\n";
        }
        text += "\n";
      }
      // Finds the first number without a Path, the same test that ends TW_ReadProfileList, so the
      // new section continues the run it reads. After Profile0 and Profile1, count is 2.
      nsCString ignored;
      while (NS_SUCCEEDED(parser.GetString(("Profile" + std::to_string(count)).c_str(), "Path", ignored))) count++;
    } else {
      text = "[General]\nStartWithLastProfile=1\n\n";
    }
    std::string path(root);
    // The slash is part of the comparison: under "/home/u/.app", "/home/u/.app/x1" is stored as
    // "x1", but "/home/u/.app2/x1" stays absolute, as does the data directory itself.
    bool relative = path.size() > dataDir.size() + 1 && path.compare(0, dataDir.size() + 1, dataDir + "/") == 0;
    text += "[Profile" + std::to_string(count) + "]\nName=" + std::string(aName) +
            "\nIsRelative=" + (relative ? "1" : "0") + "\nPath=" + (relative ? path.substr(dataDir.size() + 1) : path) +
            "\n\n";
    rv = tw::WriteFileAtomically(iniPath, text, 0600);
    NS_ENSURE_SUCCESS(rv, rv);
    // Created only once the list is saved; on any earlier error *aResult stays null.
    NS_ADDREF(*aResult = new nsToolkitProfile(aRootDir, aName));
    return NS_OK;
  }

 private:
  ~nsToolkitProfileService() = default;
  static nsresult DataDirectory(std::string& aDir) {
    if (!DataDirectoryOverride().empty()) {
      aDir = DataDirectoryOverride();
      return NS_OK;
    }
    nsCOMPtr<nsIFile> home;
    nsresult rv = NS_GetSpecialDirectory(NS_OS_HOME_DIR, getter_AddRefs(home));
    NS_ENSURE_SUCCESS(rv, rv);
    nsCString path;
    rv = home->GetNativePath(path);
    NS_ENSURE_SUCCESS(rv, rv);
    nsCString name("tarnwick");
    // The application's name replaces the built-in one when the service exists. "MyApp" with home
    // "/home/u" gives "/home/u/.myapp".
    nsCOMPtr<nsIXULAppInfo> info = do_GetService(NS_XULAPPINFO_CONTRACTID);
    if (info) info->GetName(name);
    for (auto& c : name) c = char(tolower((unsigned char)c));
    aDir = std::string(path) + "/." + std::string(name);
    return NS_OK;
  }
};
NS_IMPL_ISUPPORTS(nsToolkitProfileService, nsIToolkitProfileService)

}  // namespace

void TW_SetProfileDataDirectory(const nsACString& aDir) { DataDirectoryOverride() = aDir; }

std::vector<TWListedProfile> TW_ReadProfileList(const nsACString& aDataDir) {
  std::vector<TWListedProfile> list;
  nsINIParser parser;
  if (NS_FAILED(parser.InitWithPath((std::string(aDataDir) + "/profiles.ini").c_str()))) return list;
  for (unsigned i = 0;; i++) {
    std::string section = "Profile" + std::to_string(i);
    nsCString path, relative, name, isDefault;
    // Path is the one key an entry must have; the results of the other reads are not checked, so
    // an entry without a Name is still listed.
    if (NS_FAILED(parser.GetString(section.c_str(), "Path", path))) break;
    parser.GetString(section.c_str(), "IsRelative", relative);
    parser.GetString(section.c_str(), "Name", name);
    parser.GetString(section.c_str(), "Default", isDefault);
    TWListedProfile profile;
    profile.mName = name;
    profile.mDefault = isDefault == "1";
    if (relative == "1") {
      std::string rest(path);
      bool escapes = rest.empty() || rest[0] == '/';
      for (size_t start = 0; !escapes && start <= rest.size();) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        // Compares whole components: "a/../b" is caught at its second part, while "a..b/c" passes.
        // An empty path or a leading slash was already refused above.
        escapes = rest.compare(start, end - start, "..") == 0 && end - start == 2;
        start = end + 1;
      }
      // Skips this entry but goes on to the next number, so a position in the list need not equal
      // N of "ProfileN".
      if (escapes) continue;
      profile.mDir = aDataDir;
      profile.mDir.append("/" + rest);
    } else if (!path.empty() && path[0] == '/') {
      profile.mDir = path;
    } else {
      continue;
    }
    list.push_back(profile);
  }
  return list;
}

nsresult NS_NewToolkitProfileService(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsIToolkitProfileService> service = new nsToolkitProfileService();
  // QueryInterface adds the caller's reference; if it fails, the smart pointer frees the service
  // on return.
  return service->QueryInterface(aIID, aResult);
}
