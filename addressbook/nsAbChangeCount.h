// The books' change count (nsIAbChangeCount): advanced by every write to a
// book's store and every change to the list of books.
#pragma once

#include <cstdint>

uint64_t NS_AbChangeCount();
void NS_AbNoteChange();
