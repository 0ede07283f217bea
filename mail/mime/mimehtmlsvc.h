// Display services for HTML: sanitizing and HTML-to-text through the
// platform parser and sinks, the safe page every HTML display mode is
// written through, the remote-content decision and its report to the
// header sink, and the mail font size.
#pragma once
#include <cstdint>
#include <string>

#include "mimeobj.h"
#include "nsStringAPI.h"

class nsIMsgHeaderSink;

// The parser by class id, the sanitizer sink with the allowed-tags list,
// one final fragment-mode call. *aRemoteDropped (may be null) gets the
// sanitizer's count of remote URLs it dropped; aJudge (may be null) keeps
// the remote URLs it allows.
class mozIRemoteLoadJudge;
nsresult HTMLSanitize(const nsString& aInput, nsString& aOutput, uint32_t aFlags, const nsAString& aAllowedTags,
                      uint32_t* aRemoteDropped = nullptr, mozIRemoteLoadJudge* aJudge = nullptr);
// The same with the plain-text sink and a wrap column.
nsresult HTML2Plaintext(const nsString& aInput, nsString& aOutput, uint32_t aFlags, uint32_t aWrapCol);

// Whether the message may load remote images, backgrounds and style:
// "mailnews.message_display.disable_remote_image" false, or the message
// header's "remoteContentPolicy" 2.
bool MimeRemoteContentAllowed(MimeDisplayOptions* opt);
// Tells the message's header sink, once per display, that remote content
// was not loaded.
void MimeReportRemoteContent(MimeDisplayOptions* opt);

// The header sink of the display, or null: the object the channel's mail
// URL holds, else its message window's sink. Tests replace the lookup.
using MimeHeaderSinkLookup = nsIMsgHeaderSink* (*)(MimeDisplayOptions* opt);  // adds a reference
nsIMsgHeaderSink* MimeGetHeaderSink(MimeDisplayOptions* opt);
void MimeSetHeaderSinkLookup(MimeHeaderSinkLookup lookup);

// Sanitizes HTML for display with the allowed list of the named string
// preference (empty when absent): remote loads dropped unless allowed,
// the message's own part URLs kept, the drop reported. aHtml is UTF-8 or,
// failing that, Latin-1; aOutput is UTF-8. Returns 0 or -1.
int MimeMakeSafeHtml(MimeObject* obj, const char* aHtml, int32_t aLength, const char* aAllowedTagsPref,
                     std::string& aOutput);
// The same for UTF-16 input, which it empties.
int MimeMakeSafeHtml(MimeObject* obj, nsString& aInput, const char* aAllowedTagsPref, std::string& aOutput);
// The display list: what HTML shown as it is keeps.
constexpr const char* kMimeDisplayAllowedTagsPref = "mailnews.display.html_display.allowed_tags";
// For HTML a content-type converter writes: the same safe page.
int MimeSanitizeConverterHtml(MimeObject* obj, const char* aHtml, int32_t aLength, std::string& aOutput);

// UTF-8 bytes widened to UTF-16; when they are not UTF-8, byte by byte
// as Latin-1.
void MimeWidenHtml(const char* aBytes, int32_t aLength, nsString& aOut);

// The mail font size for the object's charset: pixel size, percentage of
// the default size and the language group.
nsresult GetMailNewsFont(MimeObject* obj, bool aFixedWidthFont, int32_t* aFontPixelSize,
                         int32_t* aFontSizePercentage, nsACString& aFontLang);
