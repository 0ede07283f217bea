/*
 * Plays a script of sends, expected input and connection events to one client on a loopback port,
 * in the clear or over TLS. The constructor listens before it starts the thread, so the port is
 * known and clients can queue before Run accepts. Run then hands the steps in order to RunStep
 * until one returns false. Input collects in mPending, which the reading steps consume, and in a
 * full transcript; the transcript and the mismatches are shared with the test's thread under
 * mLock.
 */
#include "nsScriptedServer.h"

#include "nsHex.h"

#include "nscore.h"
#include <cert.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <prnetdb.h>
#include <secitem.h>
#include <ssl.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include "nsBase64.h"
#include "nsNSSComponent.h"

static PRIntervalTime StepTimeout() { return PR_MillisecondsToInterval(ScriptedServer::kStepTimeoutMs); }

// NSS's server session cache shares its locks with the client's cache:
// set it up once, before any server of the process runs, and take it down
// only as NSS itself shuts down.
static std::mutex sCacheLock;
static bool sCacheReady = false;  // Protected by sCacheLock.

static SECStatus ShutdownServerCache(void*, void*) {
  std::lock_guard<std::mutex> g(sCacheLock);
  // Clearing the flag lets EnsureServerCache configure the cache anew if NSS is started again.
  if (sCacheReady) SSL_ShutdownServerSessionIDCache();
  sCacheReady = false;
  return SECSuccess;
}

static bool EnsureServerCache() {
  if (NS_FAILED(nsNSSComponent::EnsureInitialized())) return false;
  std::lock_guard<std::mutex> g(sCacheLock);
  if (!sCacheReady) {
    // The zeros and the null directory select NSS's default sizes, timeouts and place.
    if (SSL_ConfigServerSessionIDCache(0, 0, 0, nullptr) != SECSuccess) return false;
    NSS_RegisterShutdown(ShutdownServerCache, nullptr);
    sCacheReady = true;
  }
  return true;
}

ScriptedServer::ScriptedServer(std::vector<std::string> aScript, const Tls* aTls) : mScript(std::move(aScript)) {
  if (aTls) {
    mTls = *aTls;
    // A failure here is not reported yet; a TLS step notes it when the script reaches one.
    mHasTls = EnsureServerCache();
  }
  mListener = PR_OpenTCPSocket(PR_AF_INET);
  PRNetAddr addr;
  // Port 0 lets the system choose a free port, which PR_GetSockName reads back below.
  PR_InitializeNetAddr(PR_IpAddrLoopback, 0, &addr);
  PRSocketOptionData reuse;
  reuse.option = PR_SockOpt_Reuseaddr;
  reuse.value.reuse_addr = PR_TRUE;
  if (!mListener || PR_SetSocketOption(mListener, &reuse) != PR_SUCCESS || PR_Bind(mListener, &addr) != PR_SUCCESS ||
      PR_Listen(mListener, 4) != PR_SUCCESS || PR_GetSockName(mListener, &addr) != PR_SUCCESS) {
    Note("cannot listen on 127.0.0.1");
    // No thread will run, so this must be set here for Wait to return at once.
    mFinished = true;
    return;
  }
  mPort = PR_ntohs(addr.inet.port);
  mThread = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
  // The order matters: the flag ends the thread's loops, the join waits for it, and only then can
  // the listener it accepts on be closed.
  mStop = true;
  if (mThread.joinable()) mThread.join();
  if (mListener) PR_Close(mListener);
}


