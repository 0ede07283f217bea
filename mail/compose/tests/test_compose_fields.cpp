// Compose fields, compose parameters, the compose attachment and the
// recipient array.
#include <fstream>
#include "ComposeTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIIOService.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgRecipientArray.h"
#include "nsISupportsArray.h"
#include "nsMsgCompFields.h"

using namespace composetest;

namespace {

class ComposeFields : public ComposeTest {
 protected:
  // The cast is unchecked, so it holds only while this contract ID creates an nsMsgComposeFields.
  // It gives the tests direct access to members of the concrete class. The returned nsRefPtr takes
  // its own reference before the local f lets go.
  nsRefPtr<nsMsgComposeFields> NewFields() {
    nsCOMPtr<nsIMsgComposeFields> f = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID);
    EXPECT_TRUE(f);
    return static_cast<nsMsgComposeFields*>(f.get());
  }
  // A failed creation is recorded as a test failure and gives a null pointer; the check only keeps
  // SetUrl from being called on it.
  nsCOMPtr<nsIMsgComposeAttachment> Attachment(const char* aUrl) {
    nsCOMPtr<nsIMsgComposeAttachment> a = do_CreateInstance(NS_MSGCOMPOSEATTACHMENT_CONTRACTID);
    EXPECT_TRUE(a);
    if (a) a->SetUrl(aUrl);
    return a;
  }
  // Reads the array through its interface in index order and converts each entry to UTF-8, so that
  // a test can compare the whole list with one vector.
  std::vector<std::string> Strings(nsIMsgRecipientArray* aArray) {
    std::vector<std::string> out;
    PRInt32 count = 0;
    EXPECT_EQ(NS_OK, aArray->GetCount(&count));
    for (PRInt32 i = 0; i < count; i++) {
      PRUnichar* s = nullptr;
      EXPECT_EQ(NS_OK, aArray->StringAt(i, &s));
      // StringAt hands over a buffer that the caller must release, so the text is copied out
      // before NS_Free.
      out.push_back(NS_ConvertUTF16toUTF8(s));
      NS_Free(s);
    }
    return out;
  }
};

TEST_F(ComposeFields, AnswersOnlyItsInterface) {
  nsCOMPtr<nsIMsgComposeFields> f = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID);
  ASSERT_TRUE(f);
  // do_QueryInterface gives null for an interface the object does not implement. A QueryInterface
  // that said yes to any IID would pass the nsISupports check below but fail this one.
  nsCOMPtr<nsIMsgComposeParams> notParams = do_QueryInterface(f);
  EXPECT_FALSE(notParams);
  nsCOMPtr<nsISupports> s = do_QueryInterface(f);
  EXPECT_TRUE(s);
}

TEST_F(ComposeFields, SettersStoreCopiesAndNullReadsEmpty) {
  auto f = NewFields();
  ASSERT_EQ(NS_OK, f->SetHeaderByIndex(MSG_SUBJECT_HEADER_ID, "hello"));
  // This is the object's own buffer and not a copy. A setter that freed the old value before
  // copying the new one would read freed memory in the next call.
  const char* stored = f->GetHeaderByIndex(MSG_SUBJECT_HEADER_ID);
  // The very pointer already stored: kept, not freed.
  ASSERT_EQ(NS_OK, f->SetHeaderByIndex(MSG_SUBJECT_HEADER_ID, stored));
  EXPECT_STREQ("hello", f->GetHeaderByIndex(MSG_SUBJECT_HEADER_ID));
  // Null clears the slot, yet readers get an empty string and no null pointer, so a caller can use
  // the result without a check.
  ASSERT_EQ(NS_OK, f->SetHeaderByIndex(MSG_SUBJECT_HEADER_ID, nullptr));
  EXPECT_STREQ("", f->GetHeaderByIndex(MSG_SUBJECT_HEADER_ID));
  nsString subject;
  f->GetSubject(subject);
  EXPECT_TRUE(subject.IsEmpty());
  // The two directions report a bad index differently: the setter has a status to return, while
  // the getter returns only a pointer and answers with an empty string.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, f->SetHeaderByIndex(MSG_MAX_HEADERS, "x"));
  EXPECT_STREQ("", f->GetHeaderByIndex(-1));
}

