/*
 * Runs a rating scale: a row of labelled buttons joined by a line, answered by mouse or keyboard.
 * setNumPoints builds the buttons, the value texts and the response sets; layoutControls then
 * computes the rectangles that showControls draws from and hideControls clears. The keyboard path
 * goes through handleWindowMessage, which moves selectedButton, and Return clicks it. Mouse and
 * keyboard answers meet in LikertButton::click, which posts WM_LIKERT_BUTTON. Points are numbered
 * from 1 in scripts and properties, while the lists behind them count from 0.
 */
#include "runtime/events/Likert.h"

#include "platform/input/VirtualKeys.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/InputMessageNumbers.h"
#include "runtime/display/RunWindow.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/HotKeys.h"
#include "runtime/input/Input.h"
#include "runtime/input/InputMessage.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/ColorValue.h"
#include "runtime/model/DefaultsSettings.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"

#include <QKeyEvent>

#include <algorithm>

namespace vortelan {

namespace {

// Gives 0 when there is no display, so margins and gaps collapse.
int percentOfCanvas(double pct, bool vertical, int monitor)
{
    GraphicsBase* display = currentGraphics;
    return display ? display->toCanvasPixels(pct, vertical, VTExtent::Pct, monitor) : 0;
}

void focusRunWindow()
{
    if (RunWindow* window = primaryRunWindow())
        window->setFocus();
}

} // namespace

// ---- LikertButton ---------------------------------------------------------------------------------

LikertButton::LikertButton(Likert* owner) : likert(owner)
{
    // LikertButton::click hides the non-virtual click of QPushButton. A mouse click arrives here
    // through the signal, while handleWindowMessage calls click directly without emitting it, so
    // each way posts one message.
    QObject::connect(this, &QPushButton::clicked, this, [this]() { click(); });
}

void LikertButton::click()
{
    if (!isCreated())
        return;
    setDown(false);
    focusRunWindow();
    // The code sent is the control id less 4000. createButtons numbers the ids upwards from
    // firstButtonId, so that constant and the 4000 must be changed together.
    postInputMessage(WM_LIKERT_BUTTON, platform::MessageWParam(controlId() - 4000), 0);
}

// Ignoring the event passes it on to the parent widget. QPushButton's own handling would take
// Space as a click, whereas handleWindowMessage uses Space to move to the next point.
void LikertButton::keyPressEvent(QKeyEvent* event)
{
    event->ignore();
}

void LikertButton::keyReleaseEvent(QKeyEvent* event)
{
    event->ignore();
}

// ---- Likert ---------------------------------------------------------------------------------------

Likert::Likert(const QString& name, const QString& label, int type) : Question(name, label, type)
{
    // A width of 0 means no fixed column width: layoutControls then sizes the columns from the
    // labels.
    anchorWidth = new Expression(this, 0.0, VTExtent::Px);
    m_primaryColor = new ColorValue(this, 0xFFFFFFFFu);
    m_secondaryColor = new ColorValue(this, 0xFFFF0000u);
    m_textColor = new ColorValue(this, 0xFF000000u);
    Likert::registerProperties();
}

// anchorWidth is not deleted here, because the Script owns expressions.
Likert::~Likert()
{
    for (LikertButton* button : qAsConst(buttons))
        delete button;
    delete m_textColor;
    delete m_primaryColor;
    delete m_secondaryColor;
}

void Likert::applyDefaults()
{
    // The base defaults go first so that the device and the colour set below stand.
    Question::applyDefaults();
    InputDeviceSetting device;
    device.kind = InputKind::Likert;
    inputDevice = device;
    if (const DefaultsSettings* defaults = currentScript ? currentScript->defaultsSettings() : nullptr)
        m_textColor->assign(defaults->textColor);
    setNumPoints(5);
}

void Likert::removeButtons()
{
    // Cleared before the deletes, since it points at one of the buttons or is null.
    selectedButton = nullptr;
    for (LikertButton* button : qAsConst(buttons))
        delete button;
    buttons.clear();
    buttonRects.clear();
}

// Rebuilds the scale for n points, with n forced into 1 to maxPoints. The value texts of points 1
// to n go back to "1", "2" and so on, so custom values must be set after the count. Labels are
// kept, and neither list ever shrinks: going from 7 points to 5 leaves labels 6 and 7 stored for a
// later increase.
void Likert::setNumPoints(int n)
{
    n = std::clamp(n, 1, maxPoints);
    removeButtons();
    // The former response sets are not deleted here, because the Script owns them.
    correctValues = new CorrectResponseValues(this);
    validValues = new ValidResponseValues(this, correctValues);
    numPoints = n;
    while (anchors.size() < n)
        anchors.append(QString());
    while (buttonValues.size() < n)
        buttonValues.append(QString());
    for (int i = 0; i < n; ++i) {
        // A placeholder that keeps the lists the same length until layoutControls computes the
        // real rectangle.
        buttonRects.append(Rect());
        buttons.append(new LikertButton(this));
        buttonValues[i] = QStringLiteral("%1").arg(i + 1);
        validValues->addScalePoint(i + 1);
    }
    // Links the buttons in a ring for the arrow keys. With n = 5, index 4 leads on to 0 and index
    // 0 leads back to 4; a single button links to itself.
    for (int i = 0; i < n; ++i) {
        buttons[i]->next = buttons[(i + 1) % n];
        buttons[i]->previous = buttons[(i + n - 1) % n];
    }
    registerPointProperties();
}

// Registers the label and value properties of points not yet registered. m_registeredPoints only
// rises, so repeated calls never register a point twice. The count follows the longer list, which
// can exceed numPoints.
void Likert::registerPointProperties()
{
    const int count = int(std::max(anchors.size(), buttonValues.size()));
    for (int point = m_registeredPoints + 1; point <= count; ++point) {
        registerProperty(PropertyId::anchorlabel, false, point, -1);
        registerProperty(PropertyId::anchorvalue, false, point, -1);
    }
    m_registeredPoints = std::max(m_registeredPoints, count);
}

bool Likert::isPointOfScale(int point)
{
    if (point <= 0) {
        scriptError(QStringLiteral("A quote, number, or label is missing."));
        return false;
    }
    if (point > numPoints) {
        scriptErrorNumbers(QStringLiteral("Illegal reference to selection %1. Likert has only %2 selections."), point,
                           numPoints);
        return false;
    }
    return true;
}

void Likert::setAnchor(const QString& text, int point)
{
    if (!isPointOfScale(point))
        return;
    // A label can be given once: an empty one may be filled, but a filled one is reported and
    // kept. setProperty does not apply this rule.
    if (!anchors.at(point - 1).isEmpty()) {
        scriptError(QStringLiteral("Illegal redefinition of selection %2.").replace(QLatin1String("%2"),
                                                                                     QString::number(point)));
        return;
    }
    anchors[point - 1] = text;
}

void Likert::setButtonValue(const QString& text, int point)
{
    if (isPointOfScale(point))
        buttonValues[point - 1] = text;
}

QString Likert::buttonValue(int point) const
{
    return point >= 1 && point <= buttonValues.size() ? buttonValues.at(point - 1) : QString();
}

QString Likert::controlResponseText(const ResponseRecord& record)
{
    // The recorded code is used as a 1-based point number; outside the list the text is empty.
    return buttonValue(record.code);
}

int Likert::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::anchors:
        return parseAnchors(value);
    case AttributeId::anchorwidth:
        anchorWidth->setText(value.trimmed());
        return 0;
    case AttributeId::buttonvalues:
        return parseButtonValues(value);
    case AttributeId::numpoints: {
        // Starts at the present count, so a value that leaves it untouched rebuilds the scale at
        // the same size.
        int number = numPoints;
        const int result = checkTrailingText(value, readIntegerInRange(value, 0, 1, maxPoints, number), -1);
        setNumPoints(number);
        return result;
    }
    case AttributeId::validkeys:
    case AttributeId::validresponse:
        // These two go past Question's handling straight to Element's; the scale's valid responses
        // are those setNumPoints adds.
        return Element::parseAttribute(setting);
    default:
        return Question::parseAttribute(setting);
    }
}

