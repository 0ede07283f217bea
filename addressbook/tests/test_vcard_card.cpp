// Cards as vCard text and back, the vCard service, and python3-vobject as
// the peer that reads and writes the same cards.
#include <cstdio>
#include <cstdlib>

#include "AbTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbAddressCollector.h"
#include "nsIAbManager.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIAddbookUrl.h"
#include "nsIChannel.h"
#include "nsIMimeStreamConverter.h"
#include "nsIStreamConverter.h"
#include "nsIStringStream.h"
#include "nsThreadUtils.h"
#include "nsIInputStream.h"
#include "nsIIOService.h"
#include "nsIStreamLoader.h"
#include "nsIURILoader.h"
#include "nsIMsgVCardService.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

// Groups the tests of cards as vCard text, with the setup of AbTest unchanged. The address book
// passes vCards around in URL-escaped form. VCardOf and CardFromText hide that step, so the tests
// compare plain text in both directions. FullCard supplies a card with each mapped field set, and
// the peer tests run a Python script on the same kind of text.
class AbVCard : public AbTest {};

// Returns what the command prints on its standard output. A command that cannot be started gives
// an empty string and the exit status is dropped, so callers must judge by the text. The command
// goes through the shell, and paths in it need quoting.
std::string RunCommand(const std::string& aCommand) {
  std::string out;
  FILE* p = popen(aCommand.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The digit is printed only after the import has succeeded, so a missing interpreter and a missing
// module both count as "no". The error text is thrown away to keep the test log short.
bool HaveVObject() {
  if (RunCommand("/usr/bin/python3 -c 'import vobject; print(1)' 2>/dev/null") == "1\n") return true;
  return false;
}

// This must be a macro: FAIL and GTEST_SKIP return from the function they stand in, and in a
// helper they would leave the test running. When CI is "true" a missing package fails the test, so
// the peer tests cannot drop out there unnoticed.
#define TW_NEED_VOBJECT()                                                       \
  if (!HaveVObject()) {                                                         \
    if (getenv("CI") && !strcmp(getenv("CI"), "true")) FAIL() << "no vobject"; \
    GTEST_SKIP() << "needs the Debian package python3-vobject";                 \
  }

// Ends in a blank so that the callers can append the script's command directly.
std::string Peer() { return std::string("/usr/bin/python3 ") + TW_TEST_DATA + "/vobject_peer.py "; }

std::string Unescaped(const char* aEscaped) {
  nsCString out;
  MsgUnescapeString(nsDependentCString(aEscaped), 0, out);
  // Built with its length, so a decoded NUL would not cut the text short.
  return std::string(out.get(), out.Length());
}

// Gives the card's vCard text without URL escaping. A null result becomes "<null>", which keeps it
// apart from the empty text that a card without data must give. The escaped string belongs to the
// caller and is freed here.
std::string VCardOf(nsIAbCard* aCard) {
  char* escaped = nullptr;
  EXPECT_EQ(NS_OK, aCard->ConvertToEscapedVCard(&escaped));
  std::string text = escaped ? Unescaped(escaped) : "<null>";
  NS_Free(escaped);
  return text;
}

// Reverse of VCardOf: escapes the text as the manager expects and returns the card made from it.
// The text is passed as a C string, so it would end at a NUL.
nsCOMPtr<nsIAbCard> CardFromText(const std::string& aText) {
  nsCString escaped;
  MsgEscapeString(nsDependentCString(aText.c_str()), 4, escaped);
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
  nsCOMPtr<nsIAbCard> card;
  EXPECT_EQ(NS_OK, manager->EscapedVCardToAbCard(escaped.get(), getter_AddRefs(card)));
  return card;
}

// Reads a field as UTF-8. A missing value and an empty one both give "", so a test that expects ""
// does not tell them apart.
std::string Value(nsIAbCard* aCard, const char* aKey) {
  PRUnichar* v = nullptr;
  aCard->GetCardValue(aKey, &v);
  std::string out = v ? AbUTF8(nsString(v)) : "";
  NS_Free(v);
  return out;
}

// Sets twenty text fields, three through AbNewCard and seventeen from the table, plus the mail
// format. A field added here also belongs in the expected text and in the key list of the tests
// that use this card.
nsCOMPtr<nsIAbCard> FullCard() {
  nsCOMPtr<nsIAbCard> card = AbNewCard("Jos\xc3\xa9", "Doe", "jose@example.com");
  // The values are chosen to strain the encoding. The first name has a non-ASCII letter, and the
  // notes hold a line feed, "=", ";" and "%41". The last must come back as three characters and
  // not be decoded to "A" by the URL escaping around the text.
  const char* const values[][2] = {{"DisplayName", "Jose Doe"},  {"Company", "Acme"},
                                   {"Department", "Sales"},     {"WorkAddress2", "Suite 5"},
                                   {"WorkAddress", "1 Main St"}, {"WorkCity", "Town"},
                                   {"WorkState", "CA"},          {"WorkZipCode", "90210"},
                                   {"WorkCountry", "USA"},       {"JobTitle", "Boss"},
                                   {"WorkPhone", "111"},         {"FaxNumber", "222"},
                                   {"PagerNumber", "333"},       {"HomePhone", "444"},
                                   {"CellularNumber", "555"},    {"Notes", "line one\nline=two; %41"},
                                   {"WebPage1", "http://example.com/"}};
  for (const auto& v : values) card->SetCardValue(v[0], AbUTF16(v[1]).get());
  card->SetPreferMailFormat(2);
  return card;
}

// Fixes the order and encoding of the lines. The é becomes its two UTF-8 bytes, =C3=A9. In the
// note "=" and ";" are encoded as =3D and =3B, while "%" stays. WorkAddress2 comes first in the
// address, then an empty field, then WorkAddress. The preferred format 2 appears as the
// x-divovid-html line.
TEST_F(AbVCard, CardWithEveryMappedFieldIsWrittenSo) {
  EXPECT_EQ(
      "begin:vcard\r\n"
      "fn:Jose Doe\r\n"
      "n;quoted-printable:Doe;Jos=C3=A9\r\n"
      "org:Acme;Sales\r\n"
      "adr:Suite 5;;1 Main St;Town;CA;90210;USA\r\n"
      "email;internet:jose@example.com\r\n"
      "title:Boss\r\n"
      "tel;work:111\r\n"
      "tel;fax:222\r\n"
      "tel;pager:333\r\n"
      "tel;home:444\r\n"
      "tel;cell:555\r\n"
      "note;quoted-printable:line one=0A=\r\n\tline=3Dtwo=3B %41\r\n"
      "x-divovid-html:TRUE\r\n"
      "url:http://example.com/\r\n"
      "version:2.1\r\n"
      "end:vcard\r\n\r\n",
      VCardOf(FullCard()));
}

// A card without data gives an empty string, neither null nor a bare begin and end pair.
TEST_F(AbVCard, CardWithoutDataGivesEmptyText) {
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
  EXPECT_EQ("", VCardOf(card));
  // One field is enough for a full card. The city is the fourth address field, so three semicolons
  // stand before it and nothing follows it.
  card->SetWorkCity(AbUTF16("Town"));
  // An address without a country carries "dom".
  EXPECT_EQ("begin:vcard\r\nadr;dom:;;;Town\r\nversion:2.1\r\nend:vcard\r\n\r\n", VCardOf(card));
}

// Compares the two cards key by key, with the original as the expected side, so the values are not
// repeated here. The keys are the twenty fields FullCard sets.
TEST_F(AbVCard, WrittenCardReadsBackFieldForField) {
  nsCOMPtr<nsIAbCard> original = FullCard();
  nsCOMPtr<nsIAbCard> back = CardFromText(VCardOf(original));
  ASSERT_TRUE(back);
  const char* keys[] = {"DisplayName", "LastName",    "FirstName", "Company",   "Department", "WorkAddress2",
                        "WorkAddress", "WorkCity",    "WorkState", "WorkZipCode", "WorkCountry", "PrimaryEmail",
                        "JobTitle",    "WorkPhone",   "FaxNumber", "PagerNumber", "HomePhone",   "CellularNumber",
                        "Notes",       "WebPage1"};
  for (const char* k : keys) EXPECT_EQ(Value(original, k), Value(back, k)) << k;
  // The format travels in its own vCard line and is not among the keys. Starting from 0 makes sure
  // the 2 was read from the card.
  uint32_t format = 0;
  back->GetPreferMailFormat(&format);
  EXPECT_EQ(2u, format);
}

// Pins down the choices made when a text says more or less than a card can hold. A number marked
// both work and fax fills just the fax field, a phone without a kind is not stored as the work
// phone, the later of two e-mail lines stays, and a second card in the text is ignored.
TEST_F(AbVCard, TextToCardTable) {
  struct {
    const char* what;
    std::string text;
    const char* key;
    const char* value;
  } const cases[] = {
      {"work and fax: fax wins", "BEGIN:VCARD\r\nTEL;WORK;FAX:9\r\nEND:VCARD\r\n", "FaxNumber", "9"},
      {"work and fax: no work phone", "BEGIN:VCARD\r\nTEL;WORK;FAX:9\r\nEND:VCARD\r\n", "WorkPhone", ""},
      {"last email wins", "BEGIN:VCARD\r\nEMAIL:a@x\r\nEMAIL:b@x\r\nEND:VCARD\r\n", "PrimaryEmail", "b@x"},
      {"first object only", "BEGIN:VCARD\r\nFN:one\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:two\r\nEND:VCARD\r\n",
       "DisplayName", "one"},
      {"UTF-8 value", "BEGIN:VCARD\r\nFN;QP:Jos=C3=A9\r\nEND:VCARD\r\n", "DisplayName", "Jos\xc3\xa9"},
      {"a tel without a kind", "BEGIN:VCARD\r\nTEL:7\r\nEND:VCARD\r\n", "WorkPhone", ""},
      {"text that does not parse", "garbage", "DisplayName", ""},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIAbCard> card = CardFromText(c.text);
    // Text that does not parse still gives a card, just one without data, so callers get an object
    // to show.
    ASSERT_TRUE(card) << c.what;
    EXPECT_EQ(c.value, Value(card, c.key)) << c.what;
  }
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
  nsCOMPtr<nsIAbCard> empty;
  // Empty text is treated like unreadable text and gives a card. A null pointer, in contrast, is
  // an error.
  EXPECT_EQ(NS_OK, manager->EscapedVCardToAbCard("", getter_AddRefs(empty)));
  EXPECT_TRUE(empty);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, manager->EscapedVCardToAbCard(nullptr, getter_AddRefs(empty)));
}

// Runs one list of two cards through the service. The results have different owners: the copied
// values are arrays for delete[], the written text is for free, and the properties found or
// iterated belong to the tree and end with it.
TEST_F(AbVCard, ServiceForwardsToTheObjectModel) {
  nsCOMPtr<nsIMsgVCardService> service = do_GetService(NS_MSGVCARDSERVICE_CONTRACTID);
  ASSERT_TRUE(service);
  std::string text = "BEGIN:VCARD\r\nFN:Ann\r\nPHOTO;BASE64:\r\n AAEC\r\n\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nFN:Bo\r\nEND:VCARD\r\n";
  VObject* list = service->ParseVCard(text.data(), text.size());
  ASSERT_TRUE(list);
  EXPECT_STREQ("vcard", service->GetVObjectName(list));
  // The lookup ignores case: "FN" finds the property that is listed as "fn" further down.
  VObject* fn = service->FindPropertyOf(list, "FN");
  char* s = service->GetVObjectStringValue(fn);
  EXPECT_STREQ("Ann", s);
  delete[] s;
  char* raw = service->CopyVObjectValue(service->FindPropertyOf(list, "photo"));
  // "AAEC" decodes to the bytes 0, 1 and 2. The value starts with a NUL, so the comparison needs
  // the explicit length 3.
  EXPECT_EQ(std::string("\0\1\2", 3), std::string(raw, 3));
  delete[] raw;
  VObjectIterator it;
  service->InitPropertyIterator(&it, list);
  std::string names;
  while (service->MoreProperties(&it)) names += std::string(service->GetVObjectName(service->NextProperty(&it))) + ",";
  EXPECT_EQ("fn,photo,", names);
  VObject* second = service->NextVObjectInList(list);
  // The test stops if the second card is missing, because the calls below go on with it.
  ASSERT_TRUE(second);
  EXPECT_EQ(nullptr, service->NextVObjectInList(second));
  size_t len = 0;
  // With a null buffer the writer allocates the text itself and reports its size in len. The
  // second card is the last in the list, so its text stands alone.
  char* out = service->WriteVObjects(nullptr, &len, second, false);
  EXPECT_EQ("begin:vcard\r\nfn:Bo\r\nend:vcard\r\n\r\n", std::string(out, len));
  free(out);
  service->FreeVObject(list);
  // A property line outside BEGIN and END gives no object.
  EXPECT_EQ(nullptr, service->ParseVCard("FN:x\r\n", 6));
}

// The same object is the content handler and the observer of the loaded data, so both interfaces
// are tested for each type. Null arguments are refused before anything is loaded.
TEST_F(AbVCard, ContentHandlerTakesOnlyItsTypes) {
  for (const char* type : {"application/x-addvcard", "text/x-vcard"}) {
    nsCOMPtr<nsIContentHandler> handler =
        do_CreateInstance((std::string(NS_CONTENT_HANDLER_CONTRACTID_PREFIX) + type).c_str());
    ASSERT_TRUE(handler) << type;
    EXPECT_EQ(NS_ERROR_NULL_POINTER, handler->HandleContent(type, nullptr, nullptr));
    nsCOMPtr<nsIStreamLoaderObserver> observer = do_QueryInterface(handler);
    ASSERT_TRUE(observer);
    EXPECT_EQ(NS_ERROR_NULL_POINTER, observer->OnStreamComplete(nullptr, nullptr, NS_OK, 0, nullptr));
    // The handler is passed as its own context merely to get past the null check. The failed
    // status must then come back unchanged.
    EXPECT_EQ(NS_BINDING_ABORTED, observer->OnStreamComplete(nullptr, handler, NS_BINDING_ABORTED, 0, nullptr));
  }
  nsCOMPtr<nsIContentHandler> handler =
      do_CreateInstance(NS_CONTENT_HANDLER_CONTRACTID_PREFIX "text/x-vcard");
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIChannel> channel;
  // The channel is valid, so the refusal below is due to the content type and not to a missing
  // request.
  ASSERT_EQ(NS_OK, io->NewChannel(nsCString("file:///dev/null"), nullptr, nullptr, getter_AddRefs(channel)));
  EXPECT_EQ(NS_ERROR_WONT_HANDLE_CONTENT, handler->HandleContent("text/html", nullptr, channel));
  // A link without a vCard in it opens nothing and succeeds.
  EXPECT_EQ(NS_OK, handler->HandleContent("application/x-addvcard", nullptr, channel));
}

// vobject's 3.0 output, with escaped ",", ";" and "\n", reads into the
// card it describes.
TEST_F(AbVCard, PeerVCard3ReadsIntoTheCard) {
  TW_NEED_VOBJECT();
  std::string text = RunCommand(Peer() + "write3");
  // The script's result is not checked in RunCommand, so a run that failed is caught here, with
  // its output in the message.
  ASSERT_NE(std::string::npos, text.find("BEGIN:VCARD")) << text;
  nsCOMPtr<nsIAbCard> card = CardFromText(text);
  EXPECT_EQ("John Doe, Jr", Value(card, "DisplayName"));
  EXPECT_EQ("Doe; Sr", Value(card, "LastName"));
  EXPECT_EQ("John, Jr", Value(card, "FirstName"));
  EXPECT_EQ("john@example.com", Value(card, "PrimaryEmail"));
  EXPECT_EQ("one\ntwo; three", Value(card, "Notes"));
  EXPECT_EQ("Boss", Value(card, "JobTitle"));
}

// Our output read by vobject gives back each field; it keeps
// quoted-printable undecoded, so the peer decodes it.
TEST_F(AbVCard, PeerReadsOurOutputFieldForField) {
  TW_NEED_VOBJECT();
  nsCOMPtr<nsIAbCard> card = AbNewCard("Ann", "Lee", "ann@example.com");
  card->SetDisplayName(AbUTF16("Ann Lee"));
  // The line break makes the writer use quoted-printable, so the peer has an encoded value to
  // decode.
  card->SetNotes(AbUTF16("first\r\nsecond"));
  card->SetWorkPhone(AbUTF16("123"));
  card->SetCompany(AbUTF16("Acme"));
  std::string path = mDir + "/out.vcf";
  AbWriteFile(path, VCardOf(card));
  // The path is quoted for the shell that runs the command.
  std::string lines = RunCommand(Peer() + "read '" + path + "'");
  EXPECT_NE(std::string::npos, lines.find("fn\tAnn Lee\n")) << lines;
  // The writer leaves out empty fields at the end, "Lee;Ann", while the peer prints all five
  // fields of a name.
  EXPECT_NE(std::string::npos, lines.find("n\tLee;Ann;;;\n")) << lines;
  EXPECT_NE(std::string::npos, lines.find("email;internet\tann@example.com\n")) << lines;
  EXPECT_NE(std::string::npos, lines.find("tel;work\t123\n")) << lines;
  EXPECT_NE(std::string::npos, lines.find("org\tAcme\n")) << lines;
  EXPECT_NE(std::string::npos, lines.find("note;quoted-printable\tfirst\r\nsecond\n")) << lines;
  EXPECT_NE(std::string::npos, lines.find("version\t2.1\n")) << lines;
}

}  // namespace