TEST_F(ComposeFields, UnicodeAndNarrowAccessorsReachTheirSlots) {
  auto f = NewFields();
  // Pointers to interface members still dispatch virtually, so the calls below run the concrete
  // setters. A setter wired to the wrong slot shows up when the value is read back by index.
  struct Row {
    nsresult (nsIMsgComposeFields::*set)(const nsAString&);
    int32_t index;
  };
  const Row rows[] = {
      {&nsIMsgComposeFields::SetFrom, MSG_FROM_HEADER_ID},
      {&nsIMsgComposeFields::SetReplyTo, MSG_REPLY_TO_HEADER_ID},
      {&nsIMsgComposeFields::SetTo, MSG_TO_HEADER_ID},
      {&nsIMsgComposeFields::SetCc, MSG_CC_HEADER_ID},
      {&nsIMsgComposeFields::SetBcc, MSG_BCC_HEADER_ID},
      {&nsIMsgComposeFields::SetFcc, MSG_FCC_HEADER_ID},
      {&nsIMsgComposeFields::SetFcc2, MSG_FCC2_HEADER_ID},
      {&nsIMsgComposeFields::SetNewsgroups, MSG_NEWSGROUPS_HEADER_ID},
      {&nsIMsgComposeFields::SetSubject, MSG_SUBJECT_HEADER_ID},
      {&nsIMsgComposeFields::SetOrganization, MSG_ORGANIZATION_HEADER_ID},
      {&nsIMsgComposeFields::SetUnicodeField18, MSG_UNICODE_FIELD18_HEADER_ID},
      {&nsIMsgComposeFields::SetOtherRandomHeaders, MSG_OTHERRANDOMHEADERS_HEADER_ID},
  };
  for (const Row& r : rows) {
    // The index at the end makes the values of different slots differ, so text left by an earlier
    // row cannot pass for this one. The two accented letters take two bytes each in UTF-8, which
    // proves a real conversion from UTF-16.
    nsString value = NS_LITERAL_STRING("Gr\u00FC\u00DFe ");
    value.AppendInt(r.index);
    ASSERT_EQ(NS_OK, (f.get()->*r.set)(value));
    nsCString expected = NS_ConvertUTF16toUTF8(value);
    EXPECT_STREQ(expected.get(), f->GetHeaderByIndex(r.index)) << r.index;
  }
  // The narrow accessors have a getter here too, so each row checks three things: the setter
  // reaches the slot, the getter reads the same slot, and null clears it.
  struct NarrowRow {
    nsresult (nsIMsgComposeFields::*set)(const char*);
    nsresult (nsIMsgComposeFields::*get)(char**);
    int32_t index;
  };
  const NarrowRow narrow[] = {
      {&nsIMsgComposeFields::SetFollowupTo, &nsIMsgComposeFields::GetFollowupTo, MSG_FOLLOWUP_TO_HEADER_ID},
      {&nsIMsgComposeFields::SetAsciiField10, &nsIMsgComposeFields::GetAsciiField10, MSG_ASCII_FIELD10_HEADER_ID},
      {&nsIMsgComposeFields::SetReferences, &nsIMsgComposeFields::GetReferences, MSG_REFERENCES_HEADER_ID},
      {&nsIMsgComposeFields::SetPriority, &nsIMsgComposeFields::GetPriority, MSG_PRIORITY_HEADER_ID},
      {&nsIMsgComposeFields::SetMessageId, &nsIMsgComposeFields::GetMessageId, MSG_MESSAGE_ID_HEADER_ID},
      {&nsIMsgComposeFields::SetCharacterSet, &nsIMsgComposeFields::GetCharacterSet, MSG_CHARACTER_SET_HEADER_ID},
      {&nsIMsgComposeFields::SetDraftId, &nsIMsgComposeFields::GetDraftId, MSG_DRAFT_ID_HEADER_ID},
      {&nsIMsgComposeFields::SetAsciiField20, &nsIMsgComposeFields::GetAsciiField20, MSG_ASCII_FIELD20_HEADER_ID},
  };
  for (const NarrowRow& r : narrow) {
    std::string value = "v" + std::to_string(r.index);
    ASSERT_EQ(NS_OK, (f.get()->*r.set)(value.c_str()));
    EXPECT_STREQ(value.c_str(), f->GetHeaderByIndex(r.index));
    char* out = nullptr;
    ASSERT_EQ(NS_OK, (f.get()->*r.get)(&out));
    EXPECT_EQ(value, Take(out));
    // Null follows a real value, so an empty result means that the slot was cleared and not merely
    // that it started out empty.
    ASSERT_EQ(NS_OK, (f.get()->*r.set)(nullptr));
    ASSERT_EQ(NS_OK, (f.get()->*r.get)(&out));
    EXPECT_EQ("", Take(out)) << r.index;
  }
}

