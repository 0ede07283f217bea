/*
 * Supplies the mailbox record's reference counting and its assignment, which copies the data
 * fields, shares the two objects it points to and leaves the target's own reference count alone.
 */
#include "nsImapMailboxSpec.h"

NS_IMPL_THREADSAFE_ISUPPORTS(nsImapMailboxSpec, nsImapMailboxSpec)

nsImapMailboxSpec& nsImapMailboxSpec::operator=(const nsImapMailboxSpec& aOther) {
  if (this == &aOther) return *this;
  // A field added to the class needs a line here, or assigned records silently keep their old
  // value.
  connection = aOther.connection;
  flagState = aOther.flagState;
  folderUidValidity = aOther.folderUidValidity;
  numMessages = aOther.numMessages;
  numUnseenMessages = aOther.numUnseenMessages;
  numRecentMessages = aOther.numRecentMessages;
  nextUID = aOther.nextUID;
  supportedUserFlags = aOther.supportedUserFlags;
  boxFlags = aOther.boxFlags;
  allocatedPathName = aOther.allocatedPathName;
  hostName = aOther.hostName;
  unicharPathName = aOther.unicharPathName;
  hierarchySeparator = aOther.hierarchySeparator;
  folderSelected = aOther.folderSelected;
  discoveredFromLsub = aOther.discoveredFromLsub;
  onlineVerified = aOther.onlineVerified;
  flagStateComplete = aOther.flagStateComplete;
  return *this;
}
