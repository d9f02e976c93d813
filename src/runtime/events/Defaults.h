#pragma once

#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/Element.h"
#include "runtime/input/InputDeviceSetting.h"
#include "runtime/input/ResponseFeedback.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>

namespace vortelan {

class CorrectResponseValues;
class Expression;
class Response;
class ValidResponseValues;

// The script-wide defaults (<defaults>): colours, font, alignment, input device and responses,
// pauses, positions, block feedback, the quit and skip keys, ports, the canvas and window layout, the
// minimum program version and the finish page. Every Script makes one among its built-in objects; a
// <defaults> element in the script text is parsed into it, and other elements copy from it when they
// apply defaults. The settings that folders below this one read are its DefaultsSettings.
class Defaults : public Element, public DefaultsSettings
{
public:
    Defaults();
    ~Defaults() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;

    int parseAttribute(AttributeSetting& setting) override;
    // The minimum version and the finish page.
    void validate() override;

    // True when the program is at least the /minimumversion (and without one).
    bool meetsMinimumVersion() const;
    // /finishpage, else the one the run's caller gave the Script; "<% %>" parts take their values.
    QString finishPage();

    Response* response() const { return m_response; }

    ResponseFeedback correctFeedback;
    ResponseFeedback errorFeedback;
    InputDeviceSetting inputDevice;
    Expression* preTrialPause = nullptr;
    Expression* postTrialPause = nullptr;
    bool blockFeedbackCorrect = false;
    bool blockFeedbackWindow = false;
    bool blockFeedbackLatency = false;
    bool blockFeedbackMedianLatency = false;
    QString minimumVersion;
    CorrectResponseValues* correctResponses = nullptr;
    ValidResponseValues* validResponses = nullptr;

private:
    int parseSetting(AttributeSetting& setting);
    // The response window's expression behind a window property; null (reported) without a window.
    Expression* windowExpression(int propertyId);
    // Drops the font and makes a fresh one for the next /fontstyle or /font.
    void startFreshFont();

    Response* m_response = nullptr;
    QString m_finishPage;
    // The "<% %>" parts of finish pages, made once per text.
    QHash<QString, Expression*> m_finishPageExpressions;
};

} // namespace vortelan