TEST_F(ComposeFields, NewsPostUrlPairsShareOneSlot) {
  auto f = NewFields();
  // Each name is written once and read once through the other. The second write must replace the
  // first value for the last check to hold.
  f->SetNewsPostUrlAlias("news://a.test");
  char* out = nullptr;
  f->GetNewsPostUrl(&out);
  EXPECT_EQ("news://a.test", Take(out));
  f->SetNewsPostUrl("snews://b.test");
  f->GetNewsPostUrlAlias(&out);
  EXPECT_EQ("snews://b.test", Take(out));
}

TEST_F(ComposeFields, FreshObjectDefaults) {
  auto f = NewFields();
  char* out = nullptr;
  // A new object's charset equals the default charset. Both answers depend on
  // mailnews.send_default_charset, so a user value left behind by another test would break this
  // one.
  ASSERT_EQ(NS_OK, f->GetDefaultCharacterSet(&out));
  EXPECT_EQ("ISO-8859-1", Take(out));
  f->GetCharacterSet(&out);
  EXPECT_EQ("ISO-8859-1", Take(out));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, f->GetDefaultCharacterSet(nullptr));
  // The variable starts as the opposite of the expected answer, so a getter that returns without
  // writing is caught. The next getter expects true after this one wrote false, and type starts at
  // -1 for the same reason.
  PRBool b = PR_TRUE;
  f->GetReturnReceipt(&b);
  EXPECT_FALSE(b);
  f->GetNeedToCheckCharset(&b);
  EXPECT_TRUE(b);
  PRInt32 type = -1;
  f->GetReceiptHeaderType(&type);
  EXPECT_EQ(0, type);
  // The braces deduce a single element type, so only getters with this same signature can be added
  // to the list.
  for (auto get : {&nsIMsgComposeFields::GetDSN, &nsIMsgComposeFields::GetBodyIsAsciiOnly,
                   &nsIMsgComposeFields::GetForceMsgEncoding, &nsIMsgComposeFields::GetNeedToCheckCharset})
    EXPECT_EQ(NS_ERROR_NULL_POINTER, (f.get()->*get)(nullptr));
  nsCOMPtr<nsISupports> info;
  // Having no security info is a success with a null result, not an error. Only a null
  // out-parameter is refused.
  EXPECT_EQ(NS_OK, f->GetSecurityInfo(getter_AddRefs(info)));
  EXPECT_FALSE(info);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, f->GetSecurityInfo(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, f->GetAttachments(nullptr));
}

TEST_F(ComposeFields, DefaultCharsetFollowsThePreference) {
  Prefs()->SetCharPref("mailnews.send_default_charset", "UTF-8");
  auto f = NewFields();
  // The preference is cleared before either getter runs, so the UTF-8 they return must have been
  // picked up while the object was being created. Clearing it here also keeps it from leaking into
  // other tests if a check below fails.
  Prefs()->ClearUserPref("mailnews.send_default_charset");
  char* out = nullptr;
  f->GetDefaultCharacterSet(&out);
  EXPECT_EQ("UTF-8", Take(out));
  f->GetCharacterSet(&out);
  EXPECT_EQ("UTF-8", Take(out));
}

