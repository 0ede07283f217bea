// The directory base: settings in the server record's branch, list fields
// and the member array.
#include "AbTestUtils.h"
#include "nsAbDirProperty.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"

namespace {

// Checks that a directory object answers from the preference branch its id names, and how the list
// fields and the member array behave. The first three tests change the branch from either side,
// through the directory or through mPrefs, and look at the result from the other. The last test
// uses no id and works on fields held by the object, reached through two interfaces of the same
// list.
class AbDirProperty : public AbTest {
 protected:
  void SetUp() override {
    AbTest::SetUp();
    mPrefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    ASSERT_TRUE(mPrefs);
    // Both branches are emptied before each test because the tests reuse the same ids, and the
    // last assertions of each depend on what is stored there.
    mPrefs->DeleteBranch("ldap_2.servers.x.");
    mPrefs->DeleteBranch("ldap_2.servers.y.");
  }
  nsCOMPtr<nsIPrefBranch> mPrefs;
};

TEST_F(AbDirProperty, SettingsFollowThePrefId) {
  nsCOMPtr<nsIAbDirectory> dir = do_CreateInstance(NS_ABDIRPROPERTY_CONTRACTID);
  ASSERT_TRUE(dir);
  int32_t value = 0;
  // Until an id is set there is no branch to use, so reads and writes alike report this error.
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, dir->GetDirType(&value));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, dir->SetIntValue("position", 3));
  // The two branches get different types, 2 and 4, so the value read back tells which branch
  // answered.
  mPrefs->SetIntPref("ldap_2.servers.x.dirType", 2);
  mPrefs->SetIntPref("ldap_2.servers.y.dirType", 4);
  mPrefs->SetCharPref("ldap_2.servers.x.filename", "x.mab");
  dir->SetDirPrefId(nsCString("ldap_2.servers.x"));
  EXPECT_EQ(NS_OK, dir->GetDirType(&value));
  EXPECT_EQ(2, value);
  nsCString file;
  dir->GetFileName(file);
  EXPECT_EQ("x.mab", file);
  EXPECT_EQ(NS_OK, dir->GetPosition(&value));
  EXPECT_EQ(1, value);  // default
  // A second id must redirect the object at once. A branch kept from the first id would still give
  // 2 here.
  dir->SetDirPrefId(nsCString("ldap_2.servers.y"));
  dir->GetDirType(&value);
  EXPECT_EQ(4, value);
  dir->GetFileName(file);
  EXPECT_EQ("", file);
  EXPECT_EQ(NS_OK, dir->SetBoolValue("readOnly", PR_TRUE));
  PRBool flag = PR_FALSE;
  // Reading through the preference service shows that the write went to branch y and was not just
  // remembered by the directory.
  mPrefs->GetBoolPref("ldap_2.servers.y.readOnly", &flag);
  EXPECT_TRUE(flag);
}

TEST_F(AbDirProperty, OldNullMarkerReadsAsDefault) {
  nsCOMPtr<nsIAbDirectory> dir = do_CreateInstance(NS_ABDIRPROPERTY_CONTRACTID);
  dir->SetDirPrefId(nsCString("ldap_2.servers.x"));
  // Only the exact text "(null", with no closing bracket, counts as a missing value and gives
  // "dflt". The neighbours "(null)" and "(nul" come back unchanged, so neither a prefix match nor
  // a looser comparison would pass.
  struct {
    const char* stored;
    const char* expected;
  } cases[] = {{"(null", "dflt"}, {"(null)", "(null)"}, {"(nul", "(nul"}, {"", ""}};
  for (auto& c : cases) {
    mPrefs->SetCharPref("ldap_2.servers.x.uri", c.stored);
    nsCString out;
    EXPECT_EQ(NS_OK, dir->GetStringValue("uri", nsCString("dflt"), out));
    EXPECT_EQ(c.expected, out) << c.stored;
  }
}

