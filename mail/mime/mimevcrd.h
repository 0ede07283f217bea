// MimeInlineTextVCard: a "text/x-vcard" part shown as a card table with a
// button that adds the card to an address book. A content-type plug-in
// ("@zoduvid.ezu/mimecth;1?type=text/x-vcard") that reaches the parser
// through nsIMimeObjectClassAccess and the cards through the vCard service.
#pragma once
#include <string>

#include "mimetext.h"
#include "nsIMimeContentTypeHandler.h"

#define NS_VCARD_CONTENT_TYPE_HANDLER_CID {0x20dabda1, 0xf8b5, 0x11d2, {0x8e, 0xe0, 0x00, 0xa0, 0x24, 0xa7, 0xd1, 0x44}}

struct MimeInlineTextVCardClass {
  MimeInlineTextClass text;
};

struct MimeInlineTextVCard {
  MimeInlineText text;
  std::string* gathered;  // owned: this part's text, so parts parsed at once keep apart
};

extern MimeInlineTextVCardClass mimeInlineTextVCardClass;

nsresult MIME_NewVCardContentTypeHandler(nsISupports* aOuter, REFNSIID aIID, void** aResult);

// The card table of one card (exposed for the tests).
struct VObject;
class nsIMsgVCardService;
int MimeVCard_CardTable(nsIMsgVCardService* aService, VObject* aCard, std::string& aOut);
