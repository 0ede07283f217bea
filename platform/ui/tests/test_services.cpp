#include <gtest/gtest.h>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsHeadlessExternalProtocolService.h"
#include "nsHeadlessFilePicker.h"
#include "nsHeadlessSound.h"
#include "nsHeadlessURILoader.h"
#include "nsIAutoComplete.h"
#include "nsIExternalProtocolService.h"
#include "nsIFilePicker.h"
#include "nsISound.h"
#include "nsISupportsArray.h"
#include "nsIURILoader.h"
#include "nsIWeakReference.h"
#include "nsMemory.h"
#include "nsModule.h"

TEST(AutoComplete, ItemsAndResults) {
  nsCOMPtr<nsIAutoCompleteItem> item = do_CreateInstance(NS_AUTOCOMPLETEITEM_CONTRACTID);
  ASSERT_TRUE(item);
  // A non-null dummy that is never dereferenced: the comparison below holds only if GetComment
  // writes null for an item without a comment.
  PRUnichar* comment = reinterpret_cast<PRUnichar*>(1);
  item->GetComment(&comment);
  EXPECT_EQ(nullptr, comment);
  item->SetValue(nsString(u"Fred <fred@example.com>"));
  item->SetComment(u"Personal Address Book");
  item->SetClassName("local-abook");
  nsString value;
  item->GetValue(value);
  EXPECT_EQ(nsString(u"Fred <fred@example.com>"), value);
  // The getters for raw strings hand out allocated copies, so each successful call needs its own
  // NS_Free.
  item->GetComment(&comment);
  EXPECT_EQ(nsString(u"Personal Address Book"), nsString(comment));
  NS_Free(comment);
  char* className = nullptr;
  item->GetClassName(&className);
  EXPECT_STREQ("local-abook", className);
  NS_Free(className);

  nsCOMPtr<nsIAutoCompleteResults> results = do_CreateInstance(NS_AUTOCOMPLETERESULTS_CONTRACTID);
  ASSERT_TRUE(results);
  nsCOMPtr<nsISupportsArray> items;
  // A new results object already has an array, and it is empty. Callers append to that array and
  // need not supply one.
  results->GetItems(getter_AddRefs(items));
  ASSERT_TRUE(items);
  uint32_t count = 7;
  items->Count(&count);
  EXPECT_EQ(0u, count);
  items->AppendElement(item);
  results->SetSearchString(u"fr");
  // -1 has to come back unchanged and not be raised to 0, which would point at the first item.
  results->SetDefaultItemIndex(-1);
  PRUnichar* search = nullptr;
  results->GetSearchString(&search);
  EXPECT_EQ(nsString(u"fr"), nsString(search));
  NS_Free(search);
  int32_t index = 0;
  results->GetDefaultItemIndex(&index);
  EXPECT_EQ(-1, index);
}

TEST(ExternalProtocol, WhatStaysInside) {
  nsCOMPtr<nsIExternalProtocolService> eps = do_GetService(NS_EXTERNALPROTOCOLSERVICE_CONTRACTID);
  ASSERT_TRUE(eps);
  // No scheme is both exposed, meaning handled inside, and external. The "javascript", "file" and
  // empty schemes are neither, so they are not opened in either way. "HTTPS" in capitals shows
  // that letter case does not matter.
  const struct {
    const char* scheme;
    bool exposed;
    bool external;
  } kCases[] = {
      {"http", false, true},    {"HTTPS", false, true},  {"ftp", false, true},
      {"mailbox", true, false}, {"imap", true, false},   {"news", true, false},
      {"snews", true, false},   {"mailto", true, false}, {"cid", true, false},
      {"javascript", false, false}, {"file", false, false}, {"", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.scheme);
    // Both start true, so each false in the table has to be written by the call.
    PRBool exposed = PR_TRUE, external = PR_TRUE;
    eps->IsExposedProtocol(c.scheme, &exposed);
    eps->ExternalProtocolHandlerExists(c.scheme, &external);
    EXPECT_EQ(c.exposed, bool(exposed));
    EXPECT_EQ(c.external, bool(external));
  }
  EXPECT_EQ(NS_ERROR_NULL_POINTER, eps->LoadUrl(nullptr));
  // The network module always registers the simple URI: a missing one is
  // a broken registration, not a reason to skip.
  nsresult rv;
  nsCOMPtr<nsIURI> uri = do_CreateInstance(NS_SIMPLEURI_CONTRACTID, &rv);
  ASSERT_EQ(NS_OK, rv);
  ASSERT_TRUE(uri);
  uri->SetSpec(nsCString("http://example.com/admin"));
  EXPECT_EQ(NS_OK, eps->LoadUrl(uri));
  auto loads = nsHeadlessExternalProtocolService::Get()->TakeLoadLog();
  ASSERT_EQ(1u, loads.size());
  // The log keeps the URI object itself, so pointers are compared and not specs.
  EXPECT_EQ(uri.get(), loads[0].get());
}

