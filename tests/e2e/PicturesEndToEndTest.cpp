// A picture, a shape, a clock and an animated text through the real binary: the data records name
// each item and the clock's time, and the captured frame shows each where it belongs.
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTransform>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Scans the square of side 2 * radius + 1 round the centre, not a circle, and stops at the first
// pixel that is not pure white. Points outside the image are skipped, so a square lying wholly off
// the image gives false. It only means something on a white background.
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
    // The temporary folder holds the script, its picture, the data file and the captures, and goes
    // away with everything in it when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The 4:3 shape matters: fitted into the square 200px box of the script, 40x30 grows to
    // 200x150, which the pixel checks below tell apart from a picture stretched to fill the box.
    QImage red(40, 30, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("red40x30.png")), "PNG"));
    const QString script = dir.filePath(QStringLiteral("pics.vtx"));
    {
        // The inner scope destroys the QFile, which flushes and closes it, before the other
        // process reads the script.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The block runs the trial twice, hence the two records expected below. The constant 1500
        // ms response fixes the clock's reading, and it leaves the text time to finish its path.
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
    // A run that completes is expected to return 1 here, not the usual 0; the test with pictures
    // cut short expects 0 for a script that is refused.
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();

    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("pics_raw.vtdat")));
    // The column stimulusitem is asked for four times and comes back numbered 1 to 4, in the order
    // in which the trial's frame lists its items: pic, dot, c, x.
    EXPECT_EQ(data.columns, (QStringList{QStringLiteral("trialnum"), QStringLiteral("stimulusitem1"),
                                         QStringLiteral("stimulusitem2"), QStringLiteral("stimulusitem3"),
                                         QStringLiteral("stimulusitem4"), QStringLiteral("clock.c.currenttime")}));
    ASSERT_EQ(data.records.size(), 2);
    // Both records must hold the same values, the clock's included, so a clock that ran on from
    // the first trial into the second would fail here.
    for (const auto& record : data.records) {
        EXPECT_EQ(record.value(QStringLiteral("stimulusitem1")), QStringLiteral("red40x30.png"));
        EXPECT_EQ(record.value(QStringLiteral("stimulusitem2")), QStringLiteral("dot"));
        EXPECT_EQ(record.value(QStringLiteral("stimulusitem3")), QStringLiteral("c"));
        EXPECT_EQ(record.value(QStringLiteral("stimulusitem4")), QStringLiteral("X"));
        // 1500 ms into a 3000 ms timer that restarted with the trial.
        EXPECT_EQ(record.value(QStringLiteral("clock.c.currenttime")), QStringLiteral("00:02"));
    }

    QStringList captures;
    // The captures are looked for in subfolders too, so the test does not depend on where below
    // the script's folder they are put.
    for (QDirIterator it(dir.path(), {QStringLiteral("*.bmp")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        captures << it.next();
    // QDirIterator promises no order, so sorting makes the choice of the first capture repeatable.
    captures.sort();
    ASSERT_FALSE(captures.isEmpty());
    const QImage shown(captures.first());
    ASSERT_FALSE(shown.isNull());
    // The picture, fitted to 200x150 round (200, 300); the circle round (600, 300).
    EXPECT_EQ(shown.pixel(102, 227), qRgb(255, 0, 0));
    // At 200x150 round (200, 300) the picture covers x 100 to 299 and y 225 to 374. The two red
    // points lie just inside opposite corners, and the white ones at x 98 and 302 just outside the
    // left and right edges, so a wrong size or place shows up.
    EXPECT_EQ(shown.pixel(297, 372), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(98, 300), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(302, 300), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(600, 300), qRgb(0, 0, 255));
    // This point is inside the circle's 100px bounding square (550 to 650 by 250 to 350) but 48 px
    // off the centre both ways, about 68 px away and so beyond the radius of 50. It would be blue
    // if a rectangle had been drawn.
    EXPECT_EQ(shown.pixel(552, 252), qRgb(255, 255, 255));
    // The text ended its path at (80%, 80%).
    EXPECT_TRUE(capturedInkNear(shown, QPoint(640, 480), 25));
    // The path began at (20%, 20%), which is (160, 120) on an 800x600 screen. Nothing else in the
    // frame comes near it, so ink here would mean that the text had not moved or had left a trace.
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
        // The shape has no items of its own, so both the recorded stimulus and currentitem have to
        // fall back on its name, and itemcount must still be 1.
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

// Writes the text as pics.vtx in the given folder and runs it with the same arguments as the tests
// above. The picture files must already be there, since the scripts name them without a path. The
// fixed script name also fixes the data file's name, pics_raw.vtdat, which the test of pictures
// cut short looks for.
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
        // Saving fails when Qt has no writer for the format, so a missing image plugin stops the
        // test here, with the format named, and is not mistaken for a drawing error.
        ASSERT_TRUE(picture.save(dir.filePath(QLatin1String(c.file)), c.format, 100)) << c.format;
        // The element is named after the file up to its first dot: green.tif gives the picture
        // "green".
        const QByteArray name = QByteArray(c.file).left(QByteArray(c.file).indexOf('.'));
        text += "<picture " + name + "> /items = (\"" + c.file + "\") /position = (" + QByteArray::number(c.centre.x())
                + "px, " + QByteArray::number(c.centre.y()) + "px) </picture>\n";
        // Joins the names with commas for the trial's frame, with none before the first: "green,
        // blue".
        frame += (frame.isEmpty() ? "" : ", ") + name;
    }
    text += "<trial t> /stimulusframes = [1 = " + frame + "] /validresponse = (\" \") /screencapture = true </trial>\n"
            "<block b> /trials = [1 = t] </block>\n";
    const testsupport::ProcessResult run = runPictureScript(dir, text);
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();

    QStringList captures;
    for (QDirIterator it(dir.path(), {QStringLiteral("*.bmp")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        captures << it.next();
    // One trial with one frame must leave exactly one capture, so there is no need to sort here.
    ASSERT_EQ(captures.size(), 1);
    const QImage shown(captures.first());
    ASSERT_FALSE(shown.isNull());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The script gives no size, so the picture is expected at its own 40x30, reaching 20 px
        // sideways and 15 px up and down from its centre. The offsets of 18 and 13 test 2 px
        // inside two opposite corners.
        for (const QPoint& at : {c.centre, c.centre + QPoint(-18, -13), c.centre + QPoint(18, 13)}) {
            const QRgb got = shown.pixel(at);
            // Each channel may be off by 2, so the check does not hang on an exact round trip
            // through encoder and decoder.
            EXPECT_NEAR(qRed(got), qRed(c.colour), 2);
            EXPECT_NEAR(qGreen(got), qGreen(c.colour), 2);
            EXPECT_NEAR(qBlue(got), qBlue(c.colour), 2);
        }
        // 18 px below the centre is past the lower edge at 15, so it must be background.
        EXPECT_EQ(shown.pixel(c.centre + QPoint(0, 18)), qRgb(255, 255, 255)) << "no taller than the picture";
    }
}

TEST(PicturesEndToEnd, APictureCutShortIsRefusedAtLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Changing pixel values keep the encoded files large, so that half of the bytes still holds
    // the whole header and the cut falls in the image data. A plain fill could shrink until the
    // cut hit something else.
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
        // The files are called cutJPEG and cutPNG, with no extension, and the same word serves as
        // the element's name.
        const QByteArray name = QByteArray("cut") + format;
        testsupport::writeFile(dir.filePath(QString::fromLatin1(name)), whole.left(whole.size() / 2));
        text += "<picture " + name + "> /items = (\"" + name + "\") </picture>\n";
        frame += (frame.isEmpty() ? "" : ", ") + name;
    }
    text += "<trial t> /stimulusframes = [1 = " + frame + "] /validresponse = (\" \") </trial>\n"
            "<block b> /trials = [1 = t] </block>\n";
    const testsupport::ProcessResult run = runPictureScript(dir, text);
    // Here 0 is the result of a script that does not get to run, against 1 for the completed runs
    // in the other tests.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("The picture's data end before the picture does.")) << run.err.toStdString();
    // Both files must be named in the errors of a single run, so loading may not stop at the first
    // bad picture.
    for (const char* name : {"cutJPEG", "cutPNG"}) {
        EXPECT_TRUE(run.err.contains(
            QStringLiteral("Unable to load the picture '%1'.").arg(dir.filePath(QLatin1String(name))).toUtf8()))
            << run.err.toStdString();
    }
    // No data file may be left behind: the refusal has to come before anything is recorded.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("pics_raw.vtdat"))));
}

namespace {

// Declared ahead because photoWithOrientation needs them before their definitions further down.
// Unnamed namespaces in one source file are the same namespace, so these match the later
// definitions.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data);
QByteArray littleEndian(quint32 value, int bytes);
QByteArray encodedPicture(const QImage& image, const char* format);

// An EXIF block holding only an orientation tag: little-endian TIFF, one directory at offset 8 with one
// entry (0x0112, SHORT, 1, value), no next.
QByteArray exifWithOrientation(int orientation)
{
    // The length is passed because the bytes contain zeros, at the first of which a plain C string
    // would end.
    QByteArray exif = QByteArray("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18);
    exif += char(orientation);
    // Three of these zeros fill up the four-byte value field that the orientation byte began; the
    // other four are the offset of the next directory, zero for none. The block comes to 26 bytes.
    exif += QByteArray(7, '\0');
    return exif;
}

// The picture as Qt writes it in that format, with an orientation tag where the format keeps one: a
// JPEG's EXIF segment right after its start, a PNG's eXIf chunk after its header, a WebP's EXIF chunk
// (the file made an extended one, whose header announces it).
QByteArray photoWithOrientation(const QImage& stored, const char* format, int orientation)
{
    const QByteArray plain = encodedPicture(stored, format);
    // Orientation 1 means upright, so this file goes out without a tag and covers the case of a
    // photo that has none.
    if (orientation == 1)
        return plain;
    const QByteArray exif = exifWithOrientation(orientation);
    if (qstrcmp(format, "JPEG") == 0) {
        const QByteArray body = QByteArray("Exif\0\0", 6) + exif;
        QByteArray segment("\xFF\xE1", 2);
        // A JPEG segment's length is big-endian and counts its own two bytes but not the marker.
        // The body is 6 + 26 = 32 bytes, so 34 is written, as 0x00 0x22.
        segment += char((body.size() + 2) >> 8);
        segment += char((body.size() + 2) & 0xFF);
        return plain.left(2) + segment + body + plain.mid(2);
    }
    if (qstrcmp(format, "PNG") == 0) {
        // The signature, then IHDR (13 bytes of data in a 25-byte chunk).
        return plain.left(33) + pngChunk("eXIf", exif) + plain.mid(33);
    }
    // A RIFF chunk gives the size of its data without padding, yet has to take up an even number
    // of bytes, so odd data gets a zero byte that the size leaves out.
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        return type + littleEndian(quint32(data.size()), 4) + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
    };
    // The extended header stores width and height less one, in three bytes each: a stored picture
    // of 80x40 is written as 79 and 39.
    const QByteArray size = littleEndian(quint32(stored.width() - 1), 3) + littleEndian(quint32(stored.height() - 1), 3);
    // The first 12 bytes of the plain file (RIFF, size, WEBP) are dropped and written anew, as the
    // total size has changed. VP8X has to be the first chunk, and EXIF follows the image data.
    const QByteArray body = "WEBP" + chunk("VP8X", QByteArray("\x08\0\0\0", 4) + size) + plain.mid(12) + chunk("EXIF", exif);
    // The RIFF size counts from "WEBP" to the end and leaves out the eight bytes before it.
    return "RIFF" + littleEndian(quint32(body.size()), 4) + body;
}

} // namespace

// Photos whose EXIF orientation says to turn or mirror them show upright, as viewers show them, in JPEG,
// PNG and WebP files alike: each file stores the same portrait scene (40 x 80, red, green, blue and
// yellow quarters from the top left) turned or mirrored the other way, and each is drawn as the scene.
TEST(PicturesEndToEnd, PhotosShowUprightAsTheirOrientationTagSays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Four different quarters in a picture that is not square make all eight orientations look
    // different, so a wrong turn or a missed mirroring cannot pass for the right one.
    QImage scene(40, 80, QImage::Format_RGB32);
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), yellow = qRgb(255, 255, 0);
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 40; ++x)
            scene.setPixel(x, y, y < 40 ? (x < 20 ? red : green) : (x < 20 ? blue : yellow));
    }
    const struct
    {
        const char* format;
        int orientation; // 1: no tag
        // The stored turn is the opposite of what the tag asks for. Orientation 6 tells a viewer
        // to turn the picture 90 degrees clockwise, so the scene is stored turned by -90. Between
        // them the rows use all eight orientations.
        int storedTurn;  // degrees clockwise from the scene to what the file stores
        bool mirrored;   // and mirrored left to right after that turn
        QPoint centre;
    } rows[] = {{"JPEG", 1, 0, false, {100, 300}},  {"JPEG", 3, 180, false, {300, 300}},
                {"JPEG", 6, -90, false, {500, 300}}, {"JPEG", 8, 90, false, {700, 300}},
                {"PNG", 6, -90, false, {100, 120}},  {"PNG", 3, 180, false, {300, 120}},
                {"PNG", 2, 0, true, {500, 120}},     {"PNG", 7, -90, true, {700, 120}},
                {"WEBP", 8, 90, false, {100, 480}},  {"WEBP", 6, -90, false, {300, 480}},
                {"WEBP", 4, 180, true, {500, 480}},  {"WEBP", 5, 90, true, {700, 480}}};
    QByteArray text;
    QByteArray frame;
    for (const auto& row : rows) {
        // QTransform turns clockwise for positive angles because y points down. After 90 degrees
        // either way the stored picture is 80x40, and only a reader that follows the tag gets
        // 40x80 back.
        QImage stored = scene.transformed(QTransform().rotate(row.storedTurn));
        if (row.mirrored)
            stored = stored.mirrored(true, false);
        // Format and orientation together make the name unique, as in jpeg6 and png6, which share
        // an orientation.
        const QByteArray name = QByteArray(row.format).toLower() + QByteArray::number(row.orientation);
        const QByteArray file = name + (qstrcmp(row.format, "JPEG") == 0 ? ".jpg" : "." + QByteArray(row.format).toLower());
        testsupport::writeFile(dir.filePath(QString::fromLatin1(file)), photoWithOrientation(stored, row.format, row.orientation));
        text += "<picture " + name + "> /items = (\"" + file + "\") /position = (" + QByteArray::number(row.centre.x())
                + "px, " + QByteArray::number(row.centre.y()) + "px) </picture>\n";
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
    // The centres and offsets are in pixels of an 800x600 screen, so any other size would make the
    // checks below meaningless.
    ASSERT_EQ(shown.size(), QSize(800, 600));
    // Kept before the checks run, so that the frame can be looked at after a failure.
    shown.save(testsupport::artifactsFolder() + QStringLiteral("/PicturesEndToEnd-orientation.png"));
    // The wide tolerance allows for JPEG losses. The scene's colours and white differ from each
    // other by 255 in at least one channel, so 40 cannot confuse them.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 40 && std::abs(qGreen(a) - qGreen(b)) <= 40
            && std::abs(qBlue(a) - qBlue(b)) <= 40;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format << " " << row.orientation);
        const QPoint centre = row.centre;
        // The upright scene reaches 20 px sideways and 40 px up and down. The spots at (±10, ±20)
        // are the middles of the quarters. Those at (0, ±36) are inside and those at (±25, 0)
        // outside only if the picture stands upright; lying on its side it would reverse both.
        const struct
        {
            QPoint at;
            // Zero marks a spot with no set colour. It cannot clash with a real one, since qRgb
            // always sets the alpha byte.
            QRgb colour;
        } spots[] = {{{-10, -20}, red},          {{10, -20}, green},        {{-10, 20}, blue},
                     {{10, 20}, yellow},         {{0, -36}, 0},             {{0, 36}, 0},
                     {{-25, 0}, qRgb(255, 255, 255)}, {{25, 0}, qRgb(255, 255, 255)}};
        for (const auto& spot : spots) {
            const QRgb got = shown.pixel(centre + spot.at);
            if (spot.colour == 0) // inside the picture, whatever its colour there
                EXPECT_NE(got, qRgb(255, 255, 255)) << spot.at.x() << "," << spot.at.y();
            else
                EXPECT_TRUE(near(got, spot.colour)) << spot.at.x() << "," << spot.at.y() << ": " << std::hex << got;
        }
    }
}

