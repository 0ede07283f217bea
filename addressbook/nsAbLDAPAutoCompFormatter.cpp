#include "nsAbLDAPAutoCompFormatter.h"

#include "nsComponentManagerUtils.h"
#include "nsIAutoComplete.h"
#include "nsIConsoleService.h"
#include "nsILDAPMessage.h"
#include "nsIMsgHeaderParser.h"
#include "nsIStringBundle.h"
#include "nsISupportsPrimitives.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsAbLDAPAutoCompFormatter, nsIAbLDAPAutoCompFormatter, nsILDAPAutoCompFormatter)

namespace {

void LogFormatError(const char* aText) {
  nsCOMPtr<nsIConsoleService> console = do_GetService(NS_CONSOLESERVICE_CONTRACTID);
  if (console) console->LogStringMessage(NS_ConvertASCIItoUTF16(aText).get());
}

// A recipient from directory data is one line: CR, LF, NUL and the other
// C0 controls become blanks, so a value cannot add a header.
template <class T>
void BlankControls(T& aText) {
  for (auto& c : aText)
    if (uint32_t(c) < 0x20 || uint32_t(c) == 0x7f) c = ' ';
}

nsresult AppendFirstAttrValue(const nsCString& aName, nsILDAPMessage* aMessage, bool aRequired, nsACString& aValue) {
  uint32_t count = 0;
  PRUnichar** values = nullptr;
  nsresult rv = aMessage->GetValues(aName.get(), &count, &values);
  if (NS_SUCCEEDED(rv) && (!count || !values)) rv = NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_LDAP, 0x54);
  if (NS_FAILED(rv)) {
    if (values) NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, values);
    if (!aRequired) return NS_OK;
    if (rv == NS_ERROR_OUT_OF_MEMORY || rv == NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_LDAP, 0x54)) return rv;
    return NS_ERROR_UNEXPECTED;
  }
  aValue.Append(NS_ConvertUTF16toUTF8(values[0]));
  NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, values);
  return NS_OK;
}

}  // namespace

nsAbLDAPAutoCompFormatter::nsAbLDAPAutoCompFormatter()
    : mNameFormat(u"[cn]"), mAddressFormat(u"{mail}") {}

NS_IMETHODIMP nsAbLDAPAutoCompFormatter::GetNameFormat(nsAString& aFormat) {
  aFormat = mNameFormat;
  return NS_OK;
}
NS_IMETHODIMP nsAbLDAPAutoCompFormatter::SetNameFormat(const nsAString& aFormat) {
  mNameFormat = aFormat;
  return NS_OK;
}
NS_IMETHODIMP nsAbLDAPAutoCompFormatter::GetAddressFormat(nsAString& aFormat) {
  aFormat = mAddressFormat;
  return NS_OK;
}
NS_IMETHODIMP nsAbLDAPAutoCompFormatter::SetAddressFormat(const nsAString& aFormat) {
  mAddressFormat = aFormat;
  return NS_OK;
}
NS_IMETHODIMP nsAbLDAPAutoCompFormatter::GetCommentFormat(nsAString& aFormat) {
  aFormat = mCommentFormat;
  return NS_OK;
}
NS_IMETHODIMP nsAbLDAPAutoCompFormatter::SetCommentFormat(const nsAString& aFormat) {
  mCommentFormat = aFormat;
  return NS_OK;
}

