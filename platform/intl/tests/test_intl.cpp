/*
 * Exercises the text services behind their contract IDs: string bundles, collation, date formats,
 * charset fallback, entities, kana, URI escaping, charset detection, and line and word breaking.
 * Most tests obtain a service or instance, run a table of inputs with expected text, and then
 * probe an error case or two. Results are usually converted to UTF-8 before comparison, and
 * buffers handed out by a service are released with NS_Free. Two string bundle tests read
 * properties files from the source tree, so their expectations depend on those files. Several
 * tests reuse one object for different inputs to show that nothing kept inside it affects a later
 * answer.
 */
#include <gtest/gtest.h>

#include <ctime>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICollation.h"
#include "nsIDateTimeFormat.h"
#include "nsIEntityConverter.h"
#include "nsILineBreaker.h"
#include "nsILocaleService.h"
#include "nsLocaleServices.h"
#include "nsIPlatformCharset.h"
#include "nsISaveAsCharset.h"
#include "nsISemanticUnitScanner.h"
#include "nsIStringBundle.h"
#include "nsIStringCharsetDetector.h"
#include "nsITextToSubURI.h"
#include "nsITextTransform.h"
#include "nsIUTF8ConverterService.h"
#include "nsIChromeRegistry.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

namespace {
nsCOMPtr<nsIStringBundle> TestBundle() {
  nsCOMPtr<nsIStringBundleService> service = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  // The three literals join into one file URL at compile time. The result is not checked here,
  // because a missing file shows up later, at the first lookup; callers check for a null bundle.
  if (service) service->CreateBundle("file://" TW_SOURCE_DIR "/platform/intl/tests/data/test.properties", getter_AddRefs(bundle));
  return bundle;
}
nsCString Take(PRUnichar* aText) {
  // A null becomes "<null>", so a missing string fails as a readable mismatch and is not fed to
  // the conversion. The buffer is freed here, so callers must not touch their pointer again.
  nsCString out = aText ? nsCString(NS_ConvertUTF16toUTF8(aText)) : nsCString("<null>");
  NS_Free(aText);
  return out;
}
}  // namespace

