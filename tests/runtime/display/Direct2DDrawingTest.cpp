// Surfaces, queued and one-shot draws, fills, scrolling, images and the repair of a lost target, all
// checked on the frame the run window was last shown.
#include "DrawingTestSupport.h"

#include "platform/graphics/IVBlankSource.h"
#include "platform/system/Clock.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/display/IScrolledContent.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/stimuli/VisualStimulus.h"
#include "runtime/base/WinUtil.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <thread>

using platform::Surface;
using vortelan::Direct2DGraphics;
using vortelan::Rect;

namespace {

const QString kImages = QStringLiteral(VORTELAN_FIXTURES "/images/");
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kBlack = qRgb(0, 0, 0);

// Compares alpha along with the colour, so a test against 0u demands fully transparent pixels and
// not just black ones. An image without pixels passes.
bool allPixels(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != colour)
                return false;
        }
    }
    return true;
}

// Debug traces of the display (qDebug), collected while the scope lives.
class TraceCapture
{
public:
    // The message handler belongs to the whole process. The one it replaces is kept and put back
    // by the destructor, and until then messages go to the list alone and are not passed on.
    TraceCapture() { m_previous = qInstallMessageHandler(&TraceCapture::handler); }
    ~TraceCapture() { qInstallMessageHandler(m_previous); }
    // Returns a copy made under the lock, so a test can search it while another thread may still
    // be logging.
    static QStringList lines()
    {
        QMutexLocker lock(&mutex());
        return store();
    }

private:
    // qInstallMessageHandler takes a plain function pointer, so the handler has no object to write
    // to; that is why the list and its mutex are static. Qt may call it from several threads at
    // once, hence the lock.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker lock(&mutex());
        store() << text;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& store()
    {
        static QStringList s;
        return s;
    }
    QtMessageHandler m_previous;
};

} // namespace

// The argument before the stimulus chooses how drawSurface draws, here and in the tests below: 0
// draws at once, 1 shows an overlay for one frame, 2 queues the draw so that it is repeated in
// every frame until it is removed.
TEST_F(DrawingTest, QueuedTriangleShowsOverTheFilledScreenAndKind3IsTransparent)
{
    ASSERT_TRUE(display->fillScreen(rgba(255, 255, 255), 0));
    Surface* triangle = nullptr;
    std::uint32_t generation = 0;
    ASSERT_TRUE(display->createShapeSurface(100, 100, 2, rgba(255, 0, 0), rgba(0, 0, 255), &triangle, &generation, 0));
    keep(triangle);
    // A surface is handed out with the generation of its monitor's target, which
    // ensureImageSurface later compares to learn whether the surface must be made again.
    EXPECT_EQ(generation, display->monitorRecord(0)->generation);
    FakeStimulus stimulus{QRect(10, 10, 100, 100)};
    ASSERT_TRUE(display->drawSurface(Rect{10, 10, 100, 100}, triangle, Rect{0, 0, 100, 100}, false, nullptr, 0, 2,
                                     stimulus.handle()));
    ASSERT_TRUE(display->present(0));
    const QImage shown = frame();
    // The surface starts at (10,10), so this is its pixel (50,85), well inside the triangle. The
    // two upper corners lie within the surface but outside the shape and let the white screen
    // through.
    EXPECT_EQ(shown.pixel(60, 95), kRed);
    EXPECT_EQ(shown.pixel(12, 12), kWhite);
    EXPECT_EQ(shown.pixel(108, 12), kWhite);
    EXPECT_EQ(shown.pixel(60, 12), kRed) << "the apex at the top middle";
    EXPECT_EQ(shown.pixel(60, 115), kWhite);

    // The run window took the colour it was filled with; its scroll popup was redrawn.
    EXPECT_EQ(window->colour.toArgb(), 0xffffffffu);
    EXPECT_EQ(window->popupRedraws, 1);

    Surface* nothing = nullptr;
    ASSERT_TRUE(display->createShapeSurface(10, 10, 3, rgba(255, 0, 0), rgba(0, 0, 0), &nothing, nullptr, 0));
    keep(nothing);
    // The fill was red, yet no pixel took it: this kind ignores its colours.
    EXPECT_TRUE(allPixels(nothing->image(), 0u));
    Surface* ellipse = nullptr;
    ASSERT_TRUE(display->createShapeSurface(20, 10, 0, rgba(0, 0, 255), rgba(0, 0, 0), &ellipse, nullptr, 0));
    keep(ellipse);
    EXPECT_EQ(ellipse->image().pixel(10, 5), kBlue);
    EXPECT_EQ(qAlpha(ellipse->image().pixel(0, 0)), 0);
}

