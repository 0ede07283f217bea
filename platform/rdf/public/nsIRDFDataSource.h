// A set of (source, property, target, truth) statements that can be
// queried, changed and watched. "No value" answers are the success code
// NS_RDF_NO_VALUE with a null result; NS_RDF_ASSERTION_REJECTED means the
// datasource refuses to store a statement. Main thread only.
#pragma once
#include "nsIRDFObserver.h"
#include "nsISimpleEnumerator.h"

// QueryInterface tells interfaces apart by this value. Callers reach methods by their position in
// the vtable, so adding, removing or reordering them breaks components built against the old
// layout unless the IID changes too.
#define NS_IRDFDATASOURCE_IID {0x0f78da58, 0x8321, 0x11d2, {0x8e, 0xac, 0x00, 0x80, 0x5f, 0x29, 0xf3, 0x70}}

// nsRDFService::GetDataSource appends the part of a URI after "rdf:" to this, so the name a
// component registers under is also the name callers ask for.
#define NS_RDF_DATASOURCE_CONTRACTID_PREFIX "@zoduvid.ezu/rdf/datasource;1?name="
// Must stay equal to the prefix above plus the name, or the URI "rdf:in-memory-datasource" no
// longer leads to this component.
#define NS_RDF_INMEMORY_DATASOURCE_CONTRACTID "@zoduvid.ezu/rdf/datasource;1?name=in-memory-datasource"

// A declaration is enough because the methods below only pass pointers; code that uses the arrays
// needs the full definition.
class nsISupportsArray;

class nsIRDFDataSource : public nsISupports {
 public:
  // Ties the IID to the type, which is how do_QueryInterface knows what to ask for when assigned
  // to an nsCOMPtr of this interface.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRDFDATASOURCE_IID)
  // A new string the caller frees with nsMemory::Free ("rdf:" + name for
  // the registered datasources).
  NS_IMETHOD GetURI(char** aURI) = 0;
  // Searches backwards, from property and target to a source. Since an empty answer is a success
  // code, NS_SUCCEEDED alone does not prove that aSource is set.
  NS_IMETHOD GetSource(nsIRDFResource* aProperty, nsIRDFNode* aTarget, PRBool aTruthValue,
                       nsIRDFResource** aSource) = 0;
  NS_IMETHOD GetSources(nsIRDFResource* aProperty, nsIRDFNode* aTarget, PRBool aTruthValue,
                        nsISimpleEnumerator** aSources) = 0;
  // One source may have several targets for the same property, and this yields a single one; use
  // GetTargets when the others matter.
  NS_IMETHOD GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                       nsIRDFNode** aTarget) = 0;
  NS_IMETHOD GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                        nsISimpleEnumerator** aTargets) = 0;
  // PR_FALSE as aTruthValue states that the relation does not hold, which is different from having
  // no statement at all.
  NS_IMETHOD Assert(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,
                    PRBool aTruthValue) = 0;
  // Takes no truth value: the three nodes alone identify the statement to remove.
  NS_IMETHOD Unassert(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget) = 0;
  // Source and property stay and the target is replaced: with old target x and new target y, (a,
  // p, x) becomes (a, p, y).
  NS_IMETHOD Change(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aOldTarget,
                    nsIRDFNode* aNewTarget) = 0;
  // Property and target stay and the source is replaced: (a, p, x) moved from a to b becomes (b,
  // p, x).
  NS_IMETHOD Move(nsIRDFResource* aOldSource, nsIRDFResource* aNewSource, nsIRDFResource* aProperty,
                  nsIRDFNode* aTarget) = 0;
  // Truth is part of the question: a statement held as false does not answer a query for true.
  NS_IMETHOD HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,
                          PRBool aTruthValue, PRBool* aHasAssertion) = 0;
  // nsInMemoryDataSource keeps its observers in nsCOMPtrs, so an observer that also holds the
  // datasource forms a reference cycle until it is removed.
  NS_IMETHOD AddObserver(nsIRDFObserver* aObserver) = 0;
  NS_IMETHOD RemoveObserver(nsIRDFObserver* aObserver) = 0;
  // Takes any node, because a literal can be the target of a statement. ArcLabelsOut takes a
  // resource, because a source is always one.
  NS_IMETHOD ArcLabelsIn(nsIRDFNode* aNode, nsISimpleEnumerator** aLabels) = 0;
  NS_IMETHOD ArcLabelsOut(nsIRDFResource* aSource, nsISimpleEnumerator** aLabels) = 0;
  NS_IMETHOD GetAllResources(nsISimpleEnumerator** aResources) = 0;
  // Commands are resources; sources and arguments are arrays of resources.
  NS_IMETHOD IsCommandEnabled(nsISupportsArray* aSources, nsIRDFResource* aCommand, nsISupportsArray* aArguments,
                              PRBool* aResult) = 0;
  NS_IMETHOD DoCommand(nsISupportsArray* aSources, nsIRDFResource* aCommand, nsISupportsArray* aArguments) = 0;
  NS_IMETHOD GetAllCmds(nsIRDFResource* aSource, nsISimpleEnumerator** aCommands) = 0;
  // Tests for a single property, which spares the caller walking the enumerator from ArcLabelsIn.
  NS_IMETHOD HasArcIn(nsIRDFNode* aNode, nsIRDFResource* aArc, PRBool* aResult) = 0;
  NS_IMETHOD HasArcOut(nsIRDFResource* aSource, nsIRDFResource* aArc, PRBool* aResult) = 0;
  // Each begin needs a matching end, also on error paths, or the datasource is left inside a
  // batch.
  NS_IMETHOD BeginUpdateBatch() = 0;
  NS_IMETHOD EndUpdateBatch() = 0;
};

