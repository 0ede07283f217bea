/*
 * Checks the tag service against the preferences it starts from. Tag state lives under
 * "mailnews.tags.", so a test first writes preferences, then calls Start() for a new service
 * object that reads or migrates them, and finally compares the tags it lists. The order matters:
 * the version preference has to be set before Start(), since it decides which migration takes
 * place. The fixture wipes the branch on both sides of each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgTagService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return prefs;
}

struct Tag {
  std::string key, name, color, ordinal;
  // Compares all four strings, so one EXPECT_EQ on vectors checks content and order together.
  bool operator==(const Tag&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it to print tags when a
// comparison fails.
std::ostream& operator<<(std::ostream& aOut, const Tag& aTag) {
  return aOut << "{" << aTag.key << "," << aTag.name << "," << aTag.color << "," << aTag.ordinal << "}";
}

// Copies the service's array into plain values and keeps the order it came in, which the sorting
// test relies on.
std::vector<Tag> AllTags(nsIMsgTagService* aService) {
  uint32_t count = 0;
  nsIMsgTag** tags = nullptr;
  EXPECT_EQ(NS_OK, aService->GetAllTags(&count, &tags));
  std::vector<Tag> result;
  for (uint32_t i = 0; i < count; ++i) {
    nsCString key, color, ordinal;
    nsString name;
    tags[i]->GetKey(key);
    tags[i]->GetTag(name);
    tags[i]->GetColor(color);
    tags[i]->GetOrdinal(ordinal);
    result.push_back({key, NS_ConvertUTF16toUTF8(name), color, ordinal});
    // The caller owns one reference to each element as well as the array itself, so both are given
    // back.
    NS_RELEASE(tags[i]);
  }
  NS_Free(tags);
  return result;
}

class TagServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterMailModule());
      registered = true;
    }
    Prefs()->DeleteBranch("mailnews.tags.");
  }
  void TearDown() override {
    Prefs()->DeleteBranch("mailnews.tags.");
    // These label preferences lie outside the "mailnews.tags." branch and need clearing by name.
    for (int n = 1; n <= 5; ++n)
      Prefs()->ClearUserPref(("mailnews.labels.description." + std::to_string(n)).c_str());
  }
  // A fresh start of the service on the current preferences.
  nsCOMPtr<nsIMsgTagService> Start() {
    // Creates an instance instead of asking for the shared service, so that the start-up work is
    // done again on each call.
    nsCOMPtr<nsIMsgTagService> service = do_CreateInstance(NS_MSGTAGSERVICE_CONTRACTID);
    EXPECT_TRUE(service);
    return service;
  }
};

TEST_F(TagServiceTest, NewProfileGetsFiveTagsOnce) {
  nsCOMPtr<nsIMsgTagService> service = Start();
  EXPECT_EQ((std::vector<Tag>{{"$label1", "Important", "#FF0000", ""},
                              {"$label2", "Work", "#FF9900", ""},
                              {"$label3", "Personal", "#009900", ""},
                              {"$label4", "To Do", "#3333FF", ""},
                              {"$label5", "Later", "#993399", ""}}),
            AllTags(service));
  int32_t version = 0;
  Prefs()->GetIntPref("mailnews.tags.version", &version);
  EXPECT_EQ(2, version);
  // The user deletes one; the next start does not bring it back.
  service->DeleteKey(NS_LITERAL_CSTRING("$label4"));
  // The second start finds version 2 and leaves the four remaining tags alone; a repeated
  // migration would give five again.
  EXPECT_EQ(4u, AllTags(Start()).size());
}

TEST_F(TagServiceTest, LabelMigrationStopsAtAMissingLabel) {
  Prefs()->SetCharPref("mailnews.labels.description.3", "");
  nsCOMPtr<nsIMsgTagService> service = Start();
  // Labels 1 and 2 are taken over and the third ends the run, so 4 and 5 are not reached either.
  EXPECT_EQ(2u, AllTags(service).size());
  PRBool has = PR_TRUE;
  Prefs()->PrefHasUserValue("mailnews.tags.version", &has);
  EXPECT_FALSE(has) << "it runs again at the next start";
}

TEST_F(TagServiceTest, KeysFromNames) {
  // With version 2 in place the start adds no default tags, so the keys below meet only each
  // other.
  Prefs()->SetIntPref("mailnews.tags.version", 2);
  nsCOMPtr<nsIMsgTagService> service = Start();
  // "Work/Stuff" would also become "work_stuff", but another name holds that key, so it gets an
  // "a" appended. The third row repeats the first name and gets its key back. The accented letter
  // is U+00E9, "&AOk-" in modified UTF-7, which is then lower-cased.
  struct Case {
    const char* name;
    const char* color;
    const char* key;
  } cases[] = {
      {"Work Stuff", "#111111", "work_stuff"},
      {"Work/Stuff", "#222222", "work_stuffa"},
      {"Work Stuff", "#333333", "work_stuff"},
      {"Caf\xC3\xA9", "", "caf&aok-"},
  };
  for (const auto& c : cases) {
    nsString name;
    AppendUTF8toUTF16(c.name, name);
    ASSERT_EQ(NS_OK, service->AddTag(name, nsCString(c.color), nsCString())) << c.name;
    nsCString key;
    service->GetKeyForTag(name, key);
    EXPECT_EQ(c.key, key) << c.name;
  }
  nsCString color;
  service->GetColorForKey(NS_LITERAL_CSTRING("work_stuff"), color);
  EXPECT_EQ("#333333", color) << "adding a name again overwrites its colour";
  PRBool valid = PR_FALSE;
  // The stored key is "work_stuffa", so the mixed-case spelling is only valid if the lookup
  // ignores case.
  service->IsValidKey(NS_LITERAL_CSTRING("Work_StuffA"), &valid);
  EXPECT_TRUE(valid);
}

TEST_F(TagServiceTest, SortByOrdinalElseKey) {
  Prefs()->SetIntPref("mailnews.tags.version", 2);
  nsCOMPtr<nsIMsgTagService> service = Start();
  // Each tag sorts by its ordinal, or by its key if it has none: zeta counts as "a", beta as
  // "beta" and alpha as "c". That puts zeta first although its key is the last.
  service->AddTagForKey(NS_LITERAL_CSTRING("zeta"), NS_LITERAL_STRING("Z"), nsCString(), NS_LITERAL_CSTRING("a"));
  service->AddTagForKey(NS_LITERAL_CSTRING("beta"), NS_LITERAL_STRING("B"), nsCString(), nsCString());
  service->AddTagForKey(NS_LITERAL_CSTRING("alpha"), NS_LITERAL_STRING("A"), nsCString(), NS_LITERAL_CSTRING("c"));
  std::vector<std::string> keys;
  for (const Tag& t : AllTags(service)) keys.push_back(t.key);
  EXPECT_EQ((std::vector<std::string>{"zeta", "beta", "alpha"}), keys);
  nsCString top;
  // Surplus blanks and the unknown key are passed over. beta wins although alpha is listed first,
  // because "beta" sorts before alpha's ordinal "c".
  service->GetTopKey(NS_LITERAL_CSTRING("  alpha nosuch beta  "), top);
  EXPECT_EQ("beta", top);
}

TEST_F(TagServiceTest, VersionOneKeysAreLowerCased) {
  // Version 1 data is written straight into the preferences, with a mixed-case key, before the
  // service exists.
  Prefs()->SetIntPref("mailnews.tags.version", 1);
  MsgSetUnicharPref(Prefs(), "mailnews.tags.Important.tag", NS_LITERAL_STRING("Urgent"));
  Prefs()->SetCharPref("mailnews.tags.Important.color", "#FF0000");
  Prefs()->SetCharPref("mailnews.tags.Important.ordinal", "x");
  nsCOMPtr<nsIMsgTagService> service = Start();
  EXPECT_EQ((std::vector<Tag>{{"important", "Urgent", "#FF0000", "x"}}), AllTags(service));
  // Preset to true, so a call that wrote nothing would fail the check that the old spelling is
  // gone.
  PRBool has = PR_TRUE;
  Prefs()->PrefHasUserValue("mailnews.tags.Important.tag", &has);
  EXPECT_FALSE(has);
}

TEST_F(TagServiceTest, ManyNamesOnOneKeyAreBounded) {
  Prefs()->SetIntPref("mailnews.tags.version", 2);
  // Builds the chain busy, busya, busyaa and so on, 300 keys that each belong to another name.
  // Adding the name "busy" therefore finds one candidate key after another taken, and must give up
  // with an error.
  std::string key = "busy";
  for (int i = 0; i < 10000; ++i) {
    if (i < 300) {
      nsString other;
      AppendUTF8toUTF16(nsCString(("other " + std::to_string(i)).c_str()), other);
      MsgSetUnicharPref(Prefs(), ("mailnews.tags." + key + ".tag").c_str(), other);
      key += "a";  // stored lower-case
    }
  }
  nsCOMPtr<nsIMsgTagService> service = Start();
  EXPECT_EQ(NS_ERROR_FAILURE, service->AddTag(NS_LITERAL_STRING("busy"), nsCString(), nsCString()));
  std::string list;
  for (int i = 0; i < 10000; ++i) list += "k" + std::to_string(i) + " ";
  // Starts non-empty so that the check below proves the result was cleared when none of the 10000
  // keys is known.
  nsCString top("x");
  EXPECT_EQ(NS_OK, service->GetTopKey(nsCString(list.c_str()), top));
  EXPECT_TRUE(top.IsEmpty());
}

}  // namespace
