// A loopback server that plays a script, for protocol tests.
//
//   ScriptedServer srv({"S: +OK ready", "C: CAPA", "S: +OK", "X"});
//   ... connect the client to 127.0.0.1:srv.Port() ...
//   EXPECT_TRUE(srv.Wait());
//   EXPECT_EQ(srv.Mismatches(), std::vector<std::string>{});
//
// Steps, run in order for the first client that connects:
//   "S: text"   send text + CRLF (text may itself hold CRLFs: one write)
//   "P: text"   send text as it is (no line end added)
//   "C: text"   read one line and compare it (without its line end) byte
//               for byte; a difference is recorded, the script goes on
//   "X"         hang up (also done after the last step)
//   "RST"       hang up with a reset instead of a clean close
//   "TLS"       run the server side of a TLS handshake (needs a Tls)
//   "WAIT ms"   pause
//   "READ n"    read exactly n bytes
//   "SEND n"    send n bytes of the pattern 'a' + i % 26
//   "HEX: hex"  send the bytes written as hex digits (blanks ignored)
//   "BER"       read one BER element (tag, definite length, contents)
// Listens on 127.0.0.1 port 0 on its own thread. Every wait is bounded
// (kStepTimeoutMs), so a client that stalls makes the script fail, never
// the test hang. TLS uses NSS with the key imported for the server alone
// (not stored in the profile's database).
#pragma once
#include <prio.h>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedServer {
 public:
  struct Tls {
    std::string certPemFile;  // server certificate (PEM)
    std::string keyPemFile;   // its key, PKCS#8 PEM ("BEGIN PRIVATE KEY")
  };
  static constexpr uint32_t kStepTimeoutMs = 5000;

  explicit ScriptedServer(std::vector<std::string> aScript, const Tls* aTls = nullptr);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t Port() const { return mPort; }
  // Waits for the script to finish; false when it has not after aMs.
  bool Wait(uint32_t aMs = kStepTimeoutMs * 2);
  // Every byte the client sent (after TLS: the plain text).
  std::string Received() const;
  // One entry per failed step, in words.
  std::vector<std::string> Mismatches() const;
  bool Finished() const { return mFinished; }

 private:
  void Run();
  bool RunStep(PRFileDesc*& aConn, const std::string& aStep);
  bool ReadLine(PRFileDesc* aConn, std::string& aLine);
  bool ReadBytes(PRFileDesc* aConn, size_t aCount);
  bool ReadBerElement(PRFileDesc* aConn);
  bool SendAll(PRFileDesc* aConn, const std::string& aData);
  bool StartTls(PRFileDesc* aConn);
  void Note(const std::string& aWhat);

  std::vector<std::string> mScript;
  Tls mTls;
  bool mHasTls = false;
  PRFileDesc* mListener = nullptr;
  uint16_t mPort = 0;
  std::string mPending;  // read but not yet consumed; server thread only
  std::atomic<bool> mStop{false};
  std::atomic<bool> mFinished{false};
  mutable std::mutex mLock;  // Protects mReceived and mMismatches.
  std::string mReceived;
  std::vector<std::string> mMismatches;
  std::thread mThread;
};