TEST(Sound, Recorded) {
  nsCOMPtr<nsISound> sound = do_GetService(NS_SOUND_CONTRACTID);
  ASSERT_TRUE(sound);
  // Discards whatever was recorded earlier, as the comparison below covers the entire log.
  nsHeadlessSound::Get()->TakeLog();
  sound->Beep();
  // Named sounds are logged with the prefix "system:", which tells them apart from a plain beep.
  sound->PlaySystemSound(nsString(u"_divo_mailbeep"));
  EXPECT_EQ((std::vector<nsCString>{nsCString("beep"), nsCString("system:_divo_mailbeep")}),
            nsHeadlessSound::Get()->TakeLog());
}

TEST(FilePicker, ScriptedAnswers) {
  // Answers and log belong to the class and not to one picker, so they can outlast the test that
  // made them.
  nsHeadlessFilePicker::Reset();
  nsCOMPtr<nsIFilePicker> fp = do_CreateInstance(NS_FILEPICKER_CONTRACTID);
  ASSERT_TRUE(fp);
  ASSERT_EQ(NS_OK, fp->Init(nullptr, nsString(u"Export Address Book"), nsIFilePicker::modeSave));
  fp->AppendFilter(nsString(u"LDIF"), nsString(u"*.ldi; *.ldif"));
  // filterAll is turned into a filter with the pattern "*", which becomes the second entry after
  // the LDIF one.
  fp->AppendFilters(nsIFilePicker::filterAll);
  fp->SetDefaultString(nsString(u"abook.ldi"));
  int16_t result = -1;
  // As with the prompts, an empty script means cancel and does not block; the picker then has no
  // file to give.
  ASSERT_EQ(NS_OK, fp->Show(&result));  // no script
  EXPECT_EQ(nsIFilePicker::returnCancel, result);
  nsCOMPtr<nsILocalFile> file;
  fp->GetFile(getter_AddRefs(file));
  EXPECT_FALSE(file);

  nsHeadlessFilePicker::PushAnswer(nsIFilePicker::returnReplace, nsString(u"/tmp/tw-export.ldi"));
  // The same picker is shown again without another Init. Its title, filters and default name
  // persist, which is why the second record is the one examined below.
  ASSERT_EQ(NS_OK, fp->Show(&result));
  EXPECT_EQ(nsIFilePicker::returnReplace, result);
  fp->GetFile(getter_AddRefs(file));
  ASSERT_TRUE(file);
  nsString path;
  file->GetPath(path);
  EXPECT_EQ(nsString(u"/tmp/tw-export.ldi"), path);

  auto log = nsHeadlessFilePicker::TakeLog();
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ(nsString(u"Export Address Book"), log[1].title);
  EXPECT_EQ(nsIFilePicker::modeSave, log[1].mode);
  ASSERT_EQ(2u, log[1].filters.size());
  EXPECT_EQ(nsString(u"*.ldi; *.ldif"), log[1].filters[0].second);
  EXPECT_EQ(nsString(u"*"), log[1].filters[1].second);
  EXPECT_EQ(nsString(u"abook.ldi"), log[1].defaultString);
  // 9 is not a valid mode, and Init rejects it with an error instead of falling back to another
  // mode.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, fp->Init(nullptr, nsString(), 9));
}

