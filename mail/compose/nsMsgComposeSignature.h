// The identity's signature as a new message gets it: the file loaded in
// its charset, the "-- " separator, the HTML or plain-text markup, and
// where it goes against the quote; and the joining of a stored body's
// flowed lines. UTF-16 in and out. Main thread.
#pragma once
#include <cstdint>
#include <string>
#include "nsStringAPI.h"

// 0x80553113: the signature file is a directory.
#define NS_MSG_SIGNATURE_IS_DIRECTORY nsresult(0x80553113u)
// A signature file past this size is not read: no one signs with more,
// and the whole file would land in every message.
const uint64_t kMaxSignatureFileBytes = 1u << 20;

enum class nsSignatureKind : uint8_t { kText, kHTML, kImage };

struct nsSignatureInput {
  bool html = false;      // composing HTML
  bool withQuote = false;  // the composition carries a quote (reply, inline forward)
  int32_t replyOnTop = 0;  // 0 below the quote, 1 above, 2 select the quote
  bool sigBottom = true;
  bool attachFile = false;
  std::string filePath;  // native path of the signature file, or empty
  nsString prefText;     // "htmlSigText"
  int32_t wrapLength = 72;
};

// Whether the signature goes above the quote: reply on top, not at the
// bottom.
bool SignatureAbove(int32_t aReplyOnTop, bool aSigBottom);
// The kind of a file by its content type ("image/", "text/html", else text).
nsSignatureKind SignatureKindOf(const std::string& aPath);
// The file's text: UTF-8 when allowed and valid, UTF-16 when allowed with
// a byte-order mark and an even length, else the charset an HTML file
// declares ("charset="), else ISO-8859-1. A directory gives
// NS_MSG_SIGNATURE_IS_DIRECTORY; a missing, unreadable or over-large file
// NS_ERROR_FILE_NOT_FOUND / NS_ERROR_FILE_TOO_BIG.
nsresult LoadSignatureFile(const std::string& aPath, bool aAllowUTF8, bool aAllowUTF16, bool aIsHTML,
                           nsString& aText);
// The signature markup appended to aOut, or nothing when there is none.
nsresult BuildSignature(const nsSignatureInput& aInput, nsString& aOut);

// A stored plain-text body's flowed lines joined: a soft break (a space
// before the line feed) goes, the space stays; quoted lines (">") and the
// signature separator line are left as they are.
void JoinFlowedLines(nsString& aBody);
