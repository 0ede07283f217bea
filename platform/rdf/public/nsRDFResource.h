// The plain RDF resource and the base class of resources with more to say
// (mail folders, address-book directories). A subclass calls
// nsRDFResource::Init(uri) (usually through the RDF service, which calls
// Init after its factory made the object), lists its own interfaces with
// NS_IMPL_ISUPPORTS_INHERITED(Sub, nsRDFResource, nsIFoo...) and inherits
// the nsIRDFResource answers.
//
// Init registers the resource with the RDF service under its URI; the
// destructor removes that entry (only if it is still this object), so the
// service's cache never points at a dead resource.
#pragma once
#include "nsIRDFNode.h"

class nsRDFResource : public nsIRDFResource {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD EqualsNode(nsIRDFNode* aNode, PRBool* aResult) override;
  NS_IMETHOD GetValue(char** aValue) override;
  NS_IMETHOD GetValueUTF8(nsACString& aValue) override;
  NS_IMETHOD GetValueConst(const char** aValue) override;
  // A second Init fails with NS_ERROR_ALREADY_INITIALIZED; a null URI
  // with NS_ERROR_NULL_POINTER.
  NS_IMETHOD Init(const char* aURI) override;
  NS_IMETHOD EqualsString(const char* aURI, PRBool* aResult) override;

  nsRDFResource();

 protected:
  ~nsRDFResource() override;

  nsCString mURI;
  bool mInitialized = false;
};
