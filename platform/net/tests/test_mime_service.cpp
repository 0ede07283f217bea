#include <gtest/gtest.h>

#include "nsComponentManagerUtils.h"
#include "nsIMIMEService.h"

TEST(MIMEService, TypesAndExtensions) {
  nsCOMPtr<nsIMIMEService> mime = do_GetService(NS_MIMESERVICE_CONTRACTID);
  ASSERT_TRUE(mime);
  struct Case { const char* ext; const char* type; };
  const Case cases[] = {{"txt", "text/plain"}, {"HTML", "text/html"}, {".jpg", "image/jpeg"},
                        {"vcf", "text/x-vcard"}, {"eml", "message/rfc822"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    nsCString type;
    ASSERT_EQ(NS_OK, mime->GetTypeFromExtension(nsCString(c.ext), type));
    EXPECT_EQ(c.type, type);
  }
  nsCString type;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, mime->GetTypeFromExtension(nsCString("no-such-ext-x"), type));
  nsCString ext;
  EXPECT_EQ(NS_OK, mime->GetPrimaryExtension(nsCString("image/jpeg"), nsCString(), ext));
  EXPECT_EQ("jpg", ext);
  EXPECT_EQ(NS_OK, mime->GetPrimaryExtension(nsCString("IMAGE/JPEG"), nsCString("jpeg"), ext));
  EXPECT_EQ("jpeg", ext);
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, mime->GetPrimaryExtension(nsCString("x-unknown/y"), nsCString(), ext));
}
