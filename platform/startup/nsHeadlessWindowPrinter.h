// With "-headless", every window the window watcher opens is written to
// standard output at once, one line each, and counts as closed:
//   window<TAB>URL<TAB>NAME<TAB>FEATURES[<TAB>ARGUMENT]...
// An argument array is spread out, one field per slot: a string holder's
// text, an integer in decimal, "true"/"false", "null" for an empty slot,
// "object" for anything else. Fields are escaped as the mail test
// drivers escape theirs.
#pragma once
#include "nsError.h"

class nsIObserver;

// Starts printing; returns the observer to unregister at shutdown.
nsresult TW_StartHeadlessWindowPrinter(nsIObserver** aPrinter);
void TW_StopHeadlessWindowPrinter(nsIObserver* aPrinter);
