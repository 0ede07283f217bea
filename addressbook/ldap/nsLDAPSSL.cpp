// Every connection of a handle goes through a connect callback: it bounds
// what the server may send in one PDU and, for "ldaps", puts the
// platform's TLS layer between the library and the socket. The TLS layer
// is an NSPR stack whose bottom reads and writes through the Sockbuf layer
// below ours, so the library keeps its own socket and polling.
#include "nscore.h"

#include <poll.h>
#include <prerror.h>
#include <prio.h>
#include <ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <new>

#include "nsCOMPtr.h"
#include "nsISSLSocketControl.h"
#include "nsISocketProvider.h"
#include "nsLDAPInternal.h"
#include "nsServiceManagerUtils.h"

namespace {

// The largest PDU a server may send; a bigger one ends the connection.
constexpr ber_len_t kMaxIncoming = 64u << 20;
// The longest single wait for the socket, in milliseconds, so that a silent server cannot hold one
// open without end.
constexpr int kTLSStepMs = 10000;

// One per LDAP handle, shared by all its connections. The library keeps the address of callback,
// so the struct must stay in one place until ConnDel frees it with the handle.
struct HandleClosure {
  ldap_conncb callback;
  char* host = nullptr;  // null: no TLS
  std::mutex lock;       // guards the fields below
  nsresult lastError = NS_OK;
  nsCString lastMessage;
};

// One per TLS connection. Once ber_sockbuf_add_io has succeeded, the Sockbuf layer owns it and
// TLSRemove deletes it; handle is only borrowed.
struct SocketClosure {
  HandleClosure* handle;
  Sockbuf_IO_Desc* sbiod = nullptr;
  PRFileDesc* top = nullptr;  // the TLS layer over our bottom layer
  nsCOMPtr<nsISupports> securityInfo;
  bool closed = false;
};

// ---- the NSPR bottom layer over the Sockbuf below ours

PRDescIdentity sBottomIdentity = PR_INVALID_IO_LAYER;
PRIOMethods sBottomMethods;

SocketClosure* ClosureOf(PRFileDesc* aFD) { return reinterpret_cast<SocketClosure*>(aFD->secret); }

int SocketOf(SocketClosure* aSock) {
  int fd = -1;
  if (ber_sockbuf_ctrl(aSock->sbiod->sbiod_sb, LBER_SB_OPT_GET_FD, &fd) != 1) return -1;
  return fd;
}

// Waits for the socket, at most kTLSStepMs (less when NSPR asks for less).
bool WaitFor(SocketClosure* aSock, short aEvents, PRIntervalTime aTimeout) {
  int fd = SocketOf(aSock);
  if (fd < 0) {
    PR_SetError(PR_NOT_CONNECTED_ERROR, 0);
    return false;
  }
  int ms = kTLSStepMs;
  // A caller's 3000 ms wins over the 10000 ms limit, and 60000 ms is cut to 10000.
  // PR_INTERVAL_NO_TIMEOUT is a marker, not a length, so it is not converted.
  if (aTimeout != PR_INTERVAL_NO_TIMEOUT) ms = std::min<int>(ms, int(PR_IntervalToMilliseconds(aTimeout)));
  struct pollfd p = {fd, aEvents, 0};
  int n;
  do {
    n = poll(&p, 1, ms);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // A wait of 0 ms is a mere readiness test, so finding nothing then means would-block, while a
    // real wait that runs out is a timeout.
    PR_SetError(ms == 0 ? PR_WOULD_BLOCK_ERROR : PR_IO_TIMEOUT_ERROR, 0);
    return false;
  }
  return true;
}

PRInt32 BottomRecv(PRFileDesc* aFD, void* aBuf, PRInt32 aAmount, PRIntn, PRIntervalTime aTimeout) {
  SocketClosure* sock = ClosureOf(aFD);
  if (!WaitFor(sock, POLLIN, aTimeout)) return -1;
  // During the connect callback the library's own layers are not pushed yet.
  ber_slen_t n = sock->sbiod->sbiod_next ? LBER_SBIOD_READ_NEXT(sock->sbiod, aBuf, ber_len_t(aAmount))
                                         : read(SocketOf(sock), aBuf, size_t(aAmount));
  // NSPR callers look at PR_GetError and not errno, so errno is translated; a result of 0, end of
  // stream, passes through unchanged.
  if (n < 0) PR_SetError(errno == EAGAIN || errno == EWOULDBLOCK ? PR_WOULD_BLOCK_ERROR : PR_IO_ERROR, errno);
  return PRInt32(n);
}

PRInt32 BottomSend(PRFileDesc* aFD, const void* aBuf, PRInt32 aAmount, PRIntn, PRIntervalTime aTimeout) {
  SocketClosure* sock = ClosureOf(aFD);
  if (!WaitFor(sock, POLLOUT, aTimeout)) return -1;
  ber_slen_t n = sock->sbiod->sbiod_next
                     ? LBER_SBIOD_WRITE_NEXT(sock->sbiod, const_cast<void*>(aBuf), ber_len_t(aAmount))
                     : write(SocketOf(sock), aBuf, size_t(aAmount));
  if (n < 0) PR_SetError(errno == EAGAIN || errno == EWOULDBLOCK ? PR_WOULD_BLOCK_ERROR : PR_IO_ERROR, errno);
  return PRInt32(n);
}

PRInt32 BottomRead(PRFileDesc* aFD, void* aBuf, PRInt32 aAmount) {
  return BottomRecv(aFD, aBuf, aAmount, 0, PR_INTERVAL_NO_TIMEOUT);
}

PRInt32 BottomWrite(PRFileDesc* aFD, const void* aBuf, PRInt32 aAmount) {
  return BottomSend(aFD, aBuf, aAmount, 0, PR_INTERVAL_NO_TIMEOUT);
}

// The socket itself belongs to the library's layer below.
PRStatus BottomClose(PRFileDesc* aFD) {
  // Closing the socket here would close it twice, so only the descriptor is given back through its
  // dtor.
  aFD->secret = nullptr;
  if (aFD->dtor) aFD->dtor(aFD);
  return PR_SUCCESS;
}

PRStatus BottomGetSocketOption(PRFileDesc*, PRSocketOptionData* aData) {
  if (aData->option == PR_SockOpt_Nonblocking) {
    // Reported as blocking because BottomRecv and BottomSend wait by themselves.
    aData->value.non_blocking = PR_FALSE;
    return PR_SUCCESS;
  }
  PR_SetError(PR_NOT_IMPLEMENTED_ERROR, 0);
  return PR_FAILURE;
}

PRStatus BottomSetSocketOption(PRFileDesc*, const PRSocketOptionData*) { return PR_SUCCESS; }

PRStatus AddressOf(PRFileDesc* aFD, PRNetAddr* aAddr, bool aPeer) {
  int fd = SocketOf(ClosureOf(aFD));
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  int rc = aPeer ? getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                 : getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  // A missing socket gives fd -1, which makes the call fail and lands here too. The length test
  // keeps the copy within aAddr.
  if (rc != 0 || len > sizeof(PRNetAddr)) {
    PR_SetError(PR_NOT_CONNECTED_ERROR, errno);
    return PR_FAILURE;
  }
  std::memset(aAddr, 0, sizeof *aAddr);
  std::memcpy(aAddr, &ss, len);
  return PR_SUCCESS;
}
PRStatus BottomGetPeerName(PRFileDesc* aFD, PRNetAddr* aAddr) { return AddressOf(aFD, aAddr, true); }
PRStatus BottomGetSockName(PRFileDesc* aFD, PRNetAddr* aAddr) { return AddressOf(aFD, aAddr, false); }
PRInt16 BottomPoll(PRFileDesc*, PRInt16 aInFlags, PRInt16* aOutFlags) {
  *aOutFlags = 0;
  // This layer buffers nothing: no flag is ready by itself, and the caller has to poll for the
  // ones it asked for.
  return aInFlags;
}

PRFileDesc* NewBottomLayer(SocketClosure* aSock) {
  static std::once_flag once;
  // Identity and method table are shared by all connections, so they are filled once even when
  // several threads connect together. The defaults are copied first and only the listed entries
  // replaced.
  std::call_once(once, [] {
    sBottomIdentity = PR_GetUniqueIdentity("LDAP Sockbuf");
    sBottomMethods = *PR_GetDefaultIOMethods();
    sBottomMethods.file_type = PR_DESC_SOCKET_TCP;
    sBottomMethods.close = BottomClose;
    sBottomMethods.read = BottomRead;
    sBottomMethods.write = BottomWrite;
    sBottomMethods.recv = BottomRecv;
    sBottomMethods.send = BottomSend;
    sBottomMethods.getsocketoption = BottomGetSocketOption;
    sBottomMethods.setsocketoption = BottomSetSocketOption;
    sBottomMethods.getpeername = BottomGetPeerName;
    sBottomMethods.getsockname = BottomGetSockName;
    sBottomMethods.poll = BottomPoll;
  });
  PRFileDesc* fd = PR_CreateIOLayerStub(sBottomIdentity, &sBottomMethods);
  // Only borrows aSock, so the stack must be closed before the closure is deleted; TLSRemove keeps
  // that order.
  if (fd) fd->secret = reinterpret_cast<PRFilePrivate*>(aSock);
  return fd;
}

void RecordFailure(HandleClosure* aHandle, nsresult aCode, nsISupports* aSecurityInfo) {
  nsCString message;
  nsCOMPtr<nsITransportSecurityInfo> info = do_QueryInterface(aSecurityInfo);
  if (info) {
    nsresult recorded = NS_OK;
    info->GetErrorCode(&recorded);
    // The code the TLS layer recorded is closer to the cause than the result of the call, so it
    // wins when it is a failure.
    if (NS_FAILED(recorded)) aCode = recorded;
    info->GetErrorMessage(message);
  }
  std::lock_guard<std::mutex> lock(aHandle->lock);
  aHandle->lastError = aCode;
  aHandle->lastMessage = message;
}

// ---- our Sockbuf layer

int TLSSetup(Sockbuf_IO_Desc* aSbiod, void* aArg) {
  auto* sock = static_cast<SocketClosure*>(aArg);
  sock->sbiod = aSbiod;
  aSbiod->sbiod_pvt = sock;
  return 0;
}

void CloseTLS(SocketClosure* aSock) {
  // TLSClose and TLSRemove both come here, so the stack is closed by the first and skipped by the
  // second.
  if (aSock->top && !aSock->closed) {
    aSock->closed = true;
    PR_Close(aSock->top);
    aSock->top = nullptr;
  }
}

int TLSRemove(Sockbuf_IO_Desc* aSbiod) {
  auto* sock = static_cast<SocketClosure*>(aSbiod->sbiod_pvt);
  CloseTLS(sock);
  delete sock;
  aSbiod->sbiod_pvt = nullptr;
  return 0;
}

int TLSCtrl(Sockbuf_IO_Desc* aSbiod, int aOpt, void* aArg) {
  auto* sock = static_cast<SocketClosure*>(aSbiod->sbiod_pvt);
  // A reply already decrypted inside a TLS record must not wait for the
  // next packet.
  if (aOpt == LBER_SB_OPT_DATA_READY && sock->top && SSL_DataPending(sock->top) > 0) return 1;
  return aSbiod->sbiod_next ? LBER_SBIOD_CTRL_NEXT(aSbiod, aOpt, aArg) : 0;
}

ber_slen_t TLSRead(Sockbuf_IO_Desc* aSbiod, void* aBuf, ber_len_t aLen) {
  auto* sock = static_cast<SocketClosure*>(aSbiod->sbiod_pvt);
  if (!sock->top) {
    errno = EIO;
    return -1;
  }
  // The length is capped at 1 GiB to fit PRInt32: a 3 GiB request becomes 1 GiB, and returning
  // fewer bytes than asked for is allowed.
  PRInt32 n = PR_Recv(sock->top, aBuf, PRInt32(std::min<ber_len_t>(aLen, 1u << 30)), 0,
                      PR_MillisecondsToInterval(kTLSStepMs));
  if (n < 0) {
    // The library decides by errno whether to try again. Only would-block is reported as
    // retryable; a timeout after 10 seconds becomes EIO.
    errno = PR_GetError() == PR_WOULD_BLOCK_ERROR ? EWOULDBLOCK : EIO;
    return -1;
  }
  return n;
}

ber_slen_t TLSWrite(Sockbuf_IO_Desc* aSbiod, void* aBuf, ber_len_t aLen) {
  auto* sock = static_cast<SocketClosure*>(aSbiod->sbiod_pvt);
  if (!sock->top) {
    errno = EIO;
    return -1;
  }
  PRInt32 n = PR_Send(sock->top, aBuf, PRInt32(std::min<ber_len_t>(aLen, 1u << 30)), 0,
                      PR_MillisecondsToInterval(kTLSStepMs));
  if (n < 0) {
    errno = PR_GetError() == PR_WOULD_BLOCK_ERROR ? EWOULDBLOCK : EIO;
    return -1;
  }
  return n;
}

int TLSClose(Sockbuf_IO_Desc* aSbiod) {
  CloseTLS(static_cast<SocketClosure*>(aSbiod->sbiod_pvt));
  return 0;
}

Sockbuf_IO sTLSIO = {TLSSetup, TLSRemove, TLSCtrl, TLSRead, TLSWrite, TLSClose};

// ---- the connect callback

int ConnAdd(LDAP*, Sockbuf* aSb, LDAPURLDesc*, struct sockaddr*, struct ldap_conncb* aCtx) {
  auto* handle = static_cast<HandleClosure*>(aCtx->lc_arg);
  ber_len_t max = kMaxIncoming;
  // Set before the test for TLS, so that plain connections get the limit as well.
  if (ber_sockbuf_ctrl(aSb, LBER_SB_OPT_SET_MAX_INCOMING, &max) != 1) return -1;
  if (!handle->host) return 0;

  auto* sock = new SocketClosure{handle};
  // From here on, removing the layer deletes sock; if adding it fails, sock is still ours to
  // delete.
  if (ber_sockbuf_add_io(aSb, &sTLSIO, LBER_SBIOD_LEVEL_TRANSPORT, sock) != 0) {
    delete sock;
    return -1;
  }
  nsresult rv = NS_OK;
  PRFileDesc* bottom = NewBottomLayer(sock);
  if (!bottom) rv = NS_ERROR_OUT_OF_MEMORY;
  nsCOMPtr<nsISocketProvider> provider;
  if (NS_SUCCEEDED(rv)) {
    provider = do_GetService(NS_NETWORK_SOCKET_CONTRACTID_PREFIX "starttls", &rv);
  }
  if (NS_SUCCEEDED(rv)) {
    // The certificate is checked against the host the user named.
    rv = provider->AddToSocket(PR_AF_INET, handle->host, 0, nullptr, 0, 0, bottom,
                               getter_AddRefs(sock->securityInfo));
  }
  if (NS_SUCCEEDED(rv)) {
    // When NSPR pushes a layer on top of a stack it swaps the descriptors' contents, so the
    // pointer made for the bottom now names the whole stack. From here CloseTLS closes it; before
    // this point the branch below has to.
    sock->top = bottom;
    nsCOMPtr<nsISSLSocketControl> control = do_QueryInterface(sock->securityInfo);
    rv = control ? control->StartTLS() : NS_ERROR_FAILURE;
  } else if (bottom) {
    PR_Close(bottom);
  }
  if (NS_FAILED(rv)) {
    // Has to come before the layer is removed, because that deletes sock and its reference to the
    // security info.
    RecordFailure(handle, rv, sock->securityInfo);
    LDAP_LOG(PR_LOG_WARNING, ("TLS could not be started with %s: 0x%08x", handle->host, unsigned(rv)));
    // Removing the layer closes the TLS stack; the library closes the socket.
    ber_sockbuf_remove_io(aSb, &sTLSIO, LBER_SBIOD_LEVEL_TRANSPORT);
    return -1;
  }
  return 0;
}

void ConnDel(LDAP*, Sockbuf* aSb, struct ldap_conncb* aCtx) {
  // With a Sockbuf given, only a single connection ends, and the closure is still needed for
  // others on the handle.
  if (aSb) return;
  // The handle is being disposed of.
  auto* handle = static_cast<HandleClosure*>(aCtx->lc_arg);
  free(handle->host);
  delete handle;
}

}  // namespace

