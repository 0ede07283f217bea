/*
 * Tests helpers that work through running services: file and text preferences, URL escaping,
 * writing mail text with "From " lines quoted, and creating the services listed in a category. A
 * file preference is stored as a pair, one relative to a directory key and one absolute, and the
 * tests follow how reading prefers the first, falls back to the second and then to the directory.
 * Tests that set preferences each use a branch of their own and delete it at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsEscape.h"
#include "nsICategoryManager.h"
#include "nsIComponentManager.h"
#include "nsIFactory.h"
#include "nsILocalFile.h"
#include "nsIOutputStream.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRelativeFilePref.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "tw_testing.h"

namespace {

nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  EXPECT_TRUE(prefs);
  return prefs;
}

// Makes a new file object on each call, so InProfile can append to it without changing a path that
// another caller holds.
nsCOMPtr<nsILocalFile> ProfileDir() {
  nsCOMPtr<nsILocalFile> dir;
  NS_NewNativeLocalFile(nsCString(TW_TestProfileDir()), PR_TRUE, getter_AddRefs(dir));
  return dir;
}

nsCOMPtr<nsILocalFile> InProfile(const char* aLeaf) {
  nsCOMPtr<nsILocalFile> file = ProfileDir();
  // Appending changes only the path in memory; nothing is created on disk.
  file->AppendNative(nsCString(aLeaf));
  return file;
}

std::string Path(nsIFile* aFile) {
  nsCString path;
  // A null file gives an empty path, so a missing result fails the comparison instead of crashing
  // the test.
  if (aFile) aFile->GetNativePath(path);
  return path;
}

TEST(MsgUtilsPrefs, PersistentFilePrefRoundTrip) {
  nsCOMPtr<nsILocalFile> file = InProfile("Mail");
  ASSERT_EQ(NS_OK, SetPersistentFilePref("tw.test.a.directory-rel", "tw.test.a.directory", file));

  // Both forms were written.
  char* raw = nullptr;
  ASSERT_EQ(NS_OK, Prefs()->GetCharPref("tw.test.a.directory-rel", &raw));
  // The relative form is the directory key in brackets followed by the path below that directory.
  EXPECT_STREQ("[ProfD]Mail", raw);
  // GetCharPref allocates the string, and the pointer is reused below, so it has to be freed
  // first.
  NS_Free(raw);
  ASSERT_EQ(NS_OK, Prefs()->GetCharPref("tw.test.a.directory", &raw));
  EXPECT_EQ(Path(file), std::string(raw));
  NS_Free(raw);

  bool gotRelative = false;
  nsCOMPtr<nsILocalFile> read;
  ASSERT_EQ(NS_OK, GetPersistentFilePref("tw.test.a.directory-rel", "tw.test.a.directory", "ProfD", gotRelative,
                                         getter_AddRefs(read)));
  EXPECT_TRUE(gotRelative);
  EXPECT_EQ(Path(file), Path(read));
  Prefs()->DeleteBranch("tw.test.a");
}

TEST(MsgUtilsPrefs, PersistentFilePrefOnABranch) {
  nsCOMPtr<nsIPrefService> service = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIPrefBranch> branch;
  ASSERT_EQ(NS_OK, service->GetBranch("tw.test.b.", getter_AddRefs(branch)));
  nsCOMPtr<nsILocalFile> file = InProfile("News");
  // With a branch given, both names are relative to it: "dir-rel" ends up as "tw.test.b.dir-rel",
  // which the root branch checks next.
  ASSERT_EQ(NS_OK, SetPersistentFilePref("dir-rel", "dir", file, branch));
  PRBool has = PR_FALSE;
  Prefs()->PrefHasUserValue("tw.test.b.dir-rel", &has);
  EXPECT_TRUE(has);
  bool gotRelative = false;
  nsCOMPtr<nsILocalFile> read;
  // No directory key is needed here, because the relative preference is found and the fallback is
  // not reached.
  ASSERT_EQ(NS_OK, GetPersistentFilePref("dir-rel", "dir", nullptr, gotRelative, getter_AddRefs(read), branch));
  EXPECT_TRUE(gotRelative);
  EXPECT_EQ(Path(file), Path(read));
  Prefs()->DeleteBranch("tw.test.b");
}

TEST(MsgUtilsPrefs, PersistentFilePrefFromAbsoluteOnly) {
  nsCOMPtr<nsILocalFile> file = InProfile("Old Mail");
  // Sets the absolute form alone, the state of a profile in which no relative form has been
  // written.
  ASSERT_EQ(NS_OK, Prefs()->SetComplexValue("tw.test.c.directory", NS_GET_IID(nsILocalFile), file));
  // Starts as true so that the false expected below must have been written by the call.
  bool gotRelative = true;
  nsCOMPtr<nsILocalFile> read;
  ASSERT_EQ(NS_OK, GetPersistentFilePref("tw.test.c.directory-rel", "tw.test.c.directory", "ProfD", gotRelative,
                                         getter_AddRefs(read)));
  EXPECT_FALSE(gotRelative);
  EXPECT_EQ(Path(file), Path(read));
  // The relative form is added for next time.
  char* raw = nullptr;
  ASSERT_EQ(NS_OK, Prefs()->GetCharPref("tw.test.c.directory-rel", &raw));
  EXPECT_STREQ("[ProfD]Old Mail", raw);
  NS_Free(raw);
  Prefs()->DeleteBranch("tw.test.c");
}

TEST(MsgUtilsPrefs, PersistentFilePrefFallsBackToDirectoryKey) {
  bool gotRelative = true;
  nsCOMPtr<nsILocalFile> read;
  // Neither preference exists, so the directory that the key names is returned, and gotRelative
  // reports that no relative form was found.
  ASSERT_EQ(NS_OK, GetPersistentFilePref("tw.test.none-rel", "tw.test.none", "ProfD", gotRelative,
                                         getter_AddRefs(read)));
  EXPECT_FALSE(gotRelative);
  EXPECT_EQ(Path(ProfileDir()), Path(read));

  // With no preference and no key there is nothing to fall back on. The pointer still held the
  // profile directory, but getter_AddRefs clears it before the call, so the null below means that
  // nothing was handed out.
  EXPECT_TRUE(NS_FAILED(
      GetPersistentFilePref("tw.test.none-rel", "tw.test.none", nullptr, gotRelative, getter_AddRefs(read))));
  EXPECT_FALSE(read);
  EXPECT_TRUE(NS_FAILED(GetPersistentFilePref("tw.test.none-rel", "tw.test.none", "NoSuchDirectoryKey", gotRelative,
                                              getter_AddRefs(read))));
  EXPECT_EQ(NS_ERROR_NULL_POINTER,
            SetPersistentFilePref("tw.test.none-rel", "tw.test.none", nullptr));
}

TEST(MsgUtilsPrefs, NewRelativeFilePref) {
  nsCOMPtr<nsIRelativeFilePref> rel;
  nsCOMPtr<nsILocalFile> file = InProfile("x");
  // The object pairs the file with its key, and both have to come back unchanged.
  ASSERT_EQ(NS_OK, NewRelativeFilePref(file, nsCString("ProfD"), getter_AddRefs(rel)));
  nsCString key;
  rel->GetRelativeToKey(key);
  EXPECT_EQ("ProfD", key);
  nsCOMPtr<nsILocalFile> back;
  rel->GetFile(getter_AddRefs(back));
  EXPECT_EQ(Path(file), Path(back));
}

TEST(MsgUtilsPrefs, UnicharPrefWithDefault) {
  // Unset and empty are different: null in the table clears the preference and yields the
  // fallback, while "" is a real value and yields an empty string. The literal is split before "e"
  // because a hex escape takes in every hex digit that follows, and "e" is one.
  struct Case {
    const char* value;  // null: unset
    const char16_t* expected;
  } cases[] = {
      {nullptr, u"fallback"},
      {"Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},
      {"", u""},
  };
  for (const auto& c : cases) {
    if (c.value) Prefs()->SetCharPref("tw.test.d.text", c.value);
    else Prefs()->ClearUserPref("tw.test.d.text");
    nsString plain, localized;
    // A null branch means the root, so the full preference name is used.
    EXPECT_EQ(NS_OK, GetUnicharPrefWithDefault(nullptr, "tw.test.d.text", nsString(u"fallback"), plain));
    EXPECT_EQ(NS_OK,
              GetLocalizedUnicharPrefWithDefault(nullptr, "tw.test.d.text", nsString(u"fallback"), localized));
    EXPECT_TRUE(plain == c.expected) << (c.value ? c.value : "(unset)");
    EXPECT_TRUE(localized == c.expected) << (c.value ? c.value : "(unset)");
  }
  // A branch, and a preference of another type.
  nsCOMPtr<nsIPrefService> service = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIPrefBranch> branch;
  service->GetBranch("tw.test.d.", getter_AddRefs(branch));
  Prefs()->SetCharPref("tw.test.d.text", "abc");
  nsString out;
  EXPECT_EQ(NS_OK, GetUnicharPrefWithDefault(branch, "text", nsString(u"x"), out));
  EXPECT_TRUE(out == u"abc");
  Prefs()->SetIntPref("tw.test.d.number", 5);
  // An integer preference cannot be read as text; that is treated like an unset one, giving the
  // default and NS_OK.
  EXPECT_EQ(NS_OK, GetUnicharPrefWithDefault(branch, "number", nsString(u"x"), out));
  EXPECT_TRUE(out == u"x");

  EXPECT_EQ(NS_ERROR_INVALID_ARG, GetUnicharPrefWithDefault(nullptr, nullptr, nsString(u"x"), out));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, GetLocalizedUnicharPrefWithDefault(nullptr, nullptr, nsString(u"x"), out));
  Prefs()->DeleteBranch("tw.test.d");
}

TEST(MsgUtilsEscape, ThroughNetUtil) {
  struct Case {
    const char* in;
    uint32_t type;
    const char* out;
  } escapes[] = {
      {"a b/c", 4, "a%20b/c"},  // URL path keeps "/"
      {"a b/c", 1, "a%20b%2Fc"},
      {"Inbox", 1, "Inbox"},
      {"", 1, ""},
  };
  // The type decides what is escaped: with 1 the slash turns into %2F, with 4 it stays.
  for (const auto& c : escapes) {
    nsCString out;
    EXPECT_EQ(NS_OK, MsgEscapeString(nsCString(c.in), c.type, out));
    EXPECT_EQ(c.out, out) << c.in;
  }
  struct Unescape {
    const char* in;
    const char* out;
  } unescapes[] = {{"a%20b%2Fc", "a b/c"}, {"%C3%A9", "\xC3\xA9"}, {"100%", "100%"}, {"plain", "plain"}};
  // Escapes are decoded to raw bytes, so %C3%A9 gives two bytes of UTF-8. A "%" without two hex
  // digits after it is kept.
  for (const auto& c : unescapes) {
    nsCString out;
    EXPECT_EQ(NS_OK, MsgUnescapeString(nsCString(c.in), 0, out));
    EXPECT_EQ(c.out, out) << c.in;
  }
  nsCString path;
  // The text is first turned into UTF-8, then escaped byte by byte: U+00FC becomes C3 BC and then
  // %C3%BC. MsgDecodeUnescapeURLPath reverses both steps.
  EXPECT_EQ(NS_OK, MsgEscapeEncodeURLPath(nsString(u"Entw\u00FCrfe x"), path));
  EXPECT_EQ("Entw%C3%BCrfe%20x", path);
  nsString name;
  EXPECT_EQ(NS_OK, MsgDecodeUnescapeURLPath(path, name));
  EXPECT_TRUE(name == u"Entw\u00FCrfe x");
  nsCString url;
  EXPECT_EQ(NS_OK, MsgEscapeURL(nsCString("a b/c"), esc_FilePath | esc_AlwaysCopy, url));
  EXPECT_EQ("a%20b/c", url);
}

// Collects what is written; can refuse or write in small pieces.
class CollectingStream final : public nsIOutputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOUTPUTSTREAM
  std::string data;
  // The default accepts any count in one go; 1 forces the writer to call again for each byte.
  uint32_t maxPiece = UINT32_MAX;
  int failAfter = -1;  // calls to Write before it fails

 private:
  ~CollectingStream() override = default;
};
NS_IMPL_ISUPPORTS(CollectingStream, nsIOutputStream)
NS_IMETHODIMP CollectingStream::Close() { return NS_OK; }
NS_IMETHODIMP CollectingStream::Flush() { return NS_OK; }
NS_IMETHODIMP CollectingStream::Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) {
  // Zero means every further call fails, and a negative value never reaches zero. With 1, the
  // first write succeeds and lowers it to 0, and the second fails.
  if (failAfter == 0) return NS_ERROR_FAILURE;
  if (failAfter > 0) failAfter--;
  *aWritten = aCount < maxPiece ? aCount : maxPiece;
  // Stores just the accepted part, so a caller that ignores aWritten loses text and fails the
  // comparison.
  data.append(aBuf, *aWritten);
  return NS_OK;
}
NS_IMETHODIMP CollectingStream::WriteFrom(nsIInputStream*, uint32_t, uint32_t*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP CollectingStream::WriteSegments(nsReadSegmentFun, void*, uint32_t, uint32_t*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP CollectingStream::IsNonBlocking(PRBool* aNonBlocking) {
  *aNonBlocking = PR_FALSE;
  return NS_OK;
}

TEST(MsgUtils, WriteFromEscaped) {
  // A line gets one more ">" if it starts with "From " after any number of ">" marks. Lines
  // already quoted gain a mark too, so that removing one later restores the original. Case and a
  // leading blank matter, and CRLF line ends are kept.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"From me\nbody\n", ">From me\nbody\n"},
      {">From me\n>>From you\n", ">>From me\n>>>From you\n"},
      {"a\nFrom \nFrom", "a\n>From \nFrom"},  // "From" alone is not a From line
      {"From x", ">From x"},                 // last line without line end
      {"from me\n From me\n", "from me\n From me\n"},
      {"From a\r\nFrom b\r\n", ">From a\r\n>From b\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Each text runs twice, once with whole writes and once with one byte per call, to show that
    // short writes are continued where they stopped.
    for (uint32_t piece : {UINT32_MAX, 1u}) {
      nsCOMPtr<CollectingStream> stream = new CollectingStream();
      stream->maxPiece = piece;
      EXPECT_EQ(NS_OK, MsgWriteFromEscaped(stream, c.in.data(), uint32_t(c.in.size())));
      EXPECT_EQ(c.out, stream->data) << c.in;
    }
  }
  nsCOMPtr<CollectingStream> failing = new CollectingStream();
  failing->failAfter = 1;
  // The first line goes out in the one write allowed, and the failure then comes at the second
  // line. The error is passed on, and the stream keeps "a\n" only.
  EXPECT_EQ(NS_ERROR_FAILURE, MsgWriteFromEscaped(failing, "a\nFrom b\n", 9));
  EXPECT_EQ("a\n", failing->data);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, MsgWriteFromEscaped(nullptr, "a", 1));
}

// A service that counts how often it was made.
int gPasswordServicesMade = 0;
class CountedService final : public nsISupports {
 public:
  NS_DECL_ISUPPORTS
  CountedService() { ++gPasswordServicesMade; }

 private:
  ~CountedService() = default;
};
NS_IMPL_ISUPPORTS(CountedService, nsISupports)

class CountedFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateInstance(nsISupports*, REFNSIID aIID, void** aResult) override {
    // QueryInterface adds the caller's reference; the local one goes away on return.
    nsCOMPtr<nsISupports> s = new CountedService();
    return s->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~CountedFactory() override = default;
};
NS_IMPL_ISUPPORTS(CountedFactory, nsIFactory)

TEST(MsgUtils, CreateServicesForPasswordManagerOncePerRun) {
  static const nsCID kCID = {0x5a0e3b21, 0x7d44, 0x4f0c, {0xb3, 0x19, 0x2e, 0x8a, 0x61, 0x0d, 0x95, 0x4c}};
  const char* contract = "@zoduvid.ezu/tw-test/password-helper;1";
  nsCOMPtr<nsIComponentRegistrar> reg;
  ASSERT_EQ(NS_OK, NS_GetComponentRegistrar(getter_AddRefs(reg)));
  nsCOMPtr<nsIFactory> factory = new CountedFactory();
  ASSERT_EQ(NS_OK, reg->RegisterFactory(kCID, "password helper", contract, factory));
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  ASSERT_TRUE(catMan);
  // The entry's value is the contract ID to create. The first flag keeps the entry from being
  // saved beyond this run, and the second allows replacing one of the same name.
  ASSERT_EQ(NS_OK, catMan->AddCategoryEntry("passwordmanager", "tw-test", contract, PR_FALSE, PR_TRUE, nullptr));

  // Factory and category entry must both be in place by now, as the count depends on this first
  // call finding them.
  EXPECT_EQ(NS_OK, CreateServicesForPasswordManager());
  EXPECT_EQ(1, gPasswordServicesMade);
  // The second call reports success as well but must not make another service, so the count stays
  // at 1.
  EXPECT_EQ(NS_OK, CreateServicesForPasswordManager());
  EXPECT_EQ(1, gPasswordServicesMade);
}

}  // namespace
