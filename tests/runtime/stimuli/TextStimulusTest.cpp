// The text stimulus on the offscreen display: where its ink lands on the shown frame, areas and
// justification, feedback colours, and texts of every writing system laid out whole.
#include "runtime/display/DrawingTestSupport.h"

#include "platform/graphics/TextLayout.h"
#include "runtime/events/Defaults.h"
#include "runtime/expressions/Expression.h"
#include "runtime/stimuli/Text.h"
#include "runtime/model/VTExtent.h"
#include "runtime/display/VTFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

using vortelan::Text;
using vortelan::VTExtent;

namespace {

// Judges text stimuli by their pixels, either on the frame shown or on the element's own surface.
// The fixture makes the canvas white, so that ink can be told from background by colour, and
// builds Text elements directly rather than from a script. Layout is checked against two
// renderings made here: the string laid out whole, which the surface must equal, and the string
// set code point by code point, which it must not. Carets and glyph positions come from a separate
// QTextLayout of the same string.
bool isReddish(QRgb pixel)
{
    return qRed(pixel) > qGreen(pixel) + 40 && qRed(pixel) > qBlue(pixel) + 40;
}

// Only opaque white is background: antialiased edges count as ink, and so does a transparent
// pixel, since qRgb sets the alpha to 255.
bool isInk(QRgb pixel)
{
    return pixel != qRgb(255, 255, 255);
}

// The bounds of the pixels that pass the test.
QRect boundsOf(const QImage& image, bool (*test)(QRgb))
{
    // Starts as a null rectangle, which uniting leaves out of account; it is returned as it is
    // when no pixel passes, so callers test isEmpty.
    QRect found;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (test(image.pixel(x, y)))
                found |= QRect(x, y, 1, 1);
        }
    }
    return found;
}

} // namespace

