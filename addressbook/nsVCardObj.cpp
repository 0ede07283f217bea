// The vCard object model, its name table and the writer.
#include "nsVCardObj.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "nsVCardObjPrivate.h"

namespace {

// The writer walks a field list like these up to the closing null and puts the values out in list
// order between semicolons. Moving an entry therefore moves its value in the text, and dropping
// the null sends the loops past the end.
const char* const kAlarm[] = {"runtime", "snoozetime", "repeatcount", "audiocontent", nullptr};
const char* const kAdr[] = {"box", "ext add", "street", "l", "r", "pc", "c", nullptr};
const char* const kDAlarm[] = {"runtime", "snoozetime", "repeatcount", "displaystring", nullptr};
const char* const kMAlarm[] = {"runtime", "snoozetime", "repeatcount", "email", "note", nullptr};
const char* const kN[] = {"f", "g", "addn", "npre", "nsuf", nullptr};
const char* const kOrg[] = {"orgname", "oun", "oun2", "oun3", "oun4", nullptr};
const char* const kPAlarm[] = {"runtime", "snoozetime", "repeatcount", "procedurename", nullptr};
const char* const kCpt[] = {"x-moxilla-cpadr", "x-divovid-cpsrv", nullptr};

const VObjectNameRow kNameTable[] = {
#include "nsVCardNameTable.inc"
};

// Lowers A to Z only and leaves other bytes alone, so a key does not depend on the locale.
std::string LowerKey(const char* aName) {
  std::string key(aName);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return key;
}

// One shared name: the spelling of whoever interned it first, and the number of InternName calls
// not yet undone.
struct InternEntry {
  char* spelling;
  uint32_t refs;
};

std::unordered_map<std::string, InternEntry>& InternTable() {
  // Allocated once and never destroyed, so a node freed during program exit can still give its
  // name back.
  static auto* table = new std::unordered_map<std::string, InternEntry>(255);
  return *table;
}

// The table looked up by lower-cased name; the first row of a name wins.
const std::unordered_map<std::string, const VObjectNameRow*>& RowIndex() {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string, const VObjectNameRow*>();
    for (const VObjectNameRow& row : kNameTable) map->emplace(LowerKey(row.name), &row);
    return map;
  }();
  return *index;
}

VObjectErrorHandler gErrorHandler = nullptr;

// Frees the value according to its type tag and leaves the node valueless, so a second call does
// nothing. The tag must match the union member in use, or the wrong kind of memory is deleted.
void FreeValue(VObject* o) {
  switch (o->valType) {
    case VCVT_STRINGZ:
      delete[] const_cast<char*>(o->val.strs);
      break;
    case VCVT_USTRINGZ:
      delete[] const_cast<char16_t*>(o->val.ustrs);
      break;
    case VCVT_RAW:
      delete[] static_cast<char*>(o->val.any);
      break;
    case VCVT_VOBJECT:
      DeleteVObject(o->val.vobj);
      break;
    default:
      break;
  }
  o->valType = VCVT_NOVALUE;
  o->val.any = nullptr;
}

char* CopyString(const char* s) {
  size_t n = strlen(s);
  char* copy = new char[n + 1];
  memcpy(copy, s, n + 1);
  return copy;
}

}  // namespace

size_t VObjectNameTableSize() { return sizeof(kNameTable) / sizeof(kNameTable[0]); }
// The index is not checked; it must be below VObjectNameTableSize().
const VObjectNameRow* VObjectNameTableRow(size_t aIndex) { return &kNameTable[aIndex]; }

const VObjectNameRow* FindVObjectNameRow(const char* aName) {
  if (!aName) return nullptr;
  auto it = RowIndex().find(LowerKey(aName));
  return it == RowIndex().end() ? nullptr : it->second;
}

void ReportVObjectError(const char* aMessage) {
  if (gErrorHandler) gErrorHandler(aMessage);
}

