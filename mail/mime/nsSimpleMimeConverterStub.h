// The simple-converter stub: a content-type handler for every type that
// the category "simple-mime-converters" names, whose parts are gathered
// whole and given to the registered nsISimpleMimeConverter for HTML.
#pragma once
#include <string>

#include "mimetext.h"
#include "nsIMimeContentTypeHandler.h"

class nsISimpleMimeConverter;

struct MimeSimpleStubClass {
  MimeInlineTextClass text;
};

struct MimeSimpleStub {
  MimeInlineText text;
  std::string* buffer;  // owned: the whole part
  nsISimpleMimeConverter* converter;  // owned reference
};

extern MimeSimpleStubClass mimeSimpleStubClass;

// A handler for aContentType answering nsIMimeContentTypeHandler.
nsresult MIME_NewSimpleMimeConverterStub(const char* aContentType, nsIMimeContentTypeHandler** aResult);
