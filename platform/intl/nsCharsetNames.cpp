/*
 * Turns the many spellings of a charset into one preferred name and derives the other charset data
 * from it. GetPreferredCharsetName comes first: it asks the category manager, then the alias
 * table, then a few name patterns, and last ICU. The remaining functions expect its result,
 * because they look names up without resolving aliases. TitleOf builds on LangGroupOf, and
 * IsMultibyteCharset on IcuDecoderName, so a change to either table shows up in those answers as
 * well.
 */
#include "nsCharsetNames.h"

#include <unicode/ucnv.h>
#include <cstring>
#include <memory>
#include "nsCOMPtr.h"
#include "nsICategoryManager.h"
#include "nsICharsetConverterManager.h"
#include "nsISupportsPrimitives.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

namespace tw_intl {

namespace {
// The lookup lowercases the requested name and compares it exactly, so an mAlias with a capital
// letter would never match. mPreferred is returned as written, and other code compares that
// spelling case-sensitively.
struct AliasRow {
  const char* mAlias;  // lower case
  const char* mPreferred;
};
// Names mail really carries that ICU spells differently or not at all,
// and the spelling callers expect back.
const AliasRow kAliases[] = {
    {"latin1", "ISO-8859-1"},       {"l1", "ISO-8859-1"},           {"iso8859-1", "ISO-8859-1"},
    {"iso_8859-1", "ISO-8859-1"},   {"iso-8859-1", "ISO-8859-1"},   {"utf8", "UTF-8"},
    {"utf-8", "UTF-8"},             {"unicode-1-1-utf-8", "UTF-8"}, {"us-ascii", "us-ascii"},
    {"ascii", "us-ascii"},          {"ansi_x3.4-1968", "us-ascii"}, {"x-mac-roman", "x-mac-roman"},
    {"macintosh", "x-mac-roman"},   {"mac", "x-mac-roman"},         {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},          {"x-sjis", "Shift_JIS"},        {"ms_kanji", "Shift_JIS"},
    {"csshiftjis", "Shift_JIS"},    {"iso-2022-jp", "ISO-2022-JP"}, {"csiso2022jp", "ISO-2022-JP"},
    {"jis", "ISO-2022-JP"},         {"euc-jp", "EUC-JP"},           {"x-euc-jp", "EUC-JP"},
    {"gb2312", "GB2312"},           {"csgb2312", "GB2312"},         {"gb_2312-80", "GB2312"},
    {"euc-cn", "GB2312"},           {"x-gbk", "GBK"},               {"gbk", "GBK"},
    {"cp936", "GBK"},               {"gb18030", "gb18030"},         {"big5", "Big5"},
    {"x-x-big5", "Big5"},           {"csbig5", "Big5"},             {"big5-hkscs", "Big5-HKSCS"},
    {"koi8-r", "KOI8-R"},           {"koi8r", "KOI8-R"},            {"koi8-u", "KOI8-U"},
    {"euc-kr", "EUC-KR"},           {"ks_c_5601-1987", "EUC-KR"},   {"iso-2022-kr", "ISO-2022-KR"},
    {"tis-620", "TIS-620"},         {"utf-16", "UTF-16"},           {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},       {"utf-7", "UTF-7"},             {"hz-gb-2312", "HZ-GB-2312"},
    {"ibm866", "IBM866"},           {"cp866", "IBM866"},
};

// Looks for aName, ignoring case, among the names registered by category and returns the
// registered spelling in aEntry. The categories are read again on each call, so later
// registrations are noticed.
bool IsRegisteredExtra(const nsACString& aName, nsACString& aEntry) {
  nsCOMPtr<nsICategoryManager> cats = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  if (!cats) return false;
  // Both are searched, because a charset may be registered with only a decoder or only an encoder.
  const char* categories[] = {NS_CHARSET_DECODERS_CATEGORY, NS_CHARSET_ENCODERS_CATEGORY};
  for (const char* category : categories) {
    nsCOMPtr<nsISimpleEnumerator> entries;
    // A category that cannot be listed is passed over, so the other one still gets its turn.
    if (NS_FAILED(cats->EnumerateCategory(category, getter_AddRefs(entries))) || !entries) continue;
    PRBool more = PR_FALSE;
    while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      entries->GetNext(getter_AddRefs(item));
      nsCOMPtr<nsISupportsCString> entry = do_QueryInterface(item);
      if (!entry) continue;
      nsCString text;
      entry->GetData(text);
      if (EqualsIgnoreCase(text, aName)) {
        aEntry.Assign(text);
        return true;
      }
    }
  }
  return false;
}
}  // namespace

