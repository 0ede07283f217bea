// An emitter that records every call as one line, for tests of what the
// MIME objects report.
#pragma once
#include <string>
#include <vector>

#include "nsIMimeEmitter.h"

// Each test file gets its own copy.
namespace {

// Turns the emitter's reporting calls into lines of text in `calls`, in the order they arrive.
// Text sent through WriteBody, Write and UtilityWrite is joined in `body` instead and leaves no
// line, so the call list does not depend on how the output was cut up. The pipe and listener
// methods record nothing and simply succeed. AddHeaderField alone can be made to fail, through
// failWith.
class RecordingEmitter final : public nsIMimeEmitter {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIMIMEEMITTER
  std::vector<std::string> calls;
  std::string body;
  nsresult failWith = NS_OK;  // returned by AddHeaderField when set

 private:
  // Private because the object is reference counted: Release deletes it, so it must live on the
  // heap behind an nsRefPtr.
  ~RecordingEmitter() = default;
  // A std::string cannot be built from a null pointer; the marker also keeps null apart from an
  // empty string in the recorded lines.
  static std::string S(const char* s) { return s ? s : "(null)"; }
  void Record(std::string s) { calls.push_back(std::move(s)); }
};

NS_IMPL_ISUPPORTS(RecordingEmitter, nsIMimeEmitter)

NS_IMETHODIMP RecordingEmitter::Initialize(nsIURI*, nsIChannel*, PRInt32 aFormat) {
  Record("Initialize " + std::to_string(aFormat));
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::Complete() {
  Record("Complete");
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::SetPipe(nsIInputStream*, nsIOutputStream*) { return NS_OK; }
NS_IMETHODIMP RecordingEmitter::SetOutputListener(nsIStreamListener*) { return NS_OK; }
// The listener given to SetOutputListener is not kept, so there is none to hand back.
NS_IMETHODIMP RecordingEmitter::GetOutputListener(nsIStreamListener** aListener) {
  *aListener = nullptr;
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::StartHeader(PRBool aRoot, PRBool aOnly, const char* aMsgID,
                                                   const char* aCharset) {
  // The flags are printed as numbers, so a line reads like "StartHeader 1 0 (null) UTF-8".
  Record("StartHeader " + std::to_string(aRoot) + " " + std::to_string(aOnly) + " " + S(aMsgID) + " " + S(aCharset));
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::AddHeaderField(const char* aField, const char* aValue) {
  // Returns before recording, so a refused field leaves no line in `calls`.
  if (NS_FAILED(failWith)) return failWith;
  Record("AddHeaderField " + S(aField) + "=" + S(aValue));
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::AddAllHeaders(const char* aAll, PRInt32 aLength) {
  // The text is taken by length and needs no terminator. Null is recorded as empty text here, not
  // as "(null)", and its length is ignored.
  Record("AddAllHeaders " + std::string(aAll ? aAll : "", aAll ? aLength : 0));
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::WriteHTMLHeaders() {
  Record("WriteHTMLHeaders");
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::EndHeader() {
  Record("EndHeader");
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::UpdateCharacterSet(const char* aCharset) {
  Record("UpdateCharacterSet " + S(aCharset));
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::StartAttachment(const char* aName, const char* aType, const char* aUrl,
                                                       PRBool aExternal) {
  Record("StartAttachment " + S(aName) + " " + S(aType) + " " + S(aUrl) + " " + std::to_string(aExternal));
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::AddAttachmentField(const char* aField, const char* aValue) {
  Record("AddAttachmentField " + S(aField) + "=" + S(aValue));
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::EndAttachment() {
  Record("EndAttachment");
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::EndAllAttachments() {
  Record("EndAllAttachments");
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::StartBody(PRBool aBodyOnly, const char* aMsgID, const char* aCharset) {
  Record("StartBody " + std::to_string(aBodyOnly) + " " + S(aMsgID) + " " + S(aCharset));
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::WriteBody(const char* aBuf, PRUint32 aSize, PRUint32* aWritten) {
  // Taken by length, so NUL bytes survive; the full size is then reported as written, so the
  // caller never sees a short write.
  body.append(aBuf, aSize);
  *aWritten = aSize;
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::EndBody() {
  Record("EndBody");
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::Write(const char* aBuf, PRUint32 aSize, PRUint32* aWritten) {
  body.append(aBuf, aSize);
  *aWritten = aSize;
  return NS_OK;
}
NS_IMETHODIMP RecordingEmitter::UtilityWrite(const char* aString) {
  // Takes a NUL-terminated string, with neither a length nor a written count.
  body.append(aString);
  return NS_OK;
}

}  // namespace
