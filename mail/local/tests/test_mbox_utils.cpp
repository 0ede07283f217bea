// Definitions behind mbox_test_utils.h.
#include "mbox_test_utils.h"

namespace mboxtest {

// Gives the test stubs their reference counting and interface lookup, by macro or, for TestFolder,
// by hand.
NS_IMPL_ISUPPORTS(StubServer, nsIMsgIncomingServer)

NS_IMETHODIMP_(nsrefcnt) TestFolder::AddRef() { return ++mRefCnt; }
NS_IMETHODIMP_(nsrefcnt) TestFolder::Release() {
  nsrefcnt count = --mRefCnt;
  if (count == 0) {
    // Held at 1 during destruction, so a paired AddRef and Release in there cannot delete twice.
    mRefCnt = 1;
    delete this;
  }
  return count;
}
NS_IMETHODIMP TestFolder::QueryInterface(REFNSIID aIID, void** aResult) {
  return tw::QueryInterfaceList<TestFolder, nsIMsgFolder, nsISupportsWeakReference>(this, aIID, aResult);
}

NS_IMPL_ISUPPORTS(RecordingFeedback, nsIMsgStatusFeedback, nsISupportsWeakReference)

NS_IMPL_ISUPPORTS(FileRangeStream, nsIInputStream)
}  // namespace mboxtest
