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
// Building outgoing messages.
pref("mailnews.send_default_charset", "ISO-8859-1");
pref("mail.strictly_mime_headers", true);
// File names in part headers: 0/1 RFC 2047 in quotes, 2 RFC 2231 only,
// 3/4 RFC 2231 with an RFC 2047 name parameter.
pref("mail.strictly_mime.parm_folding", 2);
pref("mail.label_ascii_only_mail_as_us_ascii", false);
pref("mail.content_disposition_type", 0);
pref("mail.use_content_location_on_send", false);
pref("mail.compose.add_undisclosed_recipients", true);
pref("mailnews.send_plaintext_flowed", true);
pref("mailnews.disable_format_flowed_for_cjk", false);
pref("mail.default_sendlater_uri", "anyfolder://");

// The line above a quoted original: 0 none, 1 author wrote, 2 date then
// author, 3 author then date.
pref("mailnews.reply_header_type", 1);
pref("mailnews.reply_header_locale", "");
pref("mailnews.reply_header_authorwrote", "%s wrote");
pref("mailnews.reply_header_ondate", "On %s");
pref("mailnews.reply_header_separator", ", ");
pref("mailnews.reply_header_colon", ":");
pref("mailnews.reply_header_originalmessage", "--- Original Message ---");
pref("mail.compose.max_recycled_windows", 1);
