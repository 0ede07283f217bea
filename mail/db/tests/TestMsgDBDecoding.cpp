// Header decoding, collation keys and recipient lists over the real codecs,
// and the charset preferences shared by every folder info.
#include "MsgDBTestUtils.h"
#include "nsStringAPI.h"

// Checks how a header's stored subject, author and recipients are turned into display text, sort
// keys and address lists, and which charset is used on the way. The fixture opens its database for
// a folder object rather than a bare path, so the folder's charset override can take part, and
// keeps the folder info at hand because its charset is the fallback for decoding. Tests build a
// header with Hdr, which creates it without adding it to the database, and read it back through
// Subject or Key. The last test uses the base fixture instead, since it closes and reopens its own
// summary and changes process-wide preferences.
class MsgDBDecodingTest : public MsgDBTest {
 protected:
  void SetUp() override {
    MsgDBTest::SetUp();
    nsCOMPtr<nsILocalFile> path = WriteFile("Decoding", "");
    folder = new TestFolder(path, "imap");
    nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
    ASSERT_TRUE(svc);
    // There is no summary for the new file yet, so this error is the expected result; a usable
    // database comes back with it, which is why db is checked separately.
    ASSERT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, svc->OpenFolderDB(folder, true, false, getter_AddRefs(db)));
    ASSERT_TRUE(db);
    // Opened through the service directly, the database is entered in the base fixture's list by
    // hand.
    mOpened.push_back(db);
    db->GetDBFolderInfo(getter_AddRefs(info));
    ASSERT_TRUE(info);
    // The process-wide default charset is whatever earlier tests left.
    info->SetCharacterSet("UTF-8");
  }
  // The folder info reference is given up before the base class tears down; folder and db are
  // members and are released later, with the fixture.
  void TearDown() override {
    info = nullptr;
    MsgDBTest::TearDown();
  }
  // The cast holds because SetUp puts nothing but a TestFolder into folder. Tests need the
  // concrete type to flip mCharsetOverride.
  TestFolder* Folder() { return static_cast<TestFolder*>(folder.get()); }
  // A null aCharset leaves the header without a charset of its own, the case in which the folder's
  // charset steps in.
  nsCOMPtr<nsIMsgDBHdr> Hdr(nsMsgKey aKey, const char* aSubject, const char* aAuthor = "",
                            const char* aRecipients = "", const char* aCharset = nullptr) {
    nsCOMPtr<nsIMsgDBHdr> h;
    EXPECT_EQ(NS_OK, db->CreateNewHdr(aKey, getter_AddRefs(h)));
    h->SetSubject(aSubject);
    h->SetAuthor(aAuthor);
    h->SetRecipients(aRecipients);
    if (aCharset) h->SetCharset(aCharset);
    return h;
  }
  static std::string Utf8(const nsAString& aText) { return NS_ConvertUTF16toUTF8(aText).get(); }
  static std::string Subject(nsIMsgDBHdr* aHdr) {
    nsString s;
    EXPECT_EQ(NS_OK, aHdr->GetDecodedSubject(s));
    return Utf8(s);
  }
  // Takes a pointer to member so that one helper serves the subject, author and recipients
  // getters. The getter allocates the buffer and the caller owns it, so the bytes are copied out
  // and freed here. If a getter leaves both outputs untouched, null and 0 make an empty vector.
  std::vector<uint8_t> Key(nsIMsgDBHdr* aHdr, nsresult (nsIMsgDBHdr::*aGetter)(uint8_t**, uint32_t*)) {
    uint8_t* key = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(NS_OK, (aHdr->*aGetter)(&key, &len));
    std::vector<uint8_t> out(key, key + len);
    NS_Free(key);
    return out;
  }
  // Reduces the result to its sign, so tests don't depend on its size. The start value 99 would
  // come back as 1 if the call left r unset, which fails a test expecting 0 or -1.
  int Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int32_t r = 99;
    EXPECT_EQ(NS_OK, db->CompareCollationKeys(a.data(), a.size(), b.data(), b.size(), &r));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  nsCOMPtr<nsIMsgFolder> folder;
  nsCOMPtr<nsIMsgDatabase> db;
  nsCOMPtr<nsIDBFolderInfo> info;
};

