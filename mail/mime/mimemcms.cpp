// The CMS engine of multipart/signed, and the S/MIME sink, nesting level,
// sender addresses and verification listener both CMS engines use.
#include "mimemcms.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "mimecryp.h"
#include "mimehdrs.h"
#include "mimehtmlsvc.h"
#include "mimei.h"
#include "mimemsg.h"
#include "mimeopts.h"
#include "nsComponentManagerUtils.h"
#include "nsICMSMessage.h"
#include "nsICryptoHash.h"
#include "nsMemory.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgHeaderSink.h"
#include "nsIMsgSMIMEHeaderSink.h"
#include "nsProxyObject.h"
#include "nsServiceManagerUtils.h"
#include "prerror.h"

// ---- shared

uint32_t MimeCMSDigestForMicalg(const char* micalg) {
  static const struct {
    const char* name;
    uint32_t alg;
  } kNames[] = {{"rsa-md5", nsICryptoHash::MD5},    {"md5", nsICryptoHash::MD5},
                {"sha1", nsICryptoHash::SHA1},      {"sha-1", nsICryptoHash::SHA1},
                {"rsa-sha1", nsICryptoHash::SHA1},  {"rsa-sha-1", nsICryptoHash::SHA1},
                {"rsa-sha", nsICryptoHash::SHA1},   {"rsa-md2", nsICryptoHash::MD2},
                {"sha-224", nsICryptoHash::SHA224}, {"sha224", nsICryptoHash::SHA224},
                {"sha-256", nsICryptoHash::SHA256}, {"sha256", nsICryptoHash::SHA256},
                {"sha-384", nsICryptoHash::SHA384}, {"sha384", nsICryptoHash::SHA384},
                {"sha-512", nsICryptoHash::SHA512}, {"sha512", nsICryptoHash::SHA512}};
  // Zero stands for a missing or unknown name. "SHA-256" and "sha256" both give SHA256, while a
  // name outside the table, such as "sha3", gives 0, and CMS_init then makes no engine.
  if (!micalg) return 0;
  for (const auto& n : kNames)
    if (!strcasecmp(micalg, n.name)) return n.alg;
  return 0;
}

// These wrappers add no nesting of their own, so the level count and the whole-body test look
// through them.
static bool IsCryptoLayer(MimeObject* o) {
  return mime_typep(o, &mimeEncryptedClass.container.object) ||
         mime_typep(o, &mimeMultipartSignedClass.multipart.container.object);
}

// The caller owns the returned reference; CMS_init adopts it with dont_AddRef. Null means that no
// status is to be reported for this display.
nsIMsgSMIMEHeaderSink* MimeCMSGetSMIMESink(MimeObject* obj) {
  MimeDisplayOptions* opt = obj ? obj->options : nullptr;
  if (!opt) return nullptr;
  if (const char* url = opt->url) {
    // Both separators are listed because the parameter may come first or later in the query. The
    // test is a plain substring search, so a longer value with the same beginning matches too.
    for (const char* q : {"?header=filter", "&header=filter", "?header=attach", "&header=attach"})
      if (strstr(url, q)) return nullptr;
  }
  nsCOMPtr<nsIMsgHeaderSink> headerSink = dont_AddRef(MimeGetHeaderSink(opt));
  if (!headerSink) return nullptr;
  nsCOMPtr<nsISupports> info;
  headerSink->GetSecurityInfo(getter_AddRefs(info));
  // Querying a null info gives a null sink, so a header sink without security info needs no
  // separate check.
  nsCOMPtr<nsIMsgSMIMEHeaderSink> sink = do_QueryInterface(info);
  return sink.forget().take();
}

