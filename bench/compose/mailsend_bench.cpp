// Assembling messages with a large attachment as mail-send --save-as does
// (the sender in do-not-deliver mode, the file moved to its place),
// against the base64 encoder alone turning the same file into a file.
//
//   mailsend_bench [COUNT]   (default 1000 messages of a 1 MB attachment)
//
// Prints MB/s of both, their ratio and the peak memory; then a run with a
// 4 MB attachment shows whether the memory grows with the attachment.
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include "BenchUtil.h"
#include "MimeTransferCodec.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgSend.h"
#include "nsIMsgSendListener.h"
#include "nsISmtpService.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSendPart.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace fs = std::filesystem;

namespace {

// Measures how fast complete messages with an attachment are assembled, compared with encoding the
// same file to base64 alone. SaveAs starts the sender with a Listener, processes events until the
// listener is done, then moves the file it was given to the wanted name. Run registers the
// modules, creates an identity, times both loops over the same attachment and takes the peak
// memory between the stages, so their order matters. main wraps it in platform start-up and
// shutdown with a temporary profile.
class Listener final : public nsIMsgSendListener {
 public:
  NS_DECL_ISUPPORTS
  bool done = false;
  // Holds the last failure reported; a later success does not clear it.
  nsresult status = NS_OK;
  // A strong reference, so the file object is still there when SaveAs asks for its path after the
  // event loop.
  nsCOMPtr<nsIFile> file;
  NS_IMETHOD OnStartSending(const char*, PRUint32) override { return NS_OK; }
  NS_IMETHOD OnProgress(const char*, PRUint32, PRUint32) override { return NS_OK; }
  NS_IMETHOD OnStatus(const char*, const PRUnichar*) override { return NS_OK; }
  // A success without a file does not finish the wait: SaveAs goes on processing events until a
  // call brings either a failure or the finished file.
  NS_IMETHOD OnStopSending(const char*, nsresult aStatus, const PRUnichar*, nsIFile* aFile) override {
    if (NS_FAILED(aStatus)) status = aStatus;
    if (aFile) file = aFile;
    if (NS_FAILED(aStatus) || aFile) done = true;
    return NS_OK;
  }
  NS_IMETHOD OnGetDraftFolderURI(const char*) override { return NS_OK; }
  NS_IMETHOD OnSendNotPerformed(const char*, nsresult) override { return NS_OK; }