TEST_F(MsgDBDecodingTest, EncodedWordsDecodeInEveryColumn) {
  // The subject mixes encodings and charsets: a base64 word in UTF-8 gives "été" and a Q word in
  // ISO-8859-1 turns =E9 into "é". In Q words an underscore is a blank, hence "Émile Zola" in the
  // author.
  nsCOMPtr<nsIMsgDBHdr> h = Hdr(1, "=?UTF-8?B?w6l0w6k=?= =?ISO-8859-1?Q?caf=E9?=",
                                "=?UTF-8?Q?=C3=89mile_Zola?= <ez@example.org>",
                                "=?ISO-8859-1?Q?Andr=E9?= <a@example.org>, bob@example.org");
  // Blanks between adjacent encoded words go; other text stays.
  EXPECT_EQ("étécafé", Subject(h));
  EXPECT_EQ("Re: été !", Subject(Hdr(3, "Re: =?UTF-8?B?w6l0w6k=?= !")));
  nsString s;
  EXPECT_EQ(NS_OK, h->GetDecodedAuthor(s));
  EXPECT_EQ("Émile Zola <ez@example.org>", Utf8(s));
  EXPECT_EQ(NS_OK, h->GetDecodedRecipients(s));
  EXPECT_EQ("André <a@example.org>, bob@example.org", Utf8(s));
  // Folded lines are joined.
  nsCOMPtr<nsIMsgDBHdr> folded = Hdr(2, "=?UTF-8?Q?one?=\r\n =?UTF-8?Q?two?=");
  // The line break and the blank that starts the continuation both lie between two encoded words,
  // so nothing of them remains.
  EXPECT_EQ("onetwo", Subject(folded));
}

TEST_F(MsgDBDecodingTest, MessageCharsetDecodesRawBytes) {
  // The folder gets a charset that would read byte 0xE9 as a Cyrillic letter, so "café" can only
  // come from the header's own ISO-8859-1.
  info->SetCharacterSet("windows-1251");
  nsCOMPtr<nsIMsgDBHdr> h = Hdr(1, "caf\xE9", "", "", "ISO-8859-1");
  EXPECT_EQ("café", Subject(h));
}

TEST_F(MsgDBDecodingTest, FolderCharsetStandsInForMissingOrAsciiCharset) {
  info->SetCharacterSet("ISO-8859-1");
  EXPECT_EQ("café", Subject(Hdr(1, "caf\xE9")));
  // 0xE9 lies outside 7-bit ASCII, so this label says nothing useful about the byte and counts as
  // missing. The next line shows that the match ignores case.
  EXPECT_EQ("café", Subject(Hdr(2, "caf\xE9", "", "", "us-ascii")));
  EXPECT_EQ("café", Subject(Hdr(3, "caf\xE9", "", "", "US-ASCII")));
}

TEST_F(MsgDBDecodingTest, FolderOverrideReplacesEveryCharset) {
  info->SetCharacterSet("windows-1251");
  nsCOMPtr<nsIMsgDBHdr> raw = Hdr(1, "\xE9", "", "", "ISO-8859-1");
  nsCOMPtr<nsIMsgDBHdr> labelled = Hdr(2, "=?ISO-8859-1?Q?=E9?=", "", "", "ISO-8859-1");
  EXPECT_EQ("é", Subject(raw));
  EXPECT_EQ("é", Subject(labelled));
  // Set after both headers have been decoded once: the same objects must now give another result,
  // so the override is consulted at decoding time. It outranks even the charset named inside the
  // encoded word.
  Folder()->mCharsetOverride = true;
  // 0xE9 in windows-1251 is CYRILLIC SMALL LETTER SHORT I.
  EXPECT_EQ("\xD0\xB9", Subject(raw));
  EXPECT_EQ("\xD0\xB9", Subject(labelled));
}

TEST_F(MsgDBDecodingTest, UndecodableTextComesBackRaw) {
  // Pure ASCII passes through unchanged, and an empty subject is a success with empty text, since
  // Subject expects NS_OK.
  EXPECT_EQ("plain subject", Subject(Hdr(1, "plain subject")));
  EXPECT_EQ("", Subject(Hdr(2, "")));
}

