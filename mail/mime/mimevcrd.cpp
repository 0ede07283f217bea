/*
 * Gathers a part's lines in one string and, at the end of the part, has the vCard service parse
 * them and writes a small HTML document for each card found. The content type handler at the end
 * hands the class record to the parser, which then drives the object through initialize,
 * parse_begin, parse_line and parse_eof. The gathered string is the state these methods share:
 * initialize makes it, parse_eof reads and empties it, finalize deletes it. Superclass records and
 * the write function are reached through an nsIMimeObjectClassAccess instance, so inherited calls
 * first test for null.
 */
#include "mimevcrd.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "mimeopts.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIMimeObjectClassAccess.h"
#include "nsIMsgVCardService.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

const nsCID kClassAccessCID = NS_MIME_OBJECT_CLASS_ACCESS_CID;

// Makes a new instance at each call; the result is null when the component cannot be created.
nsCOMPtr<nsIMimeObjectClassAccess> ClassAccess() {
  nsCOMPtr<nsIMimeObjectClassAccess> access = do_CreateInstance(kClassAccessCID);
  return access;
}

// The superclass records, asked for anew at every inherited call.
MimeObjectClass* InheritedClass(bool aLeaf) {
  // aLeaf picks the leaf class, otherwise the inline text class is returned. clazz starts as null
  // and stays so without the access object, and callers must test for that.
  nsCOMPtr<nsIMimeObjectClassAccess> access = ClassAccess();
  void* clazz = nullptr;
  if (access) aLeaf ? access->GetMimeLeafClass(&clazz) : access->GetMimeInlineTextClass(&clazz);
  return static_cast<MimeObjectClass*>(clazz);
}

// Any failure becomes -1, the negative status the parser's methods use. The const_cast is there
// because the interface takes a plain char pointer.
int Write(MimeObject* aObj, const std::string& aText, bool aVisible) {
  nsCOMPtr<nsIMimeObjectClassAccess> access = ClassAccess();
  if (!access) return -1;
  nsresult rv = access->MimeObjectWrite(aObj, const_cast<char*>(aText.data()), int32_t(aText.size()),
                                        aVisible ? PR_TRUE : PR_FALSE);
  return NS_FAILED(rv) ? -1 : 0;
}

MimeInlineTextVCard* AsVCard(MimeObject* aObj) { return reinterpret_cast<MimeInlineTextVCard*>(aObj); }

// Reads aText as a C string, so anything after a NUL is dropped. A null result from the escaper
// becomes an empty string.
std::string Escaped(const std::string& aText) {
  char* escaped = MsgEscapeHTML(aText.c_str());
  std::string out = escaped ? escaped : "";
  NS_Free(escaped);
  return out;
}

// The value of a property as text: the raw bytes for a raw value, else the
// string value; empty without one.
std::string ValueOf(nsIMsgVCardService* aService, VObject* aProp) {
  // A missing property is allowed, so results of FindPropertyOf can be passed in untested. Values
  // from the service are released with delete[], unlike the text of WriteVObjects, which takes
  // free(), and escaped HTML, which takes NS_Free().
  if (!aProp) return std::string();
  char* value = aProp->valType == VCVT_RAW ? aService->CopyVObjectValue(aProp) : aService->GetVObjectStringValue(aProp);
  std::string out = value ? value : "";
  delete[] value;
  return out;
}

// Only these schemes become links; any other address is shown as text.
bool IsWebAddress(const std::string& aURL) {
  for (const char* scheme : {"http:", "https:", "ftp:"})
    if (!strncasecmp(aURL.c_str(), scheme, strlen(scheme))) return true;
  return false;
}

// Adds no row when the property is missing or empty. aParent may be a card or a property that has
// properties of its own, such as org.
void PropertyRow(nsIMsgVCardService* aService, VObject* aParent, const char* aName, std::string& aOut) {
  std::string value = ValueOf(aService, aService->FindPropertyOf(aParent, aName));
  if (value.empty()) return;
  aOut += "<tr> <td class=\"divo-vcard-property\">" + Escaped(value) + "</td> </tr> ";
}

}  // namespace