namespace {

// The CRC-32 that PNG asks for, worked out bit by bit from the lowest: it starts from all ones and
// is inverted at the end. A reader may reject a chunk whose sum is wrong.
quint32 pngCrc(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // The cast matters where char is signed: a byte such as 0xFF would otherwise widen to all
        // ones and disturb the upper 24 bits.
        crc ^= quint8(byte);
        // The mask 0 - (crc & 1) is all ones when the lowest bit is set and zero when it is not,
        // so the polynomial is applied only in the first case, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, reinterpret_cast<uchar*>(out.data()));
    return out;
}

// Writes the lowest byte first and drops whatever does not fit: 300 in three bytes is 2C 01 00.
// WebP needs both the three-byte and the four-byte form.
QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// The length counts the data alone, while the checksum covers type and data. Every chunk is thus
// 12 bytes longer than its data, the figure by which animatedPng steps through a file.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(pngCrc(type + data));
}

QByteArray encodedPicture(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return bytes;
}

// An animated PNG of two pictures, both the image's: the still PNG's chunks with the animation control
// before its image data and a frame control before each picture.
QByteArray animatedPng(const QImage& image)
{
    const QByteArray still = encodedPicture(image, "PNG");
    QByteArray out = still.left(8);
    QByteArray idat;
    QByteArray tail;
    QByteArray head;
    // Starts behind the eight-byte signature and goes on while at least an empty chunk of 12 bytes
    // can follow.
    for (int at = 8; at + 12 <= still.size();) {
        const quint32 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(still.constData() + at));
        const QByteArray type = still.mid(at + 4, 4);
        const QByteArray chunk = still.mid(at, int(length) + 12);
        // The compressed data may be spread over several IDAT chunks, so only their contents are
        // gathered, to be written as one chunk with a new length and checksum. Whether any has
        // been met yet also decides if another chunk belongs before or after the image data.
        if (type == "IDAT")
            idat += still.mid(at + 8, int(length));
        else if (idat.isEmpty())
            head += chunk;
        else
            tail += chunk;
        at += int(length) + 12;
    }
    // Each frame covers the whole picture at offset 0, 0, as the format demands of a first frame
    // that is also the still image.
    const auto frameControl = [&image](quint32 sequence) {
        return bigEndian32(sequence) + bigEndian32(quint32(image.width())) + bigEndian32(quint32(image.height()))
            + bigEndian32(0) + bigEndian32(0) + QByteArray("\0\x0a\0\x64\0\0", 6);
    };
    out += head;
    // The 2 announces the number of frames, and it is the count that the log line is expected to
    // give.
    out += pngChunk("acTL", bigEndian32(2) + bigEndian32(0));
    out += pngChunk("fcTL", frameControl(0));
    out += pngChunk("IDAT", idat);
    out += pngChunk("fcTL", frameControl(1));
    // Frame controls and fdAT chunks share one run of sequence numbers: 0 and 1 went to the
    // controls, so this is 2. IDAT carries none. After its number, an fdAT holds the same kind of
    // data as an IDAT.
    out += pngChunk("fdAT", bigEndian32(2) + idat);
    // The tail carries IEND, which has to close the file.
    return out + tail;
}

