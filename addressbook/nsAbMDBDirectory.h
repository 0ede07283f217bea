// The directory of a local book, of each of its mailing lists, and of a
// search over a book ("divo-abmdbdirectory://abook.mab[/MailListN][?query]").
#pragma once

#include <vector>
#include "nsAbDirProperty.h"
#include "nsAbQuery.h"
#include "nsIAddrDatabase.h"

// One object plays several parts: it is the directory, the starter of its own search and a
// listener for both search results and database changes. The search callbacks have the shape that
// the query engine's DoQuery drives: OnSearchFoundCard for a match, then OnSearchFinished at the
// end.
class nsAbMDBDirectory : public nsAbDirRDFResource,
                         public nsAbMDBDirProperty,
                         public nsIAbDirSearchListener,
                         public nsIAbDirectorySearch,
                         public nsIAddrDBListener {
 public:
  // Reference counting comes from the base resource class. A second counter here would split the
  // count between the bases.
  NS_DECL_ISUPPORTS_INHERITED

  nsAbMDBDirectory();

  // nsIRDFResource
  NS_IMETHOD Init(const char* aURI) override;

  // nsIAbDirectory
  NS_IMETHOD GetOperations(int32_t* aOperations) override;
  NS_IMETHOD GetURI(nsACString& aURI) override;
  // Query walks these children when subdirectories are asked for, and takes a failure or a null
  // enumerator as having none.
  NS_IMETHOD GetChildNodes(nsISimpleEnumerator** aResult) override;
  // Export, printing and Query read cards through this method, and accept success with a null
  // enumerator as an empty directory.
  NS_IMETHOD GetChildCards(nsISimpleEnumerator** aResult) override;
  // DeleteAddressBook calls this on the parent: the book when a mailing list goes, the root when a
  // book goes.
  NS_IMETHOD DeleteDirectory(nsIAbDirectory* aDirectory) override;
  NS_IMETHOD HasCard(nsIAbCard* aCard, PRBool* aResult) override;
  NS_IMETHOD HasDirectory(nsIAbDirectory* aDirectory, PRBool* aResult) override;
  NS_IMETHOD AddCard(nsIAbCard* aCard, nsIAbCard** aAddedCard) override;
  NS_IMETHOD ModifyCard(nsIAbCard* aCard) override;
  NS_IMETHOD DeleteCards(nsIArray* aCards) override;
  NS_IMETHOD DropCard(nsIAbCard* aCard, PRBool aNeedToCopyCard) override;
  NS_IMETHOD AddMailList(nsIAbDirectory* aList) override;
  NS_IMETHOD EditMailListToDatabase(const nsACString& aURI, nsIAbCard* aListCard) override;

  // nsIAbMDBDirectory
  NS_IMETHOD AddDirectory(const char* aURI, nsIAbDirectory** aChild) override;
  NS_IMETHOD GetDatabaseFile(nsILocalFile** aFile) override;
  NS_IMETHOD GetDatabase(nsIAddrDatabase** aDatabase) override;
  NS_IMETHOD RemoveSubDirectories() override;
  NS_IMETHOD RemoveElementFromAddressList(nsIAbCard* aCard) override;
  NS_IMETHOD NotifyDirItemAdded(nsISupports* aItem) override;
  NS_IMETHOD ClearDatabase() override;
  NS_IMETHOD CardForEmailAddress(const nsACString& aAddress, nsIAbCard** aCard) override;

  // nsIAbDirSearchListener
  NS_IMETHOD OnSearchFinished(int32_t aResult, const nsAString& aErrorMessage) override;
  // A failure returned to Query ends its walk, and the search then finishes with kAbQueryError.
  NS_IMETHOD OnSearchFoundCard(nsIAbCard* aCard) override;
  // nsIAbDirectorySearch
  NS_IMETHOD StartSearch() override;
  NS_IMETHOD StopSearch() override;
  // nsIAddrDBListener
  NS_IMETHOD OnCardAttribChange(uint32_t aCode) override;
  NS_IMETHOD OnCardEntryChange(uint32_t aCode, nsIAbCard* aCard, nsIAbDirectory* aParent) override;
  NS_IMETHOD OnListEntryChange(uint32_t aCode, nsIAbDirectory* aList) override;
  NS_IMETHOD OnAnnouncerGoingAway() override;

 protected:
  // Protected because objects are reference counted: Release destroys them, not a delete from
  // outside or the end of a stack frame.
  ~nsAbMDBDirectory() override;
  // The scheme this kind of directory is named by.
  virtual const char* Scheme() const { return "divo-abmdbdirectory://"; }
  nsresult GetAbDatabase();
  nsresult RemoveCardFromAddressList(nsIAbCard* aCard);
  void RemoveFromSubDirectories(nsIAbDirectory* aList);
  bool IsMailListOf(nsIAbDirectory* aBook, nsIAbDirectory* aList);

  nsCOMPtr<nsIAddrDatabase> mDatabase;
  // These are owning references, so a child stays alive while it is listed here.
  std::vector<nsCOMPtr<nsIAbDirectory>> mSubDirectories;
  bool mPerformingQuery = false;
  std::vector<nsCOMPtr<nsIAbCard>> mSearchCache;
};

// The instant-messaging contact book: a local book shown read-only.
class nsAbIMDirectory final : public nsAbMDBDirectory {
 public:
  // Apart from the scheme, this is the one behaviour that differs from an ordinary local book.
  NS_IMETHOD GetOperations(int32_t* aOperations) override;

 protected:
  ~nsAbIMDirectory() override = default;
  const char* Scheme() const override { return "divo-abimdirectory://"; }
};
