#include "nsSASLGSSAPIAuthModule.h"

#include <gssapi/gssapi_krb5.h>
#include "nsLog.h"

TW_LAZY_LOG_MODULE(GSSAPILog, "GSSAPI")

namespace {

// RFC 4752 security layers.
enum : uint8_t { kLayerNone = 1 };

struct Buffer {
  gss_buffer_desc desc = GSS_C_EMPTY_BUFFER;
  ~Buffer() {
    OM_uint32 minor;
    if (desc.value) gss_release_buffer(&minor, &desc);
  }
  nsCString Take() const { return nsCString(static_cast<const char*>(desc.value), desc.length); }
};

gss_buffer_desc View(const nsACString& aText) {
  gss_buffer_desc b;
  b.length = aText.size();
  b.value = const_cast<char*>(aText.data());
  return b;
}

}  // namespace

NS_IMPL_ISUPPORTS(nsSASLGSSAPIAuthModule, nsIAuthModule)

nsSASLGSSAPIAuthModule::~nsSASLGSSAPIAuthModule() { Reset(); }

void nsSASLGSSAPIAuthModule::Reset() {
  OM_uint32 minor;
  if (mCtx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &mCtx, GSS_C_NO_BUFFER);
  mCtx = GSS_C_NO_CONTEXT;
  if (mTarget != GSS_C_NO_NAME) gss_release_name(&minor, &mTarget);
  mTarget = GSS_C_NO_NAME;
}

void nsSASLGSSAPIAuthModule::LogFailure(const char* aWhat, OM_uint32 aMajor, OM_uint32 aMinor) {
  if (!PR_LOG_TEST(GSSAPILog(), PR_LOG_DEBUG)) return;
  nsCString text;
  for (int pass = 0; pass < 2; pass++) {
    OM_uint32 ctx = 0, minor;
    do {
      Buffer msg;
      if (GSS_ERROR(gss_display_status(&minor, pass ? aMinor : aMajor, pass ? GSS_C_MECH_CODE : GSS_C_GSS_CODE,
                                       GSS_C_NO_OID, &ctx, &msg.desc)))
        break;
      if (!text.empty()) text += "; ";
      text += msg.Take();
    } while (ctx != 0);
  }
  PR_LOG(GSSAPILog(), PR_LOG_DEBUG, ("(%p) %s failed: %s", this, aWhat, text.get()));
}

NS_IMETHODIMP nsSASLGSSAPIAuthModule::Init(const nsACString& aServiceName, uint32_t aServiceFlags,
                                           const nsACString& aDomain, const nsACString& aUsername,
                                           const nsACString& aPassword) {
  Reset();
  mStep = Step::Created;
  size_t at = aServiceName.find('@');
  if (at == nsCString::npos || at == 0 || at + 1 == aServiceName.size()) return NS_ERROR_INVALID_ARG;
  mService = aServiceName;
  mServiceFlags = aServiceFlags;
  mAuthzId = aUsername;
  gss_buffer_desc name = View(mService);
  OM_uint32 minor;
  OM_uint32 major = gss_import_name(&minor, &name, GSS_C_NT_HOSTBASED_SERVICE, &mTarget);
  if (GSS_ERROR(major)) {
    LogFailure("importing the service name", major, minor);
    return NS_ERROR_FAILURE;
  }
  mStep = Step::Context;
  return NS_OK;
}

NS_IMETHODIMP nsSASLGSSAPIAuthModule::GetNextToken(const nsACString& aInToken, nsACString& aOutToken) {
  aOutToken.clear();
  nsresult rv = NS_ERROR_UNEXPECTED;
  switch (mStep) {
    case Step::Created: return NS_ERROR_NOT_INITIALIZED;
    case Step::Context: rv = ContextStep(aInToken, aOutToken); break;
    case Step::Layer: rv = LayerStep(aInToken, aOutToken); break;
    case Step::Done: break;
  }
  if (NS_FAILED(rv)) {
    aOutToken.clear();
    mStep = Step::Done;
    Reset();
  }
  return rv;
}

nsresult nsSASLGSSAPIAuthModule::ContextStep(const nsACString& aIn, nsACString& aOut) {
  // After the first token the server must answer with one.
  if (mCtx != GSS_C_NO_CONTEXT && aIn.empty()) return NS_ERROR_UNEXPECTED;
  OM_uint32 wanted = GSS_C_MUTUAL_FLAG | GSS_C_SEQUENCE_FLAG | GSS_C_INTEG_FLAG;
  if (mServiceFlags & REQ_DELEGATE) wanted |= GSS_C_DELEG_FLAG;
  gss_buffer_desc in = View(aIn);
  Buffer out;
  OM_uint32 minor, got = 0;
  OM_uint32 major = gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &mCtx, mTarget, const_cast<gss_OID>(gss_mech_krb5),
                                         wanted, GSS_C_INDEFINITE, GSS_C_NO_CHANNEL_BINDINGS,
                                         mCtx == GSS_C_NO_CONTEXT ? GSS_C_NO_BUFFER : &in, nullptr, &out.desc, &got,
                                         nullptr);
  if (GSS_ERROR(major)) {
    LogFailure("establishing the context", major, minor);
    return NS_ERROR_FAILURE;
  }
  aOut = out.Take();
  if (major & GSS_S_CONTINUE_NEEDED) return NS_OK;
  if (!(got & GSS_C_MUTUAL_FLAG) || !(got & GSS_C_INTEG_FLAG)) {
    PR_LOG(GSSAPILog(), PR_LOG_DEBUG, ("(%p) the server did not authenticate itself", this));
    return NS_ERROR_FAILURE;
  }
  mStep = Step::Layer;
  return NS_OK;
}

nsresult nsSASLGSSAPIAuthModule::LayerStep(const nsACString& aIn, nsACString& aOut) {
  gss_buffer_desc in = View(aIn);
  Buffer offer;
  OM_uint32 minor;
  int conf = 0;
  OM_uint32 major = gss_unwrap(&minor, mCtx, &in, &offer.desc, &conf, nullptr);
  if (GSS_ERROR(major)) {
    LogFailure("reading the security layer offer", major, minor);
    return NS_ERROR_FAILURE;
  }
  nsCString layers = offer.Take();
  if (layers.size() != 4 || !(uint8_t(layers[0]) & kLayerNone)) {
    PR_LOG(GSSAPILog(), PR_LOG_DEBUG, ("(%p) the server offers no login without a security layer", this));
    return NS_ERROR_FAILURE;
  }
  // No layer, so no buffer size; the login is for the configured user.
  nsCString answer("\x01\0\0\0", 4);
  answer += mAuthzId;
  gss_buffer_desc plain = View(answer);
  Buffer wrapped;
  major = gss_wrap(&minor, mCtx, 0, GSS_C_QOP_DEFAULT, &plain, &conf, &wrapped.desc);
  if (GSS_ERROR(major)) {
    LogFailure("answering the security layer offer", major, minor);
    return NS_ERROR_FAILURE;
  }
  aOut = wrapped.Take();
  mStep = Step::Done;
  return NS_SUCCESS_AUTH_FINISHED;
}
