// mime-codec: a test driver over the real MIME codec components. Reads
// standard input, writes standard output; bad input exits 1 with the
// component's error on standard error.
//
//   mime-codec decode base64|qp|uue|yenc
//   mime-codec encode base64|qp|uue [FILE-NAME]
//   mime-codec header-decode [DEFAULT-CHARSET]   encoded header in, UTF-8 out
//   mime-codec header-encode CHARSET FIELD-NAME  UTF-8 in, folded header out
//   mime-codec addresses                         one "name<TAB>mailbox" per line
//   mime-codec --help                            the usage on standard output
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include "MimeTransferCodec.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIMIMEHeaderParam.h"
#include "nsIMimeConverter.h"
#include "nsIMsgHeaderParser.h"
#include "nsMemory.h"
#include "nsMimeCodecModule.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Prefix for each message Fail prints. main points it at argv[1] before a command runs, and argv
// outlives every use, so no copy is kept.
const char* gCommand = "";

// Reports on standard error and hands back 1, so a command can end with "return Fail(...)" and
// main passes that on as the exit status.
int Fail(const std::string& aWhat) {
  fprintf(stderr, "mime-codec: %s: %s\n", gCommand, aWhat.c_str());
  return 1;
}

// The widest result is "0x" plus eight digits plus the terminator, 11 bytes, so the 16-byte buffer
// always holds it. The cast makes a failure code with the top bit set print as plain hex digits.
std::string Hex(nsresult rv) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08x", unsigned(rv));
  return buf;
}

std::string ReadAll() {
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, stdin)) > 0) data.append(buf, n);
  return data;
}

// A header arrives with the line break that ended it.
std::string OneHeader(std::string s) {
  // The line feed has to go first, since the carriage return sits behind it: "a\r\n" becomes "a\r"
  // and then "a". One break at most is removed, so "a\n\n" keeps its first line feed.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// Output callback shared by the decoders and the encoders. A short write gives -1, the negative
// kind of result that Decode and Encode test for; the closure is unused because the target is
// always standard output.
int WriteOut(const char* aData, int32_t aLength, void*) {
  return fwrite(aData, 1, size_t(aLength), stdout) == size_t(aLength) ? 0 : -1;
}

int Decode(const std::string& aKind) {
  // The arms differ only in the factory called. An unknown name leaves d null, which is reported
  // before any input is read.
  MimeTransferDecoder* d = aKind == "base64" ? MimeTransferDecoder_CreateBase64(WriteOut, nullptr)
                           : aKind == "qp"   ? MimeTransferDecoder_CreateQuotedPrintable(WriteOut, nullptr, nullptr)
                           : aKind == "uue"  ? MimeTransferDecoder_CreateUuencode(WriteOut, nullptr)
                           : aKind == "yenc" ? MimeTransferDecoder_CreateYenc(WriteOut, nullptr)
                                             : nullptr;
  if (!d) return Fail("unknown encoding \"" + aKind + "\"");
  // Stream in pieces, as a message arrives.
  std::string buf(65536, '\0');
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), stdin)) > 0) {
    int rv = MimeTransferDecoder_Write(d, buf.data(), int32_t(n));
    if (rv < 0) {
      // The error path destroys with true and the normal end with false. Either way the decoder is
      // released exactly once, and it must not be used afterwards.
      MimeTransferDecoder_Destroy(d, true);
      return Fail("malformed input (decoder result " + std::to_string(rv) + ")");
    }
  }
  // The last destroy can fail too, so its result decides the exit status. Input whose writes all
  // succeeded may still be refused here.
  int rv = MimeTransferDecoder_Destroy(d, false);
  if (rv < 0) return Fail("decoder result " + std::to_string(rv));
  return 0;
}