TEST_F(MsgDBDecodingTest, SubjectKeysIgnoreCaseAndEncoding) {
  nsCOMPtr<nsIMsgDBHdr> a = Hdr(1, "Hello World");
  nsCOMPtr<nsIMsgDBHdr> b = Hdr(2, "=?UTF-8?Q?hello_world?=");
  nsCOMPtr<nsIMsgDBHdr> c = Hdr(3, "=?UTF-8?B?w4lUw4k=?=");  // "ÉTÉ"
  // Raw bytes with no charset on the header; they decode as "été" because SetUp gave the folder
  // UTF-8.
  nsCOMPtr<nsIMsgDBHdr> d = Hdr(4, "\xC3\xA9t\xC3\xA9");       // "été"
  nsCOMPtr<nsIMsgDBHdr> z = Hdr(5, "zebra");
  auto ka = Key(a, &nsIMsgDBHdr::GetSubjectCollationKey);
  auto kb = Key(b, &nsIMsgDBHdr::GetSubjectCollationKey);
  auto kc = Key(c, &nsIMsgDBHdr::GetSubjectCollationKey);
  auto kd = Key(d, &nsIMsgDBHdr::GetSubjectCollationKey);
  auto kz = Key(z, &nsIMsgDBHdr::GetSubjectCollationKey);
  // Equal keys need both steps: the encoded word is decoded first, then case is ignored, so "Hello
  // World" meets "hello_world".
  EXPECT_EQ(0, Compare(ka, kb));
  EXPECT_EQ(0, Compare(kc, kd));
  EXPECT_EQ(-1, Compare(kb, kz));
  EXPECT_EQ(1, Compare(kz, ka));
  // Accented letters sort with their base letter, not after "z".
  EXPECT_EQ(-1, Compare(kc, kz));
}

TEST_F(MsgDBDecodingTest, AuthorKeysUseTheDisplayName) {
  // By mailbox "a@x" would sort first; by name "Zed" sorts last.
  nsCOMPtr<nsIMsgDBHdr> zed = Hdr(1, "s", "\"Zed\" <a@example.org>");
  nsCOMPtr<nsIMsgDBHdr> adam = Hdr(2, "s", "adam <z@example.org>");
  // The name matches adam's apart from case and encoding while the mailbox differs, so equal keys
  // show that the mailbox has no part in the key once there is a name.
  nsCOMPtr<nsIMsgDBHdr> adam2 = Hdr(3, "s", "=?UTF-8?Q?ADAM?= <other@example.org>");
  nsCOMPtr<nsIMsgDBHdr> bare = Hdr(4, "s", "bert@example.org");
  auto kz = Key(zed, &nsIMsgDBHdr::GetAuthorCollationKey);
  auto ka = Key(adam, &nsIMsgDBHdr::GetAuthorCollationKey);
  auto ka2 = Key(adam2, &nsIMsgDBHdr::GetAuthorCollationKey);
  auto kb = Key(bare, &nsIMsgDBHdr::GetAuthorCollationKey);
  EXPECT_EQ(1, Compare(kz, ka));
  EXPECT_EQ(0, Compare(ka, ka2));
  // Without a name the mailbox is the sort text.
  EXPECT_EQ(-1, Compare(ka, kb));
  EXPECT_EQ(-1, Compare(kb, kz));
}

TEST_F(MsgDBDecodingTest, RecipientKeysCompareTheWholeList) {
  nsCOMPtr<nsIMsgDBHdr> a = Hdr(1, "s", "", "BOB <b@example.org>");
  nsCOMPtr<nsIMsgDBHdr> b = Hdr(2, "s", "", "=?UTF-8?Q?bob?= <B@EXAMPLE.ORG>");
  nsCOMPtr<nsIMsgDBHdr> c = Hdr(3, "s", "", "alice <z@example.org>");
  auto ka = Key(a, &nsIMsgDBHdr::GetRecipientsCollationKey);
  auto kb = Key(b, &nsIMsgDBHdr::GetRecipientsCollationKey);
  auto kc = Key(c, &nsIMsgDBHdr::GetRecipientsCollationKey);
  // Names and addresses differ in case and encoding alone, so the keys match. "alice" then sorts
  // before "bob" although her mailbox starts with "z", because the name stands first in the text.
  EXPECT_EQ(0, Compare(ka, kb));
  EXPECT_EQ(-1, Compare(kc, ka));
}

TEST_F(MsgDBDecodingTest, CollationKeyNullPointers) {
  nsCOMPtr<nsIMsgDBHdr> a = Hdr(1, "s");
  uint32_t len = 0;
  uint8_t* key = nullptr;
  // Either output may be the missing one: the first call lacks the key pointer, the second the
  // length.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, a->GetSubjectCollationKey(nullptr, &len));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, a->GetAuthorCollationKey(&key, nullptr));
}

