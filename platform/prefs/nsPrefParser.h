// Reads the preference file syntax:
//   file      = *( statement / comment / space )
//   statement = ( "pref" / "user_pref" / "lockPref" ) "(" string "," value ")" ";"
//   value     = string / [ "-" / "+" ] 1*DIGIT / "true" / "false"
//   string    = DQUOTE *char DQUOTE / "'" *char "'"   ; \\ \" \' \n \r \t \xNN \uXXXX
//   comment   = "//" ... EOL / "#" ... EOL / "/*" ... "*/"
// A statement that does not parse is reported with its line number and
// skipped up to the end of that line; the rest of the file is still read.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include "nscore.h"

struct nsPrefValue {
  PRInt32 mType = 0;  // nsIPrefBranch::PREF_STRING / PREF_INT / PREF_BOOL
  std::string mString;  // UTF-8
  PRInt32 mInt = 0;
  bool mBool = false;
  bool operator==(const nsPrefValue& aOther) const;
};

enum class nsPrefStatement : uint8_t { kDefault, kUser, kLocked };

struct nsPrefParseError {
  uint32_t mLine;
  std::string mWhat;
};

using nsPrefSink = std::function<void(nsPrefStatement, const std::string& aName, const nsPrefValue& aValue)>;

// Returns the errors found (empty: the whole file was good).
std::vector<nsPrefParseError> ParsePrefText(std::string_view aText, const nsPrefSink& aSink);

// The file form of a value: quoted and escaped for strings.
std::string SerializePrefValue(const nsPrefValue& aValue);
std::string QuotePrefString(std::string_view aText);