// aName is null when no FILE-NAME was given, and only uue uses it. There is no yenc arm, so "yenc"
// ends as an invalid argument like any unknown name.
int Encode(nsIMimeConverter* aConv, const std::string& aKind, const char* aName) {
  MimeTransferEncoder* e = nullptr;
  nsresult rv = aKind == "base64" ? aConv->CreateBase64Encoder(WriteOut, nullptr, &e)
                : aKind == "qp"   ? aConv->CreateQuotedPrintableEncoder(WriteOut, nullptr, &e)
                : aKind == "uue"  ? aConv->CreateUuencodeEncoder(aName, WriteOut, nullptr, &e)
                                  : NS_ERROR_INVALID_ARG;
  if (NS_FAILED(rv) || !e) return Fail("cannot encode \"" + aKind + "\": " + Hex(rv));
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, stdin)) > 0) {
    // Reset for each block, so a negative count seen below belongs to this write and not to an
    // earlier one.
    PRInt32 written = 0;
    aConv->EncoderWrite(e, buf, PRInt32(n), &written);
    if (written < 0) {
      aConv->DestroyEncoder(e, true);
      return Fail("write failed");
    }
  }
  aConv->DestroyEncoder(e, false);
  return 0;
}

// Decides whether HeaderEncode asks for address-style encoding. The name is taken by value because
// it is lowered and cut in place: "Resent-To" becomes "resent-to", then loses its seven-character
// prefix and matches "to".
bool IsAddressField(std::string aField) {
  for (char& c : aField) c = char(tolower((unsigned char)c));
  if (aField.rfind("resent-", 0) == 0) aField = aField.substr(7);
  for (const char* f : {"from", "to", "cc", "bcc", "reply-to", "sender", "mail-followup-to", "mail-reply-to",
                        "disposition-notification-to", "return-receipt-to"})
    if (aField == f) return true;
  return false;
}

int HeaderDecode(nsIMimeConverter* aConv, const char* aDefault) {
  std::string in = OneHeader(ReadAll());
  // The converter takes a C string, so anything after a NUL would be dropped silently. Such input
  // is refused instead.
  if (in.find('\0') != std::string::npos) return Fail("the header holds a NUL byte");
  char* out = nullptr;
  aConv->DecodeMimeHeader(in.c_str(), aDefault, false, true, &out);
  if (!out) {
    // Ask the platform decoder for its reason.
    nsCOMPtr<nsIMIMEHeaderParam> param = do_GetService(NS_MIMEHEADERPARAM_CONTRACTID);
    nsCString ignored;
    nsresult rv = param ? param->DecodeRFC2047Header(in.c_str(), aDefault, false, true, ignored)
                        : NS_ERROR_FACTORY_NOT_REGISTERED;
    return Fail("cannot decode the header: " + Hex(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE));
  }
  printf("%s\n", out);
  // The decoded string belongs to the caller and comes from the platform allocator, so it goes
  // back through NS_Free and not free or delete.
  NS_Free(out);
  return 0;
}

int HeaderEncode(nsIMimeConverter* aConv, const char* aCharset, const char* aField) {
  std::string in = OneHeader(ReadAll());
  if (in.find('\0') != std::string::npos) return Fail("the text holds a NUL byte");
  // Checked up front because the encoder is told its input is UTF-8; other bytes would be labelled
  // with a charset they are not in.
  if (!IsUTF8(in.data(), in.size())) return Fail("the text is not UTF-8");
  char* out = nullptr;
  // The added 2 covers the ": " that the printf below puts after the name, so the first line is
  // folded with its prefix counted. For "Subject" the encoder is told that 7 + 2 = 9 columns are
  // already taken.
  nsresult rv = aConv->EncodeMimePartIIStrUTF8(in.c_str(), IsAddressField(aField), aCharset,
                                               PRInt32(strlen(aField) + 2), 72, &out);
  if (NS_FAILED(rv) || !out) return Fail("cannot encode the header: " + Hex(rv));
  printf("%s: %s\n", aField, out);
  NS_Free(out);
  return 0;
}

