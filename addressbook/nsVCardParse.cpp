// The vCard 2.1 style reader: a lexer with a stack of modes and a parser of
// the card grammar with its one error rule. It works with loops, not with
// recursion or a fixed parse stack, so input of any length or number of
// lines parses in linear time.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "nsThreadUtils.h"
#include "nsVCardObj.h"
#include "nsVCardObjPrivate.h"

namespace {

enum Token {
  T_END,
  T_COLON,
  T_SEMICOLON,
  T_EQUALS,
  T_NAME,
  T_TEXT,
  T_LINEEND,
  T_BEGIN_CARD,
  T_END_CARD,
  T_BEGIN_CAL,
  T_END_CAL,
  T_BEGIN_EVENT,
  T_END_EVENT,
  T_BEGIN_TODO,
  T_END_TODO,
};

enum Mode { M_CARD = 1, M_EVENT = 3, M_TODO = 4, M_VALUES = 5, M_BASE64 = 6, M_QP = 7 };

constexpr size_t kModeStackSize = 9;
constexpr size_t kMaxWord = 31;

bool IsStop(int c) { return c == '\t' || c == '\n' || c == ' ' || c == ';' || c == ':' || c == '=' || c == 0; }

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Base64Value(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

class Parser {
 public:
  Parser(const char* aText, size_t aLength) : mText(reinterpret_cast<const unsigned char*>(aText)), mLen(aLength) {}
  ~Parser() {
    DeleteVObjectList(mResult);
    if (!mOpen.empty()) DeleteVObject(mOpen.front());
  }

  VObject* Run();

 private:
  // ---- characters: CR, LF, CR LF and LF CR each read as one LF ----
  struct Pos {
    size_t at;
    int line;
  };
  int Peek() const { return mPos.at < mLen ? Cook(mPos.at, nullptr) : -1; }
  int PeekAfter() const {
    if (mPos.at >= mLen) return -1;
    size_t step;
    Cook(mPos.at, &step);
    return mPos.at + step < mLen ? Cook(mPos.at + step, nullptr) : -1;
  }
  int Get() {
    if (mPos.at >= mLen) return -1;
    size_t step;
    int c = Cook(mPos.at, &step);
    mPos.at += step;
    if (c == '\n') mPos.line++;
    return c;
  }
  int Cook(size_t at, size_t* aStep) const {
    int c = mText[at];
    size_t step = 1;
    if (c == '\r' || c == '\n') {
      int other = c == '\r' ? '\n' : '\r';
      if (at + 1 < mLen && mText[at + 1] == other) step = 2;
      c = '\n';
    }
    if (aStep) *aStep = step;
    return c;
  }

  // ---- the lexer ----
  int TopMode() const { return mModes.empty() ? M_CARD : mModes.back(); }
  bool ModeOnStack(int aMode) const {
    for (int m : mModes)
      if (m == aMode) return true;
    return false;
  }
  void PushMode(int aMode) {
    if (mModes.size() >= kModeStackSize) {
      Error("lexical context stack overflow");
      return;
    }
    mModes.push_back(aMode);
  }
  void PopMode() {
    if (!mModes.empty()) mModes.pop_back();
  }
  Token Lex();
  Token LexName();
  Token LexValues();
  Token LexPlain();
  Token LexQP();
  Token LexBase64();
  void Keep(int c) {
    if (mText1.size() < kVObjectMaxValue)
      mText1.push_back(char(c));
    else
      mTooLong = true;
    if (c == 0) mHasNul = true;
  }

  // ---- the grammar ----
  enum Kind { K_CARD, K_CALENDAR, K_EVENT, K_TODO };
  bool ParseObject(Token aBegin);
  bool ParseItem(Token aFirst);
  void StartObject(const char* aName);
  void EndObject();
  void StartProperty(const std::string& aName);
  void Attribute(const std::string& aName, const std::string* aValue);
  void Value();
  void FinishLine();
  void Error(const char* aMessage);

  const unsigned char* mText;
  size_t mLen;
  Pos mPos{0, 1};
  std::vector<int> mModes;
  std::string mText1;  // the token's text
  bool mHasText = false;
  bool mTooLong = false;
  bool mHasNul = false;
  bool mDropProperty = false;

  std::vector<VObject*> mOpen;  // open objects, outermost first
  VObject* mProp = nullptr;
  const char* const* mField = nullptr;
  VObject* mResult = nullptr;
  VObject* mResultTail = nullptr;
  int mErrFlag = 0;
  Token mTok = T_END;
  size_t mLineModes = 0;
};

Token Parser::Lex() {
  mHasText = false;
  mText1.clear();
  if (TopMode() == M_VALUES) return LexValues();
  int c;
  while ((c = Peek()) == ' ' || c == '\t' || c == '\n') Get();
  if (c < 0) return T_END;
  if (c == ':') {
    Get();
    while (Peek() == '\n') Get();
    return T_COLON;
  }
  if (c == ';') {
    Get();
    return T_SEMICOLON;
  }
  if (c == '=') {
    Get();
    return T_EQUALS;
  }
  if (!isalpha(c)) return T_END;
  return LexName();
}

Token Parser::LexName() {
  int c;
  while ((c = Peek()) >= 0 && !IsStop(c)) Keep(Get());
  mHasText = true;
  bool begin = !strcasecmp(mText1.c_str(), "begin");
  if (!begin && strcasecmp(mText1.c_str(), "end")) return T_NAME;
  Pos save = mPos;
  while (Peek() == ' ') Get();
  if (Peek() != ':') {
    mPos = save;
    return T_NAME;
  }
  Get();
  std::string word;
  while ((c = Peek()) >= 0 && !IsStop(c)) {
    if (word.size() >= kMaxWord) return T_END;
    word.push_back(char(Get()));
  }
  static const struct {
    const char* word;
    Token begin, end;
  } kWords[] = {{"vcard", T_BEGIN_CARD, T_END_CARD},
                {"vcalendar", T_BEGIN_CAL, T_END_CAL},
                {"vevent", T_BEGIN_EVENT, T_END_EVENT},
                {"vtodo", T_BEGIN_TODO, T_END_TODO}};
  for (const auto& w : kWords)
    if (!strcasecmp(word.c_str(), w.word)) return begin ? w.begin : w.end;
  mPos = save;
  return T_NAME;
}

Token Parser::LexValues() {
  int c = Peek();
  if (c == ';') {
    Get();
    for (;;) {
      c = Peek();
      if (c == ' ' || c == '\t') {
        Get();
      } else if (c == '\n' && (PeekAfter() == ' ' || PeekAfter() == '\t')) {
        Get();
        Get();
      } else {
        break;
      }
    }
    return T_SEMICOLON;
  }
  if (c == '\n') {
    while (Peek() == '\n') Get();
    return T_LINEEND;
  }
  if (ModeOnStack(M_BASE64)) return LexBase64();
  if (ModeOnStack(M_QP)) return LexQP();
  return LexPlain();
}

Token Parser::LexPlain() {
  int c;
  while ((c = Peek()) == ' ' || c == '\t') Get();
  for (;;) {
    c = Peek();
    if (c < 0) return T_END;  // a value must end its line
    if (c == ';') break;
    if (c == '\n') {
      int after = PeekAfter();
      if (after != ' ' && after != '\t') break;
      Get();
      Get();
      Keep(' ');
      continue;
    }
    Get();
    if (c == '\\') {
      int e = Peek();
      if (e == '\\' || e == ',' || e == ';' || e == ':') {
        Keep(Get());
        continue;
      }
      if (e == 'n' || e == 'N') {
        Get();
        Keep('\n');
        continue;
      }
    }
    Keep(c);
  }
  mHasText = true;
  return T_TEXT;
}

Token Parser::LexQP() {
  for (;;) {
    int c = Peek();
    if (c < 0 || c == ';' || c == '\n') break;
    Get();
    if (c == '=') {
      int h = Peek();
      if (h == '\n') {
        Get();
        if (Peek() == '\t') {
          int w;
          while ((w = Peek()) == ' ' || w == '\t') Get();
        }
        continue;
      }
      int hi = HexValue(h);
      if (hi >= 0 && HexValue(PeekAfter()) >= 0) {
        Get();
        Keep(hi * 16 + HexValue(Get()));
        continue;
      }
    }
    Keep(c);
  }
  if (mText1.empty() && Peek() < 0) return T_END;
  mHasText = true;
  return T_TEXT;
}

Token Parser::LexBase64() {
  std::string out;
  out.reserve(1024);
  bool bad = false;
  int quad[4];
  int fill = 0, pads = 0;
  for (;;) {
    int c = Get();
    if (c < 0) {
      bad = true;
      break;
    }
    if (c == ' ' || c == '\t') continue;
    if (c == '\n') {
      if (Peek() == '\n') break;  // the empty line stays for the line end
      continue;
    }
    int v = Base64Value(c);
    if (c == '=' && fill >= 2) {
      pads++;
      v = 0;
    } else if (v < 0 || pads) {
      bad = true;
      break;
    }
    quad[fill++] = v;
    if (fill == 4) {
      uint32_t n = uint32_t(quad[0]) << 18 | uint32_t(quad[1]) << 12 | uint32_t(quad[2]) << 6 | uint32_t(quad[3]);
      char bytes[3] = {char(n >> 16), char(n >> 8), char(n)};
      if (out.size() + 3 <= kVObjectMaxValue)
        out.append(bytes, size_t(3 - pads));
      else
        mTooLong = true;
      fill = 0;
      if (pads) pads = 0;
    }
  }
  if (bad) {
    // Skip to the next empty line and keep nothing.
    for (;;) {
      int c = Peek();
      if (c < 0) return T_END;
      Get();
      if (c == '\n' && Peek() == '\n') break;
    }
  } else if (mProp && !out.empty()) {
    SetVObjectRawValue(mProp, out.data(), uint32_t(out.size()));
  }
  if (Peek() < 0) return T_END;
  return T_TEXT;  // without text
}

void Parser::Error(const char* aMessage) {
  char line[256];
  snprintf(line, sizeof line, "%s at line %d", aMessage, mPos.line);
  ReportVObjectError(line);
}

void Parser::StartObject(const char* aName) {
  VObject* o = mOpen.empty() ? NewVObject(aName) : AddVObjectProperty(mOpen.back(), aName);
  mOpen.push_back(o);
}

void Parser::EndObject() {
  VObject* o = mOpen.back();
  mOpen.pop_back();
  if (mOpen.empty()) {
    if (mResultTail)
      mResultTail->next = o;
    else
      mResult = o;
    mResultTail = o;
  }
}

void Parser::StartProperty(const std::string& aName) {
  size_t dot = aName.rfind('.');
  std::string last = dot == std::string::npos ? aName : aName.substr(dot + 1);
  const char* canonical = LookupVObjectName(last.c_str());
  mProp = AddVObjectProperty(mOpen.back(), canonical);
  UnInternName(canonical);
  const VObjectNameRow* row = FindVObjectNameRow(last.c_str());
  mField = row && row->fields ? row->fields : nullptr;
  VObject* node = mProp;
  while (dot != std::string::npos) {
    size_t start = dot == 0 ? std::string::npos : aName.rfind('.', dot - 1);
    std::string group = aName.substr(start == std::string::npos ? 0 : start + 1,
                                     start == std::string::npos ? dot : dot - start - 1);
    const char* g = LookupVObjectName(group.c_str());
    node = AddVObjectProperty(node, "grouping");
    SetVObjectStringValue(node, g);
    UnInternName(g);
    dot = start;
  }
}

void Parser::Attribute(const std::string& aName, const std::string* aValue) {
  const char* name = LookupVObjectName(aName.c_str());
  VObject* attr = AddVObjectProperty(mProp, name);
  const char* value = aValue ? LookupVObjectName(aValue->c_str()) : nullptr;
  if (value) SetVObjectStringValue(attr, value);
  bool b64 = !strcasecmp(name, "base64") || (value && !strcasecmp(value, "base64"));
  bool qp = !strcasecmp(name, "quoted-printable") || (value && !strcasecmp(value, "quoted-printable"));
  UnInternName(name);
  UnInternName(value);
  if (b64)
    PushMode(M_BASE64);
  else if (qp)
    PushMode(M_QP);
}

void Parser::Value() {
  bool present = mHasText && !mText1.empty();
  if (mTooLong || mHasNul) {
    // A value of more than 16 MiB, or one that a string cannot carry whole,
    // drops its property rather than keeping a part of it.
    if (!mDropProperty) Error(mTooLong ? "value too long" : "NUL in value");
    mDropProperty = true;
    mTooLong = mHasNul = false;
    return;
  }
  if (mField && *mField) {
    if (present) AddVObjectPropertyValue(mProp, *mField, mText1.c_str());
    ++mField;
    return;
  }
  if (present) SetVObjectUStringValueTakeOver(mProp, NarrowToVObjectUString(mText1.c_str()));
}

void Parser::FinishLine() {
  // The modes a line pushed end with it, however many parameters it had.
  while (mModes.size() > mLineModes) PopMode();
  if (mDropProperty && !mOpen.empty()) RemoveLastVObjectProperty(mOpen.back());
  mDropProperty = false;
  mProp = nullptr;
  mField = nullptr;
}

// One item: property, colon, values, line end. False on a token that does
// not fit; mTok then holds that token.
bool Parser::ParseItem(Token aFirst) {
  if (aFirst != T_NAME) return false;
  mLineModes = mModes.size();
  StartProperty(mText1);
  if (mTooLong) {
    mTooLong = false;
    mDropProperty = true;
  }
  mTok = Lex();
  for (;;) {
    if (mTok == T_COLON) break;
    if (mTok != T_SEMICOLON) return false;
    mTok = Lex();
    if (mTok != T_NAME) return false;
    std::string name = mText1;
    mTok = Lex();
    if (mTok == T_EQUALS) {
      mTok = Lex();
      if (mTok != T_NAME) return false;
      std::string value = mText1;
      Attribute(name, &value);
      mTok = Lex();
    } else {
      Attribute(name, nullptr);
    }
  }
  PushMode(M_VALUES);
  for (;;) {
    mTok = Lex();
    if (mTok == T_TEXT) {
      Value();
      mTok = Lex();
    } else {
      mHasText = false;
      Value();
    }
    if (mTok == T_SEMICOLON) continue;
    if (mTok == T_LINEEND) {
      FinishLine();
      mErrFlag = 0;  // an item takes at least three tokens
      return true;
    }
    return false;
  }
}

// An object from its begin token to its end token, with nested events and
// to-dos in a calendar. False when the whole parse fails.
bool Parser::ParseObject(Token aBegin) {
  struct Frame {
    Token end;
    size_t modes;
  };
  std::vector<Frame> frames;
  auto open = [&](Token begin) {
    switch (begin) {
      case T_BEGIN_CARD:
        PushMode(M_CARD);
        StartObject("vcard");
        frames.push_back({T_END_CARD, mModes.size()});
        break;
      case T_BEGIN_CAL:
        StartObject("vcalendar");
        frames.push_back({T_END_CAL, mModes.size()});
        break;
      case T_BEGIN_EVENT:
        PushMode(M_EVENT);
        StartObject("vevent");
        frames.push_back({T_END_EVENT, mModes.size()});
        break;
      default:
        PushMode(M_TODO);
        StartObject("vtodo");
        frames.push_back({T_END_TODO, mModes.size()});
        break;
    }
  };
  open(aBegin);
  mTok = Lex();
  while (!frames.empty()) {
    Frame& f = frames.back();
    bool inCalendar = f.end == T_END_CAL;
    if (mTok == f.end) {
      if (f.end != T_END_CAL) PopMode();
      EndObject();
      frames.pop_back();
      if (mErrFlag) mErrFlag--;
      if (frames.empty()) return true;
      mTok = Lex();
      continue;
    }
    if (inCalendar && (mTok == T_BEGIN_EVENT || mTok == T_BEGIN_TODO)) {
      if (mErrFlag) mErrFlag--;
      open(mTok);
      mTok = Lex();
      continue;
    }
    if (ParseItem(mTok)) {
      mTok = Lex();
      continue;
    }
    // item: error. Report once until three tokens fit again, then drop
    // tokens until one starts an item or ends the object.
    if (mErrFlag == 0) Error("syntax error");
    mErrFlag = 3;
    if (mDropProperty) RemoveLastVObjectProperty(mOpen.back());
    mDropProperty = false;
    while (mModes.size() > f.modes) PopMode();
    mProp = nullptr;
    mField = nullptr;
    for (;;) {
      if (mTok == T_END) return false;
      if (mTok == T_NAME || mTok == f.end || (inCalendar && (mTok == T_BEGIN_EVENT || mTok == T_BEGIN_TODO))) break;
      mTok = Lex();
    }
  }
  return true;
}

VObject* Parser::Run() {
  for (;;) {
    Token t = Lex();
    if (t == T_END) break;
    if (t != T_BEGIN_CARD && t != T_BEGIN_CAL) {
      Error("syntax error");
      return nullptr;
    }
    if (!ParseObject(t)) return nullptr;
  }
  VObject* result = mResult;
  mResult = nullptr;
  return result;
}

}  // namespace

VObject* ParseVObjectText(const char* aText, size_t aLength) {
  // The name table is shared by the whole process.
  if (!NS_IsMainThread() || !aText) return nullptr;
  Parser parser(aText, aLength);
  return parser.Run();
}
