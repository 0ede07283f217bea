// mime-render: runs a message file through the real MIME stream
// converter over a file channel.
//
//   mime-render [--format body|raw|attachments|headers] [--part PART] FILE
//
// headers: the root headers as the display decodes them, "Name:<TAB>value"
// per line; body: what body display writes after the root header block
// (plain emitter); raw: the source, or with --part that part's decoded
// bytes (through the display stream, which stops once the part has
// ended); attachments: "part<TAB>type<TAB>name<TAB>size" per attachment,
// size being the length of its --part output, all counted in one pass.
// Exit 0 on any message, 1 when FILE cannot be read or PART is not in it,
// 2 on bad usage (--part goes with --format raw only); --help prints the
// usage on standard output and exits 0.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mimebridge.h"
#include "mimeopts.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIChannel.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMimeStreamConverter.h"
#include "nsIStreamConverter.h"
#include "nsIURI.h"
#include "nsMimeCodecModule.h"
#include "nsMimeEmitters.h"
#include "nsModule.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsXPCOMInit.h"

namespace {

class Collector final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult) override {
    done = true;
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    std::vector<char> buf(aCount ? aCount : 1);
    uint32_t read = 0;
    nsresult rv = aStream->Read(buf.data(), aCount, &read);
    if (NS_FAILED(rv)) return rv;
    if ((bodyOut || headOnly) && headDone) {
      if (bodyOut) fwrite(buf.data(), 1, read, bodyOut);
      return rv;
    }
    if (!keep) return rv;
    data.append(buf.data(), read);
    size_t end = bodyOut || headOnly ? data.find("\r\n\r\n") : std::string::npos;
    if (end != std::string::npos) {
      // The body goes out as it comes (or not at all): a large one is never held.
      headDone = true;
      if (bodyOut) fwrite(data.data() + end + 4, 1, data.size() - end - 4, bodyOut);
      data.resize(end + 4);
    }
    return rv;
  }
  std::string data;
  bool keep = true;  // false: the output is read and dropped
  bool done = false;
  FILE* bodyOut = nullptr;  // when set, what follows the root header block is written there
  bool headOnly = false;    // what follows the root header block is dropped
  bool headDone = false;

 private:
  ~Collector() = default;
};
NS_IMPL_ISUPPORTS(Collector, nsIStreamListener, nsIRequestObserver)

// The plain emitter, also keeping the attachment list it is told.
struct Attachment {
  std::string name, type, url;
};
std::vector<Attachment> gAttachments;

class ListingEmitter final : public nsMimeBaseEmitter {
 public:
  NS_IMETHOD StartHeader(PRBool aRoot, PRBool, const char*, const char*) override {
    mDocHeader = aRoot;
    return NS_OK;
  }
  NS_IMETHOD AddHeaderField(const char* aField, const char* aValue) override {
    if (!aField || !aValue) return NS_OK;
    return UtilityWriteCRLF((std::string(aField) + ":\t" + aValue).c_str());
  }
  NS_IMETHOD EndHeader() override { return UtilityWriteCRLF(""); }
  NS_IMETHOD WriteBody(const char* aBuf, PRUint32 aSize, PRUint32* aWritten) override {
    return Write(aBuf, aSize, aWritten);
  }
  NS_IMETHOD StartAttachment(const char* aName, const char* aType, const char* aUrl, PRBool) override {
    gAttachments.push_back({aName ? aName : "", aType ? aType : "", aUrl ? aUrl : ""});
    return NS_OK;
  }
};
NS_GENERIC_FACTORY_CONSTRUCTOR(ListingEmitter)

#define LISTING_EMITTER_CONTRACTID "@zoduvid.ezu/messenger/mimeemitter;1?type=x-mime-render-listing"
const nsModuleComponentInfo kDriverComponents[] = {
    {"mime-render listing emitter", {0x2f1e7c60, 0x9b4d, 0x4e3a, {0xb8, 0x21, 0x70, 0x5c, 0x1d, 0x3e, 0x9a, 0x44}},
     LISTING_EMITTER_CONTRACTID, ListingEmitterConstructor, nullptr, nullptr},
};
const nsModuleInfo kDriverModule = {"mime-render", kDriverComponents, NS_MODULE_COUNT(kDriverComponents), nullptr};