// Parses the raw header first and decodes each name afterwards. In the other order, a comma or
// quote hidden inside an encoded word could be taken for address syntax.
int Addresses(nsIMimeConverter* aConv) {
  std::string in = OneHeader(ReadAll());
  if (in.find('\0') != std::string::npos) return Fail("the header holds a NUL byte");
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  if (!parser) return Fail("no header parser");
  char* names = nullptr;
  char* boxes = nullptr;
  PRInt32 count = 0;
  nsresult rv = parser->ParseHeaderAddresses(nullptr, in.c_str(), &names, &boxes, &count);
  if (NS_FAILED(rv)) return Fail("cannot parse the header: " + Hex(rv));
  std::string out;
  // Both results are runs of NUL-terminated strings laid end to end, count of them in each. The
  // cursors walk the runs while names and boxes keep the start addresses for the frees after the
  // loop.
  const char* n = names;
  const char* m = boxes;
  for (PRInt32 i = 0; i < count; i++) {
    char* unquoted = nullptr;
    parser->UnquotePhraseOrAddr(n, false, &unquoted);
    char* decoded = nullptr;
    aConv->DecodeMimeHeader(unquoted ? unquoted : n, nullptr, false, true, &decoded);
    // Falls back step by step: the decoded name, else the unquoted one, else the name as parsed.
    // An address therefore always gets its line, even when its name cannot be decoded.
    out += decoded ? decoded : (unquoted ? unquoted : n);
    out += '\t';
    out += m;
    out += '\n';
    NS_Free(decoded);
    NS_Free(unquoted);
    // Steps over the string and its terminator. With "Ann" followed by "Bob", n moves from offset
    // 0 to 4. Both cursors must advance on every round or names and mailboxes fall out of step.
    n += strlen(n) + 1;
    m += strlen(m) + 1;
  }
  NS_Free(names);
  NS_Free(boxes);
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

const char kUsage[] =
    "usage: mime-codec decode base64|qp|uue|yenc\n"
    "       mime-codec encode base64|qp|uue [FILE-NAME]\n"
    "       mime-codec header-decode [DEFAULT-CHARSET]\n"
    "       mime-codec header-encode CHARSET FIELD-NAME\n"
    "       mime-codec addresses\n"
    "Reads standard input, writes standard output:\n"
    "  decode, encode   the bytes decoded or encoded\n"
    "  header-decode    the header value as UTF-8 text\n"
    "  header-encode    UTF-8 text in, the folded \"FIELD-NAME: value\" line out\n"
    "  addresses        one \"NAME<TAB>MAILBOX\" line per address\n"
    "Exit 0; 1 when the input cannot be decoded or encoded; 2 on bad usage.\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Scanned before anything else, so --help wins in any position, even where a file name or
  // charset would stand.
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--help")) {
      fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  gCommand = argv[1];
  if ((cmd == "decode" || cmd == "encode") && argc < 3) return Usage();
  if (cmd == "header-encode" && argc < 4) return Usage();
  // Every command name is settled here, before a directory is made or the platform started. That
  // is also why the last else further down can only mean "addresses".
  if (cmd != "decode" && cmd != "encode" && cmd != "header-decode" && cmd != "header-encode" && cmd != "addresses")
    return Usage();

  // Must be a writable array: mkdtemp replaces the X characters in place, and dir points into this
  // same buffer until the final remove_all.
  char tmpl[] = "/tmp/mime-codec-profile-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    perror("mime-codec: mkdtemp");
    return 2;
  }
  nsPlatformInitOptions options;
  options.mProfileDir = dir;
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) {
    // Written out by hand because Fail would return 1, which is kept for bad input; a start-up
    // failure exits 2.
    fprintf(stderr, "mime-codec: platform start-up failed: %s\n", Hex(rv).c_str());
    std::filesystem::remove_all(dir, ec);
    return 2;
  }
  int status;
  {
    // The inner block makes conv release the converter before TW_ShutdownPlatform runs.
    // Registration has to come first in the condition, since the contract ID is looked up only
    // once it has succeeded.
    nsCOMPtr<nsIMimeConverter> conv;
    if (NS_FAILED(NS_RegisterMimeCodecModule()) || !(conv = do_GetService(NS_MIME_CONVERTER_CONTRACTID))) {
      status = Fail("no MIME converter");
    } else if (cmd == "decode") {
      status = Decode(argv[2]);
    } else if (cmd == "encode") {
      status = Encode(conv, argv[2], argc > 3 ? argv[3] : nullptr);
    } else if (cmd == "header-decode") {
      status = HeaderDecode(conv, argc > 2 ? argv[2] : nullptr);
    } else if (cmd == "header-encode") {
      status = HeaderEncode(conv, argv[2], argv[3]);
    } else {
      status = Addresses(conv);
    }
  }
  fflush(stdout);
  TW_ShutdownPlatform();
  // Removed only after shutdown, when the platform no longer has the profile in use. A failure
  // lands in ec and does not change the exit status.
  std::filesystem::remove_all(dir, ec);
  return status;
}
