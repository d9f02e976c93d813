// Pictures and shapes on the offscreen display: the sizes their surfaces are made at, what their
// pixels show, the script's list of media files, and the outlines pointer hits follow.
#include "runtime/display/DrawingTestSupport.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/VTExtent.h"
#include "runtime/stimuli/Picture.h"
#include "runtime/stimuli/Shape.h"

#include "support/MessageRecorder.h"

#include <QImage>
#include <QTemporaryDir>

using vortelan::Picture;
using vortelan::Shape;
using vortelan::VTExtent;

// Fixture for tests that go from files on disk to pixels: it writes solid PNGs into its own
// temporary directory, turns lists of them into loaded pictures, and stages a stimulus on the
// offscreen display to get the resulting frame back. The directory lives as long as the fixture,
// so a path stays readable for the whole test.
class PictureShapeTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, since the script and display used below belong to it.
        DrawingTest::SetUp();
        script->createBuiltInElements();
        // A fatal failure in SetUp keeps the test body from running, so no test works on paths in
        // a directory that could not be made.
        ASSERT_TRUE(m_dir.isValid());
        // White is the ground that the drawing tests count on: a pixel no stimulus covers has red
        // 255, which the triangle test reads as no ink.
        display->fillScreen(rgba(255, 255, 255), 0);
    }

    // Writes an image of one colour and returns its full path. PNG is lossless, so tests can
    // compare pixels exactly. The check is an EXPECT because GoogleTest's ASSERT macros cannot be
    // used in a function that returns a value.
    QString png(const QString& name, int w, int h, QRgb colour)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // Builds a picture whose item numbers follow the order of the paths, starting at 1. Names run
    // p1, p2 and so on within a test, and the missing-file test rebuilds the expected name from
    // m_count. Loading comes last because it works on the items appended before it.
    std::unique_ptr<Picture> picture(const QStringList& paths)
    {
        auto made = std::make_unique<Picture>(QStringLiteral("p%1").arg(++m_count), QString());
        made->applyDefaults();
        for (const QString& path : paths)
            made->appendItem(path);
        made->loadItems();
        return made;
    }

    // Takes a stimulus through prepare, stage and present, in that order, and returns the frame
    // then on display. It does not release the stimulus, so a caller can still ask it about its
    // position.
    QImage show(vortelan::VisualStimulus& s)
    {
        EXPECT_TRUE(s.prepare());
        EXPECT_TRUE(s.stage());
        EXPECT_TRUE(display->present(0));
        return frame();
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

// The fit keeps the image's proportions and uses the smaller of the two scales. For 640x480 in
// 1280x1280 these are 2 and 2.67, giving 1280x960. For 3x1 in 2x100 the scale is 2/3, and the
// height of 0.67 comes out as 1, so only the width has shrunk and the surface stays 3x1.
TEST_F(PictureShapeTest, APictureIsFittedAndOnlyAShrunkenOneGetsASurfaceOfTheFittedSize)
{
    struct Case
    {
        int imageWidth, imageHeight;
        double sizeWidth, sizeHeight; // -1: no such expression
        QSize surface, destination;
    };
    const Case cases[] = {
        {640, 480, 1280, 1280, {640, 480}, {1280, 960}}, // enlarged: its own surface, stretched
        {640, 480, 320, 320, {320, 240}, {320, 240}},    // shrunk: a surface of the fitted size
        {3, 1, 2, 100, {3, 1}, {2, 1}},                  // narrower but not lower: its own surface
        {640, 480, 100, -1, {640, 480}, {640, 480}},     // /width alone keeps the image's size
    };
    for (const Case& c : cases) {
        const QString name = QStringLiteral("%1x%2.png").arg(c.imageWidth).arg(c.imageHeight);
        auto p = picture({png(name, c.imageWidth, c.imageHeight, qRgb(255, 0, 0))});
        // A negative height marks the case that sets the width expression alone, as 100 percent,
        // bypassing setSize, which takes both dimensions.
        if (c.sizeHeight < 0) {
            p->widthExpression = new vortelan::Expression(p.get(), c.sizeWidth, VTExtent::Pct);
        } else {
            p->setSize(c.sizeWidth, c.sizeHeight, VTExtent::Px);
        }
        ASSERT_TRUE(p->prepare()) << name.toStdString();
        EXPECT_EQ(QSize(p->naturalWidth, p->naturalHeight), c.surface) << name.toStdString();
        EXPECT_EQ(QSize(p->destinationWidth, p->destinationHeight), c.destination) << name.toStdString();
        p->release();
    }
}

TEST_F(PictureShapeTest, TheTransparentColourLetsTheScreenShowThroughAndNothingElse)
{
    // Red occurs nowhere in the image, so a red pixel inside its area can only come from the
    // screen behind it.
    display->fillScreen(rgba(255, 0, 0), 0);
    QImage image(100, 100, QImage::Format_ARGB32);
    // The left half is exactly the transparent colour and the right half is one step off in each
    // channel, so a match with any tolerance would wrongly clear the right half too.
    image.fill(qRgb(255, 255, 255));
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x)
            image.setPixel(x, y, qRgb(254, 254, 254));
    const QString path = m_dir.filePath(QStringLiteral("half.png"));
    ASSERT_TRUE(image.save(path, "PNG"));

    auto p = picture({path});
    p->hasTransparentColor = true;
    p->transparentColor.setBytes(255, 255, 255, 255);
    p->validate();
    const QImage shown = show(*p);
    // Centred: the image spans 350..449 by 250..349.
    EXPECT_EQ(shown.pixel(360, 300), qRgb(255, 0, 0));
    // Screen x 440 is image column 90, in the near-white half.
    EXPECT_EQ(shown.pixel(440, 300), qRgb(254, 254, 254));
}

