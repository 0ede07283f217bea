// The moved-or-copied notifications a test hears, one line each.
#pragma once
#include <string>
#include <vector>

#include "nsIArray.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsImapMailFolder.h"

// Moved-or-copied notifications, one line each: "move|copy N DEST".
class MoveCopyHeard final : public nsIMsgFolderListener {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> heard;
  // The other notifications are answered with NS_OK and leave heard alone, so it holds moves and
  // copies only.
  NS_IMETHOD ItemAdded(nsIMsgDBHdr*) override { return NS_OK; }
  NS_IMETHOD ItemDeleted(nsIArray*) override { return NS_OK; }
  NS_IMETHOD ItemMoveCopyCompleted(PRBool aMove, nsIArray* aItems, nsIMsgFolder* aDest) override {
    uint32_t count = 0;
    if (aItems) aItems->GetLength(&count);
    nsCString name;
    nsRefPtr<nsImapMailFolder> imap;
    // A null destination, or one that is no nsImapMailFolder, leaves imap null and the name empty,
    // so the line then ends in a space, as in "copy 1 ".
    if (aDest) aDest->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imap));
    if (imap) imap->GetOnlineName(name);
    // One message moved to Archive gives "move 1 Archive"; a null aItems counts as 0.
    heard.push_back(std::string(aMove ? "move " : "copy ") + std::to_string(count) + " " + name.get());
    return NS_OK;
  }
  NS_IMETHOD FolderDeleted(nsIMsgFolder*) override { return NS_OK; }
  NS_IMETHOD FolderMoveCopyCompleted(PRBool, nsIMsgFolder*, nsIMsgFolder*) override { return NS_OK; }
  NS_IMETHOD FolderRenamed(nsIMsgFolder*, nsIMsgFolder*) override { return NS_OK; }

 private:
  // Private because Release deletes the object: hold it in an nsRefPtr, not on the stack.
  ~MoveCopyHeard() = default;
};
NS_IMPL_ISUPPORTS(MoveCopyHeard, nsIMsgFolderListener)
