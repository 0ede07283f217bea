/*
 * Checks the RDF service and the in-memory datasource through their public interfaces, using
 * Google Test. Small helpers fetch the service, resources and literals, and the tests compare raw
 * pointers, because equal URIs and values must give one object. The service is shared by the
 * tests, so they use separate URIs and measure gMade and gDied as differences from a starting
 * value. The datasource tests each create a store of their own: one reads the changes back as
 * lines of text written by a recording observer, the other asserts a small graph and queries it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIComponentManager.h"
#include "nsIRDFService.h"
#include "nsInMemoryDataSource.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsRDFResource.h"

namespace {

#define TEST_MARKER_IID {0x3f1b2a70, 0x5c1e, 0x4d2b, {0x8e, 0x51, 0x71, 0x0c, 0x9a, 0x3e, 0x44, 0x12}}
// Has no methods of its own. A successful query for it proves that an object came from TestFactory
// and is not a plain nsRDFResource.
class ITestMarker : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(TEST_MARKER_IID)
};

// Running totals of TestFolderResource constructions and destructions. They are not reset, so a
// test saves the value first and compares against that.
int gMade = 0;
int gDied = 0;

// What a folder class looks like: a subclass that adds an interface.
class TestFolderResource final : public nsRDFResource, public ITestMarker {
 public:
  // Both bases lead to nsISupports, so the class needs its own QueryInterface, AddRef and Release;
  // the macro pair answers for ITestMarker and leaves the rest to nsRDFResource.
  NS_DECL_ISUPPORTS_INHERITED
  TestFolderResource() { ++gMade; }

 private:
  // Private, so the object can't be put on the stack or deleted directly; it goes when its last
  // reference is released, which is what gDied measures.
  ~TestFolderResource() override { ++gDied; }
};
NS_IMPL_ISUPPORTS_INHERITED(TestFolderResource, nsRDFResource, ITestMarker)

class TestFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateInstance(nsISupports* aOuter, REFNSIID aIID, void** aResult) override {
    *aResult = nullptr;
    // The object is handed out without Init, which is the service's job after the factory returns.
    // The local pointer holds a reference during QueryInterface: on success the caller's reference
    // keeps the object alive, on failure it dies here.
    nsCOMPtr<nsIRDFResource> r = new TestFolderResource();
    return r->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~TestFactory() override = default;
};
NS_IMPL_ISUPPORTS(TestFactory, nsIFactory)

const nsCID kTestFactoryCID = {0x7a21c3d4, 0x1b2e, 0x4f60, {0x9d, 0x10, 0x55, 0x21, 0xab, 0x0e, 0x7c, 0x31}};

// Registers the factory for the scheme "twfolder" once per process, as more than one test calls
// this and the registration outlasts the test. It returns void because the ASSERT macros need
// that; a failed ASSERT leaves this helper but not the calling test.
void RegisterTestScheme() {
  static bool done = false;
  if (done) return;
  // Set before the work is done, so a failed registration is reported once and not tried again.
  done = true;
  nsCOMPtr<nsIComponentRegistrar> reg;
  ASSERT_TRUE(NS_SUCCEEDED(NS_GetComponentRegistrar(getter_AddRefs(reg))));
  nsCOMPtr<nsIFactory> factory = new TestFactory();
  ASSERT_EQ(NS_OK, reg->RegisterFactory(kTestFactoryCID, "test folder",
                                        NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "twfolder", factory));
}

nsCOMPtr<nsIRDFService> RDF() {
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  EXPECT_TRUE(rdf);
  return rdf;
}

// Returns an owning pointer. When the result isn't stored, the reference ends with the full
// expression and the weakly cached resource may die right there.
nsCOMPtr<nsIRDFResource> Res(const char* aURI) {
  nsCOMPtr<nsIRDFResource> r;
  EXPECT_EQ(NS_OK, RDF()->GetResource(nsCString(aURI), getter_AddRefs(r)));
  return r;
}

nsCOMPtr<nsIRDFLiteral> Lit(const char16_t* aValue) {
  nsCOMPtr<nsIRDFLiteral> l;
  EXPECT_EQ(NS_OK, RDF()->GetLiteral(aValue, getter_AddRefs(l)));
  return l;
}

}  // namespace

TEST(RDFService, OneObjectPerURI) {
  nsCOMPtr<nsIRDFResource> a = Res("test:one");
  nsCOMPtr<nsIRDFResource> b = Res("test:one");
  nsCOMPtr<nsIRDFResource> c;
  ASSERT_EQ(NS_OK, RDF()->GetUnicodeResource(nsString(u"test:one"), getter_AddRefs(c)));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a.get(), c.get());
  // The comparison means something because a is still held: a new object can't be given the
  // address of a living one.
  EXPECT_NE(a.get(), Res("test:two").get());

  const char* value = nullptr;
  ASSERT_EQ(NS_OK, a->GetValueConst(&value));
  EXPECT_STREQ("test:one", value);
  char* copy = nullptr;
  ASSERT_EQ(NS_OK, a->GetValue(&copy));
  EXPECT_STREQ("test:one", copy);
  // GetValue allocated this copy for the caller, unlike GetValueConst above, whose pointer belongs
  // to the resource and must not be freed.
  NS_Free(copy);
  PRBool same = PR_FALSE;
  a->EqualsString("test:one", &same);
  EXPECT_TRUE(same);
  a->EqualsNode(c, &same);
  EXPECT_TRUE(same);

  nsCOMPtr<nsIRDFResource> none;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, RDF()->GetResource(nsCString(), getter_AddRefs(none)));
  EXPECT_FALSE(none);
}

TEST(RDFService, SchemeFactoryMakesTheResource) {
  RegisterTestScheme();
  const int made = gMade;
  nsCOMPtr<nsIRDFResource> folder = Res("twfolder://server/Inbox");
  EXPECT_EQ(made + 1, gMade);
  // The marker answers only if the scheme part, "twfolder", led to the registered factory.
  nsCOMPtr<ITestMarker> marker = do_QueryInterface(folder);
  EXPECT_TRUE(marker);
  const char* value = nullptr;
  folder->GetValueConst(&value);
  EXPECT_STREQ("twfolder://server/Inbox", value);
  // Cached: no second object.
  EXPECT_EQ(folder.get(), Res("twfolder://server/Inbox").get());
  // The lookup just above found the living object, so the factory wasn't asked again.
  EXPECT_EQ(made + 1, gMade);

  // Schemes without a factory, and URIs without a scheme, are plain.
  for (const char* uri : {"nofactory:x", "no-scheme-here", ":leading-colon", "we ird:x"}) {
    SCOPED_TRACE(uri);
    // The temporary resource lives until the end of this statement, long enough for the query. A
    // null result shows the service fell back to a plain resource.
    nsCOMPtr<ITestMarker> plain = do_QueryInterface(Res(uri));
    EXPECT_FALSE(plain);
  }
}

TEST(RDFService, DeadResourceLeavesTheCache) {
  RegisterTestScheme();
  const int made = gMade, died = gDied;
  Res("twfolder://dies/here");  // the only reference goes at once
  EXPECT_EQ(made + 1, gMade);
  EXPECT_EQ(died + 1, gDied);
  // The first object took its cache entry along when it died, so this request runs the factory a
  // second time: made + 2 in all, with one death.
  nsCOMPtr<nsIRDFResource> again = Res("twfolder://dies/here");
  EXPECT_EQ(made + 2, gMade);
  const char* value = nullptr;
  again->GetValueConst(&value);
  EXPECT_STREQ("twfolder://dies/here", value);
}

TEST(RDFService, DirectlyMadeResourceRegistersItself) {
  // Made without the service. Init alone has to put it in the cache, which the lookup below
  // confirms by pointer.
  nsCOMPtr<nsIRDFResource> mine = new nsRDFResource();
  ASSERT_EQ(NS_OK, mine->Init("test:made-directly"));
  EXPECT_EQ(NS_ERROR_ALREADY_INITIALIZED, mine->Init("test:other"));
  EXPECT_EQ(mine.get(), Res("test:made-directly").get());

  nsCOMPtr<nsIRDFResource> rival = new nsRDFResource();
  rival->Init("test:made-directly");  // replaces the entry
  EXPECT_EQ(rival.get(), Res("test:made-directly").get());
  // The older object dying must not remove the newer one's entry.
  mine = nullptr;
  EXPECT_EQ(rival.get(), Res("test:made-directly").get());

  // A third object takes the entry over from rival, which is still alive. That sets up the refusal
  // below: registering rival without aReplace meets another resource under the same URI.
  nsCOMPtr<nsIRDFResource> third = new nsRDFResource();
  third->Init("test:made-directly");
  EXPECT_EQ(NS_ERROR_FAILURE, RDF()->RegisterResource(rival, PR_FALSE));
  EXPECT_EQ(NS_OK, RDF()->UnregisterResource(third));
  // With the entry gone, the lookup makes a new object. The variable third still holds the old
  // one, so the two addresses must differ.
  EXPECT_NE(third.get(), Res("test:made-directly").get());
}

TEST(RDFService, AnonymousResourcesAreDistinct) {
  nsCOMPtr<nsIRDFResource> a, b;
  ASSERT_EQ(NS_OK, RDF()->GetAnonymousResource(getter_AddRefs(a)));
  ASSERT_EQ(NS_OK, RDF()->GetAnonymousResource(getter_AddRefs(b)));
  EXPECT_NE(a.get(), b.get());
  const char* va = nullptr;
  a->GetValueConst(&va);
  // The prefix "rdf:#$" is six characters long; the counter behind it isn't checked, as its value
  // depends on earlier calls.
  EXPECT_EQ(0, strncmp(va, "rdf:#$", 6));
}

TEST(RDFService, LiteralsAreInterned) {
  nsCOMPtr<nsIRDFLiteral> x = Lit(u"Inbox");
  EXPECT_EQ(x.get(), Lit(u"Inbox").get());
  // Literal lookup respects case: "Inbox" and "inbox" are two values.
  EXPECT_NE(x.get(), Lit(u"inbox").get());
  EXPECT_NE(x.get(), Lit(u"").get());
  const PRUnichar* value = nullptr;
  x->GetValueConst(&value);
  EXPECT_EQ(nsString(u"Inbox"), nsString(value));
  nsCOMPtr<nsIRDFLiteral> none;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, RDF()->GetLiteral(nullptr, getter_AddRefs(none)));

  nsCOMPtr<nsIRDFInt> i1, i2, i3;
  RDF()->GetIntLiteral(42, getter_AddRefs(i1));
  RDF()->GetIntLiteral(42, getter_AddRefs(i2));
  RDF()->GetIntLiteral(-42, getter_AddRefs(i3));
  EXPECT_EQ(i1.get(), i2.get());
  EXPECT_NE(i1.get(), i3.get());

  nsCOMPtr<nsIRDFDate> d1, d2;
  RDF()->GetDateLiteral(PRTime(1000000), getter_AddRefs(d1));
  RDF()->GetDateLiteral(PRTime(1000000), getter_AddRefs(d2));
  EXPECT_EQ(d1.get(), d2.get());

  const uint8_t key1[] = {1, 2, 0, 3};
  // Differs from key1 only after the zero byte. A comparison that stopped at zero would see 1, 2
  // in both and merge them, so this checks that the length given is used.
  const uint8_t key2[] = {1, 2, 0, 4};
  nsCOMPtr<nsIRDFBlob> b1, b2, b3;
  RDF()->GetBlobLiteral(key1, 4, getter_AddRefs(b1));
  RDF()->GetBlobLiteral(key1, 4, getter_AddRefs(b2));
  RDF()->GetBlobLiteral(key2, 4, getter_AddRefs(b3));
  EXPECT_EQ(b1.get(), b2.get());
  EXPECT_NE(b1.get(), b3.get());
  int32_t length = 0;
  const uint8_t* bytes = nullptr;
  b1->GetLength(&length);
  b1->GetValue(&bytes);
  ASSERT_EQ(4, length);
  EXPECT_EQ(0, memcmp(bytes, key1, 4));
  // nsIRDFBlob doesn't derive from nsIBlob, so the object has to offer both interfaces itself.
  nsCOMPtr<nsIBlob> asBlob = do_QueryInterface(b1);
  EXPECT_TRUE(asBlob);
  // A negative length is refused, and so is a null pointer with a length above zero.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, RDF()->GetBlobLiteral(key1, -1, getter_AddRefs(b3)));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, RDF()->GetBlobLiteral(nullptr, 3, getter_AddRefs(b3)));

  // A dead literal leaves the table and a new one has the same value.
  Lit(u"short-lived");
  // Only the value is compared, not the address: the allocator may well give the new literal the
  // old one's memory.
  nsCOMPtr<nsIRDFLiteral> reborn = Lit(u"short-lived");
  reborn->GetValueConst(&value);
  EXPECT_EQ(nsString(u"short-lived"), nsString(value));
}

namespace {
// Writes each notification as one line of text, led by the observer's name. Several observers can
// share one log, so the order of its lines also shows the order in which the observers were told.
class RecordingObserver final : public nsIRDFObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIRDFOBSERVER
  RecordingObserver(std::vector<std::string>* aLog, const char* aName) : mLog(aLog), mName(aName) {}

 private:
  ~RecordingObserver() override = default;
  // Gives a resource as its bare URI and a literal in quotes, so test:a and "a" can't be confused
  // in the log. Other node kinds, such as integers, become "?".
  static std::string Name(nsIRDFNode* aNode) {
    nsCOMPtr<nsIRDFResource> r = do_QueryInterface(aNode);
    if (r) {
      const char* v = nullptr;
      r->GetValueConst(&v);
      return v;
    }
    nsCOMPtr<nsIRDFLiteral> l = do_QueryInterface(aNode);
    if (l) {
      const PRUnichar* v = nullptr;
      l->GetValueConst(&v);
      return "\"" + NS_ConvertUTF16toUTF8(v) + "\"";
    }
    return "?";
  }
  void Add(const std::string& aLine) { mLog->push_back(mName + " " + aLine); }
  // Not owned. The vector must exist for as long as notifications can arrive.
  std::vector<std::string>* mLog;
  std::string mName;
};
NS_IMPL_ISUPPORTS(RecordingObserver, nsIRDFObserver)

NS_IMETHODIMP RecordingObserver::OnAssert(nsIRDFDataSource*, nsIRDFResource* s, nsIRDFResource* p, nsIRDFNode* t) {
  Add("assert " + Name(s) + " " + Name(p) + " " + Name(t));
  return NS_OK;
}
NS_IMETHODIMP RecordingObserver::OnUnassert(nsIRDFDataSource*, nsIRDFResource* s, nsIRDFResource* p, nsIRDFNode* t) {
  Add("unassert " + Name(s) + " " + Name(p) + " " + Name(t));
  return NS_OK;
}
NS_IMETHODIMP RecordingObserver::OnChange(nsIRDFDataSource*, nsIRDFResource* s, nsIRDFResource* p, nsIRDFNode* o,
                                          nsIRDFNode* n) {
  Add("change " + Name(s) + " " + Name(p) + " " + Name(o) + "->" + Name(n));
  return NS_OK;
}
NS_IMETHODIMP RecordingObserver::OnMove(nsIRDFDataSource*, nsIRDFResource* os, nsIRDFResource* ns, nsIRDFResource* p,
                                        nsIRDFNode* t) {
  Add("move " + Name(os) + "->" + Name(ns) + " " + Name(p) + " " + Name(t));
  return NS_OK;
}
NS_IMETHODIMP RecordingObserver::OnBeginUpdateBatch(nsIRDFDataSource*) {
  Add("begin");
  return NS_OK;
}
NS_IMETHODIMP RecordingObserver::OnEndUpdateBatch(nsIRDFDataSource*) {
  Add("end");
  return NS_OK;
}

// Drains the enumerator into a list of URIs in the order delivered. Elements that aren't resources
// appear as "?", so a wrong kind of element shows up in the comparison instead of being skipped.
std::vector<std::string> Collect(nsISimpleEnumerator* aEnum) {
  std::vector<std::string> out;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(aEnum->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    aEnum->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIRDFResource> r = do_QueryInterface(item);
    const char* v = nullptr;
    if (r) r->GetValueConst(&v);
    out.push_back(v ? v : "?");
  }
  return out;
}
}  // namespace

TEST(InMemoryDataSource, AssertUnassertTellObserversInOrder) {
  nsresult rv;
  nsCOMPtr<nsIRDFDataSource> ds = do_CreateInstance(NS_RDF_INMEMORY_DATASOURCE_CONTRACTID, &rv);
  ASSERT_EQ(NS_OK, rv);
  std::vector<std::string> log;
  nsCOMPtr<nsIRDFObserver> first = new RecordingObserver(&log, "1");
  nsCOMPtr<nsIRDFObserver> second = new RecordingObserver(&log, "2");
  ds->AddObserver(first);
  ds->AddObserver(second);
  ds->AddObserver(first);  // once only

  auto s = Res("test:s"), s2 = Res("test:s2"), p = Res("test:p"), q = Res("test:q");
  auto a = Lit(u"a"), b = Lit(u"b");
  EXPECT_EQ(NS_OK, ds->Assert(s, p, a, PR_TRUE));
  // A repeated statement succeeds but tells nobody, so the expected log has no second pair of
  // lines for it.
  EXPECT_EQ(NS_OK, ds->Assert(s, p, a, PR_TRUE));  // nothing new
  EXPECT_EQ(NS_OK, ds->Assert(s, q, b, PR_TRUE));
  EXPECT_EQ(NS_OK, ds->Change(s, p, a, b));
  EXPECT_EQ(NS_OK, ds->Move(s, s2, q, b));
  EXPECT_EQ(NS_OK, ds->Unassert(s, p, b));
  // The statement was removed one line earlier. Rejected calls, this one and the Change below,
  // leave no trace in the log.
  EXPECT_EQ(NS_RDF_ASSERTION_REJECTED, ds->Unassert(s, p, b));
  EXPECT_EQ(NS_RDF_ASSERTION_REJECTED, ds->Change(s, p, a, b));
  ds->BeginUpdateBatch();
  ds->EndUpdateBatch();
  // An end without a matching begin is an error, and observers aren't told of it.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, ds->EndUpdateBatch());
  // One removal is enough although first was added twice, which confirms that the second
  // AddObserver had no effect. The last Assert therefore logs a line for "2" alone.
  ds->RemoveObserver(first);
  ds->Assert(s, p, a, PR_TRUE);

  const std::vector<std::string> expected = {
      "1 assert test:s test:p \"a\"",          "2 assert test:s test:p \"a\"",
      "1 assert test:s test:q \"b\"",          "2 assert test:s test:q \"b\"",
      "1 change test:s test:p \"a\"->\"b\"",   "2 change test:s test:p \"a\"->\"b\"",
      "1 move test:s->test:s2 test:q \"b\"",   "2 move test:s->test:s2 test:q \"b\"",
      "1 unassert test:s test:p \"b\"",        "2 unassert test:s test:p \"b\"",
      "1 begin",                               "2 begin",
      "1 end",                                 "2 end",
      "2 assert test:s test:p \"a\""};
  EXPECT_EQ(expected, log);
}

TEST(InMemoryDataSource, Queries) {
  nsCOMPtr<nsIRDFDataSource> ds = do_CreateInstance(NS_RDF_INMEMORY_DATASOURCE_CONTRACTID);
  ASSERT_TRUE(ds);
  auto root = Res("test:root"), c1 = Res("test:c1"), c2 = Res("test:c2"), child = Res("test:child"),
       name = Res("test:name");
  ds->Assert(root, child, c1, PR_TRUE);
  ds->Assert(root, child, c2, PR_TRUE);
  ds->Assert(c1, name, Lit(u"one"), PR_TRUE);
  // The one statement stored with a truth value of PR_FALSE. Queries below must ask with the same
  // truth value to find it.
  ds->Assert(c2, name, Lit(u"two"), PR_FALSE);

  nsCOMPtr<nsIRDFNode> target;
  // Two targets fit; the answer is c1, the one asserted first.
  EXPECT_EQ(NS_OK, ds->GetTarget(root, child, PR_TRUE, getter_AddRefs(target)));
  EXPECT_EQ(static_cast<nsIRDFNode*>(c1.get()), target.get());
  // The pointer still held c1 from the query above, so the check that follows also shows that a
  // miss leaves no old result behind.
  EXPECT_EQ(NS_RDF_NO_VALUE, ds->GetTarget(c2, name, PR_TRUE, getter_AddRefs(target)));
  EXPECT_FALSE(target);
  EXPECT_EQ(NS_OK, ds->GetTarget(c2, name, PR_FALSE, getter_AddRefs(target)));

  nsCOMPtr<nsISimpleEnumerator> e;
  ds->GetTargets(root, child, PR_TRUE, getter_AddRefs(e));
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ((std::vector<std::string>{"test:c1", "test:c2"}), Collect(e));
  ds->GetSources(child, c2, PR_TRUE, getter_AddRefs(e));
  EXPECT_EQ((std::vector<std::string>{"test:root"}), Collect(e));
  ds->ArcLabelsOut(root, getter_AddRefs(e));
  // Two statements leave root through the same property, yet the label is listed once.
  EXPECT_EQ((std::vector<std::string>{"test:child"}), Collect(e));
  ds->ArcLabelsIn(c1, getter_AddRefs(e));
  EXPECT_EQ((std::vector<std::string>{"test:child"}), Collect(e));
  ds->GetAllResources(getter_AddRefs(e));
  // Each of these is the source of some statement. The properties test:child and test:name are not
  // sources and stay out of the list.
  EXPECT_EQ((std::vector<std::string>{"test:root", "test:c1", "test:c2"}), Collect(e));

  nsCOMPtr<nsIRDFResource> source;
  EXPECT_EQ(NS_OK, ds->GetSource(name, Lit(u"one"), PR_TRUE, getter_AddRefs(source)));
  EXPECT_EQ(c1.get(), source.get());

  PRBool has = PR_FALSE;
  ds->HasAssertion(c2, name, Lit(u"two"), PR_TRUE, &has);
  EXPECT_FALSE(has);
  ds->HasAssertion(c2, name, Lit(u"two"), PR_FALSE, &has);
  EXPECT_TRUE(has);
  ds->HasArcOut(root, child, &has);
  EXPECT_TRUE(has);
  ds->HasArcIn(root, child, &has);
  EXPECT_FALSE(has);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, ds->Assert(nullptr, child, c1, PR_TRUE));

  // A non-null start value, never dereferenced, proves that GetURI really writes null for a store
  // without a name.
  char* uri = reinterpret_cast<char*>(1);
  EXPECT_EQ(NS_OK, ds->GetURI(&uri));
  EXPECT_EQ(nullptr, uri);
}

namespace {
// A named datasource as the mail and address-book ones are.
class NamedDataSource final : public nsInMemoryDataSource {
 public:
  // The URI must match the contract ID suffix used at registration, "rdf:" plus "twnamed", because
  // the service files the datasource under the URI reported here. The string is a fresh allocation
  // that passes to the caller.
  NS_IMETHOD GetURI(char** aURI) override {
    *aURI = NS_strdup("rdf:twnamed");
    return NS_OK;
  }
};
const nsCID kNamedCID = {0x1c9e0d55, 0x8f34, 0x4a7b, {0xa2, 0x06, 0x3b, 0x9f, 0x12, 0x6d, 0x40, 0xee}};
int gNamedMade = 0;
// Called by way of the component registration, so gNamedMade counts what the service had created;
// a NamedDataSource made with new is not included.
nsresult NamedConstructor(nsISupports*, REFNSIID aIID, void** aResult) {
  ++gNamedMade;
  nsCOMPtr<nsIRDFDataSource> ds = new NamedDataSource();
  return ds->QueryInterface(aIID, aResult);
}
}  // namespace

TEST(RDFService, DataSourcesByURI) {
  static const nsModuleComponentInfo kInfo = {"named test datasource", kNamedCID,
                                              NS_RDF_DATASOURCE_CONTRACTID_PREFIX "twnamed", NamedConstructor,
                                              nullptr, nullptr};
  static const nsModuleInfo kModule = {"rdf-test", &kInfo, 1, nullptr};
  ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kModule));

  nsCOMPtr<nsIRDFDataSource> a, b;
  ASSERT_EQ(NS_OK, RDF()->GetDataSource("rdf:twnamed", getter_AddRefs(a)));
  ASSERT_EQ(NS_OK, RDF()->GetDataSource("rdf:twnamed", getter_AddRefs(b)));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(1, gNamedMade);
  // Reports the same URI as the datasource already held, so registering it without aReplace must
  // fail.
  nsCOMPtr<nsIRDFDataSource> rival = new NamedDataSource();
  EXPECT_EQ(NS_ERROR_FAILURE, RDF()->RegisterDataSource(rival, PR_FALSE));
  EXPECT_EQ(NS_OK, RDF()->UnregisterDataSource(a));
  ASSERT_EQ(NS_OK, RDF()->GetDataSource("rdf:twnamed", getter_AddRefs(b)));
  // The old datasource is still held by a, so a different address proves a new one was created,
  // and the counter goes from 1 to 2.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(2, gNamedMade);

  // No URI: every request makes a private store.
  ASSERT_EQ(NS_OK, RDF()->GetDataSource("rdf:in-memory-datasource", getter_AddRefs(a)));
  ASSERT_EQ(NS_OK, RDF()->GetDataSource("rdf:in-memory-datasource", getter_AddRefs(b)));
  EXPECT_NE(a.get(), b.get());

  // Three kinds of failure: a well-formed name without a component, a URI that doesn't begin with
  // "rdf:", and an "rdf:" URI with no name after it.
  EXPECT_EQ(NS_ERROR_FACTORY_NOT_REGISTERED, RDF()->GetDataSource("rdf:nosuch", getter_AddRefs(a)));
  EXPECT_EQ(NS_ERROR_FAILURE, RDF()->GetDataSource("file:///x.rdf", getter_AddRefs(a)));
  EXPECT_EQ(NS_ERROR_FAILURE, RDF()->GetDataSource("rdf:", getter_AddRefs(a)));
}
