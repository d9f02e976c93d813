/*
 * Runs a question answered by typing text into a box with a submit button. Preparing the question
 * computes the two rectangles, showing it creates fresh controls there, and hiding it deletes them
 * and repaints their areas. Each key press in the box goes through an event filter that applies
 * the mask and character limit and reports changes for the latencies. Return, the button or a
 * submit message copies the box's text into the answer and posts it, and validation later judges
 * the text held in the response record. Layout has to come before showing, because the controls
 * take their places from the stored rectangles.
 */
#include "runtime/events/OpenEnded.h"

#include "platform/graphics/DevicePixels.h"
#include "platform/input/VirtualKeys.h"
#include "platform/system/Beep.h"
#include "platform/system/Clock.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/base/TextEncoding.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/MaskedTyping.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/RunWindowHost.h"
#include "runtime/display/VTFont.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/HotKeys.h"
#include "runtime/input/Input.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/ColorValue.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/NumberFormat.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <climits>
#include <limits>
#include <utility>

namespace vortelan {

namespace {

// WM_USER + 103 sends the text as it stands. The number has no name among the input messages:
// nothing in the system posts it yet, and a peer that does expects this number.
constexpr std::uint32_t kSubmitTextMessage = platform::WM_USER + 103;

// Null while no run window host exists; OpenEndedEdit::create then fails, and showControls with
// it.
QWidget* controlsParent()
{
    IRunWindowHost* host = findRunWindowHost(0);
    return host ? host->presenterHost() : nullptr;
}

int scrollOffset()
{
    IRunWindowHost* host = findRunWindowHost(0);
    return host ? host->scrollOffset() : 0;
}

// Left to right unless a current script has defaults that ask for bidirectional text.
bool rightToLeft()
{
    const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr;
    return defaults && defaults->isBidirectional();
}

// Qt reports the main Return key and the keypad's Enter as two different keys; both count as a
// line break here.
bool isLineBreakKey(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

// Holds 82 characters: 26 + 10 + 5 + 26 + 10 + 5. layoutControls divides by that number, so a
// change to this text needs the same change there.
const QString OpenEnded::sampleText =
    QStringLiteral("abcdefghijklmnopqrstuvwxyz1234567890!@#$%ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!@#$%");

// ---- OpenEndedEdit --------------------------------------------------------------------------------

OpenEndedEdit::OpenEndedEdit(OpenEnded* question) : m_question(question) {}

// The box is a child of the host's widget, so it may already have gone with its parent. The
// QPointer is null in that case and the delete does nothing.
OpenEndedEdit::~OpenEndedEdit()
{
    delete m_box.data();
}

// Builds the widget for the requested kind and keeps it only once it is fully set up. A second
// call replaces the earlier box; without a parent widget the call returns false and leaves an
// earlier box in place.
bool OpenEndedEdit::create(bool multiline, const Rect& rect, VTFont* font, const QRegExp& filter,
                           const QString& initialText)
{
    QWidget* parent = controlsParent();
    if (!parent)
        return false;
    delete m_box.data();
    m_multiline = multiline;
    m_filter = filter;
    QWidget* box = nullptr;
    if (multiline) {
        auto* plain = new QPlainTextEdit(parent);
        plain->setPlainText(initialText);
        plain->setTabChangesFocus(false);
        box = plain;
    } else {
        auto* line = new QLineEdit(parent);
        line->setText(initialText);
        box = line;
    }
    box->setObjectName(QStringLiteral("OpenEndedEdit%1").arg(controlId));
    box->setLayoutDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    box->setContextMenuPolicy(Qt::NoContextMenu);
    box->setAcceptDrops(false);
    if (font) {
        if (const QFont* handle = font->handle())
            box->setFont(platform::deviceFont(box, *handle));
    }
    // The rectangle is in content coordinates while the widget sits in the visible area, so the
    // scroll offset is taken off: y 500 with an offset of 120 puts the box at 380. m_rect keeps
    // the unscrolled rectangle.
    platform::setDeviceGeometry(box, QRect(rect.x, rect.y - scrollOffset(), rect.w, rect.h));
    box->installEventFilter(this);
    box->show();
    m_box = box;
    m_rect = rect;
    return true;
}

// Tries both widget kinds, since m_box is held as a plain QWidget. A box that has gone fails both
// casts and gives an empty string.
QString OpenEndedEdit::text() const
{
    if (auto* line = qobject_cast<QLineEdit*>(m_box.data()))
        return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(m_box.data()))
        return plain->toPlainText();
    return QString();
}

void OpenEndedEdit::setCharLimit(int limit)
{
    // Negative limits become 0, which means no limit. The value is stored before the widget is
    // looked at, as eventFilter uses it for both kinds of box.
    m_charLimit = std::max(0, limit);
    // The typing filter holds the box to the limit, refusing a key whose character would not fit
    // whole; the line edit's own cap would keep the first half of a surrogate pair, which the data
    // file gets as "?". A default response longer than the limit is cut there, or before a character
    // that the limit would split.
    auto* line = qobject_cast<QLineEdit*>(m_box.data());
    if (!line)
        return;
    // QLineEdit has a built-in maximum of 32767 characters; raising it leaves m_charLimit as the
    // one limit. A multi-line box has returned above, so a long default text stays whole there and
    // the limit acts on typing alone.
    line->setMaxLength(std::numeric_limits<int>::max());
    if (m_charLimit > 0 && line->text().size() > m_charLimit)
        line->setText(leftWhole(line->text(), m_charLimit));
}

void OpenEndedEdit::setFocus()
{
    if (m_box)
        m_box->setFocus();
}

// Takes over every key press of the box: returning true keeps the widget from handling the key
// itself, so typeIntoBox is the one way a key changes the text. Other events, and those of other
// objects, take the normal path.
bool OpenEndedEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_box.data() || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    // The test asks the question, not m_multiline. A box that is multi-line just because it is
    // tall therefore still takes no breaks, and its plain Return is left for handleWindowMessage
    // to send on release.
    if (isLineBreakKey(key) && (ctrl || !m_question->isMultilineBox())) {
        // Ctrl+Return is the line feed that sends the answer; a single-line box takes no breaks.
        if (ctrl)
            m_question->submitAnswer(true);
        return true;
    }
    // The latencies move on only when the key really changed the text; a key refused by the filter
    // or the limit leaves them alone.
    if (typeIntoBox(m_box.data(), key, m_filter, m_charLimit, !m_multiline))
        m_question->onTextChanged();
    return true;
}

// ---- OpenEndedButton ------------------------------------------------------------------------------

OpenEndedButton::OpenEndedButton(OpenEnded* owner) : question(owner)
{
    QObject::connect(this, &QPushButton::clicked, this, [this]() { question->submitAsTyped(); });
}

// ---- OpenEnded ------------------------------------------------------------------------------------

OpenEnded::OpenEnded(const QString& name, const QString& label, int type) : Question(name, label, type)
{
    // Virtual calls in a constructor do not reach a derived class, so the qualified name says
    // which version runs. A subclass with properties of its own has to register them itself.
    OpenEnded::registerProperties();
}

OpenEnded::~OpenEnded()
{
    deleteControls();
    delete responseFont;
}

// Safe to repeat, since both pointers are null afterwards. The edit object is owned here and takes
// its widget along; the button's guarded pointer may already be null if the run window deleted it.
void OpenEnded::deleteControls()
{
    delete editBox;
    editBox = nullptr;
    delete submitButton.data();
    submitButton = nullptr;
}

// The base defaults come first so that the typing device and free response mode replace them. The
// correct set is made before the valid set, which takes it as an argument, and until the script
// says otherwise any response is valid.
void OpenEnded::applyDefaults()
{
    Question::applyDefaults();
    InputDeviceSetting device;
    device.kind = InputKind::OpenEnded;
    inputDevice = device;
    correctValues = new CorrectResponseValues(this);
    validValues = new ValidResponseValues(this, correctValues);
    validValues->anyResponse = true;
    validValues->defined = true;
    setResponseMode(ResponseMode::Free);
}

int OpenEnded::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::buttonlabel:
        return parseQuotedString(value, buttonLabel);
    case AttributeId::charlimit:
        return checkTrailingText(value, readIntegerInRange(value, 0, 0, INT_MAX, charLimit), -1);
    case AttributeId::linelength:
        return checkTrailingText(value, readIntegerInRange(value, 0, 0, INT_MAX, lineLength), -1);
    case AttributeId::numlines:
        return checkTrailingText(value, readIntegerInRange(value, 0, 0, INT_MAX, numLines), -1);
    // Works in either order with /validresponse. A valid set the script gave is kept and pointed
    // at the new correct set; otherwise a fresh one replaces the set from applyDefaults.
    case AttributeId::correctresponse:
        correctValues = new CorrectResponseValues(this);
        if (!validResponsesGiven)
            validValues = new ValidResponseValues(this, correctValues);
        validValues->correctValues = correctValues;
        return parseResponseValues(value, *correctValues, inputDevice.kind);
    case AttributeId::defaultresponse:
        defaultResponse = new Expression(this, value.trimmed(), -1);
        return 0;
    case AttributeId::mask: {
        // parseMask also hands back a keyboard kind, which this question has no use for.
        int keyboardKind = 0;
        return parseMask(value, masks, keyboardKind);
    }
    case AttributeId::multiline:
        return parseBoolean(value, multiline);
    case AttributeId::required:
        return parseBoolean(value, required);
    case AttributeId::range:
        return parseRange(value, minValue, maxValue);
    case AttributeId::responsefontstyle:
        return parseFontStyle(value, monitor, responseFont);
    case AttributeId::size:
        return parseSize(value, widthExpression, heightExpression, VTExtent::Px);
    case AttributeId::validkeys:
    case AttributeId::validresponse:
        // Remembered so that a later /correctresponse does not replace this set.
        validResponsesGiven = true;
        validValues = new ValidResponseValues(this, correctValues);
        return parseResponseValues(value, *validValues, inputDevice.kind);
    default:
        return Question::parseAttribute(setting);
    }
}

