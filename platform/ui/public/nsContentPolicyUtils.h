// Asks every content policy of the category "content-policy" about a load,
// in the order they were registered; the first refusal wins. Without any
// policy that answers, the load is refused (aDecision REJECT_OTHER).
#pragma once
#include "nsIContentPolicy.h"

nsresult NS_CheckContentLoadPolicy(uint32_t aContentType, nsIURI* aContentLocation, nsIURI* aRequestOrigin,
                                   nsISupports* aContext, const nsACString& aMimeGuess, nsISupports* aExtra,
                                   int16_t* aDecision);