 private:
  // Private, so the object can be deleted only through its reference count; SaveAs holds one
  // reference for as long as it waits.
  ~Listener() = default;
};
NS_IMPL_ISUPPORTS(Listener, nsIMsgSendListener)

// In 64 KB pieces: the bench's own memory stays out of the peak.
void WriteRandom(const std::string& aPath, size_t aSize) {
  // The fixed seed gives the same bytes on each run, so results compare.
  std::mt19937_64 gen(42);
  std::ofstream out(aPath, std::ios::binary);
  std::string piece(64 * 1024, '\0');
  // 1 MiB takes 16 pieces of 65536 bytes. The size of the last write is cut to what remains when
  // aSize is not a multiple of the piece.
  for (size_t done = 0; done < aSize; done += piece.size()) {
    for (size_t i = 0; i + 8 <= piece.size(); i += 8) {
      uint64_t v = gen();
      memcpy(&piece[i], &v, 8);
    }
    out.write(piece.data(), std::streamsize(std::min(piece.size(), aSize - done)));
  }
}

// One message as --save-as makes it; false on a failure.
bool SaveAs(nsIMsgIdentity* aIdentity, const std::string& aAttachment, const std::string& aOut) {
  nsresult rv;
  nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID, &rv);
  if (!fields) return false;
  fields->SetFrom(NS_ConvertUTF8toUTF16("bench@example.org"));
  fields->SetTo(NS_ConvertUTF8toUTF16("rcpt@example.net"));
  fields->SetSubject(NS_ConvertUTF8toUTF16("bench"));
  fields->SetCharacterSet("UTF-8");
  fields->SetBodyIsAsciiOnly(PR_TRUE);
  nsCOMPtr<nsIMsgComposeAttachment> a = do_CreateInstance(NS_MSGCOMPOSEATTACHMENT_CONTRACTID, &rv);
  a->SetUrl(("file://" + aAttachment).c_str());
  fields->AddAttachment(a);
  nsCOMPtr<nsIMsgSend> sender = do_CreateInstance(NS_MSGSEND_CONTRACTID, &rv);
  nsRefPtr<Listener> listener = new Listener();
  static const char kBody[] = "The attachment follows.\n";
  // The length leaves out the terminating null: sizeof kBody is 25, so 24 bytes are passed.
  rv = sender->CreateAndSendMessage(nullptr, aIdentity, nullptr, fields, PR_FALSE, PR_TRUE, 0, nullptr, "text/plain",
                                    kBody, sizeof kBody - 1, nullptr, nullptr, nullptr, nullptr, nullptr, listener,
                                    nullptr, nsCString(), 0);
  // Returns before the event loop, which would otherwise wait on a listener that may never be told
  // anything.
  if (NS_FAILED(rv)) return false;
  while (!listener->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
  if (NS_FAILED(listener->status) || !listener->file) return false;
  nsCString path;
  listener->file->GetNativePath(path);
  std::error_code ec;
  // Replaces the message saved by the previous pass, so a thousand passes leave one file. The
  // error code form reports a failure without throwing.
  fs::rename(path.get(), aOut, ec);
  return !ec && chmod(aOut.c_str(), 0600) == 0;
}

// Output callback of the encoder: aClosure is the FILE* given to NewBase64Encoder, and a short
// write is returned as -1, which makes EncodeFile fail.
int WriteToFile(const char* aData, int32_t aLength, void* aClosure) {
  return fwrite(aData, 1, size_t(aLength), static_cast<FILE*>(aClosure)) == size_t(aLength) ? 0 : -1;
}

bool EncodeFile(const std::string& aIn, const std::string& aOut) {
  FILE* in = fopen(aIn.c_str(), "rb");
  FILE* out = fopen(aOut.c_str(), "wb");
  if (!in || !out) return false;
  MimeTransferEncoder* enc = NewBase64Encoder(WriteToFile, out);
  // 4096 is 3 * 1365 + 1, so base64 groups of three bytes run across the reads and the encoder has
  // to carry the rest over.
  char buf[4096];
  size_t n;
  bool ok = enc != nullptr;
  while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = EncoderWrite(enc, buf, int32_t(n)) == 0;
  // Stands before "&& ok" so that the encoder is destroyed even after a failed write; its own
  // result counts too.
  if (enc) ok = EncoderDestroy(enc, false) == 0 && ok;
  fclose(in);
  // Buffered output may reach the file only here, so a full disk can first show as a failing
  // fclose.
  ok = fclose(out) == 0 && ok;
  return ok;
}

int Run(int aCount) {
  nsresult rv = NS_RegisterMorkModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMsgDBModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMimeCodecModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMsgSessionModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMailModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterComposeModule();
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  nsCOMPtr<nsIMsgIdentity> identity;
  if (am) am->CreateIdentity(getter_AddRefs(identity));
  if (!identity) {
    fprintf(stderr, "mailsend_bench: no identity: 0x%08X\n", unsigned(rv));
    return 1;
  }
  identity->SetEmail(nsCString("bench@example.org"));
  // No copy is filed in a folder, which would add work to the timed path.
  identity->SetDoFcc(PR_FALSE);

  // The process id keeps runs at the same time apart.
  std::string dir = fs::temp_directory_path().string() + "/mailsend-bench-" + std::to_string(getpid());
  fs::create_directories(dir);
  // Both the attachment's size and the unit of the rates: MB/s counts attachment bytes, not the
  // longer encoded output.
  const double mb = 1.0;
  std::string attachment = dir + "/attachment.bin";
  WriteRandom(attachment, size_t(mb * 1024 * 1024));

  auto start = bench::Clock::now();
  for (int i = 0; i < aCount; i++) {
    if (!SaveAs(identity, attachment, dir + "/saved.eml")) {
      fprintf(stderr, "mailsend_bench: message %d failed\n", i);
      return 1;
    }
  }
  double sendSeconds = bench::Since(start);
  // VmHWM is a high-water mark that does not fall when memory is freed, so it is read before the
  // encoder loop and the larger attachment can raise it.
  long sendPeak = bench::StatusKB("VmHWM");
  uintmax_t messageSize = fs::file_size(dir + "/saved.eml");

  start = bench::Clock::now();
  for (int i = 0; i < aCount; i++) {
    if (!EncodeFile(attachment, dir + "/encoded.b64")) {
      fprintf(stderr, "mailsend_bench: encode %d failed\n", i);
      return 1;
    }
  }
  double encodeSeconds = bench::Since(start);

  // The same with an attachment four times as large: the peak must not
  // follow it.
  std::string large = dir + "/large.bin";
  WriteRandom(large, size_t(4 * mb * 1024 * 1024));
  for (int i = 0; i < 20; i++) SaveAs(identity, large, dir + "/saved-large.eml");
  // Covers the whole process so far, so it is at least sendPeak; the difference is what the later
  // stages added.
  long largePeak = bench::StatusKB("VmHWM");

  // With 1000 messages, 10 s of sending is 100 MB/s and 8 s of encoding 125 MB/s, a ratio of 1.25
  // and within the goal. The count cancels out, leaving sendSeconds / encodeSeconds.
  double sendRate = aCount * mb / sendSeconds, encodeRate = aCount * mb / encodeSeconds;
  printf("messages: %d with a %.0f MB attachment (each message %ju bytes)\n", aCount, mb, messageSize);
  printf("mail-send --save-as path: %.1f MB/s (%.2f s)\n", sendRate, sendSeconds);
  printf("base64 encoder alone:     %.1f MB/s (%.2f s)\n", encodeRate, encodeSeconds);
  printf("ratio (encoder / send):   %.2f (goal: at most 1.5)\n", encodeRate / sendRate);
  printf("peak memory: %ld KB after the 1 MB messages, %ld KB after 4 MB ones\n", sendPeak, largePeak);
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? atoi(argv[1]) : 1000;
  // atoi gives 0 for text that is no number, so that falls back to 1000 as zero and negative
  // counts do. Run thus makes at least one message, whose size it reads.
  if (count <= 0) count = 1000;
  std::string profile = fs::temp_directory_path().string() + "/mailsend-bench-profile-" + std::to_string(getpid());
  fs::create_directories(profile);
  nsPlatformInitOptions options;
  options.mProfileDir = profile.c_str();
  // The shipped texts and defaults lie beside the programs.
  options.mAppDir = TW_BIN_DIR;
  if (NS_FAILED(TW_InitPlatform(options))) {
    fprintf(stderr, "mailsend_bench: platform start-up failed\n");
    return 1;
  }
  int status = Run(count);
  // Run has returned, so its references to services and the identity are released before the
  // shutdown. The profile is removed only afterwards, as the platform may use it until then.
  TW_ShutdownPlatform();
  fs::remove_all(profile);
  return status;
}