// Typed answers are text, so correct or valid responses given as codes are reported as invalid.
// currentAttribute is set to the attribute at fault for each report and put back at the end.
void OpenEnded::validate()
{
    Question::validate();
    const QString previous = currentAttribute;
    if (correctValues && correctValues->valueKind() == ResponseValues::KindCodes) {
        currentAttribute = QStringLiteral("correctresponse");
        scriptError(QStringLiteral("Invalid setting."));
    }
    if (validValues && validValues->valueKind() == ResponseValues::KindCodes) {
        currentAttribute = QStringLiteral("validresponse");
        scriptError(QStringLiteral("Invalid setting."));
    }
    currentAttribute = previous;
}

bool OpenEnded::prepare()
{
    // Read before the base call so that the test below sees the state on entry. A question already
    // prepared keeps its layout and its latencies.
    const bool wasPrepared = prepared;
    if (!Trial::prepare())
        return false;
    if (!wasPrepared) {
        layoutControls();
        firstCharLatency = 0;
        lastCharLatency = 0;
    }
    return true;
}

// Measures the sample text and the button label, derives the sizes from them and places both
// rectangles about the question's centre. Returns false, with the old rectangles untouched, when
// there is no display or a measurement fails.
bool OpenEnded::layoutControls()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    int sw = 0;
    int sh = 0;
    if (!display->measureText(sampleText, responseFont, GraphicsBase::AlignCentre, &sw, &sh, monitor))
        return false;
    int bw = 0;
    int bh = 0;
    if (!display->measureText(buttonLabel, ownFont, GraphicsBase::AlignCentre, &bw, &bh, monitor))
        return false;
    // Room around the label: text of 60 by 16 gives a button of 80 by 26.
    bw += 20;
    bh += 10;
    // Average character width. A sample 820 wide gives 10, so with the default lineLength of 20
    // and no width expression the box is 10 * 20 + 4 = 204 wide.
    const int a = int(roundToInt(double(sw) / 82.0));
    int width = widthExpression ? widthExpression->evaluatePixels(monitor, false) : a * lineLength + 4;
    int height = heightExpression ? heightExpression->evaluatePixels(monitor, true) : (sh + 1) * numLines;
    if (widthExpression || heightExpression) {
        if (numLines == 1 && height < sh)
            height = sh + 1;
        else if (height < 2 * sh)
            height = 2 * (sh + 1);
        // Keeps a scripted width from becoming too narrow to type in, without asking for more
        // characters than the answer can have. With both settings at 20 and characters 10 wide, hi
        // is 5, so a width under 50 becomes 60. A charLimit of 0 makes both bounds 0, and no width
        // is raised.
        const int m = std::min(lineLength, charLimit);
        const int lo = std::min(m, 3);
        const int hi = std::min(m, 5);
        if (m <= 10 && width < a * lo)
            width = a * (lo + 1);
        else if (width < a * hi)
            width = a * (hi + 1);
    }
    const int cx = centreX();
    const int cy = centreY();
    // The box ends 5 above the centre and the button starts 5 below it. With the centre at y 300
    // and a height of 17, the box spans 278 to 295 and the button starts at 305.
    editRect = Rect{cx - width / 2, cy - height - 5, width, height};
    buttonRect = Rect{cx - bw / 2, cy + 5, bw, bh};
    display->canvasToWindow(&editRect, monitor);
    display->canvasToWindow(&buttonRect, monitor);
    return true;
}

