#include "nsMsgDownloadSettings.h"
#include "nsMsgSettingsAccessors.h"

NS_IMPL_ISUPPORTS(nsMsgDownloadSettings, nsIMsgDownloadSettings)
TW_VALUE_ACCESSORS(nsMsgDownloadSettings, UseServerDefaults, PRBool, m_useServerDefaults)
TW_VALUE_ACCESSORS(nsMsgDownloadSettings, DownloadByDate, PRBool, m_downloadByDate)
TW_VALUE_ACCESSORS(nsMsgDownloadSettings, DownloadUnreadOnly, PRBool, m_downloadUnreadOnly)
TW_VALUE_ACCESSORS(nsMsgDownloadSettings, AgeLimitOfMsgsToDownload, uint32_t, m_ageLimitOfMsgsToDownload)
