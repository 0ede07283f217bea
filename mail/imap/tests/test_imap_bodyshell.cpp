// Part trees read from BODYSTRUCTURE, their caps, and the shell cache.
#include <gtest/gtest.h>

#include <cstring>

#include "imap_test_host.h"
#include "nsImapServerResponseParser.h"

namespace {

// Builds one leaf of a BODYSTRUCTURE. The size is 12 for each leaf, a number the size checks
// further down rely on. TEXT parts carry an extra line count after the size, as the IMAP grammar
// demands, so `Leaf("TEXT", "PLAIN")` has `12 1` where an image has `12`.
std::string Leaf(const char* aType, const char* aSub) {
  return std::string("(\"") + aType + "\" \"" + aSub + "\" (\"CHARSET\" \"us-ascii\") NIL NIL \"7BIT\" 12" +
         (std::string(aType) == "TEXT" ? " 1" : "") + " NIL NIL NIL)";
}

// Feeds one FETCH answer through a parser and returns the first event that starts with `shell`.
// Without such an event the result tells apart a parser that carried on (`no shell`) from one that
// gave up the connection (`disconnected`).
std::string ShellEvent(const std::string& aStructure) {
  RecordingHost host("* 1 FETCH (UID 9 BODYSTRUCTURE " + aStructure + ")\r\na1 OK\r\n");
  nsImapServerResponseParser parser(host);
  nsCOMPtr<nsImapFlagAndUidState> state = new nsImapFlagAndUidState(0);
  parser.SetFlagState(state);
  parser.ParseIMAPServerResponse("a1 UID FETCH 9 BODYSTRUCTURE\r\n");
  for (const auto& e : host.events) {
    if (e.rfind("shell", 0) == 0) return e;
  }
  return parser.Connected() ? "no shell" : "disconnected";
}

// Wraps one text leaf in `aDepth` multiparts of a single child each. The opening and closing loops
// must run equally often to keep the parentheses balanced; depth 0 gives the bare leaf.
std::string Nested(int aDepth) {
  std::string s;
  for (int i = 0; i < aDepth; ++i) s += "(";
  s += Leaf("TEXT", "PLAIN");
  for (int i = 0; i < aDepth; ++i) s += " \"MIXED\")";
  return s;
}

struct ShellCase {
  const char* name;
  std::string structure;
  std::string event;
};

TEST(ImapBodyShell, PartNumbersTable) {
  // Left open on purpose after the ten envelope fields. A row appends the structure of the
  // enclosed message, the line count 5 and the closing parenthesis.
  const std::string message = "(\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 300 (NIL \"s\" NIL NIL NIL NIL NIL NIL "
                              "NIL NIL) ";
  // An enclosed message with a single part gives that part the number 2.1. If the enclosed message
  // is a multipart, the multipart shares number 2 with the message and its children become 2.1 and
  // 2.2. The deep rows show two separate limits: 60 levels yield an invalid shell while the parser
  // goes on, but 1000 levels end the connection.
  const ShellCase cases[] = {
      {"single part", Leaf("TEXT", "PLAIN"), "shell valid 1=TEXT/PLAIN"},
      {"mixed text and image",
       "(" + Leaf("TEXT", "PLAIN") + Leaf("IMAGE", "PNG") + " \"MIXED\" (\"BOUNDARY\" \"b1\") NIL NIL)",
       "shell valid 1=TEXT/PLAIN 2=IMAGE/PNG"},
      {"nested alternative",
       "(" + Leaf("TEXT", "PLAIN") + "(" + Leaf("TEXT", "PLAIN") + Leaf("TEXT", "HTML") + " \"ALTERNATIVE\") \"MIXED\")",
       "shell valid 1=TEXT/PLAIN 2=MULTIPART/ALTERNATIVE 2.1=TEXT/PLAIN 2.2=TEXT/HTML"},
      {"attached single-part message",
       "(" + Leaf("TEXT", "PLAIN") + message + Leaf("TEXT", "PLAIN") + " 5) \"MIXED\")",
       "shell valid 1=TEXT/PLAIN 2=MESSAGE/RFC822 2.1=TEXT/PLAIN"},
      {"attached multipart message",
       "(" + Leaf("TEXT", "PLAIN") + message + "(" + Leaf("TEXT", "PLAIN") + Leaf("IMAGE", "GIF") +
           " \"MIXED\") 5) \"MIXED\")",
       "shell valid 1=TEXT/PLAIN 2=MESSAGE/RFC822 2=MULTIPART/MIXED 2.1=TEXT/PLAIN 2.2=IMAGE/GIF"},
      {"literal type names", "({4}\r\nTEXT {5}\r\nPLAIN NIL NIL NIL \"7BIT\" 1 1)", "shell valid 1=TEXT/PLAIN"},
      {"depth at the cap", Nested(49), "shell valid"},
      {"depth past the cap", Nested(60), "shell invalid"},
      {"1,000 deep", Nested(1000), "disconnected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = ShellEvent(c.structure);
    // For rows named `depth...` only the start of the event is compared, since a valid shell goes
    // on to list its parts. That is enough to tell them apart: `shell valid` and `shell invalid`
    // already differ in the seventh character. The `1,000 deep` row does not match the prefix and
    // is compared whole.
    if (std::string(c.name).rfind("depth", 0) == 0) got = got.substr(0, c.event.size());
    EXPECT_EQ(c.event, got);
  }
}

TEST(ImapBodyShell, PartCapMakesTheShellInvalid) {
  std::string many = "(";
  // One leaf more than the cap, so the limit is passed whether or not the enclosing multipart is
  // counted too.
  for (uint32_t i = 0; i < nsIMAPBodyShell::kMaxParts + 1; ++i) many += "(\"A\" \"B\" NIL NIL NIL \"7BIT\" 1)";
  many += " \"MIXED\")";
  EXPECT_EQ("shell invalid", ShellEvent(many));
}

TEST(ImapBodyShell, CacheKeepsTwentyAndKeysByFolderAndValidity) {
  nsIMAPBodyShellCache cache;
  // These references keep the shells alive after the cache drops them; the last check of the test
  // still calls a method on a shell that has been replaced.
  std::vector<nsCOMPtr<nsIMAPBodyShell>> shells;
  // Adds one shell more than the cache holds, all with the same folder and UID validity, so UID 1
  // is the one pushed out.
  for (uint32_t uid = 1; uid <= 21; ++uid) {
    shells.push_back(new nsIMAPBodyShell(7, uid, "INBOX"));
    EXPECT_TRUE(cache.AddShellToCache(shells.back()));
  }
  EXPECT_EQ(20u, cache.Count());
  EXPECT_EQ(nullptr, cache.FindShellForUID("INBOX", 7, 1));  // the oldest went
  nsIMAPBodyShell* found = cache.FindShellForUID("INBOX", 7, 21);
  ASSERT_NE(nullptr, found);
  // A shell that is found comes back with a reference for the caller, which has to be released by
  // hand here. The lookups that return null leave nothing to release.
  found->Release();
  // The same UID in another folder, or after the UIDs were renumbered, is
  // another message.
  EXPECT_EQ(nullptr, cache.FindShellForUID("Sent", 7, 21));
  EXPECT_EQ(nullptr, cache.FindShellForUID("INBOX", 8, 21));
  // A new object with the key of a shell already cached. The cache must then return the new object
  // and tell the old one that it is no longer cached.
  nsCOMPtr<nsIMAPBodyShell> again = new nsIMAPBodyShell(7, 21, "INBOX");
  EXPECT_TRUE(cache.AddShellToCache(again));
  found = cache.FindShellForUID("INBOX", 7, 21);
  EXPECT_EQ(again.get(), found);
  found->Release();
  EXPECT_FALSE(shells.back()->IsBeingCached());
}

TEST(ImapBodyShell, CommandCompletionCachesAValidShell) {
  RecordingHost host("* 1 FETCH (UID 9 BODYSTRUCTURE " + Leaf("TEXT", "PLAIN") + ")\r\na1 OK\r\n");
  nsImapServerResponseParser parser(host);
  // Puts a SELECT answer in front of the FETCH answer, whose two lines are taken from what the
  // constructor was given. The SELECT has to be parsed first, because it supplies the folder name
  // and the UID validity 5 under which the shell is looked up below.
  host.SetInput("* OK [UIDVALIDITY 5] ok\r\n* 1 EXISTS\r\ns1 OK\r\n" + host.lines[0] + host.lines[1]);
  parser.ParseIMAPServerResponse("s1 SELECT \"Drafts\"\r\n");
  parser.ParseIMAPServerResponse("a1 UID FETCH 9 BODYSTRUCTURE\r\n");
  nsIMAPBodyShell* found = host.cache.FindShellForUID("Drafts", 5, 9);
  ASSERT_NE(nullptr, found);
  found->Release();
}

}  // namespace

namespace {

// Records what a generation writes and fetches, in order.
class GenRecorder : public nsIMAPBodyShellGenerator {
 public:
  void WriteText(std::string_view aText) override { out += std::string(aText); }
  // Notes a fetch as a tag in the same string as the written text, so that the order of the two
  // can be compared. An empty part becomes ROOT and an empty section adds no dot: part `1` gives
  // `<1.MIME>` or `<1>`. `aSection` is dereferenced and must not be null.
  void FetchSection(const std::string& aPart, const char* aSection) override {
    out += "<" + (aPart.empty() ? std::string("ROOT") : aPart) + (*aSection ? std::string(".") + aSection : "") + ">";
  }
  std::string out;
};

// Gets a shell by way of the parser and the host's cache, not by constructing it. No folder is
// selected here, so the lookup uses an empty name and validity 0. The result is null if no shell
// was cached, which callers check first.
nsCOMPtr<nsIMAPBodyShell> ShellOf(const std::string& aStructure, nsIMAPBodyShell::ContentMode aMode) {
  RecordingHost host("* 1 FETCH (UID 9 BODYSTRUCTURE " + aStructure + ")\r\na1 OK\r\n");
  // Set before the parse, since the shell is created while the answer is being read.
  host.mode = aMode;
  nsImapServerResponseParser parser(host);
  parser.ParseIMAPServerResponse("a1 UID FETCH 9 BODYSTRUCTURE\r\n");
  // `dont_AddRef` takes over the reference that the lookup returned instead of adding a second
  // one. This reference also keeps the shell alive when `host` and its cache go away at the end of
  // the function.
  nsCOMPtr<nsIMAPBodyShell> shell = dont_AddRef(host.cache.FindShellForUID("", 0, 9));
  return shell;
}

TEST(ImapBodyShell, GenerationTable) {
  using Mode = nsIMAPBodyShell::ContentMode;
  const std::string filler = std::string(nsIMAPBodyShell::kFiller) + "\r\n";
  struct Case {
    const char* name;
    std::string structure;
    Mode mode;
    std::string out;
  };
  const std::string mixed = "(" + Leaf("TEXT", "PLAIN") + Leaf("IMAGE", "PNG") + " \"MIXED\" (\"BOUNDARY\" \"b1\"))";
  const std::string alternative =
      "(" + Leaf("TEXT", "PLAIN") + Leaf("TEXT", "HTML") + " \"ALTERNATIVE\" (\"BOUNDARY\" \"b2\"))";
  // With parts on demand, the image's body is replaced by the filler and an extra header naming
  // its part number, but its MIME header is still fetched. In the alternative only the last text
  // is fetched and the earlier one gets the filler. A message of one part has neither boundaries
  // nor a MIME section.
  const Case cases[] = {
      {"mixed, parts on demand", mixed, Mode::kPartsOnDemand,
       "<ROOT.HEADER>\r\n--b1\r\n<1.MIME><1>\r\n--b1\r\nX-Divovid-IMAP-Part: 2\r\n<2.MIME>" + filler +
           "\r\n--b1--\r\n"},
      {"mixed, all inline", mixed, Mode::kAllInline,
       "<ROOT.HEADER>\r\n--b1\r\n<1.MIME><1>\r\n--b1\r\n<2.MIME><2>\r\n--b1--\r\n"},
      {"alternative: only the last text", alternative, Mode::kPartsOnDemand,
       "<ROOT.HEADER>\r\n--b2\r\nX-Divovid-IMAP-Part: 1\r\n<1.MIME>" + filler + "\r\n--b2\r\n<2.MIME><2>\r\n--b2--\r\n"},
      {"single part", Leaf("TEXT", "PLAIN"), Mode::kPartsOnDemand, "<ROOT.HEADER><1>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsIMAPBodyShell> shell = ShellOf(c.structure, c.mode);
    ASSERT_TRUE(shell);
    GenRecorder rec;
    shell->Generate(rec, "", false);
    EXPECT_EQ(c.out, rec.out);
  }
}

TEST(ImapBodyShell, CountingPassWritesNothing) {
  nsCOMPtr<nsIMAPBodyShell> shell = ShellOf(
      "(" + Leaf("TEXT", "PLAIN") + Leaf("IMAGE", "PNG") + " \"MIXED\" (\"BOUNDARY\" \"b1\"))",
      nsIMAPBodyShell::ContentMode::kPartsOnDemand);
  ASSERT_TRUE(shell);
  GenRecorder rec;
  int64_t size = shell->Generate(rec, "", true);
  EXPECT_EQ("", rec.out);
  // Boundaries, the text's 12 bytes, the image's extra header and filler.
  std::string written = "\r\n--b1\r\n\r\n--b1\r\nX-Divovid-IMAP-Part: 2\r\n" +
                        std::string(nsIMAPBodyShell::kFiller) + "\r\n\r\n--b1--\r\n";
  // The text counts with the 12 bytes its structure declares. The image's own 12 do not count, as
  // the filler takes their place, and the fetched headers add nothing to the size.
  EXPECT_EQ(int64_t(written.size() + 12), size);
}


// Each override row works against its mode: the image is forced in where it would be left out, and
// the text is forced out where it would be included. The prefetched rows show that stored data
// replaces the fetch of a part that is shown, and is ignored for a part that is not.
TEST(ImapBodyShell, OverridesAndPrefetchedDataTable) {
  using Mode = nsIMAPBodyShell::ContentMode;
  using Override = nsIMAPBodypart::InlineOverride;
  const std::string filler = std::string(nsIMAPBodyShell::kFiller) + "\r\n";
  const std::string mixed = "(" + Leaf("TEXT", "PLAIN") + Leaf("IMAGE", "PNG") + " \"MIXED\" (\"BOUNDARY\" \"b1\"))";
  struct Case {
    const char* name;
    Mode mode;
    std::vector<std::pair<std::string, Override>> overrides;
    std::vector<std::pair<std::string, std::string>> prefetched;
    std::string out;
  };
  const Case cases[] = {
      {"the image must be inline", Mode::kPartsOnDemand, {{"2", Override::kInline}}, {},
       "<ROOT.HEADER>\r\n--b1\r\n<1.MIME><1>\r\n--b1\r\n<2.MIME><2>\r\n--b1--\r\n"},
      {"the text must not be inline", Mode::kAllInline, {{"1", Override::kNotInline}}, {},
       "<ROOT.HEADER>\r\n--b1\r\nX-Divovid-IMAP-Part: 1\r\n<1.MIME>" + filler +
           "\r\n--b1\r\n<2.MIME><2>\r\n--b1--\r\n"},
      {"prefetched text is written, not fetched", Mode::kPartsOnDemand, {}, {{"1", "hello\r\n"}},
       "<ROOT.HEADER>\r\n--b1\r\n<1.MIME>hello\r\n\r\n--b1\r\nX-Divovid-IMAP-Part: 2\r\n<2.MIME>" + filler +
           "\r\n--b1--\r\n"},
      {"prefetched data of a part left for later stays unused", Mode::kPartsOnDemand, {}, {{"2", "PNG"}},
       "<ROOT.HEADER>\r\n--b1\r\n<1.MIME><1>\r\n--b1\r\nX-Divovid-IMAP-Part: 2\r\n<2.MIME>" + filler +
           "\r\n--b1--\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsIMAPBodyShell> shell = ShellOf(mixed, c.mode);
    ASSERT_TRUE(shell);
    // Overrides and prefetched data have to be in place before the first `Generate`, so that the
    // counting pass and the writing pass work from the same choices.
    for (const auto& o : c.overrides) EXPECT_TRUE(shell->SetInlineOverride(o.first, o.second));
    for (const auto& d : c.prefetched) EXPECT_TRUE(shell->SetPrefetchedData(d.first, d.second));
    GenRecorder rec;
    // The same recorder can serve both passes because a counting pass writes nothing; `rec.out`
    // holds the second pass alone.
    int64_t counted = shell->Generate(rec, "", true);
    shell->Generate(rec, "", false);
    EXPECT_EQ(c.out, rec.out);
    // The counting pass agrees with what is written when nothing is
    // fetched but the headers.
    if (!c.prefetched.empty() && c.overrides.empty()) {
      std::string written = rec.out;
      for (const char* tag : {"<ROOT.HEADER>", "<1.MIME>", "<2.MIME>", "<1>"}) {
        // Removes the fetch tags, which stand for data the generator did not write itself, and
        // leaves the bytes that passed through `WriteText`.
        for (size_t at; (at = written.find(tag)) != std::string::npos;) written.erase(at, strlen(tag));
      }
      // With part 1 prefetched, its 7 bytes `hello` and CR LF are already in `written`, so nothing
      // is added. With part 2 prefetched, the text is still fetched: its tag was removed above,
      // and its declared 12 bytes must be added back.
      EXPECT_EQ(int64_t(written.size()) + (c.prefetched[0].first == "2" ? 12 : 0), counted);
    }
  }
  // Unknown numbers and non-leaves are refused.
  nsCOMPtr<nsIMAPBodyShell> shell = ShellOf(mixed, Mode::kPartsOnDemand);
  ASSERT_TRUE(shell);
  // The structure has only parts 1 and 2, and part 1 is a leaf without children, so neither `3`
  // nor `1.1` exists.
  EXPECT_FALSE(shell->SetInlineOverride("3", Override::kInline));
  EXPECT_FALSE(shell->SetPrefetchedData("1.1", "x"));
}

}  // namespace
