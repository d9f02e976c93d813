#pragma once

#include <QFont>
#include <QMargins>
#include <QMessageBox>
#include <QString>
#include <QUrl>

class QFontMetrics;
class QWidget;

// A name or a path too long for its place, shortened in its middle to an ellipsis ("…") so that its
// start and its end (the folder it is in, its name and its type) still show; the text itself when it
// fits. Where the place has a tool tip, the tip shows the text whole.
// In width pixels of the metrics' font: for a place whose font and width the workbench knows.
QString elideMiddle(const QString& text, const QFontMetrics& metrics, int width);
// In characters, the ellipsis among them: for a place that measures the text itself (a menu entry,
// the window manager's title bar).
QString elideMiddle(const QString& text, int characters);

// A label's text as it reads on the screen: without the "&" that marks its shortcut letter, and with
// "&&" as the one "&" it shows.
QString withoutMnemonic(const QString& labelText);

// The font's height in pixels as a percentage of the height of the given screen; a screen number
// that names no screen measures against the primary one.
float fontHeightPercent(const QFont& font, int screen);

// The value of a font attribute as scripts write it:
// "family", height%, bold, italic, underline, strike-out, 5, character set.
// Empty when the font matched no family.
QString formatFontStyle(const QFont& font, int screen);

// The workbench's error box: critical, one OK button, modal over parent (the active window when
// none is given). A null title becomes "Vortelan Error"; an empty one stays empty.
QMessageBox::StandardButton showErrorMessage(const QString& text, const QString& title = QString(),
                                             QWidget* parent = nullptr);

// The box of a command or an editor that this build does not have yet: information, one OK button,
// the title "Vortelan", modal over parent (the active window when none is given).
void showUnavailableMessage(const QString& text, QWidget* parent = nullptr);

// The window flags of the workbench's small fixed-size dialogs: a title bar and a close button only.
Qt::WindowFlags fixedDialogFlags();

// The frame around a top-level window: the one the window manager has drawn around it once it
// shows, before that the one the manager says it will draw. None for a pop-up, a tip or a frameless
// window, and none without a window manager.
QMargins windowFrame(QWidget* window);
// The largest size of the window on its screen's available area, its frame left out.
QSize roomOnScreen(QWidget* window);
// The window with its frame, and its smallest size with the frame, inside its screen's available
// area: what would reach past an edge is made smaller, then the window is moved onto the screen. A
// maximised or full-screen window keeps its place and size.
void placeWithinScreen(QWidget* window);

// The local path of a dropped URL.
QString urlToLocalFile(const QUrl& url);
