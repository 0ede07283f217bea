// The dummy module, built against the installed kernel headers, loaded in a
// guest: qemu boots the distribution's kernel of the same version with an
// initramfs of our own (a static /init and dummy.ko, nothing else), /init
// runs the cases and prints one line each; this side checks every line.
// The running kernel of the host is never touched.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <linux/kvm.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunProgram.h"

namespace fs = std::filesystem;

namespace {

const char* const kQemu = "/usr/bin/qemu-system-x86_64";
constexpr double kBootSeconds = 120;

// A file that can't be opened reads as an empty string, not as an error. RunGuest leans on this
// when qemu has left no console log.
std::string ReadAll(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Why the module cannot be tested here, naming the package; "" when it can.
std::string MissingForModule() {
  if (std::string(TW_DUMMY_KO).empty()) return "linux-headers-amd64";
  return "";
}

// --- the kernel image ------------------------------------------------------

std::string CacheDir() {
  // An empty variable counts as unset. XDG_CACHE_HOME comes first, then .cache under HOME, then
  // /tmp: with only HOME=/home/u the result is /home/u/.cache/tarnwick-kernel.
  const char* xdg = getenv("XDG_CACHE_HOME");
  const char* home = getenv("HOME");
  std::string base = xdg && *xdg ? xdg : home && *home ? std::string(home) + "/.cache" : "/tmp";
  return base + "/tarnwick-kernel";
}

// The boot image of the kernel the headers belong to, fetched once with
// apt-get download into a cache outside the build tree. Nothing is
// installed. Returns "" and sets aWhy when it cannot be had.
std::string KernelImage(std::string& aWhy) {
  std::string release = TW_KERNEL_RELEASE;
  std::string dir = CacheDir();
  std::string image = dir + "/vmlinuz-" + release;
  // This needs no lock, because the image gets its final name by a rename of a finished file: if
  // the name exists, the content is whole.
  if (fs::exists(image)) return image;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // O_CLOEXEC keeps the descriptor out of the programs run below, so that none of them can hold
  // the lock after this process has let it go.
  int lock = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) {
    aWhy = "cannot use the cache " + dir;
    return "";
  }
  flock(lock, LOCK_EX);
  // Looked up again under the lock: another test process may have fetched the image while this one
  // was waiting.
  if (!fs::exists(image)) {
    // The process id keeps the directory private to this run; the removal clears what an earlier
    // process with the same id may have left.
    std::string work = dir + "/fetch-" + std::to_string(getpid());
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    chmod(work.c_str(), 0777);  // apt's download user writes here
    std::string version = TW_KERNEL_PACKAGE_VERSION;
    // Tried in order: the exact version first, then whatever version apt offers, for the plain
    // package and then for the "-unsigned" one. That makes four candidates, or two when no version
    // was configured.
    std::vector<std::string> packages;
    for (const std::string& name :
         {"linux-image-" + release, "linux-image-" + release + "-unsigned"}) {
      if (!version.empty()) packages.push_back(name + "=" + version);
      packages.push_back(name);
    }
    std::string got;
    for (const std::string& pkg : packages) {
      twtools::RunOptions o;
      o.cwd = work;
      o.timeoutSeconds = 300;
      twtools::RunResult r = twtools::Run({"/usr/bin/apt-get", "download", "-q", pkg}, o);
      // apt-get chooses the file's name, so it is found by its extension. An attempt that fails
      // adds its message to aWhy, cut to 300 characters, and the next candidate is tried.
      for (const auto& e : fs::directory_iterator(work)) {
        if (e.path().extension() == ".deb") got = e.path();
      }
      if (r.status == 0 && !got.empty()) break;
      aWhy += pkg + ": " + r.err.substr(0, 300) + "; ";
    }
    if (!got.empty()) {
      // Only the one file, out of the package's file-system tree.
      std::string tmp = image + ".part";
      std::string cmd = "dpkg-deb --fsys-tarfile '" + got + "' | tar -xOf - './boot/vmlinuz-" +
                        release + "' > '" + tmp + "'";
      twtools::RunResult r = twtools::Run({"/bin/sh", "-c", cmd}, {});
      // The shell reports the status of tar, the last command of the pipe. The size test also
      // turns down an output far too small for a boot image.
      if (r.status == 0 && fs::file_size(tmp, ec) > 1000000) {
        fs::rename(tmp, image, ec);
      } else {
        aWhy += "no boot image in " + got + ": " + r.err;
        fs::remove(tmp, ec);
      }
    }
    fs::remove_all(work, ec);
  }
  flock(lock, LOCK_UN);
  close(lock);
  return fs::exists(image) ? image : "";
}

// --- the initramfs -----------------------------------------------------------

// An uncompressed "newc" cpio archive.
class Cpio {
 public:
  // The modes are octal and carry the file type above the permissions: 040000 a directory, 020000
  // a character device, 0100000 a regular file. The kernel unpacks entries in order, so a
  // directory has to be added before what lies in it.
  void Dir(const std::string& aName) { Entry(aName, 040755, "", 0, 0); }
  void CharDevice(const std::string& aName, unsigned aMajor, unsigned aMinor) {
    Entry(aName, 020600, "", aMajor, aMinor);
  }
  void File(const std::string& aName, unsigned aMode, const std::string& aData) {
    Entry(aName, 0100000 | aMode, aData, 0, 0);
  }
  // Call this once, after the last entry: the trailer name ends the archive for the reader, and a
  // second call would append another.
  std::string Finish() {
    Entry("TRAILER!!!", 0, "", 0, 0);
    while (mOut.size() % 512) mOut.push_back('\0');
    return mOut;
  }