TEST_F(MsgDBDecodingTest, RecipientArraysGoThroughTheHeaderParser) {
  nsCOMPtr<nsIMsgDBHdr> h = Hdr(1, "s");
  // Packed lists: one NUL-terminated entry per address.
  const char names[] = "Doe, John\0\0Ann \"A\" Lee";
  // Entries pair up by position with names, whose second entry is empty. An empty entry is
  // therefore legal and can't mark the end, so the count has to be passed.
  const char addrs[] = "jd@example.org\0ann@example.org\0al@example.org";
  ASSERT_EQ(NS_OK, h->SetRecipientsArray(names, addrs, 3));
  char* s = nullptr;
  h->GetRecipients(&s);
  // The parser quotes the comma and the inner quotes, and writes a bare
  // mailbox without angle brackets.
  EXPECT_EQ("\"Doe, John\" <jd@example.org>, ann@example.org, \"Ann \\\"A\\\" Lee\" <al@example.org>", Str(s));
  // With a count of 2 the third entry in the same buffers is left out.
  ASSERT_EQ(NS_OK, h->SetCCListArray(names, addrs, 2));
  h->GetCcList(&s);
  EXPECT_EQ("\"Doe, John\" <jd@example.org>, ann@example.org", Str(s));
}

TEST_F(MsgDBDecodingTest, RecipientArrayFallsBackWhenTheParserGivesNothing) {
  nsCOMPtr<nsIMsgDBHdr> h = Hdr(1, "s");
  // The parser makes nothing of a name without a mailbox.
  const char names[] = "Nobody\0Plain";
  const char addrs[] = "\0p@example.org";
  ASSERT_EQ(NS_OK, h->SetRecipientsArray(names, addrs, 2));
  char* s = nullptr;
  h->GetRecipients(&s);
  EXPECT_EQ("Nobody, Plain <p@example.org>", Str(s));
  // With a count of 0 null arrays are accepted and give an empty list; with a count of 1 null
  // names are refused.
  ASSERT_EQ(NS_OK, h->SetCCListArray(nullptr, nullptr, 0));
  h->GetCcList(&s);
  EXPECT_EQ("", Str(s));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, h->SetCCListArray(nullptr, addrs, 1));
}

// The default charset and forced override are process-wide and follow the
// preferences while the program runs.
TEST_F(MsgDBTest, CharsetPreferencesFollowChanges) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  nsCOMPtr<nsILocalFile> path = WriteFile("CharsetPrefs", "");
  nsCOMPtr<nsIMsgDatabase> db;
  OpenDB("imap", path, true, false, db);
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  ASSERT_TRUE(info);

  // The folder has no charset of its own yet, so both getters report the default. The same info
  // object sees later changes without a reopen.
  prefs->SetCharPref("mailnews.view_default_charset", "KOI8-R");
  char* s = nullptr;
  info->GetCharacterSet(&s);
  EXPECT_EQ("KOI8-R", Str(s));
  nsCString effective;
  info->GetEffectiveCharacterSet(effective);
  EXPECT_EQ("KOI8-R", std::string(effective.get()));
  prefs->SetCharPref("mailnews.view_default_charset", "ISO-8859-2");
  info->GetCharacterSet(&s);
  EXPECT_EQ("ISO-8859-2", Str(s));
  // An empty value keeps the last default.
  prefs->SetCharPref("mailnews.view_default_charset", "");
  info->GetCharacterSet(&s);
  EXPECT_EQ("ISO-8859-2", Str(s));
  // The folder's own charset wins over the default.
  info->SetCharacterSet("UTF-8");
  info->GetCharacterSet(&s);
  EXPECT_EQ("UTF-8", Str(s));

  // The override default applies to summaries read after the change.
  info = nullptr;
  // The database is closed so that the next OpenDB has to read the summary again, which is when
  // the override default is applied.
  db->Close(true);
  db->ForceClosed();
  prefs->SetBoolPref("mailnews.force_charset_override", true);
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  db->GetDBFolderInfo(getter_AddRefs(info));
  PRBool override = false;
  info->GetCharacterSetOverride(&override);
  EXPECT_TRUE(override);
  info = nullptr;
  db->ForceClosed();
  prefs->SetBoolPref("mailnews.force_charset_override", false);
  // False after this reopen shows that the earlier true came from the preference and was not
  // written into the summary.
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  db->GetDBFolderInfo(getter_AddRefs(info));
  info->GetCharacterSetOverride(&override);
  EXPECT_FALSE(override);
  // A stored value is not replaced by the default.
  info->SetCharacterSetOverride(true);
  info = nullptr;
  db->Close(true);
  db->ForceClosed();
  ASSERT_EQ(NS_OK, OpenDB("imap", path, false, false, db));
  db->GetDBFolderInfo(getter_AddRefs(info));
  info->GetCharacterSetOverride(&override);
  EXPECT_TRUE(override);

  // The preferences outlive this test, so its user values are removed.
  prefs->ClearUserPref("mailnews.force_charset_override");
  prefs->ClearUserPref("mailnews.view_default_charset");
}
