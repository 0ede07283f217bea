// The variant behind "@zoduvid.ezu/variant;1".
#pragma once
#include "nsIVariant.h"

// Holds one value as a type tag plus a few typed fields, and converts it when a getter asks for
// another type. The tag decides which field counts: BOOL, INT32 and INT64 share the signed field,
// so only the tag tells true from 1. A setter has to change tag and field together, or a later
// getter reads the wrong field.
class nsVariant final : public nsIWritableVariant {
 public:
  NS_DECL_ISUPPORTS
  nsVariant();

  NS_IMETHOD GetDataType(uint16_t* aType) override;
  NS_IMETHOD GetAsInt32(int32_t* aResult) override;
  NS_IMETHOD GetAsUint32(uint32_t* aResult) override;
  NS_IMETHOD GetAsInt64(int64_t* aResult) override;
  NS_IMETHOD GetAsUint64(uint64_t* aResult) override;
  NS_IMETHOD GetAsBool(PRBool* aResult) override;
  NS_IMETHOD GetAsDouble(double* aResult) override;
  NS_IMETHOD GetAsAString(nsAString& aResult) override;
  NS_IMETHOD GetAsACString(nsACString& aResult) override;
  NS_IMETHOD GetAsAUTF8String(nsACString& aResult) override;
  NS_IMETHOD GetAsString(char** aResult) override;
  NS_IMETHOD GetAsWString(PRUnichar** aResult) override;
  NS_IMETHOD GetAsISupports(nsISupports** aResult) override;
  NS_IMETHOD GetAsInterface(nsIID** aIID, void** aResult) override;

  NS_IMETHOD GetWritable(PRBool* aResult) override;
  NS_IMETHOD SetWritable(PRBool aWritable) override;
  NS_IMETHOD SetAsInt32(int32_t aValue) override;
  NS_IMETHOD SetAsUint32(uint32_t aValue) override;
  NS_IMETHOD SetAsInt64(int64_t aValue) override;
  NS_IMETHOD SetAsUint64(uint64_t aValue) override;
  NS_IMETHOD SetAsBool(PRBool aValue) override;
  NS_IMETHOD SetAsDouble(double aValue) override;
  NS_IMETHOD SetAsAString(const nsAString& aValue) override;
  NS_IMETHOD SetAsACString(const nsACString& aValue) override;
  NS_IMETHOD SetAsAUTF8String(const nsACString& aValue) override;
  NS_IMETHOD SetAsString(const char* aValue) override;
  NS_IMETHOD SetAsWString(const PRUnichar* aValue) override;
  NS_IMETHOD SetAsISupports(nsISupports* aValue) override;
  // aValue is untyped, so the compiler cannot check that it points to the interface aIID names.
  NS_IMETHOD SetAsInterface(REFNSIID aIID, void* aValue) override;
  NS_IMETHOD SetAsVoid() override;
  NS_IMETHOD SetAsEmpty() override;
  NS_IMETHOD SetFromVariant(nsIVariant* aValue) override;

 private:
  // Private, so a variant can be neither a stack object nor deleted by its holders; it lives on
  // the heap until its last Release.
  ~nsVariant() override = default;
  // The value as one of three numeric kinds, for conversions.
  enum class NumKind { kNone, kSigned, kUnsigned, kDouble };
  // The returned kind tells which of the three outputs to read. No single type could carry them
  // all: -1 needs the signed one, 18446744073709551615 the unsigned one and 0.5 the double.
  NumKind ReadNumber(int64_t& aSigned, uint64_t& aUnsigned, double& aDouble, nsresult& aRv) const;
  nsresult ToText(nsAString& aResult) const;
  nsresult Reset(uint16_t aType);

  uint16_t mType;
  bool mWritable;
  int64_t mInt;     // INT32, INT64, BOOL
  uint64_t mUint;   // UINT32, UINT64
  double mDouble;   // DOUBLE
  nsString mWide;   // ASTRING, WCHAR_STR
  nsCString mNarrow;  // CSTRING, CHAR_STR (Latin-1), UTF8STRING
  // A strong reference: an object that in turn owns this variant forms a cycle with it.
  nsCOMPtr<nsISupports> mInterface;
  nsIID mIID;
};
