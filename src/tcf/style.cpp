/*
 * Holds the drawing attributes of one style and turns the identifiers of a TCF file into the
 * numbers those attributes store. The setters overwrite their field unchecked, except the one that
 * merges font flags. Three word tables, one per attribute, share a single search, so a new
 * identifier needs only a new table row.
 */
#include "tcf/style.h"

#include <cstring>

Style::Style(QString name, int32_t number) : mName(std::move(name)), mNumber(number) {}

Style::~Style() = default;

void Style::setTextColor(const RGBValue &color) {
    mTextColor = color;
}
void Style::setBackgroundColor(const RGBValue &color) {
    mBackgroundColor = color;
}
void Style::setLineColor(const RGBValue &color) {
    mLineColor = color;
}
void Style::setFontStyle(int32_t value) {
    mFontStyle = value;
}
void Style::setLineStyle(int32_t value) {
    mLineStyle = value;
}
void Style::setArrow(int32_t value) {
    mArrow = value;
}
void Style::setFontSize(int32_t value) {
    mFontSize = value;
}
void Style::setFontName(const QString &name) {
    mFontName = name;
}
// ORs the flags in, so BOLD (1) followed by UNDERLINE (4) gives 5. NORMAL is 0 and changes nothing
// here; only setFontStyle can clear a flag.
void Style::addFontStyle(int32_t value) {
    mFontStyle |= value;
}

namespace {
struct Word {
    const char *text;
    int32_t value;
};

// The match is exact and case-sensitive. The fallback 0 equals NORMAL, SOLID_LINE and PLAIN_ARROW,
// so a caller cannot tell an unknown word from those.
template <size_t N> int32_t lookup(const Word (&table)[N], const char *identifier) {
    if (!identifier)
        return 0;
    for (const Word &w : table)
        if (std::strcmp(w.text, identifier) == 0)
            return w.value;
    return 0;
}

const Word fontStyles[] = {{"NORMAL", Style::NORMAL},
                           {"BOLD", Style::BOLD},
                           {"ITALIC", Style::ITALIC},
                           {"UNDERLINE", Style::UNDERLINE}};
const Word lineStyles[] = {{"SOLID_LINE", Style::SOLID_LINE},
                           {"DOT_LINE", Style::DOT_LINE},
                           {"DASH_LINE", Style::DASH_LINE},
                           {"DASH_DOT_LINE", Style::DASH_DOT_LINE},
                           {"DASH_DOT_DOT_LINE", Style::DASH_DOT_DOT_LINE}};
const Word arrows[] = {{"PLAIN_ARROW", Style::PLAIN_ARROW},
                       {"OPEN_ARROW", Style::OPEN_ARROW},
                       {"HALF_ARROW", Style::HALF_ARROW}};
} // namespace

int32_t fontStyleOf(const char *identifier) {
    return lookup(fontStyles, identifier);
}
int32_t lineStyleOf(const char *identifier) {
    return lookup(lineStyles, identifier);
}
int32_t arrowOf(const char *identifier) {
    return lookup(arrows, identifier);
}
