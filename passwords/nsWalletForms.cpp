/*
 * Reads and fills web forms: it keeps what the user typed as values filed by schema, fills other
 * forms from them, and fills and saves logins through the signon store. Capture and prefill both
 * name a field's schema through SchemaOf, which is how a value from one form finds its place in
 * another. Wallet_Prefill fills at once or leaves a list in sPending, which Wallet_GetPrefillList
 * writes out and Wallet_SetPrefillResults consumes. The lists behind Wallet_Values() and
 * Wallet_Urls() are shared state, and they travel to and from the dialogs as text divided by
 * kWalletBreak or "|".
 */
#include "nsWalletForms.h"

#include <memory>

#include "nsAtomicFileWriter.h"
#include "nsBase64.h"
#include "nsCOMPtr.h"
#include "nsIDocShell.h"
#include "nsIDocShellDocument.h"
#include "nsIIOService.h"
#include "nsIURI.h"
#include "nsServiceManagerUtils.h"
#include "nsSingleSignOnPrompt.h"
#include "nsWalletCrypto.h"
#include "nsWalletTables.h"
#include "nsWalletUtils.h"

namespace {

// A label is read from at most this much text before its field.
constexpr uint32_t kMaxLabelText = 1024;

// Null when the address can't be parsed or there is no IO service. Callers treat that as a refusal
// or as an empty key. A relative address needs aBase.
already_AddRefed<nsIURI> NewURI(const nsACString& aSpec, nsIURI* aBase = nullptr) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uri;
  if (io) io->NewURI(aSpec, nullptr, aBase, getter_AddRefs(uri));
  return uri.forget();
}

// Asks inputs and selects only. Any other element gives an empty string, just as a missing
// attribute does.
nsString Attr(nsISupports* aElement, const char16_t* aName) {
  nsString value;
  if (nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(aElement)) input->GetAttribute(nsString(aName), value);
  else if (nsCOMPtr<nsIDOMHTMLSelectElement> select = do_QueryInterface(aElement))
    select->GetAttribute(nsString(aName), value);
  return value;
}

nsString InputType(nsIDOMHTMLInputElement* aInput) {
  nsString type;
  aInput->GetType(type);
  return type;
}

// An input without a type is a text field in HTML, so empty counts as text. CaptureForm and
// PrefillTarget rely on this test to leave out hidden and password inputs.
bool IsTextType(const nsString& aType) { return aType.empty() || aType.EqualsASCII("text"); }

// Elements that can't be fetched are left out, so an index into the result needn't be the
// element's index in the form.
std::vector<nsCOMPtr<nsISupports>> FormElements(nsIDOMHTMLFormElement* aForm) {
  std::vector<nsCOMPtr<nsISupports>> out;
  uint32_t count = 0;
  aForm->GetElementCount(&count);
  out.reserve(count);
  // One walk of the form, not one per element.
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsISupports> element;
    if (NS_SUCCEEDED(aForm->GetElementAt(i, getter_AddRefs(element))) && element) out.push_back(element);
  }
  return out;
}

// The documents of a window's page and its frames, the page first.
void CollectDocuments(nsIDOMHTMLDocument* aDocument, std::vector<nsCOMPtr<nsIDOMHTMLDocument>>& aOut) {
  if (!aDocument) return;
  std::vector<nsCOMPtr<nsIDOMHTMLDocument>> stack{nsCOMPtr<nsIDOMHTMLDocument>(aDocument)};
  while (!stack.empty()) {
    nsCOMPtr<nsIDOMHTMLDocument> doc = stack.back();
    stack.pop_back();
    aOut.push_back(doc);
    uint32_t frames = 0;
    doc->GetFrameCount(&frames);
    // Pushed last to first, so that the first frame is popped next. A page with frames A and B,
    // where A holds A1, comes out as page, A, A1, B.
    for (uint32_t i = frames; i-- > 0;) {
      nsCOMPtr<nsIDOMHTMLDocument> frame;
      if (NS_SUCCEEDED(doc->GetFrameAt(i, getter_AddRefs(frame))) && frame) stack.push_back(frame);
    }
  }
}

std::vector<nsCOMPtr<nsIDOMHTMLFormElement>> Forms(nsIDOMHTMLDocument* aDocument) {
  std::vector<nsCOMPtr<nsIDOMHTMLFormElement>> out;
  uint32_t count = 0;
  aDocument->GetFormCount(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIDOMHTMLFormElement> form;
    if (NS_SUCCEEDED(aDocument->GetFormAt(i, getter_AddRefs(form))) && form) out.push_back(form);
  }
  return out;
}

nsCString DocumentSpec(nsIDOMHTMLDocument* aDocument) {
  nsCString spec;
  if (aDocument) aDocument->GetURL(spec);
  return spec;
}

// A page's key in "URL.tbl": host and path, without the query.
nsCString PageUrl(const nsACString& aSpec) {
  nsCOMPtr<nsIURI> uri = NewURI(aSpec);
  nsCString host, path;
  if (uri) {
    uri->GetHost(host);
    uri->GetPath(path);
  }
  // "example.com/order?id=5" and "example.com/order?id=6" thus share the entry
  // "example.com/order". Scheme and port aren't part of the key, and an address that can't be
  // parsed gives an empty one.
  size_t query = path.find('?');
  if (query != nsCString::npos) path.resize(query);
  return host + path;
}

// Letters and digits only, lower-cased.
nsCString Reduce(const nsAString& aText) {
  nsCString out;
  // "E-Mail 2:" becomes "email2". Adding 32 lower-cases an ASCII capital; spaces, punctuation and
  // letters outside ASCII are dropped.
  for (PRUnichar c : aText) {
    if (c >= 'A' && c <= 'Z') out.push_back(char(c + 32));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(char(c));
  }
  return out;
}
nsCString Reduce(const nsACString& aText) { return Reduce(NS_ConvertUTF8toUTF16(aText)); }

bool SameNoCase(const nsACString& aA, const nsACString& aB) { return EqualsIgnoreCase(aA, aB); }

// Values that would split the value file's records or the dialogs' texts.
bool IsStorableValue(const nsAString& aValue) {
  for (PRUnichar c : aValue)
    if (c == kWalletBreak || c == '\r' || c == '\n' || c == 0) return false;
  return true;
}

// Returns the button position: 0 for Yes, 1 for No, 2 for Never. No is also the result when there
// is no prompt or the dialog fails, so callers save nothing without a real answer.
int32_t AskThreeButtons(nsIPrompt* aPrompt, const char* aTextKey) {
  if (!aPrompt) return 1;
  nsString yes = Wallet_Localize("Yes"), no = Wallet_Localize("No"), never = Wallet_Localize("Never");
  uint32_t flags = nsIPrompt::BUTTON_TITLE_IS_STRING * nsIPrompt::BUTTON_POS_0 +
                   nsIPrompt::BUTTON_TITLE_IS_STRING * nsIPrompt::BUTTON_POS_1 +
                   nsIPrompt::BUTTON_TITLE_IS_STRING * nsIPrompt::BUTTON_POS_2 + nsIPrompt::BUTTON_POS_1_DEFAULT;
  int32_t pressed = 1;
  PRBool check = PR_FALSE;
  if (NS_FAILED(aPrompt->ConfirmEx(Wallet_Localize("Confirm").get(), Wallet_Localize(aTextKey).get(), flags, yes.get(),
                                   no.get(), never.get(), nullptr, &check, &pressed)))
    return 1;
  return pressed;
}

