// The MIME display against GMime on the same files:
//   a 50 MB message with 1,000 attachments: our body display with its
//   attachment list against GMime's parse and walk; the last attachment
//   extracted (raw part output) against GMime decoding it;
//   an mbox of 10,000 messages: our display of each against GMime's mbox
//   parser and walk.
//   every attachment's size in one raw pass against GMime decoding each;
//   a message of 200,000 small parts: every listed size in one pass,
//   beside the display of it (linear in the parts).
// Prints times, ratios (ours / GMime; goal within 1.5) and peak memory.
// The message is read from its file in 64 KiB slices, never held whole.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mimebridge.h"
#include "mimecont.h"
#include "mimemsg.h"
#include "mimeobj.h"
#include "mimeopts.h"
#include "nsILocalFile.h"
#include "nsMimeCodecModule.h"
#include "nsMimeEmitters.h"
#include "nsNetUtil.h"
#include "nsXPCOMInit.h"
#ifdef TW_HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Linux gives this figure in KiB. It is the highest value since the process started and never
// falls, so each peak printed later also covers the phases before it.
long PeakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Packs three bytes into 24 bits and writes them as four 6-bit indexes, with "=" for bytes that
// are not there. The single byte 0x41 gives 0x410000, indexes 16 and 16, and so "QQ==".
std::string Base64(const std::string& in) {
  static const char kTab[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t col = 0;
  for (size_t i = 0; i < in.size(); i += 3) {
    // The cast to an unsigned byte stops a negative char from spreading its sign over the upper
    // bits.
    uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
    if (i + 2 < in.size()) v |= uint8_t(in[i + 2]);
    out += kTab[(v >> 18) & 63];
    out += kTab[(v >> 12) & 63];
    out += i + 1 < in.size() ? kTab[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kTab[v & 63] : '=';
    // 76 is a multiple of 4, so a line always ends between groups; a full line holds 57 input
    // bytes.
    if ((col += 4) == 76) {
      out += '\n';
      col = 0;
    }
  }
  // Ends a last line that is not full. A full one already has its newline, and empty input stays
  // empty.
  if (col) out += '\n';
  return out;
}

// The text is part 1.1 and attachment a is part 1.(a+2), so with 1000 attachments the last is
// 1.1001. An attachment of 37 KiB takes 50,520 base64 characters and 665 newlines, which makes the
// file a little over 51 MB.
void WriteBigMessage(const std::string& path, int attachments, size_t attachmentBytes) {
  std::ofstream f(path, std::ios::binary);
  f << "From: bench@example.org\nSubject: big\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"BB\"\n\n"
       "--BB\nContent-Type: text/plain\n\nThe attachments follow.\n";
  std::mt19937 rng(7);
  std::string data(attachmentBytes, 0);
  for (int a = 0; a < attachments; ++a) {
    // The buffer is refilled for each attachment, so their contents differ, while the fixed seed
    // keeps the file the same from run to run.
    for (char& c : data) c = static_cast<char>(rng());
    f << "--BB\nContent-Type: application/octet-stream; name=\"file" << a
      << ".bin\"\nContent-Disposition: attachment; filename=\"file" << a
      << ".bin\"\nContent-Transfer-Encoding: base64\n\n"
      << Base64(data);
  }
  f << "--BB--\n";
}

// Each message begins with a "From " envelope line and ends with an empty one. No other line
// starts with "From " and a space (the header has a colon there), so main can split the file on
// that prefix without any unescaping.
void WriteMbox(const std::string& path, int messages) {
  std::ofstream f(path, std::ios::binary);
  for (int m = 0; m < messages; ++m) {
    f << "From sender@example.org Tue Jan  1 00:00:00 2008\n"
      << "From: sender" << m << "@example.org\nSubject: message " << m << "\nMIME-Version: 1.0\n"
      << "Content-Type: multipart/mixed; boundary=\"m" << m << "\"\n\n--m" << m
      << "\nContent-Type: text/plain\n\nHello, this is message " << m << ".\nSecond line.\n--m" << m
      << "\nContent-Type: application/octet-stream; name=\"a.bin\"\nContent-Transfer-Encoding: base64\n\n"
      << "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n--m" << m << "--\n\n";
  }
}

// Shared by the display, the raw pass and the GMime walk. It is set to 0 just before the phases
// whose byte count is printed, so a new phase that prints it needs its own reset.
size_t gBytes = 0;
int Count(const char*, int32_t n, void*) {
  gBytes += size_t(n);
  return 0;
}

// Our display of one message read from `in` (up to `limit` bytes); the
// listed part numbers go to `parts` when given.
size_t Display(std::istream& in, size_t limit, const char* partToLoad, bool withList,
               std::vector<std::string>* parts = nullptr) {
  // An emitter that takes the header and attachment calls; the body
  // bytes go to Count.
  nsRefPtr<nsMimeRawEmitter> emitter = new nsMimeRawEmitter();
  MimeDisplayStreamData msd{};
  msd.output_emitter = emitter;
  MimeDisplayOptions opt;
  // Naming a part switches from the HTML page to the raw output of that part, and the HTML flag
  // below must agree with this choice.
  opt.format_out = partToLoad ? nsMimeOutput_nsMimeMessageRaw : nsMimeOutput_nsMimeMessageBodyDisplay;
  opt.write_html_p = !partToLoad;
  opt.output_fn = Count;
  opt.stream_closure = &msd;
  opt.show_attachment_inline_p = true;
  opt.url = "mailbox:///bench?number=0";
  if (partToLoad) opt.part_to_load = mime_strdup(partToLoad);
  MimeObject* root = mime_new(&mimeMessageClass.container.object, nullptr, "message/rfc822");
  // The options are attached before parse_begin, so the parse has them from its first call.
  root->options = &opt;
  root->clazz->parse_begin(root);
  std::vector<char> buf(65536);
  // A limit of SIZE_MAX means reading to the end of the stream. The last read usually comes up
  // short and marks the stream as failed, so the byte count is taken from gcount and the loop ends
  // on the next test.
  while (limit > 0 && in) {
    in.read(buf.data(), static_cast<std::streamsize>(std::min(buf.size(), limit)));
    size_t n = static_cast<size_t>(in.gcount());
    if (!n) break;
    limit -= n;
    root->clazz->parse_buffer(buf.data(), static_cast<int32_t>(n), root);
  }
  // The end calls come before the attachment list is taken, so the list covers the whole message.
  root->clazz->parse_eof(root, false);
  root->clazz->parse_end(root, false);
  size_t count = 0;
  if (withList) {
    std::vector<MimeAttachmentData> list;
    // Must run before mime_free, as it reads the parsed tree.
    MimeGetAttachmentList(root, opt.url, list);
    count = list.size();
    for (const auto& a : list)
      if (parts) {
        size_t p = a.url.find("part=");
        // Takes the text between "part=" and the next "&": "?number=0&part=1.2&x=y" gives "1.2".
        // With no "&" after it the length becomes huge and substr stops at the end of the URL. An
        // attachment without a part number adds an empty string, so parts keeps one entry for each
        // listed item.
        parts->push_back(p == std::string::npos ? std::string() : a.url.substr(p + 5, a.url.find('&', p) - p - 5));
      }
  }
  mime_free(root);
  return count;
}

// The first argument is ignored, so the bytes of all requested parts add up in one total.
int CountPart(size_t, const char*, int32_t n, void*) {
  gBytes += size_t(n);
  return 0;
}

// Every part's size in one raw pass of the display stream.
bool SizeParts(const std::string& path, const std::vector<std::string>& parts) {
  nsCOMPtr<nsILocalFile> file;
  nsCOMPtr<nsIInputStream> in;
  // The order matters: the stream is opened only if the file object was created.
  if (NS_FAILED(NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file))) ||
      NS_FAILED(NS_NewLocalFileInputStream(getter_AddRefs(in), file)))
    return false;
  std::vector<bool> found;
  // One call serves the whole list, so the message is read once and not once for each part.
  return NS_SUCCEEDED(MimeLoadParts("mailbox:///bench?number=0", in, parts, CountPart, nullptr, found));
}

