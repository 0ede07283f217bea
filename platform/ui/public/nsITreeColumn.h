// One column of a tree: its id (views tell columns apart by it), its
// position, and whether it is the primary (indented) or a cycler column.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ITREECOLUMN_IID {0xc3d0a7dc, 0x613a, 0x44c8, {0x9c, 0xf5, 0xf8, 0xbe, 0x81, 0xd8, 0x0b, 0x8d}}

class nsITreeColumnElement;

class nsITreeColumn : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITREECOLUMN_IID)
  enum : int16_t { TYPE_TEXT = 1, TYPE_CHECKBOX = 2, TYPE_PROGRESSMETER = 3 };
  NS_IMETHOD GetId(nsAString& aId) = 0;
  // No copy; valid while the column lives.
  NS_IMETHOD GetIdConst(const PRUnichar** aId) = 0;
  NS_IMETHOD GetIndex(int32_t* aIndex) = 0;
  NS_IMETHOD GetPrimary(PRBool* aPrimary) = 0;
  NS_IMETHOD GetCycler(PRBool* aCycler) = 0;
  NS_IMETHOD GetType(int16_t* aType) = 0;
  // The column's element (its header), made with the column.
  NS_IMETHOD GetElement(nsITreeColumnElement** aElement) = 0;
};

// A fixed column for headless trees and tests.
already_AddRefed<nsITreeColumn> NS_NewTreeColumn(const nsAString& aId, int32_t aIndex,
                                                 PRBool aPrimary = PR_FALSE, PRBool aCycler = PR_FALSE,
                                                 int16_t aType = nsITreeColumn::TYPE_TEXT);
