// Files of the engine: a file over a stdio stream, and a buffered stream
// over another file through which the reader reads and the writer writes.
// File positions are 64 bits.
#pragma once

#include <cstdio>
#include <vector>
#include "morkEnv.h"

namespace tw {
class AtomicFileWriter;
}

#define MORK_FILE_IMPL_IID \
  {0x6a1e2f7c, 0x0d33, 0x4b8e, {0x91, 0x5c, 0x2e, 0x47, 0x80, 0xaa, 0x13, 0x6f}}

#define morkFile_kFrozen 'F'
#define morkFile_kIoOpen 'O'
#define morkFile_kActive 'A'

class morkFile : public morkObject, public nsIMdbFile {
 public:
  static const nsIID& ImplIID() {
    static const nsIID kIID = MORK_FILE_IMPL_IID;
    return kIID;
  }
  uint8_t mFile_Frozen;
  uint8_t mFile_IoOpen;
  uint8_t mFile_Active;
  nsIMdbHeap* mFile_SlotHeap;
  char* mFile_Name;
  nsIMdbFile* mFile_Thief;  // the delegate

  morkFile(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap);
  ~morkFile() override;
  void CloseSelf(morkEnv* ev) override;
  bool IsFile() const { return IsNode() && mNode_ClassTag == morkClass_kFile; }
  bool FileFrozen() const { return mFile_Frozen == morkFile_kFrozen; }
  bool FileActive() const { return mFile_Active == morkFile_kActive; }
  void SetFileName(morkEnv* ev, const char* inName);
  void NewMissingIoError(morkEnv* ev) const { ev->ReportError("file missing io"); }
  void NewFileDownError(morkEnv* ev) const;

  // Engine-side operations (errors go to ev).
  virtual mdb_fpos FileTell(morkEnv* ev) = 0;
  virtual void FileSeek(morkEnv* ev, mdb_fpos inPos) = 0;
  virtual mdb_fpos FileLength(morkEnv* ev) = 0;
  virtual mdb_size FileRead(morkEnv* ev, void* outBuf, mdb_size inSize) = 0;
  virtual mdb_size FileWrite(morkEnv* ev, const void* inBuf, mdb_size inSize) = 0;
  virtual void FileFlush(morkEnv* ev) = 0;
  // Flushes and forces the bytes to disk (a file without a disk of its own
  // only flushes).
  virtual void FileSync(morkEnv* ev) { FileFlush(ev); }
  // Cuts the file back to inLength bytes.
  virtual void FileTruncate(morkEnv* ev, mdb_fpos inLength);

  // The file behind an interface pointer when it is one of ours.
  static morkFile* FromMdbFile(nsIMdbFile* ioFile);

  MORK_DECL_OBJECT_FACE
  NS_IMETHOD Tell(nsIMdbEnv* ev, mdb_fpos* outPos) override;
  NS_IMETHOD Seek(nsIMdbEnv* ev, mdb_fpos inPos, mdb_fpos* outPos) override;
  NS_IMETHOD Length(nsIMdbEnv* ev, mdb_fpos* outLength) override;
  NS_IMETHOD Read(nsIMdbEnv* ev, void* outBuf, mdb_size inSize, mdb_size* outActual) override;
  NS_IMETHOD ReadAt(nsIMdbEnv* ev, void* outBuf, mdb_size inSize, mdb_fpos inPos, mdb_size* outActual) override;
  NS_IMETHOD Write(nsIMdbEnv* ev, const void* inBuf, mdb_size inSize, mdb_size* outActual) override;
  NS_IMETHOD WriteAt(nsIMdbEnv* ev, const void* inBuf, mdb_size inSize, mdb_fpos inPos,
                     mdb_size* outActual) override;
  NS_IMETHOD Flush(nsIMdbEnv* ev) override;
  NS_IMETHOD Path(nsIMdbEnv* ev, mdbYarn* outFilePath) override;
  NS_IMETHOD SetDelegate(nsIMdbEnv* ev, nsIMdbFile* ioFile) override;
  NS_IMETHOD GetDelegate(nsIMdbEnv* ev, nsIMdbFile** acqFile) override;
  NS_IMETHOD CompleteRewrite(nsIMdbEnv* ev) override;
  NS_IMETHOD AcquireRewriteFile(nsIMdbEnv* ev, nsIMdbHeap* ioHeap, nsIMdbFile** acqFile) override;

