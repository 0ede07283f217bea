/*
 * Wraps plain values as RDF nodes and tests whether a data source holds a given literal. The three
 * Create functions share one course: clear the result, ask the RDF service for a typed literal,
 * then query that for nsIRDFNode, which gives the caller its own reference.
 */
#include "nsMsgRDFUtils.h"

nsresult CreateLiteralNode(nsIRDFService* aService, const PRUnichar* aValue, nsIRDFNode** aNode) {
  NS_ENSURE_ARG_POINTER(aNode);
  *aNode = nullptr;
  if (!aService) return NS_ERROR_NULL_POINTER;
  static const PRUnichar kEmpty[] = {0};
  nsCOMPtr<nsIRDFLiteral> literal;
  // A null value is stored as an empty literal, not refused.
  nsresult rv = aService->GetLiteral(aValue ? aValue : kEmpty, getter_AddRefs(literal));
  if (NS_FAILED(rv)) return rv;
  return CallQueryInterface(literal.get(), aNode);
}

nsresult CreateIntNode(nsIRDFService* aService, int32_t aValue, nsIRDFNode** aNode) {
  NS_ENSURE_ARG_POINTER(aNode);
  *aNode = nullptr;
  if (!aService) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIRDFInt> value;
  nsresult rv = aService->GetIntLiteral(aValue, getter_AddRefs(value));
  if (NS_FAILED(rv)) return rv;
  return CallQueryInterface(value.get(), aNode);
}

nsresult CreateBlobNode(nsIRDFService* aService, const uint8_t* aValue, uint32_t aLength, nsIRDFNode** aNode) {
  NS_ENSURE_ARG_POINTER(aNode);
  *aNode = nullptr;
  if (!aService) return NS_ERROR_NULL_POINTER;
  // GetBlobLiteral takes a signed length: 0x80000000 would turn negative in the cast below, so
  // INT32_MAX is the largest length accepted.
  if (aLength > uint32_t(INT32_MAX)) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIRDFBlob> blob;
  nsresult rv = aService->GetBlobLiteral(aValue, int32_t(aLength), getter_AddRefs(blob));
  if (NS_FAILED(rv)) return rv;
  return CallQueryInterface(blob.get(), aNode);
}

// Only literals can match, and they are compared by pointer, not by text. Integers, blobs and
// resources fail the query to nsIRDFLiteral and so give false. aDataSource must not be null.
nsresult GetTargetHasAssertion(nsIRDFDataSource* aDataSource, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                               nsIRDFNode* aTarget, PRBool* aHasAssertion) {
  NS_ENSURE_ARG_POINTER(aHasAssertion);
  *aHasAssertion = PR_FALSE;
  nsCOMPtr<nsIRDFNode> current;
  nsresult rv = aDataSource->GetTarget(aSource, aProperty, PR_TRUE, getter_AddRefs(current));
  // Every failure code of GetTarget is replaced by this one. A "no value" answer is a success
  // code, so it passes on with current null and ends as false.
  if (NS_FAILED(rv)) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsIRDFLiteral> mine = do_QueryInterface(current);
  nsCOMPtr<nsIRDFLiteral> theirs = do_QueryInterface(aTarget);
  *aHasAssertion = mine && theirs && mine == theirs;
  return NS_OK;
}
