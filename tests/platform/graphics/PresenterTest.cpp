/*
 * Checks that a presenter puts a frame on a host widget, reports when it was shown, and reports a
 * lost target when the host is hidden or deleted. The tests create a presenter for a host and a
 * kind of vertical blank source, show generated frames and read the pixels back from the host. The
 * kind also decides between raster and GL, with a static switch that forces GL and has to be set
 * back. The last test covers the raster presenter's search for changed tiles, which needs no
 * widget.
 */
#include "platform/graphics/Presenter.h"
#include "platform/graphics/RasterPresenter.h"
#include "platform/system/Clock.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Makes an opaque frame of size by three quarters of size that differs from seed to seed. Seed 3
// gives hue 111 and a white block at (3, 3). The dark block in the bottom right corner makes a
// shifted or cropped frame show up in a comparison.
QImage testFrame(int size, int seed)
{
    QImage frame(size, size * 3 / 4, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor::fromHsv((seed * 37) % 360, 200, 220));
    QPainter p(&frame);
    p.fillRect(seed % 7, seed % 5, 9, 7, Qt::white);
    p.fillRect(frame.width() - 5, frame.height() - 3, 5, 3, QColor(1, 2, 3));
    return frame;
}

} // namespace

TEST(PlatformPresenter, RasterShowsTheFrameTopLeftOnBlackUnderChildControls)
{
    QWidget host;
    host.resize(80, 60);
    auto presenter = Presenter::create(&host, VBlankKind::Paced);
    ASSERT_TRUE(presenter);
    EXPECT_FALSE(presenter->isGl());
    // Created after the presenter, so it is stacked above the canvas, and placed clear of the 40 x
    // 30 frame.
    auto* label = new QWidget(&host);
    label->setGeometry(70, 0, 10, 10);
    // A plain child widget does not paint its background by itself; without this the green would
    // not appear.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::green);
    label->setPalette(palette);
    host.show();

    const QImage frame = testFrame(40, 3);
    const std::int64_t before = clockTicks();
    const PresentResult result = presenter->show(frame);
    ASSERT_TRUE(result.shown());
    EXPECT_GE(result.flipTicks, before);
    EXPECT_LE(result.flipTicks, clockTicks());

    // Both sides are converted to RGB32 so that the comparison does not fail on a difference in
    // format alone.
    const QImage shot = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.copy(0, 0, 40, 30), frame.convertToFormat(QImage::Format_RGB32));
    // This point lies outside the 40 x 30 frame but within the 80 x 60 host, so it has to be
    // black.
    EXPECT_EQ(shot.pixel(50, 50), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(75, 5), qRgb(0, 255, 0)); // a control on the host stays above the canvas

    host.resize(120, 90); // the canvas follows the host
    EXPECT_EQ(presenter->canvas()->size(), QSize(120, 90));
}

TEST(PlatformPresenter, HiddenOrDeletedHostIsATargetLost)
{
    auto host = std::make_unique<QWidget>();
    host->resize(40, 30);
    auto presenter = Presenter::create(host.get(), VBlankKind::Virtual);
    ASSERT_TRUE(presenter);
    EXPECT_FALSE(presenter->show(testFrame(20, 1)).shown()); // never shown

    host->show();
    EXPECT_TRUE(presenter->show(testFrame(20, 1)).shown());
    host->hide();
    PresentResult lost = presenter->show(testFrame(20, 2));
    EXPECT_EQ(lost.status, PresentStatus::TargetLost);
    EXPECT_EQ(lost.flipTicks, 0);

    // The presenter outlives its host here and must notice that the widget is gone before it
    // touches it.
    host.reset();
    EXPECT_EQ(presenter->show(testFrame(20, 3)).status, PresentStatus::TargetLost);
    presenter.reset(); // no crash on a canvas that went with its host
}

TEST(PlatformPresenter, GlOnlyWithTheRealSourceOrTheTestSwitch)
{
    QWidget host;
    EXPECT_FALSE(Presenter::create(&host, VBlankKind::Paced)->isGl());
    EXPECT_FALSE(Presenter::create(&host, VBlankKind::Virtual)->isGl());
    EXPECT_TRUE(Presenter::create(&host, VBlankKind::Real)->isGl());
    // The switch is static and affects presenters created afterwards, in other tests too, hence
    // the reset below.
    Presenter::setForceGl(true);
    EXPECT_TRUE(Presenter::create(&host, VBlankKind::Paced)->isGl());
    Presenter::setForceGl(false);
    EXPECT_EQ(Presenter::create(nullptr, VBlankKind::Paced), nullptr);
}

TEST(PlatformPresenter, ChangedRegionIsTheTilesThatDiffer)
{
    using R = RasterPresenter;
    // The pixels chosen below presume tiles of 64 x 16: x 63 and 64 lie on either side of a column
    // edge, y 15 and 17 on either side of a band edge, and row 39 falls in a third band only 8
    // rows high.
    constexpr int tw = R::kTileWidth, th = R::kTileHeight;
    // 100 pixels wide: the second tile column is cut at the image's edge.
    QImage before(100, 40, QImage::Format_RGB32);
    before.fill(QColor(20, 40, 60));
    const auto changed = [&](QVector<QPoint> pixels) {
        QImage after = before.copy();
        for (const QPoint& p : pixels)
            after.setPixel(p, qRgb(255, 255, 255));
        return R::changedRegion(before, after);
    };
    struct Case {
        const char* what;
        QVector<QPoint> pixels;
        QVector<QRect> region;
    };
    const Case cases[] = {
        {"nothing changed", {}, {}},
        {"one pixel", {QPoint(70, 20)}, {QRect(tw, th, 100 - tw, th)}},
        {"first pixel", {QPoint(0, 0)}, {QRect(0, 0, tw, th)}},
        {"last row, a short band", {QPoint(3, 39)}, {QRect(0, 2 * th, tw, 40 - 2 * th)}},
        {"neighbouring tiles join", {QPoint(63, 5), QPoint(64, 15)}, {QRect(0, 0, 100, th)}},
        {"two bands", {QPoint(1, 1), QPoint(99, 17)}, {QRect(0, 0, tw, th), QRect(tw, th, 100 - tw, th)}},
        {"the same columns in adjacent bands join", {QPoint(1, 1), QPoint(2, 17), QPoint(3, 39)},
         {QRect(0, 0, tw, 40)}},
        {"a band between them unchanged", {QPoint(1, 1), QPoint(3, 39)}, {QRect(0, 0, tw, th), QRect(0, 2 * th, tw, 40 - 2 * th)}},
    };
    for (const Case& c : cases) {
        // QRegion keeps its rectangles sorted from top to bottom and left to right and joins those
        // that fit together, so the expected lists must be in that joined form and order.
        const QRegion region = changed(c.pixels);
        EXPECT_EQ(QVector<QRect>(region.begin(), region.end()), c.region) << c.what;
    }

    // The pixels equal those of the earlier image, so a full region below can only come from the
    // missing image, the size or the format.
    const QImage after = before.copy();
    EXPECT_EQ(R::changedRegion(QImage(), after), QRegion(after.rect())) << "nothing to compare with";
    EXPECT_EQ(R::changedRegion(before.copy(0, 0, 50, 40), after), QRegion(after.rect())) << "another size";
    EXPECT_EQ(R::changedRegion(before.convertToFormat(QImage::Format_ARGB32_Premultiplied), after),
              QRegion(after.rect()))
        << "another format";
}
