// The preferences service: defaults from every "defaults/pref/*.js" of the
// application, then the user's "prefs.js" in the profile. Main thread only.
#pragma once
#include "nsIFile.h"
#include "nsIPrefBranch.h"

#define NS_IPREFSERVICE_IID {0xc880edcc, 0xa46c, 0x4779, {0x8e, 0x0f, 0xd3, 0x7b, 0x73, 0xfd, 0xf7, 0x51}}
#define NS_PREFSERVICE_CID {0x7106ae2f, 0x75aa, 0x4d9c, {0x9a, 0xd1, 0x33, 0x02, 0x61, 0xa8, 0x62, 0x3e}}
#define NS_PREFSERVICE_CONTRACTID "@zoduvid.ezu/preferences-service;1"

class nsIPrefService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPREFSERVICE_IID)
  // Drops every preference, default and user.
  NS_IMETHOD ResetPrefs() = 0;
  // Drops every user value; defaults stay.
  NS_IMETHOD ResetUserPrefs() = 0;
  // Writes the user values to aFile, or to the file last read (the
  // profile's prefs.js) when null. The write is atomic.
  NS_IMETHOD SavePrefFile(nsIFile* aFile) = 0;
  // Reads user values from aFile, or from the profile's prefs.js when
  // null; aFile becomes the file SavePrefFile(null) writes.
  NS_IMETHOD ReadUserPrefs(nsIFile* aFile) = 0;
  // Reads a file of pref()/user_pref()/lockPref() lines into the tree.
  NS_IMETHOD ReadDefaultPrefFile(nsIFile* aFile) = 0;
  // aPrefRoot may be null or "" for the whole tree; a root normally ends in ".".
  NS_IMETHOD GetBranch(const char* aPrefRoot, nsIPrefBranch** aResult) = 0;
  NS_IMETHOD GetDefaultBranch(const char* aPrefRoot, nsIPrefBranch** aResult) = 0;
};
