// The value objects handed through GetComplexValue/SetComplexValue.
#pragma once
#include "nsIPrefLocalizedString.h"
#include "nsIRelativeFilePref.h"
#include "nsStringAPI.h"

// Pairs a file with the directory key it is to be stored relative to. The two are set separately
// and neither is checked against the other.
class nsRelativeFilePref final : public nsIRelativeFilePref {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetFile(nsILocalFile** aFile) override;
  NS_IMETHOD SetFile(nsILocalFile* aFile) override;
  NS_IMETHOD GetRelativeToKey(nsACString& aKey) override;
  NS_IMETHOD SetRelativeToKey(const nsACString& aKey) override;

 private:
  // Private, so the object can't live on the stack or be deleted directly; it goes when its last
  // reference is released.
  ~nsRelativeFilePref() override = default;
  // Null until SetFile is called; GetFile allows for that.
  nsCOMPtr<nsILocalFile> mFile;
  nsCString mKey;
};

// Owns its text, so GetData can hand out a fresh copy on each call.
class nsPrefLocalizedString final : public nsIPrefLocalizedString {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetData(PRUnichar** aData) override;
  NS_IMETHOD SetData(const PRUnichar* aData) override;
  NS_IMETHOD SetDataWithLength(PRUint32 aLength, const PRUnichar* aData) override;
  NS_IMETHOD ToString(PRUnichar** aResult) override;

 private:
  ~nsPrefLocalizedString() override = default;
  nsString mData;
};