TEST(StringBundle, LookupsEscapesAndFormatting) {
  nsCOMPtr<nsIStringBundle> bundle = TestBundle();
  ASSERT_TRUE(bundle);
  struct Row {
    const char16_t* key;
    const char* value;
  };
  // These are the texts as stored, after backslash escapes and continuations are resolved but
  // before any formatting: "percent" still has both percent signs here, and FormatStringFromName
  // below makes "100% sure" of it.
  const Row rows[] = {
      {u"escapes", "tab\there\nnext \xc3\xa9t\xc3\xa9 \\ end"},
      {u"continued", "first second"},
      {u"utf8", "caf\xc3\xa9"},
      {u"spaced", "key  =  value"},
      {u"empty", ""},
      {u"percent", "100%% sure"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(NS_ConvertUTF16toUTF8(row.key).get());
    PRUnichar* value = nullptr;
    ASSERT_EQ(bundle->GetStringFromName(row.key, &value), NS_OK);
    EXPECT_EQ(Take(value), row.value);
  }
  // The length argument decides how much of this array a call may use. "swap" names its parameters
  // by number, so with length 2 the second comes first; with length 1 that place becomes empty
  // although the array holds "two".
  const PRUnichar* params[] = {u"World", u"two"};
  PRUnichar* out = nullptr;
  ASSERT_EQ(bundle->FormatStringFromName(u"hello", params, 1, &out), NS_OK);
  EXPECT_EQ(Take(out), "Hello, World!");
  ASSERT_EQ(bundle->FormatStringFromName(u"swap", params, 2, &out), NS_OK);
  EXPECT_EQ(Take(out), "two before World");
  ASSERT_EQ(bundle->FormatStringFromName(u"percent", nullptr, 0, &out), NS_OK);
  EXPECT_EQ(Take(out), "100% sure");
  ASSERT_EQ(bundle->FormatStringFromName(u"swap", params, 1, &out), NS_OK);  // missing parameter
  EXPECT_EQ(Take(out), " before World");
  ASSERT_EQ(bundle->FormatStringFromID(4000, params, 1, &out), NS_OK);
  EXPECT_EQ(Take(out), "Number World");
  ASSERT_EQ(bundle->GetStringFromID(4000, &out), NS_OK);
  EXPECT_EQ(Take(out), "Number %S");

  // out still holds the address that Take freed last, so the null check below proves that a failed
  // lookup overwrites it.
  EXPECT_EQ(bundle->GetStringFromName(u"nosuchkey", &out), NS_ERROR_FAILURE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(bundle->GetStringFromID(1, &out), NS_ERROR_FAILURE);

  nsCOMPtr<nsISimpleEnumerator> e;
  ASSERT_EQ(bundle->GetSimpleEnumeration(getter_AddRefs(e)), NS_OK);
  int count = 0;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIPropertyElement> element = do_QueryInterface(item);
    ASSERT_TRUE(element);
    count++;
  }
  // Nine entries match the nine keys used above: six in the table, "hello", "swap" and 4000. A
  // line added to or removed from test.properties changes this number.
  EXPECT_EQ(count, 9);
}

TEST(StringBundle, MissingBundlesAndCache) {
  nsCOMPtr<nsIStringBundleService> service = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  ASSERT_TRUE(service);
  nsCOMPtr<nsIStringBundle> missing;
  // Creation succeeds because the URL is well formed; the missing file is reported by the lookup.
  ASSERT_EQ(service->CreateBundle("chrome://messenger/locale/no-such.properties", getter_AddRefs(missing)), NS_OK);
  PRUnichar* out = nullptr;
  EXPECT_EQ(missing->GetStringFromName(u"x", &out), NS_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(out, nullptr);
  nsCOMPtr<nsIStringBundle> bad;
  EXPECT_EQ(service->CreateBundle("http://example.invalid/x.properties", getter_AddRefs(bad)), NS_ERROR_MALFORMED_URI);
  // A path that climbs out with ".." is refused when the bundle is created, before any lookup,
  // with the same code as a foreign scheme.
  EXPECT_EQ(service->CreateBundle("chrome://messenger/locale/../../../etc/passwd", getter_AddRefs(bad)),
            NS_ERROR_MALFORMED_URI);
  nsCOMPtr<nsIStringBundle> a = TestBundle(), b = TestBundle();
  EXPECT_EQ(a.get(), b.get());
  service->FlushBundles();
  // The first bundle is still referenced here, so its address cannot be reused by the new one and
  // the comparison of pointers below is meaningful.
  nsCOMPtr<nsIStringBundle> c = TestBundle();
  EXPECT_NE(a.get(), c.get());
}

TEST(StringBundle, ShippedBrandBundle) {
  // This comes before the bundle is created, since chrome URLs are read from the application's
  // chrome folder, here the one in the source tree.
  NS_SetAppDirForChrome(nsCString(TW_SOURCE_DIR));
  nsCOMPtr<nsIStringBundleService> service = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> brand;
  ASSERT_EQ(service->CreateBundle("chrome://branding/locale/brand.properties", getter_AddRefs(brand)), NS_OK);
  PRUnichar* out = nullptr;
  ASSERT_EQ(brand->GetStringFromName(u"brandShortName", &out), NS_OK);
  EXPECT_EQ(Take(out), "Tarnwick");
  nsCOMPtr<nsIChromeRegistry> registry = do_GetService(NS_CHROMEREGISTRY_CONTRACTID);
  ASSERT_TRUE(registry);
  nsCString locale;
  // The region package answers with a region code, not with a language tag such as "en-US".
  registry->GetSelectedLocale(nsCString("global-region"), locale);
  EXPECT_EQ(locale, "US");
}

TEST(Collation, StrengthsKeysAndOrder) {
  nsCOMPtr<nsICollationFactory> factory = do_CreateInstance(NS_COLLATIONFACTORY_CONTRACTID);
  ASSERT_TRUE(factory);
  nsCOMPtr<nsILocaleService> locales = do_GetService(NS_LOCALESERVICE_CONTRACTID);
  ASSERT_TRUE(locales);
  nsCOMPtr<nsILocale> locale;
  ASSERT_EQ(locales->NewLocale(NS_LITERAL_STRING("en-US"), getter_AddRefs(locale)), NS_OK);
  nsCOMPtr<nsICollation> collation;
  ASSERT_EQ(factory->CreateCollation(locale, getter_AddRefs(collation)), NS_OK);
  struct Row {
    int32_t strength;
    const char* a;
    const char* b;
    int expected;
  };
  // The case-insensitive strength ignores accents as well, so the accented word equals "Resume";
  // the ASCII one ignores case but still tells a from á. With case counted, "inbox" sorts before
  // "Inbox". "apple" comes before "Banana" although 'B' (0x42) is below 'a' (0x61), so the order
  // follows letters, not code units.
  const Row rows[] = {
      {nsICollation::kCollationCaseInSensitive, "Inbox", "inbox", 0},
      {nsICollation::kCollationCaseInSensitive, "r\xc3\xa9sum\xc3\xa9", "Resume", 0},
      {nsICollation::kCollationCaseSensitive, "Inbox", "inbox", 1},
      {nsICollation::kCollationCaseInsensitiveAscii, "abc", "ABC", 0},
      {nsICollation::kCollationCaseInsensitiveAscii, "abc", "\xc3\xa1" "bc", -1},
      {nsICollation::kCollationCaseInSensitive, "apple", "Banana", -1},
      {nsICollation::kCollationCaseInSensitive, "0Inbox", "4Sent", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.a << " vs " << row.b << " strength " << row.strength);
    nsString a = NS_ConvertUTF8toUTF16(row.a), b = NS_ConvertUTF8toUTF16(row.b);
    // 99 is no expected outcome, so a comparison that leaves result untouched is noticed.
    int32_t result = 99;
    ASSERT_EQ(collation->CompareString(row.strength, a, b, &result), NS_OK);
    EXPECT_EQ(result, row.expected);
    uint8_t *ka = nullptr, *kb = nullptr;
    uint32_t la = 0, lb = 0;
    // Both keys must be made with the same strength, and comparing them must give the same answer
    // as comparing the strings; otherwise a list sorted by stored keys would disagree with
    // CompareString. The keys belong to the caller.
    ASSERT_EQ(collation->AllocateRawSortKey(row.strength, a, &ka, &la), NS_OK);
    ASSERT_EQ(collation->AllocateRawSortKey(row.strength, b, &kb, &lb), NS_OK);
    ASSERT_EQ(collation->CompareRawSortKey(ka, la, kb, lb, &result), NS_OK);
    EXPECT_EQ(result, row.expected);
    NS_Free(ka);
    NS_Free(kb);
  }
  int32_t result = 0;
  // An unknown strength is an error and does not fall back to one of the known ones.
  EXPECT_EQ(collation->CompareString(17, nsString(), nsString(), &result), NS_ERROR_ILLEGAL_VALUE);
}

namespace {
// Tuesday 4 March 2008, 14:05:09 local time.
struct tm TuesdayAfternoon() {
  // The zeroed struct leaves tm_wday at 0, which means Sunday. The tests expect "Tue" and
  // "Tuesday", so the formatter has to work out the weekday from the date.
  struct tm when = {};
  // struct tm counts years from 1900 and months from 0: 108 is 2008 and 2 is March.
  when.tm_year = 108;
  when.tm_mon = 2;
  when.tm_mday = 4;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  // A negative value leaves it to the time library whether daylight saving applies; the 0 from the
  // initialiser would claim that it does not.
  when.tm_isdst = -1;
  return when;
}
}  // namespace

TEST(DateTimeFormat, Selectors) {
  nsCOMPtr<nsIDateTimeFormat> format = do_CreateInstance(NS_DATETIMEFORMAT_CONTRACTID);
  ASSERT_TRUE(format);
  nsCOMPtr<nsILocaleService> locales = do_GetService(NS_LOCALESERVICE_CONTRACTID);
  nsCOMPtr<nsILocale> locale;
  locales->NewLocale(NS_LITERAL_STRING("en-US"), getter_AddRefs(locale));
  struct tm when = TuesdayAfternoon();
  struct Row {
    nsDateFormatSelector date;
    nsTimeFormatSelector time;
    const char* expected;
  };
  // Date and time parts are joined by one space, and a part set to none adds neither text nor
  // space, so none with none is an empty string and still a success. The forced 24-hour form gives
  // "14:05" even in en-US, where the plain form gives "2:05 PM".
  const Row rows[] = {
      {kDateFormatShort, kTimeFormatNone, "3/4/08"},
      {kDateFormatLong, kTimeFormatNone, "Tuesday, March 4, 2008"},
      {kDateFormatYearMonth, kTimeFormatNone, "03/2008"},
      {kDateFormatWeekday, kTimeFormatNone, "Tue"},
      {kDateFormatNone, kTimeFormatSeconds, "2:05:09 PM"},
      {kDateFormatNone, kTimeFormatNoSeconds, "2:05 PM"},
      {kDateFormatNone, kTimeFormatNoSecondsForce24Hour, "14:05"},
      {kDateFormatShort, kTimeFormatSeconds, "3/4/08 2:05:09 PM"},
      {kDateFormatNone, kTimeFormatNone, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    nsString out;
    ASSERT_EQ(format->FormatTMTime(locale, row.date, row.time, &when, out), NS_OK);
    EXPECT_EQ(NS_ConvertUTF16toUTF8(out), row.expected);
  }
  // mktime writes normalised fields back into its argument, so it gets a copy.
  struct tm copy = when;
  time_t t = mktime(&copy);
  nsString viaPRTime, viaTime;
  // PRTime counts microseconds. The cast comes before the multiplication, so the product is
  // computed in PRTime's 64 bits whatever the width of time_t.
  format->FormatPRTime(locale, kDateFormatShort, kTimeFormatNoSeconds, PRTime(t) * PR_USEC_PER_SEC, viaPRTime);
  format->FormatTime(locale, kDateFormatShort, kTimeFormatNoSeconds, t, viaTime);
  EXPECT_EQ(viaPRTime, viaTime);
  nsString out;
  // 9 is cast to the enum to get past the compiler; the formatter must reject it at run time.
  EXPECT_EQ(format->FormatTime(locale, nsDateFormatSelector(9), kTimeFormatNone, t, out), NS_ERROR_ILLEGAL_VALUE);
}

// Formatters are kept per locale and selectors: a kept one must never
// answer for another locale or another selector.
TEST(DateTimeFormat, LocalesAndSelectorsInterleaved) {
  nsCOMPtr<nsILocaleService> locales = do_GetService(NS_LOCALESERVICE_CONTRACTID);
  ASSERT_TRUE(locales);
  nsCOMPtr<nsILocale> english, german;
  locales->NewLocale(NS_LITERAL_STRING("en-US"), getter_AddRefs(english));
  locales->NewLocale(NS_LITERAL_STRING("de-DE"), getter_AddRefs(german));
  struct tm when = TuesdayAfternoon();
  struct Row {
    // A borrowed pointer: english and german above own the locales and outlive the table.
    nsILocale* locale;
    nsDateFormatSelector date;
    nsTimeFormatSelector time;
    const char* expected;
  };
  // The order is the point of this table. Neighbouring rows change the locale, the selectors or
  // both, and the first row comes back as the sixth. A formatter kept under too coarse a key would
  // answer "4.3.08" where "3/4/08" is due, or add or drop the time.
  const Row rows[] = {
      {english, kDateFormatShort, kTimeFormatNone, "3/4/08"},
      {german, kDateFormatShort, kTimeFormatNone, "4.3.08"},
      {english, kDateFormatShort, kTimeFormatNoSeconds, "3/4/08 2:05 PM"},
      {german, kDateFormatShort, kTimeFormatNoSeconds, "4.3.08 14:05"},
      {english, kDateFormatNone, kTimeFormatNoSeconds, "2:05 PM"},
      {english, kDateFormatShort, kTimeFormatNone, "3/4/08"},
      {german, kDateFormatLong, kTimeFormatNone, "Dienstag, 4. M\xC3\xA4rz 2008"},
      {english, kDateFormatLong, kTimeFormatNone, "Tuesday, March 4, 2008"},
  };
  // Two rounds, each through a new formatter object.
  for (int round = 0; round < 2; ++round) {
    nsCOMPtr<nsIDateTimeFormat> format = do_CreateInstance(NS_DATETIMEFORMAT_CONTRACTID);
    ASSERT_TRUE(format);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.expected);
      nsString out;
      ASSERT_EQ(format->FormatTMTime(row.locale, row.date, row.time, &when, out), NS_OK);
      EXPECT_EQ(NS_ConvertUTF16toUTF8(out), row.expected);
    }
  }
  // Another time through a kept formatter gives that time.
  nsCOMPtr<nsIDateTimeFormat> format = do_CreateInstance(NS_DATETIMEFORMAT_CONTRACTID);
  // Locale and selectors match a row formatted above and just the time differs, so a result stored
  // with the formatter would show up as "3/4/08 2:05 PM".
  when.tm_mday = 5;
  when.tm_hour = 9;
  nsString out;
  ASSERT_EQ(format->FormatTMTime(english, kDateFormatShort, kTimeFormatNoSeconds, &when, out), NS_OK);
  EXPECT_EQ(NS_ConvertUTF16toUTF8(out), "3/5/08 9:05 AM");
}

TEST(SaveAsCharset, AttributesAndFallback) {
  struct Row {
    const char* charset;
    uint32_t attr;
    uint32_t entity;
    const char* utf8;
    const char* expected;
    nsresult rv;
  };
  // The attributes add up from the nsISaveAsCharset flags. 259 is 0x100 + 3: entities before
  // conversion, then decimal references. 515 is 0x200 + 3: entities just for what the charset
  // lacks. 513 is 0x200 + 1, with "?" as the last resort, and 1537 adds 0x400 for the charset
  // list. The euro sign U+20AC is 8364 in decimal, hence "&#8364;". A character settled by the
  // entity step, such as a curly quote turned into a plain one, leaves the result at NS_OK.
  const Row rows[] = {
      // HTML for ISO-8859-1: entities first, then NCRs.
      {"ISO-8859-1", 259, 1, "caf\xc3\xa9 \xe2\x82\xac", "caf&eacute; &#8364;", NS_ERROR_UENC_NOMAPPING},
      // HTML otherwise: entities only for what the charset lacks.
      {"ISO-8859-1", 515, 1, "caf\xc3\xa9 \xe2\x82\xac", "caf\xe9 &#8364;", NS_ERROR_UENC_NOMAPPING},
      {"windows-1252", 515, 1, "\xe2\x82\xac", "\x80", NS_OK},
      // Plain text: transliteration, then "?".
      {"ISO-8859-1", 513, 8, "\xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\x94 \xc5\x91", "\"q\" -- o", NS_OK},
      {"ISO-8859-1", 513, 8, "\xe6\x97\xa5", "?", NS_ERROR_UENC_NOMAPPING},
      // Charset fallback list: the first that holds the text.
      {"ISO-8859-1,UTF-8", 1537, 8, "\xe6\x97\xa5", "\xe6\x97\xa5", NS_OK},
      {"ISO-2022-JP", 513, 8, "a\xe6\x97\xa5", "a\x1b$BF|\x1b(B", NS_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.charset << " " << row.attr << " " << row.utf8);
    nsCOMPtr<nsISaveAsCharset> conv = do_CreateInstance(NS_SAVEASCHARSET_CONTRACTID);
    ASSERT_TRUE(conv);
    ASSERT_EQ(conv->Init(row.charset, row.attr, row.entity), NS_OK);
    char* out = nullptr;
    // NS_ERROR_UENC_NOMAPPING is a success code despite its name: the text is still delivered, so
    // out must be set and freed in those rows as well.
    EXPECT_EQ(conv->Convert(NS_ConvertUTF8toUTF16(row.utf8).get(), &out), row.rv);
    ASSERT_TRUE(out);
    EXPECT_STREQ(out, row.expected);
    NS_Free(out);
  }
  nsCOMPtr<nsISaveAsCharset> conv = do_CreateInstance(NS_SAVEASCHARSET_CONTRACTID);
  EXPECT_EQ(conv->Init("ISO-8859-1,UTF-8", 1537, 8), NS_OK);
  char* out = nullptr;
  // GetCharset is asked after this conversion, because the text decides which list entry is used.
  // ISO-8859-1 cannot hold U+65E5, so the answer is "UTF-8".
  conv->Convert(u"\u65e5", &out);
  NS_Free(out);
  char* used = nullptr;
  conv->GetCharset(&used);
  EXPECT_STREQ(used, "UTF-8");
  NS_Free(used);
  // An unknown charset is refused by Init itself, also on an object that was set up before.
  EXPECT_EQ(conv->Init("x-bogus", 513, 8), NS_ERROR_UCONV_NOCONV);
}

TEST(TextServices, EntitiesTransformAndPlatformCharset) {
  nsCOMPtr<nsIEntityConverter> entities = do_CreateInstance(NS_ENTITYCONVERTER_CONTRACTID);
  ASSERT_TRUE(entities);
  char* out = nullptr;
  ASSERT_EQ(entities->ConvertToEntity(0xA0, nsIEntityConverter::html40Latin1, &out), NS_OK);
  EXPECT_STREQ(out, "&nbsp;");
  NS_Free(out);
  // The euro sign has no name in the Latin-1 entity set, and that is reported as an error, not as
  // a numeric reference.
  EXPECT_EQ(entities->ConvertToEntity(0x20AC, nsIEntityConverter::html40Latin1, &out), NS_ERROR_ILLEGAL_VALUE);

  nsCOMPtr<nsITextTransform> kana = do_CreateInstance(NS_HANKAKUTOZENKAKU_CONTRACTID);
  ASSERT_TRUE(kana);
  // Six units become four: the voiced mark U+FF9E merges with the kana in front of it, and so does
  // the semi-voiced U+FF9F, while the Latin "x" passes through unchanged.
  nsString in = u"\uFF76\uFF9E\uFF8A\uFF9F\uFF71x";  // ga, pa, a, x
  nsString full;
  ASSERT_EQ(kana->Change(in.data(), int32_t(in.size()), full), NS_OK);
  EXPECT_EQ(full, u"\u30AC\u30D1\u30A2x");

  nsCOMPtr<nsIPlatformCharset> platform = do_GetService(NS_PLATFORMCHARSET_CONTRACTID);
  ASSERT_TRUE(platform);
  nsCString charset;
  ASSERT_EQ(platform->GetCharset(kPlatformCharsetSel_FileName, charset), NS_OK);
  // The name depends on the locale of the process running the test, so it is just required to be
  // there.
  EXPECT_FALSE(charset.empty());
}

TEST(TextServices, UTF8ConverterURIAndDetector) {
  nsCOMPtr<nsIUTF8ConverterService> utf8 = do_GetService(NS_UTF8CONVERTERSERVICE_CONTRACTID);
  ASSERT_TRUE(utf8);
  nsCString out;
  // A lone E9 at the end is not valid UTF-8, so the named charset is used and gives C3 A9.
  ASSERT_EQ(utf8->ConvertStringToUTF8(nsCString("caf\xe9"), "ISO-8859-1", PR_FALSE, out), NS_OK);
  EXPECT_EQ(out, "caf\xc3\xa9");
  // Valid UTF-8 wins over the charset named by the caller. Decoding these bytes as ISO-8859-1
  // would turn the one accented letter into two characters.
  ASSERT_EQ(utf8->ConvertStringToUTF8(nsCString("caf\xc3\xa9"), "ISO-8859-1", PR_FALSE, out), NS_OK);
  EXPECT_EQ(out, "caf\xc3\xa9");  // already UTF-8
  // PR_TRUE skips the UTF-8 check and goes straight to decoding, which fails on FF instead of
  // putting in a replacement character.
  EXPECT_EQ(utf8->ConvertStringToUTF8(nsCString("\xff\xff"), "UTF-8", PR_TRUE, out), NS_ERROR_ILLEGAL_INPUT);
  // %E9 unescapes to a byte that is not UTF-8 here, so it is converted, and the result holds the
  // raw bytes C3 A9 without new escaping.
  ASSERT_EQ(utf8->ConvertURISpecToUTF8(nsCString("a%E9b"), "ISO-8859-1", out), NS_OK);
  EXPECT_EQ(out, "a\xc3\xa9" "b");

  nsCOMPtr<nsITextToSubURI> uri = do_GetService(NS_TEXTTOSUBURI_CONTRACTID);
  ASSERT_TRUE(uri);
  char* escaped = nullptr;
  // The space becomes "+", the accented letter one escape for each of its two UTF-8 bytes, and "&"
  // becomes %26. The call below must undo all three, so escaped is freed after it.
  ASSERT_EQ(uri->ConvertAndEscape("UTF-8", u"a b\u00e9&", &escaped), NS_OK);
  EXPECT_STREQ(escaped, "a+b%C3%A9%26");
  PRUnichar* back = nullptr;
  ASSERT_EQ(uri->UnEscapeAndConvert("UTF-8", escaped, &back), NS_OK);
  EXPECT_EQ(nsString(back), u"a b\u00e9&");
  NS_Free(escaped);
  NS_Free(back);

  nsCOMPtr<nsIStringCharsetDetector> detector =
      do_CreateInstance(NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE "universal_charset_detector");
  ASSERT_TRUE(detector);
  struct Row {
    const char* bytes;
    const char* charset;
  };
  // The ISO-2022-JP sample consists of 7-bit bytes, so a detector has to notice its escape
  // sequences before it settles for ASCII. In "caf\xe9" the last byte would start a longer UTF-8
  // sequence that never follows, which leaves windows-1252.
  const Row rows[] = {{"plain", "us-ascii"}, {"caf\xc3\xa9", "UTF-8"}, {"\x1b$BF|\x1b(B", "ISO-2022-JP"},
                      {"caf\xe9", "windows-1252"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.charset);
    const char* charset = nullptr;
    nsDetectionConfident confidence;
    ASSERT_EQ(detector->DoIt(row.bytes, uint32_t(strlen(row.bytes)), &charset, &confidence), NS_OK);
    EXPECT_STREQ(charset, row.charset);
  }
}

TEST(TextServices, BreakersAndScanner) {
  nsCOMPtr<nsILineBreaker> lines = do_GetService(NS_LINEBREAKER_CONTRACTID);
  ASSERT_TRUE(lines);
  nsString text = u"hello world";
  // The break lies behind the space, at the start of "world" (offset 6), not at the end of "hello"
  // (5).
  EXPECT_EQ(lines->Next(text.data(), uint32_t(text.size()), 0), 6);
  nsString word = u"hello";
  // The end of the text does not count as a break.
  EXPECT_EQ(lines->Next(word.data(), uint32_t(word.size()), 0), NS_LINEBREAKER_NEED_MORE_TEXT);

  nsCOMPtr<nsISemanticUnitScanner> scanner = do_CreateInstance(NS_SEMANTICUNITSCANNER_CONTRACTID);
  ASSERT_TRUE(scanner);
  ASSERT_EQ(scanner->Start("UTF-8"), NS_OK);
  nsString mail = u"free-money, now!! 42";
  std::vector<nsString> units;
  int32_t pos = 0, begin = 0, end = 0;
  PRBool found = PR_FALSE;
  while (NS_SUCCEEDED(scanner->Next(mail.data(), int32_t(mail.size()), pos, PR_TRUE, &begin, &end, &found)) &&
         found) {
    units.push_back(mail.substr(size_t(begin), size_t(end - begin)));
    // Next looks for a unit at or after pos, so the scan goes on from the end of the last one.
    // "free" is 0 to 4; from 4 the hyphen is skipped and "money" is found at 5 to 10. Going on
    // from begin would find the same unit again.
    pos = end;
  }
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0], u"free");
  EXPECT_EQ(units[1], u"money");
  EXPECT_EQ(units[2], u"now");
  EXPECT_EQ(units[3], u"42");

  // The scanner keeps its iterator between calls: each call scans the text
  // it is given, also in a buffer the caller has rewritten meanwhile.
  nsString buffer = u"alpha beta";
  ASSERT_TRUE(NS_SUCCEEDED(scanner->Next(buffer.data(), int32_t(buffer.size()), 0, PR_TRUE, &begin, &end, &found)));
  ASSERT_TRUE(found);
  EXPECT_EQ(buffer.substr(size_t(begin), size_t(end - begin)), u"alpha");
  // Five letters replace five, so the length and the expected offsets 0 and 5 stay the same while
  // the content changes.
  buffer.replace(0, 5, u"gamma");
  ASSERT_TRUE(NS_SUCCEEDED(scanner->Next(buffer.data(), int32_t(buffer.size()), 0, PR_TRUE, &begin, &end, &found)));
  ASSERT_TRUE(found);
  EXPECT_EQ(buffer.substr(size_t(begin), size_t(end - begin)), u"gamma");
  // Three units after a text of ten: an end offset left over from the longer text would lie
  // outside this one. How far the first unit reaches is left to ICU's rules.
  nsString shorter = u"\u4eca\u65e5\u306f";
  ASSERT_TRUE(NS_SUCCEEDED(scanner->Next(shorter.data(), int32_t(shorter.size()), 0, PR_TRUE, &begin, &end, &found)));
  ASSERT_TRUE(found);
  EXPECT_EQ(begin, 0);
  EXPECT_LE(end, int32_t(shorter.size()));
  // Back to the first buffer, now from offset 6, behind "gamma ". The scanner must have let go of
  // the shorter text.
  ASSERT_TRUE(NS_SUCCEEDED(scanner->Next(buffer.data(), int32_t(buffer.size()), 6, PR_TRUE, &begin, &end, &found)));
  ASSERT_TRUE(found);
  EXPECT_EQ(buffer.substr(size_t(begin), size_t(end - begin)), u"beta");
}

