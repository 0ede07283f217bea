/*
 * Stores messages in a deque under mLock, dropping from the front once the limit is passed, and
 * hands out copies of the list. The echo to stderr comes before the lock is taken, so a slow write
 * does not hold up other callers.
 */
#include "nsConsoleService.h"

#include <prlog.h>
#include <cstdio>

static PRLogModuleInfo* ConsoleLog() {
  static PRLogModuleInfo* sModule = PR_NewLogModule("Console");
  return sModule;
}

NS_IMPL_ISUPPORTS(nsConsoleService, nsIConsoleService)

NS_IMETHODIMP nsConsoleService::LogStringMessage(const PRUnichar* aMessage) {
  nsString message(aMessage ? aMessage : u"");
  if (ConsoleLog()->level > PR_LOG_NONE) {
    nsCString utf8 = NS_ConvertUTF16toUTF8(message);
    fprintf(stderr, "Console: %s\n", utf8.get());
  }
  std::lock_guard<std::mutex> guard(mLock);
  mMessages.push_back(std::move(message));
  while (mMessages.size() > kMaxMessages) mMessages.pop_front();
  return NS_OK;
}

NS_IMETHODIMP nsConsoleService::GetMessages(std::vector<nsString>& aMessages) {
  std::lock_guard<std::mutex> guard(mLock);
  // Replaces whatever the caller's vector held.
  aMessages.assign(mMessages.begin(), mMessages.end());
  return NS_OK;
}

NS_IMETHODIMP nsConsoleService::Reset() {
  std::lock_guard<std::mutex> guard(mLock);
  mMessages.clear();
  return NS_OK;
}