// ----- schemas -----

nsCString LookUp(const WalletList& aList, const nsACString& aKey) {
  // A record has one text in item2 or several in its list, and then the first of them stands for
  // the record. Keys are compared exactly, so callers bring them into the table's form first.
  for (const WalletElement& e : aList)
    if (e.item1 == aKey) return e.item2.empty() && !e.list.empty() ? e.list[0] : e.item2;
  return nsCString();
}

// The piece is reduced like the label was, so "Zip code" is found in "yourzipcode". A piece
// without letters or digits would be found in every text, and therefore matches none.
bool Contains(const nsCString& aText, const nsCString& aPiece) {
  nsCString piece = Reduce(aPiece);
  return !piece.empty() && aText.find(piece) != nsCString::npos;
}

// The schema of a field from the text before it; positional ("%") and
// state ("$") schemas resolved. aPositions counts earlier uses in a form.
nsCString SchemaFromLabel(nsIDOMHTMLDocument* aDocument, nsISupports* aElement,
                          std::vector<std::pair<nsCString, uint32_t>>* aPositions) {
  nsString before;
  // A field without a readable label has no schema here, and SchemaOf goes on to the field's name.
  if (NS_FAILED(aDocument->GetTextBefore(aElement, kMaxLabelText, before))) return nsCString();
  nsCString text = Reduce(before);
  if (text.empty()) return nsCString();
  const WalletTables& tables = Wallet_Tables();
  nsCString schema;
  // The first matching record wins, so the order of the table matters. A record with a list needs
  // all its pieces in the label, in whatever order: "first" and "name" both occur in
  // "yourfirstname".
  for (const WalletElement& e : tables.strings) {
    bool hit = e.list.empty() ? Contains(text, e.item2) : true;
    if (!e.list.empty())
      for (const nsCString& piece : e.list) hit = hit && Contains(text, piece);
    if (hit) {
      schema = e.item1;
      break;
    }
  }
  if (schema.empty()) return schema;
  // A schema that starts with "%" or "$" only points to a record in another table, which holds the
  // real names. If that record is missing, the field ends up with no schema from its label.
  const WalletList* table = schema[0] == '%' ? &tables.positional : schema[0] == '$' ? &tables.state : nullptr;
  if (!table) return schema;
  for (const WalletElement& e : *table) {
    if (e.item1 != schema) continue;
    std::vector<nsCString> choices = e.list.empty() ? std::vector<nsCString>{e.item2} : e.list;
    uint32_t index = 0;
    if (schema[0] == '%' && aPositions) {
      // The n-th field labelled so in a form takes the n-th position.
      bool found = false;
      // The count is read and then raised. With the choices home, work and fax, the first such
      // field is entered with count 1 and takes index 0, the second reads 1 and the third reads 2.
      for (auto& [name, used] : *aPositions)
        if (name == schema) {
          index = used++;
          found = true;
        }
      if (!found) aPositions->emplace_back(schema, 1);
    }
    // Fields beyond the last choice share it: with two choices, a third and a fourth field both
    // get index 1.
    if (index >= choices.size()) index = uint32_t(choices.size() - 1);
    return choices.empty() ? nsCString() : choices[index];
  }
  return nsCString();
}

// Tries the most explicit source first: the vcard_name attribute, then the text before the field,
// then the name attribute. aPositions has to be one list per form, since repeated labels are
// counted in it. With null, each positional label takes its first position.
nsCString SchemaOf(nsIDOMHTMLDocument* aDocument, nsISupports* aElement,
                   std::vector<std::pair<nsCString, uint32_t>>* aPositions) {
  const WalletTables& tables = Wallet_Tables();
  nsString vcard = Attr(aElement, u"vcard_name");
  if (!vcard.empty()) {
    nsCString key = NS_ConvertUTF16toUTF8(vcard);
    // Lower-cases but doesn't reduce, so the dots stay: "vCard.Email" is looked up as
    // "vcard.email".
    for (auto& c : key)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    nsCString schema = LookUp(tables.vcard, key);
    if (!schema.empty()) return schema;
  }
  nsCString schema = SchemaFromLabel(aDocument, aElement, aPositions);
  if (!schema.empty()) return schema;
  nsString name = Attr(aElement, u"name");
  return LookUp(tables.field, Reduce(name));
}

// The values stored for a schema, in the clear; a compound schema without
// values of its own joins its parts' first values. False when one could
// not be unprotected.
bool ValuesOf(const nsACString& aSchema, std::vector<nsString>& aValues, int aDepth = 0) {
  bool ok = true;
  for (const WalletElement& e : Wallet_Values()) {
    if (!SameNoCase(e.item1, aSchema)) continue;
    std::vector<const nsCString*> stored;
    if (e.list.empty()) stored.push_back(&e.item2);
    for (const nsCString& v : e.list) stored.push_back(&v);
    for (const nsCString* v : stored) {
      nsCString plain;
      // One unreadable value fails the whole lookup, so callers don't take part of the list for
      // all of it.
      if (NS_FAILED(Wallet_UnprotectValue(*v, plain))) return false;
      nsString wide = NS_ConvertUTF8toUTF16(plain);
      Wallet_Wipe(plain);
      if (IsStorableValue(wide)) aValues.push_back(wide);
    }
  }
  // A schema's own values come before joined ones. Only the top level joins parts, so a concat
  // table that refers back to itself can't recurse without end.
  if (!aValues.empty() || aDepth > 0) return ok;
  for (const WalletElement& e : Wallet_Tables().concat) {
    if (!SameNoCase(e.item1, aSchema)) continue;
    std::vector<nsCString> parts = e.list.empty() ? std::vector<nsCString>{e.item2} : e.list;
    nsString joined;
    // Each part gives its first value, and a part without one leaves no gap: "10001" and "2345"
    // make "10001 2345", while a missing second part leaves "10001".
    for (const nsCString& part : parts) {
      std::vector<nsString> partValues;
      if (!ValuesOf(part, partValues, aDepth + 1)) return false;
      if (partValues.empty()) continue;
      if (!joined.empty()) joined.push_back(' ');
      joined.append(partValues[0]);
    }
    if (!joined.empty()) aValues.push_back(joined);
    break;
  }
  return ok;
}

