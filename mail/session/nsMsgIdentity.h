// A sending identity over "mail.identity." + key + "." with
// "mail.identity.default." as fallback; it holds no other state.
#pragma once

#include "nsCOMPtr.h"
#include "nsIMsgIdentity.h"
#include "nsIPrefBranch.h"
#include "nsStringAPI.h"

// Identifies the implementation class for component registration, as distinct from the interface
// ID. Every component has its own value, so copying this line for another class would make the two
// collide.
#define NS_MSGIDENTITY_CID {0x5e2b90a1, 0x8d64, 0x4c1f, {0xb7, 0x3e, 0x0f, 0x92, 0x6a, 0xd1, 0x45, 0xc8}}

// The object is a typed view of preferences, not a store of its own. With the key "id1", a value
// is looked up under "mail.identity.id1." and, failing that, under "mail.identity.default.". Two
// objects with the same key therefore describe the same stored identity.
class nsMsgIdentity final : public nsIMsgIdentity {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD GetKey(nsACString& aKey) override;
  // The key is part of the preference prefix, so it has to be set before a value can belong to a
  // particular identity.
  NS_IMETHOD SetKey(const nsACString& aKey) override;
  // Display text such as names and the organization travels as nsAString, while addresses, folder
  // values and server keys travel as nsACString. The getter and setter of a pair have to stay on
  // the same string type.
  NS_IMETHOD GetIdentityName(nsAString& aValue) override;
  NS_IMETHOD SetIdentityName(const nsAString& aValue) override;
  NS_IMETHOD GetFullName(nsAString& aValue) override;
  NS_IMETHOD SetFullName(const nsAString& aValue) override;
  NS_IMETHOD GetEmail(nsACString& aValue) override;
  NS_IMETHOD SetEmail(const nsACString& aValue) override;
  NS_IMETHOD GetReplyTo(nsACString& aValue) override;
  NS_IMETHOD SetReplyTo(const nsACString& aValue) override;
  NS_IMETHOD GetOrganization(nsAString& aValue) override;
  NS_IMETHOD SetOrganization(const nsAString& aValue) override;
  NS_IMETHOD GetComposeHtml(PRBool* aValue) override;
  NS_IMETHOD SetComposeHtml(PRBool aValue) override;
  NS_IMETHOD GetAttachSignature(PRBool* aValue) override;
  NS_IMETHOD SetAttachSignature(PRBool aValue) override;
  NS_IMETHOD GetAttachVCard(PRBool* aValue) override;
  NS_IMETHOD SetAttachVCard(PRBool aValue) override;
  NS_IMETHOD GetAutoQuote(PRBool* aValue) override;
  NS_IMETHOD SetAutoQuote(PRBool aValue) override;
  NS_IMETHOD GetReplyOnTop(int32_t* aValue) override;
  NS_IMETHOD SetReplyOnTop(int32_t aValue) override;
  NS_IMETHOD GetSigBottom(PRBool* aValue) override;
  NS_IMETHOD SetSigBottom(PRBool aValue) override;
  // XPCOM ownership applies to the out parameter: the caller receives its own reference and has to
  // release it, which getter_AddRefs does.
  NS_IMETHOD GetSignature(nsILocalFile** aValue) override;
  NS_IMETHOD SetSignature(nsILocalFile* aValue) override;
  NS_IMETHOD GetSigDate(int32_t* aValue) override;
  NS_IMETHOD SetSigDate(int32_t aValue) override;
  NS_IMETHOD GetEscapedVCard(nsACString& aValue) override;
  NS_IMETHOD SetEscapedVCard(const nsACString& aValue) override;
  NS_IMETHOD GetDoFcc(PRBool* aValue) override;
  NS_IMETHOD SetDoFcc(PRBool aValue) override;
  NS_IMETHOD GetFccFolder(nsACString& aValue) override;
  NS_IMETHOD SetFccFolder(const nsACString& aValue) override;
  NS_IMETHOD GetFccFolderPickerMode(nsACString& aValue) override;
  NS_IMETHOD SetFccFolderPickerMode(const nsACString& aValue) override;
  NS_IMETHOD GetFccReplyFollowsParent(PRBool* aValue) override;
  NS_IMETHOD SetFccReplyFollowsParent(PRBool aValue) override;
  NS_IMETHOD GetDraftsFolderPickerMode(nsACString& aValue) override;
  NS_IMETHOD SetDraftsFolderPickerMode(const nsACString& aValue) override;
  NS_IMETHOD GetTmplFolderPickerMode(nsACString& aValue) override;
  NS_IMETHOD SetTmplFolderPickerMode(const nsACString& aValue) override;
  NS_IMETHOD GetBccSelf(PRBool* aValue) override;
  NS_IMETHOD SetBccSelf(PRBool aValue) override;
  NS_IMETHOD GetBccOthers(PRBool* aValue) override;
  NS_IMETHOD SetBccOthers(PRBool aValue) override;
  NS_IMETHOD GetBccList(nsACString& aValue) override;
  NS_IMETHOD SetBccList(const nsACString& aValue) override;
  NS_IMETHOD GetDoBcc(PRBool* aValue) override;
  NS_IMETHOD SetDoBcc(PRBool aValue) override;
  NS_IMETHOD GetDoBccList(nsACString& aValue) override;
  NS_IMETHOD SetDoBccList(const nsACString& aValue) override;
  NS_IMETHOD GetDraftFolder(nsACString& aValue) override;
  NS_IMETHOD SetDraftFolder(const nsACString& aValue) override;
  NS_IMETHOD GetStationeryFolder(nsACString& aValue) override;
  NS_IMETHOD SetStationeryFolder(const nsACString& aValue) override;
  NS_IMETHOD GetShowSaveMsgDlg(PRBool* aValue) override;
  NS_IMETHOD SetShowSaveMsgDlg(PRBool aValue) override;
  NS_IMETHOD GetDirectoryServer(nsACString& aValue) override;
  NS_IMETHOD SetDirectoryServer(const nsACString& aValue) override;
  NS_IMETHOD GetOverrideGlobalPref(PRBool* aValue) override;
  NS_IMETHOD SetOverrideGlobalPref(PRBool aValue) override;
  NS_IMETHOD GetAutocompleteToMyDomain(PRBool* aValue) override;
  NS_IMETHOD SetAutocompleteToMyDomain(PRBool aValue) override;
  NS_IMETHOD GetValid(PRBool* aValue) override;
  NS_IMETHOD SetValid(PRBool aValue) override;
  NS_IMETHOD ClearAllValues() override;
  NS_IMETHOD GetSmtpServerKey(nsACString& aValue) override;
  NS_IMETHOD SetSmtpServerKey(const nsACString& aValue) override;
  // This value and the next two are read-only here: they have getters but no named setters, unlike
  // the pairs above.
  NS_IMETHOD GetRequestReturnReceipt(PRBool* aValue) override;
  NS_IMETHOD GetReceiptHeaderType(int32_t* aValue) override;
  NS_IMETHOD GetRequestDSN(PRBool* aValue) override;
  NS_IMETHOD Copy(nsIMsgIdentity* aIdentity) override;
  // The generic accessors take the attribute name at run time and come in four types: wide string,
  // byte string, boolean and integer. Read a name with the same type it was written with, since
  // preferences are typed.
  NS_IMETHOD GetUnicharAttribute(const char* aName, nsAString& aValue) override;
  NS_IMETHOD SetUnicharAttribute(const char* aName, const nsAString& aValue) override;
  NS_IMETHOD GetCharAttribute(const char* aName, nsACString& aValue) override;
  NS_IMETHOD SetCharAttribute(const char* aName, const nsACString& aValue) override;
  NS_IMETHOD GetBoolAttribute(const char* aName, PRBool* aValue) override;
  NS_IMETHOD SetBoolAttribute(const char* aName, PRBool aValue) override;
  NS_IMETHOD GetIntAttribute(const char* aName, int32_t* aValue) override;
  NS_IMETHOD SetIntAttribute(const char* aName, int32_t aValue) override;
  NS_IMETHOD ToString(nsAString& aResult) override;

 private:
  // Private because the object is reference counted: Release deletes it, so it cannot live on the
  // stack or be deleted by a holder.
  ~nsMsgIdentity() = default;
  // Folder values have their own pair of helpers, which take a folder flag besides the preference
  // name. A new folder attribute needs both.
  nsresult GetFolderPref(const char* aPref, uint32_t aFlag, nsACString& aValue);
  nsresult SetFolderPref(const char* aPref, uint32_t aFlag, const nsACString& aValue);

  // The variable part of the preference prefix. The branches below have to agree with it, or
  // values would be read from another identity.
  nsCString mKey;
  // Strong reference to the branch for this identity's own values; it is null until assigned.
  nsCOMPtr<nsIPrefBranch> mPrefBranch;
  // Strong reference to the fallback branch, whose prefix does not depend on the key.
  nsCOMPtr<nsIPrefBranch> mDefPrefBranch;
};
