/*
 * Keeps the download choices of one folder in memory and moves them to and from its folder info as
 * named properties. The accessors touch only the members, so a change reaches the folder info when
 * WriteTo is called. ReadFrom and WriteTo must agree on the property names, or a saved choice
 * would read back as its default.
 */
#include "nsMsgDownloadSettings.h"
#include "nsIDBFolderInfo.h"
#include "nsMsgSettingsAccessors.h"

NS_IMPL_ISUPPORTS(nsMsgDownloadSettings, nsIMsgDownloadSettings)
TW_VALUE_ACCESSORS(nsMsgDownloadSettings, UseServerDefaults, PRBool, m_useServerDefaults)
TW_VALUE_ACCESSORS(nsMsgDownloadSettings, DownloadByDate, PRBool, m_downloadByDate)
TW_VALUE_ACCESSORS(nsMsgDownloadSettings, DownloadUnreadOnly, PRBool, m_downloadUnreadOnly)
TW_VALUE_ACCESSORS(nsMsgDownloadSettings, AgeLimitOfMsgsToDownload, uint32_t, m_ageLimitOfMsgsToDownload)

void nsMsgDownloadSettings::ReadFrom(nsIDBFolderInfo* aInfo) {
  // Same defaults as passed below, so a getter that fails without writing still leaves a defined
  // value. A fresh object says false for useServerDefaults until this runs.
  PRBool useServerDefaults = true, downloadByDate = false, downloadUnreadOnly = false;
  uint32_t ageLimit = 0;
  aInfo->GetBooleanProperty("useServerDefaults", true, &useServerDefaults);
  aInfo->GetBooleanProperty("downloadByDate", false, &downloadByDate);
  aInfo->GetBooleanProperty("downloadUnreadOnly", false, &downloadUnreadOnly);
  aInfo->GetUint32Property("ageLimit", 0, &ageLimit);
  SetUseServerDefaults(useServerDefaults);
  SetDownloadByDate(downloadByDate);
  SetDownloadUnreadOnly(downloadUnreadOnly);
  SetAgeLimitOfMsgsToDownload(ageLimit);
}

// Static and reading through the interface, so any nsIMsgDownloadSettings implementation can be
// saved.
void nsMsgDownloadSettings::WriteTo(nsIMsgDownloadSettings* aSettings, nsIDBFolderInfo* aInfo) {
  PRBool useServerDefaults = false, downloadByDate = false, downloadUnreadOnly = false;
  uint32_t ageLimit = 0;
  aSettings->GetUseServerDefaults(&useServerDefaults);
  aSettings->GetDownloadByDate(&downloadByDate);
  aSettings->GetDownloadUnreadOnly(&downloadUnreadOnly);
  aSettings->GetAgeLimitOfMsgsToDownload(&ageLimit);
  aInfo->SetBooleanProperty("useServerDefaults", useServerDefaults);
  aInfo->SetBooleanProperty("downloadByDate", downloadByDate);
  aInfo->SetBooleanProperty("downloadUnreadOnly", downloadUnreadOnly);
  aInfo->SetUint32Property("ageLimit", ageLimit);
}
