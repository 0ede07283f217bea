// Result codes of sending over SMTP and the texts the user sees for them.
// The low 16 bits of each code are its number in composeMsgs.properties.
#pragma once
#include "nsError.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_MSG_COMPOSE_STRINGS_URL "chrome://messenger/locale/messengercompose/composeMsgs.properties"

inline constexpr nsresult kSmtpCode(uint32_t aNumber) { return nsresult(0x80550000u | aNumber); }

#define NS_ERROR_SMTP_NO_RECIPIENTS kSmtpCode(12511)          // 0x805530DF
#define NS_ERROR_SENDING_FROM_COMMAND kSmtpCode(12514)        // 0x805530E2
#define NS_ERROR_SENDING_DATA_COMMAND kSmtpCode(12516)        // 0x805530E4
#define NS_ERROR_SENDING_MESSAGE kSmtpCode(12517)             // 0x805530E5
#define NS_MSG_STATUS_SENDING_MESSAGE nsresult(12521)
#define NS_MSG_STATUS_MESSAGE_SENT nsresult(12523)
#define NS_ERROR_SMTP_SERVER_ERROR kSmtpCode(12524)           // 0x805530EC
#define NS_ERROR_SMTP_GENERIC kSmtpCode(12526)                // 0x805530EE
#define NS_ERROR_BUT_DONT_SHOW_ALERT kSmtpCode(12527)         // 0x805530EF
#define NS_ERROR_SMTP_TEMP_FAILURE kSmtpCode(12528)           // 0x805530F0
#define NS_ERROR_COULD_NOT_GET_USERS_MAIL_ADDRESS kSmtpCode(12529)  // 0x805530F1
#define NS_MSG_ENTER_USERNAME nsresult(12543)
#define NS_MSG_ENTER_PASSWORD nsresult(12544)
#define NS_ERROR_SMTP_GREETING kSmtpCode(12572)               // 0x8055311C
#define NS_ERROR_SENDING_RCPT_COMMAND kSmtpCode(12575)        // 0x8055311F
#define NS_ERROR_SMTP_AUTH_NOT_SUPPORTED_INSECURE kSmtpCode(12579)  // 0x80553123
#define NS_ERROR_SMTP_AUTH_NOT_SUPPORTED_SECURE kSmtpCode(12580)    // 0x80553124
#define NS_ERROR_SMTP_AUTH_NOT_SUPPORTED kSmtpCode(12581)     // 0x80553125
#define NS_ERROR_SMTP_TLS_FAILED kSmtpCode(12582)             // 0x80553126
#define NS_ERROR_SMTP_AUTH_FAILURE kSmtpCode(12583)           // 0x80553127
#define NS_ERROR_SMTP_PASSWORD_UNDEFINED kSmtpCode(12584)     // 0x80553128
#define NS_MSG_PASSWORD_PROMPT_TITLE nsresult(12585)
#define NS_ERROR_SMTP_TOO_MANY_RECIPIENTS kSmtpCode(12586)    // 0x8055312A
#define NS_ERROR_SMTP_MESSAGE_TOO_BIG kSmtpCode(12587)        // 0x8055312B
#define NS_ERROR_SMTP_QUOTA_EXCEEDED kSmtpCode(12588)         // 0x8055312C
// What a failed delivery is shown as (host name as argument).
#define NS_ERROR_SMTP_SEND_FAILED_UNKNOWN_SERVER kSmtpCode(12589)  // 0x8055312D
#define NS_ERROR_SMTP_SEND_FAILED_UNKNOWN_REASON_HOST kSmtpCode(12590)  // 0x8055312E
#define NS_ERROR_SMTP_SEND_FAILED_INTERRUPTED kSmtpCode(12591)  // 0x8055312F
#define NS_ERROR_SMTP_SEND_FAILED_TIMEOUT kSmtpCode(12592)      // 0x80553130
#define NS_ERROR_SMTP_SEND_FAILED_UNKNOWN_REASON kSmtpCode(12593)  // 0x80553131
// A reply that breaks the protocol: a continuation that changes its code,
// or an acceptance of the message before all of it was sent.
#define NS_ERROR_SMTP_BAD_REPLY kSmtpCode(12601)              // 0x80553139
// A reply of more lines or bytes than any server needs.
#define NS_ERROR_SMTP_REPLY_TOO_LONG kSmtpCode(12602)         // 0x8055313A
// Text only: the TLS layer's reason; the code shown is that layer's.
#define NS_ERROR_SMTP_SECURE_CONNECTION_FAILED kSmtpCode(12603)  // 0x8055313B

// The compose bundle's text numbered aCode & 0xFFFF, formatted with up to
// two arguments; for a code without its own text, text 12526 with the code
// in hexadecimal. Fails only when the bundle cannot be read.
nsresult SmtpFormatError(nsresult aCode, const nsACString& aArg1, const nsACString& aArg2, nsAString& aText);

// The compose bundle's text of a status number (12521, 12523, ...).
nsresult SmtpStatusText(nsresult aNumber, nsAString& aText);

// What the user is told when an SMTP URL ended with aExitCode: network
// failures become the send-failed codes above; for a URL whose protocol
// showed an alert, the code it showed and the alert's text; else the
// code's text with aHost as argument. aUrl may be null.
void SmtpMapSendError(nsISupports* aUrl, nsresult aExitCode, const nsACString& aHost, nsresult* aCode,
                      nsAString& aText);