void SetVObjectErrorHandler(VObjectErrorHandler aHandler) { gErrorHandler = aHandler; }

// Names that differ only in case share one pointer: after "FN", interning "fn" returns the "FN"
// spelling and raises the count to 2. Each successful call needs one UnInternName with the
// returned pointer.
const char* InternName(const char* aName) {
  if (!aName) return nullptr;
  auto [it, fresh] = InternTable().try_emplace(LowerKey(aName), InternEntry{nullptr, 0});
  if (fresh) it->second.spelling = CopyString(aName);
  it->second.refs++;
  return it->second.spelling;
}

void UnInternName(const char* aName) {
  if (!aName) return;
  auto it = InternTable().find(LowerKey(aName));
  // The pointer must be the interned one. A string that merely spells the same name holds no
  // reference, and counting it down would free a name that nodes still use.
  if (it == InternTable().end() || it->second.spelling != aName) return;
  if (--it->second.refs == 0) {
    delete[] it->second.spelling;
    InternTable().erase(it);
  }
}

const char* LookupVObjectName(const char* aName) {
  const VObjectNameRow* row = FindVObjectNameRow(aName);
  // A row with an alias yields the alias in place of its own name. A name outside the table is
  // interned as it stands.
  if (row) return InternName(row->alias ? row->alias : row->name);
  return InternName(aName);
}

VObject* NewVObject(const char* aName) {
  VObject* o = new (std::nothrow) VObject();
  if (!o) return nullptr;
  o->name = aName ? InternName(aName) : nullptr;
  return o;
}

// Children form a circle in which prop points to the last one and last->next is the first, so
// appending needs no walk. After adding a, b and c, prop is c and c->next is a.
static void AppendChild(VObject* aParent, VObject* aChild) {
  if (aParent->prop) {
    aChild->next = aParent->prop->next;
    aParent->prop->next = aChild;
  } else {
    // A lone child points to itself, which keeps the circle closed.
    aChild->next = aChild;
  }
  aParent->prop = aChild;
}

VObject* AddVObjectProperty(VObject* aObject, const char* aName) {
  VObject* child = NewVObject(aName);
  if (child) AppendChild(aObject, child);
  return child;
}

void RemoveLastVObjectProperty(VObject* aObject) {
  VObject* last = aObject->prop;
  if (!last) return;
  if (last->next == last) {
    aObject->prop = nullptr;
  } else {
    // The links run one way, so the new last child is found by walking round from the first until
    // the node before the old last one.
    VObject* before = last->next;
    while (before->next != last) before = before->next;
    before->next = last->next;
    aObject->prop = before;
  }
  DeleteVObject(last);
}

// True for line breaks and bytes from 0x80 up, which the plain form of a value cannot carry on one
// line of ASCII.
static bool NeedsQuotedPrintable(const char* aValue) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(aValue); *p; ++p)
    if (*p >= 0x80 || *p == '\r' || *p == '\n') return true;
  return false;
}

VObject* AddVObjectPropertyValue(VObject* aObject, const char* aName, const char* aValue) {
  VObject* child = AddVObjectProperty(aObject, aName);
  if (!child) return nullptr;
  // A null value is stored as an empty string, so the child still counts as a field for the
  // writer.
  SetVObjectUStringValueTakeOver(child, NarrowToVObjectUString(aValue ? aValue : ""));
  // Directly under "vcard" the new child is itself the property and takes the marker. Deeper down,
  // aObject is the property and the child one of its fields, so the marker goes on aObject and
  // covers its other fields too.
  if (aValue && NeedsQuotedPrintable(aValue)) {
    // One marker is enough; a second would be written as a second parameter.
    VObject* holder = (aObject->name && !strcmp(aObject->name, "vcard")) ? child : aObject;
    if (!FindVObjectProperty(holder, "quoted-printable")) AddVObjectProperty(holder, "quoted-printable");
  }
  return child;
}

