// The address-book directory datasource: the nine properties, the sort
// key of the book tree, and the manager's changes as RDF notifications.
#include <thread>
#include "AbTestUtils.h"
#include "nsAbCardProperty.h"
#include "nsAbDirProperty.h"
#include "nsAbDirectoryDataSource.h"
#include "nsIAbManager.h"
#include "nsIArray.h"
#include "nsICollation.h"
#include "nsIRDFDataSource.h"
#include "nsIRDFService.h"
#include "nsMemory.h"
#include "nsRDFResource.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// A directory that is an RDF resource and answers from its fields.
class FakeDir final : public nsRDFResource, public nsAbDirProperty {
 public:
  // Both bases lead to nsISupports, so the class declares one set of reference-counting methods of
  // its own and forwards the counting to nsRDFResource.
  NS_DECL_ISUPPORTS_INHERITED
  FakeDir(int32_t aPosition, int32_t aType, const char* aName) : mPosition(aPosition), mType(aType) {
    SetDirName(AbUTF16(aName));
  }
  NS_IMETHOD GetPosition(int32_t* aPosition) override {
    *aPosition = mPosition;
    return NS_OK;
  }
  NS_IMETHOD GetDirType(int32_t* aType) override {
    *aType = mType;
    return NS_OK;
  }
  NS_IMETHOD GetURI(nsACString& aURI) override {
    aURI = mDirURI.IsEmpty() ? mURI : mDirURI;
    return NS_OK;
  }
  NS_IMETHOD GetChildNodes(nsISimpleEnumerator** aResult) override {
    std::vector<nsCOMPtr<nsISupports>> items;
    // Each child is queried for nsISupports instead of being cast, so the enumerator holds the
    // pointers that identity checks compare.
    for (auto& c : mChildren) items.push_back(nsCOMPtr<nsISupports>(do_QueryInterface(c)));
    return NS_NewArrayEnumerator(aResult, items);
  }
  NS_IMETHOD HasDirectory(nsIAbDirectory* aDir, PRBool* aResult) override {
    *aResult = PR_FALSE;
    // Looks at direct children and compares interface pointers, so a child has to be stored and
    // asked for as the same nsIAbDirectory pointer.
    for (auto& c : mChildren) *aResult = *aResult || c == aDir;
    return NS_OK;
  }
  int32_t mPosition, mType;
  nsCString mDirURI;
  // Holds strong references to the children. A child has no pointer back to its parent, so no
  // reference cycle arises from this field.
  std::vector<nsCOMPtr<nsIAbDirectory>> mChildren;

 private:
  // Private because the object is reference counted: it goes away through Release, not by a delete
  // or as a local variable.
  ~FakeDir() override = default;
};
// The count lives in nsRDFResource. The map below adds nsIAbDirectory and passes other interfaces
// on to that base, which therefore also supplies the nsISupports identity.
NS_IMPL_ADDREF_INHERITED(FakeDir, nsRDFResource)
NS_IMPL_RELEASE_INHERITED(FakeDir, nsRDFResource)
NS_INTERFACE_MAP_BEGIN(FakeDir)
  NS_INTERFACE_MAP_ENTRY(nsIAbDirectory)
NS_INTERFACE_MAP_END_INHERITING(nsRDFResource)

nsRefPtr<FakeDir> MakeDir(const char* aURI, int32_t aPosition, int32_t aType, const char* aName, bool aList = false) {
  // A reference is taken before Init runs, so an AddRef and Release pair inside it cannot bring
  // the count back to zero and destroy the object.
  nsRefPtr<FakeDir> dir = new FakeDir(aPosition, aType, aName);
  dir->nsRDFResource::Init(aURI);
  dir->SetIsMailList(aList);
  return dir;
}

