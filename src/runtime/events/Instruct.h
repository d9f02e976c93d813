#pragma once

#include "runtime/display/InstructButton.h"
#include "runtime/events/EventInstructions.h"
#include "runtime/input/InputDeviceSetting.h"
#include "runtime/model/ColorValue.h"
#include "runtime/model/Element.h"
#include "runtime/model/PropertyBag.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

namespace vortelan {

class Expression;
class InstructWnd;
class Page;
class ValidResponseValues;
class VTFont;

// The one instruct element of a script: how instruction pages look (window size, colours, font) and
// how the participant turns them (keys, on-screen buttons, ports), and the page loop that shows
// them. A definition in the script only sets its attributes.
class Instruct : public Element, public InstructionPages
{
public:
    // The control ids of the next and previous buttons, and the codes WM_INSTRUCT_BUTTON carries.
    enum ButtonId { InstructNext = 5003, InstructPrevious = 5004 };

    Instruct();
    ~Instruct() override;

    // Element
    void applyDefaults() override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;
    void registerProperties() override;
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;

    // InstructionPages: returns when the participant leaves the last page or the run is aborted.
    bool runPages(const QList<Element*>& pages) override;
    // The text as a one-page list (a block's feedback).
    bool runTextPage(const QString& text) override;

    // In the screen-capture run mode saves the screen as a bitmap under "screencaptures"; true and
    // nothing done in every other mode.
    virtual bool captureScreen();

    // Lays out the window, the keys, the labels and the buttons for the monitor's canvas.
    bool layout();

    InstructWnd* pageWindow() const { return m_pageWindow.get(); }
    // The page being shown and the element whose list it belongs to; null outside the page loop.
    Element* currentPage() const;
    Element* pageOwner() const { return m_pageOwner; }
    // Keeps the Script's record of the page being shown in step with the loop.
    void notePage();

    const Rect& windowRect() const { return m_windowRect; }
    const Rect& nextButtonRect() const { return m_nextButtonRect; }
    const Rect& previousButtonRect() const { return m_previousButtonRect; }
    InstructButton* nextButton() const { return m_nextButton.data(); }
    InstructButton* previousButton() const { return m_previousButton.data(); }
    const QString& nextLabel() const { return m_nextLabel; }
    const QString& lastLabel() const { return m_lastLabel; }
    const QString& previousLabel() const { return m_previousLabel; }
    const QString& nextKeyName() const { return m_nextKeyName; }
    const QString& previousKeyName() const { return m_previousKeyName; }
    VTFont* font() const { return m_font; }
    const ColorValue& screenColor() const { return m_screenColor; }
    const ColorValue& textColor() const { return m_textColor; }
    const InputDeviceSetting& inputDevice() const { return m_inputDevice; }
    bool hidesCursor() const { return m_hideCursor; }
    int pageIndex() const { return m_pageIndex; }
    int waitMs() const { return m_wait; }
    int monitor() const { return m_monitor; }

private:
    bool showButtons(bool lastPage);
    void removeButtons();
    void waitForNavigation();
    // The code moves the page: true when the wait ends.
    bool testCode(std::int32_t code);
    // A click on the button of the control id moves the page: true when the wait ends.
    bool followButton(std::int32_t controlId);
    // Makes a navigation button of the control id at the rectangle.
    InstructButton* makeButton(const QString& text, const Rect& rect, int controlId);
    static void readKeyName(const QString& value, QString& name);
    VTFont* ownFont();

    VTFont* m_font = nullptr; // owned
    Expression* m_windowHeight = nullptr; // the Script owns expressions
    Expression* m_windowWidth = nullptr;
    Rect m_windowRect;
    int m_pageIndex = 0;
    ColorValue m_screenColor;
    ColorValue m_textColor;
    InputDeviceSetting m_inputDevice;
    bool m_hideCursor = true;
    QPointer<InstructButton> m_nextButton; // owned; the controls layer is its parent
    QPointer<InstructButton> m_previousButton;
    Rect m_nextButtonRect;
    Rect m_previousButtonRect;
    QString m_previousLabel;
    QString m_lastLabel;
    QString m_nextLabel;
    QString m_nextKeyName;
    QString m_previousKeyName;
    ValidResponseValues* m_nextKeys = nullptr; // the Script owns response sets
    ValidResponseValues* m_previousKeys = nullptr;
    int m_wait = 300;
    Expression* m_timeout = nullptr;
    int m_pageTimeLimit = 0;
    const QList<Element*>* m_shownList = nullptr;
    Element* m_pageOwner = nullptr;
    std::unique_ptr<InstructWnd> m_pageWindow;
    int m_monitor = 0;
    bool m_previousOn = false;
    // The sequence holds an html page, and the pointer and the buttons serve whatever the input
    // device: a click counts as the button's key.
    bool m_buttonsAsKeys = false;
    // The control id of the button last clicked in this wait, 0 for none.
    std::int32_t m_clickedButton = 0;
    // The page a block's feedback is shown on, kept for the next text so that nothing the Script
    // holds (its content property, its sections) outlives it.
    std::unique_ptr<Page> m_textPage;
};

} // namespace vortelan