// Appends to aOut and leaves its old content alone. aCard must not be null; a missing service
// gives -1 before anything is appended.
int MimeVCard_CardTable(nsIMsgVCardService* aService, VObject* aCard, std::string& aOut) {
  if (!aService) return -1;
  aOut += "<table class=\"divo-vcard-table\"> <tr> ";
  // This card alone: the writer would go on through the cards after it.
  VObject* next = aCard->next;
  aCard->next = nullptr;
  size_t length = 0;
  char* text = aService->WriteVObjects(nullptr, &length, aCard, false);
  // Put back at once, because parse_eof steps on from this same card with NextVObjectInList.
  aCard->next = next;
  nsCString escaped;
  // The card text is escaped twice: here for its place in the address, then by Escaped because
  // that address stands inside a quoted attribute. If the writer gave no text, the badge is still
  // written, with nothing after "vcard=".
  if (text) MsgEscapeString(nsCString(text, length), 1, escaped);
  free(text);
  aOut += "<td valign=\"top\"> <a class=\"divo-vcard-badge\" href=\"addbook:add?action=add?vcard=" +
          Escaped(std::string(escaped.get(), escaped.Length())) + "\"></a></td>";
  aOut += "<td> <table id=\"divo-vcard-properties-table\"> <tr> ";
  std::string name = ValueOf(aService, aService->FindPropertyOf(aCard, "fn"));
  // The web and mail addresses belong to the name's cell, so a card without "fn" shows neither.
  if (!name.empty()) {
    aOut += "<td class=\"divo-vcard-title-property\"> ";
    std::string url = ValueOf(aService, aService->FindPropertyOf(aCard, "url"));
    if (!url.empty() && IsWebAddress(url))
      aOut += "<a href=\"" + Escaped(url) + "\" private>" + Escaped(name) + "</a>";
    else
      aOut += Escaped(name);
    std::string email = ValueOf(aService, aService->FindPropertyOf(aCard, "email"));
    if (!email.empty()) {
      aOut += "&nbsp;&lt;<a href=\"mailto:" + Escaped(email) + "\" private>" + Escaped(email) + "</a>&gt;";
    }
    aOut += "</td> </tr> ";
  }
  PropertyRow(aService, aCard, "title", aOut);
  // The unit and the organization name are looked up under the org property, not under the card.
  if (VObject* org = aService->FindPropertyOf(aCard, "org")) {
    PropertyRow(aService, org, "oun", aOut);
    PropertyRow(aService, org, "orgname", aOut);
  }
  aOut += "</table> </td> ";
  aOut += "</tr> </table>";
  return 0;
}

static int MimeInlineTextVCard_initialize(MimeObject* obj) {
  MimeObjectClass* super = InheritedClass(false);
  if (!super) return -1;
  // Allocated only once the superclass is known, so the early return leaves nothing behind. If the
  // superclass's initialize fails, the string stays with the object for finalize to delete.
  AsVCard(obj)->gathered = new (std::nothrow) std::string();
  if (!AsVCard(obj)->gathered) return MIME_OUT_OF_MEMORY;
  return super->initialize(obj);
}

static void MimeInlineTextVCard_finalize(MimeObject* obj) {
  MimeObjectClass* super = InheritedClass(false);
  if (super) super->finalize(obj);  // runs parse_eof while the text is still here
  delete AsVCard(obj)->gathered;
  AsVCard(obj)->gathered = nullptr;
}

static int MimeInlineTextVCard_parse_begin(MimeObject* obj) {
  // Goes straight to the leaf class and so steps over the inline text class's own parse_begin.
  MimeObjectClass* leaf = InheritedClass(true);
  if (!leaf) return -1;
  int status = leaf->parse_begin(obj);
  if (status < 0) return status;
  if (obj->output_p && obj->options && obj->options->write_html_p) {
    // Starts the part with an empty string, whatever an earlier pass left in it.
    if (AsVCard(obj)->gathered) AsVCard(obj)->gathered->clear();
    if (obj->options->state) obj->options->state->separator_suppressed_p = true;
  }
  return 0;
}

// Without HTML output each line is written through unchanged. With it nothing is written yet,
// since a card runs over many lines and can be parsed only when complete.
static int MimeInlineTextVCard_parse_line(const char* line, int32_t length, MimeObject* obj) {
  MimeDisplayOptions* opt = obj->options;
  if (!obj->output_p || !opt || !opt->output_fn) return 0;
  if (!opt->write_html_p) return Write(obj, std::string(line, size_t(length)), true);
  if (!AsVCard(obj)->gathered) return -1;
  AsVCard(obj)->gathered->append(line, size_t(length));
  return 0;
}

