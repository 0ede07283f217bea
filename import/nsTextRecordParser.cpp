/*
 * Turns a comma- or tab-separated address file into address-book cards. nsTextSource removes a
 * byte-order mark and hands out text by block or by line, ReadRecord joins lines until the quotes
 * balance, and nsRecordFieldCursor cuts the record into fields. ParseRecord pairs those fields
 * with card fields through the field map, and StoreCards writes them in batches on the main
 * thread. ImportAddresses drives that chain and sets mDatabase and mFieldMap first, since
 * ParseRecord and StoreCards use both unchecked. DetectDelimiter runs on a source of its own,
 * before a parser is built with the delimiter.
 */
#include "nsTextRecordParser.h"

#include <cstring>

#include "mdb.h"
#include "nsIAddrDatabase.h"
#include "nsIImportFieldMap.h"
#include "nsMsgI18N.h"
#include "nsImportProxies.h"
#include "nsNetUtil.h"

namespace {

const uint32_t kBlockSize = 65536;
// Bounds the vote to the first 100 * 65536 = 6553600 bytes of text, however large the file is.
const int kMaxVoteBlocks = 100;

// A tab that is the delimiter must not count as blank: skipping it would swallow the empty middle
// column of "a\t\tb".
bool IsBlank(char aChar, char aDelimiter) { return aChar == ' ' || (aChar == '\t' && aDelimiter != '\t'); }

// From just past an opening quote: the position just past the closing
// quote, stepping over escaped pairs, or aEnd.
size_t SkipQuoted(const char* aText, size_t aPos, size_t aEnd) {
  while (aPos < aEnd) {
    if (aText[aPos] == '"') {
      // Two quotes in a row are one escaped quote and do not close the field. For a""b",c from
      // position 0, the scan jumps from 1 to 3 and returns 5, the comma.
      if (aPos + 1 < aEnd && aText[aPos + 1] == '"') {
        aPos += 2;
        continue;
      }
      return aPos + 1;
    }
    aPos++;
  }
  return aEnd;
}

}  // namespace

nsresult nsTextSource::Open(nsIFile* aFile) {
  // Clears encoding, carry and pending text, so a second Open does not inherit anything from the
  // previous file.
  Close();
  nsresult rv = NS_NewLocalFileInputStream(getter_AddRefs(mStream), aFile);
  if (NS_FAILED(rv)) return rv;
  // Look at the first bytes for a byte-order mark.
  char head[3];
  uint32_t got = 0, read = 0;
  // A stream may return fewer bytes than asked for, so one short read must not hide a mark.
  while (got < 3) {
    rv = mStream->Read(head + got, 3 - got, &read);
    if (NS_FAILED(rv)) return rv;
    if (!read) break;
    got += read;
  }
  mEOF = got < 3;
  const auto* b = reinterpret_cast<const unsigned char*>(head);
  size_t skip = 0;
  if (got >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    mEncoding = kUTF8;
    skip = 3;
  } else if (got >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    mEncoding = kUTF16LE;
    skip = 2;
  } else if (got >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    mEncoding = kUTF16BE;
    skip = 2;
  }
  std::string rest(head + skip, got - skip);
  // After a two-byte UTF-16 mark, at most one of the three bytes is left: the first half of a
  // unit. It waits in mRawCarry until Fill can join it to the next block.
  if (mEncoding == kUTF16LE || mEncoding == kUTF16BE) {
    mRawCarry = rest;
  } else {
    mPending = rest;
  }
  return NS_OK;
}

void nsTextSource::Close() {
  if (mStream) mStream->Close();
  mStream = nullptr;
  mEncoding = kBytes;
  mEOF = false;
  mPending.clear();
  mPendingPos = 0;
  mRawCarry.clear();
}

