/*
 * Keeps a mail identity's settings as preferences, with no cached copy of the values. SetKey comes
 * first: it opens the identity's own branch and the branch of defaults, and until then the
 * attribute methods return NS_ERROR_NOT_INITIALIZED. Typed getters try the own branch, then the
 * defaults, then settle for an empty, false or zero value; setters write to the own branch alone.
 * Most named properties are generated by macros over these typed methods. Folder properties also
 * keep a flag on the folder they name, and some getters store a value they had to derive.
 */
#include "nsMsgIdentity.h"

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsMsgIdentity, nsIMsgIdentity)

NS_IMETHODIMP nsMsgIdentity::GetKey(nsACString& aKey) {
  aKey = mKey;
  return NS_OK;
}

// Binds the object to its preferences. Key "id1" gives the root "mail.identity.id1.", to which
// attribute names are appended, so "useremail" is found at "mail.identity.id1.useremail".
NS_IMETHODIMP nsMsgIdentity::SetKey(const nsACString& aKey) {
  nsresult rv;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  mKey = aKey;
  nsCString root("mail.identity.");
  root.Append(aKey);
  // The closing dot ends the key: without it the root for "id1" would also be a prefix of the
  // names of "id10".
  root.Append('.');
  rv = prefs->GetBranch(root.get(), getter_AddRefs(mPrefBranch));
  if (NS_FAILED(rv)) return rv;
  return prefs->GetBranch("mail.identity.default.", getter_AddRefs(mDefPrefBranch));
}

// The four kinds of attribute.

