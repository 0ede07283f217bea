/*
 * Supplies reference counting for the stub classes, a folder listener that turns notifications
 * into text, and helpers that build URIs, directories and file objects. Each listener callback
 * appends one line to a log owned by the test, which must outlive the listener. Several listeners
 * can share that log, so the order of lines shows the order of notification across them. The
 * helpers report failures through EXPECT, which marks the test as failed but lets it run on.
 */
#include "SessionTestUtils.h"

#include <cstdlib>
#include "nsComponentManagerUtils.h"
#include "tw_testing.h"

NS_IMPL_ISUPPORTS(StubMsgFolder, nsIMsgFolder)
NS_IMPL_ISUPPORTS(StubMsgWindow, nsIMsgWindow)
NS_IMPL_ISUPPORTS(StubMessageService, nsIMsgMessageService)
NS_IMPL_ISUPPORTS(RecordingFolderListener, nsIFolderListener)

std::string AtomText(nsIAtom* aAtom) {
  // Gives a readable log entry for a null atom instead of a crash.
  if (!aAtom) return "(null)";
  nsCString text;
  aAtom->ToUTF8String(text);
  return std::string(text.get());
}

NS_IMETHODIMP RecordingFolderListener::OnItemAdded(nsIMsgFolder*, nsISupports*) {
  Log("added");
  if (mOnAdded) {
    // The action is taken out and the member cleared before the call, so an OnItemAdded triggered
    // from within the action does not run it again. The explicit nullptr is needed because a
    // moved-from std::function has an unspecified state. Clearing first also lets the action
    // install a successor.
    auto action = std::move(mOnAdded);
    mOnAdded = nullptr;
    action();
  }
  return NS_OK;
}
NS_IMETHODIMP RecordingFolderListener::OnItemRemoved(nsIMsgFolder*, nsISupports*) {
  Log("removed");
  return NS_OK;
}
NS_IMETHODIMP RecordingFolderListener::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom* aProperty, const char* aOld,
                                                             const char* aNew) {
  // Null values are logged as empty text, so a change from null to "x" ends in "->x".
  Log("property " + AtomText(aProperty) + " " + (aOld ? aOld : "") + "->" + (aNew ? aNew : ""));
  return NS_OK;
}
NS_IMETHODIMP RecordingFolderListener::OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom* aProperty, int32_t aOld,
                                                                int32_t aNew) {
  Log("int " + AtomText(aProperty) + " " + std::to_string(aOld) + "->" + std::to_string(aNew));
  return NS_OK;
}
NS_IMETHODIMP RecordingFolderListener::OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom* aProperty, PRBool aOld,
                                                                 PRBool aNew) {
  Log("bool " + AtomText(aProperty) + " " + std::to_string(aOld) + "->" + std::to_string(aNew));
  return NS_OK;
}
NS_IMETHODIMP RecordingFolderListener::OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom* aProperty,
                                                                    const PRUnichar*, const PRUnichar*) {
  // Only the property name is logged; the old and new texts are dropped.
  Log("unichar " + AtomText(aProperty));
  return NS_OK;
}
NS_IMETHODIMP RecordingFolderListener::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom* aProperty, uint32_t aOld,
                                                                 uint32_t aNew) {
  Log("flag " + AtomText(aProperty) + " " + std::to_string(aOld) + "->" + std::to_string(aNew));
  return NS_OK;
}
NS_IMETHODIMP RecordingFolderListener::OnItemEvent(nsIMsgFolder*, nsIAtom* aEvent) {
  Log("event " + AtomText(aEvent));
  return NS_OK;
}

nsCOMPtr<nsIURI> MakeURI(const char* aSpec) {
  nsresult rv;
  nsCOMPtr<nsIURI> uri = do_CreateInstance(NS_SIMPLEURI_CONTRACTID, &rv);
  EXPECT_EQ(NS_OK, rv);
  // EXPECT_EQ does not leave the function, so a failed creation still gets here and null is
  // returned.
  if (uri) {
    EXPECT_EQ(NS_OK, uri->SetSpec(nsDependentCString(aSpec)));
  }
  return uri;
}

std::string ScratchDir(const char* aPrefix) {
  std::string tmpl = std::string(TW_TestProfileDir()) + "/" + aPrefix + "-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
  // buffer. The return converts that buffer to a new string before it is destroyed.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  EXPECT_NE(nullptr, mkdtemp(buf.data()));
  return buf.data();
}

nsCOMPtr<nsILocalFile> LocalFile(const std::string& aPath) {
  nsCOMPtr<nsILocalFile> file;
  // PR_TRUE makes the file object follow symbolic links.
  EXPECT_EQ(NS_OK, NS_NewNativeLocalFile(nsDependentCString(aPath.c_str()), PR_TRUE, getter_AddRefs(file)));
  return file;
}
