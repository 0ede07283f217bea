// The bridge between the MIME objects and the emitter of a display
// stream: the stream's data and the thin calls the objects make.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "mimeopts.h"
#include "nsCOMPtr.h"
#include "nsIMimeEmitter.h"

class nsIChannel;
class nsIInputStream;
class nsIMsgDBHdr;
class nsIMsgHeaderSink;
class nsIURI;
class nsMimeStreamConverter;

struct MimeDisplayStreamData {
  char* url_name;       // owned; the message URL
  char* orig_url_name;  // owned; the URL first opened
  nsIChannel* channel;
  nsMimeOutputType format_out;
  nsMimeStreamConverter* self;
  void* pluginObj2;  // reserved
  MimeObject* obj;
  MimeDisplayOptions* options;
  MimeHeaders* headers;  // owned outer header block
  nsIMimeEmitter* output_emitter;
  bool firstCheck;
};

// Each returns 0 at once in output types 6 and 7, NS_ERROR_FAILURE
// without stream data or emitter, else the emitter's result.
nsresult mimeEmitterStartHeader(MimeDisplayOptions* opt, bool rootMailHeader, bool headerOnly, const char* msgID,
                                const char* outCharset);
nsresult mimeEmitterAddHeaderField(MimeDisplayOptions* opt, const char* field, const char* value);
nsresult mimeEmitterAddAllHeaders(MimeDisplayOptions* opt, const char* allheaders, int32_t allheadersize);
nsresult mimeEmitterEndHeader(MimeDisplayOptions* opt);
nsresult mimeEmitterUpdateCharacterSet(MimeDisplayOptions* opt, const char* aCharset);
nsresult mimeEmitterStartAttachment(MimeDisplayOptions* opt, const char* name, const char* contentType,
                                    const char* url, bool aIsExternalAttachment);
nsresult mimeEmitterAddAttachmentField(MimeDisplayOptions* opt, const char* field, const char* value);
nsresult mimeEmitterEndAttachment(MimeDisplayOptions* opt);
nsresult mimeEmitterEndAllAttachments(MimeDisplayOptions* opt);
nsresult mimeEmitterStartBody(MimeDisplayOptions* opt, bool bodyOnly, const char* msgID, const char* outCharset);
nsresult mimeEmitterEndBody(MimeDisplayOptions* opt);

// The display stream: the MIME object parser fed by a converter and
// writing into an emitter.
struct nsMIMESession {
  const char* name;
  void* data_object;  // MimeDisplayStreamData
  int (*put_block)(nsMIMESession* stream, const char* buf, int32_t size);
  void (*complete)(nsMIMESession* stream);
  void (*abort)(nsMIMESession* stream, int status);
};

// aSpec is the message URL's spec; null fails.
nsMIMESession* mime_bridge_create_display_stream(nsIMimeEmitter* newEmitter, nsMimeStreamConverter* newPluginObj2,
                                                 const char* aSpec, nsMimeOutputType format_out, uint32_t whattodo,
                                                 nsIChannel* aChannel);
void mime_bridge_destroy_stream(nsMIMESession* stream);
// Replaces the stream's message URL (and the options' one).
nsresult mimeSetNewURL(nsMIMESession* stream, const char* url);

// Several parts of one message loaded in a single raw pass.
struct MimePartLoad {
  std::vector<std::string> parts;  // as the display numbers them
  std::vector<bool> found;
  std::unordered_map<std::string, size_t> index;
  size_t current = SIZE_MAX;  // the part whose output is running
  size_t begun = 0;
  MimeObject* last = nullptr;  // the part begun last
};
// What a part writes, with the part's index in the list.
typedef int (*MimePartSink)(size_t part, const char* buf, int32_t size, void* closure);
// Parses the message read from aStream (aSpec is its URL, without query)
// once, as raw output of the parts, and stops once the last part has
// ended. A part inside another of the list is not output on its own.
// aFound[i] tells whether part i is in the message. A number without a
// dot is read as in a part URL ("2" is "1.2").
nsresult MimeLoadParts(const char* aSpec, nsIInputStream* aStream, const std::vector<std::string>& aParts,
                       MimePartSink aSink, void* aClosure, std::vector<bool>& aFound);

// One entry of the attachment list of a parsed message.
struct MimeAttachmentData {
  std::string url;
  std::string realType;
  std::string realEncoding;
  std::string realName;
  std::string description;
  std::string xMacType, xMacCreator;
  bool isExternalAttachment = false;
};

// The attachments of a parsed message, as the display lists them.
nsresult MimeGetAttachmentList(MimeObject* tobj, const char* aMessageURL, std::vector<MimeAttachmentData>& aList);
void NotifyEmittersOfAttachmentList(MimeDisplayOptions* opt, const std::vector<MimeAttachmentData>& aList);

// The header sink of a message URL: the object the mail URL holds when it
// is one, else its message window's sink. Adds a reference; null when none.
nsIMsgHeaderSink* MimeHeaderSinkForUrl(nsIURI* aUrl);

// The summary header of the message a display stream shows: the channel's
// message URL's header, else the one its message URI names. Adds a
// reference; null when the display does not know it.
nsIMsgDBHdr* MimeDisplayedMessageHeader(MimeDisplayOptions* opt);
// Whether "mail.spam.display.sanitize" asks to show this message's HTML
// sanitized: its junk score is above 50.
bool MimeJunkMessageSanitized(MimeDisplayOptions* opt);