// Repeats the methods above for implementing classes, so a changed signature must be edited in
// both places: override turns a mismatch into a compile error, and a method left out here keeps
// the class abstract. The macro sets no access level, so it belongs in a public section. Lines are
// joined by the trailing backslashes, so a // comment inside would swallow the rest.
#define NS_DECL_NSIRDFDATASOURCE                                                                             \
  NS_IMETHOD GetURI(char** aURI) override;                                                                   \
  NS_IMETHOD GetSource(nsIRDFResource* aProperty, nsIRDFNode* aTarget, PRBool aTruthValue,                   \
                       nsIRDFResource** aSource) override;                                                   \
  NS_IMETHOD GetSources(nsIRDFResource* aProperty, nsIRDFNode* aTarget, PRBool aTruthValue,                  \
                        nsISimpleEnumerator** aSources) override;                                            \
  NS_IMETHOD GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,               \
                       nsIRDFNode** aTarget) override;                                                       \
  NS_IMETHOD GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,              \
                        nsISimpleEnumerator** aTargets) override;                                            \
  NS_IMETHOD Assert(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,                 \
                    PRBool aTruthValue) override;                                                            \
  NS_IMETHOD Unassert(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget) override;     \
  NS_IMETHOD Change(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aOldTarget,              \
                    nsIRDFNode* aNewTarget) override;                                                        \
  NS_IMETHOD Move(nsIRDFResource* aOldSource, nsIRDFResource* aNewSource, nsIRDFResource* aProperty,         \
                  nsIRDFNode* aTarget) override;                                                             \
  NS_IMETHOD HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,           \
                          PRBool aTruthValue, PRBool* aHasAssertion) override;                               \
  NS_IMETHOD AddObserver(nsIRDFObserver* aObserver) override;                                                \
  NS_IMETHOD RemoveObserver(nsIRDFObserver* aObserver) override;                                             \
  NS_IMETHOD ArcLabelsIn(nsIRDFNode* aNode, nsISimpleEnumerator** aLabels) override;                         \
  NS_IMETHOD ArcLabelsOut(nsIRDFResource* aSource, nsISimpleEnumerator** aLabels) override;                  \
  NS_IMETHOD GetAllResources(nsISimpleEnumerator** aResources) override;                                     \
  NS_IMETHOD IsCommandEnabled(nsISupportsArray* aSources, nsIRDFResource* aCommand,                          \
                              nsISupportsArray* aArguments, PRBool* aResult) override;                       \
  NS_IMETHOD DoCommand(nsISupportsArray* aSources, nsIRDFResource* aCommand,                                 \
                       nsISupportsArray* aArguments) override;                                               \
  NS_IMETHOD GetAllCmds(nsIRDFResource* aSource, nsISimpleEnumerator** aCommands) override;                  \
  NS_IMETHOD HasArcIn(nsIRDFNode* aNode, nsIRDFResource* aArc, PRBool* aResult) override;                    \
  NS_IMETHOD HasArcOut(nsIRDFResource* aSource, nsIRDFResource* aArc, PRBool* aResult) override;             \
  NS_IMETHOD BeginUpdateBatch() override;                                                                    \
  NS_IMETHOD EndUpdateBatch() override;
