// The owning server of a subscribable-name tree for the tests and the
// folder-graph driver: a server of URI kFakeOwnerURI ("fakesub:") that
// hands nsISubscribableServer over to its tree, and a resource factory
// whose folders belong to the current owner, so that "rdf:subscribe"
// resolves the tree's URIs. Include it in one file of a program; the
// program's stubs of nsIMsgIncomingServer and nsIMsgFolder are needed.
#pragma once

#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIRDFService.h"
#include "nsISubscribableServer.h"
#include "nsModule.h"
#include "nsRDFResource.h"

namespace fakeowner {

const char kFakeOwnerURI[] = "fakesub://subscribe.example";

class StubServer : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};

class OwnerServer final : public StubServer {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetServerURI(nsACString& aURI) override {
    aURI.AssignLiteral(kFakeOwnerURI);
    return NS_OK;
  }
  NS_IMETHOD GetType(nsACString& aType) override {
    aType.AssignLiteral("nntp");
    return NS_OK;
  }
  nsCOMPtr<nsISubscribableServer> tree;

 private:
  ~OwnerServer() = default;
};
NS_IMPL_ADDREF(OwnerServer)
NS_IMPL_RELEASE(OwnerServer)
NS_IMETHODIMP OwnerServer::QueryInterface(REFNSIID aIID, void** aResult) {
  if (aIID.Equals(NS_GET_IID(nsISubscribableServer)) && tree) return tree->QueryInterface(aIID, aResult);
  if (aIID.Equals(NS_GET_IID(nsIMsgIncomingServer)) || aIID.Equals(NS_GET_IID(nsISupports))) {
    *aResult = static_cast<nsIMsgIncomingServer*>(this);
    AddRef();
    return NS_OK;
  }
  *aResult = nullptr;
  return NS_NOINTERFACE;
}

// The owner the folders answer; set while a tree is in use.
inline OwnerServer* sOwner = nullptr;

class StubFolder : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

class OwnerFolder final : public nsRDFResource, public StubFolder {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    NS_IF_ADDREF(*aServer = sOwner);
    return sOwner ? NS_OK : NS_ERROR_FAILURE;
  }

 private:
  ~OwnerFolder() override = default;
};
NS_IMPL_ISUPPORTS_INHERITED(OwnerFolder, nsRDFResource, nsIMsgFolder)

inline nsresult OwnerFolderConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsIRDFResource> folder = new OwnerFolder();
  return folder->QueryInterface(aIID, aResult);
}

inline const nsModuleComponentInfo kOwnerComponents[] = {
    {"fake subscribe owner folders", {0x0b7d3c52, 0x8e41, 0x4f0a, {0xa2, 0x6c, 0x19, 0x5e, 0x70, 0x3b, 0xd4, 0x81}},
     NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "fakesub", OwnerFolderConstructor, nullptr, nullptr},
};
inline const nsModuleInfo kOwnerModule = {"fake subscribe owner", kOwnerComponents, NS_MODULE_COUNT(kOwnerComponents),
                                          nullptr};

}  // namespace fakeowner
