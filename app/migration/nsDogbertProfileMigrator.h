// Netscape Communicator 4.x profiles ("~/.netscape"): preferences, the
// POP, IMAP, movemail and news directories, filters, POP state, newsrc
// files and the security databases, in one step whatever the items.
#pragma once
#include <string>

#include "nsIArray.h"
#include "nsPrefFileReader.h"
#include "nsProfileMigratorBase.h"

#define NS_DOGBERTPROFILEMIGRATOR_CID {0x765d7884, 0x3644, 0x43bd, {0xba, 0x86, 0x9b, 0x2c, 0x50, 0xa2, 0x2a, 0x56}}

class nsDogbertProfileMigrator final : public nsProfileMigratorBase {
 public:
  nsDogbertProfileMigrator() = default;
  NS_IMETHOD Migrate(uint16_t aItems, nsIProfileStartup* aStartup, const PRUnichar* aProfile) override;
  NS_IMETHOD GetMigrateData(const PRUnichar* aProfile, PRBool aReplace, uint16_t* aItems) override;
  NS_IMETHOD GetSourceProfiles(nsIArray** aProfiles) override;

 protected:
  nsresult FinishRun() override;

 private:
  nsresult ProcessPrefsAndFolders();
  // The old directory a 4.x preference names (or its default), checked to
  // lie under the old profile or home; empty when there is none.
  std::string OldDirectory(const char* aPref, const char* aLocalizedKey, const char* aDefaultFragment);
  std::string StringPref(const char* aName) const;
  void SetStringPref(const std::string& aName, const std::string& aValue);
  nsresult QueueIfPresent(const std::string& aLeaf, const std::string& aDestDir, const std::string& aNewLeaf);
  nsresult AddRulesBesideMailrule(const std::string& aDir, int aDepth);

  nsCOMPtr<nsIMutableArray> mSourceProfiles;
  nsForeignPrefFile mPrefs;  // the 4.x values, then the new ones
};
