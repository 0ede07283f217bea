// An output stream that keeps what is written, for tests and fuzzers.
#pragma once

#include "nsIOutputStream.h"
#include "nsStringAPI.h"

class nsStringSink final : public nsIOutputStream {
 public:
  NS_DECL_ISUPPORTS
  nsCString mData;
  // Set this to make later Write calls fail before they touch mData, so a caller's error path can
  // be run.
  bool mFail = false;
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Flush() override { return NS_OK; }
  NS_IMETHOD Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) override {
    if (mFail) return NS_ERROR_FAILURE;
    // Writes add up: "ab" and then "c" leave "abc", and nothing here empties mData between uses.
    mData.Append(aBuf, aCount);
    *aWritten = aCount;
    return NS_OK;
  }
  NS_IMETHOD WriteFrom(nsIInputStream*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD WriteSegments(nsReadSegmentFun, void*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsNonBlocking(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }

 private:
  // Private, so the sink is destroyed through Release and cannot live on the stack.
  ~nsStringSink() override = default;
};
