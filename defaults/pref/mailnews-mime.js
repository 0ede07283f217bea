// Message display defaults.
pref("mail.show_headers", 1);
pref("mail.wrap_long_lines", true);
pref("mail.fixed_width_messages", true);
pref("mail.force_user_charset", false);
pref("mail.inline_attachments", true);
pref("mail.reply_quote_inline", false);
pref("mail.display_glyph", true);
pref("mail.display_struct", true);
pref("mailnews.display.html_as", 0);
pref("mailnews.display.disallow_mime_handlers", 0);
pref("mailnews.force_charset_override", false);
// Text parts: quoting styles, flowed text and the charset of undeclared parts.
pref("mail.quoted_size", 0);
pref("mail.quoted_style", 0);
pref("mail.citation_color", "");
pref("mail.quoted_graphical", true);
pref("mail.quoteasblock", true);
pref("mailnews.display.disable_format_flowed_support", false);
pref("mailnews.view_default_charset", "");
