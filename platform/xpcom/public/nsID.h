// 128-bit interface and class identifiers.
#pragma once

#include <cstring>
#include "nscore.h"

struct nsID {
  uint32_t m0;
  uint16_t m1;
  uint16_t m2;
  uint8_t m3[8];

  bool Equals(const nsID& aOther) const {
    return m0 == aOther.m0 && m1 == aOther.m1 && m2 == aOther.m2 &&
           std::memcmp(m3, aOther.m3, sizeof(m3)) == 0;
  }
  bool operator==(const nsID& aOther) const { return Equals(aOther); }
  bool operator!=(const nsID& aOther) const { return !Equals(aOther); }
  bool operator<(const nsID& aOther) const { return std::memcmp(this, &aOther, sizeof(nsID)) < 0; }

  // Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional).
  bool Parse(const char* aText);
  // Writes the braced form into aBuf (at least 39 bytes).
  void ToProvidedString(char aBuf[39]) const;
  // Returns an NS_Alloc'ed copy of the braced form.
  char* ToString() const;
};

typedef nsID nsIID;
typedef nsID nsCID;
typedef const nsID& REFNSIID;
typedef const nsID& REFNSCID;

#define NS_DEFINE_IID(_name, _iidspec) const nsIID _name = _iidspec
#define NS_DEFINE_CID(_name, _cidspec) const nsCID _name = _cidspec
