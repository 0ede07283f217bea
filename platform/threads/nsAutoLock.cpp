/*
 * Hands out one shared PRMonitor per name, created on first request and kept in a map that is
 * never freed; null names share one.
 */
#include "nsAutoLock.h"

#include <map>
#include <mutex>
#include <string>

PRMonitor* nsAutoMonitor::GetNamedMonitor(const char* aName) {
  static std::mutex sLock;  // Protects sMonitors.
  static std::map<std::string, PRMonitor*>* sMonitors = new std::map<std::string, PRMonitor*>();
  std::lock_guard<std::mutex> guard(sLock);
  std::string name(aName ? aName : "");
  PRMonitor*& monitor = (*sMonitors)[name];
  if (!monitor) monitor = PR_NewMonitor();
  return monitor;
}
