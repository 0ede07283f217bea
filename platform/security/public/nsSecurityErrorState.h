// The failure that a callback run inside an NSS call (a CMS encoder's
// output, a decoder's content) or a failing digest, encoder or decoder
// leaves for the code that made the call. It is held per thread, so what
// one thread composes or shows never sees another thread's failures, and
// apart from NSPR's error, which NSS's own calls overwrite on their way
// back. Failures are negative; the first one stays until cleared.
#pragma once
#include <cstdint>

int32_t NS_GetSecurityError();
// A value that is not negative is no failure and changes nothing.
void NS_SetSecurityError(int32_t aError);
void NS_ClearSecurityError();

// One operation's view of the state: it starts clear and, when the scope
// ends, what was pending around it is back, so a layer run inside another
// (a signature written into an envelope, a signed part found in decrypted
// text) neither hides nor inherits the enclosing layer's failure.
class nsSecurityErrorScope {
 public:
  nsSecurityErrorScope() : mSaved(NS_GetSecurityError()) { NS_ClearSecurityError(); }
  ~nsSecurityErrorScope() {
    NS_ClearSecurityError();
    NS_SetSecurityError(mSaved);
  }
  nsSecurityErrorScope(const nsSecurityErrorScope&) = delete;
  nsSecurityErrorScope& operator=(const nsSecurityErrorScope&) = delete;
  // What failed since the scope began; 0 when nothing did.
  int32_t Error() const { return NS_GetSecurityError(); }

 private:
  int32_t mSaved;
};
