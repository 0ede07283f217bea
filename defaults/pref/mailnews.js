// Mail defaults: servers, identities, junk, purge and receipts.
pref("mail.accountmanager.accounts", "");
pref("mail.accountmanager.appendaccounts", "");
pref("mailnews.append_preconfig_accounts.version", 1);
pref("mail.password_protect_local_cache", false);

pref("mail.server.default.port", -1);
pref("mail.server.default.check_time", 10);
pref("mail.server.default.download_on_biff", false);
pref("mail.server.default.remember_password", false);
pref("mail.server.default.login_at_startup", false);
pref("mail.server.default.isSecure", false);
pref("mail.server.default.socketType", 0);
pref("mail.server.default.useSecAuth", false);
pref("mail.server.default.logon_fallback", true);
pref("mail.server.default.empty_trash_on_exit", false);
pref("mail.server.default.valid", true);
pref("mail.server.default.canDelete", false);
pref("mail.server.default.offline_support_level", -1);
pref("mail.server.default.limit_offline_message_size", false);
pref("mail.server.default.max_size", 50);
pref("mail.server.default.max_unlisted_size", 1048576);
pref("mail.server.default.allows_specialfolders_usage", true);
pref("mail.server.default.canCreateFolders", true);
pref("mail.server.default.canFileMessages", true);
pref("mail.server.default.dup_action", 0);
pref("mail.server.default.downloadUnreadOnly", false);
pref("mail.server.default.downloadByDate", false);
pref("mail.server.default.ageLimit", 0);
pref("mail.server.default.retainBy", 1);
pref("mail.server.default.keepUnreadOnly", false);
pref("mail.server.default.numHdrsToKeep", 2000);
pref("mail.server.default.daysToKeepHdrs", 30);
pref("mail.server.default.daysToKeepBodies", 30);
pref("mail.server.default.cleanupBodies", false);
pref("mail.server.default.incorporate_return_receipt", 0);
pref("mail.server.default.spamLevel", 100);
pref("mail.server.default.moveOnSpam", false);
pref("mail.server.default.moveTargetMode", 0);
pref("mail.server.default.spamActionTargetAccount", "");
pref("mail.server.default.spamActionTargetFolder", "");
pref("mail.server.default.useWhiteList", true);
pref("mail.server.default.whiteListAbURI", "divo-abmdbdirectory://abook.mab");
pref("mail.server.default.purgeSpam", false);
pref("mail.server.default.purgeSpamInterval", 14);
pref("mail.server.default.useServerFilter", false);
pref("mail.server.default.serverFilterName", "");
pref("mail.server.default.serverFilterTrustFlags", 1);

// POP3 accounts.
pref("mail.server.default.leave_on_server", false);
pref("mail.server.default.headers_only", false);
pref("mail.server.default.delete_mail_left_on_server", false);
pref("mail.server.default.auth_login", true);
pref("mail.server.default.dot_fix", true);
pref("mail.server.default.delete_by_age_from_server", false);
pref("mail.server.default.num_days_to_leave_on_server", 7);
pref("mail.server.default.limit_message_size", false);
pref("mail.server.default.defer_get_new_mail", false);
pref("mail.server.default.deferred_to_account", "");

pref("mail.identity.default.compose_html", true);
pref("mail.identity.default.attach_signature", false);
pref("mail.identity.default.attach_vcard", false);
pref("mail.identity.default.auto_quote", true);
pref("mail.identity.default.reply_on_top", 0);
pref("mail.identity.default.sig_bottom", true);
pref("mail.identity.default.sig_date", 0);
pref("mail.identity.default.fcc", true);
pref("mail.identity.default.fcc_reply_follows_parent", false);
pref("mail.identity.default.bcc_self", false);
pref("mail.identity.default.bcc_other", false);
pref("mail.identity.default.bcc_other_list", "");
pref("mail.identity.default.showSaveMsgDlg", true);
pref("mail.identity.default.overrideGlobal_Pref", false);
pref("mail.identity.default.autocompleteToMyDomain", false);
pref("mail.identity.default.valid", true);
pref("mail.identity.default.use_custom_prefs", false);
pref("mail.identity.default.request_return_receipt_on", false);
pref("mail.identity.default.request_receipt_header_type", 0);
pref("mail.identity.default.dsn_use_custom_prefs", false);
pref("mail.identity.default.dsn_always_request_on", false);

pref("mail.spam.markAsReadOnSpam", false);
pref("mail.spam.manualMark", false);
pref("mail.spam.manualMarkMode", 0);
pref("mail.spam.logging.enabled", false);
pref("mail.purge.timer_interval", 480);
pref("mail.purge.min_delay", 480);

// The junk classifier: junk from a score of 99 percent; training data
// written at most every 15 minutes; no cap on the stored tokens.
pref("mail.adaptivefilters.junk_threshold", 99);
pref("mailnews.bayesian_spam_filter.flush.minimum_interval", 900000);
pref("mailnews.bayesian_spam_filter.junk_maxtokens", 0);

pref("mail.receipt.request_return_receipt_on", false);
pref("mail.receipt.request_header_type", 0);
pref("mail.incorporate.return_receipt", 0);
pref("mail.dsn.always_request_on", false);
pref("mail.mdn.report.enabled", true);
pref("mail.mdn.report.not_in_to_cc", 2);
pref("mail.mdn.report.outside_domain", 2);
pref("mail.mdn.report.other", 2);

// The five labels of older profiles; a new profile turns them into tags.
pref("mailnews.labels.description.1", "Important");
pref("mailnews.labels.description.2", "Work");
pref("mailnews.labels.description.3", "Personal");
pref("mailnews.labels.description.4", "To Do");
pref("mailnews.labels.description.5", "Later");
pref("mailnews.labels.color.1", "#FF0000");
pref("mailnews.labels.color.2", "#FF9900");
pref("mailnews.labels.color.3", "#009900");
pref("mailnews.labels.color.4", "#3333FF");
pref("mailnews.labels.color.5", "#993399");
