/*
 * Gives the engine its file objects: an interface layer that checks the environment, a
 * stdio-backed file, and a buffered stream on top of another file. Interface calls such as Read
 * turn into virtual File calls, and errors come back through the environment. A store is rewritten
 * through a second file, the bud, which writes a temporary and holds a reference to the original,
 * its trunk, until the replacement is committed, handed to a thread or abandoned. Replacements and
 * disk syncs may run on threads; a file joins a running replacement before its next read, write or
 * seek, and all its jobs before it closes.
 */
#include "morkFile.h"
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include "nsAtomicFileWriter.h"
#include "nsFileFaults.h"
#include "nsLog.h"
#include "nsPosixFile.h"

TW_LAZY_LOG_MODULE(MorkFileLog, "MorkFile")

MORK_IMPL_OBJECT_REFS(morkFile)

NS_IMETHODIMP morkFile::QueryInterface(REFNSIID aIID, void** aResult) {
  // The private IID returns the morkFile pointer itself, which FromMdbFile casts back. The call
  // brings no environment, so the fallback one serves for counting the reference.
  if (aResult && aIID.Equals(ImplIID())) {
    AddStrongRef(morkEnv::Fallback());
    *aResult = this;
    return NS_OK;
  }
  return tw::QueryInterfaceList<morkFile, nsIMdbFile, nsIMdbObject>(this, aIID, aResult);
}

// A switch that makes writes fail: -1 turns it off, while 0 or more is the number of bytes that
// all files together may still write before the disk counts as full.
int64_t morkStdioFile::sFailWritesAfterBytes = -1;

// ioHeap holds the object and ioSlotHeap its name; the second is kept because SetFileName and
// CloseSelf free the name through it.
morkFile::morkFile(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap)
    : morkObject(ev, inUsage, ioHeap, 0),
      mFile_Frozen(0),
      mFile_IoOpen(0),
      mFile_Active(0),
      mFile_SlotHeap(ioSlotHeap),
      mFile_Name(nullptr),
      mFile_Thief(nullptr) {
  if (ev->Good()) mNode_ClassTag = morkClass_kFile;
}

morkFile::~morkFile() {}

void morkFile::CloseSelf(morkEnv* ev) {
  mFile_Frozen = mFile_IoOpen = mFile_Active = 0;
  if (mFile_Name && mFile_SlotHeap) mFile_SlotHeap->Free(ev, mFile_Name);
  mFile_Name = nullptr;
  if (mFile_Thief) {
    nsIMdbFile* thief = mFile_Thief;
    // Cleared before Release, so anything that call runs finds no delegate here.
    mFile_Thief = nullptr;
    thief->Release();
  }
  morkObject::CloseSelf(ev);
}

// Frees the old name before copying, so inName must not point into mFile_Name. The comparison in
// AdoptStdio keeps that rule when a file is reopened under its own name.
void morkFile::SetFileName(morkEnv* ev, const char* inName) {
  if (mFile_Name && mFile_SlotHeap) mFile_SlotHeap->Free(ev, mFile_Name);
  mFile_Name = inName ? ev->CopyText(mFile_SlotHeap, inName) : nullptr;
}

// The order counts: closing also zeroes the active flag, so a closed file tested later would be
// called inactive.
void morkFile::NewFileDownError(morkEnv* ev) const {
  if (!IsOpenNode()) ev->ReportError("file not open");
  else if (!FileActive()) ev->ReportError("file not active");
  else if (FileFrozen()) ev->ReportError("file frozen");
  else ev->ReportError("unknown file problem");
}

// Recognises the engine's own files by the private IID; a null argument or a foreign
// implementation gives null.
morkFile* morkFile::FromMdbFile(nsIMdbFile* ioFile) {
  if (!ioFile) return nullptr;
  void* raw = nullptr;
  if (ioFile->QueryInterface(ImplIID(), &raw) != NS_OK || !raw) return nullptr;
  morkFile* f = static_cast<morkFile*>(raw);
  f->mNode_Uses--;  // QueryInterface's reference: the caller holds the file already
  f->mNode_Refs--;
  return f;
}

NS_IMETHODIMP morkFile::Tell(nsIMdbEnv* mev, mdb_fpos* outPos) {
  if (!outPos) return NS_ERROR_INVALID_ARG;
  *outPos = 0;
  MORK_ENTER(mev);
  *outPos = FileTell(ev);
  return ev->AsErr();
}

NS_IMETHODIMP morkFile::Seek(nsIMdbEnv* mev, mdb_fpos inPos, mdb_fpos* outPos) {
  if (outPos) *outPos = 0;
  MORK_ENTER(mev);
  FileSeek(ev, inPos);
  // Read back after the seek, so when the seek failed this tells where the file stands and not
  // inPos.
  if (outPos) *outPos = FileTell(ev);
  return ev->AsErr();
}

NS_IMETHODIMP morkFile::Length(nsIMdbEnv* mev, mdb_fpos* outLength) {
  if (outLength) *outLength = 0;
  MORK_ENTER(mev);
  mdb_fpos len = FileLength(ev);
  if (outLength) *outLength = len;
  return ev->AsErr();
}

NS_IMETHODIMP morkFile::Read(nsIMdbEnv* mev, void* outBuf, mdb_size inSize, mdb_size* outActual) {
  if (outActual) *outActual = 0;
  MORK_ENTER(mev);
  if (!outBuf && inSize) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  mdb_size n = FileRead(ev, outBuf, inSize);
  if (outActual) *outActual = n;
  return ev->AsErr();
}

