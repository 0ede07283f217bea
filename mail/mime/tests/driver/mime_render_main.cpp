// mime-render: runs a message file through the real MIME stream
// converter over a file channel.
//
//   mime-render [--format body|raw|attachments|headers] [--part PART] FILE
//
// headers: the root headers as the display decodes them, "Name:<TAB>value"
// per line; body: what body display writes after the root header block
// (plain emitter); raw: the source, or with --part that part's decoded
// bytes; attachments: "part<TAB>type<TAB>name<TAB>size" per attachment.
// Exit 0 on any message, 1 when FILE cannot be read, 2 on bad usage.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mimeopts.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIChannel.h"
#include "nsIIOService.h"
#include "nsILocalFile.h"
#include "nsIMimeStreamConverter.h"
#include "nsIStreamConverter.h"
#include "nsIURI.h"
#include "nsMimeCodecModule.h"
#include "nsMimeEmitters.h"
#include "nsModule.h"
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
    if (bodyOut && headDone) {
      fwrite(buf.data(), 1, read, bodyOut);
      return rv;
    }
    data.append(buf.data(), read);
    size_t end = bodyOut ? data.find("\r\n\r\n") : std::string::npos;
    if (end != std::string::npos) {
      // The body goes out as it comes: a large one is never held.
      headDone = true;
      fwrite(data.data() + end + 4, 1, data.size() - end - 4, bodyOut);
      data.resize(end + 4);
    }
    return rv;
  }
  std::string data;
  bool done = false;
  FILE* bodyOut = nullptr;  // when set, what follows the root header block is written there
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

int Usage() {
  fprintf(stderr, "usage: mime-render [--format body|raw|attachments|headers] [--part PART] FILE\n");
  return 2;
}

// Converts the file with the given output type and URL query; the output
// the listener received.
// With bodyOut, the output past the root header block (all of it when
// raw) goes there as it comes instead.
bool Render(const std::string& fileSpec, const std::string& query, int outputType, std::string& out,
            FILE* bodyOut = nullptr, bool raw = false) {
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
    } else if (!Render(fileSpec, "?part=" + part, nsMimeOutput_nsMimeMessageRaw, out, stdout, true)) {
      return 1;
    }
    fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  catman->AddCategoryEntry(NS_MIME_EMITTER_CATEGORY, displayEmitter, LISTING_EMITTER_CONTRACTID, PR_FALSE, PR_TRUE,
                           nullptr);
  if (!Render(fileSpec, part.empty() ? "" : "?part=" + part, nsMimeOutput_nsMimeMessageBodyDisplay, out,
              format == "body" ? stdout : nullptr))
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
    for (const auto& a : list) {
      std::string p = PartOf(a.url), bytes;
      if (!p.empty()) Render(fileSpec, "?part=" + p, nsMimeOutput_nsMimeMessageRaw, bytes);
      printf("%s\t%s\t%s\t%zu\n", p.c_str(), a.type.c_str(), a.name.c_str(), bytes.size());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string format = "body", part, path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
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
    fflush(stdout);
    TW_ShutdownPlatform();
  } else {
    fprintf(stderr, "mime-render: platform start-up failed\n");
  }
  std::filesystem::remove_all(dir, ec);
  return status;
}
