// Writes the message a stream delivers into a file (mode 0600), optionally
// under a "From - " envelope with blank status lines, dropping the status
// and envelope lines the source's header block carries.
#pragma once

#include <string>

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIOutputStream.h"
#include "nsIStreamListener.h"

class nsMsgSaveAsListener final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER

  nsMsgSaveAsListener(nsIFile* aFile, bool aAddDummyEnvelope);
  // "\r\n" instead of "\n" after every line written.
  void SetCanonicalLineEnding(bool aCanonical) { mLineEnding = aCanonical ? "\r\n" : "\n"; }

  // Longest line kept whole before it is written out in pieces.
  static constexpr uint32_t kLineBufferSize = 8192;

 private:
  ~nsMsgSaveAsListener();
  nsresult SetupMsgWriteStream();
  // Takes the buffered bytes apart into lines; aAtEnd: no more data comes.
  nsresult ProcessBuffer(bool aAtEnd);
  nsresult WriteLine(const char* aLine, uint32_t aLength, bool aComplete);
  nsresult Write(const char* aData, uint32_t aLength);

  nsCOMPtr<nsIFile> mOutputFile;
  nsCOMPtr<nsIOutputStream> mOutputStream;
  bool mAddDummyEnvelope;
  bool mStarted = false;
  std::string mBuffer;
  const char* mLineEnding = "\n";
  enum class Ending { Unknown, LF, CRLF, CR } mEnding = Ending::Unknown;
  bool mInHeaders = true;
  bool mDroppingLine = false;  // the rest of a long line being dropped
  bool mStreamingLine = false;  // a long line partly written
};