bool Likert::prepare()
{
    // Read before the base call, which may change it, so that the layout is computed on the first
    // preparation and not on later ones.
    const bool wasPrepared = prepared;
    if (!Trial::prepare())
        return false;
    if (!wasPrepared)
        layoutControls();
    return true;
}

// Works in canvas coordinates throughout and converts the results to window coordinates at the
// end, because the scale line is derived from the unconverted button rectangles. A label that
// cannot be measured ends it before any rectangle is replaced.
bool Likert::layoutControls()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    const int n = std::max(1, numPoints);
    int hm = percentOfCanvas(1, false, monitor);
    verticalMargin = percentOfCanvas(1, true, monitor);
    const int vm = verticalMargin;
    const int cx = centreX();
    const int cy = centreY();
    int sp = percentOfCanvas(3, false, monitor);
    int spacing = (n - 1) * sp;
    int aw = anchorWidth->evaluatePixels(monitor, false);
    const int cw = display->canvasWidth(monitor);
    // The widest column that fits. On a canvas 1000 wide with a 10-pixel margin and 30-pixel gaps,
    // 5 points get (1000 - 120 - 10) / 5 = 174.
    int w = (cw - spacing - hm) / n;
    const auto narrow = [&](double pct) {
        sp = percentOfCanvas(pct, false, monitor);
        hm = 0;
        spacing = (n - 1) * sp;
        w = (cw - spacing) / n;
    };
    // Crowded scales give up the side margin and most of the gap. In the same canvas 9 points get
    // 83 pixels, a share of 0.083, so the gap drops to 9 and the column grows to 928 / 9 = 103.
    const float share = cw > 0 ? float(w) / float(cw) : 0.0f;
    if (share < 0.07f)
        narrow(0.5);
    else if (share < 0.1f)
        narrow(0.9);

    int tw = 0;
    int th = 0;
    for (int i = 0; i < n && i < anchors.size(); ++i) {
        // Goes in as the width available for wrapping and comes back as the width the label takes.
        int width = std::max(w, aw);
        int height = 0;
        if (!display->measureText(anchors.at(i), font(), GraphicsBase::AlignCentre, &width, &height, monitor))
            return false;
        tw = std::max(tw, width);
        th = std::max(th, height);
    }
    // Short labels would bunch the buttons together, so columns under a tenth of the canvas widen
    // to the full share.
    if (tw < w && cw > 0 && float(tw) / float(cw) < 0.1f)
        tw = w;
    int c = tw;
    if (aw != 0) {
        c = aw;
        // A label wider than the fixed column sticks out on both sides, so half the excess is
        // added to each side margin.
        if (tw > aw)
            hm += (tw - aw) / 2;
        if (buttonWidth > aw)
            buttonWidth = aw;
    }
    const int total = n * c + spacing;
    const int bw = buttonWidth;
    const int bh = buttonHeight;
    buttonRects.clear();
    for (int i = 0; i < n; ++i) {
        // Centres each button in its column. With cx = 500, five columns of 100, gaps of 30 and
        // buttons 20 wide, total is 620, the first button starts at 230 and the last at 750.
        // Vertically the area holds a margin, the labels, a margin, the buttons and a margin.
        Rect r{cx - total / 2 + c / 2 - bw / 2 + i * (sp + c), cy + (vm - bh + th) / 2, bw, bh};
        buttonRects.append(r);
    }
    const int areaWidth = total + 2 * hm;
    const int areaHeight = 3 * vm + bh + th;
    questionArea = Rect{cx - areaWidth / 2, cy - areaHeight / 2, areaWidth, areaHeight};
    const Rect& first = buttonRects.first();
    const Rect& last = buttonRects.last();
    // Runs from the right edge of the first button to the left edge of the last, 4 pixels thick
    // and centred on the buttons' mid-height. In the example above it is 500 long.
    scaleLine = Rect{first.x + first.w, (bh + 2 * first.y) / 2 - 2, last.x - (first.x + first.w), 4};
    display->canvasToWindow(&scaleLine, monitor);
    display->canvasToWindow(&questionArea, monitor);
    for (Rect& r : buttonRects)
        display->canvasToWindow(&r, monitor);
    columnWidth = c;
    return true;
}