// Stores one value under a schema (protected). Returns false when the
// value could not be protected; *aStored tells whether it was new.
bool CaptureValue(const nsACString& aSchema, const nsAString& aValue, bool* aStored) {
  *aStored = false;
  // Having nothing to keep is no failure: an unknown schema, an empty text or one with a line
  // break returns true with *aStored still false.
  if (aSchema.empty() || aValue.empty() || !IsStorableValue(aValue)) return true;
  std::vector<nsString> existing;
  // The comparison is made in the clear, because encrypting one text twice needn't give the same
  // result. Depth 1 leaves out joined values, so a text equal to a joined one is still stored in
  // its own right.
  if (ValuesOf(aSchema, existing, 1)) {
    for (const nsString& v : existing)
      if (v == aValue) return true;  // already kept
  }
  nsCString protectedValue;
  nsCString plain = NS_ConvertUTF16toUTF8(aValue);
  nsresult rv = Wallet_ProtectValue(plain, protectedValue);
  Wallet_Wipe(plain);
  if (NS_FAILED(rv)) return false;
  for (WalletElement& e : Wallet_Values()) {
    if (!SameNoCase(e.item1, aSchema)) continue;
    // ValuesOf reads item2 only when the list is empty, so a record that gains a second value must
    // move the first one over. Adding "b" to a record holding "a" gives the list a, b and an empty
    // item2.
    if (e.list.empty()) {
      e.list.push_back(e.item2);
      e.item2.clear();
    }
    e.list.push_back(protectedValue);
    *aStored = true;
    return true;
  }
  WalletElement e;
  e.item1 = aSchema;
  e.item2 = protectedValue;
  Wallet_AddElement(Wallet_Values(), std::move(e), WalletPlacement::kAppend);
  *aStored = true;
  return true;
}

bool IsDistinguished(const nsACString& aSchema) {
  for (const WalletElement& e : Wallet_Tables().distinguished)
    if (e.item1 == aSchema) return true;
  return false;
}

// ----- prefill state -----

struct PrefillItem {
  // The items of one field lie next to each other; with three values their group numbers are 3, 0
  // and 0. Code that walks the list depends on this.
  nsCOMPtr<nsISupports> element;
  nsCString schema;
  nsString value;
  int32_t option = -1;  // select elements: the option chosen
  uint32_t group = 0;   // the first of a group: its size; else 0
};

// A list waiting for the preview dialog's answer, along with the page it was made for. The answer
// is checked against pageUrl, and window and document show whether the list has gone stale.
struct PendingPrefill {
  std::vector<PrefillItem> items;
  nsCString pageUrl;
  nsCOMPtr<nsIDOMWindow> window;
  nsCOMPtr<nsIDOMHTMLDocument> document;
};
// Holds one preview at a time, until it is answered or dropped.
std::unique_ptr<PendingPrefill> sPending;

// The values are in the clear, so they are overwritten before the list lets go of them.
void WipeItems(std::vector<PrefillItem>& aItems) {
  for (auto& item : aItems) Wallet_Wipe(item.value);
  aItems.clear();
}

// ItemsFor makes no item for a select without a matching option, so the -1 default of option
// doesn't reach SetSelectedIndex.
void FillItem(const PrefillItem& aItem) {
  if (nsCOMPtr<nsIDOMHTMLSelectElement> select = do_QueryInterface(aItem.element)) {
    select->SetSelectedIndex(aItem.option);
  } else if (nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(aItem.element)) {
    input->SetValue(aItem.value);
  }
}

// Fields a prefill may write: text inputs and selects of forms that send
// to their own page; never hidden inputs.
bool PrefillTarget(nsISupports* aElement) {
  // Looks at the element alone. Where its form sends is checked by Wallet_Prefill.
  if (nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(aElement)) return IsTextType(InputType(input));
  nsCOMPtr<nsIDOMHTMLSelectElement> select = do_QueryInterface(aElement);
  return select != nullptr;
}

// The prefill items of one element: one per value its schema has.
bool ItemsFor(nsIDOMHTMLDocument* aDocument, nsISupports* aElement,
              std::vector<std::pair<nsCString, uint32_t>>* aPositions, std::vector<PrefillItem>& aItems) {
  // False comes back only when a value can't be unprotected. A field without a schema or a usable
  // value adds nothing and counts as done.
  nsCString schema = SchemaOf(aDocument, aElement, aPositions);
  if (schema.empty()) return true;
  std::vector<nsString> values;
  if (!ValuesOf(schema, values)) return false;
  nsCOMPtr<nsIDOMHTMLSelectElement> select = do_QueryInterface(aElement);
  size_t first = aItems.size();
  for (nsString& v : values) {
    PrefillItem item;
    item.element = aElement;
    item.schema = schema;
    if (select) {
      uint32_t length = 0;
      select->GetLength(&length);
      // A stored value may be an option's value or its visible text, since CaptureForm keeps both.
      // The first option that fits is taken; a value that fits none makes no item.
      for (uint32_t i = 0; i < length && item.option < 0; i++) {
        nsString optionValue, optionText;
        select->GetOptionValue(i, optionValue);
        select->GetOptionText(i, optionText);
        if (optionValue == v || optionText == v) item.option = int32_t(i);
      }
      if (item.option < 0) continue;
    }
    item.value = v;
    aItems.push_back(std::move(item));
  }
  for (auto& v : values) Wallet_Wipe(v);
  // Values without an option were skipped, so the count is known only now. The first item is
  // reached by index because push_back may have moved the items.
  if (aItems.size() > first) aItems[first].group = uint32_t(aItems.size() - first);
  return true;
}

}  // namespace

bool Wallet_PageKeys(const nsACString& aSpec, nsCString& aMainKey, nsCString& aLegacyKey) {
  aMainKey.clear();
  aLegacyKey.clear();
  nsCOMPtr<nsIURI> uri = NewURI(aSpec);
  if (!uri) return false;
  nsCString scheme, hostPort, host;
  uri->GetScheme(scheme);
  uri->GetHostPort(hostPort);
  uri->GetHost(host);
  if (scheme.empty() || hostPort.empty()) return false;
  aMainKey = scheme + "://" + hostPort;
  aLegacyKey = host;
  return Si_IsValidKey(aMainKey);
}

bool Wallet_FormStaysOnPage(nsIDOMHTMLFormElement* aForm, const nsACString& aPageSpec) {
  nsString action;
  aForm->GetAttribute(nsString(u"action"), action);
  size_t start = 0;
  // Leading white space isn't part of the address. An action that is missing or blank counts as
  // the page itself.
  while (start < action.size() && (action[start] == ' ' || action[start] == '\t' || action[start] == '\n' ||
                                   action[start] == '\r' || action[start] == '\f'))
    start++;
  if (start == action.size()) return true;
  nsCOMPtr<nsIURI> page = NewURI(aPageSpec);
  if (!page) return false;
  nsCOMPtr<nsIURI> target = NewURI(NS_ConvertUTF16toUTF8(action.substr(start)), page);
  if (!target) return false;
  nsCString pageScheme, targetScheme, pageHost, targetHost;
  page->GetScheme(pageScheme);
  target->GetScheme(targetScheme);
  page->GetHostPort(pageHost);
  target->GetHostPort(targetHost);
  int32_t pagePort = -1, targetPort = -1;
  page->GetPort(&pagePort);
  target->GetPort(&targetPort);
  return EqualsIgnoreCase(pageScheme, targetScheme) && EqualsIgnoreCase(pageHost, targetHost) &&
         pagePort == targetPort;
}

