// The wallet's lists: the shipped tables that map fields, card names and
// label texts to schema names, the user's values per schema (always in
// protected form) and the per-page capture and preview flags of
// "URL.tbl"; their one file format, read and written. Main thread only.
#pragma once
#include <string_view>
#include <vector>
#include "nsStringAPI.h"

struct WalletElement {
  nsCString item1;
  nsCString item2;              // empty for a list record
  std::vector<nsCString> list;  // a list record's values
};
using WalletList = std::vector<WalletElement>;

enum class WalletPlacement { kAppend, kSorted, kBySize };

struct WalletTables {
  WalletList distinguished;  // item1 = item2 = the schema
  WalletList field;
  WalletList vcard;
  WalletList concat;
  WalletList strings;
  WalletList positional;
  WalletList state;
};

// The shipped tables, read once per process.
const WalletTables& Wallet_Tables();
// Reads the shipped tables when not yet read and, with aValuesToo, the
// profile's value file when not yet read for this profile.
nsresult Wallet_LoadTables(bool aValuesToo);
WalletList& Wallet_Values();
// Writes the value file ("#2c" first) through the safe stream at 0600; a
// failure keeps the old file.
nsresult Wallet_SaveValues();
// "URL.tbl": item1 the page URL, item2 the flags (no-capture, no-preview).
WalletList& Wallet_Urls();
nsresult Wallet_SaveUrls();
// The page's flags ("nn" when it has none) and setting them: "nn" removes it.
nsCString Wallet_UrlFlags(const nsACString& aUrl);
void Wallet_SetUrlFlags(const nsACString& aUrl, const nsACString& aFlags);
// The next use reads the (new) profile's files.
void Wallet_ForgetProfile();
void Wallet_FreeTables();
// The value file of the profile; empty when the profile has none.
nsresult Wallet_ValueFilePath(nsCString& aPath);

void Wallet_AddElement(WalletList& aList, WalletElement&& aElement, WalletPlacement aPlacement);
// The records of aText as the tables are read (aHeader: a value file,
// which must begin with "#2c"); false when a header was asked and missing.
bool Wallet_ParseRecords(std::string_view aText, WalletList& aList, WalletPlacement aPlacement, bool aHeader);
void Wallet_WriteRecords(const WalletList& aList, bool aHeader, nsCString& aOut);
