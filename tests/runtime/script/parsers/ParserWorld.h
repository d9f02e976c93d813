#pragma once

// A Script being built, with recording elements made by type, as the attribute-parser tests (and the
// developer tool's parse command) set them up. The world has a Manager whose serial ports are made and
// never opened, and a simulated machine without parallel ports unless the setup gives some.

#include "RealSelectors.h"
#include "RecordingDoubles.h"

#include "runtime/eyetracking/EyeTrackerEngine.h"
#include "runtime/events/Batch.h"
#include "runtime/events/Defaults.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/stimuli/Item.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Manager.h"
#include "runtime/input/RunDevices.h"
#include "runtime/model/Script.h"
#include "runtime/expressions/VariableManager.h"
#include "support/ParserTable.h"
#include "runtime/survey/TextboxItem.h"
#include "runtime/input/ParallelPort.h"

#include "platform/ports/ParallelPortNodes.h"

#include "support/MessageRecorder.h"

#include <QStringList>

#include <memory>
#include <utility>

namespace parsertest {

// Describes what the recording doubles took from a parse, and makes recording value sets.
class RecordingSubjects : public vortelan::ParserSubjects
{
public:
    vortelan::ResponseValues* makeResponseValues(vortelan::Element*, bool) override
    {
        return new RecordingResponseValues;
    }
    QString describeElement(vortelan::Element* element) override
    {
        if (auto* likert = dynamic_cast<RecordingLikert*>(element))
            return likert->describe();
        if (auto* item = dynamic_cast<RecordingItem*>(element))
            return item->describe();
        if (auto* event = dynamic_cast<RecordingEvent*>(element))
            return event->describe();
        if (auto* trial = dynamic_cast<RecordingTrial*>(element))
            return trial->describe();
        if (auto* naming = dynamic_cast<RecordingNamingTrial*>(element))
            return naming->describe();
        if (auto* counter = dynamic_cast<RecordingCounter*>(element))
            return counter->describe();
        if (auto* list = dynamic_cast<RecordingList*>(element))
            return list->describe();
        if (auto* visual = dynamic_cast<RecordingVisualStimulus*>(element))
            return visual->describe();
        if (auto* stimulus = dynamic_cast<RecordingStimulus*>(element))
            return stimulus->describe();
        return QString();
    }
    QString describeResponseValues(vortelan::ResponseValues* values) override
    {
        auto* recording = dynamic_cast<RecordingResponseValues*>(values);
        return recording ? recording->describe() : QStringLiteral("?");
    }
};

// The same descriptions, with the real counter and list in place of their doubles.
class RealSelectorSubjects : public RecordingSubjects
{
public:
    QString describeElement(vortelan::Element* element) override
    {
        if (auto* counter = dynamic_cast<WatchedCounter*>(element))
            return counter->describe();
        if (auto* list = dynamic_cast<WatchedList*>(element))
            return list->describe();
        return RecordingSubjects::describeElement(element);
    }
};

// "ScriptError<tab>block.b<tab>trials<tab>Missing '['": the form in which the rows give messages.
inline QString messageLine(const vortelan::DiagnosticMessage& message)
{
    QString element = message.elementTypeName();
    if (!message.elementName().isEmpty())
        element += QLatin1Char('.') + message.elementName();
    return QStringList{message.typeName(), element, message.attributeName(), message.text()}.join(QLatin1Char('\t'));
}

class ParserWorld
{
public:
    // With realSelectors, counters and lists are the real classes (watched), not their doubles.
    explicit ParserWorld(bool realSelectors = false) : m_realSelectors(realSelectors)
    {
        platform::simulateParallelPorts({});
        vortelan::ParallelPort::instance()->close();
        m_previousDevices = vortelan::RunDevices::install(std::make_unique<RecordingRunDevices>());
        if (!vortelan::Manager::instance()) {
            new vortelan::Manager;
            m_ownsManager = true;
        }
        script = std::make_unique<vortelan::Script>();
        // While a Script builds, messages are collected on the elements they name.
        script->isBuilding = true;
    }
    ~ParserWorld()
    {
        script.reset();
        if (m_ownsManager) {
            // The Manager deletes the display it brought up; a display of the test is the test's.
            vortelan::GraphicsBase* graphics = std::exchange(vortelan::currentGraphics, nullptr);
            delete vortelan::Manager::instance();
            vortelan::currentGraphics = graphics;
        }
        vortelan::RunDevices::install(std::move(m_previousDevices));
        vortelan::ParallelPort::instance()->close();
    }

    // The element of that type and name: made as the recording double of its kind the first time.
    vortelan::Element* element(int type, const QString& name)
    {
        const QString typeName = QLatin1String(vortelan::elementTypeNames[type]);
        const QString key = (name.isEmpty() ? typeName : typeName + QLatin1Char('.') + name).toLower();
        if (vortelan::Element* existing = script->elementLookup.value(key))
            return existing;
        return make(type, name);
    }

