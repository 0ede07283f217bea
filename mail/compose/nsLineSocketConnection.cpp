/*
 * Opens a socket transport, hands arriving bytes to a sink on the main thread and writes output
 * with blocking calls. Open must come first; StartReading then sets the sink and asks for one
 * callback, and each callback moves bytes into mPending, calls the sink and asks for the next. A
 * message file goes out through the same Write as the commands. Close ends the cycle by dropping
 * sink, streams and transport.
 */
#include "nsLineSocketConnection.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "nsIFile.h"
#include "nsIInterfaceRequestor.h"
#include "nsIOutputStream.h"
#include "nsISSLSocketControl.h"
#include "nsISocketTransport.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

NS_IMPL_ISUPPORTS(nsLineSocketConnection, nsIInputStreamCallback)

NS_IMPL_ISUPPORTS(nsPendingInput, nsIInputStream)

uint32_t nsLineSocketConnection::PendingBytes() const { return mPending ? mPending->Size() : 0; }

nsLineSocketConnection::~nsLineSocketConnection() { Close(NS_OK); }

nsresult nsLineSocketConnection::Open(const nsACString& aHost, int32_t aPort, const char* aSocketType,
                                      nsIInterfaceRequestor* aCallbacks, uint32_t aTimeout) {
  nsresult rv;
  nsCOMPtr<nsISocketTransportService> sts = do_GetService(NS_SOCKETTRANSPORTSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  const char* types[] = {aSocketType};
  rv = sts->CreateTransport(types, aSocketType ? 1 : 0, aHost, aPort, nullptr, getter_AddRefs(mTransport));
  if (NS_FAILED(rv)) return rv;
  if (aCallbacks) mTransport->SetSecurityCallbacks(aCallbacks);
  mTransport->SetTimeout(nsISocketTransport::TIMEOUT_CONNECT, aTimeout + 60);
  mTransport->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, aTimeout);
  nsCOMPtr<nsIInputStream> in;
  // Without OPEN_BLOCKING the stream can be waited for, which the query for nsIAsyncInputStream
  // below relies on.
  rv = mTransport->OpenInputStream(0, 0, 0, getter_AddRefs(in));
  if (NS_FAILED(rv)) return rv;
  mInput = do_QueryInterface(in);
  if (!mInput) return NS_ERROR_NO_INTERFACE;
  // Commands are short and the message goes out in pieces: blocking writes
  // keep the order without a queue of our own.
  rv = mTransport->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(mOutput));
  if (NS_FAILED(rv)) return rv;
  mOpen = true;
  return NS_OK;
}

nsresult nsLineSocketConnection::StartReading(nsLineSocketSink* aSink) {
  mSink = aSink;
  return WaitForInput();
}

nsresult nsLineSocketConnection::WaitForInput() {
  if (!mOpen || !mInput) return NS_ERROR_NOT_INITIALIZED;
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  // AsyncWait calls back once per request, so it is repeated after each delivery. Naming the main
  // thread makes the sink run there.
  return mInput->AsyncWait(this, 0, 0, main);
}

NS_IMETHODIMP nsLineSocketConnection::OnInputStreamReady(nsIAsyncInputStream* aStream) {
  // The sink may drop the last outside reference during its call, and members are still used
  // afterwards.
  nsRefPtr<nsLineSocketConnection> kungFuDeathGrip(this);
  if (!mOpen || !mSink) return NS_OK;
  if (!mPending) mPending = new nsPendingInput();
  // At most 64 KiB at a time, so a flood cannot pile up faster than the
  // sink refuses it.
  char buf[16384];
  nsresult rv = NS_OK;
  uint32_t total = 0;
  while (total < 65536) {
    uint32_t n = 0;
    rv = aStream->Read(buf, sizeof buf, &n);
    if (rv == NS_BASE_STREAM_WOULD_BLOCK) {
      rv = NS_OK;
      break;
    }
    // A successful read of zero bytes is the end of the stream. It becomes an error code so that
    // it leaves the loop and reaches the stop path below.
    if (NS_SUCCEEDED(rv) && n == 0) rv = NS_BASE_STREAM_CLOSED;
    if (NS_FAILED(rv)) break;
    mPending->Append(buf, n);
    total += n;
  }
  // Data read before an error is delivered before the stop is reported. The size passed includes
  // what the sink left over from earlier calls.
  if (total) mSink->OnSocketData(mPending, mPending->Size());
  // The sink may have called Close from OnSocketData, and then it must not hear of a stop.
  if (NS_FAILED(rv) && mOpen && mSink) {
    // Close clears mSink, so the pointer is saved for the last call.
    nsLineSocketSink* sink = mSink;
    Close(rv);
    sink->OnSocketStop(rv == NS_BASE_STREAM_CLOSED ? NS_OK : rv);
    return NS_OK;
  }
  if (mOpen) WaitForInput();
  return NS_OK;
}

