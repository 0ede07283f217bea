// The subscribable-name tree and "rdf:subscribe" with a fake owning server
// (scheme "fakesub") whose folders are made by a resource factory of the
// test and whose server hands nsISubscribableServer over to the tree.
#include <pthread.h>

#include <algorithm>
#include <random>

#include "folder_ds_fixture.h"

#include "nsModule.h"
#include "nsRDFResource.h"
#include "nsISubscribableServer.h"
#include "nsSubscribableServer.h"
#include "subscribe_owner_fake.h"

using namespace viewtest;

namespace {

using fakeowner::OwnerServer;
using fakeowner::sOwner;

// The root of the tree in URI form; a node's URI is this, a slash and its path.
const char* const kServer = fakeowner::kFakeOwnerURI;

// The owner and the tree refer to each other, and sOwner makes the current owner known to the rest
// of the fake. Each test gets a new pair, while the module registration lasts for the whole
// process.
class SubscribeTest : public FolderDSTest {
 protected:
  void SetUp() override {
    FolderDSTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // before its members are used.
    if (HasFatalFailure()) return;
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(fakeowner::kOwnerModule));
      registered = true;
    }
    owner = new OwnerServer();
    sub = do_CreateInstance(NS_SUBSCRIBABLESERVER_CONTRACTID);
    ASSERT_TRUE(sub);
    // Must come before any name is added, since a tree without a server refuses them.
    ASSERT_EQ(NS_OK, sub->SetIncomingServer(owner));
    owner->tree = sub;
    sOwner = owner;
    ASSERT_EQ(NS_OK, rdf->GetDataSource("rdf:subscribe", getter_AddRefs(subDS)));
    ASSERT_TRUE(subDS);
    rec = new RecordingObserver();
  }
  void TearDown() override {
    // The data source can outlive the test, so the recorder is taken off it first.
    if (subDS) subDS->RemoveObserver(rec);
    sOwner = nullptr;
    // Cuts the link from the owner back to the tree before both are released, so that neither
    // keeps the other alive.
    if (owner) owner->tree = nullptr;
    sub = nullptr;
    owner = nullptr;
    FolderDSTest::TearDown();
  }
  // Adds the names as subscribable ones. The first failure ends the loop, and only this helper,
  // with the name in the message.
  void Add(std::initializer_list<const char*> aNames, bool aSubscribed = false) {
    for (const char* n : aNames) ASSERT_EQ(NS_OK, sub->AddTo(nsCString(n), aSubscribed, PR_TRUE, PR_TRUE)) << n;
  }
  std::vector<std::string> Kids(const char* aPath) {
    nsCOMPtr<nsISimpleEnumerator> e;
    nsresult rv = sub->GetChildren(nsCString(aPath), getter_AddRefs(e));
    // A failed call becomes the single entry "error", which keeps it apart from a successful but
    // empty listing.
    if (NS_FAILED(rv)) return {"error"};
    return EnumText(e);
  }
  std::string S(const std::string& aRest) { return std::string(kServer) + aRest; }
  // A missing value is no failure in RDF: the call succeeds without a node, and the tests see that
  // as "-".
  std::string DSTarget(const std::string& aURI, const char* aFragment) {
    nsCOMPtr<nsIRDFNode> node;
    nsresult rv = subDS->GetTarget(Res(aURI), Prop(aFragment), PR_TRUE, getter_AddRefs(node));
    EXPECT_TRUE(NS_SUCCEEDED(rv));
    return NodeText(node);
  }

  nsCOMPtr<OwnerServer> owner;
  nsCOMPtr<nsISubscribableServer> sub;
  nsCOMPtr<nsIRDFDataSource> subDS;
  nsCOMPtr<RecordingObserver> rec;
};

}  // namespace

