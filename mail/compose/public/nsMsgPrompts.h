// The compose and send code's dialogs and texts: yes/no questions and
// messages by text or by number of the compose string bundle
// (composeMsgs.properties), and texts built from that bundle. A null
// prompt means a new prompter of the window watcher, without parent.
#pragma once
#include "nsError.h"
#include "nsStringAPI.h"

class nsIPrompt;

// The bundle number for aID: a mail status code 0x8055xxxx stands for its
// low 16 bits; any other value is a number already.
int32_t nsMsgComposeStringNumber(int32_t aID);

// NS_ERROR_INVALID_ARG for a missing or empty text. *aAnswer is true only
// for a yes.
nsresult nsMsgAskBooleanQuestionByString(nsIPrompt* aPrompt, const PRUnichar* aText, PRBool* aAnswer,
                                         const PRUnichar* aTitle = nullptr);
// NS_ERROR_NULL_POINTER for a missing text.
nsresult nsMsgDisplayMessageByString(nsIPrompt* aPrompt, const PRUnichar* aText,
                                     const PRUnichar* aTitle = nullptr);
// The text of aID (taken as it is, not as a status code), then asked as
// above; a number without text asks nothing.
nsresult nsMsgAskBooleanQuestionByID(nsIPrompt* aPrompt, int32_t aID, PRBool* aAnswer,
                                     const PRUnichar* aTitle = nullptr);
// The text of aID (a number or a status code), then shown as above.
nsresult nsMsgDisplayMessageByID(nsIPrompt* aPrompt, int32_t aID, const PRUnichar* aTitle = nullptr);
// The text of aID (a number or a status code) with "%P0%" replaced by
// aParam0 and "%P1%" by aParam1, and "%1$S"/"%2$S" formatted with them,
// each only when given. Returns the bundle's status: a number without
// text leaves aText empty and fails.
nsresult nsMsgBuildMessageByID(int32_t aID, nsString& aText, const nsString* aParam0 = nullptr,
                               const nsString* aParam1 = nullptr);
// The parameter step of nsMsgBuildMessageByID on a text of the caller's.
void nsMsgReplaceTextParams(nsString& aText, const nsString* aParam0, const nsString* aParam1);
