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

// HTML display. Every mode writes through the sanitizer: shown as it is
// (html_as 0) keeps the display list, sanitized (3) keeps the list below,
// which ships empty so that only the text stays.
pref("mailnews.display.prefer_plaintext", false);
pref("mailnews.display.html_sanitizer.allowed_tags", "");
pref("mailnews.display.html_display.allowed_tags", "html head body div(class lang dir align title style) span(class lang dir title style) p(align dir class style) br hr(align size width noshade style) h1(align style) h2(align style) h3(align style) h4(align style) h5(align style) h6(align style) b i u s strike strong em small big sub sup tt code kbd samp var pre(style) cite q(cite) blockquote(type cite style) abbr(title) acronym(title) address del ins nobr wbr center font(face size color style) a(href name title style) img(src alt title width height border align hspace vspace style) table(align bgcolor border cellpadding cellspacing width height dir summary class style) caption(align style) thead(align valign) tbody(align valign) tfoot(align valign) colgroup(span width align valign) col(span width align valign) tr(align valign bgcolor height class style) td(align valign bgcolor background width height colspan rowspan nowrap class style) th(align valign bgcolor background width height colspan rowspan nowrap class style) ul(type style) ol(type start style) li(type value style) dl dt dd");
// Remote images, backgrounds and style load only where allowed for the message.
pref("mailnews.message_display.disable_remote_image", true);
pref("mail.enable_automatic_image_resizing", true);
pref("font.size.variable.x-western", 16);
pref("font.size.fixed.x-western", 13);
