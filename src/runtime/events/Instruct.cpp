/*
 * Runs a list of instruction pages and lets the participant move through it. Settings arrive
 * through applyDefaults(), parseAttribute() and setProperty(), and runPages() turns them into a
 * window and two button rectangles by calling layout(). For each page it then calls showButtons()
 * and waitForNavigation(), which changes m_pageIndex by one step. An index equal to the list's
 * size ends the run. layout() has to come before showButtons(), because it supplies the
 * rectangles, the labels and the default key sets used there.
 */
#include "runtime/events/Instruct.h"

#include "platform/system/Clock.h"
#include "runtime/base/Timing.h"
#include "runtime/data/DataFileBase.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/display/InstructButton.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTFont.h"
#include "runtime/events/Block.h"
#include "runtime/events/Defaults.h"
#include "runtime/events/Expt.h"
#include "runtime/events/InstructWnd.h"
#include "runtime/events/Page.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/DeviceInput.h"
#include "runtime/input/Input.h"
#include "runtime/input/Monkey.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeyNames.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/model/VTExtent.h"
#include "runtime/stimuli/ColorProperties.h"

#include <QColor>
#include <QFile>
#include <QScopeGuard>
#include <QPalette>

#include <algorithm>
#include <limits>

namespace vortelan {

namespace {

// layout() falls back on these two scan codes when the script gives no nextkey or prevkey.
constexpr int kSpaceScanCode = 57;
constexpr int kBackspaceScanCode = 14;

// The kinds a finished setting may hold. Mouse, MouseKey and TouchScreen are not listed because
// applyDefaults() and parseAttribute() have turned them into Instruct before validate() asks. None
// passes too: waitForNavigation() reads nothing for it, so only an abort or the time limit ends
// such a page.
bool isNavigationKind(int kind)
{
    switch (kind) {
    case InputKind::None:
    case InputKind::Com:
    case InputKind::Instruct:
    case InputKind::Keyboard:
    case InputKind::Lpt:
    case InputKind::LptData:
    case InputKind::Xid:
        return true;
    default:
        return false;
    }
}

// The code equals one of the set's values read as an integer.
bool containsCode(ResponseValues* set, std::int32_t code)
{
    if (!set)
        return false;
    for (const ExpressionValue& value : qAsConst(set->values)) {
        if (value.toInt64() == code)
            return true;
    }
    return false;
}

// Empty, 0, the no-response word, or a set of a noresponse event: nothing moves back.
bool acceptsNoResponse(ResponseValues* set)
{
    if (!set || set->allowsNoResponse())
        return true;
    // An empty set counts as no response only while it does not accept any response.
    return set->values.isEmpty() && !set->anyResponse;
}

// The script's own colour wins over the one in its defaults, and a fixed colour serves when there
// is neither. This is not m_screenColor: it is the colour the screen gets once the pages are over.
ColorValue scriptScreenColour()
{
    Script* script = currentScript;
    if (script && script->screenColor)
        return *script->screenColor;
    if (script && script->defaultsSettings())
        return script->defaultsSettings()->screenColor;
    return ColorValue(nullptr, 0xFF000000u);
}

} // namespace

Instruct::Instruct() : Element(QString(), QString(), ElementType::instruct)
{
    // Window sizes are expressions evaluated in layout(), so a value set later takes effect at the
    // next run. A plain number is read in the default unit given here, percent.
    m_windowHeight = new Expression(this, 80, VTExtent::Pct);
    m_windowWidth = new Expression(this, 80, VTExtent::Pct);
    m_screenColor.setOwner(this);
    m_textColor.setOwner(this);
    m_inputDevice.kind = InputKind::Keyboard;
    // The qualified name binds the call to this class. A constructor could not reach an override
    // in a derived class in any case.
    Instruct::registerProperties();
}

Instruct::~Instruct()
{
    // Nothing is drawn any more: the buttons only go.
    delete m_previousButton.data();
    delete m_nextButton.data();
    // The window goes before m_textPage, which may have created it, so that it does not outlive
    // its page here.
    m_pageWindow.reset();
    m_textPage.reset();
    delete m_font;
}

// Publishes the shown page and its owner to the Script. runPages() calls it for each page, and
// once more after clearing m_shownList, when both become null. The owner is also null for pages
// that belong to neither the current block nor the current expt.
void Instruct::notePage()
{
    if (Script* script = currentScript) {
        script->instructionPage = currentPage();
        script->instructionPageOwner = m_shownList ? m_pageOwner : nullptr;
    }
}

Element* Instruct::currentPage() const
{
    // The index is out of range in normal use: moving on from the last of three pages leaves it at
    // 3, which must read as no page.
    if (!m_shownList || m_pageIndex < 0 || m_pageIndex >= m_shownList->size())
        return nullptr;
    return m_shownList->at(m_pageIndex);
}

// Made on first need. Until then getProperty() reports the font of the script's defaults, so
// setting a height here creates a font for this element and leaves the shared one alone.
VTFont* Instruct::ownFont()
{
    if (!m_font)
        m_font = new VTFont(this, m_monitor);
    return m_font;
}

// ---- Settings ----

void Instruct::applyDefaults()
{
    Script* script = currentScript;
    const DefaultsSettings* settings = script ? script->defaultsSettings() : nullptr;
    if (settings) {
        m_screenColor.assign(settings->screenColor);
        m_textColor.assign(settings->textColor);
    }
    Defaults* defaults = script ? script->defaults : nullptr;
    if (!defaults)
        return;
    const InputDeviceSetting& device = defaults->inputDevice;
    // Port and key devices are taken over as they are. Pointing devices become Instruct, meaning
    // navigation by the on-screen buttons, with the cursor hidden for touch screen and mouse key.
    // Any other kind leaves the present device unchanged.
    switch (device.kind) {
    case InputKind::Com:
    case InputKind::Instruct:
    case InputKind::Keyboard:
    case InputKind::Lpt:
    case InputKind::LptData:
    case InputKind::Xid:
        m_inputDevice = device;
        m_hideCursor = false;
        break;
    case InputKind::Mouse:
        // Starting from a fresh setting keeps the port and device details of the default from
        // being carried into the button device.
        m_inputDevice = InputDeviceSetting();
        m_inputDevice.kind = InputKind::Instruct;
        m_hideCursor = false;
        break;
    case InputKind::TouchScreen:
    case InputKind::MouseKey:
        m_inputDevice = InputDeviceSetting();
        m_inputDevice.kind = InputKind::Instruct;
        m_hideCursor = true;
        break;
    default:
        break;
    }
}

// Finds the name shown in the key prompts, from the first parenthesised entry only. For ("a") the
// opening quote is at 1 and the closing one at 3, so the single character between them is looked
// up. For (57) the number itself is the scan code. The name stays empty without a closing
// parenthesis, for quoted text that is not exactly one character, and for an entry that is neither
// quoted nor a number.
void Instruct::readKeyName(const QString& value, QString& name)
{
    name.clear();
    const int open = value.indexOf(QLatin1Char('('));
    const int close = open < 0 ? -1 : value.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0)
        return;
    const int quote = value.indexOf(QLatin1Char('"'), open + 1);
    if (quote >= 0 && quote < close) {
        const int endQuote = value.indexOf(QLatin1Char('"'), quote + 1);
        // Exactly one character between the quotes puts the closing quote two places after the
        // opening one.
        if (endQuote != quote + 2)
            return;
        int code = scanCodeFromKeyName(value.mid(quote + 1, 1));
        if (code == 0)
            code = -1;
        name = keyNameFromScanCode(unsigned(code));
        return;
    }
    bool ok = false;
    const int number = value.mid(open + 1, close - open - 1).trimmed().toInt(&ok, 10);
    if (ok)
        name = keyNameFromScanCode(unsigned(number));
}

