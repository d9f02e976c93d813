/*
 * Each double overrides virtual operations that the parsers call and turns the arguments into
 * short texts or numbers in public fields. describe() joins fields in a fixed order and leaves out
 * what was not set: -1 for numbers, a null or empty string for texts, an empty list for lists. The
 * shared helpers valueText() and bracketed() word a value the same way here and in the watched
 * real selectors. Events make their own response and stimuli their own counter in the constructor,
 * with themselves as parent, so a parser finds these in place. The device double makes and deletes
 * port objects but opens none.
 */
#pragma once

// Recording stand-ins for the classes whose operations the attribute parsers call before those
// classes land. Each keeps what it was given, so that a test (or the developer tool) can describe
// what a parse stored. Header-only, so that other tools can use them as they are.

#include "runtime/selection/Counter.h"
#include "runtime/events/Event.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/stimuli/Item.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/events/Likert.h"
#include "runtime/events/NamingTrial.h"
#include "runtime/selection/List.h"
#include "runtime/input/RunDevices.h"
#include "runtime/model/Property.h"
#include "runtime/input/Response.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/stimuli/Stimulus.h"
#include "runtime/events/Trial.h"
#include "runtime/selection/VTSet.h"
#include "runtime/stimuli/VisualStimulus.h"
#include "runtime/input/SerialPort.h"

#include <QStringList>

namespace parsertest {

// A value as the rows write it: reals always with a decimal point, so that 5.0 and 5 differ.
inline QString valueText(const vortelan::ExpressionValue& value)
{
    using vortelan::ExpressionValue;
    switch (value.kind()) {
    // A word of its own keeps the empty value apart from an empty string, which comes out as two
    // quotes.
    case ExpressionValue::KindEmpty:
        return QStringLiteral("empty");
    case ExpressionValue::KindInteger:
        return QString::number(value.intValue());
    case ExpressionValue::KindDouble: {
        // Fifteen significant digits hide binary rounding: the sum of 0.1 and 0.2 is written 0.3
        // and not 0.30000000000000004.
        QString text = QString::number(value.doubleValue(), 'g', 15);
        // 5.0 is formatted as "5" and becomes "5.0", while 1e+20 has an exponent that already
        // marks it as a real and is left alone.
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QLatin1String(".0");
        return text;
    }
    case ExpressionValue::KindString:
        // The quotes tell the string "5" from the number 5. Quotes within the text are not
        // escaped.
        return QLatin1Char('"') + value.text() + QLatin1Char('"');
    default:
        return value.toString();
    }
}

inline QString bracketed(const QStringList& parts)
{
    // Parts are not quoted here, so one part "a b" reads like two; item texts get their quotes
    // before they come here. An empty list would give "[]", which is why the callers test for that
    // first.
    return QLatin1Char('[') + parts.join(QLatin1Char(' ')) + QLatin1Char(']');
}

// The real response element: its window settings are what the parsers write into.
class RecordingResponse : public vortelan::Response
{
public:
    RecordingResponse(const QString& name, const QString& label) : Response(name, label) {}
    RecordingResponse(vortelan::Element* parent, const QString& name)
        : Response(parent, name, vortelan::NameFromParent)
    {
    }
};

// Events of every kind: they take every element except that a survey takes survey pages only, hold
// 16 positions, and keep the positions and response modes they are given.
template <typename Base>
class RecordingEventOf : public Base
{
public:
    static constexpr int capacity = 16;

    RecordingEventOf(const QString& name, int type) : Base(name, QString(), type)
    {
        // The "this->" is needed because Base is a template parameter: a plain "response" would
        // not be looked up in it.
        this->response = new RecordingResponse(this, QStringLiteral("response"));
    }