  virtual void DoSetDelegate(morkEnv* ev, nsIMdbFile* ioFile);
  virtual void DoCompleteRewrite(morkEnv* ev);
  virtual morkFile* DoAcquireRewriteFile(morkEnv* ev, nsIMdbHeap* ioHeap);
  // Throws away an unfinished rewrite file; the file it replaces stays.
  virtual void AbandonRewrite(morkEnv* ev) {}
  // A completed rewrite's flush to disk and rename may run on off the
  // thread (see nsIMdbStore::SetReplaceInBackground).
  virtual void SetReplaceInBackground(bool inBackground) {}
  virtual bool ReplaceRunning() { return false; }
  // Waits for such a replace, and for flushes to disk running on when
  // inWaitForSyncs (else takes in only those that ended); false when one
  // failed (a failed replace leaves what the file held before).
  virtual bool FinishReplace(morkEnv* ev, bool inWaitForSyncs) { return true; }
};

// Smaller rewrites reach the disk quickly enough to replace the file
// before their commit returns.
#define morkStdioFile_kBackgroundReplaceBytes (1 << 20)

class morkStdioFile final : public morkFile {
 public:
  FILE* mStdioFile_File;
  // A rewrite file ("bud") is written into a temporary beside its trunk
  // that replaces the trunk's file when the rewrite completes.
  morkStdioFile* mStdioFile_Trunk;       // strong; set on a bud only
  tw::AtomicFileWriter* mStdioFile_Rewrite;  // owned; set on a bud only
  // A trunk's replace running on after its rewrite completed, and whether
  // rewrites of this trunk complete that way.
  struct PendingReplace;
  PendingReplace* mStdioFile_Pending;  // owned
  // Flushes to disk of appended bytes running on; the file is used on
  // meanwhile, and they are waited for when the store asks or closes.
  std::vector<PendingReplace*> mStdioFile_Syncs;  // owned
  bool mStdioFile_ReplaceInBackground;
  bool mStdioFile_ReplaceFailed;  // until the store is told

  // Test seam: when not negative, writes fail once this many more bytes went out.
  static int64_t sFailWritesAfterBytes;

  morkStdioFile(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, nsIMdbHeap* ioSlotHeap);
  ~morkStdioFile() override;
  void CloseSelf(morkEnv* ev) override;

  static morkStdioFile* OpenOldStdioFile(morkEnv* ev, nsIMdbHeap* ioHeap, const char* inPath, bool inFrozen);
  static morkStdioFile* CreateNewStdioFile(morkEnv* ev, nsIMdbHeap* ioHeap, const char* inPath);

  mdb_fpos FileTell(morkEnv* ev) override;
  void FileSeek(morkEnv* ev, mdb_fpos inPos) override;
  mdb_fpos FileLength(morkEnv* ev) override;
  mdb_size FileRead(morkEnv* ev, void* outBuf, mdb_size inSize) override;
  mdb_size FileWrite(morkEnv* ev, const void* inBuf, mdb_size inSize) override;
  void FileFlush(morkEnv* ev) override;
  void FileSync(morkEnv* ev) override;
  void FileTruncate(morkEnv* ev, mdb_fpos inLength) override;

  void DoSetDelegate(morkEnv* ev, nsIMdbFile* ioFile) override;
  void DoCompleteRewrite(morkEnv* ev) override;
  morkFile* DoAcquireRewriteFile(morkEnv* ev, nsIMdbHeap* ioHeap) override;
  void AbandonRewrite(morkEnv* ev) override;
  void SetReplaceInBackground(bool inBackground) override { mStdioFile_ReplaceInBackground = inBackground; }
  bool ReplaceRunning() override;
  bool FinishReplace(morkEnv* ev, bool inWaitForSyncs) override;

