// The root of all books, "divo-abdirectory://", and the directory factories
// that make a book of each URI scheme.
#pragma once

#include <map>
#include <vector>
#include "nsAbDirProperty.h"
#include "nsIAbChangeCount.h"
#include "nsIAbDirFactory.h"
#include "nsRDFResource.h"

struct DirServerRecord;

class nsAbBSDirectory final : public nsRDFResource, public nsAbDirProperty, public nsIAbChangeCount {
 public:
  // The bases each reach nsISupports, so one set of QueryInterface, AddRef and Release is declared
  // here to serve whichever base pointer a caller holds.
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD GetChangeCount(uint64_t* aCount) override;
  NS_IMETHOD GetChildNodes(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD CreateNewDirectory(const nsAString& aDirName, const nsACString& aURI, uint32_t aType,
                                const nsACString& aPrefName, nsACString& aResult) override;
  NS_IMETHOD CreateDirectoryByURI(const nsAString& aDisplayName, const nsACString& aURI) override;
  NS_IMETHOD DeleteDirectory(nsIAbDirectory* aDirectory) override;
  NS_IMETHOD HasDirectory(nsIAbDirectory* aDirectory, PRBool* aResult) override;
  NS_IMETHOD UseForAutocomplete(const nsACString& aIdentityKey, PRBool* aResult) override;
  NS_IMETHOD GetURI(nsACString& aURI) override;

 private:
  ~nsAbBSDirectory() override = default;
  nsresult EnsureInitialized();
  nsresult CreateDirectoriesFromFactory(const nsACString& aURI, DirServerRecord* aServer, bool aNotify);

  bool mInitialized = false;
  std::vector<nsCOMPtr<nsIAbDirectory>> mSubDirectories;
  // The keys are raw pointers that hold no reference. An entry must go no later than its directory
  // leaves mSubDirectories, or its key dangles and may later match a new directory at the same
  // address.
  std::map<nsIAbDirectory*, DirServerRecord*> mServers;  // keys held by mSubDirectories
};

class nsAbDirFactoryService final : public nsIAbDirFactoryService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetDirFactory(const nsACString& aURI, nsIAbDirFactory** aFactory) override;

 private:
  // Private, so that the object ends through Release and not by a delete from outside. It need not
  // be virtual, as the class is final.
  ~nsAbDirFactoryService() = default;
};

class nsAbMDBDirFactory : public nsIAbDirFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateDirectory(const nsAString& aName, const nsACString& aURI, const nsACString& aPrefId,
                             nsISimpleEnumerator** aDirectories) override;
  NS_IMETHOD DeleteDirectory(nsIAbDirectory* aDirectory) override;

 protected:
  // Virtual because nsAbIMDirFactory inherits Release from this class, and a delete made there
  // must reach the derived destructor.
  virtual ~nsAbMDBDirFactory() = default;
  // The scheme is the one thing nsAbIMDirFactory changes: it inherits CreateDirectory and
  // DeleteDirectory as they stand, so a change to either applies to both kinds of book.
  virtual const char* Prefix() const { return "divo-abmdbdirectory://"; }
};

class nsAbIMDirFactory final : public nsAbMDBDirFactory {
 protected:
  ~nsAbIMDirFactory() override = default;
  const char* Prefix() const override { return "divo-abimdirectory://"; }
};

class nsAbLDAPDirFactory final : public nsIAbDirFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateDirectory(const nsAString& aName, const nsACString& aURI, const nsACString& aPrefId,
                             nsISimpleEnumerator** aDirectories) override;
  NS_IMETHOD DeleteDirectory(nsIAbDirectory* aDirectory) override;

 private:
  ~nsAbLDAPDirFactory() = default;
};
