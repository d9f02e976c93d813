// Text: formats from fonts, measuring, drawing into back buffers and surfaces, and the anchor row of
// a rating scale, checked on the shown frame.
#include "DrawingTestSupport.h"

#include "platform/graphics/TextLayout.h"
#include "runtime/display/VTFont.h"

#include "support/MessageRecorder.h"

#include <QFontInfo>

#include <cmath>

using platform::Surface;
using vortelan::Rect;
using vortelan::VTExtent;
using vortelan::VTFont;

namespace {

// Several tests lean on this length: in the fixture's font it runs past 400 pixels on one line,
// and a width of 200 breaks it into at least three.
const QString kLongText = QStringLiteral("The quick brown fox jumps over the lazy dog again and again");

// The rows and columns of the rectangle that hold pixels other than the background.
QRect inkBounds(const QImage& image, const QRect& area, QRgb background)
{
    // A default QRect is null, and uniting it with another rectangle yields that other one. The
    // first differing pixel therefore sets the bounds, and an area without one returns QRect(),
    // which callers compare with or test by isEmpty().
    QRect ink;
    // QRect's bottom() and right() name the last row and column inside the area, hence <=. The
    // area must lie within the image, since QImage::pixel needs valid coordinates.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // The comparison takes in alpha as well as colour, so the background must be given
            // exactly as the image holds it.
            if (image.pixel(x, y) != background)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// The same for pixels at least half dark, which leaves out the faint edges of antialiased glyphs.
QRect darkBounds(const QImage& image, const QRect& area)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // qGray weighs the channels, so a saturated colour can count as dark too: pure blue
            // gives 255 * 5 / 32 = 39. The area must therefore keep clear of the blue around the
            // band in the anchor row test.
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

} // namespace

class TextTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        // The base goes first because the lines after it draw through the inherited display.
        DrawingTest::SetUp();
        font = std::make_unique<VTFont>(nullptr, 0);
        // White on monitor 0 is the background that the ink searches compare against.
        display->fillScreen(rgba(255, 255, 255), 0);
    }
    void TearDown() override
    {
        // The font goes before the base tears down, the reverse of the order in SetUp.
        font.reset();
        DrawingTest::TearDown();
    }

    // w and h go in as the box and come back as the measured size, with zeros standing for no box.
    // A null `with` is replaced by the fixture's font, so the window's font cannot be measured
    // through this helper. The check is an EXPECT because an ASSERT cannot be used in a function
    // that returns a value.
    QSize measure(const QString& text, int w = 0, int h = 0, vortelan::VTFontBase* with = nullptr)
    {
        EXPECT_TRUE(display->measureText(text, with ? with : font.get(), 1, &w, &h, 0));
        return QSize(w, h);
    }

    // Unlike measure(), this passes a null font on as it is, which is how a test reaches the
    // format made from the run window's font.
    platform::TextFormat format(vortelan::VTFontBase* with)
    {
        platform::TextFormat result;
        bool made = false;
        EXPECT_TRUE(display->makeTextFormat(with, 1, false, false, &result, &made, 0));
        EXPECT_TRUE(made);
        return result;
    }

    std::unique_ptr<VTFont> font;
};

TEST_F(TextTest, MeasuresEmptyTextTrailingSpacesAndOneRoundedLine)
{
    // The odd start values show that an empty text really writes zeros to both.
    int w = 5;
    int h = 7;
    ASSERT_TRUE(display->measureText(QString(), font.get(), 1, &w, &h, 0));
    EXPECT_EQ(QSize(w, h), QSize(0, 0));

    const QSize ab = measure(QStringLiteral("ab"));
    EXPECT_GT(measure(QStringLiteral("ab ")).width(), ab.width());
    const QSize line = measure(kLongText);
    EXPECT_EQ(line.height(), ab.height()) << "one line without a box";
    EXPECT_GT(line.width(), 400);
    // The layout built directly from the same format gives the unrounded size, against which
    // measureText must come out as the next whole pixel up.
    const platform::TextLayout exact(kLongText, format(font.get()), 0, 0);
    EXPECT_EQ(line.width(), int(std::ceil(exact.width())));
    EXPECT_EQ(line.height(), int(std::ceil(exact.height())));
    // This guards the two checks before it: had the exact width been whole, they would pass
    // without any rounding.
    EXPECT_NE(exact.width(), std::ceil(exact.width())) << "a size that needed rounding up";

    const QSize wrapped = measure(kLongText, 200, 0);
    EXPECT_LE(wrapped.width(), 200);
    // The pixel of slack comes from rounding at different points. If a line were 23.6 high it
    // would measure 24, three times that is 72, but three lines together are 70.8 and measure 71.
    EXPECT_GE(wrapped.height(), 3 * line.height() - 1);
}