// The first part has no headers, so its blank line follows the delimiter directly. Counting then
// starts at 2, which makes the name p7 belong to part 1.7; parts is the total, the first one
// included.
void WriteManyParts(const std::string& path, int parts) {
  std::ofstream f(path, std::ios::binary);
  f << "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nbody\n";
  for (int i = 2; i <= parts; ++i) f << "--b\nContent-Type: application/x-p; name=p" << i << "\n\n" << i << "\n";
  f << "--b--\n";
}

// Times a single run, with no repeats to even out noise. Opening the input inside f is part of the
// result.
template <class F>
double Seconds(F&& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

#ifdef TW_HAVE_GMIME
// Counts the leaf parts by recursion, going into multiparts and attached messages; a message part
// without a message adds nothing. GMime lends out the children it returns here, so they are not
// released. Asking for the filename does some of the work that an attachment list needs.
size_t GMimeWalk(GMimeObject* o) {
  size_t leaves = 0;
  if (GMIME_IS_MULTIPART(o)) {
    GMimeMultipart* mp = GMIME_MULTIPART(o);
    for (int i = 0; i < g_mime_multipart_get_count(mp); ++i) leaves += GMimeWalk(g_mime_multipart_get_part(mp, i));
  } else if (GMIME_IS_MESSAGE_PART(o)) {
    GMimeMessage* m = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o));
    if (m) leaves += GMimeWalk(g_mime_message_get_mime_part(m));
  } else if (GMIME_IS_PART(o)) {
    gBytes += g_mime_part_get_filename(GMIME_PART(o)) ? 1 : 0;
    leaves = 1;
  }
  return leaves;
}
#endif

}  // namespace

