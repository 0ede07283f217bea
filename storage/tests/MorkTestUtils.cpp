/*
 * Defines MorkErrorLog's reference counting and QueryInterface once, outside the header.
 */
#include "MorkTestUtils.h"

NS_IMPL_ISUPPORTS(MorkErrorLog, nsIMdbErrorHook)
