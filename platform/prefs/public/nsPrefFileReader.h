// Reads the user values of a preference file written by another program
// (another profile, another client) without touching the preferences
// service: the service keeps its own file and values, and the file read is
// never written, renamed or moved aside, whatever it holds.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "nsError.h"
#include "nscore.h"

struct nsForeignPref {
  std::string mName;    // UTF-8, as written
  PRInt32 mType = 0;    // nsIPrefBranch::PREF_STRING / PREF_INT / PREF_BOOL
  std::string mString;  // UTF-8
  PRInt32 mInt = 0;
  bool mBool = false;
};

struct nsForeignPrefFile {
  std::vector<nsForeignPref> mValues;  // in file order; a later repeat replaces an earlier one
  size_t mBadLines = 0;                // statements that did not parse (skipped)
};

// A regular file only (a link is not followed, a FIFO or device is
// refused), at most aMaxBytes long. NS_ERROR_FILE_NOT_FOUND when absent,
// NS_ERROR_FILE_TOO_BIG past the bound, NS_ERROR_FILE_UNRECOGNIZED_PATH for
// something that is not a regular file; a damaged file gives its good lines.
nsresult TW_ReadForeignPrefFile(const char* aPath, size_t aMaxBytes, nsForeignPrefFile& aResult);
