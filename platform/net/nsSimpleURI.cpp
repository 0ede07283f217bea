#include "nsSimpleURI.h"

#include "nsEscape.h"

NS_IMPL_ISUPPORTS(nsSimpleURI, nsIURI, nsIMutable)

static bool ValidScheme(const nsACString& aScheme) {
  if (aScheme.empty()) return false;
  for (size_t i = 0; i < aScheme.size(); i++) {
    char c = aScheme[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (i == 0 ? !alpha : !(alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

NS_IMETHODIMP nsSimpleURI::GetSpec(nsACString& aSpec) {
  aSpec = mScheme + ":" + mPath;
  return NS_OK;
}
NS_IMETHODIMP nsSimpleURI::SetSpec(const nsACString& aSpec) {
  if (!mMutable) return NS_ERROR_ABORT;
  nsCString spec(aSpec);
  spec.Trim(" \t\r\n");
  int32_t colon = spec.FindChar(':');
  if (colon <= 0) return NS_ERROR_MALFORMED_URI;
  nsCString scheme(spec.substr(0, size_t(colon)));
  if (!ValidScheme(scheme)) return NS_ERROR_MALFORMED_URI;
  scheme.ToLowerCase();
  mScheme = scheme;
  return SetPath(nsCString(spec.substr(size_t(colon) + 1)));
}
NS_IMETHODIMP nsSimpleURI::GetPrePath(nsACString& aPrePath) {
  aPrePath = mScheme + ":";
  return NS_OK;
}
NS_IMETHODIMP nsSimpleURI::GetScheme(nsACString& aScheme) {
  aScheme = mScheme;
  return NS_OK;
}
NS_IMETHODIMP nsSimpleURI::SetScheme(const nsACString& aScheme) {
  if (!mMutable) return NS_ERROR_ABORT;
  if (!ValidScheme(aScheme)) return NS_ERROR_MALFORMED_URI;
  mScheme = aScheme;
  mScheme.ToLowerCase();
  return NS_OK;
}
NS_IMETHODIMP nsSimpleURI::GetPath(nsACString& aPath) {
  aPath = mPath;
  return NS_OK;
}
NS_IMETHODIMP nsSimpleURI::SetPath(const nsACString& aPath) {
  if (!mMutable) return NS_ERROR_ABORT;
  mPath = NS_EscapeUnsafeBytes(aPath);
  return NS_OK;
}
NS_IMETHODIMP nsSimpleURI::Equals(nsIURI* aOther, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  if (!aOther) return NS_OK;
  nsCString a, b;
  GetSpec(a);
  aOther->GetSpec(b);
  *aResult = a == b;
  return NS_OK;
}
NS_IMETHODIMP nsSimpleURI::SchemeIs(const char* aScheme, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = aScheme && mScheme.EqualsIgnoreCase(aScheme);
  return NS_OK;
}
NS_IMETHODIMP nsSimpleURI::Clone(nsIURI** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsSimpleURI* clone = new nsSimpleURI();
  clone->mScheme = mScheme;
  clone->mPath = mPath;
  *aResult = clone;
  NS_ADDREF(*aResult);
  return NS_OK;
}
NS_IMETHODIMP nsSimpleURI::Resolve(const nsACString& aRelativePath, nsACString& aResult) {
  // Only absolute references make sense against a URI without hierarchy.
  nsCString rel(aRelativePath);
  int32_t colon = rel.FindChar(':');
  if (colon > 0 && ValidScheme(nsCString(rel.substr(0, size_t(colon))))) {
    aResult = rel;
    return NS_OK;
  }
  return NS_ERROR_MALFORMED_URI;
}
NS_IMETHODIMP nsSimpleURI::GetMutable(PRBool* aMutable) {
  NS_ENSURE_ARG_POINTER(aMutable);
  *aMutable = mMutable;
  return NS_OK;
}
NS_IMETHODIMP nsSimpleURI::SetMutable(PRBool aMutable) {
  if (aMutable && !mMutable) return NS_ERROR_FAILURE;
  mMutable = aMutable;
  return NS_OK;
}
