// Files and preference lines of the fixture profiles the migration tests make.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

namespace migtest {

inline std::string Read(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Write(const std::string& aPath, const std::string& aText) {
  std::filesystem::create_directories(std::filesystem::path(aPath).parent_path());
  std::ofstream(aPath, std::ios::binary) << aText;
}

inline std::string PrefLine(const std::string& aName, const std::string& aValue) {
  return "user_pref(\"" + aName + "\", " + aValue + ");\n";
}

inline std::string Quoted(const std::string& aText) { return "\"" + aText + "\""; }

}  // namespace migtest