// Each step passes a null on to the next, so a null window, a window without a doc shell and a
// document that isn't HTML all give null without checks of their own.
already_AddRefed<nsIDOMHTMLDocument> Wallet_WindowDocument(nsIDOMWindow* aWindow) {
  nsCOMPtr<nsIDOMHTMLDocument> document;
  nsCOMPtr<nsIDocShell> docShell;
  if (aWindow) aWindow->GetDocShell(getter_AddRefs(docShell));
  nsCOMPtr<nsIDocShellDocument> shown = do_QueryInterface(docShell);
  nsCOMPtr<nsISupports> content;
  if (shown) shown->GetDocument(getter_AddRefs(content));
  document = do_QueryInterface(content);
  return document.forget();
}

// ----- login forms -----

void Wallet_PrefillLoginForms(nsIDOMHTMLDocument* aDocument, nsIDOMWindow* aWindow) {
  nsCString spec = DocumentSpec(aDocument), mainKey, legacyKey;
  if (!Wallet_PageKeys(spec, mainKey, legacyKey) || !Si_RememberSignons()) return;
  nsCOMPtr<nsIPrompt> prompt;
  nsCOMPtr<nsIDocShell> docShell;
  if (aWindow) aWindow->GetDocShell(getter_AddRefs(docShell));
  void* raw = nullptr;
  // GetInterface returns a reference already added, so dont_AddRef takes it over without adding a
  // second.
  if (docShell && NS_SUCCEEDED(docShell->GetInterface(NS_GET_IID(nsIPrompt), &raw)) && raw)
    prompt = dont_AddRef(static_cast<nsIPrompt*>(raw));
  if (!prompt) prompt = Wallet_GetPrompt(nullptr);
  int32_t running = 0;
  std::vector<std::pair<nsString, nsString>> decrypted;  // stored form, clear
  auto forms = Forms(aDocument);
  for (size_t f = 0; f < forms.size(); f++) {
    auto elements = FormElements(forms[f]);
    // Counted before anything is filled, because the user name field often stands before the
    // password that makes this a login form.
    uint32_t passwords = 0;
    for (auto& element : elements) {
      nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(element);
      if (input && InputType(input).EqualsASCII("password")) passwords++;
    }
    if (!passwords) continue;
    // A form that sends elsewhere never gets the page's login.
    bool ownPage = Wallet_FormStaysOnPage(forms[f], spec);
    for (auto& element : elements) {
      nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(element);
      if (!input) continue;
      nsString type = InputType(input);
      if (!IsTextType(type) && !type.EqualsASCII("password")) continue;
      int32_t number = running++;
      if (!ownPage) continue;
      nsString name;
      input->GetName(name);
      // user points into the signon store, so the lock is held until the field has been filled.
      SignonAutoLock lock;
      if (number == 0) Si_ForgetSelectedForm();
      nsString fieldName = name;
      // Has to match the way Wallet_LoginFields writes names: a field called "\pin" is kept as
      // "\\pin" and would not be found without the extra backslash.
      if (!fieldName.empty() && fieldName[0] == '\\') fieldName.insert(0, 1, u'\\');
      SignonUser* user = Si_SelectUser(prompt, mainKey, &legacyKey, false, fieldName, int32_t(f));
      if (!user) continue;
      bool has = false;
      for (const SignonField& field : user->fields) has = has || field.name == fieldName;
      if (!has) continue;
      user = Si_SelectUser(prompt, mainKey, &legacyKey, false, fieldName, int32_t(f));
      if (!user) continue;
      for (const SignonField& field : user->fields) {
        if (field.name != fieldName) continue;
        // A page of many forms for one site decrypts each value once.
        const nsString* plain = nullptr;
        // Searched by the stored text, so fields with the same stored text share one clear copy.
        // plain points into the vector, and is used before the next emplace_back, which could move
        // the entries.
        for (const auto& [stored, clear] : decrypted)
          if (stored == field.value) plain = &clear;
        if (!plain) {
          nsString clear;
          if (NS_FAILED(Wallet_UnprotectValue(field.value, clear))) break;
          decrypted.emplace_back(field.value, clear);
          Wallet_Wipe(clear);
          plain = &decrypted.back().second;
        }
        input->SetValue(*plain);
        break;
      }
    }
  }
  for (auto& entry : decrypted) Wallet_Wipe(entry.second);
}

// Gathers the fields that Wallet_SaveLogin decides on. Text fields are kept even when empty,
// password fields only when filled in and not barred by autocomplete="off". A login form whose
// password is barred thus arrives there with no password, and isn't saved.
void Wallet_LoginFields(nsIDOMHTMLFormElement* aForm, std::vector<SignonField>& aFields) {
  bool override = Wallet_GetBoolPref("wallet.crypto.autocompleteoverride", false);
  nsString formAutocomplete;
  aForm->GetAttribute(nsString(u"autocomplete"), formAutocomplete);
  bool formOff = EqualsIgnoreCase(NS_ConvertUTF16toUTF8(formAutocomplete), nsCString("off"));
  for (auto& element : FormElements(aForm)) {
    nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(element);
    if (!input) continue;
    nsString type = InputType(input);
    bool password = type.EqualsASCII("password");
    if (!password && !IsTextType(type)) continue;
    SignonField field;
    input->GetName(field.name);
    if (!field.name.empty() && field.name[0] == '\\') field.name.insert(0, 1, u'\\');
    input->GetValue(field.value);
    if (password) {
      nsString autocomplete;
      input->GetAttribute(nsString(u"autocomplete"), autocomplete);
      // "off" on the form covers all its password fields, and a field's own "on" doesn't lift it.
      // Only the override pref does.
      bool off = formOff || EqualsIgnoreCase(NS_ConvertUTF16toUTF8(autocomplete), nsCString("off"));
      if (field.value.empty() || (off && !override)) continue;
      field.isPassword = true;
    }
    aFields.push_back(std::move(field));
  }
}

