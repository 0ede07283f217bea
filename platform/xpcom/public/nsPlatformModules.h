// One registration function per platform part; the start-up calls them in
// this order, so a later part may use the services of an earlier one.
#pragma once
#include "nscore.h"

nsresult NS_RegisterXPCOMModules();
nsresult NS_RegisterThreadsModules();
nsresult NS_RegisterFileModules();
nsresult NS_RegisterIOModules();
nsresult NS_RegisterPrefsModules();
nsresult NS_RegisterDataModules();
nsresult NS_RegisterIntlModules();
nsresult NS_RegisterMimeHdrModules();
nsresult NS_RegisterHTMLModules();
nsresult NS_RegisterEditorModules();
nsresult NS_RegisterDOMModules();
nsresult NS_RegisterRDFModules();
nsresult NS_RegisterUIModules();
nsresult NS_RegisterNetModules();
nsresult NS_RegisterSecurityModules();