// The first source that knows the name wins, so a registered converter takes precedence over the
// alias table, and the table over ICU. aPreferred is written only on success, and aName is copied
// before that.
bool GetPreferredCharsetName(const nsACString& aName, nsACString& aPreferred) {
  nsCString name(aName);
  // Charset labels may arrive quoted or padded: "\"utf-8\" " is looked up as "utf-8". The length
  // limit below applies to the trimmed name.
  name.Trim(" \t\r\n\"'");
  if (name.empty() || name.size() > 64) return false;
  nsCString extra;
  if (IsRegisteredExtra(name, extra)) {
    aPreferred.Assign(extra);
    return true;
  }
  nsCString lower(name);
  lower.ToLowerCase();
  for (const AliasRow& row : kAliases) {
    if (lower.Equals(row.mAlias)) {
      aPreferred.Assign(row.mPreferred);
      return true;
    }
  }
  // "cp1252" has six characters, and substr(2) leaves "1252", giving "windows-1252".
  if (StringBeginsWith(lower, nsCString("cp125")) && lower.size() == 6) {
    aPreferred.Assign("windows-");
    aPreferred.Append(lower.substr(2));
    return true;
  }
  // ICU's canonical names for these are IBM table names; keep the
  // spellings mail uses.
  if (StringBeginsWith(lower, nsCString("windows-")) && lower.size() <= 12) {
    // ICU is asked only whether it knows the name; the answer returned is the lowercased input.
    // The limit of 12 is the length of "windows-1252". A name ICU does not know falls through to
    // the general lookup.
    UErrorCode e = U_ZERO_ERROR;
    if (ucnv_getAlias(lower.get(), 0, &e) && U_SUCCESS(e)) {
      aPreferred.Assign(lower);
      return true;
    }
  }
  for (const char* prefix : {"iso-8859-", "iso_8859-", "iso8859-", "iso8859_"}) {
    nsCString p(prefix);
    // Allows one or two characters after the prefix. "iso8859-15" has 10 against a prefix of 8, so
    // it becomes "ISO-8859-15"; "iso-8859-8-i" has three after its prefix and is left to the
    // general ICU lookup.
    if (StringBeginsWith(lower, p) && lower.size() > p.size() && lower.size() <= p.size() + 2) {
      nsCString candidate("ISO-8859-");
      candidate.Append(lower.substr(p.size()));
      UErrorCode e = U_ZERO_ERROR;
      if (ucnv_getAlias(candidate.get(), 0, &e) && U_SUCCESS(e)) {
        aPreferred.Assign(candidate);
        return true;
      }
    }
  }
  UErrorCode err = U_ZERO_ERROR;
  const char* canonical = ucnv_getAlias(name.get(), 0, &err);
  if (U_FAILURE(err) || !canonical) return false;
  // ICU functions do nothing when handed an error code that already holds a failure, so it is
  // cleared before each attempt. The order of preference is the MIME name, the IANA name, then
  // ICU's own name.
  err = U_ZERO_ERROR;
  const char* mime = ucnv_getStandardName(canonical, "MIME", &err);
  if (U_FAILURE(err) || !mime) {
    err = U_ZERO_ERROR;
    mime = ucnv_getStandardName(canonical, "IANA", &err);
  }
  if (U_FAILURE(err) || !mime) mime = canonical;
  aPreferred.Assign(mime);
  // ICU's IANA spellings are upper case; keep the windows-N spelling.
  if (StringBeginsWithIgnoreCase(aPreferred, nsCString("windows-"))) aPreferred.Replace(0, 8, nsCString("windows-"));
  return true;
}

nsCString IcuDecoderName(const nsACString& aPreferred) {
  // 8-bit mail labelled ASCII is read as Latin-1 rather than refused.
  if (aPreferred.EqualsLiteral("us-ascii")) return nsCString("ISO-8859-1");
  if (aPreferred.EqualsLiteral("x-mac-roman")) return nsCString("macos-0_2-10.2");
  // GB2312 mail is routinely GBK; the superset reads both.
  if (aPreferred.EqualsLiteral("GB2312")) return nsCString("GBK");
  // Names without a special case go to ICU as they are, which includes the preferred names of the
  // alias table that ICU knows itself.
  return nsCString(aPreferred);
}

