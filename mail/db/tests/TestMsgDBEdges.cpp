// Listener order and the small rules of headers, folder info and settings.
#include <thread>
#include "MsgDBTestUtils.h"
#include "nsIMsgRetentionSettings.h"
#include "nsMsgDatabase.h"
#include "nsMsgHdr.h"

// Pins down small rules of the database and the objects it hands out: listeners, headers, threads,
// folder info, retention, search caches and closing. The fixture creates a fresh "imap" summary
// beside an empty file; tests add headers to it, act through the interfaces, then read state back
// from the headers, the folder info or the events a RecordingListener gathered. Some open a second
// database to copy into or to close from outside. Two stub classes near the end act as other
// implementations of the header and folder info interfaces, which the database has to refuse. The
// last test is built only with TW_ASSERTIONS, because it relies on an abort.
class MsgDBEdgeTest : public MsgDBTest {
 protected:
  void SetUp() override {
    MsgDBTest::SetUp();
    path = WriteFile("Edges", "");
    // The missing-summary error is the normal outcome for a new file and still leaves db usable.
    ASSERT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, OpenDB("imap", path, true, false, db));
  }
  nsCOMPtr<nsILocalFile> path;
  nsCOMPtr<nsIMsgDatabase> db;
};

TEST_F(MsgDBEdgeTest, ListenerOrder) {
  RecordingListener* rec = new RecordingListener();
  // The events are read through the raw pointer after the database has closed, so this reference
  // keeps the listener alive until then.
  nsCOMPtr<nsIDBChangeListener> hold = rec;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, db->AddListener(nullptr));
  db->AddListener(rec);
  db->AddListener(rec);  // once only
  AddHdr(db, 10, "t", "<a@x>", "", 100);
  // The reference to <a@x> makes header 10 the parent of 20. The "parent 10" event and the later
  // reparenting depend on it.
  AddHdr(db, 20, "t", "<b@x>", "<a@x>", 200, nsMsgMessageFlags::HasRe);
  db->MarkRead(20, true, nullptr);
  db->SetStringProperty(20, "junkscore", "100");
  db->DeleteMessage(10, nullptr, false);
  db->ForceClosed();
  // Flags are printed in hex: marking 20 read turns 10 into 11. The junk score sends its own event
  // first, then a change with equal flags on both sides. Deleting 10 detaches its child before the
  // deletion is reported, and 4294967295 is nsMsgKey_None, meaning no parent. Single "added" lines
  // show that the second AddListener had no effect.
  std::vector<std::string> expected = {
      "added 10 parent 4294967295",
      "added 20 parent 10",
      "change 20 10->11",
      "junk changed",
      "change 20 11->11",
      "parent 20 10->4294967295",
      "deleted 10 parent 4294967295",
      "going away",
  };
  EXPECT_EQ(expected, rec->mEvents);
}

TEST_F(MsgDBEdgeTest, ListenerRemovedDuringNotification) {
  RecordingListener* first = new RecordingListener();
  RecordingListener* second = new RecordingListener();
  nsCOMPtr<nsIDBChangeListener> h1 = first, h2 = second;
  db->AddListener(first);
  db->AddListener(second);
  // Makes the first listener unregister itself while it is being notified about header 10.
  first->mRemoveFrom = db;
  AddHdr(db, 10, "t", "<a@x>");
  AddHdr(db, 20, "t", "<b@x>");
  EXPECT_EQ(1u, first->mEvents.size());
  // The second listener must still hear about header 10 although the list shrank during the walk.
  // Stepping by plain index would pass over it and leave one event here.
  EXPECT_EQ(2u, second->mEvents.size());
  EXPECT_EQ(NS_OK, db->RemoveListener(first));  // not found: fine
}

TEST_F(MsgDBEdgeTest, JunkScoreZeroOnEmptyIsNotAChange) {
  RecordingListener* rec = new RecordingListener();
  nsCOMPtr<nsIDBChangeListener> hold = rec;
  // Added before the listener is registered, so the list of events starts empty.
  AddHdr(db, 10, "t", "<a@x>");
  db->AddListener(rec);
  db->SetStringProperty(10, "junkscore", "0");
  ASSERT_EQ(1u, rec->mEvents.size());
  // With no score stored yet, writing "0" reports a header change with unchanged flags, but no
  // "junk changed" event.
  EXPECT_EQ("change 10 0->0", rec->mEvents[0]);
  db->SetStringProperty(10, "junkscore", "0");  // unchanged: nothing
  EXPECT_EQ(1u, rec->mEvents.size());
  EXPECT_EQ(NS_MSG_MESSAGE_NOT_FOUND, db->SetStringProperty(99, "junkscore", "0"));
}

