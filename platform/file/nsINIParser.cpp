/*
 * Reads INI text into sections of key and value strings, kept in order of first appearance. The
 * Init variants lead from a file object to a path to InitWithText, which does the parsing; the
 * getters then read the result.
 */
#include "nsINIParser.h"

#include <cstdio>
#include "nsILocalFile.h"

namespace {
std::string_view TrimView(std::string_view aText) {
  size_t b = aText.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = aText.find_last_not_of(" \t\r\n");
  return aText.substr(b, e - b + 1);
}
}  // namespace

nsresult nsINIParser::Init(nsILocalFile* aFile) {
  if (!aFile) return NS_ERROR_NULL_POINTER;
  nsCString path;
  nsresult rv = aFile->GetNativePath(path);
  if (NS_FAILED(rv)) return rv;
  return InitWithPath(path.get());
}

nsresult nsINIParser::InitWithPath(const char* aPath) {
  if (!aPath) return NS_ERROR_NULL_POINTER;
  FILE* f = fopen(aPath, "rb");
  if (!f) return NS_ERROR_FILE_NOT_FOUND;
  std::string text;
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
    // Checked before appending, so the text in memory stays within kMaxFileSize.
    if (text.size() + n > kMaxFileSize) {
      fclose(f);
      return NS_ERROR_FILE_TOO_BIG;
    }
    text.append(buffer, n);
  }
  // Has to be read before fclose, after which f is no longer valid.
  bool failed = ferror(f);
  fclose(f);
  if (failed) return NS_ERROR_FAILURE;
  return InitWithText(nsCString(text));
}

// Replaces whatever was parsed before. Lines that do not parse are skipped, not reported.
nsresult nsINIParser::InitWithText(const nsACString& aText) {
  mSections.clear();
  mSectionOrder.clear();
  std::string_view text(aText);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // UTF-8 byte order mark
  Section* current = nullptr;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    // Without a final newline eol is npos, and substr then takes the rest of the text.
    std::string_view line = TrimView(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) {
        current = nullptr;  // a broken header: ignore its keys too
        continue;
      }
      std::string name(TrimView(line.substr(1, close - 1)));
      // A repeated header continues the earlier section and keeps its place in the order.
      auto [it, added] = mSections.try_emplace(name);
      if (added) mSectionOrder.push_back(name);
      current = &it->second;
      continue;
    }
    // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c". Keys ahead of the
    // first header are dropped.
    size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    std::string key(TrimView(line.substr(0, eq)));
    if (key.empty()) continue;
    std::string value(TrimView(line.substr(eq + 1)));
    // The last value of a repeated key wins, at the key's first position.
    auto [it, added] = current->mValues.insert_or_assign(key, value);
    if (added) current->mOrder.push_back(key);
  }
  return NS_OK;
}

// aResult is left unchanged on failure.
nsresult nsINIParser::GetString(const char* aSection, const char* aKey, nsACString& aResult) const {
  if (!aSection || !aKey) return NS_ERROR_NULL_POINTER;
  auto section = mSections.find(aSection);
  if (section == mSections.end()) return NS_ERROR_FAILURE;
  auto value = section->second.mValues.find(aKey);
  if (value == section->second.mValues.end()) return NS_ERROR_FAILURE;
  aResult.assign(value->second);
  return NS_OK;
}

std::vector<nsCString> nsINIParser::GetSections() const {
  return std::vector<nsCString>(mSectionOrder.begin(), mSectionOrder.end());
}

// A null or unknown section gives an empty list.
std::vector<nsCString> nsINIParser::GetKeys(const char* aSection) const {
  auto section = aSection ? mSections.find(aSection) : mSections.end();
  if (section == mSections.end()) return {};
  return std::vector<nsCString>(section->second.mOrder.begin(), section->second.mOrder.end());
}
