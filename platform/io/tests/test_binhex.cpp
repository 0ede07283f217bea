// The BinHex decoder against files made by macutils' binhex: the data fork
// comes back byte for byte (runs, NULs, 0x90 itself, with and without the
// run-length encoding, fed whole or a byte at a time), and damaged files
// end with an error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "nsBinHexDecoder.h"
#include "nsCOMPtr.h"
#include "nsIStreamConverter.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsScratchDir.h"

using namespace std::string_literals;

namespace {

// What macutils' binhex makes of aData as a plain data file.
std::string Encode(const std::string& aData, bool aRuns, const std::string& aDir) {
  std::string in = aDir + "/data.bin";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before binhex reads it. Each call overwrites the same data.bin.
  std::ofstream(in, std::ios::binary) << aData;
  std::string command = std::string("/usr/bin/binhex -d ") + (aRuns ? "" : "-R ") + "'" + in + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // An empty result means failure here, since even an empty data fork encodes to a header between
  // colons.
  if (!pipe) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

// Feeds aText in pieces of aPiece characters, 0 meaning all at once; 130 characters in pieces of
// 61 go in as 61, 61 and 8. An error from Feed ends it early, otherwise Finish gives the verdict,
// so callers can't tell which of the two failed.
nsresult Decode(const std::string& aText, std::string& aOut, size_t aPiece = 0) {
  nsRefPtr<nsBinHexDecoder> decoder = new nsBinHexDecoder();
  aOut.clear();
  // Empty text makes piece 0, which is harmless because the loop then never runs.
  size_t piece = aPiece ? aPiece : aText.size();
  for (size_t at = 0; at < aText.size(); at += piece) {
    nsresult rv = decoder->Feed(aText.data() + at, uint32_t(std::min(piece, aText.size() - at)), aOut);
    if (NS_FAILED(rv)) return rv;
  }
  return decoder->Finish();
}

class BinHex : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the encoder there is nothing to decode: a developer's machine skips the tests, while
    // CI=true turns the gap into a failure. Either way the test body does not run.
    if (access("/usr/bin/binhex", X_OK) != 0) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "macutils is missing";
      GTEST_SKIP() << "needs macutils";
    }
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload doesn't throw, so a failed cleanup does not fail the test.
    std::filesystem::remove_all(mDir, ec);
  }
  // The directory is made while the fixture is constructed, before SetUp, so TearDown has one to
  // remove even after a skip.
  struct {
    std::string path = tw::MakeScratchDir("binhex");
    const std::string& Path() const { return path; }
  } dir;
  const std::string& mDir = dir.path;
};

// Stands at the end of the chain and records what a converter delivers: the calls, the joined
// bytes and the final status.
class Collector final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override {
    started = true;
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    // Offsets must count converted bytes, without gap or overlap. EXPECT rather than ASSERT,
    // because ASSERT returns without a value and this method returns nsresult.
    EXPECT_EQ(body.size(), aOffset);
    nsCString piece;
    nsresult rv = NS_ReadInputStreamToString(aStream, piece, aCount);
    body.append(piece.data(), piece.size());
    return rv;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    stopped = true;
    status = aStatus;
    return NS_OK;
  }
  bool started = false, stopped = false;
  nsresult status = NS_OK;
  std::string body;

 private:
  // Private, so that only Release can destroy the object; it must live on the heap.
  ~Collector() = default;
};
NS_IMPL_ISUPPORTS(Collector, nsIStreamListener, nsIRequestObserver)

}  // namespace