// Records each notification as text; may act from within one.
class RecordingObserver final : public nsIRDFObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIRDFOBSERVER
  explicit RecordingObserver(const char* aName) : mName(aName) {}
  std::string mName;
  // Borrowed, not owned: the log must outlive the observer's use of it. Several observers share
  // one log, which is how the order between them becomes visible. With null, nothing is recorded.
  std::vector<std::string>* mLog = nullptr;
  // Runs once, from within the first notification recorded, and lets a test change the datasource
  // while it is telling its observers.
  std::function<void()> mOnFirst;
  // Turns false on the first notification from another thread and stays so. It is also true when
  // nothing has arrived, so it means something only together with a log that is not empty.
  bool mOnMainThread = true;

 private:
  ~RecordingObserver() = default;
  void Record(const std::string& aKind, nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aOld,
              nsIRDFNode* aTarget) {
    mOnMainThread = mOnMainThread && NS_IsMainThread();
    std::string line = mName + " " + aKind + " " + Uri(aSource) + " " + Uri(aProperty) + " " + Node(aTarget);
    if (aKind == "change") line += aOld ? " old" : " no-old";
    // Logged before the action runs, so that notifications caused by the action come after this
    // line.
    if (mLog) mLog->push_back(line);
    if (mOnFirst) {
      // The action is moved to a local and the member cleared before the call. A nested
      // notification to this same observer then finds nothing to run, and the closure stays alive
      // until it returns. The explicit null is needed because a moved-from std::function may still
      // hold something.
      auto act = std::move(mOnFirst);
      mOnFirst = nullptr;
      act();
    }
  }
  // A null resource, or one that gives no value, becomes "-", so a missing part still takes its
  // place in the line.
  static std::string Uri(nsIRDFResource* aResource) {
    const char* v = nullptr;
    if (aResource) aResource->GetValueConst(&v);
    return v ? v : "-";
  }
  // Literals are put in quotes to keep them apart from resources. A node that is neither, such as
  // a blob or null, ends up as "-".
  static std::string Node(nsIRDFNode* aNode) {
    nsCOMPtr<nsIRDFLiteral> literal = do_QueryInterface(aNode);
    if (literal) {
      const PRUnichar* v = nullptr;
      literal->GetValueConst(&v);
      return "'" + AbUTF8(nsString(v ? v : u"")) + "'";
    }
    nsCOMPtr<nsIRDFResource> resource = do_QueryInterface(aNode);
    return Uri(resource);
  }
};
NS_IMPL_ISUPPORTS(RecordingObserver, nsIRDFObserver)
NS_IMETHODIMP RecordingObserver::OnAssert(nsIRDFDataSource*, nsIRDFResource* s, nsIRDFResource* p, nsIRDFNode* t) {
  Record("assert", s, p, nullptr, t);
  return NS_OK;
}
NS_IMETHODIMP RecordingObserver::OnUnassert(nsIRDFDataSource*, nsIRDFResource* s, nsIRDFResource* p, nsIRDFNode* t) {
  Record("unassert", s, p, nullptr, t);
  return NS_OK;
}
NS_IMETHODIMP RecordingObserver::OnChange(nsIRDFDataSource*, nsIRDFResource* s, nsIRDFResource* p, nsIRDFNode* o,
                                          nsIRDFNode* n) {
  Record("change", s, p, o, n);
  return NS_OK;
}
// Moves are accepted without being logged, as are the batch calls below, so the logs compared in
// the tests say nothing about them.
NS_IMETHODIMP RecordingObserver::OnMove(nsIRDFDataSource*, nsIRDFResource*, nsIRDFResource*, nsIRDFResource*,
                                        nsIRDFNode*) {
  return NS_OK;
}
NS_IMETHODIMP RecordingObserver::OnBeginUpdateBatch(nsIRDFDataSource*) { return NS_OK; }
NS_IMETHODIMP RecordingObserver::OnEndUpdateBatch(nsIRDFDataSource*) { return NS_OK; }

