// Registers this part's components with the component manager.
#include "nsHTMLEditor.h"
#include "nsModule.h"
#include "nsPlatformModules.h"

// Defines nsHTMLEditorConstructor, which the component table below refers to, so it has to come
// first.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsHTMLEditor)

static const nsModuleComponentInfo kEditorComponents[] = {
    {"HTML editor", NS_HTMLEDITOR_CID, NS_HTMLEDITOR_CONTRACTID, nsHTMLEditorConstructor, nullptr, nullptr},
};

static const nsModuleInfo kEditorModule = {"platform-editor", kEditorComponents,
                                           NS_MODULE_COUNT(kEditorComponents), nullptr};

// Must run before the component manager can create the editor from this table.
nsresult NS_RegisterEditorModules() { return NS_RegisterStaticModule(kEditorModule); }