int main() {
  char tmpl[] = "/tmp/mime-display-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return 1;
  nsPlatformInitOptions options;
  options.mProfileDir = dir;
  if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(NS_RegisterMimeCodecModule())) return 1;
  std::string big = std::string(dir) + "/big.eml", mbox = std::string(dir) + "/many.mbox";
  WriteBigMessage(big, 1000, 37 * 1024);
  WriteMbox(mbox, 10000);
  printf("big message: %.1f MB, mbox: %.1f MB\n", std::filesystem::file_size(big) / 1e6,
         std::filesystem::file_size(mbox) / 1e6);

  size_t listed = 0;
  double ours = Seconds([&] {
    std::ifstream in(big, std::ios::binary);
    listed = Display(in, SIZE_MAX, nullptr, true);
  });
  printf("display with attachment list: %.3f s (%zu attachments), peak %ld KiB\n", ours, listed, PeakKiB());
  // The part number relies on the 1000 attachments written above, as the text part takes 1.1.
  // Changing that count means changing this string; on success the byte count printed is 37,888.
  double oursLast = Seconds([&] {
    std::ifstream in(big, std::ios::binary);
    gBytes = 0;
    Display(in, SIZE_MAX, "1.1001", false);
  });
  printf("last attachment extracted: %.3f s (%zu bytes), peak %ld KiB\n", oursLast, gBytes, PeakKiB());
  std::vector<std::string> bigParts;
  {
    std::ifstream in(big, std::ios::binary);
    // An extra display outside any clock, run only to collect the part numbers.
    Display(in, SIZE_MAX, nullptr, true, &bigParts);
  }
  // The display just above added to the total, so it is cleared before the sizes are summed.
  gBytes = 0;
  double oursSizes = Seconds([&] { SizeParts(big, bigParts); });
  printf("every attachment's size in one pass: %.3f s (%zu parts, %zu bytes), peak %ld KiB\n", oursSizes,
         bigParts.size(), gBytes, PeakKiB());
  // Many small parts: the sizes cost one pass more than the display.
  std::string many = std::string(dir) + "/many.eml";
  WriteManyParts(many, 200000);
  std::vector<std::string> manyParts;
  double manyDisplay = Seconds([&] {
    std::ifstream in(many, std::ios::binary);
    Display(in, SIZE_MAX, nullptr, true, &manyParts);
  });
  // Asks for exactly the parts the display listed. Both times grow with the number of parts if the
  // work is linear, so their ratio should stay about the same for a larger count.
  double manySizes = Seconds([&] { SizeParts(many, manyParts); });
  printf("200,000 parts: display with list %.3f s, every listed size (%zu) %.3f s; "
         "sizes / display %.2f (goal: one pass, linear in the parts; the test build under 60 s)\n",
         manyDisplay, manyParts.size(), manySizes, manySizes / manyDisplay);
  // Each message of the mbox, cut at its envelope lines.
  double oursMbox = Seconds([&] {
    std::ifstream in(mbox, std::ios::binary);
    std::string line, msg;
    int n = 0;
    auto flush = [&] {
      // The first envelope line arrives before any text has been gathered, and this skips the
      // empty message it would produce.
      if (msg.empty()) return;
      std::istringstream one(msg);
      Display(one, SIZE_MAX, nullptr, true);
      msg.clear();
      ++n;
    };
    while (std::getline(in, line)) {
      // Searching backwards from position 0 tests the prefix only, without scanning the line. The
      // envelope line is then added to the new message, so Display receives it as well.
      if (line.rfind("From ", 0) == 0) flush();
      msg += line;
      msg += '\n';
    }
    // The last message has no envelope line after it to trigger the flush.
    flush();
  });
  printf("mbox display of each: %.3f s, peak %ld KiB\n", oursMbox, PeakKiB());

