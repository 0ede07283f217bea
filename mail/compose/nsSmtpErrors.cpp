/*
 * Turns send failures into text for the user, taken from the compose string bundle.
 * SmtpMapSendError takes over the error recorded on the URL or folds low-level codes into SMTP
 * ones, then lets SmtpFormatError build the text. The text functions empty their output first, so
 * a failed lookup leaves an empty string.
 */
#include "nsSmtpErrors.h"

#include <cstdio>
#include "nsCOMPtr.h"
#include "nsIStringBundle.h"
#include "nsSmtpUrl.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

static nsresult ComposeBundle(nsIStringBundle** aBundle) {
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> sbs = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return sbs->CreateBundle(NS_MSG_COMPOSE_STRINGS_URL, aBundle);
}

nsresult SmtpFormatError(nsresult aCode, const nsACString& aArg1, const nsACString& aArg2, nsAString& aText) {
  aText.Truncate();
  nsCOMPtr<nsIStringBundle> bundle;
  nsresult rv = ComposeBundle(getter_AddRefs(bundle));
  if (NS_FAILED(rv)) return rv;
  NS_ConvertUTF8toUTF16 a1(aArg1), a2(aArg2);
  const PRUnichar* params[] = {a1.get(), a2.get()};
  PRUnichar* out = nullptr;
  // The low 16 bits of a code are its string ID: 0x804B000D gives 0x000D, which is 13. a1 and a2
  // own the characters behind params and must outlive this call.
  rv = bundle->FormatStringFromID(int32_t(uint32_t(aCode) & 0xFFFF), params, 2, &out);
  // A code that yields no string is shown as a number in the generic text. "0x", eight digits and
  // the NUL take 11 bytes, which fit in hex.
  if (NS_FAILED(rv) || !out) {
    char hex[16];
    snprintf(hex, sizeof hex, "0x%08X", unsigned(aCode));
    NS_ConvertUTF8toUTF16 h(hex);
    const PRUnichar* generic[] = {h.get()};
    rv = bundle->FormatStringFromID(int32_t(uint32_t(NS_ERROR_SMTP_GENERIC) & 0xFFFF), generic, 1, &out);
    if (NS_FAILED(rv)) return rv;
  }
  aText.Assign(out);
  NS_Free(out);
  return NS_OK;
}

nsresult SmtpStatusText(nsresult aNumber, nsAString& aText) {
  aText.Truncate();
  nsCOMPtr<nsIStringBundle> bundle;
  nsresult rv = ComposeBundle(getter_AddRefs(bundle));
  if (NS_FAILED(rv)) return rv;
  PRUnichar* out = nullptr;
  rv = bundle->GetStringFromID(int32_t(uint32_t(aNumber) & 0xFFFF), &out);
  if (NS_FAILED(rv)) return rv;
  aText.Assign(out);
  NS_Free(out);
  return NS_OK;
}

void SmtpMapSendError(nsISupports* aUrl, nsresult aExitCode, const nsACString& aHost, nsresult* aCode,
                      nsAString& aText) {
  aText.Truncate();
  nsresult code = aExitCode;
  nsCOMPtr<nsSmtpUrl> url = do_QueryInterface(aUrl);
  // nsSmtpProtocol::EndWithAlert ends a URL with this code after storing the real one there, so
  // the stored code and text win over the mapping below.
  if (code == NS_ERROR_BUT_DONT_SHOW_ALERT && url) {
    nsresult shown = NS_OK;
    nsString text;
    url->GetErrorInfo(&shown, text);
    if (NS_FAILED(shown)) {
      *aCode = shown;
      aText = text;
      if (aText.IsEmpty()) SmtpFormatError(shown, nsCString(), nsCString(), aText);
      return;
    }
  }
  switch (uint32_t(code)) {
    case 0x804B000Du:
    case 0x804B0048u:
      code = NS_ERROR_SMTP_SEND_FAILED_UNKNOWN_REASON_HOST;
      break;
    case 0x804B000Eu:
    case 0x804B0014u:
      code = NS_ERROR_SMTP_SEND_FAILED_TIMEOUT;
      break;
    case 0x804B001Eu:
    case 0x804B002Au:
      code = NS_ERROR_SMTP_SEND_FAILED_UNKNOWN_SERVER;
      break;
    case 0x804B0047u:
      code = NS_ERROR_SMTP_SEND_FAILED_INTERRUPTED;
      break;
    default:
      // An abort, a missing password and failures of the mail module keep their code, and so do
      // success codes; any other failure becomes the unknown reason.
      if (NS_FAILED(code) && code != NS_ERROR_ABORT && code != NS_ERROR_SMTP_PASSWORD_UNDEFINED &&
          NS_ERROR_GET_MODULE(code) != NS_ERROR_MODULE_MAILNEWS)
        code = NS_ERROR_SMTP_SEND_FAILED_UNKNOWN_REASON;
  }
  *aCode = code;
  uint32_t n = uint32_t(code) & 0xFFFF;
  nsCString arg1(aHost), arg2;
  // For codes in these two ranges, or without a URL, the first argument stays the host name.
  if (!((n >= 12579 && n <= 12584) || (n >= 12589 && n <= 12593)) && url) {
    // The texts of the other codes quote what the server said.
    nsresult shown = NS_OK;
    nsString text;
    url->GetErrorInfo(&shown, text);
    arg1 = NS_ConvertUTF16toUTF8(text);
  }
  SmtpFormatError(code, arg1, arg2, aText);
}