// Creates the box and button at the rectangles from layoutControls. If either cannot be created,
// both are deleted, so the question never stays half shown.
bool OpenEnded::showControls()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    bool multi = isMultilineBox();
    // A scripted height can call for a multi-line widget even with one line set: when "WM"
    // measures 16 high, a box taller than 24 gets one. This changes the widget alone;
    // isMultilineBox() stays false, so plain Return still sends the answer.
    if (!multi && heightExpression) {
        int ww = 0;
        int wh = 0;
        if (display->measureText(QStringLiteral("WM"), responseFont, GraphicsBase::AlignCentre, &ww, &wh, monitor)
            && editRect.h > 1.5 * wh)
            multi = true;
    }
    QString initial;
    if (defaultResponse)
        initial = defaultResponse->evaluateString();
    deleteControls();
    editBox = new OpenEndedEdit(this);
    if (!editBox->create(multi, editRect, responseFont, masks.isEmpty() ? QRegExp() : masks.first(), initial)) {
        deleteControls();
        return false;
    }
    display->eraseScreenRect(editRect, monitor);
    // Has to follow create(), because an overlong default text is cut in the widget itself.
    editBox->setCharLimit(charLimit);
    submitButton = new OpenEndedButton(this);
    if (!submitButton->create(buttonLabel, buttonRect, OpenEndedButton::buttonId, ownFont, true)) {
        deleteControls();
        return false;
    }
    display->eraseScreenRect(buttonRect, monitor);
    editBox->setFocus();
    // Taken once the controls stand, so that handleWindowMessage can tell a Return pressed for
    // this box from one pressed earlier.
    m_shownAt = platform::clockTicks();
    m_returnDown = false;
    RunWindow::answersFromNow();
    return true;
}

