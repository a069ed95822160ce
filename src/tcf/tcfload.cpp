/*
 * Turns a resource tree into a TCFConfig, one Configuration for each "tcf" group that passes its
 * checks. loadTCF walks those groups; collectEntries sorts a group's keys in a single pass,
 * loadConfigurationKeys builds the Configuration from its own keys, and the per-kind loaders then
 * fill it from the sorted lists. Order matters: styles are loaded before default_style and the
 * instance types, because these look styles up by number and keep plain pointers to them. A new
 * entry stays in a local unique_ptr until its last check has passed, so an early return discards
 * it whole. The small readers (key, optionalString, optionalRGB, requiredKey) keep an absent key
 * apart from one of the wrong kind, and the tags passed to them serve the messages alone.
 */
#include "tcf/tcf.h"

#include "base/console.h"
#include "base/error.h"

#include <cstring>

// The loader of the configuration tree. Every check reports through
// reportError at the position of the node concerned (of the enclosing group
// when a key is missing) and drops what the faulty key belongs to: the whole
// configuration for its own keys, the single entry below it.

namespace {

// An ID record is read in one line piece of at most 63999 characters; after
// its opcode each value takes at least a blank and a digit.
const int32_t maxIdLength = (63999 - 2) / 2;

// Indexed by ResourceKind, so the order here must follow that enum: KindGroup = 2 picks "a group".
// QT_TRANSLATE_NOOP merely marks the texts for extraction; typeError translates them when a
// message is built, with the same "Resource Type" context.
const char *const kindTexts[] = {
    QT_TRANSLATE_NOOP("Resource Type", "a string"),
    QT_TRANSLATE_NOOP("Resource Type", "a defined string"),
    QT_TRANSLATE_NOOP("Resource Type", "a group"),
    QT_TRANSLATE_NOOP("Resource Type", "an integer"),
    QT_TRANSLATE_NOOP("Resource Type", "a defined integer"),
    QT_TRANSLATE_NOOP("Resource Type", "a list"),
    QT_TRANSLATE_NOOP("Resource Type", "a rgb value"),
    QT_TRANSLATE_NOOP("Resource Type", "an identifier list"),
    QT_TRANSLATE_NOOP("Resource Type", "an identifier or an identifier list"),
    QT_TRANSLATE_NOOP("Resource Type", "an identifier"),
    QT_TRANSLATE_NOOP("Resource Type", "a defined identifier"),
    QT_TRANSLATE_NOOP("Resource Type", "a boolean"),
};

// A null node still gives a message, with an empty file name and position 0, 0, so callers need
// not check before reporting.
void reportAt(const QString &message, const ResourceNode *node) {
    if (node)
        reportError(message, node->srcFileName(), node->line(), node->column());
    else
        reportError(message, QString(), 0, 0);
}

// A key's name (a plain name, no path) with its length, from a literal.
struct KeyName {
    // Not explicit, so that a literal can be passed straight to key(). N counts the terminating
    // null, hence N - 1: "id" has N = 3 and length 2. A plain char pointer does not convert, as
    // its length would be unknown.
    template <size_t N> constexpr KeyName(const char (&name)[N]) : text(name), length(int(N - 1)) {}
    const char *text;
    int length;
};

// The first key `name` of a group, or null. The walk compares lengths
// first: a group's keys are a few short names.
ResourceNode *key(ResourceGroup *group, KeyName name) {
    // A null group is treated as one without keys.
    if (!group)
        return nullptr;
    for (ResourceNode *n = group->first(); n; n = n->next()) {
        if (n->nameLength() != name.length)
            continue;
        // k reaches the full length only when all characters agree. As the lengths are already
        // equal, "name" cannot match a key that merely starts with it, such as "name2".
        int k = 0;
        while (k < name.length && n->name()[k] == name.text[k])
            ++k;
        if (k == name.length)
            return n;
    }
    return nullptr;
}

// Whether a node's name is the literal `name`.
template <size_t N> bool named(const ResourceNode *node, const char (&name)[N]) {
    // The length test comes first, so memcmp reads N - 1 bytes only from a name that has that
    // many.
    return node->nameLength() == int(N - 1) && std::memcmp(node->name(), name, N - 1) == 0;
}

// The next key `name` after `node` among its siblings, or null.
ResourceNode *nextKey(ResourceNode *node, const char *name) {
    // Starts from the following sibling, which is what moves the loop in loadTCF forward; the last
    // sibling has none and ends it.
    return node->next() ? node->next()->search(name) : nullptr;
}

// Reads an optional string key into `out`; false (reported) when it is not a string.
bool optionalString(ResourceGroup *group, KeyName name, const char *tag, QString &out);
// The same for a key already found (null when absent).
bool optionalString(ResourceNode *node, const char *tag, QString &out) {
    // Absent is a success that leaves `out` as it was. A caller that reuses a string for several
    // keys must therefore clear it in between, and one that needs to know whether the key was
    // there can pass a null string and test it afterwards.
    if (!node)
        return true;
    ResourceString *s = node->toResString();
    if (!s) {
        typeError(tag, KindString, node);
        return false;
    }
    out = s->value();
    return true;
}

// Finds the key, then leaves the checks to the overload above, which callers holding a node from
// collectEntries use directly.
bool optionalString(ResourceGroup *group, KeyName name, const char *tag, QString &out) {
    return optionalString(key(group, name), tag, out);
}

// Reads an optional rgb key; false (reported) when it is not an rgb value.
bool optionalRGB(ResourceGroup *group, KeyName name, const char *tag, RGBValue &out, bool &given) {
    // Cleared before anything can return, so one flag can serve several calls. `out` is written
    // only when `given` ends up true; after an absent key the caller must not use the colour.
    given = false;
    ResourceNode *node = key(group, name);
    if (!node)
        return true;
    ResourceRGB *rgb = node->toResRGB();
    if (!rgb) {
        typeError(tag, KindRGB, node);
        return false;
    }
    out = rgb->value();
    given = true;
    return true;
}

// The view of a required key, or null after reporting it missing (at the
// group) or of the wrong kind (at the key).
template <class View>
View *requiredKey(ResourceGroup *group, ResourceNode *n, const char *tag, int missingKind,
                  int wrongKind, View *(ResourceNode::*view)()) {
    // Missing and wrong kind take separate texts: a style without a name gives "tcf.style.name
    // must be a defined string" at the group, while a name that is a number gives "must be a
    // string" at the key itself.
    if (!n) {
        typeError(tag, missingKind, group);
        return nullptr;
    }
    // `view` is one of the toRes... members of ResourceNode; it returns null when the node is of
    // another kind, and that null is passed on as the failure.
    View *v = (n->*view)();
    if (!v)
        typeError(tag, wrongKind, n);
    return v;
}

// The variant that looks the key up by name. A caller that may have to report the key later, as a
// duplicate id for instance, gets its node through `node`.
template <class View>
View *requiredKey(ResourceGroup *group, KeyName name, const char *tag, int missingKind,
                  int wrongKind, View *(ResourceNode::*view)(), ResourceNode **node = nullptr) {
    // `*node` is set before the checks, so it is defined on failure too, and null when the key is
    // missing.
    ResourceNode *n = key(group, name);
    if (node)
        *node = n;
    return requiredKey(group, n, tag, missingKind, wrongKind, view);
}

// Used for the default-style roles, where `tag` names the role that refers to the missing number.
void undefinedStyle(int32_t number, const QString &tag, const ResourceNode *node) {
    reportAt(fillArgs(translate("Load TCF", "undefined style %1 for %2",
                                "%1 is a style number, %2 a string"),
                      number, tag),
             node);
}

// The "text", "background" and "line" sub-groups of a style; false drops the style.
bool loadStyleText(ResourceNode *node, Style *style) {
    // A failure may come after some attributes have already been set on the style. That does no
    // harm because loadStyle discards the style when this returns false.
    ResourceGroup *text = node->toResGroup();
    if (!text) {
        typeError("tcf.style.text", KindGroup, node);
        return false;
    }
    RGBValue color;
    bool given;
    if (!optionalRGB(text, "color", "tcf.style.text.color", color, given))
        return false;
    // Without a colour key the style keeps the text colour it was constructed with.
    if (given)
        style->setTextColor(color);
    QString font;
    if (!optionalString(text, "font", "tcf.style.text.font", font))
        return false;
    // `font` starts out null and optionalString does not touch it for an absent key, so this test
    // keeps the style's own font when none is given.
    if (!font.isNull())
        style->setFontName(font);
    if (ResourceNode *size = key(text, "size")) {
        ResourceInt *i = size->toResInt();
        if (!i) {
            typeError("tcf.style.text.size", KindInteger, size);
            return false;
        }
        style->setFontSize(i->value());
    }
    // Accepts one identifier or a list of them: a single one goes through setFontStyle, a list
    // through addFontStyle element by element. Anything else drops the style.
    if (ResourceNode *fs = key(text, "style")) {
        if (ResourceIdentifier *id = fs->toResIdentifier()) {
            style->setFontStyle(fontStyleOf(id->value()));
        } else if (ResourceList *list = fs->toResList()) {
            // Must precede the loop below, which calls value() on the result of toResIdentifier()
            // without a null check. One element of another kind refuses the list as a whole,
            // before any of it has been added.
            if (!list->isListOf(ResourceNode::IdentifierType)) {
                typeError("tcf.style.text.style", KindIdentifierList, fs);
                return false;
            }
            for (ResourceNode *e = list->first(); e; e = e->next())
                style->addFontStyle(fontStyleOf(e->toResIdentifier()->value()));
        } else {
            typeError("tcf.style.text.style", KindIdentifierOrList, fs);
            return false;
        }
    }
    return true;
}

// Same contract as loadStyleText: false means that an error was reported and the style must be
// dropped. A group without a colour is accepted and changes nothing.
bool loadStyleBackground(ResourceNode *node, Style *style) {
    ResourceGroup *background = node->toResGroup();
    if (!background) {
        typeError("tcf.style.background", KindGroup, node);
        return false;
    }
    RGBValue color;
    bool given;
    if (!optionalRGB(background, "color", "tcf.style.background.color", color, given))
        return false;
    if (given)
        style->setBackgroundColor(color);
    return true;
}

// Colour, line style and arrow are each optional, and a key of the wrong kind in any of them drops
// the whole style. Line style and arrow take a single identifier; unlike the font style, a list is
// not accepted.
bool loadStyleLine(ResourceNode *node, Style *style) {
    ResourceGroup *line = node->toResGroup();
    if (!line) {
        typeError("tcf.style.line", KindGroup, node);
        return false;
    }
    RGBValue color;
    bool given;
    if (!optionalRGB(line, "color", "tcf.style.line.color", color, given))
        return false;
    if (given)
        style->setLineColor(color);
    if (ResourceNode *ls = key(line, "style")) {
        ResourceIdentifier *id = ls->toResIdentifier();
        if (!id) {
            typeError("tcf.style.line.style", KindIdentifier, ls);
            return false;
        }
        style->setLineStyle(lineStyleOf(id->value()));
    }
    if (ResourceNode *arrow = key(line, "arrow")) {
        ResourceIdentifier *id = arrow->toResIdentifier();
        if (!id) {
            typeError("tcf.style.line.arrow", KindIdentifier, arrow);
            return false;
        }
        style->setArrow(arrowOf(id->value()));
    }
    return true;
}

void loadStyle(ResourceNode *node, Configuration *configuration) {
    ResourceGroup *group = node->toResGroup();
    if (!group) {
        typeError("tcf.style", KindGroup, node);
        return;
    }
    // Name and id are both required and checked before a Style exists. They are read one after the
    // other, so a style lacking both is reported for its name only.
    ResourceString *name = requiredKey(group, "name", "tcf.style.name", KindDefinedString,
                                       KindString, &ResourceNode::toResString);
    if (!name)
        return;
    ResourceNode *idNode;
    ResourceInt *id = requiredKey(group, "id", "tcf.style.id", KindDefinedInteger, KindInteger,
                                  &ResourceNode::toResInt, &idNode);
    if (!id)
        return;
    // The first style of a number wins. addStyle would refuse a duplicate too, but without a
    // message; checking here allows a report at the id key, for example: tcf.style.id "3" already
    // defined.
    if (configuration->findStyle(id->value())) {
        duplicateError("tcf.style.id", QString::number(id->value()), idNode);
        return;
    }
    // Owned here until addStyle takes it over; each return in between deletes it.
    auto style = std::make_unique<Style>(name->value(), id->value());
    ResourceNode *sub;
    // The assignment inside the condition is intended: an absent sub-group makes the left side
    // null, which skips the loader and goes on to the next one.
    if ((sub = key(group, "text")) && !loadStyleText(sub, style.get()))
        return;
    if ((sub = key(group, "background")) && !loadStyleBackground(sub, style.get()))
        return;
    if ((sub = key(group, "line")) && !loadStyleLine(sub, style.get()))
        return;
    configuration->addStyle(std::move(style));
}

// One row of the default_style tables: the key to look for in its group, the full dotted key for
// messages, and the DefaultStyleRole slot to fill.
struct Role {
    KeyName name;
    const char *tag;
    int slot;
};

// Sets the default-style slots of `roles` from `group`; a bad role leaves its slot.
template <size_t N>
void loadRoles(ResourceGroup *group, const Role (&roles)[N], Configuration *configuration) {
    // Each role stands alone: a bad one is reported and skipped, and the rest are still read. With
    // title = 1 and note = 99, where only style 1 exists, the title slot is set and note is
    // reported as undefined.
    for (const Role &role : roles) {
        ResourceNode *node = key(group, role.name);
        if (!node)
            continue;
        ResourceInt *number = node->toResInt();
        if (!number) {
            typeError(role.tag, KindInteger, node);
            continue;
        }
        // Finds only styles already added, so the configuration's styles must have been loaded by
        // now. The slot stores the pointer without owning it.
        Style *style = configuration->findStyle(number->value());
        if (!style) {
            undefinedStyle(number->value(), QLatin1String(role.tag), node);
            continue;
        }
        configuration->setDefaultStyle(role.slot, style);
    }
}

// The roles of a sub-group ("instance", "message", "loop") of default_style.
template <size_t N>
void loadRoleGroup(ResourceGroup *defaults, KeyName name, const char *tag, const Role (&roles)[N],
                   Configuration *configuration) {
    // A missing sub-group is no error; its slots stay as they are.
    ResourceNode *node = key(defaults, name);
    if (!node)
        return;
    ResourceGroup *group = node->toResGroup();
    if (!group) {
        typeError(tag, KindGroup, node);
        return;
    }
    loadRoles(group, roles, configuration);
}

// The keys of a configuration group, from one walk of them: its entries by
// kind, in file order, and the first of each of its own keys. A
// configuration may hold a hundred thousand entries, which a walk per key
// would visit a dozen times over.
struct ConfigurationEntries {
    // The pointers refer to nodes of the resource tree and own nothing, so the tree must outlive
    // their use.
    std::vector<ResourceNode *> styles, instanceTypes, threadStates, glyphs;
    ResourceNode *defaultStyle = nullptr;
    ResourceNode *name = nullptr, *idLength = nullptr, *controlFlow = nullptr, *comment = nullptr,
                 *publicName = nullptr, *displayWorldActor = nullptr, *loopNaming = nullptr;
};

// One object is refilled for each configuration, so everything in it has to be reset before the
// walk.
void collectEntries(ResourceGroup *group, ConfigurationEntries &entries) {
    // The lists keep their memory from one configuration to the next: a
    // file may hold a hundred thousand configurations of one entry.
    entries.styles.clear();
    entries.instanceTypes.clear();
    entries.threadStates.clear();
    entries.glyphs.clear();
    // Without this reset a key of the previous configuration would pass for one of this group,
    // because `first` below does not overwrite a slot that is set.
    entries.defaultStyle = entries.name = entries.idLength = entries.controlFlow = entries.comment =
        entries.publicName = entries.displayWorldActor = entries.loopNaming = nullptr;
    // Keeps the earliest node of a name; later repeats are ignored without a message, which agrees
    // with key() returning the first match.
    auto first = [](ResourceNode *&slot, ResourceNode *n) {
        if (!slot)
            slot = n;
    };
    for (ResourceNode *n = group->first(); n; n = n->next()) {
        // The first character narrows a key down to at most two full comparisons. A new key must
        // go under its own initial, or it falls through unnoticed: unknown names are skipped
        // without a report.
        switch (n->name()[0]) {
        case 's':
            if (named(n, "style"))
                entries.styles.push_back(n);
            break;
        case 'i':
            if (named(n, "instance_type"))
                entries.instanceTypes.push_back(n);
            else if (named(n, "id_length"))
                first(entries.idLength, n);
            break;
        case 't':
            if (named(n, "thread_state"))
                entries.threadStates.push_back(n);
            break;
        case 'g':
            if (named(n, "glyph"))
                entries.glyphs.push_back(n);
            break;
        case 'd':
            if (named(n, "default_style"))
                first(entries.defaultStyle, n);
            else if (named(n, "display_world_actor"))
                first(entries.displayWorldActor, n);
            break;
        case 'n':
            if (named(n, "name"))
                first(entries.name, n);
            break;
        case 'c':
            if (named(n, "control_flow"))
                first(entries.controlFlow, n);
            else if (named(n, "comment"))
                first(entries.comment, n);
            break;
        case 'p':
            if (named(n, "public_name"))
                first(entries.publicName, n);
            break;
        case 'l':
            if (named(n, "loop_naming"))
                first(entries.loopNaming, n);
            break;
        default:
            break;
        }
    }
}

// The keys of a configuration group itself; null (reported) drops it.
std::unique_ptr<Configuration> loadConfigurationKeys(ResourceGroup *group,
                                                     const ConfigurationEntries &keys) {
    // The name is the one key that has to be there. The others are optional, but if present with a
    // wrong kind they drop the configuration before any of its entries is loaded.
    ResourceString *name = requiredKey(group, keys.name, "tcf.name", KindDefinedString, KindString,
                                       &ResourceNode::toResString);
    if (!name)
        return nullptr;
    auto configuration = std::make_unique<Configuration>(name->value());

    // Absent leaves the Configuration's default of 1. The upper bound works out as (63999 - 2) / 2
    // = 31998 in integer division, so 31998 is accepted and 31999 refused.
    if (ResourceNode *n = keys.idLength) {
        ResourceInt *length = n->toResInt();
        // A negative count of identification values would size the blocks'
        // identification arrays negatively, and a count beyond what one ID
        // line can give would make every block (and every SF line written)
        // gigabytes long: both are refused like a wrong type.
        if (!length || length->value() < 0 || length->value() > maxIdLength) {
            typeError("tcf.id_length", KindInteger, n);
            return nullptr;
        }
        configuration->setIdLength(length->value());
    }

    // An absent node comes back as valid but not given, which ends up as not nested below. Only a
    // node that is there but unreadable drops the configuration, so flowNode is not null in the
    // report.
    ResourceNode *flowNode = keys.controlFlow;
    ControlFlow flow = readControlFlow(flowNode);
    if (!flow.valid) {
        reportAt(translate("Load TCF", "tcf.control_flow must be FLAT or NESTED identifier."),
                 flowNode);
        return nullptr;
    }
    configuration->setNested(flow.given && flow.nested);

    QString text;
    if (!optionalString(keys.comment, "tcf.comment", text))
        return nullptr;
    configuration->setComment(text);
    // Needed because optionalString leaves its output alone for an absent key: without the reset,
    // a configuration with a comment but no public_name would get the comment as its public name.
    text = QString();
    if (!optionalString(keys.publicName, "tcf.public_name", text))
        return nullptr;
    configuration->setPublicName(text);

    // When the key is absent the Configuration keeps its initial value, true.
    if (ResourceNode *n = keys.displayWorldActor) {
        ResourceBoolean *b = n->toResBoolean();
        if (!b) {
            typeError("tcf.display_world_actor", KindBoolean, n);
            return nullptr;
        }
        configuration->setDisplayWorldActor(b->value());
    }

    if (ResourceNode *n = keys.loopNaming) {
        ResourceList *list = n->toResList();
        if (!list) {
            typeError("tcf.loop_naming", KindList, n);
            return nullptr;
        }
        // parseNaming gives null after an error in the list. The configuration is kept all the
        // same, and loopNaming() is then null.
        configuration->setLoopNaming(parseNaming(list, QStringLiteral("tcf.loop_naming")));
    }
    return configuration;
}

} // namespace

