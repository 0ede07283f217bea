// Converts the bytes of a message arriving from a channel into the output
// its reader wants (display HTML, XML headers, plain source, raw parts),
// chosen from the message URL.
#pragma once
#include <string>

#include "mimebridge.h"
#include "nsCOMPtr.h"
#include "nsIChannel.h"
#include "nsIInputStream.h"
#include "nsIMimeEmitter.h"
#include "nsIMimeHeaders.h"
#include "nsIMimeStreamConverter.h"
#include "nsIOutputStream.h"
#include "nsIStreamConverter.h"
#include "nsIURI.h"

// One instance serves one conversion at a time: AsyncConvertData runs Init, and the request
// callbacks use the stream and emitter built there until OnStopRequest drops them.
class nsMimeStreamConverter final : public nsIStreamConverter, public nsIMimeStreamConverter {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_IMETHOD Convert(nsIInputStream* aFromStream, const char* aFromType, const char* aToType, nsISupports* aCtxt,
                     nsIInputStream** aResult) override;
  NS_IMETHOD AsyncConvertData(const char* aFromType, const char* aToType, nsIStreamListener* aListener,
                              nsISupports* aCtxt) override;

  NS_IMETHOD SetMimeOutputType(PRInt32 aType) override;
  NS_IMETHOD GetMimeOutputType(PRInt32* aType) override;
  NS_IMETHOD SetStreamURI(nsIURI* aURI) override;
  NS_IMETHOD SetMimeHeadersListener(nsIMimeHeadersListener* aListener, PRInt32 aType) override;
  NS_IMETHOD GetForwardInline(PRBool* aForwardInline) override;
  NS_IMETHOD SetForwardInline(PRBool aForwardInline) override;
  NS_IMETHOD GetIdentity(nsISupports** aIdentity) override;
  NS_IMETHOD SetIdentity(nsISupports* aIdentity) override;
  NS_IMETHOD GetOriginalMsgURI(char** aURI) override;
  NS_IMETHOD SetOriginalMsgURI(const char* aURI) override;

  nsMimeStreamConverter() = default;
  // aURI must not be null, or NS_ERROR_NULL_POINTER comes back before anything is changed.
  nsresult Init(nsIURI* aURI, nsIStreamListener* aOutListener, nsIChannel* aChannel);
  nsresult GetContentType(std::string& aOutputContentType);
  nsresult Close();
  nsresult DetermineOutputFormat(const char* aUrl, nsMimeOutputType* aNewType);
  // Fires a held-back start of request before the first output.
  nsresult FirstCall();

  const std::string& OutputFormat() const { return mOutputFormat; }
  const std::string& OverrideFormat() const { return mOverrideFormat; }
  const std::string& RealContentType() const { return mRealContentType; }

 private:
  ~nsMimeStreamConverter();
  void ApplyHeadersListener();
  // The charset settings of aURI; the stream's URL becomes aSpec.
  nsresult ApplyStreamURI(nsIURI* aURI, const nsACString& aSpec);

  // The two ends of the pipe given to the emitter; a draft conversion makes none.
  nsCOMPtr<nsIOutputStream> mOutStream;
  nsCOMPtr<nsIInputStream> mInputStream;
  nsCOMPtr<nsIStreamListener> mOutListener;
  nsCOMPtr<nsIMimeEmitter> mEmitter;
  nsCOMPtr<nsIURI> mURI;
  // Body display until Init or SetMimeOutputType settles it.
  nsMimeOutputType mOutputType = nsMimeOutput_nsMimeMessageBodyDisplay;
  bool mAlreadyKnowOutputType = false;
  // Owned: created in Init and destroyed in Close. Its data_object may be cast to
  // MimeDisplayStreamData only when MimeIsDraftStream is false.
  nsMIMESession* mBridgeStream = nullptr;
  std::string mOutputFormat = "text/html";
  // Taken from the "type=" value of a part URL.
  std::string mRealContentType;
  // When not empty, it takes the place of mOutputFormat in the content type and the emitter
  // lookup.
  std::string mOverrideFormat;
  // Set for split display, where a data call writes a frameset page instead of converting.
  bool mWrapperOutput = false;
  nsCOMPtr<nsIMimeHeadersListener> mMimeStreamConverterListener;
  bool mForwardInline = false;
  nsCOMPtr<nsISupports> mIdentity;
  std::string mOriginalMsgURI;
  std::string mFromType, mToType;
  // The start arguments of a raw request, kept from OnStartRequest until FirstCall takes them out.
  nsCOMPtr<nsIRequest> mPendingRequest;
  nsCOMPtr<nsISupports> mPendingContext;
};