#ifdef TW_HAVE_GMIME
  g_mime_init();
  double gm = Seconds([&] {
    GMimeStream* s = g_mime_stream_file_open(big.c_str(), "r", nullptr);
    GMimeParser* p = g_mime_parser_new_with_stream(s);
    GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
    GMimeWalk(g_mime_message_get_mime_part(m));
    g_object_unref(m);
    g_object_unref(p);
    g_object_unref(s);
  });
  double gmLast = Seconds([&] {
    GMimeStream* s = g_mime_stream_file_open(big.c_str(), "r", nullptr);
    GMimeParser* p = g_mime_parser_new_with_stream(s);
    GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
    GMimeMultipart* mp = GMIME_MULTIPART(g_mime_message_get_mime_part(m));
    // The last child is the same attachment that our side extracts as 1.1001.
    GMimePart* last = GMIME_PART(g_mime_multipart_get_part(mp, g_mime_multipart_get_count(mp) - 1));
    // The null stream throws the bytes away, but the content is still decoded on its way there,
    // which is the work being timed.
    GMimeStream* out = g_mime_stream_null_new();
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(last), out);
    g_object_unref(out);
    g_object_unref(m);
    g_object_unref(p);
    g_object_unref(s);
  });
  double gmMbox = Seconds([&] {
    GMimeStream* s = g_mime_stream_file_open(mbox.c_str(), "r", nullptr);
    GMimeParser* p = g_mime_parser_new_with_stream(s);
    g_mime_parser_set_format(p, GMIME_FORMAT_MBOX);
    // In mbox format each call returns the next message, and a null result ends the loop early.
    while (!g_mime_parser_eos(p)) {
      GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
      if (!m) break;
      GMimeWalk(g_mime_message_get_mime_part(m));
      g_object_unref(m);
    }
    g_object_unref(p);
    g_object_unref(s);
  });
  double gmSizes = Seconds([&] {
    GMimeStream* s = g_mime_stream_file_open(big.c_str(), "r", nullptr);
    GMimeParser* p = g_mime_parser_new_with_stream(s);
    GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
    GMimeMultipart* mp = GMIME_MULTIPART(g_mime_message_get_mime_part(m));
    GMimeStream* out = g_mime_stream_null_new();
    // Starts at 1 to skip the text part at index 0 and decode just the attachments.
    for (int i = 1; i < g_mime_multipart_get_count(mp); ++i)
      g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(g_mime_multipart_get_part(mp, i))), out);
    g_object_unref(out);
    g_object_unref(m);
    g_object_unref(p);
    g_object_unref(s);
  });
  printf("GMime: parse and walk %.3f s, last attachment %.3f s, mbox %.3f s, every attachment decoded %.3f s\n", gm,
         gmLast, gmMbox, gmSizes);
  // A value above 1 means GMime was faster: 0.30 s against 0.20 s prints 1.50 and just meets the
  // goal.
  printf("every attachment's size / GMime decoding each: %.2f (goal <= 1.5)\n", oursSizes / gmSizes);
  printf("ratios (ours / GMime; goal <= 1.5): display %.2f, last attachment %.2f, mbox %.2f\n", ours / gm,
         oursLast / gmLast, oursMbox / gmMbox);
#endif
  TW_ShutdownPlatform();
  // The test files lie in the profile directory, so this removes them too; it comes after the
  // platform has shut down.
  std::filesystem::remove_all(dir);
  return 0;
}
