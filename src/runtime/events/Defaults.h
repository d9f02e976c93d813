#pragma once

#include "runtime/model/ColorValue.h"
#include "runtime/model/Element.h"
#include "runtime/input/InputDeviceSetting.h"
#include "runtime/input/ResponseFeedback.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace vortelan {

class CorrectResponseValues;
class Expression;
class Response;
class ValidResponseValues;
class VTFont;
struct CommandKey;

// The script-wide defaults (<defaults>): colours, font, alignment, input device and responses,
// pauses, positions, block feedback, the quit and skip keys, ports, the canvas and window layout, the
// minimum program version and the finish page. Every Script makes one among its built-in objects; a
// <defaults> element in the script text is parsed into it, and other elements copy from it when they
// apply defaults.
class Defaults : public Element
{
public:
    // COM1 to COM256 have a baud rate each.
    static constexpr int comPortCount = 256;

    Defaults();
    ~Defaults() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;

    int parseAttribute(AttributeSetting& setting) override;
    // The minimum version and the finish page.
    void validate() override;

    // /bidirectional, or when it is not given the machine's reading direction.
    bool isBidirectional() const;
    // True when the program is at least the /minimumversion (and without one).
    bool meetsMinimumVersion() const;
    // /finishpage, else the one the run's caller gave the Script; "<% %>" parts take their values.
    QString finishPage();

    // Never null: each /fontstyle and /font replaces it by a fresh one.
    VTFont* font() const { return m_font; }
    CommandKey* quitCommand() const { return m_quitCommand.get(); }
    CommandKey* skipCommand() const { return m_skipCommand.get(); }
    Response* response() const { return m_response; }

    ResponseFeedback correctFeedback;
    ResponseFeedback errorFeedback;
    InputDeviceSetting inputDevice;
    Expression* preTrialPause = nullptr;
    Expression* postTrialPause = nullptr;
    ColorValue textColor;
    ColorValue textBackgroundColor;
    ColorValue screenColor;
    Expression* hPosition = nullptr;
    Expression* vPosition = nullptr;
    bool blockFeedbackCorrect = false;
    bool blockFeedbackWindow = false;
    bool blockFeedbackLatency = false;
    bool blockFeedbackMedianLatency = false;
    // Indexes of horizontalAlignmentNames (center) and verticalAlignmentNames (center).
    std::int32_t horizontalAlignment = 0;
    std::int32_t verticalAlignment = 1;
    double voiceKeyThreshold = 5.0;
    // The percentage times 100.
    std::int32_t joystickThreshold = 5000;
    // Index n - 1 is COMn; 0: not given.
    std::array<std::int32_t, comPortCount> comBaudRates{};
    QString minimumVersion;
    // -1 not set, 0 false, 1 true.
    std::int32_t bidirectional = -1;
    CorrectResponseValues* correctResponses = nullptr;
    ValidResponseValues* validResponses = nullptr;

private:
    int parseSetting(AttributeSetting& setting);
    // The response window's expression behind a window property; null (reported) without a window.
    Expression* windowExpression(int propertyId);
    // Drops the font and makes a fresh one for the next /fontstyle or /font.
    void startFreshFont();

    VTFont* m_font = nullptr;
    Response* m_response = nullptr;
    std::unique_ptr<CommandKey> m_quitCommand;
    std::unique_ptr<CommandKey> m_skipCommand;
    QString m_finishPage;
    // The "<% %>" parts of finish pages, made once per text.
    QHash<QString, Expression*> m_finishPageExpressions;
};

// Process-wide: the reset interval of selectors that have none of their own; -1 none. /resetinterval
// of the defaults sets it, and it keeps its value from one run to the next.
extern std::int32_t defaultResetInterval;

} // namespace vortelan
