#include "nsMsgRetentionSettings.h"
#include "nsMsgSettingsAccessors.h"

NS_IMPL_ISUPPORTS(nsMsgRetentionSettings, nsIMsgRetentionSettings)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, UseServerDefaults, PRBool, m_useServerDefaults)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, RetainByPreference, int32_t, m_retainByPreference)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, DaysToKeepHdrs, uint32_t, m_daysToKeepHdrs)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, NumHeadersToKeep, uint32_t, m_numHeadersToKeep)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, KeepUnreadMessagesOnly, PRBool, m_keepUnreadMessagesOnly)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, CleanupBodiesByDays, PRBool, m_cleanupBodiesByDays)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, DaysToKeepBodies, uint32_t, m_daysToKeepBodies)
