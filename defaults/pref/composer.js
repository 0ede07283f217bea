// Sending over SMTP.
pref("mail.smtpservers", "");
pref("mail.smtpservers.appendsmtpservers", "");
pref("mail.append_preconfig_smtpservers.version", 1);
pref("mail.smtpserver.default.auth_method", 1);
pref("mail.smtpserver.default.try_ssl", 1);
pref("mail.smtpserver.default.useSecAuth", false);
pref("mail.smtpserver.default.trySecAuth", true);
pref("mail.smtp.useMatchingHostNameServer", false);
pref("mail.smtp.useMatchingDomainServer", false);
// Delivery status notifications: report success and failure, not delays.
pref("mail.dsn.request_on_success_on", true);
pref("mail.dsn.request_on_failure_on", true);
pref("mail.dsn.request_on_delay_on", false);
pref("mail.dsn.request_never_on", false);
// RET=HDRS: a bounce carries the headers, not a second copy of the whole
// message (which may be large, and reaches back through every relay).
pref("mail.dsn.ret_full_on", false);
pref("mailnews.tcptimeout", 60);
