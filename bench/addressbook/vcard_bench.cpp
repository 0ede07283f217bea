// 10,000 cards in one vCard text (quoted-printable notes, one card in 20
// with a 4 KB photo) read with the vCard service and walked, against
// python3-vobject's readComponents over the same text in the same run.
// Goals: at least 20 times vobject's throughput; memory under 4 times the
// text. The parse runs in a process of its own, so its peak is its own.
//
//   vcard_bench [DIR]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/BenchUtil.h"
#include "nsAddressBookModule.h"
#include "nsCOMPtr.h"
#include "nsIMsgVCardService.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Writes one vCard text to a file and measures how fast it is parsed and walked. The parent makes
// the text and starts itself three times with "--parse"; each child reads the file, parses it and
// prints one line of five numbers, which the parent checks against the expected card count. After
// that Python reads the same file, and the two speeds are compared.
const int kCards = 10000;

// The fixed seed gives the same text on every run. Photo characters come from the same generator
// as the names, so a change to the photos also changes the names on later cards.
std::string MakeText() {
  bench::Rng rng{20270101};
  static const char* kFirst[] = {"Anna", "Bernd", "Carla", "Dmitri", "Elena", "Farid", "Grete", "Hiro"};
  static const char* kLast[] = {"Albrecht", "Brennan", "Castillo", "Dubois", "Eriksen", "Fischer"};
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (int i = 0; i < kCards; i++) {
    std::string first = kFirst[rng.Below(8)], last = kLast[rng.Below(6)];
    text += "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + last + ";" + first + "\r\nFN:" + first + " " + last + "\r\n";
    text += "ORG:Example " + std::to_string(i % 97) + ";Sales\r\nTITLE:Manager\r\n";
    text += "TEL;WORK;VOICE:+49 40 " + std::to_string(100000 + i) + "\r\nTEL;CELL:+49 170 " +
            std::to_string(200000 + i) + "\r\n";
    text += "ADR;WORK:;;Street " + std::to_string(i) + ";Hamburg;;20095;Germany\r\n";
    text += "EMAIL;INTERNET:" + first + "." + last + std::to_string(i) + "@example.com\r\n";
    // =0D=0A is a line break inside the value, while the = at the end of the line is a soft break
    // that joins the next line on. The parser has to tell the two apart.
    text += "NOTE;ENCODING=QUOTED-PRINTABLE:Met at the fair in M=C3=BCnchen=0D=0Asecond line of the note=\r\n"
            "\twith more text " + std::to_string(i) + "\r\n";
    if (i % 20 == 0) {
      text += "PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n";
      // 64 base64 characters stand for 48 bytes, so 86 lines are 4128 bytes, and no padding is
      // needed at the end. The blank line after the loop closes the value.
      for (int line = 0; line < 86; line++) {  // 86 lines of 48 bytes: about 4 KB
        text += "    ";
        for (int c = 0; c < 64; c++) text += kB64[rng.Below(64)];
        text += "\r\n";
      }
      text += "\r\n";
    }
    text += "END:VCARD\r\n";
  }
  return text;
}

// Parses and walks the text; prints "seconds properties peak-KB".
int ParseChild(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Taken once the text is in memory, so the text itself isn't counted in either growth figure.
  long before = bench::StatusKB("VmHWM");
  nsPlatformInitOptions options;
  options.mProfileDir = std::filesystem::path(aPath).parent_path().string();
  if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(NS_RegisterAddressBookModule())) return 1;
  nsCOMPtr<nsIMsgVCardService> vcard = do_GetService(NS_MSGVCARDSERVICE_CONTRACTID);
  if (!vcard) return 1;
  long ready = bench::StatusKB("VmHWM");
  auto start = bench::Clock::now();
  VObject* list = vcard->ParseVCard(text.data(), text.size());
  long props = 0, cards = 0;
  // An empty result gives 0 cards, which the parent turns down.
  for (VObject* card = list; card; card = vcard->NextVObjectInList(card)) {
    cards++;
    // A property can have properties of its own. A list of pending objects replaces recursion, and
    // everything found is counted once; the card itself isn't.
    std::vector<VObject*> pending{card};
    while (!pending.empty()) {
      VObject* o = pending.back();
      pending.pop_back();
      VObjectIterator it;
      vcard->InitPropertyIterator(&it, o);
      while (vcard->MoreProperties(&it)) {
        VObject* p = vcard->NextProperty(&it);
        props++;
        // The string belongs to the caller and is released at once, so the values don't pile up in
        // the measured peak.
        delete[] vcard->GetVObjectStringValue(p);
        pending.push_back(p);
      }
    }
  }
  double seconds = bench::Since(start);
  // Read before the list is freed; freeing it isn't part of the time either.
  long peak = bench::StatusKB("VmHWM");
  vcard->FreeVObject(list);
  // Seconds, cards, properties, growth while parsing and growth while starting the platform, both
  // in KB. main's sscanf expects exactly this order.
  printf("%.6f %ld %ld %ld %ld\n", seconds, cards, props, peak - ready, ready - before);
  TW_ShutdownPlatform();
  return 0;
}