TEST_F(MsgDBEdgeTest, NewList) {
  nsCOMPtr<nsIMsgDBHdr> h = AddHdr(db, 7, "n", "<n@x>", "", 100, nsMsgMessageFlags::New);
  nsMsgKey first;
  db->GetFirstNew(&first);
  EXPECT_EQ(7u, first);
  // The list is kept in ascending order by appending, so 5 after 7 is dropped rather than
  // inserted.
  db->AddToNewList(5);  // below the last entry: ignored
  uint32_t count = 0;
  nsMsgKey* keys = nullptr;
  db->GetNewList(&count, &keys);
  ASSERT_EQ(1u, count);
  EXPECT_EQ(7u, keys[0]);
  // The key array belongs to the caller.
  NS_Free(keys);
  uint32_t flags;
  h->GetFlags(&flags);
  EXPECT_TRUE(flags & nsMsgMessageFlags::New);
  char* stored = nullptr;
  h->GetStringProperty("flags", &stored);
  // GetFlags has just reported New while the stored cell says 0: the bit is worked out from the
  // new list, not read from the row.
  EXPECT_EQ("0", Str(stored));  // never stored
  RecordingListener* rec = new RecordingListener();
  nsCOMPtr<nsIDBChangeListener> hold = rec;
  db->AddListener(rec);
  // Emptying the list is what takes the bit away from the header. The listener sees it as
  // 10000->0, the New flag in hex.
  db->ClearNewList(true);
  h->GetFlags(&flags);
  EXPECT_FALSE(flags & nsMsgMessageFlags::New);
  ASSERT_EQ(1u, rec->mEvents.size());
  EXPECT_EQ("change 7 10000->0", rec->mEvents[0]);
  db->GetFirstNew(&first);
  EXPECT_EQ(nsMsgKey_None, first);
}

TEST_F(MsgDBEdgeTest, StoredNewFlagIsIgnored) {
  nsCOMPtr<nsIMsgDBHdr> h = AddHdr(db, 7, "n", "<n@x>");
  // The cell holds hex text: 10001 is New (10000) plus Read (1). Only Read may survive the
  // reading.
  h->SetStringProperty("flags", "10001");
  // Without this GetFlags could answer from the cached flags and not look at the rewritten cell.
  nsMsgHdr::FromMsgDBHdr(h)->ClearCachedValues();
  uint32_t flags;
  h->GetFlags(&flags);
  EXPECT_EQ(nsMsgMessageFlags::Read, flags);
}

TEST_F(MsgDBEdgeTest, NextFreeNegativeKey) {
  AddHdr(db, 0xFFFFFF80, "a", "<n1@x>");
  AddHdr(db, 0xFFFFFF7F, "b", "<n2@x>");
  nsMsgKey key;
  db->GetNextFreeNegativeKey(&key);
  // One below the lowest key in use: FFFFFF80 and FFFFFF7F are taken, so FFFFFF7E is next.
  EXPECT_EQ(0xFFFFFF7Eu, key);
  db->GetNextPseudoMsgKey(&key);
  // Pseudo keys come from a separate sequence that starts at FFFFFFF0 and counts down, whatever
  // the negative keys in use.
  EXPECT_EQ(0xFFFFFFF0u, key);
  db->GetNextPseudoMsgKey(&key);
  EXPECT_EQ(0xFFFFFFEFu, key);
}

TEST_F(MsgDBEdgeTest, MessageIdAndReferences) {
  nsCOMPtr<nsIMsgDBHdr> h;
  db->CreateNewHdr(3, getter_AddRefs(h));
  char* s = nullptr;
  h->SetMessageId("<abc@x>");
  h->GetMessageId(&s);
  EXPECT_EQ("abc@x", Str(s));
  // Without an opening bracket the closing one is kept, so the text is stored as it stands.
  h->SetMessageId("abc@x>");
  h->GetMessageId(&s);
  EXPECT_EQ("abc@x>", Str(s));
  h->SetReferences("<a@x> <b@x>");
  uint16_t n = 0;
  h->GetNumReferences(&n);
  EXPECT_EQ(2u, n);
  nsCString ref;
  h->GetStringReference(1, ref);
  EXPECT_EQ("b@x", ref);
  // The blank at the end still starts another reference, an empty one: the count is 2 and index 1
  // gives "".
  h->SetReferences("<a@x> ");
  h->GetNumReferences(&n);
  EXPECT_EQ(2u, n);
  h->GetStringReference(1, ref);
  EXPECT_EQ("", ref);
  ref.Assign("untouched");
  // An index past the end leaves the output string as it was, so a caller can't take its content
  // as a result.
  h->GetStringReference(5, ref);
  EXPECT_EQ("untouched", ref);
  // Dates come in as microseconds and are stored as whole seconds: 1999999 / 1000000 is cut to 1.
  h->SetDate(1999999);
  h->GetStringProperty("date", &s);
  EXPECT_EQ("1", Str(s));
  h->SetPriorityString("High");
  nsMsgPriorityValue prio;
  h->GetPriority(&prio);
  EXPECT_EQ(nsMsgPriority::high, prio);
}

