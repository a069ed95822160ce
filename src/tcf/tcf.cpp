#include "tcf/tcf.h"

#include "run/console.h"

#include <cstring>

InstanceType::InstanceType(Configuration *configuration, const QString &name)
    : mConfiguration(configuration), mName(name) {}

bool InstanceType::isNested() const {
    if (mControlFlowGiven)
        return mNested;
    return mConfiguration && mConfiguration->isNested();
}

QString InstanceType::displayName(int32_t occurrence, const QString &className) const {
    (void)occurrence;
    (void)className;
    return QString();
}

int32_t glyphTypeOf(const char *identifier) {
    (void)identifier;
    return GlyphModel::CALL_FAILED;
}

Configuration::Configuration(const QString &name) : mName(name) {}

Configuration::~Configuration() = default;

Style *Configuration::defaultStyle(int role) const {
    if (role < 0 || role >= DefaultStyleCount)
        return nullptr;
    return mDefaultStyles[size_t(role)];
}

void Configuration::setDefaultStyle(int role, Style *style) {
    if (role >= 0 && role < DefaultStyleCount)
        mDefaultStyles[size_t(role)] = style;
}

Style *Configuration::findStyle(int32_t number) const {
    for (const auto &s : mStyles)
        if (s->number() == number)
            return s.get();
    return nullptr;
}

InstanceType *Configuration::findInstanceType(const QString &name) const {
    for (const auto &t : mInstanceTypes)
        if (t->name() == name)
            return t.get();
    return nullptr;
}

ThreadState *Configuration::findThreadState(int32_t number) const {
    for (const auto &t : mThreadStates)
        if (t->number() == number)
            return t.get();
    return nullptr;
}

GlyphModel *Configuration::findGlyphModel(int32_t number) const {
    for (const auto &g : mGlyphModels)
        if (g->number() == number)
            return g.get();
    return nullptr;
}

bool Configuration::addStyle(std::unique_ptr<Style> style) {
    if (!style || findStyle(style->number()))
        return false;
    if (!mDefaultStyles[WorldStyle])
        mDefaultStyles.fill(style.get());
    mStyles.push_back(std::move(style));
    return true;
}

bool Configuration::addInstanceType(std::unique_ptr<InstanceType> type) {
    if (!type || findInstanceType(type->name()))
        return false;
    mInstanceTypes.push_back(std::move(type));
    return true;
}

bool Configuration::addThreadState(std::unique_ptr<ThreadState> model) {
    if (!model || findThreadState(model->number()))
        return false;
    mThreadStates.push_back(std::move(model));
    return true;
}

bool Configuration::addGlyphModel(std::unique_ptr<GlyphModel> model) {
    if (!model || findGlyphModel(model->number()))
        return false;
    mGlyphModels.push_back(std::move(model));
    return true;
}

QString Configuration::loopDisplayName(int32_t loopNumber, const QString &loopId,
                                       int32_t iteration) const {
    (void)loopNumber;
    (void)loopId;
    (void)iteration;
    return QString();
}

Configuration *TCFConfig::findConfiguration(const QString &name) const {
    for (const auto &c : mConfigurations)
        if (c->name() == name)
            return c.get();
    return nullptr;
}