// Tells the kind of form by its number of password fields: one is a login; three are a password
// change with the old password, the new one and its repeat. Other counts are dropped. aFields is
// taken over: its values are wiped, or replaced by protected ones before they go to the store.
void Wallet_SaveLogin(std::vector<SignonField>&& aFields, const nsACString& aPageSpec, nsIDOMWindow* aWindow) {
  nsCString mainKey, legacyKey;
  auto wipe = [&] {
    for (auto& f : aFields) Wallet_Wipe(f.value);
  };
  if (!Wallet_PageKeys(aPageSpec, mainKey, legacyKey) || !Si_RememberSignons() || aFields.empty()) return wipe();
  // Field names and values that would break the signon file's lines.
  for (const SignonField& f : aFields)
    if (!Wallet_IsSingleLine(f.name) || !Wallet_IsSingleLine(f.value)) return wipe();
  uint32_t passwords = 0;
  for (const SignonField& f : aFields) passwords += f.isPassword;
  nsCOMPtr<nsIPrompt> prompt = Wallet_GetPrompt(aWindow);
  if (passwords == 1) {
    // The first text field is taken for the user name. A form without one isn't saved.
    const SignonField* userField = nullptr;
    for (const SignonField& f : aFields)
      if (!f.isPassword) {
        userField = &f;
        break;
      }
    if (!userField) return wipe();
    nsString user = userField->value;
    // A user already stored under the main key or the bare host is updated without a question. The
    // reject list and the question concern new users only.
    bool known = Si_RealmHasValue(mainKey, user) || Si_RealmHasValue(legacyKey, user);
    if (!known) {
      if (Si_IsRejectedHost(mainKey) || Si_IsRejectedHost(legacyKey)) return wipe();
      int32_t answer =
          AskThreeButtons(prompt, Wallet_CryptoPref() ? "WantToSavePasswordEncrypted?" : "WantToSavePasswordObscured?");
      if (answer == 2) {
        Si_AddRejectHost(mainKey, true);
        return wipe();
      }
      if (answer != 0) return wipe();
    }
    if (Si_RealmHasValue(legacyKey, user)) Si_RemoveSignonUser(legacyKey, user, true, true, false);
    Wallet_ShowCaveat(aWindow, prompt);
    // The clear values in the order of aFields, whose own values are replaced by protected ones in
    // the loop. Si_PutSignonUser gets both, so the two have to stay in step.
    std::vector<nsString> plain;
    for (SignonField& f : aFields) {
      plain.push_back(f.value);
      nsString protectedValue;
      if (NS_FAILED(Wallet_ProtectValue(f.value, protectedValue))) {
        for (auto& p : plain) Wallet_Wipe(p);
        return wipe();
      }
      f.value = protectedValue;
    }
    Si_PutSignonUser(mainKey, std::move(aFields), true, &plain);
    for (auto& p : plain) Wallet_Wipe(p);
    Wallet_Wipe(user);
    return;
  }
  if (passwords != 3) return wipe();
  std::vector<const SignonField*> pw;
  for (const SignonField& f : aFields)
    if (f.isPassword) pw.push_back(&f);
  const nsString& oldPassword = pw[0]->value;
  const nsString& newPassword = pw[1]->value;
  // The old password is needed to find the stored login, and the new one counts only when both
  // entries agree.
  if (oldPassword.empty() || newPassword.empty() || newPassword != pw[2]->value) return wipe();
  SignonAutoLock lock;
  struct Candidate {
    nsCString key;
    uint64_t id;
  };
  std::vector<Candidate> candidates;
  std::vector<nsString> names;
  for (uint32_t r = 0; r < Si_RealmCount(); r++) {
    for (uint32_t u = 0; u < Si_UserCount(r); u++) {
      nsCString host;
      nsString userValue, passwordValue;
      if (NS_FAILED(Si_GetLoginAt(r, u, false, host, userValue, passwordValue))) continue;
      SignonRealm* realm = Si_FindRealm(host);
      if (!realm || u >= realm->users.size()) continue;
      SignonUser* user = realm->users[u].get();
      bool matches = false;
      // The stored texts can't be compared with the typed password, so each is unprotected first.
      // One that can't be read counts as no match.
      for (const SignonField& f : user->fields) {
        if (!f.isPassword) continue;
        nsString plain;
        if (NS_SUCCEEDED(Wallet_UnprotectValue(f.value, plain)) && plain == oldPassword) matches = true;
        Wallet_Wipe(plain);
      }
      if (!matches || user->fields.empty()) continue;
      nsString shown;
      for (const SignonField& f : user->fields)
        if (!f.isPassword) {
          if (NS_FAILED(Wallet_UnprotectValue(f.value, shown))) shown.clear();
          break;
        }
      // Keeps key and id instead of pointers, and looks the login up again after the dialog; if it
      // is gone by then, nothing is changed. names has the same order, so the chosen position fits
      // both vectors.
      candidates.push_back({realm->key, user->id});
      names.push_back(NS_ConvertUTF8toUTF16(realm->key) + u":" + shown);
    }
  }
  if (candidates.empty()) return wipe();
  int32_t position = 0;
  if (!Si_ShowSelectUserDialog(Wallet_Localize("SelectUserWhosePasswordIsBeingChanged"), prompt, names, &position,
                               -1))
    return wipe();
  if (position < 0) position = 0;
  if (size_t(position) >= candidates.size()) return wipe();
  SignonRealm* realm = Si_FindRealm(candidates[size_t(position)].key);
  SignonUser* chosen = nullptr;
  if (realm)
    for (auto& user : realm->users)
      if (user->id == candidates[size_t(position)].id) chosen = user.get();
  if (!chosen) return wipe();
  Si_MoveUserToFront(realm, chosen);
  Si_SaveSignons(u"signons", false);
  nsString protectedValue;
  // If the new password can't be protected, the login keeps its stored one.
  if (NS_SUCCEEDED(Wallet_ProtectValue(newPassword, protectedValue))) {
    for (SignonField& f : chosen->fields)
      if (f.isPassword) {
        f.value = protectedValue;
        break;
      }
    Si_MarkChanged();
    Si_SaveSignons(u"signons", true);
  }
  wipe();
}

// ----- capture -----

namespace {

// Captures the fields of one form; false when a value could not be
// protected. *aStored counts the values kept.
bool CaptureForm(nsIDOMHTMLDocument* aDocument, nsIDOMHTMLFormElement* aForm, uint32_t* aStored) {
  // One list for each form, so the counting of repeated labels starts over with the next form.
  std::vector<std::pair<nsCString, uint32_t>> positions;
  for (auto& element : FormElements(aForm)) {
    std::vector<nsString> values;
    if (nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(element)) {
      if (!IsTextType(InputType(input))) continue;
      nsString value;
      input->GetValue(value);
      if (!value.empty()) values.push_back(value);
    } else if (nsCOMPtr<nsIDOMHTMLSelectElement> select = do_QueryInterface(element)) {
      int32_t index = -1;
      select->GetSelectedIndex(&index);
      if (index < 0) continue;
      nsString value, text;
      select->GetOptionValue(uint32_t(index), value);
      select->GetOptionText(uint32_t(index), text);
      // Another form may use either text. An option with the value "CA" and the text "California"
      // adds both to the schema.
      values.push_back(value);
      if (text != value) values.push_back(text);
    } else {
      continue;
    }
    // Done even for an empty text field, because the lookup also counts its position. When the
    // second of three fields with one positional label is blank, the third still gets the third
    // position.
    nsCString schema = SchemaOf(aDocument, element, &positions);
    for (nsString& v : values) {
      bool stored = false;
      bool ok = CaptureValue(schema, v, &stored);
      Wallet_Wipe(v);
      // Stops at the first failure. Values captured before it stay in the list.
      if (!ok) return false;
      if (stored) (*aStored)++;
    }
  }
  return true;
}

}  // namespace

