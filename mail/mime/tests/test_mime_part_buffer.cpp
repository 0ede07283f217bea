// The part buffer: memory up to its size, then a private temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "mimepbuf.h"
#include "nsCOMPtr.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsIFile.h"

namespace {

int Collect(const char* buf, int32_t size, void* closure) {
  static_cast<std::string*>(closure)->append(buf, size);
  return 0;
}

std::string ReadBack(MimePartBufferData* b) {
  std::string out;
  EXPECT_EQ(0, MimePartBufferRead(b, Collect, &out));
  return out;
}

TEST(MimePartBuffer, MemoryThenFile) {
  struct {
    std::vector<int32_t> writes;
    bool inFile;
  } cases[] = {
      {{51199}, false},
      {{51200}, true},
      {{30000, 30000}, true},
      {{10, 20, 30}, false},
      // Small writes once in the file, and writes of the buffer's size
      // and more beside them.
      {std::vector<int32_t>(3000, 97), true},
      {{51199, 1, 51200, 7, 120000, 3}, true},
  };
  for (const auto& c : cases) {
    MimePartBufferData* b = MimePartBufferCreate();
    std::string all;
    char fill = 'a';
    for (int32_t n : c.writes) {
      std::string chunk(n, fill++);
      all += chunk;
      ASSERT_EQ(0, MimePartBufferWrite(b, chunk.data(), n));
    }
    EXPECT_EQ(c.inFile, MimePartBufferInFile(b)) << c.writes[0];
    MimePartBufferClose(b);  // as a part's end does
    EXPECT_EQ(all, ReadBack(b));
    EXPECT_EQ(all, ReadBack(b));  // reading again starts over
    MimePartBufferDestroy(b);
  }
}

TEST(MimePartBuffer, TemporaryFileIsPrivateAndRemoved) {
  MimePartBufferData* b = MimePartBufferCreate();
  std::string big(100000, 'x');
  ASSERT_EQ(0, MimePartBufferWrite(b, big.data(), static_cast<int32_t>(big.size())));
  ASSERT_TRUE(MimePartBufferInFile(b));
  nsCString path;
  ASSERT_EQ(NS_OK, MimePartBufferFile(b)->GetNativePath(path));
  std::string found = path.get();
  EXPECT_EQ(0u, found.rfind("nsma") == std::string::npos ? 1u : 0u) << found;
  struct stat st;
  ASSERT_EQ(0, stat(found.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_EQ(big, ReadBack(b));
  MimePartBufferDestroy(b);
  EXPECT_NE(0, stat(found.c_str(), &st));  // removed with the buffer
  EXPECT_EQ(-1, MimePartBufferWrite(nullptr, "x", 1));
}

}  // namespace
