// Tree dumps of parsed vCard objects for the vCard tests.
#pragma once

#include <string>

#include "nsVCardObj.h"

// One line per node in preorder: depth, name, value type, value (type 1 its
// bytes, 2 narrowed, 3 and 4 decimal, 5 hex), tab-separated.
inline void VCardDumpNode(VObject* aNode, int aDepth, std::string& aOut) {
  static const char kHex[] = "0123456789abcdef";
  aOut += std::to_string(aDepth) + "\t" + (aNode->name ? aNode->name : "") + "\t" + std::to_string(aNode->valType) +
          "\t";
  switch (aNode->valType) {
    case VCVT_STRINGZ:
      aOut += aNode->val.strs ? aNode->val.strs : "";
      break;
    case VCVT_USTRINGZ: {
      char* s = VObjectToNarrow(aNode->val.ustrs);
      aOut += s ? s : "";
      delete[] s;
      break;
    }
    case VCVT_UINT:
      aOut += std::to_string(aNode->val.i);
      break;
    case VCVT_ULONG:
      aOut += std::to_string(aNode->val.l);
      break;
    case VCVT_RAW: {
      uint32_t n = 0;
      const unsigned char* b = reinterpret_cast<const unsigned char*>(VObjectRawValue(aNode, &n));
      for (uint32_t i = 0; i < n; i++) {
        aOut += kHex[b[i] >> 4];
        aOut += kHex[b[i] & 15];
      }
      break;
    }
    default:
      break;
  }
  aOut += "\n";
  VObjectIterator it;
  InitVObjectPropIterator(&it, aNode);
  while (MoreVObjectPropIteration(&it)) VCardDumpNode(NextVObjectProp(&it), aDepth + 1, aOut);
}

inline std::string VCardDump(VObject* aList) {
  std::string out;
  for (VObject* o = aList; o; o = o->next) VCardDumpNode(o, 0, out);
  return out;
}

// The dump of a parse, or "FAIL".
inline std::string VCardParseDump(const std::string& aText) {
  VObject* list = ParseVObjectText(aText.data(), aText.size());
  if (!list) return "FAIL";
  std::string out = VCardDump(list);
  DeleteVObjectList(list);
  return out;
}

inline std::string VCardWrite(VObject* aList) {
  size_t len = 0;
  char* text = WriteVObjectListText(nullptr, &len, aList);
  std::string out = text ? std::string(text, len) : "<null>";
  free(text);
  return out;
}
