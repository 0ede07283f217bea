// The header download of one newsgroup, fed by the NNTP protocol: which
// articles to fetch, then each XOVER line (or HEAD's header lines).
#pragma once

#include "nsISupports.h"

class nsIMsgNewsFolder;
class nsIMsgWindow;
class nsINntpUrl;

#define NS_INNTPNEWSGROUPLIST_IID {0x1f6a3c82, 0x47d9, 0x4e0b, {0x93, 0x5e, 0x2a, 0x7c, 0x0d, 0xb4, 0x61, 0x98}}
#define NS_NNTPNEWSGROUPLIST_CONTRACTID "@zoduvid.ezu/messenger/nntpnewsgrouplist;1"

class nsINNTPNewsgroupList : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INNTPNEWSGROUPLIST_IID)
  NS_IMETHOD Initialize(nsINntpUrl* aUrl, nsIMsgNewsFolder* aFolder) = 0;
  NS_IMETHOD GetRangeOfArtsToDownload(nsIMsgWindow* aWindow, int32_t aFirstServer, int32_t aLastServer,
                                      int32_t aMaxToDownload, int32_t* aFirst, int32_t* aLast, int32_t* aStatus) = 0;
  NS_IMETHOD AddToKnownArticles(int32_t aFirst, int32_t aLast) = 0;
  NS_IMETHOD InitXOVER(int32_t aFirst, int32_t aLast) = 0;
  // One XOVER line, dot-unstuffed, without its line end.
  NS_IMETHOD ProcessXOVERLINE(const char* aLine, uint32_t* aStatus) = 0;
  // A HEAD answer's text, then each header line, then ".".
  NS_IMETHOD ProcessNonXOVER(const char* aLine) = 0;
  NS_IMETHOD FinishXOVERLINE(int32_t aStatus, int32_t* aNewStatus) = 0;
  NS_IMETHOD SetGetOldMessages(PRBool aGetOld) = 0;
};