// The controls go first and in any case, even when there is no display to repaint. Both areas are
// then filled with the screen colour and presented; a failed present still counts as success if
// the display recovers.
bool OpenEnded::hideControls()
{
    deleteControls();
    if (RunWindow* window = primaryRunWindow())
        window->dialogNavigation = false;
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    const ColorValue screen = currentScript && currentScript->screenColor ? *currentScript->screenColor
                                                                          : ColorValue(nullptr, 0xFFFFFFFFu);
    if (!display->fillBackBufferRect(buttonRect, screen, monitor) || !display->fillBackBufferRect(editRect, screen, monitor))
        return false;
    return display->present(0) || display->recoverFromPresentFailure();
}

void OpenEnded::submitAnswer(bool trimLineEnd)
{
    if (!editBox || !editBox->isCreated())
        return;
    answer = editBox->text();
    // Removes one "\n" or "\r\n" and no more: "yes\r\n" becomes "yes", while "yes\n\n" keeps its
    // first break.
    if (trimLineEnd && answer.endsWith(QLatin1Char('\n'))) {
        answer.chop(1);
        if (answer.endsWith(QLatin1Char('\r')))
            answer.chop(1);
    }
    postOpenEndedText(answer);
}

void OpenEnded::submitAsTyped()
{
    if (!editBox || !editBox->isCreated())
        return;
    answer = editBox->text();
    postOpenEndedText(answer);
}