// True means that the script has ended, not that the client kept to it; Mismatches tells that.
bool ScriptedServer::Wait(uint32_t aMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
  while (!mFinished) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string ScriptedServer::Received() const {
  std::lock_guard<std::mutex> g(mLock);
  return mReceived;
}

std::vector<std::string> ScriptedServer::Mismatches() const {
  std::lock_guard<std::mutex> g(mLock);
  return mMismatches;
}

void ScriptedServer::Note(const std::string& aWhat) {
  std::lock_guard<std::mutex> g(mLock);
  mMismatches.push_back(aWhat);
}

void ScriptedServer::Run() {
  PRFileDesc* conn = nullptr;
  PRNetAddr peer;
  auto start = std::chrono::steady_clock::now();
  while (!conn && !mStop) {
    // Short accepts let the loop notice mStop within about 50 ms, while the wait for a client may
    // last twice the step timeout.
    conn = PR_Accept(mListener, &peer, PR_MillisecondsToInterval(50));
    if (!conn && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kStepTimeoutMs * 2)) {
      Note("no client connected");
      break;
    }
  }
  if (conn) {
    for (const std::string& step : mScript) {
      if (mStop || !RunStep(conn, step)) break;
    }
    // The steps X and RST close the connection themselves and set conn to null through the
    // reference, so it is not closed twice.
    if (conn) PR_Close(conn);
  }
  mFinished = true;
}

bool ScriptedServer::SendAll(PRFileDesc* aConn, const std::string& aData) {
  size_t off = 0;
  while (off < aData.size()) {
    // One call offers at most 65536 bytes and may take fewer; the offset advances by what was
    // taken. Of 150000 bytes, the first call is offered 65536.
    int32_t n = PR_Send(aConn, aData.data() + off, int32_t(std::min<size_t>(aData.size() - off, 1 << 16)), 0,
                        StepTimeout());
    if (n <= 0) {
      Note("send failed: " + std::string(PR_ErrorToName(PR_GetError()) ? PR_ErrorToName(PR_GetError()) : "?"));
      return false;
    }
    off += size_t(n);
  }
  return true;
}

// Reads more into mPending; false at the end of the stream or on error.
static bool Fill(PRFileDesc* aConn, std::string& aPending, std::mutex& aLock, std::string& aReceived,
                 const std::atomic<bool>& aStop) {
  char buf[16384];
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The receive below waits only 50 ms at a time, so that a stop request is seen soon. The full
    // step timeout is counted from the start of this call, so each arrival of data gives the next
    // call a fresh one.
    if (aStop) return false;
    int32_t n = PR_Recv(aConn, buf, sizeof buf, 0, PR_MillisecondsToInterval(50));
    if (n > 0) {
      aPending.append(buf, size_t(n));
      std::lock_guard<std::mutex> g(aLock);
      // This copy is never consumed and is read by the test's thread, hence the lock; aPending
      // belongs to the server thread and needs none.
      aReceived.append(buf, size_t(n));
      return true;
    }
    if (n == 0) return false;
    // A timeout only means that nothing has come yet; any other error ends the reading.
    if (PR_GetError() != PR_IO_TIMEOUT_ERROR && PR_GetError() != PR_WOULD_BLOCK_ERROR) return false;
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ScriptedServer::kStepTimeoutMs))
      return false;
  }
}

bool ScriptedServer::ReadLine(PRFileDesc* aConn, std::string& aLine) {
  for (;;) {
    // One receive may hold several lines or part of one. From "a\r\nb" the line is "a", and "b"
    // stays pending until its line feed arrives.
    size_t lf = mPending.find('\n');
    if (lf != std::string::npos) {
      aLine = mPending.substr(0, lf);
      mPending.erase(0, lf + 1);
      if (!aLine.empty() && aLine.back() == '\r') aLine.pop_back();
      return true;
    }
    if (!Fill(aConn, mPending, mLock, mReceived, mStop)) return false;
  }
}

// Drops exactly aCount bytes and leaves any surplus for the next step. A count of 0 succeeds
// without reading.
bool ScriptedServer::ReadBytes(PRFileDesc* aConn, size_t aCount) {
  while (mPending.size() < aCount)
    if (!Fill(aConn, mPending, mLock, mReceived, mStop)) return false;
  mPending.erase(0, aCount);
  return true;
}

