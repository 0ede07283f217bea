// Mail views: named sets of search terms the user applies to a message
// list, kept in the profile's "mailViews.dat" (a filter rules file, one
// filter per view).
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgSearchTerm;
class nsISupportsArray;

#define NS_MSGMAILVIEWLIST_CONTRACTID "@zoduvid.ezu/messenger/mailviewlist;1"
#define NS_MSGMAILVIEWLIST_CID {0xa0258267, 0x44fd, 0x4886, {0xa8, 0x58, 0x8f, 0xd1, 0x2b, 0x1b, 0x8f, 0x4d}}

#define NS_IMSGMAILVIEW_IID {0x28aad2e1, 0x3e12, 0x4a0a, {0x9a, 0x43, 0x83, 0x0e, 0x4b, 0x17, 0x71, 0x26}}

class nsIMsgMailView : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGMAILVIEW_IID)
  NS_IMETHOD GetMailViewName(PRUnichar** aName) = 0;
  NS_IMETHOD SetMailViewName(const PRUnichar* aName) = 0;
  // The localized name of a default view, else the name.
  NS_IMETHOD GetPrettyName(PRUnichar** aName) = 0;
  // The array itself, shared with the caller.
  NS_IMETHOD GetSearchTerms(nsISupportsArray** aTerms) = 0;
  NS_IMETHOD SetSearchTerms(nsISupportsArray* aTerms) = 0;
  NS_IMETHOD AppendTerm(nsIMsgSearchTerm* aTerm) = 0;
  NS_IMETHOD CreateTerm(nsIMsgSearchTerm** aTerm) = 0;
};

#define NS_IMSGMAILVIEWLIST_IID {0x6dd798d7, 0x9528, 0x47ef, {0x98, 0x3a, 0x76, 0xfc, 0x8e, 0x29, 0x3a, 0xe2}}

class nsIMsgMailViewList : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGMAILVIEWLIST_IID)
  NS_IMETHOD GetMailViewCount(uint32_t* aCount) = 0;
  NS_IMETHOD GetMailViewAt(uint32_t aIndex, nsIMsgMailView** aView) = 0;
  NS_IMETHOD AddMailView(nsIMsgMailView* aView) = 0;
  NS_IMETHOD RemoveMailView(nsIMsgMailView* aView) = 0;
  NS_IMETHOD CreateMailView(nsIMsgMailView** aView) = 0;
  // Writes the views, in list order, to "mailViews.dat".
  NS_IMETHOD Save() = 0;
};