// The object the display shows as its top: the part loaded, or the root.
static MimeObject* ShownTop(MimeObject* obj, bool* outside) {
  *outside = false;
  const char* part = obj->options ? obj->options->part_to_load : nullptr;
  if (!part || !*part) {
    MimeObject* root = obj;
    while (root->parent) root = root->parent;
    return root;
  }
  // The search starts at the parent, so an object that is itself the part loaded counts as
  // outside. With part "1.2" loaded, an object below 1.2 gets that ancestor as its top, and one
  // below 1.3 gets null.
  for (MimeObject* p = obj->parent; p; p = p->parent) {
    char* addr = mime_part_address(p);
    bool match = addr && !strcmp(addr, part);
    free(addr);
    if (match) return p;
  }
  *outside = true;
  return nullptr;
}

// Counts the layers from the shown top down to the object, leaving out crypto wrappers. A signed
// layer directly in the root message has level 1. For root message, multipart, inner message,
// signed layer, the count is 3; if the inner message is the part loaded, the 2 layers above it are
// subtracted and the level is 1 again. An object outside the loaded part gets -1.
int32_t MimeCMSNestingLevel(MimeObject* obj) {
  if (!obj) return -1;
  bool outside = false;
  MimeObject* top = ShownTop(obj, &outside);
  if (outside) return -1;
  int32_t top_level = 0;
  for (MimeObject* p = top ? top->parent : nullptr; p; p = p->parent)
    if (!IsCryptoLayer(p)) ++top_level;
  int32_t level = 0;
  for (MimeObject* o = obj; o; o = o->parent)
    if (!IsCryptoLayer(o)) ++level;
  return level - top_level;
}

// True when only crypto layers lie between the content and a message, and that message is the one
// on display. Without a part to load that must be the root, so content of a forwarded message
// fails; with one, the message's own address must match it.
bool MimeCMSIsWholeBody(MimeObject* parent) {
  MimeObject* p = parent;
  while (p && IsCryptoLayer(p)) p = p->parent;
  if (!p || !mime_typep(p, &mimeMessageClass.container.object)) return false;
  const char* part = p->options ? p->options->part_to_load : nullptr;
  if (!part || !*part) return !p->parent;
  char* addr = mime_part_address(p);
  bool match = addr && !strcmp(addr, part);
  free(addr);
  return match;
}

// Every mailbox of a header of the nearest enclosing message.
static std::vector<std::string> Mailboxes(MimeObject* obj, const char* header) {
  std::vector<std::string> result;
  // Stopping at the nearest message means that a signed message forwarded inside another is
  // compared with its own From, not with the outer one.
  MimeObject* m = obj->parent;
  while (m && !mime_typep(m, &mimeMessageClass.container.object)) m = m->parent;
  MimeHeaders* hdrs = m ? reinterpret_cast<MimeMessage*>(m)->hdrs : nullptr;
  char* value = hdrs ? MimeHeaders_get(hdrs, header, false, true) : nullptr;
  if (!value) return result;
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  char* names = nullptr;
  char* addrs = nullptr;
  PRInt32 count = 0;
  if (parser && NS_SUCCEEDED(parser->ParseHeaderAddresses(nullptr, value, &names, &addrs, &count)) && addrs) {
    // The addresses lie end to end, each closed by a null byte. After a 5-character address the
    // pointer moves by 6, and count, not an end marker, stops the walk.
    const char* a = addrs;
    for (PRInt32 i = 0; i < count; ++i) {
      result.emplace_back(a);
      a += strlen(a) + 1;
    }
  }
  // The parser's strings belong to the XPCOM allocator and the header value to malloc, so each is
  // released by its own call.
  NS_Free(names);
  NS_Free(addrs);
  free(value);
  return result;
}

