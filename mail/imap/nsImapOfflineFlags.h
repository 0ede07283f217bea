// The server's flag word of a message from its summary flags, for the
// offline operations that replace a message's flags on the server.
#pragma once

#include <cstdint>

#include "nsIImapFlagAndUidState.h"
#include "nsIMsgDBHdr.h"

inline uint16_t ImapFlagsFromMsgFlags(uint32_t aFlags) {
  uint16_t out = 0;
  if (aFlags & nsMsgMessageFlags::Read) out |= kImapMsgSeen;
  if (aFlags & nsMsgMessageFlags::Replied) out |= kImapMsgAnswered;
  if (aFlags & nsMsgMessageFlags::Marked) out |= kImapMsgFlagged;
  if (aFlags & nsMsgMessageFlags::ImapDeleted) out |= kImapMsgDeleted;
  if (aFlags & nsMsgMessageFlags::Forwarded) out |= kImapMsgForwarded;
  if (aFlags & nsMsgMessageFlags::MDNReportSent) out |= kImapMsgMdnSent;
  return out;
}
