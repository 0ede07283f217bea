// The column elements and the columns object of headless trees.
#include <map>
#include <string>

#include "nsITreeColumns.h"

namespace {

// Attributes live in a map in memory and nowhere else. Names are compared exactly, so case
// matters.
class nsTreeColumnElement final : public nsITreeColumnElement {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetAttribute(const nsAString& aName, nsAString& aValue) override {
    // The key is built from pointer and length, so the name needs no terminating null.
    auto it = mAttributes.find(std::u16string(aName.BeginReading(), aName.Length()));
    // A name that was not set gives an empty string and NS_OK, so callers can't tell it from one
    // set to an empty value.
    if (it == mAttributes.end()) aValue.Truncate();
    else aValue.Assign(it->second.data(), uint32_t(it->second.size()));
    return NS_OK;
  }
  NS_IMETHOD SetAttribute(const nsAString& aName, const nsAString& aValue) override {
    mAttributes[std::u16string(aName.BeginReading(), aName.Length())] =
        std::u16string(aValue.BeginReading(), aValue.Length());
    return NS_OK;
  }

 private:
  ~nsTreeColumnElement() override = default;
  std::map<std::u16string, std::u16string> mAttributes;
};
NS_IMPL_ISUPPORTS(nsTreeColumnElement, nsITreeColumnElement)

class nsTreeColumns final : public nsITreeColumns {
 public:
  NS_DECL_ISUPPORTS
  explicit nsTreeColumns(const std::vector<nsCOMPtr<nsITreeColumn>>& aColumns) : mColumns(aColumns) {}
  NS_IMETHOD GetCount(int32_t* aCount) override {
    NS_ENSURE_ARG_POINTER(aCount);
    *aCount = int32_t(mColumns.size());
    return NS_OK;
  }
  NS_IMETHOD GetColumnAt(int32_t aIndex, nsITreeColumn** aColumn) override {
    NS_ENSURE_ARG_POINTER(aColumn);
    *aColumn = nullptr;
    // An index outside the list gives null with NS_OK, not an error. The list may hold null
    // entries, hence NS_IF_ADDREF.
    if (aIndex >= 0 && size_t(aIndex) < mColumns.size()) NS_IF_ADDREF(*aColumn = mColumns[size_t(aIndex)]);
    return NS_OK;
  }
  NS_IMETHOD GetNamedColumn(const nsAString& aId, nsITreeColumn** aColumn) override {
    NS_ENSURE_ARG_POINTER(aColumn);
    *aColumn = nullptr;
    for (nsITreeColumn* column : mColumns) {
      nsString id;
      // Null entries are skipped, and if two columns share an id the first one wins. No match
      // leaves the result null with NS_OK.
      if (column && NS_SUCCEEDED(column->GetId(id)) && id.Equals(aId)) {
        NS_ADDREF(*aColumn = column);
        break;
      }
    }
    return NS_OK;
  }
  NS_IMETHOD GetFirstColumn(nsITreeColumn** aColumn) override { return GetColumnAt(0, aColumn); }
  NS_IMETHOD GetPrimaryColumn(nsITreeColumn** aColumn) override {
    NS_ENSURE_ARG_POINTER(aColumn);
    *aColumn = nullptr;
    for (nsITreeColumn* column : mColumns) {
      PRBool primary = PR_FALSE;
      if (column && NS_SUCCEEDED(column->GetPrimary(&primary)) && primary) {
        NS_ADDREF(*aColumn = column);
        return NS_OK;
      }
    }
    // With no column marked primary, the first column stands in; an empty list gives null through
    // GetColumnAt.
    return GetFirstColumn(aColumn);
  }

 private:
  ~nsTreeColumns() override = default;
  // A copy of the caller's vector that holds its own references, so later changes to that vector
  // don't show here.
  std::vector<nsCOMPtr<nsITreeColumn>> mColumns;
};
NS_IMPL_ISUPPORTS(nsTreeColumns, nsITreeColumns)

}  // namespace

already_AddRefed<nsITreeColumnElement> NS_NewTreeColumnElement() {
  nsCOMPtr<nsITreeColumnElement> element = new nsTreeColumnElement();
  return element.forget();
}

already_AddRefed<nsITreeColumns> NS_NewTreeColumns(const std::vector<nsCOMPtr<nsITreeColumn>>& aColumns) {
  nsCOMPtr<nsITreeColumns> columns = new nsTreeColumns(aColumns);
  return columns.forget();
}