// NS_OK with *aGotMore false means the end of the file. True means that the source gave bytes,
// though a few UTF-16 bytes may not have completed a character yet.
nsresult nsTextSource::Fill(bool* aGotMore) {
  *aGotMore = false;
  if (!mStream || mEOF) return NS_OK;
  // Drops text already handed out, which shifts the rest to the front. An index into mPending is
  // therefore stale after Fill; callers keep distances from mPendingPos instead.
  if (mPendingPos) {
    mPending.erase(0, mPendingPos);
    mPendingPos = 0;
  }
  std::string block(kBlockSize, '\0');
  uint32_t read = 0;
  nsresult rv = mStream->Read(block.data(), kBlockSize, &read);
  if (NS_FAILED(rv)) return rv;
  if (!read) {
    mEOF = true;
    if (!mRawCarry.empty()) {
      // Half a unit or a lone high surrogate at the very end.
      mRawCarry.clear();
      mPending.append("\xEF\xBF\xBD");
      *aGotMore = true;
    }
    return NS_OK;
  }
  block.resize(read);
  if (mEncoding != kUTF16LE && mEncoding != kUTF16BE) {
    mPending.append(block);
    *aGotMore = true;
    return NS_OK;
  }
  std::string raw = mRawCarry + block;
  bool little = mEncoding == kUTF16LE;
  // The division leaves an odd last byte out. It stays in the raw bytes and is carried over below.
  size_t units = raw.size() / 2;
  nsString text;
  text.SetLength(units);
  for (size_t i = 0; i < units; i++) {
    auto* u = reinterpret_cast<const unsigned char*>(raw.data() + 2 * i);
    text[i] = PRUnichar(little ? (u[0] | (u[1] << 8)) : ((u[0] << 8) | u[1]));
  }
  // A high surrogate at the end waits for its low half in the next block.
  size_t keep = units && text[units - 1] >= 0xD800 && text[units - 1] < 0xDC00 ? 1 : 0;
  text.Truncate(units - keep);
  // Counts the raw bytes consumed; everything after them is carried. Seven bytes whose third unit
  // is a high surrogate give units 3, keep 1 and i 4, so three bytes wait for the next block.
  size_t i = (units - keep) * 2;
  nsCString converted;
  AppendUTF16toUTF8(text, converted);
  mPending.append(converted);
  mRawCarry = raw.substr(i);
  *aGotMore = true;
  return NS_OK;
}

nsresult nsTextSource::ReadBlock(char* aBuffer, uint32_t aMax, uint32_t* aRead) {
  *aRead = 0;
  while (mPending.size() - mPendingPos < aMax) {
    bool more = false;
    nsresult rv = Fill(&more);
    if (NS_FAILED(rv)) return rv;
    if (!more) break;
  }
  size_t take = std::min<size_t>(aMax, mPending.size() - mPendingPos);
  memcpy(aBuffer, mPending.data() + mPendingPos, take);
  mPendingPos += take;
  *aRead = uint32_t(take);
  return NS_OK;
}

nsresult nsTextSource::ReadLine(nsCString& aLine, bool* aMore, size_t aMaxLength) {
  *aMore = false;
  size_t taken = 0;
  for (;;) {
    size_t end = mPending.find_first_of("\r\n", mPendingPos);
    if (end != std::string::npos) {
      if (mPending[end] == '\r' && end + 1 == mPending.size() && !mEOF) {
        // Maybe the first half of CR LF: look at the next block.
        size_t offset = end - mPendingPos;
        bool more = false;
        nsresult rv = Fill(&more);
        if (NS_FAILED(rv)) return rv;
        // Rebuilds the index after Fill has moved the text: with mPendingPos 65000 and end 65535,
        // the offset 535 is also the new index, as mPendingPos is now 0.
        end = mPendingPos + offset;
      }
      // The limit covers the parts taken in earlier rounds too, but not the line end.
      if (taken + (end - mPendingPos) > aMaxLength) return NS_ERROR_FILE_TOO_BIG;
      aLine.Append(mPending.data() + mPendingPos, end - mPendingPos);
      size_t next = end + 1;
      if (mPending[end] == '\r' && next < mPending.size() && mPending[next] == '\n') next++;
      mPendingPos = next;
      // Looks ahead now, because *aMore has to tell the caller of this line whether text follows
      // it.
      if (mPendingPos == mPending.size()) {
        bool more = false;
        nsresult rv = Fill(&more);
        if (NS_FAILED(rv)) return rv;
      }
      *aMore = mPendingPos < mPending.size();
      return NS_OK;
    }
    // No line end yet: what we have belongs to the line, so the read-ahead
    // never grows past a block.
    size_t have = mPending.size() - mPendingPos;
    if (taken + have > aMaxLength) return NS_ERROR_FILE_TOO_BIG;
    aLine.Append(mPending.data() + mPendingPos, have);
    taken += have;
    mPendingPos = mPending.size();
    bool more = false;
    nsresult rv = Fill(&more);
    if (NS_FAILED(rv)) return rv;
    // The last line had no line end: its text is already in aLine, and *aMore is still false.
    if (!more) return NS_OK;
  }
}