    vortelan::Element* element(const QString& typeName, const QString& name)
    {
        const int type = vortelan::findElementType(typeName.toLower());
        return type < 0 ? nullptr : element(type, name);
    }

    // Setup text: entries separated by ";", each "type name", "type name items N" (a counter or list
    // with N values), "property type.name.property" or "parallel N,M" (the machine's LPT numbers).
    QString setUp(const QString& setup)
    {
        for (const QString& rawEntry : setup.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList words = rawEntry.simplified().split(QLatin1Char(' '));
            if (words.size() == 2 && words.at(0) == QLatin1String("parallel")) {
                QList<int> numbers;
                for (const QString& number : words.at(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
                    numbers << number.toInt();
                platform::simulateParallelPorts(numbers);
                continue;
            }
            if (words.size() == 2 && words.at(0) == QLatin1String("property")) {
                const QStringList parts = words.at(1).split(QLatin1Char('.'));
                const int property = parts.size() == 3
                    ? vortelan::findKeyword(parts.at(2), vortelan::propertyNames, vortelan::customPropertyId)
                    : -1;
                vortelan::Element* owner = parts.size() == 3 ? element(parts.at(0), parts.at(1)) : nullptr;
                if (!owner || property < 0)
                    return QStringLiteral("bad setup entry '%1'").arg(rawEntry);
                owner->registerProperty(property, true, -1, -1);
                continue;
            }
            vortelan::Element* made = words.size() >= 2 ? element(words.at(0), words.at(1)) : nullptr;
            if (!made)
                return QStringLiteral("bad setup entry '%1'").arg(rawEntry);
            if (words.size() == 4 && words.at(2) == QLatin1String("items")) {
                auto* counter = dynamic_cast<RecordingCounter*>(made);
                auto* list = dynamic_cast<RecordingList*>(made);
                auto* realCounter = dynamic_cast<WatchedCounter*>(made);
                auto* realList = dynamic_cast<WatchedList*>(made);
                for (int i = 1; i <= words.at(3).toInt(); ++i) {
                    if (counter)
                        counter->values << QString::number(i);
                    if (list)
                        list->items << QString::number(i);
                    if (realCounter)
                        realCounter->appendValue(vortelan::ExpressionValue(i));
                    if (realList)
                        realList->addItem(new vortelan::Expression(realList, QString::number(i), -1), false);
                }
            } else if (words.size() != 2) {
                return QStringLiteral("bad setup entry '%1'").arg(rawEntry);
            }
        }
        return QString();
    }

    // Every message the element under test collected and every message posted, as message lines.
    QStringList messages(vortelan::Element* subject) const
    {
        QStringList lines;
        for (const vortelan::DiagnosticMessage& message : subject->messages)
            lines << messageLine(message);
        for (const vortelan::DiagnosticMessage& message : recorder.messages())
            lines << messageLine(message);
        return lines;
    }

    std::unique_ptr<vortelan::Script> script;
    RecordingSubjects subjects;
    testsupport::MessageRecorder recorder;

private:
    const bool m_realSelectors;
    std::unique_ptr<vortelan::RunDevices> m_previousDevices;
    bool m_ownsManager = false;

    vortelan::Element* make(int type, const QString& name)
    {
        using namespace vortelan::ElementType;
        switch (type) {
        case likert:
            return new RecordingLikert(name, type);
        case namingtrial:
            return new RecordingNamingTrial(name, type);
        case trial:
        case openended:
        case surveypage:
            return new RecordingTrial(name, type);
        case block:
        case expt:
        case vortelan::ElementType::survey:
            return new RecordingEvent(name, type);
        case counter:
            if (m_realSelectors)
                return new WatchedCounter(name);
            return new RecordingCounter(name);
        case list:
            if (m_realSelectors)
                return new WatchedList(name);
            return new RecordingList(name);
        case item:
            return new RecordingItem(name);
        case textbox:
            return new vortelan::survey::TextboxItem(name, QString());
        case defaults:
            return new vortelan::Defaults;
        case variables: {
            auto* variables = new vortelan::VariableManager;
            script->variables = variables;
            return variables;
        }
        case batch:
            return new vortelan::Batch(name);
        case eyetracker: {
            // The script's eyetracker element, kept as the factory keeps it.
            auto* tracker = new vortelan::EyeTrackerEngine;
            script->placeholderObjects.insert(type, tracker);
            script->eyeTracker = tracker;
            return tracker;
        }
        case response:
            return new RecordingResponse(name, QString());
        case port:
        case sound:
        case xid:
            return new RecordingStimulus(name, type);
        default:
            if (vortelan::isVisualStimulusType(type))
                return new RecordingVisualStimulus(name, type);
            return new vortelan::Element(name, QString(), type);
        }
    }
};

} // namespace parsertest
