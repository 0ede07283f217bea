// The junk classifier's token listener behind the real MIME stream
// converter in "filter" mode: the headers and attachments reach it as the
// header sink the mail URL holds, the body as the converted text.
#include <gtest/gtest.h>

#include <string>

#include "SearchTestUtils.h"
#include "nsBayesianTokenizer.h"
#include "nsComponentManagerUtils.h"
#include "nsIChannel.h"
#include "nsIMimeStreamConverter.h"
#include "nsIStreamConverter.h"
#include "nsMsgMailNewsUrl.h"
#include "nsNetUtil.h"
#include "nsThreadUtils.h"
#include "test_junk_corpus.h"

namespace {

const char kMessage[] =
    "From: Seller <seller@example.com>\n"
    "Subject: Cheap watches today\n"
    "X-Mailer: BulkSender 9\n"
    "X-Odd-Header: rarely shown\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=ZZ\n"
    "\n"
    "--ZZ\n"
    "Content-Type: text/plain; charset=us-ascii\n"
    "\n"
    "buy genuine replicas\n"
    "--ZZ\n"
    "Content-Type: application/zip; name=\"Offer.ZIP\"\n"
    "Content-Disposition: attachment; filename=\"Offer.ZIP\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "UEsDBA==\n"
    "--ZZ--\n";

// Streams the message as the classifier asks for it and returns whether
// the analyzer ran; aCheck looks at the tokens.
bool Classify(const std::string& aSpec, const std::function<void(Tokenizer&)>& aCheck) {
  SetUpSearchComponents();
  bool analyzed = false;
  nsCOMPtr<nsIMsgMailNewsUrl> url = new nsMsgMailNewsUrl();
  EXPECT_EQ(NS_OK, url->SetSpec(nsDependentCString(aSpec.c_str())));
  nsCOMPtr<nsIInputStream> stream;
  EXPECT_EQ(NS_OK, NS_NewCStringInputStream(getter_AddRefs(stream), nsCString(kMessage)));
  nsCOMPtr<nsIInputStreamChannel> isc = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID);
  EXPECT_TRUE(isc);
  if (!isc) return false;
  isc->SetURI(url);
  isc->SetContentStream(stream);
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(isc);
  nsCOMPtr<nsIStreamListener> listener =
      new TokenStreamListener(std::make_shared<junktest::FnAnalyzer>([&](Tokenizer& t) {
        analyzed = true;
        aCheck(t);
      }));
  nsCOMPtr<nsIStreamConverter> conv = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID);
  EXPECT_TRUE(conv);
  if (!conv) return false;
  EXPECT_EQ(NS_OK, conv->AsyncConvertData("message/rfc822", "*/*", listener, channel));
  nsCOMPtr<nsIStreamListener> convListener = do_QueryInterface(conv);
  EXPECT_EQ(NS_OK, channel->AsyncOpen(convListener, nullptr));
  for (int i = 0; i < 100000 && !analyzed; ++i) NS_ProcessNextEvent(nullptr, PR_TRUE);
  // The URL lets go of the listener once the message is read.
  nsCOMPtr<nsISupports> held;
  url->GetHeldObject(getter_AddRefs(held));
  EXPECT_EQ(nullptr, held.get());
  return analyzed;
}

TEST(JunkStream, HeaderTokensThroughTheConverter) {
  EXPECT_TRUE(Classify("mailbox:///tmp/Inbox?number=3&header=filter", [](Tokenizer& t) {
    // Every header in filter mode, also those the display would not show.
    EXPECT_TRUE(t.get("subject:cheap"));
    EXPECT_TRUE(t.get("subject:watches"));
    EXPECT_TRUE(t.get("x-mailer:bulksender 9"));
    EXPECT_TRUE(t.get("x-odd-header:rarely shown"));
    EXPECT_TRUE(t.get("from:seller <seller@example.com>"));
    EXPECT_TRUE(t.get("content-type/type:multipart/mixed"));
    // The attachment, from the attachment list.
    EXPECT_TRUE(t.get("attachment/filename:offer.zip"));
    EXPECT_TRUE(t.get("attachment/content-type:application/zip"));
    // And the body text.
    EXPECT_TRUE(t.get("genuine"));
    EXPECT_TRUE(t.get("replicas"));
  }));
}

}  // namespace
