// msgfilter --dump RULES-FILE: opens a scratch copy of the rules file
// through the filter service and writes the list back in rules-file form
// to standard output.
// msgfilter RULES-FILE MBOX: parses a scratch copy of MBOX as a local
// folder and runs the incoming filters over each message (header block and
// body stream as new mail gets them), printing per message the actions new
// mail would take up, in order, up to where it would stop.
// Exit 1 with the status on stderr when a file cannot be read or parsed,
// 2 on bad usage.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <algorithm>
#include <fstream>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIFileStreams.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIRDFService.h"
#include "nsISupportsArray.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgFilter.h"
#include "nsMsgFilterCore.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsStreamSink.h"
#include "nsThreadUtils.h"
#include "nsUrlStopListener.h"
#include "nsXPCOMInit.h"

namespace {

const char kUsage[] =
    "usage: msgfilter --dump RULES-FILE\n"
    "       msgfilter RULES-FILE MBOX\n"
    "  --dump writes the rules file back as the filter service reads it.\n"
    "  Otherwise prints one line per message of MBOX, tab-separated: INDEX (from 1)\n"
    "  then each action new mail would take, in order (NAME or NAME VALUE, such as\n"
    "  MoveToFolder URI), or \"none\".\n";

// To stderr with exit 2 for bad usage; to stdout with exit 0 when asked.
int Usage(bool aAsked = false) {
  fputs(kUsage, aAsked ? stdout : stderr);
  return aAsked ? 0 : 2;
}

// Returns the exit status, so callers can print the reason and leave in one statement.
int Failed(const char* aWhat, nsresult aRv) {
  fprintf(stderr, "msgfilter: %s: 0x%08x\n", aWhat, unsigned(aRv));
  return 1;
}

// "Move to folder" as MoveToFolder: blanks removed, each word capitalised.
std::string ActionWord(nsMsgRuleActionType aType) {
  // A type without a filing name comes out as "Unknown". Only the first letter of a word is raised
  // and the rest keep their case.
  const char* name = GetActionFilingName(aType);
  std::string out;
  bool up = true;
  for (const char* p = name ? name : "Unknown"; *p; ++p) {
    if (*p == ' ') {
      up = true;
      continue;
    }
    // The cast matters because toupper is undefined for negative values, which a plain char may
    // hold for non-ASCII bytes.
    out += up ? char(toupper(static_cast<unsigned char>(*p))) : *p;
    up = false;
  }
  return out;
}

// Records the actions of each filter hit as new mail would take them up:
// a move, delete or stop ends the message's filtering, and so does fetching
// the body of a partial message.
class ActionRecorder final : public nsIMsgFilterHitNotify {
 public:
  // One recorder serves one message: RunFilters sets mHdr before applying the list, and mActions
  // grows over all the filters that hit, in the order of the hits.
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIMsgDBHdr> mHdr;
  std::vector<std::string> mActions;

