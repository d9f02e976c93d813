/*
 * Keeps the script-wide default settings as one element: it parses attribute text into fields,
 * answers property reads and writes while a script runs, and checks a few settings once they are
 * in. The constructor builds the font, response, pause and position objects first, and parsing
 * then fills or replaces them. Pauses and window settings are held as shared Expression objects,
 * so a property write changes the same object a later read evaluates. Canvas and window geometry
 * is not kept here but passed on to currentGraphics. Attributes and property reads with no case of
 * their own go to Element.
 */
#include "runtime/events/Defaults.h"

#include "runtime/model/CommandKey.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/input/Input.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/model/Property.h"
#include "runtime/input/Response.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"
#include "runtime/display/VTFont.h"

#include <QStringList>

#include <algorithm>
#include <exception>
#include <limits>

namespace vortelan {

namespace {

// The largest 32-bit signed int, passed to readRange where only the minimum matters.
constexpr int noMaximum = 2147483647;

// Routes reads and writes to the expressions of the response window. registerProperties has its
// own copy of these ids, so a new window property has to be added in both places.
const int windowProperties[] = {
    PropertyId::windowcenter,     PropertyId::windowwidth,        PropertyId::windowonset,
    PropertyId::windowoffset,     PropertyId::windowhitduration,  PropertyId::windowmaxcenter,
    PropertyId::windowmincenter,  PropertyId::windowincunit,      PropertyId::windowdecunit,
    PropertyId::windowincthreshold, PropertyId::windowdecthreshold,
};

bool isWindowProperty(int id)
{
    return std::find(std::begin(windowProperties), std::end(windowProperties), id) != std::end(windowProperties);
}

// Shared by obsolete attributes in parseSetting and obsolete property writes in setProperty.
QString obsoleteText()
{
    return QStringLiteral("This command is obsolete and will be ignored.");
}

// Parts compared from the left as decimal numbers; a part that is not a number fails, and the
// shorter list decides nothing.
bool versionAtLeast(const QString& program, const QString& minimum)
{
    // Empty parts are dropped, so "6..1" is compared as 6 and 1.
    const QStringList have = program.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList need = minimum.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // The first differing part decides. "6.10" against "6.9" ties on 6, then 10 > 9 gives true,
    // where comparing text would say the opposite. "7.x" against "6.5" is true without the "x"
    // being looked at.
    for (int i = 0; i < have.size() && i < need.size(); ++i) {
        bool haveOk = false;
        bool needOk = false;
        const qlonglong havePart = have.at(i).toLongLong(&haveOk);
        const qlonglong needPart = need.at(i).toLongLong(&needOk);
        if (!haveOk || !needOk)
            return false;
        if (havePart != needPart)
            return havePart > needPart;
    }
    // Reached when all shared parts are equal: "6" satisfies "6.5", because the loop ends after
    // one part.
    return true;
}

} // namespace

Defaults::Defaults()
    : Element(QString(), QString(), ElementType::defaults),
      DefaultsSettings(this),
      correctFeedback(this),
      errorFeedback(this)
{
    m_font = new VTFont(this, 0);
    // parseSetting passes this kind to the response parsers, so the keyboard applies until an
    // inputdevice setting has been parsed.
    inputDevice.kind = InputKind::Keyboard;
    // The default response window of the script; the Script owns it like every element.
    m_response = new Response(this, QStringLiteral("response"), NameFromParent);
    preTrialPause = new Expression(this, 0.0, VTExtent::None);
    postTrialPause = new Expression(this, 0.0, VTExtent::None);
    // Both positions start at 50 percent. They can still be read as properties, but writing them
    // only gives a warning.
    hPosition = new Expression(this, 50.0, VTExtent::Pct);
    vPosition = new Expression(this, 50.0, VTExtent::Pct);
    // Has to come before validResponses, which takes this object in its constructor.
    correctResponses = new CorrectResponseValues(this);
    validResponses = new ValidResponseValues(this, correctResponses);
    // Monitor 0 is entered once even if it is already listed. With no current script this step is
    // skipped.
    if (Script* script = currentScript) {
        if (!script->monitorsUsed.contains(0))
            script->monitorsUsed.append(0);
    }
    registerProperties();
}

// The font is deleted here because this object replaces it itself in startFreshFont; the response
// is left to the Script.
Defaults::~Defaults()
{
    delete m_font;
}

// Every id listed here has an answer in both getProperty and setProperty. An id added here alone
// would fall through to Element on reads and be refused on writes.
void Defaults::registerProperties()
{
    Element::registerProperties();
    const int ids[] = {
        PropertyId::pretrialpause,      PropertyId::posttrialpause,     PropertyId::windowcenter,
        PropertyId::windowwidth,        PropertyId::windowonset,        PropertyId::windowoffset,
        PropertyId::windowhitduration,  PropertyId::windowmaxcenter,    PropertyId::windowmincenter,
        PropertyId::windowincunit,      PropertyId::windowdecunit,      PropertyId::windowincthreshold,
        PropertyId::windowdecthreshold, PropertyId::hposition,          PropertyId::vposition,
        PropertyId::fontheight,         PropertyId::finishpage,
    };
    for (int id : ids)
        registerProperty(id, false, -1, -1);
}

// ---- Properties ----

Expression* Defaults::windowExpression(int propertyId)
{
    // The defaults' response is made with its window, and both live as long as the defaults.
    return m_response->window->expression(propertyId);
}

// Returns whether a value was produced; for expression-backed properties that is the result of the
// evaluation.
bool Defaults::getProperty(const Property& property, ExpressionValue& out)
{
    const int id = property.id();
    switch (id) {
    case PropertyId::finishpage:
        // Gives the expanded page, not the stored text, so a read can differ from what setProperty
        // was given.
        out.setString(finishPage());
        return true;
    case PropertyId::fontheight:
        if (m_font)
            out.setExtent(m_font->size());
        else
            out.setInt(0);
        return true;
    case PropertyId::hposition:
        return hPosition->evaluate(out);
    case PropertyId::vposition:
        return vPosition->evaluate(out);
    case PropertyId::pretrialpause:
        return preTrialPause->evaluate(out);
    case PropertyId::posttrialpause:
        return postTrialPause->evaluate(out);
    case PropertyId::windowcenter:
        // Reading asks the window for its center instead of evaluating the expression, whereas a
        // write in setProperty does go to the windowcenter expression. This case must stay ahead
        // of the isWindowProperty test, which would match it too.
        out.setInt64(m_response->window->center());
        return true;
    default:
        if (isWindowProperty(id)) {
            Expression* expression = windowExpression(id);
            return expression && expression->evaluate(out);
        }
        return Element::getProperty(property, out);
    }
}

bool Defaults::setProperty(const Property& property, const ExpressionValue& value)
{
    const int id = property.id();
    switch (id) {
    case PropertyId::finishpage:
        // Stored unexpanded; any "<% %>" parts are worked out by finishPage on each read.
        m_finishPage = value.toString();
        return true;
    case PropertyId::fontheight:
        // Without a font the write fails, while the matching read answers 0.
        return m_font && m_font->setSize(value);
    case PropertyId::pretrialpause:
        preTrialPause->setValue(value);
        return true;
    case PropertyId::posttrialpause:
        postTrialPause->setValue(value);
        return true;
    case PropertyId::hposition:
    case PropertyId::vposition:
        // The write counts as handled, so the caller sees success, but the stored position stays
        // as it was.
        scriptWarning(obsoleteText());
        return true;
    default:
        if (isWindowProperty(id)) {
            Expression* expression = windowExpression(id);
            if (!expression)
                return false;
            expression->setValue(value);
            return true;
        }
        // Unlike getProperty, unknown ids are refused here and not passed to Element.
        return false;
    }
}

// ---- Settings ----

int Defaults::parseAttribute(AttributeSetting& setting)
{
    return parseSetting(setting);
}

// Gives the font and fontstyle settings a new font to fill, so nothing from an earlier setting or
// a fontheight write carries over. The old object is gone afterwards: read m_font again instead of
// keeping a copy of the pointer.
void Defaults::startFreshFont()
{
    delete m_font;
    m_font = new VTFont(this, 0);
}

// Returns the parser's result, where a negative number means failure; the geometry cases test for
// that before they touch the graphics.
int Defaults::parseSetting(AttributeSetting& setting)
{
    const QString& value = setting.value;
    GraphicsBase* graphics = currentGraphics;
    // Called only after a successful parse, so bad text is not also reported as missing graphics.
    auto requireGraphics = [&]() {
        if (!graphics)
            reportAssertion(QStringLiteral("currentGraphics failed"), __LINE__, QStringLiteral("Defaults"));
        return graphics != nullptr;
    };
    // A number read with a range is kept even when it is out of it (-1 when there was none).
    auto readRange = [&](int minimum, int maximum, int& number) {
        number = 0;
        return checkTrailingText(value, readIntegerInRange(value, 0, minimum, maximum, number), -1);
    };
    auto readKeyword = [&](const char* const* table, int count, std::int32_t& target) {
        int index = -1;
        const int result = checkTrailingText(value, readKeywordSetting(value, 0, table, count, index), -1);
        // The index decides, not the result: with no keyword matched it stays -1 and the target
        // keeps its earlier value.
        if (index >= 0)
            target = index;
        return result;
    };

    switch (setting.id) {
    case AttributeId::bidirectional:
        return readKeyword(booleanNames, booleanNameCount, bidirectional);
    case AttributeId::blockfeedback:
        return parseBlockFeedback(value, blockFeedbackLatency, blockFeedbackMedianLatency, blockFeedbackCorrect,
                                  blockFeedbackWindow);
    case AttributeId::canvasaspectratio:
    case AttributeId::windowaspectratio: {
        double width = 0.0;
        double height = 0.0;
        const int result = parseAspectRatio(value, width, height);
        // With no graphics the assertion is reported and the size is dropped, yet the parse result
        // is still returned.
        if (result >= 0 && requireGraphics()) {
            if (setting.id == AttributeId::canvasaspectratio)
                graphics->setCanvasAspectRatio(width, height);
            else
                graphics->setWindowAspectRatio(width, height);
        }
        return result;
    }
    case AttributeId::canvasposition: {
        Expression* x = nullptr;
        Expression* y = nullptr;
        const int result = parsePosition(value, x, y);
        if (result >= 0 && requireGraphics())
            graphics->setCanvasPosition(x, y);
        return result;
    }
    case AttributeId::canvassize:
    case AttributeId::windowsize: {
        Expression* width = nullptr;
        Expression* height = nullptr;
        const int result = parseSize(value, width, height, VTExtent::Pct);
        if (result >= 0 && requireGraphics()) {
            if (setting.id == AttributeId::canvassize)
                graphics->setCanvasSize(width, height);
            else
                graphics->setWindowSize(width, height);
        }
        return result;
    }
    case AttributeId::com1baudrate:
    case AttributeId::com2baudrate: {
        int rate = 0;
        const int result = readRange(1, noMaximum, rate);
        // com1 uses slot 0 and com2 slot 1. The rate is stored whatever the result says.
        comBaudRates[setting.id == AttributeId::com1baudrate ? 0 : 1] = rate;
        return result;
    }
    case AttributeId::combaudrates:
        return parseComBaudRates(value);
    case AttributeId::correctresponse:
        // Ties the valid responses to the same list that the next line fills.
        validResponses->correctValues = correctResponses;
        return parseResponseValues(value, *correctResponses, inputDevice.kind);
    case AttributeId::validkeys:
    case AttributeId::validresponse:
        return parseResponseValues(value, *validResponses, inputDevice.kind);
    case AttributeId::displaymode:
    case AttributeId::endlock:
    case AttributeId::italic:
    case AttributeId::position:
    case AttributeId::refreshrate:
        scriptWarning(obsoleteText());
        // Zero is not a failure, so scripts that still carry these settings go on; the value
        // itself is never read.
        return 0;
    case AttributeId::finishpage:
        return parseText(value, m_finishPage);
    case AttributeId::font:
        // Must run before parseFont, which writes into the font it is given.
        startFreshFont();
        return parseFont(value, 0, m_font);
    case AttributeId::fontstyle:
        startFreshFont();
        return parseFontStyle(value, 0, m_font);
    case AttributeId::halign:
        return readKeyword(horizontalAlignmentNames, horizontalAlignmentNameCount, horizontalAlignment);
    case AttributeId::valign:
        return readKeyword(verticalAlignmentNames, verticalAlignmentNameCount, verticalAlignment);
    case AttributeId::inputdevice:
        return parseInputDevice(value, inputDevice);
    case AttributeId::joystickthreshold: {
        int percent = 0;
        const int result = readRange(0, 100, percent);
        // The reader can hand over any 32-bit number; times 100 it is kept within 32 bits.
        const std::int64_t scaled = std::int64_t(percent) * 100;
        // Stored in hundredths of a percent: 25 becomes 2500 and 100 becomes 10000. An input of
        // 30000000 would give 3000000000 and is held at 2147483647.
        joystickThreshold = std::int32_t(std::clamp<std::int64_t>(scaled, std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
        return result;
    }
    case AttributeId::lptaddresses:
        return parseLptAddresses(value);
    case AttributeId::minimumversion:
        return parseQuotedString(value, minimumVersion);
    case AttributeId::pretrialpause:
        preTrialPause->setText(value);
        // The whole text goes to the expression, so its full length is reported as used.
        return value.size();
    case AttributeId::posttrialpause:
        postTrialPause->setText(value);
        return value.size();
    case AttributeId::quitcommand:
    case AttributeId::skipcommand: {
        std::unique_ptr<CommandKey>& command = setting.id == AttributeId::quitcommand ? m_quitCommand : m_skipCommand;
        // Created at the first such setting; a repeated one is parsed into the same object.
        if (!command)
            command = std::make_unique<CommandKey>();
        return parseCommandKey(value, *command);
    }
    case AttributeId::resetinterval: {
        int interval = 0;
        const int result = readRange(0, noMaximum, interval);
        defaultResetInterval = interval;
        return result;
    }
    case AttributeId::screencolor:
        return parseColor(value, screenColor);
    case AttributeId::txbgcolor:
        return parseColor(value, textBackgroundColor);
    case AttributeId::txcolor:
        return parseColor(value, textColor);
    case AttributeId::voicekeythreshold: {
        int threshold = 0;
        const int result = readRange(0, 100, threshold);
        voiceKeyThreshold = threshold;
        return result;
    }
    default:
        return Element::parseAttribute(setting);
    }
}

// The two checks are independent, so one run can report both errors; nothing is returned.
void Defaults::validate()
{
    if (!meetsMinimumVersion()) {
        scriptError(QStringLiteral("This script requires Vortelan version %1 or higher to run. Please download the "
                                   "latest version from %2.")
                        .arg(minimumVersion, productHomeUrl()));
    }
    // Tests the stored text before expansion, so a page that begins with a "<% %>" part is
    // rejected whatever it would expand to. The prefix is case-sensitive. An empty page passes,
    // since finishPage then uses the script's own.
    if (!m_finishPage.isEmpty() && !m_finishPage.startsWith(QLatin1String("http://"))
        && !m_finishPage.startsWith(QLatin1String("https://"))) {
        // Set just for this report and cleared after it, so later messages do not carry the
        // attribute name.
        currentAttribute = QStringLiteral("finishpage");
        scriptErrorArg(QStringLiteral("The finish page '%1' is invalid."), m_finishPage);
        currentAttribute.clear();
    }
}

// ---- Queries ----

bool Defaults::meetsMinimumVersion() const
{
    // No minimum was given, so there is nothing to compare.
    if (minimumVersion.isEmpty())
        return true;
    return versionAtLeast(QStringLiteral(VORTELAN_VERSION_TEXT), minimumVersion);
}

QString Defaults::finishPage()
{
    // The page a web link or the workbench handed over is text from outside the script: its "<% %>"
    // parts are never evaluated, so that a link cannot change the experiment's state or its data.
    if (m_finishPage.isEmpty()) {
        // The script's page is returned as it stands; with no script the result is an empty
        // string.
        const Script* script = currentScript;
        return script ? script->finishPage : QString();
    }
    const QString& page = m_finishPage;
    if (!hasEmbeddedExpression(page))
        return page;
    // Values put in are never read again for "<% %>" parts.
    QString expanded;
    // Runs on every call, so the page reflects the values at the time of asking.
    expandEmbeddedExpressions(this, page, expanded, m_finishPageExpressions);
    return expanded;
}

} // namespace vortelan
