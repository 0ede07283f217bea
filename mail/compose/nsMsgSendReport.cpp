#include "nsMsgSendReport.h"

#include "nsIPrompt.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"
#include "nsMsgCompUtils.h"
#include "nsMsgPrompts.h"
#include "nsServiceManagerUtils.h"
#include "nsSmtpErrors.h"

namespace {

// Keys of composeMsgs.properties.
enum : int32_t {
  kSendFailed = 12520,
  kFailedCopyOperation = 12532,
  kSendingMessageTitle = 12556,
  kQueueingMessageTitle = 12557,
  kSaveDraftTitle = 12558,
  kSaveTemplateTitle = 12559,
  kSendFailedButNntpOk = 12560,
  kReturnToComposeWindow = 12561,
  kGenericFailure = 12562,
  kUnableToSaveTemplate = 12502,
  kUnableToSaveDraft = 12503,
  kCouldNotQueue = 12525,
};

constexpr nsresult kBindingAborted = nsresult(0x804B0002u);
constexpr nsresult kNoTemplatesFolder = nsresult(0x805530D6u);
constexpr nsresult kNoDraftsFolder = nsresult(0x805530D7u);
constexpr nsresult kNoUnsentFolder = nsresult(0x805530EDu);

nsString Text(nsIStringBundle*, int32_t aKey) {
  nsString text;
  nsMsgBuildMessageByID(aKey, text);
  return text;
}

}  // namespace

// ---- stage report ----

NS_IMPL_ISUPPORTS(nsMsgSendStageReport, nsIMsgSendStageReport)

