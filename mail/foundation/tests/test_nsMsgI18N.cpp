/*
 * Checks how message text and headers are converted to mail charsets, which fallback charsets the
 * preferences allow, and how reply prefixes are stripped from encoded subjects. Save and Take turn
 * the returned heap strings into std::string and free them, so the tables can compare plain
 * values. Preferences are process-wide, so ScopedCharPref limits each setting to a scope. The
 * header tests run against a fake MIME converter, which must be registered before the code under
 * test looks the service up; it reports back through static fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIComponentManager.h"
#include "nsIFactory.h"
#include "nsIMimeConverter.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMemory.h"
#include "nsMsgI18N.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // Non-fatal, because googletest's ASSERT macros cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(prefs);
  return prefs;
}

// Sets a char preference for the life of the object.
struct ScopedCharPref {
  // Keeps the caller's pointer, not a copy, so the name must outlive the object. The tests pass
  // literals.
  const char* name;
  ScopedCharPref(const char* aName, const char* aValue) : name(aName) { Prefs()->SetCharPref(aName, aValue); }
  // Removes the user value instead of putting an earlier one back, so the preference falls back to
  // its default afterwards.
  ~ScopedCharPref() { Prefs()->ClearUserPref(name); }
};

// The outcome of one conversion as values. A null output is stored as "(null)" to tell it from an
// empty one, while a missing fallback charset becomes an empty string.
struct SaveResult {
  nsresult rv;
  std::string out;
  std::string fallback;
  bool asciiOnly;
};

SaveResult Save(const char* aType, const char* aCharset, const char16_t* aText, bool aWantFallback = false) {
  char* out = nullptr;
  char* fallback = nullptr;
  PRBool ascii = PR_FALSE;
  SaveResult r;
  // Passing null for the fallback is how a caller opts out of the fallback list, so the flag
  // changes the pointer and not just what is recorded.
  r.rv = MsgI18NSaveAsCharset(aType, aCharset, aText, &out, aWantFallback ? &fallback : nullptr, &ascii);
  r.out = out ? out : "(null)";
  r.fallback = fallback ? fallback : "";
  r.asciiOnly = ascii;
  NS_Free(out);
  NS_Free(fallback);
  return r;
}

TEST(MsgI18N, SaveAsCharset) {
  struct Case {
    const char* type;
    const char* charset;
    const char16_t* text;
    // NS_ERROR_UENC_NOMAPPING reports a loss, not a failed call: the output still holds the text,
    // with "?" or a numeric reference in place of the character.
    nsresult rv;
    // The numeric reference is the code point in decimal: 0x4E00 is 19968, hence "&#19968;".
    const char* out;
    // Not simply a test of the output bytes: the curly quotes in plain text come out as ASCII
    // quotes and still give false, while HTML in ISO-8859-1, written wholly as entities, gives
    // true.
    bool asciiOnly;
  } cases[] = {
      // Only HTML and plain text are known, unless the text is all ASCII.
      {"text/enriched", "ISO-8859-1", u"caf\u00E9", NS_ERROR_ILLEGAL_VALUE, "(null)", false},
      {"text/enriched", "ISO-8859-1", u"plain", NS_OK, "plain", true},
      {"TEXT/PLAIN", "ISO-8859-1", u"caf\u00E9", NS_OK, "caf\xE9", false},
      {"text/plain", "latin1", u"caf\u00E9", NS_OK, "caf\xE9", false},
      // Plain text: entities after conversion from the transliteration table, else "?".
      {"text/plain", "ISO-8859-1", u"\u201Cq\u201D", NS_OK, "\"q\"", false},
      {"text/plain", "ISO-8859-1", u"a\u4E00", NS_ERROR_UENC_NOMAPPING, "a?", false},
      // HTML in ISO-8859-1: every Latin-1 entity first, numeric references for the rest.
      {"text/html", "ISO-8859-1", u"\u00E9\u4E00", NS_ERROR_UENC_NOMAPPING, "&eacute;&#19968;", true},
      // HTML elsewhere: entities only for what the charset lacks.
      {"text/html", "windows-1252", u"\u00E9", NS_OK, "\xE9", false},
      {"text/html", "windows-1252", u"\u00E9\u4E00", NS_ERROR_UENC_NOMAPPING, "\xE9&#19968;", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.charset);
    SaveResult r = Save(c.type, c.charset, c.text);
    EXPECT_EQ(c.rv, r.rv);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.asciiOnly, r.asciiOnly);
  }
}

TEST(MsgI18N, SaveAsCharsetNullArguments) {
  char* out = nullptr;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, MsgI18NSaveAsCharset(nullptr, "UTF-8", u"x", &out));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, MsgI18NSaveAsCharset("text/plain", nullptr, u"x", &out));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, MsgI18NSaveAsCharset("text/plain", "UTF-8", nullptr, &out));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, MsgI18NSaveAsCharset("text/plain", "UTF-8", u"x", nullptr));
  // The text needs a non-ASCII letter to reach the charset lookup for certain, since the table
  // above shows all-ASCII text passing even with an unknown content type.
  EXPECT_EQ(NS_ERROR_UCONV_NOCONV, Save("text/plain", "no-such-charset", u"\u00E9").rv);
}

TEST(MsgI18N, SaveAsCharsetFallbackList) {
  // The list is tried from left to right. U+0416 exists in both charsets and comes back as the
  // windows-1251 byte 0xC6; U+4E00 is not in windows-1251, so the search goes on to UTF-8.
  ScopedCharPref list("intl.fallbackCharsetList.ISO-8859-1", "windows-1251,UTF-8");
  struct Case {
    const char16_t* text;
    // The last row repeats U+4E00 with this off and the same list set, which shows that the list
    // alone does not bring about a fallback.
    bool wantFallback;
    nsresult rv;
    const char* out;
    const char* fallback;
  } cases[] = {
      // A transliteration is no unmappable character.
      {u"\u20AC", true, NS_OK, "EUR", ""},
      {u"\u0416", true, NS_OK, "\xC6", "windows-1251"},
      {u"\u4E00", true, NS_OK, "\xE4\xB8\x80", "UTF-8"},
      // Without a place for the fallback charset the list is not used.
      {u"\u4E00", false, NS_ERROR_UENC_NOMAPPING, "?", ""},
  };
  for (const auto& c : cases) {
    SaveResult r = Save("text/plain", "ISO-8859-1", c.text, c.wantFallback);
    EXPECT_EQ(c.rv, r.rv);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.fallback, r.fallback);
  }
  // HTML never falls back to another charset.
  EXPECT_EQ("&#19968;", Save("text/html", "ISO-8859-1", u"\u4E00", true).out);
}

TEST(MsgI18N, SaveAsCharsetEmptyFallbackListKeepsNoMapping) {
  ScopedCharPref list("intl.fallbackCharsetList.ISO-8859-1", "");
  SaveResult r = Save("text/plain", "ISO-8859-1", u"\u4E00", true);
  // Asking for a fallback must not hide the lost character: when no charset takes over, the code
  // stays NS_ERROR_UENC_NOMAPPING and no charset name is handed back.
  EXPECT_EQ(NS_ERROR_UENC_NOMAPPING, r.rv);
  EXPECT_EQ("", r.fallback);
}

TEST(MsgI18N, SaveAsCharsetHalfWidthKatakana) {
  // The expected bytes come from the converter because ISO-2022-JP wraps the letter in escape
  // sequences.
  nsCString fullWidth;
  // The platform's ICU converters always include ISO-2022-JP.
  ASSERT_EQ(NS_OK, ConvertFromUnicode("ISO-2022-JP", nsString(u"\u30AB"), fullWidth));
  // Half-width KA is sent as the full-width letter.
  SaveResult r = Save("text/plain", "ISO-2022-JP", u"\uFF76");
  EXPECT_EQ(NS_OK, r.rv);
  EXPECT_EQ(std::string(fullWidth), r.out);
  // A stateful charset keeps is-ASCII-only false for HTML.
  EXPECT_FALSE(Save("text/html", "ISO-2022-JP", u"\u30AB").asciiOnly);
}

TEST(MsgI18N, CheckDataInCharsetRange) {
  struct Case {
    // A null or unknown charset counts as in range, so the check objects only where it can really
    // tell that a character does not fit.
    const char* charset;
    const char16_t* text;
    bool inRange;
  } cases[] = {
      {"ISO-8859-1", u"caf\u00E9", true}, {"ISO-8859-1", u"\u4E00", false}, {"windows-1252", u"\u20AC", true},
      {"", u"\u4E00", true},              {nullptr, u"\u4E00", true},       {"ISO-8859-1", u"", true},
      {"no-such-charset", u"\u4E00", true},
  };
  // One row has a null charset; googletest prints a null char pointer as "(null)" in the message.
  for (const auto& c : cases) EXPECT_EQ(c.inRange, MsgI18NCheckDataInCharsetRange(c.charset, c.text)) << c.charset;
  EXPECT_TRUE(MsgI18NCheckDataInCharsetRange("ISO-8859-1", nullptr));
}

TEST(MsgI18N, CheckDataInCharsetRangeFallback) {
  char* fallback = nullptr;
  // No fallback list: still out of range.
  EXPECT_FALSE(MsgI18NCheckDataInCharsetRange("ISO-8859-1", u"\u4E00", &fallback));
  // A failed check without a list hands nothing back, so there is nothing to free at this point.
  EXPECT_EQ(nullptr, fallback);
  {
    // windows-1252 lacks U+4E00 and is passed over. The name returned is that of the first charset
    // that can hold the text, not the first in the list.
    ScopedCharPref list("intl.fallbackCharsetList.ISO-8859-1", "windows-1252,UTF-8");
    EXPECT_TRUE(MsgI18NCheckDataInCharsetRange("ISO-8859-1", u"\u4E00", &fallback));
    ASSERT_NE(nullptr, fallback);
    EXPECT_STREQ("UTF-8", fallback);
    // The name is allocated for the caller, who has to free it.
    NS_Free(fallback);
  }
  {
    // The list runs out without a match, so the result is the same as with no list.
    ScopedCharPref list("intl.fallbackCharsetList.ISO-8859-1", "windows-1252");
    EXPECT_FALSE(MsgI18NCheckDataInCharsetRange("ISO-8859-1", u"\u4E00", &fallback));
    NS_Free(fallback);
  }
}

TEST(MsgI18N, ConvertToEntity) {
  struct Case {
    // U+00A0 and U+00FF are the two ends of the range that has Latin-1 entities. Characters
    // outside it give an error and leave the output empty.
    char16_t c;
    nsresult rv;
    const char16_t* out;
  } cases[] = {
      {u'\u00E9', NS_OK, u"&eacute;"},
      {u'\u00A0', NS_OK, u"&nbsp;"},
      {u'\u00FF', NS_OK, u"&yuml;"},
      {u'a', NS_ERROR_ILLEGAL_VALUE, u""},
      {u'\u2014', NS_ERROR_ILLEGAL_VALUE, u""},  // not a Latin-1 entity
  };
  for (const auto& c : cases) {
    nsString out;
    EXPECT_EQ(c.rv, MsgI18NConvertToEntity(c.c, out)) << int(c.c);
    EXPECT_TRUE(out == c.out) << int(c.c);
  }
}

TEST(MsgI18N, AcceptLanguage) {
  // Removes any user value first, so that the lookup below sees just what the platform supplies by
  // default.
  Prefs()->ClearUserPref("intl.accept_languages");
  nsString def;
  GetLocalizedUnicharPrefWithDefault(nullptr, "intl.accept_languages", nsString(), def);
  // "en" is the answer when there is no default at all. A platform that ships its own default
  // skips this check instead of failing it.
  if (def.empty()) {
    EXPECT_STREQ("en", MsgI18NGetAcceptLanguage());
  }
  {
    // A user value is returned whole, neither split nor normalised.
    ScopedCharPref langs("intl.accept_languages", "de-DE, en");
    EXPECT_STREQ("de-DE, en", MsgI18NGetAcceptLanguage());
  }
}

// A MIME converter that records what it was asked.
class FakeMimeConverter final : public nsIMimeConverter {
 public:
  NS_DECL_ISUPPORTS
  static inline std::string sLastHeader, sLastCharset;
  // Static because the factory creates the instances out of the test's sight. The values stay
  // after a call and across tests, so a test sets sFail itself before relying on it.
  static inline int32_t sLastFieldLength = 0, sLastWordSize = 0;
  static inline PRBool sLastStructured = PR_FALSE;
  static inline bool sFail = false;

  NS_IMETHOD EncodeMimePartIIStr(const char*, PRBool, const char*, PRInt32, PRInt32, char**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD EncodeMimePartIIStrUTF8(const char* aHeader, PRBool aStructured, const char* aMailCharset,
                                     PRInt32 aFieldNameLength, PRInt32 aEncodedWordSize, char** aResult) override {
    sLastHeader = aHeader;
    sLastCharset = aMailCharset;
    sLastStructured = aStructured;
    sLastFieldLength = aFieldNameLength;
    sLastWordSize = aEncodedWordSize;
    *aResult = nullptr;
    // Checked after the arguments are recorded and the result is nulled, so a failing call still
    // leaves a trace and a defined output.
    if (sFail) return NS_ERROR_FAILURE;
    *aResult = NS_strdup((std::string("=?") + aMailCharset + "?Q?" + aHeader + "?=").c_str());
    return NS_OK;
  }
  // Knows two fixed headers. For other input it returns NS_OK with a null result, so a caller has
  // to check the pointer as well as the code.
  NS_IMETHOD DecodeMimeHeader(const char* aHeader, const char*, PRBool, PRBool, char** aResult) override {
    *aResult = nullptr;
    if (!strcmp(aHeader, "=?UTF-8?Q?Re=3A_Re=3A_caf=C3=A9?=")) *aResult = NS_strdup("Re: Re: caf\xC3\xA9");
    else if (!strcmp(aHeader, "=?UTF-8?Q?Hello?=")) *aResult = NS_strdup("Hello");
    return NS_OK;
  }
  NS_IMETHOD DecodeMimeHeaderToUnicode(const char*, const char*, PRBool, PRBool, nsAString&) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD CreateBase64Encoder(MimeConverterOutputCallback, void*, MimeTransferEncoder**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD CreateQuotedPrintableEncoder(MimeConverterOutputCallback, void*, MimeTransferEncoder**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD CreateUuencodeEncoder(const char*, MimeConverterOutputCallback, void*, MimeTransferEncoder**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD DestroyEncoder(MimeTransferEncoder*, PRBool) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD EncoderWrite(MimeTransferEncoder*, const char*, PRInt32, PRInt32*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }

 private:
  ~FakeMimeConverter() override = default;
};
NS_IMPL_ISUPPORTS(FakeMimeConverter, nsIMimeConverter)

class FakeMimeConverterFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateInstance(nsISupports* aOuter, REFNSIID aIID, void** aResult) override {
    *aResult = nullptr;
    // The fake cannot be aggregated into an outer object, and a class factory reports that with
    // this error.
    if (aOuter) return NS_ERROR_NO_AGGREGATION;
    nsCOMPtr<nsIMimeConverter> c = new FakeMimeConverter();
    // QueryInterface adds the caller's reference. The smart pointer then drops its own, which also
    // destroys the object if the interface was not supported.
    return c->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~FakeMimeConverterFactory() override = default;
};
NS_IMPL_ISUPPORTS(FakeMimeConverterFactory, nsIFactory)

void RegisterFakeMimeConverter() {
  // Several tests call this, but the class ID may be registered only once per process.
  static bool done = false;
  if (done) return;
  // Set before the assertions, so a failed registration is reported once and not retried. A failed
  // ASSERT here leaves this helper, not the test that called it.
  done = true;
  static const nsCID kCID = {0x1d5e0c7a, 0x33b2, 0x4b8e, {0x8f, 0x0a, 0x6c, 0x41, 0x92, 0x5d, 0x0e, 0x77}};
  nsCOMPtr<nsIComponentRegistrar> reg;
  ASSERT_EQ(NS_OK, NS_GetComponentRegistrar(getter_AddRefs(reg)));
  nsCOMPtr<nsIFactory> factory = new FakeMimeConverterFactory();
  ASSERT_EQ(NS_OK, reg->RegisterFactory(kCID, "fake MIME converter", NS_MIME_CONVERTER_CONTRACTID, factory));
}

// Takes ownership of the text: copies it, then frees it. "(null)" keeps a missing result apart
// from an empty one.
std::string Take(char* aText) {
  std::string s = aText ? aText : "(null)";
  NS_Free(aText);
  return s;
}

TEST(MsgI18N, EncodeMimePartIIStr) {
  RegisterFakeMimeConverter();
  FakeMimeConverter::sFail = false;
  EXPECT_EQ("=?ISO-8859-1?Q?caf\xC3\xA9?=",
            Take(MsgI18NEncodeMimePartIIStr("caf\xC3\xA9", PR_TRUE, "ISO-8859-1", 9, PR_TRUE)));
  // The header reaches the converter as the caller's UTF-8 bytes; turning them into the mail
  // charset is left to the converter, which gets its name alongside.
  EXPECT_EQ("caf\xC3\xA9", FakeMimeConverter::sLastHeader);
  EXPECT_EQ("ISO-8859-1", FakeMimeConverter::sLastCharset);
  EXPECT_TRUE(FakeMimeConverter::sLastStructured);
  EXPECT_EQ(9, FakeMimeConverter::sLastFieldLength);
  // The caller passes no word size, so this value comes from MsgI18NEncodeMimePartIIStr itself.
  EXPECT_EQ(72, FakeMimeConverter::sLastWordSize);

  // A converter failure yields null, not the unencoded header, so callers must be ready for a null
  // result.
  FakeMimeConverter::sFail = true;
  EXPECT_EQ("(null)", Take(MsgI18NEncodeMimePartIIStr("caf\xC3\xA9", PR_FALSE, "ISO-8859-1", 9, PR_TRUE)));
  FakeMimeConverter::sFail = false;

  struct Case {
    const char* header;
    const char* charset;
    const char* out;
  } plain[] = {
      {"caf\xC3\xA9", "ISO-8859-1", "caf\xE9"},
      {"caf\xC3\xA9", "UTF-8", "caf\xC3\xA9"},
      {"caf\xC3\xA9", "no-such-charset", "caf\xC3\xA9"},  // unconverted when conversion fails
  };
  // With the last argument false no encoded word is built: the header is just converted, so the
  // two UTF-8 bytes C3 A9 become the single byte E9 in ISO-8859-1.
  for (const auto& c : plain)
    EXPECT_EQ(c.out, Take(MsgI18NEncodeMimePartIIStr(c.header, PR_FALSE, c.charset, 9, PR_FALSE))) << c.charset;
  EXPECT_EQ(nullptr, MsgI18NEncodeMimePartIIStr(nullptr, PR_FALSE, "UTF-8", 0, PR_TRUE));
}

TEST(MsgUtils, StripREDecodesEncodedWords) {
  RegisterFakeMimeConverter();
  struct Case {
    const char* subject;
    bool stripped;
    // Text is handed back only when a prefix was hidden in the encoding. Row one decodes to "Re:
    // Re: caf\xC3\xA9" and loses both prefixes. Row two decodes to "Hello", has none, and keeps
    // its encoded form. In row three the prefix stands outside the encoded word, so it is cut from
    // the original.
    const char* modified;  // null: none handed back
    const char* rest;
  } cases[] = {
      {"=?UTF-8?Q?Re=3A_Re=3A_caf=C3=A9?=", true, "caf\xC3\xA9", "caf\xC3\xA9"},
      {"=?UTF-8?Q?Hello?=", false, nullptr, "=?UTF-8?Q?Hello?="},
      {"Re: =?UTF-8?Q?Hello?=", true, nullptr, "=?UTF-8?Q?Hello?="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subject);
    const char* s = c.subject;
    // Pointer and length go in and come out together: stripping moves s forward or to the decoded
    // text and adjusts len to match.
    uint32_t len = uint32_t(strlen(s));
    char* modified = nullptr;
    EXPECT_EQ(c.stripped, MsgStripRE(&s, &len, &modified));
    if (c.modified) {
      ASSERT_NE(nullptr, modified);
      EXPECT_STREQ(c.modified, modified);
      EXPECT_EQ(modified, s);  // the rest is the handed-back text
    } else {
      EXPECT_EQ(nullptr, modified);
    }
    // Built from pointer and length, so a length that was not updated along with the pointer fails
    // the comparison.
    EXPECT_EQ(c.rest, std::string(s, len));
    // Must stay last: after a decoded strip, s points into this buffer.
    NS_Free(modified);
  }
  // Without a place for the decoded text nothing is decoded.
  const char* s = "=?UTF-8?Q?Re=3A_Re=3A_caf=C3=A9?=";
  uint32_t len = uint32_t(strlen(s));
  // The prefixes sit inside the encoded word, so without decoding the subject seems to have none
  // and the call reports false.
  EXPECT_FALSE(MsgStripRE(&s, &len, nullptr));
}

}  // namespace
