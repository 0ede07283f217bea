// A seeded generator of labelled mail for the junk classifier's tests and
// benchmark, and the helpers that feed a message to the token stream
// listener the way the MIME layer would: headers and attachments through
// the header sink calls, the converted body as stream data in pieces.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nsBayesianTokenizer.h"
#include "nsCOMPtr.h"
#include "nsIInputStream.h"
#include "nsMsgI18N.h"
#include "nsNetUtil.h"

namespace junktest {

struct Message {
  bool junk = false;
  std::vector<std::pair<std::string, std::string>> headers;      // name, value (UTF-8)
  std::vector<std::pair<std::string, std::string>> attachments;  // content type, file name
  std::string body;  // the text as the "filter" conversion gives it (HTML kept)
  std::string raw;   // the same message as RFC 822 text, for other classifiers
};

class CorpusGenerator {
 public:
  explicit CorpusGenerator(uint32_t aSeed) : mRandom(aSeed) {}

  std::vector<Message> Make(size_t aCount) {
    std::vector<Message> out;
    out.reserve(aCount);
    for (size_t i = 0; i < aCount; ++i) out.push_back(MakeOne(Pick(100) < 50));
    return out;
  }

  Message MakeOne(bool aJunk) {
    Message m;
    m.junk = aJunk;
    const auto& own = aJunk ? kSpamWords() : kHamWords();
    const auto& other = aJunk ? kHamWords() : kSpamWords();
    auto word = [&]() -> const std::string& {
      uint32_t r = Pick(100);
      if (r < 45) return own[Pick(own.size())];
      if (r < 57) return other[Pick(other.size())];  // the two kinds overlap
      return kCommonWords()[Pick(kCommonWords().size())];
    };
    std::string subject;
    for (uint32_t i = 0, n = 2 + Pick(4); i < n; ++i) {
      if (i) subject += ' ';
      subject += Capitalise(word(), Pick(3) == 0);
    }
    if (Pick(4) == 0) subject += " " + std::to_string(Pick(10000));

    bool japanese = Pick(100) < 12;
    uint32_t kind = Pick(100);  // plain, HTML, alternative, with attachment
    bool html = aJunk ? kind < 55 : kind < 15;
    bool alternative = !html && (aJunk ? kind < 75 : kind < 30);
    bool attach = Pick(100) < (aJunk ? 20 : 25);

    const auto& charsets = aJunk ? kSpamCharsets() : kHamCharsets();
    std::string charset = japanese ? "iso-2022-jp" : charsets[Pick(charsets.size())];
    std::string from = Pick(100) < 70 ? Sender(aJunk) : Sender(!aJunk);
    m.headers = {{"From", from},
                 {"To", "reader@example.org"},
                 {"Subject", subject},
                 {"Date", "Thu, 31 Dec 2026 12:00:00 +0000"},
                 {"Message-ID", "<" + std::to_string(mRandom()) + "@" + Domain(aJunk) + ">"},
                 {"Content-Type", std::string(alternative ? "multipart/alternative; boundary=\"b1\""
                                                          : html ? "text/html; charset=\"" + charset + "\""
                                                                 : "text/plain; charset=" + charset)}};
    if (Pick(100) < 60) m.headers.push_back({"X-Mailer", Mailer(aJunk)});
    if (Pick(3) == 0) m.headers.push_back({"Cc", "team@example.org"});

    std::string text;
    for (uint32_t line = 0, lines = 3 + Pick(12); line < lines; ++line) {
      for (uint32_t i = 0, n = 5 + Pick(10); i < n; ++i) {
        if (i) text += ' ';
        text += Capitalise(word(), Pick(6) == 0);
      }
      text += Pick(3) ? ".\n" : ",\n";
      if (Pick(12) == 0) text += std::to_string(Pick(100000)) + " ";
    }
    if (japanese) {
      const auto& ja = aJunk ? kSpamJapanese() : kHamJapanese();
      for (uint32_t i = 0, n = 1 + Pick(4); i < n; ++i) text += ja[Pick(ja.size())] + "\n";
    }
    if (aJunk && Pick(3) == 0) text += "http://" + Domain(true) + "/offer?id=" + std::to_string(Pick(1000)) + "\n";

    std::string htmlText = "<html><body><p>" + text + "</p>" +
                           (aJunk ? "<a href=\"http://" + Domain(true) + "/\"><b>CLICK HERE</b></a>" : "") +
                           "</body></html>";
    m.body = html ? htmlText : alternative ? text + "\n" + htmlText : text;
    if (attach) {
      auto a = aJunk ? kSpamAttachments()[Pick(kSpamAttachments().size())]
                     : kHamAttachments()[Pick(kHamAttachments().size())];
      m.attachments.push_back(a);
    }

    m.raw = RawMessage(m, text, htmlText, html, alternative, charset);
    return m;
  }

