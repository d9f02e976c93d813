#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QVector>

#include <cstdint>

namespace platform {

// An animated GIF read record by record, every frame kept at its own size and place as the file
// gives it, for the caller to compose: the screen, the global colour table's background entry, and
// per frame its rectangle, delay, disposal and transparency. Sizes are checked before anything is
// allocated: no side over kMaxGifSide, no more than kMaxGifFrameBytes of frames together.
struct GifFrameRecord {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int delayCs = -1;  // hundredths of a second; -1 without a graphic control extension
    int disposal = 0;
    bool transparent = false;
    bool localTable = false;
    QRgb transparentColor = 0; // the table's entry at the transparent index
    QImage image;              // premultiplied ARGB; the transparent index has alpha 0
};

struct GifDecodeResult {
    // The decoder's result codes, as the imaging layer's callers know them.
    enum Code : std::uint32_t {
        Ok = 0,
        NotGif = 0x88982f50u,    // no GIF signature
        BadImage = 0x88982f60u,  // cut short or damaged
        OutOfMemory = 0x8007000eu // declared sizes past the bounds
    };

    std::uint32_t code = BadImage;
    QString errorText;
    int width = 0;
    int height = 0;
    bool hasGlobalTable = false;
    int backgroundIndex = 0;
    QVector<QRgb> globalTable;
    QList<GifFrameRecord> frames;

    bool ok() const { return code == Ok; }
};

constexpr int kMaxGifSide = 16384;
constexpr std::int64_t kMaxGifFrameBytes = std::int64_t(1) << 30;

GifDecodeResult decodeGif(const QByteArray& bytes);

// The text of a picture refused for a side over kMaxGifSide (a GIF with OutOfMemory), which other
// pictures share: the size and the limit.
QString tooLargeImageText(int width, int height);

} // namespace platform
