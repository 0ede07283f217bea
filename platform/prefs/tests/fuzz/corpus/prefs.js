// prefs
user_pref("mail.server.server1.hostname", "pop.example.com");
pref("a.b", 12);
lockPref("c", true);
user_pref("d", "x\n\u00e9\x41");
/* c */ # x
user_pref("e", -5);