VObject* AddVObjectSizedProperty(VObject* aObject, const char* aName, const char* aBytes, uint32_t aCount) {
  VObject* child = AddVObjectProperty(aObject, aName);
  if (child) SetVObjectRawValue(child, aBytes, aCount);
  return child;
}

VObject* FindVObjectProperty(VObject* aObject, const char* aName) {
  if (!aObject || !aObject->prop || !aName) return nullptr;
  // Starts at prop->next, the first child added, so among children of the same name the oldest is
  // returned.
  VObject* p = aObject->prop->next;
  do {
    if (p->name && !strcasecmp(p->name, aName)) return p;
    p = p->next;
  } while (p != aObject->prop->next);
  return nullptr;
}

void DeleteVObject(VObject* aObject) {
  if (!aObject) return;
  // Children are freed with an explicit list, so deep nesting made by a
  // caller cannot exhaust the stack.
  VObject* pending = aObject;
  // The link is overwritten, so siblings are not freed, and a node still in a parent's circle must
  // be unlinked before it gets here.
  aObject->next = nullptr;
  while (pending) {
    VObject* o = pending;
    pending = o->next;
    if (o->prop) {
      // The opened child list is put in front of the pending one: with children a and b, and x
      // still pending, the list becomes a, b, x.
      VObject* first = o->prop->next;
      o->prop->next = nullptr;  // open the circle
      VObject* tail = first;
      while (tail->next) tail = tail->next;
      tail->next = pending;
      pending = first;
    }
    if (o->valType == VCVT_VOBJECT && o->val.vobj) {
      // The nested object is detached before FreeValue runs; otherwise FreeValue would call
      // DeleteVObject again and recurse. Its next link is reused here, so it must not also sit in
      // another list.
      VObject* nested = o->val.vobj;
      o->val.vobj = nullptr;
      o->valType = VCVT_NOVALUE;
      nested->next = pending;
      pending = nested;
    }
    FreeValue(o);
    UnInternName(o->name);
    delete o;
  }
}

void DeleteVObjectList(VObject* aList) {
  while (aList) {
    // The link is read first because DeleteVObject clears it and then frees the node.
    VObject* next = aList->next;
    aList->next = nullptr;
    DeleteVObject(aList);
    aList = next;
  }
}

void SetVObjectStringValue(VObject* o, const char* v) { SetVObjectStringValueTakeOver(o, v ? CopyString(v) : nullptr); }
// The node becomes owner of v, which must come from new char[]. The old value is freed first, so v
// must not be the string the node already holds.
void SetVObjectStringValueTakeOver(VObject* o, char* v) {
  FreeValue(o);
  o->valType = VCVT_STRINGZ;
  o->val.strs = v;
}
void SetVObjectUStringValue(VObject* o, const char16_t* v) {
  if (!v) return SetVObjectUStringValueTakeOver(o, nullptr);
  size_t n = 0;
  while (v[n]) n++;
  char16_t* copy = new char16_t[n + 1];
  memcpy(copy, v, (n + 1) * sizeof(char16_t));
  SetVObjectUStringValueTakeOver(o, copy);
}
void SetVObjectUStringValueTakeOver(VObject* o, char16_t* v) {
  FreeValue(o);
  o->valType = VCVT_USTRINGZ;
  o->val.ustrs = v;
}
void SetVObjectIntegerValue(VObject* o, uint32_t v) {
  FreeValue(o);
  o->valType = VCVT_UINT;
  o->val.i = v;
}
void SetVObjectLongValue(VObject* o, uint32_t v) {
  FreeValue(o);
  o->valType = VCVT_ULONG;
  o->val.l = v;
}
void SetVObjectRawValue(VObject* o, const char* bytes, uint32_t count) {
  // An empty value still gets one byte, so its pointer is not null and differs from "no raw
  // value".
  char* copy = new char[count ? count : 1];
  if (count) memcpy(copy, bytes, count);
  SetVObjectRawValueTakeOver(o, copy, count);
}
void SetVObjectRawValueTakeOver(VObject* o, char* bytes, uint32_t count) {
  FreeValue(o);
  o->valType = VCVT_RAW;
  o->val.any = bytes;
  // The length lives in a "datasize" child, because the value itself holds only a pointer. An
  // existing child is updated, so replacing the bytes leaves no second, stale size.
  VObject* size = FindVObjectProperty(o, "datasize");
  if (!size) size = AddVObjectProperty(o, "datasize");
  if (size) SetVObjectLongValue(size, count);
}
void SetVObjectVObjectValue(VObject* o, VObject* v) {
  FreeValue(o);
  o->valType = VCVT_VOBJECT;
  o->val.vobj = v;
}