// Stimulus a covers 100 to 149 both ways and b covers 120 to 169, so (130,130) lies in both and
// tells which is on top, while (105,105) belongs to a alone and (160,160) to b alone.
TEST_F(DrawingTest, OverlaysShowOnceQueuedDrawsStayAndRequeuingMovesToTheTop)
{
    display->fillScreen(rgba(255, 255, 255), 0);
    Surface* red = solid(50, 50, rgba(255, 0, 0));
    Surface* blue = solid(50, 50, rgba(0, 0, 255));
    FakeStimulus a{QRect(100, 100, 50, 50)};
    FakeStimulus b{QRect(120, 120, 50, 50)};
    display->drawSurface(Rect{100, 100, 50, 50}, red, Rect{0, 0, 50, 50}, false, nullptr, 0, 2, a.handle());
    display->drawSurface(Rect{120, 120, 50, 50}, blue, Rect{0, 0, 50, 50}, false, nullptr, 0, 2, b.handle());
    Surface* overlay = solid(50, 50, rgba(0, 0, 255));
    display->drawSurface(Rect{300, 300, 50, 50}, overlay, Rect{0, 0, 50, 50}, false, nullptr, 0, 1, nullptr);
    ASSERT_TRUE(display->present(0));
    EXPECT_EQ(frame().pixel(325, 325), kBlue);
    EXPECT_EQ(frame().pixel(130, 130), kBlue) << "b was queued last";
    EXPECT_EQ(display->stimulusAt(130, 130, 0), b.handle());

    ASSERT_TRUE(display->present(1));
    EXPECT_EQ(frame().pixel(325, 325), kWhite) << "an overlay shows once";
    EXPECT_EQ(frame().pixel(105, 105), kRed) << "queued draws stay";

    // Queued again: one entry, moved to the top.
    display->drawSurface(Rect{100, 100, 50, 50}, red, Rect{0, 0, 50, 50}, false, nullptr, 0, 2, a.handle());
    // A draw is known by its stimulus: queuing for a again replaces its entry instead of adding a
    // third. Hit testing follows the new order at once, before a frame has been shown.
    EXPECT_EQ(display->monitorRecord(0)->queuedDraws.size(), 2);
    EXPECT_EQ(display->stimulusAt(130, 130, 0), a.handle());
    EXPECT_EQ(display->stimulusAt(160, 160, 0), b.handle());
    EXPECT_EQ(display->stimulusAt(5, 5, 0), nullptr);
    EXPECT_EQ(display->stimulusAt(130, 130, 7), nullptr);

    // A changed queued draw alone is not presented without force; the next forced frame shows it.
    ASSERT_TRUE(display->present(0));
    // present(0) succeeds without showing anything, because queuing does not count as a reason for
    // a new frame. The window therefore still has the old order, with blue on top.
    EXPECT_EQ(frame().pixel(130, 130), kBlue);
    ASSERT_TRUE(display->present(1));
    EXPECT_EQ(frame().pixel(130, 130), kRed);

    // With nothing drawn and no overlays no frame is shown at all: a lost target goes unnoticed.
    display->loseTargetOnNextShows(0, 1);
    testsupport::MessageRecorder recorder;
    EXPECT_TRUE(display->present(0));
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join('\n').toStdString();
    // The loss armed above was not used up, since no frame was shown; it is disarmed so that no
    // later present meets it.
    display->loseTargetOnNextShows(0, 0);

    // Removing a stimulus takes its queued draw away; the surface lives on with its owner.
    display->removeSprite(a.handle());
    EXPECT_EQ(display->monitorRecord(0)->queuedDraws.size(), 1);
    // The queue holds a reference to its surface. Removing the entry gives that one back and
    // leaves the single reference the test started with.
    EXPECT_EQ(red->refCount(), 1);
    display->clearSprites();
    EXPECT_TRUE(display->monitorRecord(0)->queuedDraws.isEmpty());
    EXPECT_EQ(blue->refCount(), 1);
}

TEST_F(DrawingTest, ASurfaceLetGoWhileQueuedStillShows)
{
    Surface* red = nullptr;
    // This surface is not passed to keep(), because the test gives up its own reference two lines
    // further down.
    ASSERT_TRUE(display->createOffScreenSurface(10, 10, rgba(255, 0, 0), &red, nullptr, 0));
    display->drawSurface(Rect{0, 0, 10, 10}, red, Rect{0, 0, 10, 10}, false, nullptr, 0, 2, nullptr);
    EXPECT_FALSE(display->releaseSurface(red)) << "the queued draw still holds it";
    EXPECT_FALSE(display->releaseSurface(nullptr));
    ASSERT_TRUE(display->present(1));
    EXPECT_EQ(frame().pixel(5, 5), kRed);
    // Drops the queue's reference, the last one left, so the surface goes here.
    display->clearSprites();
}

