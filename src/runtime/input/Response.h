#pragma once

#include "runtime/model/Element.h"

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

class ColorValue;
class Response;
class Statistics;

// The adaptive response window of a Response. Its expressions belong to the response element and
// the Script; the stimulus references are not owned.
class ResponseWindow
{
public:
    // Latency metrics of /rwlatencymetric (index of latencyMetricNames); unset reads the mean.
    enum LatencyMetric { MetricUnset = -1, MetricMax = 0, MetricMean = 1, MetricMedian = 2, MetricMin = 3 };

    ResponseWindow() = default;
    // Every setting at its default, compiled for owner.
    explicit ResponseWindow(Response* owner);
    virtual ~ResponseWindow();

    ResponseWindow(const ResponseWindow&) = delete;
    ResponseWindow& operator=(const ResponseWindow&) = delete;

    // The current centre: /rwcenter plus the accumulated adjustment, within /rwmincenter and
    // /rwmaxcenter where those are above 0, and never below 0. The adjustment itself is never clamped.
    virtual std::int64_t center();
    // The window's expression behind a response-window property (PropertyId windowcenter,
    // windowwidth, windowonset ... windowdecthreshold); null when it has none.
    virtual Expression* expression(int propertyId);
    // One adaptation step from a block's statistics.
    virtual void adapt(const Statistics& statistics);

    Element* windowStimulus = nullptr;
    Element* hitStimulus = nullptr;
    Element* missStimulus = nullptr;
    Expression* centerExpression = nullptr;
    Expression* widthExpression = nullptr;
    Expression* onsetExpression = nullptr;
    Expression* offsetExpression = nullptr;
    Expression* hitDurationExpression = nullptr;
    std::int32_t latencyMetric = MetricUnset;
    Expression* minCenterExpression = nullptr;
    Expression* maxCenterExpression = nullptr;
    Expression* incrementUnitExpression = nullptr;
    Expression* decrementUnitExpression = nullptr;
    Expression* incrementThresholdExpression = nullptr;
    Expression* decrementThresholdExpression = nullptr;
    // Owned; the collector redraws a text window stimulus in it on a hit without a hit stimulus.
    ColorValue* hitColor = nullptr;
    QList<ResponseWindowCondition> incrementConditions;
    QList<ResponseWindowCondition> decrementConditions;
    // Grows and shrinks by adapt only, for the element's whole life.
    std::int64_t adjustment = 0;
};

// The response element, and the response settings every event has of its own.
class Response : public Element
{
public:
    Response(const QString& name, const QString& label);
    Response(Element* parent, const QString& name, ElementCreationKind kind);
    ~Response() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    void collectSelectors(Element* into) override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;

    // The /timeout in ms evaluated now; -1 without one.
    virtual std::int64_t timeoutValue();
    // The speech event id the speech wait accepts as the answer: 39 (hypothesis) for the signals
    // hypothesis, phrase, sound, speech and utterance, else 38 (final recognition).
    virtual int recognizerId();

    // Index of responseModeNames; -1 until set.
    std::int32_t mode = -1;
    // From /timeout or /response = timeout(...); owned by the Script's expression list.
    Expression* timeout = nullptr;
    // Made with the element; owned.
    ResponseWindow* window = nullptr;
    // Index of speechSignalNames; 1 (identify) by default, -1 after a word that is none.
    std::int32_t speechSignal = 1;

private:
    void initialize();
};

} // namespace vortelan
