// The mailbox and address-book descriptors importers fill in.
#pragma once

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIImportDescriptors.h"

class nsImportMailboxDescriptor final : public nsIImportMailboxDescriptor {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  // Creates the descriptor's own file object.
  nsresult Init();

  NS_IMETHOD GetIdentifier(uint32_t* aId) override;
  NS_IMETHOD SetIdentifier(uint32_t aId) override;
  NS_IMETHOD GetDepth(uint32_t* aDepth) override;
  NS_IMETHOD SetDepth(uint32_t aDepth) override;
  NS_IMETHOD GetSize(uint64_t* aSize) override;
  NS_IMETHOD SetSize(uint64_t aSize) override;
  NS_IMETHOD GetDisplayName(PRUnichar** aName) override;
  NS_IMETHOD SetDisplayName(const PRUnichar* aName) override;
  NS_IMETHOD GetImport(PRBool* aImport) override;
  NS_IMETHOD SetImport(PRBool aImport) override;
  NS_IMETHOD GetFile(nsIFile** aFile) override;

 private:
  ~nsImportMailboxDescriptor() = default;
  uint32_t mId = 0;
  uint32_t mDepth = 0;
  uint64_t mSize = 0;
  nsString mDisplayName;
  PRBool mImport = PR_TRUE;
  nsCOMPtr<nsIFile> mFile;
};

class nsImportABDescriptor final : public nsIImportABDescriptor {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS

  NS_IMETHOD GetIdentifier(uint32_t* aId) override;
  NS_IMETHOD SetIdentifier(uint32_t aId) override;
  NS_IMETHOD GetRef(uint32_t* aRef) override;
  NS_IMETHOD SetRef(uint32_t aRef) override;
  NS_IMETHOD GetSize(uint64_t* aSize) override;
  NS_IMETHOD SetSize(uint64_t aSize) override;
  NS_IMETHOD GetPreferredName(PRUnichar** aName) override;
  NS_IMETHOD SetPreferredName(const PRUnichar* aName) override;
  NS_IMETHOD GetFileSpec(nsIFile** aFile) override;
  NS_IMETHOD SetFileSpec(nsIFile* aFile) override;
  NS_IMETHOD GetImport(PRBool* aImport) override;
  NS_IMETHOD SetImport(PRBool aImport) override;

 private:
  ~nsImportABDescriptor() = default;
  uint32_t mId = 0;
  uint32_t mRef = 0;
  uint64_t mSize = 0;
  nsString mPreferredName;
  nsCOMPtr<nsIFile> mFile;
  PRBool mImport = PR_TRUE;
};
