// Which messages of a folder are downloaded for offline use.
#pragma once

#include "nsIMsgRetentionSettings.h"

class nsIDBFolderInfo;

class nsMsgDownloadSettings final : public nsIMsgDownloadSettings {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetUseServerDefaults(PRBool* aResult) override;
  NS_IMETHOD SetUseServerDefaults(PRBool aValue) override;
  NS_IMETHOD GetDownloadByDate(PRBool* aResult) override;
  NS_IMETHOD SetDownloadByDate(PRBool aValue) override;
  NS_IMETHOD GetDownloadUnreadOnly(PRBool* aResult) override;
  NS_IMETHOD SetDownloadUnreadOnly(PRBool aValue) override;
  NS_IMETHOD GetAgeLimitOfMsgsToDownload(uint32_t* aResult) override;
  NS_IMETHOD SetAgeLimitOfMsgsToDownload(uint32_t aValue) override;

  // The settings as the folder info keeps them (defaults for absent ones).
  void ReadFrom(nsIDBFolderInfo* aInfo);
  static void WriteTo(nsIMsgDownloadSettings* aSettings, nsIDBFolderInfo* aInfo);

 private:
  ~nsMsgDownloadSettings() = default;
  PRBool m_useServerDefaults = false;
  PRBool m_downloadUnreadOnly = false;
  PRBool m_downloadByDate = false;
  uint32_t m_ageLimitOfMsgsToDownload = 0;
};
