// The socket side of a POP3 run: opens a plain, "ssl" or "starttls"
// connection through the socket transport service, hands every arrival of
// data to its listener on the main thread as an input stream, writes
// commands, and upgrades to TLS in place. This is the part of the network
// protocol base the POP3 state machine stands on, kept small so that the
// machine can move onto that base as it is.
#pragma once
#include <string>
#include "nsCOMPtr.h"
#include "nsIAsyncInputStream.h"
#include "nsIOutputStream.h"
#include "nsISocketTransport.h"
#include "nsStringAPI.h"

class nsPop3SocketConnection final : public nsIInputStreamCallback {
 public:
  NS_DECL_ISUPPORTS

  class Listener {
   public:
    virtual ~Listener() = default;
    // aStream holds aLength bytes just received.
    virtual void OnConnectionData(nsIInputStream* aStream, uint32_t aLength) = 0;
    // The peer closed (NS_BASE_STREAM_CLOSED) or the connection failed
    // (time-out, reset, TLS failure...). Not called after Close.
    virtual void OnConnectionClosed(nsresult aStatus) = 0;
  };

  nsPop3SocketConnection() = default;

  // aSocketType: null (plain), "ssl" or "starttls". aTimeoutSeconds bounds
  // the connect and every wait for data.
  nsresult Open(const nsACString& aHost, int32_t aPort, const char* aSocketType, uint32_t aTimeoutSeconds,
                Listener* aListener);
  // All of aData, or a failure.
  nsresult Send(const nsACString& aData);
  // After the server's go-ahead for STLS; the handshake runs on the next
  // write or read.
  nsresult StartTLS();
  bool IsSecure();
  bool IsOpen() const { return mTransport != nullptr; }
  void Close(nsresult aReason = NS_OK);

  NS_IMETHOD OnInputStreamReady(nsIAsyncInputStream* aStream) override;

 private:
  ~nsPop3SocketConnection() override;
  nsresult Wait();

  Listener* mListener = nullptr;
  nsCOMPtr<nsISocketTransport> mTransport;
  nsCOMPtr<nsIAsyncInputStream> mIn;
  nsCOMPtr<nsIOutputStream> mOut;
};
