// The root directory makes the configured books (and their files) when it
// first lists them; code that opens one book by its URI asks it first.
#pragma once

class nsIRDFService;

void AbMakeConfiguredBooks(nsIRDFService* aRDF);
