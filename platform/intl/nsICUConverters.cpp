/*
 * Wraps ICU converters as streaming decoders and encoders between bytes and UTF-16. In both
 * classes Convert lets Run collect the whole output in memory, then copies it out if it fits. If
 * it does not, the converter is put back to a clone taken before the run, and only the input whose
 * output fits is converted again. Run also deals with bad input, either stopping or substituting
 * as mBehavior says. Incomplete input and shift state stay in mConv between calls, so pieces of
 * one text must be passed in order, and an encoder needs Finish at the end.
 */
#include "nsICUConverters.h"

#include <unicode/utf16.h>
#include <cstring>

namespace {
// Output units per ICU call: UTF-16 units when decoding, bytes when encoding. Longer output takes
// several passes.
const int32_t kChunk = 1024;

// The copy carries the current conversion state, including held input and the error callbacks. The
// caller must close it or store it as its own converter; null means the clone failed.
UConverter* CloneConverter(UConverter* aConv) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* copy = ucnv_clone(aConv, &err);
  return U_SUCCESS(err) ? copy : nullptr;
}

// Separates faults in the data, which Run can replace or report, from other ICU errors, which end
// the run.
bool IsBadInputError(UErrorCode aErr) {
  return aErr == U_INVALID_CHAR_FOUND || aErr == U_ILLEGAL_CHAR_FOUND || aErr == U_TRUNCATED_CHAR_FOUND ||
         aErr == U_ILLEGAL_ESCAPE_SEQUENCE || aErr == U_UNSUPPORTED_ESCAPE_SEQUENCE;
}
}  // namespace

// ---- decoder ----

NS_IMPL_ISUPPORTS(nsICUDecoder, nsIUnicodeDecoder)

nsICUDecoder::nsICUDecoder(UConverter* aConverter) : mConv(aConverter), mBehavior(kOnError_Recover) {
  UErrorCode err = U_ZERO_ERROR;
  // Makes ICU stop at a bad sequence instead of inserting its own substitute, which gives Run the
  // chance to apply mBehavior.
  ucnv_setToUCallBack(mConv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
}

nsICUDecoder::~nsICUDecoder() { ucnv_close(mConv); }

// Returns false only when it stops at bad input under kOnError_Signal, with the position in
// *aBadAt. When aOffsets is given it gets one entry per output unit, so the two stay the same
// length; Convert indexes one by the other.
bool nsICUDecoder::Run(UConverter* aConv, const char* aSrc, int32_t aLength, std::u16string& aOut,
                       std::vector<int32_t>* aOffsets, int32_t* aBadAt) {
  const char* source = aSrc;
  const char* end = aSrc + aLength;
  UChar buffer[kChunk];
  int32_t offsets[kChunk];
  for (;;) {
    UChar* target = buffer;
    const char* before = source;
    UErrorCode err = U_ZERO_ERROR;
    // The flush argument is false, so a sequence cut off at the end of the input is held in the
    // converter for the next call rather than treated as an error.
    ucnv_toUnicode(aConv, &target, buffer + kChunk, &source, end, aOffsets ? offsets : nullptr, false, &err);
    int32_t produced = int32_t(target - buffer);
    aOut.append(reinterpret_cast<const char16_t*>(buffer), size_t(produced));
    if (aOffsets) {
      // ICU counts offsets from where this pass began. If the pass started at byte 1000, offset 5
      // is stored as 1005. A negative offset, for output not tied to a byte of this pass, becomes
      // 0.
      int32_t base = int32_t(before - aSrc);
      for (int32_t i = 0; i < produced; i++) aOffsets->push_back(offsets[i] < 0 ? 0 : offsets[i] + base);
    }
    // ICU keeps the output that did not fit and delivers it first on the next pass.
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_SUCCESS(err)) return true;
    if (!IsBadInputError(err)) return true;  // nothing else is expected here
    char bad[64];
    int8_t badLength = sizeof(bad);
    UErrorCode err2 = U_ZERO_ERROR;
    ucnv_getInvalidChars(aConv, bad, &badLength, &err2);
    // ICU has already moved past the bad bytes. For 'A' followed by 0xFF in UTF-8, source is at 2
    // and badLength is 1, so the bad sequence starts at 1.
    int32_t badStart = int32_t(source - aSrc) - (U_SUCCESS(err2) ? badLength : 0);
    // The sequence may have begun in an earlier call. With 0xE2 0x82 held and 'A' arriving now,
    // the sum is 0 - 2, which is brought up to 0.
    if (badStart < 0) badStart = 0;
    if (mBehavior == kOnError_Signal) {
      *aBadAt = badStart;
      return false;
    }
    aOut.push_back(u'\xFFFD');
    if (aOffsets) aOffsets->push_back(badStart);
    // Stops once the input is used up and the converter holds nothing more; otherwise another pass
    // works through the held bytes.
    if (source >= end && ucnv_toUCountPending(aConv, &err2) <= 0) return true;
  }
}

