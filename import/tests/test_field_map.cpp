// The field map: growth in steps of 30, bounds, descriptions, and values
// written into and read from real books.
#include "ImportTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIImportFieldMap.h"
#include "nsIImportService.h"
#include "nsImportFieldMap.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

namespace {

// Checks the map that the import service hands out, both as a bare table and as the route by which
// values enter and leave an address book. The fixture makes a new map for each test, so sizes and
// entries start from nothing. The first tests cover the table's size, its limits and its field
// names. The last one writes fields into a database row, turns the row into a card and reads the
// card back through the same map.
class FieldMap : public ::testing::Test {
 protected:
  void SetUp() override {
    ImportRegisterModules();
    nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID);
    ASSERT_TRUE(service);
    ASSERT_EQ(NS_OK, service->CreateNewFieldMap(getter_AddRefs(mMap)));
  }
  int32_t Size() {
    // The -1 start value shows up in a comparison if GetMapSize writes nothing.
    int32_t size = -1;
    mMap->GetMapSize(&size);
    return size;
  }
  // Capacity() is reached through the concrete class, so this cast holds only while the service
  // creates nsImportFieldMap objects.
  nsImportFieldMap* Impl() { return static_cast<nsImportFieldMap*>(mMap.get()); }
  nsCOMPtr<nsIImportFieldMap> mMap;
};

TEST_F(FieldMap, CapacityGrowsInStepsOfThirty) {
  // The steps share one map, so their order matters. 31 needs two blocks of 30, 60 still fits in
  // them, and 61 needs a third. Going down to 10 keeps the 90, and 200 rounds up to 7 * 30 = 210.
  struct Step {
    int32_t size;
    int32_t capacity;
  } steps[] = {{31, 60}, {60, 60}, {61, 90}, {10, 90}, {200, 210}};
  for (const Step& s : steps) {
    ASSERT_EQ(NS_OK, mMap->SetFieldMapSize(s.size));
    EXPECT_EQ(s.size, Size());
    EXPECT_EQ(s.capacity, Impl()->Capacity()) << s.size;
  }
  // New slots hold no field and are active.
  int32_t field = 0;
  PRBool active = PR_FALSE;
  // Slot 150 came into being with the last step, from 10 to 200, so it shows what growth puts into
  // a slot.
  ASSERT_EQ(NS_OK, mMap->GetFieldMap(150, &field));
  ASSERT_EQ(NS_OK, mMap->GetFieldActive(150, &active));
  EXPECT_EQ(-1, field);
  EXPECT_TRUE(active);
}

TEST_F(FieldMap, AHugeSizeIsRefusedWithoutOverflow) {
  // 65537 is one more than the largest size accepted below. A refused size leaves the map at its
  // old size, here 0.
  for (int32_t size : {65537, INT32_MAX, -1}) {
    EXPECT_EQ(NS_ERROR_INVALID_ARG, mMap->SetFieldMapSize(size)) << size;
    EXPECT_EQ(0, Size());
  }
  ASSERT_EQ(NS_OK, mMap->SetFieldMapSize(65536));
  // Index -1 means append. The map is already at its limit, so the append reports an invalid
  // argument and the size stays.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, mMap->SetFieldMap(-1, 0));
  EXPECT_EQ(65536, Size());
}

TEST_F(FieldMap, AppendingABadFieldFailsButKeepsTheEntry) {
  // Fields run from 0 to 35, so 36 is the first bad one. The entry is still added, and it holds
  // -1.
  EXPECT_EQ(NS_ERROR_FAILURE, mMap->SetFieldMap(-1, 36));
  EXPECT_EQ(1, Size());
  int32_t field = 0;
  ASSERT_EQ(NS_OK, mMap->GetFieldMap(0, &field));
  EXPECT_EQ(-1, field);
  EXPECT_EQ(NS_OK, mMap->SetFieldMap(-1, 35));
  EXPECT_EQ(2, Size());
  // With two entries only 0 and 1 can be set. Index 2 does not append, and no negative index but
  // -1 does.
  EXPECT_EQ(NS_ERROR_FAILURE, mMap->SetFieldMap(2, 0));
  EXPECT_EQ(NS_ERROR_FAILURE, mMap->SetFieldMap(-2, 0));
  EXPECT_EQ(NS_ERROR_FAILURE, mMap->GetFieldMap(2, &field));
  EXPECT_EQ(NS_ERROR_FAILURE, mMap->SetFieldActive(5, PR_FALSE));
}

