// Query values, the query-string parser, the engine and its proxy, and the
// directory resource base that splits a URI into book and query.
#pragma once

#include "nsCOMPtr.h"
#include "nsIAbDirectoryQuery.h"
#include "nsIArray.h"
#include "nsRDFResource.h"

// One test of a query: a condition code, a name and a value. Until the setters run, the code is
// kAbCondExists and both strings are empty.
class nsAbBooleanConditionString final : public nsIAbBooleanConditionString {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetCondition(int32_t* aCondition) override;
  NS_IMETHOD SetCondition(int32_t aCondition) override;
  NS_IMETHOD GetName(char** aName) override;
  NS_IMETHOD SetName(const char* aName) override;
  NS_IMETHOD GetValue(PRUnichar** aValue) override;
  NS_IMETHOD SetValue(const PRUnichar* aValue) override;

 private:
  // The destructor is private, so outside code can neither delete the object nor put one on the
  // stack; it goes away when the last reference is released.
  ~nsAbBooleanConditionString() = default;
  int32_t mCondition = kAbCondExists;
  nsCString mName;
  nsString mValue;
};

// Joins the entries of an array under one operation, which is kAbOpAnd unless SetOperation changes
// it.
class nsAbBooleanExpression final : public nsIAbBooleanExpression {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetOperation(int32_t* aOperation) override;
  NS_IMETHOD SetOperation(int32_t aOperation) override;
  NS_IMETHOD GetExpressions(nsIMutableArray** aExpressions) override;
  NS_IMETHOD SetExpressions(nsIMutableArray* aExpressions) override;

 private:
  ~nsAbBooleanExpression() = default;
  int32_t mOperation = kAbOpAnd;
  // Starts as a null pointer, not as an empty array.
  nsCOMPtr<nsIMutableArray> mExpressions;
};

class nsAbDirectoryQueryArguments final : public nsIAbDirectoryQueryArguments {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetExpression(nsISupports** aExpression) override;
  NS_IMETHOD SetExpression(nsISupports* aExpression) override;
  NS_IMETHOD GetQuerySubDirectories(PRBool* aQuery) override;
  NS_IMETHOD SetQuerySubDirectories(PRBool aQuery) override;
  NS_IMETHOD GetTypeSpecificArg(nsISupports** aArg) override;
  NS_IMETHOD SetTypeSpecificArg(nsISupports* aArg) override;

 private:
  ~nsAbDirectoryQueryArguments() = default;
  // Held as plain nsISupports, so a user has to query it for the interface it needs.
  nsCOMPtr<nsISupports> mExpression;
  // Starts true: a caller that wants to stay out of sub-directories has to say so.
  PRBool mQuerySubDirectories = PR_TRUE;
  nsCOMPtr<nsISupports> mTypeSpecificArg;
};

// Offers DoQuery and StopQuery like an engine and holds an engine in mDirectoryQuery, which is
// null in a new object.
class nsAbDirectoryQueryProxy final : public nsIAbDirectoryQueryProxy {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD DoQuery(nsIAbDirectory* aDirectory, nsIAbDirectoryQueryArguments* aArguments,
                     nsIAbDirSearchListener* aListener, int32_t aResultLimit, int32_t aTimeOut,
                     int32_t* aContextID) override;
  NS_IMETHOD StopQuery(int32_t aContextID) override;
  NS_IMETHOD Initiate() override;

 private:
  ~nsAbDirectoryQueryProxy() = default;
  bool mInitiated = false;
  nsCOMPtr<nsIAbDirectoryQuery> mDirectoryQuery;
};

// A directory's URI, split at "?" into the book and the query.
class nsAbDirRDFResource : public nsRDFResource {
 public:
  NS_IMETHOD Init(const char* aURI) override;

 protected:
  // Protected, not private, because subclasses have to be able to run it.
  ~nsAbDirRDFResource() override = default;
  // Both flags start false, so before Init the resource is neither valid nor a query.
  bool mIsValidURI = false;
  bool mIsQueryURI = false;
  nsCString mPath;
  nsCString mQueryString;
  nsCString mURINoQuery;
};