    bool addElement(vortelan::Element* element) override
    {
        // Only the answer is given and the element is not kept. A survey offered a trial says no;
        // a trial offered the same element says yes.
        return this->typeId() != vortelan::ElementType::survey || element->typeId() == vortelan::ElementType::surveypage;
    }
    void setEventSet(QList<vortelan::VTSet*>& list, vortelan::VTSet* set, int number) override
    {
        // Positions count from 1. In a list of 16 the numbers 1 to 16 fit, while 0 and 17 are
        // noted in outside and leave the list and the use count untouched.
        if (number < 1 || number > list.size()) {
            outside << QString::number(number);
            return;
        }
        list[number - 1] = set;
        // The count goes up once per position, so a set placed at three positions counts three
        // uses. The set must not be null when the number fits.
        ++set->useCount;
    }
    // Both arguments are ignored, so the answer is the same whatever the setting says.
    int countEvents(const QString&, int) override { return capacity; }
    bool resizeEventSets(QList<vortelan::VTSet*>& list, int count) override
    {
        // The refusal comes before the list is touched, so a count of 0 keeps the positions there
        // were.
        if (count < 1)
            return false;
        // The list is built anew rather than grown: going from two positions to four gives four
        // null entries, and the two earlier sets are no longer in it.
        list = QList<vortelan::VTSet*>();
        for (int i = 0; i < count; ++i)
            list.append(nullptr);
        return true;
    }
    // Every call is kept, not just the last, so a parser that sets the mode twice shows as two
    // numbers with a comma between them.
    void setResponseMode(int mode) override { responseModes << QString::number(mode); }

    QString describe() const
    {
        QStringList parts;
        if (!outside.isEmpty())
            parts << QStringLiteral("outside ") + outside.join(QLatin1Char(','));
        if (!responseModes.isEmpty())
            parts << QStringLiteral("event mode ") + responseModes.join(QLatin1Char(','));
        return parts.join(QStringLiteral("; "));
    }

    QStringList outside;
    QStringList responseModes;
};

using RecordingEvent = RecordingEventOf<vortelan::Event>;
using RecordingTrial = RecordingEventOf<vortelan::Trial>;
// Its own class, since it reads its correct responses into two sets.
using RecordingNamingTrial = RecordingEventOf<vortelan::NamingTrial>;

// A likert question that keeps its anchors and button values as "point=text".
class RecordingLikert : public RecordingEventOf<vortelan::Likert>
{
public:
    using RecordingEventOf::RecordingEventOf;

    // The number is filled in first and the text last. In the other order a "%1" or "%2" within
    // the anchor's text could be taken for a place marker by the second arg().
    void setAnchor(const QString& text, int point) override { anchors << QStringLiteral("%1=%2").arg(point).arg(text); }
    void setButtonValue(const QString& text, int point) override
    {
        buttonValues << QStringLiteral("%1=%2").arg(point).arg(text);
    }

    QString describe() const
    {
        QStringList parts;
        // The qualified name is needed: a plain describe() would call this method again without
        // end.
        const QString events = RecordingEventOf::describe();
        if (!events.isEmpty())
            parts << events;
        if (!anchors.isEmpty())
            parts << QStringLiteral("anchors ") + bracketed(anchors);
        if (!buttonValues.isEmpty())
            parts << QStringLiteral("buttonvalues ") + bracketed(buttonValues);
        return parts.join(QStringLiteral("; "));
    }

    QStringList anchors;
    QStringList buttonValues;
};

// Nothing is passed on to Counter, so the base object does not learn of these calls and what was
// recorded stands only in the fields below. The field values hides the accessor of the same name
// in the base class.
class RecordingCounter : public vortelan::Counter
{
public:
    RecordingCounter(const QString& name) : Counter(name, QString()) {}
    RecordingCounter(vortelan::Element* parent, const QString& name) : Counter(parent, name, vortelan::NameFromParent) {}

    void setSelectionMode(int value) override { mode = value; }
    void setConstant(const vortelan::ExpressionValue& value) override
    {
        // The values go without raising cleared, which stands for a call of clearItems() alone.
        values.clear();
        constant = valueText(value);
        // A constant brings a mode with it, so describe() tells "mode 0" even if
        // setSelectionMode() was never called. A later call of that setter overwrites it.
        mode = 0;
    }
    void setSelectExpression(const QString& text) override { selectExpression = text; }
    void appendValue(const vortelan::ExpressionValue& value) override { values << valueText(value); }
    void clearItems() override
    {
        values.clear();
        cleared = true;
    }
    // A parser that asks for the count sees the values it has appended so far; a constant is not
    // among them.
    int itemCount() const override { return values.size(); }
    // Only the name is kept, as it is at the time of the call, so describe() does not need the
    // excluded counter to exist any longer.
    void addNotSelector(vortelan::Counter* counter) override { excluded << counter->qualifiedName(); }
    void addNotElement(vortelan::Element* element) override { excluded << element->qualifiedName(); }
    // Both kinds of link share one field, so the last call wins and the description does not say
    // which kind it was.
    void setLinkedSelector(vortelan::Element* selector) override { linked = selector->qualifiedName(); }
    void setLinkedStimulus(vortelan::Element* stimulus) override { linked = stimulus->qualifiedName(); }