  // Called by the filter list for a filter that matched. It carries nothing out and only notes the
  // actions in sorted order; aApplyMore is the answer to the list, and setting it to false also
  // ends the loop here.
  NS_IMETHOD ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow*, PRBool* aApplyMore) override {
    NS_ENSURE_ARG_POINTER(aApplyMore);
    *aApplyMore = PR_TRUE;
    nsCOMPtr<nsISupportsArray> actions = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
    if (!actions) return NS_ERROR_OUT_OF_MEMORY;
    nsresult rv = aFilter->GetSortedActionList(actions);
    if (NS_FAILED(rv)) return rv;
    uint32_t count = 0;
    actions->Count(&count);
    uint32_t flags = 0;
    // Without a header the flags stay 0, so the message counts as complete.
    if (mHdr) mHdr->GetFlags(&flags);
    for (uint32_t i = 0; i < count && *aApplyMore; ++i) {
      nsCOMPtr<nsIMsgRuleAction> action;
      actions->QueryElementAt(i, NS_GET_IID(nsIMsgRuleAction), getter_AddRefs(action));
      if (!action) continue;
      nsMsgRuleActionType type = nsMsgFilterAction::None;
      action->GetType(&type);
      std::string text = ActionWord(type);
      switch (type) {
        case nsMsgFilterAction::MoveToFolder:
        case nsMsgFilterAction::CopyToFolder: {
          nsCString target;
          action->GetTargetFolderUri(target);
          // This continue belongs to the for loop, not the switch, so the action is left out of
          // the output and a move without a target does not stop the filtering.
          if (target.IsEmpty()) continue;  // new mail skips it
          text += std::string(" ") + target.get();
          // A copy leaves the message where it is, so later actions and filters still apply; a
          // move does not.
          if (type == nsMsgFilterAction::MoveToFolder) *aApplyMore = PR_FALSE;
          break;
        }
        case nsMsgFilterAction::ChangePriority: {
          nsMsgPriorityValue priority = 0;
          action->GetPriority(&priority);
          text += " " + std::to_string(priority);
          break;
        }
        case nsMsgFilterAction::Label: {
          uint32_t label = 0;
          action->GetLabel(&label);
          text += " " + std::to_string(label);
          break;
        }
        case nsMsgFilterAction::JunkScore: {
          int32_t score = 0;
          action->GetJunkScore(&score);
          text += " " + std::to_string(score);
          break;
        }
        case nsMsgFilterAction::Reply:
        case nsMsgFilterAction::Forward:
        case nsMsgFilterAction::AddTag: {
          nsCString value;
          action->GetStrValue(value);
          text += std::string(" ") + value.get();
          break;
        }
        case nsMsgFilterAction::Delete:
        case nsMsgFilterAction::StopExecution:
          *aApplyMore = PR_FALSE;
          break;
        case nsMsgFilterAction::FetchBodyFromPop3Server:
          // For a message without this flag the action is still listed, but filtering goes on.
          if (flags & 0x400) *aApplyMore = PR_FALSE;  // only a partial message has a body to fetch
          break;
        default:
          break;
      }
      // Reached after the switch even when aApplyMore has just become false, so the action that
      // ends the filtering is itself printed, as the last one.
      mActions.push_back(text);
    }
    return NS_OK;
  }

 private:
  ~ActionRecorder() = default;
};
NS_IMPL_ISUPPORTS(ActionRecorder, nsIMsgFilterHitNotify)

// The header block as new mail hands it to the filters: the lines after
// the envelope up to the blank line, each line end turned into a NUL.
std::string HeaderBlock(std::ifstream& aMbox, uint32_t aOffset) {
  std::string block, line;
  // The stream is shared by all messages. Reading one that ends at the end of the file leaves the
  // end and fail bits set, and the next getline would then return nothing.
  aMbox.clear();
  aMbox.seekg(aOffset);
  bool first = true;
  while (std::getline(aMbox, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      // Only the very first line can be dropped as an envelope; a later line starting with "From "
      // is kept as part of the block.
      if (line.compare(0, 5, "From ") == 0) continue;
    }
    // A message with no body and no blank line ends with the file instead.
    if (line.empty()) break;
    block += line;
    block += '\0';
  }
  return block;
}

