// The error report of one send and its stage records.
#pragma once
#include "nsCOMPtr.h"
#include "nsIMsgSendReport.h"

// Holds the outcome of one stage: whether it went ahead, its error code and its text. Reference
// counted through XPCOM, so holders keep it in an nsCOMPtr and never delete it.
class nsMsgSendStageReport final : public nsIMsgSendStageReport {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetProceeded(PRBool* aValue) override;
  NS_IMETHOD SetProceeded(PRBool aValue) override;
  NS_IMETHOD GetError(nsresult* aValue) override;
  NS_IMETHOD SetError(nsresult aValue) override;
  NS_IMETHOD GetMessage(nsAString& aValue) override;
  NS_IMETHOD SetMessage(const nsAString& aValue) override;
  NS_IMETHOD Reset() override;

 private:
  // Private, so that only the last Release() destroys the object; a stack instance or a delete
  // from outside does not compile.
  ~nsMsgSendStageReport() = default;
  // Together with the two fields below, the initial values make a fresh record read as not
  // proceeded, no error and no text.
  PRBool mProceeded = PR_FALSE;
  nsresult mError = NS_OK;
  nsString mMessage;
};

class nsMsgSendErrorReport final : public nsIMsgSendErrorReport {
 public:
  nsMsgSendErrorReport();
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetDeliveryMode(PRInt32* aValue) override;
  NS_IMETHOD SetDeliveryMode(PRInt32 aValue) override;
  NS_IMETHOD GetCurrentProcess(PRInt32* aValue) override;
  NS_IMETHOD SetCurrentProcess(PRInt32 aStage) override;
  NS_IMETHOD Reset() override;
  NS_IMETHOD SetProceeded(PRInt32 aStage, PRBool aValue) override;
  NS_IMETHOD SetError(PRInt32 aStage, nsresult aCode, PRBool aOverwrite) override;
  NS_IMETHOD SetMessage(PRInt32 aStage, const nsAString& aText, PRBool aOverwrite) override;
  NS_IMETHOD GetProcessReport(PRInt32 aStage, nsIMsgSendStageReport** aResult) override;
  NS_IMETHOD DisplayReport(nsIPrompt* aPrompt, PRBool aShowErrorOnly, PRBool aDontShowReportTwice,
                           nsresult* aResult) override;

 private:
  ~nsMsgSendErrorReport() = default;
  // The record of aStage (kCurrent: the current one); null when the stage
  // is out of range (*aRv NS_ERROR_INVALID_ARG) or has no record
  // (NS_ERROR_NOT_INITIALIZED).
  nsIMsgSendStageReport* Stage(PRInt32 aStage, nsresult* aRv);

  // One slot per stage, with valid indices from 0 to kCount - 1. A slot starts out null, so a
  // stage that is in range can still lack a record.
  nsCOMPtr<nsIMsgSendStageReport> mStages[nsMsgSendStage::kCount];
  PRInt32 mDeliveryMode = 0;
  PRInt32 mCurrentProcess = 0;
  bool mAlreadyDisplayed = false;
};
