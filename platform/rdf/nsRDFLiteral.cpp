/*
 * Implements the text, date, integer and blob nodes, which compare by value and give up their
 * table entry when they die. The service's tables hold only bare pointers to them, so each
 * destructor calls the matching hook with the value that served as key. Comparison goes through
 * interfaces alone, so a node of another class can equal one of these.
 */
#include "nsRDFLiteral.h"

#include <cstring>
#include "nsMemory.h"
#include "nsRDFService.h"

// EqualsNode relies on these lists to tell kinds apart: an integer 5 and a date 5 are unequal,
// because neither answers to the other's interface.
NS_IMPL_ISUPPORTS(nsRDFLiteral, nsIRDFLiteral, nsIRDFNode)
NS_IMPL_ISUPPORTS(nsRDFDateLiteral, nsIRDFDate, nsIRDFNode)
NS_IMPL_ISUPPORTS(nsRDFIntLiteral, nsIRDFInt, nsIRDFNode)
NS_IMPL_ISUPPORTS(nsRDFBlobLiteral, nsIRDFBlob, nsIRDFNode, nsIBlob)

nsRDFLiteral::~nsRDFLiteral() {
  // mValue is still intact here, since members are destroyed after the destructor body. Instance()
  // is null once the service has gone, and then there is no table to leave. The hook takes the
  // service's lock, so code holding that lock must not drop a last reference.
  if (nsRDFService* service = nsRDFService::Instance()) service->LiteralDying(this, mValue);
}
nsRDFDateLiteral::~nsRDFDateLiteral() {
  if (nsRDFService* service = nsRDFService::Instance()) service->DateDying(this, mValue);
}
nsRDFIntLiteral::~nsRDFIntLiteral() {
  if (nsRDFService* service = nsRDFService::Instance()) service->IntDying(this, mValue);
}
nsRDFBlobLiteral::~nsRDFBlobLiteral() {
  if (nsRDFService* service = nsRDFService::Instance()) service->BlobDying(this, mBytes);
}

// Interning makes equal values the same object; a literal made elsewhere
// still compares by value.
NS_IMETHODIMP nsRDFLiteral::EqualsNode(nsIRDFNode* aNode, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aNode);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsCOMPtr<nsIRDFLiteral> other = do_QueryInterface(aNode);
  const PRUnichar* value = nullptr;
  if (other && NS_SUCCEEDED(other->GetValueConst(&value)) && value) *aResult = mValue.Equals(value);
  return NS_OK;
}

NS_IMETHODIMP nsRDFLiteral::GetValue(PRUnichar** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = NS_strdup(mValue.get());
  return *aValue ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Lends the literal's own buffer: the caller must not free it and must keep the literal alive
// while using it.
NS_IMETHODIMP nsRDFLiteral::GetValueConst(const PRUnichar** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mValue.get();
  return NS_OK;
}

NS_IMETHODIMP nsRDFDateLiteral::EqualsNode(nsIRDFNode* aNode, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aNode);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsCOMPtr<nsIRDFDate> other = do_QueryInterface(aNode);
  PRTime value = 0;
  if (other && NS_SUCCEEDED(other->GetValue(&value))) *aResult = value == mValue;
  return NS_OK;
}

NS_IMETHODIMP nsRDFDateLiteral::GetValue(PRTime* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mValue;
  return NS_OK;
}

NS_IMETHODIMP nsRDFIntLiteral::EqualsNode(nsIRDFNode* aNode, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aNode);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsCOMPtr<nsIRDFInt> other = do_QueryInterface(aNode);
  int32_t value = 0;
  if (other && NS_SUCCEEDED(other->GetValue(&value))) *aResult = value == mValue;
  return NS_OK;
}

NS_IMETHODIMP nsRDFIntLiteral::GetValue(int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mValue;
  return NS_OK;
}

NS_IMETHODIMP nsRDFBlobLiteral::EqualsNode(nsIRDFNode* aNode, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aNode);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsCOMPtr<nsIRDFBlob> other = do_QueryInterface(aNode);
  if (!other) return NS_OK;
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  // A node that fails to report its bytes counts as unequal, not as an error. Sizes are compared
  // first: 2 bytes against 3 is false without a memcmp, and two empty blobs are equal without
  // reading either pointer.
  if (NS_FAILED(other->GetValue(&bytes)) || NS_FAILED(other->GetLength(&length))) return NS_OK;
  *aResult = size_t(length) == mBytes.size() && (length == 0 || memcmp(bytes, mBytes.data(), mBytes.size()) == 0);
  return NS_OK;
}

// The bytes may include zeros, so the borrowed pointer is only useful together with GetLength.
NS_IMETHODIMP nsRDFBlobLiteral::GetValue(const uint8_t** aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = reinterpret_cast<const uint8_t*>(mBytes.data());
  return NS_OK;
}

NS_IMETHODIMP nsRDFBlobLiteral::GetLength(int32_t* aLength) {
  NS_ENSURE_ARG_POINTER(aLength);
  *aLength = int32_t(mBytes.size());
  return NS_OK;
}