TEST_F(MsgDBEdgeTest, RecipientsArray) {
  nsCOMPtr<nsIMsgDBHdr> h;
  db->CreateNewHdr(3, getter_AddRefs(h));
  // Two entries, "Ann" and an empty name, so the second address stands alone. The checks look for
  // fragments and leave the exact formatting open.
  const char names[] = "Ann\0\0";
  const char addrs[] = "ann@x\0bob@x\0";
  h->SetRecipientsArray(names, addrs, 2);
  char* s = nullptr;
  h->GetRecipients(&s);
  std::string r = Str(s);
  EXPECT_NE(std::string::npos, r.find("ann@x"));
  EXPECT_NE(std::string::npos, r.find(", "));
  EXPECT_NE(std::string::npos, r.find("bob@x"));
}

TEST_F(MsgDBEdgeTest, FolderInfoRules) {
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  info->SetNumMessages(3);
  // 3 - 5 would be -2; the count stops at 0.
  info->ChangeNumMessages(-5);
  int32_t n;
  info->GetNumMessages(&n);
  EXPECT_EQ(0, n);
  info->SetHighWaterForced(50);
  // The plain setter can only raise the mark, so 40 after 50 is ignored. Lowering it takes
  // SetHighWaterForced.
  info->SetHighWater(40);
  nsMsgKey high;
  info->GetHighWater(&high);
  EXPECT_EQ(50u, high);
  info->SetHighWaterForced(40);
  info->GetHighWater(&high);
  EXPECT_EQ(40u, high);
  // While the folder has no sort type of its own, the preference is read at the time of the call.
  // 40 is not accepted as a sort type and gives 18, whereas 20 below is taken as it is.
  SetIntPref("mailnews.default_sort_type", 40);
  int32_t sortType = 0;
  info->GetSortType(&sortType);
  EXPECT_EQ(18, sortType);
  SetIntPref("mailnews.default_sort_type", 20);
  info->GetSortType(&sortType);
  EXPECT_EQ(20, sortType);
  ClearPref("mailnews.default_sort_type");
  // Stored on the folder, this value is returned in place of a default.
  info->SetSortType(25);
  info->GetSortType(&sortType);
  EXPECT_EQ(25, sortType);
  int32_t order;
  info->GetSortOrder(&order);
  EXPECT_EQ(1, order);
  PRBool b = false;
  info->SetBooleanProperty("flag", true);
  info->GetBooleanProperty("flag", false, &b);
  EXPECT_TRUE(b);
  uint32_t u = 0;
  info->GetUint32Property("missing", 77, &u);
  // The second argument is what comes back when the property doesn't exist.
  EXPECT_EQ(77u, u);
}

TEST_F(MsgDBEdgeTest, PropertyCopyCarriesIntoNewSummary) {
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  info->SetCharPtrProperty("feedUrl", "http://example.org/feed");
  info->SetImapUidValidity(1234);
  nsCOMPtr<nsIDBFolderInfo> copy;
  // The copy carries the properties apart from the summary they came from, so they can be put into
  // a newly created one.
  ASSERT_EQ(NS_OK, info->GetPropertyCopy(getter_AddRefs(copy)));
  char* s = nullptr;
  copy->GetCharPtrProperty("feedUrl", &s);
  EXPECT_EQ("http://example.org/feed", Str(s));
  nsCOMPtr<nsILocalFile> other = WriteFile("Rebuilt", "");
  nsCOMPtr<nsIMsgDatabase> db2;
  OpenDB("imap", other, true, false, db2);
  nsCOMPtr<nsIDBFolderInfo> info2;
  db2->GetDBFolderInfo(getter_AddRefs(info2));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, info2->InitFromPropertyCopy(nullptr));
  EXPECT_EQ(NS_OK, info2->InitFromPropertyCopy(copy));
  info2->GetCharPtrProperty("feedUrl", &s);
  EXPECT_EQ("http://example.org/feed", Str(s));
  int32_t validity = 0;
  info2->GetImapUidValidity(&validity);
  // The UID validity has a setter of its own, yet it travels with the copy just as the string
  // property does.
  EXPECT_EQ(1234, validity);
}

