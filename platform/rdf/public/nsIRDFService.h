// The RDF service: the one place resources, literals and named datasources
// are obtained, so equal URIs and values give the same object.
//
// Resources are cached weakly: the cache never holds a reference, and a
// resource removes itself (UnregisterResource) from its destructor. A
// resource of URI "scheme:..." is made by the component
// NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX + scheme when one is
// registered (created, then Init(uri)); otherwise a plain nsRDFResource.
// Literals are interned the same way. Datasources of URI "rdf:name" are
// created once from NS_RDF_DATASOURCE_CONTRACTID_PREFIX + name and held
// under the URI they report until unregistered or "xpcom-shutdown"; one
// that reports no URI is not kept. Main thread only.
#pragma once
#include "nsIRDFDataSource.h"

#define NS_IRDFSERVICE_IID {0xff62f2eb, 0x8bb1, 0x42d7, {0xb8, 0x8e, 0xcb, 0x39, 0x0f, 0xc0, 0xdd, 0x2f}}
#define NS_RDFSERVICE_CID {0xb6d6a1ca, 0xcd56, 0x408e, {0xb7, 0x47, 0xc2, 0x0f, 0x25, 0x42, 0xd8, 0x3f}}
#define NS_RDF_SERVICE_CONTRACTID "@zoduvid.ezu/rdf/rdf-service;1"
#define NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "@zoduvid.ezu/rdf/resource-factory;1?name="

class nsIRDFService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRDFSERVICE_IID)
  // An empty URI is NS_ERROR_INVALID_ARG.
  NS_IMETHOD GetResource(const nsACString& aURI, nsIRDFResource** aResource) = 0;
  NS_IMETHOD GetUnicodeResource(const nsAString& aURI, nsIRDFResource** aResource) = 0;
  // A new resource with a URI no other resource has ("rdf:#$" + counter).
  NS_IMETHOD GetAnonymousResource(nsIRDFResource** aResource) = 0;
  NS_IMETHOD GetLiteral(const PRUnichar* aValue, nsIRDFLiteral** aLiteral) = 0;
  NS_IMETHOD GetDateLiteral(PRTime aValue, nsIRDFDate** aLiteral) = 0;
  NS_IMETHOD GetIntLiteral(int32_t aValue, nsIRDFInt** aLiteral) = 0;
  NS_IMETHOD GetBlobLiteral(const uint8_t* aValue, int32_t aLength, nsIRDFBlob** aLiteral) = 0;
  // Puts a resource in the cache under its URI. Another resource already
  // there: NS_ERROR_FAILURE unless aReplace.
  NS_IMETHOD RegisterResource(nsIRDFResource* aResource, PRBool aReplace) = 0;
  // Drops the cache entry only when it is this very resource.
  NS_IMETHOD UnregisterResource(nsIRDFResource* aResource) = 0;
  // Keyed by the datasource's GetURI. Another already there:
  // NS_ERROR_FAILURE unless aReplace.
  NS_IMETHOD RegisterDataSource(nsIRDFDataSource* aDataSource, PRBool aReplace) = 0;
  NS_IMETHOD UnregisterDataSource(nsIRDFDataSource* aDataSource) = 0;
  NS_IMETHOD GetDataSource(const char* aURI, nsIRDFDataSource** aDataSource) = 0;
};
