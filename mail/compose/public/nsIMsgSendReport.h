// The error report every send owns: per stage whether it was reached, its
// first error and its first message, and the dialog shown when the send
// fails ("@zoduvid.ezu/messengercompose/sendreport;1"). Not thread-safe.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMSGSENDSTAGEREPORT_IID {0x2247c280, 0x7f7f, 0x11d5, {0x9d, 0xaa, 0x99, 0x4d, 0x49, 0x41, 0x4e, 0x7c}}
#define NS_IMSGSENDERRORREPORT_IID {0x2247c281, 0x7f7f, 0x11d5, {0x9d, 0xaa, 0x99, 0x4d, 0x49, 0x41, 0x4e, 0x7c}}
#define NS_MSGSENDREPORT_CID {0x2247c282, 0x7f7f, 0x11d5, {0x9d, 0xaa, 0x99, 0x4d, 0x49, 0x41, 0x4e, 0x7c}}
#define NS_MSGSENDREPORT_CONTRACTID "@zoduvid.ezu/messengercompose/sendreport;1"

class nsIPrompt;

// Stages of a send; kCurrent in an argument means the current one.
namespace nsMsgSendStage {
enum : PRInt32 { kCurrent = -1, kBuildMessage = 0, kPostNews = 1, kSendMail = 2, kCopyToFcc = 3, kCopyToFcc2 = 4 };
inline constexpr PRInt32 kCount = 5;
}  // namespace nsMsgSendStage

class nsIMsgSendStageReport : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSENDSTAGEREPORT_IID)
  NS_IMETHOD GetProceeded(PRBool* aValue) = 0;
  NS_IMETHOD SetProceeded(PRBool aValue) = 0;
  NS_IMETHOD GetError(nsresult* aValue) = 0;
  NS_IMETHOD SetError(nsresult aValue) = 0;
  NS_IMETHOD GetMessage(nsAString& aValue) = 0;
  NS_IMETHOD SetMessage(const nsAString& aValue) = 0;
  NS_IMETHOD Reset() = 0;
};

class nsIMsgSendErrorReport : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSENDERRORREPORT_IID)
  NS_IMETHOD GetDeliveryMode(PRInt32* aValue) = 0;
  NS_IMETHOD SetDeliveryMode(PRInt32 aValue) = 0;
  NS_IMETHOD GetCurrentProcess(PRInt32* aValue) = 0;
  // Makes the stage current and marks it reached.
  NS_IMETHOD SetCurrentProcess(PRInt32 aStage) = 0;
  NS_IMETHOD Reset() = 0;
  NS_IMETHOD SetProceeded(PRInt32 aStage, PRBool aValue) = 0;
  // Without aOverwrite the first non-zero error / non-empty message stays.
  NS_IMETHOD SetError(PRInt32 aStage, nsresult aCode, PRBool aOverwrite) = 0;
  NS_IMETHOD SetMessage(PRInt32 aStage, const nsAString& aText, PRBool aOverwrite) = 0;
  NS_IMETHOD GetProcessReport(PRInt32 aStage, nsIMsgSendStageReport** aResult) = 0;
  // Shows the failure of the current stage. *aResult is its error, or NS_OK
  // when the user chose not to go back to the compose window.
  NS_IMETHOD DisplayReport(nsIPrompt* aPrompt, PRBool aShowErrorOnly, PRBool aDontShowReportTwice,
                           nsresult* aResult) = 0;
};
