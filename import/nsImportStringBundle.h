// String bundles of the import code. Workers only ever hold a proxy that
// runs every call on the main thread.
#pragma once

#include "nsIStringBundle.h"
#include "nsStringAPI.h"

class nsImportStringBundle {
 public:
  static nsresult GetStringBundle(const char* aURL, nsIStringBundle** aBundle);
  static nsresult GetStringBundleProxy(nsIStringBundle* aBundle, nsIStringBundle** aProxy);
  // Newly allocated; "[StringID N?]" when the bundle lacks the text.
  static PRUnichar* GetStringByID(int32_t aID, nsIStringBundle* aBundle);
  static void GetStringByID(int32_t aID, nsIStringBundle* aBundle, nsString& aResult);
  // The text formatted with one argument, then "\n".
  static void FormatWithName(int32_t aID, nsIStringBundle* aBundle, const nsString& aName, nsString& aResult);
};

#define IMPORT_MSGS_URL "chrome://messenger/locale/importMsgs.properties"
