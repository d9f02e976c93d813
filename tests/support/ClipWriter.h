#pragma once

// Small video clips for the tests, encoded with libavcodec: mpeg4 (or another encoder's) pictures and
// pcm_s16le sound in Matroska (or another container); and a plain tone as a WAV file. Each picture is a plain green field with its frame index written as nine 40x40 blocks
// along the top (white for a set bit, black otherwise, the highest bit leftmost), so a captured frame
// tells which picture it shows.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

namespace testsupport {

struct ClipSpec
{
    int frames = 60;
    int fps = 30;
    // One video stream per size; none: sound only. Not a braced list: gcc 12 then reads the list's
    // backing array as uninitialised once QList's constructor is inlined into a test.
    QList<QSize> videoSizes = QList<QSize>() << QSize(640, 480);
    // A 440 Hz tone on both channels for the clip's length; 0: no sound.
    int toneHz = 440;
    // Frames that carry a sound track of this length instead (0: as long as the pictures).
    int soundMs = 0;
    // libavcodec's name of the picture encoder: "mpeg4", "libx264", "libvpx-vp9", "mjpeg".
    const char* encoder = "mpeg4";
    // libavformat's name of the container.
    const char* container = "matroska";
    // Pictures that the encoder may put between two it refers to (B-frames); -1: its own setting.
    int bFrames = -1;
    // Degrees clockwise a player turns the pictures to show them (a display matrix on each video
    // stream, as a phone writes it); the container must carry it ("mp4" does).
    int rotation = 0;
    // The turned picture then mirrored, left to right or top to bottom, by the same matrix (as a
    // front camera's clip is).
    bool mirrorLeftRight = false;
    bool mirrorUpDown = false;
    // The same matrix scaling the picture too, alike in both directions.
    double matrixScale = 1;
    // A red 40x40 square in each picture's bottom-left corner, which tells every way a picture lies.
    bool cornerMark = false;
};

bool writeTestClip(const QString& path, const ClipSpec& spec, QString* error = nullptr);

// A 1 kHz tone of that length, 48 kHz 16-bit stereo PCM in a WAV file.
QByteArray toneWav(int ms);

// The index the blocks of a picture shown at `video` (its full size within the image) spell; -1
// when a block is neither clearly white nor clearly black.
int clipIndexIn(const QImage& image, const QRect& video);

// The field colour of the clip pictures.
constexpr QRgb kClipGreen = 0xFF28A028;

// Whether two colours are within a tolerance per channel (the encoder's rounding).
bool nearColour(QRgb a, QRgb b, int tolerance = 24);

} // namespace testsupport
