#pragma once

#include "runtime/display/CXeScrollBarBase.h"

#include <QColor>

namespace vortelan {

// The scroll bar as it is painted: each part from the strip of its state (normal, hot, pressed,
// disabled), all strips shared by every bar. A see-through bar shows its tracks as a grey outline
// round the key colour, which the window system leaves unpainted.
class CXeScrollBar : public CXeScrollBarBase
{
    Q_OBJECT
public:
    CXeScrollBar(bool horizontal, QWidget* parent = nullptr);
    ~CXeScrollBar() override;

    // Pixels of this colour are not painted.
    static QColor colorKey() { return QColor(1, 1, 1); }
    // Tracks are drawn see-through (the popup over the run's frames).
    void setSeeThrough(bool on) { m_seeThrough = on; }
    bool isSeeThrough() const { return m_seeThrough; }

    // Paints the whole bar into image (of the bar's size).
    virtual void draw(QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_seeThrough = false;
};

} // namespace vortelan