const char* VObjectStringValue(VObject* o) { return o && o->valType == VCVT_STRINGZ ? o->val.strs : nullptr; }
const char16_t* VObjectUStringValue(VObject* o) { return o && o->valType == VCVT_USTRINGZ ? o->val.ustrs : nullptr; }
uint32_t VObjectIntegerValue(VObject* o) { return o && o->valType == VCVT_UINT ? o->val.i : 0; }
uint32_t VObjectLongValue(VObject* o) { return o && o->valType == VCVT_ULONG ? o->val.l : 0; }
const char* VObjectRawValue(VObject* o, uint32_t* aCount) {
  if (!o || o->valType != VCVT_RAW) return nullptr;
  // Without a "datasize" child holding a long value the count is 0, even though the bytes are
  // there.
  if (aCount) *aCount = VObjectLongValue(FindVObjectProperty(o, "datasize"));
  return static_cast<const char*>(o->val.any);
}
VObject* VObjectVObjectValue(VObject* o) { return o && o->valType == VCVT_VOBJECT ? o->val.vobj : nullptr; }

// start holds the last child, where the walk ends, and a null next means it has not begun. A
// single child is both first and last, so it is returned once and the walk stops.
void InitVObjectPropIterator(VObjectIterator* aIter, VObject* aObject) {
  aIter->start = aObject ? aObject->prop : nullptr;
  aIter->next = nullptr;
}
bool MoreVObjectPropIteration(VObjectIterator* aIter) {
  return aIter->start && (!aIter->next || aIter->next != aIter->start);
}
VObject* NextVObjectProp(VObjectIterator* aIter) {
  if (!MoreVObjectPropIteration(aIter)) return nullptr;
  // Reads the link of the child returned before, so that child must not be deleted while the walk
  // goes on.
  aIter->next = aIter->next ? aIter->next->next : aIter->start->next;
  return aIter->next;
}

char* VObjectToNarrow(const char16_t* aText) {
  if (!aText) return nullptr;
  size_t n = 0;
  while (aText[n]) n++;
  char* out = new char[n + 1];
  for (size_t i = 0; i < n; i++) {
    char16_t c = aText[i];
    // Only the low byte of a unit survives: U+00E9 becomes 0xE9, but U+0141 becomes 0x41, the
    // letter A.
    out[i] = c == 0x2028 ? '\n' : c == 0x2029 ? '\r' : char(c & 0xFF);
  }
  out[n] = 0;
  return out;
}

// Widens byte by byte without decoding: the UTF-8 pair C3 A9 becomes U+00C3 U+00A9, and
// VObjectToNarrow gives the same two bytes back. Line breaks travel as U+2028 and U+2029.
char16_t* NarrowToVObjectUString(const char* aText) {
  if (!aText) return nullptr;
  size_t n = strlen(aText);
  char16_t* out = new char16_t[n + 1];
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(aText[i]);
    out[i] = c == '\n' ? char16_t(0x2028) : c == '\r' ? char16_t(0x2029) : char16_t(c);
  }
  out[n] = 0;
  return out;
}

