#pragma once

#include "runtime/model/Element.h"
#include "runtime/input/InputDeviceSetting.h"
#include "runtime/input/ResponseRecord.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace vortelan {

class List;
class ResponseValues;

// The automatic responder: in the run modes monkey, fast and monkeysceencapture it answers every event
// in the participant's place. It chooses a response from the event's value sets, draws a latency and
// hands both to a thread of its own, which waits the latency and posts the response to the run thread.
// The Script makes the one instance; a <monkey> definition configures it.
class MonkeyBase : public Element
{
public:
    // Models of /latencydistribution: index of latencyDistributionNames, or the collector's default.
    enum LatencyModel { DefaultModel = -1, Constant = 0, Exponential = 1, Normal = 2, Poisson = 3, Uniform = 4 };

    MonkeyBase();
    ~MonkeyBase() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    int parseAttribute(AttributeSetting& setting) override;

    // Cancels a pending response and ends the responder thread.
    virtual void stop() = 0;
    // Keeps the run thread's messages moving until the previous responder thread has ended.
    virtual void waitForResponder() = 0;
    // Starts the responder thread for the record, to be posted after latency ms.
    virtual void postResponse(std::unique_ptr<SimulatedResponse> record, int latency) = 0;
    // When the answer planned last is due (clock ticks), until stop; 0 when none is planned.
    virtual std::int64_t plannedAnswerTicks() const { return 0; }
    // The planned answer that the responder thread has not posted yet, taken from it: the thread then
    // posts nothing. Null when there is none (posted already, or none planned).
    virtual std::shared_ptr<SimulatedResponse> takeUnpostedAnswer() { return nullptr; }

    // Plans and hands over one simulated response for the event (null: an instruction page); its
    // latency counts from fromTicks (clock ticks, the response's start) when given, else from now.
    void respond(Element* event, const InputDeviceSetting& device, ResponseValues* valid, std::int64_t fromTicks = 0);
    // False when the responder gives no response this time.
    bool chooseResponse(ResponseValues* valid, const InputDeviceSetting& device, Element* event,
                        SimulatedInputEvent& simulated);
    bool chooseSurveyPageResponse(Element* page, SimulatedInputEvent& simulated);
    bool selectResponseFromList(List* list, const InputDeviceSetting& device, Element* event,
                                SimulatedInputEvent& simulated, QString& text);
    bool isCorrect();
    // Whole ms, at least 1.
    int drawLatency(Element* event);

    // A uniform integer 0 to 32767 from a fresh generator, as every draw of the responder takes it.
    static int drawR();

    std::int32_t latencyModel = DefaultModel;
    std::int32_t meanLatency = 0;
    std::int32_t sdLatency = 0;
    std::int32_t minLatency = 0;
    std::int32_t maxLatency = 0;
    std::int32_t percentCorrect = 50;
};

class Monkey : public MonkeyBase
{
public:
    Monkey();
    ~Monkey() override;

    void stop() override;
    void waitForResponder() override;
    void postResponse(std::unique_ptr<SimulatedResponse> record, int latency) override;
    std::int64_t plannedAnswerTicks() const override;
    std::shared_ptr<SimulatedResponse> takeUnpostedAnswer() override;

    // Whether a responder thread is held (pending, or ended and not yet waited for).
    bool hasResponder() const { return m_thread.joinable(); }
    // Records planned and not yet freed, process-wide: whoever ends up holding one frees it once.
    static int liveRecordCount();

private:
    void run(std::chrono::steady_clock::time_point due);

    std::thread m_thread;
    std::atomic<bool> m_finished{true};
    // The stop event: set only inside stop and cleared once the thread has ended.
    mutable std::mutex m_mutex;
    std::condition_variable m_stopSignal;
    bool m_stopRequested = false;
    // The answer the thread is to post, until it does (under m_mutex, with the posting, so that the
    // run thread finds it either here or in its queue), and when it is due.
    std::shared_ptr<SimulatedResponse> m_unposted;
    std::int64_t m_plannedTicks = 0;
};

} // namespace vortelan