// One element: tag, definite length (short or long form), contents.
bool ScriptedServer::ReadBerElement(PRFileDesc* aConn) {
  while (mPending.size() < 2)
    if (!Fill(aConn, mPending, mLock, mReceived, mStop)) return false;
  size_t header = 2, length = uint8_t(mPending[1]);
  // A set high bit means that the low seven bits count the length bytes that follow. For 30 82 01
  // 0A, n is 2, the length is 0x010A = 266 and the header 4, so 270 bytes are taken. For 30 03 it
  // is 2 + 3 = 5.
  if (length & 0x80) {
    size_t n = length & 0x7f;
    // A count of 0 is the indefinite form, which has no length to read by; more than four length
    // bytes are refused.
    if (n == 0 || n > 4) return false;
    while (mPending.size() < 2 + n)
      if (!Fill(aConn, mPending, mLock, mReceived, mStop)) return false;
    length = 0;
    for (size_t i = 0; i < n; i++) length = length << 8 | uint8_t(mPending[2 + i]);
    header += n;
  }
  return ReadBytes(aConn, header + length);
}

// False ends the script, which is also the normal result of X and RST. aConn is a reference so
// that those two can clear the caller's pointer.
bool ScriptedServer::RunStep(PRFileDesc*& aConn, const std::string& aStep) {
  if (aStep.rfind("S: ", 0) == 0) return SendAll(aConn, aStep.substr(3) + "\r\n");
  // Unlike S, this adds no line end, so a script can send part of a line.
  if (aStep.rfind("P: ", 0) == 0) return SendAll(aConn, aStep.substr(3));
  if (aStep.rfind("C: ", 0) == 0) {
    std::string want = aStep.substr(3), got;
    if (!ReadLine(aConn, got)) {
      Note("expected '" + want + "', the client sent nothing more");
      return false;
    }
    // A wrong line is noted but the script goes on, so one run can gather several mismatches; only
    // a missing line stops it.
    if (got != want) Note("expected '" + want + "', got '" + got + "'");
    return true;
  }
  if (aStep == "X") {
    PR_Close(aConn);
    aConn = nullptr;
    return false;
  }
  if (aStep == "RST") {
    PRSocketOptionData linger;
    linger.option = PR_SockOpt_Linger;
    linger.value.linger.polarity = PR_TRUE;
    // Lingering for zero seconds makes the close abort the connection with a reset instead of the
    // orderly end that X gives.
    linger.value.linger.linger = 0;
    PR_SetSocketOption(aConn, &linger);
    PR_Close(aConn);
    aConn = nullptr;
    return false;
  }
  if (aStep == "TLS") return StartTls(aConn);
  if (aStep.rfind("WAIT ", 0) == 0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoul(aStep.substr(5)));
    while (!mStop && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !mStop;
  }
  if (aStep.rfind("HEX: ", 0) == 0) {
    std::string bytes;
    // The index starts past "HEX: ". In "HEX: 30 0a" the pair at 5 gives 0x30, the blank at 7 is
    // skipped and the pair at 8 gives 0x0a; the extra increment below steps over a pair's second
    // digit.
    for (size_t i = 5; i + 1 < aStep.size(); i++) {
      uint8_t v;
      if (aStep[i] == ' ') continue;
      if (!tw::DecodeHexPair(aStep[i], aStep[i + 1], &v)) return false;
      bytes.push_back(char(v));
      i++;
    }
    return SendAll(aConn, bytes);
  }
  if (aStep == "BER") {
    if (!ReadBerElement(aConn)) {
      Note("expected one BER element, the client sent less");
      return false;
    }
    return true;
  }
  if (aStep.rfind("READ ", 0) == 0) {
    size_t n = std::stoul(aStep.substr(5));
    if (!ReadBytes(aConn, n)) {
      Note("expected " + std::to_string(n) + " bytes, the client sent fewer");
      return false;
    }
    return true;
  }
  if (aStep.rfind("SEND ", 0) == 0) {
    size_t n = std::stoul(aStep.substr(5));
    std::string data(n, 'a');
    // The repeating alphabet makes lost or shifted bytes visible: 28 bytes are a to z, then "ab".
    for (size_t i = 0; i < n; ++i) data[i] = char('a' + i % 26);
    return SendAll(aConn, data);
  }
  Note("bad script step '" + aStep + "'");
  return false;
}

