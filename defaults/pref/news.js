// News defaults: reading, cancelling and the news server branch.
pref("news.get_messages_on_select", true);       // selecting a group fetches its new headers
pref("news.cancel.confirm", true);               // ask before a cancel is posted
pref("news.cancel.alert_on_success", true);      // say so when the server took the cancel
pref("news.update_unread_on_expand", true);      // counts refreshed when a server opens in the tree
pref("news.show_size_in_lines", true);           // the size column shows lines for news
pref("mail.server.default.max_articles", 500);   // headers fetched at most per download
pref("mail.server.default.always_authenticate", false);  // AUTHINFO only when the server asks
pref("mail.server.default.mark_old_read", false);        // older headers left unread
pref("mail.server.default.singleSignon", true);          // one credential for all groups of a server
pref("mail.server.default.notify.on", true);             // the download dialog for large groups
