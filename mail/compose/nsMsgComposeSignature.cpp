#include "nsMsgComposeSignature.h"
#include <strings.h>
#include <sys/stat.h>
#include <cstdio>
#include "nsComponentManagerUtils.h"
#include "nsIMIMEService.h"
#include "nsMemory.h"
#include "nsMsgCompUtils.h"
#include "nsMsgI18N.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

nsString U(const char16_t* aText) { return nsString(aText); }

bool StartsWith(const nsString& aText, const char16_t* aPrefix) {
  return aText.compare(0, std::char_traits<char16_t>::length(aPrefix), aPrefix) == 0;
}

// Where a declared "charset=" of an HTML file names its charset.
std::string DeclaredCharset(const std::string& aBytes) {
  static const char kKey[] = "charset=";
  for (size_t i = 0; i + sizeof kKey - 1 <= aBytes.size(); ++i) {
    if (strncasecmp(aBytes.c_str() + i, kKey, sizeof kKey - 1)) continue;
    size_t start = i + sizeof kKey - 1;
    if (start < aBytes.size() && (aBytes[start] == '"' || aBytes[start] == '\'')) ++start;
    size_t end = start;
    while (end < aBytes.size() && end - start < 40 &&
           (isalnum(static_cast<unsigned char>(aBytes[end])) || aBytes[end] == '-' || aBytes[end] == '_' ||
            aBytes[end] == ':' || aBytes[end] == '.'))
      ++end;
    return aBytes.substr(start, end - start);
  }
  return std::string();
}

void EscapeForHTML(nsString& aText) {
  PRUnichar* escaped = MsgEscapeHTML2(aText.data(), int32_t(aText.size()));
  if (escaped) {
    aText.assign(escaped);
    NS_Free(escaped);
  }
}

}  // namespace

bool SignatureAbove(int32_t aReplyOnTop, bool aSigBottom) { return aReplyOnTop == 1 && !aSigBottom; }

nsSignatureKind SignatureKindOf(const std::string& aPath) {
  nsCOMPtr<nsIMIMEService> mime = do_GetService(NS_MIMESERVICE_CONTRACTID);
  if (!mime) return nsSignatureKind::kText;
  size_t dot = aPath.rfind('.');
  size_t slash = aPath.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nsSignatureKind::kText;
  nsCString type;
  if (NS_FAILED(mime->GetTypeFromExtension(nsCString(aPath.substr(dot + 1).c_str()), type)))
    return nsSignatureKind::kText;
  if (strncasecmp(type.c_str(), "image/", 6) == 0) return nsSignatureKind::kImage;
  if (strcasecmp(type.c_str(), "text/html") == 0) return nsSignatureKind::kHTML;
  return nsSignatureKind::kText;
}

nsresult LoadSignatureFile(const std::string& aPath, bool aAllowUTF8, bool aAllowUTF16, bool aIsHTML,
                           nsString& aText) {
  aText.clear();
  struct stat st;
  if (aPath.empty() || stat(aPath.c_str(), &st) != 0) return NS_ERROR_FILE_NOT_FOUND;
  if (S_ISDIR(st.st_mode)) return NS_MSG_SIGNATURE_IS_DIRECTORY;
  if (!S_ISREG(st.st_mode)) return NS_ERROR_FILE_NOT_FOUND;
  if (uint64_t(st.st_size) > kMaxSignatureFileBytes) return NS_ERROR_FILE_TOO_BIG;
  std::string bytes;
  FILE* in = fopen(aPath.c_str(), "rb");
  if (!in) return NS_ERROR_FILE_NOT_FOUND;
  char buf[8192];
  size_t n;
  // Bounded again while reading: the file may grow after the stat.
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
    bytes.append(buf, n);
    if (bytes.size() > kMaxSignatureFileBytes) {
      fclose(in);
      return NS_ERROR_FILE_TOO_BIG;
    }
  }
  bool failed = ferror(in) != 0;
  fclose(in);
  if (failed) return NS_ERROR_FILE_NOT_FOUND;

  std::string charset;
  if (aAllowUTF8 && IsUTF8(bytes.data(), bytes.size())) {
    charset = "UTF-8";
  } else if (aAllowUTF16 && bytes.size() % 2 == 0 && bytes.size() >= 2 &&
             ((uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) ||
              (uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE))) {
    bool big = uint8_t(bytes[0]) == 0xFE;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
      aText.push_back(char16_t(big ? (a << 8) | b : (b << 8) | a));
    }
    return NS_OK;
  }
  if (aIsHTML) {
    std::string declared = DeclaredCharset(bytes);
    if (!declared.empty()) charset = declared;
  }
  if (charset.empty() || NS_FAILED(ConvertToUnicode(charset.c_str(), nsCString(bytes), aText))) {
    // Unknown or wrong: each byte as the Latin-1 character it would be.
    aText.clear();
    for (unsigned char c : bytes) aText.push_back(char16_t(c));
  }
  return NS_OK;
}

