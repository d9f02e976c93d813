#pragma once

#include "runtime/Element.h"

#include <QList>

#include <cstdint>

namespace vortelan {

class Expression;

// One /rwinccondition or /rwdeccondition pair, in the order written.
struct ResponseWindowCondition
{
    std::int32_t offset = 0;
    std::uint8_t percentage = 0;
};

// The adaptive response window of a Response.
// Seam: the window's adaptation comes with the response subsystem; these are the fields the
// attribute parsers fill and the one reading they use.
class ResponseWindow
{
public:
    virtual ~ResponseWindow();

    // The current centre: /rwcenter plus the accumulated adjustment, within /rwmincenter and
    // /rwmaxcenter where those are above 0.
    virtual std::int64_t center();
    // The window's expression behind a response-window property (PropertyId windowcenter,
    // windowwidth, windowonset ... windowdecthreshold); null when it has none.
    virtual Expression* expression(int propertyId);

    Element* windowStimulus = nullptr;
    Element* hitStimulus = nullptr;
    Element* missStimulus = nullptr;
    Expression* centerExpression = nullptr;
    Expression* widthExpression = nullptr;
    QList<ResponseWindowCondition> incrementConditions;
    QList<ResponseWindowCondition> decrementConditions;
};

// The response element, and the response settings every event has of its own.
// Seam: declares what the /response parsers write; the response subsystem fills in the rest.
class Response : public Element
{
public:
    Response(const QString& name, const QString& label);
    Response(Element* parent, const QString& name, ElementCreationKind kind);
    ~Response() override;

    // Index of responseModeNames; -1 until set.
    std::int32_t mode = -1;
    // From /response = timeout(...); owned by the Script's expression list.
    Expression* timeout = nullptr;
    // Given to the response when it is initialised; owned.
    ResponseWindow* window = nullptr;
};

} // namespace vortelan
