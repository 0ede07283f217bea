// A tree's columns as the tree hands them to its view, and the element of
// each column, whose attributes (such as "sortDirection") the view may
// read and set.
#pragma once
#include <vector>
#include "nsITreeColumn.h"

#define NS_ITREECOLUMNELEMENT_IID {0x0b7e2c51, 0x94d3, 0x4a6f, {0x8e, 0x20, 0x5c, 0x13, 0xa9, 0x7d, 0x46, 0xe2}}
#define NS_ITREECOLUMNS_IID {0x71c4e98a, 0x2d05, 0x4b3e, {0xa6, 0x9f, 0x13, 0x58, 0xd0, 0x2b, 0xe7, 0x34}}

class nsITreeColumnElement : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITREECOLUMNELEMENT_IID)
  // An attribute not set reads as empty.
  NS_IMETHOD GetAttribute(const nsAString& aName, nsAString& aValue) = 0;
  NS_IMETHOD SetAttribute(const nsAString& aName, const nsAString& aValue) = 0;
};

class nsITreeColumns : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITREECOLUMNS_IID)
  NS_IMETHOD GetCount(int32_t* aCount) = 0;
  // Null (and success) past the last column or for an unknown id.
  NS_IMETHOD GetColumnAt(int32_t aIndex, nsITreeColumn** aColumn) = 0;
  NS_IMETHOD GetNamedColumn(const nsAString& aId, nsITreeColumn** aColumn) = 0;
  NS_IMETHOD GetFirstColumn(nsITreeColumn** aColumn) = 0;
  // The primary column, else the first.
  NS_IMETHOD GetPrimaryColumn(nsITreeColumn** aColumn) = 0;
};

// An element with no attributes yet.
already_AddRefed<nsITreeColumnElement> NS_NewTreeColumnElement();
// The columns of a headless tree, in order.
already_AddRefed<nsITreeColumns> NS_NewTreeColumns(const std::vector<nsCOMPtr<nsITreeColumn>>& aColumns);