// An index outside the table is printed as a number instead of being read from it: with twelve
// kinds, 11 gives "a boolean" and 12 gives "must be 12".
void typeError(const char *tag, int kindIndex, const ResourceNode *node) {
    const int kinds = int(sizeof kindTexts / sizeof kindTexts[0]);
    QString kind = kindIndex >= 0 && kindIndex < kinds
                       ? translate("Resource Type", kindTexts[kindIndex])
                       : QString::number(kindIndex);
    reportAt(
        fillArgs(translate("Load TCF", "%1 must be %2", "%1 is a tag name, %2 a Resource Type"),
                 QLatin1String(tag), kind),
        node);
}

// `value` is already text, so numeric ids are converted by the caller and names go in as they are.
void duplicateError(const char *tag, const QString &value, const ResourceNode *node) {
    reportAt(fillArgs(translate("Load TCF", "%1 \"%2\" already defined.",
                                "%1 is a tag name, %2 the value"),
                      QLatin1String(tag), value),
             node);
}

// Reports nothing itself: the two callers word the error differently and drop different things, a
// configuration or an instance type. They must test `valid` first, since an unreadable node leaves
// `given` and `nested` false, just as an absent one does.
ControlFlow readControlFlow(ResourceNode *node) {
    ControlFlow flow;
    if (!node)
        return flow;
    ResourceIdentifier *id = node->toResIdentifier();
    // The comparison is exact, so a lower-case "nested" is invalid, and so is a string in place of
    // an identifier.
    if (id && std::strcmp(id->value(), "FLAT") == 0) {
        flow.given = true;
    } else if (id && std::strcmp(id->value(), "NESTED") == 0) {
        flow.given = true;
        flow.nested = true;
    } else {
        flow.valid = false;
    }
    return flow;
}