// Counts fields across line ends, as DetectDelimiter passes whole blocks: "a,b\nc,d" gives 3 for a
// comma and 1 for a tab. Delimiters inside quotes do not count. A trailing delimiter adds no field
// unless blanks follow it: "a,b," gives 2.
int32_t nsTextRecordParser::CountFields(const char* aText, size_t aLength, char aDelimiter) {
  int32_t count = 0;
  size_t pos = 0;
  while (pos < aLength) {
    while (pos < aLength && IsBlank(aText[pos], aDelimiter)) pos++;
    if (pos >= aLength) {
      count++;
      break;
    }
    if (aText[pos] == '"') pos = SkipQuoted(aText, pos + 1, aLength);
    while (pos < aLength && aText[pos] != aDelimiter) pos++;
    count++;
    if (pos < aLength) pos++;  // past the delimiter
  }
  return count;
}

nsresult nsTextRecordParser::DetectDelimiter(nsIFile* aFile, char* aDelimiter) {
  *aDelimiter = ',';
  nsTextSource source;
  nsresult rv = source.Open(aFile);
  if (NS_FAILED(rv)) return rv;
  std::string block(kBlockSize, '\0');
  int tabVotes = 0, commaVotes = 0;
  for (int i = 0; i < kMaxVoteBlocks; i++) {
    uint32_t read = 0;
    rv = source.ReadBlock(block.data(), kBlockSize, &read);
    if (NS_FAILED(rv) || !read) break;
    // Counting stops at the first NUL in the block.
    size_t length = strnlen(block.data(), read);
    int32_t t = CountFields(block.data(), length, '\t');
    int32_t c = CountFields(block.data(), length, ',');
    // A block with neither delimiter counts 1 both ways and so votes for the comma, as does any
    // other tie.
    if (t > c)
      tabVotes++;
    else if (c)
      commaVotes++;
  }
  source.Close();
  *aDelimiter = tabVotes > commaVotes ? '\t' : ',';
  return NS_OK;
}

namespace {

// Steps over one field from aPos and past its delimiter; false when the
// record ends first (so no further field exists).
bool SkipField(const char* aText, size_t aEnd, size_t* aPos, char aDelimiter) {
  // Works on a copy: *aPos moves only when a delimiter was found, so a false return leaves it at
  // the last field.
  size_t pos = *aPos;
  while (pos < aEnd && IsBlank(aText[pos], aDelimiter)) pos++;
  if (pos >= aEnd) return false;
  if (aText[pos] == '"') {
    pos = SkipQuoted(aText, pos + 1, aEnd);
    if (pos >= aEnd) return false;
  }
  while (pos < aEnd && aText[pos] != aDelimiter) pos++;
  if (pos >= aEnd) return false;
  *aPos = pos + 1;
  return true;
}

// The field that starts at aPos.
bool ReadField(const char* aText, size_t aEnd, size_t aPos, char aDelimiter, nsCString& aField) {
  aField.Truncate();
  size_t pos = aPos;
  while (pos < aEnd && IsBlank(aText[pos], aDelimiter)) pos++;
  // Only blanks, or nothing, up to the end means there is no field here. So "a," has one field,
  // while "a,,b" has three, the middle one empty.
  if (pos >= aEnd) return false;
  size_t start, stop;
  bool escaped = false;
  if (aText[pos] == '"') {
    start = ++pos;
    while (pos < aEnd) {
      if (aText[pos] == '"') {
        if (pos + 1 < aEnd && aText[pos + 1] == '"') {
          escaped = true;
          pos += 2;
          continue;
        }
        break;
      }
      pos++;
    }
    // Text between a closing quote and the delimiter is not part of the value: "ab"c gives ab.
    stop = pos;
  } else {
    start = pos;
    while (pos < aEnd && aText[pos] != aDelimiter) pos++;
    stop = pos;
  }
  if (stop == start) return true;
  aField.Assign(aText + start, stop - start);
  aField.Trim(" \t\b\r\n");
  // Applies to quoted fields alone; an unquoted a""b keeps both of its quotes.
  if (escaped) aField.ReplaceSubstring("\"\"", "\"");
  return true;
}

}  // namespace

