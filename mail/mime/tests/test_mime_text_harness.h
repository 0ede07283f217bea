// Runs messages through the text classes with the display's charset
// conversion, and the preference and component switches the text tests
// turn.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "mimecharset.h"
#include "nsCOMPtr.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsServiceManagerUtils.h"
#include "support/MimeParse.h"

namespace {

// Runs one text message with a chosen set of display switches. RunText copies format, writeHtml
// and slice into a ParseSetup and applies the other fields to the display options through a
// callback. TextMessage builds a message to feed it, and a ScopedPref must be alive during the run
// for its value to count.
struct TextSetup {
  int format = nsMimeOutput_nsMimeMessageBodyDisplay;
  bool writeHtml = true;
  bool conversion = true;
  bool rot13 = false;
  bool forceUserCharset = false;
  const char* defaultCharset = nullptr;
  bool overrideCharset = false;
  uint32_t whattodo = 0;
  bool wrap = true;
  MimeFileTypeFn fileType = nullptr;
  size_t slice = 0;
};

inline nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> branch = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return branch;
}

inline ParseResult RunText(const std::string& message, const TextSetup& t = {}) {
  ParseSetup s;
  s.format = t.format;
  s.writeHtml = t.writeHtml;
  s.slice = t.slice;
  // The callback holds t by reference, which works because the parse finishes inside this call,
  // while even a temporary TextSetup still exists.
  s.configure = [&t](MimeDisplayOptions* opt) {
    opt->m_prefBranch = Prefs();
    if (t.conversion) opt->charset_conversion_fn = MIME_ConvertCharset;
    opt->rot13_p = t.rot13;
    opt->force_user_charset = t.forceUserCharset;
    // Null keeps whatever charset the options already have.
    if (t.defaultCharset) opt->default_charset = mime_strdup(t.defaultCharset);
    opt->override_charset = t.overrideCharset;
    opt->whattodo = t.whattodo;
    opt->wrap_long_lines_p = t.wrap;
    opt->file_type_fn = t.fileType;
  };
  return ParseMessage(message, s);
}

inline std::string TextMessage(const std::string& contentType, const std::string& body) {
  return "Subject: t\nContent-Type: " + contentType + "\n\n" + body;
}

// Sets a preference for the scope of one test.
class ScopedPref {
 public:
  ScopedPref(const char* name, int32_t value) : mName(name) { Prefs()->SetIntPref(name, value); }
  ScopedPref(const char* name, bool value) : mName(name) { Prefs()->SetBoolPref(name, value); }
  // Without this overload a string literal would convert to bool and set the wrong kind of
  // preference.
  ScopedPref(const char* name, const char* value) : mName(name) { Prefs()->SetCharPref(name, value); }
  // This drops the user value instead of restoring an earlier one, so nested scopes on one name do
  // not stack.
  ~ScopedPref() { Prefs()->ClearUserPref(mName.c_str()); }
  ScopedPref(const ScopedPref&) = delete;
  ScopedPref& operator=(const ScopedPref&) = delete;

 private:
  std::string mName;
};

}  // namespace