// Expects aDir to hold the mbox copy under the name Inbox, and the platform to be up. Sets up a
// "none" server over aDir, has the folder parsed into a database, opens the rules, then applies
// them message by message.
int RunFilters(const std::string& aRules, const std::string& aDir) {
  nsresult rv;
  if (NS_FAILED(rv = NS_RegisterMorkModule()) || NS_FAILED(rv = NS_RegisterMsgDBModule()) ||
      NS_FAILED(rv = NS_RegisterMsgSessionModule()) || NS_FAILED(rv = NS_RegisterMailModule()) ||
      NS_FAILED(rv = NS_RegisterMailLocalModule()))
    return Failed("registration", rv);
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed("account manager", rv);
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), NS_LITERAL_CSTRING("Local Folders"),
                                NS_LITERAL_CSTRING("none"), getter_AddRefs(server));
  if (NS_FAILED(rv)) return Failed("CreateIncomingServer", rv);
  nsCOMPtr<nsILocalFile> dir;
  NS_NewNativeLocalFile(nsCString(aDir.c_str()), PR_TRUE, getter_AddRefs(dir));
  rv = server->SetLocalPath(dir);
  if (NS_FAILED(rv)) return Failed("SetLocalPath", rv);
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed("RDF service", rv);
  nsCOMPtr<nsIRDFResource> resource;
  // The user and host in this URI have to match the server created above, with the blank in "Local
  // Folders" written as %20.
  rv = rdf->GetResource(NS_LITERAL_CSTRING("mailbox://nobody@Local%20Folders/Inbox"), getter_AddRefs(resource));
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(resource);
  // GetResource may succeed and the object still lack an interface; rv would then be a success
  // code, so a real error is put in its place.
  if (!folder || !local) return Failed("folder", NS_FAILED(rv) ? rv : NS_ERROR_NO_INTERFACE);
  nsCOMPtr<nsILocalFile> mboxFile;
  NS_NewNativeLocalFile(nsCString((aDir + "/Inbox").c_str()), PR_TRUE, getter_AddRefs(mboxFile));
  folder->SetFilePath(mboxFile);

  nsCOMPtr<nsUrlStopListener> listener = new nsUrlStopListener();
  nsCOMPtr<nsIMsgDatabase> db;
  rv = local->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(db));
  // The parse runs through the event queue, so events are processed here until the listener is
  // told of its end. This wait has no time limit. Afterwards the finished database is fetched
  // without a new parse.
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    while (!listener->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
    if (NS_FAILED(listener->mStatus)) return Failed("cannot parse the mbox", listener->mStatus);
    rv = local->GetDatabaseWOReparse(getter_AddRefs(db));
  }
  if (NS_FAILED(rv) || !db) return Failed("cannot parse the mbox", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);

  nsCOMPtr<nsIMsgFilterService> service = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed("no filter service", rv);
  nsCOMPtr<nsILocalFile> rulesFile;
  NS_NewNativeLocalFile(nsCString(aRules.c_str()), PR_TRUE, getter_AddRefs(rulesFile));
  nsCOMPtr<nsIMsgFolder> root;
  // The rules are opened against the server's root folder here, while Dump passes no folder
  // because it only writes the list back.
  server->GetRootFolder(getter_AddRefs(root));
  nsCOMPtr<nsIMsgFilterList> list;
  rv = service->OpenFilterList(rulesFile, root, nullptr, getter_AddRefs(list));
  if (NS_FAILED(rv)) return Failed("cannot read the rules file", rv);

  // One body stream is opened for the whole run and handed to the filters for each message.
  nsCOMPtr<nsIFileInputStream> body = do_CreateInstance(NS_LOCALFILEINPUTSTREAM_CONTRACTID, &rv);
  if (NS_FAILED(rv) || NS_FAILED(rv = body->Init(mboxFile, PR_RDONLY, 0600, 0))) return Failed("mbox stream", rv);
  // A second handle on the same file: seeking for header blocks does not move the position of the
  // body stream.
  std::ifstream mbox(aDir + "/Inbox", std::ios::binary);
  nsMsgKeyArray keys;
  db->ListAllKeys(&keys);
  // Keys of local messages grow with their offset in the file, so sorting them makes INDEX follow
  // the order of the messages in MBOX.
  std::sort(keys.begin(), keys.end());
  int index = 0;
  for (nsMsgKey key : keys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    // Skipped before index is raised, so the printed numbers have no gaps.
    if (!hdr) continue;
    uint32_t offset = 0;
    hdr->GetMessageOffset(&offset);
    std::string block = HeaderBlock(mbox, offset);
    nsCOMPtr<ActionRecorder> recorder = new ActionRecorder();
    recorder->mHdr = hdr;
    rv = list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, hdr, folder, db, block.data(), uint32_t(block.size()),
                                 recorder, nullptr, body);
    // Lines for earlier messages have been written to stdout by then; the run ends with status 1
    // and partial output.
    if (NS_FAILED(rv)) return Failed("ApplyFiltersToHdr", rv);
    // A message that hits nothing gives its number, a tab and "none"; one with two actions gives
    // its number and two tab-separated fields.
    std::string line = std::to_string(++index);
    if (recorder->mActions.empty()) line += "\tnone";
    for (const auto& action : recorder->mActions) line += "\t" + action;
    line += "\n";
    fputs(line.c_str(), stdout);
  }
  body->Close();
  // The database reference goes before the folder is shut down.
  db = nullptr;
  folder->Shutdown(PR_TRUE);
  return 0;
}

