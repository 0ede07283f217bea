// What the folder-properties dialog shows of an IMAP folder: its type and
// sharing, its quota, and whether the server has access lists. The IMAP
// folder fills it (FillInFolderProps).
#pragma once
#include <cstdint>
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMSGIMAPFOLDERPROPS_IID {0x4a9bb7e5, 0x0f19, 0x4c3e, {0x86, 0x2d, 0x5e, 0x07, 0x91, 0xc4, 0x3b, 0xa8}}

class nsIMsgImapFolderProps : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGIMAPFOLDERPROPS_IID)
  NS_IMETHOD SetFolderType(const nsAString& aFolderType) = 0;
  NS_IMETHOD SetFolderTypeDescription(const nsAString& aDescription) = 0;
  NS_IMETHOD SetFolderPermissions(const nsAString& aPermissions) = 0;
  NS_IMETHOD ServerDoesntSupportACL() = 0;
  NS_IMETHOD SetQuotaStatus(const nsAString& aStatus) = 0;
  NS_IMETHOD ShowQuotaData(PRBool aShowData) = 0;
  NS_IMETHOD SetQuotaData(const nsACString& aRoot, uint32_t aUsedKB, uint32_t aMaxKB) = 0;
};

NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgImapFolderProps, NS_IMSGIMAPFOLDERPROPS_IID)
