#pragma once

#include "runtime/model/PropertyBag.h"

#include <QPushButton>
#include <QString>

#include <cstdint>

class QMouseEvent;
class QTouchEvent;

namespace vortelan {

class VTFont;

// A push button of a run: instruction-page navigation, Likert points, the submit button of an
// open-ended question, the keys of the response keyboard strip. It knows its rectangle in content
// coordinates and sits in the run window's controls layer at that rectangle less the scroll offset.
// Made with createPush it also tells its parent of every press and release as they happen (code 2
// pressed, 3 released), from the mouse or from the first touch point, but not from the mouse events
// a touch gives rise to.
class VTButton : public QPushButton
{
    Q_OBJECT
public:
    // Notification codes of buttonNotify.
    enum Notification { Pushed = 2, Unpushed = 3 };

    explicit VTButton(QWidget* parent = nullptr);
    ~VTButton() override;

    // In the primary run window's controls layer; flat unless raised. False without a run window.
    virtual bool create(const QString& text, const Rect& rect, int controlId, VTFont* font, bool raised);
    // In the given parent (the run window's controls layer without one), with press and release
    // notifications; never flat.
    virtual bool createPush(const QString& text, const Rect& rect, int controlId, QWidget* parent, VTFont* font);
    virtual bool redraw();
    virtual bool isCreated() const;
    // The rectangle as given at creation, before scrolling.
    virtual Rect rect() const;
    virtual void setText(const QString& text);
    virtual bool show();
    virtual void hide();
    // Takes the button off the screen until it is created again; the object stays.
    virtual void destroyWindow();

    int controlId() const { return m_controlId; }
    bool isForwarding() const { return m_forwarding; }
    bool isPressed() const { return m_pressed; }

signals:
    // To the parent, at once: (control id, Pushed or Unpushed).
    void buttonNotify(int controlId, int code);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool place(const QString& text, const Rect& rect, int controlId, QWidget* parent, VTFont* font);
    void handleTouch(QTouchEvent* event);
    void notify(int code);

    std::uint16_t m_pointerId = 0;
    Rect m_rect;
    bool m_forwarding = false;
    bool m_pressed = false;
    bool m_created = false;
    int m_controlId = 0;
};

} // namespace vortelan
