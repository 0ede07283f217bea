// Copying an LDAP directory into its local replica for offline use.
#pragma once

#include "nsISupports.h"

class nsIAbLDAPDirectory;
class nsILDAPConnection;
class nsILDAPURL;
class nsIWebProgressListener;

#define NS_ABLDAPREPLICATIONSERVICE_CONTRACTID "@zoduvid.ezu/addressbook/ldap-replication-service;1"
#define NS_ABLDAPREPLICATIONSERVICE_CID \
  {0xece81280, 0x2639, 0x11d6, {0xb7, 0x91, 0x00, 0xb0, 0xd0, 0x6e, 0x5f, 0x27}}
#define NS_ABLDAPREPLICATIONQUERY_CONTRACTID "@zoduvid.ezu/addressbook/ldap-replication-query;1"
#define NS_ABLDAPREPLICATIONQUERY_CID \
  {0x5414fff0, 0x263b, 0x11d6, {0xb7, 0x91, 0x00, 0xb0, 0xd0, 0x6e, 0x5f, 0x27}}
#define NS_ABLDAPPROCESSREPLICATIONDATA_CONTRACTID "@zoduvid.ezu/addressbook/ldap-process-replication-data;1"
#define NS_ABLDAPPROCESSREPLICATIONDATA_CID \
  {0x5414fff1, 0x263b, 0x11d6, {0xb7, 0x91, 0x00, 0xb0, 0xd0, 0x6e, 0x5f, 0x27}}

#define NS_IABLDAPREPLICATIONSERVICE_IID \
  {0x3f499c70, 0x5ceb, 0x4b91, {0x8b, 0x7f, 0x62, 0xc3, 0x66, 0x85, 0x93, 0x83}}
class nsIAbLDAPReplicationService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABLDAPREPLICATIONSERVICE_IID)
  NS_IMETHOD StartReplication(nsIAbLDAPDirectory* aDirectory, nsIWebProgressListener* aListener) = 0;
  NS_IMETHOD CancelReplication(nsIAbLDAPDirectory* aDirectory) = 0;
  NS_IMETHOD Done(PRBool aSuccess) = 0;
};

class nsIAbLDAPProcessReplicationData;

#define NS_IABLDAPREPLICATIONQUERY_IID \
  {0x460a739c, 0xa8c1, 0x4f24, {0xb7, 0x05, 0xc8, 0x9d, 0x13, 0x6a, 0xb9, 0xf5}}
class nsIAbLDAPReplicationQuery : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABLDAPREPLICATIONQUERY_IID)
  NS_IMETHOD Init(nsIAbLDAPDirectory* aDirectory, nsIWebProgressListener* aListener) = 0;
  NS_IMETHOD DoReplicationQuery() = 0;
  NS_IMETHOD CancelQuery() = 0;
  NS_IMETHOD Done(PRBool aSuccess) = 0;
};

#define NS_IABLDAPPROCESSREPLICATIONDATA_IID \
  {0xe628bbc9, 0x8793, 0x4f0b, {0xbc, 0xe4, 0x99, 0x0d, 0x39, 0x9b, 0x1f, 0xca}}
class nsIAbLDAPProcessReplicationData : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABLDAPPROCESSREPLICATIONDATA_IID)
  enum : int32_t { kIdle = 0, kReplicatingAll = 7, kDone = 11 };
  NS_IMETHOD GetReplicationState(int32_t* aState) = 0;
  NS_IMETHOD GetProtocolUsed(int32_t* aProtocol) = 0;
  NS_IMETHOD Init(nsIAbLDAPDirectory* aDirectory, nsILDAPConnection* aConnection, nsILDAPURL* aURL,
                  nsIAbLDAPReplicationQuery* aQuery, nsIWebProgressListener* aListener) = 0;
  NS_IMETHOD Abort() = 0;
};