TEST_F(ComposeFields, BooleansAndBodyRoundTrip) {
  auto f = NewFields();
  f->SetAttachVCard(PR_TRUE);
  f->SetUuEncodeAttachments(PR_TRUE);
  f->SetDSN(PR_TRUE);
  f->SetReceiptHeaderType(2);
  // These accessors return the value itself instead of filling an out-parameter, and must agree
  // with what the interface setters stored.
  EXPECT_TRUE(f->AttachVCard());
  EXPECT_TRUE(f->UuEncodeAttachments());
  EXPECT_TRUE(f->DSN());
  EXPECT_EQ(2, f->ReceiptHeaderType());
  f->SetBody(NS_LITERAL_STRING("caf\u00E9"));
  // The body comes in as UTF-16 and is held as UTF-8: U+00E9 becomes the two bytes C3 A9.
  EXPECT_STREQ("caf\xC3\xA9", f->GetBodyUtf8());
  f->SetBodyUtf8(nullptr);
  EXPECT_STREQ("", f->GetBodyUtf8());
}

TEST_F(ComposeFields, AttachmentsAreUniqueByUrl) {
  auto f = NewFields();
  auto a = Attachment("file:///tmp/a.txt");
  // A second object with the URL of a. Attachments are matched by URL and not by object identity.
  auto a2 = Attachment("file:///tmp/a.txt");
  auto b = Attachment("file:///tmp/b.txt");
  ASSERT_EQ(NS_OK, f->AddAttachment(a));
  ASSERT_EQ(NS_OK, f->AddAttachment(b));
  // Adding a duplicate reports success but does not grow the list: three calls leave two entries.
  ASSERT_EQ(NS_OK, f->AddAttachment(a2));
  nsCOMPtr<nsISupportsArray> list;
  ASSERT_EQ(NS_OK, f->GetAttachments(getter_AddRefs(list)));
  uint32_t count = 0;
  list->Count(&count);
  EXPECT_EQ(2u, count);
  f->RemoveAttachment(a2);
  // The list was fetched once, before the removal, and still shows the new count. GetAttachments
  // therefore hands out the live array and no snapshot.
  list->Count(&count);
  ASSERT_EQ(1u, count);
  nsCOMPtr<nsISupports> left;
  list->GetElementAt(0, getter_AddRefs(left));
  // Two interface pointers to one object may differ in value. XPCOM identity is defined by the
  // nsISupports pointer, so b is queried for it before comparing.
  EXPECT_EQ(nsCOMPtr<nsISupports>(do_QueryInterface(b)), left);
  f->RemoveAttachments();
  list->Count(&count);
  EXPECT_EQ(0u, count);
}

TEST_F(ComposeFields, RemoveAttachmentTakesOnlyTheFirstOfTwoWithOneUrl) {
  auto f = NewFields();
  nsCOMPtr<nsISupportsArray> list;
  f->GetAttachments(getter_AddRefs(list));
  auto a = Attachment("file:///tmp/same");
  auto a2 = Attachment("file:///tmp/same");
  // Two with one URL get in only by the array itself.
  list->AppendElement(a);
  list->AppendElement(a2);
  // The argument is a third object that matches the other two by URL alone. Since a2 is what
  // remains, the search runs from the front and stops at the first hit.
  f->RemoveAttachment(Attachment("file:///tmp/same"));
  uint32_t count = 0;
  list->Count(&count);
  ASSERT_EQ(1u, count);
  nsCOMPtr<nsISupports> left;
  list->GetElementAt(0, getter_AddRefs(left));
  EXPECT_EQ(nsCOMPtr<nsISupports>(do_QueryInterface(a2)), left);
}

