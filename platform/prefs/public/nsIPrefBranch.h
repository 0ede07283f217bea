// Preference values under a root ("mail.server." ...). A name is looked
// up as root + name; the user value wins over the default unless the
// preference is locked, in which case the default is read. On a default
// branch (nsIPrefService::GetDefaultBranch) reads and writes touch
// default values only.
#pragma once
#include "nsISupports.h"

#define NS_IPREFBRANCH_IID {0x6170547f, 0x5eea, 0x4ba3, {0x9d, 0x0e, 0x33, 0x53, 0xfa, 0x80, 0x60, 0x65}}

class nsIPrefBranch : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPREFBRANCH_IID)

  enum : PRInt32 { PREF_INVALID = 0, PREF_STRING = 32, PREF_INT = 64, PREF_BOOL = 128 };

  NS_IMETHOD GetRoot(char** aRoot) = 0;
  NS_IMETHOD GetPrefType(const char* aPrefName, PRInt32* aType) = 0;

  // Reads fail with NS_ERROR_UNEXPECTED when the preference has no value
  // or one of another type. Writes of another type than the preference
  // already has fail the same way.
  NS_IMETHOD GetBoolPref(const char* aPrefName, PRBool* aValue) = 0;
  NS_IMETHOD SetBoolPref(const char* aPrefName, PRBool aValue) = 0;
  // UTF-8; the caller frees with NS_Free.
  NS_IMETHOD GetCharPref(const char* aPrefName, char** aValue) = 0;
  NS_IMETHOD SetCharPref(const char* aPrefName, const char* aValue) = 0;
  NS_IMETHOD GetIntPref(const char* aPrefName, PRInt32* aValue) = 0;
  NS_IMETHOD SetIntPref(const char* aPrefName, PRInt32 aValue) = 0;

  // String preferences as objects: nsISupportsString, nsILocalFile (the
  // value is the absolute path), nsIRelativeFilePref ("[Key]rel/path")
  // and nsIPrefLocalizedString (a "chrome://....properties" value is
  // looked up in that string bundle under the preference's own name).
  NS_IMETHOD GetComplexValue(const char* aPrefName, REFNSIID aType, void** aValue) = 0;
  NS_IMETHOD SetComplexValue(const char* aPrefName, REFNSIID aType, nsISupports* aValue) = 0;

  NS_IMETHOD ClearUserPref(const char* aPrefName) = 0;
  // A locked preference reads as its default; writes still set the user
  // value, which shows again after UnlockPref.
  NS_IMETHOD LockPref(const char* aPrefName) = 0;
  NS_IMETHOD PrefHasUserValue(const char* aPrefName, PRBool* aResult) = 0;
  NS_IMETHOD PrefIsLocked(const char* aPrefName, PRBool* aResult) = 0;
  NS_IMETHOD UnlockPref(const char* aPrefName) = 0;

  // Removes aStartingAt and every preference below "aStartingAt." (user
  // and default values).
  NS_IMETHOD DeleteBranch(const char* aStartingAt) = 0;
  // Names (relative to this branch's root) of every preference beginning
  // with aStartingAt, sorted. The caller frees each name and the array
  // with NS_Free.
  NS_IMETHOD GetChildList(const char* aStartingAt, PRUint32* aCount, char*** aChildArray) = 0;
  // Clears the user values of every preference beginning with aStartingAt.
  NS_IMETHOD ResetBranch(const char* aStartingAt) = 0;
};
