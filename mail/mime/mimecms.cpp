// The CMS engine of application/pkcs7-mime: decrypts enveloped data or
// unwraps opaque-signed data, and reports the layer's status.
#include "mimecms.h"

#include <cstdlib>
#include <string>

#include "mimemcms.h"
#include "mimeopts.h"
#include "nsComponentManagerUtils.h"
#include "nsICMSMessage.h"
#include "nsIMsgSMIMEHeaderSink.h"
#include "nsSecurityErrorState.h"

namespace {

// State of one encrypted layer: CMS_init makes it, the other hooks get it as their closure, and
// CMS_free deletes it. A null decoder_context marks a decoder that has failed or finished; from
// then on input is dropped.
struct EncryptedCMSData {
  MimeEncryptedOutputFn output_fn = nullptr;
  void* output_closure = nullptr;
  nsCOMPtr<nsICMSDecoder> decoder_context;
  nsCOMPtr<nsICMSMessage> content_info;
  bool ci_is_encrypted = false;
  bool decoding_failed = false;
  int output_error = 0;  // what the decrypted output's first failure was
  uint64_t decrypted_bytes = 0;
  // Decoded bytes gathered for the decoder, which costs per call.
  std::string pending;
  MimeObject* self = nullptr;
  nsCOMPtr<nsIMsgSMIMEHeaderSink> smimeHeaderSink;
};

constexpr int32_t kStatusGeneralError = 1;
constexpr int32_t kStatusTruncated = 1057;
constexpr size_t kDecoderChunk = 65536;

}  // namespace

// A failure of the output is left in the thread's security error for the
// code that fed the decoder, and stops the output.
static void ContentCallback(void* arg, const char* buf, unsigned long length) {
  EncryptedCMSData* data = static_cast<EncryptedCMSData*>(arg);
  // output_error covers failures from earlier feeds, the thread's error one from the feed now
  // running, since FeedDecoder copies it over only after Update returns.
  if (data->output_error < 0 || NS_GetSecurityError() < 0) return;
  int status = data->output_fn(buf, int32_t(length), data->output_closure);
  if (status < 0) {
    NS_SetSecurityError(status);
    return;
  }
  // Counted only once the output has taken the bytes; CMS_eof picks its status by whether this is
  // zero.
  data->decrypted_bytes += length;
}

static void* CMS_init(MimeObject* obj, MimeEncryptedOutputFn output_fn, void* output_closure) {
  if (!obj || !obj->options || !output_fn) return nullptr;
  EncryptedCMSData* data = new EncryptedCMSData();
  data->self = obj;
  data->output_fn = output_fn;
  data->output_closure = output_closure;
  data->decoder_context = do_CreateInstance(NS_CMSDECODER_CONTRACTID);
  // The decoder keeps data as its callback argument, so data must outlive it.
  if (!data->decoder_context || NS_FAILED(data->decoder_context->Start(ContentCallback, data))) {
    delete data;
    return nullptr;
  }
  // Takes over the reference the call returns. Without a sink the layer is still decoded, but
  // CMS_eof reports nothing.
  data->smimeHeaderSink = dont_AddRef(MimeCMSGetSMIMESink(obj));
  return data;
}

static void FeedDecoder(EncryptedCMSData* data) {
  if (data->pending.empty()) return;
  nsSecurityErrorScope scope;
  if (data->decoder_context) {
    if (NS_FAILED(data->decoder_context->Update(data->pending.data(), int32_t(data->pending.size())))) {
      // The decoder's own failure, not the output's.
      data->decoding_failed = true;
      // Later writes then return 0, so a decoder failure does not stop the parse; it shows up as a
      // status in CMS_eof.
      data->decoder_context = nullptr;
    } else if (scope.Error() < 0 && !data->output_error) {
      data->output_error = scope.Error();
    }
  }
  // Emptied even when the decoder is gone, so no block is fed twice.
  data->pending.clear();
}