// On entry the lengths give the input size and the room for output; on return they give what was
// consumed and written. Both are zeroed first, so an early error reports no progress.
NS_IMETHODIMP nsICUDecoder::Convert(const char* aSrc, int32_t* aSrcLength, PRUnichar* aDest,
                                    int32_t* aDestLength) {
  NS_ENSURE_ARG_POINTER(aSrcLength);
  NS_ENSURE_ARG_POINTER(aDestLength);
  int32_t length = *aSrcLength;
  int32_t room = *aDestLength;
  *aSrcLength = 0;
  *aDestLength = 0;
  if (length < 0 || room < 0 || (length > 0 && !aSrc) || (room > 0 && !aDest)) return NS_ERROR_ILLEGAL_VALUE;

  int32_t maxLength = 0;
  GetMaxLength(aSrc, length, &maxLength);
  // Keep the state before the call when the output might not fit, so the
  // call can be redone for exactly the bytes whose output fits.
  UConverter* saved = room < maxLength ? CloneConverter(mConv) : nullptr;
  if (room < maxLength && !saved) return NS_ERROR_OUT_OF_MEMORY;
  std::u16string out;
  std::vector<int32_t> offsets;
  int32_t badAt = -1;
  bool ok = Run(mConv, aSrc, length, out, saved ? &offsets : nullptr, &badAt);

  if (out.size() <= size_t(room)) {
    if (saved) ucnv_close(saved);
    if (!out.empty()) memcpy(aDest, out.data(), out.size() * sizeof(PRUnichar));
    *aDestLength = int32_t(out.size());
    if (!ok) {
      *aSrcLength = badAt;
      // Drops the partial state, so the next call starts fresh. The consumed length points to the
      // start of the bad sequence, and the caller decides how to get past it.
      ucnv_resetToUnicode(mConv);
      return NS_ERROR_ILLEGAL_INPUT;
    }
    *aSrcLength = length;
    // With only 0xE2 0x82 of a three-byte UTF-8 character, all input counts as consumed and
    // NS_OK_UDEC_MOREINPUT is returned; the next call supplies 0xAC and gets the character.
    UErrorCode err = U_ZERO_ERROR;
    return ucnv_toUCountPending(mConv, &err) > 0 ? NS_OK_UDEC_MOREINPUT : NS_OK;
  }

  // Too much output: find the first character that does not fit.
  size_t fit = size_t(room);
  // Keeps a surrogate pair together: if the limit falls between its halves, both wait for the next
  // call.
  if (fit > 0 && U16_IS_TRAIL(out[fit]) && U16_IS_LEAD(out[fit - 1])) fit--;
  // Source position of the first unit that does not fit. For the UTF-8 bytes of "aéb" the offsets
  // are 0, 1, 3; with room for 2 units the cut is 3, so "aé" is converted again and 'b' is left to
  // the caller.
  int32_t cut = offsets[fit];
  while (fit > 0 && offsets[fit - 1] == cut) fit--;
  ucnv_close(mConv);
  // The first run took mConv to the end of the input, so it is replaced by the state from before
  // the call.
  mConv = saved;
  // Not even the first character fits. Nothing is consumed or written, and the caller can retry
  // with more room.
  if (cut <= 0) return NS_OK_UDEC_MOREOUTPUT;
  std::u16string again;
  // Running again on just these bytes leaves the converter state exactly at the cut, where the
  // next call continues.
  Run(mConv, aSrc, cut, again, nullptr, &badAt);
  size_t written = again.size() < size_t(room) ? again.size() : size_t(room);
  if (written) memcpy(aDest, again.data(), written * sizeof(PRUnichar));
  *aSrcLength = cut;
  *aDestLength = int32_t(written);
  return NS_OK_UDEC_MOREOUTPUT;
}