// A seek and a read in one, so the file's position moves. If the seek fails, nothing is read and
// outActual stays 0.
NS_IMETHODIMP morkFile::ReadAt(nsIMdbEnv* mev, void* outBuf, mdb_size inSize, mdb_fpos inPos, mdb_size* outActual) {
  if (outActual) *outActual = 0;
  MORK_ENTER(mev);
  FileSeek(ev, inPos);
  if (ev->Good()) {
    mdb_size n = FileRead(ev, outBuf, inSize);
    if (outActual) *outActual = n;
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkFile::Write(nsIMdbEnv* mev, const void* inBuf, mdb_size inSize, mdb_size* outActual) {
  if (outActual) *outActual = 0;
  MORK_ENTER(mev);
  mdb_size n = FileWrite(ev, inBuf, inSize);
  if (outActual) *outActual = n;
  return ev->AsErr();
}

NS_IMETHODIMP morkFile::WriteAt(nsIMdbEnv* mev, const void* inBuf, mdb_size inSize, mdb_fpos inPos,
                                mdb_size* outActual) {
  if (outActual) *outActual = 0;
  MORK_ENTER(mev);
  FileSeek(ev, inPos);
  if (ev->Good()) {
    mdb_size n = FileWrite(ev, inBuf, inSize);
    if (outActual) *outActual = n;
  }
  return ev->AsErr();
}

NS_IMETHODIMP morkFile::Flush(nsIMdbEnv* mev) {
  MORK_ENTER(mev);
  FileFlush(ev);
  return ev->AsErr();
}

// A file without a name yields an empty yarn, not an error.
NS_IMETHODIMP morkFile::Path(nsIMdbEnv* mev, mdbYarn* outFilePath) {
  MORK_ENTER(mev);
  if (!outFilePath) {
    ev->NilPointerError();
    return ev->AsErr();
  }
  ev->TextToYarn(mFile_Name ? mFile_Name : "", outFilePath);
  return ev->AsErr();
}

NS_IMETHODIMP morkFile::SetDelegate(nsIMdbEnv* mev, nsIMdbFile* ioFile) {
  MORK_ENTER(mev);
  DoSetDelegate(ev, ioFile);
  return ev->AsErr();
}

NS_IMETHODIMP morkFile::GetDelegate(nsIMdbEnv* mev, nsIMdbFile** acqFile) {
  if (!acqFile) return NS_ERROR_NULL_POINTER;
  MORK_ENTER(mev);
  *acqFile = mFile_Thief;
  if (mFile_Thief) mFile_Thief->AddRef();
  return ev->AsErr();
}

// Belongs on the file that AcquireRewriteFile returned. On the stdio file being replaced it
// amounts to a flush.
NS_IMETHODIMP morkFile::CompleteRewrite(nsIMdbEnv* mev) {
  MORK_ENTER(mev);
  DoCompleteRewrite(ev);
  return ev->AsErr();
}

NS_IMETHODIMP morkFile::AcquireRewriteFile(nsIMdbEnv* mev, nsIMdbHeap* ioHeap, nsIMdbFile** acqFile) {
  if (!acqFile) return NS_ERROR_INVALID_ARG;
  *acqFile = nullptr;
  MORK_ENTER(mev);
  *acqFile = DoAcquireRewriteFile(ev, ioHeap);
  return ev->AsErr();
}

// The answer of files that cannot be cut: a failure with code 0x80004001. morkStdioFile overrides
// it.
void morkFile::FileTruncate(morkEnv* ev, mdb_fpos inLength) { ev->ReportErrorWithCode("method is stub only", 0x4001); }

// Takes a reference to the new delegate and drops the old one. With a bad environment a new
// delegate is not taken and the slot ends up null.
void morkFile::DoSetDelegate(morkEnv* ev, nsIMdbFile* ioFile) { AssignInterface(ioFile, ev, &mFile_Thief); }
void morkFile::DoCompleteRewrite(morkEnv* ev) { FileFlush(ev); }
morkFile* morkFile::DoAcquireRewriteFile(morkEnv* ev, nsIMdbHeap* ioHeap) {
  ev->ReportErrorWithCode("method is stub only", 0x4001);
  return nullptr;
}

// ----- stdio file

// The sync, rename and directory sync of a completed rewrite, on a thread
// of its own; only that thread touches the writer until it is joined.
struct morkStdioFile::PendingReplace {
  // Set for a replacement and null for a plain sync; JoinReplace tells the two apart by it.
  std::unique_ptr<tw::AtomicFileWriter> mWriter;  // or only a flush to disk:
  int mSyncFd = -1;                               // of this copy of the descriptor
  // Stored with release order after mResult, so a thread that loads true with acquire order can
  // rely on the result.
  std::atomic<bool> mDone{false};
  nsresult mResult = NS_OK;
  std::thread mThread;
};

morkStdioFile::morkStdioFile(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap)
    : morkFile(ev, inUsage, ioHeap, ioSlotHeap),
      mStdioFile_File(nullptr),
      mStdioFile_Trunk(nullptr),
      mStdioFile_Rewrite(nullptr),
      mStdioFile_Pending(nullptr),
      mStdioFile_ReplaceInBackground(false),
      mStdioFile_ReplaceFailed(false) {}

// Destroying a std::thread that is still joinable ends the process, so leftover jobs are joined
// here too. A destructor gets no environment, hence the fallback.
morkStdioFile::~morkStdioFile() {
  if (mStdioFile_Pending) JoinReplace(morkEnv::Fallback());
  JoinSyncs(true);
}

// The order matters. A pending replacement is joined first, because joining may reopen the file by
// name; CloseStdio then closes that handle, and the base class frees the name last. A rewrite that
// was not completed is abandoned, which leaves the old file in place.
void morkStdioFile::CloseSelf(morkEnv* ev) {
  if (mStdioFile_Pending) JoinReplace(ev);
  JoinSyncs(true);
  if (mStdioFile_Trunk || mStdioFile_Rewrite) AbandonRewrite(ev);
  CloseStdio(ev);
  morkFile::CloseSelf(ev);
}

// Polls without waiting. A finished job that is not yet joined counts as not running, though the
// handle still shows the old content until JoinReplace.
bool morkStdioFile::ReplaceRunning() {
  return mStdioFile_Pending && !mStdioFile_Pending->mDone.load(std::memory_order_acquire);
}

// Waits for the replacement and then swaps the open handle. A failure is kept in
// mStdioFile_ReplaceFailed and not reported to ev, whose call may have nothing to do with it;
// FinishReplace hands it on.
void morkStdioFile::JoinReplace(morkEnv* ev) {
  PendingReplace* job = mStdioFile_Pending;
  if (!job) return;
  mStdioFile_Pending = nullptr;
  job->mThread.join();
  nsresult rv = job->mResult;
  // Noted before the job is deleted, as the writer goes with it.
  const bool replaced = job->mWriter != nullptr;
  delete job;
  if (NS_FAILED(rv)) {
    // The old file stays; the store learns it on its next commit.
    PR_LOG(MorkFileLog(), PR_LOG_ERROR, ("replacing a store file failed: 0x%08x", unsigned(rv)));
    mStdioFile_ReplaceFailed = true;
    return;
  }
  // The file now reads and writes the new content.
  if (replaced && mStdioFile_File && mFile_Name) {
    bool frozen = FileFrozen();
    // The old handle still refers to the file that the rename displaced, so it is closed and the
    // name opened anew. Mode "rb+" keeps the content, where "wb" would empty it.
    CloseStdio(ev);
    OpenStdio(ev, mFile_Name, frozen ? "rb" : "rb+", frozen);
  }
}

// Joins the finished sync jobs, or all of them when inWait is true. Running ones move to the front
// and the tail is cut: with A done, B running and C done, B moves to index 0 and the list shrinks
// to 1.
void morkStdioFile::JoinSyncs(bool inWait) {
  size_t kept = 0;
  for (PendingReplace* job : mStdioFile_Syncs) {
    if (!inWait && !job->mDone.load(std::memory_order_acquire)) {
      // kept is at most the index being read, so this overwrites no entry that is still to be
      // visited.
      mStdioFile_Syncs[kept++] = job;
      continue;
    }
    job->mThread.join();
    if (NS_FAILED(job->mResult)) {
      PR_LOG(MorkFileLog(), PR_LOG_ERROR, ("flushing a store file failed: 0x%08x", unsigned(job->mResult)));
      mStdioFile_ReplaceFailed = true;
    }
    delete job;
  }
  mStdioFile_Syncs.resize(kept);
}

// Tells whether the background work collected so far went well and resets the flag, so a failure
// is told once. Without waiting, a sync still running is left for a later call.
bool morkStdioFile::FinishReplace(morkEnv* ev, bool inWaitForSyncs) {
  JoinReplace(ev);
  JoinSyncs(inWaitForSyncs);
  bool ok = !mStdioFile_ReplaceFailed;
  mStdioFile_ReplaceFailed = false;
  return ok;
}

void morkStdioFile::StdioError(morkEnv* ev, int inErrno) const {
  // The C library's text for the failing call (its own error when errno is 0).
  ev->ReportError(inErrno ? std::strerror(inErrno) : "unknown file problem");
}

bool morkStdioFile::OpenStdio(morkEnv* ev, const char* inPath, const char* inMode, bool inFrozen) {
  if (!inPath || !*inPath) {
    ev->ReportError("no file name");
    return false;
  }
  // Adopting a second handle would overwrite the first and leak it. A file with a delegate is
  // active too and is refused as well.
  if (FileActive()) {
    ev->ReportError("file already active");
    return false;
  }
  int fault = tw::FileOpenFaultFor(inPath);
  FILE* f = fault ? nullptr : std::fopen(inPath, inMode);
  if (!f) {
    StdioError(ev, fault ? fault : errno);
    return false;
  }
  return AdoptStdio(ev, f, inPath, inFrozen);
}

// Takes over inFile, which CloseStdio closes later. On a reopen inPath is mFile_Name itself, and
// SetFileName would free it before reading it, so an equal name is left alone.
bool morkStdioFile::AdoptStdio(morkEnv* ev, FILE* inFile, const char* inPath, bool inFrozen) {
  mStdioFile_File = inFile;
  mFile_IoOpen = morkFile_kIoOpen;
  mFile_Active = morkFile_kActive;
  mFile_Frozen = inFrozen ? morkFile_kFrozen : 0;
  if (!mFile_Name || std::strcmp(mFile_Name, inPath) != 0) SetFileName(ev, inPath);
  return ev->Good();
}

// fclose writes out what stdio still buffers, so a full disk may first show up here. The handle is
// dropped even on failure, since a FILE cannot be used after fclose.
void morkStdioFile::CloseStdio(morkEnv* ev) {
  if (mStdioFile_File && mFile_IoOpen == morkFile_kIoOpen) {
    if (std::fclose(mStdioFile_File) != 0) StdioError(ev, errno);
  }
  mStdioFile_File = nullptr;
  mFile_IoOpen = 0;
  mFile_Active = 0;
}

// Both modes need an existing file, so a missing one is an error. On failure the creation
// reference is cut and the result is null.
morkStdioFile* morkStdioFile::OpenOldStdioFile(morkEnv* ev, nsIMdbHeap* ioHeap, const char* inPath, bool inFrozen) {
  morkStdioFile* f = new (*ioHeap, ev) morkStdioFile(ev, morkUsage::kHeap(), ioHeap, ioHeap);
  if (!f) return nullptr;
  if (ev->Good()) f->OpenStdio(ev, inPath, inFrozen ? "rb" : "rb+", inFrozen);
  if (ev->Bad()) {
    f->CutStrongRef(ev);
    return nullptr;
  }
  return f;
}

morkStdioFile* morkStdioFile::CreateNewStdioFile(morkEnv* ev, nsIMdbHeap* ioHeap, const char* inPath) {
  morkStdioFile* f = new (*ioHeap, ev) morkStdioFile(ev, morkUsage::kHeap(), ioHeap, ioHeap);
  if (!f) return nullptr;
  if (ev->Good()) {
    // Store files hold the user's mail: a new one is readable by the user
    // only, whatever the umask; one already there is emptied and keeps the
    // mode its owner gave it. A link planted at the name is not followed.
    if (!inPath || !*inPath) ev->ReportError("no file name");
    int fd = -1;
    // ENOENT from the second open leads to another round, three at most. Any other error, such as
    // a link at the name, ends the loop with errno kept for the report below.
    for (int tries = 0; ev->Good() && fd < 0 && tries < 3; ++tries) {
      fd = open(inPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) {
        // The umask can take bits away from the mode given to open, so the mode is set once more.
        fchmod(fd, 0600);
      } else if (errno == EEXIST) {
        // Gone again before the second open: made anew on the next try.
        fd = open(inPath, O_RDWR | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno != ENOENT) break;
      } else {
        break;
      }
    }
    // fdopen does not truncate, even in a "w" mode; O_TRUNC above did the emptying.
    FILE* file = fd >= 0 ? fdopen(fd, "wb+") : nullptr;
    if (file) {
      f->AdoptStdio(ev, file, inPath, false);
    } else if (ev->Good()) {
      // Reported before close, which could change errno.
      f->StdioError(ev, errno);
      if (fd >= 0) close(fd);
    }
  }
  if (ev->Bad()) {
    f->CutStrongRef(ev);
    return nullptr;
  }
  return f;
}

// True means an open handle or a delegate, so callers still have to test mStdioFile_File before
// they use it. Joining comes first because it may swap the handle.
bool morkStdioFile::CheckIo(morkEnv* ev) {
  // A replace running on ends before the file is used again.
  if (mStdioFile_Pending) JoinReplace(ev);
  if (mStdioFile_File) return true;
  if (mFile_Thief) return true;
  NewMissingIoError(ev);
  return false;
}

mdb_fpos morkStdioFile::FileTell(morkEnv* ev) {
  if (!mStdioFile_File) {
    if (mFile_Thief) {
      mdb_fpos pos = 0;
      mFile_Thief->Tell(ev, &pos);
      return pos;
    }
    NewMissingIoError(ev);
    return 0;
  }
  off_t pos = ftello(mStdioFile_File);
  if (pos < 0) {
    StdioError(ev, errno);
    return 0;
  }
  return mdb_fpos(pos);
}

// Seeking past the end is no error for stdio, unlike in morkStream::FileSeek.
void morkStdioFile::FileSeek(morkEnv* ev, mdb_fpos inPos) {
  if (!CheckIo(ev)) return;
  if (!mStdioFile_File) {
    mFile_Thief->Seek(ev, inPos, nullptr);
    return;
  }
  if (inPos > mdb_fpos(INT64_MAX) || fseeko(mStdioFile_File, off_t(inPos), SEEK_SET) != 0) StdioError(ev, errno);
}

// Measures by seeking to the end and back, so the caller's position is kept. The seek also writes
// out buffered bytes, which are therefore counted.
mdb_fpos morkStdioFile::FileLength(morkEnv* ev) {
  if (!CheckIo(ev)) return 0;
  if (!mStdioFile_File) {
    mdb_fpos len = 0;
    mFile_Thief->Length(ev, &len);
    return len;
  }
  off_t here = ftello(mStdioFile_File);
  if (here < 0 || fseeko(mStdioFile_File, 0, SEEK_END) != 0) {
    StdioError(ev, errno);
    return 0;
  }
  off_t end = ftello(mStdioFile_File);
  if (end < 0 || fseeko(mStdioFile_File, here, SEEK_SET) != 0) {
    StdioError(ev, errno);
    return 0;
  }
  return mdb_fpos(end);
}

mdb_size morkStdioFile::FileRead(morkEnv* ev, void* outBuf, mdb_size inSize) {
  if (!CheckIo(ev)) return 0;
  if (!mStdioFile_File) {
    mdb_size n = 0;
    mFile_Thief->Read(ev, outBuf, inSize, &n);
    return n;
  }
  if (int fault = inSize ? tw::FileFaultFor(tw::FileOp::kRead) : 0) {
    StdioError(ev, fault);
    return 0;
  }
  size_t n = std::fread(outBuf, 1, inSize, mStdioFile_File);
  // A short read at the end of the file is no error, so ferror decides. The mark is cleared
  // afterwards, or it would make the next short read look failed too.
  if (n < inSize && std::ferror(mStdioFile_File)) {
    StdioError(ev, errno);
    std::clearerr(mStdioFile_File);
  }
  return mdb_size(n);
}

mdb_size morkStdioFile::FileWrite(morkEnv* ev, const void* inBuf, mdb_size inSize) {
  if (!CheckIo(ev)) return 0;
  if (FileFrozen()) {
    ev->ReportError("file frozen");
    return 0;
  }
  if (!mStdioFile_File) {
    mdb_size n = 0;
    mFile_Thief->Write(ev, inBuf, inSize, &n);
    return n;
  }
  mdb_size want = inSize;
  bool fail = false;
  // With 10 bytes left, a 6-byte write passes and leaves 4. A second one writes 4 bytes, reports a
  // full disk and leaves 0, after which each non-empty write fails.
  if (sFailWritesAfterBytes >= 0) {
    if (int64_t(inSize) > sFailWritesAfterBytes) {
      want = mdb_size(sFailWritesAfterBytes);
      fail = true;
    }
    sFailWritesAfterBytes -= want;
  }
  if (want)
    if (int err = tw::FileFaultFor(tw::FileOp::kWrite)) {
      StdioError(ev, err);
      return 0;
    }
  size_t n = want ? std::fwrite(inBuf, 1, want, mStdioFile_File) : 0;
  // Tested first because the shortened fwrite itself may have succeeded, so errno says nothing
  // about this failure.
  if (fail) {
    ev->ReportError(std::strerror(ENOSPC));
  } else if (n < inSize) {
    StdioError(ev, errno);
    std::clearerr(mStdioFile_File);
  }
  return mdb_size(n);
}

// Passes stdio's buffer to the system and no further; FileSync is what goes on to the disk.
void morkStdioFile::FileFlush(morkEnv* ev) {
  if (!CheckIo(ev)) return;
  if (!mStdioFile_File) {
    mFile_Thief->Flush(ev);
    return;
  }
  if (int err = tw::FileFaultFor(tw::FileOp::kFlush)) {
    StdioError(ev, err);
    return;
  }
  if (std::fflush(mStdioFile_File) != 0) StdioError(ev, errno);
}

// Flushes first, as a sync covers just the bytes the system already has. With a delegate it ends
// after the flush.
void morkStdioFile::FileSync(morkEnv* ev) {
  FileFlush(ev);
  if (ev->Bad() || !mStdioFile_File) return;
  // The job gets its own copy of the descriptor, so this file may be closed or reopened meanwhile.
  // If dup fails, fd is -1 and the sync runs on the calling thread below.
  int fd = mStdioFile_ReplaceInBackground ? dup(fileno(mStdioFile_File)) : -1;
  if (fd >= 0) {
    // The bytes are all written; only their way to the disk runs on,
    // beside further use of the file (a failure makes the store write
    // itself whole).
    auto* job = new PendingReplace();
    job->mSyncFd = fd;
    job->mThread = std::thread([job] {
      if (int err = tw::SyncFd(job->mSyncFd)) job->mResult = tw::ResultForErrno(err);
      close(job->mSyncFd);
      // Comes last, so whoever sees it finds the result written and the descriptor closed.
      job->mDone.store(true, std::memory_order_release);
    });
    // Collects earlier jobs that have ended, which keeps the list from growing with each sync.
    JoinSyncs(false);
    mStdioFile_Syncs.push_back(job);
    return;
  }
  if (int err = tw::SyncFd(fileno(mStdioFile_File))) StdioError(ev, err);
}

void morkStdioFile::FileTruncate(morkEnv* ev, mdb_fpos inLength) {
  if (mStdioFile_Pending) JoinReplace(ev);
  if (!mStdioFile_File) {
    NewMissingIoError(ev);
    return;
  }
  if (FileFrozen()) {
    ev->ReportError("file frozen");
    return;
  }
  // Buffered bytes have to reach the file before it is cut; written later, they could lengthen it
  // again.
  if (std::fflush(mStdioFile_File) != 0 || ftruncate(fileno(mStdioFile_File), off_t(inLength)) != 0) {
    StdioError(ev, errno);
    return;
  }
  // The old position may lie past the new end, where the next write would leave a gap.
  fseeko(mStdioFile_File, off_t(inLength), SEEK_SET);
}

// The file's own handle is closed because an open one takes precedence over the delegate. That
// clears mFile_Active, so it is set again for a non-null delegate.
void morkStdioFile::DoSetDelegate(morkEnv* ev, nsIMdbFile* ioFile) {
  if (mStdioFile_Pending) JoinReplace(ev);
  CloseStdio(ev);
  morkFile::DoSetDelegate(ev, ioFile);
  if (ioFile) mFile_Active = morkFile_kActive;
}

// The old file is never emptied in place: the rewrite goes to a temporary
// beside it, made exclusively and never through a link, which replaces it
// by rename once on disk.
morkFile* morkStdioFile::DoAcquireRewriteFile(morkEnv* ev, nsIMdbHeap* ioHeap) {
  // An earlier replacement has to be settled before another starts from the same name.
  if (mStdioFile_Pending) JoinReplace(ev);
  if (!mFile_Name) {
    ev->ReportError("nil mFile_Name");
    return nullptr;
  }
  if (FileFrozen()) {
    ev->ReportError("file frozen");
    return nullptr;
  }
  // Earlier versions rewrote through the fixed name "<path>.tmp"; one a
  // crash left behind is dropped (a plain file only: a link there is not ours).
  std::string legacy = std::string(mFile_Name) + ".tmp";
  struct stat st;
  if (lstat(legacy.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(legacy.c_str());
  nsIMdbHeap* heap = ioHeap ? ioHeap : mFile_SlotHeap;
  morkStdioFile* bud = new (*heap, ev) morkStdioFile(ev, morkUsage::kHeap(), heap, heap);
  if (!bud) return nullptr;
  auto* rewrite = new tw::AtomicFileWriter();
  // The new content keeps the mode of the file it replaces.
  nsresult rv = ev->Good() ? rewrite->Open(mFile_Name, 0600) : NS_ERROR_FAILURE;
  // stdio gets a copy of the descriptor, so closing the bud's FILE leaves the writer's own open
  // for the size check and the commit.
  int fd = NS_SUCCEEDED(rv) ? dup(rewrite->Fd()) : -1;
  FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file) {
    // If ev was already bad, its earlier error is the one to return.
    if (ev->Good()) {
      if (NS_FAILED(rv)) ev->ReportError("cannot make the rewrite file");
      else StdioError(ev, errno);
    }
    if (fd >= 0) close(fd);
    delete rewrite;
    bud->CutStrongRef(ev);
    return nullptr;
  }
  // From here the bud owns the writer; AbandonRewrite or DoCompleteRewrite disposes of it.
  bud->mStdioFile_Rewrite = rewrite;
  bud->AdoptStdio(ev, file, rewrite->TempPath().c_str(), false);
  // Keeps the trunk alive while the bud may still replace its file.
  AssignStrongNode<morkStdioFile>(this, ev, &bud->mStdioFile_Trunk);
  if (ev->Bad()) {
    bud->AbandonRewrite(ev);
    bud->CutStrongRef(ev);
    return nullptr;
  }
  return bud;
}

// Runs on the bud. If the flush or the close fails, the writer stays uncommitted and closing the
// bud later abandons it, so the old file stays.
void morkStdioFile::DoCompleteRewrite(morkEnv* ev) {
  morkStdioFile* trunk = mStdioFile_Trunk;
  if (!trunk || !mStdioFile_Rewrite) {
    FileFlush(ev);
    return;
  }
  FileFlush(ev);
  if (ev->Bad()) return;
  // Closing can still bring up a write error, so it too has to come before the commit.
  CloseStdio(ev);
  if (ev->Bad()) return;
  struct stat st;
  // The bud's handle is closed by now, so the size comes from the writer's descriptor. If fstat
  // fails, the file counts as small and is replaced on this thread.
  bool large = fstat(mStdioFile_Rewrite->Fd(), &st) == 0 && st.st_size >= morkStdioFile_kBackgroundReplaceBytes;
  if (large && trunk->mStdioFile_ReplaceInBackground && !trunk->mStdioFile_Pending) {
    // The content is whole in the temporary: the trunk keeps the old file
    // until the job below has put the new one in its place.
    auto* job = new PendingReplace();
    job->mWriter.reset(mStdioFile_Rewrite);
    // The job owns the writer now; a pointer left here would be deleted a second time by
    // AbandonRewrite.
    mStdioFile_Rewrite = nullptr;
    job->mThread = std::thread([job] {
      job->mResult = job->mWriter->Commit();
      job->mDone.store(true, std::memory_order_release);
    });
    trunk->mStdioFile_Pending = job;
    // Dropped after the job is stored: if this was the last reference, the closing trunk still
    // joins the job.
    AssignStrongNode<morkStdioFile>(nullptr, ev, &mStdioFile_Trunk);
    return;
  }
  // Syncs, renames over the old file (keeping its mode) and syncs the
  // directory; on failure the old file stays and the temporary goes.
  nsresult rv = mStdioFile_Rewrite->Commit();
  delete mStdioFile_Rewrite;
  mStdioFile_Rewrite = nullptr;
  if (NS_FAILED(rv)) {
    ev->ReportError("cannot replace the store file");
    AssignStrongNode<morkStdioFile>(nullptr, ev, &mStdioFile_Trunk);
    return;
  }
  // The trunk now reads and writes the new content.
  bool frozen = trunk->FileFrozen();
  trunk->CloseStdio(ev);
  trunk->OpenStdio(ev, trunk->mFile_Name, frozen ? "rb" : "rb+", frozen);
  // Goes last, since trunk is used up to here and may end with this reference.
  AssignStrongNode<morkStdioFile>(nullptr, ev, &mStdioFile_Trunk);
}

// Each part may already be gone, so CloseSelf can call this when just the writer or the trunk is
// left.
void morkStdioFile::AbandonRewrite(morkEnv* ev) {
  CloseStdio(ev);
  if (mStdioFile_Rewrite) {
    mStdioFile_Rewrite->Abandon();
    delete mStdioFile_Rewrite;
    mStdioFile_Rewrite = nullptr;
  }
  AssignStrongNode<morkStdioFile>(nullptr, ev, &mStdioFile_Trunk);
}

// ----- stream

morkStream::morkStream(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkFile* ioContentFile,
                       uint32_t inBufSize, bool inFrozen)
    : morkFile(ev, inUsage, ioHeap, ioHeap),
      mStream_ContentFile(nullptr),
      mStream_Buf(nullptr),
      mStream_BufSize(inBufSize),
      mStream_ReadEnd(nullptr),
      mStream_WriteEnd(nullptr),
      mStream_At(nullptr),
      mStream_BufPos(0),
      mStream_Dirty(0),
      mStream_HitEof(0) {
  if (!ev->Good()) return;
  if (!ioContentFile || !ioHeap) {
    ev->NilPointerError();
    return;
  }
  mStream_Buf = static_cast<uint8_t*>(AllocFromHeap(ev, inBufSize, ioHeap));
  if (!mStream_Buf) return;
  AssignStrongNode(ioContentFile, ev, &mStream_ContentFile);
  // mStream_BufPos is the place in the content file of the first buffer byte. It starts where the
  // content file stands, and FileTell adds the offset of mStream_At to it.
  mStream_BufPos = ioContentFile->FileTell(ev);
  mStream_At = mStream_Buf;
  // A stream works in one direction. A source starts with an empty buffer, so its first fill adds
  // 0 to the position; a sink starts with the whole buffer as room.
  if (inFrozen) {
    mFile_Frozen = morkFile_kFrozen;
    mStream_ReadEnd = mStream_Buf;
  } else {
    mStream_WriteEnd = mStream_Buf + inBufSize;
  }
  mFile_Active = morkFile_kActive;
}

morkStream::~morkStream() {}

void morkStream::CloseSelf(morkEnv* ev) {
  // Buffered output has to go out while the buffer and the content file still exist.
  if (mStream_Dirty && mStream_ContentFile) SpillBuf(ev);
  if (mStream_Buf && mNode_Heap) mNode_Heap->Free(ev, mStream_Buf);
  mStream_Buf = mStream_At = mStream_ReadEnd = mStream_WriteEnd = nullptr;
  AssignStrongNode<morkFile>(nullptr, ev, &mStream_ContentFile);
  morkFile::CloseSelf(ev);
}

// Loads the next block and returns its first byte, or -1 at the end, on an error or for a stream
// that cannot be read.
int morkStream::FillGetc(morkEnv* ev) {
  if (!FileFrozen() || !mStream_ContentFile || !mStream_Buf) {
    if (mStream_Buf && !FileFrozen()) ev->ReportError("cant read stream sink");
    return -1;
  }
  if (mStream_HitEof || ev->Bad()) return -1;
  // Steps over the block just used: from position 0 with 4096 bytes loaded, the next read starts
  // at 4096. This counts on the whole buffer having been consumed.
  mStream_BufPos += mdb_fpos(mStream_ReadEnd - mStream_Buf);
  // Other users may have moved the content file, so the position is set for each fill.
  mStream_ContentFile->FileSeek(ev, mStream_BufPos);
  mdb_size n = ev->Good() ? mStream_ContentFile->FileRead(ev, mStream_Buf, mStream_BufSize) : 0;
  mStream_At = mStream_Buf;
  mStream_ReadEnd = mStream_Buf + n;
  if (!n) {
    // Kept until FileSeek clears it, so further reads at the end do not go back to the file.
    mStream_HitEof = 1;
    return -1;
  }
  return *mStream_At++;
}

// Writes the bytes between mStream_Buf and mStream_At, then restarts the buffer behind them.
// FileTell gives the same value before and after: 100 + 8 becomes 108 + 0.
void morkStream::SpillBuf(morkEnv* ev) {
  if (!mStream_Dirty) {
    ev->ReportWarning("stream:spill:not:dirty");
    return;
  }
  uint32_t n = uint32_t(mStream_At - mStream_Buf);
  mStream_ContentFile->FileSeek(ev, mStream_BufPos);
  if (ev->Good() && n) mStream_ContentFile->FileWrite(ev, mStream_Buf, n);
  mStream_BufPos += n;
  mStream_At = mStream_Buf;
  mStream_Dirty = 0;
}

void morkStream::SpillPutc(morkEnv* ev, int c) {
  if (FileFrozen() || !mStream_Buf) {
    ev->ReportError(mStream_Buf ? "cant write stream source" : "null stream buffer");
    return;
  }
  // The buffer is emptied when a byte finds it full, not when it becomes full, so a full buffer
  // can wait for the next byte.
  if (mStream_At >= mStream_WriteEnd) {
    SpillBuf(ev);
    if (ev->Bad()) return;
  }
  *mStream_At++ = uint8_t(c);
  mStream_Dirty = 1;
}

// Frees inSize bytes in one piece by emptying the buffer; a size above the buffer's is refused, as
// no spill could make it fit. Bytes stored at the result count once mStream_At and mStream_Dirty
// are updated.
uint8_t* morkStream::SpillForRoom(morkEnv* ev, uint32_t inSize) {
  if (FileFrozen() || !mStream_Buf || inSize > mStream_BufSize) {
    ev->ReportError(!mStream_Buf ? "null stream buffer" : FileFrozen() ? "cant write stream source" : "too big for the stream");
    return nullptr;
  }
  if (mStream_Dirty) SpillBuf(ev);
  return ev->Good() ? mStream_At : nullptr;
}

// Copies in blocks. When no room is left, one byte goes through SpillPutc, which empties the
// buffer, and block copying resumes: 5 bytes into an 8-byte buffer holding 6 go as 2, then 1 after
// the spill, then 2.
void morkStream::PutBytes(morkEnv* ev, const void* inBuf, uint32_t inSize) {
  const uint8_t* b = static_cast<const uint8_t*>(inBuf);
  while (inSize && ev->Good()) {
    uint32_t room = uint32_t(mStream_WriteEnd - mStream_At);
    if (!room) {
      SpillPutc(ev, *b++);
      --inSize;
      continue;
    }
    uint32_t n = inSize < room ? inSize : room;
    std::memcpy(mStream_At, b, n);
    mStream_At += n;
    mStream_Dirty = 1;
    b += n;
    inSize -= n;
  }
}

// inText must not be null, as strlen reads it.
void morkStream::PutString(morkEnv* ev, const char* inText) { PutBytes(ev, inText, uint32_t(std::strlen(inText))); }

void morkStream::PutStringThenNewline(morkEnv* ev, const char* inText) {
  PutString(ev, inText);
  PutLineBreak(ev);
}

// Starts a new line with inDepth spaces, 70 at most, and returns the depth used: 80 asks for 71
// bytes, newline included, and returns 70. Without room nothing is written.
uint32_t morkStream::PutIndent(morkEnv* ev, uint32_t inDepth) {
  if (inDepth > 70) inDepth = 70;
  uint8_t* p = Room(ev, inDepth + 1);
  if (!p) return inDepth;
  *p++ = '\n';
  std::memset(p, ' ', inDepth);
  Wrote(p + inDepth);
  return inDepth;
}

// The logical position, counting bytes still in the buffer; the content file's own position may
// differ.
mdb_fpos morkStream::FileTell(morkEnv* ev) { return mStream_BufPos + mdb_fpos(mStream_At - mStream_Buf); }

void morkStream::FileSeek(morkEnv* ev, mdb_fpos inPos) {
  if (!mStream_ContentFile) {
    NewMissingIoError(ev);
    return;
  }
  // Pending bytes go out first, so they land at their old position and count in the length tested
  // below.
  if (mStream_Dirty) SpillBuf(ev);
  if (ev->Bad()) return;
  if (FileFrozen()) {
    mdb_fpos end = mStream_BufPos + mdb_fpos(mStream_ReadEnd - mStream_Buf);
    // Inside the loaded block it is enough to move mStream_At: from position 100 with 50 bytes
    // loaded, seeking to 120 gives offset 20. The end, 150, counts as inside, and there a known
    // end of file stays known.
    if (inPos >= mStream_BufPos && inPos <= end) {
      mStream_At = mStream_Buf + (inPos - mStream_BufPos);
      if (inPos < end) mStream_HitEof = 0;
      return;
    }
    if (inPos > mStream_ContentFile->FileLength(ev)) {
      ev->ReportError("stream pos beyond eof");
      return;
    }
    mStream_BufPos = inPos;
    // An empty buffer at the new position makes the next fill add 0 and read from inPos.
    mStream_At = mStream_ReadEnd = mStream_Buf;
    mStream_HitEof = 0;
  } else {
    if (inPos > mStream_ContentFile->FileLength(ev)) {
      ev->ReportError("stream pos beyond eof");
      return;
    }
    mStream_BufPos = inPos;
    mStream_At = mStream_Buf;
  }
}

mdb_fpos morkStream::FileLength(morkEnv* ev) {
  if (!mStream_ContentFile) {
    NewMissingIoError(ev);
    return 0;
  }
  mdb_fpos len = mStream_ContentFile->FileLength(ev);
  // A sink may hold bytes that the content file has not got yet: with a length of 100 and 10 bytes
  // buffered from position 96, the result is 106.
  if (!FileFrozen()) {
    mdb_fpos here = FileTell(ev);
    if (here > len) len = here;
  }
  return len;
}

// Goes byte by byte through Getc, so a read may cross block borders. A short count means the end
// or an error, which ev tells apart.
mdb_size morkStream::FileRead(morkEnv* ev, void* outBuf, mdb_size inSize) {
  uint8_t* out = static_cast<uint8_t*>(outBuf);
  mdb_size n = 0;
  while (n < inSize) {
    int c = Getc(ev);
    if (c < 0) break;
    out[n++] = uint8_t(c);
  }
  return n;
}

// Returns 0 on an error even if part of the bytes was taken. Success means the bytes were
// accepted, and some may still wait in the buffer.
mdb_size morkStream::FileWrite(morkEnv* ev, const void* inBuf, mdb_size inSize) {
  PutBytes(ev, inBuf, inSize);
  return ev->Good() ? inSize : 0;
}

// The stream's buffer is emptied first, since it feeds the content file's.
void morkStream::FileFlush(morkEnv* ev) {
  if (mStream_Dirty) SpillBuf(ev);
  if (mStream_ContentFile && ev->Good()) mStream_ContentFile->FileFlush(ev);
}

// A stream stands on its content file, so it takes no delegate and offers no rewrite; these calls
// fail with code 0x80004001.
void morkStream::DoSetDelegate(morkEnv* ev, nsIMdbFile* ioFile) {
  ev->ReportErrorWithCode("method is stub only", 0x4001);
}

void morkStream::DoCompleteRewrite(morkEnv* ev) { ev->ReportErrorWithCode("method is stub only", 0x4001); }
morkFile* morkStream::DoAcquireRewriteFile(morkEnv* ev, nsIMdbHeap* ioHeap) {
  ev->ReportErrorWithCode("method is stub only", 0x4001);
  return nullptr;
}
