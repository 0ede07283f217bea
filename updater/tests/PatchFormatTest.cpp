/*
 * Runs patches through the three steps ReadPatchHeader, LoadSourceFile and ApplyPatch, which have
 * to come in this order because the later ones need the header and the loaded source. The cases
 * damage the header, the source or the control triples in turn and check which step refuses them.
 * The remaining tests cover byte arithmetic, data larger than the buffers, and a huge patch
 * applied by a child process with limited memory.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "PatchFormat.h"
#include "UpdaterCommon.h"
#include "UpdaterTestUtil.h"

using namespace updtest;

namespace {

// A status of -1 means that the step was not reached, as no status code has that value.
struct PatchRun {
  int32_t headerStatus = -1;
  int32_t sourceStatus = -1;
  int32_t applyStatus = -1;
  std::string output;
};

// Header, source check and application, as the patch action does them.
PatchRun RunPatch(const ScratchDir& aDir, const std::string& aPatch, const std::string& aSource) {
  PatchRun run;
  WriteFile(aDir / "p.patch", aPatch);
  WriteFile(aDir / "source", aSource);
  int pfd = open((aDir / "p.patch").c_str(), O_RDONLY);
  PatchHeader header;
  run.headerStatus = ReadPatchHeader(pfd, &header);
  if (run.headerStatus == UPD_OK) {
    int sfd = open((aDir / "source").c_str(), O_RDONLY);
    // LoadSourceFile hands over a buffer that the caller releases with free; starting from null
    // keeps the free below valid if nothing was allocated.
    unsigned char* buf = nullptr;
    run.sourceStatus = LoadSourceFile(sfd, header, &buf);
    close(sfd);
    if (run.sourceStatus == UPD_OK) {
      int ofd = open((aDir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // The patch descriptor has to stay open until here, since ApplyPatch reads the blocks from
      // it.
      run.applyStatus = ApplyPatch(header, pfd, buf, ofd);
      close(ofd);
      run.output = ReadFile(aDir / "out");
    }
    free(buf);
  }
  close(pfd);
  return run;
}

}  // namespace

TEST(PatchFormat, Crc32IsTheBzip2Form) {
  // bzip2's CRC of "123456789" (CRC-32/BZIP2 check value).
  const unsigned char check[] = "123456789";
  EXPECT_EQ(Bz2Crc32(check, 9), 0xFC891918u);
  // With length 0 the buffer's content must not matter.
  EXPECT_EQ(Bz2Crc32(check, 0), 0u);
}

TEST(PatchFormat, HeaderCases) {
  const std::string old = "old contents";
  const std::string good = MakePatch(old, "new contents!");
  std::string magic11 = good;
  magic11[7] = '1';
  std::string oneShort = good;
  SetBE32(oneShort, 28, 0);  // extralen: 1 byte of "!" no longer counted
  std::string cbZero = MakePatchRaw(old, {}, "", "xyz");
  // One triple fills 12 bytes behind the 32-byte header. A byte inserted at 44 and the length
  // field at 20 raised to 13 keep the block sizes in line with the file size, so the only thing
  // wrong is that 13 is no multiple of 12.
  std::string cb13 = MakePatchRaw(old, {{0, 1, 0}}, "", "a");
  cb13.insert(32 + 12, 1, '\0');
  SetBE32(cb13, 20, 13);

  struct Case {
    const char* what;
    std::string bytes;
    int32_t status;
  } cases[] = {
      {"good", good, UPD_OK},
      {"magic MBDIFF11", magic11, UPD_ERR_UNEXPECTED},
      {"blocks one byte short of the file", oneShort, UPD_ERR_UNEXPECTED},
      {"one byte missing at the end", good.substr(0, good.size() - 1), UPD_ERR_UNEXPECTED},
      {"31 bytes", good.substr(0, 31), UPD_ERR_READ},
      {"control block of length 0", cbZero, UPD_ERR_UNEXPECTED},
      {"control block of 13 bytes", cb13, UPD_ERR_UNEXPECTED},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunPatch(dir, c.bytes, old).headerStatus, c.status);
  }
}

TEST(PatchFormat, SourceChecks) {
  ScratchDir dir;
  // The log's path is built from the update directory, so this comes before LogInit.
  SetUpdateDirectory(dir.Path().c_str());
  LogInit();
  const std::string old = "0123456789";
  const std::string patch = MakePatch(old, "abcdefghij");
  // One byte too many is refused by size alone, and the empty log shows that no checksum was
  // compared. The next source has the right length but a different last digit, so only the
  // checksum can tell.
  EXPECT_EQ(RunPatch(dir, patch, old + "x").sourceStatus, UPD_ERR_UNEXPECTED);
  EXPECT_EQ(ReadFile(dir / "update.log"), "");  // no checksum computed
  EXPECT_EQ(RunPatch(dir, patch, "0123456780").sourceStatus, UPD_ERR_CRC);
  EXPECT_EQ(RunPatch(dir, patch, old).sourceStatus, UPD_OK);
  LogFinish();
  // Just one line: the matching source that followed added nothing.
  EXPECT_EQ(ReadFile(dir / "update.log"), "CRC check failed\n");
}

TEST(PatchFormat, ApplyCases) {
  const std::string old = "ABCDEFGHIJ";  // slen 10
  // A triple {x, y, z} adds x difference bytes to the source, copies y extra bytes and then moves
  // the source position by z. In "seek back and repeat", {2, 1, -2} writes "AB" and "-" and
  // returns from 2 to 0, so {2, 0, 0} writes "AB" again. Position 10, the very end, is allowed,
  // while 5 + 6 = 11 is not.
  struct Case {
    const char* what;
    std::vector<Triple> triples;
    std::string diff, extra;
    int32_t status;
    std::string output;
  } cases[] = {
      {"identity", {{10, 0, 0}}, std::string(10, '\0'), "", UPD_OK, old},
      {"extra only", {{0, 3, 0}}, "", "xyz", UPD_OK, "xyz"},
      {"seek back and repeat", {{2, 1, -2}, {2, 0, 0}}, std::string(4, '\0'), "-", UPD_OK,
       "AB-AB"},
      {"seek forward", {{1, 0, 8}, {1, 0, 0}}, std::string(2, '\0'), "", UPD_OK, "AJ"},
      {"seek to exactly the end", {{0, 0, 10}, {0, 1, 0}}, "", "!", UPD_OK, "!"},
      {"seek before start", {{0, 0, -1}}, "", "", UPD_ERR_UNEXPECTED, ""},
      {"seek past end", {{5, 0, 6}}, std::string(5, '\0'), "", UPD_ERR_UNEXPECTED, ""},
      {"x past the source", {{11, 0, 0}}, std::string(11, '\0'), "", UPD_ERR_UNEXPECTED, ""},
      {"x past the difference block", {{5, 0, 0}}, std::string(4, '\0'), "", UPD_ERR_UNEXPECTED,
       ""},
      {"y past the extra block", {{0, 4, 0}}, "", "abc", UPD_ERR_UNEXPECTED, ""},
      {"huge x", {{0xFFFFFFFFu, 0, 0}}, "", "", UPD_ERR_UNEXPECTED, ""},
      {"huge y", {{0, 0xFFFFFFFFu, 0}}, "", "e", UPD_ERR_UNEXPECTED, ""},
      {"second triple lies", {{1, 0, 0}, {1, 5, 0}}, std::string(2, '\0'), "ab",
       UPD_ERR_UNEXPECTED, ""},
      {"most negative z", {{0, 0, INT32_MIN}}, "", "", UPD_ERR_UNEXPECTED, ""},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PatchRun run = RunPatch(dir, MakePatchRaw(old, c.triples, c.diff, c.extra), old);
    // The bad triples must pass the header and source checks, otherwise the case would not test
    // ApplyPatch.
    ASSERT_EQ(run.headerStatus, UPD_OK);
    ASSERT_EQ(run.sourceStatus, UPD_OK);
    EXPECT_EQ(run.applyStatus, c.status);
    if (c.status == UPD_OK) {
      EXPECT_EQ(run.output, c.output);
    }
  }
}

TEST(PatchFormat, DifferenceWrapsAround) {
  ScratchDir dir;
  // Bytes are added modulo 256: 0xF0 + 0x20 gives 0x10 and 0x01 + 0xFF gives 0x00. The expected
  // string needs its explicit length because it contains a zero byte.
  const std::string old = "\xF0\x01";
  PatchRun run = RunPatch(dir, MakePatchRaw(old, {{2, 0, 0}}, "\x20\xFF", ""), old);
  EXPECT_EQ(run.applyStatus, UPD_OK);
  EXPECT_EQ(run.output, std::string("\x10\x00", 2));
}

TEST(PatchFormat, RoundTripLargerThanBuffers) {
  // Both sizes are several times the 64 KiB buffer of a RangeReader, so data has to be carried
  // across refills, once with a growing and once with a shrinking result.
  std::string old(300000, '\0'), neu(350000, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = char(i * 131 % 256);
  for (size_t i = 0; i < neu.size(); ++i) neu[i] = char(i * 17 % 253);
  ScratchDir dir;
  PatchRun run = RunPatch(dir, MakePatch(old, neu), old);
  EXPECT_EQ(run.applyStatus, UPD_OK);
  // A plain truth check keeps a failure from printing hundreds of thousands of bytes.
  EXPECT_TRUE(run.output == neu);
  PatchRun shrink = RunPatch(dir, MakePatch(neu, old), neu);
  EXPECT_EQ(shrink.applyStatus, UPD_OK);
  EXPECT_TRUE(shrink.output == old);
}

// A patch of 512 MiB (sparse here; from a few bytes of bzip2 in an archive)
// is applied in pieces: in a child whose address space has 256 MiB to
// spare, not one buffer of the whole patch.
TEST(PatchFormat, HugePatchIsAppliedInBoundedMemory) {
  ScratchDir dir;
  const uint32_t extraLen = 512u << 20;
  const std::string old = "old";
  // The extra block is built empty. Its length is then written into the header and the file
  // extended by as many zeros, so the stated sizes match the file without the test holding 512 MiB
  // itself.
  std::string patch = MakePatchRaw(old, {{3, extraLen, -3}}, std::string(3, '\0'), "");
  SetBE32(patch, 28, extraLen);
  const std::string path = dir / "p.patch";
  WriteFile(path, patch);
  ASSERT_EQ(truncate(path.c_str(), off_t(patch.size()) + extraLen), 0);
  WriteFile(dir / "source", old);

  pid_t pid = fork();
  if (pid == 0) {
    // The limit is half the size of the extra block, so loading that block whole would fail.
    LimitChild(uint64_t(256) << 20, 120);
    int pfd = open(path.c_str(), O_RDONLY);
    PatchHeader header;
    if (ReadPatchHeader(pfd, &header) != UPD_OK) _exit(2);
    int sfd = open((dir / "source").c_str(), O_RDONLY);
    unsigned char* buf = nullptr;
    if (LoadSourceFile(sfd, header, &buf) != UPD_OK) _exit(3);
    // The output is as large as the patch and is thrown away; only the status counts.
    int ofd = open("/dev/null", O_WRONLY);
    // Each step has its own exit status (2 header, 3 source, 4 application), which tells the
    // parent where the child stopped.
    _exit(ApplyPatch(header, pfd, buf, ofd) == UPD_OK ? 0 : 4);
  }
  ASSERT_GT(pid, 0);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus)) << "signal " << (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0);
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << "4: not applied";
}
