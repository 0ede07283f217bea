#include "nsPrefParser.h"

#include <cstdint>
#include "nsHex.h"
#include "nsIPrefBranch.h"

bool nsPrefValue::operator==(const nsPrefValue& aOther) const {
  if (mType != aOther.mType) return false;
  switch (mType) {
    case nsIPrefBranch::PREF_STRING: return mString == aOther.mString;
    case nsIPrefBranch::PREF_INT: return mInt == aOther.mInt;
    case nsIPrefBranch::PREF_BOOL: return mBool == aOther.mBool;
    default: return true;
  }
}

namespace {

void AppendUTF8(std::string& aOut, uint32_t aCode) {
  if (aCode < 0x80) {
    aOut.push_back(char(aCode));
  } else if (aCode < 0x800) {
    aOut.push_back(char(0xC0 | (aCode >> 6)));
    aOut.push_back(char(0x80 | (aCode & 0x3F)));
  } else if (aCode < 0x10000) {
    aOut.push_back(char(0xE0 | (aCode >> 12)));
    aOut.push_back(char(0x80 | ((aCode >> 6) & 0x3F)));
    aOut.push_back(char(0x80 | (aCode & 0x3F)));
  } else {
    aOut.push_back(char(0xF0 | (aCode >> 18)));
    aOut.push_back(char(0x80 | ((aCode >> 12) & 0x3F)));
    aOut.push_back(char(0x80 | ((aCode >> 6) & 0x3F)));
    aOut.push_back(char(0x80 | (aCode & 0x3F)));
  }
}

class Cursor {
 public:
  explicit Cursor(std::string_view aText) : mText(aText) {}
  bool AtEnd() const { return mPos >= mText.size(); }
  char Peek() const { return AtEnd() ? '\0' : mText[mPos]; }
  char Take() {
    char c = mText[mPos++];
    if (c == '\n') mLine++;
    return c;
  }
  uint32_t Line() const { return mLine; }
  bool StartsWith(std::string_view aWord) const { return mText.substr(mPos).starts_with(aWord); }
  void Skip(size_t aCount) {
    while (aCount-- && !AtEnd()) Take();
  }

  // Spaces and comments. False on an unterminated block comment.
  bool SkipSpace() {
    for (;;) {
      while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n')) Take();
      if (StartsWith("//") || Peek() == '#') {
        while (!AtEnd() && Peek() != '\n') Take();
      } else if (StartsWith("/*")) {
        Skip(2);
        while (!AtEnd() && !StartsWith("*/")) Take();
        if (AtEnd()) return false;
        Skip(2);
      } else {
        return true;
      }
    }
  }

  // Past the end of the line holding the failure.
  void SkipLine() {
    while (!AtEnd() && Peek() != '\n') Take();
  }

  bool ReadString(std::string& aOut, std::string& aError) {
    char quote = Peek();
    if (quote != '"' && quote != '\'') {
      aError = "expected a quoted string";
      return false;
    }
    Take();
    aOut.clear();
    for (;;) {
      if (AtEnd() || Peek() == '\n') {
        aError = "unterminated string";
        return false;
      }
      char c = Take();
      if (c == quote) return true;
      if (c != '\\') {
        aOut.push_back(c);
        continue;
      }
      if (AtEnd()) {
        aError = "unterminated string";
        return false;
      }
      char e = Take();
      switch (e) {
        case 'n': aOut.push_back('\n'); break;
        case 'r': aOut.push_back('\r'); break;
        case 't': aOut.push_back('\t'); break;
        case 'x': {
          int h = AtEnd() ? -1 : tw::HexDigitValue((unsigned char)Take());
          int l = AtEnd() ? -1 : tw::HexDigitValue((unsigned char)Take());
          if (h < 0 || l < 0) {
            aError = "bad \\x escape";
            return false;
          }
          AppendUTF8(aOut, uint32_t(h * 16 + l));
          break;
        }
        case 'u': {
          uint32_t code;
          if (!ReadHex4(code)) {
            aError = "bad \\u escape";
            return false;
          }
          if (code >= 0xD800 && code <= 0xDBFF && StartsWith("\\u")) {
            size_t save = mPos;
            Skip(2);
            uint32_t low;
            if (ReadHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              mPos = save;
            }
          }
          if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // lone surrogate
          AppendUTF8(aOut, code);
          break;
        }
        default: aOut.push_back(e); break;  // \\ \" \' and anything else as itself
      }
    }
  }