  uint32_t Pick(size_t aBound) { return uint32_t(mRandom() % aBound); }

 private:
  // The message as a sender would put it on the wire: the text in its
  // declared charset (UTF-8 when that cannot hold it), attachments as
  // base64 parts of a multipart/mixed message.
  static std::string RawMessage(Message& aMessage, const std::string& aText, const std::string& aHtml, bool aIsHtml,
                                bool aAlternative, std::string aCharset) {
    auto encode = [&](const std::string& aUtf8) {
      nsString wide = NS_ConvertUTF8toUTF16(aUtf8.c_str());
      nsCString out;
      if (aCharset == "utf-8" || !MsgI18NCheckDataInCharsetRange(aCharset.c_str(), wide.get()) ||
          NS_FAILED(ConvertFromUnicode(aCharset.c_str(), wide, out)))
        return std::string();
      return std::string(out.get(), out.Length());
    };
    std::string text = encode(aText), html = encode(aHtml);
    if ((text.empty() && !aText.empty()) || (html.empty() && !aHtml.empty())) {
      aCharset = "utf-8";
      text = aText;
      html = aHtml;
    }
    for (auto& h : aMessage.headers)
      if (h.first == "Content-Type") {
        size_t at = h.second.find("charset=");
        if (at != std::string::npos) h.second = h.second.substr(0, at) + "charset=" + aCharset;
      }
    const char* cte = "Content-Transfer-Encoding: 8bit\n";
    std::string plainPart = "Content-Type: text/plain; charset=" + aCharset + "\n" + cte + "\n" + text + "\n";
    std::string htmlPart = "Content-Type: text/html; charset=" + aCharset + "\n" + cte + "\n" + html + "\n";
    std::string bodyPart = aAlternative ? "Content-Type: multipart/alternative; boundary=\"b1\"\n\n--b1\n" + plainPart +
                                              "--b1\n" + htmlPart + "--b1--\n"
                           : aIsHtml ? htmlPart
                                    : plainPart;
    std::string raw;
    bool mixed = !aMessage.attachments.empty();
    for (const auto& h : aMessage.headers)
      if (h.first != "Content-Type") raw += h.first + ": " + h.second + "\n";
    raw += "MIME-Version: 1.0\n";
    if (!mixed) return raw + bodyPart;
    raw += "Content-Type: multipart/mixed; boundary=\"m1\"\n\n--m1\n" + bodyPart;
    for (const auto& a : aMessage.attachments)
      raw += "--m1\nContent-Type: " + a.first + "; name=\"" + a.second +
             "\"\nContent-Disposition: attachment; filename=\"" + a.second +
             "\"\nContent-Transfer-Encoding: base64\n\nAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n";
    return raw + "--m1--\n";
  }
  std::string Capitalise(std::string aWord, bool aDo) {
    if (aDo && !aWord.empty() && aWord[0] >= 'a' && aWord[0] <= 'z') aWord[0] = char(aWord[0] - 32);
    return aWord;
  }
  std::string Domain(bool aJunk) {
    static const std::vector<std::string> ham = {"example.org", "lists.example.net", "corp.example.com"};
    static const std::vector<std::string> spam = {"cheap-deals.example", "win-big.example", "pharma.example"};
    const auto& v = aJunk ? spam : ham;
    return v[Pick(v.size())];
  }
  std::string Sender(bool aJunk) {
    static const std::vector<std::string> ham = {"alice", "bob", "carol", "dave", "erin"};
    static const std::vector<std::string> spam = {"promo", "winner", "deals", "support", "noreply"};
    const auto& v = aJunk ? spam : ham;
    return v[Pick(v.size())] + "@" + Domain(aJunk);
  }
  std::string Mailer(bool aJunk) {
    static const std::vector<std::string> ham = {"Tarnwick 1.0", "Quillpost/2.2", "Brackenmail 3.4"};
    static const std::vector<std::string> spam = {"MassMailer Pro 7", "Bulk Sender 2000", "Quillpost/2.2"};
    const auto& v = aJunk ? spam : ham;
    return v[Pick(v.size())];
  }
  static const std::vector<std::string>& kHamWords() {
    static const std::vector<std::string> v = {
        "meeting", "project", "report", "schedule", "review", "budget", "minutes", "agenda", "release", "patch",
        "build", "tests", "lunch", "family", "weekend", "holiday", "thanks", "attached", "draft", "deadline",
        "colleague", "conference", "slides", "quarterly", "roadmap", "feedback", "question", "library", "kernel",
        "compiler", "birthday", "dinner", "garden", "football", "seminar", "thesis", "invoice", "contract"};
    return v;
  }
  static const std::vector<std::string>& kSpamWords() {
    static const std::vector<std::string> v = {
        "free", "winner", "prize", "discount", "offer", "cash", "credit", "loan", "casino", "pills", "cheap",
        "guaranteed", "unsubscribe", "click", "limited", "exclusive", "bonus", "pharmacy", "lottery", "million",
        "dollars", "urgent", "investment", "profit", "mortgage", "refinance", "replica", "watches", "weight",
        "diet", "miracle", "amazing", "selected", "congratulations", "claim", "risk-free", "act", "now!"};
    return v;
  }
  static const std::vector<std::string>& kCommonWords() {
    static const std::vector<std::string> v = {"the", "and", "you", "for", "this", "with", "your", "have",
                                               "are", "will", "from", "our", "not", "all", "can", "more",
                                               "time", "today", "please", "here", "about", "know", "just",
                                               "été", "Grüße", "über", "спасибо", "письмо"};
    return v;
  }
  static const std::vector<std::string>& kHamJapanese() {
    static const std::vector<std::string> v = {"会議の資料を送ります", "明日の予定を確認してください",
                                               "よろしくお願いします", "ありがとうございました"};
    return v;
  }
  static const std::vector<std::string>& kSpamJapanese() {
    static const std::vector<std::string> v = {"無料で今すぐ登録", "激安セール開催中", "ポイントがもらえる",
                                               "ＵＲＬをクリック１００％"};
    return v;
  }
  static const std::vector<std::string>& kHamCharsets() {
    static const std::vector<std::string> v = {"us-ascii", "utf-8", "iso-8859-1", "utf-8"};
    return v;
  }
  static const std::vector<std::string>& kSpamCharsets() {
    static const std::vector<std::string> v = {"windows-1252", "gb2312", "koi8-r", "utf-8"};
    return v;
  }
  static const std::vector<std::pair<std::string, std::string>>& kHamAttachments() {
    static const std::vector<std::pair<std::string, std::string>> v = {
        {"application/pdf", "Report.pdf"}, {"text/plain", "notes.txt"}, {"image/png", "diagram.png"}};
    return v;
  }
  static const std::vector<std::pair<std::string, std::string>>& kSpamAttachments() {
    static const std::vector<std::pair<std::string, std::string>> v = {
        {"application/zip", "invoice.zip"}, {"application/octet-stream", "setup.exe"}, {"image/gif", "offer.gif"}};
    return v;
  }

