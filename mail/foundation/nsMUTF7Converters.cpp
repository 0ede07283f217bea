#include "nsMUTF7Converters.h"

#include "nsMsgModifiedUTF7.h"

NS_IMPL_ISUPPORTS(nsMUTF7ToUnicode, nsIUnicodeDecoder)
NS_IMPL_ISUPPORTS(nsUnicodeToMUTF7, nsIUnicodeEncoder)

namespace {

inline bool IsPrintable(uint32_t c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

NS_IMETHODIMP nsMUTF7ToUnicode::Convert(const char* aSrc, int32_t* aSrcLength, PRUnichar* aDest,
                                        int32_t* aDestLength) {
  NS_ENSURE_ARG_POINTER(aSrcLength);
  NS_ENSURE_ARG_POINTER(aDestLength);
  const int32_t srcLen = *aSrcLength, room = *aDestLength;
  int32_t in = 0, out = 0;
  while (in < srcLen) {
    char c = aSrc[in];
    if (mRun.empty()) {
      if (c == '&') {
        mRun.push_back(c);
        in++;
        continue;
      }
      if (out >= room) break;
      if (!IsPrintable((unsigned char)c)) {
        if (mBehavior == kOnError_Signal) {
          *aSrcLength = in;
          *aDestLength = out;
          return NS_ERROR_ILLEGAL_INPUT;
        }
        aDest[out++] = 0xFFFD;
      } else {
        aDest[out++] = PRUnichar((unsigned char)c);
      }
      in++;
      continue;
    }
    // Inside a run: gather up to its "-" and decode it whole.
    mRun.push_back(c);
    if (c != '-' && mRun.size() < 4096) {
      in++;
      continue;
    }
    nsString units;
    nsresult rv = c == '-' ? CopyMUTF7toUTF16(mRun, units) : NS_ERROR_ILLEGAL_INPUT;
    if (NS_FAILED(rv)) {
      if (mBehavior == kOnError_Signal) {
        mRun.clear();
        *aSrcLength = in;
        *aDestLength = out;
        return NS_ERROR_ILLEGAL_INPUT;
      }
      units.assign(1, PRUnichar(0xFFFD));
    }
    if (int32_t(units.size()) > room - out) {
      mRun.pop_back();  // the "-" is not consumed yet
      break;
    }
    for (PRUnichar u : units) aDest[out++] = u;
    mRun.clear();
    in++;
  }
  *aSrcLength = in;
  *aDestLength = out;
  if (in < srcLen) return NS_OK_UDEC_MOREOUTPUT;
  return mRun.empty() ? NS_OK : NS_OK_UDEC_MOREINPUT;
}

NS_IMETHODIMP nsMUTF7ToUnicode::GetMaxLength(const char*, int32_t aSrcLength, int32_t* aDestLength) {
  NS_ENSURE_ARG_POINTER(aDestLength);
  *aDestLength = aSrcLength + int32_t(mRun.size()) + 1;
  return NS_OK;
}

NS_IMETHODIMP nsMUTF7ToUnicode::Reset() {
  mRun.clear();
  return NS_OK;
}

NS_IMETHODIMP nsUnicodeToMUTF7::Convert(const PRUnichar* aSrc, int32_t* aSrcLength, char* aDest,
                                        int32_t* aDestLength) {
  NS_ENSURE_ARG_POINTER(aSrcLength);
  NS_ENSURE_ARG_POINTER(aDestLength);
  const int32_t srcLen = *aSrcLength, room = *aDestLength;
  int32_t in = 0, out = 0;
  nsresult result = NS_OK;
  while (in < srcLen) {
    // Room for a surrogate pair, or a replacement after a closed run.
    if (room - out < 3 * nsMUTF7Writer::kMaxBytes) {
      result = NS_OK_UENC_MOREOUTPUT;
      break;
    }
    PRUnichar u = aSrc[in];
    if (mHeldHigh) {
      PRUnichar high = mHeldHigh;
      mHeldHigh = 0;
      if (u >= 0xDC00 && u <= 0xDFFF) {
        out += mWriter.Put(high, aDest + out);
        out += mWriter.Put(u, aDest + out);
        in++;
        continue;
      }
      if (mBehavior == kOnError_Signal) {
        result = NS_ERROR_UENC_NOMAPPING;
        break;
      }
      out += mWriter.Put(mReplacement, aDest + out);
      continue;  // u is handled on the next turn
    }
    in++;
    if (u >= 0xD800 && u <= 0xDBFF) {
      mHeldHigh = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      if (mBehavior == kOnError_Signal) {
        result = NS_ERROR_UENC_NOMAPPING;
        break;
      }
      out += mWriter.Put(mReplacement, aDest + out);
    } else {
      out += mWriter.Put(u, aDest + out);
    }
  }
  *aSrcLength = in;
  *aDestLength = out;
  return result;
}

NS_IMETHODIMP nsUnicodeToMUTF7::Finish(char* aDest, int32_t* aDestLength) {
  NS_ENSURE_ARG_POINTER(aDestLength);
  if (*aDestLength < nsMUTF7Writer::kMaxBytes) {
    *aDestLength = 0;
    return NS_OK_UENC_MOREOUTPUT;
  }
  int32_t out = 0;
  nsresult result = NS_OK;
  if (mHeldHigh) {
    mHeldHigh = 0;
    if (mBehavior == kOnError_Signal) result = NS_ERROR_UENC_NOMAPPING;
    else out += mWriter.Put(mReplacement, aDest + out);
  }
  out += mWriter.Close(aDest + out);
  *aDestLength = out;
  return result;
}

NS_IMETHODIMP nsUnicodeToMUTF7::GetMaxLength(const PRUnichar*, int32_t aSrcLength, int32_t* aDestLength) {
  NS_ENSURE_ARG_POINTER(aDestLength);
  *aDestLength = aSrcLength * 4 + 12;
  return NS_OK;
}

NS_IMETHODIMP nsUnicodeToMUTF7::Reset() {
  mWriter.Reset();
  mHeldHigh = 0;
  return NS_OK;
}

NS_IMETHODIMP nsUnicodeToMUTF7::SetOutputErrorBehavior(int32_t aBehavior, nsIUnicharEncoder*, PRUnichar aChar) {
  mBehavior = aBehavior;
  mReplacement = IsPrintable(aChar) && aChar != '&' ? aChar : PRUnichar('?');
  return NS_OK;
}
