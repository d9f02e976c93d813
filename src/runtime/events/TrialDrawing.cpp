// Pointer positions as a trial sees them: the response position, the stroke /draw stamps along the
// lines between them, the drop target under a point and the name of what a click fell on.
#include "runtime/events/Trial.h"

#include "runtime/events/Defaults.h"
#include "runtime/expressions/Expression.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/input/ResponseRecord.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/VisualStimulus.h"

#include <QPoint>

#include <cstdlib>

namespace vortelan {

namespace {

bool drawingFailed(const QString& text, int line)
{
    return reportAssertion(text, line, QStringLiteral("Trial"));
}

// Window pixels of a monitor's run window as canvas pixels, where stimuli are laid out.
QPoint toCanvas(int x, int y, int monitor)
{
    // Without a display the point comes back as it was, in window pixels.
    QPoint point(x, y);
    if (GraphicsBase* display = currentGraphics)
        display->windowToCanvas(&point, monitor);
    return point;
}

bool isBidirectional()
{
    Script* script = currentScript;
    // With no script or no defaults the layout counts as not mirrored.
    return script && script->defaults && script->defaults->isBidirectional();
}

} // namespace

bool Trial::hasDrawing()
{
    return drawStimulus != nullptr;
}

// Records the response position for every new pointer position, and a stroke point only when a
// drawing stimulus and a display exist. Nothing is drawn here: drawPendingStrokes() later stamps
// the lines between the points kept.
void Trial::addDrawingPoint(int x, int y, int monitor)
{
    // Compared in window pixels before any conversion, so a pointer at rest adds no second point.
    if (x == lastDrawPoint.x && y == lastDrawPoint.y && monitor == lastDrawPoint.monitor)
        return;
    lastDrawPoint = DrawPoint{x, y, monitor};
    // The response position is where the script placed things, as mouse.x and mouse.y are: a mirrored
    // or offset canvas would otherwise record the window's pixels.
    QPoint point = toCanvas(x, y, monitor);
    responseXValue = point.x();
    responseYValue = point.y();
    responseMonitorValue = monitor;
    GraphicsBase* display = currentGraphics;
    if (!drawStimulus || !display)
        return;
    const int canvasWidth = display->canvasWidth(monitor);
    const int canvasHeight = display->canvasHeight(monitor);
    // Only the stroke point is mirrored, as the response values were taken above: on a canvas 800
    // wide, x 0 becomes 799 and x 799 becomes 0.
    if (isBidirectional())
        point.setX(canvasWidth - 1 - point.x());
    // A point off the canvas is left out, so the next one kept is joined by a straight line to the
    // last one kept before it.
    if (point.x() < 0 || point.y() < 0 || point.x() >= canvasWidth || point.y() >= canvasHeight)
        return;
    // Kept in desktop pixels, so that each point finds its monitor again when it is drawn.
    const Rect desktop = display->desktopRect(monitor);
    drawPoints.append(DrawPoint{point.x() + desktop.x, point.y() + desktop.y, monitor});
}

bool Trial::drawPendingStrokes()
{
    if (!drawStimulus || lastDrawPoint.x < 0 || lastDrawPoint.monitor < 0)
        return true;
    for (int i = qMax(drawnCount, 1); i < drawPoints.size(); ++i) {
        const DrawPoint& from = drawPoints.at(i - 1);
        const DrawPoint& to = drawPoints.at(i);
        if (!drawLine(from.x, from.y, to.x, to.y, false))
            return false;
        // Moved on after each line, so that a call after a failure starts again at the line that
        // failed.
        drawnCount = i + 1;
    }
    return true;
}

bool Trial::undoDrawing()
{
    if (drawPoints.isEmpty() || !anyTrue(undoDrawExpressions))
        return true;
    // Goes over the whole stroke from its first point, whatever drawnCount says, and leaves the
    // points in the list.
    for (int i = 1; i < drawPoints.size(); ++i) {
        const DrawPoint& from = drawPoints.at(i - 1);
        const DrawPoint& to = drawPoints.at(i);
        if (!drawLine(from.x, from.y, to.x, to.y, true))
            return false;
    }
    return true;
}

bool Trial::drawLine(int x1, int y1, int x2, int y2, bool erase)
{
    // With the ends ordered by x, the walks below only ever step right; the sign of stepY carries
    // the slope.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Two equal ends also come here: both steps are 0 and the one pixel is stamped once.
    if (x1 == x2 || y1 == y2) {
        const int stepX = x1 == x2 ? 0 : 1;
        const int stepY = y1 == y2 ? 0 : (y1 < y2 ? 1 : -1);
        for (int x = x1, y = y1;; x += stepX, y += stepY) {
            if (!drawAt(x, y, erase))
                return false;
            if (x == x2 && y == y2)
                return true;
        }
    }
    // Bresenham's walk: every pixel of the line, both ends included.
    const int dx = x2 - x1;
    // Kept negative, so that error weighs both axes in one sum. From (0,0) to (3,1), dx is 3, dy
    // is -1 and error starts at 2; the stamps fall on (0,0), (1,0), (2,1) and (3,1).
    const int dy = -std::abs(y2 - y1);
    const int stepY = y1 < y2 ? 1 : -1;
    int error = dx + dy;
    for (int x = x1, y = y1;;) {
        if (!drawAt(x, y, erase))
            return false;
        if (x == x2 && y == y2)
            return true;
        // Taken once for both tests, before either changes error: when both hold, the step is
        // diagonal.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            ++x;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
    }
}

bool Trial::drawAt(int desktopX, int desktopY, bool erase)
{
    GraphicsBase* display = currentGraphics;
    if (!display || !drawStimulus)
        return true;
    const int monitor = display->monitorAt(desktopX, desktopY);
    // A pixel on no monitor is passed over as a success, so a line across a gap between monitors
    // goes on.
    if (monitor < 0)
        return true;
    const Rect desktop = display->desktopRect(monitor);
    const int x = desktopX - desktop.x;
    const int y = desktopY - desktop.y;
    const QString name = drawStimulus->name();
    // One stimulus serves as the stamp for every pixel, so layout and screen mapping are done
    // again after each move, before it is staged or erased.
    drawStimulus->setPosition(x, y, monitor);
    if (!drawStimulus->updateLayout())
        return drawingFailed(QStringLiteral("Failed to update layout of drawing stimulus %1!").arg(name), __LINE__);
    if (!drawStimulus->mapToScreen())
        return drawingFailed(QStringLiteral("Failed to map to screen coordinates for drawing stimulus %1!").arg(name),
                             __LINE__);
    if (erase) {
        if (!drawStimulus->erase())
            return drawingFailed(QStringLiteral("Failed to erase drawing stimulus %1!").arg(name), __LINE__);
        return true;
    }
    if (!drawStimulus->stage())
        return drawingFailed(QStringLiteral("Failed to stage drawing stimulus %1 at location (%2: %3, %4)!")
                                 .arg(name, QString::number(x), QString::number(y), QString::number(monitor)),
                             __LINE__);
    return true;
}

bool Trial::isDropTarget(VisualStimulus* stimulus)
{
    return stimulus && (stimulus->isDropTarget() || dropTargets.contains(stimulus));
}

VisualStimulus* Trial::stimulusAt(int x, int y, int monitor)
{
    const QPoint point = toCanvas(x, y, monitor);
    // The trial's own targets come first, in list order; the member stimuli are then searched from
    // the last back, so the later of two overlapping ones wins.
    for (VisualStimulus* target : qAsConst(dropTargets)) {
        if (target && target->contains(point.x(), point.y(), monitor))
            return target;
    }
    for (int i = memberStimuli.size() - 1; i >= 0; --i) {
        auto* visual = dynamic_cast<VisualStimulus*>(memberStimuli.at(i));
        if (visual && visual->isDropTarget() && visual->contains(point.x(), point.y(), monitor))
            return visual;
    }
    return nullptr;
}

bool Trial::responseTargetName(const ResponseRecord& record, QString& name)
{
    // Stays the answer whenever the result is false.
    name = QStringLiteral("0");
    const PointerEvent& pointer = record.pointer;
    if (pointer.event == PointerCode::None && pointer.x == 0 && pointer.y == 0)
        return false;
    switch (pointer.event) {
    case PointerCode::LButtonDblClk:
    case PointerCode::LButtonDown:
    case PointerCode::MButtonDblClk:
    case PointerCode::MButtonDown:
    case PointerCode::RButtonDblClk:
    case PointerCode::RButtonDown: {
        const QPoint point = toCanvas(pointer.x, pointer.y, pointer.monitor);
        for (int i = memberStimuli.size() - 1; i >= 0; --i) {
            auto* visual = dynamic_cast<VisualStimulus*>(memberStimuli.at(i));
            if (visual && visual->contains(point.x(), point.y(), pointer.monitor)) {
                name = visual->name();
                return true;
            }
        }
        // A press that hits no stimulus goes on to be named by its event, like the other pointer
        // events.
        break;
    }
    default:
        break;
    }
    // The event is the index into mouseEventNames, so a code outside the range ends here.
    if (pointer.event < 0 || pointer.event > PointerCode::DragDrop)
        return false;
    name = QString::fromLatin1(mouseEventNames[pointer.event]);
    return true;
}

} // namespace vortelan
