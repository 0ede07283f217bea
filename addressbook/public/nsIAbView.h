// The model behind the card list of the address-book window: the cards of
// one directory, sorted, shown through nsITreeView, kept current through
// the address-book manager's notifications.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIAbCard;
class nsIAbDirectory;
class nsIArray;
class nsISupportsArray;
class nsITreeColumn;

#define NS_ABVIEW_CONTRACTID "@zoduvid.ezu/addressbook/abview;1"
#define NS_ABVIEW_CID \
  {0xc5eb5d6a, 0x1dd1, 0x11b2, {0xa0, 0x25, 0x94, 0xd1, 0x18, 0x1f, 0xc5, 0x9c}}

// Told by the view when the selection or the number of rows changes.
#define NS_IABVIEWNOTIFY_IID \
  {0x4c2e2f9a, 0x5b63, 0x4d1e, {0x8f, 0x0c, 0x2a, 0x61, 0x77, 0x3d, 0x9e, 0x14}}
class nsIAbViewNotify : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABVIEWNOTIFY_IID)
  NS_IMETHOD OnRowSelectionChanged() = 0;
  NS_IMETHOD OnRowCountChanged(int32_t aRowCount) = 0;
};

// Answers the cells of one column in place of the view.
#define NS_IABCOLUMNHANDLER_IID \
  {0x7a4f0e21, 0x3c8b, 0x4a52, {0xb1, 0x9e, 0x0d, 0x56, 0x2e, 0x8f, 0x41, 0xc7}}
class nsIAbColumnHandler : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABCOLUMNHANDLER_IID)
  NS_IMETHOD GetCellProperties(int32_t aRow, nsITreeColumn* aCol, nsISupportsArray* aProperties) = 0;
  NS_IMETHOD GetCellText(int32_t aRow, nsITreeColumn* aCol, nsAString& aText) = 0;
};

#define NS_IABVIEW_IID \
  {0x89bd785d, 0x9d07, 0x4e2f, {0xa4, 0xc3, 0x3d, 0x27, 0x60, 0x7a, 0xb3, 0x91}}
class nsIAbView : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABVIEW_IID)
  // A null sort column means "GeneratedName"; a direction other than
  // "descending" means ascending.
  NS_IMETHOD Attach(nsIAbDirectory* aDirectory, nsIAbViewNotify* aClient, const PRUnichar* aSortColumn,
                    const PRUnichar* aSortDirection, nsAString& aSortColumnUsed) = 0;
  NS_IMETHOD Detach() = 0;
  NS_IMETHOD Sort(const PRUnichar* aSortColumn, const PRUnichar* aSortDirection) = 0;
  NS_IMETHOD GetSortColumnId(nsAString& aColumn) = 0;
  NS_IMETHOD GetSortOrder(nsAString& aDirection) = 0;
  NS_IMETHOD GetViewedDirectory(nsIAbDirectory** aDirectory) = 0;
  NS_IMETHOD GetCardAt(int32_t aRow, nsIAbCard** aCard) = 0;
  NS_IMETHOD SelectAllRows() = 0;
  NS_IMETHOD DeleteSelection() = 0;
  NS_IMETHOD SwapNamesOfSelection() = 0;
  // An array of nsISupportsString.
  NS_IMETHOD GetSelectionAddresses(nsIArray** aAddresses) = 0;
  NS_IMETHOD SetColumnHandler(const nsAString& aColumn, nsIAbColumnHandler* aHandler) = 0;
  NS_IMETHOD DropColumnHandler(const nsAString& aColumn) = 0;
  NS_IMETHOD FindColumnHandler(const nsAString& aColumn, nsIAbColumnHandler** aHandler) = 0;
};
