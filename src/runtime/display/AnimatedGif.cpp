/*
 * Turns the bytes at a path into an AnimatedGif that describes the screen and its frames, while
 * the frames' bitmaps go into the image cache the caller passes in. A frame and its bitmap are
 * tied only by the frame's imageKey, so the description is of use only with that cache. The cache
 * is touched only after reading and decoding have both succeeded, so a failed load leaves no
 * entries behind.
 */
#include "runtime/display/AnimatedGif.h"

#include "platform/graphics/GifDecoder.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/model/Script.h"

#include <QScopedPointer>

namespace vortelan {

namespace {

// Colour values hold their channels red first, from the low byte up.
ColorValue colorOf(QRgb argb)
{
    // Red 0x11, green 0x22, blue 0x33 and alpha 0xFF give 0xFF332211.
    return ColorValue(nullptr, std::uint32_t(qRed(argb)) | std::uint32_t(qGreen(argb)) << 8
                                   | std::uint32_t(qBlue(argb)) << 16 | std::uint32_t(qAlpha(argb)) << 24);
}

} // namespace

AnimatedGif::AnimatedGif() : backgroundColor(nullptr, 0xFF000000u) {}

AnimatedGif::~AnimatedGif()
{
    // Frees the frame records only; their bitmaps stay in the image cache under their keys.
    qDeleteAll(frames);
}

AnimatedGifLoader::AnimatedGifLoader() = default;

AnimatedGifLoader::~AnimatedGifLoader() = default;

void AnimatedGifLoader::reportWicError(std::uint32_t code, const QString& text, int line)
{
    if (currentScript && currentScript->isBuilding)
        return;
    postExecutionError(QStringLiteral("WIC Error: 0x%1\n%2\nLine %3, File %4")
                           .arg(code, 8, 16, QLatin1Char('0'))
                           .arg(text)
                           .arg(line)
                           .arg(QStringLiteral("win\\AnimatedGifLoader")));
}

AnimatedGif* AnimatedGifLoader::load(const QString& path, QHash<QString, QImage>& imageCache)
{
    if (path.isEmpty())
        return nullptr;
    // The early returns free the half-built GIF; take() at the end hands it to the caller, who
    // then owns it.
    QScopedPointer<AnimatedGif> gif(new AnimatedGif);
    gif->path = path;
    QByteArray bytes;
    if (!readLocation(bytes, path, QString(), QString(), 0, true)) {
        postExecutionError(unableToOpenText(shownLocation(path), lastErrorDetail));
        return nullptr;
    }
    const platform::GifDecodeResult decoded = platform::decodeGif(bytes);
    if (!decoded.ok()) {
        reportWicError(decoded.code, decoded.errorText, __LINE__);
        return nullptr;
    }
    gif->width = decoded.width;
    gif->height = decoded.height;
    gif->frameCount = decoded.frames.size();
    // Without a global table nothing fills the background: the screen shows through.
    if (decoded.hasGlobalTable && decoded.backgroundIndex < decoded.globalTable.size())
        gif->backgroundColor = colorOf(decoded.globalTable.at(decoded.backgroundIndex));
    else
        gif->backgroundColor = ColorValue(nullptr, 0u);
    for (int i = 0; i < decoded.frames.size(); ++i) {
        const platform::GifFrameRecord& record = decoded.frames.at(i);
        auto* frame = new GifFrame;
        frame->imageKey = QStringLiteral("%1-%2").arg(path, QString::number(i));
        frame->left = record.left;
        frame->top = record.top;
        frame->width = record.width;
        frame->height = record.height;
        // Hundredths of a second become milliseconds, never under 5: -1 and 0 give 5, 1 gives 10,
        // 12 gives 120.
        frame->delay = qMax(5, record.delayCs < 0 ? 0 : record.delayCs * 10);
        // Restoring to the previous frame acts as leaving the frame in place.
        frame->disposal = record.disposal;
        frame->transparent = record.transparent;
        frame->transparentColor = record.transparentColor;
        // Loading the same path again replaces the bitmaps under the same keys.
        imageCache.insert(frame->imageKey, record.image);
        gif->frames << frame;
    }
    return gif.take();
}

} // namespace vortelan