    QString describe() const
    {
        QStringList parts;
        if (mode >= 0)
            parts << QStringLiteral("mode %1").arg(mode);
        if (!constant.isEmpty())
            parts << QStringLiteral("constant ") + constant;
        if (cleared)
            parts << QStringLiteral("cleared");
        if (!values.isEmpty())
            parts << QStringLiteral("values ") + bracketed(values);
        // The test is for null and not for empty: an expression given as an empty text was still
        // given, and shows as "select" with nothing after it.
        if (!selectExpression.isNull())
            parts << QStringLiteral("select ") + selectExpression;
        if (!linked.isEmpty())
            parts << QStringLiteral("linked ") + linked;
        if (!excluded.isEmpty())
            parts << QStringLiteral("not ") + bracketed(excluded);
        return parts.join(QLatin1Char(' '));
    }

    int mode = -1;
    QString constant;
    bool cleared = false;
    QStringList values;
    QString selectExpression;
    QString linked;
    QStringList excluded;
};

class RecordingList : public vortelan::List
{
public:
    RecordingList(const QString& name) : List(name, QString()) {}

    // The text is taken at once and the second argument is not recorded.
    void addItem(vortelan::Expression* expression, bool) override { items << expression->text(); }
    void addItemProbability(const vortelan::ExpressionValue& value) override { probabilities << valueText(value); }
    void addNotExpression(vortelan::Expression* expression) override { excluded << expression->text(); }
    void setProbabilityDistribution(int kind) override { distribution = kind; }
    void setSelectionKind(int kind) override { selectionKind = kind; }
    void setSelectExpression(const QString& text) override { selectExpression = text; }
    void setSelectionMode(int value) override { mode = value; }
    void setSelectionRate(int value) override { rate = value; }
    // As in the counter, this answers with what was recorded, so a parser that compares the number
    // of items with something else sees its own additions.
    int itemCount() const override { return items.size(); }

    QString describe() const
    {
        QStringList parts;
        if (mode >= 0)
            parts << QStringLiteral("mode %1").arg(mode);
        if (rate >= 0)
            parts << QStringLiteral("rate %1").arg(rate);
        if (!items.isEmpty())
            parts << QStringLiteral("items ") + bracketed(items);
        if (!excluded.isEmpty())
            parts << QStringLiteral("not ") + bracketed(excluded);
        if (distribution >= 0)
            parts << QStringLiteral("distribution %1").arg(distribution);
        if (!probabilities.isEmpty())
            parts << QStringLiteral("probabilities ") + bracketed(probabilities);
        if (selectionKind >= 0)
            parts << QStringLiteral("kind %1").arg(selectionKind);
        // Blanks around the expression are dropped in the description only; the field keeps the
        // text as it was given.
        if (!selectExpression.isNull())
            parts << QStringLiteral("select ") + selectExpression.trimmed();
        return parts.join(QLatin1Char(' '));
    }

    QStringList items;
    QStringList excluded;
    QStringList probabilities;
    int distribution = -1;
    int selectionKind = -1;
    int mode = -1;
    int rate = -1;
    QString selectExpression;
};

// Stimuli with their own recording counter, which is also the selector they draw by.
template <typename Base>
class RecordingStimulusOf : public Base
{
public:
    RecordingStimulusOf(const QString& name, int type) : Base(name, QString(), type)
    {
        // One object serves as both counter and selector of the base class, so values a parser
        // appends through the one are there when the other is used. ownCounter points to it with
        // its full type, which gives access to the recorded fields and to describe().
        ownCounter = new RecordingCounter(this, QStringLiteral("select"));
        this->counter = ownCounter;
        this->selector = ownCounter;
    }

    void appendItem(const QString& text) override { items << QLatin1Char('"') + text + QLatin1Char('"'); }
    void registerItemProperties() override { propertiesRegistered = true; }
    void initializeItems() override { initialized = true; }
    void setItemFormat(int format) override { itemFormat = format; }

