/*
 * Turns a stored message into an open compose window, to edit a draft or template or to forward
 * inline. The draft stream parses the message with decompose hooks that share one MimeDraftData:
 * the headers are copied, and parts are decoded into temporary files between an init and a close
 * call. Completion reads the body file back, fills the compose fields and opens the window, which
 * then takes over the attachment files; an abort removes them all. For an inline forward, a block
 * of the original headers is placed above the body.
 */
#include "mimedrft.h"

#include <prio.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "MailNewsTypes.h"
#include "MimeTransferCodec.h"
#include "mimehdrs.h"
#include "mimei.h"
#include "mimemsg.h"
#include "mimeobj.h"
#include "mimestrings.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsIMIMEService.h"
#include "nsIMimeStreamConverter.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgComposeService.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgMessageService.h"
#include "nsIOutputStream.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "nsMimeConverter.h"
#include "nsMimeStreamConverter.h"
#include "nsIDirectoryService.h"
#include "nsMsgHeaderParser.h"
#include "nsMsgI18N.h"
#include "nsMsgUtils.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"

namespace {

// One decoded part. tmpFile is what cleanup deletes and origUrl is what the compose window is
// given; both name the same file. Destroying a record does not remove the file.
struct MimeDraftAttachedFile {
  std::string origUrl;  // file URL of the temporary file
  nsCOMPtr<nsIFile> tmpFile;
  std::string type, encoding, description, xMacType, xMacCreator, realName;
};

// The state of one stream. obj, options, headers and decoder are raw pointers released by
// FreeDraftData, not by the destructor. curAttachment owns nothing and points into messageBody or
// attachments. tmpFile, tmpFileStream and decoder serve only the part being written.
struct MimeDraftData {
  std::string urlName;
  int32_t outputType = 0;
  MimeObject* obj = nullptr;
  MimeDisplayOptions* options = nullptr;
  MimeHeaders* headers = nullptr;
  std::vector<std::unique_ptr<MimeDraftAttachedFile>> attachments;
  std::unique_ptr<MimeDraftAttachedFile> messageBody;
  MimeDraftAttachedFile* curAttachment = nullptr;
  nsCOMPtr<nsIFile> tmpFile;
  nsCOMPtr<nsIOutputStream> tmpFileStream;
  MimeTransferDecoder* decoder = nullptr;
  std::string mailCharset;
  bool forwardInline = false;
  nsCOMPtr<nsIMsgIdentity> identity;
  std::string originalMsgURI;
};

// MimeIsDraftStream compares this by address, so a stream must carry this very array and not
// merely equal text.
const char kDraftStreamName[] = "MIME To Draft Converter Stream";

// Takes over a malloc'd string and frees it. Null becomes an empty string, so callers need only
// test for empty.
std::string Take(char* aValue) {
  std::string s = aValue ? aValue : "";
  free(aValue);
  return s;
}

// Matches anywhere in the text, so a full value such as "text/html; charset=utf-8" is found by
// "text/html".
bool ContainsNoCase(const std::string& aText, const char* aWhat) { return strcasestr(aText.c_str(), aWhat); }

void RemoveFile(nsIFile* aFile) {
  // The result is ignored, so asking twice for the same file does no harm.
  if (aFile) aFile->Remove(PR_FALSE);
}

// Every temporary file the stream made; on paths where no compose window
// takes them, nothing decoded (or decrypted) stays behind.
void RemoveAllFiles(MimeDraftData* aData) {
  if (aData->messageBody) RemoveFile(aData->messageBody->tmpFile);
  for (auto& a : aData->attachments) RemoveFile(a->tmpFile);
}

// The decoder goes first: destroying it without abort flushes its last bytes through
// DecoderOutput, which needs tmpFileStream still open.
void CloseCurrent(MimeDraftData* aData) {
  if (aData->decoder) {
    MimeTransferDecoder_Destroy(aData->decoder, false);
    aData->decoder = nullptr;
  }
  if (aData->tmpFileStream) aData->tmpFileStream->Close();
  aData->tmpFileStream = nullptr;
  aData->tmpFile = nullptr;
}

// Releases everything the stream holds. aRemoveFiles is true when no compose window took the files
// over, false when DraftComplete has already settled what happens to them.
void FreeDraftData(MimeDraftData* aData, bool aRemoveFiles) {
  if (!aData) return;
  if (aData->obj) {
    // An unfinished object is ended as aborted, and freed before the options, because it points to
    // them and its hooks still reach this data.
    if (!aData->obj->closed_p) aData->obj->clazz->parse_eof(aData->obj, true);
    if (!aData->obj->parsed_p) aData->obj->clazz->parse_end(aData->obj, true);
    mime_free(aData->obj);
    aData->obj = nullptr;
  }
  CloseCurrent(aData);
  if (aRemoveFiles) RemoveAllFiles(aData);
  delete aData->options;
  MimeHeaders_free(aData->headers);
  delete aData;
}

// ---- the hooks the MIME objects call

int DraftHeadersInfo(void* aClosure, MimeHeaders* aHeaders) {
  MimeDraftData* data = static_cast<MimeDraftData*>(aClosure);
  if (!data || !aHeaders) return -1;
  // If headers are reported again, the newer copy replaces the older one.
  MimeHeaders_free(data->headers);
  data->headers = MimeHeaders_copy(aHeaders);
  if (data->options) data->options->done_parsing_outer_headers = true;
  return data->headers ? 0 : MIME_OUT_OF_MEMORY;
}

// The decoder's output callback: returns the number of bytes written, or -1 when no file is open
// or the write fails.
int DecoderOutput(const char* aBuf, int32_t aSize, void* aClosure) {
  MimeDraftData* data = static_cast<MimeDraftData*>(aClosure);
  if (!data || !data->tmpFileStream) return -1;
  uint32_t written = 0;
  if (NS_FAILED(data->tmpFileStream->Write(aBuf, uint32_t(aSize), &written))) return -1;
  return int(written);
}

int DraftFileInit(void* aClosure, MimeHeaders* aHeaders) {
  MimeDraftData* data = static_cast<MimeDraftData*>(aClosure);
  if (!data || !aHeaders || !data->options) return -1;
  MimeDisplayOptions* opt = data->options;
  if (opt->decompose_init_count) {
    // A part inside the one being written: it only refines the type.
    opt->decompose_init_count++;
    if (data->curAttachment) {
      char* type = MimeHeaders_get(aHeaders, HEADER_CONTENT_TYPE, true, false);
      data->curAttachment->type = Take(type);
    }
    return 0;
  }
  opt->decompose_init_count = 1;

  std::unique_ptr<MimeDraftAttachedFile> record(new (std::nothrow) MimeDraftAttachedFile());
  if (!record) return MIME_OUT_OF_MEMORY;
  MimeDraftAttachedFile* attach = record.get();
  // The first part is taken as the body, whatever its type; DraftComplete decides later whether it
  // is text or has to be attached.
  if (!data->messageBody && data->attachments.empty()) {
    // The message's charset is settled by the first part alone: the forced default when there is
    // an override, otherwise the charset in its own content type.
    if (opt->override_charset) {
      data->mailCharset = opt->default_charset ? opt->default_charset : "";
    } else {
      std::string contentType = Take(MimeHeaders_get(aHeaders, HEADER_CONTENT_TYPE, false, false));
      data->mailCharset = Take(MimeHeaders_get_parameter(contentType.c_str(), "charset", nullptr, nullptr, opt));
    }
    // The record joins the stream's data before the steps that can fail, so cleanup finds its file
    // after an error.
    data->messageBody = std::move(record);
  } else {
    data->attachments.push_back(std::move(record));
  }

  attach->realName = Take(MimeHeaders_get_name(aHeaders, opt));
  // The first non-empty of location, base and real name. It serves only as a description when the
  // part has none.
  std::string workName = Take(MimeHeaders_get(aHeaders, HEADER_CONTENT_LOCATION, false, false));
  if (workName.empty()) workName = Take(MimeHeaders_get(aHeaders, HEADER_CONTENT_BASE, false, false));
  if (workName.empty()) workName = attach->realName;
  data->curAttachment = attach;

  std::string contentType = Take(MimeHeaders_get(aHeaders, HEADER_CONTENT_TYPE, false, false));
  attach->type = contentType;
  std::string boundary = Take(MimeHeaders_get_parameter(contentType.c_str(), "boundary", nullptr, nullptr, opt));
  if (!boundary.empty()) attach->type += "; boundary=\"" + boundary + "\"";
  attach->xMacType = Take(MimeHeaders_get_parameter(contentType.c_str(), "x-mac-type", nullptr, nullptr, opt));
  attach->xMacCreator = Take(MimeHeaders_get_parameter(contentType.c_str(), "x-mac-creator", nullptr, nullptr, opt));
  attach->encoding = Take(MimeHeaders_get(aHeaders, HEADER_CONTENT_TRANSFER_ENCODING, false, false));
  attach->description = Take(MimeHeaders_get(aHeaders, "Content-Description", false, false));
  if (attach->description.empty()) attach->description = workName;

  // The file's name only carries the type's extension: names from the
  // message never reach the file system.
  std::string fileName = "nsmail.tmp";
  // Cuts the parameters off for the type lookup: "image/png ; name=x" becomes "image/png " and
  // then loses its trailing blank below.
  std::string bareType = contentType.substr(0, contentType.find(';'));
  while (!bareType.empty() && (bareType.back() == ' ' || bareType.back() == '\t')) bareType.pop_back();
  if (nsCOMPtr<nsIMIMEService> mime = do_GetService(NS_MIMESERVICE_CONTRACTID); mime && !bareType.empty()) {
    nsCString ext;
    if (NS_SUCCEEDED(mime->GetPrimaryExtension(nsCString(bareType.c_str()), nsCString(), ext)) && !ext.IsEmpty()) {
      std::string e = ext.get();
      // The extension is used only if it has at most 16 characters, all letters, digits, hyphens
      // or underscores. "png" gives "nsmail.png", while "tar.gz" fails on the dot and leaves
      // "nsmail.tmp".
      bool plain = e.size() <= 16;
      for (char c : e) plain = plain && (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
      if (plain) fileName = "nsmail." + e;
    }
  }
  // Made unique by a random part: thousands of parts never probe names in turn.
  nsCOMPtr<nsIFile> file;
  if (NS_FAILED(MsgCreateProcessTempFile(fileName.c_str(), getter_AddRefs(file))) || !file)
    return MIME_OUT_OF_MEMORY;
  // Recorded at once, so the file can still be removed if making its URL or opening it fails.
  attach->tmpFile = file;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> fileUrl;
  nsCString spec;
  if (!io || NS_FAILED(io->NewFileURI(file, getter_AddRefs(fileUrl))) || !fileUrl || NS_FAILED(fileUrl->GetSpec(spec)))
    return MIME_OUT_OF_MEMORY;
  attach->origUrl = spec.get();
  data->tmpFile = file;
  // Mode 0600 limits the decoded content to the user's own account.
  if (NS_FAILED(NS_NewLocalFileOutputStream(getter_AddRefs(data->tmpFileStream), file, PR_WRONLY | PR_CREATE_FILE,
                                            0600)))
    return MIME_UNABLE_TO_OPEN_TMP_FILE;

  // An encoding not named here gets no decoder; DraftFileOutput then writes the bytes as they
  // come.
  const char* enc = attach->encoding.c_str();
  if (!strcasecmp(enc, "base64"))
    data->decoder = MimeTransferDecoder_CreateBase64(DecoderOutput, data);
  else if (!strcasecmp(enc, "quoted-printable"))
    data->decoder = MimeTransferDecoder_CreateQuotedPrintable(DecoderOutput, data, nullptr);
  else if (!strcasecmp(enc, "x-uuencode") || !strcasecmp(enc, "x-uue") || !strcasecmp(enc, "uuencode") ||
           !strcasecmp(enc, "uue"))
    data->decoder = MimeTransferDecoder_CreateUuencode(DecoderOutput, data);
  else if (!strcasecmp(enc, "x-yencode"))
    data->decoder = MimeTransferDecoder_CreateYenc(DecoderOutput, data);
  else
    return 0;
  return data->decoder ? 0 : MIME_OUT_OF_MEMORY;
}

int DraftFileOutput(const char* aBuf, int32_t aSize, void* aClosure) {
  MimeDraftData* data = static_cast<MimeDraftData*>(aClosure);
  if (!data || !aBuf) return -1;
  // With no file open, the bytes are dropped without an error.
  if (aSize == 0 || !data->tmpFileStream) return 0;
  if (data->decoder) {
    // The decoders work in place; the caller's buffer stays untouched.
    std::string copy(aBuf, size_t(aSize));
    int status = MimeTransferDecoder_Write(data->decoder, copy.data(), aSize);
    return status == -1 ? -1 : 0;
  }
  uint32_t written = 0;
  // A short write counts as a failure, so a full disk does not pass for a complete attachment.
  if (NS_FAILED(data->tmpFileStream->Write(aBuf, uint32_t(aSize), &written)) || written < uint32_t(aSize))
    return MIME_ERROR_WRITING_FILE;
  return 0;
}

int DraftFileClose(void* aClosure) {
  MimeDraftData* data = static_cast<MimeDraftData*>(aClosure);
  if (!data || !data->tmpFileStream || !data->options) return -1;
  // Only the outermost close ends the file. An outer init sets the count to 1 and a nested one
  // raises it to 2; the nested close brings it to 1 and returns, and the outer close reaches 0.
  if (--data->options->decompose_init_count > 0) return 0;
  CloseCurrent(data);
  return 0;
}

// ---- the stream

int DraftWrite(nsMIMESession* aStream, const char* aBuf, int32_t aSize) {
  MimeDraftData* data = static_cast<MimeDraftData*>(aStream->data_object);
  if (!data || !data->obj) return -1;
  return data->obj->clazz->parse_buffer(aBuf, aSize, data->obj);
}

void DraftAbort(nsMIMESession* aStream, int) {
  MimeDraftData* data = static_cast<MimeDraftData*>(aStream->data_object);
  // Cleared before the data is freed, so a later call on the stream finds null and not a dead
  // pointer.
  aStream->data_object = nullptr;
  FreeDraftData(data, true);
}

// Gives the header value with its encoded words decoded, or the value unchanged when the decoder
// reports nothing to replace it with.
std::string Decoded(const std::string& aValue, const char* aCharset) {
  nsCString out;
  if (DecodeRfc2047Header(aValue.c_str(), aCharset, false, true, out)) return out.get();
  return aValue;
}

nsresult CreateComposeFields(const std::string& aReplyTo, const std::string& aTo, const std::string& aCc,
                             const std::string& aBcc, const std::string& aNewsgroups, const std::string& aFollowupTo,
                             const std::string& aSubject, const std::string& aReferences,
                             const std::string& aPriority, const std::string& aNewsUrl, std::string aCharset,
                             nsIMsgComposeFields** aResult) {
  nsresult rv;
  nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance("@zoduvid.ezu/messengercompose/composefields;1", &rv);
  if (NS_FAILED(rv)) return rv;
  if (!fields) return NS_ERROR_OUT_OF_MEMORY;
  // ISO-8859-1 contains all of US-ASCII, so existing text reads the same while accented letters
  // can also be typed.
  if (!strcasecmp(aCharset.c_str(), "us-ascii")) aCharset = "ISO-8859-1";
  const char* cs = aCharset.c_str();
  if (!aCharset.empty()) fields->SetCharacterSet(cs);
  // For the setters that take UTF-16: the decoded value is treated as UTF-8 and widened. Empty
  // values are skipped, so the field keeps its initial state.
  auto wide = [&](const std::string& aValue, nsresult (nsIMsgComposeFields::*aSet)(const nsAString&)) {
    if (!aValue.empty()) (fields->*aSet)(NS_ConvertUTF8toUTF16(nsCString(Decoded(aValue, cs).c_str())));
  };
  // The same for setters that take a char pointer, with no widening.
  auto narrow = [&](const std::string& aValue, nsresult (nsIMsgComposeFields::*aSet)(const char*)) {
    if (!aValue.empty()) (fields->*aSet)(Decoded(aValue, cs).c_str());
  };
  wide(aSubject, &nsIMsgComposeFields::SetSubject);
  wide(aReplyTo, &nsIMsgComposeFields::SetReplyTo);
  wide(aTo, &nsIMsgComposeFields::SetTo);
  wide(aCc, &nsIMsgComposeFields::SetCc);
  wide(aBcc, &nsIMsgComposeFields::SetBcc);
  wide(aNewsgroups, &nsIMsgComposeFields::SetNewsgroups);
  narrow(aFollowupTo, &nsIMsgComposeFields::SetFollowupTo);
  narrow(aReferences, &nsIMsgComposeFields::SetReferences);
  // Goes from text to the enumeration and back, so the field holds the standard name of the
  // priority and not the header's own wording.
  if (!aPriority.empty()) {
    nsMsgPriorityValue value = nsMsgPriority::notSet;
    MsgGetPriorityFromString(Decoded(aPriority, cs).c_str(), value);
    nsCString text;
    MsgGetPriorityValueString(value, text);
    fields->SetPriority(text.get());
  }
  narrow(aNewsUrl, &nsIMsgComposeFields::SetNewsPostUrl);
  // Hands the only reference to the caller; on the error returns above, *aResult is not touched.
  fields.forget(aResult);
  return NS_OK;
}

// Adds the attachments to the fields, settles the format and opens the window. Any failure
// returned means the caller still has to deal with the temporary files.
nsresult OpenComposeWindow(nsIMsgComposeFields* aFields, const std::vector<MimeDraftAttachedFile*>& aAttachments,
                           int32_t aType, int32_t aFormat, nsIMsgIdentity* aIdentity, const std::string& aSourceURI) {
  nsresult rv;
  for (MimeDraftAttachedFile* a : aAttachments) {
    nsCOMPtr<nsIMsgComposeAttachment> attachment = do_CreateInstance(NS_MSGCOMPOSEATTACHMENT_CONTRACTID, &rv);
    if (NS_FAILED(rv) || !attachment) return NS_FAILED(rv) ? rv : NS_ERROR_OUT_OF_MEMORY;
    attachment->SetName(NS_ConvertUTF8toUTF16(nsCString(a->realName.c_str())));
    attachment->SetUrl(a->origUrl.c_str());
    // Tells the compose code that the file is temporary, since nothing here deletes it once the
    // window is open.
    attachment->SetTemporary(PR_TRUE);
    attachment->SetContentType(a->type.c_str());
    attachment->SetMacType(a->xMacType.c_str());
    attachment->SetMacCreator(a->xMacCreator.c_str());
    aFields->AddAttachment(attachment);
  }
  static const nsCID kComposeServiceCID = NS_MSGCOMPOSESERVICE_CID;
  nsCOMPtr<nsIMsgComposeService> service = do_GetService(kComposeServiceCID, &rv);
  if (NS_FAILED(rv) || !service) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // For an inline forward, the identity's own preference for HTML or plain text overrides the
  // format worked out from the message.
  if (aType == nsIMsgCompType::ForwardInline && aIdentity) {
    PRBool html = PR_FALSE;
    aIdentity->GetComposeHtml(&html);
    if (html) {
      aFormat = kMimeDraftFormatHTML;
    } else {
      // DraftComplete has by then put the forwarded headers into an HTML body as markup, so body
      // and headers are converted together.
      if (aFormat == kMimeDraftFormatHTML) aFields->ConvertBodyToPlainText();
      aFormat = kMimeDraftFormatPlain;
    }
  }
  nsCOMPtr<nsIMsgComposeParams> params = do_CreateInstance(NS_MSGCOMPOSEPARAMS_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !params) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  params->SetType(aType);
  params->SetFormat(aFormat);
  params->SetIdentity(aIdentity);
  params->SetComposeFields(aFields);
  if (!aSourceURI.empty()) params->SetOriginalMsgURI(aSourceURI.c_str());
  return service->OpenComposeWindowWithParams(nullptr, params);
}

// The whole of a file, read once.
bool ReadWhole(nsIFile* aFile, std::string& aOut) {
  nsCOMPtr<nsIFile> clone;
  if (!aFile || NS_FAILED(aFile->Clone(getter_AddRefs(clone)))) return false;
  int64_t size = 0;
  // Larger sizes are refused, which also keeps the reserve below within bounds.
  if (NS_FAILED(clone->GetFileSize(&size)) || size < 0 || size > int64_t(UINT32_MAX)) return false;
  nsCOMPtr<nsIInputStream> in;
  if (NS_FAILED(NS_NewLocalFileInputStream(getter_AddRefs(in), clone))) return false;
  aOut.clear();
  aOut.reserve(size_t(size));
  char buf[65536];
  // The size only sets the reserve; reading goes on until a read returns no bytes, so the result
  // follows the file's actual content.
  for (;;) {
    uint32_t got = 0;
    if (NS_FAILED(in->Read(buf, sizeof buf, &got))) return false;
    if (!got) break;
    aOut.append(buf, got);
  }
  in->Close();
  return true;
}

// Each input character is looked at once, so an ampersand added by a replacement is not escaped
// again: a<b becomes a&lt;b. It serves element text and quoted attribute values alike.
std::string EscapeHTML(const std::string& aText) {
  std::string out;
  out.reserve(aText.size() + aText.size() / 8);
  for (char c : aText) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Ends the parse, picks the attachments, builds the fields, prepares the body text and opens the
// window, in that order. A failure on the way leaves windowOpened false, and the end of the
// function then deletes the files.
void DraftComplete(nsMIMESession* aStream) {
  MimeDraftData* data = static_cast<MimeDraftData*>(aStream->data_object);
  aStream->data_object = nullptr;
  if (!data) return;
  if (data->obj) {
    int status = data->obj->clazz->parse_eof(data->obj, false);
    // parse_end is told to abort when parse_eof failed. The object must be freed before the
    // options, which it points to.
    data->obj->clazz->parse_end(data->obj, status < 0);
    mime_free(data->obj);
    data->obj = nullptr;
  }
  // The last part has to be flushed and closed before ReadWhole opens its file.
  CloseCurrent(data);
  if (data->options) {
    const char* defaultCharset = data->options->default_charset;
    // The default charset fills in when the message named none, and wins over the message's own
    // when it is an override.
    if (defaultCharset && *defaultCharset && (data->mailCharset.empty() || data->options->override_charset))
      data->mailCharset = defaultCharset;
  }
  // Kept in a local because the options are deleted next, while the body's conversion still needs
  // to know.
  const bool overrideCharset = data->options && data->options->override_charset;
  delete data->options;
  data->options = nullptr;

  MimeDraftAttachedFile* body = data->messageBody.get();
  bool bodyAsAttachment = false;
  // A body such as image/png cannot be edited as text, so it joins the attachment list. An empty
  // type, bare "text", text/plain and text/html stay as the body.
  if (body && !body->type.empty() && !ContainsNoCase(body->type, "text/html") &&
      !ContainsNoCase(body->type, "text/plain") && strcasecmp(body->type.c_str(), "text"))
    bodyAsAttachment = true;

  std::vector<MimeDraftAttachedFile*> list;
  if (bodyAsAttachment) list.push_back(body);
  for (auto& a : data->attachments) list.push_back(a.get());
  // Each attachment needs a name to show. A vCard without one takes its description, a forwarded
  // message a fixed file name, and anything else the URL of its temporary file.
  for (MimeDraftAttachedFile* a : list) {
    if (!strcasecmp(a->type.c_str(), "text/x-vcard") && a->realName.empty()) a->realName = a->description;
    if (a->realName.empty())
      a->realName = ContainsNoCase(a->type, "message/rfc822") ? "ForwardedMessage.eml" : a->origUrl;
  }

  nsCOMPtr<nsIMsgComposeFields> fields;
  bool windowOpened = false;
  int32_t format = kMimeDraftFormatDefault;
  MimeHeaders* h = data->headers;
  auto get = [&](const char* aName, bool aAll) { return Take(MimeHeaders_get(h, aName, false, aAll)); };
  if (h) {
    std::string subject = get(HEADER_SUBJECT, false);
    std::string replyTo, to, cc, bcc, newsgroups, followupTo, messageId, references, priority, newsUrl;
    // A forward gets only a marked subject. The recipient fields stay empty, so the new message is
    // not addressed to the people who received the original.
    if (data->forwardInline) {
      if (!subject.empty()) subject = "[Fwd: " + subject + "]";
    } else {
      replyTo = get("Reply-To", false);
      to = get(HEADER_TO, true);
      cc = get(HEADER_CC, true);
      bcc = get("BCC", true);
      newsgroups = get("Newsgroups", true);
      followupTo = get("Followup-To", true);
      std::string host = get("X-Divovid-News-Host", false);
      if (host.empty()) host = get("NNTP-Posting-Host", false);
      messageId = get(HEADER_MESSAGE_ID, false);
      references = get("References", true);
      priority = get("X-Priority", false);
      if (!host.empty()) {
        if (const char* secure = strcasestr(host.c_str(), "secure")) {
          host.resize(size_t(secure - host.c_str()));
          newsUrl = "snews://" + host;
        } else {
          newsUrl = "news://" + host;
        }
      }
    }
    CreateComposeFields(replyTo, to, cc, bcc, newsgroups, followupTo, subject, references, priority, newsUrl,
                        data->mailCharset, getter_AddRefs(fields));
    // These options were saved with the user's own draft or template, so they are not restored for
    // a forward.
    if (fields && !data->forwardInline) {
      std::string info = get("X-Divovid-Draft-Info", false);
      if (!info.empty()) {
        auto param = [&](const char* aName) {
          return Take(MimeHeaders_get_parameter(info.c_str(), aName, nullptr, nullptr, nullptr));
        };
        fields->SetAttachVCard(param("vcard") == "1");
        fields->SetMessageId(messageId.c_str());
        std::string receipt = param("receipt");
        // Only an exact "0" turns the receipt off. "2" turns it on with type 1, while a missing or
        // non-numeric value turns it on with number 0, hence type -1.
        if (receipt == "0") {
          fields->SetReturnReceipt(PR_FALSE);
        } else {
          fields->SetReturnReceipt(PR_TRUE);
          int number = 0;
          // Fewer than ten digits keeps the value at 999999999 or below, within the range atoi can
          // return.
          if (!receipt.empty() && receipt.size() < 10 &&
              receipt.find_first_not_of("0123456789") == std::string::npos)
            number = atoi(receipt.c_str());
          fields->SetReceiptHeaderType(number - 1);
        }
        fields->SetDSN(param("DSN") == "1");
        fields->SetUuEncodeAttachments(param("uuencode") == "1");
      }
    }
    std::string identityKey = get("X-Identity-Key", false);
    if (!identityKey.empty()) {
      nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
      nsCOMPtr<nsIMsgIdentity> found;
      if (am) am->GetIdentity(nsCString(identityKey.c_str()), getter_AddRefs(found));
      // An identity named by the message replaces the one the converter supplied; an unknown key
      // leaves that one in place.
      if (found) data->identity = found;
    }

    bool readFailed = false;
    std::string text;
    if (body) {
      // The format follows the body's type, and an empty type counts as plain text. Other types
      // keep the default.
      if (ContainsNoCase(body->type, "text/html"))
        format = kMimeDraftFormatHTML;
      else if (ContainsNoCase(body->type, "text/plain") || !strcasecmp(body->type.c_str(), "text") ||
               body->type.empty())
        format = kMimeDraftFormatPlain;
      if (!bodyAsAttachment) {
        std::string bytes;
        if (!ReadWhole(body->tmpFile, bytes)) {
          // An unreadable body stops the window from opening at all, rather than showing an empty
          // draft that could be saved over the original.
          readFailed = true;
        } else {
          std::string charset = Take(MimeHeaders_get_parameter(body->type.c_str(), "charset", nullptr, nullptr, nullptr));
          // The body's own charset comes first, unless an override is set or it names none; then
          // the message's charset is used.
          if (overrideCharset || charset.empty()) charset = data->mailCharset;
          text = std::move(bytes);
          if (!charset.empty()) {
            nsString wide;
            // On success the text becomes UTF-8, which SetBody expects below. If the conversion
            // fails, the raw bytes are kept.
            if (NS_SUCCEEDED(ConvertToUnicode(charset.c_str(), nsCString(text.data(), text.size()), wide)))
              text = NS_ConvertUTF16toUTF8(wide).get();
          }
        }
      }
    }
    if (!readFailed && fields) {
      if (data->forwardInline && body) {
        PRBool html = PR_FALSE;
        if (data->identity) data->identity->GetComposeHtml(&html);
        if (html) {
          // Plain text is escaped and put in a PRE element, which keeps its line breaks and stops
          // its characters from acting as markup. This comes before the header block, whose own
          // tags must not be escaped.
          if (format == kMimeDraftFormatPlain) text = "<PRE>" + EscapeHTML(text) + "</PRE>";
          format = kMimeDraftFormatHTML;
        }
        InsertForwardedHeaders(&text, h, format, data->mailCharset.c_str());
      }
      if (body) fields->SetBody(NS_ConvertUTF8toUTF16(nsCString(text.data(), text.size())));
      int32_t type;
      std::string source;
      // The message's own URI names the draft, so that saving or sending
      // it again replaces it; the URL stands in for a file opened alone.
      const std::string& draftId = data->originalMsgURI.empty() ? data->urlName : data->originalMsgURI;
      // The template case is tested first, so it wins even when forwardInline is set.
      if (data->outputType == nsMimeOutput_nsMimeMessageEditorTemplate) {
        fields->SetDraftId(draftId.c_str());
        type = nsIMsgCompType::Template;
        if (body) source = data->originalMsgURI;
      } else if (data->forwardInline) {
        type = nsIMsgCompType::ForwardInline;
        // A forward sets no draft id, because the original message must not be replaced when the
        // new one is saved.
        source = data->originalMsgURI;
      } else {
        fields->SetDraftId(draftId.c_str());
        type = nsIMsgCompType::Draft;
        if (body) source = data->originalMsgURI;
      }
      // Without a body, or with one moved to the attachments, there is no text to set the format,
      // so it goes back to the default.
      if (!body) format = kMimeDraftFormatDefault;
      if (bodyAsAttachment) format = kMimeDraftFormatDefault;
      windowOpened = NS_SUCCEEDED(OpenComposeWindow(fields, list, type, format, data->identity, source));
    }
  } else if (NS_SUCCEEDED(CreateComposeFields("", "", "", "", "", "", "", "", "", "", data->mailCharset,
                                              getter_AddRefs(fields)))) {
    // With no headers reported, the window opens as a new message that carries only the
    // attachments and no identity.
    windowOpened =
        NS_SUCCEEDED(OpenComposeWindow(fields, list, nsIMsgCompType::New, kMimeDraftFormatDefault, nullptr, ""));
  }
  // The body is in the fields now; the window owns the attachments' files
  // only when it opened.
  if (body && !(windowOpened && bodyAsAttachment)) RemoveFile(body->tmpFile);
  // The body's file may already be gone at this point; the second removal is simply ignored.
  if (!windowOpened) RemoveAllFiles(data);
  // Passes false because the files that remain now belong to the compose window.
  FreeDraftData(data, false);
}

}  // namespace

bool MimeIsDraftStream(const nsMIMESession* aStream) { return aStream && aStream->name == kDraftStreamName; }

// Builds the parser and its shared state and wraps them in a stream, or returns null. Nothing
// stays allocated on failure: early returns rely on the unique_ptr owners, later ones on
// FreeDraftData.
nsMIMESession* mime_bridge_create_draft_stream(nsIMimeStreamConverter* aConverter, const char* aURI,
                                               nsMimeOutputType aType) {
  if (!aURI) return nullptr;
  std::unique_ptr<MimeDraftData> data(new (std::nothrow) MimeDraftData());
  if (!data) return nullptr;
  nsCOMPtr<nsIMsgMessageService> service;
  // When a message service knows the URI, its URL names the message, and failing to get that URL
  // is an error. Otherwise the URI is used as it stands.
  if (NS_SUCCEEDED(GetMessageServiceFromURI(nsCString(aURI), getter_AddRefs(service))) && service) {
    nsCOMPtr<nsIURI> url;
    nsCString spec;
    if (NS_FAILED(service->GetUrlForUri(aURI, getter_AddRefs(url), nullptr)) || !url ||
        NS_FAILED(url->GetSpec(spec)))
      return nullptr;
    data->urlName = spec.get();
  } else {
    // A file or a message URL given directly.
    data->urlName = aURI;
  }
  static const char kDisplay[] = "&type=application/x-message-display";
  size_t at = data->urlName.find(kDisplay);
  // Removes only the display request and keeps what follows it:
  // "a?number=5&type=application/x-message-display&x=1" becomes "a?number=5&x=1".
  if (at != std::string::npos) data->urlName.erase(at, sizeof kDisplay - 1);

  if (aConverter) {
    PRBool forward = PR_FALSE;
    aConverter->GetForwardInline(&forward);
    data->forwardInline = forward;
    nsCOMPtr<nsISupports> identity;
    aConverter->GetIdentity(getter_AddRefs(identity));
    data->identity = do_QueryInterface(identity);
    char* original = nullptr;
    aConverter->GetOriginalMsgURI(&original);
    data->originalMsgURI = original ? original : "";
    NS_Free(original);
  }
  data->outputType = aType;

  std::unique_ptr<MimeDisplayOptions> opt(new (std::nothrow) MimeDisplayOptions());
  if (!opt) return nullptr;
  opt->format_out = aType;
  opt->decompose_file_p = true;
  // The hooks keep this raw pointer. It stays valid because the data lives on the heap and later
  // only its ownership moves.
  opt->stream_closure = data.get();
  opt->html_closure = data.get();
  opt->decompose_headers_info_fn = DraftHeadersInfo;
  opt->decompose_file_init_fn = DraftFileInit;
  opt->decompose_file_output_fn = DraftFileOutput;
  opt->decompose_file_close_fn = DraftFileClose;
  opt->m_prefBranch = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!opt->m_prefBranch) return nullptr;
  opt->decrypt_p = true;
  // From here on the data holds raw pointers, so failures must go through FreeDraftData; letting
  // the unique_ptr delete it would leak the options and the object.
  data->options = opt.release();
  // Points into urlName's own storage, so urlName must not change while the options are in use.
  data->options->url = data->urlName.c_str();

  MimeObject* obj = mime_new(&mimeMessageClass.container.object, nullptr, "message/rfc822");
  if (!obj) {
    FreeDraftData(data.release(), true);
    return nullptr;
  }
  // Set before parse_begin, so that the hooks and flags are in place from the first step of the
  // parse.
  obj->options = data->options;
  data->obj = obj;
  if (obj->clazz->parse_begin(obj) < 0) {
    FreeDraftData(data.release(), true);
    return nullptr;
  }
  // calloc leaves the slots not set below as null.
  nsMIMESession* stream = static_cast<nsMIMESession*>(calloc(1, sizeof(nsMIMESession)));
  if (!stream) {
    FreeDraftData(data.release(), true);
    return nullptr;
  }
  stream->name = kDraftStreamName;
  stream->put_block = DraftWrite;
  stream->complete = DraftComplete;
  stream->abort = DraftAbort;
  stream->data_object = data.release();
  return stream;
}

nsMIMESession* mime_bridge_create_stream(nsIMimeEmitter* aEmitter, nsMimeStreamConverter* aConverter,
                                         const char* aURI, nsMimeOutputType aType, uint32_t aWhattodo,
                                         nsIChannel* aChannel) {
  // Both the draft and the template output open a compose window; all other types are displayed.
  if (aType == nsMimeOutput_nsMimeMessageDraftOrTemplate || aType == nsMimeOutput_nsMimeMessageEditorTemplate)
    return mime_bridge_create_draft_stream(static_cast<nsIMimeStreamConverter*>(aConverter), aURI, aType);
  return mime_bridge_create_display_stream(aEmitter, aConverter, aURI, aType, aWhattodo, aChannel);
}

// ---- the forwarded header block

namespace {

std::string NamedText(int32_t aId) {
  std::string text = Take(MimeGetStringByID(aId));
  return text == "???" ? std::string() : text;
}

// The client's own bookkeeping lines, never shown to the recipient.
bool PrivateHeader(const std::string& aName) {
  // The length 10 compares just the prefix, so every header that begins with it is private,
  // whatever follows.
  return !strncasecmp(aName.c_str(), "X-Divovid-", 10) || !strcasecmp(aName.c_str(), "X-Account-Key") ||
         !strcasecmp(aName.c_str(), "X-UIDL") || !strcasecmp(aName.c_str(), "X-Identity-Key");
}

// Collects the header block as table rows for HTML or as lines for plain text. The caller writes
// the opening into mOut before the first Add and the closing after the last.
class HeaderBlockWriter {
 public:
  HeaderBlockWriter(bool aHTML, const char* aCharset) : mHTML(aHTML), mCharset(aCharset ? aCharset : "") {}
  void Add(const std::string& aLabel, std::string aValue, bool aAddress) {
    if (aAddress) {
      std::string unquoted = UnquotePhraseOrAddress(aValue, false);
      // An empty result from the unquoting keeps the original value, so an address is not lost.
      if (!unquoted.empty()) aValue = unquoted;
    }
    nsCString decoded;
    if (DecodeRfc2047Header(aValue.c_str(), mCharset.c_str(), false, true, decoded)) aValue = decoded.get();
    if (mHTML) {
      // Label and value both come through EscapeHTML, since the value is the sender's text and the
      // label may be a header name from the message.
      mOut += "<TR><TH VALIGN=BASELINE ALIGN=RIGHT NOWRAP>" + EscapeHTML(aLabel) + ": </TH><TD>" +
              EscapeHTML(aValue) + "</TD></TR>";
    } else {
      // The line break comes first, so each row starts below the title or the previous row.
      mOut += "\n" + aLabel + ": " + aValue;
    }
  }
  std::string mOut;

