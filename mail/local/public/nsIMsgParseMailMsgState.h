// The per-message parse state of a local folder file: fed one line at a
// time (envelope line excluded), it collects the header block, picks out
// the headers the summary keeps and builds one summary header per message.
// Used by the mailbox parser, by local folders when they append or copy a
// message, and by the IMAP folder with a UID as envelope position.
#pragma once

#include <cstdint>
#include "nsISupports.h"

class nsIMsgDatabase;
class nsIMsgDBHdr;
class nsIOutputStream;

#define NS_IMSGPARSEMAILMSGSTATE_IID {0xce40270f, 0x26b3, 0x4ea6, {0xae, 0xb5, 0x47, 0xb0, 0x76, 0x6a, 0xbb, 0x1a}}

#define NS_PARSEMAILMSGSTATE_CONTRACTID "@zoduvid.ezu/messenger/messagestateparser;1"
#define NS_PARSEMAILMSGSTATE_CID {0x99c449f3, 0x5837, 0x4860, {0x98, 0x32, 0x84, 0x13, 0x89, 0x1d, 0x28, 0x79}}

namespace nsIMsgParseMailMsgStateValues {
enum : int32_t { ParseHeadersState = 1, ParseBodyState = 2 };
}

class nsIMsgParseMailMsgState : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGPARSEMAILMSGSTATE_IID)

  NS_IMETHOD GetEnvelopePos(uint32_t* aEnvelopePos) = 0;
  // Current position, envelope position and header start all become aPos.
  NS_IMETHOD SetEnvelopePos(uint32_t aPos) = 0;
  NS_IMETHOD SetMailDB(nsIMsgDatabase* aDatabase) = 0;
  // Hands the open folder stream to the database; nothing without one.
  NS_IMETHOD SetDBFolderStream(nsIOutputStream* aStream) = 0;
  // Ready for the next message: every slot, buffer and count reset, the
  // header being built dropped, envelope position 0.
  NS_IMETHOD Clear() = 0;
  // One line, its line end included.
  NS_IMETHOD ParseAFolderLine(const char* aLine, uint32_t aLength) = 0;
  NS_IMETHOD GetNewMsgHdr(nsIMsgDBHdr** aHdr) = 0;
  // Key, size and line count of the header being built, from the positions.
  NS_IMETHOD FinishHeader() = 0;
  // The collected header block (its headers NUL-separated once parsed).
  NS_IMETHOD GetAllHeaders(char** aHeaders, int32_t* aLength) = 0;
  // A new copy of the block, each NUL-terminated piece followed by CR LF.
  NS_IMETHOD GetHeaders(char** aHeaders) = 0;
  NS_IMETHOD GetState(int32_t* aState) = 0;
  NS_IMETHOD SetState(int32_t aState) = 0;
};

NS_DEFINE_STATIC_IID_ACCESSOR(nsIMsgParseMailMsgState, NS_IMSGPARSEMAILMSGSTATE_IID)

#define NS_DECL_NSIMSGPARSEMAILMSGSTATE                                                 \
  NS_IMETHOD GetEnvelopePos(uint32_t* aEnvelopePos) override;                           \
  NS_IMETHOD SetEnvelopePos(uint32_t aPos) override;                                    \
  NS_IMETHOD SetMailDB(nsIMsgDatabase* aDatabase) override;                             \
  NS_IMETHOD SetDBFolderStream(nsIOutputStream* aStream) override;                      \
  NS_IMETHOD Clear() override;                                                          \
  NS_IMETHOD ParseAFolderLine(const char* aLine, uint32_t aLength) override;            \
  NS_IMETHOD GetNewMsgHdr(nsIMsgDBHdr** aHdr) override;                                 \
  NS_IMETHOD FinishHeader() override;                                                   \
  NS_IMETHOD GetAllHeaders(char** aHeaders, int32_t* aLength) override;                 \
  NS_IMETHOD GetHeaders(char** aHeaders) override;                                      \
  NS_IMETHOD GetState(int32_t* aState) override;                                        \
  NS_IMETHOD SetState(int32_t aState) override;
