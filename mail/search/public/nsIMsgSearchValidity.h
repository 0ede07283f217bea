// Which attribute and operator pairs a kind of search scope offers and
// accepts, and the manager that keeps one table per scope type.
#pragma once

#include "nsISupports.h"
#include "nsMsgSearchCore.h"

class nsISupportsArray;

#define NS_MSGSEARCHVALIDITYMANAGER_CONTRACTID "@zoduvid.ezu/mail/search/validityManager;1"
#define NS_MSGSEARCHVALIDITYMANAGER_CID {0x1510faee, 0xad1a, 0x4194, {0x82, 0x39, 0x3f, 0x6e, 0x1a, 0x51, 0x06, 0x2d}}
#define NS_MSG_NO_VALIDITY_TABLE nsresult(0x80550012)

#define NS_IMSGSEARCHVALIDITYTABLE_IID {0x6a352a30, 0x3bfc, 0x11d3, {0xa5, 0x2b, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}}

// Cells of attributes 0-99 by operators 0-17; a pair outside that range is
// neither offered nor accepted, and setting it does nothing.
class nsIMsgSearchValidityTable : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSEARCHVALIDITYTABLE_IID)
  NS_IMETHOD SetAvailable(int32_t aAttrib, int32_t aOp, PRBool aFlag) = 0;
  NS_IMETHOD SetEnabled(int32_t aAttrib, int32_t aOp, PRBool aFlag) = 0;
  NS_IMETHOD SetValidButNotShown(int32_t aAttrib, int32_t aOp, PRBool aFlag) = 0;
  NS_IMETHOD GetAvailable(int32_t aAttrib, int32_t aOp, PRBool* aResult) = 0;
  NS_IMETHOD GetEnabled(int32_t aAttrib, int32_t aOp, PRBool* aResult) = 0;
  NS_IMETHOD GetValidButNotShown(int32_t aAttrib, int32_t aOp, PRBool* aResult) = 0;
  // 0x80550011 when some term's pair is not accepted.
  NS_IMETHOD ValidateTerms(nsISupportsArray* aTerms) = 0;
  NS_IMETHOD GetNumAvailAttribs(int32_t* aCount) = 0;
  // Ascending; the caller frees the array with NS_Free.
  NS_IMETHOD GetAvailableAttributes(uint32_t* aCount, nsMsgSearchAttribValue** aAttribs) = 0;
  // aAttrib -1 is the default attribute; above 49 the custom-header row.
  NS_IMETHOD GetAvailableOperators(nsMsgSearchAttribValue aAttrib, uint32_t* aCount,
                                   nsMsgSearchOpValue** aOps) = 0;
  NS_IMETHOD SetDefaultAttrib(nsMsgSearchAttribValue aAttrib) = 0;
};

#define NS_IMSGSEARCHVALIDITYMANAGER_IID {0x6a352a31, 0x3bfc, 0x11d3, {0xa5, 0x2b, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0xb7}}

class nsIMsgSearchValidityManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSEARCHVALIDITYMANAGER_IID)
  // 0x80550012 for a scope type without a table.
  NS_IMETHOD GetTable(nsMsgSearchScopeValue aScope, nsIMsgSearchValidityTable** aTable) = 0;
};