namespace {

// Only setting the spec re-reads the action; print wins over add.
TEST_F(AbVCard, AddbookUrlReadsItsActionFromTheSpec) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uri;
  // The spec names both actions, with add in front, so the result shows that print wins by rank
  // and not by position.
  ASSERT_EQ(NS_OK, io->NewURI(nsCString("addbook:x?action=add?action=print"), nullptr, nullptr, getter_AddRefs(uri)));
  nsCOMPtr<nsIAddbookUrl> url = do_QueryInterface(uri);
  ASSERT_TRUE(url);
  int32_t action = -1;
  url->GetAction(&action);
  EXPECT_EQ(nsIAddbookUrl::ActionPrint, action);
  // The path now says add, but the stored action stays at print until SetSpec parses the whole
  // address again.
  url->SetPath(nsCString("x?action=add"));
  url->GetAction(&action);
  EXPECT_EQ(nsIAddbookUrl::ActionPrint, action);
  url->SetSpec(nsCString("addbook:x?action=add"));
  url->GetAction(&action);
  EXPECT_EQ(nsIAddbookUrl::ActionAdd, action);
  nsCOMPtr<nsIProtocolHandler> handler;
  io->GetProtocolHandler("addbook", getter_AddRefs(handler));
  ASSERT_TRUE(handler);
  uint32_t flags = 0;
  handler->GetProtocolFlags(&flags);
  EXPECT_EQ(64u, flags);
  PRBool allow = PR_TRUE;
  handler->AllowPort(80, "addbook", &allow);
  EXPECT_FALSE(allow);
  nsCOMPtr<nsIChannel> channel;
  ASSERT_EQ(NS_OK, handler->NewChannel(uri, getter_AddRefs(channel)));
  nsCString type;
  channel->GetContentType(type);
  EXPECT_EQ("application/x-addvcard", std::string(type.get()));
  nsCOMPtr<nsIInputStream> body;
  ASSERT_EQ(NS_OK, channel->Open(getter_AddRefs(body)));
  char buf[8];
  // Starts at 9, more than the buffer holds, so the 0 checked below must have been written by
  // Read.
  uint32_t n = 9;
  EXPECT_TRUE(NS_SUCCEEDED(body->Read(buf, sizeof buf, &n)));
  EXPECT_EQ(0u, n);
}

}  // namespace

