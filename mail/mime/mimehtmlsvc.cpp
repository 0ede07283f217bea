/*
 * Turns message HTML into sanitized UTF-8 or into plain text, decides whether remote content may
 * load, and works out the mail font size. On the main path the bytes are widened to UTF-16, parsed
 * into a sanitizing sink whose flags follow from the remote-content decision, and narrowed to
 * UTF-8 again. With remote loads off, a judge object asks the content policies about single URLs,
 * and a non-zero count of dropped ones leads to one report to the header sink. The display options
 * tie the steps together: they carry the preferences, the stream data that leads to the message,
 * and the flag that the report was made.
 */
#include "mimehtmlsvc.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "mimebridge.h"
#include "mimei.h"
#include "mimeopts.h"
#include "mimetext.h"
#include "mimewords.h"
#include "nsAscii.h"
#include "mozISanitizingHTMLSerializer.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIAtom.h"
#include "nsICharsetConverterManager.h"
#include "nsIChannel.h"
#include "nsIHTMLToTextSink.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgHeaderSink.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgWindow.h"
#include "nsIParser.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIURI.h"
#include "nsIIOService.h"
#include "nsContentPolicyUtils.h"
#include "nsContentPolicyHooks.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

// The sink must be initialized with its output string before this runs, since the parse drives it.
// PR_TRUE marks the input as the last chunk, so aInput has to be the whole text.
static nsresult RunParser(nsISupports* aSink, const nsString& aInput) {
  static const nsCID kParserCID = NS_PARSER_CID;
  nsCOMPtr<nsIParser> parser = do_CreateInstance(kParserCID);
  nsCOMPtr<nsIContentSink> sink = do_QueryInterface(aSink);
  if (!parser || !sink) return NS_ERROR_FAILURE;
  parser->SetContentSink(sink);
  return parser->Parse(aInput, nullptr, nsCString("text/html"), PR_TRUE, eDTDMode_fragment);
}

nsresult HTMLSanitize(const nsString& aInput, nsString& aOutput, uint32_t aFlags, const nsAString& aAllowedTags,
                      uint32_t* aRemoteDropped, mozIRemoteLoadJudge* aJudge) {
  // Zeroed before the first early return, so a caller that ignores the error still reads a count
  // of 0.
  if (aRemoteDropped) *aRemoteDropped = 0;
  nsCOMPtr<mozISanitizingHTMLSerializer> sink = do_CreateInstance(MOZ_SANITIZINGHTMLSERIALIZER_CONTRACTID);
  if (!sink) return NS_ERROR_FAILURE;
  nsresult rv = sink->Initialize(&aOutput, aFlags, aAllowedTags);
  if (NS_FAILED(rv)) return rv;
  sink->SetRemoteLoadJudge(aJudge);
  rv = RunParser(sink, aInput);
  // The judge belongs to the caller and may live on its stack, while the sink is reference
  // counted. The sink is made to forget it as soon as the parse ends, on failure too.
  sink->SetRemoteLoadJudge(nullptr);
  if (aRemoteDropped) sink->GetRemoteLoadsDropped(aRemoteDropped);
  return rv;
}

nsresult HTML2Plaintext(const nsString& aInput, nsString& aOutput, uint32_t aFlags, uint32_t aWrapCol) {
  nsCOMPtr<nsIHTMLToTextSink> sink = do_CreateInstance(NS_PLAINTEXTSINK_CONTRACTID);
  if (!sink) return NS_ERROR_FAILURE;
  nsresult rv = sink->Initialize(&aOutput, aFlags, aWrapCol);
  if (NS_FAILED(rv)) return rv;
  return RunParser(sink, aInput);
}

// ---- the message behind the display

