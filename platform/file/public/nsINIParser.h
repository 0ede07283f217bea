// Reads an INI file ("[Section]" lines and "key=value" lines; lines
// starting with ';' or '#' are comments; a key repeated in a section
// keeps its last value). Whitespace around names and values is dropped.
// Section and key names are case-sensitive.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "nsStringAPI.h"

class nsILocalFile;

class nsINIParser {
 public:
  // NS_ERROR_FILE_NOT_FOUND when the file cannot be opened,
  // NS_ERROR_FILE_TOO_BIG past kMaxFileSize.
  nsresult Init(nsILocalFile* aFile);
  nsresult InitWithPath(const char* aPath);
  nsresult InitWithText(const nsACString& aText);

  // NS_ERROR_FAILURE when the section or key is absent.
  nsresult GetString(const char* aSection, const char* aKey, nsACString& aResult) const;
  // Sections in the order they appear.
  std::vector<nsCString> GetSections() const;
  // Keys of a section in the order they appear.
  std::vector<nsCString> GetKeys(const char* aSection) const;

  // application.ini and profiles.ini are a few hundred bytes.
  static constexpr size_t kMaxFileSize = 1u << 20;

 private:
  struct Section {
    std::vector<std::string> mOrder;
    std::map<std::string, std::string> mValues;
  };
  std::vector<std::string> mSectionOrder;
  std::map<std::string, Section> mSections;
};
