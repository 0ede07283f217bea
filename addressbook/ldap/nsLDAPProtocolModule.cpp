// The module table of the LDAP layer.
#include "nsLDAPModule.h"

#include "nsLDAPConnection.h"
#include "nsLDAPMessage.h"
#include "nsLDAPOperation.h"
#include "nsLDAPService.h"
#include "nsLDAPURL.h"
#include "nsLDAPValues.h"
#include "nsModule.h"

// Each macro defines the factory function that the table below refers to as the class name plus
// Constructor. The _INIT form also runs the named method on the new object. Classes without it
// start blank: an nsLDAPOperation, for instance, still needs its Init with connection, listener
// and closure from the caller.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLDAPConnection)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLDAPOperation)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLDAPMessage)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsLDAPModification, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLDAPServer)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsLDAPService, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLDAPProtocolHandler)
NS_GENERIC_FACTORY_CONSTRUCTOR_INIT(nsLDAPURL, Init)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLDAPBERValue)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLDAPBERElement)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsLDAPControl)

static const nsModuleComponentInfo kLDAPComponents[] = {
    {"LDAP Connection", NS_LDAPCONNECTION_CID, NS_LDAPCONNECTION_CONTRACTID, nsLDAPConnectionConstructor, nullptr,
     nullptr},
    {"LDAP Operation", NS_LDAPOPERATION_CID, NS_LDAPOPERATION_CONTRACTID, nsLDAPOperationConstructor, nullptr,
     nullptr},
    {"LDAP Message", NS_LDAPMESSAGE_CID, NS_LDAPMESSAGE_CONTRACTID, nsLDAPMessageConstructor, nullptr, nullptr},
    {"LDAP Modification", NS_LDAPMODIFICATION_CID, NS_LDAPMODIFICATION_CONTRACTID, nsLDAPModificationConstructor,
     nullptr, nullptr},
    {"LDAP Server", NS_LDAPSERVER_CID, NS_LDAPSERVER_CONTRACTID, nsLDAPServerConstructor, nullptr, nullptr},
    {"LDAP Service", NS_LDAPSERVICE_CID, NS_LDAPSERVICE_CONTRACTID, nsLDAPServiceConstructor, nullptr, nullptr},
    {"LDAP Protocol Handler",
     {0x9817dcda, 0x8a67, 0x4c30, {0xb9, 0x6f, 0xec, 0x4e, 0x64, 0x7b, 0x00, 0x43}},
     "@zoduvid.ezu/network/protocol;1?name=ldap", nsLDAPProtocolHandlerConstructor, nullptr, nullptr},
    {"LDAP URL", NS_LDAPURL_CID, NS_LDAPURL_CONTRACTID, nsLDAPURLConstructor, nullptr, nullptr},
    {"LDAP BER Value", NS_LDAPBERVALUE_CID, NS_LDAPBERVALUE_CONTRACTID, nsLDAPBERValueConstructor, nullptr, nullptr},
    {"LDAP BER Element", NS_LDAPBERELEMENT_CID, NS_LDAPBERELEMENT_CONTRACTID, nsLDAPBERElementConstructor, nullptr,
     nullptr},
    {"LDAP Control", NS_LDAPCONTROL_CID, NS_LDAPCONTROL_CONTRACTID, nsLDAPControlConstructor, nullptr, nullptr},
};

// The count is taken from the array itself, so a row added to kLDAPComponents is registered
// without another change.
static const nsModuleInfo kLDAPModule = {"nsLDAPProtocolModule", kLDAPComponents, NS_MODULE_COUNT(kLDAPComponents),
                                         nullptr};

// Defined in nsLDAPProxies.cpp and declared here by hand, so a change to its parameters has to be
// made in both places or the program does not link.
nsresult NS_RegisterLDAPProxies();

// The listener proxy is registered first. If that fails, the component table is not registered at
// all, so no LDAP object can be created from it without the proxy being in place.
nsresult NS_RegisterLDAPModule() {
  nsresult rv = NS_RegisterLDAPProxies();
  if (NS_FAILED(rv)) return rv;
  return NS_RegisterStaticModule(kLDAPModule);
}
