#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

class QWidget;

namespace vortelan {

class SplashProgressLine;

// The loading window: the program's start-up picture, 640 x 480 and centred on the primary screen,
// with one line of progress text below, kept on top while a script loads and builds. Made by
// Script::execute and shown until the run starts; the build keeps the thread busy, so each new line
// lets the window repaint.
class SplashWnd
{
public:
    static constexpr int width = 640;
    static constexpr int height = 480;

    SplashWnd();
    virtual ~SplashWnd();
    SplashWnd(const SplashWnd&) = delete;
    SplashWnd& operator=(const SplashWnd&) = delete;

    // Decodes the picture the runtime host was given at start-up and shows the window; false, with
    // the failure reported, when the picture or the window cannot be made.
    virtual bool create();
    // Replaces the progress line, then lets waiting window events through once without blocking.
    void setProgressText(const QString& text);

    QWidget* window() const;
    QString progressText() const;

    // Sees every progress line as it is set; for the tests of the load's steps. Null: none.
    using ProgressObserver = void (*)(const QString& text);
    static void setProgressObserver(ProgressObserver observer);

private:
    bool loadPicture();

    QImage m_picture;
    std::unique_ptr<QWidget> m_window;
    SplashProgressLine* m_progress = nullptr; // owned by the window
    std::int64_t m_lastShownTicks = -1;
};

} // namespace vortelan
