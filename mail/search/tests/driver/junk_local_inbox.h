// Messages handed to the junk classifier the way the client hands them:
// appended to a scratch local Inbox as new mail is, then trained
// on or classified by their message URIs, so each one is streamed by the
// mailbox service through the MIME converter into the tokenizer. Shared
// by the junk-classify driver and the junk benchmark. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIJunkMailPlugin.h"

class nsIMsgDatabase;
class nsIMsgFolder;
class nsIMsgLocalMailFolder;

namespace junktest {

// The modules the local folder path needs: storage, summaries, session,
// mail, local folders, MIME and search.
nsresult RegisterLocalMailModules();

// The raw message as the folder file holds it: an envelope line first
// (the message's own "From " line when it starts with one), body lines that
// would start a new message escaped, NULs as spaces, a final line end.
std::string MboxText(const std::string& aMessage);

class LocalInbox {
 public:
  LocalInbox();
  ~LocalInbox();
  LocalInbox(const LocalInbox&) = delete;
  LocalInbox& operator=(const LocalInbox&) = delete;

  // A "none" server of its own whose folders live in aDir (created when
  // missing), with an empty Inbox and its summary.
  nsresult Open(const std::string& aDir);
  // The same with an Inbox holding aMessages, written in one go and
  // summarised by one parse; aURIs gets their message URIs in order.
  // Nothing is synced to disk: the folder is scratch.
  nsresult OpenWith(const std::string& aDir, const std::vector<std::string>& aMessages,
                    std::vector<std::string>& aURIs);
  // Appends one message through the folder's AddMessage; aURI gets its
  // message URI.
  nsresult Append(const std::string& aMessage, std::string& aURI);
  void Close();

 private:
  nsCOMPtr<nsIMsgFolder> mFolder;
  nsCOMPtr<nsIMsgLocalMailFolder> mLocal;
  nsCOMPtr<nsIMsgDatabase> mDB;
  std::string mMbox;
};

// One reported verdict; reported false when the classifier never got to
// the message.
struct Verdict {
  bool reported = false;
  uint32_t classification = nsIJunkMailPlugin::UNCLASSIFIED;
  uint32_t percent = 0;
};

// Trains on each URI in turn (unclassified to aClassification), each one
// finished before the next starts. The status of a message that could not
// be started, or NS_ERROR_NET_TIMEOUT for one not done within aTimeoutMs.
nsresult TrainMessages(nsIJunkMailPlugin* aPlugin, const std::vector<std::string>& aURIs, uint32_t aClassification,
                       uint32_t aTimeoutMs = 60000);
// Classifies the URIs as one batch; a verdict per URI, in order. False when
// the batch stopped before every message was reported (the timeout runs
// from the last report).
bool ClassifyMessages(nsIJunkMailPlugin* aPlugin, const std::vector<std::string>& aURIs,
                      std::vector<Verdict>& aVerdicts, uint32_t aTimeoutMs = 60000);

}  // namespace junktest
