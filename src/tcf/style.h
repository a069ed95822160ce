#ifndef KELSPLIT_TCF_STYLE_H
#define KELSPLIT_TCF_STYLE_H

// How a trace object is drawn. Styles belong to their configuration and are
// referred to by number from trace records, instance types and the default
// styles of the display roles.

#include "tcf/chunks.h"
#include "tcf/resource.h"

#include <QString>
#include <cstdint>

// From a pool of its own, as the configuration's other entries: a
// configuration may hold a hundred thousand.
class Style : public tcfmemory::Pooled<Style> {
public:
    // Font-style flags; they combine.
    enum FontStyle { NORMAL = 0, BOLD = 1, ITALIC = 2, UNDERLINE = 4 };
    enum LineStyle {
        SOLID_LINE = 0,
        DOT_LINE = 1,
        DASH_LINE = 2,
        DASH_DOT_LINE = 3,
        DASH_DOT_DOT_LINE = 4
    };
    enum ArrowHead { PLAIN_ARROW = 0, OPEN_ARROW = 1, HALF_ARROW = 2 };

    Style(QString name, int32_t number);
    virtual ~Style();

    virtual void setTextColor(const RGBValue &color);
    virtual void setBackgroundColor(const RGBValue &color);
    virtual void setLineColor(const RGBValue &color);
    virtual void setFontStyle(int32_t value);
    virtual void setLineStyle(int32_t value);
    virtual void setArrow(int32_t value);
    virtual void setFontSize(int32_t value);
    virtual void setFontName(const QString &name);
    // Adds the flags of `value` to the font style.
    virtual void addFontStyle(int32_t value);

    int32_t number() const { return mNumber; }
    const QString &name() const { return mName; }
    const RGBValue &textColor() const { return mTextColor; }
    const RGBValue &backgroundColor() const { return mBackgroundColor; }
    const RGBValue &lineColor() const { return mLineColor; }
    int32_t fontStyle() const { return mFontStyle; }
    int32_t lineStyle() const { return mLineStyle; }
    int32_t arrow() const { return mArrow; }
    const QString &fontName() const { return mFontName; }
    int32_t fontSize() const { return mFontSize; }

private:
    QString mName;
    int32_t mNumber;
    RGBValue mTextColor{0, 0, 0};
    RGBValue mBackgroundColor{255, 255, 255};
    RGBValue mLineColor{0, 0, 0};
    int32_t mFontStyle = NORMAL;
    int32_t mLineStyle = SOLID_LINE;
    int32_t mArrow = PLAIN_ARROW;
    QString mFontName;
    int32_t mFontSize = 12;
};

// Values of the identifiers of a TCF file; an unknown identifier (or null) gives 0.
int32_t fontStyleOf(const char *identifier);
int32_t lineStyleOf(const char *identifier);
int32_t arrowOf(const char *identifier);

// Display roles that have a default style: the slots of
// Configuration::defaultStyle.
enum DefaultStyleRole {
    WorldStyle = 0,
    InstanceTitleStyle = 1,
    InstanceActivatedStyle = 2,
    InstanceDesactivatedStyle = 3,
    InstanceDeleteStyle = 4,
    InstanceNoteStyle = 5,
    MessageBodyStyle = 6,
    MessageReturnStyle = 7,
    MessageNoteStyle = 8,
    SynchronisationStyle = 9,
    ActionStyle = 10,
    LoopStartStyle = 11,
    LoopEndStyle = 12,
    TimeStyle = 13,
    DefaultStyleCount = 14
};

#endif