    // Neither initialized nor the description of the own counter is told here; whoever needs them
    // reads ownCounter and the flag directly.
    QString describe() const
    {
        QStringList parts;
        if (!items.isEmpty())
            parts << QStringLiteral("items ") + bracketed(items);
        if (itemFormat >= 0)
            parts << QStringLiteral("format %1").arg(itemFormat);
        if (propertiesRegistered)
            parts << QStringLiteral("item properties");
        return parts.join(QLatin1Char(' '));
    }

    RecordingCounter* ownCounter = nullptr;
    QStringList items;
    int itemFormat = -1;
    bool propertiesRegistered = false;
    bool initialized = false;
};

class RecordingVisualStimulus : public RecordingStimulusOf<vortelan::VisualStimulus>
{
public:
    using RecordingStimulusOf::RecordingStimulusOf;
    // The last position given stays, and describe() does not include it. An empty text means that
    // none was set.
    void setDesktopPosition(int x, int y) override { desktopPosition = QStringLiteral("%1,%2").arg(x).arg(y); }
    QString desktopPosition;
};

using RecordingStimulus = RecordingStimulusOf<vortelan::Stimulus>;

// An item element that keeps its texts.
class RecordingItem : public vortelan::Item
{
public:
    RecordingItem(const QString& name) : Item(name, QString()) {}

    void appendItem(const QString& text) override { texts << QLatin1Char('"') + text + QLatin1Char('"'); }
    // Without texts the result is a null string and not "texts []".
    QString describe() const { return texts.isEmpty() ? QString() : QStringLiteral("texts ") + bracketed(texts); }

    QStringList texts;
};

// The run's devices as the parsers meet them: serial and response-box ports are made (never opened)
// and deleted; nothing else is brought up.
class RecordingRunDevices : public vortelan::RunDevices
{
public:
    vortelan::RunWindow* runWindow() const override { return nullptr; }
    bool createRunWindow() override { return false; }
    void deleteRunWindow() override {}
    void showInterstitialWindow() override {}
    bool initializeEyeTracker(vortelan::IEyeTrackerEngine*) override { return false; }
    bool calibrateEyeTracker(vortelan::IEyeTrackerEngine*) override { return false; }
    bool initializeSoundPlayer() override { return false; }
    void deleteSoundPlayer() override {}
    bool initializeDeviceInput() override { return false; }
    void deleteDeviceInput() override {}
    bool hasInput() const override { return false; }
    void makeInput() override {}
    void resetInput() override {}
    void deleteInput() override {}
    // This is the only operation with a yes or no answer that says yes; the others report that the
    // device is absent or did not start.
    bool createRecognitionEngines() override { return true; }
    bool hasParallelPort() const override { return false; }
    void makeParallelPort() override {}
    bool parallelPortNeedsDriver() const override { return false; }
    bool loadParallelPortDriver() override { return false; }
    void closeParallelPort() override {}
    void deleteParallelPort() override {}
    // Both kinds of port are the same class here. The caller gets a new object and gives it back
    // through deletePort(), which deletes it.
    vortelan::SerialPort* makeSerialPort(const QString& portName) override { return new vortelan::SerialPort(portName); }
    vortelan::SerialPort* makeXidPort(const QString& portName) override { return new vortelan::SerialPort(portName); }
    bool openPort(vortelan::SerialPort*) override { return false; }
    void deletePort(vortelan::SerialPort* port) override { delete port; }
};

class RecordingResponseValues : public vortelan::ResponseValues
{
public:
    // An empty result is spelled out as "none", so that it differs from one item with an empty
    // text.
    QString describe() const { return items.isEmpty() ? QStringLiteral("none") : items.join(QStringLiteral(" | ")); }

    QStringList items;
    QList<int> deviceKinds;

protected:
    void parseItem(const QString& item, int deviceKind, bool quoted) override
    {
        // An item that was quoted gets its quotes back, so that a quoted "1" and a bare 1 stay
        // different.
        items << (quoted ? QLatin1Char('"') + item + QLatin1Char('"') : item);
        // Both lists grow together: entry i here belongs to entry i of items.
        deviceKinds << deviceKind;
    }
};

} // namespace parsertest