static int MimeInlineTextVCard_parse_eof(MimeObject* obj, bool abort_p) {
  nsCOMPtr<nsIMsgVCardService> vcard = do_GetService(NS_MSGVCARDSERVICE_CONTRACTID);
  if (!vcard) return -1;
  // finalize runs parse_eof again, so a closed object must return here without showing its cards a
  // second time.
  if (obj->closed_p) return 0;
  MimeObjectClass* super = InheritedClass(false);
  if (!super) return -1;
  // The superclass goes first, so that any line it still hands on is in the gathered text before
  // that is read below.
  int status = super->parse_eof(obj, abort_p);
  if (status < 0) return status;
  MimeDisplayOptions* opt = obj->options;
  // Quoted replies get no card table.
  if (opt && (opt->format_out == nsMimeOutput_nsMimeMessageQuoting ||
              opt->format_out == nsMimeOutput_nsMimeMessageBodyQuoting))
    return 0;
  std::string* text = AsVCard(obj)->gathered;
  if (!text || text->empty()) return 0;
  VObject* list = vcard->ParseVCard(text->data(), text->size());
  text->clear();
  // Text that holds no card is not an error; the part just shows nothing.
  if (!list) return 0;
  if (obj->output_p && opt && opt->write_html_p && opt->headers != MimeHeadersCitation) {
    // Each card gets its own HTML and BODY tags, so a part with two cards writes two small
    // documents. Every failure leaves by break rather than return, so that the list is still freed
    // below.
    for (VObject* card = list; card && status >= 0; card = vcard->NextVObjectInList(card)) {
      status = Write(obj, "<HTML>\n<BODY>\n", true);
      if (status < 0) break;
      std::string table;
      status = MimeVCard_CardTable(vcard, card, table);
      if (status < 0) break;
      status = Write(obj, table, true);
      if (status < 0) break;
      status = Write(obj, "</BODY>\n</HTML>\n", false);
    }
  }
  vcard->FreeVObject(list);
  return status < 0 ? status : 0;
}

static int MimeInlineTextVCardClassInitialize(MimeObjectClass* oclass) {
  oclass->initialize = MimeInlineTextVCard_initialize;
  oclass->finalize = MimeInlineTextVCard_finalize;
  oclass->parse_begin = MimeInlineTextVCard_parse_begin;
  oclass->parse_line = MimeInlineTextVCard_parse_line;
  oclass->parse_eof = MimeInlineTextVCard_parse_eof;
  return 0;
}

// The superclass is filled in when the handler hands the record out.
MimeInlineTextVCardClass mimeInlineTextVCardClass = {
    {{{"MimeInlineTextVCard", sizeof(MimeInlineTextVCard), nullptr, MimeInlineTextVCardClassInitialize}}}};

namespace {

class nsVCardContentTypeHandler final : public nsIMimeContentTypeHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetContentType(char** aContentType) override {
    NS_ENSURE_ARG_POINTER(aContentType);
    *aContentType = NS_strdup("text/x-vcard");
    return *aContentType ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
  }
  // Hands out the one static class record, not a copy, and sets its superclass again at each call.
  // aInitStruct may be null.
  NS_IMETHOD CreateContentTypeHandlerClass(const char*, contentTypeHandlerInitStruct* aInitStruct,
                                           MimeObjectClass** aObjClass) override {
    NS_ENSURE_ARG_POINTER(aObjClass);
    *aObjClass = nullptr;
    MimeObjectClass* super = InheritedClass(false);
    if (!super) return NS_ERROR_OUT_OF_MEMORY;
    MimeObjectClass* clazz = &mimeInlineTextVCardClass.text.leaf.object;
    clazz->superclass = super;
    // Only the superclass is initialized here; a failure is reported before *aObjClass is set,
    // which then stays null.
    if (mime_classinit(super) < 0) return NS_ERROR_UNEXPECTED;
    if (aInitStruct) aInitStruct->force_inline_display = true;
    *aObjClass = clazz;
    return NS_OK;
  }

 private:
  // Private because the object is reference counted: Release deletes it, and no other code may.
  ~nsVCardContentTypeHandler() = default;
};

NS_IMPL_ISUPPORTS(nsVCardContentTypeHandler, nsIMimeContentTypeHandler)

}  // namespace

nsresult MIME_NewVCardContentTypeHandler(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  // The smart pointer holds a reference of its own while QueryInterface adds the caller's. If the
  // interface is not supported, the handler is deleted on return.
  nsCOMPtr<nsIMimeContentTypeHandler> handler = new (std::nothrow) nsVCardContentTypeHandler();
  if (!handler) return NS_ERROR_OUT_OF_MEMORY;
  return handler->QueryInterface(aIID, aResult);
}
