/* The /init of the test guest: a static program alone in an initramfs with
 * dummy.ko. It loads and unloads the module with several parameters, runs
 * the cases over netlink, ioctls and a packet socket, prints one line per
 * case on the console ("TWCASE <name> ok" or "TWCASE <name> FAIL <why>"),
 * then "TWDONE", and powers the machine off. */

#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <linux/if_link.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/* gModule holds the whole module file, read once by main, so each Load hands the kernel the same
   bytes without opening the file again. */
static void* gModule;
static size_t gModuleSize;

/* Formats the reason only for a failed case, so aFormat may be null when aOk is true. A reason
   longer than 511 characters is cut. The flush pushes the line out at once, so it is not lost if a
   later step hangs or brings the kernel down. */
static void Case(const char* aName, bool aOk, const char* aFormat, ...) {
  char why[512] = "";
  if (!aOk && aFormat) {
    va_list ap;
    va_start(ap, aFormat);
    vsnprintf(why, sizeof why, aFormat, ap);
    va_end(ap);
  }
  if (aOk) {
    printf("TWCASE %s ok\n", aName);
  } else {
    printf("TWCASE %s FAIL %s\n", aName, why);
  }
  fflush(stdout);
}

static void WriteFile(const char* aPath, const char* aText) {
  /* A path that cannot be opened is passed over silently: a kernel without IPv6 has no such
     settings, and the run must still go on. */
  int fd = open(aPath, O_WRONLY);
  if (fd < 0) return;
  ssize_t w = write(fd, aText, strlen(aText));
  (void)w;
  close(fd);
}

/* Returns -1 when the file cannot be opened or gives no bytes. The counters read through here are
   not negative, so -1 cannot pass for a real value. One byte of buf is kept back for the
   terminator that strtoll needs. */
static long long ReadNumber(const char* aPath) {
  char buf[64] = "";
  int fd = open(aPath, O_RDONLY);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  return strtoll(buf, NULL, 10);
}

static bool Exists(const char* aPath) {
  struct stat st;
  return stat(aPath, &st) == 0;
}

/* --- module ------------------------------------------------------------ */

static int Load(const char* aParams) {
  /* init_module takes the file image from memory and the parameters as one string. Like the other
     helpers, this turns errno into a negative result, so 0 is success and a case can compare with
     a constant such as -EOPNOTSUPP. */
  if (syscall(SYS_init_module, gModule, gModuleSize, aParams) != 0) return -errno;
  return 0;
}

static int Unload(void) {
  /* O_NONBLOCK asks for an immediate error when the module is still in use, so a leaked reference
     shows up as a failed case and not as a hang. */
  if (syscall(SYS_delete_module, "dummy", O_NONBLOCK) != 0) return -errno;
  return 0;
}

/* --- netlink ------------------------------------------------------------- */

static void PutAttr(char* aBuf, size_t* aLen, unsigned short aType, const void* aData,
                    size_t aSize) {
  /* Appends at *aLen and moves it to the next 4-byte boundary, while rta_len keeps the unpadded
     size. The name "twgood" with its terminator is 7 bytes: rta_len is 11 and *aLen grows by 12.
     The caller must supply a buffer that is zeroed, so the padding is zero too, and has room for
     the attribute. */
  struct rtattr* rta = (struct rtattr*)(aBuf + *aLen);
  rta->rta_type = aType;
  rta->rta_len = (unsigned short)RTA_LENGTH(aSize);
  /* With size 0 the data pointer may be null; the attribute is then a bare 4-byte header. */
  if (aSize) memcpy(RTA_DATA(rta), aData, aSize);
  *aLen += RTA_ALIGN(rta->rta_len);
}