TEST_F(MsgDBEdgeTest, RetentionByNumberDeletesOldestRows) {
  for (nsMsgKey k = 1; k <= 5; k++) AddHdr(db, k * 10, "r", ("<r" + std::to_string(k) + "@x>").c_str());
  nsCOMPtr<nsIMsgRetentionSettings> settings = do_CreateInstance(NS_MSG_RETENTIONSETTINGS_CONTRACTID);
  ASSERT_TRUE(settings);
  settings->SetRetainByPreference(3);
  settings->SetNumHeadersToKeep(2);
  // Five headers with two to keep: rows 10, 20 and 30 go, the ones added first.
  EXPECT_EQ(NS_OK, db->ApplyRetentionSettings(settings, false));
  EXPECT_EQ((std::vector<nsMsgKey>{40, 50}), AllKeys(db));
  // Applying the settings above didn't need them stored. This call writes them to the folder info,
  // where they appear as plain numeric properties.
  db->SetMsgRetentionSettings(settings);
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  uint32_t v = 0;
  info->GetUint32Property("numHdrsToKeep", 0, &v);
  EXPECT_EQ(2u, v);
  info->GetUint32Property("retainBy", 0, &v);
  EXPECT_EQ(3u, v);
}

TEST_F(MsgDBEdgeTest, DefaultRetentionAndDownloadSettings) {
  nsCOMPtr<nsIMsgRetentionSettings> r;
  // Nothing has been stored for this folder, so the object returned holds the defaults: retain-by
  // 1, and server defaults in use.
  db->GetMsgRetentionSettings(getter_AddRefs(r));
  int32_t retainBy = 0;
  PRBool useDefaults = false;
  r->GetRetainByPreference(&retainBy);
  r->GetUseServerDefaults(&useDefaults);
  EXPECT_EQ(1, retainBy);
  EXPECT_TRUE(useDefaults);
  nsCOMPtr<nsIMsgDownloadSettings> d;
  db->GetMsgDownloadSettings(getter_AddRefs(d));
  d->GetUseServerDefaults(&useDefaults);
  EXPECT_TRUE(useDefaults);
  nsCOMPtr<nsIMsgDownloadSettings> fresh = do_CreateInstance(NS_MSG_DOWNLOADSETTINGS_CONTRACTID);
  ASSERT_TRUE(fresh);
  fresh->SetAgeLimitOfMsgsToDownload(30);
  db->SetMsgDownloadSettings(fresh);
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  uint32_t age = 0;
  info->GetUint32Property("ageLimit", 0, &age);
  // The limit set on the object reaches the summary as the "ageLimit" property.
  EXPECT_EQ(30u, age);
}

TEST_F(MsgDBEdgeTest, SearchCache) {
  for (nsMsgKey k = 1; k <= 5; k++) AddHdr(db, k * 10, "c", ("<c" + std::to_string(k) + "@x>").c_str());
  const char* uri = "mailbox://nobody@Local%20Folders/Saved";
  nsMsgKey hits1[] = {10, 30, 50};
  uint32_t stale = 0;
  nsMsgKey* staleKeys = nullptr;
  // The first fill has no earlier hits to compare with, so nothing is stale.
  ASSERT_EQ(NS_OK, db->RefreshCache(uri, 3, hits1, &stale, &staleKeys));
  EXPECT_EQ(0u, stale);
  nsMsgKey hits2[] = {20, 30};
  // The new hits replace the old and the dropped ones are returned: from {10, 30, 50} to {20, 30},
  // keys 10 and 50 are stale. The caller frees the array.
  db->RefreshCache(uri, 2, hits2, &stale, &staleKeys);
  ASSERT_EQ(2u, stale);
  EXPECT_EQ(10u, staleKeys[0]);
  EXPECT_EQ(50u, staleKeys[1]);
  NS_Free(staleKeys);
  nsCOMPtr<nsIMsgDBHdr> h40;
  db->GetMsgHdrForKey(40, getter_AddRefs(h40));
  // Adds a single hit without a refresh, so the cache becomes {20, 30, 40}.
  db->UpdateHdrInCache(uri, h40, true);
  PRBool in = false;
  db->HdrIsInCache(uri, h40, &in);
  EXPECT_TRUE(in);
  nsCOMPtr<nsISimpleEnumerator> e;
  ASSERT_EQ(NS_OK, db->GetCachedHits(uri, getter_AddRefs(e)));
  std::vector<nsMsgKey> keys;
  PRBool more = false;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgDBHdr> h = do_QueryInterface(item);
    nsMsgKey k;
    h->GetMessageKey(&k);
    keys.push_back(k);
  }
  EXPECT_EQ((std::vector<nsMsgKey>{20, 30, 40}), keys);
  // An unknown cache name is an error, not an empty enumeration.
  EXPECT_EQ(NS_ERROR_FAILURE, db->GetCachedHits("no-such-cache", getter_AddRefs(e)));
}

