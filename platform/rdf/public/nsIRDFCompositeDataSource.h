// A datasource that answers from an ordered list of other datasources:
// queries ask each in turn, the first answer wins; changes go to the first
// datasource that accepts them.
#pragma once
#include "nsIRDFDataSource.h"

#define NS_IRDFCOMPOSITEDATASOURCE_IID {0xc766022d, 0xae00, 0x4024, {0x9b, 0x6f, 0x0e, 0x0a, 0xe6, 0x5b, 0x08, 0xd8}}

class nsIRDFCompositeDataSource : public nsIRDFDataSource {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRDFCOMPOSITEDATASOURCE_IID)
  // When false, a negative statement in an earlier datasource does not
  // hide a positive one in a later datasource.
  NS_IMETHOD GetAllowNegativeAssertions(PRBool* aAllow) = 0;
  NS_IMETHOD SetAllowNegativeAssertions(PRBool aAllow) = 0;
  // When true, enumerations list an arc found in several datasources once.
  NS_IMETHOD GetCoalesceDuplicateArcs(PRBool* aCoalesce) = 0;
  NS_IMETHOD SetCoalesceDuplicateArcs(PRBool aCoalesce) = 0;
  NS_IMETHOD AddDataSource(nsIRDFDataSource* aDataSource) = 0;
  NS_IMETHOD RemoveDataSource(nsIRDFDataSource* aDataSource) = 0;
  NS_IMETHOD GetDataSources(nsISimpleEnumerator** aDataSources) = 0;
};
