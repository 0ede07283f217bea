/*
 * Ties an address-book card to its place in a database by row, table and key, and passes its
 * string attributes straight through to that database. SetAbDatabase has to come first, because
 * attribute access fails with NS_ERROR_UNEXPECTED while no database is set. Equals goes by the
 * stored numbers and not by the card's text.
 */
#include "nsAbMDBCard.h"

#include <new>

NS_IMPL_ADDREF_INHERITED(nsAbMDBCard, nsAbCardProperty)
NS_IMPL_RELEASE_INHERITED(nsAbMDBCard, nsAbCardProperty)
NS_INTERFACE_MAP_BEGIN(nsAbMDBCard)
  NS_INTERFACE_MAP_ENTRY(nsIAbCard)  // asked of every card a book hands out: answered first
  NS_INTERFACE_MAP_ENTRY(nsIAbMDBCard)
NS_INTERFACE_MAP_END_INHERITING(nsAbCardProperty)

nsAbMDBCard* nsAbMDBCard::NewWithRoom(size_t aRoom, char** aRoomStart) {
  // The room begins sizeof(nsAbMDBCard) bytes into the block. Where alignof(uint64_t) is 8, a size
  // of 120 passes and 116 does not.
  static_assert(sizeof(nsAbMDBCard) % alignof(uint64_t) == 0, "the room starts aligned");
  void* memory = ::operator new(sizeof(nsAbMDBCard) + aRoom);
  // Card and room are one block from ::operator new, and the class's operator delete gives it back
  // whole, so the room lives exactly as long as the card.
  nsAbMDBCard* card = new (memory) nsAbMDBCard();
  *aRoomStart = aRoom ? static_cast<char*>(memory) + sizeof(nsAbMDBCard) : nullptr;
  return card;
}

NS_IMETHODIMP nsAbMDBCard::GetKey(uint32_t* aKey) {
  NS_ENSURE_ARG_POINTER(aKey);
  *aKey = mKey;
  return NS_OK;
}
NS_IMETHODIMP nsAbMDBCard::SetKey(uint32_t aKey) {
  mKey = aKey;
  return NS_OK;
}
NS_IMETHODIMP nsAbMDBCard::GetDbTableID(uint32_t* aID) {
  NS_ENSURE_ARG_POINTER(aID);
  *aID = mDbTableID;
  return NS_OK;
}
NS_IMETHODIMP nsAbMDBCard::SetDbTableID(uint32_t aID) {
  mDbTableID = aID;
  return NS_OK;
}
NS_IMETHODIMP nsAbMDBCard::GetDbRowID(uint32_t* aID) {
  NS_ENSURE_ARG_POINTER(aID);
  *aID = mDbRowID;
  return NS_OK;
}
NS_IMETHODIMP nsAbMDBCard::SetDbRowID(uint32_t aID) {
  mDbRowID = aID;
  return NS_OK;
}
NS_IMETHODIMP nsAbMDBCard::SetAbDatabase(nsIAddrDatabase* aDatabase) {
  mCardDatabase = aDatabase;
  return NS_OK;
}
NS_IMETHODIMP nsAbMDBCard::GetStringAttribute(const char* aName, PRUnichar** aValue) {
  NS_ENSURE_TRUE(mCardDatabase, NS_ERROR_UNEXPECTED);
  return mCardDatabase->GetCardValue(this, aName, aValue);
}
NS_IMETHODIMP nsAbMDBCard::SetStringAttribute(const char* aName, const PRUnichar* aValue) {
  NS_ENSURE_TRUE(mCardDatabase, NS_ERROR_UNEXPECTED);
  return mCardDatabase->SetCardValue(this, aName, aValue, PR_TRUE);
}

NS_IMETHODIMP nsAbMDBCard::Equals(nsIAbCard* aCard, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aCard);
  NS_ENSURE_ARG_POINTER(aResult);
  if (aCard == static_cast<nsIAbCard*>(this)) {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  *aResult = PR_FALSE;
  nsCOMPtr<nsIAbMDBCard> other = do_QueryInterface(aCard);
  // A card without a database identity is simply unequal, not an error.
  if (!other) return NS_OK;
  // All three numbers must agree: row 5 of table 1 is not row 5 of table 2.
  uint32_t rowID = 0, tableID = 0, key = 0;
  nsresult rv = other->GetDbRowID(&rowID);
  if (NS_FAILED(rv)) return rv;
  rv = other->GetDbTableID(&tableID);
  if (NS_FAILED(rv)) return rv;
  rv = other->GetKey(&key);
  if (NS_FAILED(rv)) return rv;
  *aResult = rowID == mDbRowID && tableID == mDbTableID && key == mKey;
  return NS_OK;
}
