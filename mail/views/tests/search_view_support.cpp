/*
 * Defines the reference counting and interface lookup that SearchDoneFlag's class body only
 * declares.
 */
#include "search_view_support.h"

namespace viewtest {
NS_IMPL_ISUPPORTS(SearchDoneFlag, nsIMsgSearchNotify)
}  // namespace viewtest
