// A sending identity: every attribute is "mail.identity." + key + "." +
// name, falling back to "mail.identity.default." + name.
#pragma once

#include <cstdint>
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsILocalFile;

#define NS_IMSGIDENTITY_IID {0x7c1e9d42, 0x0b6f, 0x4e3d, {0xa5, 0x88, 0x4f, 0x21, 0xc6, 0x9e, 0x03, 0xbd}}

class nsIMsgIdentity : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGIDENTITY_IID)

  NS_IMETHOD GetKey(nsACString& aKey) = 0;
  NS_IMETHOD SetKey(const nsACString& aKey) = 0;
  NS_IMETHOD GetIdentityName(nsAString& aValue) = 0;
  NS_IMETHOD SetIdentityName(const nsAString& aValue) = 0;
  NS_IMETHOD GetFullName(nsAString& aValue) = 0;
  NS_IMETHOD SetFullName(const nsAString& aValue) = 0;
  NS_IMETHOD GetEmail(nsACString& aValue) = 0;
  NS_IMETHOD SetEmail(const nsACString& aValue) = 0;
  NS_IMETHOD GetReplyTo(nsACString& aValue) = 0;
  NS_IMETHOD SetReplyTo(const nsACString& aValue) = 0;
  NS_IMETHOD GetOrganization(nsAString& aValue) = 0;
  NS_IMETHOD SetOrganization(const nsAString& aValue) = 0;
  NS_IMETHOD GetComposeHtml(PRBool* aValue) = 0;
  NS_IMETHOD SetComposeHtml(PRBool aValue) = 0;
  NS_IMETHOD GetAttachSignature(PRBool* aValue) = 0;
  NS_IMETHOD SetAttachSignature(PRBool aValue) = 0;
  NS_IMETHOD GetAttachVCard(PRBool* aValue) = 0;
  NS_IMETHOD SetAttachVCard(PRBool aValue) = 0;
  NS_IMETHOD GetAutoQuote(PRBool* aValue) = 0;
  NS_IMETHOD SetAutoQuote(PRBool aValue) = 0;
  NS_IMETHOD GetReplyOnTop(int32_t* aValue) = 0;
  NS_IMETHOD SetReplyOnTop(int32_t aValue) = 0;
  NS_IMETHOD GetSigBottom(PRBool* aValue) = 0;
  NS_IMETHOD SetSigBottom(PRBool aValue) = 0;
  NS_IMETHOD GetSignature(nsILocalFile** aValue) = 0;
  NS_IMETHOD SetSignature(nsILocalFile* aValue) = 0;
  NS_IMETHOD GetSigDate(int32_t* aValue) = 0;
  NS_IMETHOD SetSigDate(int32_t aValue) = 0;
  NS_IMETHOD GetEscapedVCard(nsACString& aValue) = 0;
  NS_IMETHOD SetEscapedVCard(const nsACString& aValue) = 0;
  NS_IMETHOD GetDoFcc(PRBool* aValue) = 0;
  NS_IMETHOD SetDoFcc(PRBool aValue) = 0;
  NS_IMETHOD GetFccFolder(nsACString& aValue) = 0;
  NS_IMETHOD SetFccFolder(const nsACString& aValue) = 0;
  NS_IMETHOD GetFccFolderPickerMode(nsACString& aValue) = 0;
  NS_IMETHOD SetFccFolderPickerMode(const nsACString& aValue) = 0;
  NS_IMETHOD GetFccReplyFollowsParent(PRBool* aValue) = 0;
  NS_IMETHOD SetFccReplyFollowsParent(PRBool aValue) = 0;
  NS_IMETHOD GetDraftsFolderPickerMode(nsACString& aValue) = 0;
  NS_IMETHOD SetDraftsFolderPickerMode(const nsACString& aValue) = 0;
  NS_IMETHOD GetTmplFolderPickerMode(nsACString& aValue) = 0;
  NS_IMETHOD SetTmplFolderPickerMode(const nsACString& aValue) = 0;
  NS_IMETHOD GetBccSelf(PRBool* aValue) = 0;
  NS_IMETHOD SetBccSelf(PRBool aValue) = 0;
  NS_IMETHOD GetBccOthers(PRBool* aValue) = 0;
  NS_IMETHOD SetBccOthers(PRBool aValue) = 0;
  NS_IMETHOD GetBccList(nsACString& aValue) = 0;
  NS_IMETHOD SetBccList(const nsACString& aValue) = 0;
  NS_IMETHOD GetDoBcc(PRBool* aValue) = 0;
  NS_IMETHOD SetDoBcc(PRBool aValue) = 0;
  NS_IMETHOD GetDoBccList(nsACString& aValue) = 0;
  NS_IMETHOD SetDoBccList(const nsACString& aValue) = 0;
  NS_IMETHOD GetDraftFolder(nsACString& aValue) = 0;
  NS_IMETHOD SetDraftFolder(const nsACString& aValue) = 0;
  NS_IMETHOD GetStationeryFolder(nsACString& aValue) = 0;
  NS_IMETHOD SetStationeryFolder(const nsACString& aValue) = 0;
  NS_IMETHOD GetShowSaveMsgDlg(PRBool* aValue) = 0;
  NS_IMETHOD SetShowSaveMsgDlg(PRBool aValue) = 0;
  NS_IMETHOD GetDirectoryServer(nsACString& aValue) = 0;
  NS_IMETHOD SetDirectoryServer(const nsACString& aValue) = 0;
  NS_IMETHOD GetOverrideGlobalPref(PRBool* aValue) = 0;
  NS_IMETHOD SetOverrideGlobalPref(PRBool aValue) = 0;
  NS_IMETHOD GetAutocompleteToMyDomain(PRBool* aValue) = 0;
  NS_IMETHOD SetAutocompleteToMyDomain(PRBool aValue) = 0;
  NS_IMETHOD GetValid(PRBool* aValue) = 0;
  NS_IMETHOD SetValid(PRBool aValue) = 0;
  NS_IMETHOD ClearAllValues() = 0;
  NS_IMETHOD GetSmtpServerKey(nsACString& aValue) = 0;
  NS_IMETHOD SetSmtpServerKey(const nsACString& aValue) = 0;
  NS_IMETHOD GetRequestReturnReceipt(PRBool* aValue) = 0;
  NS_IMETHOD GetReceiptHeaderType(int32_t* aValue) = 0;
  NS_IMETHOD GetRequestDSN(PRBool* aValue) = 0;
  NS_IMETHOD Copy(nsIMsgIdentity* aIdentity) = 0;
  NS_IMETHOD GetUnicharAttribute(const char* aName, nsAString& aValue) = 0;
  NS_IMETHOD SetUnicharAttribute(const char* aName, const nsAString& aValue) = 0;
  NS_IMETHOD GetCharAttribute(const char* aName, nsACString& aValue) = 0;
  NS_IMETHOD SetCharAttribute(const char* aName, const nsACString& aValue) = 0;
  NS_IMETHOD GetBoolAttribute(const char* aName, PRBool* aValue) = 0;
  NS_IMETHOD SetBoolAttribute(const char* aName, PRBool aValue) = 0;
  NS_IMETHOD GetIntAttribute(const char* aName, int32_t* aValue) = 0;
  NS_IMETHOD SetIntAttribute(const char* aName, int32_t aValue) = 0;
  NS_IMETHOD ToString(nsAString& aResult) = 0;
};