// ---- the writer ----

namespace {

// Collects the output in the caller's buffer, which cannot grow, or in a malloc block that does.
// The destructor frees the block unless Take has handed it over.
class OutBuf {
 public:
  OutBuf(char* aFixed, size_t aCapacity) : mBuf(aFixed), mCap(aCapacity), mFixed(aFixed != nullptr) {}
  ~OutBuf() {
    if (!mFixed) free(mBuf);
  }
  void Append(const char* s, size_t n) {
    if (mFailed) return;
    // One byte is kept for the terminating zero, so a fixed buffer of 10 holds at most 9
    // characters.
    if (mLen + n + 1 > mCap && !Grow(mLen + n + 1)) {
      // Failure sticks: later pieces are dropped even if they would fit, so a text with a gap is
      // not passed off as complete.
      mFailed = true;
      return;
    }
    memcpy(mBuf + mLen, s, n);
    mLen += n;
    mBuf[mLen] = 0;
  }
  void Append(const char* s) { Append(s, strlen(s)); }
  void Append(char c) { Append(&c, 1); }
  void LineEnd() { Append("\r\n", 2); }
  bool Failed() const { return mFailed; }
  char* Take(size_t* aLength) {
    if (mFailed) return nullptr;
    // With no buffer given and nothing written, a block is still made, so the caller gets an empty
    // string and can tell it from failure.
    if (!mBuf && !Grow(1)) return nullptr;
    mBuf[mLen] = 0;
    *aLength = mLen;
    char* out = mBuf;
    mBuf = nullptr;
    mFixed = true;  // no longer ours to free
    return out;
  }

 private:
  bool Grow(size_t aNeed) {
    if (mFixed) return false;
    // Doubles from 256 until the need is met, so 700 bytes lead to 1024. The check before doubling
    // keeps the size from wrapping round.
    size_t cap = mCap ? mCap : 256;
    while (cap < aNeed) {
      if (cap > SIZE_MAX / 2) return false;
      cap *= 2;
    }
    char* grown = static_cast<char*>(realloc(mBuf, cap));
    // A failed realloc leaves the old block in place; mBuf still points to it, and the destructor
    // frees it.
    if (!grown) return false;
    mBuf = grown;
    mCap = cap;
    return true;
  }
  char* mBuf;
  size_t mCap;
  size_t mLen = 0;
  bool mFixed;
  bool mFailed = false;
};

// The marker may be the parameter's name, as in ";base64", or its value, as in ";encoding=base64".
// Both count, without regard to case.
bool IsEncodingMarker(VObject* p, const char* aWhich) {
  if (p->name && !strcasecmp(p->name, aWhich)) return true;
  const char* v = VObjectStringValue(p);
  return v && !strcasecmp(v, aWhich);
}

bool HasMarker(VObject* aProp, const char* aWhich) {
  VObjectIterator it;
  InitVObjectPropIterator(&it, aProp);
  while (MoreVObjectPropIteration(&it))
    if (IsEncodingMarker(NextVObjectProp(&it), aWhich)) return true;
  return false;
}

// A field is a child of a field's name holding a value as the reader and
// AddVObjectPropertyValue store it; a parameter of that name is not one.
VObject* FindField(VObject* aProp, const char* aName) {
  VObjectIterator it;
  InitVObjectPropIterator(&it, aProp);
  while (MoreVObjectPropIteration(&it)) {
    VObject* p = NextVObjectProp(&it);
    if (p->valType == VCVT_USTRINGZ && p->name && !strcasecmp(p->name, aName)) return p;
  }
  return nullptr;
}

bool IsField(const VObjectNameRow* aRow, VObject* aChild) {
  if (!aRow || !aRow->fields || !aChild->name || aChild->valType != VCVT_USTRINGZ) return false;
  for (const char* const* f = aRow->fields; *f; ++f)
    if (!strcasecmp(*f, aChild->name)) return true;
  return false;
}

void HexByte(OutBuf& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  // The high half of the byte comes first: 0xE9 gives "=E9".
  char enc[3] = {'=', kHex[c >> 4], kHex[c & 15]};
  out.Append(enc, 3);
}

void SoftBreak(OutBuf& out) { out.Append("=\r\n\t", 4); }

// Quoted-printable with soft breaks at 72 columns (69 before a blank).
void WriteQP(OutBuf& out, const char* s) {
  // Counts characters written since the last soft break; the tab that starts a continuation line
  // is not included.
  int column = 0;
  bool afterBreak = false;
  unsigned char prev = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    unsigned char c = *p;
    if (c == '\r' || c == '\n') {
      if (prev == ' ' || prev == '\t') SoftBreak(out);
      if (c == '\r') {
        out.Append("=0D", 3);
        // A CR LF pair is taken as one break, "=0D=0A", and p moves past the LF so that it is not
        // encoded twice.
        if (p[1] == '\n') {
          ++p;
          out.Append("=0A", 3);
        }
      } else {
        out.Append("=0A", 3);
      }
      SoftBreak(out);
      column = 0;
      afterBreak = true;
      prev = *p;
      continue;
    }
    if ((c == ' ' || c == '\t') && !afterBreak) {
      out.Append(char(c));
      column++;
    } else if (c > ' ' && c <= '~' && c != '=' && c != ';') {
      // ";" would split the value when read back.
      out.Append(char(c));
      column++;
    } else {
      // A blank right after a soft break would be skipped by a reader.
      HexByte(out, c);
      column += 3;
    }
    afterBreak = false;
    prev = c;
    // Checked after the character is out, so a line may pass the limit by one escape: at column
    // 72, "=E9" brings it to 75 and only then is it broken.
    if (column > 72 || (p[1] == ' ' && column > 69)) {
      SoftBreak(out);
      column = 0;
      afterBreak = true;
    }
  }
}

