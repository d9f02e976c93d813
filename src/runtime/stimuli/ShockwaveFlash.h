#pragma once

#include "runtime/stimuli/IVideoControl.h"

#include <QByteArray>
#include <QString>

namespace vortelan {

// The player of Flash movies (items ending in "swf"). No Flash runtime exists on this system: the
// control cannot be made, so initialize reports that and fails, and every call into the control
// fails. Only the stage size is real, read from the movie's own header.
class ShockwaveFlash : public IVideoControl
{
public:
    explicit ShockwaveFlash(int monitor);
    ~ShockwaveFlash() override;

    bool load(const QString& path, bool loop) override;
    bool isPlaying(bool& playing) override;
    bool play() override;
    bool stop() override;
    bool initialize() override;
    bool hideWindow() override;
    bool showWindow() override;
    bool shutdown() override;
    bool setLoop(bool loop) override;
    bool videoSize(int& width, int& height) override;
    bool setRect(int x, int y, int width, int height) override;
    bool rect(int& x, int& y, int& width, int& height) override;

    // The stage size from the movie's header (an uncompressed movie only), in pixels; width and
    // height are left alone when it cannot be read.
    bool movieSize(int& width, int& height);
    // The same from the first bytes of a movie file.
    static bool stageSizeOfHeader(const QByteArray& bytes, int& width, int& height);

    int monitor() const { return m_monitor; }
    const QString& path() const { return m_path; }

private:
    int m_monitor;
    QString m_path;
};

} // namespace vortelan