 private:
  bool OpenStdio(morkEnv* ev, const char* inPath, const char* inMode, bool inFrozen);
  bool AdoptStdio(morkEnv* ev, FILE* inFile, const char* inPath, bool inFrozen);
  void CloseStdio(morkEnv* ev);
  void StdioError(morkEnv* ev, int inErrno) const;
  bool CheckIo(morkEnv* ev);
  void JoinReplace(morkEnv* ev);
  void JoinSyncs(bool inWait);
};

// Buffered stream over a content file; read-only (frozen) or write-only.
class morkStream final : public morkFile {
 public:
  morkFile* mStream_ContentFile;  // strong
  uint8_t* mStream_Buf;
  uint32_t mStream_BufSize;
  uint8_t* mStream_ReadEnd;   // read streams: end of the bytes in the buffer
  uint8_t* mStream_WriteEnd;  // write streams: end of room
  uint8_t* mStream_At;
  mdb_fpos mStream_BufPos;  // file position of mStream_Buf[0]
  uint8_t mStream_Dirty;
  uint8_t mStream_HitEof;

  morkStream(morkEnv* ev, const morkUsage& inUsage, nsIMdbHeap* ioHeap, morkFile* ioContentFile,
             uint32_t inBufSize, bool inFrozen);
  ~morkStream() override;
  void CloseSelf(morkEnv* ev) override;

  int Getc(morkEnv* ev) {
    if (mStream_At < mStream_ReadEnd) return *mStream_At++;
    return FillGetc(ev);
  }
  void Ungetc(int c) {
    if (c >= 0 && mStream_At > mStream_Buf) --mStream_At;
  }
  void Putc(morkEnv* ev, int c) {
    if (mStream_At < mStream_WriteEnd) {
      *mStream_At++ = uint8_t(c);
      mStream_Dirty = 1;
    } else {
      SpillPutc(ev, c);
    }
  }
  void PutBytes(morkEnv* ev, const void* inBuf, uint32_t inSize);
  // Room for inSize bytes (at most the buffer's size) at mStream_At, the
  // buffer spilled first when it lacks it; null after an error. The caller
  // writes there and hands the end back to Wrote.
  uint8_t* Room(morkEnv* ev, uint32_t inSize) {
    if (uint32_t(mStream_WriteEnd - mStream_At) >= inSize) return mStream_At;
    return SpillForRoom(ev, inSize);
  }
  void Wrote(uint8_t* inEnd) {
    mStream_At = inEnd;
    mStream_Dirty = 1;
  }
  void PutString(morkEnv* ev, const char* inText);
  void PutStringThenNewline(morkEnv* ev, const char* inText);
  void PutLineBreak(morkEnv* ev) { Putc(ev, '\n'); }
  // Line break then up to 70 spaces; returns the indent.
  uint32_t PutIndent(morkEnv* ev, uint32_t inDepth);

  mdb_fpos FileTell(morkEnv* ev) override;
  void FileSeek(morkEnv* ev, mdb_fpos inPos) override;
  mdb_fpos FileLength(morkEnv* ev) override;
  mdb_size FileRead(morkEnv* ev, void* outBuf, mdb_size inSize) override;
  mdb_size FileWrite(morkEnv* ev, const void* inBuf, mdb_size inSize) override;
  void FileFlush(morkEnv* ev) override;
  void DoSetDelegate(morkEnv* ev, nsIMdbFile* ioFile) override;
  void DoCompleteRewrite(morkEnv* ev) override;
  morkFile* DoAcquireRewriteFile(morkEnv* ev, nsIMdbHeap* ioHeap) override;

 private:
  int FillGetc(morkEnv* ev);
  void SpillPutc(morkEnv* ev, int c);
  void SpillBuf(morkEnv* ev);
  uint8_t* SpillForRoom(morkEnv* ev, uint32_t inSize);
};
