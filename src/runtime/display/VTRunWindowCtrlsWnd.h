#pragma once

#include <QWidget>

namespace vortelan {

class RunWindow;

// The layer of a run window that holds the run's controls (survey, question and instruction
// controls, video and browser views) over the frames: transparent itself, it covers the content
// rectangle. The presenter's canvas is its bottom child, so every control sits above the frame.
// Controls get the run's colours when they are polished.
class VTRunWindowCtrlsWnd : public QWidget
{
public:
    VTRunWindowCtrlsWnd(RunWindow* runWindow, int monitorIndex);
    ~VTRunWindowCtrlsWnd() override;

    RunWindow* runWindow() const { return m_runWindow; }

protected:
    bool event(QEvent* event) override;

private:
    RunWindow* m_runWindow;
};

} // namespace vortelan