void OpenEnded::onTextChanged()
{
    const std::int64_t latency = g_input ? g_input->elapsedMs() : 0;
    // Zero stands for "no change yet", as set by prepare. Changes at 350 and 900 ms leave 350 as
    // the first latency and 900 as the last.
    if (firstCharLatency == 0)
        firstCharLatency = latency;
    lastCharLatency = latency;
}

// Applies the checks from cheapest to most general, each only if those before it passed: required
// text, masks, range, then the trial's own valid responses. A refusal beeps and returns the focus
// to the box so that typing can go on.
bool OpenEnded::isValidResponse(const ResponseRecord& record)
{
    Script* script = currentScript;
    // The run modes from monkey to screen capture accept whatever text arrives, skipping every
    // check.
    if (script && script->monkeyMode >= Script::RunModeMonkey && script->monkeyMode <= Script::RunModeScreenCapture)
        return true;
    const QString& text = record.text;
    bool valid = !(required && text.trimmed().isEmpty());
    // One matching mask is enough, but it has to match the whole text. An empty answer is tested
    // too, so a mask that does not match empty text refuses it even when required is false.
    if (valid && !masks.isEmpty()) {
        valid = std::any_of(masks.begin(), masks.end(), [&](const QRegExp& mask) {
            QRegExp matcher(mask);
            return matcher.exactMatch(text);
        });
    }
    // The range counts only when both ends are set, and both ends belong to it: with 1 and 10, the
    // answers 1 and 10 pass. Text that is no number fails, as does a bound that cannot be
    // evaluated.
    if (valid && minValue && maxValue) {
        bool isNumber = false;
        const double number = readLocaleNumber(text.trimmed(), &isNumber);
        ExpressionValue low;
        ExpressionValue high;
        valid = isNumber && minValue->evaluate(low) && maxValue->evaluate(high) && low.toDouble() <= number
            && number <= high.toDouble();
    }
    if (valid)
        valid = Trial::isValidResponse(record);
    if (!valid) {
        platform::beep();
        if (editBox)
            editBox->setFocus();
    }
    return valid;
}

// Returns true only when the release of Return sends the answer. Key presses are merely noted
// here; sending waits for the release.
bool OpenEnded::handleWindowMessage(platform::QueuedMessage& message)
{
    namespace VK = platform::VirtualKey;
    if (message.message == kSubmitTextMessage) {
        submitAsTyped();
        return false;
    }
    // A held Return's repeats are no downs: only a Return that went down after the box showed sends
    // the answer with its release.
    const bool repeated = (std::uint64_t(message.lParam) >> 30) & 1u;
    if (message.message == platform::WM_KEYDOWN && message.wParam == platform::MessageWParam(VK::Return)
        && !repeated && message.happenedAt() >= m_shownAt)
        m_returnDown = true;
    if (message.message != platform::WM_KEYUP)
        return false;
    // Tested before Return and Escape, so an abort key is not also treated as one of those.
    if (isAbortMessage(message.message, message.wParam, message.lParam) && submitButton) {
        // The wait ends on the text as it stands.
        submitAsTyped();
        return false;
    }
    if (message.wParam == platform::MessageWParam(VK::Return)) {
        // Clears the mark while reading it, so one press sends at most one answer. A release
        // without a noted press, such as that of a Return held since the previous question, is
        // ignored.
        if (!std::exchange(m_returnDown, false))
            return false;
        const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
        // In a multi-line box a plain Return is the line break the box already took.
        if (!ctrl && isMultilineBox())
            return false;
        submitAnswer(true);
        return true;
    }
    // Releasing Escape takes the keyboard focus out of the box and gives it to the run window; the
    // text stays and nothing is sent.
    if (message.wParam == platform::MessageWParam(VK::Escape)) {
        if (RunWindow* window = primaryRunWindow())
            window->setFocus();
    }
    return false;
}

