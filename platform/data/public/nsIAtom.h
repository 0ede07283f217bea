// Interned strings. There is one atom object per distinct UTF-8 string for
// the life of the process, so atoms compare by pointer. The table is
// shared by all threads and guarded by a lock; atoms are never freed
// (AddRef/Release keep the usual contract but never delete).
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_IATOM_IID {0x6cbfef66, 0xda5a, 0x47e6, {0x96, 0xc2, 0x58, 0xf5, 0x08, 0x4b, 0x9f, 0x4b}}

class nsIAtom : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IATOM_IID)
  NS_IMETHOD ToString(nsAString& aResult) = 0;
  NS_IMETHOD ToUTF8String(nsACString& aResult) = 0;
  // Points into the atom; valid for the life of the process.
  NS_IMETHOD GetUTF8String(const char** aResult) = 0;
  NS_IMETHOD Equals(const nsAString& aString, PRBool* aResult) = 0;
  NS_IMETHOD EqualsUTF8(const nsACString& aString, PRBool* aResult) = 0;
  // The atom's text, without a copy.
  virtual const nsCString& UTF8() const = 0;
};

// Each returns the atom for the text with an added reference (never null
// unless memory runs out). A null pointer gives the empty atom.
nsIAtom* NS_NewAtom(const char* aUTF8String);
nsIAtom* NS_NewAtom(const nsACString& aUTF8String);
nsIAtom* NS_NewAtom(const PRUnichar* aUTF16String);
nsIAtom* NS_NewAtom(const nsAString& aUTF16String);
// Every atom is permanent here; kept for callers that ask for one.
nsIAtom* NS_NewPermanentAtom(const char* aUTF8String);
nsIAtom* NS_NewPermanentAtom(const nsAString& aUTF16String);
// For nsCOMPtr<nsIAtom> a = do_GetAtom("x").
already_AddRefed<nsIAtom> do_GetAtom(const char* aUTF8String);
already_AddRefed<nsIAtom> do_GetAtom(const nsAString& aUTF16String);
// Number of distinct atoms made so far (for tests and diagnostics).
uint32_t NS_GetNumberOfAtoms();