nsresult nsAbLDAPAutoCompFormatter::ProcessFormat(const nsAString& aFormat, nsILDAPMessage* aMessage,
                                                  nsACString* aValue, std::vector<nsCString>* aAttributes) {
  for (size_t i = 0; i < aFormat.size(); i++) {
    PRUnichar c = aFormat[i];
    if (c == '[' || c == '{') {
      PRUnichar close = c == '[' ? ']' : '}';
      size_t end = aFormat.find(close, i + 1);
      if (end == std::string::npos) {
        LogFormatError("LDAP address book autocomplete formatter: error parsing format string: missing } or ]");
        return NS_ERROR_INVALID_ARG;
      }
      nsCString name;
      for (size_t j = i + 1; j < end; j++) name.push_back(char(aFormat[j] & 0xff));
      i = end;
      if (aAttributes) {
        bool present = false;
        for (const nsCString& a : *aAttributes) present = present || a.EqualsIgnoreCase(name.get());
        if (!present) aAttributes->push_back(name);
        continue;
      }
      if (!aMessage || !aValue) return NS_ERROR_NULL_POINTER;
      nsresult rv = AppendFirstAttrValue(name, aMessage, c == '{', *aValue);
      if (NS_FAILED(rv)) return rv;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= aFormat.size()) {
        LogFormatError(
            "LDAP addressbook autocomplete formatter: error parsing format string: premature end of string after \\ "
            "escape");
        return NS_ERROR_INVALID_ARG;
      }
      c = aFormat[++i];
    }
    if (!aAttributes && aValue) aValue->Append(NS_ConvertUTF16toUTF8(nsString(1, c)));
  }
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPAutoCompFormatter::Format(nsILDAPMessage* aMessage, nsIAutoCompleteItem** aItem) {
  NS_ENSURE_ARG_POINTER(aMessage);
  NS_ENSURE_ARG_POINTER(aItem);
  *aItem = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return NS_ERROR_NOT_AVAILABLE;
  nsCString name, address;
  rv = ProcessFormat(mNameFormat, aMessage, &name, nullptr);
  if (NS_FAILED(rv)) return rv;
  rv = ProcessFormat(mAddressFormat, aMessage, &address, nullptr);
  if (NS_FAILED(rv)) return rv;
  BlankControls(name);
  BlankControls(address);
  char* full = nullptr;
  rv = parser->MakeFullAddressString(name.get(), address.get(), &full);
  if (NS_FAILED(rv)) return rv;
  nsString value = NS_ConvertUTF8toUTF16(full ? full : "");
  NS_Free(full);
  BlankControls(value);
  nsCOMPtr<nsIAutoCompleteItem> item = do_CreateInstance(NS_AUTOCOMPLETEITEM_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return NS_ERROR_NOT_AVAILABLE;
  item->SetValue(value);
  nsCString comment;
  if (NS_SUCCEEDED(ProcessFormat(mCommentFormat, aMessage, &comment, nullptr))) {
    NS_ConvertUTF8toUTF16 wide(comment);
    nsString text(wide);
    BlankControls(text);
    item->SetComment(text.get());
  }
  item->SetClassName("remote-abook");
  item.forget(aItem);
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPAutoCompFormatter::GetAttributes(uint32_t* aCount, char*** aAttributes) {
  NS_ENSURE_ARG_POINTER(aCount);
  NS_ENSURE_ARG_POINTER(aAttributes);
  std::vector<nsCString> names;
  for (const nsString* format : {&mNameFormat, &mAddressFormat, &mCommentFormat}) {
    nsresult rv = ProcessFormat(*format, nullptr, nullptr, &names);
    if (NS_FAILED(rv)) return rv;
  }
  if (names.empty()) return NS_ERROR_NOT_INITIALIZED;
  char** copy = static_cast<char**>(NS_Alloc(names.size() * sizeof(char*)));
  if (!copy) return NS_ERROR_OUT_OF_MEMORY;
  for (size_t i = 0; i < names.size(); i++) {
    copy[i] = NS_strdup(names[i].get());
    if (!copy[i]) {
      NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(i, copy);
      return NS_ERROR_OUT_OF_MEMORY;
    }
  }
  *aCount = uint32_t(names.size());
  *aAttributes = copy;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPAutoCompFormatter::FormatException(int32_t aState, nsresult aStatus,
                                                         nsIAutoCompleteItem** aItem) {
  NS_ENSURE_ARG_POINTER(aItem);
  *aItem = nullptr;
  nsresult rv;
  nsCOMPtr<nsIAutoCompleteItem> item = do_CreateInstance(NS_AUTOCOMPLETEITEM_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return NS_ERROR_NOT_AVAILABLE;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIStringBundle> ldapBundle, errors;
  rv = bundles->CreateBundle("chrome://vezoriz/locale/ldap.properties", getter_AddRefs(ldapBundle));
  if (NS_FAILED(rv)) return rv;
  rv = bundles->CreateBundle("chrome://messenger/locale/addressbook/ldapAutoCompErrs.properties",
                             getter_AddRefs(errors));
  if (NS_FAILED(rv)) return rv;
  auto get = [](nsIStringBundle* aBundle, const std::string& aId, nsString& aOut) -> nsresult {
    PRUnichar* text = nullptr;
    nsresult grv = aBundle->GetStringFromName(NS_ConvertASCIItoUTF16(aId.c_str()).get(), &text);
    if (NS_SUCCEEDED(grv)) aOut.Assign(text ? text : u"");
    NS_Free(text);
    return grv;
  };
  nsString phase;
  rv = get(errors, std::to_string(aState), phase);
  if (NS_FAILED(rv)) return rv;
  nsString codeText, errorText, hint;
  if (NS_ERROR_GET_MODULE(aStatus) == NS_ERROR_MODULE_LDAP) {
    uint32_t code = uint32_t(aStatus) & 0xffff;
    codeText = NS_ConvertASCIItoUTF16(std::to_string(code).c_str());
    rv = get(ldapBundle, std::to_string(code), errorText);
    if (NS_FAILED(rv)) return rv;
    if (NS_FAILED(get(errors, std::to_string(10000 + code), hint))) {
      rv = get(errors, "19999", hint);
      if (NS_FAILED(rv)) return rv;
    }
  } else {
    char hex[16];
    snprintf(hex, sizeof hex, "0x%x", uint32_t(aStatus));
    codeText = NS_ConvertASCIItoUTF16(hex);
    bool unknownHost = aStatus == NS_ERROR_UNKNOWN_HOST;
    rv = get(errors, unknownHost ? "5000" : "9999", errorText);
    if (NS_FAILED(rv)) return rv;
    if (NS_FAILED(get(errors, unknownHost ? "15000" : "19999", hint))) {
      rv = get(errors, "19999", hint);
      if (NS_FAILED(rv)) return rv;
    }
  }
  nsString alert;
  const PRUnichar* params[3] = {codeText.get(), errorText.get(), hint.get()};
  PRUnichar* formatted = nullptr;
  if (NS_SUCCEEDED(errors->FormatStringFromName(u"errorAlertFormat", params, 3, &formatted)) && formatted)
    alert.Assign(formatted);
  NS_Free(formatted);
  item->SetValue(phase.IsEmpty() ? nsString(u"<Unknown LDAP autocompletion error>") : u"<" + phase + u">");
  nsCOMPtr<nsISupportsString> param = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID);
  if (param) {
    param->SetData(alert);
    item->SetParam(param);
  }
  item->SetClassName("remote-err");
  item.forget(aItem);
  return NS_OK;
}
