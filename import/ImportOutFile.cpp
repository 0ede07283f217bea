/*
 * Collects output in a buffer and passes it on when the buffer is full or flushed, either to the
 * file stream or, once 8-bit text turns up, through a translator into a second writer. InitOutFile
 * must succeed before anything can be written. Positions are counted as bytes already written plus
 * bytes still buffered, which lets a marker be set without a flush and filled in later.
 */
#include "ImportOutFile.h"

#include "nsISeekableStream.h"
#include "nsNetUtil.h"
#include <cstring>

#include "prio.h"

bool ImportTranslate::ConvertBuffer(const uint8_t* aIn, uint32_t aLength, ImportOutFile* aOut) {
  return aOut->WriteData(aIn, aLength);
}

ImportOutFile::~ImportOutFile() {
  Close();
  delete mTranslator;
}

bool ImportOutFile::InitOutFile(nsIFile* aFile, uint32_t aBufferSize) {
  // A writer may be opened again: the previous stream is flushed and closed first, while the
  // translator stays.
  Close();
  if (!aFile) return false;
  // Imported mail is private: 0600, not the usual 0644.
  nsresult rv =
      NS_NewLocalFileOutputStream(getter_AddRefs(mStream), aFile, PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE, 0600);
  if (NS_FAILED(rv)) {
    mStream = nullptr;
    return false;
  }
  mBuffer.assign(aBufferSize ? aBufferSize : 32768, 0);
  mPos = 0;
  mWritten = 0;
  for (int64_t& marker : mMarkers) marker = 0;
  return true;
}

void ImportOutFile::Close() {
  if (!mStream) return;
  Flush();
  mStream->Close();
  mStream = nullptr;
}

void ImportOutFile::SetTranslator(ImportTranslate* aTranslator, ImportOutFile* aSupplemental) {
  // The old translator is deleted here, whereas aSupplemental is only borrowed and must outlive
  // its use.
  delete mTranslator;
  mTranslator = aTranslator;
  mSupplemental = aSupplemental;
  mEngaged = false;
}

bool ImportOutFile::WriteBuffer(const uint8_t* aData, uint32_t aLength) {
  if (!mStream) return false;
  while (aLength) {
    uint32_t written = 0;
    nsresult rv = mStream->Write(reinterpret_cast<const char*>(aData), aLength, &written);
    // A short write that makes no progress is a failure, not a retry loop.
    if (NS_FAILED(rv) || written == 0) return false;
    aData += written;
    aLength -= written;
    mWritten += written;
  }
  return true;
}

bool ImportOutFile::FlushBuffer() {
  if (!mPos) return true;
  bool ok;
  // The first byte of 128 or more engages the translator for this whole buffer and for all later
  // ones. Buffers flushed earlier have already gone to the stream. Without a supplemental writer
  // the bytes go out unchanged.
  if (mTranslator && !mEngaged) {
    for (uint32_t i = 0; i < mPos && !mEngaged; i++)
      if (mBuffer[i] >= 128) mEngaged = true;
  }
  if (mTranslator && mEngaged && mSupplemental)
    ok = mTranslator->ConvertBuffer(mBuffer.data(), mPos, mSupplemental);
  else
    ok = WriteBuffer(mBuffer.data(), mPos);
  // The buffer is emptied even after a failure, so the same bytes are not sent again.
  mPos = 0;
  return ok;
}

bool ImportOutFile::Flush() { return mStream ? FlushBuffer() : false; }

bool ImportOutFile::WriteData(const uint8_t* aData, uint32_t aLength) {
  if (!mStream) return false;
  while (aLength) {
    uint32_t room = uint32_t(mBuffer.size()) - mPos;
    if (!room) {
      if (!FlushBuffer()) return false;
      continue;
    }
    uint32_t take = aLength < room ? aLength : room;
    memcpy(mBuffer.data() + mPos, aData, take);
    mPos += take;
    aData += take;
    aLength -= take;
  }
  return true;
}

bool ImportOutFile::WriteStr(const char* aString) {
  return aString ? WriteData(reinterpret_cast<const uint8_t*>(aString), uint32_t(strlen(aString))) : false;
}

bool ImportOutFile::WriteByte(uint8_t aByte) { return WriteData(&aByte, 1); }

bool ImportOutFile::SetMarker(uint32_t aMarker) {
  if (aMarker >= kMarkers || !mStream) return false;
  // With 4096 bytes written and 10 in the buffer, the marker is 4106.
  mMarkers[aMarker] = mWritten + mPos;
  return true;
}

bool ImportOutFile::WriteStrAtMarker(uint32_t aMarker, const char* aString) {
  if (aMarker >= kMarkers || !aString || !FlushBuffer()) return false;
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(mStream);
  if (!seekable) return false;
  if (NS_FAILED(seekable->Seek(nsISeekableStream::NS_SEEK_SET, mMarkers[aMarker]))) return false;
  uint32_t length = uint32_t(strlen(aString));
  // The string overwrites what is there. With 100 bytes written, a marker at 96 and 10 characters,
  // the end moves to 106; a shorter string leaves it at 100.
  int64_t end = mWritten > mMarkers[aMarker] + length ? mWritten : mMarkers[aMarker] + length;
  // WriteBuffer advances mWritten, so it starts from the marker here and is set to the true end
  // afterwards, even on failure.
  mWritten = mMarkers[aMarker];
  bool ok = WriteBuffer(reinterpret_cast<const uint8_t*>(aString), length);
  ok = NS_SUCCEEDED(seekable->Seek(nsISeekableStream::NS_SEEK_SET, end)) && ok;
  mWritten = end;
  return ok;
}