bool nsTextRecordParser::GetRecordField(const nsCString& aRecord, int32_t aIndex, char aDelimiter, nsCString& aField) {
  aField.Truncate();
  size_t pos = 0;
  // Walks from the start of the record on each call, so reading all columns this way is quadratic;
  // nsRecordFieldCursor does it in one pass.
  for (int32_t i = 0; i < aIndex; i++)
    if (!SkipField(aRecord.get(), aRecord.Length(), &pos, aDelimiter)) return false;
  return ReadField(aRecord.get(), aRecord.Length(), pos, aDelimiter, aField);
}

// The cursor refers to the caller's record without copying it, so the record must outlive the
// cursor and stay unchanged while it is in use.
bool nsRecordFieldCursor::Next(nsCString& aField) {
  aField.Truncate();
  if (!mMore) return false;
  if (!ReadField(mRecord.get(), mRecord.Length(), mPos, mDelimiter, aField)) {
    mMore = false;
    return false;
  }
  // For the last field SkipField fails and leaves mPos where it was. Without mMore the next call
  // would return that same field again.
  mMore = SkipField(mRecord.get(), mRecord.Length(), &mPos, mDelimiter);
  return true;
}

nsresult nsTextRecordParser::ReadRecord(nsTextSource& aSource, nsCString& aRecord, bool* aMore) {
  aRecord.Truncate();
  // Only parity matters. An escaped pair adds two and changes nothing, whereas a line such as "a
  // leaves the count odd, so the next line is joined until the closing quote makes it even.
  size_t quotes = 0;
  for (bool first = true;; first = false) {
    if (!first) aRecord.Append('\n');
    size_t start = aRecord.Length();
    // The joining line feed can take a record of exactly kMaxRecordLength one byte over. Without
    // this test the subtraction below would wrap to a huge limit.
    if (start > kMaxRecordLength) return NS_ERROR_FILE_TOO_BIG;
    nsresult rv = aSource.ReadLine(aRecord, aMore, kMaxRecordLength - start);
    if (NS_FAILED(rv)) return rv;
    for (size_t i = start; i < aRecord.Length(); i++)
      if (aRecord[i] == '"') quotes++;
    if (!(quotes & 1)) return NS_OK;
    if (!*aMore) return NS_ERROR_FAILURE;  // a quoted field never closed
  }
}