// An animated WebP of two pictures, both the still WebP's lossless picture.
QByteArray animatedWebP(const QImage& image)
{
    const QByteArray still = encodedPicture(image, "WEBP");
    QByteArray picture;
    for (int at = 12; at + 8 <= still.size();) {
        const quint32 length = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(still.constData() + at + 4));
        const QByteArray type = still.mid(at, 4);
        // Takes the image chunk whole, with its eight-byte header and any padding, because an
        // animation frame embeds it in just that form. A length of 25 takes up 26 bytes.
        if (type == "VP8L" || type == "VP8 ")
            picture = still.mid(at, 8 + int(length + (length & 1)));
        at += 8 + int(length + (length & 1));
    }
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        return type + littleEndian(quint32(data.size()), 4) + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
    };
    const QByteArray size = littleEndian(quint32(image.width() - 1), 3) + littleEndian(quint32(image.height() - 1), 3);
    QByteArray body = "WEBP" + chunk("VP8X", QByteArray("\x12\0\0\0", 4) + size)
        + chunk("ANIM", QByteArray("\xff\xff\xff\xff\0\0", 6));
    // Each frame sits at 0, 0 and has the size of the whole canvas, with the still picture's chunk
    // as its content.
    for (int i = 0; i < 2; ++i)
        body += chunk("ANMF", littleEndian(0, 3) + littleEndian(0, 3) + size + littleEndian(100, 3) + QByteArray(1, '\0') + picture);
    return "RIFF" + littleEndian(quint32(body.size()), 4) + body;
}

} // namespace

