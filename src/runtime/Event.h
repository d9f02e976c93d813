#pragma once

#include "runtime/Element.h"
#include "runtime/VTHash.h"

#include <QList>
#include <QString>

namespace vortelan {

class Response;
class Statistics;
class VTSet;

// Base of trials, blocks, experiments, survey pages and surveys: elements that run other elements in
// the order of their event lists.
// Seam: the event engine fills this class in; until then it declares what the attribute parsers
// call, and every operation the engine decides fails loudly.
class Event : public Element
{
public:
    Event(const QString& name, const QString& label, int type);
    Event(Element* parent, const QString& name, ElementCreationKind kind, int type);
    ~Event() override;

    // A new item set for one event-list entry: a plain set here; trials make frame sets.
    virtual VTSet* createSet();
    // Whether the event takes the element as one of its events; true also records it as a member.
    virtual bool addElement(Element* element);
    // Stores the set at the 1-based position number of list, reporting a number outside the list and
    // a position defined twice.
    virtual void setEventSet(QList<VTSet*>& list, VTSet* set, int number);
    // The highest event number of an event-list value; callers size the list with it before parsing.
    // A range that spans more than maxNumberRangeSpan numbers does not count.
    virtual int countEvents(const QString& value, int attributeId);
    // false for a count below 1; otherwise list becomes count empty positions.
    virtual bool resizeEventSets(QList<VTSet*>& list, int count);
    // The response mode (index of responseModeNames) of the event's Response.
    virtual void setResponseMode(int mode);

    // An event list "[1-10 = noreplace(a, b); 11 = c]": one set per entry, stored through
    // event->setEventSet at each of its numbers. map is the Script's lookup that the attribute's
    // element names are found in. 0 for an empty value, -1 after an error, else a position.
    static int parseEventList(Event* event, QList<VTSet*>& list, const QString& value,
                              const VTHash<Element*>& map);
    // /preinstructions and /postinstructions: page names in parentheses, appended in order.
    int parseInstructionPages(const QString& value, QList<Element*>& pages);

    // The Response the event takes its responses by: its own, or a response element it names. Not
    // owned here.
    Response* response = nullptr;

    // Response statistics of the current run of the enclosing block, and of the whole script run.
    // Seam: the event engine's constructors make both (and its destructor deletes them); until then
    // they stay null.
    Statistics* statistics = nullptr;
    Statistics* totalStatistics = nullptr;
};

} // namespace vortelan