TEST_F(SubscribeTest, ChildrenAreOrderedByBytes) {
  Add({"alt.test", "alt.binaries", "comp.lang"});
  const SubscribableNode* root = static_cast<nsSubscribableServer*>(sub.get())->Root();
  ASSERT_TRUE(root && root->firstChild);
  // The links between siblings run in descending byte order, so the first child is "comp" and the
  // last is "alt". The listing below gives them in ascending order.
  EXPECT_EQ("comp", root->firstChild->name);
  EXPECT_EQ("alt", root->lastChild->name);
  EXPECT_EQ((std::vector<std::string>{S("/alt"), S("/comp")}), Kids(""));
  EXPECT_EQ((std::vector<std::string>{S("/alt.binaries"), S("/alt.test")}), Kids("alt"));
  nsCString first;
  ASSERT_EQ(NS_OK, sub->GetFirstChildURI(EmptyCString(), first));
  // This call follows the raw links, so it names the greatest child: "comp" under the root, and
  // "alt.test" rather than "alt.binaries" under "alt".
  EXPECT_EQ(S("/comp"), first.get());
  ASSERT_EQ(NS_OK, sub->GetFirstChildURI(nsCString("alt"), first));
  EXPECT_EQ(S("/alt.test"), first.get());
  // A leaf has no first child. The call fails and also clears the string, which still held the URI
  // from the call before.
  EXPECT_EQ(NS_ERROR_FAILURE, sub->GetFirstChildURI(nsCString("alt.test"), first));
  EXPECT_TRUE(first.IsEmpty());
  EXPECT_EQ(std::vector<std::string>{"error"}, Kids("comp.lang"));
}

TEST_F(SubscribeTest, DelimiterRules) {
  // A run of delimiters counts as one and a trailing one is dropped, so "a..b" and "a.b." both
  // name "a.b". At the front one delimiter is kept as part of the name, so "..x.y" becomes ".x.y".
  struct Row {
    const char* path;
    const char* uri;  // of the node's first child URI's parent, by NodeUri
  } rows[] = {{"a..b", "/a.b"}, {"a.b", "/a.b"}, {"a.b.", "/a.b"}, {".x", "/.x"}, {"..x.y", "/.x.y"}};
  auto* impl = static_cast<nsSubscribableServer*>(sub.get());
  for (const auto& r : rows) {
    SubscribableNode* node = impl->LookupOrCreateNode(nsCString(r.path));
    ASSERT_TRUE(node) << r.path;
    nsCString uri;
    impl->NodeUri(node, uri);
    EXPECT_EQ(S(r.uri), uri.get()) << r.path;
  }
  // Comparing pointers shows that both spellings reach one node, not two nodes with equal URIs.
  EXPECT_EQ(impl->LookupOrCreateNode(nsCString("a..b")), impl->LookupOrCreateNode(nsCString("a.b")));
  // Delimiters only: no node.
  PRBool flag = PR_TRUE;
  // A path without any name part has no node to ask about. The query fails, and its answer is
  // still set to false.
  for (const char* only : {".", "...", "."}) {
    EXPECT_EQ(NS_ERROR_FAILURE, sub->IsSubscribed(nsCString(only), &flag)) << only;
    EXPECT_FALSE(flag);
  }
  // Another delimiter.
  sub->SetDelimiter('/');
  // The new delimiter both splits the path and joins the URI, so "Sent" becomes a child of
  // "INBOX".
  Add({"INBOX/Sent"});
  EXPECT_EQ((std::vector<std::string>{S("/INBOX/Sent")}), Kids("INBOX"));
}

