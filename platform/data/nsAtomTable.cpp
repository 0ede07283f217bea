// The process-wide atom table. Atoms are made under a lock and kept until
// the process ends, so a pointer handed out stays valid on every thread.
#include <mutex>
#include <unordered_map>
#include "nsIAtom.h"

namespace {

class nsAtomImpl final : public nsIAtom {
 public:
  explicit nsAtomImpl(const nsACString& aText) : mText(aText) {}

  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aResult) override {
    return tw::QueryInterfaceList<nsAtomImpl, nsIAtom>(this, aIID, aResult);
  }
  // Atoms are permanent: counting is kept for the contract only.
  NS_IMETHOD_(nsrefcnt) AddRef() override { return 2; }
  NS_IMETHOD_(nsrefcnt) Release() override { return 1; }

  NS_IMETHOD ToString(nsAString& aResult) override {
    aResult.clear();
    AppendUTF8toUTF16(mText, aResult);
    return NS_OK;
  }
  NS_IMETHOD ToUTF8String(nsACString& aResult) override {
    aResult.Assign(mText);
    return NS_OK;
  }
  NS_IMETHOD GetUTF8String(const char** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = mText.get();
    return NS_OK;
  }
  NS_IMETHOD Equals(const nsAString& aString, PRBool* aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = NS_ConvertUTF16toUTF8(aString).Equals(mText);
    return NS_OK;
  }
  NS_IMETHOD EqualsUTF8(const nsACString& aString, PRBool* aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = aString.Equals(mText);
    return NS_OK;
  }
  const nsCString& UTF8() const override { return mText; }

 private:
  const nsCString mText;
};

struct AtomTable {
  std::mutex mLock;  // Protects mAtoms.
  std::unordered_map<std::string, nsAtomImpl*> mAtoms;
};

// Never destroyed: atoms may be released from static destructors of
// other parts after this file's statics would have gone.
AtomTable& Table() {
  static AtomTable* sTable = new AtomTable();
  return *sTable;
}

nsIAtom* Lookup(const nsACString& aText) {
  AtomTable& table = Table();
  std::lock_guard<std::mutex> guard(table.mLock);
  auto it = table.mAtoms.find(aText);
  if (it != table.mAtoms.end()) return it->second;
  nsAtomImpl* atom = new nsAtomImpl(aText);
  table.mAtoms.emplace(aText, atom);
  return atom;
}

}  // namespace

nsIAtom* NS_NewAtom(const char* aUTF8String) { return Lookup(nsCString(aUTF8String ? aUTF8String : "")); }
nsIAtom* NS_NewAtom(const nsACString& aUTF8String) { return Lookup(aUTF8String); }
nsIAtom* NS_NewAtom(const PRUnichar* aUTF16String) {
  return Lookup(aUTF16String ? NS_ConvertUTF16toUTF8(aUTF16String) : nsCString());
}
nsIAtom* NS_NewAtom(const nsAString& aUTF16String) { return Lookup(NS_ConvertUTF16toUTF8(aUTF16String)); }
nsIAtom* NS_NewPermanentAtom(const char* aUTF8String) { return NS_NewAtom(aUTF8String); }
nsIAtom* NS_NewPermanentAtom(const nsAString& aUTF16String) { return NS_NewAtom(aUTF16String); }
already_AddRefed<nsIAtom> do_GetAtom(const char* aUTF8String) {
  return already_AddRefed<nsIAtom>(NS_NewAtom(aUTF8String));
}
already_AddRefed<nsIAtom> do_GetAtom(const nsAString& aUTF16String) {
  return already_AddRefed<nsIAtom>(NS_NewAtom(aUTF16String));
}
uint32_t NS_GetNumberOfAtoms() {
  AtomTable& table = Table();
  std::lock_guard<std::mutex> guard(table.mLock);
  return uint32_t(table.mAtoms.size());
}
