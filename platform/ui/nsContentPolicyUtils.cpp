/*
 * Asks the content policies registered in a category whether a load may go ahead. Each entry's
 * value is a contract ID, which is resolved to a service and queried in enumeration order. The
 * first rejection ends the loop and becomes the decision; acceptance needs at least one policy
 * that answered and none that rejected.
 */
#include "nsContentPolicyUtils.h"

#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsPrimitives.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

nsresult NS_CheckContentLoadPolicy(uint32_t aContentType, nsIURI* aContentLocation, nsIURI* aRequestOrigin,
                                   nsISupports* aContext, const nsACString& aMimeGuess, nsISupports* aExtra,
                                   int16_t* aDecision) {
  // The decision starts as a rejection, so the early returns below, including the NS_OK for a
  // category that can't be enumerated, leave the load refused.
  NS_ENSURE_ARG_POINTER(aDecision);
  *aDecision = nsIContentPolicy::REJECT_OTHER;
  nsresult rv;
  nsCOMPtr<nsICategoryManager> categories = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISimpleEnumerator> entries;
  if (NS_FAILED(categories->EnumerateCategory(NS_CONTENTPOLICY_CATEGORY, getter_AddRefs(entries))) || !entries)
    return NS_OK;
  bool answered = false;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    entries->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsISupportsCString> name = do_QueryInterface(item);
    nsCString entry;
    if (!name || NS_FAILED(name->GetData(entry))) continue;
    char* contract = nullptr;
    if (NS_FAILED(categories->GetCategoryEntry(NS_CONTENTPOLICY_CATEGORY, entry.get(), &contract)) || !contract)
      continue;
    nsCOMPtr<nsIContentPolicy> policy = do_GetService(contract);
    // The contract ID string belongs to this function once returned, and is no longer needed after
    // the lookup.
    NS_Free(contract);
    int16_t decision = nsIContentPolicy::REJECT_OTHER;
    // A policy that can't be created or that fails has no vote: it neither rejects the load nor
    // counts as an answer.
    if (!policy || NS_FAILED(policy->ShouldLoad(aContentType, aContentLocation, aRequestOrigin, aContext, aMimeGuess,
                                                aExtra, &decision)))
      continue;
    answered = true;
    if (NS_CP_REJECTED(decision)) {
      *aDecision = decision;
      return NS_OK;
    }
  }
  // With no answer at all, the initial REJECT_OTHER stands.
  if (answered) *aDecision = nsIContentPolicy::ACCEPT;
  return NS_OK;
}
