// Hook of the test drivers: what becomes of a filter's alert when there is
// no window to show it in (the alert's text and the folder's URI).
#pragma once
#include <functional>
#include <string>

struct nsNewMailDriverHooks {
  std::function<void(const std::string& aText, const std::string& aFolderUri)> onFilterAlert;
};
nsNewMailDriverHooks& NewMailDriverHooks();