TEST_F(TextTest, FormatsClampTheWeightAndArialIsLiberationSans)
{
    // Weights above the limit are cut to 950, which the QFont then carries as Black.
    font->weight = 1000;
    platform::TextFormat black = format(font.get());
    EXPECT_EQ(black.weight, 950);
    EXPECT_EQ(black.font().weight(), int(QFont::Black));
    // Zero does not end up at a lower limit but turns into the normal weight, 400.
    font->weight = 0;
    platform::TextFormat normal = format(font.get());
    EXPECT_EQ(normal.weight, 400);
    EXPECT_EQ(normal.font().weight(), int(QFont::Normal));
    EXPECT_EQ(normal.family, QStringLiteral("Arial"));
    // The format keeps the family that was asked for, while QFontInfo names the one the system
    // matched. The check thus needs Liberation Sans installed and substituted for Arial.
    EXPECT_EQ(QFontInfo(normal.font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(normal.pixelSize, 21);

    // A size in percent is a share of the canvas height; negative sizes count by their magnitude.
    font->sizeExtent = VTExtent(-5, VTExtent::Pct);
    // Five percent coming out as 30 pixels means a canvas height of 600; the minus sign has no
    // effect.
    EXPECT_EQ(format(font.get()).pixelSize, 30);

    // Without a font, the run window's.
    QFont windowFont(QStringLiteral("Arial"));
    // Size and boldness both differ from the fixture font's current 21 pixels and weight 400, so
    // the values read back can only come from the window.
    windowFont.setPixelSize(30);
    windowFont.setBold(true);
    window->setFont(windowFont);
    platform::TextFormat fromWindow = format(nullptr);
    EXPECT_EQ(fromWindow.pixelSize, 30);
    EXPECT_EQ(fromWindow.weight, 700);
    EXPECT_EQ(measure(QStringLiteral("Hello"), 0, 0, nullptr), measure(QStringLiteral("Hello"), 0, 0, nullptr));
    // The fixture's font now gets the size and weight of the window's, so both must measure the
    // same text alike.
    font->sizeExtent = VTExtent(30, VTExtent::Px);
    font->weight = 700;
    int w = 0, h = 0;
    // The call is made directly because measure() would put the fixture's font in place of the
    // null.
    ASSERT_TRUE(display->measureText(QStringLiteral("Hello"), nullptr, 1, &w, &h, 0));
    EXPECT_EQ(QSize(w, h), measure(QStringLiteral("Hello")));
}

TEST_F(TextTest, ASizeOfZeroDrawsAndMeasuresNothing)
{
    font->sizeExtent = VTExtent(0, VTExtent::Px);
    int w = 7;
    int h = 9;
    ASSERT_TRUE(display->measureText(QStringLiteral("text"), font.get(), 1, &w, &h, 0));
    // The sizes stay as they went in, in contrast to an empty text, which sets both to zero. The
    // call still reports success.
    EXPECT_EQ(QSize(w, h), QSize(7, 9));
    // The red background is asked for as opaque, so a box painted without its glyphs would show up
    // in the search too.
    ASSERT_TRUE(display->drawText(QStringLiteral("text"), rgba(0, 0, 0), rgba(255, 0, 0), false, 1, font.get(),
                                  Rect{0, 0, 200, 50}, nullptr, false, nullptr, 0));
    ASSERT_TRUE(display->present(1));
    // The searched area reaches 20 pixels past the box to the right and 10 below, which also
    // catches anything drawn just outside it.
    EXPECT_EQ(inkBounds(frame(), QRect(0, 0, 220, 60), kWhite), QRect()) << "not even the background";
}

TEST_F(TextTest, AClipWrapsTheTextAndNoClipKeepsOneLine)
{
    const int lineHeight = measure(QStringLiteral("A")).height();
    const Rect box{10, 10, 150, 300};
    // With a null clip the box only places the text: the line starts at its corner and runs on
    // past its right edge at 160.
    ASSERT_TRUE(display->drawText(kLongText, rgba(0, 0, 0), rgba(255, 255, 255), false, 1, font.get(), box, nullptr,
                                  false, nullptr, 0));
    ASSERT_TRUE(display->present(0));
    // The search covers far more than the box, so that text running out of it is found.
    const QRect oneLine = inkBounds(frame(), QRect(0, 0, 800, 400), kWhite);
    EXPECT_LE(oneLine.bottom(), 10 + lineHeight);
    EXPECT_GT(oneLine.right(), 400) << "past the box";

    // Without this repaint the long single line would still be there and count as ink of the
    // wrapped text.
    display->fillScreen(rgba(255, 255, 255), 0);
    // The same box is now passed as the clip as well, and that alone makes the text wrap.
    ASSERT_TRUE(display->drawText(kLongText, rgba(0, 0, 0), rgba(255, 255, 255), false, 1, font.get(), box, &box,
                                  false, nullptr, 0));
    ASSERT_TRUE(display->present(0));
    const QRect wrapped = inkBounds(frame(), QRect(0, 0, 800, 400), kWhite);
    EXPECT_GT(wrapped.bottom(), 10 + 2 * lineHeight);
    // The box covers columns 10 to 159, so ink at 160 would lie outside it.
    EXPECT_LT(wrapped.right(), 160);
    EXPECT_GE(wrapped.left(), 9) << "an antialiased edge may reach one pixel out";
}

TEST_F(TextTest, ATransparentBackgroundChangesOnlyGlyphPixels)
{
    // Red has no green in it, and neither does black blended over it at any strength. Green in the
    // box could thus only come from the text's background colour, which the transparent flag
    // should suppress.
    display->fillBackBufferRect(display->windowRect(0), rgba(255, 0, 0), 0);
    const Rect box{100, 100, 300, 60};
    ASSERT_TRUE(display->drawText(QStringLiteral("Hello"), rgba(0, 0, 0), rgba(0, 255, 0), true, 1, font.get(), box,
                                  nullptr, false, nullptr, 0));
    ASSERT_TRUE(display->present(0));
    QImage shown = frame();
    int glyphPixels = 0;
    for (int y = 100; y < 160; ++y) {
        for (int x = 100; x < 400; ++x) {
            const QRgb p = shown.pixel(x, y);
            ASSERT_EQ(qGreen(p), 0) << x << "," << y;
            glyphPixels += p != kRed ? 1 : 0;
        }
    }
    // The two limits tell glyphs from nothing and from a filled box: more than 50 pixels changed,
    // but fewer than 4500, a quarter of the box.
    EXPECT_GT(glyphPixels, 50);
    EXPECT_LT(glyphPixels, 300 * 60 / 4);
    EXPECT_EQ(shown.pixel(399, 159), kRed);

    // Only the transparent flag differs from the first call, and the back buffer is not cleared in
    // between, since the opaque background covers the earlier text.
    ASSERT_TRUE(display->drawText(QStringLiteral("Hello"), rgba(0, 0, 0), rgba(0, 255, 0), false, 1, font.get(), box,
                                  nullptr, false, nullptr, 0));
    ASSERT_TRUE(display->present(0));
    shown = frame();
    // The box spans 100 to 399 across and 100 to 159 down. This is its last pixel, and the next
    // one diagonally must have stayed red.
    EXPECT_EQ(shown.pixel(399, 159), qRgb(0, 255, 0));
    EXPECT_EQ(shown.pixel(400, 160), kRed);
}

TEST_F(TextTest, TextSurfacesHoldTheirBackgroundAndText)
{
    Surface* surface = nullptr;
    std::uint32_t generation = 0;
    ASSERT_TRUE(display->createTextSurface(120, 40, QStringLiteral("Hi"), rgba(0, 0, 255), rgba(255, 255, 0), false,
                                           0, font.get(), nullptr, false, &surface, &generation, 0));
    keep(surface);
    EXPECT_EQ(surface->image().pixel(0, 0), qRgb(255, 255, 0));
    const QRect ink = inkBounds(surface->image(), QRect(0, 0, 120, 40), qRgb(255, 255, 0));
    ASSERT_FALSE(ink.isEmpty());
    // Half of 120 is 60; the tolerance leaves room for the uneven blank space beside the letters.
    EXPECT_NEAR(ink.center().x(), 60, 3) << "centred";

    Surface* clear = nullptr;
    // Both the flag and the zero alpha ask for transparency here, and the far corner, away from
    // the glyphs, must have no opacity. This caller passes null for the generation, which the
    // first one received.
    ASSERT_TRUE(display->createTextSurface(120, 40, QStringLiteral("Hi"), rgba(0, 0, 255), rgba(255, 255, 0, 0), true,
                                           1, font.get(), nullptr, false, &clear, nullptr, 0));
    keep(clear);
    EXPECT_EQ(qAlpha(clear->image().pixel(119, 39)), 0);

    // The surface made again after a lost target carries the text too.
    display->loseTargetOnNextShows(0, 1);
    EXPECT_FALSE(display->present(1));
    ASSERT_TRUE(display->recoverFromPresentFailure());
    Surface* old = surface;
    // The extra reference keeps the old surface alive while the call below replaces the pointer.
    // Its image can then still be compared, and the new surface cannot land at the same address
    // and upset the inequality check.
    old->addRef();
    // The surface and generation go in as the first call left them, and the other arguments are
    // the same too. After the recovery a new surface must come back, with an identical picture.
    ASSERT_TRUE(display->ensureTextSurface(120, 40, QStringLiteral("Hi"), rgba(0, 0, 255), rgba(255, 255, 0), false, 0,
                                           font.get(), nullptr, false, &surface, &generation, 0));
    EXPECT_NE(surface, old);
    EXPECT_EQ(surface->image(), old->image());
    old->release();
    keep(surface);
}

TEST_F(TextTest, AnchorRowCentresEachTextOnItsRectangleBlackOnWhite)
{
    // Blue marks what the call leaves alone, so the white band and the black line can both be told
    // from it.
    display->fillBackBufferRect(display->windowRect(0), rgba(0, 0, 255), 0);
    const Rect band{0, 200, 800, 60};
    const Rect line{0, 196, 800, 2};
    const QList<Rect> rects{{100, 0, 100, 10}, {350, 0, 100, 10}, {600, 0, 100, 10}};
    // Flat-topped capitals only: round letters and ascenders reach higher.
    const QStringList texts{QStringLiteral("HILL"), QStringLiteral("MELT"), QStringLiteral("FIT")};
    ASSERT_TRUE(display->drawTextLines(band, line, font.get(), rects, texts, 150, 10, 0));
    ASSERT_TRUE(display->present(0));
    const QImage shown = frame();
    // The line fills rows 196 and 197 and the band starts at 200. Row 195 lies just above both and
    // must still be blue.
    EXPECT_EQ(shown.pixel(5, 197), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(5, 195), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(5, 205), kWhite);

    int top = -1;
    for (int i = 0; i < 3; ++i) {
        // Sixty pixels on either side leave room for text wider than its rectangle without
        // reaching a neighbour: the areas cover columns 40 to 259, 290 to 509 and 540 to 759.
        const QRect area(rects[i].x - 60, band.y, rects[i].w + 120, band.h);
        const QRect ink = darkBounds(shown, area);
        ASSERT_FALSE(ink.isEmpty()) << i;
        // right() is the last inked column, so one is added to get the true middle: ink in columns
        // 120 to 179 is centred on 150, the middle of the first rectangle.
        const double inkCentre = (ink.left() + ink.right() + 1) / 2.0;
        EXPECT_NEAR(inkCentre, rects[i].x + rects[i].w / 2.0, 1.0) << texts[i].toStdString();
        EXPECT_GE(ink.top(), band.y + 10);
        // The first text sets the row and the others must start at the same height, which works
        // because their letters are all equally tall.
        if (top < 0)
            top = ink.top();
        EXPECT_EQ(ink.top(), top) << "one row";
        // The wider bounds bring in the faint edges too, where antialiasing by subpixels would
        // leave coloured fringes.
        const QRect faint = inkBounds(shown, area, kWhite);
        for (int y = faint.top(); y <= faint.bottom(); ++y) {
            for (int x = faint.left(); x <= faint.right(); ++x) {
                const QRgb p = shown.pixel(x, y);
                ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << "grey only at " << x << "," << y;
            }
        }
    }
}

TEST_F(TextTest, DrawingIntoNoTargetIsALocatedFailure)
{
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(display->drawTextTo(nullptr, QStringLiteral("x"), rgba(0, 0, 0), rgba(0, 0, 0), false, 1, font.get(),
                                     Rect{0, 0, 9, 9}, nullptr, false, 0));
    // With an empty text the missing target does not matter: the call succeeds and, as the count
    // below shows, adds no message.
    EXPECT_TRUE(display->drawTextTo(nullptr, QString(), rgba(0, 0, 0), rgba(0, 0, 0), false, 1, font.get(),
                                    Rect{0, 0, 9, 9}, nullptr, false, 0))
        << "an empty text draws nothing anywhere";
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0].type(), vortelan::DiagnosticMessage::Debug);
    EXPECT_TRUE(QRegularExpression(anyLine("Vortelan Error: Line LINE, File win\\Direct2DGraphics.\n"))
                    .match(recorder.texts()[0])
                    .hasMatch())
        << recorder.texts()[0].toStdString();
}
