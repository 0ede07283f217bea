// An inline image of a displayed message goes into the memory cache its
// mail URL holds, under the URL its element loads, so that the page shows
// it without reading the message again.
#include "test_mime_sink_support.h"

#include "nsICacheService.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"

namespace {

// A two-part message is displayed through a mail URL, and the memory cache is then searched under
// the image address found in the resulting page. ImageSource takes that address from the page, and
// ReadEntry fetches the bytes and content type stored under it. Session opens a cache session by
// client name; each test uses a name of its own, so entries left by one do not affect another.
const char kImageMessage[] =
    "From: a@example.org\r\n"
    "Subject: picture\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"m\"\r\n"
    "\r\n"
    "--m\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "see the picture\r\n"
    "--m\r\n"
    "Content-Type: image/gif; name=\"dot.gif\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "R0lGODlhAQABAAAAACw=\r\n"
    "--m--\r\n";
// What the base64 above decodes to.
const std::string kImageBytes("GIF89a\x01\x00\x01\x00\x00\x00\x00,", 14);

// Returns null when there is no cache service or no session can be made. The client name decides
// which entries are seen, so a second session with the same name finds what the first one stored.
nsCOMPtr<nsICacheSession> Session(const char* aClient) {
  nsCOMPtr<nsICacheService> cache = do_GetService(NS_CACHESERVICE_CONTRACTID);
  nsCOMPtr<nsICacheSession> session;
  if (cache) cache->CreateSession(aClient, nsICache::STORE_IN_MEMORY, nsICache::STREAM_BASED, getter_AddRefs(session));
  return session;
}

// The SRC of the page's attached image, as the image loader will ask for it.
std::string ImageSource(const std::string& aPage) {
  size_t img = aPage.find("CLASS=\"divo-attached-image\"");
  if (img == std::string::npos) return "";
  // The search starts at the class, so it depends on CLASS coming before SRC in the element.
  size_t src = aPage.find("SRC=\"", img);
  if (src == std::string::npos) return "";
  src += 5;
  std::string value = aPage.substr(src, aPage.find('"', src) - src);
  // Resuming one past the restored & decodes each entity once: "&amp;amp;" becomes "&amp;" and not
  // "&".
  for (size_t at = value.find("&amp;"); at != std::string::npos; at = value.find("&amp;", at + 1))
    value.replace(at, 5, "&");
  return value;
}

struct Cached {
  // Holds the result of the first step that failed, or of opening the stream; data and contentType
  // mean something only after success.
  nsresult status = NS_ERROR_FAILURE;
  std::string data;
  std::string contentType;
};

Cached ReadEntry(nsICacheSession* aSession, const std::string& aKey) {
  Cached result;
  nsCOMPtr<nsICacheEntryDescriptor> entry;
  result.status = aSession->OpenCacheEntry(nsCString(aKey.c_str()), nsICache::ACCESS_READ, PR_TRUE,
                                           getter_AddRefs(entry));
  if (NS_FAILED(result.status)) return result;
  nsCString type;
  if (NS_SUCCEEDED(entry->GetMetaDataElement("contentType", type))) result.contentType = type.get();
  nsCOMPtr<nsIInputStream> in;
  result.status = entry->OpenInputStream(0, getter_AddRefs(in));
  if (NS_FAILED(result.status)) return result;
  char buf[256];
  uint32_t n = 0;
  while (NS_SUCCEEDED(in->Read(buf, sizeof buf, &n)) && n) result.data.append(buf, n);
  entry->Close();
  return result;
}

TEST(MimeImageCache, TheImageIsCachedUnderTheUrlItsElementLoads) {
  MailDisplaySetup setup;
  setup.cacheSession = Session("mime-image-display");
  ASSERT_TRUE(setup.cacheSession);
  MailDisplay d = DisplayThroughMailUrl(kImageMessage, setup);
  EXPECT_EQ(NS_OK, d.status);
  const std::string key = ImageSource(d.page);
  ASSERT_FALSE(key.empty()) << d.page;
  EXPECT_EQ(0u, key.rfind("mailbox:///tmp/Inbox?number=7&part=1.2", 0)) << key;
  // Opens a new session under the same name, so the entry is found through the cache and not
  // through the session the display used.
  Cached cached = ReadEntry(Session("mime-image-display"), key);
  ASSERT_EQ(NS_OK, cached.status) << "a valid entry under " << key;
  EXPECT_EQ(kImageBytes, cached.data);
  EXPECT_EQ("image/gif", cached.contentType);
}

// An entry already there and valid is what the page loads: a second
// display leaves it as it is.
TEST(MimeImageCache, AValidEntryIsNotWrittenAgain) {
  MailDisplaySetup setup;
  setup.cacheSession = Session("mime-image-again");
  MailDisplay first = DisplayThroughMailUrl(kImageMessage, setup);
  const std::string key = ImageSource(first.page);
  ASSERT_FALSE(key.empty()) << first.page;
  {
    nsCOMPtr<nsICacheEntryDescriptor> entry;
    // Asking for read and write shows whether the entry is valid: a valid one grants both, a new
    // one only writing.
    ASSERT_EQ(NS_OK, setup.cacheSession->OpenCacheEntry(nsCString(key.c_str()), nsICache::ACCESS_READ_WRITE, PR_TRUE,
                                                        getter_AddRefs(entry)));
    nsCacheAccessMode granted = nsICache::ACCESS_NONE;
    entry->GetAccessGranted(&granted);
    ASSERT_EQ(nsICache::ACCESS_READ_WRITE, granted) << "the first display left a valid entry";
    nsCOMPtr<nsIOutputStream> out;
    ASSERT_EQ(NS_OK, entry->OpenOutputStream(0, getter_AddRefs(out)));
    uint32_t n = 0;
    // Four marker bytes replace the 14 of the image, so a second display that wrote the entry
    // again would be noticed.
    ASSERT_EQ(NS_OK, out->Write("kept", 4, &n));
    out->Close();
    // The entry is given up before the second display, which needs to open it too.
    entry->Close();
  }
  MailDisplay second = DisplayThroughMailUrl(kImageMessage, setup);
  // Both displays must load the same address; otherwise the marker would survive merely because
  // the second one used another entry.
  EXPECT_EQ(key, ImageSource(second.page));
  EXPECT_EQ("kept", ReadEntry(setup.cacheSession, key).data);
}

TEST(MimeImageCache, WithoutACacheTheImageIsStillShown) {
  // The default setup carries no cache session, yet the page must still contain the image element.
  MailDisplay d = DisplayThroughMailUrl(kImageMessage);
  EXPECT_EQ(NS_OK, d.status);
  const std::string key = ImageSource(d.page);
  ASSERT_FALSE(key.empty()) << d.page;
  Cached cached = ReadEntry(Session("mime-image-display-none"), key);
  EXPECT_TRUE(NS_FAILED(cached.status)) << "nothing was cached";
}

}  // namespace