/* Sends one request and returns the kernel's answer: 0 or -errno. */
static int Talk(char* aBuf, size_t aLen) {
  /* A new socket for each request means the first message received can only be the answer to this
     one, so a constant sequence number is enough. */
  int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (s < 0) return -errno;
  struct nlmsghdr* h = (struct nlmsghdr*)aBuf;
  /* The length is filled in here because it is known only after the last attribute has been added. */
  h->nlmsg_len = (unsigned)aLen;
  h->nlmsg_seq = 1;
  /* The port id left at zero addresses the kernel. */
  struct sockaddr_nl sa = {.nl_family = AF_NETLINK};
  if (sendto(s, aBuf, aLen, 0, (struct sockaddr*)&sa, sizeof sa) < 0) {
    int e = -errno;
    close(s);
    return e;
  }
  char reply[8192];
  ssize_t n = recv(s, reply, sizeof reply, 0);
  close(s);
  /* The smallest valid answer is 36 bytes: a 16-byte header, the error code and a copy of the
     request's header. Anything shorter is refused before its fields are read. */
  if (n < (ssize_t)NLMSG_LENGTH(sizeof(struct nlmsgerr))) return -EPROTO;
  struct nlmsghdr* r = (struct nlmsghdr*)reply;
  /* An acknowledgement is also an NLMSG_ERROR message, with error 0, so success and failure both
     arrive as this type. The request must carry NLM_F_ACK, or a success would send nothing and
     recv would wait. */
  if (r->nlmsg_type != NLMSG_ERROR) return -EPROTO;
  return ((struct nlmsgerr*)NLMSG_DATA(r))->error;
}

/* A new "dummy" link; `aAddress` of `aAddressSize` bytes when not null. */
static int NewLink(const char* aName, const void* aAddress, size_t aAddressSize) {
  char buf[1024];
  memset(buf, 0, sizeof buf);
  struct nlmsghdr* h = (struct nlmsghdr*)buf;
  h->nlmsg_type = RTM_NEWLINK;
  /* NLM_F_EXCL makes an existing name an error; without it the request could change that device
     instead of creating one. */
  h->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
  size_t len = NLMSG_LENGTH(sizeof(struct ifinfomsg));
  struct ifinfomsg* ifi = NLMSG_DATA(h);
  ifi->ifi_family = AF_UNSPEC;
  PutAttr(buf, &len, IFLA_IFNAME, aName, strlen(aName) + 1);
  /* The test is on the pointer and not on the size, so a non-null address with size 0 still sends
     an empty attribute. The 0-byte case in NewLinkCases relies on this. */
  if (aAddress) PutAttr(buf, &len, IFLA_ADDRESS, aAddress, aAddressSize);
  struct rtattr* info = (struct rtattr*)(buf + len);
  /* IFLA_LINKINFO is a container: its header goes in first with no data, the kind follows inside
     it, and then its length is patched to cover both. The kind takes 4 + 5 bytes padded to 12, so
     the container's length becomes 4 + 12 = 16. */
  size_t infoStart = len;
  PutAttr(buf, &len, IFLA_LINKINFO, NULL, 0);
  PutAttr(buf, &len, IFLA_INFO_KIND, "dummy", 5);
  info->rta_len = (unsigned short)(len - infoStart);
  return Talk(buf, len);
}

static int DelLink(const char* aName) {
  char buf[256];
  memset(buf, 0, sizeof buf);
  struct nlmsghdr* h = (struct nlmsghdr*)buf;
  h->nlmsg_type = RTM_DELLINK;
  h->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
  /* The interface index in the zeroed ifinfomsg stays 0, so the kernel finds the device by the
     name attribute. */
  size_t len = NLMSG_LENGTH(sizeof(struct ifinfomsg));
  PutAttr(buf, &len, IFLA_IFNAME, aName, strlen(aName) + 1);
  return Talk(buf, len);
}

/* --- ioctls -------------------------------------------------------------- */

static int Ioctl(unsigned long aRequest, struct ifreq* aIfr) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -errno;
  int rc = ioctl(s, aRequest, aIfr) == 0 ? 0 : -errno;
  close(s);
  return rc;
}

/* On failure aOut and *aFamily keep what they held before. aFamily may be null when the caller
   needs only the address. */
static int GetAddress(const char* aName, unsigned char aOut[6], int* aFamily) {
  struct ifreq ifr;
  memset(&ifr, 0, sizeof ifr);
  snprintf(ifr.ifr_name, IFNAMSIZ, "%s", aName);
  int rc = Ioctl(SIOCGIFHWADDR, &ifr);
  if (rc == 0) {
    memcpy(aOut, ifr.ifr_hwaddr.sa_data, 6);
    if (aFamily) *aFamily = ifr.ifr_hwaddr.sa_family;
  }
  return rc;
}

