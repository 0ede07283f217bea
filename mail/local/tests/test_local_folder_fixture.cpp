/*
 * Defines the reference counting and interface lookup of the header's recording classes once, for
 * every test source to link against.
 */
#include "test_local_folder_fixture.h"

namespace lftest {

NS_IMPL_ISUPPORTS(RecordingPrompt, nsIPrompt)
NS_IMPL_ISUPPORTS(PromptDocShell, nsIDocShell, nsIInterfaceRequestor)
NS_IMPL_ISUPPORTS(AlertWindow, nsIMsgWindow)
NS_IMPL_ISUPPORTS(RecordingUrlListener, nsIUrlListener)

}  // namespace lftest