int Instruct::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    // Three spellings of one setting: whichever is parsed last decides the label of the last page.
    case AttributeId::finish:
    case AttributeId::finishlabel:
    case AttributeId::lastlabel:
        return parseButtonLabel(value, m_lastLabel);
    case AttributeId::font:
        return parseFont(value, m_monitor, m_font);
    case AttributeId::fontstyle:
        return parseFontStyle(value, m_monitor, m_font);
    case AttributeId::inputdevice: {
        const int result = parseInputDevice(value, m_inputDevice);
        // Cleared first, so that a touch screen set earlier does not leave the cursor hidden for a
        // device given later.
        m_hideCursor = false;
        if (m_inputDevice.kind == InputKind::Mouse) {
            m_inputDevice.kind = InputKind::Instruct;
        } else if (m_inputDevice.kind == InputKind::MouseKey || m_inputDevice.kind == InputKind::TouchScreen) {
            m_inputDevice.kind = InputKind::Instruct;
            m_hideCursor = true;
        }
        return result;
    }
    case AttributeId::mouse:
        scriptWarning(QStringLiteral("The 'mouse' attribute is obsolete. Use 'inputdevice' instead."));
        return value.size();
    case AttributeId::nextkey:
    case AttributeId::prevkey: {
        const bool next = setting.id == AttributeId::nextkey;
        // The name is kept apart from the key set because layout() needs it for the prompt text,
        // while the set is what testCode() matches against.
        readKeyName(value, next ? m_nextKeyName : m_previousKeyName);
        // The values are parsed for the device in force at this moment. A device given afterwards
        // reaches the set only through refreshCodes() in showButtons().
        auto* keys = new ValidResponseValues(this, nullptr);
        (next ? m_nextKeys : m_previousKeys) = keys;
        return parseResponseValues(value, *keys, m_inputDevice.kind);
    }
    case AttributeId::nextlabel:
        return parseButtonLabel(value, m_nextLabel);
    case AttributeId::prevlabel:
        return parseButtonLabel(value, m_previousLabel);
    case AttributeId::screencolor:
        return parseColor(value, m_screenColor);
    case AttributeId::txcolor:
        return parseColor(value, m_textColor);
    case AttributeId::timeout:
        // Kept as an expression and evaluated anew before each page, so the limit can change
        // during a run.
        m_timeout = new Expression(this, value, VTExtent::None);
        return value.size();
    case AttributeId::wait:
        return checkTrailingText(value, readIntegerInRange(value, 0, 0, 2147483647, m_wait), -1);
    case AttributeId::windowsize:
        return parseSize(value, m_windowWidth, m_windowHeight, VTExtent::Px);
    default:
        return Element::parseAttribute(setting);
    }
}