static nsCOMPtr<nsIMsgMailNewsUrl> MailUrl(MimeDisplayOptions* opt) {
  // Each missing link (options, stream data, channel) gives null, and so does a channel whose URI
  // is not a mail URL, because the query then fails.
  nsCOMPtr<nsIMsgMailNewsUrl> url;
  if (!opt || !opt->stream_closure) return url;
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(opt->stream_closure);
  if (!msd->channel) return url;
  nsCOMPtr<nsIURI> uri;
  msd->channel->GetURI(getter_AddRefs(uri));
  url = do_QueryInterface(uri);
  return url;
}

static nsIMsgHeaderSink* DefaultHeaderSinkLookup(MimeDisplayOptions* opt) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = MailUrl(opt);
  return MimeHeaderSinkForUrl(url);
}

static MimeHeaderSinkLookup sHeaderSinkLookup = DefaultHeaderSinkLookup;

void MimeSetHeaderSinkLookup(MimeHeaderSinkLookup lookup) {
  // Null puts the default lookup back, so the pointer called by MimeGetHeaderSink is never null.
  sHeaderSinkLookup = lookup ? lookup : DefaultHeaderSinkLookup;
}

nsIMsgHeaderSink* MimeGetHeaderSink(MimeDisplayOptions* opt) { return sHeaderSinkLookup(opt); }

// The summary header of the message shown, when the display's URLs name
// a message the folders know.
static nsCOMPtr<nsIMsgDBHdr> MessageHeader(MimeDisplayOptions* opt) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  if (!opt || !opt->stream_closure) return hdr;
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(opt->stream_closure);
  // The original URL is tried first. A URI without "-message:" is skipped without a lookup, and a
  // lookup that succeeds but yields no header moves on to the next one.
  for (const char* uri : {msd->orig_url_name, msd->url_name}) {
    if (!uri || !strstr(uri, "-message:")) continue;
    if (NS_SUCCEEDED(GetMsgDBHdrFromURI(uri, getter_AddRefs(hdr))) && hdr) break;
  }
  return hdr;
}

bool MimeRemoteContentAllowed(MimeDisplayOptions* opt) {
  if (!opt) return false;
  // Nothing remote beside decrypted text: a request could carry it away.
  if (opt->state && opt->state->decrypted_p) return false;
  // Starts as disabled and is set back to disabled when the read fails, so without a readable
  // preference remote content stays off.
  PRBool disabled = true;
  if (opt->m_prefBranch &&
      NS_FAILED(opt->m_prefBranch->GetBoolPref("mailnews.message_display.disable_remote_image", &disabled)))
    disabled = true;
  if (!disabled) return true;
  // With the global preference off, a single message can still be allowed by its own stored
  // property. A message without a summary header is refused.
  nsCOMPtr<nsIMsgDBHdr> hdr = MessageHeader(opt);
  uint32_t policy = 0;
  return hdr && NS_SUCCEEDED(hdr->GetUint32Property("remoteContentPolicy", &policy)) && policy == 2;
}

nsContentPolicyHooks& ContentPolicyHooks() {
  static nsContentPolicyHooks hooks;
  return hooks;
}

namespace {

// A remote URL the content policies allow for the message shown (a
// trusted sender or domain) stays when remote content is off.
class PolicyJudge final : public mozIRemoteLoadJudge {
 public:
  explicit PolicyJudge(MimeDisplayOptions* opt) : mOpt(opt) {}
  bool AllowRemoteLoad(const nsAString& aURL) override {
    // The decrypted check is needed here as well: for decrypted text MimeRemoteContentAllowed says
    // no, which is just when the judge is installed, and a policy could then let a URL through.
    if (!mOpt || (mOpt->state && mOpt->state->decrypted_p)) return false;
    nsCOMPtr<nsIURI> requesting = do_QueryInterface(MailUrl(mOpt));
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    nsCOMPtr<nsIURI> content;
    // The URL is parsed without a base, so one that does not stand on its own is refused.
    if (!requesting || !io ||
        NS_FAILED(io->NewURI(NS_ConvertUTF16toUTF8(aURL), nullptr, nullptr, getter_AddRefs(content))) || !content)
      return false;
    // Starts as a rejection. The load is accepted only when the policy call succeeds and its
    // decision is to accept.
    int16_t decision = nsIContentPolicy::REJECT_OTHER;
    bool accepted = NS_SUCCEEDED(NS_CheckContentLoadPolicy(nsIContentPolicy::TYPE_IMAGE, content, requesting,
                                                           nullptr, EmptyCString(), nullptr, &decision)) &&
                    NS_CP_ACCEPTED(decision);
    if (ContentPolicyHooks().onDisplayDecision)
      ContentPolicyHooks().onDisplayDecision(NS_ConvertUTF16toUTF8(aURL).get(), accepted);
    return accepted;
  }

