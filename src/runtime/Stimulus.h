#pragma once

#include "runtime/Element.h"

#include <QString>

#include <cstdint>

namespace vortelan {

class Counter;
class Selector;

// Base of every stimulus element.
// Seam: stimuli come with their own subsystem; this declares what the attribute parsers use of them,
// and the operations fail loudly until then.
class Stimulus : public Element
{
public:
    Stimulus(const QString& name, const QString& label, int type);
    Stimulus(Element* parent, const QString& name, ElementCreationKind kind, int type);
    ~Stimulus() override;

    bool isStimulus() const override { return true; }

    // One item text of /items: appended, added to the stimulus's selector, its property registered.
    virtual void appendItem(const QString& text);
    // One item property per item index not registered yet (also for the items of an item element).
    virtual void registerItemProperties();
    // Called after /items has been parsed.
    virtual void initializeItems();
    // How the item texts are read; 2: decimal numbers (the /items of port and xid stimuli).
    virtual void setItemFormat(int format);

    // What a frame does with its stimuli. Each answers false when it failed.
    // Starts the stimulus's animations at the run timer's time in ms.
    virtual bool startAnimations(std::int64_t timeMs);
    // Makes the stimulus ready for the next present (a visual one joins the display's frame).
    virtual bool stage();
    virtual bool present();
    virtual bool erase();
    // A medium that is still playing.
    virtual bool isPlaying();
    // Appends an onset time (ms of the trial's timer).
    virtual void addStimulusOnset(std::int64_t timeMs);

    // The item element whose texts the stimulus shows in place of its own items (null: its own).
    Element* itemSource = nullptr;
    // The stimulus's own counter, which /select configures.
    Counter* counter = nullptr;
    // The selector the stimulus draws its items by: its own counter unless /select names a selector
    // or another stimulus. Not owned.
    Selector* selector = nullptr;
};

} // namespace vortelan
