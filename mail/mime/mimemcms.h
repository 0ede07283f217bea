// MimeMultipartSignedCMS: the CMS engine of multipart/signed, and what the
// CMS engines share: the S/MIME header sink, the nesting level of a layer,
// the sender's addresses and the verification listener.
#pragma once
#include <string>
#include <vector>
#include "mimemsig.h"

class nsIMsgSMIMEHeaderSink;
class nsICMSMessage;

struct MimeMultipartSignedCMSClass {
  MimeMultipartSignedClass msig;
};

struct MimeMultipartSignedCMS {
  MimeMultipartSigned msig;
};

extern MimeMultipartSignedCMSClass mimeMultipartSignedCMSClass;

// The micalg names the display takes, as nsICryptoHash numbers: 0 for an
// unknown name. MD2 and MD5 are known, to be refused as broken.
uint32_t MimeCMSDigestForMicalg(const char* micalg);

// The window's S/MIME sink (added reference), or null: none is asked for
// a display of a filter or an attachment.
nsIMsgSMIMEHeaderSink* MimeCMSGetSMIMESink(MimeObject* obj);
// 1 for the layer that is the shown message's whole body; -1 when the
// object lies outside the part shown.
int32_t MimeCMSNestingLevel(MimeObject* obj);
// Whether a decrypting layer here would be the shown message's whole
// body: its parent is that message, or a signed or encrypted layer that
// is.
bool MimeCMSIsWholeBody(MimeObject* parent);
// Reports aStatus at aLevel, or starts the verification of aMessage whose
// result is reported (detached when aDigest is given).
void MimeCMSStartVerification(MimeObject* obj, nsICMSMessage* aMessage, nsIMsgSMIMEHeaderSink* aSink,
                              int32_t aLevel, uint32_t aDigestAlgorithm, const std::string& aDigest);
