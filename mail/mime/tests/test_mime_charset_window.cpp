// The charset a message is read in: the folder's charset and the user's
// override from the mail URL, what the message window is told, and the
// channel's charset once the message names its own.
#include <gtest/gtest.h>

#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMimeEmitters.h"
#include "test_mime_sink_support.h"

namespace {

// Latin-2 0xB1 is U+0105; Latin-1 and windows-1252 read it as U+00B1.
const char kUndeclared[] = "From: a@example.com\nSubject: cs\n\nbyte \xB1 here\n";
const char kDeclared[] =
    "From: a@example.com\nSubject: cs\nMIME-Version: 1.0\nContent-Type: text/plain; charset=ISO-8859-1\n\n"
    "byte \xB1 here\n";

struct CharsetCase {
  const char* name;
  const char* message;
  const char* folderCharset;
  const char* charsetOverRide;
  bool folderOverride;
  const char* windowCharset;  // what the window is told; "" when not told
  bool windowOverride;
  const char* shown;          // the byte as it reaches the page
};

TEST(MimeCharsetWindow, FolderAndOverride) {
  const CharsetCase cases[] = {
      {"folder charset for a message without one", kUndeclared, "ISO-8859-2", "", false, "ISO-8859-2", false,
       "byte \xC4\x85 here"},
      {"the message's own charset wins over the folder's", kDeclared, "ISO-8859-2", "", false, "ISO-8859-2", false,
       "byte \xC2\xB1 here"},
      {"folder override wins over the message", kDeclared, "ISO-8859-2", "", true, "ISO-8859-2", true,
       "byte \xC4\x85 here"},
      {"user override wins over the message", kDeclared, "", "ISO-8859-2", false, "", false, "byte \xC4\x85 here"},
      {"user override wins over the folder", kUndeclared, "windows-1252", "ISO-8859-2", false, "", false,
       "byte \xC4\x85 here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MailDisplaySetup setup;
    setup.folderCharset = c.folderCharset;
    setup.charsetOverRide = c.charsetOverRide;
    setup.folderOverride = c.folderOverride;
    MailDisplay d = DisplayThroughMailUrl(c.message, setup);
    EXPECT_EQ(NS_OK, d.status);
    EXPECT_EQ(c.windowCharset, d.windowCharset);
    EXPECT_EQ(*c.windowCharset ? 1 : 0, d.windowCharsetCalls);
    EXPECT_EQ(c.windowOverride, d.windowOverride);
    EXPECT_NE(std::string::npos, d.page.find(c.shown)) << d.page;
  }
}

TEST(MimeCharsetWindow, ForcedOverridePreference) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  prefs->SetBoolPref("mailnews.force_charset_override", true);
  MailDisplaySetup setup;
  setup.folderCharset = "ISO-8859-2";
  MailDisplay d = DisplayThroughMailUrl(kDeclared, setup);
  prefs->ClearUserPref("mailnews.force_charset_override");
  EXPECT_NE(std::string::npos, d.page.find("byte \xC4\x85 here")) << d.page;
  // The window heard before the preference forced it.
  EXPECT_EQ("ISO-8859-2", d.windowCharset);
  EXPECT_FALSE(d.windowOverride);
}

// The channel's content type loses its charset parameter and the channel
// takes the message's charset; the charsets every reader knows change
// nothing.
TEST(MimeCharsetWindow, ChannelCharsetReset) {
  ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  struct {
    const char* contentType;
    const char* charset;
    const char* wantType;
    const char* wantCharset;
  } cases[] = {
      {"text/html; charset=UTF-8", "windows-1252", "text/html;", "windows-1252"},
      {"text/html;charset=UTF-8", "KOI8-R", "text/html", "KOI8-R"},
      {"text/html; charset=UTF-8", "UTF-8", "text/html; charset=UTF-8", ""},
      {"text/html; charset=UTF-8", "us-ascii", "text/html; charset=UTF-8", ""},
      {"text/html", "windows-1252", "text/html", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.contentType) + " / " + c.charset);
    nsresult rv = NS_OK;
    nsCOMPtr<nsIInputStreamChannel> isc = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID, &rv);
    ASSERT_TRUE(isc);
    nsCOMPtr<nsIChannel> channel = do_QueryInterface(isc);
    channel->SetContentType(nsDependentCString(c.contentType));
    nsRefPtr<nsMimeHtmlDisplayEmitter> emitter = new nsMimeHtmlDisplayEmitter();
    emitter->Initialize(nullptr, channel, nsMimeOutput_nsMimeMessageBodyDisplay);
    emitter->StartHeader(true, false, "id", c.charset);
    nsAutoCString type, charset;
    channel->GetContentType(type);
    channel->GetContentCharset(charset);
    EXPECT_STREQ(c.wantType, type.get());
    EXPECT_STREQ(c.wantCharset, charset.get());
  }
}

}  // namespace

namespace {

// A multipart whose first part is its body tells the window that part's
// charset ("us-ascii" as the Latin-1 it is a subset of); an attachment
// first tells it nothing.
TEST(MimeCharsetWindow, MultipartBodyCharsetReachesTheWindow) {
  struct Case {
    const char* firstPart;
    const char* windowCharset;
  } cases[] = {
      {"Content-Type: text/plain; charset=KOI8-R\n", "KOI8-R"},
      {"Content-Type: text/plain; charset=US-ASCII\n", "ISO-8859-1"},
      {"Content-Type: text/plain; charset=KOI8-R\nContent-Disposition: attachment\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstPart);
    const std::string message = std::string(
                                    "From: a@example.com\nSubject: cs\nMIME-Version: 1.0\n"
                                    "Content-Type: multipart/mixed; boundary=B\n\n--B\n") +
                                c.firstPart + "\nhello\n--B\nContent-Type: application/octet-stream\n\nxx\n--B--\n";
    MailDisplay d = DisplayThroughMailUrl(message);
    EXPECT_EQ(NS_OK, d.status);
    EXPECT_EQ(c.windowCharset, d.windowCharset);
  }
}

}  // namespace
