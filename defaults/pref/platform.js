// Platform defaults.
pref("intl.charset.default", "ISO-8859-1");
