// The bodies of the news test fakes that do not fit in their header.
#include "news_test_fakes.h"

#include "nsIInputStream.h"
#include "nsNetUtil.h"

namespace newstest {

// Gives the news test fakes their reference counting and interface lookup, and the longer methods
// that answer from fields a test fills in beforehand. The account manager's getters build a new
// array on each call, so they reflect the fields as they stand at that moment. The stream listener
// works the other way, gathering what it receives for the test to inspect.
NS_IMPL_ISUPPORTS(OneObjectFactory, nsIFactory)
NS_IMPL_ISUPPORTS(FakePrompt, nsIPrompt)
NS_IMPL_ISUPPORTS(FakeWindow, nsIMsgWindow, nsISupportsWeakReference)
NS_IMPL_ISUPPORTS(FakeNewsFolder, nsIMsgNewsFolder, nsIMsgFolder)
NS_IMPL_ISUPPORTS(FakeNewsServer, nsINntpIncomingServer, nsIMsgIncomingServer)
NS_IMPL_ISUPPORTS(FakeIdentity, nsIMsgIdentity)
NS_IMPL_ISUPPORTS(FakeAccountManager, nsIMsgAccountManager)
NS_IMPL_ISUPPORTS(RecordingUrlListener, nsIUrlListener)
NS_IMPL_ISUPPORTS(RecordingStreamListener, nsIStreamListener, nsIRequestObserver)

NS_IMETHODIMP FakeAccountManager::GetAllIdentities(nsIArray** r) {
  nsCOMPtr<nsIMutableArray> array;
  nsresult rv = NS_NewArray(getter_AddRefs(array), identities);
  if (NS_FAILED(rv)) return rv;
  // Hands the reference to the caller; on the failure path above, *r is left unwritten.
  array.forget(r);
  return NS_OK;
}

NS_IMETHODIMP FakeNewsFolder::GetOfflineFileStream(nsMsgKey k, uint32_t* aOffset, uint32_t* aSize,
                                                   nsIInputStream** r) {
  *r = nullptr;
  // Only one key has an offline copy; for others the offset and size stay untouched.
  if (k != offlineKey || offlineStore.empty()) return NS_ERROR_FAILURE;
  *aOffset = offlineOffset;
  *aSize = offlineSize;
  // The stream covers the whole store, so the caller must apply *aOffset and *aSize itself.
  return NS_NewCStringInputStream(r, nsDependentCString(offlineStore.data(), uint32_t(offlineStore.size())));
}

NS_IMETHODIMP FakeAccountManager::GetAccounts(nsIArray** r) {
  nsCOMPtr<nsIMutableArray> array;
  nsresult rv = NS_NewArray(getter_AddRefs(array), std::vector<nsCOMPtr<nsISupports>>());
  if (NS_FAILED(rv)) return rv;
  array.forget(r);
  return NS_OK;
}

NS_IMETHODIMP FakeAccountManager::GetAllServers(nsIArray** r) {
  std::vector<nsCOMPtr<nsISupports>> all = servers;
  // A test that sets only the single server still gets a one-element list; a non-empty list takes
  // precedence.
  if (all.empty() && server) all.push_back(nsCOMPtr<nsISupports>(do_QueryInterface(server)));
  nsCOMPtr<nsIMutableArray> array;
  nsresult rv = NS_NewArray(getter_AddRefs(array), all);
  if (NS_FAILED(rv)) return rv;
  array.forget(r);
  return NS_OK;
}

NS_IMETHODIMP RecordingStreamListener::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t,
                                                       uint32_t aCount) {
  // A read may return less than asked, so this loops: 10000 bytes take at least three reads, 4096,
  // 4096 and 1808.
  while (aCount) {
    char buffer[4096];
    uint32_t read = 0;
    nsresult rv = aStream->Read(buffer, std::min<uint32_t>(aCount, sizeof buffer), &read);
    if (NS_FAILED(rv)) return rv;
    // An early end of stream still returns NS_OK, with less than aCount appended.
    if (!read) break;
    data.append(buffer, read);
    aCount -= read;
  }
  return NS_OK;
}

}  // namespace newstest
