// Hook of the test drivers: each new-mail alert window opened, with the
// folder it reports and the count its text was formatted with.
#pragma once
#include <functional>
#include <string>

struct nsNewMailAlertHooks {
  std::function<void(const std::string& aFolderUri, int32_t aCount)> onAlertOpened;
};
nsNewMailAlertHooks& NewMailAlertHooks();