namespace {

// Carries sink calls from whichever thread makes them over to the sink's target thread.
class SMIMESinkProxy final : public nsIMsgSMIMEHeaderSink, public nsProxyObjectBase {
 public:
  NS_DECL_ISUPPORTS
  SMIMESinkProxy(nsIEventTarget* t, nsISupports* o, int32_t f) : nsProxyObjectBase(t, o, f), mReal(do_QueryInterface(o)) {}
  NS_IMETHOD SignedStatus(int32_t aLevel, int32_t aStatus, nsIX509Cert* aCert) override {
    // The strong reference is captured by value in the closure, which keeps the certificate alive
    // until the call has run on the target.
    nsCOMPtr<nsIX509Cert> cert = aCert;
    return CallOnTarget([=, this] { return mReal->SignedStatus(aLevel, aStatus, cert); });
  }
  NS_IMETHOD EncryptionStatus(int32_t aLevel, int32_t aStatus, nsIX509Cert* aCert) override {
    nsCOMPtr<nsIX509Cert> cert = aCert;
    return CallOnTarget([=, this] { return mReal->EncryptionStatus(aLevel, aStatus, cert); });
  }
  NS_IMETHOD GetMaxWantedNesting(int32_t* aMax) override {
    // The raw out pointer is captured, so the caller's variable must outlive the call. The
    // PROXY_SYNC flag used in MimeCMSStartVerification makes the caller wait and so keeps this
    // true.
    return CallOnTarget([=, this] { return mReal->GetMaxWantedNesting(aMax); });
  }

 private:
  // The last reference to the proxy may go away on another thread, so the real sink is handed back
  // to its own thread for release.
  ~SMIMESinkProxy() { ReleaseOnTarget(mReal); }
  nsCOMPtr<nsIMsgSMIMEHeaderSink> mReal;
};
NS_IMPL_ISUPPORTS(SMIMESinkProxy, nsIMsgSMIMEHeaderSink)

// Statuses of the CMS numbering beside the security module's codes.
constexpr int32_t kStatusGeneralError = 1;
constexpr int32_t kStatusNotImplemented = 1032;
constexpr int32_t kStatusAddressMismatch = 1038;
constexpr int32_t kStatusNoAddress = 1040;

// Turns the outcome of a verification into one SignedStatus call. It holds only copied addresses,
// the sink proxy and the level, and no pointer to the MimeObject, because the result can arrive
// after the object tree is gone.
class nsSMimeVerificationListener final : public nsISMimeVerificationListener {
 public:
  NS_DECL_ISUPPORTS
  nsSMimeVerificationListener(std::vector<std::string> aFrom, nsIMsgSMIMEHeaderSink* aSink, int32_t aLevel)
      : mFrom(std::move(aFrom)), mSink(aSink), mLevel(aLevel) {}
  NS_IMETHOD Notify(nsICMSMessage2* aMessage, nsresult aStatus) override {
    if (!mSink) return NS_OK;
    nsCOMPtr<nsICMSMessage> msg = do_QueryInterface(aMessage);
    if (!msg) return NS_ERROR_FAILURE;
    nsCOMPtr<nsIX509Cert> cert;
    msg->GetSignerCert(getter_AddRefs(cert));
    int32_t status;
    if (NS_FAILED(aStatus)) {
      // Security module errors are passed on as their bare code. Failures from other modules have
      // no code in that numbering and are mapped to the constants above.
      if (NS_ERROR_GET_MODULE(aStatus) == NS_ERROR_MODULE_SECURITY)
        status = int32_t(NS_ERROR_GET_CODE(aStatus));
      else if (aStatus == NS_ERROR_NOT_IMPLEMENTED)
        status = kStatusNotImplemented;
      else
        status = kStatusGeneralError;
    } else {
      nsCString signer;
      if (cert) cert->GetEmailAddress(signer);
      // A missing certificate also leaves signer empty, so cert is known to be non-null in the
      // branch below.
      if (signer.empty()) {
        status = kStatusNoAddress;
      } else {
        // Every From mailbox must be the signer's; a Sender alone is not
        // who the message says it is from.
        bool all = !mFrom.empty();
        // With two From mailboxes and a certificate that covers one of them, all ends false and
        // the status is kStatusAddressMismatch. A message with no From mailbox gets the same
        // status.
        for (const std::string& a : mFrom) {
          PRBool has = PR_FALSE;
          cert->ContainsEmailAddress(nsCString(a.c_str()), &has);
          all = all && has;
        }
        status = all ? 0 : kStatusAddressMismatch;
      }
    }
    // The certificate goes along with failures too, and may be null.
    return mSink->SignedStatus(mLevel, status, cert);
  }