 private:
  // Header fields are eight hex digits, so 1234 becomes "000004D2"; the ninth byte of buf is for
  // the terminating zero.
  void Hex(unsigned aValue) {
    char buf[9];
    snprintf(buf, sizeof buf, "%08X", aValue);
    mOut += buf;
  }
  // Alignment is counted from the start of the archive, which works because mOut holds all of it
  // from the first byte.
  void Pad() {
    while (mOut.size() % 4) mOut.push_back('\0');
  }
  // Writes the header, the name and the data, padding after the name and after the data to a
  // multiple of 4. The header is 110 bytes: the 6-byte magic and 13 fields of 8. For "init" the
  // name takes 5 bytes with its zero, which makes 115, so one byte of padding follows. The order
  // of the Hex calls is the format's field order and must stay.
  void Entry(const std::string& aName, unsigned aMode, const std::string& aData, unsigned aMajor,
             unsigned aMinor) {
    mOut += "070701";
    Hex(++mIno);
    Hex(aMode);
    Hex(0);  // uid
    Hex(0);  // gid
    Hex(1);  // links
    Hex(0);  // mtime
    Hex(unsigned(aData.size()));
    Hex(0);  // dev major, minor
    Hex(0);
    Hex(aMajor);
    Hex(aMinor);
    // The length counts the terminating zero that is written after the name.
    Hex(unsigned(aName.size() + 1));
    Hex(0);  // check
    mOut += aName;
    mOut.push_back('\0');
    Pad();
    mOut += aData;
    Pad();
  }
  std::string mOut;
  unsigned mIno = 0;
};

// --- the boot ------------------------------------------------------------------

bool KvmOpens() {
  // The device is opened, not just looked for, since it can exist without this user being allowed
  // to use it.
  int fd = open("/dev/kvm", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ioctl(fd, KVM_GET_API_VERSION, 0) == KVM_API_VERSION;
  close(fd);
  return ok;
}

// status is qemu's exit code, or 128 plus the signal number if a signal ended it, so a run killed
// at a limit has 137. 127 means qemu could not be executed, and -1 that the fork failed.
struct QemuRun {
  bool started = false;  // the guest printed anything
  bool timedOut = false;
  int status = -1;
  double seconds = 0;
};

// Runs qemu, its serial console going to `aConsole`, for at most
// kBootSeconds; a guest that prints nothing within `aFirstOutput` seconds
// is given up (KVM in some nested set-ups never runs the guest). qemu is
// stopped by its pid.
QemuRun RunQemu(const std::vector<std::string>& aArgv, const std::string& aConsole,
                double aFirstOutput) {
  QemuRun run;
  // The pointers refer to the strings in aArgv, which outlive the call. The array is built before
  // the fork, so the child has nothing to allocate.
  std::vector<char*> argv;
  for (const std::string& a : aArgv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // Standard error stays connected, so qemu's own complaints reach the test's output. _exit
    // leaves without running the exit handlers or flushing the buffers copied from the test
    // process.
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return run;
  int st = 0;
  for (;;) {
    // Polls about five times a second. WNOHANG returns 0 while qemu still runs, which leaves room
    // to watch the console file and the clock.
    if (waitpid(pid, &st, WNOHANG) == pid) break;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ec;
    if (!run.started && fs::exists(aConsole) && fs::file_size(aConsole, ec) > 0) run.started = true;
    // Two limits apply: with aFirstOutput at 15, a silent guest is killed at the first poll after
    // 15 seconds, while one that has printed may go on to kBootSeconds.
    if (elapsed > kBootSeconds || (!run.started && elapsed > aFirstOutput)) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      // Waits for the killed process, so that no zombie remains and st holds the signal for the
      // status below.
      waitpid(pid, &st, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return run;
}

// ran means that the guest was tried, not that it got anywhere; while it is false, skip holds the
// reason. done is set only by the guest's closing line, so a guest that stops halfway can have
// cases but not done.
struct Boot {
  bool ran = false;
  std::string skip;  // why it did not run, naming the package
  std::string console;
  std::map<std::string, std::string> cases;  // name -> "ok" or "FAIL ..."
  bool done = false;
  double seconds = 0;
  std::string accel;
};

Boot RunGuest() {
  Boot boot;
  std::string missing = MissingForModule();
  if (!missing.empty()) {
    boot.skip = "the kernel headers are not installed, so the module was not built";
    boot.skip += " (Debian package " + missing + ")";
    return boot;
  }
  if (access(kQemu, X_OK) != 0) {
    boot.skip = "qemu is not installed (Debian package qemu-system-x86)";
    return boot;
  }
  std::string why;
  std::string image = KernelImage(why);
  if (image.empty()) {
    boot.skip = "the kernel image could not be fetched (Debian package linux-image-" +
                std::string(TW_KERNEL_RELEASE) + "): " + why;
    return boot;
  }

  char tmpl[] = "/tmp/tw-dummy-guest-XXXXXX";
  if (!mkdtemp(tmpl)) {
    boot.skip = "no scratch directory";
    return boot;
  }
  std::string dir = tmpl;
  Cpio cpio;
  cpio.Dir("dev");
  // Device 5,1 is the system console. The kernel opens /dev/console as the standard streams of
  // /init; without this node the lines printed there would go nowhere.
  cpio.CharDevice("dev/console", 5, 1);
  cpio.Dir("proc");
  cpio.Dir("sys");
  // The kernel executes this file directly, hence the execute bits.
  cpio.File("init", 0755, ReadAll(TW_DUMMY_GUEST_INIT));
  cpio.File("dummy.ko", 0644, ReadAll(TW_DUMMY_KO));
  // The stream is a temporary, closed at the end of this statement, so the archive is complete
  // before qemu starts.
  std::ofstream(dir + "/initramfs.cpio", std::ios::binary) << cpio.Finish();

  // The log is kept in the current directory, not in the scratch directory, so it remains after
  // the clean-up below.
  std::string console = fs::current_path() / "dummy_guest_console.log";
  fs::remove(console);
  QemuRun r;
  // KVM is tried first if its device opens. When its guest prints nothing, the loop goes on to
  // tcg, qemu's own emulation, which gets the full kBootSeconds for its first output.
  for (const char* accel : {"kvm", "tcg"}) {
    if (std::string(accel) == "kvm" && !KvmOpens()) continue;
    boot.accel = accel;
    // panic=-1 makes a panicking kernel reboot at once, and -no-reboot turns that into an exit of
    // qemu, so a crash ends the run without waiting for the limit. console=ttyS0 sends the output
    // to the serial port, which qemu writes to the file.
    std::vector<std::string> argv = {kQemu, "-nodefaults", "-no-user-config", "-machine", "pc",
                                     "-accel", accel, "-m", "512", "-smp", "1",
                                     "-display", "none", "-nic", "none", "-no-reboot",
                                     "-serial", "file:" + console, "-kernel", image,
                                     "-initrd", dir + "/initramfs.cpio",
                                     "-append", "console=ttyS0 panic=-1 loglevel=4"};
    if (boot.accel == "kvm") {
      argv.push_back("-cpu");
      argv.push_back("host");
    }
    // Output left from the KVM attempt would otherwise count as the first output of the next one.
    fs::remove(console);
    r = RunQemu(argv, console, boot.accel == "kvm" ? 15 : kBootSeconds);
    if (r.started) break;
  }
  boot.ran = true;
  boot.seconds = r.seconds;
  boot.console = ReadAll(console);
  // These notes become part of the console text, so they appear in the message when SetUp finds
  // the guest unfinished.
  if (r.timedOut) boot.console += "\n[qemu stopped after " + std::to_string(r.seconds) + " s]\n";
  if (r.status != 0) boot.console += "\n[qemu status " + std::to_string(r.status) + "]\n";
  std::istringstream lines(boot.console);
  for (std::string line; std::getline(lines, line);) {
    // The serial console ends lines with a carriage return and a newline. Left in place, the
    // return would make a result "ok\r", which is not equal to "ok".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The marker may stand anywhere in the line, as kernel output can precede it. "TWCASE
    // load-default ok" is stored as "load-default" with "ok"; everything after the second space is
    // kept, so a failure keeps its explanation. If a name comes twice, the later result stands.
    size_t at = line.find("TWCASE ");
    if (at != std::string::npos) {
      std::string rest = line.substr(at + 7);
      size_t sp = rest.find(' ');
      if (sp != std::string::npos) boot.cases[rest.substr(0, sp)] = rest.substr(sp + 1);
    }
    if (line.find("TWDONE") != std::string::npos) boot.done = true;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return boot;
}

// One boot for all the cases.
const Boot& TheBoot() {
  // The static runs the guest at the first call, from the first DummyGuest test's SetUp; later
  // calls share that result. Running only the DummyModule test boots nothing.
  static Boot boot = [] {
    Boot b = RunGuest();
    if (b.ran) {
      std::cout << "guest booted under " << b.accel << " in " << b.seconds << " s\n";
    }
    return b;
  }();
  return boot;
}

class DummyGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Boot& boot = TheBoot();
    if (!boot.ran) TW_SKIP_OR_FAIL(boot.skip);
    // A fatal failure here keeps the test body from running, so an unfinished boot is reported
    // with its console and not as a row of missing cases.
    ASSERT_TRUE(boot.done) << "the guest did not finish; console:\n" << boot.console;
  }
  // The names must match those /init prints, letter for letter. Neither failure is fatal, so one
  // call reports every missing or failed name in its list.
  void ExpectCases(const std::vector<std::string>& aNames) {
    const Boot& boot = TheBoot();
    for (const std::string& name : aNames) {
      auto it = boot.cases.find(name);
      if (it == boot.cases.end()) {
        ADD_FAILURE() << "no result for " << name;
      } else {
        EXPECT_EQ(it->second, "ok") << name;
      }
    }
  }
};

TEST_F(DummyGuest, KindIsOursAndGoesWithTheModule) {
  ExpectCases({"module-present", "kind-unknown-before-load", "kind-unknown-after-unload-0",
               "kind-unknown-after-unload", "kind-unknown-after-unload-3"});
}

TEST_F(DummyGuest, NumdummiesZeroRegistersTheKindOnly) {
  ExpectCases({"load-numdummies-0", "numdummies-0-makes-no-device", "numdummies-0-registers-kind",
               "netlink-device-set-up", "unload-numdummies-0"});
}

TEST_F(DummyGuest, DefaultMakesDummy0) {
  ExpectCases({"load-default", "default-makes-dummy0", "dummy0-set-up"});
}

TEST_F(DummyGuest, NumdummiesThreeMakesThree) {
  ExpectCases({"load-numdummies-3", "numdummies-3-makes-three", "dummy1-set-up", "dummy2-set-up",
               "addresses-differ", "unload-numdummies-3"});
}

TEST_F(DummyGuest, AddressChanges) {
  // dummy_set_address turns down group addresses, of which broadcast is one, and the zero address
  // with EADDRNOTAVAIL; it takes other unicast addresses, locally administered or not.
  ExpectCases({"set-multicast-address", "set-group-bit-address", "set-broadcast-address",
               "set-zero-address", "set-unicast-address", "set-global-unicast-address"});
}

TEST_F(DummyGuest, NewLinkAddressAttribute) {
  // dummy_validate returns EINVAL for a length other than 6 bytes and EADDRNOTAVAIL for a group or
  // zero address, before any device is registered.
  ExpectCases({"newlink-address-0-bytes", "newlink-address-5-bytes", "newlink-address-7-bytes",
               "newlink-multicast-address", "newlink-zero-address", "newlink-good-address"});
}

TEST_F(DummyGuest, TransmitIsCountedAndDropped) {
  ExpectCases({"transmit-counts", "nothing-received"});
}

TEST_F(DummyGuest, UnloadRemovesEveryDevice) {
  ExpectCases({"unload-default", "unload-numdummies-0", "unload-numdummies-3"});
}

TEST_F(DummyGuest, ParameterIsNotInSysfs) { ExpectCases({"parameter-not-in-sysfs"}); }

// The counterpart of ExpectCases: it goes through what the guest reported and so catches a failed
// case that no test above lists, while a case that was never reported is caught only there.
TEST_F(DummyGuest, EveryCaseReported) {
  for (const auto& [name, result] : TheBoot().cases) EXPECT_EQ(result, "ok") << name;
}

// --- the module file itself ----------------------------------------------

// The strings of the module's ".modinfo" section.
std::vector<std::string> ModInfo(const std::string& aKo) {
  // Reads a 64-bit ELF file by hand. Offsets are checked against the file's size before use, and a
  // file that doesn't fit gives an empty list, so the caller's expectations fail without a read
  // out of bounds.
  std::string data = ReadAll(aKo);
  std::vector<std::string> out;
  if (data.size() < sizeof(Elf64_Ehdr) || data.compare(0, 4, ELFMAG) != 0) return out;
  Elf64_Ehdr eh;
  memcpy(&eh, data.data(), sizeof eh);
  if (eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > data.size()) return out;
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  // Copied rather than cast, because the string's bytes need not be aligned for the structure.
  memcpy(sh.data(), data.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
  // Also covers a file without sections: index 0 is not below a count of 0.
  if (eh.e_shstrndx >= eh.e_shnum) return out;
  const Elf64_Shdr& names = sh[eh.e_shstrndx];
  for (const Elf64_Shdr& s : sh) {
    if (names.sh_offset + s.sh_name >= data.size()) continue;
    if (strcmp(data.c_str() + names.sh_offset + s.sh_name, ".modinfo") != 0) continue;
    if (s.sh_offset + s.sh_size > data.size()) return out;
    std::string section = data.substr(s.sh_offset, s.sh_size);
    // The section is a run of "key=value" strings, each ended by a zero byte. Empty items, which
    // come from padding between them, are dropped.
    std::istringstream in(section);
    for (std::string item; std::getline(in, item, '\0');) {
      if (!item.empty()) out.push_back(item);
    }
  }
  return out;
}

TEST(DummyModule, ModinfoNamesTheParameter) {
  std::string missing = MissingForModule();
  if (!missing.empty()) TW_SKIP_OR_FAIL_WITHOUT(missing, "the module was not built");
  std::vector<std::string> info = ModInfo(TW_DUMMY_KO);
  // The set makes these exact matches of whole strings, so changing the parameter's name, type or
  // description in the module means changing them here too.
  std::set<std::string> items(info.begin(), info.end());
  EXPECT_TRUE(items.count("parmtype=numdummies:int"));
  EXPECT_TRUE(items.count("parm=numdummies:Number of dummy pseudo devices"));
  EXPECT_TRUE(items.count("license=GPL"));
  EXPECT_TRUE(items.count("alias=rtnl-link-dummy"));
  EXPECT_TRUE(items.count("name=dummy"));
  bool vermagic = false;
  for (const std::string& i : info) {
    // Only the beginning is compared, as build flags follow the release. The space after it
    // matters: without it "6.1.0-1" would also match a module built for "6.1.0-18".
    if (i.rfind("vermagic=" + std::string(TW_KERNEL_RELEASE) + " ", 0) == 0) vermagic = true;
  }
  EXPECT_TRUE(vermagic) << "built for " << TW_KERNEL_RELEASE;
}

}  // namespace
