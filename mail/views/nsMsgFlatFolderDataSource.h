// The flat folder lists of the folder pane: every account's folders with
// unread mail, the favourites and the recently used ones, each under one
// root resource ("mailnewsunreadfolders:/" ...), with the folder tree's
// properties for every listed folder.
#pragma once

#include <functional>
#include <unordered_set>

#include "nsMsgFolderDataSource.h"

class nsMsgFlatFolderDataSource : public nsMsgFolderDataSource {
 public:
  nsresult Init() override;
  void Cleanup() override;

  NS_IMETHOD GetURI(char** aURI) override;
  NS_IMETHOD GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                       nsIRDFNode** aTarget) override;
  NS_IMETHOD GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                        nsISimpleEnumerator** aTargets) override;
  NS_IMETHOD HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,
                          PRBool aTruthValue, PRBool* aHasAssertion) override;

  virtual bool WantsThisFolder(nsIMsgFolder* aFolder);
  // The listed folders in their order (each once).
  const std::vector<nsCOMPtr<nsIMsgFolder>>& Folders() const { return mFolders; }

 protected:
  explicit nsMsgFlatFolderDataSource(const char* aListName) : mListName(aListName) {}
  nsresult NotifyChildArc(nsIMsgFolder* aParent, nsISupports* aItem, bool aAdded) override;
  nsresult FolderDisplayName(nsIMsgFolder* aFolder, nsAString& aName) override;

  // Each folder of every server with a root folder, depth first, in the
  // account manager's order; aVisit answers whether to keep it.
  nsresult WalkFolders(const std::function<bool(nsIMsgFolder*)>& aVisit, nsISupportsArray* aKept);
  bool Listed(nsIMsgFolder* aFolder) const;
  // Appends a folder not yet listed; false when it was.
  bool AddFolder(nsIMsgFolder* aFolder);
  nsresult AssertChild(nsIMsgFolder* aFolder);

  nsCString mListName;
  nsCOMPtr<nsIRDFResource> mRoot;
  // The list keeps a folder once however often it is gathered or told.
  std::vector<nsCOMPtr<nsIMsgFolder>> mFolders;
  std::unordered_set<nsISupports*> mListed;
};

class nsMsgUnreadFoldersDataSource final : public nsMsgFlatFolderDataSource {
 public:
  nsMsgUnreadFoldersDataSource() : nsMsgFlatFolderDataSource("mailnewsunreadfolders") {}
  bool WantsThisFolder(nsIMsgFolder* aFolder) override;
  nsresult NotifyPropertyChanged(nsIRDFResource* aResource, nsIRDFResource* aProperty, nsIRDFNode* aNewNode,
                                 nsIRDFNode* aOldNode = nullptr) override;
};

class nsMsgFavoriteFoldersDataSource final : public nsMsgFlatFolderDataSource {
 public:
  nsMsgFavoriteFoldersDataSource() : nsMsgFlatFolderDataSource("mailnewsfavefolders") {}
  bool WantsThisFolder(nsIMsgFolder* aFolder) override;
};

class nsMsgRecentFoldersDataSource final : public nsMsgFlatFolderDataSource {
 public:
  nsMsgRecentFoldersDataSource() : nsMsgFlatFolderDataSource("mailnewsrecentfolders") {}
  bool WantsThisFolder(nsIMsgFolder* aFolder) override;
  void Cleanup() override;
  nsresult NotifyPropertyChanged(nsIRDFResource* aResource, nsIRDFResource* aProperty, nsIRDFNode* aNewNode,
                                 nsIRDFNode* aOldNode = nullptr) override;
  NS_IMETHOD OnItemAdded(nsIMsgFolder* aParent, nsISupports* aItem) override;

  // "MRUTime" as whole seconds; false when it is no decimal number of 32 bits.
  static bool ParseMRUTime(const nsACString& aText, uint32_t* aTime);

 private:
  void BuildRecentList();
  bool mBuilt = false;
  uint32_t mCutOff = 0;
  uint32_t mMaxLength = 15;
};
