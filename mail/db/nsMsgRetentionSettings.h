// How long a folder keeps its headers and bodies.
#pragma once

#include "nsIMsgRetentionSettings.h"

// Carries one folder's retention choices as plain values between the code that edits them and the
// folder info that stores them. ReadFrom fills an object from a folder info, and WriteTo copies
// settings back into one.
class nsIDBFolderInfo;

class nsMsgRetentionSettings final : public nsIMsgRetentionSettings {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetUseServerDefaults(PRBool* aResult) override;
  NS_IMETHOD SetUseServerDefaults(PRBool aValue) override;
  NS_IMETHOD GetRetainByPreference(int32_t* aResult) override;
  NS_IMETHOD SetRetainByPreference(int32_t aValue) override;
  NS_IMETHOD GetDaysToKeepHdrs(uint32_t* aResult) override;
  NS_IMETHOD SetDaysToKeepHdrs(uint32_t aValue) override;
  NS_IMETHOD GetNumHeadersToKeep(uint32_t* aResult) override;
  NS_IMETHOD SetNumHeadersToKeep(uint32_t aValue) override;
  NS_IMETHOD GetKeepUnreadMessagesOnly(PRBool* aResult) override;
  NS_IMETHOD SetKeepUnreadMessagesOnly(PRBool aValue) override;
  NS_IMETHOD GetCleanupBodiesByDays(PRBool* aResult) override;
  NS_IMETHOD SetCleanupBodiesByDays(PRBool aValue) override;
  NS_IMETHOD GetDaysToKeepBodies(uint32_t* aResult) override;
  NS_IMETHOD SetDaysToKeepBodies(uint32_t aValue) override;

  // The settings as the folder info keeps them (defaults for absent ones).
  void ReadFrom(nsIDBFolderInfo* aInfo);
  // Static and taking the interface, so it depends on the public getters and can store settings
  // held by another implementation.
  static nsresult WriteTo(nsIMsgRetentionSettings* aSettings, nsIDBFolderInfo* aInfo);

 private:
  // Private because the object is reference counted: Release destroys it, so it can't live on the
  // stack.
  ~nsMsgRetentionSettings() = default;
  // A new object holds zeros and false until ReadFrom or a setter runs.
  int32_t m_retainByPreference = 0;
  uint32_t m_daysToKeepHdrs = 0;
  uint32_t m_numHeadersToKeep = 0;
  uint32_t m_daysToKeepBodies = 0;
  PRBool m_keepUnreadMessagesOnly = false;
  PRBool m_useServerDefaults = false;
  PRBool m_cleanupBodiesByDays = false;
};
