#pragma once

#include "runtime/stimuli/IVideoControl.h"

#include <QString>

#include <cstdint>

namespace vortelan {

class VisualStimulus;
class VTMFPlayerWnd;

// The player of every video item that is neither a Flash movie nor a GIF: one media session at a
// time (VTMFPlayerWnd) on FFmpeg's libraries, its pictures drawn through the display's presenter and
// its sound played by the mixer.
class MediaFoundationPlayerControl : public IVideoControl
{
public:
    MediaFoundationPlayerControl(int monitor, VisualStimulus* stimulus = nullptr);
    ~MediaFoundationPlayerControl() override;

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
    bool preroll() override;
    std::int64_t firstPictureTicks() const override;

    bool loop() const { return m_loop; }
    int monitor() const { return m_monitor; }
    VTMFPlayerWnd* window() const { return m_window; }

private:
    VTMFPlayerWnd* m_window = nullptr;
    // Run-window pixels; the session's pictures go there.
    std::int32_t m_left = 0;
    std::int32_t m_top = 0;
    std::int32_t m_right = 0;
    std::int32_t m_bottom = 0;
    int m_monitor;
    bool m_loop = false;
    VisualStimulus* m_stimulus;
    // MFStartup calls not yet paired with a shutdown.
    int m_startups = 0;
};

// The media texts of the player's result codes; other codes take their system text.
QString mediaFoundationErrorText(std::int32_t code);
// "Vortelan Media Error: %1 line %2: file win\MediaFoundationPlayerControl" as an execution error.
void reportMediaError(std::int32_t code, int line);
// Whether the media libraries can be used. They are linked into the program, so always.
bool showMediaFeatureHelp();

} // namespace vortelan
