// The import service: the module list of category "mailnewsimport" and the
// factory of descriptors, field maps and generic drivers.
#pragma once

#include <vector>

#include "nsCOMPtr.h"
#include "nsID.h"
#include "nsIImportService.h"
#include "nsIStringBundle.h"

// Holds its own copies of the strings, so an entry doesn't depend on the character pointers given
// to AddModuleEntry.
struct ImportModuleEntry {
  nsCID mCID;
  nsString mName;
  nsString mDescription;
  nsCString mSupports;  // the category value as registered
};

class nsImportService final : public nsIImportService {
 public:
  NS_DECL_ISUPPORTS
  nsImportService();

  NS_IMETHOD DiscoverModules() override;
  // Indexes are relative to a filter, as FindEntry counts matches and not list positions. If the
  // first and third of three entries match, index 1 is the third entry. Use the same aFilter for
  // the count and for the calls that take an index.
  NS_IMETHOD GetModuleCount(const char* aFilter, int32_t* aCount) override;
  NS_IMETHOD GetModuleInfo(const char* aFilter, int32_t aIndex, PRUnichar** aName, PRUnichar** aDescription) override;
  NS_IMETHOD GetModuleName(const char* aFilter, int32_t aIndex, PRUnichar** aName) override;
  NS_IMETHOD GetModuleDescription(const char* aFilter, int32_t aIndex, PRUnichar** aDescription) override;
  NS_IMETHOD GetModule(const char* aFilter, int32_t aIndex, nsIImportModule** aModule) override;
  NS_IMETHOD GetSpecificModule(const nsCID& aCID, nsIImportModule** aModule) override;
  NS_IMETHOD CreateNewFieldMap(nsIImportFieldMap** aResult) override;
  NS_IMETHOD
  CreateNewMailboxDescriptor(nsIImportMailboxDescriptor** aResult) override;
  NS_IMETHOD CreateNewABDescriptor(nsIImportABDescriptor** aResult) override;
  NS_IMETHOD CreateNewGenericMail(nsIImportGeneric** aResult) override;
  NS_IMETHOD CreateNewGenericAddressBooks(nsIImportGeneric** aResult) override;

  static bool MatchesSupportsFilter(const nsCString& aSupports, const char* aFilter);

 private:
  // Private because the object is reference counted: it ends through Release, not through delete
  // or by leaving a scope.
  ~nsImportService();
  nsresult DoDiscover();
  void AddModuleEntry(const char* aCIDText, const char* aSupports);
  // The aIndex-th entry matching aFilter, or null.
  const ImportModuleEntry* FindEntry(const char* aFilter, int32_t aIndex);

  // FindEntry returns a pointer to an entry, and growing this vector can leave such a pointer
  // dangling.
  std::vector<ImportModuleEntry> mEntries;
  bool mDiscovered = false;
  nsCOMPtr<nsIStringBundle> mBundle;
};