void WritePlain(OutBuf& out, const char* s) {
  for (const char* p = s; *p; ++p) {
    // The value a;b is written as a\;b, so the semicolon does not read as a field separator.
    if (*p == '\\' || *p == ';') out.Append('\\');
    out.Append(*p);
  }
}

// Decides between WritePlain and quoted-printable: false means the plain form would come back
// changed.
bool PlainReadsBack(const char* aPropName, const char* s) {
  if (NeedsQuotedPrintable(s)) return false;
  if (*s == ' ' || *s == '\t') return false;  // a reader skips leading blanks
  // "begin:vcard" as a value would read as the start of an object.
  if (aPropName && (!strcasecmp(aPropName, "begin") || !strcasecmp(aPropName, "end"))) return false;
  return true;
}

// Returns a new string the caller deletes, empty when the stored pointer is null. The null result
// is for other value types, which both callers rule out beforehand.
char* NarrowValue(VObject* v) {
  if (v->valType == VCVT_STRINGZ) return CopyString(v->val.strs ? v->val.strs : "");
  if (v->valType == VCVT_USTRINGZ) return v->val.ustrs ? VObjectToNarrow(v->val.ustrs) : CopyString("");
  return nullptr;
}

void WriteObject(OutBuf& out, VObject* aObject);

