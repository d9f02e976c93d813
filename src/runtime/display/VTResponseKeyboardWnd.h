#pragma once

#include "runtime/display/ButtonCommand.h"

#include <QHash>
#include <QList>
#include <QWidget>

namespace vortelan {

class RunWindow;
class VTButton;

// The strip of on-screen keys below the primary run window of a touch tablet without a keyboard.
// Touching a key posts its press and release to the run thread as if the key had been typed; a
// command of another kind posts its own message when clicked. Keys fill the strip from both ends
// towards the middle; the buttons of commands that stay are kept when the keys change.
class VTResponseKeyboardWnd : public QWidget
{
public:
    // Left, top, right and bottom edges, in desktop coordinates.
    struct Edges
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
    };

    // Height of the strip; the run window's content ends above it.
    static constexpr int height = 64;

    VTResponseKeyboardWnd();
    ~VTResponseKeyboardWnd() override;

    // Shows the strip over the edges, above the run window and never taking the focus.
    bool create(RunWindow* parent, int monitor, const Edges& edges);
    // Shows exactly these keys; nothing without a window.
    void setKeys(const QList<ButtonCommand>& commands);
    // Puts the strip back over its edges, on top.
    void raise();

    bool isCreated() const { return m_created; }
    const QList<ButtonCommand>& commands() const { return m_commands; }
    const Edges& edges() const { return m_edges; }
    // The button of a command shown now, or null.
    VTButton* button(const ButtonCommand& command) const { return m_buttons.value(command.key()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void paint(QPainter& painter, const QRect& clip);

private:
    VTButton* makeButton(const ButtonCommand& command, const QRect& rect, int controlId);
    // The command a button of the strip stands for; null when it shows none now.
    const ButtonCommand* commandOf(const VTButton* button) const;
    void onNotify(const VTButton* button, int code);
    void onClicked(const VTButton* button);

    QList<ButtonCommand> m_commands;
    QHash<QString, VTButton*> m_buttons;
    Edges m_edges;
    bool m_created = false;
};

} // namespace vortelan