 private:
  ~nsSMimeVerificationListener() = default;
  std::vector<std::string> mFrom;
  nsCOMPtr<nsIMsgSMIMEHeaderSink> mSink;  // a synchronous main-thread proxy
  int32_t mLevel;
};
NS_IMPL_ISUPPORTS(nsSMimeVerificationListener, nsISMimeVerificationListener)

}  // namespace

void MimeCMSStartVerification(MimeObject* obj, nsICMSMessage* aMessage, nsIMsgSMIMEHeaderSink* aSink,
                              int32_t aLevel, uint32_t aDigestAlgorithm, const std::string& aDigest) {
  nsCOMPtr<nsICMSMessage2> msg2 = do_QueryInterface(aMessage);
  if (!msg2) return;
  static std::once_flag once;
  // Both CMS engines come through here, possibly many times, but the proxy class needs registering
  // just once per process.
  std::call_once(once, [] {
    NS_RegisterProxyClass(NS_GET_IID(nsIMsgSMIMEHeaderSink),
                          NS_PROXY_CLASS_FACTORY(SMIMESinkProxy, nsIMsgSMIMEHeaderSink));
  });
  nsCOMPtr<nsIMsgSMIMEHeaderSink> proxy;
  // PROXY_ALWAYS wraps the sink even when the caller is already on the target thread, so the
  // listener can use it from any thread. Without a sink the proxy stays null, and Notify returns
  // early.
  if (aSink)
    NS_GetProxyForObject(nullptr, NS_GET_IID(nsIMsgSMIMEHeaderSink), aSink, PROXY_SYNC | PROXY_ALWAYS,
                         getter_AddRefs(proxy));
  // The From mailboxes are read now, while the object and its parents still exist.
  nsCOMPtr<nsISMimeVerificationListener> listener =
      new nsSMimeVerificationListener(Mailboxes(obj, HEADER_FROM), proxy, aLevel);
  // A digest means that the content was hashed apart from the signature, as in multipart/signed.
  // An empty one selects the check for a signature that carries its own content, so a caller with
  // a detached signature must not pass an empty digest.
  if (!aDigest.empty())
    msg2->AsyncVerifyDetachedSignature(listener, aDigestAlgorithm, reinterpret_cast<const uint8_t*>(aDigest.data()),
                                       uint32_t(aDigest.size()));
  else
    msg2->AsyncVerifySignature(listener);
}

// ---- the multipart/signed engine

namespace {

// State of one signed layer, passed to each hook as its closure. data_hash_context lives until the
// data ends and leaves its result in item_data; sig_decoder_context lives until the signature ends
// and leaves content_info. CMS_generate needs both results before it can start a verification.
struct SignedCMSData {
  uint32_t hash_type = 0;
  nsCOMPtr<nsICryptoHash> data_hash_context;
  nsCOMPtr<nsICMSDecoder> sig_decoder_context;
  nsCOMPtr<nsICMSMessage> content_info;
  // Once set it stays set, and CMS_generate then reports a bad signature whatever else succeeded.
  bool decoding_failed = false;
  std::string item_data;  // the digest
  // Not owned; the object has to outlive this closure.
  MimeObject* self = nullptr;
  nsCOMPtr<nsIMsgSMIMEHeaderSink> smimeHeaderSink;
  bool broken_digest = false;
  bool bad_signature_type = false;
};

}  // namespace