TEST_F(AbDirProperty, NameLivesInTheDescriptionOnceThereIsAPrefId) {
  nsCOMPtr<nsIAbDirectory> dir = do_CreateInstance(NS_ABDIRPROPERTY_CONTRACTID);
  dir->SetDirName(u"Loose");
  nsString name;
  dir->GetDirName(name);
  EXPECT_EQ("Loose", AbUTF8(name));
  // From here the name is stored in the branch's description preference, no longer in the object.
  dir->SetDirPrefId(nsCString("ldap_2.servers.x"));
  dir->GetDirName(name);
  EXPECT_EQ("", AbUTF8(name));
  // The accented letter is one UTF-16 unit here and the two bytes C3 A9 in the stored preference.
  ASSERT_EQ(NS_OK, dir->SetDirName(u"Work \u00e9"));
  dir->GetDirName(name);
  EXPECT_EQ("Work \xc3\xa9", AbUTF8(name));
  nsCString stored;
  dir->GetLocalizedStringValue("description", nsCString(), stored);
  EXPECT_EQ("Work \xc3\xa9", stored);
}

TEST_F(AbDirProperty, ListFieldsAndMembers) {
  nsCOMPtr<nsIAbDirectory> list = new nsAbMDBDirProperty();
  PRBool supports = PR_FALSE;
  list->GetSupportsMailingLists(&supports);
  EXPECT_TRUE(supports);
  // A mailing list cannot contain further lists, so setting this flag turns the answer above from
  // true to false.
  list->SetIsMailList(PR_TRUE);
  list->GetSupportsMailingLists(&supports);
  EXPECT_FALSE(supports);
  nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(list);
  nsCOMPtr<nsIAbCard> card = AbNewCard("a", "b", "c@d");
  EXPECT_EQ(NS_OK, mdb->AddToAddressList(card));
  // Adding the same card again succeeds but leaves one member, not two.
  EXPECT_EQ(NS_OK, mdb->AddToAddressList(card));
  nsCOMPtr<nsIMutableArray> members;
  list->GetAddressLists(getter_AddRefs(members));
  uint32_t n = 0;
  members->GetLength(&n);
  EXPECT_EQ(1u, n);
  list->SetDirName(u"L");
  list->SetListNickName(u"nick");
  list->SetDescription(u"desc");
  mdb->SetDbRowID(12);
  nsCOMPtr<nsIAbDirectory> copy = new nsAbMDBDirProperty();
  nsCOMPtr<nsIAbMDBDirectory> mcopy = do_QueryInterface(copy);
  ASSERT_EQ(NS_OK, mcopy->CopyDBMailList(mdb));
  nsString value;
  copy->GetListNickName(value);
  EXPECT_EQ("nick", AbUTF8(value));
  copy->GetDescription(value);
  EXPECT_EQ("desc", AbUTF8(value));
  uint32_t row = 0;
  mcopy->GetDbRowID(&row);
  EXPECT_EQ(12u, row);
  nsCOMPtr<nsIMutableArray> shared;
  copy->GetAddressLists(getter_AddRefs(shared));
  // The copy holds the very same array object, so a member added through one list shows up in the
  // other.
  EXPECT_EQ(members.get(), shared.get());
  int32_t ops = 0;
  list->GetOperations(&ops);
  EXPECT_EQ(7, ops);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, list->GetOperations(nullptr));
  EXPECT_EQ(nsresult(0x004F0002), list->GetLastModifiedDate(nullptr));
  list->SetLastModifiedDate(5);
  // A date of zero is ignored: the 5 set before it stays.
  list->SetLastModifiedDate(0);
  uint32_t date = 0;
  list->GetLastModifiedDate(&date);
  EXPECT_EQ(5u, date);
  nsCOMPtr<nsISimpleEnumerator> e;
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, list->GetChildCards(getter_AddRefs(e)));
  PRBool autocomplete = PR_FALSE;
  EXPECT_EQ(NS_OK, list->UseForAutocomplete(nsCString(), &autocomplete));
  EXPECT_TRUE(autocomplete);
}

}  // namespace
