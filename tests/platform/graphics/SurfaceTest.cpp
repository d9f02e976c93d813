// Surfaces, image decoding and text layout: the pixels every machine must agree on.
#include "platform/graphics/GifDecoder.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/Surface.h"
#include "platform/graphics/TextLayout.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QFontInfo>

#include <gtest/gtest.h>

using platform::Surface;

namespace {

// The macro has to be a string literal set by the build, since it is joined to the folder name at
// compile time.
const QString kImages = QStringLiteral(VORTELAN_FIXTURES "/images/");

// Frees a surface at the end of a test, whatever references are left.
struct Held {
    // Takes over the one reference that create() hands out, so give each surface to a single Held.
    explicit Held(Surface* s) : surface(s) {}
    ~Held()
    {
        // create() returns null when it refuses a size, and a failed assertion may leave the test
        // with such a holder.
        if (surface)
            surface->release();
    }
    Surface* operator->() const { return surface; }
    Surface* surface;
};

// Reads the stored 32-bit word as it is. QImage::pixel() would turn premultiplied colours back
// into plain ones and hide what these tests look at. Only for 32-bit formats, with x and y inside
// the image.
quint32 raw(const QImage& image, int x, int y)
{
    return reinterpret_cast<const quint32*>(image.constScanLine(y))[x];
}

} // namespace

