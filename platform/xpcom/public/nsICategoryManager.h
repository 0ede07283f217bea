// Named lists of (entry, value) strings that components add at
// registration and that the platform and the product walk.
#pragma once
#include "nsISimpleEnumerator.h"

#define NS_ICATEGORYMANAGER_IID {0x3275b2cd, 0xaf6d, 0x429a, {0x80, 0xd7, 0xf0, 0xc5, 0x12, 0x03, 0x42, 0xac}}
#define NS_CATEGORYMANAGER_CONTRACTID "@zoduvid.ezu/categorymanager;1"

class nsICategoryManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICATEGORYMANAGER_IID)
  NS_IMETHOD GetCategoryEntry(const char* aCategory, const char* aEntry, char** aResult) = 0;
  // aPersist is accepted for callers' sake: every entry lives until
  // shutdown and is added again by its module at the next start.
  NS_IMETHOD AddCategoryEntry(const char* aCategory, const char* aEntry, const char* aValue, PRBool aPersist,
                              PRBool aReplace, char** aOldValue) = 0;
  NS_IMETHOD DeleteCategoryEntry(const char* aCategory, const char* aEntry, PRBool aPersist) = 0;
  NS_IMETHOD DeleteCategory(const char* aCategory) = 0;
  // Entry names as nsISupportsCString, in the order they were added.
  NS_IMETHOD EnumerateCategory(const char* aCategory, nsISimpleEnumerator** aResult) = 0;
  NS_IMETHOD EnumerateCategories(nsISimpleEnumerator** aResult) = 0;
};
