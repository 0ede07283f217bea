// A string default as the shipped preference file sets it, for programs
// that run where the defaults are not beside them (fuzzers, benchmarks).
#pragma once
#include <fstream>
#include <sstream>
#include <string>

inline bool ReadShippedStringPref(const char* aFile, const char* aName, std::string& aValue) {
  std::ifstream in(aFile);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::string key = std::string("pref(\"") + aName + "\", \"";
  size_t at = text.find(key);
  if (at == std::string::npos) return false;
  at += key.size();
  size_t end = text.find('"', at);
  if (end == std::string::npos) return false;
  aValue = text.substr(at, end - at);
  return true;
}
