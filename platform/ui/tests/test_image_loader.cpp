/*
 * Runs the image loader service through a table of MIME types and compares its verdict on each.
 * The matches are whole and ignore letter case, so "IMAGE/PNG" passes while "image/pngx" and
 * "image/png; x=1" do not.
 */
#include <gtest/gtest.h>

#include "imgILoader.h"
#include "nsCOMPtr.h"
#include "nsServiceManagerUtils.h"

namespace {

TEST(ImageLoader, SupportsExactlyTheInlineFormats) {
  nsCOMPtr<imgILoader> loader = do_GetService(NS_IMGLOADER_CONTRACTID);
  ASSERT_TRUE(loader);
  struct {
    const char* type;
    bool supported;
  } cases[] = {
      {"image/png", true},      {"IMAGE/PNG", true},       {"image/x-png", true},
      {"image/gif", true},      {"image/jpeg", true},      {"image/pjpeg", true},
      {"image/jpg", true},      {"image/bmp", true},       {"image/x-ms-bmp", true},
      {"image/x-icon", true},   {"image/vnd.microsoft.icon", true},
      {"image/svg+xml", false}, {"image/tiff", false},     {"image/webp", false},
      {"image/png; x=1", false}, {"image/pngx", false},    {"text/html", false},
      {"", false},              {"image/", false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so a call that returns NS_OK without writing
    // its result fails too.
    PRBool answer = !c.supported;
    EXPECT_EQ(NS_OK, loader->SupportImageWithMimeType(c.type, &answer));
    EXPECT_EQ(c.supported, static_cast<bool>(answer)) << c.type;
  }
  PRBool answer = true;
  // A null type is an ordinary "no"; only a null result pointer is an error.
  EXPECT_EQ(NS_OK, loader->SupportImageWithMimeType(nullptr, &answer));
  EXPECT_FALSE(answer);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, loader->SupportImageWithMimeType("image/png", nullptr));
}

}  // namespace
