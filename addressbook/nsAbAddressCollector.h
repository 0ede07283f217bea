// Fills the collecting address book from address headers.
#pragma once

#include "nsCOMPtr.h"
#include "nsIAbAddressCollector.h"
#include "nsIObserver.h"
#include "nsStringAPI.h"

class nsIAbDirectory;
class nsIAddrDatabase;

#define NS_ABADDRESSCOLLECTOR_CID {0xfe04c8e6, 0x501e, 0x11d3, {0xa5, 0x27, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}}

// Reference counted with a private destructor, so it must live on the heap and be held through
// nsCOMPtr or nsRefPtr.
class nsAbAddressCollector final : public nsIAbAddressCollector, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CollectAddress(const char* aAddresses, PRBool aCreateCard, uint32_t aSendFormat) override;
  NS_IMETHOD GetCardFromAttribute(const char* aName, const char* aValue, nsIAbCard** aCard) override;
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override;

  nsresult Init();

  // The mail domains whose addresses are also instant-messaging screen
  // names.
  static const char* const kScreenNameDomains[3];

 private:
  ~nsAbAddressCollector();
  void OpenCollectionBook(const nsACString& aURI);
  void EnsureDatabase();
  bool SetNamesOnCard(nsIAbCard* aCard, const nsACString& aFullName);
  void CollectScreenName(nsIAbCard* aCard, const nsACString& aAddress);

  // Null while the book has no database; EnsureDatabase asks again before each lookup.
  nsCOMPtr<nsIAddrDatabase> mDatabase;
  // Null when the book's resource could not be had; cards are then neither added nor modified.
  nsCOMPtr<nsIAbDirectory> mDirectory;
  // The URI last asked for, default included; compared to avoid reopening the same book.
  nsCString mURI;
};
