// Modal dialogs bound to one parent window. In the headless build every
// prompt answers from the script of nsHeadlessPrompter (see there).
//
// In/out strings (PRUnichar**): on entry the current value or null; when
// the dialog is accepted the old string is freed and a new one (nsMemory)
// is handed out. Check boxes (checkMsg + checkValue) are shown only when
// checkMsg is not null.
#pragma once
#include "nsISupports.h"
#include "nscore.h"

#define NS_IPROMPT_IID {0x7869958f, 0xed1f, 0x4cca, {0x96, 0xc5, 0x57, 0x1a, 0x18, 0x11, 0xee, 0x08}}

// Button layout of ConfirmEx: a title code per position, times the
// position's factor; e.g. STD_YES_NO_BUTTONS = 3 * 1 + 4 * 256 = 1027.
struct nsPromptButtonFlags {
  enum : uint32_t {
    BUTTON_POS_0 = 1,
    BUTTON_POS_1 = 1 << 8,
    BUTTON_POS_2 = 1 << 16,
    BUTTON_TITLE_OK = 1,
    BUTTON_TITLE_CANCEL = 2,
    BUTTON_TITLE_YES = 3,
    BUTTON_TITLE_NO = 4,
    BUTTON_TITLE_SAVE = 5,
    BUTTON_TITLE_DONT_SAVE = 6,
    BUTTON_TITLE_REVERT = 7,
    BUTTON_TITLE_IS_STRING = 127,
    BUTTON_POS_0_DEFAULT = 0,
    BUTTON_POS_1_DEFAULT = 1 << 24,
    BUTTON_POS_2_DEFAULT = 1 << 25,
    BUTTON_DELAY_ENABLE = 1 << 26,
    STD_OK_CANCEL_BUTTONS = BUTTON_TITLE_OK * BUTTON_POS_0 + BUTTON_TITLE_CANCEL * BUTTON_POS_1,
    STD_YES_NO_BUTTONS = BUTTON_TITLE_YES * BUTTON_POS_0 + BUTTON_TITLE_NO * BUTTON_POS_1
  };
};

class nsIPrompt : public nsISupports, public nsPromptButtonFlags {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROMPT_IID)
  NS_IMETHOD Alert(const PRUnichar* aTitle, const PRUnichar* aText) = 0;
  NS_IMETHOD AlertCheck(const PRUnichar* aTitle, const PRUnichar* aText, const PRUnichar* aCheckMsg,
                        PRBool* aCheckValue) = 0;
  NS_IMETHOD Confirm(const PRUnichar* aTitle, const PRUnichar* aText, PRBool* aResult) = 0;
  NS_IMETHOD ConfirmCheck(const PRUnichar* aTitle, const PRUnichar* aText, const PRUnichar* aCheckMsg,
                          PRBool* aCheckValue, PRBool* aResult) = 0;
  // *aResult is the index (0-2) of the button pressed; closing the dialog
  // counts as button 1.
  NS_IMETHOD ConfirmEx(const PRUnichar* aTitle, const PRUnichar* aText, uint32_t aButtonFlags,
                       const PRUnichar* aButton0Title, const PRUnichar* aButton1Title,
                       const PRUnichar* aButton2Title, const PRUnichar* aCheckMsg, PRBool* aCheckValue,
                       int32_t* aResult) = 0;
  NS_IMETHOD Prompt(const PRUnichar* aTitle, const PRUnichar* aText, PRUnichar** aValue,
                    const PRUnichar* aCheckMsg, PRBool* aCheckValue, PRBool* aResult) = 0;
  NS_IMETHOD PromptPassword(const PRUnichar* aTitle, const PRUnichar* aText, PRUnichar** aPassword,
                            const PRUnichar* aCheckMsg, PRBool* aCheckValue, PRBool* aResult) = 0;
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar* aTitle, const PRUnichar* aText, PRUnichar** aUsername,
                                       PRUnichar** aPassword, const PRUnichar* aCheckMsg, PRBool* aCheckValue,
                                       PRBool* aResult) = 0;
  NS_IMETHOD Select(const PRUnichar* aTitle, const PRUnichar* aText, uint32_t aCount,
                    const PRUnichar** aSelectList, int32_t* aOutSelection, PRBool* aResult) = 0;
};