void WriteValue(OutBuf& out, VObject* v, bool aQP) {
  switch (v->valType) {
    case VCVT_STRINGZ:
    case VCVT_USTRINGZ: {
      char* s = NarrowValue(v);
      if (aQP)
        WriteQP(out, s);
      else
        WritePlain(out, s);
      delete[] s;
      break;
    }
    case VCVT_UINT:
    case VCVT_ULONG:
      out.Append(std::to_string(v->valType == VCVT_UINT ? v->val.i : v->val.l).c_str());
      break;
    case VCVT_VOBJECT:
      out.LineEnd();
      if (v->val.vobj) WriteObject(out, v->val.vobj);
      break;
    case VCVT_RAW: {
      uint32_t count = 0;
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(VObjectRawValue(v, &count));
      static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      out.LineEnd();
      // Each line carries 48 bytes, that is 16 groups of three, as 64 characters after four
      // blanks.
      for (uint32_t i = 0; i < count; i += 48) {
        out.Append("    ", 4);
        for (uint32_t j = i; j < count && j < i + 48; j += 3) {
          uint32_t n = uint32_t(bytes[j]) << 16;
          if (j + 1 < count) n |= uint32_t(bytes[j + 1]) << 8;
          if (j + 2 < count) n |= bytes[j + 2];
          // Missing bytes become padding: a single last byte 0x4D makes n 0x4D0000, whose top two
          // sextets are 19 and 16, giving "TQ==".
          char g[4] = {kB64[n >> 18], kB64[(n >> 12) & 63], j + 1 < count ? kB64[(n >> 6) & 63] : '=',
                       j + 2 < count ? kB64[n & 63] : '='};
          out.Append(g, 4);
        }
        out.LineEnd();
      }
      // The empty line marks the end of the base64 data.
      out.LineEnd();
      break;
    }
    default:
      break;
  }
}

bool StringValueNeedsQP(VObject* v, const char* aPropName) {
  if (v->valType != VCVT_STRINGZ && v->valType != VCVT_USTRINGZ) return false;
  char* s = NarrowValue(v);
  bool qp = !PlainReadsBack(aPropName, s);
  delete[] s;
  return qp;
}

// The group chain: the first "grouping" child, when it has a text, and so
// on outwards. A valueless "grouping" is a parameter like any other.
VObject* GroupOf(VObject* aNode) {
  VObject* g = FindVObjectProperty(aNode, "grouping");
  return g && VObjectStringValue(g) ? g : nullptr;
}

void WriteGroups(OutBuf& out, VObject* aProp) {
  // Outermost group first: the chain runs from the property outwards.
  std::vector<const char*> groups;
  // The chain is gathered from the inside out and written backwards: a property grouped under b,
  // itself grouped under a, starts with "a.b.".
  for (VObject* g = GroupOf(aProp); g; g = GroupOf(g)) groups.push_back(VObjectStringValue(g));
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    out.Append(*g);
    out.Append('.');
  }
}