namespace {

// The collector follows "mail.collect_addressbook" while it lives; an
// empty value means the personal book.
TEST_F(AbVCard, CollectorFollowsItsPreference) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  // Set before the service is fetched, so the collector begins with the personal book even if it
  // is created here.
  prefs->SetCharPref("mail.collect_addressbook", "");
  nsCOMPtr<nsIAbAddressCollector> collector = do_GetService(NS_ABADDRESSCOLLECTER_CONTRACTID);
  ASSERT_TRUE(collector);
  // Asks the book the collector uses at that moment. The result code is ignored, since a card that
  // stays null is answer enough.
  auto has = [&](const char* aAddress) {
    nsCOMPtr<nsIAbCard> card;
    collector->GetCardFromAttribute("PrimaryEmail", aAddress, getter_AddRefs(card));
    return card != nullptr;
  };
  prefs->SetCharPref("mail.collect_addressbook", "divo-abmdbdirectory://history.mab");
  ASSERT_EQ(NS_OK, collector->CollectAddress("Obs Erver <observed@x.org>", PR_TRUE, 0));
  EXPECT_TRUE(has("observed@x.org"));
  prefs->SetCharPref("mail.collect_addressbook", "");
  // The address was collected into history.mab and the collector now looks in the personal book.
  // When the preference returns to history.mab, the card is found again, so switching books does
  // not move or drop cards.
  EXPECT_FALSE(has("observed@x.org"));
  prefs->SetCharPref("mail.collect_addressbook", "divo-abmdbdirectory://history.mab");
  EXPECT_TRUE(has("observed@x.org"));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, collector->GetCardFromAttribute("PrimaryEmail", "x", nullptr));
  prefs->ClearUserPref("mail.collect_addressbook");
}

}  // namespace