const char kUsage[] =
    "usage: mime-render [--format body|raw|attachments|headers] [--part PART] FILE\n"
    "  --format headers      the root headers, one \"NAME<TAB>VALUE\" line each\n"
    "  --format body         the body as the display writes it (the default)\n"
    "  --format raw          the message source; with --part PART that part's decoded bytes\n"
    "  --format attachments  one \"PART<TAB>TYPE<TAB>NAME<TAB>SIZE\" line per attachment;\n"
    "                        SIZE is the byte count of the part's --part output\n"
    "  --part PART           a part number such as 1.2 (with --format raw only)\n"
    "Exit 0; 1 when FILE cannot be read or has no part PART; 2 on bad usage.\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// Exit status 1 whose message is already on standard error.
constexpr int kReported = 3;

// Converts the file with the given output type and URL query; the output
// the listener received.
// With bodyOut, the output past the root header block (all of it when
// raw) goes there as it comes instead; without keep it is read and dropped.
bool Render(const std::string& fileSpec, const std::string& query, int outputType, std::string& out,
            FILE* bodyOut = nullptr, bool raw = false, bool keep = true, bool headOnly = false) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  if (!io) return false;
  nsCOMPtr<nsIChannel> channel;
  if (NS_FAILED(io->NewChannel(nsCString((fileSpec + query).c_str()), nullptr, nullptr, getter_AddRefs(channel))))
    return false;
  nsCOMPtr<nsIStreamConverterService> service = do_GetService(NS_STREAMCONVERTERSERVICE_CONTRACTID);
  if (!service) return false;
  nsRefPtr<Collector> sink = new Collector();
  sink->bodyOut = bodyOut;
  sink->headDone = raw;
  sink->keep = keep;
  sink->headOnly = headOnly;
  nsCOMPtr<nsIStreamConverter> conv = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID2);
  nsCOMPtr<nsIMimeStreamConverter> mimeConv = do_QueryInterface(conv);
  if (!conv || !mimeConv) return false;
  mimeConv->SetMimeOutputType(outputType);
  if (NS_FAILED(conv->AsyncConvertData("message/rfc822", "*/*", sink, channel))) return false;
  if (NS_FAILED(channel->AsyncOpen(conv, nullptr))) return false;
  while (!sink->done) NS_ProcessNextEvent(nullptr, PR_TRUE);
  out.swap(sink->data);
  return true;
}

std::string PartOf(const std::string& url) {
  size_t p = url.find("part=");
  if (p == std::string::npos) return "";
  size_t e = url.find('&', p);
  return url.substr(p + 5, e == std::string::npos ? std::string::npos : e - p - 5);
}

int WritePart(size_t, const char* buf, int32_t size, void*) {
  return fwrite(buf, 1, static_cast<size_t>(size), stdout) == static_cast<size_t>(size) ? 0 : -1;
}

int CountPart(size_t part, const char*, int32_t size, void* closure) {
  (*static_cast<std::vector<uint64_t>*>(closure))[part] += static_cast<uint64_t>(size);
  return 0;
}

// One raw pass over the file loading the parts; false when the file
// cannot be read.
bool LoadParts(nsILocalFile* file, const std::string& fileSpec, const std::vector<std::string>& parts,
               MimePartSink sink, void* closure, std::vector<bool>& found) {
  nsCOMPtr<nsIInputStream> in;
  if (NS_FAILED(NS_NewLocalFileInputStream(getter_AddRefs(in), file)) || !in) return false;
  nsresult rv = MimeLoadParts(fileSpec.c_str(), in, parts, sink, closure, found);
  in->Close();
  return NS_SUCCEEDED(rv);
}

// The size of every listed part in one pass; a part inside another
// listed one (an attachment of an attached message) is the other's
// output there, so it is counted in a pass of its own depth.
bool PartSizes(nsILocalFile* file, const std::string& fileSpec, const std::vector<std::string>& parts,
               std::vector<uint64_t>& sizes) {
  std::set<std::string> listed(parts.begin(), parts.end());
  std::map<size_t, std::vector<std::string>> byDepth;
  for (const std::string& p : listed) {
    if (p.empty()) continue;
    size_t depth = 0;
    for (size_t dot = p.find('.'); dot != std::string::npos; dot = p.find('.', dot + 1))
      depth += listed.count(p.substr(0, dot));
    byDepth[depth].push_back(p);
  }
  std::map<std::string, uint64_t> size;
  for (const auto& [depth, group] : byDepth) {
    std::vector<uint64_t> counted(group.size(), 0);
    std::vector<bool> found;
    if (!LoadParts(file, fileSpec, group, CountPart, &counted, found)) return false;
    for (size_t i = 0; i < group.size(); ++i) size[group[i]] = counted[i];
  }
  sizes.clear();
  for (const std::string& p : parts) sizes.push_back(size.count(p) ? size[p] : 0);
  return true;
}