// Holds the datasource and the manager for each test, plus a log shared by the observers that
// Observe creates.
class AbDirDataSource : public AbTest {
 protected:
  void SetUp() override {
    AbTest::SetUp();
    mRDF = do_GetService(NS_RDF_SERVICE_CONTRACTID);
    ASSERT_TRUE(mRDF);
    // Asked for by URI from the RDF service, so the tests work on the datasource as it is
    // registered and not on one they build themselves.
    ASSERT_EQ(NS_OK, mRDF->GetDataSource("rdf:addressdirectory", getter_AddRefs(mDS)));
    mManager = do_GetService(NS_ABMANAGER_CONTRACTID);
  }
  void TearDown() override {
    // Observers hold a bare pointer to mLog, which goes away with the fixture. They have to leave
    // the datasource first, or a later notification could write to a log that no longer exists.
    for (auto& o : mObservers) mDS->RemoveObserver(o);
    mObservers.clear();
    AbTest::TearDown();
  }
  nsCOMPtr<nsIRDFResource> Property(const char* aName) {
    nsCOMPtr<nsIRDFResource> r;
    // The RDF service gives one resource per URI, so the pointer from here can be compared
    // directly with the datasource's own property of that name.
    mRDF->GetResource(nsCString("/NC-rdf#") + aName, getter_AddRefs(r));
    return r;
  }
  // Registers an observer and remembers it for TearDown. The expected logs rely on the order of
  // these calls, since observers are told in the order they were added.
  nsCOMPtr<RecordingObserver> Observe(const char* aName) {
    nsCOMPtr<RecordingObserver> o = new RecordingObserver(aName);
    o->mLog = &mLog;
    mDS->AddObserver(o);
    mObservers.push_back(o);
    return o;
  }
  std::string Literal(nsIRDFResource* aSource, const char* aProperty) {
    nsCOMPtr<nsIRDFNode> node;
    nsresult rv = mDS->GetTarget(aSource, Property(aProperty), PR_TRUE, getter_AddRefs(node));
    if (rv == NS_RDF_NO_VALUE) return "<none>";
    nsCOMPtr<nsIRDFLiteral> literal = do_QueryInterface(node);
    const PRUnichar* v = nullptr;
    if (literal) literal->GetValueConst(&v);
    return v ? AbUTF8(nsString(v)) : "<not a literal>";
  }
  // Returns the key's bytes with an explicit length, so zero bytes inside it are kept. std::string
  // compares them as unsigned bytes, which makes the less-than checks a bytewise order. A failure
  // gives an empty string, which sorts before everything, so a caller should check for it.
  std::string SortKey(nsIRDFResource* aSource) {
    nsCOMPtr<nsIRDFNode> node;
    mDS->GetTarget(aSource, Property("DirTreeNameSort"), PR_TRUE, getter_AddRefs(node));
    nsCOMPtr<nsIRDFBlob> blob = do_QueryInterface(node);
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!blob || NS_FAILED(blob->GetValue(&bytes)) || NS_FAILED(blob->GetLength(&length))) return "";
    return std::string(reinterpret_cast<const char*>(bytes), size_t(length));
  }
  nsCOMPtr<nsIRDFService> mRDF;
  nsCOMPtr<nsIRDFDataSource> mDS;
  nsCOMPtr<nsIAbManager> mManager;
  std::vector<nsCOMPtr<RecordingObserver>> mObservers;
  std::vector<std::string> mLog;
};

TEST_F(AbDirDataSource, SortTextsOrderByPositionThenKindThenName) {
  // The text is a letter for the position (0 is a, 1 is b), a digit for the kind, then the name:
  // position 0 with an ordinary book gives "a2Other". Two books of type 2 get the digits 0 and 1
  // by their URIs, and an unlisted type such as 9 gets 6. A mailing list has no position letter
  // and takes digit 5, whatever its position.
  struct Case {
    const char* uri;
    int32_t position, type;
    bool list;
    const char* name;
    std::u16string text;
  } cases[] = {
      {"divo-abmdbdirectory://abook.mab", 1, 2, false, "Personal", u"b0Personal"},
      {"divo-abmdbdirectory://history.mab", 1, 2, false, "Collected", u"b1Collected"},
      {"divo-abmdbdirectory://other.mab", 0, 2, false, "Other", u"a2Other"},
      {"divo-abldapdirectory://ldap_2.servers.x", 3, 0, false, "Corp", u"d3Corp"},
      {"tw-test://three", 3, 3, false, "Three", u"d4Three"},
      {"divo-abimdirectory://im", 4, 4, false, "IM", u"e5IM"},
      {"tw-test://nine", 2, 9, false, "Nine", u"c6Nine"},
      {"divo-abmdbdirectory://abook.mab/MailList1", 7, 2, true, "Team", u"5Team"},
  };
  for (const Case& c : cases) {
    // The RDF URI carries a suffix, while mDirURI gives the plain one, because the special digits
    // depend on what GetURI answers.
    nsRefPtr<FakeDir> dir = MakeDir((std::string(c.uri) + "#sort").c_str(), c.position, c.type, c.name, c.list);
    dir->mDirURI = c.uri;
    nsString text;
    ASSERT_EQ(NS_OK, nsAbDirectoryDataSource::DirTreeSortText(dir, text)) << c.uri;
    EXPECT_TRUE(text == nsString(c.text)) << c.uri << ": " << AbUTF8(text);
  }
  // The keys: the personal book before the collected addresses at the
  // same position, both before any book at the next position.
  nsRefPtr<FakeDir> personal = MakeDir("tw-test://p", 1, 2, "Zzz");
  personal->mDirURI = "divo-abmdbdirectory://abook.mab";
  nsRefPtr<FakeDir> history = MakeDir("tw-test://h", 1, 2, "Aaa");
  history->mDirURI = "divo-abmdbdirectory://history.mab";
  nsRefPtr<FakeDir> next = MakeDir("tw-test://n", 2, 2, "Aaa");
  nsRefPtr<FakeDir> lower = MakeDir("tw-test://l", 2, 2, "aab");
  std::string p = SortKey(personal), h = SortKey(history), n = SortKey(next), l = SortKey(lower);
  // Checked first because an empty key would pass the comparison below it without proving
  // anything.
  ASSERT_FALSE(p.empty());
  EXPECT_LT(p, h);
  EXPECT_LT(h, n);
  EXPECT_LT(n, l);
}

