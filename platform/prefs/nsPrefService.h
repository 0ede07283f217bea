// The preferences service. Init reads every "*.js" of the "PrefD"
// directory in name order; the start-up then calls ReadUserPrefs(null)
// for the profile's prefs.js. At "profile-before-change" the user values
// are saved (the file is removed instead when the data is
// "shutdown-cleanse") and later saves need an explicit file.
// QueryInterface to nsIPrefBranch/nsIPrefBranch2 gives the root branch.
#pragma once
#include <memory>
#include <string>
#include "nsIObserver.h"
#include "nsIPrefService.h"
#include "nsIWeakReference.h"
#include "nsPrefBranch.h"

class nsPrefService final : public nsIPrefService, public nsIObserver, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOBSERVER

  nsresult Init();

  NS_IMETHOD ResetPrefs() override;
  NS_IMETHOD ResetUserPrefs() override;
  NS_IMETHOD SavePrefFile(nsIFile* aFile) override;
  NS_IMETHOD ReadUserPrefs(nsIFile* aFile) override;
  NS_IMETHOD ReadDefaultPrefFile(nsIFile* aFile) override;
  NS_IMETHOD GetBranch(const char* aPrefRoot, nsIPrefBranch** aResult) override;
  NS_IMETHOD GetDefaultBranch(const char* aPrefRoot, nsIPrefBranch** aResult) override;

  // prefs.js files larger than this are refused as damaged.
  static constexpr size_t kMaxPrefFileSize = 32u << 20;

 private:
  ~nsPrefService() override;
  enum class LoadResult {
    kLoaded,   // every line
    kDamaged,  // some lines did not parse; the others are in
    kUnread,   // nothing: too large, or not readable
  };
  // aText (may be null): the text read, when it was read.
  nsresult ReadPrefFile(nsIFile* aFile, LoadResult* aResult, std::string* aText);
  nsresult WritePrefFile(nsIFile* aFile);

  std::shared_ptr<nsPrefTree> mTree;
  nsRefPtr<nsPrefBranch> mRootBranch;
  nsCOMPtr<nsIFile> mCurrentFile;  // what SavePrefFile(null) writes
  nsCString mUnreadPath;           // a user file that did not load and could not be moved aside
};