  bool ReadValue(nsPrefValue& aValue, std::string& aError) {
    char c = Peek();
    if (c == '"' || c == '\'') {
      aValue.mType = nsIPrefBranch::PREF_STRING;
      return ReadString(aValue.mString, aError);
    }
    if (StartsWith("true")) {
      Skip(4);
      aValue.mType = nsIPrefBranch::PREF_BOOL;
      aValue.mBool = true;
      return true;
    }
    if (StartsWith("false")) {
      Skip(5);
      aValue.mType = nsIPrefBranch::PREF_BOOL;
      aValue.mBool = false;
      return true;
    }
    bool negative = false;
    if (c == '-' || c == '+') {
      negative = c == '-';
      Take();
    }
    if (Peek() < '0' || Peek() > '9') {
      aError = "expected a value";
      return false;
    }
    int64_t n = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      n = n * 10 + (Take() - '0');
      if (n > int64_t(INT32_MAX) + 1) {
        aError = "integer out of range";
        return false;
      }
    }
    if (negative) n = -n;
    if (n > INT32_MAX || n < INT32_MIN) {
      aError = "integer out of range";
      return false;
    }
    aValue.mType = nsIPrefBranch::PREF_INT;
    aValue.mInt = PRInt32(n);
    return true;
  }

  bool Expect(char aWanted, std::string& aError) {
    if (!SkipSpace() || Peek() != aWanted) {
      aError = std::string("expected '") + aWanted + "'";
      return false;
    }
    Take();
    return true;
  }

 private:
  bool ReadHex4(uint32_t& aCode) {
    aCode = 0;
    for (int i = 0; i < 4; i++) {
      int d = AtEnd() ? -1 : tw::HexDigitValue((unsigned char)Take());
      if (d < 0) return false;
      aCode = aCode * 16 + uint32_t(d);
    }
    return true;
  }

  std::string_view mText;
  size_t mPos = 0;
  uint32_t mLine = 1;
};

}  // namespace

std::vector<nsPrefParseError> ParsePrefText(std::string_view aText, const nsPrefSink& aSink) {
  std::vector<nsPrefParseError> errors;
  if (aText.starts_with("\xEF\xBB\xBF")) aText.remove_prefix(3);
  Cursor cur(aText);
  for (;;) {
    if (!cur.SkipSpace()) {
      errors.push_back({cur.Line(), "unterminated comment"});
      break;
    }
    if (cur.AtEnd()) break;
    uint32_t line = cur.Line();
    std::string error;
    nsPrefStatement kind;
    if (cur.StartsWith("user_pref")) {
      kind = nsPrefStatement::kUser;
      cur.Skip(9);
    } else if (cur.StartsWith("lockPref")) {
      kind = nsPrefStatement::kLocked;
      cur.Skip(8);
    } else if (cur.StartsWith("pref")) {
      kind = nsPrefStatement::kDefault;
      cur.Skip(4);
    } else {
      errors.push_back({line, "unknown statement"});
      cur.SkipLine();
      continue;
    }
    std::string name;
    nsPrefValue value;
    bool ok = cur.Expect('(', error) && cur.SkipSpace() && cur.ReadString(name, error) && cur.Expect(',', error) &&
              cur.SkipSpace() && cur.ReadValue(value, error) && cur.Expect(')', error) && cur.Expect(';', error);
    if (ok && name.empty()) {
      ok = false;
      error = "empty preference name";
    }
    if (!ok) {
      errors.push_back({line, error.empty() ? "syntax error" : error});
      // Resume on the line after the failure unless it already moved on.
      if (cur.Line() == line) cur.SkipLine();
      continue;
    }
    aSink(kind, name, value);
  }
  return errors;
}

std::string QuotePrefString(std::string_view aText) {
  std::string out = "\"";
  for (char c : aText) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c); break;
    }
  }
  out.push_back('"');
  return out;
}

std::string SerializePrefValue(const nsPrefValue& aValue) {
  switch (aValue.mType) {
    case nsIPrefBranch::PREF_STRING: return QuotePrefString(aValue.mString);
    case nsIPrefBranch::PREF_INT: return std::to_string(aValue.mInt);
    case nsIPrefBranch::PREF_BOOL: return aValue.mBool ? "true" : "false";
    default: return "\"\"";
  }
}
