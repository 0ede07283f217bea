/*
 * Declares two reference-counted XPCOM classes: one holds a MimeHeaders block behind lookups by
 * name or of the whole text, the other hands out MIME object classes as untyped pointers and keeps
 * no state.
 */
#pragma once
#include "nsIMimeHeaders.h"
#include "nsIMimeObjectClassAccess.h"

struct MimeHeaders;

class nsMimeHeaders final : public nsIMimeHeaders {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Initialize(const char* aAllHeaders, PRInt32 aAllHeadersSize) override;
  NS_IMETHOD ExtractHeader(const char* aHeaderName, PRBool aGetAllOfThem, char** aResult) override;
  NS_IMETHOD GetAllHeaders(char** aAllHeaders) override;
  nsMimeHeaders() = default;

 private:
  /* Private, so instances end through Release and cannot be deleted directly or put on the stack. */
  ~nsMimeHeaders();
  /* Null until a header block has been set. */
  MimeHeaders* mHeaders = nullptr;
};

class nsMimeObjectClassAccess final : public nsIMimeObjectClassAccess {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD MimeObjectWrite(void* mimeObject, char* data, PRInt32 length, PRBool user_visible_p) override;
  NS_IMETHOD GetMimeInlineTextClass(void** ptr) override;
  NS_IMETHOD GetMimeLeafClass(void** ptr) override;
  NS_IMETHOD GetMimeObjectClass(void** ptr) override;
  NS_IMETHOD GetMimeContainerClass(void** ptr) override;
  NS_IMETHOD GetMimeMultipartClass(void** ptr) override;
  NS_IMETHOD GetMimeMultipartSignedClass(void** ptr) override;
  nsMimeObjectClassAccess() = default;

 private:
  ~nsMimeObjectClassAccess() = default;
};