// A saved search's cache table and the thread tables share a table space:
// small keys (IMAP UIDs) added after the cache exists still get threads
// of their own, and the cache keeps only its hits.
TEST_F(MsgDBEdgeTest, SearchCacheAndSmallKeysDoNotShareTables) {
  const char* uri = "imap://nobody@host/Saved";
  nsCOMPtr<nsIMsgDBHdr> first = AddHdr(db, 1, "one", "<one@x>");
  // This first update brings the cache into being before keys 2 to 6 arrive, the order in which a
  // clash of table ids would show.
  ASSERT_EQ(NS_OK, db->UpdateHdrInCache(uri, first, true));
  for (nsMsgKey k = 2; k <= 6; k++) AddHdr(db, k, ("s" + std::to_string(k)).c_str(), ("<k" + std::to_string(k) + "@x>").c_str());
  for (nsMsgKey k = 1; k <= 6; k++) {
    SCOPED_TRACE(k);
    nsCOMPtr<nsIMsgDBHdr> hdr;
    ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(k, getter_AddRefs(hdr)));
    nsCOMPtr<nsIMsgThread> thread;
    ASSERT_EQ(NS_OK, db->GetThreadContainingMsgHdr(hdr, getter_AddRefs(thread)));
    uint32_t children = 0;
    thread->GetNumChildren(&children);
    // Subjects and message ids all differ, so no two headers belong together. A table shared with
    // another thread or the cache would hold more than one row.
    EXPECT_EQ(1u, children);
  }
  nsCOMPtr<nsISimpleEnumerator> hits;
  ASSERT_EQ(NS_OK, db->GetCachedHits(uri, getter_AddRefs(hits)));
  int count = 0;
  PRBool more = false;
  while (NS_SUCCEEDED(hits->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    hits->GetNext(getter_AddRefs(item));
    ++count;
  }
  // Header 1 is the sole hit; rows from the later threads would raise the count.
  EXPECT_EQ(1, count);
}

// A header given another key before it is added is found by that key, and
// nothing is left behind under the old one when it goes.
TEST_F(MsgDBEdgeTest, HeaderKeyChangedBeforeAddingMovesWithIt) {
  {
    // The scope ends this header's life before key 5 is asked for again. It was not added to the
    // database, and a leftover entry under the old key would point at a freed object.
    nsCOMPtr<nsIMsgDBHdr> hdr;
    ASSERT_EQ(NS_OK, db->CreateNewHdr(5, getter_AddRefs(hdr)));
    ASSERT_EQ(NS_OK, hdr->SetMessageKey(6));
    nsMsgKey key = 0;
    hdr->GetMessageKey(&key);
    EXPECT_EQ(6u, key);
  }
  // The old key's row is looked up again: a fresh header, not the freed one.
  nsCOMPtr<nsIMsgDBHdr> again;
  ASSERT_EQ(NS_OK, db->CreateNewHdr(5, getter_AddRefs(again)));
  nsMsgKey key = 0;
  again->GetMessageKey(&key);
  EXPECT_EQ(5u, key);
  ASSERT_EQ(NS_OK, db->AddNewHdrToDB(again, PR_FALSE));
  nsCOMPtr<nsIMsgDBHdr> found;
  ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(5, getter_AddRefs(found)));
  // Compares the pointers: while a header is alive, looking up its key returns the same object and
  // not a second one for the same row.
  EXPECT_EQ(again.get(), found.get());
}

