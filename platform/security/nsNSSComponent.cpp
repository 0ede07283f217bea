#include "nsNSSComponent.h"

#include "nscore.h"
#include <nss.h>
#include <pk11pub.h>
#include <prio.h>
#include <secmod.h>
#include <secoid.h>
#include <ssl.h>
#include <sslproto.h>
#include "nsDirectoryServiceUtils.h"
#include "nsIFile.h"
#include "nsIObserverService.h"
#include "nsLog.h"
#include "nsSecurityErrors.h"
#include "nsServiceManagerUtils.h"
#include "nsISocketTransport.h"

TW_LAZY_LOG_MODULE(NSSLog, "tls")

NS_IMPL_ISUPPORTS(nsNSSComponent, nsIObserver)

static std::mutex sNSSCompLock;
static nsNSSComponent* sNSSComp = nullptr;  // Protected by sNSSCompLock; holds a reference.

nsNSSComponent* nsNSSComponent::GetSingleton() {
  std::lock_guard<std::mutex> g(sNSSCompLock);
  if (!sNSSComp) {
    nsNSSComponent* c = new nsNSSComponent();
    c->AddRef();
    if (NS_FAILED(c->Init())) {
      c->Release();
      return nullptr;
    }
    sNSSComp = c;
  }
  sNSSComp->AddRef();
  return sNSSComp;
}

nsresult nsNSSComponent::Init() {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (obs) {
    obs->AddObserver(this, "profile-before-change", PR_FALSE);
    obs->AddObserver(this, NS_XPCOM_SHUTDOWN_THREADS_OBSERVER_ID, PR_FALSE);
  }
  return NS_OK;
}

nsresult nsNSSComponent::EnsureInitialized() {
  nsNSSComponent* c = GetSingleton();
  if (!c) return NS_ERROR_SEC_NOT_INITIALIZED;
  nsresult rv;
  {
    std::lock_guard<std::mutex> g(c->mLock);
    rv = c->mInitialized ? NS_OK : c->InitNSS();
  }
  c->Release();
  return rv;
}

// Trust roots of the system, when the machine has a module for them.
static void LoadSystemRoots() {
  static const char* const kModules[] = {
      "/usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-trust.so", "/usr/lib/x86_64-linux-gnu/nss/libnssckbi.so",
      "/usr/lib/x86_64-linux-gnu/libnssckbi.so", "/usr/lib/i386-linux-gnu/nss/libnssckbi.so",
      "/usr/lib/nss/libnssckbi.so"};
  for (const char* path : kModules) {
    if (PR_Access(path, PR_ACCESS_READ_OK) != PR_SUCCESS) continue;
    nsCString spec("name=\"System Roots\" library=\"");
    spec += path;
    spec += "\"";
    SECMODModule* mod = SECMOD_LoadUserModule(const_cast<char*>(spec.c_str()), nullptr, PR_FALSE);
    bool ok = mod && mod->loaded;
    if (mod) SECMOD_DestroyModule(mod);
    PR_LOG(NSSLog(), PR_LOG_DEBUG, ("root module %s: %s", path, ok ? "loaded" : "failed"));
    if (ok) return;
  }
}

nsresult nsNSSComponent::InitNSS() {
  nsCOMPtr<nsIFile> profile;
  nsresult rv = NS_GetSpecialDirectory("ProfD", getter_AddRefs(profile));
  nsCString path;
  if (NS_SUCCEEDED(rv)) rv = profile->GetNativePath(path);
  SECStatus st;
  if (NS_SUCCEEDED(rv) && !path.empty()) {
    nsCString dir("sql:");
    dir += path;
    st = NSS_InitReadWrite(dir.c_str());
    if (st != SECSuccess) {
      PR_LOG(NSSLog(), PR_LOG_ERROR, ("cannot open the profile's NSS database: %d", PR_GetError()));
      return NS_ERROR_SEC_NOT_INITIALIZED;
    }
  } else {
    // No profile: hashes still work, nothing is stored.
    st = NSS_NoDB_Init(nullptr);
    if (st != SECSuccess) return NS_ERROR_SEC_NOT_INITIALIZED;
  }
  PK11SlotInfo* slot = PK11_GetInternalKeySlot();
  if (slot) {
    // A new database has no password yet; an empty one lets the secret
    // decoder ring make its key without a prompt.
    if (PK11_NeedUserInit(slot)) PK11_InitPin(slot, "", "");
    PK11_FreeSlot(slot);
  }
  NSS_SetDomesticPolicy();
  // No weak certificates: RSA and DH keys of 2048 bits at least, and no
  // SHA-1 signatures (a root's own signature is never checked).
  if (NSS_OptionSet(NSS_RSA_MIN_KEY_SIZE, kMinKeyBits) != SECSuccess ||
      NSS_OptionSet(NSS_DH_MIN_KEY_SIZE, kMinKeyBits) != SECSuccess ||
      NSS_SetAlgorithmPolicy(SEC_OID_SHA1, 0, NSS_USE_ALG_IN_CERT_SIGNATURE) != SECSuccess) {
    PR_LOG(NSSLog(), PR_LOG_ERROR, ("cannot set the certificate policy: %d", PR_GetError()));
    NSS_Shutdown();
    return NS_ERROR_SEC_NOT_INITIALIZED;
  }
  SSLVersionRange range{SSL_LIBRARY_VERSION_TLS_1_2, SSL_LIBRARY_VERSION_TLS_1_3};
  SSL_VersionRangeSetDefault(ssl_variant_stream, &range);
  LoadSystemRoots();
  mInitialized = true;
  PR_LOG(NSSLog(), PR_LOG_DEBUG, ("NSS started"));
  return NS_OK;
}

// Ends the TLS sockets before NSS goes. A socket service that never
// started has none, and is not started for this.
static void CloseAllSockets() {
  nsCOMPtr<nsIServiceManager> sm;
  if (NS_FAILED(NS_GetServiceManager(getter_AddRefs(sm)))) return;
  PRBool started = PR_FALSE;
  sm->IsServiceInstantiatedByContractID(NS_SOCKETTRANSPORTSERVICE_CONTRACTID, NS_GET_IID(nsISocketTransportService),
                                        &started);
  if (!started) return;
  nsCOMPtr<nsISocketTransportService> sts = do_GetService(NS_SOCKETTRANSPORTSERVICE_CONTRACTID);
  if (sts) sts->CloseAllSockets();
}

void nsNSSComponent::ShutdownNSS() {
  if (!mInitialized) return;
  mInitialized = false;
  // No TLS socket may outlive NSS.
  CloseAllSockets();
  SSL_ClearSessionCache();
  if (NSS_Shutdown() != SECSuccess)
    PR_LOG(NSSLog(), PR_LOG_ERROR, ("NSS shutdown with objects still in use: %d", PR_GetError()));
}

NS_IMETHODIMP nsNSSComponent::Observe(nsISupports*, const char* aTopic, const PRUnichar*) {
  {
    std::lock_guard<std::mutex> g(mLock);
    ShutdownNSS();
  }
  if (strcmp(aTopic, NS_XPCOM_SHUTDOWN_THREADS_OBSERVER_ID) == 0) {
    nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
    if (obs) {
      obs->RemoveObserver(this, "profile-before-change");
      obs->RemoveObserver(this, NS_XPCOM_SHUTDOWN_THREADS_OBSERVER_ID);
    }
    std::lock_guard<std::mutex> g(sNSSCompLock);
    if (sNSSComp == this) {
      sNSSComp = nullptr;
      Release();
    }
  }
  return NS_OK;
}
