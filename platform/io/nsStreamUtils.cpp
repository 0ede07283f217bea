// Segment writers and the NS_New* shorthands.
#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIOLog.h"
#include "nsNetUtil.h"
#include "nsBufferedStreams.h"
#include "nsFileStreams.h"
#include "nsInputStreamPump.h"
#include "nsStringInputStream.h"

// The module is created on the first call and shared by later ones, so it doesn't depend on the
// order in which static objects are initialised.
PRLogModuleInfo* TW_IOLog() {
  static PRLogModuleInfo* sModule = PR_NewLogModule("IO");
  return sModule;
}

// aClosure is the start of the destination and aToOffset the bytes already delivered in the same
// call: segments of 4096 and 100 bytes land at offsets 0 and 4096. Nothing is checked here, so the
// buffer must hold the whole count the caller asked ReadSegments for.
nsresult NS_CopySegmentToBuffer(nsIInputStream* aInStream, void* aClosure, const char* aFromSegment,
                                uint32_t aToOffset, uint32_t aCount, uint32_t* aWriteCount) {
  memcpy(static_cast<char*>(aClosure) + aToOffset, aFromSegment, aCount);
  *aWriteCount = aCount;
  return NS_OK;
}

// Claims the whole segment without touching it, so a ReadSegments call with this writer skips
// bytes. aClosure is unused and may be null.
nsresult NS_DiscardSegment(nsIInputStream* aInStream, void* aClosure, const char* aFromSegment, uint32_t aToOffset,
                           uint32_t aCount, uint32_t* aWriteCount) {
  *aWriteCount = aCount;
  return NS_OK;
}

nsresult NS_NewLocalFileInputStream(nsIInputStream** aResult, nsIFile* aFile, int32_t aIOFlags, int32_t aPerm,
                                    int32_t aBehaviorFlags) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIFileInputStream> stream = new nsFileInputStream();
  nsresult rv = stream->Init(aFile, aIOFlags, aPerm, aBehaviorFlags);
  // On failure the local pointer drops the new stream and *aResult stays null, so callers never
  // receive a half-initialised one. The other creators below follow the same pattern.
  if (NS_FAILED(rv)) return rv;
  // Hands the local reference over to the caller, who must release it.
  stream.forget(aResult);
  return NS_OK;
}

nsresult NS_NewLocalFileOutputStream(nsIOutputStream** aResult, nsIFile* aFile, int32_t aIOFlags, int32_t aPerm,
                                     int32_t aBehaviorFlags) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIFileOutputStream> stream = new nsFileOutputStream();
  nsresult rv = stream->Init(aFile, aIOFlags, aPerm, aBehaviorFlags);
  if (NS_FAILED(rv)) return rv;
  stream.forget(aResult);
  return NS_OK;
}

nsresult NS_NewSafeLocalFileOutputStream(nsIOutputStream** aResult, nsIFile* aFile, int32_t aIOFlags,
                                         int32_t aPerm, int32_t aBehaviorFlags) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // Differs from NS_NewLocalFileOutputStream only in the class created.
  nsCOMPtr<nsIFileOutputStream> stream = new nsSafeFileOutputStream();
  nsresult rv = stream->Init(aFile, aIOFlags, aPerm, aBehaviorFlags);
  if (NS_FAILED(rv)) return rv;
  stream.forget(aResult);
  return NS_OK;
}

nsresult NS_NewBufferedInputStream(nsIInputStream** aResult, nsIInputStream* aStream, uint32_t aBufferSize) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIBufferedInputStream> stream = new nsBufferedInputStream();
  nsresult rv = stream->Init(aStream, aBufferSize);
  if (NS_FAILED(rv)) return rv;
  stream.forget(aResult);
  return NS_OK;
}

nsresult NS_NewBufferedOutputStream(nsIOutputStream** aResult, nsIOutputStream* aStream, uint32_t aBufferSize) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIBufferedOutputStream> stream = new nsBufferedOutputStream();
  nsresult rv = stream->Init(aStream, aBufferSize);
  if (NS_FAILED(rv)) return rv;
  stream.forget(aResult);
  return NS_OK;
}

nsresult NS_NewCStringInputStream(nsIInputStream** aResult, const nsACString& aData) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // SetData takes an int32_t, in which a larger size could turn negative, and -1 would even mean
  // "measure with strlen".
  if (aData.size() > size_t(INT32_MAX)) return NS_ERROR_OUT_OF_MEMORY;
  nsCOMPtr<nsIStringInputStream> stream = new nsStringInputStream();
  // SetData copies the bytes, so aData need not outlive the stream. The explicit length keeps
  // embedded zero bytes.
  nsresult rv = stream->SetData(aData.data(), int32_t(aData.size()));
  if (NS_FAILED(rv)) return rv;
  stream.forget(aResult);
  return NS_OK;
}

nsresult NS_NewInputStreamPump(nsIInputStreamPump** aResult, nsIInputStream* aStream, int64_t aStreamPos,
                               int64_t aStreamLen, uint32_t aSegmentSize, uint32_t aSegmentCount,
                               PRBool aCloseWhenDone) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIInputStreamPump> pump = new nsInputStreamPump();
  nsresult rv = pump->Init(aStream, aStreamPos, aStreamLen, aSegmentSize, aSegmentCount, aCloseWhenDone);
  if (NS_FAILED(rv)) return rv;
  pump.forget(aResult);
  return NS_OK;
}

// Replaces aResult with up to aCount bytes, read in pieces of at most 4096: a count of 5000 asks
// for 4096 and then, if those all came, 904.
nsresult NS_ReadInputStreamToString(nsIInputStream* aStream, nsACString& aResult, uint32_t aCount) {
  NS_ENSURE_ARG_POINTER(aStream);
  aResult.Truncate();
  char buf[4096];
  while (aCount > 0) {
    uint32_t got = 0;
    nsresult rv = aStream->Read(buf, std::min<uint32_t>(aCount, sizeof(buf)), &got);
    // A source with nothing ready ends the loop just like a closed one, so NS_OK may come with
    // fewer bytes than asked for; callers that need an exact count must check the length.
    if (rv == NS_BASE_STREAM_WOULD_BLOCK || rv == NS_BASE_STREAM_CLOSED) break;
    // What was read before the error stays in aResult.
    if (NS_FAILED(rv)) return rv;
    if (got == 0) break;
    aResult.Append(buf, got);
    aCount -= got;
  }
  return NS_OK;
}
