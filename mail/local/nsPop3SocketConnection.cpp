/*
 * Open builds the transport and both streams, then arms the first wait. Each wait brings one
 * OnInputStreamReady, which drains the input, passes every piece to the listener and waits again
 * once the stream would block. Output does not go through these callbacks: Send writes straight to
 * the blocking output stream. Close ends a run from any state by clearing the listener and the
 * streams, and the read loop tests both before every read.
 */
#include "nsPop3SocketConnection.h"

#include "nsISSLSocketControl.h"
#include "nsIStringStream.h"
#include "nsComponentManagerUtils.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

NS_IMPL_ISUPPORTS(nsPop3SocketConnection, nsIInputStreamCallback)

nsPop3SocketConnection::~nsPop3SocketConnection() { Close(); }

nsresult nsPop3SocketConnection::Open(const nsACString& aHost, int32_t aPort, const char* aSocketType,
                                      uint32_t aTimeoutSeconds, Listener* aListener) {
  nsresult rv;
  nsCOMPtr<nsISocketTransportService> sts = do_GetService(NS_SOCKETTRANSPORTSERVICE_CONTRACTID, &rv);
  if (!sts) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  const char* types[] = {aSocketType};
  rv = sts->CreateTransport(types, aSocketType ? 1 : 0, aHost, aPort, nullptr, getter_AddRefs(mTransport));
  if (NS_FAILED(rv)) return rv;
  mTransport->SetTimeout(nsISocketTransport::TIMEOUT_CONNECT, aTimeoutSeconds);
  mTransport->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, aTimeoutSeconds);
  nsCOMPtr<nsIInputStream> in;
  rv = mTransport->OpenInputStream(0, 0, 0, getter_AddRefs(in));
  if (NS_SUCCEEDED(rv))
    rv = mTransport->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(mOut));
  mIn = do_QueryInterface(in);
  if (NS_SUCCEEDED(rv) && !mIn) rv = NS_ERROR_UNEXPECTED;
  if (NS_SUCCEEDED(rv)) {
    // Set only after both streams exist. If Wait then fails, Close clears it again, so the caller
    // learns of the failure from the return value and not from a callback.
    mListener = aListener;
    rv = Wait();
  }
  if (NS_FAILED(rv)) Close(rv);
  return rv;
}

nsresult nsPop3SocketConnection::Wait() {
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  // One AsyncWait gives one callback, so it must be called again after each drained read. Passing
  // the main thread keeps the listener's calls there.
  return mIn->AsyncWait(this, 0, 0, main);
}

NS_IMETHODIMP nsPop3SocketConnection::OnInputStreamReady(nsIAsyncInputStream* aStream) {
  // A listener may drop the last outside reference during its callback; this one keeps the members
  // valid until the method returns.
  nsRefPtr<nsPop3SocketConnection> kungFuDeathGrip(this);
  char buf[32768];
  // Checked on every pass because OnConnectionData may call Close, or Close and then Open, which
  // leaves another stream in mIn.
  while (mListener && mIn == aStream) {
    uint32_t n = 0;
    nsresult rv = aStream->Read(buf, sizeof buf, &n);
    if (rv == NS_BASE_STREAM_WOULD_BLOCK) return Wait();
    if (NS_FAILED(rv) || n == 0) {
      // Close clears mListener, so the pointer is copied first. The members are already reset when
      // the listener is told, so it can call Open from there.
      Listener* listener = mListener;
      Close(rv);
      listener->OnConnectionClosed(NS_FAILED(rv) ? rv : NS_BASE_STREAM_CLOSED);
      return NS_OK;
    }
    nsCOMPtr<nsIInputStream> piece;
    if (NS_FAILED(NS_NewCStringInputStream(getter_AddRefs(piece), nsCString(buf, n)))) {
      Listener* listener = mListener;
      Close(NS_ERROR_OUT_OF_MEMORY);
      listener->OnConnectionClosed(NS_ERROR_OUT_OF_MEMORY);
      return NS_OK;
    }
    mListener->OnConnectionData(piece, n);
  }
  return NS_OK;
}

nsresult nsPop3SocketConnection::Send(const nsACString& aData) {
  if (!mOut) return NS_ERROR_NOT_CONNECTED;
  const char* p = aData.BeginReading();
  uint32_t left = aData.Length();
  while (left > 0) {
    uint32_t n = 0;
    nsresult rv = mOut->Write(p, left, &n);
    if (NS_FAILED(rv)) return rv;
    // A successful write of 0 bytes would otherwise repeat this loop for ever.
    if (n == 0) return NS_ERROR_FAILURE;
    p += n;
    left -= n;
  }
  return NS_OK;
}

nsresult nsPop3SocketConnection::StartTLS() {
  if (!mTransport) return NS_ERROR_NOT_CONNECTED;
  nsCOMPtr<nsISupports> info;
  mTransport->GetSecurityInfo(getter_AddRefs(info));
  nsCOMPtr<nsISSLSocketControl> ctl = do_QueryInterface(info);
  return ctl ? ctl->StartTLS() : NS_ERROR_FAILURE;
}

bool nsPop3SocketConnection::IsSecure() {
  if (!mTransport) return false;
  nsCOMPtr<nsISupports> info;
  mTransport->GetSecurityInfo(getter_AddRefs(info));
  nsCOMPtr<nsITransportSecurityInfo> sec = do_QueryInterface(info);
  PRBool secure = PR_FALSE;
  if (sec) sec->GetIsSecure(&secure);
  return secure;
}

void nsPop3SocketConnection::Close(nsresult aReason) {
  mListener = nullptr;
  if (mIn) mIn->CloseWithStatus(NS_BASE_STREAM_CLOSED);
  if (mOut) mOut->Close();
  if (mTransport) mTransport->Close(NS_FAILED(aReason) ? aReason : NS_BASE_STREAM_CLOSED);
  mIn = nullptr;
  mOut = nullptr;
  mTransport = nullptr;
}