NS_IMETHODIMP nsICUDecoder::GetMaxLength(const char* aSrc, int32_t aSrcLength, int32_t* aDestLength) {
  NS_ENSURE_ARG_POINTER(aDestLength);
  // The limit keeps the sum below within int32_t: the largest accepted length, 1073741791, gives
  // 2147483598.
  if (aSrcLength < 0 || aSrcLength > (INT32_MAX - 64) / 2) return NS_ERROR_OUT_OF_MEMORY;
  // A byte never yields more than two UTF-16 units; held bytes add a few.
  *aDestLength = aSrcLength * 2 + 16;
  return NS_OK;
}

NS_IMETHODIMP nsICUDecoder::Reset() {
  ucnv_resetToUnicode(mConv);
  return NS_OK;
}

// ---- encoder ----

NS_IMPL_ISUPPORTS(nsICUEncoder, nsIUnicodeEncoder)

nsICUEncoder::nsICUEncoder(UConverter* aConverter)
    : mConv(aConverter), mBehavior(kOnError_Signal), mReplacement(u'?') {
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(mConv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
}

nsICUEncoder::~nsICUEncoder() { ucnv_close(mConv); }

void nsICUEncoder::Substitute(UConverter* aConv, uint32_t aChar, std::string& aOut, std::vector<int32_t>* aOffsets,
                              int32_t aOffset) {
  std::u16string text;
  if (mBehavior == kOnError_CallBack && mCallback) {
    char bytes[32];
    int32_t count = sizeof(bytes);
    if (NS_SUCCEEDED(mCallback->Convert(aChar, bytes, &count)) && count > 0 && count <= int32_t(sizeof(bytes)))
      for (int32_t i = 0; i < count; i++) text.push_back(char16_t((unsigned char)bytes[i]));
  } else {
    text.push_back(mReplacement);
  }
  // Through the converter, so stateful charsets shift as needed. When the
  // replacement itself has no mapping, fall back to '?' once.
  for (int attempt = 0; attempt < 2 && !text.empty(); attempt++) {
    // The trial runs on a clone, so a replacement that cannot be encoded leaves the real
    // converter's state untouched.
    UConverter* copy = CloneConverter(aConv);
    if (!copy) return;
    char buffer[256];
    char* target = buffer;
    const UChar* source = reinterpret_cast<const UChar*>(text.data());
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(copy, &target, buffer + sizeof(buffer), &source, source + text.size(), nullptr, false, &err);
    if (U_SUCCESS(err)) {
      ucnv_close(copy);
      // Redo on the real converter now that it is known to succeed.
      target = buffer;
      source = reinterpret_cast<const UChar*>(text.data());
      err = U_ZERO_ERROR;
      ucnv_fromUnicode(aConv, &target, buffer + sizeof(buffer), &source, source + text.size(), nullptr, false, &err);
      aOut.append(buffer, size_t(target - buffer));
      // Each byte of the replacement gets the same offset, so when output is cut in Convert the
      // replacement is left out as a whole, not split.
      if (aOffsets) aOffsets->insert(aOffsets->end(), size_t(target - buffer), aOffset);
      return;
    }
    ucnv_close(copy);
    text = u"?";
  }
}

bool nsICUEncoder::Run(UConverter* aConv, const UChar* aSrc, int32_t aLength, bool aFlush, std::string& aOut,
                       std::vector<int32_t>* aOffsets, int32_t* aStopAt) {
  const UChar* source = aSrc;
  const UChar* end = aSrc + aLength;
  char buffer[kChunk];
  int32_t offsets[kChunk];
  for (;;) {
    char* target = buffer;
    const UChar* before = source;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(aConv, &target, buffer + kChunk, &source, end, aOffsets ? offsets : nullptr, aFlush, &err);
    int32_t produced = int32_t(target - buffer);
    aOut.append(buffer, size_t(produced));
    if (aOffsets) {
      int32_t base = int32_t(before - aSrc);
      for (int32_t i = 0; i < produced; i++) aOffsets->push_back(offsets[i] < 0 ? 0 : offsets[i] + base);
    }
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_SUCCESS(err) || !IsBadInputError(err)) return true;
    UChar bad[8];
    int8_t badLength = 8;
    UErrorCode err2 = U_ZERO_ERROR;
    ucnv_getInvalidUChars(aConv, bad, &badLength, &err2);
    uint32_t ch = u'?';
    if (U_SUCCESS(err2) && badLength > 0) {
      ch = bad[0];
      // Joins a surrogate pair, so the callback gets the full code point: 0xD83D 0xDE00 becomes
      // 0x1F600.
      if (badLength > 1 && U16_IS_LEAD(bad[0]) && U16_IS_TRAIL(bad[1])) ch = U16_GET_SUPPLEMENTARY(bad[0], bad[1]);
    }
    // Counts the input through the bad character, unlike the decoder, which reports its start. For
    // "aé" into us-ascii this is 2, so the caller can go on after the "é". Callback mode without a
    // callback also stops here.
    int32_t after = int32_t(source - aSrc);
    if (mBehavior == kOnError_Signal || (mBehavior == kOnError_CallBack && !mCallback)) {
      *aStopAt = after;
      return false;
    }
    Substitute(aConv, ch, aOut, aOffsets, after > 0 ? after - 1 : 0);
    // Loop on: with aFlush the next pass closes the shift state.
    if (source >= end && !aFlush) return true;
  }
}

