/*
 * Converts between cards and vCard text through a tree of VObject nodes. Going out, the card is
 * read field by field, non-empty values are hung on the tree, and the tree is written as text.
 * Coming in, the parsed tree is walked and card values are set by key through two lookup tables.
 * The trees are plain C objects, so each function frees its own by hand. A property added to the
 * writer also needs a table entry to be read back.
 */
#include "nsAbVCardConvert.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "nsVCardObj.h"

namespace {

// Adds values under root and notes in data whether the card supplied any.
struct Builder {
  VObject* root;
  bool data = false;

  // Reuses a group that exists, so last and first name share one "n" node.
  VObject* Group(const char* aName) {
    VObject* p = FindVObjectProperty(root, aName);
    return p ? p : AddVObjectProperty(root, aName);
  }
  void Add(VObject* aParent, const char* aName, const nsString& aValue) {
    if (aValue.IsEmpty()) return;
    AddVObjectPropertyValue(aParent, aName, NS_ConvertUTF16toUTF8(aValue).get());
    data = true;
  }
};

}  // namespace

nsresult AbCardToVCardText(nsIAbCard* aCard, nsACString& aText) {
  aText.Truncate();
  if (!aCard) return NS_ERROR_NULL_POINTER;
  Builder b{NewVObject("vcard")};
  if (!b.root) return NS_ERROR_OUT_OF_MEMORY;
  nsString v;
  aCard->GetDisplayName(v);
  b.Add(b.root, "fn", v);
  aCard->GetLastName(v);
  // The check comes before Group, which would otherwise leave an empty "n" node behind; the one
  // inside Add comes too late for that.
  if (!v.IsEmpty()) b.Add(b.Group("n"), "f", v);
  aCard->GetFirstName(v);
  if (!v.IsEmpty()) b.Add(b.Group("n"), "g", v);
  aCard->GetCompany(v);
  if (!v.IsEmpty()) b.Add(b.Group("org"), "orgname", v);
  aCard->GetDepartment(v);
  if (!v.IsEmpty()) b.Add(b.Group("org"), "oun", v);
  struct {
    nsresult (nsIAbCard::*get)(nsAString&);
    const char* field;
  } const adr[] = {{&nsIAbCard::GetWorkAddress2, "box"}, {&nsIAbCard::GetWorkAddress, "street"},
                   {&nsIAbCard::GetWorkCity, "l"},       {&nsIAbCard::GetWorkState, "r"},
                   {&nsIAbCard::GetWorkZipCode, "pc"}};
  for (const auto& a : adr) {
    (aCard->*a.get)(v);
    if (!v.IsEmpty()) b.Add(b.Group("adr"), a.field, v);
  }
  aCard->GetWorkCountry(v);
  if (!v.IsEmpty()) {
    b.Add(b.Group("adr"), "c", v);
  } else if (VObject* existing = FindVObjectProperty(b.root, "adr")) {
    // No country, but another address part made an "adr" node: flag it "dom". Without such a part
    // there is nothing to flag.
    AddVObjectProperty(existing, "dom");
  }
  aCard->GetPrimaryEmail(v);
  if (!v.IsEmpty()) {
    b.Add(b.root, "email", v);
    // The qualifier belongs to the email just added; this relies on root->prop pointing at the
    // newest property.
    AddVObjectProperty(b.root->prop, "internet");
  }
  aCard->GetJobTitle(v);
  b.Add(b.root, "title", v);
  struct {
    nsresult (nsIAbCard::*get)(nsAString&);
    const char* kind;
  } const tel[] = {{&nsIAbCard::GetWorkPhone, "work"},
                   {&nsIAbCard::GetFaxNumber, "fax"},
                   {&nsIAbCard::GetPagerNumber, "pager"},
                   {&nsIAbCard::GetHomePhone, "home"},
                   {&nsIAbCard::GetCellularNumber, "cell"}};
  for (const auto& t : tel) {
    (aCard->*t.get)(v);
    if (v.IsEmpty()) continue;
    b.Add(b.root, "tel", v);
    AddVObjectProperty(b.root->prop, t.kind);
  }
  aCard->GetNotes(v);
  b.Add(b.root, "note", v);
  uint32_t format = 0;
  aCard->GetPreferMailFormat(&format);
  // 2 is written as TRUE and 1 as FALSE; other values leave the property out.
  if (format == 2 || format == 1) {
    AddVObjectPropertyValue(b.root, "x-divovid-html", format == 2 ? "TRUE" : "FALSE");
    b.data = true;
  }
  aCard->GetWebPage1(v);
  b.Add(b.root, "url", v);
  // Bypasses Add and so leaves data alone: a version by itself does not make a card worth writing.
  AddVObjectPropertyValue(b.root, "version", "2.1");
  if (!b.data) {
    DeleteVObject(b.root);
    return NS_OK;
  }
  size_t len = 0;
  char* text = WriteVObjectText(nullptr, &len, b.root);
  DeleteVObject(b.root);
  if (!text) return NS_ERROR_OUT_OF_MEMORY;
  aText.Assign(text, len);
  free(text);
  return NS_OK;
}

