/*
 * Checks the stream listener that saves a message to disk: line ends, dropped status and envelope
 * lines, escaping of "From " in the body, replacement of an old file and failure to open. Save
 * plays the channel, calling start, then data in pieces of a chosen size, then stop, and returns
 * the first failing data result or that of the stop. The tests that write share one path in the
 * temporary directory and do not remove it, so they rely on the listener to replace what an
 * earlier run left there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "MailUrlTestUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIFile.h"
#include "nsMsgSaveAsListener.h"
#include "nsNetUtil.h"

namespace {

// Only builds the path; creating the file is left to the listener.
nsCOMPtr<nsIFile> OutputFile() {
  nsCOMPtr<nsIFile> file;
  NS_GetSpecialDirectory(NS_OS_TEMP_DIR, getter_AddRefs(file));
  file->AppendNative(nsCString("saved.eml"));
  return file;
}

// A file that cannot be opened reads as an empty string. Binary mode keeps CR and NUL bytes for
// the comparison.
std::string ReadFile(nsIFile* aFile) {
  nsCString path;
  aFile->GetNativePath(path);
  std::ifstream in(path.get(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Feeds aSource in pieces of aChunk bytes; the stop's result.
nsresult Save(nsIStreamListener* aListener, const std::string& aSource, size_t aChunk) {
  EXPECT_EQ(NS_OK, aListener->OnStartRequest(nullptr, nullptr));
  // An empty source gives no data call at all, just start and stop.
  for (size_t pos = 0; pos < aSource.size(); pos += aChunk) {
    std::string piece = aSource.substr(pos, aChunk);
    nsCOMPtr<nsIInputStream> stream;
    // The explicit length carries NUL bytes through, which a plain C string would cut off.
    NS_NewCStringInputStream(getter_AddRefs(stream), nsCString(piece.data(), piece.size()));
    nsresult rv = aListener->OnDataAvailable(nullptr, nullptr, stream, uint32_t(pos), uint32_t(piece.size()));
    // Leaves without sending the stop, so the caller sees the error of the data call itself.
    if (NS_FAILED(rv)) return rv;
  }
  return aListener->OnStopRequest(nullptr, nullptr, NS_OK);
}

// The texts are std::string and not char pointers because one case contains a NUL byte.
struct SaveCase {
  const char* name;
  std::string source;
  std::string saved;
};

TEST(MsgSaveAsListener, WritesTheMessageLineByLine) {
  std::string longLine(100000, 'z');
  // Status lines are matched without regard to case and only among the headers; the same text
  // after the blank line is body and stays. A lone CR ends a line, so "a\r\rb" has an empty line
  // in the middle. The 100000-byte line spans about 25 pieces of 4096, so a line has to be put
  // together across many data calls.
  const SaveCase cases[] = {
      {"status lines dropped", "X-Divovid-Status: 0001\r\nx-divovid-status2: 00010000\r\nSubject: a\r\n\r\nbody\r\n",
       "Subject: a\n\nbody\n"},
      {"envelope line dropped", "From - Mon Jan  1 00:00:00 2024\nSubject: a\n\nbody\n", "Subject: a\n\nbody\n"},
      {"body keeps look-alike lines", "Subject: a\n\nFrom - me\nX-Divovid-Status: 1\n",
       "Subject: a\n\nFrom - me\nX-Divovid-Status: 1\n"},
      {"last line without end", "Subject: a\n\nlast", "Subject: a\n\nlast\n"},
      {"lone CRs", "Subject: a\r\rb\rc", "Subject: a\n\nb\nc\n"},
      {"NUL bytes", std::string("Subject: a\n\nx\0y\n", 16), std::string("Subject: a\n\nx\0y\n", 16)},
      {"long line", "Subject: a\n\n" + longLine + "\r\nend\r\n", "Subject: a\n\n" + longLine + "\nend\n"},
      {"long last line", "Subject: a\n\n" + longLine, "Subject: a\n\n" + longLine + "\n"},
  };
  for (size_t chunk : {size_t(1), size_t(7), size_t(4096), size_t(1 << 20)}) {
    for (const auto& c : cases) {
      if (chunk == 1 && c.source.size() > 1000) continue;  // slow, and 7 splits it just as well
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(chunk));
      nsCOMPtr<nsIFile> file = OutputFile();
      nsCOMPtr<nsIStreamListener> listener = new nsMsgSaveAsListener(file, false);
      EXPECT_EQ(NS_OK, Save(listener, c.source, chunk));
      EXPECT_EQ(c.saved, ReadFile(file));
    }
  }
}

TEST(MsgSaveAsListener, EnvelopeEscapesBodyFromLines) {
  nsCOMPtr<nsIFile> file = OutputFile();
  nsCOMPtr<nsIMsgMailNewsUrl> url = NewMailUrl("mailbox:///tmp/Inbox?number=1");
  nsCOMPtr<nsIStreamListener> listener;
  ASSERT_EQ(NS_OK, url->GetSaveAsListener(PR_TRUE, file, getter_AddRefs(listener)));
  // The old envelope and status 0009 are not copied: the saved file has a new "From - " line and
  // fresh status lines. With pieces of 5, the cut at byte 70 splits the body's "From here" after
  // "Fro", so the escape has to work on whole lines.
  std::string source = "From - Mon Jan  1 00:00:00 2024\nX-Divovid-Status: 0009\nSubject: a\n\nFrom here\nbody\n";
  ASSERT_EQ(NS_OK, Save(listener, source, 5));
  std::string saved = ReadFile(file);
  // The first line is split off and checked by its start only; the rest must match exactly.
  size_t firstEnd = saved.find('\n');
  ASSERT_NE(std::string::npos, firstEnd);
  // With position 0, rfind tries only the start of the text, so this is a starts-with check.
  EXPECT_EQ(0u, saved.rfind("From - ", 0));
  EXPECT_EQ("X-Divovid-Status: 0001\nX-Divovid-Status2: 00000000\nSubject: a\n\n>From here\nbody\n",
            saved.substr(firstEnd + 1));
}

TEST(MsgSaveAsListener, ReplacesTheFileWithAPrivateOne) {
  nsCOMPtr<nsIFile> file = OutputFile();
  nsCString path;
  file->GetNativePath(path);
  { std::ofstream(path.get()) << "old content that is longer than the new one\n"; }
  // Gives the old file wider permissions, so the 0600 found at the end cannot be left over from
  // it. Its longer content would likewise show if the new text were merely written over it.
  chmod(path.get(), 0644);
  // SetCanonicalLineEnding is called through the concrete type, hence the raw pointer. The
  // nsCOMPtr owns the object, so raw must not be deleted.
  nsMsgSaveAsListener* raw = new nsMsgSaveAsListener(file, false);
  nsCOMPtr<nsIStreamListener> listener = raw;
  // Switches the output from LF to CR LF, also for the end added to the last line.
  raw->SetCanonicalLineEnding(true);
  ASSERT_EQ(NS_OK, Save(listener, "a\nb", 4096));
  EXPECT_EQ("a\r\nb\r\n", ReadFile(file));
  struct stat st;
  ASSERT_EQ(0, stat(path.get(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(MsgSaveAsListener, UnwritableFileFailsTheFirstData) {
  nsCOMPtr<nsIFile> file;
  NS_GetSpecialDirectory(NS_OS_TEMP_DIR, getter_AddRefs(file));
  file->AppendNative(nsCString("no-such-dir"));
  file->AppendNative(nsCString("saved.eml"));
  // The parent directory does not exist, so the file cannot be created. Save expects the start to
  // succeed, so the error has to show up after it.
  nsCOMPtr<nsIStreamListener> listener = new nsMsgSaveAsListener(file, false);
  EXPECT_TRUE(NS_FAILED(Save(listener, "Subject: a\n\nbody\n", 4096)));
}

}  // namespace