// The empty pattern and null mean different things: the first is a list with no format to use,
// returned without a message, the second a list with a reported error.
std::unique_ptr<NamingPattern> parseNaming(ResourceList *list, const QString &listName) {
    auto pattern = std::make_unique<NamingPattern>();
    ResourceNode *first = list ? list->first() : nullptr;
    if (!first || !first->toResString())
        return pattern;
    pattern->text = first->toResString()->value();
    static const struct {
        const char *text;
        int32_t kind;
    } kinds[] = {{"D_OCCURENCE", NamingElement::Occurrence},
                 {"STATIC_NAME", NamingElement::StaticName},
                 {"LOOP_ID", NamingElement::LoopId},
                 {"LOOP_REPEAT", NamingElement::LoopRepeat},
                 {"LOOP_NUMBER", NamingElement::LoopNumber}};
    // Starts at the format itself, so that it becomes elements[0]. A list of the string "f", then
    // STATIC_NAME and LOOP_ID, gives text "f" and three elements of kinds 0, 2 and 3.
    for (ResourceNode *e = first; e; e = e->next()) {
        NamingElement element;
        if (ResourceString *s = e->toResString()) {
            element.text = s->value();
        } else if (ResourceIdentifier *id = e->toResIdentifier()) {
            // -1 lies outside the Kind values, which begin at 0, so it survives the search only
            // when no known identifier matched.
            element.kind = -1;
            for (const auto &k : kinds)
                if (std::strcmp(k.text, id->value()) == 0)
                    element.kind = k.kind;
            if (element.kind < 0) {
                reportAt(fillArgs(translate("Load TCF", "unknown identifier into %1 list",
                                            "%1 is a list name"),
                                  listName),
                         e);
                // Gives up the elements read so far; a pattern is never returned with some of its
                // list missing.
                return nullptr;
            }
        } else {
            reportAt(fillArgs(translate("Load TCF", "unhandled resource type (%1) into %2 list",
                                        "%1 is a number, %2 a string"),
                              e->type(), listName),
                     e);
            return nullptr;
        }
        pattern->elements.push_back(element);
    }
    return pattern;
}