void Instruct::validate()
{
    Element::validate();
    if (isNavigationKind(m_inputDevice.kind))
        return;
    currentAttribute = QStringLiteral("inputdevice");
    const int kind = m_inputDevice.kind;
    // The kind is checked against the table's bounds before it serves as an index. A kind outside
    // them is reported with an empty keyword.
    const QString keyword =
        kind >= 0 && kind < inputDeviceNameCount ? QString::fromLatin1(inputDeviceNames[kind]) : QString();
    scriptErrorArg(QStringLiteral("'%1' is not a valid setting."), keyword);
}

// ---- Properties ----

void Instruct::registerProperties()
{
    // These ids are the ones getProperty() and setProperty() answer, the colours through their
    // property helpers. An id added here needs handling in both, or it falls through to Element.
    for (int id : {PropertyId::backlabel, PropertyId::finishlabel, PropertyId::nextlabel, PropertyId::fontheight,
                   PropertyId::height, PropertyId::width, PropertyId::screencolor, PropertyId::screencolorred,
                   PropertyId::screencolorgreen, PropertyId::screencolorblue, PropertyId::textcolor,
                   PropertyId::textcolorred, PropertyId::textcolorgreen, PropertyId::textcolorblue,
                   PropertyId::timeout, PropertyId::wait})
        registerProperty(id, false, -1, -1);
}

bool Instruct::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::backlabel:
        out.setQuotedString(m_previousLabel);
        return true;
    case PropertyId::finishlabel:
        out.setQuotedString(m_lastLabel);
        return true;
    case PropertyId::nextlabel:
        out.setQuotedString(m_nextLabel);
        return true;
    case PropertyId::fontheight: {
        const DefaultsSettings* settings = currentScript ? currentScript->defaultsSettings() : nullptr;
        // The element's own font comes first, then that of the defaults. With neither, the
        // property cannot be read.
        VTFontBase* font = m_font ? m_font : settings ? settings->font() : nullptr;
        if (!font)
            return false;
        out.setExtent(font->size());
        return true;
    }
    case PropertyId::height:
        return m_windowHeight->evaluate(out);
    case PropertyId::width:
        return m_windowWidth->evaluate(out);
    case PropertyId::timeout:
        // Having no timeout expression means no limit at all, and the property then reads 0.
        if (!m_timeout) {
            out.setDouble(0.0);
            return true;
        }
        return m_timeout->evaluate(out);
    case PropertyId::wait:
        out.setInt64(m_wait);
        return true;
    default: {
        // A helper returns a negative number for an id that is not its own, so the screen colour,
        // the text colour and Element are asked in turn. Of the other results only 1 counts as
        // success.
        int done = screenColorProperties.get(m_screenColor, property.id(), out);
        if (done < 0)
            done = textColorProperties.get(m_textColor, property.id(), out);
        return done < 0 ? Element::getProperty(property, out) : done == 1;
    }
    }
}