static int CMS_write(const char* buf, int32_t size, void* closure) {
  EncryptedCMSData* data = static_cast<EncryptedCMSData*>(closure);
  if (!data->output_fn) return MIME_ERROR;
  if (!data->decoder_context) return 0;  // spent after an error
  if (size > 0) data->pending.append(buf, size_t(size));
  // The block is appended whole before this test: with 65000 bytes pending, a write of 1000 feeds
  // all 66000 in one Update.
  if (data->pending.size() >= kDecoderChunk) FeedDecoder(data);
  // An output failure surfaces from the write that triggers the feed, and again from each later
  // one while the decoder lives.
  return data->output_error < 0 ? data->output_error : 0;
}

static int CMS_eof(void* closure, bool) {
  EncryptedCMSData* data = static_cast<EncryptedCMSData*>(closure);
  if (!data->output_fn) return MIME_ERROR;
  int32_t level = MimeCMSNestingLevel(data->self);
  nsresult rv = NS_ERROR_FAILURE;
  // Hands over the tail shorter than a chunk, which must reach the decoder before Finish.
  FeedDecoder(data);
  if (data->decoder_context) {
    nsSecurityErrorScope scope;
    rv = data->decoder_context->Finish(getter_AddRefs(data->content_info));
    data->decoder_context = nullptr;
  }
  if (!data->smimeHeaderSink || level < 0) return 0;
  int32_t max = 0;
  // A sink that cannot tell its limit gets every level; with a limit of 1, level 2 goes
  // unreported.
  if (NS_SUCCEEDED(data->smimeHeaderSink->GetMaxWantedNesting(&max)) && level > max) return 0;
  int32_t status = data->decoding_failed || NS_FAILED(rv) ? kStatusGeneralError : 0;
  // Without a message the layer counts as encrypted, so that the failure reaches EncryptionStatus
  // below: a decoder failing after 500 output bytes gives 1057, one failing before any output
  // gives 1.
  if (!data->content_info) {
    status = data->decrypted_bytes ? kStatusTruncated : kStatusGeneralError;
    data->ci_is_encrypted = true;
  } else {
    PRBool encrypted = PR_FALSE;
    data->content_info->ContentIsEncrypted(&encrypted);
    data->ci_is_encrypted = encrypted;
    if (!encrypted) {
      PRBool isSigned = PR_FALSE;
      data->content_info->ContentIsSigned(&isSigned);
      // Signed data reports through the verification started here and skips EncryptionStatus.
      if (isSigned) MimeCMSStartVerification(data->self, data->content_info, data->smimeHeaderSink, level, 0, {});
    }
  }
  if (data->ci_is_encrypted) {
    nsCOMPtr<nsIX509Cert> cert;
    if (data->content_info) data->content_info->GetEncryptionCert(getter_AddRefs(cert));
    data->smimeHeaderSink->EncryptionStatus(level, status, cert);
  }
  return 0;
}

// No HTML to add: the content has already gone out through output_fn.
static char* CMS_generate(void*) { return nullptr; }

static void CMS_free(void* closure) {
  EncryptedCMSData* data = static_cast<EncryptedCMSData*>(closure);
  // Still set only if CMS_eof did not run; the decoder is finished while its callback argument
  // exists.
  if (data->decoder_context) {
    nsSecurityErrorScope scope;
    nsCOMPtr<nsICMSMessage> ignored;
    data->decoder_context->Finish(getter_AddRefs(ignored));
  }
  delete data;
}

static int MimeEncryptedCMSClassInitialize(MimeObjectClass* oclass) {
  MimeEncryptedClass* eclass = reinterpret_cast<MimeEncryptedClass*>(oclass);
  eclass->crypto_init = CMS_init;
  eclass->crypto_write = CMS_write;
  eclass->crypto_eof = CMS_eof;
  eclass->crypto_generate_html = CMS_generate;
  eclass->crypto_free = CMS_free;
  return 0;
}

MimeEncryptedCMSClass mimeEncryptedCMSClass = {{{{"MimeEncryptedCMS", sizeof(MimeEncryptedCMS),
                                                  &mimeEncryptedClass.container.object,
                                                  MimeEncryptedCMSClassInitialize}}}};
