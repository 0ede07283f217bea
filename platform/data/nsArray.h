// The mutable array behind "@zoduvid.ezu/array;1".
#pragma once
#include <vector>
#include "nsIArray.h"
#include "nsIWeakReference.h"

class nsArray final : public nsIMutableArray {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetLength(uint32_t* aLength) override;
  NS_IMETHOD QueryElementAt(uint32_t aIndex, REFNSIID aIID, void** aResult) override;
  NS_IMETHOD IndexOf(uint32_t aStartIndex, nsISupports* aElement, uint32_t* aResult) override;
  NS_IMETHOD Enumerate(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD AppendElement(nsISupports* aElement, PRBool aWeak) override;
  NS_IMETHOD RemoveElementAt(uint32_t aIndex) override;
  NS_IMETHOD InsertElementAt(nsISupports* aElement, uint32_t aIndex, PRBool aWeak) override;
  NS_IMETHOD ReplaceElementAt(nsISupports* aElement, uint32_t aIndex, PRBool aWeak) override;
  NS_IMETHOD Clear() override;

 private:
  ~nsArray() override = default;
  // A weak element is held as its nsIWeakReference.
  struct Slot {
    nsCOMPtr<nsISupports> mStrong;
    nsCOMPtr<nsIWeakReference> mWeak;
  };
  nsresult MakeSlot(nsISupports* aElement, PRBool aWeak, Slot& aSlot);
  // The element itself (resolving weak slots), or null.
  already_AddRefed<nsISupports> Resolve(const Slot& aSlot) const;
  std::vector<Slot> mSlots;
};