NS_IMETHODIMP nsICUEncoder::Convert(const PRUnichar* aSrc, int32_t* aSrcLength, char* aDest, int32_t* aDestLength) {
  NS_ENSURE_ARG_POINTER(aSrcLength);
  NS_ENSURE_ARG_POINTER(aDestLength);
  int32_t length = *aSrcLength;
  int32_t room = *aDestLength;
  *aSrcLength = 0;
  *aDestLength = 0;
  if (length < 0 || room < 0 || (length > 0 && !aSrc) || (room > 0 && !aDest)) return NS_ERROR_ILLEGAL_VALUE;
  int32_t maxLength = 0;
  nsresult rv = GetMaxLength(aSrc, length, &maxLength);
  if (NS_FAILED(rv)) return rv;
  UConverter* saved = room < maxLength ? CloneConverter(mConv) : nullptr;
  if (room < maxLength && !saved) return NS_ERROR_OUT_OF_MEMORY;
  std::string out;
  std::vector<int32_t> offsets;
  int32_t stopAt = -1;
  // No flush, so a charset such as ISO-2022-JP may be left in a shifted state between calls;
  // Finish closes it.
  bool ok = Run(mConv, reinterpret_cast<const UChar*>(aSrc), length, false, out, saved ? &offsets : nullptr, &stopAt);
  if (out.size() <= size_t(room)) {
    if (saved) ucnv_close(saved);
    if (!out.empty()) memcpy(aDest, out.data(), out.size());
    *aDestLength = int32_t(out.size());
    *aSrcLength = ok ? length : stopAt;
    return ok ? NS_OK : NS_ERROR_UENC_NOMAPPING;
  }
  size_t fit = size_t(room);
  // Input position whose output no longer fits. Recovery follows the decoder's: restore the saved
  // state, then encode only up to this position.
  int32_t cut = offsets[fit];
  while (fit > 0 && offsets[fit - 1] == cut) fit--;
  ucnv_close(mConv);
  mConv = saved;
  if (cut <= 0) return NS_OK_UENC_MOREOUTPUT;
  std::string again;
  Run(mConv, reinterpret_cast<const UChar*>(aSrc), cut, false, again, nullptr, &stopAt);
  size_t written = again.size() < size_t(room) ? again.size() : size_t(room);
  if (written) memcpy(aDest, again.data(), written);
  *aSrcLength = cut;
  *aDestLength = int32_t(written);
  return NS_OK_UENC_MOREOUTPUT;
}

