#include "tcf/tcf.h"

std::unique_ptr<NamingPattern> parseNaming(ResourceList *list, const QString &listName) {
    (void)list;
    (void)listName;
    return nullptr;
}

void typeError(const char *, int, const ResourceNode *) {}
void duplicateError(const char *, const QString &, const ResourceNode *) {}
ControlFlow readControlFlow(ResourceNode *) { return ControlFlow(); }
std::unique_ptr<TCFConfig> loadTCF(ResourceNode *root) {
    if (!root)
        return nullptr;
    return std::make_unique<TCFConfig>();
}
void loadStyles(ResourceGroup *, Configuration *) {}
void loadDefaultStyles(ResourceGroup *, Configuration *) {}
void loadInstanceTypes(ResourceGroup *, Configuration *) {}
void loadThreadStates(ResourceGroup *, Configuration *) {}
void loadGlyphModels(ResourceGroup *, Configuration *) {}