bool Instruct::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::backlabel:
        m_previousLabel = value.toString();
        return true;
    case PropertyId::finishlabel:
        m_lastLabel = value.toString();
        return true;
    case PropertyId::nextlabel:
        m_nextLabel = value.toString();
        return true;
    case PropertyId::fontheight:
        return ownFont()->setSize(value);
    case PropertyId::height:
        return m_windowHeight->setValue(value);
    case PropertyId::width:
        return m_windowWidth->setValue(value);
    case PropertyId::timeout:
        // From here on the element has a time limit: waitForNavigation() applies one whenever this
        // expression exists.
        if (!m_timeout)
            m_timeout = new Expression(this, 0, VTExtent::None);
        return m_timeout->setValue(value);
    case PropertyId::wait:
        m_wait = int(value.toInt64());
        return true;
    default: {
        int done = screenColorProperties.set(m_screenColor, property.id(), value);
        if (done < 0)
            done = textColorProperties.set(m_textColor, property.id(), value);
        return done < 0 ? Element::setProperty(property, value) : done == 1;
    }
    }
}

// ---- Layout ----

bool Instruct::layout()
{
    // Everything is worked out in canvas pixels first and converted to window coordinates at the
    // very end. Sizes and labels are evaluated on every call, so changes made between two runs are
    // picked up.
    GraphicsBase* display = currentGraphics;
    if (!display)
        return false;
    ExpressionValue value;
    m_windowWidth->evaluate(value);
    const int width = display->valueToCanvasPixels(value, false, m_windowWidth->defaultUnit(), m_monitor);
    m_windowHeight->evaluate(value);
    const int height = display->valueToCanvasPixels(value, true, m_windowHeight->defaultUnit(), m_monitor);
    // Centred on the canvas, and kept to the run window: beyond it a window shows only in part, its
    // buttons out of reach, and a page made that large takes the web engine down.
    const Rect canvas = display->hasCanvasSize() ? display->canvasRect(m_monitor) : Rect();
    // Centres an extent on the canvas, then cuts it to the run window. With a canvas of 1000
    // starting at 140 in a window of 1280, an extent of 1400 would start at -200 and end at 1200.
    // It is cut to -140 and 1140, which gives a size of 1280, the whole window. An extent of 800
    // keeps its size and starts at 100. The sums are done in 64 bits so that extreme sizes do not
    // overflow.
    const auto fit = [](int canvasExtent, int extent, int canvasOrigin, int windowExtent, int& origin, int& fitted) {
        const qint64 first = (qint64(canvasExtent) - extent) >> 1;
        const qint64 shownFirst = qMax(first, -qint64(canvasOrigin));
        const qint64 shownEnd = qMin(first + extent, qint64(windowExtent) - canvasOrigin);
        origin = int(shownFirst);
        // An extent lying wholly outside the window gets size 0 rather than a negative one.
        fitted = int(qMax<qint64>(0, shownEnd - shownFirst));
    };
    fit(display->canvasWidth(m_monitor), width, canvas.x, display->windowWidth(m_monitor), m_windowRect.x, m_windowRect.w);
    fit(display->canvasHeight(m_monitor), height, canvas.y, display->windowHeight(m_monitor), m_windowRect.y,
        m_windowRect.h);

    // The default keys must exist before the labels are made, since the prompts quote their names.
    // Once made they stay for later runs.
    if (!m_nextKeys) {
        m_nextKeys = new ValidResponseValues(this, nullptr);
        m_nextKeys->defined = true;
        m_nextKeys->values.append(ExpressionValue(kSpaceScanCode));
        m_nextKeys->kind = ResponseValues::KindCodes;
        m_nextKeyName = keyNameFromScanCode(kSpaceScanCode);
    }
    if (!m_previousKeys) {
        m_previousKeys = new ValidResponseValues(this, nullptr);
        m_previousKeys->defined = true;
        m_previousKeys->values.append(ExpressionValue(kBackspaceScanCode));
        m_previousKeys->kind = ResponseValues::KindCodes;
        m_previousKeyName = keyNameFromScanCode(kBackspaceScanCode);
    }

    // With the button device the labels are plain captions. With other devices they tell which key
    // to press. Only an empty label is filled in, so a text from the script, or from an earlier
    // run, is kept.
    const bool buttons = m_inputDevice.kind == InputKind::Instruct;
    if (m_nextLabel.isEmpty())
        m_nextLabel = buttons ? QStringLiteral("Continue") : QStringLiteral("Press [%1] for next page").arg(m_nextKeyName);
    if (m_previousLabel.isEmpty()) {
        m_previousLabel =
            buttons ? QStringLiteral("Previous") : QStringLiteral("Press [%1] for previous page").arg(m_previousKeyName);
    }
    if (m_lastLabel.isEmpty())
        m_lastLabel = buttons ? QStringLiteral("Continue") : QStringLiteral("Press [%1] to continue").arg(m_nextKeyName);

    int w = 0;
    int h = 0;
    // Both buttons take the size of the largest of the three labels, so neither has to change size
    // when the next button switches to the last page's label.
    for (const QString* label : {&m_nextLabel, &m_previousLabel, &m_lastLabel}) {
        int labelWidth = 0;
        int labelHeight = 0;
        if (!display->measureText(*label, nullptr, GraphicsBase::AlignCentre, &labelWidth, &labelHeight, m_monitor))
            return false;
        w = qMax(w, labelWidth);
        h = qMax(h, labelHeight);
    }
    // With a window at y 100 of height 600 and labels 20 high, top is 700 - 45 = 655. The button
    // is 30 high and ends at 685, which leaves 15 below it.
    const int top = m_windowRect.y + m_windowRect.h - (h + 70) / 2;
    m_nextButtonRect = Rect{m_windowRect.x + m_windowRect.w - 20 - (w + 10), top, w + 10, h + 10};
    m_previousButtonRect = Rect{m_windowRect.x + 20, top, w + 10, h + 10};
    // Converted only now: the button rectangles were computed from the window's canvas
    // coordinates, and converting m_windowRect earlier would have mixed the two systems.
    display->canvasToWindow(&m_nextButtonRect, m_monitor);
    display->canvasToWindow(&m_previousButtonRect, m_monitor);
    display->canvasToWindow(&m_windowRect, m_monitor);
    return true;
}

