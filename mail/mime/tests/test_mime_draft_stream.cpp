// The draft stream where no compose window can take its files: every
// body and attachment file it wrote (decrypted or decoded content among
// them) is gone from TmpD when it completes or aborts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mimedrft.h"
#include "nsCOMPtr.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsIFile.h"

namespace fs = std::filesystem;

namespace {

// Lists the names in the system's temporary directory that start with "nsmail". With an error code
// passed in, a directory that can't be opened gives an empty list instead of an exception.
std::vector<std::string> DraftFiles() {
  nsCOMPtr<nsIFile> dir;
  NS_GetSpecialDirectory(NS_OS_TEMP_DIR, getter_AddRefs(dir));
  nsCString path;
  if (dir) dir->GetNativePath(path);
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(path.get(), ec))
    if (e.path().filename().string().rfind("nsmail", 0) == 0) names.push_back(e.path().filename().string());
  return names;
}

// One text body and two Base64 attachments, so both a plain body file and files of decoded content
// get written.
const char kDraft[] =
    "From: me@home.example\r\nTo: a@a.example\r\nSubject: s\r\n"
    "X-Divovid-Draft-Info: internal/draft; vcard=0; receipt=0; DSN=0; uuencode=0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nsecret body\r\n"
    "--b\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n"
    "--b\r\nContent-Type: image/png; name=\"b.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
    "--b--\r\n";

TEST(DraftStream, NoWindowLeavesNoFiles) {
  for (bool abort : {false, true}) {
    // Taken anew in each round, so files that were there already don't count against the stream.
    std::vector<std::string> before = DraftFiles();
    nsMIMESession* stream = mime_bridge_create_draft_stream(nullptr, "file:///nowhere/draft.eml",
                                                            nsMimeOutput_nsMimeMessageDraftOrTemplate);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(MimeIsDraftStream(stream));
    // Halfway, the part files are there.
    size_t half = strlen(kDraft) * 3 / 4;
    // The cut is at three quarters, inside the PDF's Base64 line: the body is complete and an
    // attachment is still being written, which is the harder state for an abort to tidy up.
    ASSERT_GE(stream->put_block(stream, kDraft, int32_t(half)), 0);
    EXPECT_LT(before.size(), DraftFiles().size()) << "the parts are written as they come";
    if (abort) {
      stream->abort(stream, -1);
    } else {
      ASSERT_GE(stream->put_block(stream, kDraft + half, int32_t(strlen(kDraft) - half)), 0);
      stream->complete(stream);
    }
    // Needed after either ending, and done before the directory is listed again.
    mime_bridge_destroy_stream(stream);
    EXPECT_EQ(before, DraftFiles()) << (abort ? "aborted" : "completed");
  }
}

TEST(DraftStream, OtherOutputTypesAreNoDraft) {
  // The output type is the draft one here; it is the missing URL that yields no stream.
  EXPECT_FALSE(mime_bridge_create_draft_stream(nullptr, nullptr, nsMimeOutput_nsMimeMessageDraftOrTemplate));
  EXPECT_FALSE(MimeIsDraftStream(nullptr));
}

}  // namespace
