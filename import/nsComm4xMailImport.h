// The Netscape 4.x mail importer: each Berkeley mailbox of a 4.x mail
// directory, with its ".sbd" subtree, copied into a local folder.
#pragma once

#include <atomic>

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIImportMail.h"
#include "nsIImportModule.h"
#include "nsIStringBundle.h"
#include "nsISupportsArray.h"

#define NS_COMM4XMAILIMPORT_CID                                                    \
  {                                                                                \
    0x647ff990, 0x2bdb, 0x11d6, { 0x92, 0xa0, 0x00, 0x10, 0xa4, 0xb2, 0x6c, 0xda } \
  }
#define NS_COMM4XMAILIMPORT_CONTRACTID "@zoduvid.ezu/import/import-comm4xMail;1"
#define NS_COMM4XMAILIMPL_CID                                                      \
  {                                                                                \
    0x7792e9e0, 0x412a, 0x11d6, { 0x92, 0xbf, 0x00, 0x10, 0xa4, 0xb2, 0x6c, 0xda } \
  }
#define NS_COMM4XMAILIMPL_CONTRACTID "@zoduvid.ezu/import/import-comm4xMailImpl;1"
#define NS_COMM4XPROFILE_CID                                                       \
  {                                                                                \
    0xc66c1060, 0x2bdc, 0x11d6, { 0x92, 0xa0, 0x00, 0x10, 0xa4, 0xb2, 0x6c, 0xda } \
  }
#define NS_COMM4XPROFILE_CONTRACTID "@zoduvid.ezu/comm4xProfile;1"
#define COMM4X_MSGS_URL "chrome://messenger/locale/comm4xMailImportMsgs.properties"

class nsComm4xMailImport final : public nsIImportModule {
 public:
  NS_DECL_ISUPPORTS
  nsComm4xMailImport();
  NS_IMETHOD GetName(PRUnichar** aName) override;
  NS_IMETHOD GetDescription(PRUnichar** aDescription) override;
  NS_IMETHOD GetSupports(char** aSupports) override;
  NS_IMETHOD GetSupportsUpgrade(PRBool* aUpgrade) override;
  NS_IMETHOD GetImportInterface(const char* aImportType, nsISupports** aInterface) override;

 private:
  ~nsComm4xMailImport();
  nsCOMPtr<nsIStringBundle> mBundle;
};

// Turns a 4.x mail directory into mailbox descriptors, each folder followed
// directly by its subtree.
class nsComm4xMailboxFinder {
 public:
  // Deeper trees than this are not followed (a link loop cannot make one:
  // links are never followed).
  static constexpr uint32_t kMaxDepth = 64;
  nsresult FindMailboxes(nsIFile* aRoot, nsISupportsArray** aResult);
  static bool IsMailboxName(const nsCString& aLeaf);

 private:
  nsresult ScanDirectory(const nsCString& aPath, uint32_t aDepth, nsISupportsArray* aList);
};

class ImportComm4xMailImpl final : public nsIImportMail {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  nsresult Initialize();

  NS_IMETHOD GetDefaultLocation(nsIFile** aLocation, PRBool* aFound, PRBool* aUserVerify) override;
  NS_IMETHOD FindMailboxes(nsIFile* aLocation, nsISupportsArray** aMailboxes) override;
  NS_IMETHOD ImportMailbox(nsIImportMailboxDescriptor* aSource, nsIFile* aDestination, PRUnichar** aErrorLog,
                           PRUnichar** aSuccessLog, PRBool* aFatalError) override;
  NS_IMETHOD GetImportProgress(uint64_t* aProgress) override;
  NS_IMETHOD TranslateFolderName(const nsAString& aFolderName, nsAString& aResult) override;

 private:
  ~ImportComm4xMailImpl() = default;
  void Report(int32_t aID, const nsString& aName, nsString& aText);
  nsComm4xMailboxFinder mFinder;
  nsCOMPtr<nsIStringBundle> mBundleProxy;
  std::atomic<uint64_t> mBytesDone{0};
};

#define NS_ICOMM4XPROFILE_IID NS_COMM4XPROFILE_CID
class nsIComm4xProfile : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOMM4XPROFILE_IID)
  NS_IMETHOD GetProfileList(uint32_t* aLength, PRUnichar*** aProfileNames) = 0;
  NS_IMETHOD GetMailDir(const PRUnichar* aProfileName, PRUnichar** aMailDir) = 0;
};

// Registered for callers that look for it; it knows no profiles.
class nsComm4xProfile final : public nsIComm4xProfile {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetProfileList(uint32_t* aLength, PRUnichar*** aProfileNames) override;
  NS_IMETHOD GetMailDir(const PRUnichar* aProfileName, PRUnichar** aMailDir) override;

 private:
  ~nsComm4xProfile() = default;
};