bool Likert::showControls()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    // The label list can be longer than the scale, so the surplus is cut off.
    const QStringList texts = anchors.mid(0, numPoints);
    if (!display->drawTextLines(questionArea, scaleLine, font(), buttonRects, texts, columnWidth, verticalMargin,
                                monitor))
        return false;
    if (!createButtons())
        return false;
    if (!display->present(0) && !display->recoverFromPresentFailure())
        return false;
    // The middle button gets the focus but is not selected, so Return does nothing until a point
    // is chosen. With 5 points this is the third.
    if (LikertButton* middle = buttons.value(numPoints / 2))
        middle->setFocus();
    // Comes last, once the scale has been presented.
    RunWindow::answersFromNow();
    return true;
}

bool Likert::createButtons()
{
    GraphicsBase* display = currentGraphics;
    for (int i = 0; i < buttons.size() && i < buttonRects.size(); ++i) {
        LikertButton* button = buttons.at(i);
        if (!button || !button->create(buttonValues.at(i), buttonRects.at(i), firstButtonId + i, nullptr, true))
            return false;
        if (!button->redraw())
            return false;
        if (display && !display->eraseScreenRect(buttonRects.at(i), monitor))
            return false;
    }
    return true;
}

bool Likert::hideControls()
{
    // Only the windows go; the button objects stay, so createButtons can create them again.
    for (LikertButton* button : qAsConst(buttons)) {
        if (button)
            button->destroyWindow();
    }
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    const ColorValue screen = currentScript && currentScript->screenColor ? *currentScript->screenColor
                                                                          : ColorValue(nullptr, 0xFFFFFFFFu);
    return display->fillBackBufferRect(questionArea, screen, monitor);
}