// ---- The page loop ----

bool Instruct::runPages(const QList<Element*>& pages)
{
    Script* script = currentScript;
    if (!script)
        return false;
    clearAllScreens();
    writeAuditEntry();
    // A trial quit left from before must not carry over, as it is read again after the last page.
    // The other flags are left as they are and stop the pages from being shown.
    script->abortFlags.trialQuit = false;
    const Script::AbortFlags& flags = script->abortFlags;
    if (pages.isEmpty() || flags.abort || flags.skip || flags.experimentQuit || flags.blockQuit)
        return false;

    m_pageIndex = 0;
    // Points at the caller's list without copying it, so the list must stay alive and unchanged
    // until the pointer is cleared below.
    m_shownList = &pages;
    m_pageOwner = nullptr;
    // The owner is recognised by the address of the list, not by its contents. A caller passing a
    // copy of a block's or an expt's pages would get no owner.
    if (auto* block = dynamic_cast<Block*>(script->currentBlock);
        block && (&pages == &block->preInstructions || &pages == &block->postInstructions))
        m_pageOwner = block;
    else if (auto* expt = dynamic_cast<Expt*>(script->currentExpt);
             expt && (&pages == &expt->preInstructions || &pages == &expt->postInstructions))
        m_pageOwner = expt;
    layout();

    // The flush follows the pause, so that keys pressed during it, or left from what came before,
    // do not turn the first page.
    waitMsPumpingMessages(300);
    if (DeviceInput* input = DeviceInput::instance())
        input->flush();

    bool anyHtml = false;
    for (Element* page : pages)
        anyHtml = anyHtml || (page && page->typeId() == ElementType::htmlpage);
    const bool buttons = m_inputDevice.kind == InputKind::Instruct || anyHtml;
    // With an HTML page in the list the buttons can be clicked even when the device is, say, the
    // keyboard. waitForNavigation() then looks at m_clickedButton as well as at the keys.
    m_buttonsAsKeys = anyHtml && m_inputDevice.kind != InputKind::Instruct;
    const bool pointer = (m_inputDevice.kind == InputKind::Instruct && !m_hideCursor) || anyHtml;
    if (RunWindow* window = primaryRunWindow())
        window->setCursor(buttons, pointer);

    // waitForNavigation() moves the index by one either way, so a page may come up several times.
    // An abort leaves through the break.
    while (m_pageIndex < pages.size()) {
        m_pageTimeLimit = 0;
        if (m_timeout) {
            ExpressionValue limit;
            m_timeout->evaluate(limit);
            m_pageTimeLimit = int(limit.toInt64());
        }
        // Null when the entry is not a Page. The buttons still appear and the wait still runs, but
        // no page window is made for it.
        auto* page = dynamic_cast<Page*>(pages.at(m_pageIndex));
        const int shownType = pages.at(m_pageIndex) ? pages.at(m_pageIndex)->typeId() : -1;
        if (page && !m_pageWindow)
            m_pageWindow.reset(page->createWindow());
        notePage();
        showButtons(m_pageIndex + 1 >= pages.size());
        if (page && m_pageWindow)
            m_pageWindow->show(page);
        waitForNavigation();
        // Pages of one type share a window. When the next page has another type the window is
        // dropped here, so that the top of the loop has that page create its own.
        if (m_pageIndex >= 0 && m_pageIndex < pages.size() && pages.at(m_pageIndex)
            && pages.at(m_pageIndex)->typeId() != shownType)
            m_pageWindow.reset();
        if (isRunAborted())
            break;
    }

    if (!script->abortFlags.trialQuit)
        waitMsPumpingMessages(200);
    m_pageWindow.reset();
    removeButtons();
    // Cleared before notePage(), which thereby tells the Script that no page is showing. It also
    // keeps the pointer from outliving a list that is local to the caller, as in runTextPage().
    m_shownList = nullptr;
    m_pageOwner = nullptr;
    notePage();

    GraphicsBase* display = currentGraphics;
    if (!display)
        return true;
    const ColorValue colour = scriptScreenColour();
    // Every run window is filled, not just the one that held the pages. A failure here still
    // returns true, because the pages themselves have been run.
    for (int index = 0; index < runWindows().size(); ++index) {
        if (!display->fillScreen(colour, index))
            return true;
    }
    if (!display->present(0))
        display->recoverFromPresentFailure();
    return true;
}