TEST_F(MsgDBEdgeTest, SyncCountsAndMarkAllRead) {
  for (nsMsgKey k = 1; k <= 4; k++) AddHdr(db, k * 10, "m", ("<m" + std::to_string(k) + "@x>").c_str());
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  // Deliberately wrong totals. SyncCounts has to recount from the headers: four messages, none of
  // them read.
  info->SetNumMessages(99);
  info->SetNumUnreadMessages(1);
  db->SyncCounts();
  int32_t n, u;
  info->GetNumMessages(&n);
  info->GetNumUnreadMessages(&u);
  EXPECT_EQ(4, n);
  EXPECT_EQ(4, u);
  nsMsgKeyArray marked;
  db->MarkAllRead(&marked);
  // The keys of the headers that were changed are handed back, here the four unread ones.
  EXPECT_EQ((nsMsgKeyArray{10, 20, 30, 40}), marked);
  info->GetNumUnreadMessages(&u);
  EXPECT_EQ(0, u);
  nsMsgKeyArray offline;
  db->MarkOffline(20, true, nullptr);
  db->ListAllOfflineMsgs(&offline);
  EXPECT_EQ(nsMsgKeyArray{20}, offline);
}

TEST_F(MsgDBEdgeTest, CopyHeaderFromAnotherDatabase) {
  nsCOMPtr<nsIMsgDBHdr> src = AddHdr(db, 10, "copy me", "<cp@x>", "", 100, nsMsgMessageFlags::Read);
  src->SetStringProperty("keywords", "k1");
  nsCOMPtr<nsILocalFile> other = WriteFile("Dest", "");
  nsCOMPtr<nsIMsgDatabase> dest;
  OpenDB("imap", other, true, false, dest);
  nsCOMPtr<nsIMsgDBHdr> copy;
  // nsMsgKey_None is no usable key for a new header, so the copy is refused before anything is
  // added.
  EXPECT_EQ(NS_MSG_MESSAGE_NOT_FOUND, dest->CopyHdrFromExistingHdr(nsMsgKey_None, src, true, getter_AddRefs(copy)));
  // The copy takes the key given here, 77, and not the source's 10, while other properties such as
  // "keywords" come along.
  ASSERT_EQ(NS_OK, dest->CopyHdrFromExistingHdr(77, src, true, getter_AddRefs(copy)));
  nsMsgKey k;
  copy->GetMessageKey(&k);
  EXPECT_EQ(77u, k);
  char* s = nullptr;
  copy->GetStringProperty("keywords", &s);
  EXPECT_EQ("k1", Str(s));
  EXPECT_EQ(std::vector<nsMsgKey>{77}, AllKeys(dest));
}

TEST_F(MsgDBEdgeTest, ThreadEnumeratorLetsGoWhenDatabaseCloses) {
  AddHdr(db, 10, "t", "<a@x>");
  nsCOMPtr<nsISimpleEnumerator> e;
  db->EnumerateThreads(getter_AddRefs(e));
  // The enumerator outlives its database, so it has to let go of the tables when the database
  // closes. It then reports the end and GetNext fails.
  db->ForceClosed();
  // Starts as true so that the check below proves the call wrote false.
  PRBool more = true;
  e->HasMoreElements(&more);
  EXPECT_FALSE(more);
  nsCOMPtr<nsISupports> item;
  EXPECT_EQ(NS_ERROR_FAILURE, e->GetNext(getter_AddRefs(item)));
}

TEST_F(MsgDBEdgeTest, UndoDeleteIgnoredAndByDate) {
  nsCOMPtr<nsIMsgDBHdr> h = AddHdr(db, 10, "u", "<u@x>", "", 100);
  AddHdr(db, 20, "v", "<v@x>", "", 200);
  AddHdr(db, 30, "w", "<w@x>", "", 300);
  uint32_t flags;
  // Sets the flag by hand, without deleting the header, so that UndoDelete has something to clear.
  h->OrFlags(nsMsgMessageFlags::Expunged, &flags);
  db->UndoDelete(h);
  h->GetFlags(&flags);
  EXPECT_FALSE(flags & nsMsgMessageFlags::Expunged);
  db->MarkHeaderIgnored(h, true, nullptr);
  PRBool ignored = false;
  h->GetIsIgnored(&ignored);
  EXPECT_TRUE(ignored);
  nsMsgKeyArray marked;
  // Dates are in microseconds, hence the factor. The lower bound is left out and the upper one
  // included: header 10 at 100 seconds stays unread, 20 at 200 is marked.
  db->MarkReadByDate(PRTime(100) * 1000000, PRTime(200) * 1000000, &marked);
  EXPECT_EQ(nsMsgKeyArray{20}, marked);
  nsCOMPtr<nsISimpleEnumerator> e;
  uint32_t mask = nsMsgMessageFlags::Read;
  // The method is called on the concrete class, so the interface pointer is converted first. Only
  // header 20 carries Read at this point.
  nsMsgDatabase::FromMsgDatabase(db)->EnumerateMessagesWithFlag(getter_AddRefs(e), &mask);
  std::vector<nsMsgKey> keys;
  PRBool more = false;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    nsMsgKey k;
    hdr->GetMessageKey(&k);
    keys.push_back(k);
  }
  EXPECT_EQ(std::vector<nsMsgKey>{20}, keys);
}

