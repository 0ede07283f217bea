// msgfilter --dump RULES-FILE: opens a scratch copy of the rules file
// through the filter service and writes the list back in rules-file form
// to standard output. Exit 1 with the status on stderr when the file
// cannot be read or parsed, 2 on bad usage.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "nsCOMPtr.h"
#include "nsILocalFile.h"
#include "nsMimeCodecModule.h"
#include "nsMsgFilterCore.h"
#include "nsMsgSearchModule.h"
#include "nsServiceManagerUtils.h"
#include "nsStreamSink.h"
#include "nsXPCOMInit.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: msgfilter --dump RULES-FILE\n");
  return 2;
}

int Dump(const std::string& aScratch) {
  nsresult rv;
  nsCOMPtr<nsIMsgFilterService> service = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID, &rv);
  if (!service) {
    fprintf(stderr, "msgfilter: no filter service: 0x%08x\n", unsigned(rv));
    return 1;
  }
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(aScratch.c_str()), PR_TRUE, getter_AddRefs(file));
  nsCOMPtr<nsIMsgFilterList> list;
  rv = service->OpenFilterList(file, nullptr, nullptr, getter_AddRefs(list));
  if (NS_FAILED(rv)) {
    fprintf(stderr, "msgfilter: cannot read %s: 0x%08x\n", aScratch.c_str(), unsigned(rv));
    return 1;
  }
  nsCOMPtr<nsStringSink> out = new nsStringSink();
  rv = list->SaveToFile(out);
  if (NS_FAILED(rv)) {
    fprintf(stderr, "msgfilter: cannot write the list: 0x%08x\n", unsigned(rv));
    return 1;
  }
  fwrite(out->mData.data(), 1, out->mData.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--dump") return Usage();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(argv[2], ec)) {
    fprintf(stderr, "msgfilter: cannot read %s\n", argv[2]);
    return 1;
  }
  char tmpl[] = "/tmp/msgfilter-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    perror("msgfilter: mkdtemp");
    return 1;
  }
  // The input is never rewritten: the service works on a copy.
  std::string scratch = std::string(dir) + "/msgFilterRules.dat";
  if (!std::filesystem::copy_file(argv[2], scratch, ec)) {
    fprintf(stderr, "msgfilter: cannot read %s\n", argv[2]);
    std::filesystem::remove_all(dir, ec);
    return 1;
  }
  nsPlatformInitOptions options;
  std::string profile = std::string(dir) + "/profile";
  std::filesystem::create_directory(profile, ec);
  options.mProfileDir = profile;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  nsresult rv = TW_InitPlatform(options);
  int status = 1;
  if (NS_FAILED(rv)) {
    fprintf(stderr, "msgfilter: platform start-up failed: 0x%08x\n", unsigned(rv));
  } else {
    NS_RegisterMimeCodecModule();
    NS_RegisterMsgSearchModule();
    status = Dump(scratch);
    fflush(stdout);
    TW_ShutdownPlatform();
  }
  std::filesystem::remove_all(dir, ec);
  return status;
}