TEST_F(FieldMap, DescriptionsComeFromTheBundleAndNameFields) {
  int32_t count = 0;
  mMap->GetNumDivoFields(&count);
  EXPECT_EQ(36, count);
  PRUnichar* text = nullptr;
  ASSERT_EQ(NS_OK, mMap->GetFieldDescription(4, &text));
  EXPECT_EQ("Primary Email", ImportUTF8(text));
  NS_Free(text);
  EXPECT_EQ(NS_ERROR_FAILURE, mMap->GetFieldDescription(36, &text));
  // The map needs entries before a description can be set at index 1.
  ASSERT_EQ(NS_OK, mMap->DefaultFieldMap(3));
  ASSERT_EQ(NS_OK, mMap->SetFieldMapByDescription(1, u"Notes"));
  int32_t field = 0;
  mMap->GetFieldMap(1, &field);
  EXPECT_EQ(35, field);
  EXPECT_EQ(NS_ERROR_FAILURE, mMap->SetFieldMapByDescription(1, u"notes"));  // exact, case-sensitive

  // Without a bundle the description is the string's number, 2100 for field 0.
  nsCOMPtr<nsIImportFieldMap> bare = new nsImportFieldMap(nullptr);
  ASSERT_EQ(NS_OK, bare->GetFieldDescription(0, &text));
  EXPECT_EQ("2100", ImportUTF8(text));
  NS_Free(text);
}

TEST_F(FieldMap, ValuesGoThroughTheDatabaseSettersInFieldOrder) {
  std::string dir = ImportScratchDir("fieldmap-values");
  nsCOMPtr<nsIAddrDatabase> db = ImportOpenBook(dir + "/book.mab");
  ASSERT_TRUE(db);
  nsCOMPtr<nsIMdbRow> row;
  ASSERT_EQ(NS_OK, db->GetNewRow(getter_AddRefs(row)));
  const char16_t* values[] = {u"Ada", u"Lovelace", u"", u"", u"ada@example.org"};
  // Fields 0, 1 and 4 are the first name, last name and primary email. Fields 2 and 3 get empty
  // text.
  for (int32_t f = 0; f < 5; f++) ASSERT_EQ(NS_OK, mMap->SetFieldValue(db, row, f, values[f]));
  // Field -1 stands for a column that maps to nothing, so writing it succeeds without effect,
  // while 36 is an error.
  EXPECT_EQ(NS_OK, mMap->SetFieldValue(db, row, -1, u"ignored"));
  EXPECT_EQ(NS_ERROR_FAILURE, mMap->SetFieldValue(db, row, 36, u"x"));
  ASSERT_EQ(NS_OK, mMap->SetFieldValueByDescription(db, row, u"Notes", u"Zürich"));
  ASSERT_EQ(NS_OK, db->AddCardRowToDB(row));
  EXPECT_EQ("Ada|Lovelace|ada@example.org|Zürich\n",
            ImportCards(db, {"FirstName", "LastName", "PrimaryEmail", "Notes"}));

  nsCOMPtr<nsISimpleEnumerator> cards;
  ASSERT_EQ(NS_OK, db->EnumerateCards(nullptr, getter_AddRefs(cards)));
  nsCOMPtr<nsISupports> item;
  ASSERT_EQ(NS_OK, cards->GetNext(getter_AddRefs(item)));
  nsCOMPtr<nsIAbCard> card = do_QueryInterface(item);
  ASSERT_TRUE(card);
  PRUnichar* text = nullptr;
  ASSERT_EQ(NS_OK, mMap->GetFieldValue(card, 1, &text));
  EXPECT_EQ("Lovelace", ImportUTF8(text));
  NS_Free(text);
  // Reading field -1 also succeeds and gives an allocated empty string, which has to be freed like
  // any other.
  ASSERT_EQ(NS_OK, mMap->GetFieldValue(card, -1, &text));
  EXPECT_EQ("", ImportUTF8(text));
  NS_Free(text);
  EXPECT_EQ(NS_ERROR_FAILURE, mMap->GetFieldValue(card, 36, &text));
  db->Close(PR_FALSE);
}

}  // namespace
