// A message header whose every operation answers NS_ERROR_NOT_IMPLEMENTED,
// for the copy tests' fakes to build on.
#pragma once

#include "nsIMsgDBHdr.h"

class StubCopyHdr : public nsIMsgDBHdr {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgDBHdr_stubs.inc"
 protected:
  virtual ~StubCopyHdr() = default;
};
