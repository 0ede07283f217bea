// One branch of the preference table: a root prefixed to every name, over
// either the user view or the defaults.
#pragma once
#include <memory>
#include "nsIPrefBranch2.h"
#include "nsPrefTree.h"
#include "nsStringAPI.h"

class nsPrefBranch final : public nsIPrefBranch2 {
 public:
  NS_DECL_ISUPPORTS

  enum class Kind : uint8_t { kUser, kDefault };
  nsPrefBranch(std::shared_ptr<nsPrefTree> aTree, const char* aRoot, Kind aKind);

  NS_IMETHOD GetRoot(char** aRoot) override;
  NS_IMETHOD GetPrefType(const char* aPrefName, PRInt32* aType) override;
  NS_IMETHOD GetBoolPref(const char* aPrefName, PRBool* aValue) override;
  NS_IMETHOD SetBoolPref(const char* aPrefName, PRBool aValue) override;
  NS_IMETHOD GetCharPref(const char* aPrefName, char** aValue) override;
  NS_IMETHOD SetCharPref(const char* aPrefName, const char* aValue) override;
  NS_IMETHOD GetIntPref(const char* aPrefName, PRInt32* aValue) override;
  NS_IMETHOD SetIntPref(const char* aPrefName, PRInt32 aValue) override;
  NS_IMETHOD GetComplexValue(const char* aPrefName, REFNSIID aType, void** aValue) override;
  NS_IMETHOD SetComplexValue(const char* aPrefName, REFNSIID aType, nsISupports* aValue) override;
  NS_IMETHOD ClearUserPref(const char* aPrefName) override;
  NS_IMETHOD LockPref(const char* aPrefName) override;
  NS_IMETHOD PrefHasUserValue(const char* aPrefName, PRBool* aResult) override;
  NS_IMETHOD PrefIsLocked(const char* aPrefName, PRBool* aResult) override;
  NS_IMETHOD UnlockPref(const char* aPrefName) override;
  NS_IMETHOD DeleteBranch(const char* aStartingAt) override;
  NS_IMETHOD GetChildList(const char* aStartingAt, PRUint32* aCount, char*** aChildArray) override;
  NS_IMETHOD ResetBranch(const char* aStartingAt) override;
  NS_IMETHOD AddObserver(const char* aDomain, nsIObserver* aObserver, PRBool aHoldWeak) override;
  NS_IMETHOD RemoveObserver(const char* aDomain, nsIObserver* aObserver) override;

 private:
  ~nsPrefBranch() override = default;
  std::string FullName(const char* aPrefName) const { return mRoot + (aPrefName ? aPrefName : ""); }
  // aRead(the value) when the branch has aPrefName, its full name put
  // together on the stack (read often: no allocation for it).
  template <class F>
  bool ReadValue(const char* aPrefName, F&& aRead) const;
  bool IsDefault() const { return mKind == Kind::kDefault; }
  nsresult GetString(const char* aPrefName, nsCString& aValue);
  nsresult SetString(const char* aPrefName, const nsACString& aValue);
  nsresult GetLocalizedString(const char* aPrefName, nsString& aValue);

  std::shared_ptr<nsPrefTree> mTree;
  std::string mRoot;
  Kind mKind;
};