NS_IMETHODIMP nsMsgIdentity::GetUnicharAttribute(const char* aName, nsAString& aValue) {
  // mPrefBranch stands for both branches in these checks, since SetKey opens it first and
  // mDefPrefBranch right after.
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // A value missing from both branches is no error: the caller gets NS_OK and an empty string, and
  // can't tell it from a stored empty one.
  if (NS_FAILED(MsgGetUnicharPref(mPrefBranch, aName, aValue)) &&
      NS_FAILED(MsgGetUnicharPref(mDefPrefBranch, aName, aValue)))
    aValue.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsMsgIdentity::SetUnicharAttribute(const char* aName, const nsAString& aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // Setting an empty string removes the identity's own value, so the next read falls through to
  // the default branch instead of finding an empty override.
  if (aValue.IsEmpty()) return mPrefBranch->ClearUserPref(aName);
  return MsgSetUnicharPref(mPrefBranch, aName, aValue);
}

NS_IMETHODIMP nsMsgIdentity::GetCharAttribute(const char* aName, nsACString& aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  if (NS_FAILED(MsgGetCharPref(mPrefBranch, aName, aValue)) && NS_FAILED(MsgGetCharPref(mDefPrefBranch, aName, aValue)))
    aValue.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsMsgIdentity::SetCharAttribute(const char* aName, const nsACString& aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  if (aValue.IsEmpty()) return mPrefBranch->ClearUserPref(aName);
  // The copy supplies the null-terminated buffer SetCharPref needs; an nsACString need not be
  // terminated.
  return mPrefBranch->SetCharPref(aName, nsCString(aValue).get());
}

NS_IMETHODIMP nsMsgIdentity::GetBoolAttribute(const char* aName, PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // The second read happens only if the first fails, so a stored false counts as an answer and
  // hides a default of true.
  if (NS_FAILED(mPrefBranch->GetBoolPref(aName, aValue)) && NS_FAILED(mDefPrefBranch->GetBoolPref(aName, aValue)))
    *aValue = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgIdentity::SetBoolAttribute(const char* aName, PRBool aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // Unlike an empty string, false is written out, which lets an identity switch off something the
  // defaults switch on.
  return mPrefBranch->SetBoolPref(aName, aValue);
}

NS_IMETHODIMP nsMsgIdentity::GetIntAttribute(const char* aName, int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  if (NS_FAILED(mPrefBranch->GetIntPref(aName, aValue)) && NS_FAILED(mDefPrefBranch->GetIntPref(aName, aValue)))
    *aValue = 0;
  return NS_OK;
}

NS_IMETHODIMP nsMsgIdentity::SetIntAttribute(const char* aName, int32_t aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // Zero is stored like other numbers and does not clear the preference.
  return mPrefBranch->SetIntPref(aName, aValue);
}

#define TW_IDENTITY_U(_name, _pref)                                                                          \
  NS_IMETHODIMP nsMsgIdentity::Get##_name(nsAString& aValue) { return GetUnicharAttribute(_pref, aValue); }   \
  NS_IMETHODIMP nsMsgIdentity::Set##_name(const nsAString& aValue) { return SetUnicharAttribute(_pref, aValue); }
#define TW_IDENTITY_S(_name, _pref)                                                                          \
  NS_IMETHODIMP nsMsgIdentity::Get##_name(nsACString& aValue) { return GetCharAttribute(_pref, aValue); }     \
  NS_IMETHODIMP nsMsgIdentity::Set##_name(const nsACString& aValue) { return SetCharAttribute(_pref, aValue); }
#define TW_IDENTITY_B(_name, _pref)                                                                          \
  NS_IMETHODIMP nsMsgIdentity::Get##_name(PRBool* aValue) { return GetBoolAttribute(_pref, aValue); }         \
  NS_IMETHODIMP nsMsgIdentity::Set##_name(PRBool aValue) { return SetBoolAttribute(_pref, aValue); }
#define TW_IDENTITY_I(_name, _pref)                                                                          \
  NS_IMETHODIMP nsMsgIdentity::Get##_name(int32_t* aValue) { return GetIntAttribute(_pref, aValue); }         \
  NS_IMETHODIMP nsMsgIdentity::Set##_name(int32_t aValue) { return SetIntAttribute(_pref, aValue); }

// The quoted names are the stored preference names and often differ from the property: DoFcc lives
// under "fcc", Email under "useremail". Changing one would leave values already in users' profiles
// unread.
TW_IDENTITY_U(FullName, "fullName")
TW_IDENTITY_S(Email, "useremail")
TW_IDENTITY_S(ReplyTo, "reply_to")
TW_IDENTITY_U(Organization, "organization")
TW_IDENTITY_B(ComposeHtml, "compose_html")
TW_IDENTITY_B(AttachSignature, "attach_signature")
TW_IDENTITY_B(AttachVCard, "attach_vcard")
TW_IDENTITY_B(AutoQuote, "auto_quote")
TW_IDENTITY_I(ReplyOnTop, "reply_on_top")
TW_IDENTITY_B(SigBottom, "sig_bottom")
TW_IDENTITY_I(SigDate, "sig_date")
TW_IDENTITY_S(EscapedVCard, "escapedVCard")
TW_IDENTITY_B(DoFcc, "fcc")
TW_IDENTITY_S(FccFolderPickerMode, "fcc_folder_picker_mode")
TW_IDENTITY_B(FccReplyFollowsParent, "fcc_reply_follows_parent")
TW_IDENTITY_S(DraftsFolderPickerMode, "drafts_folder_picker_mode")
TW_IDENTITY_S(TmplFolderPickerMode, "tmpl_folder_picker_mode")
TW_IDENTITY_B(BccSelf, "bcc_self")
TW_IDENTITY_B(BccOthers, "bcc_other")
TW_IDENTITY_S(BccList, "bcc_other_list")
TW_IDENTITY_B(ShowSaveMsgDlg, "showSaveMsgDlg")
TW_IDENTITY_S(DirectoryServer, "directoryServer")
TW_IDENTITY_B(OverrideGlobalPref, "overrideGlobal_Pref")
TW_IDENTITY_B(AutocompleteToMyDomain, "autocompleteToMyDomain")
TW_IDENTITY_B(Valid, "valid")
TW_IDENTITY_S(SmtpServerKey, "smtpServer")

NS_IMETHODIMP nsMsgIdentity::GetIdentityName(nsAString& aValue) {
  nsresult rv = GetUnicharAttribute("identityName", aValue);
  // A name set explicitly, or found in the defaults, wins over the composed one below.
  if (NS_FAILED(rv) || !aValue.IsEmpty()) return rv;
  nsString fullName;
  nsCString email;
  // Composes the name from its parts: "Ann" and "ann" give "Ann <ann>". The result is not stored,
  // so it follows later changes of name or address.
  if (NS_FAILED(GetFullName(fullName)) || NS_FAILED(GetEmail(email))) return NS_OK;
  aValue = fullName;
  aValue.AppendLiteral(" <");
  AppendUTF8toUTF16(email, aValue);
  aValue.Append(PRUnichar('>'));
  return NS_OK;
}

// An empty name clears the stored one, which brings back the name GetIdentityName composes.
NS_IMETHODIMP nsMsgIdentity::SetIdentityName(const nsAString& aValue) {
  return SetUnicharAttribute("identityName", aValue);
}

// Reads an application-wide boolean by its full name, outside the identity's branches. A missing
// service or preference gives false with NS_OK; aValue must not be null, which the callers check.
static nsresult GlobalBool(const char* aName, PRBool* aValue) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs || NS_FAILED(prefs->GetBoolPref(aName, aValue))) *aValue = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgIdentity::GetRequestReturnReceipt(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  // Starts as false because GetBoolAttribute leaves it alone when no key is set; the
  // application-wide setting then answers.
  PRBool custom = PR_FALSE;
  GetBoolAttribute("use_custom_prefs", &custom);
  if (custom) return GetBoolAttribute("request_return_receipt_on", aValue);
  return GlobalBool("mail.receipt.request_return_receipt_on", aValue);
}

NS_IMETHODIMP nsMsgIdentity::GetReceiptHeaderType(int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  PRBool custom = PR_FALSE;
  // The same switch as for GetRequestReturnReceipt, so both receipt settings come from the
  // identity or both from the application.
  GetBoolAttribute("use_custom_prefs", &custom);
  if (custom) return GetIntAttribute("request_receipt_header_type", aValue);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs || NS_FAILED(prefs->GetIntPref("mail.receipt.request_header_type", aValue))) *aValue = 0;
  return NS_OK;
}

NS_IMETHODIMP nsMsgIdentity::GetRequestDSN(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  PRBool custom = PR_FALSE;
  // Delivery status requests have a switch of their own, independent of the one for receipts.
  GetBoolAttribute("dsn_use_custom_prefs", &custom);
  if (custom) return GetBoolAttribute("dsn_always_request_on", aValue);
  return GlobalBool("mail.dsn.always_request_on", aValue);
}

NS_IMETHODIMP nsMsgIdentity::GetDoBcc(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // Asks the own branch directly, since GetBoolAttribute would turn a missing value into false and
  // the derivation below would not run.
  if (NS_SUCCEEDED(mPrefBranch->GetBoolPref("doBcc", aValue))) return NS_OK;
  // Derives the value from the separate self and others settings. With self off and others on, the
  // answer is true only if the list has something in it.
  PRBool self = PR_FALSE, others = PR_FALSE;
  nsCString list;
  GetBccSelf(&self);
  GetBccOthers(&others);
  GetBccList(list);
  *aValue = self || (others && !list.IsEmpty());
  // Stores the derived value, so later calls return at the direct read above and no longer follow
  // the separate settings.
  return SetDoBcc(*aValue);
}

NS_IMETHODIMP nsMsgIdentity::SetDoBcc(PRBool aValue) { return SetBoolAttribute("doBcc", aValue); }

NS_IMETHODIMP nsMsgIdentity::GetDoBccList(nsACString& aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // Read directly for the same reason as in GetDoBcc: a missing list has to be told from an empty
  // one.
  if (NS_SUCCEEDED(MsgGetCharPref(mPrefBranch, "doBccList", aValue))) return NS_OK;
  PRBool self = PR_FALSE, others = PR_FALSE;
  nsCString list;
  GetBccSelf(&self);
  GetBccOthers(&others);
  GetBccList(list);
  // The code below appends, so nothing left by the failed read may remain.
  aValue.Truncate();
  if (self) GetEmail(aValue);
  if (others && !list.IsEmpty()) {
    // The comma is needed only after the identity's own address: with address "a" and list "b,c"
    // the result is "a,b,c", with self off just "b,c".
    if (self) aValue.Append(',');
    aValue.Append(list);
  }
  // An empty result goes to ClearUserPref rather than being stored as a list.
  return SetDoBccList(aValue);
}

NS_IMETHODIMP nsMsgIdentity::SetDoBccList(const nsACString& aValue) { return SetCharAttribute("doBccList", aValue); }

// Special folders.

nsresult nsMsgIdentity::GetFolderPref(const char* aPref, uint32_t aFlag, nsACString& aValue) {
  // Returns the folder URI of a preference. The own value is used if it isn't empty; otherwise a
  // default is adopted as the identity's own. aFlag is needed only for that adoption.
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  aValue.Truncate();
  if (NS_SUCCEEDED(MsgGetCharPref(mPrefBranch, aPref, aValue)) && !aValue.IsEmpty()) {
    // The folder's own spelling of the URI wins.
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    // Goes from URI to resource, folder and server, and asks the server for the folder it knows by
    // that URI. If a step fails, aValue still holds the stored URI and is returned as it is.
    nsCOMPtr<nsIRDFResource> resource;
    if (rdf && NS_SUCCEEDED(rdf->GetResource(aValue, getter_AddRefs(resource)))) {
      nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
      nsCOMPtr<nsIMsgIncomingServer> server;
      if (folder && NS_SUCCEEDED(folder->GetServer(getter_AddRefs(server))) && server) {
        nsCOMPtr<nsIMsgFolder> found;
        if (NS_SUCCEEDED(server->GetMsgFolderFromURI(folder, aValue, getter_AddRefs(found))) && found)
          return found->GetURI(aValue);
      }
    }
    return NS_OK;
  }
  if (NS_FAILED(MsgGetCharPref(mDefPrefBranch, aPref, aValue))) aValue.Truncate();
  // Adopting the default through SetFolderPref also sets the flag on the folder, so this getter
  // can change both preferences and folder flags.
  if (!aValue.IsEmpty()) return SetFolderPref(aPref, aFlag, nsCString(aValue));
  return NS_OK;
}

// Sets or clears a flag on the folder a URI names. An empty URI, or one that does not resolve to a
// folder, is passed over silently, so callers may hand in a cleared or outdated preference.
static void ChangeFolderFlag(const nsACString& aURI, uint32_t aFlag, bool aSet) {
  if (aURI.IsEmpty()) return;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  nsCOMPtr<nsIRDFResource> resource;
  if (!rdf || NS_FAILED(rdf->GetResource(aURI, getter_AddRefs(resource)))) return;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
  if (!folder) return;
  if (aSet)
    folder->SetFlag(aFlag);
  else
    folder->ClearFlag(aFlag);
}

nsresult nsMsgIdentity::SetFolderPref(const char* aPref, uint32_t aFlag, const nsACString& aValue) {
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  // Only the "fcc_folder" preference touches the server: the first server of this identity drops
  // its temporary receipts filter. Failure to find one does not stop the change.
  if (!strcmp(aPref, "fcc_folder")) {
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    nsCOMPtr<nsIArray> servers;
    if (am && NS_SUCCEEDED(am->GetServersForIdentity(this, getter_AddRefs(servers))) && servers) {
      nsCOMPtr<nsIMsgIncomingServer> first;
      if (NS_SUCCEEDED(servers->QueryElementAt(0, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(first))))
        first->ClearTemporaryReturnReceiptsFilter();
    }
  }
  nsCString old;
  // The old folder loses its flag before the new one gets it. If both are the same folder,
  // clearing and then setting leaves it flagged; the other order would leave it without.
  if (NS_SUCCEEDED(MsgGetCharPref(mPrefBranch, aPref, old))) ChangeFolderFlag(old, aFlag, false);
  nsresult rv = SetCharAttribute(aPref, aValue);
  // The flag follows only a successful write. An empty aValue clears the preference, and
  // ChangeFolderFlag then does nothing.
  if (NS_SUCCEEDED(rv)) ChangeFolderFlag(aValue, aFlag, true);
  return rv;
}

// Getter and setter of a folder must pass the same preference name and flag, since the getter may
// write through SetFolderPref too.
NS_IMETHODIMP nsMsgIdentity::GetFccFolder(nsACString& aValue) { return GetFolderPref("fcc_folder", 0x200, aValue); }
NS_IMETHODIMP nsMsgIdentity::SetFccFolder(const nsACString& aValue) {
  return SetFolderPref("fcc_folder", 0x200, aValue);
}
NS_IMETHODIMP nsMsgIdentity::GetDraftFolder(nsACString& aValue) {
  return GetFolderPref("draft_folder", 0x400, aValue);
}
NS_IMETHODIMP nsMsgIdentity::SetDraftFolder(const nsACString& aValue) {
  return SetFolderPref("draft_folder", 0x400, aValue);
}
NS_IMETHODIMP nsMsgIdentity::GetStationeryFolder(nsACString& aValue) {
  return GetFolderPref("stationery_folder", 0x400000, aValue);
}
NS_IMETHODIMP nsMsgIdentity::SetStationeryFolder(const nsACString& aValue) {
  return SetFolderPref("stationery_folder", 0x400000, aValue);
}

// Gives the signature file, or null with NS_OK when there is none, so callers must test the
// pointer and not just the result.
NS_IMETHODIMP nsMsgIdentity::GetSignature(nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  bool gotRelative = false;
  nsresult rv = GetPersistentFilePref("sig_file-rel", "sig_file", nullptr, gotRelative, aFile, mPrefBranch);
  // A file not read from the relative preference is written back through SetPersistentFilePref, so
  // that later reads can use the relative form.
  if (NS_SUCCEEDED(rv) && *aFile && !gotRelative)
    SetPersistentFilePref("sig_file-rel", "sig_file", *aFile, mPrefBranch);
  return NS_OK;
}

NS_IMETHODIMP nsMsgIdentity::SetSignature(nsILocalFile* aFile) {
  // Null is accepted and changes nothing; it does not remove a signature already set.
  if (!aFile) return NS_OK;
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  return SetPersistentFilePref("sig_file-rel", "sig_file", aFile, mPrefBranch);
}

NS_IMETHODIMP nsMsgIdentity::ClearAllValues() {
  // Works on the own branch only. The key and both branch pointers stay, so the object can be
  // filled again without another SetKey.
  if (!mPrefBranch) return NS_ERROR_NOT_INITIALIZED;
  return mPrefBranch->DeleteBranch("");
}

// Copies settings through the public getters and setters, so this identity needs its key
// beforehand and keeps it. Values the source takes from the defaults become this identity's own.
NS_IMETHODIMP nsMsgIdentity::Copy(nsIMsgIdentity* aIdentity) {
  NS_ENSURE_ARG_POINTER(aIdentity);
  PRBool b;
  int32_t i;
  nsCString s;
  nsString u;
  // The locals are reused from property to property, so each setter runs only if its getter
  // succeeded; otherwise it would store the previous property's value.
  if (NS_SUCCEEDED(aIdentity->GetComposeHtml(&b))) SetComposeHtml(b);
  if (NS_SUCCEEDED(aIdentity->GetEmail(s))) SetEmail(s);
  if (NS_SUCCEEDED(aIdentity->GetReplyTo(s))) SetReplyTo(s);
  if (NS_SUCCEEDED(aIdentity->GetFullName(u))) SetFullName(u);
  if (NS_SUCCEEDED(aIdentity->GetOrganization(u))) SetOrganization(u);
  // The folder setters also move the folder flags, from this identity's former folders to the
  // copied ones.
  if (NS_SUCCEEDED(aIdentity->GetDraftFolder(s))) SetDraftFolder(s);
  if (NS_SUCCEEDED(aIdentity->GetFccFolder(s))) SetFccFolder(s);
  if (NS_SUCCEEDED(aIdentity->GetFccReplyFollowsParent(&b))) SetFccReplyFollowsParent(b);
  if (NS_SUCCEEDED(aIdentity->GetStationeryFolder(s))) SetStationeryFolder(s);
  if (NS_SUCCEEDED(aIdentity->GetAttachSignature(&b))) SetAttachSignature(b);
  nsCOMPtr<nsILocalFile> sig;
  // A source without a signature yields null, which SetSignature ignores, so this identity's
  // signature then stays.
  if (NS_SUCCEEDED(aIdentity->GetSignature(getter_AddRefs(sig)))) SetSignature(sig);
  if (NS_SUCCEEDED(aIdentity->GetAutoQuote(&b))) SetAutoQuote(b);
  if (NS_SUCCEEDED(aIdentity->GetReplyOnTop(&i))) SetReplyOnTop(i);
  if (NS_SUCCEEDED(aIdentity->GetSigBottom(&b))) SetSigBottom(b);
  if (NS_SUCCEEDED(aIdentity->GetSigDate(&i))) SetSigDate(i);
  if (NS_SUCCEEDED(aIdentity->GetAttachVCard(&b))) SetAttachVCard(b);
  if (NS_SUCCEEDED(aIdentity->GetEscapedVCard(s))) SetEscapedVCard(s);
  if (NS_SUCCEEDED(aIdentity->GetSmtpServerKey(s))) SetSmtpServerKey(s);
  return NS_OK;
}

// For key "id1" the text is "[nsIMsgIdentity: id1]"; it needs no preferences and works before
// SetKey.
NS_IMETHODIMP nsMsgIdentity::ToString(nsAString& aResult) {
  aResult.AssignLiteral("[nsIMsgIdentity: ");
  AppendUTF8toUTF16(mKey, aResult);
  aResult.Append(PRUnichar(']'));
  return NS_OK;
}