static int SetAddress(const char* aName, const unsigned char aAddr[6]) {
  struct ifreq ifr;
  memset(&ifr, 0, sizeof ifr);
  snprintf(ifr.ifr_name, IFNAMSIZ, "%s", aName);
  /* The kernel refuses an address whose family differs from the device's type, so without this
     line a call would fail before the driver judged the address. */
  ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  memcpy(ifr.ifr_hwaddr.sa_data, aAddr, 6);
  return Ioctl(SIOCSIFHWADDR, &ifr);
}

static int GetFlags(const char* aName) {
  struct ifreq ifr;
  memset(&ifr, 0, sizeof ifr);
  snprintf(ifr.ifr_name, IFNAMSIZ, "%s", aName);
  int rc = Ioctl(SIOCGIFFLAGS, &ifr);
  /* ifr_flags is a signed short. Without the cast, a set top bit would make the result negative
     and it would be taken for an error. */
  return rc < 0 ? rc : (unsigned short)ifr.ifr_flags;
}

static int SetUp(const char* aName) {
  struct ifreq ifr;
  memset(&ifr, 0, sizeof ifr);
  snprintf(ifr.ifr_name, IFNAMSIZ, "%s", aName);
  /* The current flags are read first and kept in the same ifr, so that only IFF_UP is added;
     writing IFF_UP alone would ask to clear the others. */
  int rc = Ioctl(SIOCGIFFLAGS, &ifr);
  if (rc < 0) return rc;
  ifr.ifr_flags |= IFF_UP;
  return Ioctl(SIOCSIFFLAGS, &ifr);
}

static int GetQueueLength(const char* aName) {
  struct ifreq ifr;
  memset(&ifr, 0, sizeof ifr);
  snprintf(ifr.ifr_name, IFNAMSIZ, "%s", aName);
  int rc = Ioctl(SIOCGIFTXQLEN, &ifr);
  return rc < 0 ? rc : ifr.ifr_qlen;
}

/* Results rotate through four static buffers, so up to four calls can share one printf argument
   list. The fifth call overwrites the first result; addresses-differ uses three at once. */
static const char* Mac(const unsigned char aA[6]) {
  static char buf[4][32];
  static int next;
  char* b = buf[next++ & 3];
  snprintf(b, 32, "%02x:%02x:%02x:%02x:%02x:%02x", aA[0], aA[1], aA[2], aA[3], aA[4], aA[5]);
  return b;
}

/* --- cases --------------------------------------------------------------- */

/* Number of devices whose name begins with "dummy". */
static int CountDummies(void) {
  /* Needs /sys mounted. The -1 for an unreadable directory matches no expected count, so it fails
     the case and cannot look like "no devices". */
  DIR* d = opendir("/sys/class/net");
  if (!d) return -1;
  int n = 0;
  for (struct dirent* e; (e = readdir(d));) {
    if (strncmp(e->d_name, "dummy", 5) == 0) n++;
  }
  closedir(d);
  return n;
}

/* Random unicast, locally administered address; no ARP, no multicast,
 * queue length 0: what set-up gives every device. */
static void CheckDevice(const char* aCase, const char* aName) {
  unsigned char a[6];
  int family = -1;
  int rc = GetAddress(aName, a, &family);
  int flags = GetFlags(aName);
  int qlen = GetQueueLength(aName);
  static const unsigned char zero[6];
  /* The ioctl results come first because the address is not filled in when its ioctl failed; the
     later tests may then rely on all three values. */
  if (rc < 0 || flags < 0 || qlen < 0) {
    Case(aCase, false, "%s: ioctls failed: %d %d %d", aName, rc, flags, qlen);
  } else if (!(flags & IFF_NOARP) || (flags & IFF_MULTICAST)) {
    Case(aCase, false, "%s: flags 0x%x", aName, flags);
  } else if (qlen != 0) {
    /* Bit 0 of the first byte marks a group address and bit 1 a locally administered one. A first
       byte of 0x02 passes, 0x03 fails as a group address, and 0x00 fails because it is not local. */
    Case(aCase, false, "%s: queue length %d", aName, qlen);
  } else if (family != ARPHRD_ETHER || (a[0] & 1) || !(a[0] & 2) || !memcmp(a, zero, 6)) {
    Case(aCase, false, "%s: address %s family %d", aName, Mac(a), family);
  } else {
    Case(aCase, true, NULL);
  }
}

