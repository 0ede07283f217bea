// Message assembly: the body's line breaks and the tree of parts built
// from the body, the converted plain text and the attachment handlers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "nsError.h"

class nsMsgAttachmentHandler;
class nsMsgComposeFields;
class nsMsgOutgoingPart;
class nsMsgPartOutput;

// Inserts a LF after every 990 bytes without one. The break never falls
// inside a UTF-8 sequence nor between a CR and its LF: it moves back to
// the start of that character. A line that ends there anyway is left.
std::string BreakLongLines(const char* aText, uint32_t aLength);

// The body as the sender keeps it: trailing spaces cut, long lines
// broken, "8bit". False when nothing remains.
bool TakeBody(const char* aText, uint32_t aLength, std::string& aBody);

struct nsMsgAssemblyInput {
  nsMsgComposeFields* fields = nullptr;
  const char* charset = "UTF-8";
  int32_t deliverMode = 0;
  std::string bodyType;  // empty: "text/plain"
  std::string bodyText;
  bool useQuotedPrintable = false;
  bool digest = false;
  // In position order: the embedded objects are flagged mEmbedded.
  std::vector<nsMsgAttachmentHandler*> handlers;
  // The HTML body converted to plain text (fetched), or null.
  nsMsgAttachmentHandler* plainText = nullptr;
};

// Builds the whole tree; writing the root writes the message.
nsresult BuildMessageTree(const nsMsgAssemblyInput& aInput, nsMsgPartOutput* aOutput,
                          std::unique_ptr<nsMsgOutgoingPart>& aRoot);
// The same, the body moving into its part rather than copied.
nsresult BuildMessageTree(nsMsgAssemblyInput&& aInput, nsMsgPartOutput* aOutput,
                          std::unique_ptr<nsMsgOutgoingPart>& aRoot);
// A part for the handler under aParent; false (nothing added) for a
// skipped handler; a failure of the analysis or the headers in *aStatus.
bool AddAttachmentPart(const nsMsgAssemblyInput& aInput, nsMsgAttachmentHandler* aHandler,
                       nsMsgOutgoingPart* aParent, nsMsgPartOutput* aOutput, nsresult* aStatus);