namespace {

// Collects a converter's HTML in memory. Conversion finishes through the event loop, so a test
// must process events until done is set before it reads data.
class HtmlSink final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult) override {
    done = true;
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    // At least one byte is allocated, so the pointer given to Read refers to a real character even
    // when aCount is 0.
    std::string buf(aCount ? aCount : 1, '\0');
    uint32_t read = 0;
    nsresult rv = aStream->Read(&buf[0], aCount, &read);
    // Appends the bytes actually read, which may be fewer than aCount.
    data.append(buf.data(), read);
    return rv;
  }
  std::string data;
  bool done = false;

 private:
  ~HtmlSink() = default;
};
NS_IMPL_ISUPPORTS(HtmlSink, nsIStreamListener, nsIRequestObserver)

// Two messages with vCard parts converted at once, their lines arriving in
// turns: each display shows its own card only.
TEST_F(AbVCard, CardsOfMessagesConvertedAtOnceStayApart) {
  auto message = [](const char* aName) {
    return std::string("From: a@b.c\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/x-vcard\r\n\r\n"
                       "BEGIN:VCARD\r\nFN:") +
           aName + "\r\nNOTE:note of " + aName + "\r\nEND:VCARD\r\n";
  };
  const std::string texts[2] = {message("Alpha"), message("Beta")};
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIChannel> channels[2];
  nsCOMPtr<nsIStreamConverter> converters[2];
  nsRefPtr<HtmlSink> sinks[2];
  for (int i = 0; i < 2; i++) {
    std::string path = mDir + "/m" + std::to_string(i) + ".eml";
    AbWriteFile(path, texts[i]);
    ASSERT_EQ(NS_OK, io->NewChannel(nsCString(("file://" + path).c_str()), nullptr, nullptr,
                                    getter_AddRefs(channels[i])));
    // Each message has its own converter, channel and sink, so text that shows up in the wrong
    // display can only have crossed inside the conversion code.
    converters[i] = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID);
    ASSERT_TRUE(converters[i]);
    sinks[i] = new HtmlSink();
    ASSERT_EQ(NS_OK, converters[i]->AsyncConvertData("message/rfc822", "text/html", sinks[i], channels[i]));
    ASSERT_EQ(NS_OK, converters[i]->OnStartRequest(channels[i], nullptr));
  }
  // Delivers the bytes from "from" up to but not including "to" of one message, with "from" as the
  // stream offset, as a channel would.
  auto feed = [&](int i, size_t from, size_t to) {
    nsCOMPtr<nsIStringInputStream> s = do_CreateInstance(NS_STRINGINPUTSTREAM_CONTRACTID);
    s->SetData(texts[i].data() + from, int32_t(to - from));
    converters[i]->OnDataAvailable(channels[i], nullptr, s, uint32_t(from), uint32_t(to - from));
  };
  // The first message up to the middle of its card, the whole second one,
  // then the rest of the first.
  size_t cut = texts[0].find("NOTE:");
  feed(0, 0, cut);
  feed(1, 0, texts[1].size());
  converters[1]->OnStopRequest(channels[1], nullptr, NS_OK);
  feed(0, cut, texts[0].size());
  converters[0]->OnStopRequest(channels[0], nullptr, NS_OK);
  // Processes waiting events without blocking. The bound turns a conversion that never ends into a
  // failed assertion instead of a hanging test.
  for (int n = 0; n < 100000 && !(sinks[0]->done && sinks[1]->done); n++) NS_ProcessNextEvent(nullptr, PR_FALSE);
  ASSERT_TRUE(sinks[0]->done && sinks[1]->done);
  EXPECT_NE(std::string::npos, sinks[0]->data.find("divo-vcard-title-property\"> Alpha</td>")) << sinks[0]->data;
  // The card's text is also embedded in the display in URL-escaped form, so the blanks of the note
  // appear as %20. Finding it shows that the part fed after the interruption arrived.
  EXPECT_NE(std::string::npos, sinks[0]->data.find("note%20of%20Alpha")) << sinks[0]->data;
  EXPECT_EQ(std::string::npos, sinks[0]->data.find("Beta")) << sinks[0]->data;
  EXPECT_NE(std::string::npos, sinks[1]->data.find("divo-vcard-title-property\"> Beta</td>")) << sinks[1]->data;
  EXPECT_EQ(std::string::npos, sinks[1]->data.find("Alpha")) << sinks[1]->data;
}

}  // namespace