TEST_F(ComposeFields, SplitRecipientsFullOrMailboxOnly) {
  auto f = NewFields();
  nsCOMPtr<nsIMsgRecipientArray> array;
  const nsString list = NS_LITERAL_STRING("J\u00F6rg Smith <jorg@example.org>, bare@example.net");
  // With PR_FALSE each entry keeps its display name, with PR_TRUE only the mailbox is left. An
  // address without a name comes out the same both ways. getter_AddRefs releases the array of the
  // first call before the second one fills the pointer.
  ASSERT_EQ(NS_OK, f->SplitRecipients(list, PR_FALSE, getter_AddRefs(array)));
  EXPECT_EQ((std::vector<std::string>{"J\xC3\xB6rg Smith <jorg@example.org>", "bare@example.net"}), Strings(array));
  ASSERT_EQ(NS_OK, f->SplitRecipients(list, PR_TRUE, getter_AddRefs(array)));
  EXPECT_EQ((std::vector<std::string>{"jorg@example.org", "bare@example.net"}), Strings(array));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, f->SplitRecipients(list, PR_TRUE, nullptr));
}

TEST_F(ComposeFields, SplitRecipientsToEntriesZeroesTheCallersNumbers) {
  auto f = NewFields();
  std::vector<ComposeRecipientEntry> entries;
  // The comma inside the quoted name must not split it, so the result is two entries and not
  // three. mAddress keeps the full form with its quotes, while mEmail holds the bare mailbox.
  ASSERT_EQ(NS_OK, f->SplitRecipientsToEntries(NS_LITERAL_STRING("\"Doe, Jo\" <jo@x.test>, y@x.test"), entries));
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("\"Doe, Jo\" <jo@x.test>", std::string(NS_ConvertUTF16toUTF8(entries[0].mAddress)));
  EXPECT_EQ("jo@x.test", std::string(NS_ConvertUTF16toUTF8(entries[0].mEmail)));
  EXPECT_EQ("y@x.test", std::string(NS_ConvertUTF16toUTF8(entries[1].mAddress)));
  EXPECT_EQ(0, entries[1].mPreferFormat);
  EXPECT_EQ(0, entries[1].mProcessed);
}

TEST_F(ComposeFields, TenThousandRecipientsSplitInOrder) {
  auto f = NewFields();
  nsCString list;
  for (int i = 0; i < 10000; i++) {
    if (i) list.AppendLiteral(", ");
    list.Append(("u" + std::to_string(i) + "@x.test").c_str());
  }
  nsCOMPtr<nsIMsgRecipientArray> array;
  ASSERT_EQ(NS_OK, f->SplitRecipients(NS_ConvertUTF8toUTF16(list), PR_TRUE, getter_AddRefs(array)));
  PRInt32 count = 0;
  array->GetCount(&count);
  ASSERT_EQ(10000, count);
  PRUnichar* last = nullptr;
  // The count together with the last value shows that nothing was dropped, merged or moved to the
  // end: index 9999 must hold u9999.
  array->StringAt(9999, &last);
  EXPECT_EQ("u9999@x.test", std::string(NS_ConvertUTF16toUTF8(last)));
  NS_Free(last);
}

TEST_F(ComposeFields, CheckCharsetConversionLooksAtTheHeadersOnly) {
  auto f = NewFields();
  PRBool fits = PR_FALSE;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, f->CheckCharsetConversion(nullptr, nullptr));
  f->SetCharacterSet("ISO-8859-1");
  f->SetSubject(NS_LITERAL_STRING("caf\u00E9"));
  // These characters do not exist in ISO-8859-1, whereas the subject's U+00E9 does. The check
  // still answers true, so the body plays no part in it; the same characters in the subject then
  // turn it false.
  f->SetBody(NS_LITERAL_STRING("\u65E5\u672C"));
  ASSERT_EQ(NS_OK, f->CheckCharsetConversion(nullptr, &fits));
  EXPECT_TRUE(fits);
  f->SetSubject(NS_LITERAL_STRING("\u65E5\u672C"));
  ASSERT_EQ(NS_OK, f->CheckCharsetConversion(nullptr, &fits));
  EXPECT_FALSE(fits);
  // No charset at all counts as fitting.
  f->SetCharacterSet(nullptr);
  // The subject still holds text that failed a moment ago, so the missing charset alone makes the
  // answer true.
  ASSERT_EQ(NS_OK, f->CheckCharsetConversion(nullptr, &fits));
  EXPECT_TRUE(fits);
}

