// Listeners of a summary database and the announcer face that calls them.
#pragma once

#include "MailNewsTypes.h"
#include "nsISupports.h"

// Declares both sides of change notification for a message database: listeners register with an
// announcer, and its seven Notify methods correspond to the seven On methods of the listener.
// Arguments carry over unchanged, including aInstigator, which lets a listener recognise a change
// it started itself. The going-away call is the exception, as there the listener receives the
// announcer.
class nsIMsgDBHdr;
class nsIDBChangeListener;

#define NS_IDBCHANGELISTENER_IID {0x78318335, 0x1b96, 0x4d4e, {0x85, 0xc2, 0xbd, 0x92, 0xd8, 0xc5, 0xe7, 0x6a}}
#define NS_IDBCHANGEANNOUNCER_IID {0x4788042e, 0x7188, 0x4a28, {0x97, 0xc0, 0xa3, 0x4d, 0x44, 0x9a, 0x47, 0xe7}}

class nsIDBChangeAnnouncer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDBCHANGEANNOUNCER_IID)
  NS_IMETHOD AddListener(nsIDBChangeListener* aListener) = 0;
  NS_IMETHOD RemoveListener(nsIDBChangeListener* aListener) = 0;
  // Both flag words are passed so a listener can find what changed: old 0x1 and new 0x5 give 0x1 ^
  // 0x5 = 0x4.
  NS_IMETHOD NotifyHdrChangeAll(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags,
                                nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD NotifyHdrAddedAll(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                               nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD NotifyHdrDeletedAll(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                                 nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD NotifyParentChangedAll(nsMsgKey aKeyReparented, nsMsgKey aOldParent, nsMsgKey aNewParent,
                                    nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD NotifyReadChanged(nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD NotifyJunkScoreChanged(nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD NotifyAnnouncerGoingAway() = 0;
};

class nsIDBChangeListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDBCHANGELISTENER_IID)
  NS_IMETHOD OnHdrChange(nsIMsgDBHdr* aHdrChanged, uint32_t aOldFlags, uint32_t aNewFlags,
                         nsIDBChangeListener* aInstigator) = 0;
  // Deleted comes before added here, but after it in the announcer. The two methods have identical
  // parameters, so mixing them up compiles without complaint.
  NS_IMETHOD OnHdrDeleted(nsIMsgDBHdr* aHdrChanged, nsMsgKey aParentKey, int32_t aFlags,
                          nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD OnHdrAdded(nsIMsgDBHdr* aHdrChanged, nsMsgKey aParentKey, int32_t aFlags,
                        nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD OnParentChanged(nsMsgKey aKeyChanged, nsMsgKey aOldParent, nsMsgKey aNewParent,
                             nsIDBChangeListener* aInstigator) = 0;
  // Here aInstigator is the announcer, not a listener. Drop any pointer to it in this call.
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer* aInstigator) = 0;
  NS_IMETHOD OnReadChanged(nsIDBChangeListener* aInstigator) = 0;
  NS_IMETHOD OnJunkScoreChanged(nsIDBChangeListener* aInstigator) = 0;
};