// Captures the forms of the page and its frames at the user's request, and reports the outcome in
// an alert. *aStatus is 1 only when nothing failed and nothing new was stored, and 0 otherwise.
nsresult Wallet_RequestToCapture(nsIDOMWindow* aWindow, uint32_t* aStatus) {
  NS_ENSURE_ARG_POINTER(aStatus);
  *aStatus = 0;
  Wallet_LoadTables(true);
  std::vector<nsCOMPtr<nsIDOMHTMLDocument>> documents;
  nsCOMPtr<nsIDOMHTMLDocument> page = Wallet_WindowDocument(aWindow);
  CollectDocuments(page, documents);
  uint32_t stored = 0;
  bool ok = true;
  for (auto& doc : documents)
    for (auto& form : Forms(doc))
      if (ok) ok = CaptureForm(doc, form, &stored);
  // A value file that could not be written is no capture: said so.
  if (stored && NS_FAILED(Wallet_SaveValues())) ok = false;
  nsCOMPtr<nsIPrompt> prompt = Wallet_GetPrompt(aWindow);
  // CaptureValue reports only new values, so a form whose texts are all stored already ends as
  // "NotCaptured".
  const char* key = !ok ? "UnableToCapture" : stored ? "Captured" : "NotCaptured";
  if (ok && stored) Wallet_ShowCaveat(aWindow, prompt);
  if (prompt) prompt->Alert(Wallet_Localize("CaveatTitle").get(), Wallet_Localize(key).get());
  *aStatus = ok && !stored ? 1 : 0;
  return NS_OK;
}

// Decides whether the user is worth asking: at least two filled text fields must have a
// distinguished schema. Empty fields don't count.
bool Wallet_FormWorthCapturing(nsIDOMHTMLFormElement* aForm) {
  Wallet_LoadTables(false);
  nsCOMPtr<nsIDOMHTMLDocument> document;
  aForm->GetOwnerDocument(getter_AddRefs(document));
  if (!document) return false;
  uint32_t distinguished = 0;
  for (auto& element : FormElements(aForm)) {
    nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(element);
    if (!input) continue;
    nsString type = InputType(input);
    if (type.EqualsASCII("password")) break;
    if (!IsTextType(type)) continue;
    nsString value;
    input->GetValue(value);
    if (value.empty()) continue;
    if (IsDistinguished(SchemaOf(document, element, nullptr))) distinguished++;
  }
  return distinguished >= 2;
}

void Wallet_OfferCapture(nsIDOMHTMLFormElement* aForm, nsIDOMWindow* aWindow) {
  nsCOMPtr<nsIDOMHTMLDocument> document;
  aForm->GetOwnerDocument(getter_AddRefs(document));
  nsCString url = PageUrl(DocumentSpec(document));
  // Two characters for each page: "y" in the first stops this question, "y" in the second stops
  // the preview. Whoever sets one has to carry the other over.
  nsCString flags = Wallet_UrlFlags(url);
  if (flags[0] == 'y') return;
  nsCOMPtr<nsIPrompt> prompt = Wallet_GetPrompt(aWindow);
  int32_t answer = AskThreeButtons(prompt, "WantToCaptureForm?");
  if (answer == 2) {
    // A page with the flags "ny" becomes "yy", so it keeps its setting to skip the preview.
    Wallet_SetUrlFlags(url, nsCString("y") + flags[1]);
    Wallet_SaveUrls();
    Wallet_Notify("signonChanged", u"nocaptures");
    return;
  }
  if (answer != 0) return;
  Wallet_ShowCaveat(aWindow, prompt);
  Wallet_LoadTables(true);
  uint32_t stored = 0;
  CaptureForm(document, aForm, &stored);
  if (stored) Wallet_SaveValues();
}

// ----- prefill -----

void Wallet_DropPendingPrefill() {
  // Wipes the clear values before the list is freed. Without a waiting preview this changes
  // nothing.
  if (sPending) WipeItems(sPending->items);
  sPending.reset();
}

// NS_OK means that a list waits in sPending and the preview should open. The other outcomes return
// NS_ERROR_FAILURE, even when the forms have just been filled directly.
nsresult Wallet_Prefill(bool aQuick, nsIDOMWindow* aWindow) {
  if (sPending) {
    // A preview whose window went or moved on to another page will never
    // answer: its list goes.
    PRBool closed = PR_TRUE;
    // closed starts out true, so a waiting list that has no window counts as gone.
    if (sPending->window) sPending->window->GetClosed(&closed);
    nsCOMPtr<nsIDOMHTMLDocument> shown = Wallet_WindowDocument(sPending->window);
    if (!closed && shown == sPending->document) return NS_ERROR_FAILURE;
    Wallet_DropPendingPrefill();
  }
  Wallet_LoadTables(true);
  nsCOMPtr<nsIDOMHTMLDocument> page = Wallet_WindowDocument(aWindow);
  if (!page) return NS_ERROR_FAILURE;
  std::vector<nsCOMPtr<nsIDOMHTMLDocument>> documents;
  CollectDocuments(page, documents);
  std::vector<PrefillItem> items;
  bool cryptoFailed = false;
  nsCString pageSpec = DocumentSpec(page);
  for (auto& doc : documents) {
    for (auto& form : Forms(doc)) {
      // Each form is compared with the address of its own document, so a form in a frame is judged
      // by the frame and not by the page around it.
      if (!Wallet_FormStaysOnPage(form, DocumentSpec(doc))) continue;
      std::vector<std::pair<nsCString, uint32_t>> positions;
      for (auto& element : FormElements(form)) {
        if (!PrefillTarget(element)) continue;
        if (!ItemsFor(doc, element, &positions, items)) {
          // Ends the search in all forms and frames. Items found before the failure are still
          // used.
          cryptoFailed = true;
          break;
        }
      }
      if (cryptoFailed) break;
    }
    if (cryptoFailed) break;
  }
  if (items.empty()) {
    // After a failed unprotect there may well be values that just couldn't be read, so the user
    // isn't told that there are none.
    if (!cryptoFailed) {
      nsCOMPtr<nsIPrompt> prompt = Wallet_GetPrompt(aWindow);
      if (prompt) prompt->Alert(Wallet_Localize("CaveatTitle").get(), Wallet_Localize("noPrefills").get());
    }
    return NS_ERROR_FAILURE;
  }
  nsCString url = PageUrl(pageSpec);
  // Skips the preview when the caller asks for a quick fill or the user turned previews off for
  // this page.
  bool direct = aQuick || Wallet_UrlFlags(url)[1] == 'y';
  if (direct) {
    // Only the item that opens a group has a nonzero group, so each field gets its first value.
    for (const PrefillItem& item : items)
      if (item.group) FillItem(item);
    WipeItems(items);
    return NS_ERROR_FAILURE;  // no preview to open
  }
  sPending = std::make_unique<PendingPrefill>();
  sPending->items = std::move(items);
  sPending->pageUrl = url;
  sPending->window = aWindow;
  sPending->document = page;
  return NS_OK;
}