// Shows a text as a single page. The page object is made once and gets new content on each call.
// The list around it is local, so its address matches no block's or expt's list and the page has
// no owner.
bool Instruct::runTextPage(const QString& text)
{
    if (!m_textPage) {
        m_textPage = std::make_unique<Page>(QString(), QString());
        // Owned here alone: the Script's maps, which own and look up the script's elements, must
        // not hold it.
        if (Script* script = currentScript) {
            const QString key = m_textPage->qualifiedName().toLower();
            // An entry is removed only if it is this very page: an element of the script under the
            // same key keeps its place.
            if (script->elementMap.value(key) == m_textPage.get())
                script->elementMap.remove(key);
            if (script->elementLookup.value(key) == m_textPage.get())
                script->elementLookup.remove(key);
            const QString name = m_textPage->name().toLower();
            if (script->pageMap.value(name) == m_textPage.get())
                script->pageMap.remove(name);
            if (script->pageLookup.value(name) == m_textPage.get())
                script->pageLookup.remove(name);
        }
    }
    m_textPage->setContent(text);
    const QList<Element*> pages{m_textPage.get()};
    runPages(pages);
    return true;
}

InstructButton* Instruct::makeButton(const QString& text, const Rect& rect, int controlId)
{
    const bool raised = m_inputDevice.kind == InputKind::Instruct;
    auto* button = new InstructButton;
    button->create(text, rect, controlId, nullptr, raised);
    if (!raised) {
        // A flat button draws only its label, on what lies under it; beside a web view the window
        // composes that as black, and the label was lost on it. It stands on the page's colour.
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, QColor::fromRgba(m_screenColor.toArgb()));
        button->setPalette(palette);
        button->setAutoFillBackground(true);
    }
    // The button is also the context object, so the connection ends with it. The click is merely
    // noted here, and waitForNavigation() acts on it between polls.
    QObject::connect(button, &QAbstractButton::clicked, button, [this, controlId] { m_clickedButton = controlId; });
    return button;
}