TEST_F(AbDirDataSource, AnswersForADirectory) {
  nsRefPtr<FakeDir> book = MakeDir("tw-test://book", 1, 2, "Book");
  nsRefPtr<FakeDir> list = MakeDir("tw-test://book/MailList1", 1, 2, "List", true);
  // FakeDir has two interface bases, so the cast names the one to store; HasDirectory later
  // compares this same pointer.
  book->mChildren.push_back(static_cast<nsIAbDirectory*>(list.get()));
  char* uri = nullptr;
  ASSERT_EQ(NS_OK, mDS->GetURI(&uri));
  EXPECT_STREQ("rdf:addressdirectory", uri);
  NS_Free(uri);
  EXPECT_EQ("Book", Literal(book, "DirName"));
  EXPECT_EQ("tw-test://book", Literal(book, "DirUri"));
  EXPECT_EQ("false", Literal(book, "IsMailList"));
  EXPECT_EQ("true", Literal(list, "IsMailList"));
  EXPECT_EQ("false", Literal(book, "IsRemote"));
  EXPECT_EQ("<none>", Literal(book, "NoSuchProperty"));
  nsCOMPtr<nsIRDFNode> none;
  // A question with the truth value false has no answer, even for a property that has a value.
  EXPECT_EQ(NS_RDF_NO_VALUE, mDS->GetTarget(book, Property("DirName"), PR_FALSE, getter_AddRefs(none)));
  // The source here is a plain resource and not a directory, which gives no value instead of an
  // error.
  EXPECT_EQ(NS_RDF_NO_VALUE, mDS->GetTarget(Property("DirName"), Property("DirName"), PR_TRUE, getter_AddRefs(none)));

  // The arcs, in the tree's order.
  nsCOMPtr<nsISimpleEnumerator> arcs;
  ASSERT_EQ(NS_OK, mDS->ArcLabelsOut(book, getter_AddRefs(arcs)));
  std::string names;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(arcs->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    arcs->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIRDFResource> r = do_QueryInterface(item);
    const char* v = nullptr;
    r->GetValueConst(&v);
    // "/NC-rdf#" is 8 characters long, so what remains is the bare property name.
    names += std::string(v).substr(8) + " ";
  }
  EXPECT_EQ("DirName child DirUri IsMailList IsRemote IsSecure IsWriteable DirTreeNameSort SupportsMailingLists ",
            names);
  PRBool has = PR_FALSE;
  mDS->HasArcOut(book, Property("IsSecure"), &has);
  EXPECT_TRUE(has);
  mDS->HasArcOut(book, Property("Other"), &has);
  EXPECT_FALSE(has);

  // GetTargets of a value property is the property itself.
  nsCOMPtr<nsISimpleEnumerator> targets;
  ASSERT_EQ(NS_OK, mDS->GetTargets(book, Property("DirName"), PR_TRUE, getter_AddRefs(targets)));
  nsCOMPtr<nsISupports> only;
  ASSERT_TRUE(NS_SUCCEEDED(targets->HasMoreElements(&more)) && more);
  targets->GetNext(getter_AddRefs(only));
  // Both sides are queried for nsISupports, because pointers to different interfaces of one object
  // need not be equal.
  EXPECT_EQ(nsCOMPtr<nsISupports>(do_QueryInterface(Property("DirName"))).get(), only.get());
  targets->HasMoreElements(&more);
  EXPECT_FALSE(more);
  ASSERT_EQ(NS_OK, mDS->GetTargets(book, Property("child"), PR_TRUE, getter_AddRefs(targets)));
  targets->HasMoreElements(&more);
  ASSERT_TRUE(more);
  targets->GetNext(getter_AddRefs(only));
  // The list went in as an nsIAbDirectory and is looked up here as an nsIRDFResource; the query
  // for nsISupports brings both to one pointer.
  EXPECT_EQ(nsCOMPtr<nsISupports>(do_QueryInterface(static_cast<nsIRDFResource*>(list))).get(), only.get());
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mDS->GetTargets(book, Property("child"), PR_TRUE, nullptr));

  // Assertions compare literal objects; the child arc asks the directory.
  nsCOMPtr<nsIRDFLiteral> falseLiteral, trueLiteral;
  // The RDF service shares one object per literal text while it is in use. Holding these two keeps
  // them alive for the comparisons by object in the table.
  mRDF->GetLiteral(u"false", getter_AddRefs(falseLiteral));
  mRDF->GetLiteral(u"true", getter_AddRefs(trueLiteral));
  // A matching value asked for with truth false still gives false, and child holds only from
  // parent to list, not the other way round.
  struct Case {
    nsIRDFResource* source;
    const char* property;
    nsIRDFNode* target;
    PRBool truth;
    bool expected;
  } cases[] = {
      {book, "IsRemote", falseLiteral, PR_TRUE, true},   {book, "IsRemote", trueLiteral, PR_TRUE, false},
      {book, "IsRemote", falseLiteral, PR_FALSE, false}, {list, "IsMailList", trueLiteral, PR_TRUE, true},
      {book, "child", static_cast<nsIRDFResource*>(list), PR_TRUE, true},
      {list, "child", static_cast<nsIRDFResource*>(book), PR_TRUE, false},
      {book, "DirName", falseLiteral, PR_TRUE, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that succeeds without writing a
    // result fails the check.
    PRBool result = !c.expected;
    EXPECT_EQ(NS_OK, mDS->HasAssertion(c.source, Property(c.property), c.target, c.truth, &result)) << c.property;
    EXPECT_EQ(c.expected, bool(result)) << c.property;
  }
  // The datasource cannot be written through RDF. The two calls refuse in different ways: Assert
  // with a failure, Unassert with "no value".
  EXPECT_EQ(NS_ERROR_FAILURE, mDS->Assert(book, Property("DirName"), falseLiteral, PR_TRUE));
  EXPECT_EQ(NS_RDF_NO_VALUE, mDS->Unassert(book, Property("DirName"), falseLiteral));
}

