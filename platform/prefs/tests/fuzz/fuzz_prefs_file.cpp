// Any bytes as a preference file. Every statement read must come back the
// same, in the same order and without an error, from the file form the
// service writes for it.
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "nsPrefParser.h"

namespace {

using Statement = std::tuple<nsPrefStatement, std::string, nsPrefValue>;

std::vector<Statement> Read(std::string_view aText, size_t* aErrors) {
  std::vector<Statement> out;
  *aErrors = ParsePrefText(aText, [&](nsPrefStatement aKind, const std::string& aName, const nsPrefValue& aValue) {
               out.emplace_back(aKind, aName, aValue);
             }).size();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  size_t errors = 0;
  std::vector<Statement> first = Read(std::string_view(reinterpret_cast<const char*>(aData), aSize), &errors);
  std::string written;
  for (const auto& [kind, name, value] : first) {
    written += kind == nsPrefStatement::kUser ? "user_pref(" : kind == nsPrefStatement::kLocked ? "lockPref(" : "pref(";
    written += QuotePrefString(name) + ", " + SerializePrefValue(value) + ");\n";
  }
  std::vector<Statement> second = Read(written, &errors);
  if (errors || second != first) abort();
  return 0;
}
