// A seekable input and output stream over one NSPR file descriptor, for
// folder files (mbox stores and the message database's folder files).
// Opened read/write, created with mode 0664 when missing; no buffering.
// A closed stream answers NS_BASE_STREAM_CLOSED (Read gives 0 bytes).
#pragma once

#include <prio.h>
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsISeekableStream.h"

class nsIFile;

class nsMsgFileStream final : public nsIInputStream, public nsIOutputStream, public nsISeekableStream {
 public:
  nsMsgFileStream();

  NS_DECL_ISUPPORTS
  // nsIInputStream and nsIOutputStream share Close and IsNonBlocking.
  NS_IMETHOD Close() override;
  NS_IMETHOD Available(uint32_t* aAvailable) override;
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) override;
  NS_IMETHOD ReadSegments(nsWriteSegmentFun aWriter, void* aClosure, uint32_t aCount, uint32_t* aReadCount) override;
  NS_IMETHOD IsNonBlocking(PRBool* aNonBlocking) override;
  NS_IMETHOD Flush() override;
  NS_IMETHOD Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) override;
  NS_IMETHOD WriteFrom(nsIInputStream* aFromStream, uint32_t aCount, uint32_t* aWritten) override;
  NS_IMETHOD WriteSegments(nsReadSegmentFun aReader, void* aClosure, uint32_t aCount, uint32_t* aWritten) override;
  NS_DECL_NSISEEKABLESTREAM

  nsresult InitWithFile(nsIFile* aFile);

  // Reads or writes at aOffset and leaves the stream's position where it
  // was: one system call where a seek, the transfer and a seek back took
  // three. ReadAt stops short only at the end of the file; WriteAt writes
  // all of aBuf or fails.
  nsresult ReadAt(int64_t aOffset, char* aBuf, uint32_t aCount, uint32_t* aReadCount);
  nsresult WriteAt(int64_t aOffset, const char* aBuf, uint32_t aCount);

 private:
  ~nsMsgFileStream() override;
  PRFileDesc* mFileDesc;
};
