// The engine the Dorivozaror and RuvArivir migrators share: source
// profiles by name, the item chain of Migrate, and the copying of the
// preferences with the signature, server-directory, newsrc and
// address-book transforms. The source's prefs.js is only read; the new
// preferences are set and saved once every file has been copied.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "nsIArray.h"
#include "nsPrefFileReader.h"
#include "nsProfileMigratorBase.h"

struct MigrationData {
  const char* mFileName;
  uint16_t mItem;
  bool mReplaceOnly;
};

struct PrefTransform {
  const char* mSourceName;
  const char* mTargetName;  // null: the source's name
  PRInt32 mType;            // nsIPrefBranch::PREF_STRING / PREF_BOOL / PREF_INT
};

class nsSuiteProfileMigrator : public nsProfileMigratorBase {
 public:
  NS_IMETHOD Migrate(uint16_t aItems, nsIProfileStartup* aStartup, const PRUnichar* aProfile) override;
  NS_IMETHOD GetMigrateData(const PRUnichar* aProfile, PRBool aReplace, uint16_t* aItems) override;
  NS_IMETHOD GetSourceProfiles(nsIArray** aProfiles) override;

  // A prefs.js of another client larger than this is refused.
  static constexpr size_t kMaxSourcePrefsBytes = 16u << 20;

 protected:
  nsSuiteProfileMigrator() = default;

  // Fills mProfileNames and mProfileLocations.
  virtual nsresult FillProfileDataFromDisk() = 0;
  virtual const std::vector<MigrationData>& DataTable() const = 0;
  virtual const std::vector<PrefTransform>& Transforms() const = 0;
  virtual const std::vector<const char*>& Branches() const = 0;
  virtual bool HasOtherData() const { return false; }

  // Appends one source profile: "aName (path)" for a name given with aWithPath.
  nsresult AppendProfile(const nsString& aName, nsIFile* aDir);
  void GetSourceProfile(const PRUnichar* aProfile);

  nsresult CopyPreferences(const std::string& aSourceName, const std::string& aTargetName);
  nsresult GetSignonFileName(bool aReplace, std::string& aName);
  nsresult FinishRun() override;

  nsCOMPtr<nsIMutableArray> mProfileNames;
  nsCOMPtr<nsIMutableArray> mProfileLocations;

 private:
  using PrefList = std::vector<nsForeignPref>;
  nsresult TransformIdentities(PrefList& aList);
  nsresult TransformServers(PrefList& aList);
  nsresult TransformDirectoryServers(PrefList& aList);
  // A file a preference names in the source, checked to be a regular file
  // under the source roots; empty when it does not exist. A path outside
  // the roots or a link, FIFO or device fails.
  nsresult SourceFileFromPref(const std::string& aValue, bool aDirectory, std::string& aPath);

  std::vector<nsForeignPref> mNewPrefs;
  std::string mNewPrefsName;  // empty: no preferences to write
};
