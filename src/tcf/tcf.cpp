#include "tcf/tcf.h"

#include "base/console.h"

#include <cstring>

InstanceType::InstanceType(Configuration *configuration, const QString &name)
    : mConfiguration(configuration), mName(name) {}

bool InstanceType::isNested() const {
    if (mControlFlowGiven)
        return mNested;
    return mConfiguration && mConfiguration->isNested();
}

namespace {
// Fills the format of `pattern` with its elements after the first (the
// format itself): a text element with its text, any other kind with
// *fills[kind]; a kind whose fill is null gives no value, so the next
// element's value takes its placeholder number.
QString compose(const NamingPattern &pattern, const QString *const (&fills)[6]) {
    QStringList values;
    for (size_t i = 1; i < pattern.elements.size(); ++i) {
        const NamingElement &e = pattern.elements[i];
        if (e.kind == NamingElement::Text)
            values.append(e.text);
        else if (e.kind > 0 && e.kind < 6 && fills[e.kind])
            values.append(*fills[e.kind]);
    }
    return fillArgList(pattern.text, values);
}
} // namespace

QString InstanceType::displayName(int32_t occurrence, const QString &className) const {
    if (!mNaming)
        return fillArgs(translate("Naming", "obj%1:%2",
                                  "%1 is an occurence number, %2 a class name; result is "
                                  "displayed in trace viewer"),
                        occurrence, className);
    const QString number = QString::number(occurrence);
    const QString *const fills[6] = {nullptr, &number, &className, nullptr, nullptr, nullptr};
    return compose(*mNaming, fills);
}

int32_t glyphTypeOf(const char *identifier) {
    static const struct {
        const char *text;
        int32_t value;
    } types[] = {{"CALL_FAILED", GlyphModel::CALL_FAILED},
                 {"UNEXPECTED_CALL", GlyphModel::UNEXPECTED_CALL},
                 {"VERIFICATION_POINT_FAILED", GlyphModel::VERIFICATION_POINT_FAILED},
                 {"UNEXPECTED_DATA", GlyphModel::UNEXPECTED_DATA}};
    if (identifier)
        for (const auto &t : types)
            if (std::strcmp(t.text, identifier) == 0)
                return t.value;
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
    if (!mLoopNaming)
        return fillArgs(translate("Naming", "Loop%1:%2",
                                  "%1 is a loop id (ie 3.2.8), %2 the number of iteration; "
                                  "this string is displayed a the loop name"),
                        loopId, iteration);
    const QString repeat = QString::number(iteration), number = QString::number(loopNumber);
    const QString *const fills[6] = {nullptr, nullptr, nullptr, &loopId, &repeat, &number};
    return compose(*mLoopNaming, fills);
}

Configuration *TCFConfig::findConfiguration(const QString &name) const {
    for (const auto &c : mConfigurations)
        if (c->name() == name)
            return c.get();
    return nullptr;
}