static void* CMS_init(MimeObject* obj) {
  char* ct = obj->headers ? MimeHeaders_get(obj->headers, HEADER_CONTENT_TYPE, false, false) : nullptr;
  char* micalg = ct ? MimeHeaders_get_parameter(ct, "micalg", nullptr, nullptr, obj->options) : nullptr;
  free(ct);
  uint32_t alg = MimeCMSDigestForMicalg(micalg);
  free(micalg);
  if (!alg) return nullptr;
  SignedCMSData* data = new SignedCMSData();
  data->self = obj;
  data->hash_type = alg;
  // A broken digest is not computed: the layer reports it refused.
  if (alg == nsICryptoHash::MD2 || alg == nsICryptoHash::MD5) {
    data->broken_digest = true;
  } else {
    data->data_hash_context = do_CreateInstance(NS_CRYPTO_HASH_CONTRACTID);
    // With a digest that is accepted but cannot be set up, the closure is deleted and null
    // returned, the same answer as for an unknown micalg.
    if (!data->data_hash_context || NS_FAILED(data->data_hash_context->Init(alg))) {
      delete data;
      return nullptr;
    }
  }
  data->smimeHeaderSink = dont_AddRef(MimeCMSGetSMIMESink(obj));
  return data;
}

static int CMS_data_hash(const char* buf, int32_t size, void* closure) {
  SignedCMSData* data = static_cast<SignedCMSData*>(closure);
  if (data->broken_digest) return 0;
  if (!data->data_hash_context) return MIME_ERROR;
  // A hashing failure is remembered rather than returned, so the part goes on being parsed and
  // displayed, and only the verdict suffers.
  if (NS_FAILED(data->data_hash_context->Update(reinterpret_cast<const uint8_t*>(buf), uint32_t(size))))
    data->decoding_failed = true;
  return 0;
}

static int CMS_data_eof(void* closure, bool abort_p) {
  SignedCMSData* data = static_cast<SignedCMSData*>(closure);
  if (data->broken_digest) return 0;
  if (!data->data_hash_context) return MIME_ERROR;
  nsCString digest;
  // PR_FALSE asks for the raw digest instead of base64 text. It may contain zero bytes, which is
  // why it is stored below with an explicit length.
  nsresult rv = data->data_hash_context->Finish(PR_FALSE, digest);
  data->data_hash_context = nullptr;
  if (NS_FAILED(rv)) {
    data->decoding_failed = true;
    return 0;
  }
  data->item_data.assign(digest.data(), digest.size());
  (void)abort_p;
  return 0;
}

static int CMS_signature_init(void* closure, MimeObject*, MimeHeaders* sig_hdrs) {
  SignedCMSData* data = static_cast<SignedCMSData*>(closure);
  if (!sig_hdrs) return MIME_ERROR;
  char* ct = MimeHeaders_get(sig_hdrs, HEADER_CONTENT_TYPE, true, false);
  bool ok = ct && (!strcasecmp(ct, "application/x-pkcs7-signature") || !strcasecmp(ct, "application/pkcs7-signature"));
  free(ct);
  if (!ok) {
    // Some other signature: the layer is shown as not verified.
    data->bad_signature_type = true;
    return 0;
  }
  data->sig_decoder_context = do_CreateInstance(NS_CMSDECODER_CONTRACTID);
  // Returning 0 keeps the message readable. The first signature bytes then find no decoder, and
  // CMS_signature_hash records the failure.
  if (!data->sig_decoder_context) return 0;
  nsresult rv = data->sig_decoder_context->Start(nullptr, nullptr);
  if (NS_FAILED(rv)) {
    data->sig_decoder_context = nullptr;
    data->decoding_failed = true;
  }
  return 0;
}

static int CMS_signature_hash(const char* buf, int32_t size, void* closure) {
  SignedCMSData* data = static_cast<SignedCMSData*>(closure);
  // Bytes of a foreign signature type are skipped. content_info stays null for them, and
  // CMS_generate turns that into a bad signature status.
  if (data->bad_signature_type) return 0;
  if (!data->sig_decoder_context) {
    data->decoding_failed = true;
    return 0;
  }
  if (NS_FAILED(data->sig_decoder_context->Update(buf, size))) {
    // The decoder is spent; the rest of the signature is not read.
    data->decoding_failed = true;
    data->sig_decoder_context = nullptr;
  }
  return 0;
}

