// File streams over POSIX descriptors: input (seekable, line reading),
// output (seekable) and the safe output that commits by rename.
#pragma once
#include <string>
#include "nsAtomicFileWriter.h"
#include "nsIFileStreams.h"
#include "nsILineInputStream.h"
#include "nsISafeOutputStream.h"
#include "nsISeekableStream.h"

class nsFileStreamBase {
 protected:
  nsFileStreamBase() = default;
  ~nsFileStreamBase();
  // aIOFlags are NSPR's values.
  nsresult OpenPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm);
  nsresult CloseFd();
  nsresult SeekFd(int32_t aWhence, int64_t aOffset);
  nsresult TellFd(int64_t* aResult);
  nsresult SetEOFFd();

  int mFd = -1;
  nsCString mPath;
};

class nsFileInputStream final : public nsIFileInputStream,
                                public nsISeekableStream,
                                public nsILineInputStream,
                                private nsFileStreamBase {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIINPUTSTREAM
  NS_DECL_NSISEEKABLESTREAM
  NS_DECL_NSILINEINPUTSTREAM
  NS_IMETHOD Init(nsIFile* aFile, int32_t aIOFlags, int32_t aPerm, int32_t aBehaviorFlags) override;
  NS_IMETHOD InitWithPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm,
                          int32_t aBehaviorFlags) override;
  nsFileInputStream() = default;

 private:
  ~nsFileInputStream();
  // Reads more bytes behind mBuf; false at the end of the file.
  nsresult Fill(bool* aGotMore);
  size_t Buffered() const { return mBuf.size() - mBufPos; }

  int32_t mBehaviorFlags = 0;
  std::string mBuf;  // read ahead for ReadLine, served first by Read
  size_t mBufPos = 0;
  // The descriptor's offset while known (-1: ask the kernel): Available
  // runs before every read of a pump, and the seek it would make is wasted.
  int64_t mFdPos = -1;
};

class nsFileOutputStream : public nsIFileOutputStream, public nsISeekableStream, protected nsFileStreamBase {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOUTPUTSTREAM
  NS_DECL_NSISEEKABLESTREAM
  NS_IMETHOD Init(nsIFile* aFile, int32_t aIOFlags, int32_t aPerm, int32_t aBehaviorFlags) override;
  NS_IMETHOD InitWithPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm,
                          int32_t aBehaviorFlags) override;
  NS_IMETHOD Sync() override;
  nsFileOutputStream() = default;

 protected:
  virtual ~nsFileOutputStream();
  nsresult WriteAll(const char* aBuf, uint32_t aCount);
};

class nsSafeFileOutputStream final : public nsFileOutputStream, public nsISafeOutputStream {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_IMETHOD InitWithPath(const nsACString& aPath, int32_t aIOFlags, int32_t aPerm,
                          int32_t aBehaviorFlags) override;
  NS_IMETHOD Close() override;
  NS_IMETHOD Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) override;
  NS_IMETHOD Finish() override;
  nsSafeFileOutputStream() = default;

 private:
  ~nsSafeFileOutputStream() override;
  void Abandon();

  tw::AtomicFileWriter mWriter;  // the temporary and its commit
  nsCString mTargetPath;
  nsresult mWriteResult = NS_OK;  // first write failure; Finish refuses after one
};