// Returns the values for one field and leaves the page as it is. Each value follows a
// kWalletBreak, so "a" and "b" come as break, a, break, b. A field without values gives empty text
// and NS_OK.
nsresult Wallet_PrefillOneElement(nsIDOMWindow* aWindow, nsISupports* aElement, nsAString& aValue) {
  aValue.Truncate();
  Wallet_LoadTables(true);
  nsCOMPtr<nsIDOMHTMLDocument> page = Wallet_WindowDocument(aWindow);
  std::vector<nsCOMPtr<nsIDOMHTMLDocument>> documents;
  CollectDocuments(page, documents);
  for (auto& doc : documents) {
    nsString probe;
    // Asks for no text at all; only the success or failure matters, to find the document that
    // holds the element.
    if (NS_FAILED(doc->GetTextBefore(aElement, 0, probe))) continue;  // not this page's
    std::vector<PrefillItem> items;
    if (!ItemsFor(doc, aElement, nullptr, items)) return NS_ERROR_FAILURE;
    for (const PrefillItem& item : items) {
      aValue.push_back(kWalletBreak);
      aValue.append(item.value);
    }
    WipeItems(items);
    return NS_OK;
  }
  return NS_ERROR_INVALID_ARG;
}

// ----- the dialogs' texts -----

nsresult Wallet_GetPrefillList(nsAString& aText) {
  // Writes three pieces for each item, its group size, schema and value, each after a break, and
  // the page's key last. A field with the values a and b gives 2, schema, a, 0, schema, b, so a
  // reader sees where a field begins. The list stays pending.
  aText.Truncate();
  if (!sPending) return NS_ERROR_FAILURE;
  for (const PrefillItem& item : sPending->items) {
    aText.push_back(kWalletBreak);
    aText.append(NS_ConvertASCIItoUTF16(std::to_string(item.group).c_str()));
    aText.push_back(kWalletBreak);
    aText.append(NS_ConvertUTF8toUTF16(item.schema));
    aText.push_back(kWalletBreak);
    aText.append(item.value);
  }
  aText.push_back(kWalletBreak);
  aText.append(NS_ConvertUTF8toUTF16(sPending->pageUrl));
  return NS_OK;
}

namespace {

// Undoes the escaping that keeps a "|" in a value from ending it: "^2" stands for "|" and "^1" for
// "^". Both characters are consumed together, so "^12" becomes "^2" and not "|". A "^" before
// anything else is kept.
nsString Unescape(const nsAString& aText) {
  nsString out;
  for (size_t i = 0; i < aText.size(); i++) {
    if (aText[i] == '^' && i + 1 < aText.size() && (aText[i + 1] == '1' || aText[i + 1] == '2')) {
      out.push_back(aText[i + 1] == '2' ? u'|' : u'^');
      i++;
    } else {
      out.push_back(aText[i]);
    }
  }
  return out;
}

// The text after aTag up to the next "|" (or the end); npos when absent.
bool Section(const nsAString& aText, const char16_t* aTag, nsString& aOut) {
  // The tag includes its bars. In "|skip|y|url|example.com/" the tag "|skip|" gives "y", which
  // ends at the bar that opens "|url|". aOut isn't touched when the tag is absent.
  size_t at = aText.find(aTag);
  if (at == nsString::npos) return false;
  at += std::char_traits<char16_t>::length(aTag);
  size_t end = aText.find(u'|', at);
  aOut = aText.substr(at, end == nsString::npos ? nsString::npos : end - at);
  return true;
}

}  // namespace

// Takes the list out of sPending first, so a preview can be answered only once, even by a text
// that is refused. The text looks like "|fillins|phone#*%$555|skip|y|url|example.com/form".
nsresult Wallet_SetPrefillResults(const nsAString& aText) {
  if (!sPending) return NS_ERROR_FAILURE;
  std::unique_ptr<PendingPrefill> pending = std::move(sPending);
  nsString url;
  bool hasUrl = Section(aText, u"|url|", url);
  // An answer for another page fills nothing there.
  if (hasUrl && NS_ConvertUTF16toUTF8(url) != pending->pageUrl) {
    WipeItems(pending->items);
    return NS_ERROR_INVALID_ARG;
  }
  nsString skip;
  if (Section(aText, u"|skip|", skip) && skip.EqualsASCII("y")) {
    nsCString flags = Wallet_UrlFlags(pending->pageUrl);
    // Keeps the first flag and sets the second: "nn" becomes "ny", and the next Wallet_Prefill of
    // this page fills it directly.
    Wallet_SetUrlFlags(pending->pageUrl, nsCString(1, flags[0]) + "y");
    Wallet_SaveUrls();
    Wallet_Notify("signonChanged", u"nopreviews");
  }
  std::vector<std::pair<nsCString, nsString>> chosen;
  size_t at = aText.find(u"|fillins|");
  if (at != nsString::npos) {
    // The length of "|fillins|".
    at += 9;
    while (at < aText.size()) {
      size_t end = aText.find(u'|', at);
      nsString entry = aText.substr(at, end == nsString::npos ? nsString::npos : end - at);
      // The name of a following section ends the entries, since sections and entries are divided
      // by the same bar.
      if (entry.EqualsASCII("skip") || entry.EqualsASCII("url")) break;
      size_t join = entry.find(u"#*%$");
      // "phone#*%$555" splits at the 4-character mark into the schema "phone" and the value "555".
      // Escapes are undone only now, after the cut at the bars, so a "|" inside a value can't end
      // its entry.
      if (join != nsString::npos)
        chosen.emplace_back(NS_ConvertUTF16toUTF8(entry.substr(0, join)), Unescape(entry.substr(join + 4)));
      if (end == nsString::npos) break;
      at = end + 1;
    }
  }
  auto& items = pending->items;
  for (size_t first = 0; first < items.size();) {
    // Moves from field to field. A group of 0 counts as 1, so the walk always advances.
    size_t size = items[first].group ? items[first].group : 1;
    for (size_t i = first; i < first + size && i < items.size(); i++) {
      bool picked = false;
      // The answer is matched against the items that were offered, so a text that wasn't in the
      // list is never written to the page. Within a field the first match is used.
      for (auto& [schema, value] : chosen) picked = picked || (schema == items[i].schema && value == items[i].value);
      if (picked) {
        FillItem(items[i]);
        break;
      }
    }
    first += size;
  }
  for (auto& c : chosen) Wallet_Wipe(c.second);
  WipeItems(items);
  return NS_OK;
}

// Gives the values as they are stored, not in the clear. After a leading break come the schema and
// the values of each record, each ended by a break, and then one more break that closes the
// record.
nsresult Wallet_GetEditorText(nsAString& aText) {
  Wallet_LoadTables(true);
  aText.Truncate();
  aText.push_back(kWalletBreak);
  for (const WalletElement& e : Wallet_Values()) {
    aText.append(NS_ConvertUTF8toUTF16(e.item1));
    aText.push_back(kWalletBreak);
    if (e.list.empty()) {
      aText.append(NS_ConvertUTF8toUTF16(e.item2));
      aText.push_back(kWalletBreak);
    }
    for (const nsCString& v : e.list) {
      aText.append(NS_ConvertUTF8toUTF16(v));
      aText.push_back(kWalletBreak);
    }
    aText.push_back(kWalletBreak);
  }
  return NS_OK;
}

