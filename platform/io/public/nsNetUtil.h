// Shorthands for making and using the streams of this part.
#pragma once
#include "nsCOMPtr.h"
#include "nsIBufferedStreams.h"
#include "nsIFileStreams.h"
#include "nsIInputStreamPump.h"
#include "nsISafeOutputStream.h"
#include "nsIStreamListener.h"
#include "nsIStringStream.h"

class nsIFile;

nsresult NS_NewLocalFileInputStream(nsIInputStream** aResult, nsIFile* aFile, int32_t aIOFlags = -1,
                                    int32_t aPerm = -1, int32_t aBehaviorFlags = 0);
nsresult NS_NewLocalFileOutputStream(nsIOutputStream** aResult, nsIFile* aFile, int32_t aIOFlags = -1,
                                     int32_t aPerm = -1, int32_t aBehaviorFlags = 0);
// The result also answers nsISafeOutputStream; call Finish to commit.
nsresult NS_NewSafeLocalFileOutputStream(nsIOutputStream** aResult, nsIFile* aFile, int32_t aIOFlags = -1,
                                         int32_t aPerm = -1, int32_t aBehaviorFlags = 0);
nsresult NS_NewBufferedInputStream(nsIInputStream** aResult, nsIInputStream* aStream, uint32_t aBufferSize);
nsresult NS_NewBufferedOutputStream(nsIOutputStream** aResult, nsIOutputStream* aStream, uint32_t aBufferSize);
// Copies aData.
nsresult NS_NewCStringInputStream(nsIInputStream** aResult, const nsACString& aData);
nsresult NS_NewInputStreamPump(nsIInputStreamPump** aResult, nsIInputStream* aStream, int64_t aStreamPos = -1,
                               int64_t aStreamLen = -1, uint32_t aSegmentSize = 0, uint32_t aSegmentCount = 0,
                               PRBool aCloseWhenDone = PR_FALSE);
// Reads up to aCount bytes (blocking streams; a non-blocking one stops
// when it would block) and replaces aResult with them.
nsresult NS_ReadInputStreamToString(nsIInputStream* aStream, nsACString& aResult, uint32_t aCount);
