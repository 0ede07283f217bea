// A card as the test drivers print it: "RecordKey=KEY", then FIELD=VALUE
// for each field that is set, tab-separated, values escaped.
#pragma once

#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIAbCard.h"
#include "nsMemory.h"

inline std::string AbCardTextEscape(const std::string& aText) {
  std::string out;
  for (char c : aText) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

inline std::string AbCardText(nsIAbCard* aCard) {
  std::vector<std::string> pairs;
  nsCOMPtr<nsIAbMDBCard> dbCard = do_QueryInterface(aCard);
  uint32_t key = 0;
  if (dbCard) dbCard->GetKey(&key);
  pairs.push_back("RecordKey=" + std::to_string(key));
  nsString value;
#define TW_PRINT(_name, _key) \
  value.clear();              \
  aCard->Get##_name(value);   \
  if (!value.IsEmpty()) pairs.push_back(std::string(_key) + "=" + AbCardTextEscape(NS_ConvertUTF16toUTF8(value)));
  TW_AB_CARD_STRING_PROPERTIES(TW_PRINT)
#undef TW_PRINT
  uint32_t number = 0;
  aCard->GetPreferMailFormat(&number);
  if (number) pairs.push_back("PreferMailFormat=" + std::to_string(number));
  number = 0;
  aCard->GetPopularityIndex(&number);
  if (number) pairs.push_back("PopularityIndex=" + std::to_string(number));
  PRBool flag = PR_FALSE;
  aCard->GetAllowRemoteContent(&flag);
  if (flag) pairs.push_back("AllowRemoteContent=true");
  flag = PR_FALSE;
  aCard->GetIsMailList(&flag);
  if (flag) {
    pairs.push_back("IsMailList=true");
    char* uri = nullptr;
    aCard->GetMailListURI(&uri);
    pairs.push_back("MailListURI=" + AbCardTextEscape(uri ? uri : ""));
    NS_Free(uri);
  }
  std::string line;
  for (auto& p : pairs) line += (line.empty() ? "" : "\t") + p;
  return line;
}
