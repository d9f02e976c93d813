/*
 * Shows a translucent picture of a dragged stimulus in a small top-level window that is centred on
 * the point given to moveTo. create takes the place and size from the display, onCreate chooses
 * the opacities and makeResources obtains the bitmap and the target to draw it on. paint composes
 * the picture on that target and keeps it in m_picture, which paintEvent copies to the window. A
 * plain move only shifts the window; the picture is composed again when the over-target state
 * changes.
 */
#include "runtime/display/VTDragItemWnd.h"

#include "platform/graphics/DevicePixels.h"
#include "platform/graphics/Composition.h"
#include "platform/graphics/Surface.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/RunWindow.h"

#include <QBitmap>
#include <QDebug>
#include <QPainter>
#include <QRegion>

// Resources of a static library are registered by hand, once.
static void initializeRuntimeResources()
{
    static const bool done = [] {
        // Qt does not allow this macro inside a namespace, so the function stands outside
        // vortelan.
        Q_INIT_RESOURCE(runtime);
        return true;
    }();
    Q_UNUSED(done);
}

namespace vortelan {

namespace {

constexpr char kSourceFile[] = "win\\VTDragItemWnd";

// Window opacities without a compositing manager: the picture is blended by the window system.
constexpr qreal kWindowOpacityOverTarget = 224.0 / 255.0;
constexpr qreal kWindowOpacityElsewhere = 127.0 / 255.0;

} // namespace

VTDragItemWnd::VTDragItemWnd()
{
    // Input passes through to whatever lies beneath, and showing the window does not take the
    // focus.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                   | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

VTDragItemWnd::~VTDragItemWnd()
{
    onDestroy();
}

bool VTDragItemWnd::create(VisualStimulus* stimulus)
{
    m_stimulus = stimulus;
    Direct2DGraphics* display = Direct2DGraphics::current();
    if (!stimulus || !display)
        return false;
    m_monitor = display->dragMonitor(stimulus);
    setWindowTitle(QStringLiteral("Vortelan Drag Window %1").arg(m_monitor));
    RunWindow* runWindow = findRunWindow(m_monitor);
    if (!runWindow)
        return false;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // The bounds count from the run window's top left corner. With that corner at (100, 50) and
    // bounds 20, 30, 120, 80, the drag window is 100 x 50 at (120, 80).
    display->stimulusBounds(stimulus, &left, &top, &right, &bottom);
    // Device pixels, as the stimulus is drawn.
    const QPoint topLeft = platform::toDevicePixels(runWindow->mapToGlobal(QPoint(0, 0))) + QPoint(left, top);
    m_width = right - left;
    m_height = bottom - top;
    if (m_width <= 0 || m_height <= 0) {
        qDebug().noquote() << QStringLiteral("Tried to create an empty drag for \"%1\"!").arg(display->dragName(stimulus));
        return false;
    }
    m_windowRect = QRect(topLeft, QSize(m_width, m_height));
    // The flags are passed again because setParent without them would turn this into a child
    // widget clipped to the run window. Reparenting also hides the widget, so show has to come
    // later.
    setParent(runWindow, windowFlags());
    platform::setDeviceGeometry(this, m_windowRect);
    if (!onCreate())
        return false;
    show();
    return true;
}

bool VTDragItemWnd::onCreate()
{
    m_composition = platform::hasCompositingManager();
    if (m_composition) {
        setAttribute(Qt::WA_TranslucentBackground);
        m_opacityOverTarget = 0.85f;
        m_opacityElsewhere = 0.5f;
    } else {
        m_opacityOverTarget = 1.0f;
        m_opacityElsewhere = 0.9f;
        setWindowOpacity(kWindowOpacityElsewhere);
    }
    return makeResources();
}

void VTDragItemWnd::onDestroy()
{
    releaseResources();
}

bool VTDragItemWnd::makeResources()
{
    // Lets the method run again without leaking the earlier target and bitmap.
    releaseResources();
    Direct2DGraphics* display = Direct2DGraphics::current();
    if (!display)
        return false;
    Rect source;
    const std::int32_t status = display->createDragBitmap(m_stimulus, this, &m_target, &m_bitmap, &source);
    if (DrawStatus::failed(status)) {
        Direct2DGraphics::reportDirect2DError(status, __LINE__);
        releaseResources();
        return false;
    }
    m_source = QRectF(source.x, source.y, source.w, source.h);
    initializeRuntimeResources();
    const QImage plus(QStringLiteral(":/VTDragPlusBitmap"));
    if (plus.isNull()) {
        reportAssertion(QStringLiteral("FindResource(VTDragPlusBitmap) failed"), __LINE__, QString::fromLatin1(kSourceFile));
        releaseResources();
        return false;
    }
    m_plus = plus.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_plusRect = QRectF(0, 0, m_plus.width(), m_plus.height());
    // Nothing is drawn yet; the first paintEvent sees this flag and calls paint.
    m_needsDrawing = true;
    return true;
}

void VTDragItemWnd::releaseResources()
{
    if (m_target)
        m_target->release();
    m_target = nullptr;
    if (m_bitmap)
        m_bitmap->release();
    m_bitmap = nullptr;
    m_plus = QImage();
}

void VTDragItemWnd::paint()
{
    // Cleared first, so the update at the end, when paint runs from within paintEvent, leads to
    // one more copy and not to an endless round of drawing.
    m_needsDrawing = false;
    if (!m_target)
        return;
    // Without clearing, each translucent drawing would add to the one before it.
    m_target->clear(QColor(0, 0, 0, 0));
    const QRectF whole(0, 0, m_target->width(), m_target->height());
    const float opacity = m_overTarget ? m_opacityOverTarget : m_opacityElsewhere;
    if (m_bitmap)
        m_target->drawBitmap(m_bitmap->image(), whole, m_source, opacity, platform::Interpolation::Linear);
    if (m_overTarget && !m_plus.isNull())
        m_target->drawBitmap(m_plus, m_plusRect, m_plusRect, 1.0, platform::Interpolation::Linear);
    m_picture = m_target->image();
    ++m_paintCount;
    if (!m_composition) {
        // Black is the colour key: only the pixels that are not black belong to the window.
        const QImage colours = m_picture.convertToFormat(QImage::Format_RGB32);
        QImage keep(colours.size(), QImage::Format_ARGB32);
        keep.fill(Qt::transparent);
        for (int y = 0; y < colours.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(colours.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(keep.scanLine(y));
            for (int x = 0; x < colours.width(); ++x) {
                // The mask ignores the alpha byte: 0xFF000000 is cut out, 0xFF000001 stays. Pure
                // black inside the stimulus becomes a hole too.
                if ((line[x] & 0x00FFFFFFu) != 0)
                    out[x] = 0xFF000000u;
            }
        }
        setMask(QBitmap::fromImage(keep.createAlphaMask()));
    }
    update();
}

void VTDragItemWnd::paintEvent(QPaintEvent*)
{
    if (m_needsDrawing)
        paint();
    QPainter painter(this);
    // Replaces the window's pixels, alpha included, instead of blending the picture over what is
    // there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_picture.isNull())
        return;
    // One picture pixel to one device pixel, however Qt scales the window.
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 1.5, a picture 300 pixels wide is drawn 200 units wide, which is 300 device
    // pixels again.
    if (ratio == 1.0)
        painter.drawImage(0, 0, m_picture);
    else
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(m_picture.size()) / ratio), m_picture);
}

void VTDragItemWnd::moveTo(int x, int y, bool overTarget)
{
    RunWindow* runWindow = m_stimulus ? findRunWindow(m_monitor) : nullptr;
    // The point is the centre, in device pixels from the run window's corner, or on the screen
    // without a run window. The half is rounded down: width 101 at x 200 gives a left edge of 150.
    const QPoint topLeft(x - m_width / 2, y - m_height / 2);
    const QPoint screen = runWindow ? platform::toDevicePixels(runWindow->mapToGlobal(QPoint(0, 0))) + topLeft : topLeft;
    m_windowRect = QRect(screen, QSize(m_width, m_height));
    platform::setDeviceGeometry(this, m_windowRect);
    show();
    QWidget::raise();
    if (overTarget == m_overTarget)
        return;
    m_overTarget = overTarget;
    // With compositing, the opacity is already in the picture that paint draws.
    if (!m_composition)
        setWindowOpacity(overTarget ? kWindowOpacityOverTarget : kWindowOpacityElsewhere);
    paint();
}

} // namespace vortelan
