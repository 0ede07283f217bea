// Plug-ins in messages stay off, and no domain is trusted for remote
// content until the user names one.
pref("mailnews.message_display.allow.plugins", false);
pref("mail.trusteddomains", "");
// New mail: the default sound and the alert window.
pref("mail.biff.play_sound", true);
pref("mail.biff.play_sound.type", 0);
pref("mail.biff.play_sound.url", "");
pref("mail.biff.show_alert", true);