namespace {

// Quoting a message (output types 3 and 4) shows no card; the body view
// does.
TEST_F(AbVCard, QuotingShowsNoCard) {
  std::string path = mDir + "/q.eml";
  AbWriteFile(path,
              "From: a@b.c\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/x-vcard\r\n\r\n"
              "BEGIN:VCARD\r\nFN:Quoted Person\r\nEND:VCARD\r\n");
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  for (int type : {2, 3, 4}) {
    nsCOMPtr<nsIChannel> channel;
    ASSERT_EQ(NS_OK, io->NewChannel(nsCString(("file://" + path).c_str()), nullptr, nullptr,
                                    getter_AddRefs(channel)));
    nsCOMPtr<nsIStreamConverter> converter = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID);
    nsCOMPtr<nsIMimeStreamConverter> mime = do_QueryInterface(converter);
    ASSERT_TRUE(mime);
    // The type is set before AsyncConvertData, so the conversion is set up with it from the start.
    mime->SetMimeOutputType(type);
    nsRefPtr<HtmlSink> sink = new HtmlSink();
    ASSERT_EQ(NS_OK, converter->AsyncConvertData("message/rfc822", "text/html", sink, channel));
    // Here the opened channel feeds the converter itself, unlike the test above, which delivers
    // the data by hand.
    ASSERT_EQ(NS_OK, channel->AsyncOpen(converter, nullptr));
    // The loop waits for each event, because the data arrives from the file as the channel reads
    // it.
    for (int n = 0; n < 100000 && !sink->done; n++) NS_ProcessNextEvent(nullptr, PR_TRUE);
    ASSERT_TRUE(sink->done) << type;
    EXPECT_EQ(type == 2, sink->data.find("divo-vcard-table") != std::string::npos) << type << sink->data;
  }
}

}  // namespace