NS_IMETHODIMP nsMsgSendStageReport::GetProceeded(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mProceeded;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSendStageReport::SetProceeded(PRBool aValue) {
  mProceeded = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSendStageReport::GetError(nsresult* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mError;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSendStageReport::SetError(nsresult aValue) {
  mError = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSendStageReport::GetMessage(nsAString& aValue) {
  aValue = mMessage;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSendStageReport::SetMessage(const nsAString& aValue) {
  mMessage = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSendStageReport::Reset() {
  mProceeded = PR_FALSE;
  mError = NS_OK;
  mMessage.Truncate();
  return NS_OK;
}

// ---- error report ----

NS_IMPL_ISUPPORTS(nsMsgSendErrorReport, nsIMsgSendErrorReport)

nsMsgSendErrorReport::nsMsgSendErrorReport() {
  for (auto& stage : mStages) stage = new nsMsgSendStageReport();
}

nsIMsgSendStageReport* nsMsgSendErrorReport::Stage(PRInt32 aStage, nsresult* aRv) {
  if (aStage == nsMsgSendStage::kCurrent) aStage = mCurrentProcess;
  if (aStage < 0 || aStage >= nsMsgSendStage::kCount) {
    *aRv = NS_ERROR_INVALID_ARG;
    return nullptr;
  }
  *aRv = mStages[aStage] ? NS_OK : NS_ERROR_NOT_INITIALIZED;
  return mStages[aStage];
}

NS_IMETHODIMP nsMsgSendErrorReport::GetDeliveryMode(PRInt32* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mDeliveryMode;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSendErrorReport::SetDeliveryMode(PRInt32 aValue) {
  mDeliveryMode = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSendErrorReport::GetCurrentProcess(PRInt32* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mCurrentProcess;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSendErrorReport::SetCurrentProcess(PRInt32 aStage) {
  if (aStage < 0 || aStage >= nsMsgSendStage::kCount) return NS_ERROR_INVALID_ARG;
  mCurrentProcess = aStage;
  if (mStages[aStage]) mStages[aStage]->SetProceeded(PR_TRUE);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSendErrorReport::Reset() {
  for (auto& stage : mStages)
    if (stage) stage->Reset();
  mCurrentProcess = 0;
  mDeliveryMode = 0;
  mAlreadyDisplayed = false;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSendErrorReport::SetProceeded(PRInt32 aStage, PRBool aValue) {
  nsresult rv;
  nsIMsgSendStageReport* stage = Stage(aStage, &rv);
  return stage ? stage->SetProceeded(aValue) : rv;
}

NS_IMETHODIMP nsMsgSendErrorReport::SetError(PRInt32 aStage, nsresult aCode, PRBool aOverwrite) {
  nsresult rv;
  nsIMsgSendStageReport* stage = Stage(aStage, &rv);
  if (!stage) return rv;
  nsresult current = NS_OK;
  stage->GetError(&current);
  if (!aOverwrite && current != NS_OK) return NS_OK;
  return stage->SetError(aCode);
}

NS_IMETHODIMP nsMsgSendErrorReport::SetMessage(PRInt32 aStage, const nsAString& aText, PRBool aOverwrite) {
  nsresult rv;
  nsIMsgSendStageReport* stage = Stage(aStage, &rv);
  if (!stage) return rv;
  nsString current;
  stage->GetMessage(current);
  if (!aOverwrite && !current.IsEmpty()) return NS_OK;
  return stage->SetMessage(aText);
}

NS_IMETHODIMP nsMsgSendErrorReport::GetProcessReport(PRInt32 aStage, nsIMsgSendStageReport** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsIMsgSendStageReport* stage = Stage(aStage, &rv);
  if (!stage) return rv;
  NS_ADDREF(*aResult = stage);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSendErrorReport::DisplayReport(nsIPrompt* aPrompt, PRBool aShowErrorOnly,
                                                  PRBool aDontShowReportTwice, nsresult* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsIMsgSendStageReport* stage = mStages[mCurrentProcess];
  nsresult error = NS_OK;
  if (stage) stage->GetError(&error);
  *aResult = error;
  if (aDontShowReportTwice && mAlreadyDisplayed) return NS_OK;
  if (aShowErrorOnly && NS_SUCCEEDED(error)) return NS_OK;

  nsString message;
  if (stage) stage->GetMessage(message);
  nsCOMPtr<nsIStringBundleService> sbs = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (!sbs || NS_FAILED(sbs->CreateBundle(NS_MSG_COMPOSE_STRINGS_URL, getter_AddRefs(bundle))) || !bundle) {
    mAlreadyDisplayed = true;
    return NS_OK;
  }

  if (NS_FAILED(error)) {
    if (message.IsEmpty() && error != kBindingAborted && error != kNoTemplatesFolder && error != kNoDraftsFolder &&
        error != kNoUnsentFolder)
      SmtpFormatError(error, nsCString(), nsCString(), message);

    if (mDeliveryMode == nsMsgDeliverMode::kDeliverNow || mDeliveryMode == nsMsgDeliverMode::kSendUnsent) {
      if (error == NS_ERROR_BUT_DONT_SHOW_ALERT) return NS_OK;
      nsString title = Text(bundle, kSendingMessageTitle);
      int32_t prefixKey = kSendFailed;
      bool askToGoBack = false;
      if (mCurrentProcess == nsMsgSendStage::kCopyToFcc || mCurrentProcess == nsMsgSendStage::kCopyToFcc2) {
        prefixKey = kFailedCopyOperation;
        askToGoBack = mDeliveryMode == nsMsgDeliverMode::kDeliverNow;
      } else if (mCurrentProcess == nsMsgSendStage::kSendMail) {
        PRBool newsDone = PR_FALSE;
        if (mStages[nsMsgSendStage::kPostNews]) mStages[nsMsgSendStage::kPostNews]->GetProceeded(&newsDone);
        if (newsDone) prefixKey = kSendFailedButNntpOk;
      }
      nsString prefix = Text(bundle, prefixKey);
      if (!askToGoBack && message.IsEmpty()) message = Text(bundle, kGenericFailure);
      nsString text = prefix;
      if (!message.IsEmpty() && message != prefix) {
        if (!text.IsEmpty()) text.Append(u'\n');
        text.Append(message);
      }
      if (askToGoBack) {
        if (text.IsEmpty()) text.Append(u'\n');
        text.Append(Text(bundle, kReturnToComposeWindow));
        PRBool goBack = PR_TRUE;
        // Not going back: the message did go out, the copy is given up.
        if (NS_SUCCEEDED(nsMsgAskBooleanQuestionByString(aPrompt, text.get(), &goBack, title.get())) && !goBack)
          *aResult = NS_OK;
      } else {
        nsMsgDisplayMessageByString(aPrompt, text.get(), title.get());
      }
    } else {
      int32_t titleKey = kSendingMessageTitle, prefixKey = kSendFailed;
      switch (mDeliveryMode) {
        case nsMsgDeliverMode::kQueueForLater:
          titleKey = kQueueingMessageTitle;
          prefixKey = kCouldNotQueue;
          break;
        case nsMsgDeliverMode::kSaveAsDraft:
        case nsMsgDeliverMode::kAutoSaveAsDraft:
          titleKey = kSaveDraftTitle;
          prefixKey = kUnableToSaveDraft;
          break;
        case nsMsgDeliverMode::kSaveAsTemplate:
          titleKey = kSaveTemplateTitle;
          prefixKey = kUnableToSaveTemplate;
          break;
        default:
          break;
      }
      if (message.IsEmpty()) message = Text(bundle, kGenericFailure);
      nsString text = Text(bundle, prefixKey);
      if (!text.IsEmpty()) text.Append(u'\n');
      text.Append(message);
      nsString title = Text(bundle, titleKey);
      nsMsgDisplayMessageByString(aPrompt, text.get(), title.get());
    }
    mAlreadyDisplayed = true;
  }
  return NS_OK;
}