 private:
  // Not owned. The judge is a local of MimeMakeSafeHtml and lives for one sanitizing run.
  MimeDisplayOptions* mOpt;
};

}  // namespace

void MimeReportRemoteContent(MimeDisplayOptions* opt) {
  if (!opt || opt->remote_content_reported) return;
  // Set before the sink is looked up, so a display without a sink is not tried again either.
  opt->remote_content_reported = true;
  // The lookup returns a pointer that already carries a reference; dont_AddRef takes that one over
  // instead of adding a second, which would leak.
  nsCOMPtr<nsIMsgHeaderSink> sink = dont_AddRef(MimeGetHeaderSink(opt));
  if (!sink) return;
  nsCOMPtr<nsIMsgDBHdr> hdr = MessageHeader(opt);
  sink->OnMsgHasRemoteContent(hdr);
}

// ---- the safe page

static bool IsUtf8(const char* s, int32_t n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  for (int32_t i = 0; i < n;) {
    unsigned char c = p[i];
    // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
    // byte such as 0x80 gets 0 and fails.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || i + len > n) return false;
    for (int k = 1; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    // Leads 0xC0 and 0xC1 could only spell ASCII in two bytes (C1 81 would be "A"), which UTF-8
    // forbids.
    if (len == 2 && c < 0xC2) return false;
    i += len;
  }
  return true;
}

void MimeWidenHtml(const char* aBytes, int32_t aLength, nsString& aOut) {
  if (aLength <= 0) return;
  const size_t length = static_cast<size_t>(aLength);
  // Most lines are ASCII, which the UTF-8 decoder widens many bytes a
  // step; past the ASCII start only a UTF-8 line is decoded.
  const size_t ascii = AsciiPrefix(aBytes, length);
  // The cut cannot split a character, since everything before it is ASCII. One bad byte makes the
  // whole input Latin-1, not just that byte.
  if (ascii == length || IsUtf8(aBytes + ascii, aLength - static_cast<int32_t>(ascii))) {
    AppendUTF8toUTF16(aBytes, length, aOut);
    return;
  }
  // Anything else is read as Latin-1.
  size_t at = aOut.size();
  aOut.resize(at + length);
  char16_t* out = aOut.data() + at;
  // The cast keeps 0xE9 as U+00E9; a signed char would be sign-extended to 0xFFE9.
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(aBytes[i]);
}

int MimeMakeSafeHtml(MimeObject* obj, const char* aHtml, int32_t aLength, const char* aAllowedTagsPref,
                     std::string& aOutput) {
  nsString input;
  MimeWidenHtml(aHtml, aLength, input);
  return MimeMakeSafeHtml(obj, input, aAllowedTagsPref, aOutput);
}

int MimeMakeSafeHtml(MimeObject* obj, nsString& aInput, const char* aAllowedTagsPref, std::string& aOutput) {
  MimeDisplayOptions* opt = obj ? obj->options : nullptr;
  nsString allowed;
  if (opt && opt->m_prefBranch && aAllowedTagsPref) {
    char* list = nullptr;
    if (NS_SUCCEEDED(opt->m_prefBranch->GetCharPref(aAllowedTagsPref, &list)) && list) {
      allowed.AssignASCII(list);
      // GetCharPref hands over an allocated string, so it is freed here once copied.
      free(list);
    }
  }
  nsString output;
  bool remoteAllowed = MimeRemoteContentAllowed(opt);
  uint32_t flags = mozISanitizingHTMLSerializer::AllowMessagePartURLs;
  if (!remoteAllowed) flags |= mozISanitizingHTMLSerializer::DropRemoteLoads;
  uint32_t dropped = 0;
  PolicyJudge judge(opt);
  // The judge is passed only when remote loads are being dropped; with them allowed there is
  // nothing for it to decide.
  nsresult rv = HTMLSanitize(aInput, output, flags, allowed, &dropped, remoteAllowed ? nullptr : &judge);
  nsString().swap(aInput);  // the page is large at times: its source goes first
  // On failure aOutput is left as it was, but aInput is already empty, so the caller cannot retry
  // with it.
  if (NS_FAILED(rv)) return MIME_ERROR;
  if (dropped) MimeReportRemoteContent(opt);
  nsCString utf8;
  CopyUTF16toUTF8(output, utf8);
  nsString().swap(output);
  aOutput = std::move(static_cast<std::string&>(utf8));
  return 0;
}

int MimeSanitizeConverterHtml(MimeObject* obj, const char* aHtml, int32_t aLength, std::string& aOutput) {
  return MimeMakeSafeHtml(obj, aHtml, aLength, kMimeDisplayAllowedTagsPref, aOutput);
}

// ---- the mail font size

nsresult GetMailNewsFont(MimeObject* obj, bool aFixedWidthFont, int32_t* aFontPixelSize,
                         int32_t* aFontSizePercentage, nsACString& aFontLang) {
  MimeDisplayOptions* opt = obj ? obj->options : nullptr;
  if (!opt || !opt->m_prefBranch) return NS_ERROR_FAILURE;
  MimeInlineText* text = mime_typep(obj, &mimeInlineTextClass.leaf.object) ? reinterpret_cast<MimeInlineText*>(obj)
                                                                            : nullptr;
  // The charset may not have been worked out yet, so the object's own class is asked to do it
  // first. Objects that are not text, or have no charset, count as us-ascii.
  if (text && !text->charsetInitialized) {
    MimeInlineTextClass* tclass = reinterpret_cast<MimeInlineTextClass*>(obj->clazz);
    if (tclass->initialize_charset) tclass->initialize_charset(obj);
  }
  std::string charset = text && text->charset && *text->charset ? text->charset : "us-ascii";
  for (char& c : charset) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  nsCOMPtr<nsICharsetConverterManager> ccm = do_GetService(NS_CHARSETCONVERTERMANAGER_CONTRACTID);
  if (!ccm) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIAtom> langGroup;
  nsresult rv = ccm->GetCharsetLangGroup(charset.c_str(), getter_AddRefs(langGroup));
  if (NS_FAILED(rv) || !langGroup) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsAutoCString lang;
  langGroup->ToUTF8String(lang);
  aFontLang.Assign(lang);
  // The preference name joins the font kind and the language group, for example
  // "font.size.fixed.x-western".
  std::string pref = std::string(aFixedWidthFont ? "font.size.fixed." : "font.size.variable.") + lang.get();
  int32_t size = 0, defaultSize = 0;
  rv = opt->m_prefBranch->GetIntPref(pref.c_str(), &size);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIPrefBranch> defaults;
  if (prefs) prefs->GetDefaultBranch(nullptr, getter_AddRefs(defaults));
  // Without a default size the percentage is 0 instead of a division by zero. A size of 12 with a
  // default of 16 gives 75; fractions are cut, so 13 of 16 gives 81.
  if (!defaults || NS_FAILED(defaults->GetIntPref(pref.c_str(), &defaultSize))) defaultSize = 0;
  *aFontPixelSize = size;
  *aFontSizePercentage = defaultSize ? static_cast<int32_t>(size * 100.0 / defaultSize) : 0;
  return NS_OK;
}