// Reads the scratch copy and saves the list into memory first, so stdout stays empty if either
// step fails.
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
  // Written by size and not as a C string, so a NUL in the list would not cut the output short.
  fwrite(out->mData.data(), 1, out->mData.size(), stdout);
  return 0;
}

}  // namespace

// Checks the arguments, copies the inputs into a new directory under /tmp, starts the platform and
// runs one of the two modes. Once that directory exists, the returns below remove it first.
int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") return Usage(true);
  const bool dump = argc == 3 && std::string(argv[1]) == "--dump";
  // Both names must not start with a dash, so a mistyped option such as "-dump RULES" gets the
  // usage text and exit 2 instead of being taken for a file. After --dump the file name is not
  // restricted this way.
  const bool run = argc == 3 && !dump && argv[1][0] != '-' && argv[2][0] != '-';
  if (!dump && !run) return Usage();
  const char* rulesArg = dump ? argv[2] : argv[1];
  std::error_code ec;
  // Turns away directories and pipes as well as missing files; with the error code argument a
  // failed lookup gives false instead of an exception.
  if (!std::filesystem::is_regular_file(rulesArg, ec)) {
    fprintf(stderr, "msgfilter: cannot read %s\n", rulesArg);
    return 1;
  }
  if (run && !std::filesystem::is_regular_file(argv[2], ec)) {
    fprintf(stderr, "msgfilter: cannot read %s\n", argv[2]);
    return 1;
  }
  // mkdtemp fills in the X characters in place and returns the same buffer, so this has to be a
  // writable array that lives as long as dir is used.
  char tmpl[] = "/tmp/msgfilter-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    perror("msgfilter: mkdtemp");
    return 1;
  }
  // The inputs are never rewritten: the services work on copies.
  std::string scratch = std::string(dir) + "/msgFilterRules.dat";
  if (!std::filesystem::copy_file(rulesArg, scratch, ec)) {
    fprintf(stderr, "msgfilter: cannot read %s\n", rulesArg);
    std::filesystem::remove_all(dir, ec);
    return 1;
  }
  std::string folders = std::string(dir) + "/Local Folders";
  if (run) {
    std::filesystem::create_directory(folders, ec);
    if (ec || !std::filesystem::copy_file(argv[2], folders + "/Inbox", ec)) {
      fprintf(stderr, "msgfilter: cannot read %s\n", argv[2]);
      std::filesystem::remove_all(dir, ec);
      return 1;
    }
  }
  nsPlatformInitOptions options;
  // The profile lies inside the scratch directory, so it is deleted together with the copies at
  // the end.
  std::string profile = std::string(dir) + "/profile";
  std::filesystem::create_directory(profile, ec);
  options.mProfileDir = profile;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  // If the program's own path cannot be resolved, mAppDir keeps its default and start-up is tried
  // all the same.
  if (!ec) options.mAppDir = exe.parent_path().string();
  nsresult rv = TW_InitPlatform(options);
  // Stays 1 when the platform does not start, which is then the exit status.
  int status = 1;
  if (NS_FAILED(rv)) {
    fprintf(stderr, "msgfilter: platform start-up failed: 0x%08x\n", unsigned(rv));
  } else {
    NS_RegisterMimeCodecModule();
    NS_RegisterMsgSearchModule();
    // Both modes are functions of their own, so their local references to services, folders and
    // lists are released on return, before the platform is shut down.
    status = dump ? Dump(scratch) : RunFilters(scratch, folders);
    fflush(stdout);
    TW_ShutdownPlatform();
  }
  std::filesystem::remove_all(dir, ec);
  return status;
}
