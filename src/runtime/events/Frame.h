#pragma once

#include "runtime/selection/VTSet.h"

#include <cstdint>
#include <functional>

namespace vortelan {

class Stimulus;

// One stimulus frame of a trial: the set of stimuli shown together at one frame position, which it
// stages, presents, erases and time-stamps. Frames step through their items like any set, but do not
// count the positions they stand at.
class Frame : public VTSet
{
public:
    // The /responseinterrupt setting "trial": a stimulus still playing is left running.
    static constexpr int InterruptTrial = 3;

    Frame();
    ~Frame() override;

    void addUse() override;
    bool next(Element*& element) override;

    // Starts the animations of the frame's stimuli at the run timer's time and stages them: all of
    // them, or only the visual (or only the other) ones. false at the first that fails.
    virtual bool stage(bool all, bool visual);
    virtual void stageVisual();
    virtual void stageNonVisual();
    virtual bool present(bool all, bool visual);
    virtual void presentVisual();
    virtual void presentNonVisual();

    // Erases the frame's stimuli; under the response-interrupt mode "trial" one that is still playing
    // is left running. false at the first erase that fails.
    bool erase(int responseInterrupt);
    // Gives each of the frame's stimuli the onset, or the one onsetOf (when given) answers for it; a
    // page that never showed, or a stimulus for which onsetOf answers -1 (it never reached the
    // screen), gets none.
    void recordStimulusOnset(std::int64_t timeMs, const std::function<std::int64_t(const Stimulus*)>& onsetOf = {});
    // Shows the frame's pages that were loaded ahead and staged hidden, just before the frame's
    // picture is handed over: they come with it, not a frame early.
    void revealPages();
    // The stimuli the operations apply to, in order: in sequence mode all of them, otherwise the
    // current one.
    QList<Stimulus*> frameStimuli() const;

    // The last item chosen that is a stimulus (not owned).
    Stimulus* lastStimulus = nullptr;
    // The clock (ticks) when the display had the picture that showed the html page of the last stage,
    // the last of them where there were several; 0 when the stage showed no page. That picture comes
    // before the frame's own. Pages loaded ahead add theirs when revealPages() shows them, with the
    // frame's picture.
    std::int64_t pageShownTicks = 0;
    // Whether revealPages() left a page to come in the frame's own picture.
    bool pagesWithPicture = false;

private:
    bool passes(const Stimulus* stimulus, bool all, bool visual) const;
};

} // namespace vortelan
