// The values between the header download and its dialog.
#pragma once

#include "nsINewsDownloadDialogArgs.h"

#define NS_NEWSDOWNLOADDIALOGARGS_CID {0x9f2a4c17, 0x3e8b, 0x4d05, {0xb6, 0x71, 0x0d, 0x5c, 0x92, 0xe4, 0x38, 0xa1}}

class nsNewsDownloadDialogArgs final : public nsINewsDownloadDialogArgs {
 public:
  NS_DECL_ISUPPORTS
  nsNewsDownloadDialogArgs() = default;
  NS_IMETHOD GetGroupName(nsAString& aName) override;
  NS_IMETHOD SetGroupName(const nsAString& aName) override;
  NS_IMETHOD GetArticleCount(int32_t* aCount) override;
  NS_IMETHOD SetArticleCount(int32_t aCount) override;
  NS_IMETHOD GetServerKey(char** aKey) override;
  NS_IMETHOD SetServerKey(const char* aKey) override;
  NS_IMETHOD GetHitOK(PRBool* aHitOK) override;
  NS_IMETHOD SetHitOK(PRBool aHitOK) override;
  NS_IMETHOD GetDownloadAll(PRBool* aDownloadAll) override;
  NS_IMETHOD SetDownloadAll(PRBool aDownloadAll) override;

 private:
  ~nsNewsDownloadDialogArgs() = default;
  nsString mGroupName;
  int32_t mArticleCount = 0;
  nsCString mServerKey;
  PRBool mHitOK = PR_FALSE;
  PRBool mDownloadAll = PR_FALSE;
};