// The second group passes true where the first passes false: the latencies are measured, and
// setProperty has no case for them.
void OpenEnded::registerProperties()
{
    for (int id : {PropertyId::buttonlabel, PropertyId::charlimit, PropertyId::defaultresponse, PropertyId::height,
                   PropertyId::width, PropertyId::maxvalue, PropertyId::minvalue, PropertyId::multiline,
                   PropertyId::required})
        registerProperty(id, false, -1, -1);
    for (int id : {PropertyId::firstcharlatency, PropertyId::lastcharlatency})
        registerProperty(id, true, -1, -1);
}

bool OpenEnded::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::buttonlabel:
        out.setQuotedString(buttonLabel);
        return true;
    case PropertyId::charlimit:
        out.setInt(charLimit);
        return true;
    case PropertyId::defaultresponse:
        if (defaultResponse)
            return defaultResponse->evaluate(out);
        out.setQuotedString(QString());
        return true;
    case PropertyId::firstcharlatency:
        out.setInt64(firstCharLatency);
        return true;
    case PropertyId::lastcharlatency:
        out.setInt64(lastCharLatency);
        return true;
    case PropertyId::height:
        // A size set by expression is returned as that expression's value, otherwise as the size
        // in editRect from the last layout.
        if (heightExpression)
            return heightExpression->evaluate(out);
        out.setInt(editRect.h);
        return true;
    case PropertyId::width:
        if (widthExpression)
            return widthExpression->evaluate(out);
        out.setInt(editRect.w);
        return true;
    case PropertyId::maxvalue:
    case PropertyId::minvalue: {
        Expression* expression = property.id() == PropertyId::maxvalue ? maxValue : minValue;
        if (expression)
            return expression->evaluate(out);
        // A missing bound reads as 0, although isValidResponse then applies no range at all.
        out.setDouble(0.0);
        return true;
    }
    case PropertyId::multiline:
        out.setBool(multiline);
        return true;
    case PropertyId::required:
        out.setBool(required);
        return true;
    default:
        return Question::getProperty(property, out);
    }
}

bool OpenEnded::setProperty(const Property& property, const ExpressionValue& value)
{
    // Writes through the member's own pointer. The caller passes a new expression only when the
    // member is null, so an existing one is kept and updated, and the delete then gets null.
    const auto write = [&](Expression*& expression, Expression* made) {
        if (!expression)
            expression = made;
        else
            delete made;
        return expression->setValue(value);
    };
    switch (property.id()) {
    case PropertyId::buttonlabel:
        buttonLabel = value.toString();
        return true;
    case PropertyId::charlimit:
        // A box already on screen keeps its limit, since showControls is what hands charLimit to
        // it.
        charLimit = std::int32_t(value.toInt64());
        return true;
    case PropertyId::defaultresponse:
        return write(defaultResponse, defaultResponse ? nullptr : new Expression(this));
    case PropertyId::height:
        // A size created here is made in percent, whereas /size passes pixels to its parser.
        // Neither size moves a box already laid out; the next layoutControls reads it.
        return write(heightExpression, heightExpression ? nullptr : new Expression(this, 0.0, VTExtent::Pct));
    case PropertyId::width:
        return write(widthExpression, widthExpression ? nullptr : new Expression(this, 0.0, VTExtent::Pct));
    case PropertyId::maxvalue:
        // Setting one bound on a question without a range leaves the check off until the other
        // bound exists too.
        return write(maxValue, maxValue ? nullptr : new Expression(this, 0.0, -1));
    case PropertyId::minvalue:
        return write(minValue, minValue ? nullptr : new Expression(this, 0.0, -1));
    case PropertyId::multiline:
        multiline = value.toBool();
        return true;
    case PropertyId::required:
        required = value.toBool();
        return true;
    default:
        return Question::setProperty(property, value);
    }
}

} // namespace vortelan
