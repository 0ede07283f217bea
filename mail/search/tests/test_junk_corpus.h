// A seeded generator of labelled mail for the junk classifier's tests and
// benchmark, and the helpers that feed a message to the token stream
// listener the way the MIME layer would: headers and attachments through
// the header sink calls, the converted body as stream data in pieces.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>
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

// Mail shaped the way a mailbox holds it, seeded so a corpus is the same on
// every run:
// - words follow Zipf's law over vocabularies of realistic size: function
//   words and a general vocabulary of 1,500 words that good and junk mail
//   share with the same frequencies (they tell nothing apart, as in real
//   mail), and per topic a vocabulary of its own (its typical words first,
//   then 150 rarer ones);
// - each message is about one topic of its kind. Good mail: work, software,
//   family, study, and commercial newsletters the reader asked for (the
//   hard good mail: offers, prices, "unsubscribe"). Junk: pills, money,
//   prizes, goods, and phishing that borrows the words of work mail (the
//   hard junk). Topics share words where real ones do ("invoice",
//   "order", "free");
// - about one word in thirty strays from any topic of either kind;
// - good mail comes from a circle of correspondents and a few newsletters
//   who write again and again, junk mostly from one-off addresses, some
//   of it through the mailers good mail uses;
// - messages are real MIME: plain, HTML or alternative text in its declared
//   charset, base64 attachments, some Japanese.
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
    const Vocabulary& v = Words();
    const std::vector<Topic>& topics = aJunk ? v.spam : v.ham;
    uint32_t r = Pick(100), topicIndex = 0;
    for (uint32_t seen = 0; topicIndex + 1 < topics.size(); ++topicIndex)
      if (r < (seen += topics[topicIndex].percent)) break;
    const Topic& topic = topics[topicIndex];
    auto word = [&]() -> const std::string& {
      uint32_t share = Pick(100);
      if (share < 40) return Draw(v.function);
      if (share < 67) return Draw(v.general);
      if (share < 97) return Draw(topic.words);
      const auto& any = Pick(2) ? v.ham : v.spam;
      return Draw(any[Pick(any.size())].words);
    };
    std::string subject;
    for (uint32_t i = 0, n = 2 + Pick(4); i < n; ++i) {
      if (i) subject += ' ';
      subject += Capitalise(Pick(10) < 6 ? Draw(topic.words) : word(), Pick(3) == 0);
    }
    if (Pick(4) == 0) subject += " " + std::to_string(Pick(10000));

    bool japanese = Pick(100) < 12;
    uint32_t kind = Pick(100);  // plain, HTML, alternative, with attachment
    bool html = topic.commercial ? kind < 55 : kind < 15;
    bool alternative = !html && (topic.commercial ? kind < 75 : kind < 30);
    bool attach = Pick(100) < (aJunk ? 20 : 25);

    const auto& charsets = aJunk ? kSpamCharsets() : kHamCharsets();
    std::string charset = japanese ? "iso-2022-jp" : charsets[Pick(charsets.size())];
    m.headers = {{"From", Sender(aJunk, topic)},
                 {"To", "reader@example.org"},
                 {"Subject", subject},
                 {"Date", "Thu, 31 Dec 2026 12:00:00 +0000"},
                 {"Message-ID", "<" + std::to_string(mRandom()) + "@" + Domain(aJunk) + ">"},
                 {"Content-Type", std::string(alternative ? "multipart/alternative; boundary=\"b1\""
                                                          : html ? "text/html; charset=\"" + charset + "\""
                                                                 : "text/plain; charset=" + charset)}};
    if (Pick(100) < 60) m.headers.push_back({"X-Mailer", Mailer(aJunk, topic)});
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
    std::string site = topic.commercial ? (aJunk ? Domain(true) : Newsletter()) : "";
    if (!site.empty() && Pick(3) == 0) text += "http://" + site + "/offer?id=" + std::to_string(Pick(1000)) + "\n";

    std::string htmlText = "<html><body><p>" + text + "</p>" +
                           (aJunk && topic.commercial ? "<a href=\"http://" + site + "/\"><b>CLICK HERE</b></a>"
                            : !site.empty()           ? "<a href=\"http://" + site + "/\">View our store</a>"
                                                      : "") +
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
  // Words drawn by rank r with weight 1 / r.
  struct ZipfWords {
    std::vector<std::string> words;
    std::vector<double> cumulative;
    void Add(const std::string& aWord) {
      words.push_back(aWord);
      cumulative.push_back((cumulative.empty() ? 0 : cumulative.back()) + 1.0 / double(words.size()));
    }
  };
  struct Topic {
    uint32_t percent;  // of the messages of its kind
    bool commercial;   // selling something: mostly HTML, with links
    ZipfWords words;
  };
  struct Vocabulary {
    ZipfWords function, general;
    std::vector<Topic> ham, spam;
  };

  const std::string& Draw(const ZipfWords& aWords) {
    double u = double(mRandom()) / 4294967296.0 * aWords.cumulative.back();
    size_t i = size_t(std::upper_bound(aWords.cumulative.begin(), aWords.cumulative.end(), u) -
                      aWords.cumulative.begin());
    return aWords.words[std::min(i, aWords.words.size() - 1)];
  }

  // A made-up word of two to four syllables.
  static std::string Syllables(std::mt19937& aRandom) {
    static const char kConsonants[] = "bcdfghjklmnprstvwz";
    static const char kVowels[] = "aeiou";
    std::string w;
    for (uint32_t i = 0, n = 2 + aRandom() % 3; i < n; ++i) {
      w += kConsonants[aRandom() % (sizeof kConsonants - 1)];
      w += kVowels[aRandom() % (sizeof kVowels - 1)];
      if (aRandom() % 4 == 0) w += kConsonants[aRandom() % (sizeof kConsonants - 1)];
    }
    return w;
  }

  // The same for every corpus: built from a seed of its own.
  static const Vocabulary& Words() {
    static const Vocabulary v = [] {
      Vocabulary v;
      std::mt19937 random(7);
      std::set<std::string> used;
      auto fresh = [&] {
        std::string w;
        do w = Syllables(random);
        while (!used.insert(w).second);
        return w;
      };
      for (const char* w :
           {"the", "and", "you", "for", "this", "that", "with", "your", "have", "are", "will", "from", "our", "not",
            "all", "can", "more", "was", "but", "they", "what", "there", "which", "when", "would", "about", "been",
            "some", "them", "into", "just", "also", "than", "then", "only", "other", "any", "over", "these", "here",
            "know", "time", "today", "please", "like", "make", "could", "how", "get", "new", "one", "may", "see",
            "out", "has", "who", "its", "now", "very", "well"})
        v.function.Add(w);
      for (const char* w : {"été", "Grüße", "über", "спасибо", "письмо"}) used.insert(w), v.general.Add(w);
      while (v.general.words.size() < 1500) v.general.Add(fresh());
      // Kind, share of that kind's messages, commercial, typical words.
      struct Spec {
        bool junk;
        uint32_t percent;
        bool commercial;
        std::vector<const char*> typical;
      };
      static const Spec kTopics[] = {
          {false, 30, false, {"meeting", "project", "report", "schedule", "review", "budget", "minutes", "agenda",
                              "deadline", "colleague", "conference", "slides", "quarterly", "roadmap", "feedback",
                              "question", "contract", "invoice", "office", "manager", "team", "client", "proposal",
                              "status", "attached", "draft", "thanks"}},
          {false, 25, false, {"release", "patch", "build", "tests", "library", "kernel", "compiler", "branch",
                              "merge", "commit", "bug", "crash", "debug", "config", "server", "script", "version",
                              "install", "package", "error", "fixed", "code", "function", "thread", "memory",
                              "mailing", "list", "thanks"}},
          {false, 20, false, {"lunch", "family", "weekend", "holiday", "birthday", "dinner", "garden", "football",
                              "kids", "trip", "photos", "party", "friday", "saturday", "wedding", "house", "movie",
                              "book", "love", "cheers", "thanks", "free"}},
          {false, 10, false, {"seminar", "thesis", "lecture", "exam", "chapter", "paper", "professor", "student",
                              "library", "research", "results", "data", "experiment", "deadline", "journal",
                              "submission", "draft"}},
          {false, 15, true, {"newsletter", "issue", "offer", "discount", "products", "order", "price", "subscribers",
                             "unsubscribe", "special", "sale", "customers", "store", "shipping", "free", "limited",
                             "online", "deals", "members", "click", "week", "new"}},
          {true, 20, true, {"pills", "pharmacy", "prescription", "medication", "tablets", "doctor", "cheap",
                            "generic", "order", "online", "discreet", "shipping", "weight", "diet", "miracle",
                            "health", "free"}},
          {true, 20, true, {"loan", "credit", "mortgage", "refinance", "rates", "investment", "profit", "cash",
                            "approved", "debt", "income", "dollars", "million", "bank", "stock", "opportunity",
                            "guaranteed", "risk-free"}},
          {true, 20, true, {"winner", "prize", "lottery", "congratulations", "claim", "selected", "award", "bonus",
                            "casino", "jackpot", "lucky", "million", "notification", "urgent", "agent", "fee", "now!"}},
          {true, 25, true, {"replica", "watches", "discount", "cheap", "offer", "exclusive", "limited", "deals",
                            "brand", "luxury", "sale", "unsubscribe", "click", "amazing", "free", "order", "price",
                            "act"}},
          {true, 15, false, {"account", "verify", "password", "security", "invoice", "payment", "suspended",
                             "confirm", "login", "update", "attached", "details", "bank", "customer", "service",
                             "notice", "urgent", "report"}},
      };
      for (const Spec& spec : kTopics) {
        Topic t{spec.percent, spec.commercial, {}};
        for (const char* w : spec.typical) t.words.Add(w);
        while (t.words.words.size() < spec.typical.size() + 150) t.words.Add(fresh());
        (spec.junk ? v.spam : v.ham).push_back(std::move(t));
      }
      return v;
    }();
    return v;
  }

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
  std::string Newsletter() {
    static const std::vector<std::string> v = {"news.bookshop.example.com", "mail.outdoor-gear.example.com",
                                               "deals.airline.example.net", "letters.softhouse.example.org"};
    return v[Pick(v.size())];
  }
  std::string Sender(bool aJunk, const Topic& aTopic) {
    if (!aJunk && aTopic.commercial) return "news@" + Newsletter();
    if (!aJunk) {
      static const ZipfWords correspondents = [] {
        ZipfWords c;
        for (const char* domain : {"example.org", "lists.example.net", "corp.example.com"})
          for (const char* name : {"alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi", "ivan", "judy"})
            c.Add(std::string(name) + "@" + domain);
        return c;
      }();
      return Draw(correspondents);
    }
    static const std::vector<std::string> regulars = {"promo@win-big.example", "deals@cheap-deals.example",
                                                      "support@pharma.example"};
    if (Pick(5) == 0) return regulars[Pick(regulars.size())];
    return Syllables(mRandom) + std::to_string(Pick(1000)) + "@" + Syllables(mRandom) + ".example";
  }
  std::string Mailer(bool aJunk, const Topic& aTopic) {
    static const std::vector<std::string> ham = {"Tarnwick 1.0", "Quillpost/2.2", "Brackenmail 3.4"};
    static const std::vector<std::string> bulk = {"Bulk Sender 2000", "Campaign Desk 5"};
    static const std::vector<std::string> spam = {"MassMailer Pro 7", "Bulk Sender 2000", "Quillpost/2.2",
                                                  "Brackenmail 3.4"};
    const auto& v = aJunk ? spam : aTopic.commercial ? bulk : ham;
    return v[Pick(v.size())];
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
