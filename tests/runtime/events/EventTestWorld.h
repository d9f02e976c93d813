#pragma once

// A Script with its built-in objects in which blocks and expts are defined from the bodies of their
// definitions, over trials of a test-only kind that record how they are run. Nothing is shown: there
// is no run window, so the screens the events clear are none.

#include "runtime/script/BuildTestSupport.h"

#include "runtime/events/Block.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/events/EventInstructions.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/events/Expt.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/input/Statistics.h"
#include "runtime/events/Trial.h"

#include "support/MessageRecorder.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace eventtest {

// A trial whose run does what the block and the expt rely on (counters, begin and end expressions,
// the branch target for the loop) and writes "name block/trial" to the log; the rest of a trial's
// run is not this class's business.
class RecordingTrial : public vortelan::Trial
{
public:
    RecordingTrial(const QString& name, QStringList* log)
        : Trial(name, QString(), vortelan::ElementType::trial), m_log(log)
    {
    }

    bool run(int blockNumber, int trialNumber) override
    {
        vortelan::Script* script = vortelan::currentScript;
        startTime = scriptClock();
        script->currentTrial = this;
        script->abortFlags.trialQuit = false;
        cachedBranchTarget = nullptr;
        fireEvent(vortelan::AttributeId::ontrialbegin);
        if (m_log)
            *m_log << QStringLiteral("%1 %2/%3").arg(name()).arg(blockNumber).arg(trialNumber);
        if (onRun)
            onRun(*this);
        fireEvent(vortelan::AttributeId::ontrialend);
        branchTarget();
        script->currentTrial = nullptr;
        return runResult;
    }
    const QString& responseText() override { return response_; }
    vortelan::Element* branchTarget() override { return Event::branchTarget(); }
    bool branchElement(vortelan::Expression& expression, vortelan::Element*& out) override
    {
        return Event::branchElement(expression, out);
    }
    // Only the settings every event has.
    int parseAttribute(vortelan::AttributeSetting& setting) override { return Event::parseAttribute(setting); }
    void applyDefaults() override {}
    void validate() override {}
    void collectSelectors(vortelan::Element*) override {}
    void collectStimuli(vortelan::Element*) override {}

    std::function<void(RecordingTrial&)> onRun;
    bool runResult = true;
    QString response_;

private:
    QStringList* m_log;
};

// Records the pages and texts that blocks and expts hand to the instruction pages.
class RecordingPages : public vortelan::InstructionPages
{
public:
    RecordingPages() { vortelan::setInstructionPages(this); }
    ~RecordingPages() override { vortelan::setInstructionPages(nullptr); }

    bool runPages(const QList<vortelan::Element*>& pages) override
    {
        QStringList names;
        for (const vortelan::Element* page : pages)
            names << page->name();
        calls << QStringLiteral("pages ") + names.join(QLatin1Char(','));
        return true;
    }
    bool runTextPage(const QString& text) override
    {
        calls << QStringLiteral("text ") + text;
        return true;
    }

    QStringList calls;
};

struct EventWorld
{
    EventWorld()
    {
        script->createBuiltInElements();
        define(vortelan::ElementType::values, QString(), "/order = \"\" /count = 0");
    }

    // Defines an element of the factory's making, as the build does: its messages are collected on
    // it (messageTexts), not posted.
    vortelan::Element* define(int type, const QString& name, const QString& body)
    {
        return parsed(script->createElement(type, name), body);
    }

    vortelan::Element* parsed(vortelan::Element* element, const QString& body)
    {
        EXPECT_NE(element, nullptr);
        if (element) {
            script->isBuilding = true;
            element->setDefinition(body, 0, body.size());
            element->parse();
            script->isBuilding = false;
        }
        return element;
    }

    RecordingTrial* trial(const QString& name, const QString& body = QString())
    {
        auto* made = new RecordingTrial(name, &log);
        parsed(made, body);
        return made;
    }

    static QStringList messageTexts(const vortelan::Element* element)
    {
        QStringList texts;
        for (const vortelan::DiagnosticMessage& message : element->messages)
            texts << message.text();
        return texts;
    }
    vortelan::Block* block(const QString& name, const QString& body)
    {
        return dynamic_cast<vortelan::Block*>(define(vortelan::ElementType::block, name, body));
    }
    vortelan::Expt* expt(const QString& name, const QString& body)
    {
        return dynamic_cast<vortelan::Expt*>(define(vortelan::ElementType::expt, name, body));
    }

    vortelan::ExpressionValue evaluate(const QString& text)
    {
        vortelan::ExpressionValue result;
        EXPECT_TRUE((new vortelan::Expression(nullptr, text, -1))->evaluate(result)) << text.toStdString();
        return result;
    }

    // The property as a script reads it.
    vortelan::ExpressionValue read(const QString& fullName)
    {
        vortelan::Property* property = script->findProperty(fullName, nullptr);
        EXPECT_NE(property, nullptr) << fullName.toStdString();
        return property ? property->getValue() : vortelan::ExpressionValue();
    }

    QStringList texts(vortelan::DiagnosticMessage::Type type) const
    {
        QStringList found;
        for (const vortelan::DiagnosticMessage& message : recorder.messages()) {
            if (message.type() == type)
                found << message.text();
        }
        return found;
    }
    QStringList texts() const
    {
        QStringList found;
        for (const vortelan::DiagnosticMessage& message : recorder.messages())
            found << message.text();
        return found;
    }

    testsupport::MessageRecorder recorder;
    std::unique_ptr<vortelan::Script> script = std::make_unique<vortelan::Script>();
    QStringList log;
};

} // namespace eventtest
