/*
 * Supplies the reference counting and QueryInterface code that nsStringSink declares.
 */
#include "nsStreamSink.h"

NS_IMPL_ISUPPORTS(nsStringSink, nsIOutputStream)