TEST_F(ComposeFields, ConvertBodyToPlainText) {
  auto f = NewFields();
  // An empty body is a success and stays empty.
  ASSERT_EQ(NS_OK, f->ConvertBodyToPlainText());
  EXPECT_STREQ("", f->GetBodyUtf8());
  f->SetBody(NS_LITERAL_STRING("<html><body><p>Hello <b>world</b></p></body></html>"));
  ASSERT_EQ(NS_OK, f->ConvertBodyToPlainText());
  std::string body = f->GetBodyUtf8();
  // Only the words and the absence of tags are checked, since line breaks and wrapping are up to
  // the converter.
  EXPECT_NE(std::string::npos, body.find("Hello")) << body;
  EXPECT_NE(std::string::npos, body.find("world")) << body;
  EXPECT_EQ(std::string::npos, body.find('<')) << body;
}

TEST_F(ComposeFields, SecurityInfoIsRetained) {
  auto f = NewFields();
  nsCOMPtr<nsIMsgComposeParams> p = do_CreateInstance(NS_MSGCOMPOSEPARAMS_CONTRACTID);
  // Any XPCOM object will do here, because the fields take it as nsISupports. The check is on
  // identity, so they must give back the very object.
  f->SetSecurityInfo(p);
  nsCOMPtr<nsISupports> back;
  f->GetSecurityInfo(getter_AddRefs(back));
  EXPECT_EQ(nsCOMPtr<nsISupports>(do_QueryInterface(p)), back);
}

// ---- parameters, attachment, recipient array ----

TEST_F(ComposeFields, ComposeParamsDefaultsAndRoundTrips) {
  nsCOMPtr<nsIMsgComposeParams> p = do_CreateInstance(NS_MSGCOMPOSEPARAMS_CONTRACTID);
  ASSERT_TRUE(p);
  // Defaults are read before any setter runs, and v starts at -1 so that an unwritten result
  // cannot pass as 0.
  PRInt32 v = -1;
  p->GetType(&v);
  EXPECT_EQ(0, v);
  p->GetFormat(&v);
  EXPECT_EQ(0, v);
  char* s = nullptr;
  p->GetOriginalMsgURI(&s);
  EXPECT_EQ("", Take(s));
  p->SetType(nsIMsgCompType::Template);
  p->SetFormat(nsIMsgCompFormat::PlainText);
  p->SetOriginalMsgURI("mailbox-message://a@b/Inbox#12");
  p->SetHtmlToQuote("<p>q</p>");
  p->SetSmtpPassword("pw");
  p->GetType(&v);
  // The setters were given named constants, but the numbers are checked, so renumbering Template
  // (10) or PlainText (2) fails here.
  EXPECT_EQ(10, v);
  p->GetFormat(&v);
  EXPECT_EQ(2, v);
  p->GetOriginalMsgURI(&s);
  EXPECT_EQ("mailbox-message://a@b/Inbox#12", Take(s));
  p->GetHtmlToQuote(&s);
  EXPECT_EQ("<p>q</p>", Take(s));
  auto fields = NewFields();
  p->SetComposeFields(fields);
  nsCOMPtr<nsIMsgComposeFields> back;
  p->GetComposeFields(getter_AddRefs(back));
  // Both sides have the same interface type, so the raw pointers can be compared without going
  // through nsISupports.
  EXPECT_EQ(static_cast<nsIMsgComposeFields*>(fields.get()), back.get());
  EXPECT_EQ(NS_ERROR_NULL_POINTER, p->GetType(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, p->GetIdentity(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, p->GetSmtpPassword(nullptr));

  nsCOMPtr<nsIMsgComposeProgressParams> progress =
      do_CreateInstance(NS_MSGCOMPOSEPROGRESSPARAMS_CONTRACTID);
  ASSERT_TRUE(progress);
  progress->SetSubject(NS_LITERAL_STRING("s"));
  progress->SetDeliveryMode(4);
  nsString subject;
  progress->GetSubject(subject);
  EXPECT_EQ(NS_LITERAL_STRING("s"), subject);
  progress->GetDeliveryMode(&v);
  EXPECT_EQ(4, v);
}

TEST_F(ComposeFields, AttachmentContentTypeAndParameters) {
  auto a = Attachment("file:///x");
  // Only the part before the semicolon is kept as the content type: "text/plain; charset=UTF-8"
  // reads back as "text/plain".
  a->SetContentType("text/plain; charset=UTF-8");
  char* s = nullptr;
  a->GetContentType(&s);
  EXPECT_EQ("text/plain", Take(s));
  // The leading "; " is stripped before storing, so code that joins type and parameters has to put
  // the separator back.
  a->SetContentTypeParam("; format=flowed");
  a->GetContentTypeParam(&s);
  EXPECT_EQ("format=flowed", Take(s));
  PRBool same = PR_FALSE;
  EXPECT_EQ(NS_OK, a->EqualsUrl(Attachment("file:///x"), &same));
  EXPECT_TRUE(same);
  // The URL comparison is case-sensitive: /x and /X are two different attachments.
  EXPECT_EQ(NS_OK, a->EqualsUrl(Attachment("file:///X"), &same));
  EXPECT_FALSE(same);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, a->EqualsUrl(nullptr, &same));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, a->EqualsUrl(a, nullptr));
}

