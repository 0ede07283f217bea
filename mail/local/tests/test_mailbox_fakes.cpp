/*
 * Gives the fakes of mailbox_test_fakes.h their reference counting and interface lookup;
 * FakeFolder alone goes through the inherited form, so that interfaces its list leaves out are
 * still looked up in nsRDFResource.
 */
#include "mailbox_test_fakes.h"

namespace mailboxtest {

NS_IMPL_ISUPPORTS(FakeFactory, nsIFactory)
NS_IMPL_ISUPPORTS(FakeHdr, nsIMsgDBHdr)
NS_IMPL_ISUPPORTS(FakeDatabase, nsIMsgDatabase)
NS_IMPL_ISUPPORTS_INHERITED(FakeFolder, nsRDFResource, nsIMsgFolder)
NS_IMPL_ISUPPORTS(FakeDBService, nsIMsgDBService)
NS_IMPL_ISUPPORTS(FakeServer, nsIMsgIncomingServer)
NS_IMPL_ISUPPORTS(FakeAccountManager, nsIMsgAccountManager)
NS_IMPL_ISUPPORTS(FakeWindow, nsIMsgWindow, nsISupportsWeakReference)
NS_IMPL_ISUPPORTS(RecordingUrlListener, nsIUrlListener)
NS_IMPL_ISUPPORTS(RecordingStreamListener, nsIStreamListener, nsIRequestObserver)

}  // namespace mailboxtest
