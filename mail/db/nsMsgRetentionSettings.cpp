/*
 * Holds the retention settings of a folder and moves them to and from its folder info. ReadFrom
 * loads stored properties into this object through its own setters, and WriteTo stores the values
 * of any nsIMsgRetentionSettings. Both sides must keep the same property names and the same
 * encodings, or saved settings won't be read back.
 */
#include "nsMsgRetentionSettings.h"
#include "nsIDBFolderInfo.h"
#include "nsMsgSettingsAccessors.h"

NS_IMPL_ISUPPORTS(nsMsgRetentionSettings, nsIMsgRetentionSettings)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, UseServerDefaults, PRBool, m_useServerDefaults)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, RetainByPreference, int32_t, m_retainByPreference)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, DaysToKeepHdrs, uint32_t, m_daysToKeepHdrs)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, NumHeadersToKeep, uint32_t, m_numHeadersToKeep)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, KeepUnreadMessagesOnly, PRBool, m_keepUnreadMessagesOnly)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, CleanupBodiesByDays, PRBool, m_cleanupBodiesByDays)
TW_VALUE_ACCESSORS(nsMsgRetentionSettings, DaysToKeepBodies, uint32_t, m_daysToKeepBodies)

void nsMsgRetentionSettings::ReadFrom(nsIDBFolderInfo* aInfo) {
  // The starting values repeat the defaults passed below, so they also hold if a getter fails
  // without writing its result.
  uint32_t retainBy = 1, daysToKeepHdrs = 0, numHdrsToKeep = 0, daysToKeepBodies = 0, keepUnreadOnly = 0;
  PRBool useServerDefaults = true, cleanupBodies = false;
  aInfo->GetUint32Property("retainBy", 1, &retainBy);
  aInfo->GetUint32Property("daysToKeepHdrs", 0, &daysToKeepHdrs);
  aInfo->GetUint32Property("numHdrsToKeep", 0, &numHdrsToKeep);
  aInfo->GetUint32Property("daysToKeepBodies", 0, &daysToKeepBodies);
  aInfo->GetUint32Property("keepUnreadOnly", 0, &keepUnreadOnly);
  aInfo->GetBooleanProperty("useServerDefaults", true, &useServerDefaults);
  aInfo->GetBooleanProperty("cleanupBodies", false, &cleanupBodies);
  // The preference is signed here but stored unsigned; the casts in both directions bring the same
  // value back.
  SetRetainByPreference(int32_t(retainBy));
  SetDaysToKeepHdrs(daysToKeepHdrs);
  SetNumHeadersToKeep(numHdrsToKeep);
  SetDaysToKeepBodies(daysToKeepBodies);
  // This flag is kept as a number, not a boolean property, and only 1 counts as true: a stored 2
  // would read as false.
  SetKeepUnreadMessagesOnly(keepUnreadOnly == 1);
  SetUseServerDefaults(useServerDefaults);
  SetCleanupBodiesByDays(cleanupBodies);
}

// Takes its values from aSettings, through the interface alone, and not from this object's
// members.
nsresult nsMsgRetentionSettings::WriteTo(nsIMsgRetentionSettings* aSettings, nsIDBFolderInfo* aInfo) {
  nsresult rv;
  int32_t retainBy;
  uint32_t daysToKeepHdrs, numHdrsToKeep, daysToKeepBodies;
  PRBool keepUnreadOnly, useServerDefaults, cleanupBodies;
  // Each value is read before it is stored, and the first failing getter ends the call. Earlier
  // properties stay written: if GetDaysToKeepBodies fails, the first three have already been
  // changed.
  if (NS_FAILED(rv = aSettings->GetRetainByPreference(&retainBy))) return rv;
  aInfo->SetUint32Property("retainBy", uint32_t(retainBy));
  if (NS_FAILED(rv = aSettings->GetDaysToKeepHdrs(&daysToKeepHdrs))) return rv;
  aInfo->SetUint32Property("daysToKeepHdrs", daysToKeepHdrs);
  if (NS_FAILED(rv = aSettings->GetNumHeadersToKeep(&numHdrsToKeep))) return rv;
  aInfo->SetUint32Property("numHdrsToKeep", numHdrsToKeep);
  if (NS_FAILED(rv = aSettings->GetDaysToKeepBodies(&daysToKeepBodies))) return rv;
  aInfo->SetUint32Property("daysToKeepBodies", daysToKeepBodies);
  if (NS_FAILED(rv = aSettings->GetKeepUnreadMessagesOnly(&keepUnreadOnly))) return rv;
  aInfo->SetUint32Property("keepUnreadOnly", keepUnreadOnly ? 1 : 0);
  if (NS_FAILED(rv = aSettings->GetCleanupBodiesByDays(&cleanupBodies))) return rv;
  aInfo->SetBooleanProperty("cleanupBodies", cleanupBodies);
  if (NS_FAILED(rv = aSettings->GetUseServerDefaults(&useServerDefaults))) return rv;
  aInfo->SetBooleanProperty("useServerDefaults", useServerDefaults);
  return NS_OK;
}
