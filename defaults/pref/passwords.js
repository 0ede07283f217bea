// Password store defaults.
pref("signon.rememberSignons", true);
pref("wallet.crypto", true);
pref("wallet.caveat", false);
pref("signon.expireMasterPassword", false);
