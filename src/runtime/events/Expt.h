#pragma once

#include "runtime/events/Event.h"
#include "runtime/events/GroupAssignment.h"
#include "runtime/model/KeywordTables.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace vortelan {

class Block;

// The top event of a run: it runs the blocks chosen from its /blocks event list between its pre- and
// post-instruction pages, with begin and end expressions for itself and for its blocks. Which expts
// run is the Script's choice, by the group each expt serves (/subjects, /groupassignment).
class Expt : public Event, public IGroupAssigned
{
public:
    explicit Expt(const QString& name, const QString& label = QString());
    // An expt written without a name (ExptCounterName) or made by another element.
    Expt(Element* parent, const QString& name, ElementCreationKind kind);
    ~Expt() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    void registerProperties() override;
    // Element
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;
    void collectSelectors(Element* into) override;
    void collectStimuli(Element* into) override;
    // The block and expt begin and end ids run the expt's own lists; the trial ids as every event.
    void fireEvent(int attributeId) override;
    // Event
    // run(startBlock, unused); blocks numbered below startBlock are counted, not run. The Script
    // calls run(1, 0).
    bool run(int startBlock, int trialNumber) override;
    const QString& responseText() override;
    int responseX() override;
    int responseY() override;
    int responseMonitor() override;
    bool addElement(Element* element) override;
    // IGroupAssigned
    SubjectGroups& subjectGroups() override { return m_groups; }

    virtual bool prepare();

    Block* selectFromList();
    // Quit command, Ctrl+Q or skip command; Ctrl+B ends only the block.
    bool isAborted() const;
    // The group count after "of" in /subjects; 0: no grouping.
    std::int32_t groupCount() const { return m_groups.groupCount; }
    // The group numbers of /subjects; empty: every group.
    const QList<int>& subjectGroupNumbers() const { return m_groups.groups; }

    // The group of this run, which the Script gives every expt before it runs any (property
    // currentgroupnumber).
    std::int32_t currentGroupNumber() const { return m_groups.assignedGroup; }

    QList<Element*> preInstructions;
    QList<Element*> postInstructions;
    // Every block /blocks names, once each.
    QList<Block*> memberBlocks;
    // Blocks counted in this run (property currentblocknumber).
    std::int32_t blockCount = 0;
    // The block being run or about to run.
    Block* currentBlock = nullptr;
    QList<Expression*> blockBeginExpressions;
    QList<Expression*> blockEndExpressions;
    QList<Expression*> exptBeginExpressions;
    QList<Expression*> exptEndExpressions;
    // /groupassignment: index of groupAssignmentNames; -1 unset, which reads the subject id as
    // subjectnumber does.
    std::int32_t groupAssignment = -1;

private:
    void initialize();
    // The steps that end a run that was not aborted.
    void endRun();

    SubjectGroups m_groups;
};

} // namespace vortelan