// A file that cannot be opened gives an empty string, which PemToDer then refuses for want of a
// BEGIN line.
static std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The base64 body between the PEM armour lines.
static bool PemToDer(const std::string& aPem, SECItem** aDer) {
  size_t b = aPem.find("-----BEGIN");
  if (b == std::string::npos) return false;
  // The body starts after the line feed that ends the BEGIN line, so the label in that line does
  // not matter.
  b = aPem.find('\n', b);
  size_t e = aPem.find("-----END", b);
  if (b == std::string::npos || e == std::string::npos) return false;
  nsCString der;
  if (NS_FAILED(NS_Base64Decode(nsCString(aPem.substr(b + 1, e - b - 1)), der)) || der.empty()) return false;
  *aDer = SECITEM_AllocItem(nullptr, nullptr, (unsigned int)der.size());
  if (!*aDer) return false;
  memcpy((*aDer)->data, der.data(), der.size());
  return true;
}

bool ScriptedServer::StartTls(PRFileDesc* aConn) {
  if (!mHasTls) {
    Note("TLS step without a certificate, or NSS is not running");
    return false;
  }
  // Clear text read before the handshake must not pass for input that came over TLS.
  mPending.clear();
  SECItem* certDer = nullptr;
  SECItem* keyDer = nullptr;
  if (!PemToDer(ReadFile(mTls.certPemFile), &certDer) || !PemToDer(ReadFile(mTls.keyPemFile), &keyDer)) {
    if (certDer) SECITEM_FreeItem(certDer, PR_TRUE);
    Note("cannot read the server certificate or key");
    return false;
  }
  // The certificate takes its own copy of the DER bytes, so certDer can be freed below while cert
  // is still in use.
  CERTCertificate* cert = CERT_NewTempCertificate(CERT_GetDefaultCertDB(), certDer, nullptr, PR_FALSE, PR_TRUE);
  SECKEYPrivateKey* key = nullptr;
  PK11SlotInfo* slot = PK11_GetInternalSlot();  // session objects only: nothing lands in the database
  bool ok = cert && slot &&
            PK11_ImportDERPrivateKeyInfoAndReturnKey(slot, keyDer, nullptr, nullptr, PR_FALSE, PR_TRUE, KU_ALL, &key,
                                                     nullptr) == SECSuccess;
  SECITEM_FreeItem(certDer, PR_TRUE);
  // The key's bytes are overwritten before the memory is released.
  SECITEM_ZfreeItem(keyDer, PR_TRUE);
  if (slot) PK11_FreeSlot(slot);
  // The TLS layer is pushed onto the same descriptor, so later steps and the final close go on
  // using aConn and pass through TLS.
  PRFileDesc* ssl = ok ? SSL_ImportFD(nullptr, aConn) : nullptr;
  // The chain stops at the first failure. The role and certificate must be set before the
  // handshake is reset for the server side; the last call then runs it to completion within the
  // step timeout.
  ok = ssl && SSL_OptionSet(ssl, SSL_SECURITY, PR_TRUE) == SECSuccess &&
       SSL_OptionSet(ssl, SSL_HANDSHAKE_AS_SERVER, PR_TRUE) == SECSuccess &&
       SSL_OptionSet(ssl, SSL_HANDSHAKE_AS_CLIENT, PR_FALSE) == SECSuccess &&
       SSL_ConfigServerCert(ssl, cert, key, nullptr, 0) == SECSuccess && SSL_ResetHandshake(ssl, PR_TRUE) == SECSuccess &&
       SSL_ForceHandshakeWithTimeout(ssl, StepTimeout()) == SECSuccess;
  if (!ok) {
    const char* name = PR_ErrorToName(PR_GetError());
    Note(std::string("TLS handshake failed: ") + (name ? name : "?"));
  }
  // The socket holds its own references to the key and certificate, so these can go even after a
  // successful handshake.
  if (key) SECKEY_DestroyPrivateKey(key);
  if (cert) CERT_DestroyCertificate(cert);
  return ok;
}

