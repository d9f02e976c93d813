#pragma once

#include "runtime/model/ColorValue.h"
#include "runtime/events/Event.h"
#include "runtime/model/KeywordTables.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace vortelan {

class Trial;

// A block runs trials chosen from its /trials event list, framed by instruction pages, its screen
// colour, background stimuli, begin and end expressions and an optional feedback summary. It ends
// early on the abort flags, on its own or its expt's /stop, and on its time-out. Surveys derive from it.
class Block : public Event
{
public:
    Block(const QString& name, const QString& label, int type = ElementType::block);
    Block(Element* parent, const QString& name, ElementCreationKind kind, int type = ElementType::block);
    ~Block() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;
    void applyDefaults() override;
    void collectSelectors(Element* into) override;
    void collectStimuli(Element* into) override;
    // /onblockbegin and /onblockend, then what every event does (the trial ids, the parent).
    void fireEvent(int attributeId) override;
    bool isBlock() const override { return true; }
    // Event
    // run(blockNumber, unused).
    bool run(int blockNumber, int trialNumber) override;
    const QString& responseText() override;
    int responseX() override;
    int responseY() override;
    int responseMonitor() override;
    void setEventSet(QList<VTSet*>& list, VTSet* set, int number) override;
    bool addElement(Element* element) override;

    // ==== The block's own operations, in the order subclasses override them ====
    virtual void endBlock();
    virtual bool prepare();
    // Quit command, skip command, Ctrl+Q or Ctrl+B (not the quit-trial flag).
    virtual bool isAborted();
    // The trial to run next: current's branch target, else (at a sequence position or with no
    // current trial) the next one the position picks; null when the position is done.
    virtual Trial* nextTrial(Trial* current);
    // One step back for a survey's back navigation: selected tells whether the position's set could
    // step back too. False, with a warning, when nothing was picked yet.
    virtual bool backUp(bool* selected);

    Trial* selectFromList();
    void showBackgroundStimuli();
    void showBlockFeedback();
    // The feedback summary of the block's current statistics; empty when no /blockfeedback flag is set.
    QString blockFeedbackText() const;
    void resetSelections();
    void adaptResponseWindow();

    // /bgstim; the elements as named (a kind that is not a stimulus yet fails when prepared).
    QList<Element*> backgroundStimuli;
    // Every trial /trials names, once each.
    QList<Trial*> memberTrials;
    bool screenColorFromDefaults = true;
    bool feedbackCorrect = false;
    bool feedbackWindow = false;
    bool feedbackMeanLatency = false;
    bool feedbackMedianLatency = false;
    // Trials picked so far in this run, skipped ones included (property currenttrialnumber).
    std::int32_t trialCount = 0;
    QList<Expression*> blockBeginExpressions;
    QList<Expression*> blockEndExpressions;
    ColorValue screenColor;
    QList<Element*> postInstructions;
    QList<Element*> preInstructions;
    // The trial being run; null between trials.
    Trial* currentTrial = nullptr;
    // The trial run last; its responses are read after it ended, and after the block.
    Trial* lastTrial = nullptr;
    std::int32_t blockNumber = 0;

protected:
    // The set at the run loop's position; null outside the list and at an unassigned position.
    VTSet* currentSet() const;
    // The trial whose responses the block reports.
    Trial* responseTrial() const;

private:
    void initialize();
};

} // namespace vortelan