// Gives back whatever the command printed, or an empty string if it couldn't be started. The exit
// status isn't passed on, so callers judge by the text.
std::string Run(const std::string& aCommand) {
  std::string out;
  if (FILE* p = popen(aCommand.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--parse") return ParseChild(argv[2]);
  std::string dir = argc > 1 ? argv[1] : "/tmp/vcard-bench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string path = dir + "/cards.vcf";
  std::string text = MakeText();
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // child opens it.
  std::ofstream(path, std::ios::binary) << text;
  double mb = double(text.size()) / (1 << 20);
  // The resolved path of the running program works whatever the current directory is or however it
  // was started.
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  double best = 1e9;
  long cards = 0, props = 0, peakKB = 0;
  for (int round = 0; round < 3; round++) {
    std::string line = Run("'" + self + "' --parse '" + path + "'");
    double s = 0;
    long c = 0, p = 0, grow = 0, base = 0;
    // A crash, a short line or a wrong number of cards all end the run here.
    if (sscanf(line.c_str(), "%lf %ld %ld %ld %ld", &s, &c, &p, &grow, &base) != 5 || c != kCards) {
      fprintf(stderr, "vcard_bench: the parse failed: %s\n", line.c_str());
      return 1;
    }
    // The fastest of three rounds counts for time, while the memory figure is that of the last
    // round.
    if (s < best) best = s;
    cards = c;
    props = p;
    peakKB = grow;
  }
  // Latin-1 accepts every byte, so reading can't fail on the text. The import and the read come
  // before the clock. If the module is missing, the error is hidden and the output stays empty.
  std::string py = Run(
      "/usr/bin/python3 -c 'import sys,time,vobject; t=open(sys.argv[1],encoding=\"latin-1\").read(); "
      "s=time.perf_counter(); n=sum(1 for _ in vobject.readComponents(t, allowQP=True)); "
      "print(time.perf_counter()-s, n)' '" + path + "' 2>/dev/null");
  double pySeconds = 0;
  long pyCards = 0;
  // The comparison is made only if vobject found all the cards too.
  bool havePeer = sscanf(py.c_str(), "%lf %ld", &pySeconds, &pyCards) == 2 && pyCards == kCards;
  printf("vCard text: %d cards, %.1f MB, %ld properties\n", kCards, mb, props);
  printf("ParseVCard and walk: %.3f s (%.1f MB/s), memory %.1f MB (%.2fx the text)\n", best, mb / best,
         double(peakKB) / 1024, double(peakKB) / 1024 / mb);
  if (havePeer) {
    // Both sides read the same text, so the ratio of the times is the ratio of the throughputs: 10
    // s against 0.4 s is 25x.
    double ratio = pySeconds / best;
    printf("vobject.readComponents: %.3f s (%.2f MB/s); throughput %.1fx vobject (goal 20x): %s\n", pySeconds,
           mb / pySeconds, ratio, ratio >= 20 ? "met" : "missed");
  } else {
    printf("vobject.readComponents: not run (python3-vobject missing)\n");
  }
  printf("memory goal (under 4x the text): %s\n", double(peakKB) / 1024 < 4 * mb ? "met" : "missed");
  (void)cards;
  // Only the directory this run named itself is removed. One given on the command line stays, with
  // cards.vcf in it.
  if (argc <= 1) std::filesystem::remove_all(dir);
  return 0;
}
