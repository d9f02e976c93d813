// A picture, a shape, a clock and an animated text through the real binary: the data records name
// each item and the clock's time, and the captured frame shows each where it belongs.
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool capturedInkNear(const QImage& image, QPoint centre, int radius)
{
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y) {
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
            if (image.rect().contains(x, y) && image.pixel(x, y) != qRgb(255, 255, 255))
                return true;
        }
    }
    return false;
}

} // namespace

TEST(PicturesEndToEnd, PictureShapeClockAndAnimationAreRecordedAndDrawn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage red(40, 30, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("red40x30.png")), "PNG"));
    const QString script = dir.filePath(QStringLiteral("pics.vtx"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<picture pic>\n/items = (\"red40x30.png\")\n/position = (25%, 50%)\n/size = (200px, 200px)\n</picture>\n"
                   "<shape dot>\n/shape = circle\n/color = blue\n/size = (100px, 100px)\n/position = (75%, 50%)\n</shape>\n"
                   "<clock c>\n/timeout = 3000\n/position = (50%, 10%)\n</clock>\n"
                   "<text x>\n/items = (\"X\")\n/animation = path(200, 1, 20%, 20%, 80%, 80%)\n</text>\n"
                   "<trial t>\n/stimulusframes = [1 = pic, dot, c, x]\n/validresponse = (\" \")\n/screencapture = true\n</trial>\n"
                   "<block b>\n/trials = [1-2 = t]\n</block>\n"
                   "<monkey>\n/latencydistribution = constant(1500)\n</monkey>\n"
                   "<data>\n/columns = (trialnum, stimulusitem, stimulusitem, stimulusitem, stimulusitem, clock.c.currenttime)\n</data>\n");
    }
    const testsupport::ProcessResult run = testsupport::runVortelan(
        {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
         QStringLiteral("monkey")},
        {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();

    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("pics_raw.vtdat")));
    EXPECT_EQ(data.columns, (QStringList{QStringLiteral("trialnum"), QStringLiteral("stimulusitem1"),
                                         QStringLiteral("stimulusitem2"), QStringLiteral("stimulusitem3"),
                                         QStringLiteral("stimulusitem4"), QStringLiteral("clock.c.currenttime")}));
    ASSERT_EQ(data.records.size(), 2);
    for (const auto& record : data.records) {
        EXPECT_EQ(record.value(QStringLiteral("stimulusitem1")), QStringLiteral("red40x30.png"));
        EXPECT_EQ(record.value(QStringLiteral("stimulusitem2")), QStringLiteral("dot"));
        EXPECT_EQ(record.value(QStringLiteral("stimulusitem3")), QStringLiteral("c"));
        EXPECT_EQ(record.value(QStringLiteral("stimulusitem4")), QStringLiteral("X"));
        // 1500 ms into a 3000 ms timer that restarted with the trial.
        EXPECT_EQ(record.value(QStringLiteral("clock.c.currenttime")), QStringLiteral("00:02"));
    }

    QStringList captures;
    for (QDirIterator it(dir.path(), {QStringLiteral("*.bmp")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        captures << it.next();
    captures.sort();
    ASSERT_FALSE(captures.isEmpty());
    const QImage shown(captures.first());
    ASSERT_FALSE(shown.isNull());
    // The picture, fitted to 200x150 round (200, 300); the circle round (600, 300).
    EXPECT_EQ(shown.pixel(102, 227), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(297, 372), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(98, 300), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(302, 300), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(600, 300), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(552, 252), qRgb(255, 255, 255));
    // The text ended its path at (80%, 80%).
    EXPECT_TRUE(capturedInkNear(shown, QPoint(640, 480), 25));
    EXPECT_FALSE(capturedInkNear(shown, QPoint(160, 120), 25));
}

TEST(PicturesEndToEnd, AShapeIsOneItemNamedAfterItself)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("shape.vtx"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<shape dot>\n/shape = rectangle\n/size = (50px, 50px)\n</shape>\n"
                   "<trial t>\n/stimulusframes = [1 = dot]\n/validresponse = (\" \")\n</trial>\n"
                   "<block b>\n/trials = [1 = t]\n</block>\n"
                   "<monkey>\n/latencydistribution = constant(100)\n</monkey>\n"
                   "<data>\n/columns = (trialnum, stimulusitem, shape.dot.currentitem, shape.dot.itemcount)\n</data>\n");
    }
    const testsupport::ProcessResult run = testsupport::runVortelan(
        {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
         QStringLiteral("monkey")},
        {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();

    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("shape_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 1);
    const auto& record = data.records.first();
    EXPECT_EQ(record.value(QStringLiteral("stimulusitem1")), QStringLiteral("dot"));
    EXPECT_EQ(record.value(QStringLiteral("shape.dot.currentitem")), QStringLiteral("dot"));
    EXPECT_EQ(record.value(QStringLiteral("shape.dot.itemcount")), QStringLiteral("1"));
}

namespace {

testsupport::ProcessResult runPictureScript(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString script = dir.filePath(QStringLiteral("pics.vtx"));
    testsupport::writeFile(script, text);
    return testsupport::runVortelan({script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                                     QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
                                    {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
}

} // namespace

TEST(PicturesEndToEnd, TiffAndWebPPicturesAreShown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char* file;
        const char* format;
        QRgb colour;
        QPoint centre; // of the picture on the 800x600 screen
    } cases[] = {
        {"green.tif", "TIFF", qRgb(0, 200, 0), QPoint(200, 300)},
        {"blue.webp", "WEBP", qRgb(0, 0, 200), QPoint(600, 300)},
    };
    QByteArray text;
    QByteArray frame;
    for (const auto& c : cases) {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(c.colour);
        ASSERT_TRUE(picture.save(dir.filePath(QLatin1String(c.file)), c.format, 100)) << c.format;
        const QByteArray name = QByteArray(c.file).left(QByteArray(c.file).indexOf('.'));
        text += "<picture " + name + "> /items = (\"" + c.file + "\") /position = (" + QByteArray::number(c.centre.x())
                + "px, " + QByteArray::number(c.centre.y()) + "px) </picture>\n";
        frame += (frame.isEmpty() ? "" : ", ") + name;
    }
    text += "<trial t> /stimulusframes = [1 = " + frame + "] /validresponse = (\" \") /screencapture = true </trial>\n"
            "<block b> /trials = [1 = t] </block>\n";
    const testsupport::ProcessResult run = runPictureScript(dir, text);
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();

    QStringList captures;
    for (QDirIterator it(dir.path(), {QStringLiteral("*.bmp")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        captures << it.next();
    ASSERT_EQ(captures.size(), 1);
    const QImage shown(captures.first());
    ASSERT_FALSE(shown.isNull());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (const QPoint& at : {c.centre, c.centre + QPoint(-18, -13), c.centre + QPoint(18, 13)}) {
            const QRgb got = shown.pixel(at);
            EXPECT_NEAR(qRed(got), qRed(c.colour), 2);
            EXPECT_NEAR(qGreen(got), qGreen(c.colour), 2);
            EXPECT_NEAR(qBlue(got), qBlue(c.colour), 2);
        }
        EXPECT_EQ(shown.pixel(c.centre + QPoint(0, 18)), qRgb(255, 255, 255)) << "no taller than the picture";
    }
}

TEST(PicturesEndToEnd, APictureCutShortIsRefusedAtLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    }
    QByteArray text;
    QByteArray frame;
    for (const char* format : {"JPEG", "PNG"}) {
        QByteArray whole;
        QBuffer buffer(&whole);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, format));
        const QByteArray name = QByteArray("cut") + format;
        testsupport::writeFile(dir.filePath(QString::fromLatin1(name)), whole.left(whole.size() / 2));
        text += "<picture " + name + "> /items = (\"" + name + "\") </picture>\n";
        frame += (frame.isEmpty() ? "" : ", ") + name;
    }
    text += "<trial t> /stimulusframes = [1 = " + frame + "] /validresponse = (\" \") </trial>\n"
            "<block b> /trials = [1 = t] </block>\n";
    const testsupport::ProcessResult run = runPictureScript(dir, text);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("The picture's data end before the picture does.")) << run.err.toStdString();
    for (const char* name : {"cutJPEG", "cutPNG"}) {
        EXPECT_TRUE(run.err.contains(
            QStringLiteral("Unable to load the picture '%1'.").arg(dir.filePath(QLatin1String(name))).toUtf8()))
            << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("pics_raw.vtdat"))));
}