namespace {
// Supports weak references, so the loader can list it without owning it. The test only counts
// registrations, and the methods have no content logic.
class Listener final : public nsIURIContentListener, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartURIOpen(nsIURI*, PRBool* aAbort) override { *aAbort = PR_FALSE; return NS_OK; }
  NS_IMETHOD DoContent(const char*, PRBool, nsIRequest*, nsIStreamListener**, PRBool*) override { return NS_OK; }
  NS_IMETHOD IsPreferred(const char*, char**, PRBool*) override { return NS_OK; }
  NS_IMETHOD CanHandleContent(const char*, PRBool, char**, PRBool*) override { return NS_OK; }
  NS_IMETHOD GetLoadCookie(nsISupports**) override { return NS_OK; }
  NS_IMETHOD SetLoadCookie(nsISupports*) override { return NS_OK; }
  NS_IMETHOD GetParentContentListener(nsIURIContentListener**) override { return NS_OK; }
  NS_IMETHOD SetParentContentListener(nsIURIContentListener*) override { return NS_OK; }

 private:
  ~Listener() override = default;
};
NS_IMPL_ISUPPORTS(Listener, nsIURIContentListener, nsISupportsWeakReference)

class Handler final : public nsIContentHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD HandleContent(const char*, nsIInterfaceRequestor*, nsIRequest*) override { return NS_OK; }

 private:
  ~Handler() override = default;
};
NS_IMPL_ISUPPORTS(Handler, nsIContentHandler)
nsresult HandlerConstructor(nsISupports*, REFNSIID aIID, void** aResult) {
  nsCOMPtr<nsIContentHandler> h = new Handler();
  // Takes the caller's reference before h lets go of its own; without it the handler would be
  // destroyed on return.
  return h->QueryInterface(aIID, aResult);
}
}  // namespace

TEST(URILoader, ListenersAndHandlers) {
  nsCOMPtr<nsIURILoader> loader = do_GetService(NS_URI_LOADER_CONTRACTID);
  ASSERT_TRUE(loader);
  nsCOMPtr<nsIURIContentListener> a = new Listener(), b = new Listener();
  loader->RegisterContentListener(a);
  // Registering a listener again has no effect: three calls leave two entries, and a single
  // unregister below removes this one completely.
  loader->RegisterContentListener(a);
  loader->RegisterContentListener(b);
  EXPECT_EQ(2u, nsHeadlessURILoader::Get()->ContentListeners().size());
  loader->UnRegisterContentListener(a);
  EXPECT_EQ(1u, nsHeadlessURILoader::Get()->ContentListeners().size());
  b = nullptr;  // held weakly: gone without unregistering
  EXPECT_EQ(0u, nsHeadlessURILoader::Get()->ContentListeners().size());

  // The contract ID is the common prefix followed by the MIME type, joined at compile time.
  // NS_GetContentHandler finds the handler by that name, so the type used in the lookup must match
  // it.
  static const nsModuleComponentInfo kInfo = {
      "test handler", {0x6b0f3e21, 0x2d4a, 0x4c88, {0x91, 0x3e, 0x07, 0x5a, 0xc2, 0x18, 0x64, 0xd0}},
      NS_CONTENT_HANDLER_CONTRACTID_PREFIX "application/x-tw-test", HandlerConstructor, nullptr, nullptr};
  static const nsModuleInfo kModule = {"ui-test", &kInfo, 1, nullptr};
  ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kModule));
  nsCOMPtr<nsIContentHandler> handler;
  EXPECT_EQ(NS_OK, NS_GetContentHandler(nsCString("application/x-tw-test"), getter_AddRefs(handler)));
  EXPECT_TRUE(handler);
  // A well-formed type that nobody handles gives a different error from a malformed one, so
  // callers can tell the two apart.
  EXPECT_EQ(NS_ERROR_FACTORY_NOT_REGISTERED,
            NS_GetContentHandler(nsCString("x-application-newsgroup"), getter_AddRefs(handler)));
  // Each of these fails as a type: no slash, an empty half, a second slash, or a character that is
  // not allowed, such as the space in "text/ht ml".
  for (const char* bad : {"", "/", "text/", "a/b/c", "text/html;1?x", "text/ht ml"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(NS_ERROR_INVALID_ARG, NS_GetContentHandler(nsCString(bad), getter_AddRefs(handler)));
    // getter_AddRefs releases the old pointer before each call, so null here means that the failed
    // lookup stored nothing.
    EXPECT_FALSE(handler);
  }
}
