// IDLE between URLs: the server's news of the selected folder comes at
// once. The socket's data-ready call-back wakes the connection thread;
// everything that came is parsed before the folder hears of it once. The
// IDLE is renewed every 25 minutes so that a quiet NAT keeps its
// mapping, and a DONE that goes unanswered ends the connection.
#include "nsClock.h"
#include "nsIAsyncInputStream.h"
#include "nsIImapMailFolderSink.h"
#include "nsImapLog.h"
#include "nsImapUrlRunner.h"
#include "nsMsgProtocol.h"

namespace {
class nsImapIdleWake final : public nsIInputStreamCallback {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit nsImapIdleWake(nsImapProtocol* aProtocol) : mProtocol(aProtocol) {}
  NS_IMETHOD OnInputStreamReady(nsIAsyncInputStream*) override {
    mProtocol->Session().idleWake = true;
    mProtocol->WakeForIdleData();
    return NS_OK;
  }

 private:
  ~nsImapIdleWake() = default;
  nsRefPtr<nsImapProtocol> mProtocol;
};
NS_IMPL_THREADSAFE_ISUPPORTS(nsImapIdleWake, nsIInputStreamCallback)

void ArmWake(nsImapProtocol& aProtocol, nsImapConnection& aConn) {
  nsCOMPtr<nsIAsyncInputStream> async = do_QueryInterface(aConn.SocketInput());
  if (!async) return;
  nsImapSessionState& session = aProtocol.Session();
  if (!session.idleCallback) session.idleCallback = new nsImapIdleWake(&aProtocol);
  async->AsyncWait(session.idleCallback, 0, 0, nullptr);
}

void CancelWake(nsImapProtocol& aProtocol, nsImapConnection& aConn) {
  nsCOMPtr<nsIAsyncInputStream> async = do_QueryInterface(aConn.SocketInput());
  if (async) async->AsyncWait(nullptr, 0, 0, nullptr);
  // The call-back holds the protocol: it goes with the IDLE.
  aProtocol.Session().idleCallback = nullptr;
}

bool SendIdle(nsImapProtocol& aProtocol, nsImapConnection& aConn) {
  if (aProtocol.DeathSignalReceived() || !aConn.Connected()) return false;
  if (NS_FAILED(aConn.SendCommand("IDLE"))) return false;
  aConn.ReadResponse();
  if (!aConn.Connected() || !aConn.Parser().WaitingForMoreClientInput()) return false;
  aProtocol.Session().idleSinceMs = TW_IntervalNowMs();
  aProtocol.Session().idleWake = false;
  return true;
}

// DONE and the IDLE's completion, within the read time-out (5 seconds
// when shutting down); no answer in time drops the connection.
bool SendDone(nsImapProtocol& aProtocol, nsImapConnection& aConn) {
  if (!aConn.Connected()) return false;
  uint32_t timeout = aProtocol.DeathSignalReceived() ? 5 : uint32_t(nsMsgProtocol::ReadTimeoutPref());
  aConn.SetReadTimeout(timeout);
  if (NS_FAILED(aConn.SendRaw("DONE\r\n"))) return false;
  aConn.ReadDoneResponse();
  if (!aConn.Connected()) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("%p:IDLE: DONE went unanswered; dropping the connection", &aProtocol));
    return false;
  }
  return true;
}
}  // namespace

bool nsImapDefaultRoutines::StartIdle(nsImapProtocol& aProtocol, nsImapConnection& aConn) {
  if (!SendIdle(aProtocol, aConn)) return false;
  ArmWake(aProtocol, aConn);
  return true;
}

void nsImapDefaultRoutines::HandleIdleResponses(nsImapProtocol& aProtocol, nsImapConnection& aConn) {
  nsImapSessionState& session = aProtocol.Session();
  bool any = false;
  // A read waits for a whole line: only go on when one can come. On a
  // plain socket the bytes waiting say so; over TLS they may still be
  // undecrypted, so the call-back's word counts.
  bool tls = aConn.TlsActive();
  while (aConn.Connected() && !aProtocol.DeathSignalReceived() &&
         ((tls && session.idleWake.exchange(false)) || aConn.InputPending())) {
    aConn.ReadResponse();
    any = true;
    // The server may end the IDLE itself.
    if (!aConn.Parser().WaitingForMoreClientInput()) break;
  }
  session.idleWake = false;
  if (!aConn.Connected()) {
    CancelWake(aProtocol, aConn);
    aProtocol.TellThreadToDie(PR_FALSE);
    return;
  }
  // Held through the call: a URL the main thread loads meanwhile drops the
  // protocol's own reference.
  nsCOMPtr<nsIImapMailFolderSink> sink = any ? aProtocol.FolderSink() : nullptr;
  if (sink) sink->OnNewIdleMessages();
  bool idling = aConn.Parser().WaitingForMoreClientInput();
  if (idling && TW_IntervalNowMs() - session.idleSinceMs < nsImapUrlRunner::kIdleRenewMs) {
    ArmWake(aProtocol, aConn);
    return;
  }
  // Renewal (or the server ended it): DONE when needed, then IDLE again.
  CancelWake(aProtocol, aConn);
  if ((idling && !SendDone(aProtocol, aConn)) || !SendIdle(aProtocol, aConn)) {
    if (!aConn.Connected()) aProtocol.TellThreadToDie(PR_FALSE);
    return;
  }
  ArmWake(aProtocol, aConn);
}

void nsImapDefaultRoutines::EndIdle(nsImapProtocol& aProtocol, nsImapConnection& aConn) {
  CancelWake(aProtocol, aConn);
  if (!aConn.Parser().WaitingForMoreClientInput()) return;
  if (!SendDone(aProtocol, aConn)) aProtocol.TellThreadToDie(PR_FALSE);
}
