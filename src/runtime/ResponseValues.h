#pragma once

#include <QString>

namespace vortelan {

class Element;
class Script;

// The responses a trial or question accepts (valid) or counts as correct.
// Seam: the meaning of one response comes with the response subsystem; this declares the one
// operation the response-list parsers call. Every set enters the current Script's list, which owns it.
class ResponseValues
{
public:
    ResponseValues();
    virtual ~ResponseValues();

    ResponseValues(const ResponseValues&) = delete;
    ResponseValues& operator=(const ResponseValues&) = delete;

    // Marks the set as defined and adds one response read from item for that input device kind (an
    // index of inputDeviceNames); quoted tells whether the script wrote it in double quotes.
    static void parse(ResponseValues& values, const QString& item, int deviceKind, bool quoted);

protected:
    virtual void parseItem(const QString& item, int deviceKind, bool quoted);

private:
    Script* m_script = nullptr;
};

// The responses an element counts as correct.
// Seam: scoring comes with the response subsystem; the parsers fill it through ResponseValues.
class CorrectResponseValues : public ResponseValues
{
public:
    explicit CorrectResponseValues(Element* owner);

    Element* owner = nullptr;
};

// The responses an element accepts; when it defines none, the correct responses it is linked to.
// Seam: the fallback is applied by the response subsystem.
class ValidResponseValues : public ResponseValues
{
public:
    ValidResponseValues(Element* owner, ResponseValues* correctValues);

    Element* owner = nullptr;
    // Not owned (the Script owns every set).
    ResponseValues* correctValues = nullptr;
};

} // namespace vortelan