// Stricter than the decoder side: "us-ascii" stays plain ASCII, so "é" counts as unmappable
// instead of being written as a Latin-1 byte, and "GB2312" is not widened to GBK.
nsCString IcuEncoderName(const nsACString& aPreferred) {
  if (aPreferred.EqualsLiteral("us-ascii")) return nsCString("US-ASCII");
  if (aPreferred.EqualsLiteral("x-mac-roman")) return nsCString("macos-0_2-10.2");
  return nsCString(aPreferred);
}

// Names are matched ignoring case. The result points to a static string that must not be freed.
const char* LangGroupOf(const nsACString& aPreferred) {
  struct Row {
    const char* mName;
    const char* mGroup;
  };
  static const Row kGroups[] = {
      {"ISO-8859-1", "x-western"},   {"ISO-8859-15", "x-western"},  {"windows-1252", "x-western"},
      {"x-mac-roman", "x-western"},  {"us-ascii", "x-western"},     {"ISO-8859-2", "x-central-euro"},
      {"windows-1250", "x-central-euro"}, {"ISO-8859-5", "x-cyrillic"}, {"KOI8-R", "x-cyrillic"},
      {"KOI8-U", "x-cyrillic"},      {"windows-1251", "x-cyrillic"}, {"IBM866", "x-cyrillic"},
      {"ISO-8859-7", "el"},          {"windows-1253", "el"},        {"ISO-8859-9", "tr"},
      {"windows-1254", "tr"},        {"ISO-8859-8", "he"},          {"windows-1255", "he"},
      {"ISO-8859-6", "ar"},          {"windows-1256", "ar"},        {"ISO-8859-4", "x-baltic"},
      {"ISO-8859-13", "x-baltic"},   {"windows-1257", "x-baltic"},  {"Shift_JIS", "ja"},
      {"EUC-JP", "ja"},              {"ISO-2022-JP", "ja"},         {"GB2312", "zh-CN"},
      {"GBK", "zh-CN"},              {"gb18030", "zh-CN"},          {"HZ-GB-2312", "zh-CN"},
      {"Big5", "zh-TW"},             {"Big5-HKSCS", "zh-HK"},       {"EUC-KR", "ko"},
      {"ISO-2022-KR", "ko"},         {"TIS-620", "th"},             {"windows-874", "th"},
  };
  for (const Row& row : kGroups)
    if (EqualsIgnoreCase(aPreferred, nsCString(row.mName))) return row.mGroup;
  // Covers UTF-8 and also any charset without a row: "ISO-8859-3" ends up here.
  return "x-unicode";
}

// Opens a converter just to ask for its maximum character size, and answers false if none opens.
// The decoder's converter decides, so "GB2312" is judged as GBK, with two bytes, and gives true;
// "us-ascii" is judged as ISO-8859-1, with one, and gives false.
bool IsMultibyteCharset(const nsACString& aPreferred) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(IcuDecoderName(aPreferred).get(), &err);
  if (U_FAILURE(err) || !conv) return false;
  bool multi = ucnv_getMaxCharSize(conv) > 1;
  ucnv_close(conv);
  return multi;
}

nsCString TitleOf(const nsACString& aPreferred) {
  struct Row {
    const char* mGroup;
    const char* mLabel;
  };
  static const Row kLabels[] = {
      {"x-western", "Western"}, {"x-central-euro", "Central European"}, {"x-cyrillic", "Cyrillic"},
      {"el", "Greek"},          {"tr", "Turkish"},                      {"he", "Hebrew"},
      {"ar", "Arabic"},         {"x-baltic", "Baltic"},                 {"ja", "Japanese"},
      {"zh-CN", "Chinese Simplified"}, {"zh-TW", "Chinese Traditional"}, {"zh-HK", "Chinese Traditional, Hong Kong"},
      {"ko", "Korean"},         {"th", "Thai"},                         {"x-unicode", "Unicode"},
  };
  const char* group = LangGroupOf(aPreferred);
  nsCString title;
  // Each group LangGroupOf can return has a label here. A group added there needs a row here too,
  // or the title would begin with " (" and no label.
  for (const Row& row : kLabels)
    if (!strcmp(row.mGroup, group)) title.Assign(row.mLabel);
  title.Append(" (");
  title.Append(aPreferred);
  title.Append(")");
  return title;
}

}  // namespace tw_intl
