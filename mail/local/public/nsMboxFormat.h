// The mbox folder file as every local reader and writer sees it: what
// separates messages, the envelope line, the status lines that carry the
// message flags and keywords inside the file, and the escaping of body
// lines that would otherwise start a new message.
//
// A folder file is a run of messages, each an envelope line ("From " ...),
// a header block, an empty line and the body; a message ends where the
// next envelope line starts. A local message's key is the byte offset of
// its envelope line, so keys, sizes and offsets are all 32-bit.
#pragma once

#include <cstdint>
#include <prtime.h>
#include "MailNewsTypes.h"
#include "nsStringAPI.h"

class nsIOutputStream;

// The folder file has grown past what 32-bit keys can address; the folder
// shows "mailboxTooLarge". Nothing was written.
#define NS_MSG_ERROR_MBOX_TOO_LARGE nsresult(0x80550020)
// Largest folder file whose every key and message size fits 32 bits.
const uint64_t kMboxMaxFileSize = 0xFFFFFFFFull;

#define X_DIVOVID_STATUS "X-Divovid-Status"
#define X_DIVOVID_STATUS_LEN 16
#define X_DIVOVID_STATUS2 "X-Divovid-Status2"
#define X_DIVOVID_STATUS2_LEN 17
#define X_DIVOVID_KEYS "X-Divovid-Keys"
#define X_DIVOVID_KEYS_LEN 14
// "X-Divovid-Status: " before the four digits that the database rewrites in
// place: the stored status offset is the digits' offset less this.
const uint32_t kMboxStatusValueBias = 18;
// Status offsets at or above this are not stored.
const uint32_t kMboxMaxStatusOffset = 0xFFFF;
// Bits 13-15 of the status value hold the priority, not flags.
const uint32_t kMboxStatusPriorityMask = 0xE000;
const uint32_t kMboxStatusPriorityShift = 13;

// The keywords line as written: "X-Divovid-Keys:" and 81 spaces of room
// for keywords written in place later, then LF (97 bytes in all).
extern const char kMboxKeysLine[];
const uint32_t kMboxKeysLineLength = 97;

// The separator test: longer than 4 bytes (line end included) and starting
// with exactly "From ". Nothing else of the line is looked at.
bool MboxIsEnvelopeLine(const char* aLine, uint32_t aLength);

// The envelope line read back: after "From " and white space the sender
// (a run of non-white-space bytes), after further white space the date
// (rest of the line, trailing white space and line end removed). Both
// point into the line; lengths may be 0. White space is ASCII only.
struct MboxEnvelope {
  const char* sender = nullptr;
  uint32_t senderLength = 0;
  const char* date = nullptr;
  uint32_t dateLength = 0;
};
void MboxParseEnvelope(const char* aLine, uint32_t aLength, MboxEnvelope& aEnvelope);

// "X-Divovid-Status" value: false (flags 0, priority 0) unless exactly four
// characters; each non-hex character counts as 0. Flags come without 0x20,
// 0x80 and the priority bits; the priority is bits 13-15.
bool MboxParseStatus(const char* aValue, uint32_t aLength, uint32_t* aFlags, nsMsgPriorityValue* aPriority);
// "X-Divovid-Status2" value: a hexadecimal number with white space allowed
// around it, to be ORed into the flags (0x80 always cleared).
uint32_t MboxParseStatus2(const char* aValue, uint32_t aLength);

// Writers. aLineEnd is "\n" for the lines the system makes itself ("\r\n"
// in the copy of a sent message).
enum class MboxDateForm {
  kCtime,      // the C library's form: day of month padded with a space (POP3)
  kUSEnglish,  // MsgFormatEnvelopeDate's form: padded with a zero (copies)
};
// The 24-character C library date of aTime in local time.
void MboxFormatCtimeDate(PRTime aTime, nsACString& aDate);
// "From - " + the current local date + aLineEnd.
void MboxEnvelopeLine(MboxDateForm aForm, const char* aLineEnd, nsACString& aLine);
// "X-Divovid-Status: " + four lower-case hex digits of the low 16 bits.
void MboxStatusLine(uint32_t aValue, const char* aLineEnd, nsACString& aLine);
// "X-Divovid-Status2: " + eight hex digits of the high 16 flag bits.
void MboxStatus2Line(uint32_t aFlags, const char* aLineEnd, nsACString& aLine);

// Writes whole lines (aBuffer starts at a line start; the last line may
// lack its end) with one ">" before every line that passes the separator
// test; ">From " lines are written as they are. aKeepFirstLine: the buffer
// starts a message and its first line is written unchanged. A writer fed
// line by line calls it once per line.
nsresult MboxWriteEscaped(nsIOutputStream* aStream, const char* aBuffer, uint32_t aLength, bool aKeepFirstLine);