TEST_F(MsgDBEdgeTest, CollationKeysOrderSubjects) {
  nsCOMPtr<nsIMsgDBHdr> a = AddHdr(db, 10, "apple", "<ca@x>");
  nsCOMPtr<nsIMsgDBHdr> b = AddHdr(db, 20, "Banana", "<cb@x>");
  uint8_t *ka = nullptr, *kb = nullptr;
  uint32_t la = 0, lb = 0;
  ASSERT_EQ(NS_OK, a->GetSubjectCollationKey(&ka, &la)) << "the platform registers the collation factory";
  ASSERT_EQ(NS_OK, b->GetSubjectCollationKey(&kb, &lb));
  int32_t cmp = 0;
  EXPECT_EQ(NS_OK, db->CompareCollationKeys(ka, la, kb, lb, &cmp));
  // In byte order "Banana" would come first, since capital B is 0x42 and small a is 0x61. The keys
  // order by letter instead.
  EXPECT_LT(cmp, 0);
  NS_Free(ka);
  NS_Free(kb);
}

TEST_F(MsgDBEdgeTest, ForceFolderDBClosed) {
  nsCOMPtr<nsILocalFile> mbox = WriteFile("Forced", "x");
  nsCOMPtr<nsIMsgFolder> folder = new TestFolder(mbox, "mailbox");
  nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgDatabase> fdb;
  svc->OpenFolderDB(folder, true, false, getter_AddRefs(fdb));
  ASSERT_TRUE(fdb);
  mOpened.push_back(fdb);
  // Called on an unrelated database: the one to close is found through the folder.
  db->ForceFolderDBClosed(folder);
  nsCOMPtr<nsIDBFolderInfo> info;
  // The closed object stays valid while fdb holds it, but its folder info is gone, so callers get
  // an error.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, fdb->GetDBFolderInfo(getter_AddRefs(info)));
}

// A summary copied beside another mbox does not pass for that folder's.
TEST_F(MsgDBEdgeTest, SummaryOfAnotherFolderIsRefused) {
  nsCOMPtr<nsILocalFile> a = WriteFile("A", "From - x\n\nshort\n");
  nsCOMPtr<nsIMsgDatabase> adb;
  OpenDB("mailbox", a, true, false, adb);
  AddHdr(adb, 0, "a", "<a0@x>");
  // Marks the summary as matching A before it is saved, so that the refusal below is due to its
  // lying beside B.
  adb->SetSummaryValid(true);
  adb->Close(true);
  adb->ForceClosed();
  nsCOMPtr<nsILocalFile> b = WriteFile("B", "From - x\n\na much longer message body\n");
  // Puts A's summary where B's would be. The mailboxes differ in length, 16 bytes against 37, so
  // what it recorded for A doesn't fit B.
  WriteFile("B.msf", ReadFile("A.msf"));
  nsCOMPtr<nsIMsgDatabase> bdb;
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE, OpenDB("mailbox", b, false, false, bdb));
  // The refused summary is removed from disk, while the one beside A is left alone.
  EXPECT_FALSE(Exists("B.msf"));
  EXPECT_TRUE(Exists("A.msf"));
}