TEST_F(DrawingTest, ImmediateDrawsScaleNearestNeighbourIntoExactBlocks)
{
    display->fillScreen(rgba(0, 0, 0), 0);
    Surface* tiles = solid(2, 2, rgba(255, 255, 255));
    // Three of the four pixels are recoloured and the lower right one stays white, so each block
    // of the enlarged picture can be told from the others.
    display->fillRect(tiles, Rect{0, 0, 1, 1}, rgba(255, 0, 0), 0);
    display->fillRect(tiles, Rect{1, 0, 1, 1}, rgba(0, 255, 0), 0);
    display->fillRect(tiles, Rect{0, 1, 1, 1}, rgba(0, 0, 255), 0);
    ASSERT_TRUE(display->drawSurface(Rect{0, 0, 4, 4}, tiles, Rect{0, 0, 2, 2}, false, nullptr, 0, 0, nullptr));
    ASSERT_TRUE(display->present(0));
    const QRgb blocks[2][2] = {{kRed, qRgb(0, 255, 0)}, {kBlue, kWhite}};
    const QImage shown = frame();
    // The loop runs one row and one column past the 4 by 4 destination to catch a draw that spills
    // over. Inside, halving the coordinates finds the source pixel: (3,1) gives blocks[0][1],
    // which is green.
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const QRgb expected = (x < 4 && y < 4) ? blocks[y / 2][x / 2] : kBlack;
            EXPECT_EQ(shown.pixel(x, y), expected) << x << "," << y;
        }
    }

    // Into another surface at once; a zero-sized destination draws nothing and succeeds.
    Surface* target = solid(4, 4, rgba(0, 0, 0, 0));
    // The source rectangle picks only the white pixel at (1,1) and spreads it over the lower right
    // quarter of the target; the rest of the target must stay transparent.
    ASSERT_TRUE(display->drawSurface(Rect{2, 2, 2, 2}, tiles, Rect{1, 1, 1, 1}, false, target, 0, 0, nullptr));
    EXPECT_EQ(target->image().pixel(3, 3), kWhite);
    EXPECT_EQ(qAlpha(target->image().pixel(1, 1)), 0);
    testsupport::MessageRecorder recorder;
    // The empty destination is noticed before the missing surface, so even a null surface succeeds
    // here without a message. With a real destination the same null surface fails and is reported.
    EXPECT_TRUE(display->drawSurface(Rect{0, 0, 0, 5}, nullptr, Rect{0, 0, 2, 2}, false, nullptr, 0, 0, nullptr));
    EXPECT_TRUE(recorder.texts().isEmpty());
    EXPECT_FALSE(display->drawSurface(Rect{0, 0, 5, 5}, nullptr, Rect{0, 0, 2, 2}, false, nullptr, 0, 2, nullptr));
    EXPECT_TRUE(matchesOnce(recorder.texts(), assertionText(QStringLiteral("surface failed"))))
        << recorder.texts().join('\n').toStdString();
}

TEST_F(DrawingTest, ScrolledContentShowsTheScreenColourBelowAndQueuedDrawsMoveWithIt)
{
    window->colour = rgba(255, 255, 255);
    // Draws use content coordinates, and the scroll offset is applied when the frame is shown.
    // With an offset of 100, content rows 100 to 599 land on window rows 0 to 499, and the 100
    // rows below have no content and take the window's colour.
    ASSERT_TRUE(display->fillBackBufferRect(display->windowRect(0), rgba(255, 0, 0), 0));
    Surface* blue = solid(20, 20, rgba(0, 0, 255));
    display->drawSurface(Rect{400, 150, 20, 20}, blue, Rect{0, 0, 20, 20}, false, nullptr, 0, 2, nullptr);
    window->offset = 100;
    ASSERT_TRUE(display->present(1));
    const QImage shown = frame();
    ASSERT_EQ(shown.size(), QSize(800, 600));
    for (int y : {0, 250, 499})
        EXPECT_EQ(shown.pixel(5, y), kRed) << y;
    for (int y : {500, 550, 599})
        EXPECT_EQ(shown.pixel(5, y), kWhite) << y;
    // Content row 155 moves to window row 55. Row 155, where the square would be without
    // scrolling, must be red again.
    EXPECT_EQ(shown.pixel(410, 55), kBlue);
    EXPECT_EQ(shown.pixel(410, 155), kRed);
}

