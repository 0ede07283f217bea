#include "nsNewsDownloadDialogArgs.h"

#include "nsMemory.h"

NS_IMPL_ISUPPORTS(nsNewsDownloadDialogArgs, nsINewsDownloadDialogArgs)

NS_IMETHODIMP nsNewsDownloadDialogArgs::GetGroupName(nsAString& aName) {
  aName = mGroupName;
  return NS_OK;
}
NS_IMETHODIMP nsNewsDownloadDialogArgs::SetGroupName(const nsAString& aName) {
  mGroupName = aName;
  return NS_OK;
}
NS_IMETHODIMP nsNewsDownloadDialogArgs::GetArticleCount(int32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = mArticleCount;
  return NS_OK;
}
NS_IMETHODIMP nsNewsDownloadDialogArgs::SetArticleCount(int32_t aCount) {
  mArticleCount = aCount;
  return NS_OK;
}
NS_IMETHODIMP nsNewsDownloadDialogArgs::GetServerKey(char** aKey) {
  NS_ENSURE_ARG_POINTER(aKey);
  *aKey = NS_strdup(mServerKey.get());
  return *aKey ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}
NS_IMETHODIMP nsNewsDownloadDialogArgs::SetServerKey(const char* aKey) {
  NS_ENSURE_ARG_POINTER(aKey);
  mServerKey.Assign(aKey);
  return NS_OK;
}
NS_IMETHODIMP nsNewsDownloadDialogArgs::GetHitOK(PRBool* aHitOK) {
  NS_ENSURE_ARG_POINTER(aHitOK);
  *aHitOK = mHitOK;
  return NS_OK;
}
NS_IMETHODIMP nsNewsDownloadDialogArgs::SetHitOK(PRBool aHitOK) {
  mHitOK = aHitOK;
  return NS_OK;
}
NS_IMETHODIMP nsNewsDownloadDialogArgs::GetDownloadAll(PRBool* aDownloadAll) {
  NS_ENSURE_ARG_POINTER(aDownloadAll);
  *aDownloadAll = mDownloadAll;
  return NS_OK;
}
NS_IMETHODIMP nsNewsDownloadDialogArgs::SetDownloadAll(PRBool aDownloadAll) {
  mDownloadAll = aDownloadAll;
  return NS_OK;
}