nsresult BuildSignature(const nsSignatureInput& aInput, nsString& aOut) {
  const bool above = SignatureAbove(aInput.replyOnTop, aInput.sigBottom) && aInput.withQuote;
  nsSignatureKind kind = nsSignatureKind::kText;
  bool useFile = aInput.attachFile && !aInput.filePath.empty();
  if (useFile) kind = SignatureKindOf(aInput.filePath);

  if (useFile && kind == nsSignatureKind::kImage) {
    if (!aInput.html) return NS_OK;
    struct stat st;
    if (stat(aInput.filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return NS_OK;
    nsString path = NS_ConvertUTF8toUTF16(aInput.filePath.c_str());
    EscapeForHTML(path);
    aOut += U(u"<BR><div class=\"divo-signature\">");
    if (!above) aOut += U(u"-- ");
    aOut += U(u"<BR><img src=\"file:///");
    aOut += StartsWith(path, u"/") ? path.substr(1) : path;
    aOut += U(u"\" border=0></div>");
    return NS_OK;
  }

  nsString text;
  bool loaded = false;
  if (useFile) {
    bool isHTML = kind == nsSignatureKind::kHTML;
    if (NS_SUCCEEDED(LoadSignatureFile(aInput.filePath, true, true, isHTML, text))) {
      loaded = true;
      if (isHTML && !aInput.html) {
        ConvertHtmlToPlainText(text, false);
      } else if (!isHTML && aInput.html) {
        EscapeForHTML(text);
      }
      if (!aInput.html && !text.empty() && text.back() != '\r' && text.back() != '\n') text += U(u"\r\n");
    }
  }
  bool htmlSig = loaded && kind == nsSignatureKind::kHTML;
  if (!aInput.prefText.empty()) {
    nsString pref = aInput.prefText;
    if (loaded) text += aInput.html ? U(u"<BR>") : U(u"\r\n");
    if (!aInput.html) ConvertHtmlToPlainText(pref, false);
    text += pref;
  }
  if (text.empty()) return NS_OK;

  const int32_t cols = aInput.wrapLength > 0 ? aInput.wrapLength : 72;
  if (aInput.html) {
    aOut += U(u"<BR>");
    if (htmlSig) {
      aOut += U(u"<div class=\"divo-signature\">");
    } else {
      aOut += U(u"<pre class=\"divo-signature\" cols=");
      aOut += NS_ConvertUTF8toUTF16(std::to_string(cols).c_str());
      aOut += U(u">");
    }
  } else {
    aOut += U(u"\r\n");
  }
  bool hasSeparator = text.find(u"\r-- \r") != nsString::npos || text.find(u"\n-- \n") != nsString::npos ||
                      text.find(u"\n-- \r") != nsString::npos || StartsWith(text, u"-- \n") ||
                      StartsWith(text, u"-- \r");
  if (!above && !hasSeparator) {
    aOut += U(u"-- ");
    aOut += aInput.html && htmlSig ? U(u"<BR>") : U(u"\r\n");
  } else if (above && !aInput.html) {
    aOut += U(u"\r\n");
  }
  aOut += text;
  if (aInput.html) aOut += htmlSig ? U(u"</div>") : U(u"</pre>");
  return NS_OK;
}

void JoinFlowedLines(nsString& aBody) {
  nsString out;
  out.reserve(aBody.size());
  size_t i = 0;
  const size_t n = aBody.size();
  while (i < n) {
    size_t eol = aBody.find(u'\n', i);
    size_t end = eol == nsString::npos ? n : eol + 1;
    nsString line = aBody.substr(i, end - i);
    bool keep = StartsWith(line, u">") || line == u"-- \n" || line == u"-- \r\n" || line == u"- -- \n" ||
                line == u"- -- \r\n";
    if (!keep && eol != nsString::npos) {
      // The break without its CR; a space before it makes it soft.
      size_t body = line.size() - 1;
      if (body > 0 && line[body - 1] == u'\r') --body;
      if (body >= 1 && line[body - 1] == u' ' && i + body >= 2) {
        out.append(line, 0, body);
        i = end;
        continue;
      }
    }
    out += line;
    i = end;
  }
  aBody.swap(out);
}