TEST(StringBundle, UnicodeEscapeTakesOnlyHexDigits) {
  nsCOMPtr<nsIStringBundleService> service = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  ASSERT_TRUE(service);
  nsCOMPtr<nsIStringBundle> bundle;
  // The expected values depend on escapes.properties: "tail" must decode to U+00E9 followed by a
  // plain "x", and "wide" to the two characters U+0004 and U+0141.
  ASSERT_EQ(NS_OK, service->CreateBundle("file://" TW_SOURCE_DIR "/platform/intl/tests/data/escapes.properties",
                                         getter_AddRefs(bundle)));
  struct Row {
    const char16_t* key;
    const char* value;
  } rows[] = {
      {u"upper", "A"}, {u"tail", "\xc3\xa9x"}, {u"short", "A"}, {u"none", "uzz"}, {u"wide", "\x04\xc5\x81"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(NS_ConvertUTF16toUTF8(row.key).get());
    PRUnichar* value = nullptr;
    ASSERT_EQ(NS_OK, bundle->GetStringFromName(row.key, &value));
    EXPECT_EQ(row.value, Take(value));
  }
}

// Numeric dates are written field by field from the formatter's calendar;
// every locale, selector and time must read exactly as ICU writes it.
TEST(DateTimeFormat, FieldShortcutMatchesIcu) {
  nsCOMPtr<nsILocaleService> locales = do_GetService(NS_LOCALESERVICE_CONTRACTID);
  ASSERT_TRUE(locales);
  // The list mixes field orders, separators, digits and calendars: in ICU's data, ar-EG and fa-IR
  // have their own digits, and th-TH counts years in the Buddhist calendar. With 5 date and 5 time
  // selectors and 40 times for each pair, the 20 locales make 20,000 comparisons.
  const char* names[] = {"en-US", "en-GB", "de-DE", "fr-FR", "fi-FI", "ja-JP", "ko-KR", "zh-CN", "ar-EG", "fa-IR",
                         "hi-IN", "th-TH", "he-IL", "ru-RU", "es-MX", "nl-NL", "sv-SE", "pt-BR", "bg-BG", "da-DK"};
  const nsDateFormatSelector dates[] = {kDateFormatNone, kDateFormatShort, kDateFormatLong, kDateFormatYearMonth,
                                        kDateFormatWeekday};
  const nsTimeFormatSelector times[] = {kTimeFormatNone, kTimeFormatSeconds, kTimeFormatNoSeconds,
                                        kTimeFormatSecondsForce24Hour, kTimeFormatNoSecondsForce24Hour};
  nsCOMPtr<nsIDateTimeFormat> format = do_CreateInstance(NS_DATETIMEFORMAT_CONTRACTID);
  ASSERT_TRUE(format);
  // A fixed start value gives the same times on every run, so a failure can be repeated.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (const char* name : names) {
    nsCOMPtr<nsILocale> locale;
    nsString wide;
    CopyUTF8toUTF16(nsCString(name), wide);
    ASSERT_EQ(locales->NewLocale(wide, getter_AddRefs(locale)), NS_OK);
    for (nsDateFormatSelector date : dates)
      for (nsTimeFormatSelector time : times)
        for (int i = 0; i < 40; ++i) {
          seed = seed * 6364136223846793005ull + 1442695040888963407ull;
          // 1900 to 2100, and the minutes around midnight and noon.
          time_t when = time_t(int64_t(seed >> 33) % 6311433600ll - 2208988800ll);
          // The first four rounds use fixed times around 4 March 2008, in UTC: i = 0 is midnight,
          // 1 is noon, 2 is 23:59 the evening before and 3 is 11:59. These are places where a
          // 12-hour clock or the date is easily off by one.
          if (i < 4) when = 1204588800 + (i & 1 ? 43200 : 0) - (i & 2 ? 60 : 0);
          nsString fast, slow;
          // The same formatter object answers twice, first with the shortcut and then with ICU
          // alone. The switch goes back on before the checks, so a mismatch does not leave it off
          // for later rounds.
          TW_SetDateFieldShortcut(true);
          nsresult fastRv = format->FormatTime(locale, date, time, when, fast);
          TW_SetDateFieldShortcut(false);
          nsresult slowRv = format->FormatTime(locale, date, time, when, slow);
          TW_SetDateFieldShortcut(true);
          SCOPED_TRACE(std::string(name) + " " + std::to_string(date) + "/" + std::to_string(time) + " at " +
                       std::to_string(int64_t(when)));
          // The result codes must agree as well: a selector pair that fails one way has to fail
          // the other way.
          EXPECT_EQ(fastRv, slowRv);
          EXPECT_EQ(NS_ConvertUTF16toUTF8(fast), NS_ConvertUTF16toUTF8(slow));
        }
  }
  // The message list's forms take the shortcut; names of months do not.
  EXPECT_TRUE(TW_DateFormatWritesFields("en-US", kDateFormatShort, kTimeFormatNoSeconds));
  // Equal texts alone would also result if the shortcut were not taken at all, so these checks pin
  // down which forms use it.
  EXPECT_TRUE(TW_DateFormatWritesFields("en-US", kDateFormatNone, kTimeFormatNoSeconds));
  EXPECT_TRUE(TW_DateFormatWritesFields("de-DE", kDateFormatShort, kTimeFormatNoSeconds));
  EXPECT_FALSE(TW_DateFormatWritesFields("en-US", kDateFormatLong, kTimeFormatNone));
}
