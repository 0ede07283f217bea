// What the download-headers dialog is shown and answers: the group and how
// many headers wait, whether OK was pressed and whether all were chosen.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_INEWSDOWNLOADDIALOGARGS_IID {0x3c6b9e20, 0x51d4, 0x4a7f, {0x8e, 0x0b, 0x27, 0x95, 0xc1, 0x4d, 0x6a, 0xe3}}
#define NS_NEWSDOWNLOADDIALOGARGS_CONTRACTID "@zoduvid.ezu/messenger/newsdownloaddialogargs;1"

class nsINewsDownloadDialogArgs : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INEWSDOWNLOADDIALOGARGS_IID)
  NS_IMETHOD GetGroupName(nsAString& aName) = 0;
  NS_IMETHOD SetGroupName(const nsAString& aName) = 0;
  NS_IMETHOD GetArticleCount(int32_t* aCount) = 0;
  NS_IMETHOD SetArticleCount(int32_t aCount) = 0;
  NS_IMETHOD GetServerKey(char** aKey) = 0;
  NS_IMETHOD SetServerKey(const char* aKey) = 0;
  NS_IMETHOD GetHitOK(PRBool* aHitOK) = 0;
  NS_IMETHOD SetHitOK(PRBool aHitOK) = 0;
  NS_IMETHOD GetDownloadAll(PRBool* aDownloadAll) = 0;
  NS_IMETHOD SetDownloadAll(PRBool aDownloadAll) = 0;
};