TEST_F(SubscribeTest, StatesAndQueries) {
  // The third argument makes this name not subscribable.
  ASSERT_EQ(NS_OK, sub->AddTo(nsCString("ro.group"), PR_FALSE, PR_FALSE, PR_TRUE));
  Add({"rw.group"});
  PRBool changed = PR_TRUE, flag = PR_FALSE;
  // Refusing to subscribe such a name is no error: the call returns NS_OK and reports the refusal
  // through changed.
  EXPECT_EQ(NS_OK, sub->SetState(nsCString("ro.group"), PR_TRUE, &changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(NS_OK, sub->IsSubscribed(nsCString("ro.group"), &flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(NS_OK, sub->SetState(nsCString("rw.group"), PR_TRUE, &changed));
  EXPECT_TRUE(changed);
  // The state is already set, so the same request succeeds but reports no change.
  EXPECT_EQ(NS_OK, sub->SetState(nsCString("rw.group"), PR_TRUE, &changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, sub->SetState(EmptyCString(), PR_TRUE, &changed));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, sub->SetState(nsCString("rw.group"), PR_TRUE, nullptr));
  // A query of a new path leaves a node that is neither.
  EXPECT_EQ(NS_OK, sub->IsSubscribed(nsCString("new.one"), &flag));
  EXPECT_FALSE(flag);
  // The query for "new.one" created its parent on the way, so "new" now exists and has a child.
  EXPECT_EQ(NS_OK, sub->HasChildren(nsCString("new"), &flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ(NS_OK, sub->IsSubscribable(nsCString("new.one"), &flag));
  EXPECT_FALSE(flag);
  // Subscribing this way also makes the node subscribable, unlike SetState, which leaves a node
  // that is not subscribable as it was.
  ASSERT_EQ(NS_OK, sub->SetAsSubscribed(nsCString("new.one")));
  EXPECT_EQ(NS_OK, sub->IsSubscribable(nsCString("new.one"), &flag));
  EXPECT_TRUE(flag);
  // Stopped: no more names until populating starts again, which empties.
  sub->StopPopulating(nullptr);
  // Stopping closes the tree to new names only; states can still be read, as the next query shows.
  EXPECT_EQ(NS_ERROR_FAILURE, sub->AddTo(nsCString("late"), PR_FALSE, PR_TRUE, PR_TRUE));
  EXPECT_EQ(NS_OK, sub->IsSubscribed(nsCString("rw.group"), &flag));
  EXPECT_TRUE(flag);
  sub->StartPopulating(nullptr, PR_FALSE, PR_FALSE);
  EXPECT_EQ(NS_OK, sub->AddTo(nsCString("late"), PR_FALSE, PR_TRUE, PR_TRUE));
  // Only "late" is left, as the restart threw away "ro", "rw" and "new".
  EXPECT_EQ((std::vector<std::string>{S("/late")}), Kids(""));
  // The operations that are the owning server's own.
  EXPECT_EQ(NS_ERROR_FAILURE, sub->Subscribe(u"x"));
  EXPECT_EQ(NS_ERROR_FAILURE, sub->CommitSubscribeChanges());
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, sub->GetSupportsSubscribeSearch(&flag));
}

TEST_F(SubscribeTest, LeafNames) {
  // The full form unescapes the whole path and reads it as UTF-8. The short form takes the last
  // part and decodes it as modified UTF-7. So "%20" turns into a space only in the full form, and
  // "&AOk-" into an accented letter only in the short one.
  Add({"caf%C3%A9.a%20b", "&AOk-t&AOk-", "bad&Zm9v", "latin.%E9t%E9"});
  nsString leaf;
  struct Row {
    bool full;
    const char* path;
    nsresult rv;
    const char* leaf;
  } rows[] = {{true, "caf%C3%A9.a%20b", NS_OK, "caf\xC3\xA9.a b"},
              {false, "caf%C3%A9.a%20b", NS_OK, "a%20b"},
              {false, "&AOk-t&AOk-", NS_OK, "\xC3\xA9t\xC3\xA9"},
              {true, "&AOk-t&AOk-", NS_OK, "&AOk-t&AOk-"}};
  for (const auto& r : rows) {
    sub->SetShowFullName(r.full);
    EXPECT_EQ(r.rv, sub->GetLeafName(nsCString(r.path), leaf)) << r.path;
    EXPECT_EQ(r.leaf, std::string(NS_ConvertUTF16toUTF8(leaf).get())) << r.path;
  }
  // Broken modified UTF-7 or UTF-8: an error or a replacement, never a crash.
  sub->SetShowFullName(PR_FALSE);
  // The "&" opens an encoded run that no "-" closes, so decoding has to fail.
  EXPECT_TRUE(NS_FAILED(sub->GetLeafName(nsCString("bad&Zm9v"), leaf)));
  sub->SetShowFullName(PR_TRUE);
  // The escapes give single bytes that are not valid UTF-8. The result is left open; the call only
  // has to return.
  sub->GetLeafName(nsCString("latin.%E9t%E9"), leaf);
}

TEST_F(SubscribeTest, NothingBeforeTheServerIsSet) {
  nsCOMPtr<nsISubscribableServer> bare = do_CreateInstance(NS_SUBSCRIBABLESERVER_CONTRACTID);
  ASSERT_TRUE(bare);
  PRBool flag = PR_TRUE;
  nsString leaf;
  nsCString uri;
  nsCOMPtr<nsISimpleEnumerator> e;
  EXPECT_EQ(NS_ERROR_FAILURE, bare->AddTo(nsCString("a.b"), PR_FALSE, PR_TRUE, PR_TRUE));
  // Even when the query fails, the flag must be written, so a caller that ignores the result reads
  // false.
  EXPECT_EQ(NS_ERROR_FAILURE, bare->IsSubscribed(EmptyCString(), &flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(NS_ERROR_FAILURE, bare->GetLeafName(nsCString("a"), leaf));
  EXPECT_EQ(NS_ERROR_FAILURE, bare->GetChildren(EmptyCString(), getter_AddRefs(e)));
  EXPECT_EQ(NS_ERROR_FAILURE, bare->GetFirstChildURI(EmptyCString(), uri));
  EXPECT_EQ(NS_ERROR_FAILURE, bare->SetAsSubscribed(nsCString("a")));
}

// Runs aWork on a thread with a 1 MB stack: a walk that recurses once per
// node of a 100,000-node list or chain runs out of it.
template <class F>
void OnSmallStack(F aWork) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 100,000 nested calls would have to share 1,048,576 bytes, about 10 bytes for each, which no
  // call frame fits into. One call per node therefore cannot pass by luck.
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t thread;
  // Captures nothing, so it converts to the plain function pointer that pthread_create takes; the
  // work itself travels through the argument.
  auto body = [](void* aArg) -> void* {
    (*static_cast<F*>(aArg))();
    return nullptr;
  };
  ASSERT_EQ(0, pthread_create(&thread, &attr, body, &aWork));
  // The join keeps aWork and the caller's locals alive while the thread uses them. It also means
  // the two threads never work on the tree at the same time, so no lock is needed.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(SubscribeTest, HugeFlatAndDeepTreesNeitherRecurse) {
  // 100,000 siblings in random order, a duplicate, then a name of 100,000
  // parts; the tree's own work (no RDF service) runs on the small stack.
  Add({"warm"});  // the announcer is looked up once, here
  std::vector<std::string> names;
  for (int i = 0; i < 100000; i++) names.push_back("g" + std::to_string(i));
  // The fixed seed repeats the same order from run to run.
  std::mt19937 rng(7);
  std::shuffle(names.begin(), names.end(), rng);
  // Already in the list, so it must find its node and not add a sibling; the count of 100,002
  // below would show one too many.
  names.push_back("g1");
  std::string deep;
  // Gives 100,000 times "p" with a dot between, 199,999 characters. Taking off the last ".p" gives
  // the parent's path.
  for (int i = 0; i < 100000; i++) deep += (i ? "." : "") + std::string("p");
  std::string parent = deep.substr(0, deep.size() - 2);
  // The two single results start as failures, so work that never ran cannot pass. The result of
  // the loop starts as success and keeps the last failure.
  nsresult added = NS_OK, deepAdded = NS_ERROR_FAILURE, named = NS_ERROR_FAILURE;
  nsCString uri;
  OnSmallStack([&] {
    for (const auto& n : names) {
      nsresult rv = sub->AddTo(nsCString(n.c_str()), PR_FALSE, PR_TRUE, PR_FALSE);
      if (NS_FAILED(rv)) added = rv;
    }
    deepAdded = sub->AddTo(nsCString(deep.c_str()), PR_TRUE, PR_TRUE, PR_TRUE);
    // Goes down the whole chain to find the parent, then builds the URI of the deepest node from
    // all its parts, so both directions are tried on the small stack.
    named = sub->GetFirstChildURI(nsCString(parent.c_str()), uri);
  });
  EXPECT_EQ(NS_OK, added);
  EXPECT_EQ(NS_OK, deepAdded);
  ASSERT_EQ(NS_OK, named);
  EXPECT_EQ(S("/" + deep), uri.get());
  std::vector<std::string> kids = Kids("");
  ASSERT_EQ(100002u, kids.size());  // the names, "p" and "warm"
  EXPECT_TRUE(std::is_sorted(kids.begin(), kids.end()));
  // Freed by a new listing.
  OnSmallStack([&] { sub->StartPopulating(nullptr, PR_FALSE, PR_FALSE); });
  // An empty root is treated like a leaf: asking for its children fails instead of giving an empty
  // list.
  EXPECT_EQ((std::vector<std::string>{"error"}), Kids(""));
}

TEST_F(SubscribeTest, DataSourceAnswersFromTheTree) {
  Add({"alt.test", "alt.binaries", "comp.lang"});
  Add({"comp.os"}, true);
  EXPECT_EQ("", DSTarget(kServer, "#Name"));
  // A single target is the raw first child, hence "comp"; the full list of targets below is
  // ascending and starts with "alt".
  EXPECT_EQ(S("/comp"), DSTarget(kServer, "#child"));
  EXPECT_EQ("alt.test", DSTarget(S("/alt.test"), "#Name"));
  EXPECT_EQ("alt.test", DSTarget(S("/alt.test"), "#LeafName"));
  EXPECT_EQ("false", DSTarget(S("/alt.test"), "#Subscribed"));
  EXPECT_EQ("true", DSTarget(S("/comp.os"), "#Subscribed"));
  EXPECT_EQ("true", DSTarget(S("/comp.os"), "#Subscribable"));
  EXPECT_EQ("nntp", DSTarget(S("/comp.os"), "#ServerType"));
  EXPECT_EQ("-", DSTarget(S("/alt.test"), "#child"));
  EXPECT_EQ("-", DSTarget(S("/alt.test"), "#Bogus"));

  nsCOMPtr<nsISimpleEnumerator> e;
  ASSERT_EQ(NS_OK, subDS->GetTargets(Res(kServer), Prop("#child"), PR_TRUE, getter_AddRefs(e)));
  EXPECT_EQ((std::vector<std::string>{S("/alt"), S("/comp")}), EnumText(e));
  ASSERT_EQ(NS_OK, subDS->GetTargets(Res(S("/alt.test")), Prop("#child"), PR_TRUE, getter_AddRefs(e)));
  // For a leaf the data source gives an empty list, where the tree's own GetChildren reports an
  // error.
  EXPECT_TRUE(EnumText(e).empty());

  PRBool has = PR_FALSE;
  EXPECT_EQ(NS_OK, subDS->HasAssertion(Res(S("/alt.test")), Prop("#Subscribed"), Literal("false"), PR_TRUE, &has));
  EXPECT_TRUE(has);
  // The value is not compared: "true" is confirmed although the state is "false". What counts is
  // that the node has such a property, and for "#child" that it has children, so "alt" says yes
  // and "alt.test" says no.
  EXPECT_EQ(NS_OK, subDS->HasAssertion(Res(S("/alt.test")), Prop("#Subscribed"), Literal("true"), PR_TRUE, &has));
  EXPECT_TRUE(has);
  EXPECT_EQ(NS_OK, subDS->HasAssertion(Res(S("/alt")), Prop("#child"), Literal("x"), PR_TRUE, &has));
  EXPECT_TRUE(has);
  EXPECT_EQ(NS_OK, subDS->HasAssertion(Res(S("/alt.test")), Prop("#child"), Literal("x"), PR_TRUE, &has));
  EXPECT_FALSE(has);
  EXPECT_EQ(NS_OK, subDS->HasAssertion(Res(S("/alt.test")), Prop("#Name"), Literal("x"), PR_FALSE, &has));
  EXPECT_FALSE(has);

  auto arcs = [&](const std::string& aURI) {
    nsCOMPtr<nsISimpleEnumerator> labels;
    subDS->ArcLabelsOut(Res(aURI), getter_AddRefs(labels));
    std::vector<std::string> out;
    PRBool more = PR_FALSE;
    // Also ends at once when no enumerator came back, which then shows as an empty list.
    while (labels && NS_SUCCEEDED(labels->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      labels->GetNext(getter_AddRefs(item));
      nsCOMPtr<nsIRDFResource> r = do_QueryInterface(item);
      out.push_back(Fragment(r));
    }
    return out;
  };
  EXPECT_EQ((std::vector<std::string>{"#Subscribed", "#Subscribable", "#Name", "#ServerType", "#LeafName", "#child"}),
            arcs(S("/alt")));
  // Same arcs as for "alt" but without "#child", which is offered only where there are children.
  EXPECT_EQ((std::vector<std::string>{"#Subscribed", "#Subscribable", "#Name", "#ServerType", "#LeafName"}),
            arcs(S("/alt.test")));

  // The data source is read-only for its clients; states change through the tree.
  EXPECT_EQ(NS_RDF_ASSERTION_REJECTED, subDS->Assert(Res(S("/alt")), Prop("#Subscribed"), Literal("true"), PR_TRUE));
  EXPECT_EQ(NS_RDF_ASSERTION_REJECTED, subDS->Unassert(Res(S("/alt")), Prop("#Subscribed"), Literal("true")));
  EXPECT_EQ(NS_RDF_ASSERTION_REJECTED, subDS->Change(Res(S("/alt")), Prop("#Name"), nullptr, nullptr));
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, subDS->DoCommand(nullptr, nullptr, nullptr));
}

TEST_F(SubscribeTest, OnlyUrisInsideTheServerResolve) {
  Add({"alt.test"});
  // Shorter, other case, no "/" after the server URI: no value, no read
  // past the URI.
  for (const char* uri : {"fakesub://subscribe.exampl", "fakesub://SUBSCRIBE.example/alt", "fakesub://subscribe.examplex",
                          "fakesub://subscribe.example.alt", "fakesub:/"}) {
    // A matching beginning is not enough. The server URI must match in full and in case, and be
    // followed by a slash, so "examplex" and "example.alt" are both outside.
    EXPECT_EQ("-", DSTarget(uri, "#Name")) << uri;
    EXPECT_EQ("-", DSTarget(uri, "#Subscribed")) << uri;
    PRBool has = PR_TRUE;
    // For a foreign URI the question is answered with a clean no, not with an error.
    EXPECT_EQ(NS_OK, subDS->HasAssertion(Res(uri), Prop("#Name"), Literal(""), PR_TRUE, &has));
    EXPECT_FALSE(has) << uri;
  }
  EXPECT_EQ("alt.test", DSTarget(S("/alt.test"), "#Name"));
  // A local folder answers no subscribable server.
  nsCString local;
  root->GetURI(local);
  EXPECT_EQ("-", DSTarget(local.get(), "#Name"));
}

TEST_F(SubscribeTest, AnnouncementsReachObserversOnceAdded) {
  // Added before the observer, so no line for it may appear in the log.
  Add({"quiet.one"});
  ASSERT_EQ(NS_OK, subDS->AddObserver(rec));
  PRBool has = PR_FALSE;
  nsCOMPtr<nsISubscribeDataSource> relay = do_QueryInterface(subDS);
  ASSERT_TRUE(relay);
  relay->GetHasObservers(&has);
  EXPECT_TRUE(has);
  // "quiet" already exists, so just the new child is announced under it, followed by its state
  // because it is added as subscribed.
  Add({"quiet.two"}, true);
  PRBool changed = PR_FALSE;
  sub->SetState(nsCString("quiet.one"), PR_TRUE, &changed);
  // A new name that is not subscribed brings the child line alone, with no line for its state.
  sub->AddTo(nsCString("loud"), PR_FALSE, PR_TRUE, PR_FALSE);
  EXPECT_EQ((std::vector<std::string>{"assert " + S("/quiet #child ") + S("/quiet.two"),
                                      "change " + S("/quiet.two") + " #Subscribed true",
                                      "change " + S("/quiet.one") + " #Subscribed true",
                                      "assert " + std::string(kServer) + " #child " + S("/loud")}),
            rec->Take());
}

TEST_F(SubscribeTest, HostileNamesStayWhole) {
  std::string longName(10000, 'n');
  const std::vector<std::string> names = {"a/b.c", "x#y", "p%zz", "..", "...", ".lead", "sp ace", longName,
                                          "caf\xC3\xA9", "bad\xFF\xFE"};
  // Results are ignored on purpose: ".." and "..." consist of delimiters only and have no node to
  // create.
  for (const auto& n : names) sub->AddTo(nsCString(n.c_str()), PR_FALSE, PR_TRUE, PR_TRUE);
  struct Row {
    std::string path;
    std::string name;  // "#Name" of the path's resource
  } rows[] = {{"x#y", "x#y"}, {"p%zz", "p%zz"}, {"sp ace", "sp ace"}, {longName, longName}, {".lead", ".lead"},
              {"a/b.c", "a/b.c"}, {"caf\xC3\xA9", "caf\xC3\xA9"}};
  // Each name must come back as it went in: "#" does not cut the URI, "%zz" is not unescaped and
  // the slash does not split the path. The message shows only 20 characters because one path has
  // 10,000.
  for (const auto& r : rows) EXPECT_EQ(r.name, DSTarget(S("/" + r.path), "#Name")) << r.path.substr(0, 20);
  // Each leaf is answered in both forms without harm.
  nsString leaf;
  for (bool full : {true, false}) {
    sub->SetShowFullName(full);
    for (const auto& n : names) sub->GetLeafName(nsCString(n.c_str()), leaf);
  }
  sub->SetShowFullName(PR_TRUE);
  ASSERT_EQ(NS_OK, sub->GetLeafName(nsCString(longName.c_str()), leaf));
  // Without a delimiter or an escape, the full form has to return all 10,000 characters, neither
  // cut nor changed.
  EXPECT_EQ(10000u, leaf.size());
}