nsresult nsTextRecordParser::ReadRecordNumber(nsIFile* aFile, int32_t aNumber, nsCString& aRecord, bool* aUnicode) {
  nsTextSource source;
  nsresult rv = source.Open(aFile);
  if (NS_FAILED(rv)) return rv;
  *aUnicode = source.IsUnicode();
  bool more = true;
  // aNumber counts from 0. Records have no fixed size, so every earlier one must be read to find
  // where this one starts.
  for (int32_t i = 0; i <= aNumber; i++) {
    if (!more) return NS_ERROR_FAILURE;
    rv = ReadRecord(source, aRecord, &more);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

void nsTextRecordParser::ToUnicode(const nsCString& aText, bool aUnicode, nsString& aResult) {
  aResult.Truncate();
  if (aUnicode || IsUTF8(aText)) {
    CopyUTF8toUTF16(aText, aResult);
    return;
  }
  nsCString charset;
  MsgI18NTextFileCharset(charset);
  // When the charset conversion fails, the bytes are widened one by one, so the field still gets a
  // value.
  if (NS_FAILED(ConvertToUnicode(charset.get(), aText, aResult))) CopyASCIItoUTF16(aText, aResult);
}

bool nsTextRecordParser::ParseRecord(const nsCString& aRecord, bool aUnicode, PendingCard& aCard) {
  // ImportAddresses passes the same card again after moving from it, and a moved-from vector has
  // no specified content.
  aCard.clear();
  // A card's values cannot hold a NUL: the record is refused, not cut.
  if (aRecord.find('\0') != nsCString::npos) {
    mRefused++;
    return false;
  }
  int32_t size = 0;
  mFieldMap->GetMapSize(&size);
  nsCString field;
  nsRecordFieldCursor cursor(aRecord, mDelimiter);
  // The map's size bounds the columns read, and a shorter record ends the loop early. With three
  // columns, the middle one inactive, a,b,c yields two pairs: a and c.
  for (int32_t i = 0; i < size; i++) {
    int32_t fieldNum = -1;
    PRBool active = PR_FALSE;
    mFieldMap->GetFieldMap(i, &fieldNum);
    mFieldMap->GetFieldActive(i, &active);
    // Every column is stepped over, imported or not.
    if (!cursor.Next(field)) break;
    if (!active || field.IsEmpty()) continue;
    aCard.emplace_back(fieldNum, nsString());
    ToUnicode(field, aUnicode, aCard.back().second);
  }
  return !aCard.empty();
}

nsresult nsTextRecordParser::StoreCards(const std::vector<PendingCard>& aCards) {
  // One trip to the main thread for the whole batch: there the database's
  // proxy calls straight through, instead of a hop for every value.
  nsresult rv = NS_OK;
  // The lambda captures locals by reference and rv is read right after, so the call must finish
  // before it returns.
  NS_ImportOnMainThread([&] {
    for (const PendingCard& card : aCards) {
      nsCOMPtr<nsIMdbRow> row;
      rv = mDatabase->GetNewRow(getter_AddRefs(row));
      if (NS_FAILED(rv) || !row) {
        if (NS_SUCCEEDED(rv)) rv = NS_ERROR_FAILURE;
        return;
      }
      for (const auto& value : card) {
        rv = mFieldMap->SetFieldValue(mDatabase, row, value.first, value.second.get());
        if (NS_FAILED(rv)) return;
      }
      // The row is added only once all its values are set. A failure ends the batch here, with the
      // earlier cards already added.
      rv = mDatabase->AddCardRowToDB(row);
      if (NS_FAILED(rv)) return;
    }
  });
  return rv;
}

nsresult nsTextRecordParser::ImportAddresses(nsIFile* aFile, nsIAddrDatabase* aDatabase, nsIImportFieldMap* aFieldMap,
                                             uint64_t* aProgress) {
  mDatabase = aDatabase;
  mFieldMap = aFieldMap;
  mRefused = 0;
  if (!mFieldMap || !mDatabase) return NS_ERROR_FAILURE;
  nsTextSource source;
  nsresult rv = source.Open(aFile);
  if (NS_FAILED(rv)) return rv;
  bool unicode = source.IsUnicode();
  PRBool skip = PR_FALSE;
  mFieldMap->GetSkipFirstRecord(&skip);
  nsCString record;
  bool more = true;
  if (skip) rv = ReadRecord(source, record, &more);
  uint64_t done = 0;
  std::vector<PendingCard> batch;
  size_t batchBytes = 0;
  PendingCard card;
  while (NS_SUCCEEDED(rv) && more) {
    rv = ReadRecord(source, record, &more);
    if (NS_FAILED(rv)) break;
    if (!more && record.IsEmpty()) break;  // the file's last line end
    if (ParseRecord(record, unicode, card)) {
      batchBytes += record.Length();
      batch.push_back(std::move(card));
    }
    // Counts record text without the final line end, after any conversion from UTF-16. Refused
    // records count as well; a skipped first record does not.
    done += record.Length();
    // Whichever limit comes first: records of 4096 bytes reach 1 << 20 bytes at 256 cards, well
    // before 512.
    if (batch.size() >= kBatchCards || batchBytes >= kBatchBytes) {
      rv = StoreCards(batch);
      // Cleared even when StoreCards failed; otherwise the final call below would store the same
      // cards twice.
      batch.clear();
      batchBytes = 0;
      // Progress counts what is in the book.
      if (aProgress) *aProgress = done;
    }
  }
  // The cards before a failure still go in.
  nsresult stored = StoreCards(batch);
  // The earlier error wins over one from this last batch. An empty batch stores nothing and gives
  // NS_OK.
  if (NS_SUCCEEDED(rv)) rv = stored;
  if (aProgress) *aProgress = done;
  source.Close();
  if (NS_FAILED(rv)) return NS_ERROR_FAILURE;
  return mDatabase->Commit(kAbLargeCommit);
}
