#pragma once

#include <QFont>
#include <QPointF>
#include <QString>

#include <memory>

class QColor;
class QPainter;
class QTextLayout;

namespace platform {

// Qt's weight (0-99) for a weight on the 100-900 scale of font files, 400 normal and 700 bold:
// the named steps map to Qt's named weights and weights between them in proportion. 0 or less is
// normal; above 900 is black.
int qtFontWeight(int weight);
// The inverse: the 100-900 weight of a Qt weight.
int fontFileWeight(int qtWeight);

// How a text is set: the font and the paragraph options.
struct TextFormat {
    enum Alignment { Leading, Trailing, Centre };

    QString family;
    int weight = 400; // 100-950
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    double pixelSize = 0; // the em height in pixels
    Alignment alignment = Leading;
    bool rightToLeft = false;
    // Lines break at word boundaries, or anywhere when a word does not fit, to stay within the
    // layout width; without it every paragraph is one line.
    bool wrap = false;

    QFont font() const;
};

// Whether the system has a font to set the format's text in (its own family, or one that stands in
// for it). None where the font configuration finds no font at all: Qt then lays text out in glyphs
// of no font and draws nothing.
bool hasFontFor(const TextFormat& format);

// One text laid out in a box: lines placed from the top, aligned within the box width, with the
// font's line spacing (leading included). Lines that do not fit the width stay as they are when
// not wrapping; nothing is cut at the box height.
class TextLayout
{
public:
    TextLayout(const QString& text, const TextFormat& format, double maxWidth, double maxHeight);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The widest line, trailing white space included.
    double width() const { return m_width; }
    double height() const { return m_height; }
    int lineCount() const;
    const QFont& font() const { return m_font; }

    void draw(QPainter& painter, const QPointF& origin, const QColor& colour) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
    QFont m_font;
    double m_width = 0;
    double m_height = 0;
};

} // namespace platform