TEST_F(DrawingTest, AMovedBandKeepsTheRowsItStillHoldsAndTheContentDrawsTheRest)
{
    // Content drawn again on demand: a green bar at content row 650, below the window.
    struct Bar : vortelan::IScrolledContent
    {
        Direct2DGraphics* display = nullptr;
        int draws = 0;
        bool drawBand(int monitor) override
        {
            ++draws;
            // The bar is given in content coordinates as well; the display maps it into whatever
            // band the back buffer holds at the moment.
            return display->fillBackBufferRect(Rect{0, 650, 50, 10}, rgba(0, 255, 0), monitor);
        }
    } bar;
    bar.display = display.get();
    window->colour = rgba(255, 255, 255);
    ASSERT_TRUE(display->fillBackBufferRect(display->windowRect(0), rgba(255, 0, 0), 0));
    // Drawn at once and not queued, so the square exists only as pixels in the back buffer. It can
    // reach its new place only if the move carries those pixels along.
    display->drawSurface(Rect{400, 150, 20, 20}, solid(20, 20, rgba(0, 0, 255)), Rect{0, 0, 20, 20}, false, nullptr, 0,
                         0, nullptr);
    display->setScrolledContent(&bar);
    window->offset = 100;
    // Moving the band from 0 to 100 keeps content rows 100 to 599 and uncovers 600 to 699, for
    // which the content is asked to draw. The bar at rows 650 to 659 thus appears at window rows
    // 550 to 559.
    ASSERT_TRUE(display->moveBand(0, 100));
    EXPECT_TRUE(display->moveBand(0, 100)) << "a band already there is not drawn again";
    EXPECT_EQ(bar.draws, 1);
    ASSERT_TRUE(display->present(1));
    const QImage shown = frame();
    // Column 60 lies to the right of the bar, which is 50 wide, so these rows show only what was
    // kept and what was cleared.
    for (int y : {0, 250, 499})
        EXPECT_EQ(shown.pixel(60, y), kRed) << y;
    for (int y : {500, 540, 599})
        EXPECT_EQ(shown.pixel(60, y), kWhite) << y;
    EXPECT_EQ(shown.pixel(410, 55), kBlue) << "drawn before the move, moved with the content";
    EXPECT_EQ(shown.pixel(25, 555), qRgb(0, 255, 0)) << "drawn by the content for the uncovered rows";
    EXPECT_EQ(display->backBufferOf(0)->height(), 600) << "one window of pixels";
    // The display keeps a pointer to the content, and bar ends with this test, so the pointer is
    // taken back first.
    display->setScrolledContent(nullptr);
}

TEST_F(DrawingTest, EraseTurnsTheScreenBlackAtOnceWithoutAPresent)
{
    display->fillScreen(rgba(255, 255, 255), 0);
    ASSERT_TRUE(display->present(1));
    ASSERT_TRUE(display->eraseScreenRect(Rect{0, 0, 100, 100}, 0));
    // No present stands between the erase and this look, so the black can only have been shown by
    // the erase itself.
    EXPECT_EQ(frame().pixel(50, 50), kBlack);
    EXPECT_EQ(frame().pixel(150, 50), kWhite);
    EXPECT_EQ(window->grab().toImage().pixel(50, 50), kBlack) << "on the window, not only in the image";

    // The capture writes what the window shows.
    vortelan::setScreenCaptureWindow(window.get());
    const QString path = QDir::temp().filePath(QStringLiteral("capture/screen.bmp"));
    ASSERT_TRUE(display->captureScreen(path));
    const QImage captured(path);
    // Taken back before the size is asserted: a failing ASSERT returns from the test at once and
    // would leave the window set for the capture.
    vortelan::setScreenCaptureWindow(nullptr);
    ASSERT_EQ(captured.size(), QSize(800, 600));
    EXPECT_EQ(captured.pixel(50, 50), kBlack);
    EXPECT_EQ(captured.pixel(150, 50), kWhite);
}

