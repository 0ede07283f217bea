// The folder cache "redudav.dat": one storage-engine store with one table
// of rows, one row per folder, keyed by the "key" column. Values are text;
// integers are lower-case hex, negatives as 32-bit two's complement.
#pragma once

#include <string>
#include <unordered_map>
#include "mdb.h"
#include "nsCOMPtr.h"
#include "nsIMsgFolderCache.h"

#ifndef NS_MSGFOLDERCACHE_CONTRACTID
#define NS_MSGFOLDERCACHE_CONTRACTID "@zoduvid.ezu/messenger/msgFolderCache;1"
#endif

class nsMsgFolderCache;

class nsMsgFolderCacheElement final : public nsIMsgFolderCacheElement {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetKey(nsACString& aKey) override;
  NS_IMETHOD SetKey(const nsACString& aKey) override;
  NS_IMETHOD GetStringProperty(const char* aName, nsACString& aValue) override;
  NS_IMETHOD GetInt32Property(const char* aName, int32_t* aValue) override;
  NS_IMETHOD SetStringProperty(const char* aName, const nsACString& aValue) override;
  NS_IMETHOD SetInt32Property(const char* aName, int32_t aValue) override;

  nsMsgFolderCacheElement(nsMsgFolderCache* aOwner, nsIMdbRow* aRow, const nsACString& aKey);
  nsIMdbRow* Row() const { return mRow; }
  // The cache went or dropped this element: later calls fail or do nothing.
  void Detach();

 private:
  ~nsMsgFolderCacheElement() override = default;
  nsCOMPtr<nsIMdbRow> mRow;
  nsMsgFolderCache* mOwner;  // not owned; cleared by Detach
  nsCString mKey;
};

class nsMsgFolderCache final : public nsIMsgFolderCache {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(nsILocalFile* aFile) override;
  NS_IMETHOD GetCacheElement(const nsACString& aKey, PRBool aCreateIfMissing,
                             nsIMsgFolderCacheElement** aElement) override;
  NS_IMETHOD Clear() override;
  NS_IMETHOD Close() override;
  NS_IMETHOD Commit(PRBool aCompress) override;
  NS_IMETHOD RemoveElement(const nsACString& aKey) override;

  nsMsgFolderCache() = default;
  nsIMdbEnv* Env() const { return mEnv; }
  mdb_token Token(const char* aName);
  bool HasStore() const { return mStore != nullptr; }

 private:
  ~nsMsgFolderCache() override;
  // How an open attempt ended: the file is replaced only when it is not a
  // store or is damaged, never after a failure to read it at all.
  enum class OpenResult { Opened, NotAStore, Unreadable };
  nsresult OpenStore(const char* aPath, bool aExists, OpenResult* aResult);
  nsresult CreateStore(const char* aPath);
  nsresult LoadExisting();
  nsresult InitTokens();
  void ReleaseStore();
  void DropElements();

  nsCOMPtr<nsIMdbFactory> mFactory;
  nsCOMPtr<nsIMdbEnv> mEnv;
  nsCOMPtr<nsIMdbStore> mStore;
  nsCOMPtr<nsIMdbTable> mTable;
  mdb_scope mRowScope = 0;
  mdb_kind mTableKind = 0;
  mdb_token mKeyColumn = 0;
  mdbOid mTableOid{0, mdb_id(-1)};
  std::unordered_map<std::string, nsCOMPtr<nsMsgFolderCacheElement>> mElements;
};
