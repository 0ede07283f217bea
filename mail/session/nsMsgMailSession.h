// The mail session service and the URL listener manager.
#pragma once

#include <vector>
#include "nsCOMPtr.h"
#include "nsIFolderListener.h"
#include "nsIMsgMailSession.h"
#include "nsIMsgWindow.h"
#include "nsIUrlListener.h"
#include "nsIUrlListenerManager.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgShutdown.h"
#include "nsMaskedListenerList.h"

// Both bases lead to nsISupports, so converting a pointer to this class has to go through one of
// them by name.
class nsMsgMailSession final : public nsIMsgMailSession, public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIFOLDERLISTENER

  NS_IMETHOD ReservedSucceeds() override;
  NS_IMETHOD AddFolderListener(nsIFolderListener* aListener, uint32_t aNotifyFlags) override;
  NS_IMETHOD RemoveFolderListener(nsIFolderListener* aListener) override;
  NS_IMETHOD GetTopmostMsgWindow(nsIMsgWindow** aMsgWindow) override;
  NS_IMETHOD AddMsgWindow(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD RemoveMsgWindow(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD IsFolderOpenInWindow(nsIMsgFolder* aFolder, PRBool* aResult) override;
  NS_IMETHOD ConvertMsgURIToMsgURL(const char* aURI, nsIMsgWindow* aMsgWindow, char** aURL) override;
  NS_IMETHOD GetDataFilesDir(const char* aDirName, nsIFile** aDataFilesDir) override;

  // Construction cannot report an error, so the step that can fail is left to Init, which has to
  // be called afterwards.
  nsMsgMailSession() = default;
  // Watches quit requests from the first use on: gets the shutdown service.
  nsresult Init();

 private:
  ~nsMsgMailSession() override;

  // The body is in the .cpp file, so the template can only be instantiated there.
  template <class Call>
  void Broadcast(uint32_t aBit, Call aCall);

  nsMaskedListenerList<nsIFolderListener> mListeners;
  // Strong references in order of arrival; entries are not null. An empty list after a removal
  // means the last window has gone.
  std::vector<nsCOMPtr<nsIMsgWindow>> mWindows;
};

// Holds the listeners of one URL and acts as a fan-out for its start and stop.
class nsUrlListenerManager final : public nsIUrlListenerManager {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD RegisterListener(nsIUrlListener* aListener) override;
  NS_IMETHOD UnRegisterListener(nsIUrlListener* aListener) override;
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;

 private:
  ~nsUrlListenerManager() override;
  // Shared by the destructor and the end of OnStopRunningUrl.
  void ReleaseAll();
  std::vector<nsCOMPtr<nsIUrlListener>> mListeners;
};