 private:
  bool mHTML;
  std::string mCharset;
};

}  // namespace

// Rewrites *aBody as a title, the original message's headers and then the old body. aComposeFormat
// must describe the body as it is now, because it decides between a table and plain lines.
void InsertForwardedHeaders(std::string* aBody, MimeHeaders* aHeaders, int32_t aComposeFormat,
                            const char* aMailCharset) {
  if (!aBody || !aHeaders) return;
  // Indexes the block when it is still collecting.
  free(MimeHeaders_get(aHeaders, HEADER_SUBJECT, false, false));
  int32_t show = 0;
  if (nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID)) {
    // An unset preference counts as 0, the short list. 2 shows every header that is not held back,
    // and any other value the longer fixed list.
    if (NS_FAILED(prefs->GetIntPref("mail.show_headers", &show))) show = 0;
  }
  const bool html = aComposeFormat == kMimeDraftFormatHTML;
  std::string rest = *aBody;
  if (html) {
    // Everything up to and including the first <HTML> tag is dropped, because the block opens its
    // own: "x<HTML><BODY>hi" leaves "<BODY>hi". Without that exact tag the whole body is kept.
    if (const char* tag = strcasestr(aBody->c_str(), "<HTML>")) rest = std::string(tag + 6);
  }
  HeaderBlockWriter w(html, aMailCharset);
  if (html) {
    w.mOut = "<HTML><BODY><BR><BR>" + NamedText(1041) +
             "<TABLE CELLPADDING=0 CELLSPACING=0 BORDER=0 class=\"divo-email-headers-table\">";
  } else {
    w.mOut = "\n\n" + NamedText(1041);
  }
  auto value = [&](const char* aName) {
    // For these three only the first occurrence is taken; for other names all occurrences are
    // asked for, so repeated To lines are not lost.
    bool first = !strcasecmp(aName, "Subject") || !strcasecmp(aName, "Resent-Comments") ||
                 !strcasecmp(aName, "Organization");
    return Take(MimeHeaders_get(aHeaders, aName, false, !first));
  };
  struct Row {
    const char* name;
    const char* alt;
    int32_t label;
    bool address;
  };
  // Headers without a value get no row. The alternative name is tried only when the first is
  // empty, so a message with just a Sender shows it under the From label.
  auto rows = [&](const std::vector<Row>& aRows) {
    for (const Row& r : aRows) {
      std::string v = value(r.name);
      if (v.empty() && r.alt) v = value(r.alt);
      if (!v.empty()) w.Add(NamedText(r.label), v, r.address);
    }
  };
  if (show == 0) {
    rows({{"From", "Sender", 1009, true},
          {"Subject", nullptr, 1000, false},
          {"Resent-From", "Resent-Sender", 1004, true},
          {"To", nullptr, 1012, true},
          {"CC", nullptr, 1013, true},
          {"Newsgroups", nullptr, 1014, false}});
  } else if (show == 2) {
    // Names whose values are addresses and need unquoting; the fixed lists carry this as a flag in
    // each row.
    static const char* const kAddress[] = {"resent-from", "from", "resent-to", "to", "resent-cc", "cc", "reply-to"};
    for (int32_t i = 0; i < aHeaders->heads_size; ++i) {
      const char* head = aHeaders->heads[i];
      // A header runs to the start of the next one, or for the last to the end of the collected
      // text, so continuation lines belong to its value.
      const char* end = i + 1 < aHeaders->heads_size ? aHeaders->heads[i + 1]
                                                     : aHeaders->all_headers + aHeaders->all_headers_fp;
      std::string name, v;
      // A mailbox envelope line can only come first and has no colon after its name, so its value
      // starts right after the five characters.
      if (i == 0 && end - head >= 5 && !strncmp(head, "From ", 5)) {
        name = "From";
        // A negative length marks an entry that has no usable name.
        v.assign(head + 5, end);
      } else if (aHeaders->name_lengths[i] < 0) {
        continue;
      } else {
        name.assign(head, size_t(aHeaders->name_lengths[i]));
        const char* colon = static_cast<const char*>(memchr(head, ':', size_t(end - head)));
        if (!colon) continue;
        // The first colon ends the name, so later colons, as in a time, stay in the value.
        v.assign(colon + 1, end);
      }
      size_t b = v.find_first_not_of(" \t\r\n");
      size_t e = v.find_last_not_of(" \t\r\n");
      // For "Subject:  Hi" with a line end, v is two blanks, "Hi" and the break; b = 2 and e = 3,
      // so two characters are kept. A blank value becomes empty but still gets a row.
      v = b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
      // Blind copy recipients must not be revealed to whoever receives the forward. The fixed
      // lists do not name that header at all.
      if (!strcasecmp(name.c_str(), "bcc") || PrivateHeader(name)) continue;
      bool address = false;
      for (const char* a : kAddress) address = address || !strcasecmp(name.c_str(), a);
      w.Add(name, v, address);
    }
  } else {
    rows({{"Subject", nullptr, 1000, false},
          {"Resent-Comments", nullptr, 1001, false},
          {"Resent-Date", nullptr, 1002, false},
          {"Resent-From", "Resent-Sender", 1004, true},
          {"Resent-To", nullptr, 1005, true},
          {"Resent-CC", nullptr, 1006, true},
          {"Date", nullptr, 1007, false},
          {"From", "Sender", 1009, true},
          {"Reply-To", nullptr, 1010, true},
          {"Organization", nullptr, 1011, false},
          {"To", nullptr, 1012, true},
          {"CC", nullptr, 1013, true},
          {"Newsgroups", nullptr, 1014, false},
          {"Followup-To", nullptr, 1015, false},
          {"References", nullptr, 1016, false}});
  }
  if (html)
    w.mOut += "</TABLE>\n<BR><BR>" + rest;
  else
    w.mOut += "\n\n" + rest;
  *aBody = std::move(w.mOut);
}
