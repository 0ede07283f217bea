// Fakes for the URL and protocol tests: a URL listener manager (the real
// one lives in the session layer above), recording URL listeners, status
// feedback, prompt and a message window that hands them out.
#pragma once

#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsIUrlListener.h"
#include "nsIUrlListenerManager.h"
#include "nsIWeakReference.h"
#include "nsMsgMailNewsUrl.h"

// Registers the fake listener manager once per process.
void RegisterFakeUrlListenerManager();

class RecordingUrlListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIURLLISTENER
  std::vector<std::string> events;
  std::vector<nsresult> stops;

 private:
  ~RecordingUrlListener() = default;
};

class RecordingFeedback final : public nsIMsgStatusFeedback, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ShowStatusString(const nsAString& aStatus) override;
  NS_IMETHOD StartMeteors() override;
  NS_IMETHOD StopMeteors() override;
  NS_IMETHOD ShowProgress(int32_t aPercent) override;
  NS_IMETHOD SetStatusString(const nsAString& aStatus) override;
  NS_IMETHOD SetWrappedStatusFeedback(nsIMsgStatusFeedback* aFeedback) override;
  std::vector<std::string> events;

 private:
  ~RecordingFeedback() override = default;
};

class PromptStubs : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};
class RecordingPrompt final : public PromptStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Alert(const PRUnichar* aTitle, const PRUnichar* aText) override;
  std::vector<std::string> alerts;

 private:
  ~RecordingPrompt() = default;
};

class MsgWindowStubs : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};
class FakeMsgWindow final : public MsgWindowStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) override;
  NS_IMETHOD GetPromptDialog(nsIPrompt** aPrompt) override;
  NS_IMETHOD GetRootDocShell(nsIDocShell** aDocShell) override;
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  nsCOMPtr<nsIPrompt> prompt;

 private:
  ~FakeMsgWindow() override = default;
};

// A mail URL of the base class for the given spec.
nsCOMPtr<nsIMsgMailNewsUrl> NewMailUrl(const char* aSpec);