namespace {
// Runs after the styles, so a role set here replaces the style that addStyle put in its slot.
// Slots without a valid role keep that first style.
void loadDefaultStyles(ResourceNode *node, Configuration *configuration) {
    ResourceGroup *defaults = node->toResGroup();
    if (!defaults) {
        typeError("tcf.default_style", KindGroup, node);
        return;
    }
    // The tables are static and built once; loadRoles takes each array by reference and gets its
    // row count from the type, so a row can be added without changing a count.
    static const Role instanceRoles[] = {
        {"title", "tcf.default_style.instance.title", InstanceTitleStyle},
        {"activated", "tcf.default_style.instance.activated", InstanceActivatedStyle},
        {"desactivated", "tcf.default_style.instance.desactivated", InstanceDesactivatedStyle},
        {"delete", "tcf.default_style.instance.delete", InstanceDeleteStyle},
        {"note", "tcf.default_style.instance.note", InstanceNoteStyle}};
    static const Role messageRoles[] = {
        {"body", "tcf.default_style.message.body", MessageBodyStyle},
        {"return", "tcf.default_style.message.return", MessageReturnStyle},
        {"note", "tcf.default_style.message.note", MessageNoteStyle}};
    static const Role plainRoles[] = {
        {"synchronisation", "tcf.default_style.synchronisation", SynchronisationStyle},
        {"action", "tcf.default_style.action", ActionStyle},
        {"world", "tcf.default_style.world", WorldStyle},
        {"time", "tcf.default_style.time", TimeStyle}};
    static const Role loopRoles[] = {{"start", "tcf.default_style.loop.start", LoopStartStyle},
                                     {"end", "tcf.default_style.loop.end", LoopEndStyle}};
    loadRoleGroup(defaults, "instance", "tcf.default_style.instance", instanceRoles, configuration);
    loadRoleGroup(defaults, "message", "tcf.default_style.message", messageRoles, configuration);
    // These four roles are keys of default_style itself, not of a sub-group, so loadRoles gets the
    // outer group directly.
    loadRoles(defaults, plainRoles, configuration);
    loadRoleGroup(defaults, "loop", "tcf.default_style.loop", loopRoles, configuration);
}

void loadInstanceType(ResourceNode *node, Configuration *configuration) {
    ResourceGroup *group = node->toResGroup();
    if (!group) {
        typeError("tcf.instance_type", KindGroup, node);
        return;
    }
    ResourceNode *idNode;
    ResourceIdentifier *id = requiredKey(group, "id", "tcf.instance_type.id", KindDefinedIdentifier,
                                         KindIdentifier, &ResourceNode::toResIdentifier, &idNode);
    if (!id)
        return;
    QString name = QString::fromLatin1(id->value());
    // Instance types are identified by name, where styles, thread states and glyphs use a number.
    // The first of a name is kept and later ones are reported.
    if (configuration->findInstanceType(name)) {
        duplicateError("tcf.instance_type", name, idNode);
        return;
    }
    // `name` is moved from here and must not be read afterwards; the lookup and the duplicate
    // message above are done with it.
    auto type = std::make_unique<InstanceType>(configuration, std::move(name));
    QString iconTag;
    if (!optionalString(group, "icon_tag", "tcf.instance_type.icon_tag", iconTag))
        return;
    type->setIconTag(std::move(iconTag));
    ResourceNode *flowNode = key(group, "control_flow");
    ControlFlow flow = readControlFlow(flowNode);
    if (!flow.valid) {
        typeError("tcf.instance_type.control_flow", KindDefinedIdentifier, flowNode);
        return;
    }
    // Called only for a control flow the type states itself, because setControlFlow also marks it
    // as given. Calling it for an absent key would stop the type from following its configuration.
    if (flow.given)
        type->setControlFlow(flow.nested);
    if (ResourceNode *styleNode = key(group, "style")) {
        ResourceInt *number = styleNode->toResInt();
        if (!number) {
            typeError("tcf.instance_type.style", KindInteger, group);
            return;
        }
        // Stricter than the default roles: an undefined style number drops the whole instance
        // type, not just the reference to it.
        Style *style = configuration->findStyle(number->value());
        if (!style) {
            reportAt(
                fillArgs(translate("Load TCF", "undefined style %1 for tcf.instance_type.style.\n",
                                   "%1 is a number"),
                         number->value()),
                styleNode);
            return;
        }
        type->setStyle(style);
    }
    if (ResourceNode *namingNode = key(group, "naming")) {
        ResourceList *list = namingNode->toResList();
        if (!list) {
            typeError("tcf.instance_type.naming", KindList, group);
            return;
        }
        // As with loop naming, an error inside the list leaves the naming null while the type
        // itself is still added.
        type->setNaming(parseNaming(list, QStringLiteral("tcf.instance_type.naming")));
    }
    configuration->addInstanceType(std::move(type));
}

// The "id" and "name" keys shared by thread states and glyphs; false drops the entry.
bool numberedEntry(ResourceGroup *group, const char *idTag, const char *tag, const char *nameTag,
                   const char *missingName, Configuration *configuration,
                   bool (*exists)(Configuration *, int32_t), int32_t &number, QString &name) {
    // `exists` is a plain function pointer, which lets the two callers pass a captureless lambda
    // for their own lookup and share the rest. `number` and `name` are both set only when the
    // result is true.
    ResourceNode *idNode;
    ResourceInt *id =
        requiredKey(group, "id", idTag, KindInteger, KindInteger, &ResourceNode::toResInt, &idNode);
    if (!id)
        return false;
    number = id->value();
    if (exists(configuration, number)) {
        duplicateError(tag, QString::number(number), idNode);
        return false;
    }
    // Looked up by hand instead of through requiredKey because a missing name has its own sentence
    // here, marked for translation by the caller and translated at this point.
    ResourceNode *nameNode = key(group, "name");
    if (!nameNode) {
        reportAt(translate("Load TCF", missingName), group);
        return false;
    }
    ResourceString *s = nameNode->toResString();
    if (!s) {
        typeError(nameTag, KindString, nameNode);
        return false;
    }
    name = s->value();
    return true;
}

void loadThreadState(ResourceNode *node, Configuration *configuration) {
    ResourceGroup *group = node->toResGroup();
    if (!group) {
        typeError("tcf.thread_state", KindGroup, node);
        return;
    }
    // Has no value until numberedEntry succeeds, so it must not be read on the failure path.
    int32_t number;
    QString name;
    if (!numberedEntry(
            group, "tcf.thread_state.id", "tcf.thread_state", "tcf.thread_state.name",
            QT_TRANSLATE_NOOP("Load TCF", "tcf.thread_state.name must defined."), configuration,
            [](Configuration *c, int32_t n) { return c->findThreadState(n) != nullptr; }, number,
            name))
        return;
    auto model = std::make_unique<ThreadState>(configuration, number);
    model->setName(std::move(name));
    // Without the key the state stays inactive, as constructed. A value that is not a boolean
    // drops the thread state, although its id and name were fine.
    if (ResourceNode *active = key(group, "is_active_state")) {
        ResourceBoolean *b = active->toResBoolean();
        if (!b) {
            typeError("tcf.thread_state.is_active_state", KindBoolean, active);
            return;
        }
        model->setActiveState(b->value());
    }
    configuration->addThreadState(std::move(model));
}

void loadGlyphModel(ResourceNode *node, Configuration *configuration) {
    ResourceGroup *group = node->toResGroup();
    if (!group) {
        typeError("tcf.glyph", KindGroup, node);
        return;
    }
    int32_t number;
    QString name;
    if (!numberedEntry(
            group, "tcf.glyph.id", "tcf.glyph", "tcf.glyph.name",
            QT_TRANSLATE_NOOP("Load TCF", "tcf.glyph.name must defined."), configuration,
            [](Configuration *c, int32_t n) { return c->findGlyphModel(n) != nullptr; }, number,
            name))
        return;
    auto model = std::make_unique<GlyphModel>(configuration, number);
    model->setName(std::move(name));
    QString iconTag;
    if (!optionalString(group, "icon_tag", "tcf.glyph.icon_tag", iconTag))
        return;
    // The tag is a null string when the key is absent.
    model->setIconTag(std::move(iconTag));
    // A missing type leaves CALL_FAILED, and so does an identifier that glyphTypeOf does not know.
    // Only a value that is no identifier at all drops the glyph.
    if (ResourceNode *typeNode = key(group, "type")) {
        ResourceIdentifier *id = typeNode->toResIdentifier();
        if (!id) {
            typeError("tcf.glyph.type", KindIdentifier, typeNode);
            return;
        }
        model->setType(glyphTypeOf(id->value()));
    }
    configuration->addGlyphModel(std::move(model));
}

} // namespace

