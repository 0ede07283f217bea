// A card read from (or stored in) a .mab database: remembers its row.
#pragma once

#include "nsAbCardProperty.h"
#include "nsCOMPtr.h"
#include "nsIAddrDatabase.h"

class nsAbMDBCard final : public nsIAbMDBCard, public nsAbCardProperty {
 public:
  NS_DECL_ISUPPORTS_INHERITED

  NS_IMETHOD GetKey(uint32_t* aKey) override;
  NS_IMETHOD SetKey(uint32_t aKey) override;
  NS_IMETHOD GetDbTableID(uint32_t* aID) override;
  NS_IMETHOD SetDbTableID(uint32_t aID) override;
  NS_IMETHOD GetDbRowID(uint32_t* aID) override;
  NS_IMETHOD SetDbRowID(uint32_t aID) override;
  NS_IMETHOD SetAbDatabase(nsIAddrDatabase* aDatabase) override;
  NS_IMETHOD GetStringAttribute(const char* aName, PRUnichar** aValue) override;
  NS_IMETHOD SetStringAttribute(const char* aName, const PRUnichar* aValue) override;

  NS_IMETHOD Equals(nsIAbCard* aCard, PRBool* aResult) override;

  // A new card with aRoom bytes after it in the same allocation (for the
  // strings a row fills in, AddStringsFromUTF8), set in *aRoomStart.
  static nsAbMDBCard* NewWithRoom(size_t aRoom, char** aRoomStart);
  // Frees what either way of making a card took.
  static void operator delete(void* aCard) { ::operator delete(aCard); }

 private:
  ~nsAbMDBCard() override = default;
  uint32_t mKey = 0;
  uint32_t mDbTableID = 0;
  uint32_t mDbRowID = 0;
  nsCOMPtr<nsIAddrDatabase> mCardDatabase;
};