// Ends the text: flushes with no new input, which writes any closing shift sequence. For
// ISO-2022-JP left in a Japanese mode that is three bytes, so with room for two the old state is
// put back and the caller can retry. After success the encoder is ready for a new text.
NS_IMETHODIMP nsICUEncoder::Finish(char* aDest, int32_t* aDestLength) {
  NS_ENSURE_ARG_POINTER(aDestLength);
  int32_t room = *aDestLength;
  *aDestLength = 0;
  if (room < 0 || (room > 0 && !aDest)) return NS_ERROR_ILLEGAL_VALUE;
  UConverter* saved = CloneConverter(mConv);
  if (!saved) return NS_ERROR_OUT_OF_MEMORY;
  std::string out;
  int32_t stopAt = -1;
  bool ok = Run(mConv, nullptr, 0, true, out, nullptr, &stopAt);
  if (out.size() > size_t(room)) {
    ucnv_close(mConv);
    mConv = saved;
    return NS_OK_UENC_MOREOUTPUT;
  }
  ucnv_close(saved);
  if (!out.empty()) memcpy(aDest, out.data(), out.size());
  *aDestLength = int32_t(out.size());
  ucnv_resetFromUnicode(mConv);
  return ok ? NS_OK : NS_ERROR_UENC_NOMAPPING;
}

NS_IMETHODIMP nsICUEncoder::GetMaxLength(const PRUnichar* aSrc, int32_t aSrcLength, int32_t* aDestLength) {
  NS_ENSURE_ARG_POINTER(aDestLength);
  int64_t perChar = ucnv_getMaxCharSize(mConv);
  // A callback may supply up to 32 bytes per character, the size of the buffer in Substitute.
  if (mBehavior == kOnError_CallBack) perChar *= 32;
  // Computed in 64 bits so the range check comes before any narrowing. Five units in a one-byte
  // charset give (5 + 10) * 1 + 16 = 31, or 496 in callback mode. Convert relies on this bound:
  // with at least this much room it takes no clone and records no offsets.
  int64_t total = (int64_t(aSrcLength) + 10) * perChar + 16;
  if (aSrcLength < 0 || total > INT32_MAX) return NS_ERROR_OUT_OF_MEMORY;
  *aDestLength = int32_t(total);
  return NS_OK;
}

// Clears only the conversion state; the error behavior, callback and replacement stay set.
NS_IMETHODIMP nsICUEncoder::Reset() {
  ucnv_resetFromUnicode(mConv);
  return NS_OK;
}

NS_IMETHODIMP nsICUEncoder::SetOutputErrorBehavior(int32_t aBehavior, nsIUnicharEncoder* aEncoder,
                                                   PRUnichar aChar) {
  // The behaviors form a range from kOnError_Signal to kOnError_Replace. A value outside it leaves
  // the earlier settings in place.
  if (aBehavior < kOnError_Signal || aBehavior > kOnError_Replace) return NS_ERROR_ILLEGAL_VALUE;
  mBehavior = aBehavior;
  mCallback = aEncoder;
  mReplacement = aChar ? aChar : u'?';
  return NS_OK;
}
