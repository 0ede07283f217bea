// The MIME stream converter over arbitrary messages, in every output type
// it can run, with the input cut into arbitrary slices.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "mimethtm.h"
#include "nsCOMPtr.h"
#include "nsIIOService.h"
#include "nsIURI.h"
#include "nsMimeStreamConverter.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "../support/MimeParse.h"

namespace {


const int kTypes[] = {0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14};
const char* const kQueries[] = {"", "?part=1.2", "?part=1", "?number=1&del=1.1,1.2.1", "?header=none&part=1.1.1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  FuzzStartPlatform();
  if (aSize < 2) return 0;
  int type = kTypes[aData[0] % (sizeof kTypes / sizeof kTypes[0])];
  const char* query = kQueries[(aData[0] / 16) % (sizeof kQueries / sizeof kQueries[0])];
  size_t slice = 1 + aData[1] % 64;
  // Long lines in pieces, down to a few bytes a piece (0: the usual bound).
  static const int32_t kPieceBytes[] = {0, 5, 17, 64};
  MimeSetLinePieceBytesForTesting(kPieceBytes[aData[1] / 64]);
  // HTML in pages, down to a few characters a page (0: the usual size).
  static const int32_t kPageChars[] = {0, 7, 40, 300};
  MimeSetHtmlPageCharsForTesting(kPageChars[(aData[0] ^ aData[1]) % 4]);
  std::string msg(reinterpret_cast<const char*>(aData + 2), aSize - 2);

  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uri;
  if (NS_FAILED(io->NewURI(nsCString((std::string("file:///fuzz.eml") + query).c_str()), nullptr, nullptr,
                           getter_AddRefs(uri))))
    abort();
  nsRefPtr<nsMimeStreamConverter> conv = new nsMimeStreamConverter();
  conv->SetMimeOutputType(type);
  nsRefPtr<DrainListener> drain = new DrainListener();
  if (NS_FAILED(conv->Init(uri, drain, nullptr))) return 0;
  conv->OnStartRequest(nullptr, nullptr);
  for (size_t i = 0; i < msg.size(); i += slice) {
    std::string piece = msg.substr(i, slice);
    nsCOMPtr<nsIInputStream> in;
    if (NS_FAILED(NS_NewCStringInputStream(getter_AddRefs(in), nsCString(piece.data(), piece.size())))) abort();
    if (NS_FAILED(conv->OnDataAvailable(nullptr, nullptr, in, static_cast<uint32_t>(i),
                                        static_cast<uint32_t>(piece.size()))))
      break;
  }
  conv->OnStopRequest(nullptr, nullptr, NS_OK);
  return 0;
}