namespace {

// Matched at any depth and in any case, so "f" is found under "n" just as "fn" is under the root.
const struct {
  const char* property;
  const char* key;
} kFillTable[] = {
    {"fn", "DisplayName"},   {"f", "LastName"},      {"g", "FirstName"},     {"orgname", "Company"},
    {"oun", "Department"},   {"street", "WorkAddress"}, {"box", "WorkAddress2"}, {"l", "WorkCity"},
    {"r", "WorkState"},      {"pc", "WorkZipCode"},  {"c", "WorkCountry"},   {"email", "PrimaryEmail"},
    {"title", "JobTitle"},   {"note", "Notes"},      {"url", "WebPage1"},    {"x-divovid-html", "PreferMailFormat"},
};

// The first kind found wins: a number marked both "work" and "fax" becomes FaxNumber.
const struct {
  const char* kind;
  const char* key;
} kTelTable[] = {{"fax", "FaxNumber"},
                 {"work", "WorkPhone"},
                 {"home", "HomePhone"},
                 {"cell", "CellularNumber"},
                 {"pager", "PagerNumber"}};

// Reads either string form; a node of another value type leaves the card unchanged. narrow is
// owned here, and delete[] on null does nothing.
void SetFrom(nsIAbCard* aCard, const char* aKey, VObject* aNode) {
  char* narrow = nullptr;
  const char* text = nullptr;
  if (aNode->valType == VCVT_STRINGZ) {
    text = aNode->val.strs;
  } else if (aNode->valType == VCVT_USTRINGZ) {
    narrow = VObjectToNarrow(aNode->val.ustrs);
    text = narrow;
  }
  if (text) aCard->SetCardValue(aKey, NS_ConvertUTF8toUTF16(text).get());
  delete[] narrow;
}

}  // namespace

void AbFillCardFromVCardText(const nsACString& aText, nsIAbCard* aCard) {
  nsCString text(aText);
  VObject* list = ParseVObjectText(text.get(), text.Length());
  if (!list) return;
  // Only the first object is used. The rest is unlinked before it is freed, so that list itself
  // survives for the walk.
  VObject* rest = list->next;
  list->next = nullptr;
  DeleteVObjectList(rest);
  // Walk every property and sub-property with an explicit stack.
  std::vector<VObject*> pending{list};
  while (!pending.empty()) {
    VObject* node = pending.back();
    pending.pop_back();
    if (node != list && node->name) {
      const char* key = nullptr;
      if (!strcasecmp(node->name, "tel")) {
        for (const auto& t : kTelTable)
          if (FindVObjectProperty(node, t.kind)) {
            key = t.key;
            break;
          }
      } else {
        for (const auto& f : kFillTable)
          if (!strcasecmp(node->name, f.property)) {
            key = f.key;
            break;
          }
      }
      // A "tel" without a known kind, or an unknown property, has no key and is skipped, but its
      // children are still visited.
      if (key) SetFrom(aCard, key, node);
    }
    // Children go on the stack last first, so they are visited in order.
    std::vector<VObject*> children;
    VObjectIterator it;
    InitVObjectPropIterator(&it, node);
    while (MoreVObjectPropIteration(&it)) children.push_back(NextVObjectProp(&it));
    for (auto c = children.rbegin(); c != children.rend(); ++c) pending.push_back(*c);
  }
  DeleteVObject(list);
}
