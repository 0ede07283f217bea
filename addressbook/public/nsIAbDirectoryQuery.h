// Boolean queries over card properties, the engine that runs them over a
// directory, and the listener that hears the cards found.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIAbCard;
class nsIAbDirectory;
class nsIArray;
class nsIMutableArray;

#define NS_BOOLEANCONDITIONSTRING_CONTRACTID "@zoduvid.ezu/boolean-expression/condition-string;1"
#define NS_BOOLEANEXPRESSION_CONTRACTID "@zoduvid.ezu/boolean-expression/n-peer;1"
#define NS_ABDIRECTORYQUERYARGUMENTS_CONTRACTID "@zoduvid.ezu/addressbook/directory/query-arguments;1"
#define NS_ABDIRECTORYQUERYPROXY_CONTRACTID "@zoduvid.ezu/addressbook/directory-query/proxy;1"
#define NS_BOOLEANCONDITIONSTRING_CID \
  {0xca1944a9, 0x527e, 0x4c77, {0x89, 0x5d, 0xd0, 0x46, 0x6d, 0xd4, 0x1c, 0xf5}}
#define NS_BOOLEANEXPRESSION_CID \
  {0x2c2e75c8, 0x6f56, 0x4a50, {0xaf, 0x1c, 0x72, 0xaf, 0x5d, 0x0e, 0x8d, 0x41}}
#define NS_ABDIRECTORYQUERYARGUMENTS_CID \
  {0xf7dc2aeb, 0x8e62, 0x4750, {0x96, 0x5c, 0x24, 0xb9, 0xe0, 0x9e, 0xd8, 0xd2}}
#define NS_ABDIRECTORYQUERYPROXY_CID \
  {0xe162e335, 0x541b, 0x43b4, {0xaa, 0xea, 0xfe, 0x59, 0x1e, 0x24, 0x0c, 0xaf}}

// Condition types.
enum : int32_t {
  kAbCondExists = 0,
  kAbCondDoesNotExist = 1,
  kAbCondContains = 2,
  kAbCondDoesNotContain = 3,
  kAbCondIs = 4,
  kAbCondIsNot = 5,
  kAbCondBeginsWith = 6,
  kAbCondEndsWith = 7,
  kAbCondLessThan = 8,
  kAbCondGreaterThan = 9,
  kAbCondSoundsLike = 10,
  kAbCondRegExp = 11
};
// Operations.
enum : int32_t { kAbOpAnd = 0, kAbOpOr = 1, kAbOpNot = 2 };
// OnSearchFinished results.
enum : int32_t { kAbQuerySuccess = 1, kAbQueryError = 3 };

#define NS_IABBOOLEANCONDITIONSTRING_IID \
  {0xc3869d72, 0xcfd0, 0x45f0, {0xa0, 0xec, 0x3f, 0x67, 0xd8, 0x3c, 0x71, 0x10}}
class nsIAbBooleanConditionString : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABBOOLEANCONDITIONSTRING_IID)
  NS_IMETHOD GetCondition(int32_t* aCondition) = 0;
  NS_IMETHOD SetCondition(int32_t aCondition) = 0;
  NS_IMETHOD GetName(char** aName) = 0;  // null when empty
  NS_IMETHOD SetName(const char* aName) = 0;
  NS_IMETHOD GetValue(PRUnichar** aValue) = 0;
  NS_IMETHOD SetValue(const PRUnichar* aValue) = 0;
};

#define NS_IABBOOLEANEXPRESSION_IID \
  {0x223a9462, 0x1aeb, 0x4c1f, {0xb0, 0x69, 0x5f, 0xc6, 0x27, 0x89, 0x89, 0xb2}}
class nsIAbBooleanExpression : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABBOOLEANEXPRESSION_IID)
  NS_IMETHOD GetOperation(int32_t* aOperation) = 0;
  NS_IMETHOD SetOperation(int32_t aOperation) = 0;
  NS_IMETHOD GetExpressions(nsIMutableArray** aExpressions) = 0;
  NS_IMETHOD SetExpressions(nsIMutableArray* aExpressions) = 0;
};

#define NS_IABDIRECTORYQUERYARGUMENTS_IID \
  {0xc2d83a31, 0xeba6, 0x4053, {0x92, 0x73, 0xc7, 0xa0, 0x06, 0xa9, 0x43, 0x11}}
class nsIAbDirectoryQueryArguments : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABDIRECTORYQUERYARGUMENTS_IID)
  NS_IMETHOD GetExpression(nsISupports** aExpression) = 0;
  NS_IMETHOD SetExpression(nsISupports* aExpression) = 0;
  NS_IMETHOD GetQuerySubDirectories(PRBool* aQuery) = 0;
  NS_IMETHOD SetQuerySubDirectories(PRBool aQuery) = 0;
  NS_IMETHOD GetTypeSpecificArg(nsISupports** aArg) = 0;
  NS_IMETHOD SetTypeSpecificArg(nsISupports* aArg) = 0;
};

#define NS_IABDIRSEARCHLISTENER_IID \
  {0xeafe2488, 0x4efb, 0x4ac8, {0xa6, 0xb4, 0x77, 0x56, 0xeb, 0x16, 0x50, 0xa3}}
class nsIAbDirSearchListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABDIRSEARCHLISTENER_IID)
  NS_IMETHOD OnSearchFinished(int32_t aResult, const nsAString& aErrorMessage) = 0;
  NS_IMETHOD OnSearchFoundCard(nsIAbCard* aCard) = 0;
};

#define NS_IABDIRECTORYQUERY_IID \
  {0x60b5961c, 0xce61, 0x47b3, {0xaa, 0x99, 0x6d, 0x86, 0x5f, 0x73, 0x4d, 0xee}}
class nsIAbDirectoryQuery : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABDIRECTORYQUERY_IID)
  NS_IMETHOD DoQuery(nsIAbDirectory* aDirectory, nsIAbDirectoryQueryArguments* aArguments,
                     nsIAbDirSearchListener* aListener, int32_t aResultLimit, int32_t aTimeOut,
                     int32_t* aContextID) = 0;
  NS_IMETHOD StopQuery(int32_t aContextID) = 0;
};

#define NS_IABDIRECTORYQUERYPROXY_IID \
  {0xb8034849, 0x1e98, 0x4d39, {0x81, 0x9c, 0x15, 0xba, 0x61, 0xa7, 0x43, 0x4f}}
class nsIAbDirectoryQueryProxy : public nsIAbDirectoryQuery {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABDIRECTORYQUERYPROXY_IID)
  NS_IMETHOD Initiate() = 0;
};

#define NS_IABDIRECTORYSEARCH_IID \
  {0xabf26047, 0x37e3, 0x44fd, {0xa2, 0x8a, 0x6d, 0x37, 0xa1, 0xb9, 0xcc, 0xb3}}
class nsIAbDirectorySearch : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABDIRECTORYSEARCH_IID)
  NS_IMETHOD StartSearch() = 0;
  NS_IMETHOD StopSearch() = 0;
};

// Parses the query form carried after "?" in a directory URI.
nsresult ConvertQueryStringToExpression(const char* aQueryString, nsIAbBooleanExpression** aExpression);
