#include "periphery_fakes.h"

namespace periphery {
NS_IMPL_ISUPPORTS(RecordingSound, nsISound)
NS_IMPL_ISUPPORTS(FakeDOMWindow, nsIDOMWindow)
NS_IMPL_ISUPPORTS(RecordingWindowWatcher, nsIWindowWatcher)
NS_IMPL_ISUPPORTS(NewMailFolder, nsIMsgFolder)
}  // namespace periphery