  std::mt19937 mRandom;
};

// Calls a function with the message's tokens.
class FnAnalyzer final : public TokenAnalyzer {
 public:
  explicit FnAnalyzer(std::function<void(Tokenizer&)> aFn) : mFn(std::move(aFn)) {}
  void analyzeTokens(Tokenizer& aTokens) override { mFn(aTokens); }

 private:
  std::function<void(Tokenizer&)> mFn;
};

// Sends aData to aListener in pieces of aPiece bytes.
inline nsresult SendData(nsIStreamListener* aListener, const std::string& aData, size_t aPiece) {
  for (size_t at = 0; at < aData.size(); at += aPiece) {
    nsCString piece(aData.substr(at, aPiece));
    nsCOMPtr<nsIInputStream> in;
    nsresult rv = NS_NewCStringInputStream(getter_AddRefs(in), piece);
    if (NS_FAILED(rv)) return rv;
    rv = aListener->OnDataAvailable(nullptr, nullptr, in, uint32_t(at), uint32_t(piece.size()));
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

// Streams one message through a new token stream listener; aFn gets its tokens.
inline nsresult FeedMessage(const Message& aMessage, std::function<void(Tokenizer&)> aFn, size_t aPiece = 4096) {
  nsCOMPtr<TokenStreamListener> listener = new TokenStreamListener(std::make_shared<FnAnalyzer>(std::move(aFn)));
  nsresult rv = listener->OnStartRequest(nullptr, nullptr);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsCString> names, values;
  for (const auto& h : aMessage.headers) {
    names.emplace_back(h.first);
    values.emplace_back(h.second);
  }
  listener->processHeaders(names, values);
  for (const auto& a : aMessage.attachments) listener->handleAttachment(nsCString(a.first), nsCString(a.second));
  rv = SendData(listener, aMessage.body, aPiece);
  listener->OnStopRequest(nullptr, nullptr, rv);
  return rv;
}

// Runs a shell command (for the peer classifier); its standard output.
inline std::string Capture(const std::string& aCommand, int* aStatus = nullptr) {
  std::string out;
  FILE* p = popen(aCommand.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (aStatus) *aStatus = status;
  return out;
}

}  // namespace junktest