// A label takes three flag bits: anything above 7 is refused and nothing
// changes, neither the "label" cell nor the flags.
TEST_F(MsgDBEdgeTest, LabelOutOfRangeIsRefused) {
  nsCOMPtr<nsIMsgDBHdr> h = AddHdr(db, 10, "s", "<l@x>");
  ASSERT_EQ(NS_OK, db->SetLabel(10, 5));
  uint32_t flagsBefore = 0;
  h->GetFlags(&flagsBefore);
  // The label sits in bits 25 to 27 of the flags: 5 << 25 is 0xA000000, inside the mask 0xE000000.
  EXPECT_EQ(5u << 25, flagsBefore & (7u << 25));
  // 8 is the first value that needs a fourth bit; shifted by 25 it would set bit 28, outside the
  // label's mask. The largest 32-bit value covers the far end.
  for (uint32_t bad : {8u, 9u, 0xFFFFFFFFu}) {
    EXPECT_EQ(NS_ERROR_INVALID_ARG, db->SetLabel(10, bad)) << bad;
    EXPECT_EQ(NS_ERROR_INVALID_ARG, h->SetLabel(bad)) << bad;
    uint32_t label = 0, flags = 0;
    h->GetLabel(&label);
    h->GetFlags(&flags);
    EXPECT_EQ(5u, label) << bad;
    EXPECT_EQ(flagsBefore, flags) << bad;
  }
  // 7 fills the three bits and is the highest label accepted.
  EXPECT_EQ(NS_OK, h->SetLabel(7));
  EXPECT_EQ(NS_MSG_MESSAGE_NOT_FOUND, db->SetLabel(99, 1));
}

// A header or folder info of another implementation: every operation that
// needs our own object refuses it instead of reading it as one.
class ForeignHdr final : public nsIMsgDBHdr {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgDBHdr_stubs.inc"
 private:
  // Private, because the object is reference counted and is destroyed through Release, not by a
  // direct delete.
  ~ForeignHdr() = default;
};
NS_IMPL_ISUPPORTS(ForeignHdr, nsIMsgDBHdr)

class ForeignFolderInfo final : public nsIDBFolderInfo {
 public:
  NS_DECL_ISUPPORTS
#include "nsIDBFolderInfo_stubs.inc"
 private:
  ~ForeignFolderInfo() = default;
};
NS_IMPL_ISUPPORTS(ForeignFolderInfo, nsIDBFolderInfo)

TEST_F(MsgDBEdgeTest, ForeignHeaderIsRefused) {
  AddHdr(db, 10, "s", "<f@x>");
  nsCOMPtr<nsIMsgDBHdr> foreign = new ForeignHdr();
  nsCOMPtr<nsIMsgDBHdr> copy;
  PRBool in = false;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, db->AddNewHdrToDB(foreign, true));
  // Key 20 is used so that the ContainsKey check further down can show that the refused copy left
  // no row behind.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, db->CopyHdrFromExistingHdr(20, foreign, true, getter_AddRefs(copy)));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, db->MarkHdrRead(foreign, true, nullptr));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, db->DeleteHeader(foreign, nullptr, false, true));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, db->RemoveHeaderMdbRow(foreign));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, db->UndoDelete(foreign));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, db->UpdateHdrInCache("uri", foreign, true));
  // The thread checks the header type itself, so its two entry points are tried on a real thread.
  // The child count must still be 1 afterwards.
  nsCOMPtr<nsIMsgThread> thread = ThreadOf(db, 10);
  ASSERT_TRUE(thread);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, thread->AddChild(foreign, nullptr, false, db));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, thread->RemoveChildHdr(foreign, db));
  uint32_t children = 0;
  thread->GetNumChildren(&children);
  EXPECT_EQ(1u, children);
  EXPECT_EQ(std::vector<nsMsgKey>{10}, AllKeys(db));
  EXPECT_EQ(NS_OK, db->ContainsKey(20, &in));
  EXPECT_FALSE(in);

  nsCOMPtr<nsIDBFolderInfo> info;
  ASSERT_EQ(NS_OK, db->GetDBFolderInfo(getter_AddRefs(info)));
  nsCOMPtr<nsIDBFolderInfo> foreignInfo = new ForeignFolderInfo();
  // The same rule for folder info: a copy can be read only from the database's own class, not from
  // any object with the interface.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, info->InitFromPropertyCopy(foreignInfo));
}

#ifdef TW_ASSERTIONS
// The database is main thread only: a call from another thread aborts in
// builds with assertions instead of racing the caches.
TEST_F(MsgDBEdgeTest, CallFromAnotherThreadAborts) {
  AddHdr(db, 10, "s", "<t@x>");
  // A plain pointer is captured, so the lambda doesn't touch the reference count of the database
  // from the other thread.
  nsIMsgDatabase* raw = db;
  // The block runs in a child process, so the abort ends that process and the test goes on. The
  // text at the end must appear in its error output, which ties the abort to this method.
  EXPECT_DEATH(
      {
        std::thread t([raw] {
          nsCOMPtr<nsIMsgDBHdr> h;
          raw->GetMsgHdrForKey(10, getter_AddRefs(h));
        });
        t.join();
      },
      "nsMsgDatabase::GetMsgHdrForKey");
}
#endif