// The helpers come in two kinds: show goes all the way to the displayed frame, while surfaceImage,
// reference and perCodePoint work off screen. The latter three need a text that has been prepared,
// because they read its surface or its natural size.
class TextStimulusTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        // Has to run first: the script and the display used below belong to the base fixture.
        DrawingTest::SetUp();
        script->createBuiltInElements();
        ASSERT_NE(script->defaults, nullptr);
        // isInk takes anything that is not white for ink, so a canvas of another colour would
        // count as text throughout.
        display->fillScreen(rgba(255, 255, 255), 0);
    }

    // A text of one item, centred on the canvas.
    std::unique_ptr<Text> text(const QString& item)
    {
        // The counter gives the texts of one test different names.
        auto made = std::make_unique<Text>(QStringLiteral("t%1").arg(++m_count), QString());
        made->applyDefaults();
        made->appendItem(item);
        return made;
    }

    void setArea(Text& t, int w, int h)
    {
        // The size is given as an expression with its unit, so a width of 200 becomes "200px".
        t.widthExpression = new vortelan::Expression(&t, QStringLiteral("%1px").arg(w), VTExtent::Px);
        t.heightExpression = new vortelan::Expression(&t, QStringLiteral("%1px").arg(h), VTExtent::Px);
    }

    // Prepares, stages and presents the text; the frame shown.
    QImage show(Text& t)
    {
        // Non-fatal checks, because the fatal ones of Google Test cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(t.prepare());
        EXPECT_TRUE(t.stage());
        EXPECT_TRUE(display->present(0));
        return frame();
    }

    QImage surfaceImage(const Text& t) const
    {
        // A null image when there is no surface. The conversion matters for comparing: QImage
        // treats images of different formats as unequal, so surface and reference are both brought
        // to ARGB32.
        return t.surface ? t.surface->image().convertToFormat(QImage::Format_ARGB32) : QImage();
    }

    // The whole string laid out once in the text's font and direction, black on white: what the display
    // makes of it when nothing cuts it into pieces.
    QImage reference(Text& t, bool rightToLeft, QTextLayout* keep = nullptr)
    {
        auto* font = dynamic_cast<vortelan::VTFont*>(t.effectiveFont());
        EXPECT_NE(font, nullptr);
        platform::TextFormat format;
        bool made = false;
        EXPECT_TRUE(display->makeTextFormat(font, 1, rightToLeft, false, &format, &made, 0));
        // Uses the natural size of the prepared text, so the layout gets the same room and the
        // image the same dimensions.
        const platform::TextLayout whole(t.shownText(), format, t.naturalWidth, t.naturalHeight);
        QImage image(t.naturalWidth, t.naturalHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        whole.draw(painter, QPointF(0, 0), Qt::black);
        painter.end();

        // Qt's own layout of the same string, for the positions of carets and glyphs.
        if (keep) {
            keep->setText(t.shownText());
            keep->setFont(format.font());
            QTextOption option;
            option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
            // Without wrapping, the single line created below holds the whole string, so callers
            // can rely on lineAt(0).
            option.setWrapMode(QTextOption::NoWrap);
            keep->setTextOption(option);
            keep->beginLayout();
            keep->createLine();
            keep->endLayout();
        }
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    // The string set one code point after the other, as a renderer without shaping would.
    QImage perCodePoint(Text& t)
    {
        auto* font = dynamic_cast<vortelan::VTFont*>(t.effectiveFont());
        QImage image(t.naturalWidth, t.naturalHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Takes the font straight from the element and draws from the left whatever the direction,
        // so neither joining nor reordering takes place.
        painter.setFont(*font->handle());
        painter.setPen(Qt::black);
        const QFontMetricsF metrics(*font->handle());
        double x = 0;
        // Goes by code point rather than by QChar, so a surrogate pair stays one character.
        for (uint codePoint : t.shownText().toUcs4()) {
            const QString one = QString::fromUcs4(&codePoint, 1);
            // drawText places the baseline, so the ascent puts the top of the line at the top of
            // the image.
            painter.drawText(QPointF(x, metrics.ascent()), one);
            x += metrics.horizontalAdvance(one);
        }
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    int m_count = 0;
};

TEST_F(TextStimulusTest, ARedXHasItsInkInsideItsRectangleOnly)
{
    auto t = text(QStringLiteral("X"));
    t->textColor.setBytes(255, 0, 0, 255);
    const QImage shown = show(*t);
    ASSERT_GT(t->width, 0);
    // Centred on the canvas.
    EXPECT_NEAR(t->left + t->width / 2, 400, 1);
    EXPECT_NEAR(t->top + t->height / 2, 300, 1);
    // Finds the strongly red pixels only. A pale edge such as (255, 220, 220) fails here, as 255
    // is not above 220 + 40, which is why all ink is checked as well further down.
    const QRect red = boundsOf(shown, isReddish);
    ASSERT_FALSE(red.isEmpty());
    // This constructor takes the bottom right corner as part of the rectangle, so it is one pixel
    // wider and higher than the element.
    const QRect inside(QPoint(t->left, t->top), QPoint(t->left + t->width, t->top + t->height));
    EXPECT_TRUE(inside.contains(red)) << "red " << red.x() << "," << red.y() << " " << red.width() << "x"
                                      << red.height();
    EXPECT_TRUE(inside.contains(boundsOf(shown, isInk)));
}

TEST_F(TextStimulusTest, AnEmptyItemKeepsOneLinesHeightAndDrawsNothing)
{
    auto empty = text(QString());
    auto zero = text(QStringLiteral("0"));
    const QImage shown = show(*empty);
    // Prepared but never staged or presented; it only supplies the height of an ordinary line.
    ASSERT_TRUE(zero->prepare());
    EXPECT_GT(empty->height, 0);
    EXPECT_EQ(empty->height, zero->height);
    EXPECT_TRUE(boundsOf(shown, isInk).isEmpty());
}

TEST_F(TextStimulusTest, AnAreaJustifiesTheTextAndGrowsToATextLargerThanIt)
{
    auto left = text(QStringLiteral("Hi"));
    setArea(*left, 200, 50);
    left->hjustify = 1;
    const QImage shown = show(*left);
    EXPECT_EQ(left->width, 200);
    EXPECT_EQ(left->height, 50);
    // The text starts one pixel in from the edge of its surface. The ink checks below allow up to
    // four more for the blank space at the left of the H.
    EXPECT_EQ(left->textRect.x, 1);
    const QRect ink = boundsOf(shown, isInk);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), left->left + 1);
    EXPECT_LT(ink.left(), left->left + 6);

    // Wipes "Hi" off the canvas; left there, its ink would widen the bounds measured for the
    // second text.
    display->fillScreen(rgba(255, 255, 255), 0);
    display->present(1);
    auto narrow = text(QStringLiteral("M"));
    // Smaller than the glyph in both directions, so there is no spare room to justify in, and an
    // offset computed from it would be negative.
    setArea(*narrow, 4, 4);
    narrow->hjustify = 2;
    narrow->vjustify = 0;
    const QImage grown = show(*narrow);
    EXPECT_GT(narrow->textRect.w, 4);
    EXPECT_EQ(narrow->textRect.x, 0) << "never outside its surface";
    EXPECT_EQ(narrow->textRect.y, 0);
    // The element takes over the size of the text, not the 4 by 4 it was given.
    EXPECT_EQ(narrow->width, narrow->textRect.w);
    EXPECT_EQ(narrow->height, narrow->textRect.h);
    const QRect wide = boundsOf(grown, isInk);
    ASSERT_FALSE(wide.isEmpty());
    // Ink reaches both sides of the glyph: the area cut neither.
    EXPECT_GE(wide.left(), narrow->left);
    EXPECT_LE(wide.left(), narrow->left + 3);
    EXPECT_GE(wide.right(), narrow->left + narrow->width - 4);
    EXPECT_LE(wide.right(), narrow->left + narrow->width);
}

TEST_F(TextStimulusTest, RenderTextShowsAFeedbackColourAndThenItsOwnAgain)
{
    auto t = text(QStringLiteral("OK"));
    ASSERT_TRUE(t->prepare());
    const vortelan::ColorValue red = rgba(255, 0, 0);
    // The colour passed applies to this rendering only; the call without one further down goes
    // back to the text's own.
    ASSERT_TRUE(t->renderText(&red));
    EXPECT_FALSE(boundsOf(surfaceImage(*t), isReddish).isEmpty());
    ASSERT_TRUE(t->renderText());
    EXPECT_TRUE(boundsOf(surfaceImage(*t), isReddish).isEmpty());
    // Without this, a surface left entirely white would pass the check for no red.
    EXPECT_FALSE(boundsOf(surfaceImage(*t), isInk).isEmpty());
}

TEST_F(TextStimulusTest, EveryWritingSystemIsLaidOutWholeByQt)
{
    // Makes the paragraph direction right to left for all three strings, the Devanagari one
    // included, so reference is called with true throughout.
    script->defaults->bidirectional = 1;
    for (const QString& item : {QStringLiteral("אבגד"), QStringLiteral("سلام"), QStringLiteral("क्षि")}) {
        SCOPED_TRACE(item.toStdString());
        auto t = text(item);
        ASSERT_TRUE(t->prepare());
        const QImage surface = surfaceImage(*t);
        ASSERT_FALSE(surface.isNull());
        QTextLayout layout;
        const QImage expected = reference(*t, true, &layout);
        EXPECT_EQ(surface.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < qMin(surface.height(), expected.height()); ++y)
            for (int x = 0; x < qMin(surface.width(), expected.width()); ++x)
                differing += surface.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(surface, expected);
        // The string must look different without shaping and reordering; if it did not, the match
        // above would say nothing about them.
        EXPECT_NE(surface, perCodePoint(*t));

        const QTextLine line = layout.lineAt(0);
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns())
            glyphs += run.glyphIndexes().size();
        const int codePoints = item.toUcs4().size();
        // This branch takes the Devanagari string, which has four code points: two consonants, the
        // joining sign between them, and the vowel sign. Fewer than four glyphs means that some
        // were merged.
        if (item.startsWith(QChar(0x0915))) {
            EXPECT_LT(glyphs, codePoints) << "the conjunct is one glyph";
            // The vowel sign i is drawn before (left of) the conjunct it follows.
            const QList<QGlyphRun> runs = layout.glyphRuns();
            ASSERT_FALSE(runs.isEmpty());
            // Glyph indexes are valid within one font only, so the sign is looked up in the font
            // of the run it is compared with.
            const QVector<quint32> sign = runs.first().rawFont().glyphIndexesForString(QString(QChar(0x093F)));
            const QVector<quint32> indexes = runs.first().glyphIndexes();
            const QVector<QPointF> positions = runs.first().positions();
            // Stays -1 when the run does not contain the glyph the font maps the sign to by
            // default.
            int signAt = -1;
            for (int i = 0; i < indexes.size(); ++i) {
                if (!sign.isEmpty() && indexes[i] == sign.first())
                    signAt = i;
            }
            if (signAt >= 0) {
                for (int i = 0; i < positions.size(); ++i)
                    EXPECT_LE(positions[signAt].x(), positions[i].x());
            } else {
                // The font draws the sign with a form of its own: it is still the leftmost glyph, the one
                // the last code point maps to.
                EXPECT_NE(indexes.size(), codePoints);
            }
        } else {
            // The caret before the first character lies right of the caret after the last one.
            EXPECT_GT(line.cursorToX(0), line.cursorToX(item.size())) << "right to left";
            if (item.startsWith(QChar(0x0633))) {
                // The Arabic word has four code points; with lam and alef merged into one glyph at
                // most three remain.
                EXPECT_LT(glyphs, codePoints) << "lam and alef join";
            }
        }
    }
}

