/*
 * Builds small archives in scratch directories, some well formed and some damaged on purpose, and
 * checks how MarOpen, MarFindItem and the extract functions answer. The damage is made by
 * overwriting big-endian fields of a good archive or by writing an index byte by byte. A bad index
 * has to be refused on opening, whereas an entry pointing outside the file or a damaged item shows
 * up only when that item is extracted. The last test opens huge sparse archives in a child process
 * to bound the memory used.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "MarFile.h"
#include "UpdaterCommon.h"
#include "UpdaterTestUtil.h"

using namespace updtest;

namespace {

// Extracts into a temporary stream and reads that back from its start. The content is returned
// even when the status is an error, so callers must look at aStatus before relying on it.
std::string ReadToString(MarFile* aArchive, const char* aName, int32_t* aStatus) {
  FILE* f = tmpfile();
  *aStatus = MarExtractToStream(aArchive, aName, f);
  std::string out;
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// An index of raw bytes placed after a one-item data area.
std::string ArchiveWithIndex(const std::string& aIndex, uint32_t aStatedSize) {
  // The index offset 8 points right behind the magic and the offset field: the index size stands
  // at bytes 8 to 11 and the entries start at byte 12. The stated size is written as passed, not
  // derived from aIndex.
  std::string out = "MAR1";
  PutBE32(out, 8);
  PutBE32(out, aStatedSize);
  return out + aIndex;
}

// An entry is three big-endian words (offset, length, mode) and a zero-terminated name, so "one"
// takes 12 + 4 = 16 bytes and an empty name 13.
std::string Entry(uint32_t aOffset, uint32_t aLength, const std::string& aName) {
  std::string e;
  PutBE32(e, aOffset);
  PutBE32(e, aLength);
  PutBE32(e, 0644);
  return e + aName + std::string(1, '\0');
}

}  // namespace

TEST(MarFile, HashKeepsEightBits) {
  EXPECT_EQ(MarHashName(""), 0u);
  EXPECT_EQ(MarHashName("a"), 97u);
  // 97 * 37 + 98 = 3687, of which the low eight bits are 103; the next step gives 103 * 37 + 99 =
  // 3910 and keeps 70.
  EXPECT_EQ(MarHashName("ab"), (97u * 37 + 98) & 0xFF);
  EXPECT_EQ(MarHashName("abc"), ((((97u * 37 + 98) & 0xFF) * 37) + 99) & 0xFF);
}

TEST(MarFile, OpenCases) {
  const std::string good = MarBuilder().Add("a.txt", "hello").Add("b/c.txt", "world").Build();
  std::string magic2 = good;
  magic2[3] = '2';
  std::string offsetPastEnd = good;
  // With the index at the very end, not even its four-byte size field can be read.
  SetBE32(offsetPastEnd, 4, static_cast<uint32_t>(good.size()));
  std::string sizeTooLarge = good;
  // Bytes 4 to 7 hold the index offset, highest byte first.
  size_t indexAt = (uint8_t(good[4]) << 24) | (uint8_t(good[5]) << 16) | (uint8_t(good[6]) << 8) |
                   uint8_t(good[7]);
  // Behind the size field there are good.size() - indexAt - 4 bytes; stating one more is the
  // smallest size that no longer fits.
  SetBE32(sizeTooLarge, indexAt, static_cast<uint32_t>(good.size() - indexAt - 4 + 1));
  const std::string e1 = Entry(8, 1, "one");
  const std::string e2 = Entry(8, 1, "two");

  // Leftover bytes behind a good entry are the subtle cases: 5 or 13 of them make the archive
  // unreadable, while 20 without a zero byte are expected to open with just the one good item.
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
    int items;  // -1: not checked
  } cases[] = {
      {"well formed", good, true, 2},
      {"magic MAR2", magic2, false, -1},
      {"three bytes", "MAR", false, -1},
      {"no index offset", "MAR1", false, -1},
      {"index offset at end of file", offsetPastEnd, false, -1},
      {"index larger than the rest", sizeTooLarge, false, -1},
      {"empty index", ArchiveWithIndex("", 0), true, 0},
      {"ends after last zero byte", ArchiveWithIndex(e1 + e2, uint32_t((e1 + e2).size())), true, 2},
      {"five stray bytes", ArchiveWithIndex(e1 + "abcde", uint32_t(e1.size() + 5)), false, -1},
      {"thirteen stray bytes", ArchiveWithIndex(e1 + std::string(13, 'x'), uint32_t(e1.size() + 13)),
       false, -1},
      {"unterminated last name", ArchiveWithIndex(e1 + std::string(20, 'x'), uint32_t(e1.size() + 20)),
       true, 1},
      {"empty name", ArchiveWithIndex(e1 + Entry(8, 1, "") + e2, uint32_t((e1 + e2).size() + 13)),
       false, -1},
      {"index of zero bytes", ArchiveWithIndex(std::string(13 * 40, '\0'), 13 * 40), false, -1},
      {"name longer than any path",
       ArchiveWithIndex(Entry(8, 1, std::string(5000, 'n')), uint32_t(12 + 5001)), false, -1},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "update.mar", c.bytes);
    MarFile* archive = MarOpen((dir / "update.mar").c_str());
    EXPECT_EQ(archive != nullptr, c.opens);
    if (archive && c.items >= 0) {
      int count = 0;
      // Items hang in linked lists, one per bucket, so the total needs a walk through each list.
      for (MarItem* head : archive->buckets)
        for (MarItem* i = head; i; i = i->next) ++count;
      EXPECT_EQ(count, c.items);
    }
    // Also reached with null, for the archives that were refused.
    MarClose(archive);
  }
  EXPECT_EQ(MarOpen((dir / "missing.mar").c_str()), nullptr);
}

TEST(MarFile, ItemsOfOneBucketAreAllFound) {
  // Find two short names that share a bucket.
  std::string first = "f0", second;
  // The hash has only 256 values, so a partner for "f0" turns up long before the limit; the
  // assertion below catches a search that found none.
  for (int i = 1; i < 10000 && second.empty(); ++i) {
    std::string name = "f" + std::to_string(i);
    if (MarHashName(name.c_str()) == MarHashName(first.c_str())) second = name;
  }
  ASSERT_FALSE(second.empty());
  ScratchDir dir;
  WriteFile(dir / "update.mar",
            MarBuilder().Add(first, "first data").Add(second, "second data").Build());
  MarFile* archive = MarOpen((dir / "update.mar").c_str());
  ASSERT_NE(archive, nullptr);
  int32_t status;
  EXPECT_EQ(ReadToString(archive, first.c_str(), &status), "first data");
  EXPECT_EQ(status, UPD_OK);
  EXPECT_EQ(ReadToString(archive, second.c_str(), &status), "second data");
  EXPECT_EQ(status, UPD_OK);
  EXPECT_EQ(MarFindItem(archive, "f"), nullptr);
  MarClose(archive);
}

TEST(MarFile, ReadItemCases) {
  std::string big(100000, '\0');
  // The pattern repeats after 251 bytes, so shifted or lost pieces would show in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919) % 251);
  const std::string compressed = Bz2(big);

  struct Case {
    const char* what;
    std::string raw;
    int32_t status;
  } cases[] = {
      {"whole stream", compressed, UPD_OK},
      {"length zero", "", UPD_ERR_UNEXPECTED},
      {"cut short", compressed.substr(0, compressed.size() - 10), UPD_ERR_UNEXPECTED},
      {"only the stream header", compressed.substr(0, 4), UPD_ERR_UNEXPECTED},
      {"not bzip2", "this is plain text", UPD_ERR_UNEXPECTED},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // AddRaw stores the bytes as given, which lets a case supply a cut or foreign stream in place
    // of proper bzip2 data.
    WriteFile(dir / "update.mar", MarBuilder().AddRaw("item", c.raw).Build());
    MarFile* archive = MarOpen((dir / "update.mar").c_str());
    ASSERT_NE(archive, nullptr);
    int32_t status;
    std::string out = ReadToString(archive, "item", &status);
    EXPECT_EQ(status, c.status);
    // The content is compared only on success, since a cut stream may have yielded some data
    // before the error.
    if (c.status == UPD_OK) {
      EXPECT_EQ(out, big);
    }
    // A missing name has its own status, distinct from that of a damaged item, and writes nothing.
    EXPECT_EQ(ReadToString(archive, "other", &status), "");
    EXPECT_EQ(status, UPD_ERR_READ);
    MarClose(archive);
  }
}

TEST(MarFile, EntryPointingPastTheEndIsAReadError) {
  std::string bytes = MarBuilder().Add("item", "some data").Build();
  // The index entry sits at the end; its length field follows its offset.
  size_t entryAt = bytes.size() - (12 + 5);
  ScratchDir dir;
  // The first length is the largest signed 32-bit value; the second would be -1 if it were taken
  // as signed.
  for (uint32_t length : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(length);
    SetBE32(bytes, entryAt + 4, length);
    WriteFile(dir / "update.mar", bytes);
    MarFile* archive = MarOpen((dir / "update.mar").c_str());
    ASSERT_NE(archive, nullptr);
    int32_t status;
    ReadToString(archive, "item", &status);
    EXPECT_EQ(status, UPD_ERR_READ);
    MarClose(archive);
  }
  // The sum 0xFFFFFFF0 + 0x20 is 0x100000010. Cut to 32 bits it would be 0x10, which looks like a
  // place inside the file, so the range check must not wrap.
  SetBE32(bytes, entryAt, 0xFFFFFFF0u);
  SetBE32(bytes, entryAt + 4, 0x20u);
  WriteFile(dir / "update.mar", bytes);
  MarFile* archive = MarOpen((dir / "update.mar").c_str());
  ASSERT_NE(archive, nullptr);
  int32_t status;
  ReadToString(archive, "item", &status);
  EXPECT_EQ(status, UPD_ERR_READ);
  MarClose(archive);
}

TEST(MarFile, ExtractItemDropsSetIdAndStickyBits) {
  ScratchDir dir;
  WriteFile(dir / "update.mar", MarBuilder()
                                    .Add("suid", "x", 04755)
                                    .Add("sgid", "y", 02750)
                                    .Add("sticky", "z", 01777)
                                    .Add("plain", "p", 0600)
                                    .Build());
  MarFile* archive = MarOpen((dir / "update.mar").c_str());
  ASSERT_NE(archive, nullptr);
  // A umask would clear bits of the expected modes, for instance turn 0777 into 0755. It belongs
  // to the whole process and is put back after the loop.
  mode_t old = umask(0);
  struct {
    const char* name;
    mode_t mode;
  } cases[] = {{"suid", 0755}, {"sgid", 0750}, {"sticky", 0777}, {"plain", 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / c.name;
    EXPECT_EQ(MarExtractItem(archive, c.name, path.c_str()), UPD_OK);
    EXPECT_EQ(ModeOf(path), c.mode);
  }
  umask(old);
  EXPECT_EQ(ReadFile(dir / "plain"), "p");
  EXPECT_EQ(MarExtractItem(archive, "absent", (dir / "absent").c_str()), UPD_ERR_READ);
  // The parent directory does not exist, so here the destination fails and not the archive.
  EXPECT_EQ(MarExtractItem(archive, "plain", (dir / "no/such/dir").c_str()), UPD_ERR_WRITE);
  MarClose(archive);
}

// A sparse archive whose index is all zero bytes: refused at its first
// entry, without reading the index whole or making an item of every
// 13 bytes. Runs in a child whose address space is limited.
TEST(MarFile, HugeZeroIndexIsRefusedWithBoundedMemory) {
  ScratchDir dir;
  // An index of 256 MiB would fit into the child's limit, so reading it whole is caught by the
  // peak memory check; the second size, just under 4 GiB, could not fit at all.
  for (uint64_t indexSize : {uint64_t(256) << 20, uint64_t(0xFFFFFFF0u)}) {
    SCOPED_TRACE(indexSize);
    const std::string path = dir / "update.mar";
    std::string header = "MAR1";
    PutBE32(header, 8);
    PutBE32(header, static_cast<uint32_t>(indexSize));
    WriteFile(path, header);
    // Extends the file with zeros that take no disk space. The size now agrees with the header, so
    // the archive cannot be refused for being too short.
    ASSERT_EQ(truncate(path.c_str(), off_t(12 + indexSize)), 0);

    pid_t pid = fork();
    if (pid == 0) {
      LimitChild(uint64_t(768) << 20, 60);
      struct rusage before, after;
      getrusage(RUSAGE_SELF, &before);
      MarFile* archive = MarOpen(path.c_str());
      getrusage(RUSAGE_SELF, &after);
      if (archive) _exit(2);
      // Linux gives ru_maxrss in KiB, so the limit is 64 MiB. Only the growth counts, because the
      // child starts out with the memory of the test process. _exit skips the exit handlers and
      // stream buffers inherited from the parent.
      _exit(after.ru_maxrss - before.ru_maxrss > 64 * 1024 ? 3 : 0);
    }
    ASSERT_GT(pid, 0);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "signal " << (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
    EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "2: opened, 3: peak memory grew by more than 64 MiB";
  }
}
