// GMime reads an assembled message: the tree and its types, each part
// decoded back to its source, and the attachment file names.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include "../ComposeTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsILocalFile.h"
#include "nsMsgAssembly.h"
#include "nsMsgAttachmentHandler.h"
#include "nsMsgCompFields.h"
#include "nsMsgSendPart.h"

using namespace composetest;

namespace {

// An output sink for the part tree that joins each chunk it is handed into one string. The length
// is used rather than a terminator, so NUL bytes survive, and since it reports NS_OK each time, a
// failing Write() cannot come from here.
class Bytes final : public nsMsgPartOutput {
 public:
  nsresult WriteMessageBytes(const char* aData, uint32_t aLength) override {
    bytes.append(aData, aLength);
    return NS_OK;
  }
  std::string bytes;
};

// Writing the content wrapper to a stream undoes the transfer encoding, so the result is the
// source data and not its base64 form. The byte array belongs to the stream, hence the copy before
// the unref.
std::string Decoded(GMimePart* aPart) {
  GMimeDataWrapper* content = g_mime_part_get_content(aPart);
  GMimeStream* out = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, out);
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
  std::string text(reinterpret_cast<const char*>(array->data), array->len);
  g_object_unref(out);
  return text;
}

class AssemblyGMime : public ComposeTest {};

TEST_F(AssemblyGMime, MixedTreeDecodesToSources) {
  static bool once = (g_mime_init(), true);
  (void)once;
  // The smart pointer takes its own reference before the temporary nsCOMPtr lets go at the end of
  // the statement.
  nsRefPtr<nsMsgComposeFields> fields = static_cast<nsMsgComposeFields*>(
      nsCOMPtr<nsIMsgComposeFields>(do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID)).get());
  ASSERT_TRUE(fields);
  fields->SetHeaderByIndex(MSG_FROM_HEADER_ID, "Jo <jo@example.org>");
  fields->SetHeaderByIndex(MSG_TO_HEADER_ID, "a@x.test");
  fields->SetHeaderByIndex(MSG_SUBJECT_HEADER_ID, "Files");
  fields->SetHeaderByIndex(MSG_MESSAGE_ID_HEADER_ID, "<1.2@example.org>");
  fields->SetBodyIsAsciiOnly(PR_TRUE);

  std::string pdf = "%PDF-1.4\n";
  // 13 is odd, so 256 steps run through all 256 byte values: i = 0 gives NUL and i = 1 gives a CR
  // with no LF after it. Treating the data as text would change it.
  for (int i = 0; i < 3000; i++) pdf.push_back(char(i * 13));
  std::string path = mTmp + "/a.pdf";
  // The unnamed stream closes at the end of the statement, so the file is complete before the tree
  // reads it.
  std::ofstream(path, std::ios::binary) << pdf;
  nsMsgAttachmentHandler h;
  nsCOMPtr<nsILocalFile> f;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(f)));
  h.mFile = do_QueryInterface(f);
  h.mDeleteFile = true;
  h.mType = "application/pdf";
  h.mRealName = "Überblick – März.pdf";

  nsMsgAssemblyInput input;
  input.fields = fields;
  input.bodyText = "Two files.\r\n";
  // The input holds a bare pointer, so the handler has to outlive it; h is declared first for
  // that.
  input.handlers.push_back(&h);
  Bytes out;
  std::unique_ptr<nsMsgOutgoingPart> root;
  ASSERT_EQ(NS_OK, BuildMessageTree(input, &out, root));
  ASSERT_EQ(NS_OK, root->Write());

  GMimeStream* s = g_mime_stream_mem_new_with_buffer(out.bytes.data(), out.bytes.size());
  GMimeParser* p = g_mime_parser_new_with_stream(s);
  GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
  ASSERT_TRUE(m);
  // The tree belongs to the message: top, its parts and the file name are borrowed and end with
  // the unref of m.
  GMimeObject* top = g_mime_message_get_mime_part(m);
  ASSERT_TRUE(GMIME_IS_MULTIPART(top));
  GMimeContentType* type = g_mime_object_get_content_type(top);
  char* mimeType = g_mime_content_type_get_mime_type(type);
  EXPECT_STREQ("multipart/mixed", mimeType);
  g_free(mimeType);
  GMimeMultipart* mixed = GMIME_MULTIPART(top);
  ASSERT_EQ(2, g_mime_multipart_get_count(mixed));
  GMimeObject* body = g_mime_multipart_get_part(mixed, 0);
  GMimeObject* att = g_mime_multipart_get_part(mixed, 1);
  ASSERT_TRUE(GMIME_IS_PART(body));
  ASSERT_TRUE(GMIME_IS_PART(att));
  EXPECT_EQ("Two files.\r\n", Decoded(GMIME_PART(body)));
  EXPECT_EQ(pdf, Decoded(GMIME_PART(att)));
  const char* name = g_mime_part_get_filename(GMIME_PART(att));
  EXPECT_STREQ("Überblick – März.pdf", name);
  g_object_unref(m);
  g_object_unref(p);
  g_object_unref(s);
}

}  // namespace
