// The in-memory card and the database-backed card.
#include "AbTestUtils.h"
#include "nsAbMDBCard.h"
#include "nsComponentManagerUtils.h"
#include "nsMemory.h"

namespace {

// TEST_F names its suite after the fixture class, so this empty subclass groups the card tests
// under their own name while keeping the setup of AbTest.
class AbCard : public AbTest {};

// Reads a property by its string name and hands it back as UTF-8. A null result becomes "<null>",
// which keeps a failed read apart from a property that is merely empty. The status goes to aResult
// only when the caller passes one.
std::string CardValue(nsIAbCard* aCard, const char* aName, nsresult* aResult = nullptr) {
  PRUnichar* value = nullptr;
  nsresult rv = aCard->GetCardValue(aName, &value);
  if (aResult) *aResult = rv;
  std::string out = value ? AbUTF8(nsString(value)) : "<null>";
  // The buffer belongs to the caller of GetCardValue, so it is freed here, after its text has been
  // copied into out.
  NS_Free(value);
  return out;
}

TEST_F(AbCard, NewCardIsEmpty) {
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  ASSERT_TRUE(card);
  nsString value;
// The string is filled with "x" before each getter, so a getter that leaves its argument untouched
// fails the check instead of passing on a leftover empty value.
#define TW_CHECK_EMPTY(_name, _key)     \
  value.AssignLiteral("x");             \
  card->Get##_name(value);              \
  EXPECT_TRUE(value.IsEmpty()) << _key;
  TW_AB_CARD_STRING_PROPERTIES(TW_CHECK_EMPTY)
#undef TW_CHECK_EMPTY
  uint32_t n = 9;
  card->GetPreferMailFormat(&n);
  EXPECT_EQ(0u, n);
  card->GetPopularityIndex(&n);
  EXPECT_EQ(0u, n);
  card->GetLastModifiedDate(&n);
  EXPECT_EQ(0u, n);
  PRBool flag = PR_TRUE;
  card->GetIsMailList(&flag);
  EXPECT_FALSE(flag);
  // Set back to true because the previous getter has just written false; otherwise a call that
  // wrote nothing would go unnoticed.
  flag = PR_TRUE;
  card->GetAllowRemoteContent(&flag);
  EXPECT_FALSE(flag);
  char* uri = nullptr;
  // With no URI set, the getter still returns an allocated empty string rather than null, and the
  // caller has to free it.
  ASSERT_EQ(NS_OK, card->GetMailListURI(&uri));
  EXPECT_STREQ("", uri);
  NS_Free(uri);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, card->GetMailListURI(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, card->SetMailListURI(nullptr));
}

// All properties are written before the first is read. If two keys led to the same property, the
// later write would replace the earlier text and the read of the earlier one would fail.
TEST_F(AbCard, EveryNameKeyReachesItsOwnProperty) {
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  // Set each by name to a distinct text, read each back through its getter.
#define TW_SET_BY_NAME(_name, _key) ASSERT_EQ(NS_OK, card->SetCardValue(_key, AbUTF16(#_name "-v").get()));
  TW_AB_CARD_STRING_PROPERTIES(TW_SET_BY_NAME)
#undef TW_SET_BY_NAME
  nsString value;
// Each text is checked twice, through the typed getter and through the name. FirstName, for
// instance, must give "FirstName-v" both ways, so the two routes have to agree on the property.
#define TW_GET_DIRECT(_name, _key)       \
  card->Get##_name(value);               \
  EXPECT_EQ(#_name "-v", AbUTF8(value)); \
  EXPECT_EQ(#_name "-v", CardValue(card, _key));
  TW_AB_CARD_STRING_PROPERTIES(TW_GET_DIRECT)
#undef TW_GET_DIRECT
}

// Rewrites some values to other lengths while a long one is held, then checks that each property
// reads back its own last text.
TEST_F(AbCard, ChangedValuesKeepTheOthers) {
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  // 70000 is above 65535, so a length or offset cut to 16 bits would lose part of the notes or
  // misplace what lies around them.
  const nsString longText(70000, u'n');  // longer than 16 bits can count
  card->SetFirstName(u"Ann");
  card->SetNotes(longText);
  card->SetLastName(u"Lee");
  card->SetCompany(u"Acme");
  // Same length, longer, shorter, emptied, emptied again, set again.
  card->SetFirstName(u"Bob");
  // LastName goes from 3 to 7 characters, then to empty twice; Company shrinks from 4 to 1.
  // NickName is emptied without having held a value, and DisplayName is not touched at all, yet
  // both must read as empty rather than null.
  card->SetLastName(u"Leeward");
  card->SetCompany(u"A");
  card->SetLastName(u"");
  card->SetLastName(u"");
  card->SetNickName(u"");
  card->SetFirstName(u"Cy");
  struct Expect {
    const char* key;
    std::string value;
  } expects[] = {{"FirstName", "Cy"}, {"LastName", ""}, {"Company", "A"}, {"NickName", ""}, {"DisplayName", ""}};
  for (const auto& e : expects) EXPECT_EQ(e.value, CardValue(card, e.key)) << e.key;
  nsString notes;
  card->GetNotes(notes);
  EXPECT_EQ(longText, notes);
}

TEST_F(AbCard, EveryPropertyClearedAndSetAgainAmongTheOthers) {
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  std::vector<std::string> keys;
#define TW_KEY(_name, _key) keys.push_back(_key);
  TW_AB_CARD_STRING_PROPERTIES(TW_KEY)
#undef TW_KEY
  std::vector<std::string> expected(keys.size());
  // Compares every key after each step, not just those the step wrote, so damage to a neighbouring
  // value is reported with the step and the key where it shows.
  auto check = [&](const char* aStep) {
    for (size_t i = 0; i < keys.size(); i++) EXPECT_EQ(expected[i], CardValue(card, keys[i].c_str())) << aStep << " " << keys[i];
  };
  for (size_t i = 0; i < keys.size(); i++) {
    // Key and index together make each text distinct, so a value that turns up under the wrong key
    // cannot match by chance.
    expected[i] = keys[i] + "=" + std::to_string(i);
    card->SetCardValue(keys[i].c_str(), AbUTF16(expected[i].c_str()).get());
  }
  check("all set");
  // Clears indexes 0, 2, 4 and so on, which leaves each emptied property beside one that must keep
  // its text.
  for (size_t i = 0; i < keys.size(); i += 2) {
    expected[i].clear();
    card->SetCardValue(keys[i].c_str(), u"");
  }
  check("every other cleared");
  // Refills indexes 0, 4, 8 and so on. Indexes 2, 6 and 10 stay empty and the odd ones still hold
  // their first text, so all three states are mixed in one card.
  for (size_t i = 0; i < keys.size(); i += 4) {
    // The last character takes two bytes in UTF-8 and one unit in UTF-16, so this text is 8 bytes
    // but 7 units long; a mix-up of the two lengths would show.
    expected[i] = "again \xc3\xa9";
    card->SetCardValue(keys[i].c_str(), AbUTF16(expected[i].c_str()).get());
  }
  check("some set again");
}

// One write by name and what must follow from it. The format is checked in the rows for other
// properties too, where it has to stay 0.
struct NameCase {
  const char* name;
  const char* set;
  const char* read;  // read back by name after set
  uint32_t format;
};

// Words written by name are not the words read back: "true" stores format 2, which reads as
// "html", while writing "html" itself gives 0 and reads as "unknown". Case does not matter for
// "TRUE" and "False". Unrecognised words still return NS_OK, so the status alone does not tell a
// caller that the value was understood.
TEST_F(AbCard, ByNameFormatsAndFlags) {
  const NameCase cases[] = {
      {"PreferMailFormat", "html", "unknown", 0},    {"PreferMailFormat", "true", "html", 2},
      {"PreferMailFormat", "TRUE", "html", 2},       {"PreferMailFormat", "False", "plaintext", 1},
      {"PreferMailFormat", "", "unknown", 0},        {"PreferMailFormat", "plaintext", "unknown", 0},
      {"AllowRemoteContent", "true", "true", 0},     {"AllowRemoteContent", "Yes", "false", 0},
      {"AllowRemoteContent", "T", "true", 0},        {"LastModifiedDate", "12345", "0Z", 0},
  };
  for (const auto& c : cases) {
    // A new card for each row, so that a format stored by one row cannot satisfy the next.
    nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
    EXPECT_EQ(NS_OK, card->SetCardValue(c.name, AbUTF16(c.set).get())) << c.name << "=" << c.set;
    EXPECT_EQ(c.read, CardValue(card, c.name)) << c.name << "=" << c.set;
    uint32_t format = 99;
    card->GetPreferMailFormat(&format);
    EXPECT_EQ(c.format, format) << c.name << "=" << c.set;
  }
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  // A number without a word of its own is accepted by the typed setter and reads as "unknown" by
  // name.
  card->SetPreferMailFormat(7);
  EXPECT_EQ("unknown", CardValue(card, "PreferMailFormat"));
  card->SetLastModifiedDate(77);
  // Writing the date by name neither parses the text nor leaves the old date alone: 77 becomes 0,
  // not 5.
  card->SetCardValue("LastModifiedDate", u"5");
  uint32_t date = 1;
  card->GetLastModifiedDate(&date);
  EXPECT_EQ(0u, date);
}

TEST_F(AbCard, UnknownAndNullNamesFail) {
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  nsresult rv;
  // The first three have typed accessors but cannot be reached by name. The lower-case "firstname"
  // shows that keys are matched with regard to case.
  for (const char* name : {"MailListURI", "IsMailList", "PopularityIndex", "firstname", "AimScreenName"}) {
    CardValue(card, name, &rv);
    EXPECT_EQ(NS_ERROR_UNEXPECTED, rv) << name;
    EXPECT_EQ(NS_ERROR_UNEXPECTED, card->SetCardValue(name, u"x")) << name;
  }
  PRUnichar* value = nullptr;
  // A null name is told apart from an unknown one by its error code, for reading and for writing.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, card->GetCardValue(nullptr, &value));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, card->SetCardValue(nullptr, u"x"));
}

TEST_F(AbCard, CopyTakesEverythingButTheDate) {
  nsCOMPtr<nsIAbCard> source = AbNewCard("Ann", "Lee", "ann@example.com");
  source->SetNotes(u"note");
  source->SetCustom4(u"c4");
  source->SetPreferMailFormat(2);
  source->SetPopularityIndex(9);
  source->SetAllowRemoteContent(PR_TRUE);
  source->SetIsMailList(PR_TRUE);
  source->SetMailListURI("divo-abmdbdirectory://abook.mab/MailList3");
  source->SetLastModifiedDate(5);
  nsCOMPtr<nsIAbCard> copy = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  // The two dates differ, 5 in the source and 11 here, so the later check can tell a kept date
  // from a copied one.
  copy->SetLastModifiedDate(11);
  ASSERT_EQ(NS_OK, copy->Copy(source));
  EXPECT_EQ("Ann", CardValue(copy, "FirstName"));
  EXPECT_EQ("note", CardValue(copy, "Notes"));
  EXPECT_EQ("c4", CardValue(copy, "Custom4"));
  uint32_t n = 0;
  copy->GetPreferMailFormat(&n);
  EXPECT_EQ(2u, n);
  copy->GetPopularityIndex(&n);
  EXPECT_EQ(9u, n);
  copy->GetLastModifiedDate(&n);
  EXPECT_EQ(11u, n);
  PRBool flag = PR_FALSE;
  copy->GetAllowRemoteContent(&flag);
  EXPECT_TRUE(flag);
  copy->GetIsMailList(&flag);
  EXPECT_TRUE(flag);
  char* uri = nullptr;
  copy->GetMailListURI(&uri);
  EXPECT_STREQ("divo-abmdbdirectory://abook.mab/MailList3", uri);
  NS_Free(uri);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, copy->Copy(nullptr));
  // Carrying the same names and numbers does not make the copy equal to its source, though a card
  // equals itself. The flag holds the opposite of the expected answer before each call.
  PRBool equal = PR_TRUE;
  copy->Equals(source, &equal);
  EXPECT_FALSE(equal);
  copy->Equals(copy, &equal);
  EXPECT_TRUE(equal);
}

// The name parts put on a card, the format asked for, and the name that must come out.
struct GenerateCase {
  const char* first;
  const char* last;
  const char* display;
  const char* email;
  int32_t format;
  const char* expected;
};

// Format 0 takes the display name, 1 gives "Lee, Ann", and 2 gives "Ann Lee", as does the unlisted
// 7. A lone first or last name comes without a separator. When the chosen form yields nothing, the
// email up to the at sign is used, or all of it if there is none; so format 0 without a display
// name gives "ann" even though both names are set.
TEST_F(AbCard, GenerateName) {
  const GenerateCase cases[] = {
      {"", "", "", "user@example.com", 1, "user"},
      {"", "", "", "no-at-sign", 1, "no-at-sign"},
      {"", "Lee", "", "x@y", 1, "Lee"},
      {"Ann", "", "", "x@y", 2, "Ann"},
      {"Ann", "Lee", "", "x@y", 1, "Lee, Ann"},
      {"Ann", "Lee", "", "x@y", 2, "Ann Lee"},
      {"Ann", "Lee", "", "x@y", 7, "Ann Lee"},
      {"Ann", "Lee", "Dr Lee", "x@y", 0, "Dr Lee"},
      {"Ann", "Lee", "", "ann@y", 0, "ann"},
      {"", "", "", "", 1, ""},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIAbCard> card = AbNewCard(c.first, c.last, c.email);
    card->SetDisplayName(AbUTF16(c.display));
    nsString name;
    // The second argument may be null: formats 1 and 2 are still expected to put the names
    // together without it.
    EXPECT_EQ(NS_OK, card->GenerateName(c.format, nullptr, name));
    EXPECT_EQ(c.expected, AbUTF8(name)) << c.first << "|" << c.last << "|" << c.format;
  }
}

TEST_F(AbCard, GeneratePhoneticName) {
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  card->SetPhoneticFirstName(u"A");
  card->SetPhoneticLastName(u"B");
  nsString name;
  // True puts the last name first, and no separator is added. The same string is passed to both
  // calls, so the second must replace "BA" and not append to it.
  card->GeneratePhoneticName(PR_TRUE, name);
  EXPECT_EQ("BA", AbUTF8(name));
  card->GeneratePhoneticName(PR_FALSE, name);
  EXPECT_EQ("AB", AbUTF8(name));
}

TEST_F(AbCard, EmptyCardPrintData) {
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  nsString data;
  ASSERT_EQ(NS_OK, card->ConvertToXMLPrintData(data));
  // The whole text is compared because the empty frame is fixed: five sections, one in the first
  // row and two in each cell of the second, all without titles.
  EXPECT_EQ(
      "<GeneratedName>\n</GeneratedName>\n<table><tr><td><section></section></td></tr><tr><td><section></section>"
      "<section></section></td><td><section></section><section></section></td></tr></table>",
      AbUTF8(data));
}

TEST_F(AbCard, PrintDataEscapesAndLabels) {
  nsCOMPtr<nsIAbCard> card = AbNewCard("Ann", "Lee", "ann@example.com");
  // The display name appears in the heading and again in its labelled row, and the markup
  // characters must be escaped in both places.
  card->SetDisplayName(u"Ann <boss> & co");
  card->SetWorkPhone(u"123");
  // With a city and a zip code but no state, the two are joined by a single space, with no comma.
  card->SetHomeCity(u"Springfield");
  card->SetHomeZipCode(u"12345");
  nsString data;
  ASSERT_EQ(NS_OK, card->ConvertToXMLPrintData(data));
  std::string text = AbUTF8(data);
  EXPECT_NE(std::string::npos, text.find("<GeneratedName>\nAnn &lt;boss&gt; &amp; co</GeneratedName>")) << text;
  EXPECT_NE(std::string::npos,
            text.find("<labelrow><label>Display Name: </label><DisplayName>Ann &lt;boss&gt; &amp; co</DisplayName>"
                      "</labelrow>"))
      << text;
  EXPECT_NE(std::string::npos, text.find("<PrimaryEmail>ann@example.com</PrimaryEmail>")) << text;
  EXPECT_NE(std::string::npos,
            text.find("<section><sectiontitle>Phone</sectiontitle><labelrow><label>Work: </label>"
                      "<WorkPhone>123</WorkPhone></labelrow></section>"))
      << text;
  EXPECT_NE(std::string::npos,
            text.find("<section><sectiontitle>Home</sectiontitle><HomeCity>Springfield</HomeCity> "
                      "<HomeZipCode>12345</HomeZipCode></section>"))
      << text;
  char* encoded = nullptr;
  ASSERT_EQ(NS_OK, card->ConvertToBase64EncodedXML(&encoded));
  EXPECT_TRUE(encoded && *encoded);
  NS_Free(encoded);
}

// Stored values added in one batch: in slot order whatever their order,
// the first of a slot given twice kept, empty ones skipped, and a batch on
// strings already set leaves those as they are.
TEST_F(AbCard, StoredStringsAddedInOneBatch) {
  using Value = nsAbCardStrings::UTF8Value;
  // The second member counts bytes, not characters: the notes are 4 bytes and decode to 3 units.
  // The lone 0xFF is not valid UTF-8 and must come out as U+FFFD, which is the three bytes EF BF
  // BD in the expected text.
  const Value batch[] = {{nsAbCardProperty::kNotes, 4, "n\xc3\xa9!"},
                         {nsAbCardProperty::kFirstName, 3, "Ann"},
                         {nsAbCardProperty::kLastName, 0, ""},
                         {nsAbCardProperty::kFirstName, 3, "Bob"},
                         {nsAbCardProperty::kCompany, 1, "\xff"}};
  // Joins five slots in a fixed order, each followed by a bar, so an empty slot shows up as two
  // bars in a row.
  auto read = [](const nsAbCardStrings& aStrings) {
    std::string out;
    for (int32_t i : {nsAbCardProperty::kFirstName, nsAbCardProperty::kLastName, nsAbCardProperty::kCompany,
                      nsAbCardProperty::kNotes, nsAbCardProperty::kNickName})
      out += AbUTF8(aStrings[i]) + "|";
    return out;
  };
  nsAbCardStrings fresh;
  fresh.AddUTF8(batch, std::size(batch));
  EXPECT_EQ("Ann||\xef\xbf\xbd|n\xc3\xa9!||", read(fresh));
  // A skipped empty value leaves its slot unset, not set to an empty text.
  EXPECT_FALSE(fresh.Has(nsAbCardProperty::kLastName));
  // Replaces one batched value, adds a slot the batch did not have, and empties a third; the notes
  // between them must survive all three.
  fresh.Set(nsAbCardProperty::kCompany, u"Acme");
  fresh.Set(nsAbCardProperty::kNickName, u"an");
  fresh.Set(nsAbCardProperty::kFirstName, u"");
  EXPECT_EQ("||Acme|n\xc3\xa9!|an|", read(fresh));

  nsAbCardStrings held;
  held.Set(nsAbCardProperty::kCompany, u"Acme");
  held.Set(nsAbCardProperty::kNickName, u"an");
  // Company keeps "Acme" over the batch's value, while FirstName and Notes, not set before, are
  // filled in from the batch around it.
  held.AddUTF8(batch, std::size(batch));
  EXPECT_EQ("Ann||Acme|n\xc3\xa9!|an|", read(held));
}

// Stored values read back as the platform's UTF-8 decoding gives them,
// wherever in a value (and in the values around it) a byte above ASCII or a
// bad one falls, and whatever the string read into held before.
TEST_F(AbCard, StoredValuesReadBackWhole) {
  // The cases are built around this 16-byte block. Fifteen of its bytes plus a two-byte character,
  // for example, make 17 bytes with the boundary falling inside the character, and decode to 16
  // units.
  const std::string sixteen = "0123456789abcdef";
  const std::string cases[] = {
      "a",
      "abc",
      sixteen.substr(0, 15),
      sixteen,
      sixteen + "x",
      sixteen + sixteen,
      sixteen.substr(0, 15) + "\xc3\xa9",            // two-byte sequence across the first step's end
      sixteen + "\xc3\xa9tail",                       // at the second step's start
      "\xe2\x82\xac" + sixteen,                      // at the very start
      sixteen.substr(0, 14) + "\xf0\x9f\x98\x80",   // a pair from four bytes across the step
      sixteen.substr(0, 7) + "\xff" + sixteen,         // a bad byte inside the first step
      sixteen.substr(0, 15) + "\xc3",                  // cut short at the end
      std::string(200, 'q') + "\xc3\xa9",
      "ab\xc3\xa9",                                   // short ones, by their lengths
      "abcd\xc3\xa9",
      "\xc3\xa9" "abcd",
      "abcdefg\xc3\xa9",
      "\xc3\xa9" "abcdefghij",
      "abcdefgh",
      "abcdefghijklm",
      "abc\xff",                                       // a bad byte last of all
      "abcdefg\xff",
      sixteen.substr(0, 15) + "\xff",
      sixteen + sixteen.substr(0, 15) + "\xff",
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    // The value next to the tested one is empty, all non-ASCII, or a single ASCII letter, so the
    // tested value is decoded beside different content in the same batch.
    for (const char* neighbour : {"", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "z"}) {
      SCOPED_TRACE(testing::Message() << "case " << i << ", neighbour " << strlen(neighbour));
      const nsAbCardStrings::UTF8Value batch[] = {
          {nsAbCardProperty::kFirstName, uint32_t(cases[i].size()), cases[i].data()},
          {nsAbCardProperty::kLastName, uint32_t(strlen(neighbour)), neighbour}};
      nsAbCardStrings strings;
      strings.AddUTF8(batch, std::size(batch));
      nsString expected;
      // The expected text comes from the platform's own decoder, not from hand-written literals,
      // so the rule for malformed bytes is whatever that decoder does.
      AppendUTF8toUTF16(cases[i].data(), cases[i].size(), expected);
      for (const char16_t* before : {u"", u"a long text held before this one, longer than any case"}) {
        // Get must replace what the string held; appending to it, or leaving a tail of the older
        // text, would fail here.
        nsString got(before);
        strings.Get(nsAbCardProperty::kFirstName, got);
        EXPECT_EQ(expected, got);
      }
      nsString next;
      AppendUTF8toUTF16(neighbour, strlen(neighbour), next);
      // The neighbour is checked as well, since a read or write running past the end of the first
      // value would damage this one.
      EXPECT_EQ(next, strings[nsAbCardProperty::kLastName]);
    }
  }
}

TEST_F(AbCard, MDBCardsCompareByRow) {
  nsCOMPtr<nsIAbCard> a = do_CreateInstance(NS_ABMDBCARD_CONTRACTID);
  nsCOMPtr<nsIAbCard> b = do_CreateInstance(NS_ABMDBCARD_CONTRACTID);
  nsCOMPtr<nsIAbMDBCard> ma = do_QueryInterface(a), mb = do_QueryInterface(b);
  ASSERT_TRUE(ma && mb);
  // Both cards are given the same row, table and key, with no names set, so equality here has to
  // come from these numbers.
  for (nsIAbMDBCard* m : {ma.get(), mb.get()}) {
    m->SetDbRowID(4);
    m->SetDbTableID(1);
    m->SetKey(9);
  }
  PRBool equal = PR_FALSE;
  a->Equals(b, &equal);
  EXPECT_TRUE(equal);
  // One differing number, the key, is enough to make the cards unequal.
  mb->SetKey(10);
  a->Equals(b, &equal);
  EXPECT_FALSE(equal);
  nsCOMPtr<nsIAbCard> plain = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  a->Equals(plain, &equal);
  EXPECT_FALSE(equal);
  PRUnichar* value = nullptr;
  // No database has been given to this card, so a named attribute can be neither read nor written.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, ma->GetStringAttribute("PalmRecId", &value));
  EXPECT_EQ(NS_ERROR_UNEXPECTED, ma->SetStringAttribute("PalmRecId", u"1"));
  // COM identity: asking one object for nsISupports must give the same pointer whichever interface
  // the question starts from.
  nsCOMPtr<nsISupports> s1 = do_QueryInterface(a), s2 = do_QueryInterface(ma);
  EXPECT_EQ(s1.get(), s2.get());
}

}  // namespace