// Null in gives null out. Any other root gives an object, which may hold no configurations if
// there is no "tcf" group or each one was dropped, so a caller cannot take a non-null result as a
// sign of success.
std::unique_ptr<TCFConfig> loadTCF(ResourceNode *root) {
    if (!root)
        return nullptr;
    auto config = std::make_unique<TCFConfig>();
    // Declared outside the loop so that its lists can be reused for each group.
    ConfigurationEntries entries;
    for (ResourceNode *n = root->search("tcf"); n; n = nextKey(n, "tcf")) {
        ResourceGroup *group = n->toResGroup();
        if (!group) {
            typeError("tcf", KindGroup, n);
            continue;
        }
        collectEntries(group, entries);
        // Comes before the entry loaders: when the configuration's own keys are refused, its
        // styles and other entries are not looked at, and their errors go unreported.
        std::unique_ptr<Configuration> configuration = loadConfigurationKeys(group, entries);
        if (!configuration)
            continue;
        // At most one entry per key of each kind; a few grow as cheaply.
        auto many = [](const std::vector<ResourceNode *> &list) {
            // A list of 8 counts as 0 and reserves nothing, one of 9 counts as 9. The sum tested
            // below is 0 when all four lists are short, and the reserve call is then skipped.
            return list.size() > 8 ? list.size() : 0;
        };
        if (many(entries.styles) + many(entries.instanceTypes) + many(entries.threadStates) +
                many(entries.glyphs) >
            0)
            configuration->reserve(many(entries.styles), many(entries.instanceTypes),
                                   many(entries.threadStates), many(entries.glyphs));
        // Styles first, then what refers to them.
        for (ResourceNode *e : entries.styles)
            loadStyle(e, configuration.get());
        // default_style has to wait for all the styles, wherever it stands in the group, as it may
        // name any of them.
        if (entries.defaultStyle)
            loadDefaultStyles(entries.defaultStyle, configuration.get());
        for (ResourceNode *e : entries.instanceTypes)
            loadInstanceType(e, configuration.get());
        for (ResourceNode *e : entries.threadStates)
            loadThreadState(e, configuration.get());
        for (ResourceNode *e : entries.glyphs)
            loadGlyphModel(e, configuration.get());
        // Hands the finished configuration over in file order. Names are not compared here, so a
        // second configuration of the same name is passed on without a message.
        config->append(std::move(configuration));
    }
    return config;
}