static void KindUnknown(const char* aCase) {
  int rc = NewLink("twprobe", NULL, 0);
  /* A link that was created against expectation is deleted, so that the name is free for the next
     probe and no device is left behind. */
  if (rc == 0) DelLink("twprobe");
  Case(aCase, rc == -EOPNOTSUPP, "new dummy link gave %d, not %d", rc, -EOPNOTSUPP);
}

static void AddressCases(void) {
  const char* dev = "dummy0";
  unsigned char before[6], after[6];
  /* The starting address is read once and serves all the refused cases, so these must run before
     the accepted ones. If one bad address did get through, the cases after it would fail as well. */
  GetAddress(dev, before, NULL);
  static const struct {
    const char* name;
    unsigned char addr[6];
  } bad[] = {
      {"set-multicast-address", {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}},
      {"set-group-bit-address", {0x03, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"set-broadcast-address", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"set-zero-address", {0, 0, 0, 0, 0, 0}},
  };
  for (size_t i = 0; i < sizeof bad / sizeof bad[0]; i++) {
    int rc = SetAddress(dev, bad[i].addr);
    GetAddress(dev, after, NULL);
    /* A refusal needs both halves: the right error and an unchanged address. An error returned
       after the address had been stored would still fail. */
    Case(bad[i].name, rc == -EADDRNOTAVAIL && !memcmp(before, after, 6),
         "gave %d, address %s -> %s", rc, Mac(before), Mac(after));
  }
  static const struct {
    const char* name;
    unsigned char addr[6];
  } good[] = {
      {"set-unicast-address", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"set-global-unicast-address", {0x00, 0x16, 0x3e, 0x01, 0x02, 0x03}},
  };
  /* The second address has first byte 0x00, without the local bit, which shows that only group and
     all-zero addresses are to be refused. */
  for (size_t i = 0; i < sizeof good / sizeof good[0]; i++) {
    int rc = SetAddress(dev, good[i].addr);
    GetAddress(dev, after, NULL);
    Case(good[i].name, rc == 0 && !memcmp(after, good[i].addr, 6), "gave %d, read back %s", rc,
         Mac(after));
  }
}

static void NewLinkCases(void) {
  static const struct {
    const char* name;
    size_t size;
    /* Seven bytes, one more than an Ethernet address, so that the 7-byte case sends real data for
       its whole length. */
    unsigned char addr[7];
    int expect;
  } cases[] = {
      {"newlink-address-0-bytes", 0, {0}, -EINVAL},
      {"newlink-address-5-bytes", 5, {0x02, 1, 2, 3, 4}, -EINVAL},
      {"newlink-address-7-bytes", 7, {0x02, 1, 2, 3, 4, 5, 6}, -EINVAL},
      {"newlink-multicast-address", 6, {0x01, 0x00, 0x5e, 0, 0, 1}, -EADDRNOTAVAIL},
      {"newlink-zero-address", 6, {0, 0, 0, 0, 0, 0}, -EADDRNOTAVAIL},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    int rc = NewLink("twbad", cases[i].addr, cases[i].size);
    /* The device is looked up whatever the result was, since a request could fail and still leave
       one behind. Removing it keeps NLM_F_EXCL from spoiling the next case. */
    bool made = if_nametoindex("twbad") != 0;
    if (made) DelLink("twbad");
    Case(cases[i].name, rc == cases[i].expect && !made, "gave %d, device made: %d", rc, made);
  }
  static const unsigned char good[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  /* This device is left in place on purpose for unload-default, which checks that unloading also
     removes devices made over netlink. */
  int rc = NewLink("twgood", good, 6);
  unsigned char back[6] = {0};
  int got = GetAddress("twgood", back, NULL);
  Case("newlink-good-address", rc == 0 && got == 0 && !memcmp(back, good, 6),
       "gave %d, read %d %s", rc, got, Mac(back));
}

static long long Stat(const char* aDev, const char* aName) {
  char path[128];
  snprintf(path, sizeof path, "/sys/class/net/%s/statistics/%s", aDev, aName);
  return ReadNumber(path);
}

static void TransmitCase(void) {
  const char* dev = "dummy0";
  int rc = SetUp(dev);
  int ifindex = (int)if_nametoindex(dev);
  /* Protocol 0 means the socket receives nothing; it is used only to send. */
  int s = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  if (rc < 0 || ifindex == 0 || s < 0) {
    Case("transmit-counts", false, "up %d index %d socket %d errno %d", rc, ifindex, s, errno);
    return;
  }
  /* The transmit counters are compared as differences, so frames sent earlier do not matter. */
  long long p0 = Stat(dev, "tx_packets"), b0 = Stat(dev, "tx_bytes");
  /* The batches add up to 7 + 3 + 5 = 15 packets and 700 + 4542 + 300 = 5542 bytes. 1514 is a full
     Ethernet frame, 14 bytes of header and 1500 of payload, and also the size of the frame buffer,
     so a longer batch needs a larger buffer. */
  struct {
    int count;
    int length;
  } batches[] = {{7, 100}, {3, 1514}, {5, 60}};
  long long packets = 0, bytes = 0;
  int sendErrors = 0;
  for (size_t i = 0; i < sizeof batches / sizeof batches[0]; i++) {
    unsigned char frame[1514];
    memset(frame, 0x5a, sizeof frame);
    /* Destination address first, then source: both are unicast and locally administered. */
    memcpy(frame, "\x02\x00\x00\x00\x00\x01\x02\x00\x00\x00\x00\x02", 12);
    frame[12] = 0x88;  /* a local experimental EtherType */
    frame[13] = 0xb5;
    struct sockaddr_ll to = {.sll_family = AF_PACKET, .sll_ifindex = ifindex, .sll_halen = 6};
    memcpy(to.sll_addr, frame, 6);
    for (int k = 0; k < batches[i].count; k++) {
      ssize_t n = sendto(s, frame, (size_t)batches[i].length, 0, (struct sockaddr*)&to, sizeof to);
      if (n != batches[i].length) sendErrors++;
    }
    packets += batches[i].count;
    bytes += (long long)batches[i].count * batches[i].length;
  }
  close(s);
  long long p1 = Stat(dev, "tx_packets"), b1 = Stat(dev, "tx_bytes");
  /* The receive counters are compared with zero itself, as the device is new since the last load.
     An unreadable counter gives -1 and fails too. */
  long long rp = Stat(dev, "rx_packets"), rb = Stat(dev, "rx_bytes");
  Case("transmit-counts", sendErrors == 0 && p1 - p0 == packets && b1 - b0 == bytes,
       "send errors %d, tx_packets +%lld (want %lld), tx_bytes +%lld (want %lld)", sendErrors,
       p1 - p0, packets, b1 - b0, bytes);
  Case("nothing-received", rp == 0 && rb == 0, "rx_packets %lld rx_bytes %lld", rp, rb);
}

/* Runs as process 1. It goes through three load and unload rounds, and each unload must succeed
   before the next load, because the kernel refuses a second module of the same name. */
int main(void) {
  mkdir("/proc", 0755);
  mkdir("/sys", 0755);
  mkdir("/dev", 0755);
  mount("proc", "/proc", "proc", 0, NULL);
  mount("sysfs", "/sys", "sysfs", 0, NULL);
  /* If descriptor 1 is not open, init was started without a console. devtmpfs then supplies
     /dev/console, which becomes all three standard streams; otherwise the case lines would go
     nowhere. */
  if (fcntl(1, F_GETFD) < 0) {
    mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
    int fd = open("/dev/console", O_RDWR);
    if (fd >= 0) {
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
    }
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  printf("\nTWSTART\n");
  /* No IPv6 traffic of the kernel's own on the devices. */
  WriteFile("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
  /* New devices take their setting from "default", and the dummy devices do not exist yet at this
     point. */
  WriteFile("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");

  int fd = open("/dummy.ko", O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    Case("module-present", false, "no /dummy.ko: %d", errno);
  } else {
    gModuleSize = (size_t)st.st_size;
    gModule = malloc(gModuleSize);
    ssize_t n = read(fd, gModule, gModuleSize);
    close(fd);
    Case("module-present", n == (ssize_t)gModuleSize, "short read");

    /* What is tested is ours: the kind is unknown until we load. */
    KindUnknown("kind-unknown-before-load");

    int rc = Load("numdummies=0");
    Case("load-numdummies-0", rc == 0, "init_module gave %d", rc);
    Case("numdummies-0-makes-no-device", CountDummies() == 0, "%d devices", CountDummies());
    /* With no device made at load, a link created over netlink proves that the kind was registered
       all the same. It stays until the unload, which has to remove it. */
    rc = NewLink("twzero", NULL, 0);
    bool made = if_nametoindex("twzero") != 0;
    Case("numdummies-0-registers-kind", rc == 0 && made, "new link gave %d", rc);
    CheckDevice("netlink-device-set-up", "twzero");
    /* The module directory must exist as well, so that a missing parameter file is not merely a
       sign of an unmounted sysfs. */
    Case("parameter-not-in-sysfs",
         Exists("/sys/module/dummy") && !Exists("/sys/module/dummy/parameters/numdummies"),
         "module dir %d, parameter %d", Exists("/sys/module/dummy"),
         Exists("/sys/module/dummy/parameters/numdummies"));
    rc = Unload();
    Case("unload-numdummies-0", rc == 0 && if_nametoindex("twzero") == 0,
         "delete_module gave %d", rc);
    KindUnknown("kind-unknown-after-unload-0");

    rc = Load("");
    Case("load-default", rc == 0, "init_module gave %d", rc);
    Case("default-makes-dummy0",
         if_nametoindex("dummy0") != 0 && if_nametoindex("dummy1") == 0 && CountDummies() == 1,
         "%d devices", CountDummies());
    /* Has to come before AddressCases, which leaves dummy0 with a global address that this check
       would reject. */
    CheckDevice("dummy0-set-up", "dummy0");
    AddressCases();
    NewLinkCases();
    TransmitCase();
    rc = Unload();
    Case("unload-default",
         rc == 0 && if_nametoindex("dummy0") == 0 && if_nametoindex("twgood") == 0 &&
             CountDummies() == 0,
         "delete_module gave %d, %d devices left", rc, CountDummies());
    KindUnknown("kind-unknown-after-unload");

    rc = Load("numdummies=3");
    Case("load-numdummies-3", rc == 0, "init_module gave %d", rc);
    Case("numdummies-3-makes-three",
         if_nametoindex("dummy0") && if_nametoindex("dummy1") && if_nametoindex("dummy2") &&
             !if_nametoindex("dummy3") && CountDummies() == 3,
         "%d devices", CountDummies());
    CheckDevice("dummy1-set-up", "dummy1");
    CheckDevice("dummy2-set-up", "dummy2");
    unsigned char a0[6], a1[6], a2[6];
    GetAddress("dummy0", a0, NULL);
    GetAddress("dummy1", a1, NULL);
    GetAddress("dummy2", a2, NULL);
    /* All three pairs are compared, since two equal addresses would mean they were not drawn
       separately for each device. */
    Case("addresses-differ", memcmp(a0, a1, 6) && memcmp(a1, a2, 6) && memcmp(a0, a2, 6),
         "%s %s %s", Mac(a0), Mac(a1), Mac(a2));
    rc = Unload();
    Case("unload-numdummies-3", rc == 0 && CountDummies() == 0, "delete_module gave %d", rc);
    KindUnknown("kind-unknown-after-unload-3");
  }
  printf("TWDONE\n");
  fflush(stdout);
  sync();
  reboot(RB_POWER_OFF);
  /* The kernel panics if process 1 exits, so it waits here should the power-off fail. */
  for (;;) pause();
}