int Run(const std::string& format, const std::string& part, const std::string& path) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsILocalFile> file;
  if (NS_FAILED(NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file))) || !io) return 1;
  nsCOMPtr<nsIURI> uri;
  nsAutoCString spec;
  if (NS_FAILED(io->NewFileURI(file, getter_AddRefs(uri))) || NS_FAILED(uri->GetSpec(spec))) return 1;
  std::string fileSpec = spec.get();

  nsCOMPtr<nsICategoryManager> catman = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  const char* displayEmitter = NS_MIME_EMITTER_CONTRACTID_PREFIX "text/html";
  std::string out;
  if (format == "raw") {
    if (part.empty()) {
      if (!Render(fileSpec, "", nsMimeOutput_nsMimeMessageSource, out, stdout, true)) return 1;
      return 0;
    }
    std::vector<bool> found;
    if (!LoadParts(file, fileSpec, {part}, WritePart, nullptr, found)) return 1;
    if (found.empty() || !found[0]) {
      fprintf(stderr, "mime-render: no part %s\n", part.c_str());
      return kReported;
    }
    return 0;
  }
  catman->AddCategoryEntry(NS_MIME_EMITTER_CATEGORY, displayEmitter, LISTING_EMITTER_CONTRACTID, PR_FALSE, PR_TRUE,
                           nullptr);
  // The attachment list needs the display's emitter calls, not its text.
  if (!Render(fileSpec, "", nsMimeOutput_nsMimeMessageBodyDisplay, out, format == "body" ? stdout : nullptr, false,
              format != "attachments", format == "headers"))
    return 1;
  size_t end = out.find("\r\n\r\n");
  std::string head = end == std::string::npos ? out : out.substr(0, end + 2);
  std::string body = end == std::string::npos ? "" : out.substr(end + 4);
  if (format == "headers") {
    std::string lines;
    for (char c : head)
      if (c != '\r') lines += c;
    fwrite(lines.data(), 1, lines.size(), stdout);
  } else if (format == "body") {
    fwrite(body.data(), 1, body.size(), stdout);
  } else {
    std::vector<Attachment> list = gAttachments;
    catman->DeleteCategoryEntry(NS_MIME_EMITTER_CATEGORY, displayEmitter, PR_FALSE);
    std::vector<std::string> parts;
    for (const auto& a : list) parts.push_back(PartOf(a.url));
    std::vector<uint64_t> sizes;
    if (!PartSizes(file, fileSpec, parts, sizes)) return 1;
    for (size_t i = 0; i < list.size(); ++i)
      printf("%s\t%s\t%s\t%llu\n", parts[i].c_str(), list[i].type.c_str(), list[i].name.c_str(),
             static_cast<unsigned long long>(sizes[i]));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string format = "body", part, path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--format" && i + 1 < argc) {
      format = argv[++i];
    } else if (a == "--part" && i + 1 < argc) {
      part = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (path.empty()) {
      path = a;
    } else {
      return Usage();
    }
  }
  if (path.empty() || (format != "body" && format != "raw" && format != "attachments" && format != "headers"))
    return Usage();
  if (!part.empty() && format != "raw") return Usage();
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  std::ifstream probe(path, std::ios::binary);
  if (ec || !probe || std::filesystem::is_directory(abs, ec)) {
    fprintf(stderr, "mime-render: cannot read %s\n", path.c_str());
    return 1;
  }
  char tmpl[] = "/tmp/mime-render-profile-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    perror("mime-render: mkdtemp");
    return 1;
  }
  nsPlatformInitOptions options;
  options.mProfileDir = dir;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  int status = 1;
  if (NS_SUCCEEDED(TW_InitPlatform(options))) {
    if (NS_SUCCEEDED(NS_RegisterMimeCodecModule()) && NS_SUCCEEDED(NS_RegisterStaticModule(kDriverModule)))
      status = Run(format, part, abs.string());
    if (status == 1) fprintf(stderr, "mime-render: cannot read %s\n", path.c_str());
    if (status == kReported) status = 1;
    fflush(stdout);
    TW_ShutdownPlatform();
  } else {
    fprintf(stderr, "mime-render: platform start-up failed\n");
  }
  std::filesystem::remove_all(dir, ec);
  return status;
}
