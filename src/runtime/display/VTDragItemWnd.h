#pragma once

#include "runtime/model/PropertyBag.h"

#include <QImage>
#include <QWidget>

namespace platform {
class Surface;
} // namespace platform

namespace vortelan {

class VisualStimulus;

// The picture of a dragged stimulus, following the pointer in a small see-through window of its
// own that never takes the focus nor the pointer: drop targets under it still get the pointer. A
// plus sign at its top left shows that it is over a valid drop target. Black is see-through.
class VTDragItemWnd : public QWidget
{
public:
    VTDragItemWnd();
    ~VTDragItemWnd() override;

    // Makes and shows the window over the stimulus's place on the screen; false without a run window
    // for its monitor or for a stimulus drawn empty.
    bool create(VisualStimulus* stimulus);
    // Centres the window on the pointer (client coordinates of the stimulus's run window) and shows
    // whether it is over a target.
    void moveTo(int x, int y, bool overTarget);

    bool hasComposition() const { return m_composition; }
    float opacityOverTarget() const { return m_opacityOverTarget; }
    float opacityElsewhere() const { return m_opacityElsewhere; }
    bool isOverTarget() const { return m_overTarget; }
    // The picture as last painted, premultiplied; how often it was painted.
    const QImage& picture() const { return m_picture; }
    int paintCount() const { return m_paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual bool onCreate();
    virtual void onDestroy();
    virtual void paint();

private:
    bool makeResources();
    void releaseResources();

    platform::Surface* m_target = nullptr;
    platform::Surface* m_bitmap = nullptr;
    QRectF m_source;
    QImage m_plus;
    QRectF m_plusRect;
    VisualStimulus* m_stimulus = nullptr;
    int m_monitor = 0;
    QRect m_windowRect;
    int m_width = 0;
    int m_height = 0;
    float m_opacityOverTarget = 1.0f;
    float m_opacityElsewhere = 0.9f;
    bool m_composition = false;
    bool m_overTarget = false;
    bool m_needsDrawing = false;
    QImage m_picture;
    int m_paintCount = 0;
};

} // namespace vortelan