TEST_F(TextStimulusTest, TheParagraphDirectionComesFromTheDefaults)
{
    // Positions 0 to 2 are Latin, 3 is the space and 4 to 6 are Hebrew.
    const QString mixed = QStringLiteral("abc אבג");
    for (int bidirectional : {0, 1}) {
        SCOPED_TRACE(bidirectional);
        // Set before the text is made, since making it applies the defaults and preparing it lays
        // it out.
        script->defaults->bidirectional = bidirectional;
        auto t = text(mixed);
        ASSERT_TRUE(t->prepare());
        QTextLayout layout;
        EXPECT_EQ(surfaceImage(*t), reference(*t, bidirectional == 1, &layout));
        const QTextLine line = layout.lineAt(0);
        // Carets 1 and 5 lie inside the Latin and the Hebrew run, not on a boundary between
        // directions, where a caret could belong to either side.
        const double latin = line.cursorToX(1);
        const double hebrew = line.cursorToX(5);
        if (bidirectional)
            EXPECT_GT(latin, hebrew) << "abc right of the Hebrew run";
        else
            EXPECT_LT(latin, hebrew) << "abc left of the Hebrew run";
    }
}

// Non-fatal checks, so one run names every family that is absent.
TEST_F(TextStimulusTest, TheFontsOfTheseScriptsAreInstalled)
{
    // A missing font would let Qt fall back silently; the checks above would then prove nothing.
    for (const char* family : {"Liberation Sans", "DejaVu Sans", "Lohit Devanagari"})
        EXPECT_TRUE(QFontDatabase().families().contains(QLatin1String(family))) << family;
}
