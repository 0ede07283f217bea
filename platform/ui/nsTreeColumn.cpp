// The fixed column of NS_NewTreeColumn.
#include "nsITreeColumn.h"
#include "nsITreeColumns.h"

namespace {
// A column whose values are set once by the constructor; the interface offers no setters for them.
// Only its element can change, through that element's own attributes.
class nsTreeColumn final : public nsITreeColumn {
 public:
  NS_DECL_ISUPPORTS
  nsTreeColumn(const nsAString& aId, int32_t aIndex, PRBool aPrimary, PRBool aCycler, int16_t aType)
      : mId(aId), mIndex(aIndex), mPrimary(aPrimary), mCycler(aCycler), mType(aType),
        mElement(NS_NewTreeColumnElement()) {}
  NS_IMETHOD GetId(nsAString& aId) override { aId = mId; return NS_OK; }
  NS_IMETHOD GetIdConst(const PRUnichar** aId) override {
    NS_ENSURE_ARG_POINTER(aId);
    *aId = mId.get();
    return NS_OK;
  }
  NS_IMETHOD GetIndex(int32_t* aIndex) override {
    NS_ENSURE_ARG_POINTER(aIndex);
    *aIndex = mIndex;
    return NS_OK;
  }
  NS_IMETHOD GetPrimary(PRBool* aPrimary) override {
    NS_ENSURE_ARG_POINTER(aPrimary);
    *aPrimary = mPrimary;
    return NS_OK;
  }
  NS_IMETHOD GetCycler(PRBool* aCycler) override {
    NS_ENSURE_ARG_POINTER(aCycler);
    *aCycler = mCycler;
    return NS_OK;
  }
  NS_IMETHOD GetType(int16_t* aType) override {
    NS_ENSURE_ARG_POINTER(aType);
    *aType = mType;
    return NS_OK;
  }
  NS_IMETHOD GetElement(nsITreeColumnElement** aElement) override {
    NS_ENSURE_ARG_POINTER(aElement);
    // Each call hands out the same element with an added reference, so an attribute set through
    // one pointer is seen through the next.
    NS_ADDREF(*aElement = mElement);
    return NS_OK;
  }

 private:
  ~nsTreeColumn() override = default;
  nsString mId;
  int32_t mIndex;
  PRBool mPrimary, mCycler;
  int16_t mType;
  nsCOMPtr<nsITreeColumnElement> mElement;
};
NS_IMPL_ISUPPORTS(nsTreeColumn, nsITreeColumn)
}  // namespace

already_AddRefed<nsITreeColumn> NS_NewTreeColumn(const nsAString& aId, int32_t aIndex, PRBool aPrimary,
                                                 PRBool aCycler, int16_t aType) {
  // The smart pointer holds the first reference, and forget() passes it to the caller without a
  // release.
  nsCOMPtr<nsITreeColumn> column = new nsTreeColumn(aId, aIndex, aPrimary, aCycler, aType);
  return column.forget();
}
