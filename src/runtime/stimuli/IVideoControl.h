#pragma once

#include <QString>

#include <cstdint>

namespace vortelan {

// What a video stimulus asks of the player of its current item (animated GIFs, FFmpeg media). Every
// operation answers whether it worked.
class IVideoControl
{
public:
    virtual ~IVideoControl();
    // Opens the media so that play can start it; loop: start again at the end.
    virtual bool load(const QString& path, bool loop) = 0;
    // playing: the media plays or is about to start.
    virtual bool isPlaying(bool& playing) = 0;
    virtual bool play() = 0;
    virtual bool stop() = 0;
    // Called at every preparation before load.
    virtual bool initialize() = 0;
    virtual bool hideWindow() = 0;
    virtual bool showWindow() = 0;
    // Undoes initialize and load.
    virtual bool shutdown() = 0;
    virtual bool setLoop(bool loop) = 0;
    // The media's own picture size in pixels.
    virtual bool videoSize(int& width, int& height) = 0;
    // Where the picture goes, in run-window pixels (x, y the top left).
    virtual bool setRect(int x, int y, int width, int height) = 0;
    virtual bool rect(int& x, int& y, int& width, int& height) = 0;
    // Once loaded and placed: gets the first picture ready, so that it shows with the stimulus's frame.
    // False when it is not ready (it then shows when it comes); a player with nothing to get ready is.
    virtual bool preroll() { return true; }
    // The run's clock when the first picture of the playing reached the display; 0 before it has
    // (and for a player that cannot tell).
    virtual std::int64_t firstPictureTicks() const { return 0; }
};

} // namespace vortelan
