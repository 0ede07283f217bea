// A file with one bad line among good ones.
user_pref("good.first", 1);
user_pref("bad.line", );
user_pref("good.second", "two");
this is not a statement
user_pref("good.third", true);
user_pref("bad.int", 99999999999);