TEST_F(PictureShapeTest, ItemNumberZeroShowsTheFirstItem)
{
    const QString red = png(QStringLiteral("red.png"), 10, 10, qRgb(255, 0, 0));
    const QString blue = png(QStringLiteral("blue.png"), 10, 10, qRgb(0, 0, 255));
    // Blue is written to disk second but listed first, so the expected path shows that the item
    // list decides.
    auto p = picture({blue, red});
    p->currentItemNumber = 0;
    ASSERT_TRUE(p->initializeContent());
    EXPECT_EQ(p->imagePath, blue);
}

TEST_F(PictureShapeTest, AFileUsedTwiceIsOneMediaFileButNamesDifferingInCaseAreTwo)
{
    // This needs a file system that tells case apart; otherwise the second write would replace the
    // first and both names would read blue.
    const QString upper = png(QStringLiteral("A.png"), 4, 4, qRgb(255, 0, 0));
    const QString lower = png(QStringLiteral("a.png"), 4, 4, qRgb(0, 0, 255));
    auto first = picture({upper, lower});
    auto second = picture({upper});
    // The list keeps the order of first use, and the second picture's repeat of upper adds no
    // entry.
    EXPECT_EQ(script->mediaFiles, (QStringList{upper, lower}));

    // Each name keeps its own image.
    first->currentItemNumber = 2;
    ASSERT_TRUE(first->initializeContent());
    EXPECT_EQ(first->imagePath, lower);
    const QImage cachedLower = display->imageCache.value(lower);
    const QImage cachedUpper = display->imageCache.value(upper);
    EXPECT_EQ(cachedLower.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(cachedUpper.pixel(0, 0), qRgb(255, 0, 0));
}

TEST_F(PictureShapeTest, AMissingPictureIsReportedAtLoadAndFailsItsPreparation)
{
    // The recorder has to exist before the picture does, because the first message is posted while
    // the helper loads the items.
    testsupport::MessageRecorder recorder;
    auto p = picture({m_dir.filePath(QStringLiteral("gone.png"))});
    EXPECT_FALSE(p->prepare());
    const QString posted = recorder.texts().join(QLatin1Char('\n'));
    EXPECT_TRUE(posted.contains(QStringLiteral("Unable to open file '%1'.").arg(m_dir.filePath(QStringLiteral("gone.png")))))
        << posted.toStdString();
    EXPECT_TRUE(posted.contains(QStringLiteral("Unable to initialize <picture p%1> item number 1. Verify the item exists and is correctly defined.").arg(m_count)))
        << posted.toStdString();
}

// A 20x20 circle at 100,100 has its centre at 110,110 and a radius of 10, so 101,101 lies in the
// bounding box but outside: 0.81 + 0.81 is more than 1. In the 10x10 triangle the outline is only
// one pixel wide at y 1, from 4.5 to 5.5, which leaves 1,1 out.
TEST_F(PictureShapeTest, HitsFollowTheOutlineAndNeverCrossMonitors)
{
    struct Case
    {
        int kind;
        QRect rect;
        QPoint point;
        int monitor;
        bool hit;
    };
    const Case cases[] = {
        {Shape::Circle, {100, 100, 1, 1}, {101, 101}, 0, true},   // width 1 rounds to a radius of 1
        {Shape::Circle, {100, 100, 0, 10}, {100, 105}, 0, false}, // width 0 is never hit
        {Shape::Circle, {100, 100, 20, 20}, {120, 110}, 0, true}, // on the ellipse
        {Shape::Circle, {100, 100, 20, 20}, {101, 101}, 0, false},
        {Shape::Rectangle, {10, 10, 20, 20}, {30, 30}, 0, true}, // right and bottom edges are inside
        {Shape::Rectangle, {10, 10, 20, 20}, {31, 30}, 0, false},
        {Shape::Triangle, {0, 0, 10, 10}, {5, 0}, 0, true}, // apex
        {Shape::Triangle, {0, 0, 10, 10}, {0, 10}, 0, true}, // base corners
        {Shape::Triangle, {0, 0, 10, 10}, {10, 10}, 0, true},
        {Shape::Triangle, {0, 0, 10, 10}, {1, 1}, 0, false},
        // Every kind compares the monitor (circles and triangles too, unlike a plain outline test).
        {Shape::Circle, {100, 100, 20, 20}, {110, 110}, 1, false},
        {Shape::Triangle, {0, 0, 10, 10}, {5, 5}, 1, false},
        {Shape::Rectangle, {10, 10, 20, 20}, {20, 20}, 1, false},
    };
    for (const Case& c : cases) {
        Shape shape(QStringLiteral("s"), QString());
        // The geometry is written straight into the fields, with no prepare. The monitor is left
        // alone, so the hits on monitor 0 also rely on that being the default.
        shape.shapeKind = c.kind;
        shape.left = c.rect.x();
        shape.top = c.rect.y();
        shape.width = c.rect.width();
        shape.height = c.rect.height();
        EXPECT_EQ(shape.contains(c.point.x(), c.point.y(), c.monitor), c.hit)
            << c.kind << " " << c.point.x() << "," << c.point.y() << " monitor " << c.monitor;
    }
}

TEST_F(PictureShapeTest, ShapesAreDrawnInTheirColourAndTheResponderAimsAtTheirCentres)
{
    Shape triangle(QStringLiteral("tri"), QString());
    triangle.applyDefaults();
    triangle.shapeKind = Shape::Triangle;
    triangle.color.setBytes(0, 0, 255, 255);
    // An odd size gives the top row a single middle pixel, 400, for the apex.
    triangle.setSize(101, 101, VTExtent::Px);
    const QImage shown = show(triangle);
    // 101 px centred on (400, 300): 350..450 by 250..350; the apex is the top row's middle pixel.
    int darkest = -1;
    int darkestBlue = -1;
    for (int x = 350; x <= 450; ++x) {
        // Ink is 0 on white and 255 on pure blue. The strict comparison below keeps the leftmost
        // of equal pixels, so an empty row would yield 350 and fail.
        const int ink = 255 - qRed(shown.pixel(x, 250));
        if (ink > darkestBlue) {
            darkestBlue = ink;
            darkest = x;
        }
    }
    EXPECT_EQ(darkest, 400);
    EXPECT_EQ(shown.pixel(400, 340), qRgb(0, 0, 255));
    // This pixel is inside the bounding box but left of the slanting edge, so the ground must
    // still be white.
    EXPECT_EQ(shown.pixel(352, 252), kWhite);
    QPoint aim;
    triangle.randomPoint(aim);
    EXPECT_EQ(aim, QPoint(350 + 50, 250 + 50));

    Shape circle(QStringLiteral("circle"), QString());
    circle.applyDefaults();
    circle.shapeKind = Shape::Circle;
    // Unequal sides show that the aim point takes half of each one separately, 20 and 10.
    circle.setSize(40, 20, VTExtent::Px);
    ASSERT_TRUE(circle.prepare());
    circle.randomPoint(aim);
    EXPECT_EQ(aim, QPoint(circle.left + 20, circle.top + 10));
    circle.release();
    triangle.release();
}

TEST_F(PictureShapeTest, AShapeNeedsAKnownKindAndASize)
{
    Shape shape(QStringLiteral("s"), QString());
    shape.applyDefaults();
    vortelan::AttributeSetting setting;
    setting.id = vortelan::AttributeId::shape;
    setting.name = QStringLiteral("shape");
    setting.value = QStringLiteral("hexagon");
    // A refused keyword returns a negative value and leaves the default kind in place. No size is
    // set either, and validate must add its complaint to the first without repeating it.
    EXPECT_LT(shape.parseAttribute(setting), 0);
    EXPECT_EQ(shape.shapeKind, Shape::Rectangle);
    shape.validate();
    const QStringList texts = testsupport::textsOf(shape);
    EXPECT_TRUE(texts.filter(QStringLiteral("'hexagon' is not a valid setting.")).size() == 1) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Mandatory attribute is not defined.")).size() == 1) << texts.join('\n').toStdString();
}
