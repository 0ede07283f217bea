#include "nsSimpleMimeConverterStub.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "mimebridge.h"
#include "mimeopts.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIChannel.h"
#include "nsISimpleMimeConverter.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

#define SUPER (&mimeInlineTextClass.leaf.object)

static MimeSimpleStub* AsStub(MimeObject* obj) { return reinterpret_cast<MimeSimpleStub*>(obj); }

static int MimeSimpleStub_initialize(MimeObject* obj) {
  MimeSimpleStub* stub = AsStub(obj);
  if (!obj->content_type) return MIME_ERROR;
  nsCOMPtr<nsICategoryManager> catman = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  if (!catman) return MIME_ERROR;
  char* contractID = nullptr;
  if (NS_FAILED(catman->GetCategoryEntry(NS_SIMPLEMIMECONVERTERS_CATEGORY, obj->content_type, &contractID)) ||
      !contractID)
    return MIME_ERROR;
  nsresult rv;
  nsCOMPtr<nsISimpleMimeConverter> converter = do_CreateInstance(contractID, &rv);
  NS_Free(contractID);
  if (NS_FAILED(rv) || !converter) return MIME_ERROR;
  stub->buffer = new (std::nothrow) std::string();
  if (!stub->buffer) return MIME_OUT_OF_MEMORY;
  converter.forget(&stub->converter);
  return SUPER->initialize(obj);
}

static void MimeSimpleStub_finalize(MimeObject* obj) {
  MimeSimpleStub* stub = AsStub(obj);
  SUPER->finalize(obj);  // runs parse_eof while the converter is still here
  NS_IF_RELEASE(stub->converter);
  delete stub->buffer;
  stub->buffer = nullptr;
}

static int MimeSimpleStub_parse_begin(MimeObject* obj) {
  int status = SUPER->parse_begin(obj);
  if (status < 0) return status;
  MimeSimpleStub* stub = AsStub(obj);
  if (obj->output_p && obj->options && obj->options->write_html_p && stub->buffer) stub->buffer->clear();
  return 0;
}

static int MimeSimpleStub_parse_line(const char* line, int32_t length, MimeObject* obj) {
  MimeDisplayOptions* opt = obj->options;
  if (!obj->output_p || !opt || !opt->output_fn) return 0;
  if (!opt->write_html_p) return MimeObject_write(obj, line, length, true);
  MimeSimpleStub* stub = AsStub(obj);
  if (!stub->buffer) return MIME_ERROR;
  const char* nul = static_cast<const char*>(memchr(line, 0, length));
  stub->buffer->append(line, nul ? nul - line : length);
  return 0;
}

static int MimeSimpleStub_parse_eof(MimeObject* obj, bool abort_p) {
  if (obj->closed_p) return 0;
  int status = SUPER->parse_eof(obj, abort_p);
  if (status < 0) return status;
  MimeSimpleStub* stub = AsStub(obj);
  if (!stub->buffer || stub->buffer->empty() || !stub->converter) return 0;
  MimeDisplayOptions* opt = obj->options;
  auto* msd = opt ? static_cast<MimeDisplayStreamData*>(opt->stream_closure) : nullptr;
  if (msd && msd->channel) {
    nsCOMPtr<nsIURI> uri;
    msd->channel->GetURI(getter_AddRefs(uri));
    stub->converter->SetUri(uri);
  }
  nsCString html;
  if (NS_FAILED(stub->converter->ConvertToHTML(nsCString(obj->content_type ? obj->content_type : ""),
                                               nsCString(*stub->buffer), html)))
    return MIME_ERROR;
  status = MimeObject_write(obj, html.data(), static_cast<int32_t>(html.size()), true);
  return status < 0 ? status : 0;
}

static int MimeSimpleStubClassInitialize(MimeObjectClass* oclass) {
  oclass->initialize = MimeSimpleStub_initialize;
  oclass->finalize = MimeSimpleStub_finalize;
  oclass->parse_begin = MimeSimpleStub_parse_begin;
  oclass->parse_line = MimeSimpleStub_parse_line;
  oclass->parse_eof = MimeSimpleStub_parse_eof;
  return 0;
}

// The superclass is filled in when a handler hands the record out.
MimeSimpleStubClass mimeSimpleStubClass = {
    {{{"MimeSimpleStub", sizeof(MimeSimpleStub), nullptr, MimeSimpleStubClassInitialize}}}};

namespace {

class nsSimpleMimeConverterStub final : public nsIMimeContentTypeHandler {
 public:
  NS_DECL_ISUPPORTS
  explicit nsSimpleMimeConverterStub(const char* aContentType) : mContentType(aContentType) {}

  NS_IMETHOD GetContentType(char** aContentType) override {
    NS_ENSURE_ARG_POINTER(aContentType);
    *aContentType = NS_strdup(mContentType.c_str());
    return *aContentType ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
  }

  NS_IMETHOD CreateContentTypeHandlerClass(const char*, contentTypeHandlerInitStruct* aInitStruct,
                                           MimeObjectClass** aObjClass) override {
    NS_ENSURE_ARG_POINTER(aObjClass);
    *aObjClass = nullptr;
    MimeObjectClass* clazz = &mimeSimpleStubClass.text.leaf.object;
    clazz->superclass = &mimeInlineTextClass.leaf.object;
    if (mime_classinit(clazz->superclass) < 0) return NS_ERROR_UNEXPECTED;
    if (aInitStruct) aInitStruct->force_inline_display = true;
    *aObjClass = clazz;
    return NS_OK;
  }

 private:
  ~nsSimpleMimeConverterStub() = default;
  std::string mContentType;
};

NS_IMPL_ISUPPORTS(nsSimpleMimeConverterStub, nsIMimeContentTypeHandler)

}  // namespace

nsresult MIME_NewSimpleMimeConverterStub(const char* aContentType, nsIMimeContentTypeHandler** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!aContentType) return NS_ERROR_INVALID_ARG;
  nsSimpleMimeConverterStub* stub = new (std::nothrow) nsSimpleMimeConverterStub(aContentType);
  if (!stub) return NS_ERROR_OUT_OF_MEMORY;
  NS_ADDREF(*aResult = stub);
  return NS_OK;
}