// Writes groups, name, parameters, a colon and then the value. Whether quoted-printable is needed
// has to be settled before the parameters go out, since the marker stands ahead of the text it
// describes.
void WriteProperty(OutBuf& out, VObject* aParent, VObject* aProp) {
  const VObjectNameRow* row = FindVObjectNameRow(aProp->name);
  // Objects nest only where the reader takes them: events and to-dos in a
  // calendar.
  if (row && (row->flags & 1) && aParent->name && !strcasecmp(aParent->name, "vcalendar") &&
      (!strcasecmp(row->name, "vevent") || !strcasecmp(row->name, "vtodo")) && aProp->valType == VCVT_NOVALUE) {
    WriteObject(out, aProp);
    return;
  }
  bool raw = aProp->valType == VCVT_RAW;
  bool qp = HasMarker(aProp, "quoted-printable");
  bool needQP = StringValueNeedsQP(aProp, aProp->name);
  if (row && row->fields) {
    for (const char* const* f = row->fields; *f; ++f) {
      VObject* fv = FindField(aProp, *f);
      // The marker covers the whole value, so one field that needs encoding makes all the others
      // encoded as well.
      if (fv && StringValueNeedsQP(fv, aProp->name)) needQP = true;
    }
  }
  WriteGroups(out, aProp);
  out.Append(aProp->name ? aProp->name : "");
  VObjectIterator it;
  InitVObjectPropIterator(&it, aProp);
  VObject* group = GroupOf(aProp);
  while (MoreVObjectPropIteration(&it)) {
    VObject* p = NextVObjectProp(&it);
    // The group is already out as a prefix and the fields follow after the colon; writing them
    // here too would duplicate them as parameters.
    if (!p->name || p == group || IsField(row, p)) continue;
    const VObjectNameRow* prow = FindVObjectNameRow(p->name);
    if (prow && (prow->flags & 2)) continue;
    // A base64 mark without data would make a reader take the next lines.
    if (!raw && IsEncodingMarker(p, "base64")) continue;
    out.Append(';');
    out.Append(p->name);
    // Only an 8-bit string is written after an equals sign; a child with another kind of value, or
    // none, appears by name alone.
    if (const char* v = VObjectStringValue(p)) {
      out.Append('=');
      out.Append(v);
    }
  }
  if (raw && !HasMarker(aProp, "base64")) out.Append(";encoding=base64");
  if (!raw && needQP && !qp) out.Append(";quoted-printable");
  // A marker the tree already carries also forces encoding, even for text that could go out plain,
  // because the parameter has been written.
  qp = qp || needQP;

  bool wroteValue = false;
  out.Append(':');
  if (row && row->fields) {
    // Finds the last field present so that trailing empty ones are left out. With "f" set to Doe
    // and "addn" to X, the value is "Doe;;X", and nothing follows for "npre" and "nsuf".
    const char* const* last = nullptr;
    for (const char* const* f = row->fields; *f; ++f)
      if (FindField(aProp, *f)) last = f;
    // A value on the property itself goes behind the complete field list, so every separator is
    // written, plus one more. With the five names of kN, five semicolons come before it, not
    // counting those in field text.
    bool own = aProp->valType != VCVT_NOVALUE;
    for (const char* const* f = row->fields; *f && (own || (last && f <= last)); ++f) {
      if (f != row->fields) out.Append(';');
      if (VObject* fv = FindField(aProp, *f)) WriteValue(out, fv, qp);
      wroteValue = true;
    }
    if (own) out.Append(';');
  }
  if (aProp->valType != VCVT_NOVALUE) {
    WriteValue(out, aProp, qp);
    wroteValue = true;
  }
  // A colon at the end of a line would let a reader take the next line as
  // the value.
  if (!wroteValue) out.Append(';');
  out.LineEnd();
}

void WriteObject(OutBuf& out, VObject* aObject) {
  const VObjectNameRow* row = FindVObjectNameRow(aObject->name);
  // Only names whose row has flag 1 set are written as objects; others are skipped without an
  // error, and the output stays as it was.
  if (!row || !(row->flags & 1)) return;
  out.Append("begin:");
  out.Append(aObject->name);
  out.LineEnd();
  VObjectIterator it;
  InitVObjectPropIterator(&it, aObject);
  while (MoreVObjectPropIteration(&it)) WriteProperty(out, aObject, NextVObjectProp(&it));
  out.Append("end:");
  out.Append(aObject->name);
  out.LineEnd();
  out.LineEnd();
}

}  // namespace

char* WriteVObjectText(char* aBuffer, size_t* aLength, VObject* aObject) {
  if (!aLength || !aObject) return nullptr;
  // The incoming length is read only when a buffer is given, so it may be uninitialized when
  // aBuffer is null. If the text does not fit, the result is null and *aLength keeps the capacity.
  OutBuf out(aBuffer, aBuffer ? *aLength : 0);
  WriteObject(out, aObject);
  return out.Take(aLength);
}

char* WriteVObjectListText(char* aBuffer, size_t* aLength, VObject* aList) {
  if (!aLength) return nullptr;
  OutBuf out(aBuffer, aBuffer ? *aLength : 0);
  // Objects follow one another in list order. A null list gives an empty text, whereas
  // WriteVObjectText returns null for a null object.
  for (VObject* o = aList; o; o = o->next) WriteObject(out, o);
  return out.Take(aLength);
}
