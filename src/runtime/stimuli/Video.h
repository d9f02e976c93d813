#pragma once

#include "runtime/model/KeywordTables.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QString>

namespace vortelan {

class IVideoControl;

// The video stimulus: one video file, Flash movie or animated GIF per presentation, played by the
// player its item's suffix calls for. The players draw the picture themselves; the element places
// it, starts and stops it, and tells the trial whether it still plays.
class Video : public VisualStimulus
{
public:
    Video(const QString& name, const QString& label);
    ~Video() override;

    // Element
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    bool isMedia() const override { return true; }
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;

    // Stimulus
    bool erase() override;
    bool prepare() override;
    void release() override;
    bool stage() override;
    bool isPlaying() override;
    void loadItems() override;
    // Kept with the clock of its frame's hand-over, for settleOnset.
    void addStimulusOnset(std::int64_t timeMs) override;

    // The last onset moves to when the playing's first picture reached the display, where that came
    // after the hand-over of the video's frame (a clip that still opened, a picture not yet drawn).
    void settleOnset();

    // VisualStimulus
    bool updateLayout() override;
    bool mapToScreen() override;

    // The player of the path's kind, made on first need and kept until the element goes.
    virtual IVideoControl* playerFor(const QString& path);
    virtual bool openCurrentItem();

    // The text after the last point of the location's file name; empty without one.
    static QString suffixOf(const QString& path);

    // Whether one of the items plays sound, so that the run needs the sound output: a clip with a
    // sound track, or one streamed from a remote location, which cannot be looked into beforehand.
    // GIFs, Flash movies and clips without sound need none.
    bool needsSoundOutput() const;

    IVideoControl* player = nullptr;
    IVideoControl* flashPlayer = nullptr;
    IVideoControl* mediaFoundationPlayer = nullptr;
    IVideoControl* gifPlayer = nullptr;
    bool loop = false;
    bool stream = false;
    int videoWidth = 0;
    int videoHeight = 0;

private:
    std::int64_t m_onsetTicks = 0;
};

} // namespace vortelan