// With nothing selected yet, the move starts from the middle: on 5 points the first Right selects
// point 4.
void Likert::moveSelection(LikertButton* target)
{
    LikertButton* current = selectedButton ? selectedButton : buttons.value(numPoints / 2);
    if (!current || !current->isCreated()) {
        selectedButton = nullptr;
        return;
    }
    current->setDown(false);
    if (target && target->isCreated()) {
        target->setDown(true);
        target->setFocus();
    }
    selectedButton = target;
}

// Returns false for a point beyond the scale, which leaves the key unhandled.
bool Likert::selectButton(int point)
{
    if (point < 1 || point > buttons.size())
        return false;
    if (selectedButton)
        selectedButton->setDown(false);
    LikertButton* button = buttons.at(point - 1);
    if (!button)
        return false;
    button->setDown(true);
    button->setFocus();
    selectedButton = button;
    return true;
}

bool Likert::handleWindowMessage(platform::QueuedMessage& message)
{
    namespace VK = platform::VirtualKey;
    if (isAbortMessage(message.message, message.wParam, message.lParam)) {
        // An abort still submits the selected point, then returns false so that the abort message
        // is not consumed.
        if (selectedButton)
            selectedButton->click();
        return false;
    }
    if (message.message != platform::WM_KEYDOWN && message.message != platform::WM_KEYUP)
        return false;
    const bool down = message.message == platform::WM_KEYDOWN;
    const int key = int(message.wParam);
    LikertButton* current = selectedButton ? selectedButton : buttons.value(numPoints / 2);
    switch (key) {
    case VK::Back:
    case VK::Left:
    case VK::Up:
        if (down && current)
            moveSelection(current->previous);
        // Releases are consumed as well, although only the press acts.
        return true;
    case VK::Tab:
    case VK::Space:
    case VK::Right:
    case VK::Down:
        if (down && current)
            moveSelection(current->next);
        return true;
    case VK::Return:
        if (down && selectedButton) {
            selectedButton->click();
            // Forgotten after submitting, so a second Return posts nothing without a new
            // selection.
            selectedButton = nullptr;
        }
        return true;
    case VK::Escape:
        if (down)
            focusRunWindow();
        return true;
    default:
        break;
    }
    // Digit 0 has no point.
    int point = 0;
    // Digits of the main row and of the numeric keypad both count: 0x33 and 0x63 each give point
    // 3.
    if (key >= 0x31 && key <= 0x39)
        point = key - 0x30;
    else if (key >= 0x61 && key <= 0x69)
        point = key - 0x60;
    if (point == 0)
        return false;
    return down ? selectButton(point) : true;
}

void Likert::registerProperties()
{
    for (int id : {PropertyId::anchorwidth, PropertyId::numpoints})
        registerProperty(id, false, -1, -1);
    // This value comes from the layout, and setProperty has no case for it.
    registerProperty(PropertyId::scalewidth, true, -1, -1);
}

bool Likert::getProperty(const Property& property, ExpressionValue& out)
{
    const int index = property.index();
    switch (property.id()) {
    case PropertyId::anchorwidth:
        return anchorWidth->evaluate(out);
    case PropertyId::numpoints:
        out.setInt(numPoints);
        return true;
    case PropertyId::scalewidth:
        out.setInt(scaleLine.w);
        return true;
    case PropertyId::anchorlabel:
        if (index < 1 || index > anchors.size())
            return false;
        out.setQuotedString(anchors.at(index - 1));
        return true;
    case PropertyId::anchorvalue:
        if (index < 1 || index > buttonValues.size())
            return false;
        out.setQuotedString(buttonValues.at(index - 1));
        return true;
    default:
        return Question::getProperty(property, out);
    }
}

bool Likert::setProperty(const Property& property, const ExpressionValue& value)
{
    const int index = property.index();
    // An index below 1 appends, and the longer list then needs properties for its new point: a
    // sixth label registers point 6. An index past the end fails.
    const auto write = [&](QStringList& list) {
        if (index < 1) {
            list.append(value.toString());
            registerPointProperties();
            return true;
        }
        if (index > list.size())
            return false;
        list[index - 1] = value.toString();
        return true;
    };
    switch (property.id()) {
    case PropertyId::anchorwidth:
        return anchorWidth->setValue(value);
    case PropertyId::numpoints:
        // Clamped while still 64 bits wide, so that 4294967297 becomes maxPoints instead of
        // wrapping to 1 in an int.
        setNumPoints(int(std::clamp<std::int64_t>(value.toInt64(), 1, maxPoints)));
        return true;
    case PropertyId::anchorlabel:
        return write(anchors);
    case PropertyId::anchorvalue:
        return write(buttonValues);
    default:
        return Question::setProperty(property, value);
    }
}

} // namespace vortelan
