// Password dialogs keyed by a realm (mail servers pass their server URI),
// in two generations: nsIAuthPrompt (title, text, realm, save mode) and
// nsIAuthPrompt2 (channel, level, nsIAuthInformation). nsIAuthPromptWrapper
// lets an auth prompt that stores logins show its dialogs through a given
// nsIPrompt; nsIPromptFactory makes prompts of a wanted interface for a
// window (the password store is one).
#pragma once
#include "nsIAuthInformation.h"
#include "nsIPrompt.h"

#define NS_IAUTHPROMPT_IID {0x358089f9, 0xee4b, 0x4711, {0x82, 0xfd, 0xbc, 0xd0, 0x7f, 0xc6, 0x20, 0x61}}
#define NS_IAUTHPROMPT2_IID {0x447fc780, 0x1d28, 0x412a, {0x91, 0xa1, 0x46, 0x6d, 0x48, 0x12, 0x9c, 0x65}}
#define NS_IAUTHPROMPTCALLBACK_IID {0x24f2e9b2, 0xc06b, 0x492f, {0x9d, 0xef, 0xa4, 0xd7, 0x37, 0x44, 0xca, 0x86}}
#define NS_IAUTHPROMPTWRAPPER_IID {0x6228d644, 0x17fe, 0x11d4, {0x8c, 0xee, 0x00, 0x60, 0xb0, 0xfc, 0x14, 0xa3}}
#define NS_IPROMPTFACTORY_IID {0x2532b748, 0x75db, 0x4732, {0x91, 0x73, 0x78, 0xd3, 0xbf, 0x34, 0xf6, 0x94}}

#define NS_PASSWORDMANAGER_AUTHPROMPTFACTORY_CONTRACTID "@zoduvid.ezu/passwordmanager/authpromptfactory;1"
#define NS_SINGLESIGNONPROMPT_CONTRACTID "@zoduvid.ezu/wallet/single-sign-on-prompt;1"

class nsIChannel;
class nsICancelable;
class nsIDOMWindow;

class nsIAuthPrompt : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAUTHPROMPT_IID)
  // Save modes: whether a login typed in may be remembered.
  enum : uint32_t {
    SAVE_PASSWORD_NEVER = 0,
    SAVE_PASSWORD_FOR_SESSION = 1,
    SAVE_PASSWORD_PERMANENTLY = 2
  };
  // *aResult is a new string (nsMemory) when accepted.
  NS_IMETHOD Prompt(const PRUnichar* aDialogTitle, const PRUnichar* aText, const PRUnichar* aPasswordRealm,
                    uint32_t aSavePassword, const PRUnichar* aDefaultText, PRUnichar** aResult,
                    PRBool* aAccepted) = 0;
  // User and password are in/out as in nsIPrompt.
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar* aDialogTitle, const PRUnichar* aText,
                                       const PRUnichar* aPasswordRealm, uint32_t aSavePassword,
                                       PRUnichar** aUser, PRUnichar** aPassword, PRBool* aAccepted) = 0;
  NS_IMETHOD PromptPassword(const PRUnichar* aDialogTitle, const PRUnichar* aText,
                            const PRUnichar* aPasswordRealm, uint32_t aSavePassword, PRUnichar** aPassword,
                            PRBool* aAccepted) = 0;
};

class nsIAuthPromptCallback : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAUTHPROMPTCALLBACK_IID)
  NS_IMETHOD OnAuthAvailable(nsISupports* aContext, nsIAuthInformation* aAuthInfo) = 0;
  NS_IMETHOD OnAuthCancelled(nsISupports* aContext, PRBool aUserCancel) = 0;
};

class nsIAuthPrompt2 : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAUTHPROMPT2_IID)
  // How well the password will be protected on the way.
  enum : uint32_t { LEVEL_NONE = 0, LEVEL_PW_ENCRYPTED = 1, LEVEL_SECURE = 2 };
  NS_IMETHOD PromptAuth(nsIChannel* aChannel, uint32_t aLevel, nsIAuthInformation* aAuthInfo,
                        PRBool* aAccepted) = 0;
  NS_IMETHOD AsyncPromptAuth(nsIChannel* aChannel, nsIAuthPromptCallback* aCallback, nsISupports* aContext,
                             uint32_t aLevel, nsIAuthInformation* aAuthInfo, nsICancelable** aCancelable) = 0;
};

class nsIAuthPromptWrapper : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAUTHPROMPTWRAPPER_IID)
  NS_IMETHOD SetPromptDialogs(nsIPrompt* aDialogs) = 0;
};

class nsIPromptFactory : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROMPTFACTORY_IID)
  // NS_NOINTERFACE when the factory does not make prompts of aIID.
  NS_IMETHOD GetPrompt(nsIDOMWindow* aParent, REFNSIID aIID, void** aResult) = 0;
};
