/*
 * Ties each response set to the Script that is current when the set is made: construction enters
 * it in that Script's list and destruction takes it out. Parsing enters through a static function
 * and ends in a virtual one that subclasses can replace.
 */
#include "runtime/ResponseValues.h"

#include "runtime/MessagePosting.h"
#include "runtime/Script.h"

namespace vortelan {

ResponseValues::ResponseValues() : m_script(currentScript)
{
    if (m_script)
        m_script->responseValuesList.append(this);
}

ResponseValues::~ResponseValues()
{
    // Uses the Script remembered at construction, since currentScript may be another one by now.
    if (m_script)
        m_script->responseValuesList.removeOne(this);
}

void ResponseValues::parse(ResponseValues& values, const QString& item, int deviceKind, bool quoted)
{
    values.parseItem(item, deviceKind, quoted);
}

// Seam: key names, scan codes, buttons, stimulus names and typed words come with the responses.
void ResponseValues::parseItem(const QString& item, int deviceKind, bool)
{
    reportAssertion(QStringLiteral("ResponseValues::parse(%1, %2) failed").arg(item).arg(deviceKind), __LINE__,
                    QStringLiteral("ResponseValues"));
}

CorrectResponseValues::CorrectResponseValues(Element* owner) : owner(owner) {}

ValidResponseValues::ValidResponseValues(Element* owner, ResponseValues* correctValues)
    : owner(owner), correctValues(correctValues)
{
}

} // namespace vortelan
