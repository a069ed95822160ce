/*
 * Keeps the configurations of a TCF file with their styles, instance types, thread states and
 * glyph models, and builds the names displayed for instances and loops. Each kind of entry sits in
 * a vector that owns it and in an index of raw pointers that serves the lookups by number or name.
 * An entry goes into the index first and into the vector only if the index accepts it, so the two
 * stay in step. Display names come from a naming pattern when one is set and otherwise from a
 * translated default format.
 */
#include "tcf/tcf.h"

#include "base/console.h"

#include <cstring>

InstanceType::InstanceType(Configuration *configuration, QString name)
    : mConfiguration(configuration), mName(std::move(name)) {}

// The type's own setting wins once given, even when it is false. Otherwise the configuration is
// asked at each call, so a later change there shows through; without a configuration the answer is
// false.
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
    // Starting at 1 skips the format and also copes with an empty element list. Values are
    // appended in pattern order: in displayName, kinds 2 then 1 put the class name before the
    // occurrence number.
    for (size_t i = 1; i < pattern.elements.size(); ++i) {
        const NamingElement &e = pattern.elements[i];
        // Text is tested first because it carries its own string. The bounds on the other kinds
        // keep the index inside the six slots of the fills array.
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
    // The position is the element kind: 1 is the occurrence and 2 the class name. The loop kinds,
    // 3 to 5, have no value here and are left out of the name.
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
    // Null and unknown identifiers both end here, so a result of CALL_FAILED does not prove that
    // the word was found.
    return GlyphModel::CALL_FAILED;
}

Configuration::Configuration(QString name) : mName(std::move(name)) {}

Configuration::~Configuration() = default;

Style *Configuration::defaultStyle(int role) const {
    // The range check must precede the cast to size_t, which would turn a negative role into a
    // huge index.
    if (role < 0 || role >= DefaultStyleCount)
        return nullptr;
    return mDefaultStyles[size_t(role)];
}

void Configuration::setDefaultStyle(int role, Style *style) {
    if (role >= 0 && role < DefaultStyleCount)
        mDefaultStyles[size_t(role)] = style;
}

namespace {
// Appends `entry` to `list` once the index takes it: the index then holds
// the first entry of every key, which is the only one the list has.
template <class T>
bool addListed(std::vector<std::unique_ptr<T>> &list, bool filed, std::unique_ptr<T> &entry) {
    // On refusal the entry has not been moved, so the caller's unique_ptr still owns it and
    // destroys the duplicate on return.
    if (!filed)
        return false;
    list.push_back(std::move(entry));
    return true;
}
} // namespace

Style *Configuration::findStyle(int32_t number) const {
    return mStylesByNumber.find(number);
}

InstanceType *Configuration::findInstanceType(const QString &name) const {
    return mInstanceTypesByName.find(name);
}

InstanceType *Configuration::findInstanceType(QLatin1StringView name) const {
    return mInstanceTypesByName.find(name);
}

ThreadState *Configuration::findThreadState(int32_t number) const {
    return mThreadStatesByNumber.find(number);
}

GlyphModel *Configuration::findGlyphModel(int32_t number) const {
    return mGlyphModelsByNumber.find(number);
}

bool Configuration::addStyle(std::unique_ptr<Style> style) {
    if (!style)
        return false;
    // Taken before the move into the list, which leaves the unique_ptr null; the raw pointer stays
    // valid because the list owns the same object.
    Style *added = style.get();
    if (!addListed(mStyles, mStylesByNumber.insert(added->number(), added), style))
        return false;
    // The WorldStyle slot alone decides: while it is null, the style just added fills every role,
    // replacing whatever the other slots held. Later styles leave the defaults alone.
    if (!mDefaultStyles[WorldStyle])
        mDefaultStyles.fill(added);
    return true;
}

// The counts are entries still to come, not totals: with 10 styles held, passing 5 reserves room
// for 15.
void Configuration::reserve(size_t styles, size_t instanceTypes, size_t threadStates,
                            size_t glyphModels) {
    mStyles.reserve(mStyles.size() + styles);
    mStylesByNumber.reserve(mStyles.size() + styles);
    mInstanceTypes.reserve(mInstanceTypes.size() + instanceTypes);
    mInstanceTypesByName.reserve(mInstanceTypes.size() + instanceTypes);
    mThreadStates.reserve(mThreadStates.size() + threadStates);
    mThreadStatesByNumber.reserve(mThreadStates.size() + threadStates);
    mGlyphModels.reserve(mGlyphModels.size() + glyphModels);
    mGlyphModelsByNumber.reserve(mGlyphModels.size() + glyphModels);
}

bool Configuration::addInstanceType(std::unique_ptr<InstanceType> type) {
    // The null test has to come first, since the arguments after it dereference the pointer. The
    // list receives it by reference, so nothing has moved when the index reads the name.
    return type && addListed(mInstanceTypes, mInstanceTypesByName.insert(type->name(), type.get()), type);
}

bool Configuration::addThreadState(std::unique_ptr<ThreadState> model) {
    return model &&
           addListed(mThreadStates, mThreadStatesByNumber.insert(model->number(), model.get()),
                     model);
}

bool Configuration::addGlyphModel(std::unique_ptr<GlyphModel> model) {
    return model &&
           addListed(mGlyphModels, mGlyphModelsByNumber.insert(model->number(), model.get()), model);
}

QString Configuration::loopDisplayName(int32_t loopNumber, const QString &loopId,
                                       int32_t iteration) const {
    if (!mLoopNaming)
        return fillArgs(translate("Naming", "Loop%1:%2",
                                  "%1 is a loop id (ie 3.2.8), %2 the number of iteration; "
                                  "this string is displayed a the loop name"),
                        loopId, iteration);
    const QString repeat = QString::number(iteration), number = QString::number(loopNumber);
    // Slots 3 to 5 are the loop id, the iteration and the loop number. The loop number appears
    // only through a pattern; the default format leaves it out.
    const QString *const fills[6] = {nullptr, nullptr, nullptr, &loopId, &repeat, &number};
    return compose(*mLoopNaming, fills);
}

void TCFConfig::append(std::unique_ptr<Configuration> configuration) {
    if (!configuration)
        return;
    // A later configuration of the same name is listed, but never found.
    mFirstByName.insert(configuration->name(), configuration.get());
    // Must follow the index insertion, because the move leaves the pointer null. Growth of the
    // vector moves only the owning pointers, so the indexed addresses stay good.
    mConfigurations.push_back(std::move(configuration));
}

Configuration *TCFConfig::findConfiguration(const QString &name) const {
    return mFirstByName.find(name);
}

Configuration *TCFConfig::findConfiguration(QLatin1StringView name) const {
    return mFirstByName.find(name);
}
