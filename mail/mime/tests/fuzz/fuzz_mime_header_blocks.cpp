// Header blocks over arbitrary bytes: collection, lookups, names,
// copies and the decoded output to the emitter.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "mimebridge.h"
#include "mimehdrs.h"
#include "mimeobj.h"
#include "mimeopts.h"
#include "../support/RecordingEmitter.h"

// Splits the input into lines, collects them in one header block, and then queries, copies and
// writes out that block. Collection has to finish first, because the later steps all read the same
// block. Wrong states end in abort().
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  FuzzStartPlatform();
  const char* data = reinterpret_cast<const char*>(aData);
  MimeHeaders* h = MimeHeaders_new();
  size_t start = 0;
  for (size_t i = 0; i < aSize; ++i) {
    // The last byte ends a line too: "A: b\nC" goes in as five bytes, then one.
    if (data[i] == '\n' || i + 1 == aSize) {
      int status = MimeHeaders_parse_line(data + start, static_cast<int32_t>(i + 1 - start), h);
      // The loop goes on feeding lines after done_p is set, and only then is -1 accepted.
      if (status == -1 && !h->done_p) abort();
      start = i + 1;
    }
  }
  static const char* const kNames[] = {"Subject", "From", "Content-Type", "Content-Disposition", "X-Sun-Data-Name",
                                       "Received"};
  for (const char* n : kNames) {
    // Modes 0 to 3 cover the four on/off combinations of the two flags.
    for (int mode = 0; mode < 4; ++mode) {
      char* v = MimeHeaders_get(h, n, mode & 1, mode & 2);
      if (v && !*v) abort();  // empty values are reported as none
      free(v);
    }
  }
  free(MimeHeaders_get_name(h, nullptr));
  MimeHeaders* copy = MimeHeaders_copy(h);
  if (copy && (copy->all_headers_fp != h->all_headers_fp ||
               (copy->all_headers_fp && memcmp(copy->all_headers, h->all_headers, h->all_headers_fp))))
    abort();
  nsRefPtr<RecordingEmitter> emitter = new RecordingEmitter();
  MimeDisplayStreamData msd{};
  msd.output_emitter = emitter;
  MimeDisplayOptions opt;
  opt.stream_closure = &msd;
  opt.rfc1522_conversion_p = true;
  // If no copy was made, the original is written instead.
  MimeHeaders_write_all_headers(copy ? copy : h, &opt, aSize % 2);
  MimeHeaders_free(copy);
  MimeHeaders_free(h);
  return 0;
}
