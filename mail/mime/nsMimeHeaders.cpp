/*
 * Wraps the C routines for header blocks and MIME objects in two XPCOM classes. nsMimeHeaders owns
 * one parsed block: Initialize must come first, and the getters then hand out copies that the
 * caller frees. nsMimeObjectClassAccess forwards writes to a MIME object and gives out the
 * addresses of class records, not copies.
 */
#include "nsMimeHeaders.h"
#include "mimetext.h"

#include <cstdlib>
#include <cstring>

#include "mimecont.h"
#include "mimehdrs.h"
#include "mimeleaf.h"
#include "mimemsig.h"
#include "mimemult.h"
#include "mimeobj.h"
#include "nsMemory.h"

NS_IMPL_ISUPPORTS(nsMimeHeaders, nsIMimeHeaders)

nsMimeHeaders::~nsMimeHeaders() { MimeHeaders_free(mHeaders); }

// Can be called again: the old block is freed and replaced. Null text is parsed with length 0,
// whatever size was given.
NS_IMETHODIMP nsMimeHeaders::Initialize(const char* aAllHeaders, PRInt32 aAllHeadersSize) {
  MimeHeaders_free(mHeaders);
  mHeaders = MimeHeaders_new();
  if (!mHeaders) return NS_ERROR_OUT_OF_MEMORY;
  int status = MimeHeaders_parse_line(aAllHeaders, aAllHeaders ? aAllHeadersSize : 0, mHeaders);
  return status < 0 ? NS_ERROR_FAILURE : NS_OK;
}

// A header that is not found is no error: the call returns NS_OK with a null string, so callers
// must test both.
NS_IMETHODIMP nsMimeHeaders::ExtractHeader(const char* aHeaderName, PRBool aGetAllOfThem, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!mHeaders) return NS_ERROR_NOT_INITIALIZED;
  char* v = MimeHeaders_get(mHeaders, aHeaderName, false, aGetAllOfThem);
  // The value has to be released with free, but the caller gets NS_Alloc memory, hence the copy.
  // The original is freed even when the allocation failed.
  if (v) {
    size_t n = strlen(v);
    *aResult = static_cast<char*>(NS_Alloc(n + 1));
    if (*aResult) memcpy(*aResult, v, n + 1);
    free(v);
    if (!*aResult) return NS_ERROR_OUT_OF_MEMORY;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMimeHeaders::GetAllHeaders(char** aAllHeaders) {
  if (!aAllHeaders) return NS_ERROR_NULL_POINTER;
  *aAllHeaders = nullptr;
  if (!mHeaders) return NS_ERROR_NOT_INITIALIZED;
  if (!mHeaders->all_headers) return NS_ERROR_NULL_POINTER;
  *aAllHeaders = static_cast<char*>(NS_Alloc(mHeaders->all_headers_fp + 1));
  if (!*aAllHeaders) return NS_ERROR_OUT_OF_MEMORY;
  // The block is counted, not terminated: 10 bytes need 11, with the null put at index 10.
  memcpy(*aAllHeaders, mHeaders->all_headers, mHeaders->all_headers_fp);
  (*aAllHeaders)[mHeaders->all_headers_fp] = 0;
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsMimeObjectClassAccess, nsIMimeObjectClassAccess)

NS_IMETHODIMP nsMimeObjectClassAccess::MimeObjectWrite(void* mimeObject, char* data, PRInt32 length,
                                                       PRBool user_visible_p) {
  // Only a negative status is a failure; any other value is reported as plain success.
  int rv = MimeObject_write(static_cast<MimeObject*>(mimeObject), data, length, user_visible_p);
  return rv < 0 ? NS_ERROR_FAILURE : NS_OK;
}

// The signed class comes with S/MIME; until then its record is not there
// to hand out.
NS_IMETHODIMP nsMimeObjectClassAccess::GetMimeInlineTextClass(void** ptr) {
  *ptr = &mimeInlineTextClass;
  return NS_OK;
}
NS_IMETHODIMP nsMimeObjectClassAccess::GetMimeLeafClass(void** ptr) {
  *ptr = &mimeLeafClass;
  return NS_OK;
}
NS_IMETHODIMP nsMimeObjectClassAccess::GetMimeObjectClass(void** ptr) {
  *ptr = &mimeObjectClass;
  return NS_OK;
}
NS_IMETHODIMP nsMimeObjectClassAccess::GetMimeContainerClass(void** ptr) {
  *ptr = &mimeContainerClass;
  return NS_OK;
}
NS_IMETHODIMP nsMimeObjectClassAccess::GetMimeMultipartClass(void** ptr) {
  *ptr = &mimeMultipartClass;
  return NS_OK;
}
NS_IMETHODIMP nsMimeObjectClassAccess::GetMimeMultipartSignedClass(void** ptr) {
  *ptr = &mimeMultipartSignedClass;
  return NS_OK;
}