TEST(Surface, PremultipliedStartsTransparentOpaqueStartsBlackAndATransparentClearShowsBlack)
{
    Held clear(Surface::create(3, 2, Surface::Premultiplied));
    Held opaque(Surface::create(3, 2, Surface::Opaque));
    ASSERT_NE(clear.surface, nullptr);
    ASSERT_NE(opaque.surface, nullptr);
    EXPECT_EQ(raw(clear->image(), 2, 1), 0u);
    EXPECT_EQ(opaque->image().pixel(2, 1), qRgb(0, 0, 0));

    opaque->clear(Qt::white);
    const QRectF corner(0, 0, 1, 1);
    // An opaque surface cannot keep transparency, so clearing with transparent white leaves black,
    // and only within the given rectangle.
    opaque->clear(QColor(255, 255, 255, 0), &corner);
    EXPECT_EQ(opaque->image().pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(opaque->image().pixel(1, 0), qRgb(255, 255, 255));

    // A clear replaces alpha too; a fill blends.
    clear->clear(QColor(255, 0, 0, 128));
    EXPECT_EQ(qAlpha(raw(clear->image(), 0, 0)), 128);
    // Blending a colour of alpha 0 changes nothing, so the alpha stays 128; a clear would have
    // made it 0.
    clear->fillRect(QRectF(0, 0, 3, 2), QColor(0, 0, 255, 0));
    EXPECT_EQ(qAlpha(raw(clear->image(), 0, 0)), 128);

    EXPECT_EQ(Surface::create(0, 5, Surface::Opaque), nullptr);
    // At 4 bytes per pixel this would take 40,000,000,000 bytes.
    EXPECT_EQ(Surface::create(100000, 100000, Surface::Premultiplied), nullptr) << "refused, not a crash";
}

TEST(Surface, ReferencesKeepItAliveUntilTheLastRelease)
{
    // A plain pointer without Held, because the test gives back both references itself. A new
    // surface starts with one, so addRef() makes two, and after the release that returns 0 it must
    // not be used.
    Surface* surface = Surface::create(1, 1, Surface::Opaque);
    surface->addRef();
    EXPECT_EQ(surface->refCount(), 2);
    EXPECT_EQ(surface->release(), 1);
    EXPECT_EQ(surface->release(), 0);
}

TEST(Surface, NearestNeighbourScalingGivesExactBlocks)
{
    Held small(Surface::create(2, 2, Surface::Premultiplied));
    const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::white};
    for (int i = 0; i < 4; ++i) {
        // The index runs row by row: i = 2 gives (0, 1), so blue is the lower left pixel.
        const QRectF one(i % 2, i / 2, 1, 1);
        small->clear(colours[i], &one);
    }
    Held big(Surface::create(6, 6, Surface::Opaque));
    // Two source pixels cover four target pixels each way, so each becomes a 2 x 2 block, and a
    // border one pixel wide stays black.
    big->drawBitmap(small->image(), QRectF(1, 1, 4, 4), QRectF(0, 0, 2, 2), 1.0,
                    platform::Interpolation::NearestNeighbor);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 5;
            // Integer division maps a target pixel back to its source. For (3, 2) that is ((2 - 1)
            // / 2) * 2 + (3 - 1) / 2 = 1, which is green.
            const QRgb expected = inside ? colours[((y - 1) / 2) * 2 + (x - 1) / 2].rgb() : qRgb(0, 0, 0);
            EXPECT_EQ(big->image().pixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST(Surface, TranslationMovesEveryLaterDrawAndAPassSpansCalls)
{
    Held target(Surface::create(4, 4, Surface::Opaque));
    ASSERT_TRUE(target->beginDraw());
    EXPECT_FALSE(target->beginDraw()) << "one pass at a time";
    // The shift applies to the rectangles of both clears and fills: row 2 lands on row 0 and row 3
    // on row 1.
    target->setTranslation(0, -2);
    const QRectF row(0, 2, 4, 1);
    target->clear(Qt::red, &row);
    target->fillRect(QRectF(0, 3, 1, 1), Qt::green);
    EXPECT_TRUE(target->endDraw());
    // The pass has already ended, so a second end is refused.
    EXPECT_FALSE(target->endDraw());
    EXPECT_EQ(target->image().pixel(3, 0), qRgb(255, 0, 0));
    EXPECT_EQ(target->image().pixel(0, 1), qRgb(0, 255, 0));
    // Row 2 was named in the clear but only its shifted place was painted.
    EXPECT_EQ(target->image().pixel(0, 2), qRgb(0, 0, 0));
}

TEST(ImageDecoder, DecodesToPremultipliedAndTellsUnknownFromDamagedData)
{
    const platform::DecodedImage good = platform::decodeImage(testsupport::readFile(kImages + "four-pixels.png"));
    ASSERT_TRUE(good.ok()) << good.errorText.toStdString();
    EXPECT_EQ(good.image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(good.image.size(), QSize(4, 1));
    EXPECT_EQ(raw(good.image, 0, 0), 0xffffffffu);
    // A value one step below white must survive exactly, without rounding or colour correction.
    EXPECT_EQ(raw(good.image, 1, 0), 0xfffefefeu);
    EXPECT_EQ(raw(good.image, 2, 0), 0xffff0000u);
    EXPECT_EQ(qAlpha(raw(good.image, 3, 0)), 128);
    // Full red at alpha 128 is stored as 255 * 128 / 255 = 128.
    EXPECT_EQ(qRed(raw(good.image, 3, 0)), 128) << "premultiplied";

    const platform::DecodedImage unknown = platform::decodeImage(testsupport::readFile(kImages + "not-an-image.png"));
    // Data that no decoder recognises, empty data included, is UnknownFormat. Data of a known
    // format that cannot be read through is BadData, and then there is no image.
    EXPECT_EQ(unknown.status, platform::DecodedImage::UnknownFormat);
    EXPECT_FALSE(unknown.errorText.isEmpty());
    const platform::DecodedImage damaged = platform::decodeImage(testsupport::readFile(kImages + "damaged.png"));
    EXPECT_EQ(damaged.status, platform::DecodedImage::BadData);
    EXPECT_FALSE(damaged.errorText.isEmpty());
    EXPECT_TRUE(damaged.image.isNull());
    EXPECT_EQ(platform::decodeImage(QByteArray()).status, platform::DecodedImage::UnknownFormat);
}

TEST(ImageDecoder, APictureOverTheGifSideLimitIsRefusedAsAGifIs)
{
    // A PNG one pixel high but a pixel wider than a GIF may be: its header is enough to refuse it,
    // and the refusal is the GIF decoder's, text and all: the size and the limit.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage wide(platform::kMaxGifSide + 1, 1, QImage::Format_RGB32);
        wide.fill(Qt::white);
        ASSERT_TRUE(wide.save(&buffer, "PNG"));
    }
    QByteArray gif("GIF89a");
    const int width = platform::kMaxGifSide + 1;
    // A GIF stores its width in two bytes, low byte first: 16385 is 0x4001, so 0x01 and then 0x40.
    gif += char(width & 0xff);
    gif += char(width >> 8);
    // The height of 1, three zero header bytes and the ';' that ends a GIF. The length is given
    // because the text contains zero bytes, at which it would otherwise be cut off.
    gif += QByteArray("\x01\x00\x00\x00\x00;", 6);
    const platform::GifDecodeResult refusedGif = platform::decodeGif(gif);
    // The GIF decoder reports this case as OutOfMemory and the image decoder as TooLarge; only the
    // text is the same.
    ASSERT_EQ(refusedGif.code, platform::GifDecodeResult::OutOfMemory);
    const platform::DecodedImage refused = platform::decodeImage(png);
    EXPECT_EQ(refused.status, platform::DecodedImage::TooLarge);
    EXPECT_EQ(refused.errorText, refusedGif.errorText);
    EXPECT_EQ(refused.errorText, QStringLiteral("The picture is too large: it is 16385 x 1 pixels, and a picture may be at "
                                                "most 16384 pixels wide and 16384 pixels high."));
    EXPECT_TRUE(refused.image.isNull());

    // At the limit the picture is decoded, once, in the drawing format.
    QByteArray edge;
    {
        QBuffer buffer(&edge);
        buffer.open(QIODevice::WriteOnly);
        QImage wide(platform::kMaxGifSide, 1, QImage::Format_RGB32);
        wide.fill(Qt::white);
        ASSERT_TRUE(wide.save(&buffer, "PNG"));
    }
    const platform::DecodedImage decoded = platform::decodeImage(edge);
    ASSERT_TRUE(decoded.ok()) << decoded.errorText.toStdString();
    EXPECT_EQ(decoded.image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(decoded.image.width(), platform::kMaxGifSide);
}

TEST(TextLayout, WeightsMapToQtsScaleAndBack)
{
    struct Case {
        int weight;
        int qt;
    };
    // Weights of 0 and below count as Normal, and those above 900 as Black. Between named weights
    // the value is interpolated: 450 lies halfway between Normal, 50, and Medium, 57, and 53.5 is
    // rounded to 54.
    const Case cases[] = {{0, QFont::Normal},     {-5, QFont::Normal},   {100, QFont::Thin},  {300, QFont::Light},
                          {400, QFont::Normal},   {450, 54},             {700, QFont::Bold},  {900, QFont::Black},
                          {950, QFont::Black},    {1000, QFont::Black}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::qtFontWeight(c.weight), c.qt) << c.weight;
        // Only whole hundreds from 100 to 900 can be mapped back. Values such as -5 or 950 were
        // moved to a limit or default on the way and are lost.
        if (c.weight >= 100 && c.weight <= 900 && c.weight % 100 == 0) {
            EXPECT_EQ(platform::fontFileWeight(c.qt), c.weight) << c.weight;
        }
    }
}

TEST(TextLayout, ArialIsLiberationSansAndTrailingSpacesCount)
{
    platform::TextFormat format;
    format.family = QStringLiteral("Arial");
    format.pixelSize = 21;
    // QFontInfo tells which font was really chosen, while QFont would only repeat the name that
    // was asked for.
    EXPECT_EQ(QFontInfo(format.font()).family(), QStringLiteral("Liberation Sans"));

    const platform::TextLayout plain(QStringLiteral("ab"), format, 0, 0);
    const platform::TextLayout spaced(QStringLiteral("ab "), format, 0, 0);
    EXPECT_GT(plain.width(), 0);
    EXPECT_GT(spaced.width(), plain.width());
    EXPECT_EQ(spaced.height(), plain.height());
    EXPECT_EQ(plain.lineCount(), 1);
}

TEST(TextLayout, WrapsOnlyWhenAskedAndLineBreaksAlwaysCount)
{
    platform::TextFormat format;
    format.family = QStringLiteral("Arial");
    format.pixelSize = 16;
    const QString text = QStringLiteral("one two three four five six seven eight nine ten");
    const platform::TextLayout oneLine(text, format, 60, 0);
    EXPECT_EQ(oneLine.lineCount(), 1);
    // Wrapping is off by default, so the width of 60 does not limit the line.
    EXPECT_GT(oneLine.width(), 60);

    format.wrap = true;
    const platform::TextLayout wrapped(text, format, 60, 0);
    EXPECT_GT(wrapped.lineCount(), 3);
    // Only a line's trailing blank may reach past the width.
    EXPECT_LE(wrapped.width(), 60 + 8);
    // Lines are stacked without extra space, so the height is the line count times the height of
    // one line.
    EXPECT_NEAR(wrapped.height(), wrapped.lineCount() * oneLine.height(), 0.01);

    // A word longer than the width breaks anywhere.
    const platform::TextLayout longWord(QStringLiteral("abcdefghijklmnopqrstuvwxyz"), format, 40, 0);
    EXPECT_GT(longWord.lineCount(), 1);

    format.wrap = false;
    // "\r\n" is a single break: counting both characters would give four lines instead of three.
    const platform::TextLayout lines(QStringLiteral("a\r\nb\nc"), format, 0, 0);
    EXPECT_EQ(lines.lineCount(), 3);
}