static int CMS_signature_eof(void* closure, bool) {
  SignedCMSData* data = static_cast<SignedCMSData*>(closure);
  if (data->sig_decoder_context) {
    // The result code is not needed here: if no message comes out, content_info is null, and
    // CMS_generate tests for that.
    data->sig_decoder_context->Finish(getter_AddRefs(data->content_info));
    data->sig_decoder_context = nullptr;
  }
  return 0;
}

// Every path returns null, because the outcome goes to the S/MIME sink and not into the page. The
// checks run from the cheapest reason for silence to the actual verification, and the first that
// applies ends the call.
static char* CMS_generate(void* closure) {
  SignedCMSData* data = static_cast<SignedCMSData*>(closure);
  int32_t level = MimeCMSNestingLevel(data->self);
  if (level < 0 || !data->smimeHeaderSink) return nullptr;
  int32_t max = 0;
  // If the sink wants at most level 1, a signed layer at level 2 is passed over without a status.
  // When the sink cannot state a limit, none is applied.
  if (NS_SUCCEEDED(data->smimeHeaderSink->GetMaxWantedNesting(&max)) && level > max) return nullptr;
  MimeDisplayOptions* opt = data->self->options;
  // Tested before the digest and signature, so that a message with missing parts gets its own
  // status and not that of a bad signature.
  if (opt && opt->missing_parts) {
    data->smimeHeaderSink->SignedStatus(level, 1039, nullptr);
    return nullptr;
  }
  // Has to precede the next test: a broken digest is never computed, so item_data is empty and
  // would be reported there as a bad signature.
  if (data->broken_digest) {
    data->smimeHeaderSink->SignedStatus(level, int32_t(NS_ERROR_GET_CODE(NS_ERROR_CMS_ALGORITHM_DISABLED)),
                                        nullptr);
    return nullptr;
  }
  if (!data->content_info || data->decoding_failed || data->item_data.empty()) {
    // A signature that cannot be read verifies nothing.
    data->smimeHeaderSink->SignedStatus(level, int32_t(NS_ERROR_GET_CODE(NS_ERROR_CMS_BAD_SIGNATURE)),
                                        nullptr);
    return nullptr;
  }
  // Only starts the work; the status reaches the sink later through the listener's Notify.
  MimeCMSStartVerification(data->self, data->content_info, data->smimeHeaderSink, level, data->hash_type,
                           data->item_data);
  return nullptr;
}

static void CMS_free(void* closure) {
  SignedCMSData* data = static_cast<SignedCMSData*>(closure);
  // A decoder is still present only if the signature was begun and never reached its end. It is
  // finished to close it down, and the message it yields is discarded.
  if (data->sig_decoder_context) {
    nsCOMPtr<nsICMSMessage> ignored;
    data->sig_decoder_context->Finish(getter_AddRefs(ignored));
  }
  delete data;
}

// The hooks depend on being called in this order: init, data hash, data end, signature init,
// signature hash, signature end, generate, free. For example, hashing data after its end returns
// MIME_ERROR, because the hash context is already gone.
static int MimeMultipartSignedCMSClassInitialize(MimeObjectClass* oclass) {
  MimeMultipartSignedClass* sclass = reinterpret_cast<MimeMultipartSignedClass*>(oclass);
  sclass->crypto_init = CMS_init;
  sclass->crypto_data_hash = CMS_data_hash;
  sclass->crypto_data_eof = CMS_data_eof;
  sclass->crypto_signature_init = CMS_signature_init;
  sclass->crypto_signature_hash = CMS_signature_hash;
  sclass->crypto_signature_eof = CMS_signature_eof;
  sclass->crypto_generate_html = CMS_generate;
  sclass->crypto_free = CMS_free;
  return 0;
}

MimeMultipartSignedCMSClass mimeMultipartSignedCMSClass = {
    {{{{"MimeMultipartSignedCMS", sizeof(MimeMultipartSignedCMS), &mimeMultipartSignedClass.multipart.container.object,
         MimeMultipartSignedCMSClassInitialize}}}}};