// Call it before the handle connects, as the limit and TLS are applied while a connection is made.
// A null aHost installs the limit alone. On success the handle owns the closure and *aState only
// borrows it.
nsresult nsLDAPInstallSSL(LDAP* aHandle, const char* aHost, nsLDAPTLSState** aState) {
  *aState = nullptr;
  auto* closure = new (std::nothrow) HandleClosure();
  if (!closure) return NS_ERROR_OUT_OF_MEMORY;
  if (aHost) {
    closure->host = strdup(aHost);
    if (!closure->host) {
      delete closure;
      return NS_ERROR_OUT_OF_MEMORY;
    }
  }
  closure->callback.lc_add = ConnAdd;
  closure->callback.lc_del = ConnDel;
  closure->callback.lc_arg = closure;
  if (ldap_set_option(aHandle, LDAP_OPT_CONNECT_CB, &closure->callback) != LDAP_OPT_SUCCESS) {
    free(closure->host);
    delete closure;
    return NS_ERROR_FAILURE;
  }
  *aState = reinterpret_cast<nsLDAPTLSState*>(closure);
  return NS_OK;
}

// Gives the latest TLS failure, with code and message read under one lock so that they belong
// together. aState must not be used once the LDAP handle is gone, since ConnDel has freed it; a
// null aState gives NS_OK and leaves aMessage untouched.
nsresult nsLDAPSSLLastError(nsLDAPTLSState* aState, nsACString* aMessage) {
  if (!aState) return NS_OK;
  auto* closure = reinterpret_cast<HandleClosure*>(aState);
  std::lock_guard<std::mutex> lock(closure->lock);
  if (aMessage) *aMessage = closure->lastMessage;
  return closure->lastError;
}
