// Cards to vCard text and back, over the vCard object model.
#pragma once

#include "nsIAbCard.h"
#include "nsStringAPI.h"

// The card as vCard text, not escaped; empty when no field gives data.
nsresult AbCardToVCardText(nsIAbCard* aCard, nsACString& aText);
// Fills the card from the first object of the (unescaped) vCard text.
void AbFillCardFromVCardText(const nsACString& aText, nsIAbCard* aCard);
