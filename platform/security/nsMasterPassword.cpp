#include "nsMasterPassword.h"

#include "nsCOMPtr.h"
#include "nsIPrompt.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

void NS_WipeString(nsACString& aText) {
  volatile char* p = aText.data();
  for (size_t i = 0; i < aText.size(); ++i) p[i] = 0;
  aText.clear();
}

static void Wipe(PRUnichar* aText) {
  if (!aText) return;
  volatile PRUnichar* p = aText;
  while (*p) *p++ = 0;
  NS_Free(aText);
}

bool NS_AskPassword(const char* aText, nsACString& aPassword) {
  aPassword.clear();
  nsCOMPtr<nsIWindowWatcher> ww = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  nsCOMPtr<nsIPrompt> prompt;
  if (ww) ww->GetNewPrompter(nullptr, getter_AddRefs(prompt));
  if (!prompt) return false;
  PRUnichar* typed = nullptr;
  PRBool ok = PR_FALSE;
  nsresult rv = prompt->PromptPassword(NS_ConvertASCIItoUTF16("Password Required").get(),
                                       NS_ConvertASCIItoUTF16(aText).get(), &typed, nullptr, nullptr, &ok);
  if (NS_FAILED(rv) || !ok) {
    Wipe(typed);
    return false;
  }
  if (typed) AppendUTF16toUTF8(typed, aPassword);
  Wipe(typed);
  return true;
}

static thread_local MasterPasswordAsk* tCurrentAsk = nullptr;

CurrentAsk::CurrentAsk(MasterPasswordAsk* aAsk) : mPrevious(tCurrentAsk) { tCurrentAsk = aAsk; }
CurrentAsk::~CurrentAsk() { tCurrentAsk = mPrevious; }

char* PR_CALLBACK NS_AskMasterPassword(PK11SlotInfo*, PRBool, void* aArg) {
  if (!aArg || aArg != tCurrentAsk) return nullptr;
  auto* ask = static_cast<MasterPasswordAsk*>(aArg);
  if (ask->cancelled || ask->asked >= 3) return nullptr;
  ask->asked++;
  nsCString typed;
  if (!NS_AskPassword("Please enter the master password.", typed)) {
    ask->cancelled = true;
    return nullptr;
  }
  char* result = PORT_Strdup(typed.c_str());
  NS_WipeString(typed);
  return result;
}