bool Instruct::showButtons(bool lastPage)
{
    GraphicsBase* display = currentGraphics;
    // The button is made once per run, without text, because its label depends on the page.
    if (!m_nextButton)
        m_nextButton = makeButton(QString(), m_nextButtonRect, InstructNext);
    m_nextButton->setText(lastPage ? m_lastLabel : m_nextLabel);
    if (!display || !display->eraseScreenRect(m_nextButtonRect, m_monitor))
        return false;
    m_nextButton->show();
    m_nextButton->redraw();

    // On the first page there is nothing to go back to. A button left from a later page is hidden
    // and its place painted over.
    if (m_pageIndex == 0 || acceptsNoResponse(m_previousKeys)) {
        if (m_previousButton) {
            m_previousButton->hide();
            if (!display->fillBackBufferRect(m_previousButtonRect, m_screenColor, m_monitor))
                return false;
        }
        m_previousOn = false;
    } else {
        if (!m_previousButton)
            m_previousButton = makeButton(m_previousLabel, m_previousButtonRect, InstructPrevious);
        if (!display->eraseScreenRect(m_previousButtonRect, m_monitor))
            return false;
        m_previousButton->show();
        m_previousButton->redraw();
        m_previousOn = true;
    }

    // The codes are refreshed before the device is given the sets. The previous keys are passed
    // only while going back is possible.
    m_nextKeys->refreshCodes(m_inputDevice.kind);
    if (m_previousOn)
        m_previousKeys->refreshCodes(m_inputDevice.kind);
    if (DeviceInput* input = DeviceInput::instance())
        input->prepareDevice(m_inputDevice.kind, m_nextKeys, m_previousOn ? m_previousKeys : nullptr);
    return true;
}

void Instruct::removeButtons()
{
    GraphicsBase* display = currentGraphics;
    const ColorValue colour = scriptScreenColour();
    if (m_previousButton) {
        // showButtons() creates a button when its pointer is null, so the next run depends on the
        // pointer reading null after this delete. The new button then gets the rectangle of the
        // new layout.
        delete m_previousButton.data();
        if (display && !display->fillBackBufferRect(m_previousButtonRect, colour, m_monitor))
            return;
    }
    if (m_nextButton) {
        delete m_nextButton.data();
        if (display && !display->fillBackBufferRect(m_nextButtonRect, colour, m_monitor))
            return;
    }
    if (!display)
        return;
    if (DeviceInput* input = DeviceInput::instance())
        input->showResponseKeyboard({});
    if (display->fillBackBufferRect(m_windowRect, colour, m_monitor))
        display->present(0);
}

// Stepping forward from the last page is allowed and ends the loop in runPages(). A previous click
// on the first page is ignored and the wait goes on.
bool Instruct::followButton(std::int32_t controlId)
{
    if (controlId == InstructNext) {
        ++m_pageIndex;
        return true;
    }
    if (controlId == InstructPrevious && m_pageIndex > 0) {
        --m_pageIndex;
        return true;
    }
    return false;
}

bool Instruct::testCode(std::int32_t code)
{
    // The next keys are tested first, so a code found in both sets moves forward.
    if (containsCode(m_nextKeys, code)) {
        ++m_pageIndex;
        return true;
    }
    if (m_pageIndex > 0 && containsCode(m_previousKeys, code)) {
        --m_pageIndex;
        return true;
    }
    return false;
}

