// TCF text: the resource reader, the configuration loader and the lookups
// the rest of the program makes on what was loaded.

#include "fuzz_support.h"

#include "tcf/resource.h"
#include "tcf/style.h"
#include "tcf/tcf.h"

#include <QByteArray>
#include <QString>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzBeginInput();
    const QByteArray text(reinterpret_cast<const char *>(data), (int)size);
    try {
        std::unique_ptr<ResourceNode> tree(
            ResourceNode::readText(text, QStringLiteral("fuzz.tcf"), false));
        if (!tree)
            return 0;
        std::unique_ptr<TCFConfig> config = loadTCF(tree.get());
        fuzzCheck(config != nullptr, "a tree was read but no configuration set came back");
        // The tree goes before the configurations are used, as in a run:
        // nothing loaded may point into it.
        tree.reset();
        for (const auto &configuration : config->configurations()) {
            fuzzCheck(config->findConfiguration(configuration->name()) != nullptr,
                      "a loaded configuration cannot be found by its name");
            // Every entry kept must be reachable by its own key, and what the
            // writer composes from it must be buildable.
            for (const auto &style : configuration->styles())
                fuzzCheck(configuration->findStyle(style->number()) != nullptr,
                          "a loaded style cannot be found by its number");
            for (const auto &type : configuration->instanceTypes()) {
                fuzzCheck(configuration->findInstanceType(type->name()) == type.get(),
                          "an instance type cannot be found by its name");
                (void)type->displayName(7, QStringLiteral("Klass"));
                (void)type->isNested();
            }
            for (const auto &state : configuration->threadStates())
                fuzzCheck(configuration->findThreadState(state->number()) != nullptr,
                          "a thread state cannot be found by its number");
            for (const auto &model : configuration->glyphModels())
                fuzzCheck(configuration->findGlyphModel(model->number()) != nullptr,
                          "a glyph model cannot be found by its number");
            for (int role = 0; role < DefaultStyleCount; ++role)
                (void)configuration->defaultStyle(role);
            (void)configuration->loopDisplayName(3, QStringLiteral("3.2.8"), 4);
        }
    } catch (const FuzzExit &) {
        // A fatal error of the reader ends the input; the exit path is what is tested.
    }
    return 0;
}
