#pragma once

#include "runtime/model/ColorValue.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>

namespace vortelan {

// One frame of an animated GIF: where its bitmap lies in the display's image cache, its rectangle on
// the GIF's screen, and how long it stays.
struct GifFrame
{
    QString imageKey; // "%1-%2": the GIF's path and the 0-based frame index
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t delay = 0; // ms
    std::int32_t disposal = 0;
    bool transparent = false;
    std::uint32_t transparentColor = 0; // ARGB
};

// A decoded animated GIF, owned by the display's animated-GIF cache; its frames' bitmaps are in the
// display's image cache. Read-only while a player plays it.
class AnimatedGif
{
public:
    AnimatedGif();
    virtual ~AnimatedGif();
    AnimatedGif(const AnimatedGif&) = delete;
    AnimatedGif& operator=(const AnimatedGif&) = delete;

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t frameCount = 0;
    ColorValue backgroundColor;
    QList<GifFrame*> frames; // owned
    QString path;
};

// Decodes a GIF once: every frame into the image cache, the GIF's description handed out. Failures
// are posted as WIC errors (dropped while the script is being built) and give null.
class AnimatedGifLoader
{
public:
    AnimatedGifLoader();
    virtual ~AnimatedGifLoader();

    AnimatedGif* load(const QString& path, QHash<QString, QImage>& imageCache);

    // Posts "WIC Error: 0x%1\n%2\nLine %3, File win\AnimatedGifLoader" unless a build is running.
    static void reportWicError(std::uint32_t code, const QString& text, int line);
};

} // namespace vortelan
