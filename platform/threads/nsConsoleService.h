// The console service: a bounded in-memory list of messages, echoed to
// stderr when the "Console" log module is on.
#pragma once
#include <deque>
#include <mutex>
#include "nsIConsoleService.h"

class nsConsoleService final : public nsIConsoleService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD LogStringMessage(const PRUnichar* aMessage) override;
  NS_IMETHOD GetMessages(std::vector<nsString>& aMessages) override;
  NS_IMETHOD Reset() override;

  static constexpr size_t kMaxMessages = 250;  // oldest dropped beyond this
  nsConsoleService() = default;

 private:
  ~nsConsoleService() = default;
  std::mutex mLock;  // Protects mMessages.
  std::deque<nsString> mMessages;
};