TEST_F(ComposeFields, TemporaryAttachmentRemovesItsFileWhenItDies) {
  std::string kept = mTmp + "/kept.txt", owned = mTmp + "/owned.txt";
  // The unnamed streams die at the end of each statement, which closes the files before an
  // attachment refers to them.
  std::ofstream(kept) << "k";
  std::ofstream(owned) << "o";
  {
    // The inner scope drops the last references, so both attachments are gone before the checks
    // run. The file behind b goes with it, because b was marked temporary; the other has to be
    // removed by hand below.
    auto a = Attachment(("file://" + kept).c_str());
    auto b = Attachment(("file://" + owned).c_str());
    b->SetTemporary(PR_TRUE);
  }
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_FALSE(std::filesystem::exists(owned));
  std::filesystem::remove(kept);
}

TEST_F(ComposeFields, RecipientArray) {
  nsCOMPtr<nsIMsgRecipientArray> r = do_CreateInstance(NS_MSGRECIPIENTARRAY_CONTRACTID);
  ASSERT_TRUE(r);
  PRInt32 count = -1;
  r->GetCount(&count);
  EXPECT_EQ(0, count);
  PRBool ok = PR_FALSE;
  r->AppendString(u"a", &ok);
  EXPECT_TRUE(ok);
  r->AppendString(u"b", &ok);
  r->AppendString(u"c", &ok);
  // Removing index 1 moves "c" down from index 2 to 1, which leaves a, c. An index past the end is
  // reported through ok and changes nothing.
  r->RemoveStringAt(1, &ok);
  EXPECT_TRUE(ok);
  r->RemoveStringAt(7, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ((std::vector<std::string>{"a", "c"}), Strings(r));
  PRUnichar* s = nullptr;
  // Reading outside the range, on either side, gives an allocated empty string instead of null, so
  // the caller frees it like any other result.
  r->StringAt(5, &s);
  EXPECT_EQ(std::string(""), std::string(NS_ConvertUTF16toUTF8(s)));
  NS_Free(s);
  r->StringAt(-1, &s);
  EXPECT_EQ(std::string(""), std::string(NS_ConvertUTF16toUTF8(s)));
  NS_Free(s);
  r->Clear();
  r->GetCount(&count);
  EXPECT_EQ(0, count);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, r->GetCount(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, r->StringAt(0, nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, r->AppendString(u"x", nullptr));
}

}  // namespace