void Instruct::waitForNavigation()
{
    // The minimum time on the page. An abort during it returns with the index unchanged, and
    // runPages() then leaves its loop.
    if (!waitMsPumpingMessagesUntilAborted(m_wait))
        return;
    DeviceInput* input = DeviceInput::instance();
    // Keys pressed during the minimum time must not turn the page the moment it ends.
    if (input)
        input->flush();
    RunWindow::answersFromNow();
    // As keys are, clicks given during the wait are dropped.
    m_clickedButton = 0;
    captureScreen();
    Script* script = currentScript;
    MonkeyBase* responder = nullptr;
    if (script && script->monkey
        && (script->monkeyMode == Script::RunModeMonkey || script->monkeyMode == Script::RunModeFast
            || script->monkeyMode == Script::RunModeScreenCapture)) {
        responder = script->monkey;
        // Planned only after the wait and the flush, so that the simulated answer is not thrown
        // away with earlier input. It is given the next keys alone.
        responder->respond(nullptr, m_inputDevice, m_nextKeys);
    }
    // However the page ends (its time limit, a key, an abort), an answer still to come was this
    // page's: the next page would wait for it before planning its own, and a far-off one held the
    // run past every time limit and every signal.
    const auto cancelAnswer = qScopeGuard([responder] {
        if (responder)
            responder->stop();
    });

    // Taken after the minimum wait, so the time limit does not include it.
    const std::int64_t start = readCounter();
    const std::int64_t frequency = platform::clockFrequency();
    // Keys, the instruction buttons and an abort wake the run thread: waiting for them it sleeps, up to
    // 50 ms and never past the page's time limit. The ports are read by looking.
    const std::int64_t end = m_timeout && frequency > 0 ? start + std::int64_t(m_pageTimeLimit) * frequency / 1000
                                                        : std::numeric_limits<std::int64_t>::max();
    const auto sleepMs = [end] { return std::min(50.0, sleepMsBefore(end)); };
    for (;;) {
        bool moved = false;
        std::int32_t code = 0;
        switch (m_inputDevice.kind) {
        case InputKind::Com:
        case InputKind::Xid:
            // The abort is checked after the poll as well, so that a code arriving together with
            // an abort does not move the page.
            if (input && input->pollCom(0.1, m_inputDevice.device, code) && !isRunAborted())
                moved = testCode(code);
            pumpOneMessage();
            break;
        case InputKind::Instruct:
            if (input && input->pollInstructButton(sleepMs(), code) && !isRunAborted())
                moved = followButton(code);
            break;
        case InputKind::Keyboard:
            if (input && input->pollKeyboard(sleepMs(), code) && !isRunAborted())
                moved = testCode(code);
            break;
        case InputKind::Lpt:
        case InputKind::LptData:
            if (input && input->pollLpt(0.1, m_inputDevice.port, m_inputDevice.kind == InputKind::Lpt ? 2 : 1, 0, code)
                && !isRunAborted())
                moved = testCode(code);
            pumpOneMessage();
            break;
        default:
            // Nothing to read: only an abort or the time limit ends the page.
            pumpOneMessageWait(sleepMs());
            break;
        }
        // The other devices' polls handle the window's events, among them the buttons' clicks.
        if (!moved && m_buttonsAsKeys && m_clickedButton != 0 && !isRunAborted()) {
            // The click is used up whether or not it moved the page. Otherwise an ignored one
            // would be tried again on every pass.
            moved = followButton(m_clickedButton);
            m_clickedButton = 0;
        }
        if (moved || isRunAborted())
            return;
        // Tested after the input, so a response read in the same pass wins over the limit. At
        // 10,000,000 ticks a second and a limit of 2000 ms, 19,999,999 ticks give 1999 and the
        // wait goes on, while 20,000,000 give 2000 and end it.
        if (m_timeout && frequency > 0 && (readCounter() - start) * 1000 / frequency >= m_pageTimeLimit) {
            // An elapsed time limit moves on as a next response would: left where it is, the page
            // would come back for ever.
            ++m_pageIndex;
            return;
        }
    }
}

// Outside screen capture mode there is nothing to do, and that counts as success.
// waitForNavigation() ignores the result, so a failed capture does not hold up the run.
bool Instruct::captureScreen()
{
    Script* script = currentScript;
    if (!script || script->monkeyMode != Script::RunModeScreenCapture)
        return true;
    QString path;
    bool madeFile = false;
    if (!makeCaptureFilePath(path, QStringLiteral("screencaptures"), QStringLiteral("bmp"), true, &madeFile))
        return false;
    GraphicsBase* display = currentGraphics;
    if (display && display->captureScreen(path))
        return true;
    // The empty file only held the name for this capture.
    if (madeFile)
        QFile::remove(path);
    return false;
}

} // namespace vortelan