namespace {

// A stored value as the store writes it: "~" and Base64, or Base64 of
// what the secret decoder ring made (a DER structure).
bool LooksProtected(const nsACString& aValue) {
  nsCString binary;
  if (!aValue.empty() && aValue[0] == '~')
    return NS_SUCCEEDED(NS_Base64Decode(nsCString(aValue.substr(1)), binary));
  if (NS_FAILED(NS_Base64Decode(aValue, binary))) return false;
  // Checks the shape and decrypts nothing: 0x30 is the byte that opens a DER sequence. "abcd" is
  // valid Base64 but decodes to 3 bytes, so it is refused.
  return binary.size() >= 16 && uint8_t(binary[0]) == 0x30;
}

}  // namespace

// Takes the text only when it begins with "OK" and a break; anything else changes nothing and
// returns NS_OK. Each piece becomes a line of a value file, so phone, ~NTU1 and an empty piece
// make one record closed by a blank line. This is the layout that Wallet_GetEditorText writes.
nsresult Wallet_SetEditorText(const nsAString& aText) {
  Wallet_LoadTables(true);
  size_t verdictEnd = aText.find(kWalletBreak);
  if (verdictEnd == nsString::npos || !nsString(aText.substr(0, verdictEnd)).EqualsASCII("OK")) return NS_OK;
  nsCString file("#2c\n");
  size_t at = verdictEnd + 1;
  while (at < aText.size()) {
    size_t end = aText.find(kWalletBreak, at);
    if (end == nsString::npos) return NS_ERROR_INVALID_ARG;  // a piece cut short: not the editor's text
    nsString piece = aText.substr(at, end - at);
    // A line break inside a piece would add a line and shift the records after it.
    if (!Wallet_IsSingleLine(piece)) return NS_ERROR_INVALID_ARG;
    AppendUTF16toUTF8(piece, file);
    file.append("\n");
    at = end + 1;
  }
  WalletList parsed;
  Wallet_ParseRecords(file, parsed, WalletPlacement::kAppend, true);
  for (const WalletElement& e : parsed) {
    // One value that doesn't look protected rejects the whole text, before the file is touched.
    if (e.list.empty() && !e.item2.empty() && !LooksProtected(e.item2)) return NS_ERROR_INVALID_ARG;
    for (const nsCString& v : e.list)
      if (!LooksProtected(v)) return NS_ERROR_INVALID_ARG;
  }
  nsCString path;
  nsresult rv = Wallet_ValueFilePath(path);
  if (NS_FAILED(rv)) return rv;
  // Written before the list in memory is replaced, so a failed write leaves the list as it was.
  // Mode 0600 lets only the owner read and write the file.
  rv = tw::WriteFileAtomically(std::string(path), file, 0600, 0600);
  if (NS_FAILED(rv)) return rv;
  Wallet_Values() = std::move(parsed);
  return NS_OK;
}

// Lists the pages whose chosen flag is "y", the second character for previews and the first for
// captures, each after a break. Entries whose flags aren't two characters long are passed over.
nsresult Wallet_GetUrlList(bool aNoPreview, nsAString& aText) {
  aText.Truncate();
  for (const WalletElement& e : Wallet_Urls()) {
    if (e.item2.size() != 2 || e.item2[aNoPreview ? 1 : 0] != 'y') continue;
    aText.push_back(kWalletBreak);
    aText.append(NS_ConvertUTF8toUTF16(e.item1));
  }
  return NS_OK;
}

namespace {

// Positions "n," up to the next "|" after aTag; malformed or overflowing
// numbers are skipped.
std::vector<uint32_t> Positions(const nsAString& aText, const char16_t* aTag) {
  std::vector<uint32_t> out;
  nsString section;
  if (!Section(aText, aTag, section)) return out;
  // 64 bits wide, so that 4294967296 is seen to be too large for 32 bits. The overflow mark then
  // lasts until the comma, however many digits follow. "3,x7,5," gives 3 and 5, and a last number
  // without its comma is dropped.
  uint64_t value = 0;
  bool digits = false, overflow = false;
  for (PRUnichar c : section) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + uint64_t(c - '0');
      if (value > UINT32_MAX) overflow = true;
      digits = true;
    } else if (c == ',') {
      if (digits && !overflow) out.push_back(uint32_t(value));
      value = 0;
      digits = overflow = false;
    } else {
      value = 0;
      digits = false;
      overflow = true;  // this piece is not a number
    }
  }
  return out;
}

}  // namespace

nsresult Wallet_RemoveUrlListEntries(const nsAString& aText) {
  WalletList& urls = Wallet_Urls();
  // Every position names the list as it was shown, whatever else goes.
  for (uint32_t p : Positions(aText, u"|goneP|"))
    if (p < urls.size() && urls[p].item2.size() == 2) urls[p].item2[1] = 'n';
  for (uint32_t p : Positions(aText, u"|goneC|"))
    if (p < urls.size() && urls[p].item2.size() == 2) urls[p].item2[0] = 'n';
  // With both flags "n" an entry has no setting left to remember, so it is dropped from the list.
  WalletList kept;
  for (WalletElement& e : urls)
    if (e.item2 != "nn") kept.push_back(std::move(e));
  urls = std::move(kept);
  return Wallet_SaveUrls();
}

// The texts are overwritten before clear() drops the records, and then the empty list is saved.
nsresult Wallet_EraseValues() {
  Wallet_LoadTables(true);
  for (auto& e : Wallet_Values()) {
    Wallet_Wipe(e.item2);
    for (auto& v : e.list) Wallet_Wipe(v);
  }
  Wallet_Values().clear();
  return Wallet_SaveValues();
}

// Works on a copy, so a failure half way leaves Wallet_Values() as it was and the caller must
// discard aConverted. Unprotecting reads either form and protecting writes the one the pref now
// asks for; together they make the conversion.
nsresult Wallet_ReprotectValues(WalletList& aConverted) {
  Wallet_LoadTables(true);
  aConverted = Wallet_Values();
  for (WalletElement& e : aConverted) {
    std::vector<nsCString*> stored;
    if (e.list.empty()) stored.push_back(&e.item2);
    for (nsCString& v : e.list) stored.push_back(&v);
    for (nsCString* v : stored) {
      // An empty text stays empty. Protecting it would make a nonempty one: with the pref off, a
      // lone "~".
      if (v->empty()) continue;
      nsCString plain, again;
      nsresult rv = Wallet_UnprotectValue(*v, plain);
      if (NS_SUCCEEDED(rv)) rv = Wallet_ProtectValue(plain, again);
      Wallet_Wipe(plain);
      if (NS_FAILED(rv)) return rv;
      *v = again;
    }
  }
  return NS_OK;
}