TEST_F(BinHex, TheDataForkComesBackWhole) {
  std::string random;
  // A fixed seed repeats the same bytes on each run with the same C library, so a failure can be
  // reproduced.
  srand(7);
  for (int i = 0; i < 5000; i++) random.push_back(char(rand() & 0xff));
  // The s suffix keeps the NULs; a plain literal would end after "hello". The 300 letters exceed
  // the 255 a one-byte run count can hold, so they need more than one run.
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"one byte", "x"},
      {"runs, NULs and 0x90", "hello\0\0\0\0\0\0\0binhex \x90\x90\x90\x90 \x90 world "s + std::string(300, 'a') + "\n"},
      {"random bytes", random},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    for (bool runs : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (runs ? " with runs" : " without runs"));
      std::string text = Encode(c.data, runs, dir.Path());
      // Stops here if the encoder produced nothing usable, before the decoder gets blamed for it.
      ASSERT_NE(std::string::npos, text.find("\n:")) << text;
      // Whole, then one character at a time, then 61: decoder state has to survive a cut at any
      // point.
      for (size_t piece : {size_t(0), size_t(1), size_t(61)}) {
        std::string out;
        EXPECT_EQ(NS_OK, Decode(text, out, piece)) << piece;
        EXPECT_EQ(c.data, out) << piece;
      }
    }
  }
  // Text before the file, a colon inside a line of it included, is no part of it.
  std::string out;
  // The colon after "Note" is in mid-line and must not be taken for the opening one.
  EXPECT_EQ(NS_OK, Decode("Note: the file follows\r\n" + Encode("abc", true, dir.Path()), out));
  EXPECT_EQ("abc", out);
}

TEST_F(BinHex, DamagedFilesEndInAnError) {
  const std::string good = Encode("The data fork of a small file.\n"s + std::string(200, '\x90'), true, dir.Path());
  // start is the first character after the opening colon and end the index of the closing one: in
  // "x\n:ABC:" they are 3 and 6.
  size_t start = good.find("\n:") + 2, end = good.rfind(':');
  ASSERT_LT(start + 20, end);
  std::string flipped = good;
  // The replacement always differs from the original and stays within the alphabet, so looking at
  // single characters cannot reveal the damage.
  flipped[start + 20] = flipped[start + 20] == 'A' ? 'B' : 'A';
  std::string foreign = good;
  foreign[start + 10] = '~';  // not of the alphabet
  // In the last case each ! stands for six zero bits, so four of them give three zero bytes, the
  // first being the name length.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"a changed character", flipped},
      {"a character outside the alphabet", foreign},
      {"cut before its end", good.substr(0, start + (end - start) / 2)},
      {"no closing colon", good.substr(0, end)},
      {"no file at all", "just some text\n"},
      {"a name of length 0", "\n:!!!!:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // out is not compared, as bytes decoded before the error was noticed may already be in it.
    EXPECT_EQ(NS_ERROR_FILE_CORRUPTED, Decode(c.text, out));
  }
}

TEST_F(BinHex, TheConverterServiceFindsItAndItStreams) {
  nsCOMPtr<nsIStreamConverterService> service = do_GetService(NS_STREAMCONVERTERSERVICE_CONTRACTID);
  ASSERT_TRUE(service);
  struct Case {
    std::string text;
    std::string body;
    nsresult status;
  } cases[] = {
      {Encode("forked\n", true, dir.Path()), "forked\n", NS_OK},
      {"(no BinHex here)\n", "", NS_ERROR_FILE_CORRUPTED},
  };
  for (const Case& c : cases) {
    nsRefPtr<Collector> collector = new Collector();
    nsCOMPtr<nsIStreamListener> converter;
    // The collector goes in as the receiver and converter comes back as the listener to feed, so
    // data passes through converter to collector.
    ASSERT_EQ(NS_OK, service->AsyncConvertData("application/mac-binhex40", "*/*", collector, nullptr,
                                               getter_AddRefs(converter)));
    ASSERT_TRUE(converter);
    nsCOMPtr<nsIInputStream> in;
    NS_NewCStringInputStream(getter_AddRefs(in), nsCString(c.text.data(), c.text.size()));
    // The test plays the request itself, in the order a real one would call.
    converter->OnStartRequest(nullptr, nullptr);
    converter->OnDataAvailable(nullptr, nullptr, in, 0, uint32_t(c.text.size()));
    // NS_OK goes in even for the bad text; the collector must still see NS_ERROR_FILE_CORRUPTED,
    // so the converter has to put its own failure in place of the status it was given.
    converter->OnStopRequest(nullptr, nullptr, NS_OK);
    EXPECT_TRUE(collector->started && collector->stopped);
    EXPECT_EQ(c.body, collector->body);
    EXPECT_EQ(c.status, collector->status);
  }
}