TEST_F(AbDirDataSource, ManagerChangesBecomeNotifications) {
  nsRefPtr<FakeDir> book = MakeDir("tw-test://notify", 1, 2, "Book");
  nsRefPtr<FakeDir> list = MakeDir("tw-test://notify/MailList1", 1, 2, "List", true);
  Observe("a");
  Observe("b");
  nsCOMPtr<nsIAbCard> card = AbNewCard("A", "B", "a@x");
  // Seven calls follow, of which four are passed on, each to both observers, which makes the eight
  // lines below. The two calls about a card and the one about Description leave no trace, as the
  // first concern no directory and the last is not one of the datasource's properties.
  mManager->NotifyDirectoryItemAdded(book, card);
  mManager->NotifyDirectoryItemAdded(book, static_cast<nsIAbDirectory*>(list));
  mManager->NotifyItemPropertyChanged(static_cast<nsIAbDirectory*>(book), "DirName", u"Book", u"Renamed");
  mManager->NotifyItemPropertyChanged(static_cast<nsIAbDirectory*>(book), "Description", u"x", u"y");
  mManager->NotifyItemPropertyChanged(static_cast<nsIAbDirectory*>(book), "IsSecure", u"false", u"true");
  mManager->NotifyDirectoryItemDeleted(book, static_cast<nsIAbDirectory*>(list));
  mManager->NotifyDirectoryItemDeleted(book, card);
  // Both observers hear one change before the next begins. The old text is given to the manager,
  // yet observers receive a null old node, hence "no-old".
  std::vector<std::string> expected = {
      "a assert tw-test://notify /NC-rdf#child tw-test://notify/MailList1",
      "b assert tw-test://notify /NC-rdf#child tw-test://notify/MailList1",
      "a change tw-test://notify /NC-rdf#DirName 'Renamed' no-old",
      "b change tw-test://notify /NC-rdf#DirName 'Renamed' no-old",
      "a change tw-test://notify /NC-rdf#IsSecure 'true' no-old",
      "b change tw-test://notify /NC-rdf#IsSecure 'true' no-old",
      "a unassert tw-test://notify /NC-rdf#child tw-test://notify/MailList1",
      "b unassert tw-test://notify /NC-rdf#child tw-test://notify/MailList1",
  };
  EXPECT_EQ(expected, mLog);
}