// Animated PNG and WebP files in a picture show their first picture, and the log says so once a file;
// a still picture gets no such line.
TEST(PicturesEndToEnd, AnAnimatedPictureShowsItsFirstAndTheLogSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 200));
    testsupport::writeFile(dir.filePath(QStringLiteral("moving.png")), animatedPng(image));
    testsupport::writeFile(dir.filePath(QStringLiteral("moving.webp")), animatedWebP(image));
    testsupport::writeFile(dir.filePath(QStringLiteral("still.png")), encodedPicture(image, "PNG"));
    const QString script = dir.filePath(QStringLiteral("anim.vtx"));
    // The two trials show each picture twice, which is what puts the "once a file" of the log to
    // the test.
    testsupport::writeFile(script, "<picture a> /items = (\"moving.png\") /position = (25%, 50%) </picture>\n"
                                   "<picture b> /items = (\"moving.webp\") /position = (50%, 50%) </picture>\n"
                                   "<picture c> /items = (\"still.png\") /position = (75%, 50%) </picture>\n"
                                   "<trial t> /stimulusframes = [1 = a, b, c] /validresponse = (\" \") /screencapture = true </trial>\n"
                                   "<block b> /trials = [1-2 = t] </block>\n");
    // A data folder of its own gives the run a fresh log, so the exact counts below cannot pick up
    // lines from other runs.
    QTemporaryDir xdg;
    const testsupport::ProcessResult run = testsupport::runVortelan(
        {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
         QStringLiteral("monkey")},
        {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("XDG_DATA_HOME=") + xdg.path()});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QString log = QString::fromUtf8(testsupport::readFile(xdg.path() + QStringLiteral("/Vortelan/Logs/Vortelan.log")));
    for (const char* name : {"moving.png", "moving.webp"}) {
        const QString line = QStringLiteral("\tPicture\tFirst picture only: %1 holds 2 pictures; a picture shows its first")
                                 .arg(dir.filePath(QLatin1String(name)));
        EXPECT_EQ(log.count(line), 1) << name << "\n" << log.toStdString();
    }
    // With one line found for each animated file, a total of two leaves no room for one about
    // still.png.
    EXPECT_EQ(log.count(QLatin1String("\tPicture\tFirst picture only: ")), 2) << log.toStdString();
    QStringList captures;
    for (QDirIterator it(dir.path(), {QStringLiteral("*.bmp")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        captures << it.next();
    ASSERT_FALSE(captures.isEmpty());
    const QImage shown(captures.first());
    // The positions 25%, 50% and 75% of an 800 px width are x 200, 400 and 600, the centres of the
    // three pictures.
    for (const int x : {200, 400, 600})
        EXPECT_EQ(shown.pixel(x, 300), qRgb(0, 0, 200)) << x;
}
