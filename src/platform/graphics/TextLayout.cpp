#include "platform/graphics/TextLayout.h"

#include <QColor>
#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Qt's names for the 100-900 steps.
const int steps[9] = {QFont::Thin,     QFont::ExtraLight, QFont::Light,     QFont::Normal, QFont::Medium,
                      QFont::DemiBold, QFont::Bold,       QFont::ExtraBold, QFont::Black};

} // namespace

int fontFileWeight(int qtWeight)
{
    if (qtWeight <= steps[0])
        return 100;
    for (int i = 1; i < 9; ++i) {
        if (qtWeight <= steps[i]) {
            const double share = double(qtWeight - steps[i - 1]) / (steps[i] - steps[i - 1]);
            return int(std::lround(i * 100 + share * 100));
        }
    }
    return 900;
}

int qtFontWeight(int weight)
{
    if (weight <= 0)
        return QFont::Normal;
    if (weight <= 100)
        return steps[0];
    if (weight >= 900)
        return QFont::Black;
    const int below = weight / 100; // 1 to 8
    const int lower = steps[below - 1];
    const int upper = steps[below];
    const double share = (weight - below * 100) / 100.0;
    return int(std::lround(lower + (upper - lower) * share));
}

QFont TextFormat::font() const
{
    QFont result(family);
    if (pixelSize > 0)
        result.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    result.setWeight(qtFontWeight(weight));
    result.setItalic(italic);
    result.setUnderline(underline);
    result.setStrikeOut(strikeOut);
    // Pixels must not depend on the desktop's font settings.
    result.setHintingPreference(QFont::PreferNoHinting);
    result.setStyleStrategy(QFont::PreferAntialias);
    return result;
}

bool hasFontFor(const TextFormat& format)
{
    // The answer depends only on the family and style, and the system's fonts do not change during a
    // run; asking costs a layout, so it is asked once per family and style.
    static QHash<QString, bool> known;
    const QString key = QStringLiteral("%1|%2|%3").arg(format.family, QString::number(format.weight), QString::number(format.italic ? 1 : 0));
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    QFont font = format.font();
    font.setPixelSize(16);
    const QRawFont raw = QRawFont::fromFont(font);
    const bool has = raw.isValid() && !raw.familyName().isEmpty();
    known.insert(key, has);
    return has;
}

TextLayout::TextLayout(const QString& text, const TextFormat& format, double maxWidth, double)
    : m_layout(std::make_unique<QTextLayout>()), m_font(format.font())
{
    QString shown = text;
    // Line breaks of any system start a new line, as paragraph separators.
    shown.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    shown.replace(QLatin1Char('\r'), QChar::LineSeparator);
    m_layout->setText(shown);
    m_layout->setFont(m_font);
    m_layout->setCacheEnabled(true);

    QTextOption option;
    // A layout on its own places lines by visual alignment only: leading and trailing are resolved
    // here for the reading direction.
    switch (format.alignment) {
    case TextFormat::Leading:
        option.setAlignment(format.rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        break;
    case TextFormat::Trailing:
        option.setAlignment(format.rightToLeft ? Qt::AlignLeft : Qt::AlignRight);
        break;
    case TextFormat::Centre:
        option.setAlignment(Qt::AlignHCenter);
        break;
    }
    option.setTextDirection(format.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(format.wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    m_layout->setTextOption(option);

    const double lineWidth = std::max(0.0, maxWidth);
    double y = 0;
    m_layout->beginLayout();
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        m_width = std::max(m_width, line.naturalTextWidth());
    }
    m_layout->endLayout();
    m_height = y;
}

TextLayout::~TextLayout() = default;

int TextLayout::lineCount() const
{
    return m_layout->lineCount();
}

void TextLayout::draw(QPainter& painter, const QPointF& origin, const QColor& colour) const
{
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    m_layout->draw(&painter, origin);
}

} // namespace platform