TEST_F(DrawingTest, ALostTargetIsRepairedUpToFourTimesInARow)
{
    display->fillScreen(rgba(255, 255, 255), 0);
    ASSERT_TRUE(display->loadImage(kImages + "four-pixels.png"));
    Surface* image = nullptr;
    std::uint32_t imageGeneration = 0;
    ASSERT_TRUE(display->createImageSurface(kImages + "four-pixels.png", 4, 1, false, rgba(0, 0, 0), &image,
                                            &imageGeneration, 0));
    // A second surface of the same picture, made without asking for its generation. It shows
    // further down that such a surface is not replaced after a loss.
    Surface* kept = nullptr;
    ASSERT_TRUE(display->createImageSurface(kImages + "four-pixels.png", 4, 1, false, rgba(0, 0, 0), &kept, nullptr, 0));
    Surface* red = solid(50, 50, rgba(255, 0, 0));
    display->drawSurface(Rect{0, 0, 50, 50}, red, Rect{0, 0, 50, 50}, false, nullptr, 0, 2, nullptr);
    ASSERT_TRUE(display->present(1));
    const std::uint32_t before = display->monitorRecord(0)->generation;

    display->loseTargetOnNextShows(0, 1);
    {
        testsupport::MessageRecorder recorder;
        TraceCapture traces;
        // The failing present already reports the loss, but it only notes that a repair is due.
        // The caller must then call recoverFromPresentFailure() and draw the frame again.
        EXPECT_FALSE(display->present(1));
        const std::vector<vortelan::DiagnosticMessage> messages = recorder.messages();
        ASSERT_EQ(messages.size(), 2u) << recorder.texts().join('\n').toStdString();
        EXPECT_EQ(messages[0].type(), vortelan::DiagnosticMessage::ScriptWarning);
        EXPECT_EQ(messages[0].text(),
                  QStringLiteral("Failed to restore from backup! Restored to screencolor: hadBackup=0 backgroundDrawn=1"));
        EXPECT_TRUE(QRegularExpression(anyLine(
                        "Direct2D Warning: 0x8899000c\nA presentation error has occurred that may be recoverable. The "
                        "caller needs to re-create the render target then attempt to render the frame again.\nLine "
                        "LINE, File win\\Direct2DGraphics"))
                        .match(messages[1].text())
                        .hasMatch())
            << messages[1].text().toStdString();
        EXPECT_EQ(messages[1].type(), vortelan::DiagnosticMessage::ExecutionError);
        EXPECT_TRUE(TraceCapture::lines().contains(
            QStringLiteral("D2DERR_RECREATE_TARGET recieved. _shouldRetry=1 _justRetriedCount=0")));
    }
    // True means the target was made anew and the caller should retry. The pending failure is used
    // up by that, so asking again without another failed present gives false.
    EXPECT_TRUE(display->recoverFromPresentFailure());
    EXPECT_FALSE(display->recoverFromPresentFailure());
    EXPECT_EQ(display->monitorRecord(0)->generation, before + 1);
    // A repair empties the queue, so the stimuli have to queue their draws again for the new
    // target.
    EXPECT_TRUE(display->monitorRecord(0)->queuedDraws.isEmpty());

    // Surfaces of the old generation are made again; without a generation they stay.
    image->addRef();
    Surface* old = image;
    ASSERT_TRUE(display->ensureImageSurface(kImages + "four-pixels.png", 4, 1, false, rgba(0, 0, 0), &image,
                                            &imageGeneration, 0));
    EXPECT_NE(image, old);
    EXPECT_EQ(old->release(), 0);
    EXPECT_EQ(imageGeneration, before + 1);
    keep(image);
    Surface* keptBefore = kept;
    ASSERT_TRUE(display->ensureImageSurface(kImages + "four-pixels.png", 4, 1, false, rgba(0, 0, 0), &kept, nullptr, 0));
    EXPECT_EQ(kept, keptBefore);
    keep(kept);

    // This successful present also ends the run of failures: one repair has been used already, and
    // still the four in the loop below are all granted.
    ASSERT_TRUE(display->present(1));
    // The red square is gone with the queue, and the screen was filled again with the colour last
    // given to fillScreen.
    EXPECT_TRUE(allPixels(frame(), kWhite));

    // Five in a row: four repairs, then the loss stands.
    display->loseTargetOnNextShows(0, 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(display->present(1)) << i;
        EXPECT_TRUE(display->recoverFromPresentFailure()) << i;
    }
    {
        testsupport::MessageRecorder recorder;
        // With the repairs used up the loss is reported as an error instead of a warning, and the
        // message about restoring the screen does not come, since nothing is restored.
        EXPECT_FALSE(display->present(1));
        EXPECT_EQ(recorder.texts().size(), 1);
        EXPECT_TRUE(matchesOnce(recorder.texts(),
                                "Direct2D Error: 0x8899000c\nA presentation error has occurred that may be recoverable. "
                                "The caller needs to re-create the render target then attempt to render the frame "
                                "again.\nLine LINE, File win\\Direct2DGraphics"))
            << recorder.texts().join('\n').toStdString();
        EXPECT_FALSE(display->recoverFromPresentFailure());
    }
    // The refusal ends the row as well, so the next loss is counted afresh and can be repaired.
    display->loseTargetOnNextShows(0, 1);
    EXPECT_FALSE(display->present(1));
    EXPECT_TRUE(display->recoverFromPresentFailure());
    EXPECT_TRUE(display->present(1));
}

TEST_F(DrawingTest, AResizedWindowLosesItsTargetAndGetsANewOne)
{
    const std::uint32_t before = display->monitorRecord(0)->generation;
    display->fillScreen(rgba(255, 255, 255), 0);
    // Nothing tells the display about the new size. The next present finds out, fails like a lost
    // target, and is repaired in the same way, with a new generation.
    window->resize(640, 480);
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(display->present(1));
    EXPECT_TRUE(display->recoverFromPresentFailure());
    EXPECT_EQ(display->monitorRecord(0)->generation, before + 1);
    EXPECT_TRUE(display->present(1));
}

