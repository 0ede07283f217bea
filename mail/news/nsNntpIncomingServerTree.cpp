// The news server's flat list of groups holding the search value, as the
// subscribe dialog's tree shows it: one row per name, ascending or
// descending as its column header says.
#include <algorithm>

#include "nsEscape.h"
#include "nsISupportsArray.h"
#include "nsITreeColumns.h"
#include "nsNntpIncomingServer.h"

namespace {

const PRUnichar kSortDirection[] = u"sortDirection";

// The element of the column the tree's columns object names first.
nsresult SortColumnElement(nsITreeBoxObject* aTree, nsITreeColumnElement** aElement) {
  *aElement = nullptr;
  nsCOMPtr<nsITreeColumns> columns;
  nsresult rv = aTree->GetColumns(getter_AddRefs(columns));
  if (NS_FAILED(rv) || !columns) return rv;
  nsCOMPtr<nsITreeColumn> column;
  rv = columns->GetPrimaryColumn(getter_AddRefs(column));
  if (NS_FAILED(rv) || !column) return rv;
  return column->GetElement(aElement);
}

bool ColumnIdStarts(nsITreeColumn* aColumn, PRUnichar aLetter) {
  const PRUnichar* id = nullptr;
  return NS_SUCCEEDED(aColumn->GetIdConst(&id)) && id && id[0] == aLetter;
}

}  // namespace

const nsCString* nsNntpIncomingServer::SearchResultAt(int32_t aRow) const {
  if (aRow < 0 || size_t(aRow) >= mSearchResults.size()) return nullptr;
  size_t index = mSearchResultSortDescending ? mSearchResults.size() - 1 - size_t(aRow) : size_t(aRow);
  return &mSearchResults[index];
}

NS_IMETHODIMP nsNntpIncomingServer::GetRowCount(int32_t* aRowCount) {
  NS_ENSURE_ARG_POINTER(aRowCount);
  *aRowCount = int32_t(mSearchResults.size());
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetSelection(nsITreeSelection** aSelection) {
  NS_ENSURE_ARG_POINTER(aSelection);
  NS_IF_ADDREF(*aSelection = mTreeSelection);
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetSelection(nsITreeSelection* aSelection) {
  mTreeSelection = aSelection;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetRowProperties(int32_t, nsISupportsArray*) { return NS_OK; }
NS_IMETHODIMP nsNntpIncomingServer::GetColumnProperties(nsITreeColumn*, nsISupportsArray*) { return NS_OK; }

NS_IMETHODIMP nsNntpIncomingServer::GetCellProperties(int32_t aRow, nsITreeColumn* aCol,
                                                      nsISupportsArray* aProperties) {
  const nsCString* name = SearchResultAt(aRow);
  if (!name) return NS_ERROR_UNEXPECTED;
  NS_ENSURE_ARG_POINTER(aCol);
  NS_ENSURE_ARG_POINTER(aProperties);
  if (ColumnIdStarts(aCol, 's')) {
    if (std::find(mMarkedSubscribed.begin(), mMarkedSubscribed.end(), *name) != mMarkedSubscribed.end())
      aProperties->AppendElement(mSubscribedAtom);
  } else if (ColumnIdStarts(aCol, 'n')) {
    aProperties->AppendElement(mNntpAtom);
  }
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::IsContainer(int32_t, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::IsSeparator(int32_t, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetLevel(int32_t, int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = 0;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetCellText(int32_t aRow, nsITreeColumn* aCol, nsAString& aResult) {
  aResult.Truncate();
  const nsCString* name = SearchResultAt(aRow);
  if (!name) return NS_ERROR_UNEXPECTED;
  NS_ENSURE_ARG_POINTER(aCol);
  if (ColumnIdStarts(aCol, 'n')) CopyUTF8toUTF16(NS_UnescapeURL(*name), aResult);
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetImageSrc(int32_t, nsITreeColumn*, nsAString& aResult) {
  aResult.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::GetProgressMode(int32_t, nsITreeColumn*, int32_t*) { return NS_OK; }

NS_IMETHODIMP nsNntpIncomingServer::GetCellValue(int32_t, nsITreeColumn*, nsAString& aResult) {
  aResult.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::CycleCell(int32_t, nsITreeColumn*) { return NS_OK; }

NS_IMETHODIMP nsNntpIncomingServer::IsEditable(int32_t, nsITreeColumn*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::IsSelectable(int32_t, nsITreeColumn*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::SetTree(nsITreeBoxObject* aTree) {
  mTree = aTree;
  if (!aTree) return NS_OK;
  nsCOMPtr<nsITreeColumnElement> element;
  nsresult rv = SortColumnElement(aTree, getter_AddRefs(element));
  if (NS_FAILED(rv) || !element) return rv;
  nsString direction;
  rv = element->GetAttribute(nsDependentString(kSortDirection), direction);
  if (NS_FAILED(rv)) return rv;
  mSearchResultSortDescending = direction.EqualsLiteral("descending");
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::CycleHeader(nsITreeColumn* aCol) {
  NS_ENSURE_ARG_POINTER(aCol);
  PRBool cycler = PR_FALSE;
  aCol->GetCycler(&cycler);
  if (cycler) return NS_OK;
  mSearchResultSortDescending = !mSearchResultSortDescending;
  nsCOMPtr<nsITreeColumnElement> element;
  aCol->GetElement(getter_AddRefs(element));
  if (element)
    element->SetAttribute(nsDependentString(kSortDirection), mSearchResultSortDescending
                                                                 ? NS_LITERAL_STRING("descending")
                                                                 : NS_LITERAL_STRING("ascending"));
  if (mTree) mTree->Invalidate();
  return NS_OK;
}

NS_IMETHODIMP nsNntpIncomingServer::IsContainerOpen(int32_t, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::IsContainerEmpty(int32_t, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::IsSorted(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::CanDrop(int32_t, int32_t, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::Drop(int32_t, int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::GetParentIndex(int32_t, int32_t*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::HasNextSibling(int32_t, int32_t, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::ToggleOpenState(int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::SelectionChanged() { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::SetCellValue(int32_t, nsITreeColumn*, const nsAString&) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsNntpIncomingServer::SetCellText(int32_t, nsITreeColumn*, const nsAString&) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsNntpIncomingServer::PerformAction(const PRUnichar*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::PerformActionOnRow(const PRUnichar*, int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsNntpIncomingServer::PerformActionOnCell(const PRUnichar*, int32_t, nsITreeColumn*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