nsresult nsLineSocketConnection::Write(const nsACString& aData) {
  if (!mOpen) return NS_BASE_STREAM_CLOSED;
  const char* p = aData.BeginReading();
  size_t left = aData.Length();
  while (left) {
    uint32_t n = 0;
    nsresult rv = mOutput->Write(p, uint32_t(left), &n);
    if (NS_FAILED(rv)) return rv;
    // No progress without an error would keep this loop running forever.
    if (n == 0) return NS_BASE_STREAM_CLOSED;
    p += n;
    left -= n;
  }
  return NS_OK;
}

nsresult nsLineSocketConnection::PostMessageFile(nsIFile* aFile, uint64_t* aBytes) {
  *aBytes = 0;
  nsCOMPtr<nsIInputStream> in;
  nsresult rv = NS_NewLocalFileInputStream(getter_AddRefs(in), aFile);
  if (NS_FAILED(rv)) return rv;
  static const uint32_t kChunk = 64 * 1024;
  char buf[kChunk];
  nsCString out;
  out.SetCapacity(kChunk * 2 + 8);
  // Both flags carry over from one chunk to the next. lineStart begins true because a dot as the
  // first byte of the file needs doubling too.
  bool lineStart = true, pendingCR = false;
  for (;;) {
    uint32_t n = 0;
    rv = in->Read(buf, kChunk, &n);
    if (NS_FAILED(rv)) break;
    if (n == 0) break;
    *aBytes += n;
    out.Truncate();
    for (uint32_t i = 0; i < n; i++) {
      char c = buf[i];
      // A CR waits until the next byte is known, so a CRLF split between two chunks still gives
      // one line end, and "a\rb" becomes "a\r\nb".
      if (pendingCR) {
        pendingCR = false;
        out.Append("\r\n", 2);
        lineStart = true;
        if (c == '\n') continue;
      }
      if (c == '\r') {
        pendingCR = true;
        continue;
      }
      if (c == '\n') {
        out.Append("\r\n", 2);
        lineStart = true;
        continue;
      }
      if (lineStart && c == '.') out.Append('.');
      lineStart = false;
      out.Append(c);
    }
    rv = Write(out);
    if (NS_FAILED(rv)) break;
  }
  in->Close();
  if (NS_FAILED(rv)) return rv;
  out.Truncate();
  // An unfinished last line is ended first, since the final dot must stand alone on its line. An
  // empty file sends just ".\r\n".
  if (pendingCR || !lineStart) out.Append("\r\n", 2);
  out.Append(".\r\n", 3);
  return Write(out);
}

nsresult nsLineSocketConnection::StartTLS() {
  if (!mOpen) return NS_BASE_STREAM_CLOSED;
  nsCOMPtr<nsISupports> info;
  mTransport->GetSecurityInfo(getter_AddRefs(info));
  nsCOMPtr<nsISSLSocketControl> ctl = do_QueryInterface(info);
  if (!ctl) return NS_ERROR_NOT_AVAILABLE;
  return ctl->StartTLS();
}

nsresult nsLineSocketConnection::GetSelfAddr(PRNetAddr* aAddr) {
  if (!mTransport) return NS_ERROR_NOT_INITIALIZED;
  return mTransport->GetSelfAddr(aAddr);
}

void nsLineSocketConnection::Close(nsresult aReason) {
  mOpen = false;
  mSink = nullptr;
  if (mInput) {
    // A null callback cancels the outstanding wait. Close may run again, as it does from the
    // destructor; mPending is kept.
    mInput->AsyncWait(nullptr, 0, 0, nullptr);
    mInput = nullptr;
  }
  mOutput = nullptr;
  if (mTransport) {
    mTransport->Close(aReason);
    mTransport = nullptr;
  }
}