// An observer that removes itself and adds another while it is told: no
// deadlock on the datasource's lock; the list told is the one the change
// found, and the next change sees the new list.
TEST_F(AbDirDataSource, ObserversMayChangeTheListWhileTheyAreTold) {
  nsRefPtr<FakeDir> book = MakeDir("tw-test://reentry", 1, 2, "Book");
  nsCOMPtr<RecordingObserver> a = Observe("a");
  nsCOMPtr<RecordingObserver> b = Observe("b");
  nsCOMPtr<RecordingObserver> c = new RecordingObserver("c");
  c->mLog = &mLog;
  // Runs while a is being told of "outer" and b has not yet heard of it. The inner change finds b
  // and c registered, so both are told before b gets "outer".
  a->mOnFirst = [&] {
    mDS->RemoveObserver(a);
    mDS->AddObserver(c);
    // Added by hand because c was not made through Observe; without this, TearDown would leave it
    // registered.
    mObservers.push_back(c);
    // A change caused from within a notification is told at once.
    mManager->NotifyItemPropertyChanged(static_cast<nsIAbDirectory*>(book), "DirName", u"1", u"inner");
  };
  // c joins during this change and so does not hear of "outer", while a has left by the time
  // "last" is sent.
  mManager->NotifyItemPropertyChanged(static_cast<nsIAbDirectory*>(book), "DirName", u"0", u"outer");
  mManager->NotifyItemPropertyChanged(static_cast<nsIAbDirectory*>(book), "DirName", u"2", u"last");
  std::vector<std::string> expected = {
      "a change tw-test://reentry /NC-rdf#DirName 'outer' no-old",
      "b change tw-test://reentry /NC-rdf#DirName 'inner' no-old",
      "c change tw-test://reentry /NC-rdf#DirName 'inner' no-old",
      "b change tw-test://reentry /NC-rdf#DirName 'outer' no-old",
      "b change tw-test://reentry /NC-rdf#DirName 'last' no-old",
      "c change tw-test://reentry /NC-rdf#DirName 'last' no-old",
  };
  EXPECT_EQ(expected, mLog);
}

TEST_F(AbDirDataSource, ChangesFromAnotherThreadReachTheObserversOnTheMainThread) {
  nsRefPtr<FakeDir> book = MakeDir("tw-test://thread", 1, 2, "Book");
  nsRefPtr<FakeDir> list = MakeDir("tw-test://thread/MailList1", 1, 2, "List", true);
  nsCOMPtr<RecordingObserver> a = Observe("a");
  // The datasource is called directly as a listener, so the call enters it on the worker thread
  // without passing through the manager.
  nsCOMPtr<nsIAbListener> listener = do_QueryInterface(mDS);
  ASSERT_TRUE(listener);
  // The interface queries are done here on the main thread, and the worker only uses the pointers.
  // Both references are held until after the join.
  nsCOMPtr<nsISupports> parent = do_QueryInterface(static_cast<nsIAbDirectory*>(book));
  nsCOMPtr<nsISupports> item = do_QueryInterface(static_cast<nsIAbDirectory*>(list));
  // Starts as a failure, so NS_OK must come from the worker. It is read only after the join, which
  // orders the write before the read.
  nsresult rv = NS_ERROR_FAILURE;
  std::thread worker([&] { rv = listener->OnItemAdded(parent, item); });
  worker.join();
  EXPECT_EQ(NS_OK, rv);
  // The main thread was blocked in join while the worker ran, so a notification posted to it is
  // delivered only now. A call that waited for the main thread to answer would have hung at the
  // join.
  NS_ProcessPendingEventsUntilIdle();
  EXPECT_EQ(std::vector<std::string>{"a assert tw-test://thread /NC-rdf#child tw-test://thread/MailList1"}, mLog);
  EXPECT_TRUE(a->mOnMainThread);
}

}  // namespace
