/*
 * Publishes the application's name and version as a component, and registers the profile service
 * in the same module table. The two strings live in function-level statics shared by all
 * instances; the component keeps no copy and reads them on every call, so a value given to
 * TW_SetAppInfo shows up even in objects that already exist.
 */
#include "nsIXULAppInfo.h"

#include "nsModule.h"
#include "nsToolkitProfileService.h"

namespace {

// The product's own values, kept in step with app/application.ini.
nsCString& AppName() {
  static nsCString sName("Tarnwick");
  return sName;
}
nsCString& AppVersion() {
  static nsCString sVersion("0.1");
  return sVersion;
}

class nsXULAppInfo final : public nsIXULAppInfo {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetName(nsACString& aValue) override {
    aValue = AppName();
    return NS_OK;
  }
  NS_IMETHOD GetVersion(nsACString& aValue) override {
    aValue = AppVersion();
    return NS_OK;
  }

 private:
  ~nsXULAppInfo() = default;
};
NS_IMPL_ISUPPORTS(nsXULAppInfo, nsIXULAppInfo)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsXULAppInfo)

const nsModuleComponentInfo kAppInfoComponents[] = {
    {"Application Information", {0x95d89e3e, 0xa169, 0x41a3, {0x8e, 0x56, 0x71, 0x99, 0x78, 0xe1, 0x5b, 0x12}},
     NS_XULAPPINFO_CONTRACTID, nsXULAppInfoConstructor, nullptr, nullptr},
    {"Profile Service", NS_TOOLKITPROFILESERVICE_CID, NS_PROFILESERVICE_CONTRACTID, NS_NewToolkitProfileService,
     nullptr, nullptr},
};
const nsModuleInfo kAppInfoModule = {"nsXULAppInfo", kAppInfoComponents, NS_MODULE_COUNT(kAppInfoComponents),
                                     nullptr};

}  // namespace

void TW_SetAppInfo(const char* aName, const char* aVersion) {
  // Each value is replaced on its own: a null name with version "2.0" changes the version and
  // leaves the name as it was.
  if (aName) AppName().Assign(aName);
  if (aVersion) AppVersion().Assign(aVersion);
}

nsresult NS_RegisterXULAppInfo() { return NS_RegisterStaticModule(kAppInfoModule); }