TEST_F(DrawingTest, ImagesDecodeOnceAndTheTransparentColourMatchesOpaquePixelsOnly)
{
    const QString path = kImages + "four-pixels.png";
    EXPECT_FALSE(display->imageSize(path, nullptr, nullptr)) << "not loaded yet";
    ASSERT_TRUE(display->loadImage(path));
    // Only the file name is in capitals; the folder is put back as it was. On a file system that
    // minds case there is no such file, so success means the cache answered.
    ASSERT_TRUE(display->loadImage(path.toUpper().replace(kImages.toUpper(), kImages))) << "cached without case";
    int w = 0;
    int h = 0;
    ASSERT_TRUE(display->imageSize(path, &w, &h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 1);

    ASSERT_TRUE(display->setTransparentColor(path, rgba(255, 255, 255)));
    const QImage cached = display->imageCache.value(path);
    // Reads the stored 32-bit words themselves, alpha in the top byte, so that no conversion by
    // pixel() hides what the cache holds.
    const auto* row = reinterpret_cast<const quint32*>(cached.constScanLine(0));
    EXPECT_EQ(row[0], 0u);
    // One step away from white in each channel is no match: the colour must be equal exactly.
    EXPECT_EQ(row[1], 0xfffefefeu);
    EXPECT_EQ(row[2], 0xffff0000u);
    EXPECT_EQ(row[3] >> 24, 128u) << "half-transparent white is not the key";
    EXPECT_FALSE(display->setTransparentColor(kImages + "missing.png", rgba(255, 255, 255)));

    // Drawn into a surface, then shown; flag and colour change nothing.
    display->fillScreen(rgba(0, 0, 255), 0);
    Surface* surface = nullptr;
    ASSERT_TRUE(display->createImageSurface(path, 4, 1, true, rgba(1, 2, 3), &surface, nullptr, 0));
    keep(surface);
    // constBits() does not detach a shared QImage, so equal addresses prove that both use the same
    // pixels. The surface made at 2 by 1 below has to be scaled and gets pixels of its own.
    EXPECT_EQ(surface->image().constBits(), display->imageCache.value(path).constBits())
        << "at its own size a picture is drawn from the cached pixels, not from a copy of them";
    Surface* smaller = nullptr;
    ASSERT_TRUE(display->createImageSurface(path, 2, 1, true, rgba(1, 2, 3), &smaller, nullptr, 0));
    keep(smaller);
    EXPECT_NE(smaller->image().constBits(), display->imageCache.value(path).constBits());
    EXPECT_EQ(smaller->image().size(), QSize(2, 1));
    display->drawSurface(Rect{0, 0, 8, 2}, surface, Rect{0, 0, 4, 1}, false, nullptr, 0, 0, nullptr);
    ASSERT_TRUE(display->present(0));
    EXPECT_EQ(frame().pixel(0, 0), kBlue) << "the transparent pixel lets the screen through";
    // The picture is drawn at twice its size, so column 5 comes from source column 2, the red
    // pixel.
    EXPECT_EQ(frame().pixel(5, 1), kRed);
    ASSERT_TRUE(display->drawImage(path, nullptr, Rect{100, 100, 4, 1}, false, rgba(0, 0, 0), 0));
    ASSERT_TRUE(display->present(0));
    EXPECT_EQ(frame().pixel(102, 100), kRed);
    EXPECT_FALSE(display->drawImage(kImages + "missing.png", nullptr, Rect{0, 0, 4, 1}, false, rgba(0, 0, 0), 0));
}

TEST_F(DrawingTest, ImagesThatCannotBeReadOrDecodedAreReportedAndNotCached)
{
    testsupport::MessageRecorder recorder;
    const QString missing = kImages + "no-such-picture.png";
    // The second attempt must report the file again: a failed load leaves nothing behind that
    // would answer in its place.
    for (int attempt = 0; attempt < 2; ++attempt) {
        recorder.clear();
        EXPECT_FALSE(display->loadImage(missing));
        int opened = 0;
        // Only the beginning of the message is compared, and other messages are not counted,
        // because what follows the file name is not fixed here.
        for (const QString& text : recorder.texts())
            opened += text.startsWith(QStringLiteral("Unable to open file '%1'. ").arg(missing)) ? 1 : 0;
        EXPECT_EQ(opened, 1) << "attempt " << attempt << ": " << recorder.texts().join('\n').toStdString();
    }
    EXPECT_FALSE(display->loadImage(QString()));

    struct Case {
        const char* file;
        const char* code;
    };
    for (const Case& c : {Case{"damaged.png", "88982f60"}, Case{"not-an-image.png", "88982f50"}}) {
        recorder.clear();
        const QString path = kImages + c.file;
        EXPECT_FALSE(display->loadImage(path)) << c.file;
        const QStringList texts = recorder.texts();
        ASSERT_EQ(texts.size(), 1) << texts.join('\n').toStdString();
        // The anchors allow nothing around the message. The description after the code may be any
        // text, but it has to be there and stay on one line.
        const QRegularExpression form(QStringLiteral("^WIC Error: 0x%1 (.+) Line \\d+, File win\\\\Direct2DGraphics$")
                                          .arg(QLatin1String(c.code)));
        const QRegularExpressionMatch match = form.match(texts.first());
        EXPECT_TRUE(match.hasMatch()) << texts.first().toStdString();
        EXPECT_FALSE(display->imageCache.contains(path));
    }
    EXPECT_FALSE(display->loadAnimatedGif(kImages + "four-pixels.png"));
}

TEST_F(DrawingTest, SizesMonitorsAndTargetsThatCannotBeDrawnOn)
{
    testsupport::MessageRecorder recorder;
    Surface* surface = nullptr;
    const vortelan::ColorValue red = rgba(255, 0, 0);
    // At four bytes a pixel this would be 40 GB. The request fails, the surface stays null, and
    // the message ends with the call and its arguments.
    EXPECT_FALSE(display->createOffScreenSurface(100000, 100000, red, &surface, nullptr, 0));
    EXPECT_EQ(surface, nullptr);
    EXPECT_TRUE(matchesOnce(recorder.texts(),
                            "Direct2D Error: 0x8007000e\nNot enough memory resources are available to complete this "
                            "operation.\nLine LINE, File win\\Direct2DGraphics: createOffScreenSurface(100000,100000,"
                                + red.toString() + ",,0)"))
        << recorder.texts().join('\n').toStdString();
    EXPECT_FALSE(display->createShapeSurface(100000, 100000, 1, red, rgba(0, 0, 255), &surface, nullptr, 0));
    EXPECT_TRUE(recorder.texts().last().endsWith(
        QStringLiteral(": createShapeSurface(100000,100000,1,%1,%2,,0)").arg(red.toString(), rgba(0, 0, 255).toString())));

    recorder.clear();
    // A start value the display does not use yet, so the check below can tell that the generation
    // was written even though no surface was made.
    std::uint32_t generation = 99;
    // A size of zero is no error: each of these calls succeeds quietly and leaves the surface
    // null, so callers must expect null after success.
    EXPECT_TRUE(display->createOffScreenSurface(0, 10, red, &surface, &generation, 0));
    EXPECT_TRUE(display->createShapeSurface(10, 0, 1, red, red, &surface, nullptr, 0));
    EXPECT_TRUE(display->createTextSurface(0, 10, QStringLiteral("x"), red, red, false, 0, nullptr, nullptr, false,
                                           &surface, nullptr, 0));
    EXPECT_TRUE(display->createImageSurface(kImages + "four-pixels.png", 0, 0, false, red, &surface, nullptr, 0));
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(generation, display->monitorRecord(0)->generation);
    EXPECT_TRUE(recorder.texts().isEmpty());

    const QString noMonitor = QStringLiteral("Tried to access non-existant monitor 5.");
    EXPECT_FALSE(display->createOffScreenSurface(10, 10, red, &surface, nullptr, 5));
    // The surface is null too, but the message is about the monitor, so the monitor is checked
    // first.
    EXPECT_FALSE(display->drawSurface(Rect{0, 0, 1, 1}, nullptr, Rect{}, false, nullptr, 5, 0, nullptr));
    EXPECT_FALSE(display->fillRect(display->backBufferOf(0), Rect{0, 0, 1, 1}, red, 5));
    EXPECT_FALSE(display->drawText(QStringLiteral("x"), red, red, false, 0, nullptr, Rect{0, 0, 9, 9}, nullptr, false,
                                   nullptr, 5));
    EXPECT_EQ(recorder.texts(), (QStringList{noMonitor, noMonitor, noMonitor, noMonitor}));
    EXPECT_FALSE(display->fillBackBufferRect(Rect{0, 0, 1, 1}, red, 5)) << "quietly";
    EXPECT_EQ(recorder.texts().size(), 4);
    // The picture is loaded beforehand so that drawImage gets past the lookup of the image and
    // fails on the monitor alone.
    ASSERT_TRUE(display->loadImage(kImages + "four-pixels.png"));
    recorder.clear();
    EXPECT_FALSE(display->drawImage(kImages + "four-pixels.png", nullptr, Rect{0, 0, 1, 1}, false, red, 5));
    EXPECT_TRUE(matchesOnce(recorder.texts(), assertionText(noMonitor)))
        << recorder.texts().join('\n').toStdString();

    // After release nothing can be drawn, and nothing crashes.
    display->release();
    EXPECT_FALSE(display->isMonitorActive(0));
    EXPECT_FALSE(display->fillBackBufferRect(Rect{0, 0, 1, 1}, red, 0));
    EXPECT_FALSE(display->eraseScreenRect(Rect{0, 0, 1, 1}, 0));
    EXPECT_TRUE(display->present(1)) << "no active monitor, nothing to show";
}

TEST_F(DrawingTest, AttachingNeedsARunWindowAndAWindowRect)
{
    // The display lets go of its target before the window it draws on is destroyed.
    display->release();
    window.reset();
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(display->attachRunWindow(nullptr));
    EXPECT_EQ(recorder.texts(), QStringList{QStringLiteral("Failed to find runwindow for monitor 0")});
    EXPECT_FALSE(display->isMonitorActive(0));
}

TEST_F(DrawingTest, DropTargetsBoundsAndDragBitmapsComeFromTheQueuedDraws)
{
    Surface* a = solid(10, 10, rgba(255, 0, 0));
    Surface* b = solid(10, 10, rgba(0, 255, 0));
    FakeStimulus dragged{QRect(0, 0, 10, 10)};
    FakeStimulus target{QRect(50, 50, 10, 10)};
    display->drawSurface(Rect{0, 0, 10, 10}, a, Rect{0, 0, 10, 10}, false, nullptr, 0, 2, dragged.handle());
    EXPECT_EQ(display->randomDropTarget(dragged.handle()), nullptr) << "only the dragged one";
    // Without a dragged stimulus there is no target, although one draw is queued.
    EXPECT_EQ(display->randomDropTarget(nullptr), nullptr);
    // The destination is 20 wide while the stimulus itself is 10, and the source is not the whole
    // surface, so the checks below can tell the queued draw's values from others.
    display->drawSurface(Rect{50, 50, 20, 10}, b, Rect{2, 1, 8, 9}, false, nullptr, 0, 2, target.handle());
    // The choice is random, so it is repeated: the dragged stimulus is in the queue as well and
    // must not come up once.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(display->randomDropTarget(dragged.handle()), target.handle());
    target.over.insert(&dragged);
    EXPECT_EQ(display->randomDropTarget(dragged.handle()), nullptr) << "already over the only other one";

    int left = -1, top = -1, right = -1, bottom = -1;
    display->stimulusBounds(target.handle(), &left, &top, &right, &bottom);
    // Right and bottom are position plus size, 50 + 20 and 50 + 10, so they lie just past the last
    // pixel.
    EXPECT_EQ(QList<int>({left, top, right, bottom}), QList<int>({50, 50, 70, 60}));
    FakeStimulus elsewhere;
    display->stimulusBounds(elsewhere.handle(), &left, &top, &right, &bottom);
    EXPECT_EQ(left, 50) << "unchanged without a queued draw";

    QWidget dragWindow;
    dragWindow.resize(30, 20);
    Surface* dragTarget = nullptr;
    Surface* bitmap = nullptr;
    Rect source;
    // The drag target is new and has the size of the drag window, while the bitmap is the queued
    // surface itself, not a copy. Both come with a reference that the caller has to release.
    EXPECT_EQ(display->createDragBitmap(target.handle(), &dragWindow, &dragTarget, &bitmap, &source),
              vortelan::DrawStatus::Ok);
    ASSERT_NE(dragTarget, nullptr);
    EXPECT_EQ(dragTarget->width(), 30);
    EXPECT_EQ(bitmap, b);
    EXPECT_EQ(source.toString(), Rect({2, 1, 8, 9}).toString());
    dragTarget->release();
    bitmap->release();
    EXPECT_EQ(display->createDragBitmap(nullptr, &dragWindow, &dragTarget, &bitmap, &source),
              vortelan::DrawStatus::Pointer);
    EXPECT_EQ(dragTarget, nullptr);
    FakeStimulus offMonitor;
    offMonitor.monitor = 3;
    EXPECT_EQ(display->createDragBitmap(offMonitor.handle(), &dragWindow, &dragTarget, &bitmap, &source),
              vortelan::DrawStatus::Fail);
    // Even this failure hands out a drag target, which must be released; only the bitmap stays
    // null. The null stimulus above fails earlier and leaves both without anything to release.
    dragTarget->release();
    EXPECT_EQ(bitmap, nullptr);
}

TEST_F(DrawingTest, TheDisplayAsksTheStimuliThemselves)
{
    vortelan::VisualStimulus stimulus(QStringLiteral("asked"), QString(), vortelan::ElementType::text);
    stimulus.width = 10;
    stimulus.height = 10;
    // This is a real VisualStimulus and not the fake one, and it has no queued draw, so the
    // answers come from the stimulus and change as soon as its monitor does.
    EXPECT_TRUE(display->plainContains(&stimulus));
    EXPECT_EQ(display->plainMonitor(&stimulus), 0);
    EXPECT_TRUE(display->plainIsOver(&stimulus)) << "a stimulus is over itself";
    stimulus.monitor = 1;
    EXPECT_FALSE(display->plainContains(&stimulus)) << "never inside on another monitor";
    EXPECT_EQ(display->plainMonitor(&stimulus), 1);
}

TEST_F(DrawingTest, AnotherThreadsLockWaitsForAPacedVerticalBlank)
{
    ASSERT_EQ(display->vblankSource()->kind(), platform::VBlankKind::Paced);
    // Waiting once first lines the test up with a blank. Started at a random moment, the second
    // wait could end before the other thread has asked for the lock.
    ASSERT_TRUE(display->waitForVerticalBlank());
    // The next blank is a whole period away; the other thread asks for the lock well inside it.
    std::atomic<std::int64_t> locked{0};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        display->lock();
        // Read while the lock is held, so it is the moment the lock was granted. Had the waiting
        // thread left the lock free, this would be about 4 ms after the first blank and so earlier
        // than the second.
        locked = platform::monotonicClockTicks();
        display->unlock();
    });
    ASSERT_TRUE(display->waitForVerticalBlank());
    other.join();
    // Compared only after the join, when the other thread has stored its time; the initial 0 would
    // fail.
    EXPECT_GE(locked.load(), display->vblankSource()->lastBlankTicks()) << "not before the blank the wait ended on";
}
