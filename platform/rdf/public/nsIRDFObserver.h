// Told of every change of a datasource it was added to, in the order the
// observers were added.
#pragma once
#include "nsIRDFNode.h"

#define NS_IRDFOBSERVER_IID {0x3cc75360, 0x484a, 0x11d2, {0xbc, 0x16, 0x00, 0x80, 0x5f, 0x91, 0x2f, 0xe7}}

// A forward declaration is enough here, since the methods below take the datasource by pointer.
class nsIRDFDataSource;

class nsIRDFObserver : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRDFOBSERVER_IID)
  NS_IMETHOD OnAssert(nsIRDFDataSource* aDataSource, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                      nsIRDFNode* aTarget) = 0;
  NS_IMETHOD OnUnassert(nsIRDFDataSource* aDataSource, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                        nsIRDFNode* aTarget) = 0;
  // One call stands for a swapped target. Source and property stay the same, so replacing "a" with
  // "b" arrives as a single OnChange, not as OnUnassert followed by OnAssert.
  NS_IMETHOD OnChange(nsIRDFDataSource* aDataSource, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                      nsIRDFNode* aOldTarget, nsIRDFNode* aNewTarget) = 0;
  // Here the source changes while property and target stay, again told in one call instead of a
  // removal and an addition.
  NS_IMETHOD OnMove(nsIRDFDataSource* aDataSource, nsIRDFResource* aOldSource, nsIRDFResource* aNewSource,
                    nsIRDFResource* aProperty, nsIRDFNode* aTarget) = 0;
  // Opens a batch that OnEndUpdateBatch closes. Neither call carries a statement, just the
  // datasource concerned.
  NS_IMETHOD OnBeginUpdateBatch(nsIRDFDataSource* aDataSource) = 0;
  NS_IMETHOD OnEndUpdateBatch(nsIRDFDataSource* aDataSource) = 0;
};

// Declares the six overrides for an implementing class, which then has to define each of them. A
// signature changed above must be changed here too: override turns a mismatch into a compile
// error.
#define NS_DECL_NSIRDFOBSERVER                                                                                \
  NS_IMETHOD OnAssert(nsIRDFDataSource* aDataSource, nsIRDFResource* aSource, nsIRDFResource* aProperty,      \
                      nsIRDFNode* aTarget) override;                                                          \
  NS_IMETHOD OnUnassert(nsIRDFDataSource* aDataSource, nsIRDFResource* aSource, nsIRDFResource* aProperty,    \
                        nsIRDFNode* aTarget) override;                                                        \
  NS_IMETHOD OnChange(nsIRDFDataSource* aDataSource, nsIRDFResource* aSource, nsIRDFResource* aProperty,      \
                      nsIRDFNode* aOldTarget, nsIRDFNode* aNewTarget) override;                               \
  NS_IMETHOD OnMove(nsIRDFDataSource* aDataSource, nsIRDFResource* aOldSource, nsIRDFResource* aNewSource,    \
                    nsIRDFResource* aProperty, nsIRDFNode* aTarget) override;                                 \
  NS_IMETHOD OnBeginUpdateBatch(nsIRDFDataSource* aDataSource) override;                                      \
  NS_IMETHOD OnEndUpdateBatch(nsIRDFDataSource* aDataSource) override;
