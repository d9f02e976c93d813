// The display's drawing layer: per-monitor targets, surfaces, fills, images, the queued stimulus
// draws and the error reports of the drawing calls.
#include "runtime/display/Direct2DGraphics.h"

#include "runtime/display/AnimatedGif.h"
#include "runtime/display/IScrolledContent.h"

#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/Presenter.h"
#include "platform/graphics/Surface.h"
#include "runtime/model/ColorValue.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/base/RandomGenerator.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/VisualStimulus.h"
#include "runtime/display/RunWindowHost.h"
#include "runtime/base/WinUtil.h"

#include <QDebug>
#include <QWidget>

namespace vortelan {

using platform::Surface;

namespace {

// The place name that ends every report built by reportText and that goes with the assertion
// reports; the line number beside it comes from __LINE__ at the reporting call.
const QString kSourceFile = QStringLiteral("win\\Direct2DGraphics");

// The four floats are taken as red, green, blue and alpha in that order. QColor::fromRgbF expects
// each between 0 and 1.
QColor toQColor(const ColorValue& colour)
{
    const std::array<float, 4> f = colour.toColorF();
    return QColor::fromRgbF(f[0], f[1], f[2], f[3]);
}

QRectF toRectF(const Rect& rect)
{
    return QRectF(rect.x, rect.y, rect.w, rect.h);
}

// The code as the reports print it: lower-case hexadecimal, right-aligned in eight places.
QString codeText(std::int32_t code)
{
    // The cast to unsigned matters: error codes have the top bit set and are negative as int32,
    // which would print with a minus sign. As quint32, 0x88990001 prints as "88990001", while a
    // code of 5 prints as seven spaces and "5".
    return QStringLiteral("%1").arg(quint32(code), 8, 16, QLatin1Char(' '));
}

QString reportText(const QString& label, std::int32_t code, const QString& text, int line)
{
    // All five values go in through one arg() call, which replaces the places in a single pass.
    // Chained calls would go wrong as soon as an error text itself held something like "%4".
    return QStringLiteral("%1: 0x%2\n%3\nLine %4, File %5").arg(label, codeText(code), text, QString::number(line),
                                                                 kSourceFile);
}

QString withContext(QString text, const QString& context)
{
    // The context follows the file name, after a colon, so a report without context has the same
    // text up to that point and no dangling colon.
    if (!context.isEmpty())
        text += QStringLiteral(": ") + context;
    return text;
}

ColorValue transparentBlack()
{
    return ColorValue(nullptr, 0x00000000u);
}

// One generator for every drop-target draw of the process, seeded once.
RandomGenerator& dropTargetGenerator()
{
    // Built on the first call, so the seeding happens when a drop target is first drawn by lot and
    // not at program start. Later calls go on with the same sequence.
    static RandomGenerator generator;
    return generator;
}

} // namespace

// --- Draw entries and monitor records --------------------------------------------------------

Direct2DGraphics::DrawEntry::DrawEntry(Surface* surface, const QRectF& source, const QRectF& destination,
                                       VisualStimulus* stimulus)
    : surface(surface), source(source), destination(destination), stimulus(stimulus)
{
    // The entry holds its own reference, so a queued surface outlives its owner's release until
    // the entry is deleted. The stimulus is a plain pointer with no such hold, which is why
    // removeSprite must drop a stimulus's entries before it goes away.
    surface->addRef();
}

Direct2DGraphics::DrawEntry::~DrawEntry()
{
    // Pairs with the addRef of the constructor. Each entry must therefore be deleted exactly once,
    // and taking it out of a list is not enough.
    surface->release();
}

Direct2DGraphics::MonitorInfo::~MonitorInfo()
{
    // The entries go first and give back their surface references, then the presenter, then the
    // record's own three references. Null targets are skipped, since a record may never have had
    // any or may have lost them in releaseTargets.
    qDeleteAll(queuedDraws);
    qDeleteAll(overlays);
    presenter.reset();
    for (Surface* surface : {hwndTarget, spareTarget, backBuffer}) {
        if (surface)
            surface->release();
    }
}

// --- Error reports ---------------------------------------------------------------------------

void Direct2DGraphics::reportDirect2DError(std::int32_t code, int line, const QString& context)
{
    // The finished text goes to two places, the execution errors and the debug output. The warning
    // version below posts it as an execution error only.
    const QString text = withContext(reportText(QStringLiteral("Direct2D Error"), code, direct2DErrorText(code), line),
                                     context);
    postExecutionError(text);
    qDebug().noquote() << QStringLiteral("d2dError: ") + text;
}

void Direct2DGraphics::reportDirect2DWarning(std::int32_t code, int line, const QString& context)
{
    postExecutionError(
        withContext(reportText(QStringLiteral("Direct2D Warning"), code, direct2DErrorText(code), line), context));
}

void Direct2DGraphics::reportDirectWriteError(std::int32_t code, int line)
{
    postExecutionError(reportText(QStringLiteral("DirectWrite Error"), code, hresultText(HRESULT(code)), line));
}

void Direct2DGraphics::reportWicError(std::int32_t code, int line, const QString& text)
{
    // A text from the caller, such as the decoder's own message, wins over the system's text for
    // the code. An empty one falls back to hresultText, so the report has a middle line either
    // way.
    postExecutionError(
        reportText(QStringLiteral("WIC Error"), code, text.isEmpty() ? hresultText(HRESULT(code)) : text, line));
}

void Direct2DGraphics::reportDxgiError(std::int32_t code, int line)
{
    postExecutionError(reportText(QStringLiteral("DXGI Error"), code, dxgiErrorName(code), line));
}

QString Direct2DGraphics::direct2DErrorText(std::int32_t code)
{
    // Indexed by code minus 0x88990001, so the order and the number of entries are fixed: 29 texts
    // for 0x88990001 to 0x8899001D. Code 0x8899000C gives index 11, the presentation error that
    // asks for a new render target. Inserting or dropping a line would shift all texts after it.
    static const char* const texts[] = {
        "The object was not in the correct state to process the method.",
        "The object has not yet been initialized.",
        "The requested operation is not supported.",
        "The geometry scanner failed to process the data.",
        "Direct2D could not access the screen.",
        "A valid display state could not be determined.",
        "The supplied vector is zero.",
        "An internal error (Direct2D bug) occurred. On checked builds, we would assert. The application should "
        "close this instance of Direct2D and should consider restarting its process.",
        "The display format Direct2D needs to render is not supported by the hardware device.",
        "A call to this method is invalid.",
        "No hardware rendering device is available for this operation.",
        "A presentation error has occurred that may be recoverable. The caller needs to re-create the render "
        "target then attempt to render the frame again.",
        "Shader construction failed because it was too complex.",
        "Shader compilation failed.",
        "Requested DirectX surface size exceeded maximum texture size.",
        "The requested Direct2D version is not supported.",
        "Invalid number.",
        "Objects used together must be created from the same factory instance.",
        "A layer resource can only be in use once at any point in time.",
        "The pop call did not match the corresponding push call.",
        "The resource was realized on the wrong render target.",
        "The push and pop calls were unbalanced.",
        "Attempt to copy from a render target while a layer or clip rect is applied.",
        "The brush types are incompatible for the call.",
        "An unknown win32 failure occurred.",
        "The render target is not compatible with GDI.",
        "A text client drawing effect object is of the wrong type.",
        "The application is holding a reference to the IDWriteTextRenderer interface after the corresponding "
        "DrawText or DrawTextLayout call has returned. The IDWriteTextRenderer instance will be invalid.",
        "The requested size is larger than the guaranteed supported texture size.",
    };
    // Compared as unsigned, because these codes are negative as int32 and would fall outside the
    // range test. The test also guards the table access below it.
    const quint32 value = quint32(code);
    if (value >= 0x88990001u && value <= 0x8899001Du)
        return QString::fromLatin1(texts[value - 0x88990001u]);
    // These two codes lie outside the consecutive run of the table, so they are matched one by one
    // before the general system text is asked for.
    if (value == 0x88982F80u)
        return QStringLiteral("The pixel format is not supported.");
    if (value == 0x8007007Au)
        return QStringLiteral("The supplied buffer is too small to accommodate the data.");
    return hresultText(HRESULT(code));
}

QString Direct2DGraphics::dxgiErrorName(std::int32_t code)
{
    // The labels are unsigned constants above the int32 range, hence the cast. The codes have gaps
    // (0007 is followed by 000A, 000C by 0020), so a switch is used here and not a table; codes
    // without a label get the system's text.
    switch (quint32(code)) {
    case 0x887A0001u: return QStringLiteral("DXGI_ERROR_INVALID_CALL");
    case 0x887A0002u: return QStringLiteral("DXGI_ERROR_NOT_FOUND");
    case 0x887A0003u: return QStringLiteral("DXGI_ERROR_MORE_DATA");
    case 0x887A0004u: return QStringLiteral("DXGI_ERROR_UNSUPPORTED");
    case 0x887A0005u: return QStringLiteral("DXGI_ERROR_DEVICE_REMOVED");
    case 0x887A0006u: return QStringLiteral("DXGI_ERROR_DEVICE_HUNG");
    case 0x887A0007u: return QStringLiteral("DXGI_ERROR_DEVICE_RESET");
    case 0x887A000Au: return QStringLiteral("DXGI_ERROR_WAS_STILL_DRAWING");
    case 0x887A000Bu: return QStringLiteral("DXGI_ERROR_FRAME_STATISTICS_DISJOINT");
    case 0x887A000Cu: return QStringLiteral("DXGI_ERROR_GRAPHICS_VIDPN_SOURCE_IN_USE");
    case 0x887A0020u: return QStringLiteral("DXGI_ERROR_DRIVER_INTERNAL_ERROR");
    case 0x887A0021u: return QStringLiteral("DXGI_ERROR_NONEXCLUSIVE");
    case 0x887A0022u: return QStringLiteral("DXGI_ERROR_NOT_CURRENTLY_AVAILABLE");
    case 0x887A0023u: return QStringLiteral("DXGI_ERROR_REMOTE_CLIENT_DISCONNECTED");
    case 0x887A0024u: return QStringLiteral("DXGI_ERROR_REMOTE_OUTOFMEMORY");
    default: return hresultText(HRESULT(code));
    }
}

Direct2DGraphics::MonitorInfo* Direct2DGraphics::existingMonitor(int monitor)
{
    // The reporting form of monitorRecord: a missing index posts an execution error and still
    // returns null, so callers must test the result. Code for which a missing monitor is ordinary,
    // such as beginDraw or moveBand, calls monitorRecord directly.
    MonitorInfo* record = monitorRecord(monitor);
    if (!record)
        postExecutionError(QStringLiteral("Tried to access non-existant monitor %1.").arg(monitor));
    return record;
}

// --- Primaries -------------------------------------------------------------------------------

QList<int> Direct2DGraphics::usedMonitors() const
{
    // Without a script the list is empty, and createPrimaries then succeeds after letting go of
    // the old targets, having built nothing.
    return currentScript ? currentScript->monitorsUsed : QList<int>();
}

bool Direct2DGraphics::attachRunWindow(RunWindow*)
{
    // The factories are made once and kept for later attachments. If either step fails, release()
    // clears the monitors already set up, so a failed attachment does not leave some of them
    // active.
    if (!m_factoriesCreated && !initialize()) {
        release();
        return false;
    }
    if (!createPrimaries()) {
        release();
        return false;
    }
    return true;
}

bool Direct2DGraphics::createPrimaries()
{
    // createPrimary and releaseTargets take this same lock again while it is held here, so the
    // critical section has to be re-entrant. The same nesting runs through much of this class.
    CriticalSectionLock guard(m_criticalSection);
    // Goes over all monitors and not just the used ones, so a monitor the current script does not
    // use loses the targets of an earlier one.
    for (int i = 0; i < monitors.size(); ++i)
        releaseTargets(monitorRecord(i));
    _shouldRetry = false;
    for (int monitor : usedMonitors()) {
        // Stops at the first monitor that fails. Those built before it stay active; cleaning them
        // up is left to the caller, as attachRunWindow does.
        MonitorInfo* record = existingMonitor(monitor);
        if (!record || !createPrimary(monitor, record))
            return false;
    }
    return true;
}

bool Direct2DGraphics::createPrimary(int monitor, MonitorInfo* record)
{
    CriticalSectionLock guard(m_criticalSection);
    // The old presenter and targets go before new ones are made, so two presenters of this record
    // never exist for one widget. It also empties the draw queues, whose entries hold surfaces of
    // the old generation.
    releaseTargets(record);
    _shouldRetry = false;

    IRunWindowHost* host = findRunWindowHost(monitor);
    if (!host) {
        postExecutionError(QStringLiteral("Failed to find runwindow for monitor %1").arg(monitor));
        return false;
    }
    const Rect window = windowRect(monitor);
    if (window.w <= 0 || window.h <= 0) {
        postExecutionError(QStringLiteral("Monitor %1 has empty window rect!").arg(monitor));
        return false;
    }
    // Window-sized even when the content is taller: a page of thousands of answers would otherwise
    // cost a page-tall image (moveBand).
    const int width = windowWidth(monitor);
    const int height = windowHeight(monitor);
    // The rectangle has its corner at 0,0 even while the band is scrolled. The scroll offset is
    // kept apart in bandOrigin, and moveBand adds it where it needs content coordinates.
    record->backBufferRect = Rect{0, 0, width, height};
    qDebug("D2D::createPrimary(%d) width=%d height=%d", monitor, width, height);

    const QString context = QStringLiteral("createPrimary(%1) width=%2 height=%3")
                                .arg(QString::number(monitor), QString::number(width), QString::number(height));
    QWidget* widget = host->presenterHost();
    // A host without a widget and a presenter that cannot be made end in the same null and the
    // same report below.
    std::unique_ptr<platform::Presenter> presenter = widget ? createPresenter(widget) : nullptr;
    if (!presenter) {
        reportDirect2DError(DrawStatus::Fail, __LINE__, context);
        return false;
    }
    Surface* screen = Surface::create(width, windowHeight(monitor), Surface::Opaque);
    // The spare is tried only when the screen surface exists, so testing the spare alone covers
    // both failures. The screen surface is then released if it was the spare that failed.
    Surface* spare = screen ? Surface::create(width, windowHeight(monitor), Surface::Opaque) : nullptr;
    if (!spare) {
        if (screen)
            screen->release();
        reportDirect2DError(DrawStatus::OutOfMemory, __LINE__, context);
        return false;
    }
    // The record takes ownership only now, when the presenter and both surfaces exist. A failure
    // before this point leaves the record as releaseTargets left it, inactive and without targets.
    record->presenter = std::move(presenter);
    record->hwndTarget = screen;
    record->spareTarget = spare;
    record->targetWidget = widget;
    record->targetWidgetSize = widget->size();

    record->drawing = false;
    // Set before the back buffer is made, because release() skips inactive records. Were it set
    // after, a back buffer failure would leave the presenter and two surfaces behind on the
    // record.
    record->active = true;
    // The new number makes surfaces of earlier targets stale. A surface made at generation 3 is
    // let go and made again by the next ensure call that passes its number once the record stands
    // at 4. releaseTargets leaves the number alone, so it only grows.
    ++record->generation;
    record->stateBlock = true;

    record->backBuffer = Surface::create(width, height, Surface::Opaque);
    if (!record->backBuffer) {
        reportDirect2DError(DrawStatus::OutOfMemory, __LINE__);
        return false;
    }
    // The band origin survives releaseTargets, so new targets keep the scroll position. With an
    // origin of 300, content row 300 is drawn on row 0 of the buffer.
    record->backBuffer->setTranslation(0, -record->bandOrigin);
    return true;
}

void Direct2DGraphics::releaseTargets(MonitorInfo* record)
{
    if (!record)
        return;
    CriticalSectionLock guard(m_criticalSection);
    // The exchange empties the list before the entries are deleted, so the record never holds
    // pointers to deleted entries. Deleting them gives back their surface references.
    qDeleteAll(std::exchange(record->queuedDraws, {}));
    qDeleteAll(std::exchange(record->overlays, {}));
    record->presenter.reset();
    for (Surface** surface : {&record->hwndTarget, &record->spareTarget, &record->backBuffer}) {
        if (*surface)
            (*surface)->release();
        *surface = nullptr;
    }
    // The state that belongs to the targets goes back to its start. Clearing the drawing flag
    // matters most: beginDraw would otherwise take a new back buffer for one already begun. The
    // generation and the band origin are kept on purpose.
    record->targetWidget = nullptr;
    record->stateBlock = false;
    record->drawing = false;
    record->active = false;
    record->_justRetriedCount = 0;
}

void Direct2DGraphics::release()
{
    CriticalSectionLock guard(m_criticalSection);
    for (int i = 0; i < monitors.size(); ++i) {
        // Monitors that are not active own no targets, so only active ones are taken down. The
        // records themselves stay in the list and can be set up again by createPrimary.
        if (monitorRecord(i)->active)
            releaseTargets(monitorRecord(i));
    }
}

// --- Surfaces --------------------------------------------------------------------------------

namespace {

// What every new surface goes through: the monitor's generation handed back, then, for a size worth
// a surface, somewhere to put it, the window's target and the memory. False on a failure (reported);
// true with *made null for an empty size.
template <typename Call>
bool makeSurface(const Direct2DGraphics::MonitorInfo& record, int width, int height, Surface** surface,
                 std::uint32_t* generation, Surface*& made, Call call, const QImage* shared = nullptr)
{
    // Cleared first, so each early return leaves it null. Callers can tell "nothing to make" (true
    // and null) from a new surface (true and set), and must test it before drawing.
    made = nullptr;
    // Handed back before the size and the targets are checked, so even an empty or failed surface
    // leaves the caller with the current number.
    if (generation)
        *generation = record.generation;
    // Comes before the check of the out pointer, so an empty size succeeds even where surface is
    // null.
    if (width <= 0 || height <= 0)
        return true;
    if (!surface)
        return reportAssertion(QStringLiteral("surface failed"), __LINE__, kSourceFile);
    if (!record.hwndTarget)
        return reportAssertion(QStringLiteral("hwndTarget failed"), __LINE__, kSourceFile);
    // With a shared image the new surface works on the pixels of that image; otherwise it gets
    // memory of its own. The size of a shared image must already equal width and height, which
    // createImageSurface checks before it passes one.
    made = shared ? Surface::over(*shared) : Surface::create(width, height, Surface::Premultiplied);
    if (!made) {
        // The description of the call is a function and is run only here, so the successful path
        // does not pay for building the string.
        Direct2DGraphics::reportDirect2DError(DrawStatus::OutOfMemory, __LINE__, call());
        return false;
    }
    return true;
}

} // namespace

bool Direct2DGraphics::createOffScreenSurface(int width, int height, const ColorValue& colour, Surface** surface,
                                              std::uint32_t* generation, int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    MonitorInfo* record = existingMonitor(monitor);
    Surface* made = nullptr;
    if (!record || !makeSurface(*record, width, height, surface, generation, made, [&] {
            return QStringLiteral("createOffScreenSurface(%1,%2,%3,,%4)")
                .arg(QString::number(width), QString::number(height), colour.toString(), QString::number(monitor));
        }))
        return false;
    // For an empty size nothing is written to *surface, so the caller's pointer keeps whatever it
    // held. Callers that go on to draw into it must rule out empty sizes themselves.
    if (made) {
        made->clear(toQColor(colour));
        *surface = made;
    }
    return true;
}

bool Direct2DGraphics::createImageSurface(const QString& path, int width, int height, bool flag,
                                          const ColorValue& colour, Surface** surface, std::uint32_t* generation,
                                          int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    // At the picture's own size the surface shares the decoded pixels of the cache instead of a drawn
    // copy of them (the same pixels: the cache holds them premultiplied), so a big picture is held
    // once; only a picture shown smaller gets pixels of its own, of the smaller size.
    const auto cached = imageCache.constFind(path);
    // Sharing needs an exact match of both sides. A cached picture of 800 by 600 is shared when
    // asked for at 800 by 600; asked for at 400 by 300, it takes the path below and is drawn
    // scaled into a surface of its own.
    if (cached != imageCache.constEnd() && cached->size() == QSize(width, height)) {
        MonitorInfo* record = existingMonitor(monitor);
        Surface* made = nullptr;
        if (!record || !makeSurface(
                           *record, width, height, surface, generation, made,
                           [&] {
                               return QStringLiteral("createImageSurface(%1,%2,%3,,%4)")
                                   .arg(shownLocation(path), QString::number(width), QString::number(height), QString::number(monitor));
                           },
                           &cached.value()))
            return false;
        if (made)
            *surface = made;
        return true;
    }
    // Starts from fully transparent pixels, so the transparent parts of the picture stay
    // transparent in the drawn copy.
    if (!createOffScreenSurface(width, height, transparentBlack(), surface, generation, monitor))
        return false;
    // An empty size has succeeded above without setting *surface, so reading it for the draw would
    // use an unset pointer.
    if (width <= 0 || height <= 0)
        return true;
    // Returns false when the picture is not in the cache, so loadImage has to come first. *surface
    // then already holds the transparent surface, and the caller owns it.
    return drawImage(path, *surface, Rect{0, 0, width, height}, flag, colour, monitor);
}

bool Direct2DGraphics::createShapeSurface(int width, int height, int kind, const ColorValue& colour,
                                          const ColorValue& secondColour, Surface** surface, std::uint32_t* generation,
                                          int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    MonitorInfo* record = existingMonitor(monitor);
    Surface* made = nullptr;
    if (!record || !makeSurface(*record, width, height, surface, generation, made, [&] {
            return QStringLiteral("createShapeSurface(%1,%2,%3,%4,%5,,%6)")
                .arg(QString::number(width), QString::number(height), QString::number(kind), colour.toString(),
                     secondColour.toString(), QString::number(monitor));
        }))
        return false;
    if (made) {
        // The shape is drawn before the surface is handed out. A kind that drawShape does not know
        // leaves the surface without a shape and still counts as success.
        drawShape(made, width, height, kind, colour);
        *surface = made;
    }
    return true;
}

bool Direct2DGraphics::drawShape(Surface* surface, int width, int height, int kind, const ColorValue& colour)
{
    const QColor fill = toQColor(colour);
    const qreal w = width;
    const qreal h = height;
    // Each shape fills the whole surface. For 100 by 60 the ellipse has its centre at 50,30 with
    // radii 50 and 30, and the triangle runs from 50,0 at the top to the bottom corners 0,60 and
    // 100,60.
    switch (kind) {
    case ShapeEllipse:
        surface->fillEllipse(QPointF(w / 2, h / 2), w / 2, h / 2, fill);
        break;
    case ShapeRectangle:
        surface->fillRect(QRectF(0, 0, w, h), fill);
        break;
    case ShapeTriangle:
        surface->fillPolygon(QPolygonF({QPointF(w / 2, 0), QPointF(0, h), QPointF(w, h)}), fill);
        break;
    default:
        break;
    }
    return true;
}

bool Direct2DGraphics::createTextSurface(int width, int height, const QString& text, const ColorValue& textColour,
                                         const ColorValue& backgroundColour, bool transparentBackground, int alignment,
                                         VTFontBase* font, const Rect* clip, bool rightToLeft, Surface** surface,
                                         std::uint32_t* generation, int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    // Empty text areas are settled here, because the path below would pass an unset *surface to
    // drawText. The generation is still handed back, and a missing monitor still fails.
    if (width <= 0 || height <= 0) {
        MonitorInfo* record = existingMonitor(monitor);
        if (record && generation)
            *generation = record->generation;
        return record != nullptr;
    }
    if (!createOffScreenSurface(width, height, backgroundColour, surface, generation, monitor))
        return false;
    // The size is positive and the creation succeeded, so *surface is set here. The background
    // colour has already been filled in; the text covers the full surface unless clip narrows it.
    return drawText(text, textColour, backgroundColour, transparentBackground, alignment, font,
                    Rect{0, 0, width, height}, clip, rightToLeft, *surface, monitor);
}

bool Direct2DGraphics::releaseSurface(Surface* surface)
{
    if (!surface)
        return false;
    CriticalSectionLock guard(m_criticalSection);
    // True only when this was the last reference. False therefore does not mean failure: a surface
    // that is still queued for drawing is held by its DrawEntry and lives on.
    return surface->release() == 0;
}

namespace {

// Step 1 and 2 of every ensure operation: true when the surface can stay; otherwise the old one is
// let go and *surface is null. A missing monitor keeps the surface and fails.
enum class Keep { Yes, No, Fail };

Keep keepSurface(Direct2DGraphics* display, Surface** surface, const std::uint32_t* generation, int monitor)
{
    // Nothing to keep, so the answer is No and the caller goes on to create one. A null out
    // pointer also lands here and is dealt with by the create operation.
    if (!surface || !*surface)
        return Keep::No;
    const Direct2DGraphics::MonitorInfo* record = display->monitorRecord(monitor);
    if (!record)
        return Keep::Fail;
    // A caller that passes no generation cannot be found stale, so its surface is kept. Otherwise
    // an equal number means that the targets have not been rebuilt since the surface was made.
    if (!generation || *generation == record->generation)
        return Keep::Yes;
    // Gives up the caller's reference only. The pointer is then cleared, so a create that fails
    // afterwards does not leave the caller with a surface it no longer holds.
    display->releaseSurface(*surface);
    *surface = nullptr;
    return Keep::No;
}

} // namespace

bool Direct2DGraphics::ensureOffScreenSurface(int width, int height, const ColorValue& colour, Surface** surface,
                                              std::uint32_t* generation, bool* made, int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    if (made)
        *made = false;
    // Noted before keepSurface runs, since that may clear the pointer. It tells a surface being
    // made again from one made for the first time, for the debug line below.
    const bool hadSurface = surface && *surface;
    const Keep keep = keepSurface(this, surface, generation, monitor);
    // Yes returns true and Fail returns false, both without touching the surface. Only No goes on
    // to creation.
    if (keep != Keep::No)
        return keep == Keep::Yes;
    if (hadSurface)
        qDebug("ensureOffScreenSurface() need to re-create surface.");
    // Set before the creation is tried, so it says that a new surface was needed. Whether there is
    // one is told by the return value.
    if (made)
        *made = true;
    return createOffScreenSurface(width, height, colour, surface, generation, monitor);
}

bool Direct2DGraphics::ensureImageSurface(const QString& path, int width, int height, bool flag,
                                          const ColorValue& colour, Surface** surface, std::uint32_t* generation,
                                          int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    const Keep keep = keepSurface(this, surface, generation, monitor);
    // An existing surface is judged by its generation alone; the path, size and colour are not
    // compared. To show another picture or another size, the caller must release its surface and
    // clear the pointer first.
    if (keep != Keep::No)
        return keep == Keep::Yes;
    return createImageSurface(path, width, height, flag, colour, surface, generation, monitor);
}

bool Direct2DGraphics::ensureShapeSurface(int width, int height, int kind, const ColorValue& colour,
                                          const ColorValue& secondColour, Surface** surface, std::uint32_t* generation,
                                          int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    const Keep keep = keepSurface(this, surface, generation, monitor);
    // As with pictures, a changed size, kind or colour does not cause a new drawing while the
    // generation still matches.
    if (keep != Keep::No)
        return keep == Keep::Yes;
    return createShapeSurface(width, height, kind, colour, secondColour, surface, generation, monitor);
}

bool Direct2DGraphics::ensureTextSurface(int width, int height, const QString& text, const ColorValue& textColour,
                                         const ColorValue& backgroundColour, bool transparentBackground, int alignment,
                                         VTFontBase* font, const Rect* clip, bool rightToLeft, Surface** surface,
                                         std::uint32_t* generation, int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    const Keep keep = keepSurface(this, surface, generation, monitor);
    // Changed text, font or colours are not noticed here either. The old rendering stays until its
    // generation is stale or the caller has let it go.
    if (keep != Keep::No)
        return keep == Keep::Yes;
    return createTextSurface(width, height, text, textColour, backgroundColour, transparentBackground, alignment, font,
                             clip, rightToLeft, surface, generation, monitor);
}

// --- Drawing ---------------------------------------------------------------------------------

bool Direct2DGraphics::beginDraw(int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    MonitorInfo* record = monitorRecord(monitor);
    if (!record || !record->backBuffer)
        return false;
    // Drawing code may call this as often as it likes: only the first call since the flag was
    // cleared begins the back buffer. A missing monitor or back buffer gives false without a
    // report, which drawSurface turns into an assertion.
    if (!record->drawing) {
        record->backBuffer->beginDraw();
        record->drawing = true;
    }
    return true;
}

bool Direct2DGraphics::drawSurface(const Rect& destination, Surface* surface, const Rect& source, bool, Surface* target,
                                   int monitor, int mode, VisualStimulus* stimulus)
{
    MonitorInfo* record = existingMonitor(monitor);
    if (!record)
        return false;
    CriticalSectionLock guard(m_criticalSection);
    // A destination under one pixel wide or high is a success with nothing drawn, and it is tested
    // before the surface, so a null surface is accepted with it.
    if (destination.w < 1 || destination.h < 1)
        return true;
    if (!surface)
        return reportAssertion(QStringLiteral("surface failed"), __LINE__, kSourceFile);
    const QRectF to = toRectF(destination);
    const QRectF from = toRectF(source);
    switch (mode) {
    case DrawOverlay:
        // Overlays carry no stimulus, so they are not found by removeSprite or the hit tests,
        // which look at the queue. Unlike queueDraw, each call adds an entry, even for a surface
        // already in the list.
        record->overlays.append(new DrawEntry(surface, from, to, nullptr));
        break;
    case DrawQueued:
        queueDraw(record, surface, from, to, stimulus);
        break;
    default:
        // Immediate drawing goes to the given target or else to the back buffer, which must have
        // been begun first. Nearest neighbour keeps pixels sharp and unblended when source and
        // destination have the same size.
        if (target) {
            target->drawBitmap(surface->image(), to, from, 1.0, platform::Interpolation::NearestNeighbor);
        } else {
            if (!beginDraw(monitor))
                return reportAssertion(QStringLiteral("beginDraw(%1) failed").arg(monitor), __LINE__, kSourceFile);
            record->backBuffer->drawBitmap(surface->image(), to, from, 1.0, platform::Interpolation::NearestNeighbor);
        }
        break;
    }
    return true;
}

void Direct2DGraphics::queueDraw(MonitorInfo* record, Surface* surface, const QRectF& source, const QRectF& destination,
                                 VisualStimulus* stimulus)
{
    CriticalSectionLock guard(m_criticalSection);
    // A surface has at most one entry per monitor. With A, B and C queued, drawing A again updates
    // its entry and moves it to the end, giving B, C, A, so a moved stimulus leaves no second copy
    // at its old place.
    for (int i = 0; i < record->queuedDraws.size(); ++i) {
        DrawEntry* entry = record->queuedDraws.at(i);
        if (entry->surface != surface)
            continue;
        entry->source = source;
        entry->destination = destination;
        entry->stimulus = stimulus;
        // Drawn last, so on top.
        record->queuedDraws.move(i, record->queuedDraws.size() - 1);
        return;
    }
    record->queuedDraws.append(new DrawEntry(surface, source, destination, stimulus));
}

bool Direct2DGraphics::drawImage(const QString& path, Surface* target, const Rect& destination, bool, const ColorValue&,
                                 int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    const auto cached = imageCache.find(path);
    // No report is made here: a picture has to be loaded by loadImage beforehand, and its absence
    // is told by the return value alone.
    if (cached == imageCache.end())
        return false;
    MonitorInfo* record = monitorRecord(monitor);
    if (!record)
        return reportAssertion(QStringLiteral("Tried to access non-existant monitor %1.").arg(monitor), __LINE__,
                               kSourceFile);
    if (!record->hwndTarget)
        return reportAssertion(QStringLiteral("hwndTarget failed"), __LINE__, kSourceFile);
    const QImage& image = cached.value();
    const QRectF whole(image.rect());
    // Without a target the picture goes to the back buffer, which beginDraw opens if this frame
    // has not drawn yet.
    if (!target) {
        beginDraw(monitor);
        target = record->backBuffer;
    }
    // The whole picture is stretched to the destination. Linear interpolation smooths the scaling,
    // where drawSurface copies finished surfaces with nearest neighbour.
    target->drawBitmap(image, toRectF(destination), whole, 1.0, platform::Interpolation::Linear);
    return true;
}

bool Direct2DGraphics::fillTargetRect(Surface* target, const Rect& rect, const ColorValue& colour, int monitor)
{
    MonitorInfo* record = existingMonitor(monitor);
    if (!record)
        return false;
    CriticalSectionLock guard(m_criticalSection);
    // Must come before the comparisons below. A monitor without targets has a null back buffer and
    // a null window target, and a null target would match them.
    if (!target)
        return false;
    const QRectF clip = toRectF(rect);
    if (target == record->backBuffer) {
        beginDraw(monitor);
        target->clear(toQColor(colour), &clip);
        return true;
    }
    target->clear(toQColor(colour), &clip);
    // The window's target is put on the screen at once, as no later step is counted on to show it.
    // The back buffer above is only drawn into, and other surfaces are just filled.
    if (target == record->hwndTarget) {
        const std::int32_t status = showTarget(record);
        if (DrawStatus::failed(status)) {
            reportDirect2DError(status, __LINE__);
            return false;
        }
    }
    return true;
}

bool Direct2DGraphics::fillRect(Surface* target, const Rect& rect, const ColorValue& colour, int monitor)
{
    return fillTargetRect(target, rect, colour, monitor);
}

bool Direct2DGraphics::fillBackBufferRect(const Rect& rect, const ColorValue& colour, int monitor)
{
    MonitorInfo* record = monitorRecord(monitor);
    if (!record)
        return false;
    CriticalSectionLock guard(m_criticalSection);
    // A monitor without targets passes a null back buffer here, which fillTargetRect answers with
    // false. The rectangle is in content coordinates, since the back buffer carries the
    // translation of the band.
    return fillTargetRect(record->backBuffer, rect, colour, monitor);
}

bool Direct2DGraphics::moveBand(int monitor, int origin)
{
    CriticalSectionLock guard(m_criticalSection);
    // A window without targets yet (or any more) has no band to move; its targets start at the origin.
    MonitorInfo* record = monitorRecord(monitor);
    if (!record)
        return false;
    // The origin is only noted, and createPrimary applies it when it makes the back buffer.
    if (!record->backBuffer) {
        record->bandOrigin = origin;
        return true;
    }
    if (record->bandOrigin == origin)
        return true;
    // The rows both bands hold keep their pixels (whatever drew them); the rows the move uncovers
    // take the screen colour until the content draws them.
    const Rect& buffer = record->backBufferRect;
    // With 600 rows, moving from 0 to 200 keeps content rows from 200 on: 0 + 600 - 200 = 400
    // rows, read from buffer row 200. Moving back gives the same 400 rows, read from buffer row 0.
    // A jump from 0 to 1000 gives -400, so nothing is kept.
    const int kept = qMax(origin, record->bandOrigin);
    const int keptRows = qMin(origin, record->bandOrigin) + buffer.h - kept;
    // Copied out before the origin changes and before the fill, because the source row is counted
    // from the old origin and the fill overwrites the whole buffer.
    const QImage overlap =
        keptRows > 0 ? record->backBuffer->image().copy(0, kept - record->bandOrigin, buffer.w, keptRows) : QImage();
    // The origin and the translation must change together, and before the fill: from here on
    // content row origin falls on buffer row 0, so the rectangle that starts at origin covers the
    // buffer exactly.
    record->bandOrigin = origin;
    record->backBuffer->setTranslation(0, -origin);
    IRunWindowHost* host = findRunWindowHost(monitor);
    // Without a host there is no screen colour to ask for, and opaque white is used.
    const ColorValue colour = host ? host->screenColor() : ColorValue(nullptr, 0xFFFFFFFFu);
    if (!fillBackBufferRect(Rect{buffer.x, origin, buffer.w, buffer.h}, colour, monitor))
        return false;
    // Put back after the fill, at its content row; the new translation brings it to the right
    // place in the buffer. In the move from 0 to 200 the kept rows land on buffer rows 0 to 399.
    if (!overlap.isNull())
        record->backBuffer->copyFrom(overlap, QPointF(0, kept));
    // The content draws last, over the screen colour in the uncovered rows. With no scrolled
    // content the move is already complete.
    IScrolledContent* content = scrolledContent();
    return !content || content->drawBand(monitor);
}

int Direct2DGraphics::bandOrigin(int monitor) const
{
    const MonitorInfo* record = monitorRecord(monitor);
    return record ? record->bandOrigin : 0;
}

bool Direct2DGraphics::fillScreen(const ColorValue& colour, int monitor)
{
    // The host remembers the colour, which moveBand later asks for when it fills uncovered rows. A
    // monitor without a host still gets its back buffer filled.
    if (IRunWindowHost* host = findRunWindowHost(monitor)) {
        host->setScreenColor(colour);
        host->redrawScrollPopup();
    }
    return fillBackBufferRect(windowRect(monitor), colour, monitor);
}

bool Direct2DGraphics::eraseScreenRect(const Rect& rect, int monitor)
{
    CriticalSectionLock guard(m_criticalSection);
    beginDraw(monitor);
    MonitorInfo* record = monitorRecord(monitor);
    // Works on the window's own target, so fillTargetRect shows the result at once. A missing
    // monitor is reported there and gives false.
    return fillTargetRect(record ? record->hwndTarget : nullptr, rect, transparentBlack(), monitor);
}

// --- Images ----------------------------------------------------------------------------------

bool Direct2DGraphics::loadImage(const QString& path)
{
    if (path.isEmpty())
        return false;
    {
        // Held only for the look into the cache. Reading and decoding can take long and run
        // without the lock, so drawing can go on meanwhile.
        CriticalSectionLock guard(m_criticalSection);
        if (imageCache.contains(path))
            return true;
    }
    QByteArray bytes;
    if (!readLocation(bytes, path, QString(), QString(), 0, true)) {
        postExecutionError(unableToOpenText(shownLocation(path), lastErrorDetail));
        return false;
    }
    if (currentScript)
        currentScript->logLoadProgress(QStringLiteral("Buffering image"));
    const platform::DecodedImage decoded = platform::decodeImage(bytes);
    switch (decoded.status) {
    case platform::DecodedImage::Ok: {
        {
            // The lock covers the insertion alone and is let go before anything is logged.
            CriticalSectionLock guard(m_criticalSection);
            imageCache.insert(path, decoded.image);
        }
        // An animation in a picture stands still on its first picture; the log says so, once a file.
        if (decoded.pictureCount > 1) {
            if (Logger* logger = Logger::instance())
                logger->log(QStringLiteral("Picture\tFirst picture only: %1 holds %2 pictures; a picture shows its first")
                                .arg(shownLocation(path), QString::number(decoded.pictureCount)));
        }
        break;
    }
    case platform::DecodedImage::UnknownFormat:
        reportWicError(DrawStatus::WicComponentNotFound, __LINE__, decoded.errorText);
        break;
    case platform::DecodedImage::BadData:
        reportWicError(DrawStatus::WicBadImage, __LINE__, decoded.errorText);
        break;
    // No decoder text is passed here, so the report shows the system's text for the code. A
    // picture that is too large shares that code, and the decoder's text tells the two apart.
    case platform::DecodedImage::OutOfMemory:
        reportWicError(DrawStatus::OutOfMemory, __LINE__);
        break;
    case platform::DecodedImage::TooLarge:
        reportWicError(DrawStatus::OutOfMemory, __LINE__, decoded.errorText);
        break;
    }
    // Reached after a failed decode as well, since each case leaves the switch by a break. The
    // progress log thus gets an end for each start; an unreadable file returns before the start is
    // logged.
    if (currentScript)
        currentScript->logLoadProgress(QStringLiteral("Finished buffering"));
    return decoded.ok();
}

bool Direct2DGraphics::imageSize(const QString& path, int* width, int* height)
{
    CriticalSectionLock guard(m_criticalSection);
    const auto cached = imageCache.find(path);
    if (cached == imageCache.end())
        return false;
    // Either pointer may be null when only the other side is wanted. Nothing is written when the
    // picture is not cached.
    if (width)
        *width = cached.value().width();
    if (height)
        *height = cached.value().height();
    return true;
}

bool Direct2DGraphics::setTransparentColor(const QString& path, const ColorValue& colour)
{
    CriticalSectionLock guard(m_criticalSection);
    const auto cached = imageCache.find(path);
    if (cached == imageCache.end())
        return false;
    // The stored pixels are premultiplied and the key is the straight value, so only opaque pixels
    // (and fully transparent black) can match.
    const quint32 key = colour.toArgb();
    QImage& image = cached.value();
    for (int y = 0; y < image.height(); ++y) {
        // Each pixel is read as one 32-bit value, so the cached images must be in a 32-bit format.
        // The writable scanLine() detaches an image that is shared, so QImage copies taken earlier
        // keep their pixels unchanged.
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] == key)
                row[x] = 0;
        }
    }
    return true;
}

bool Direct2DGraphics::loadAnimatedGif(const QString& path)
{
    {
        CriticalSectionLock guard(m_criticalSection);
        if (animatedGifs.contains(path))
            return true;
    }
    // Decoded outside the lock: a player may be drawing meanwhile, and its frames stay where they are.
    QHash<QString, QImage> frames;
    // The frames are collected in a local table, so a failed load leaves the cache untouched.
    AnimatedGif* gif = AnimatedGifLoader().load(path, frames);
    if (!gif)
        return false;
    CriticalSectionLock guard(m_criticalSection);
    // The frames go in before the animation is registered, and under the same lock, so whoever
    // finds the animation in the table also finds its frames in the cache.
    for (auto it = frames.cbegin(); it != frames.cend(); ++it)
        imageCache.insert(it.key(), it.value());
    // Another load of the same path may have finished while this one decoded without the lock. Its
    // object would leak when insert replaces it; with no earlier one, value() gives null and the
    // delete does nothing.
    delete animatedGifs.value(path);
    animatedGifs.insert(path, gif);
    return true;
}

bool Direct2DGraphics::captureScreen(const QString& fileName)
{
    return writeScreenCapture(fileName);
}

// --- Stimuli on the screen -------------------------------------------------------------------

void Direct2DGraphics::removeSprite(VisualStimulus* stimulus)
{
    // The base class forgets the stimulus first, then its queued draws go on every monitor, since
    // the entries hold a plain pointer to it.
    GraphicsBase::removeSprite(stimulus);
    CriticalSectionLock guard(m_criticalSection);
    for (int i = 0; i < monitors.size(); ++i) {
        QList<DrawEntry*>& draws = monitorRecord(i)->queuedDraws;
        // Runs backwards because takeAt moves later entries down by one; going forwards would skip
        // the entry after each one removed.
        for (int j = draws.size() - 1; j >= 0; --j) {
            if (draws.at(j)->stimulus == stimulus)
                delete draws.takeAt(j);
        }
    }
}

bool Direct2DGraphics::removeQueuedDraw(Surface* surface)
{
    CriticalSectionLock guard(m_criticalSection);
    bool removed = false;
    for (int i = 0; i < monitors.size(); ++i) {
        QList<DrawEntry*>& draws = monitorRecord(i)->queuedDraws;
        for (int j = draws.size() - 1; j >= 0; --j) {
            if (draws.at(j)->surface == surface) {
                // Deleting the entry gives back its surface reference. If that was the last one,
                // the surface pointer must not be used afterwards, so a caller that still needs it
                // has to hold its own reference.
                delete draws.takeAt(j);
                removed = true;
            }
        }
    }
    return removed;
}

void Direct2DGraphics::clearSprites()
{
    GraphicsBase::clearSprites();
    CriticalSectionLock guard(m_criticalSection);
    // Only the queued draws go; overlays stay until the targets are released. The targets and
    // surfaces held elsewhere are not touched.
    for (int i = 0; i < monitors.size(); ++i)
        qDeleteAll(std::exchange(monitorRecord(i)->queuedDraws, {}));
}

VisualStimulus* Direct2DGraphics::stimulusAt(int x, int y, int monitor)
{
    QList<VisualStimulus*> stimuli;
    {
        CriticalSectionLock guard(m_criticalSection);
        const MonitorInfo* record = monitorRecord(monitor);
        if (!record)
            return nullptr;
        // The queue is in drawing order, bottom first, and prepending turns it round: A, B, C
        // becomes C, B, A. Overlays are not looked at, so they never take a hit.
        for (const DrawEntry* entry : record->queuedDraws)
            stimuli.prepend(entry->stimulus);
    }
    // Topmost first; asked outside the lock, since a stimulus may call back into the display.
    for (VisualStimulus* stimulus : qAsConst(stimuli)) {
        // Entries may have been queued without a stimulus, and those are passed over.
        if (stimulus && stimulusContains(stimulus, x, y, monitor))
            return stimulus;
    }
    return nullptr;
}

VisualStimulus* Direct2DGraphics::randomDropTarget(VisualStimulus* dragged)
{
    if (!dragged)
        return nullptr;
    QList<VisualStimulus*> candidates;
    {
        CriticalSectionLock guard(m_criticalSection);
        // Only stimuli queued on the dragged one's own monitor can be chosen.
        const MonitorInfo* record = monitorRecord(stimulusMonitor(dragged));
        if (!record)
            return nullptr;
        for (const DrawEntry* entry : record->queuedDraws) {
            if (entry->stimulus)
                candidates.append(entry->stimulus);
        }
    }
    const int n = candidates.size();
    if (n == 0)
        return nullptr;
    // With a single candidate there is nothing to draw by lot, so the generator is not advanced. A
    // candidate the dragged stimulus already lies over is refused, here and below.
    if (n == 1)
        return stimulusIsOver(candidates.first(), dragged) ? nullptr : candidates.first();
    const int r = dropTargetGenerator().uniform(0, n - 1);
    if (!stimulusIsOver(candidates.at(r), dragged))
        return candidates.at(r);
    // The drawn candidate was refused, so the rest are tried from the topmost down. With four
    // candidates and r = 2 the order is 3, 1, 0. If all are refused there is no target.
    for (int i = n - 1; i >= 0; --i) {
        if (i != r && !stimulusIsOver(candidates.at(i), dragged))
            return candidates.at(i);
    }
    return nullptr;
}

void Direct2DGraphics::stimulusBounds(VisualStimulus* stimulus, int* left, int* top, int* right, int* bottom)
{
    const int monitor = stimulusMonitor(stimulus);
    CriticalSectionLock guard(m_criticalSection);
    const MonitorInfo* record = monitorRecord(monitor);
    if (!record)
        return;
    // The first entry of the stimulus decides. If it is not queued on its monitor, the outputs are
    // left as they were, so callers should set them beforehand.
    for (const DrawEntry* entry : record->queuedDraws) {
        if (entry->stimulus != stimulus)
            continue;
        const QRectF& d = entry->destination;
        if (left)
            *left = int(d.left());
        if (top)
            *top = int(d.top());
        // One past the last pixel, as left plus width: a stimulus at 10 with width 50 gives 60.
        // Fractions are cut off towards zero.
        if (right)
            *right = int(d.left() + d.width());
        if (bottom)
            *bottom = int(d.top() + d.height());
        return;
    }
}

std::int32_t Direct2DGraphics::createDragBitmap(VisualStimulus* stimulus, QWidget* dragWindow, Surface** target,
                                        Surface** bitmap, Rect* source)
{
    // Both outputs are cleared before the arguments are checked, so a refused call leaves no old
    // pointers behind.
    if (target)
        *target = nullptr;
    if (bitmap)
        *bitmap = nullptr;
    if (!stimulus || !dragWindow || !target || !bitmap || !source)
        return DrawStatus::Pointer;
    // At least one pixel each way, so a drag window that has no size yet still gets a surface.
    Surface* made = Surface::create(qMax(1, dragWindow->width()), qMax(1, dragWindow->height()), Surface::Premultiplied);
    if (!made) {
        reportDirect2DError(DrawStatus::OutOfMemory, __LINE__);
        return DrawStatus::OutOfMemory;
    }
    *target = made;
    const int monitor = stimulusMonitor(stimulus);
    CriticalSectionLock guard(m_criticalSection);
    const MonitorInfo* record = monitorRecord(monitor);
    // *target already holds the new surface at this point, so the caller has to release it even
    // though the call fails.
    if (!record)
        return DrawStatus::Fail;
    for (const DrawEntry* entry : record->queuedDraws) {
        if (entry->stimulus != stimulus)
            continue;
        const QRectF& s = entry->source;
        *source = Rect{int(s.x()), int(s.y()), int(s.width()), int(s.height())};
        // The caller gets a reference of its own and must release it, so the bitmap stays alive
        // when the entry leaves the queue during the drag. If the stimulus is not queued, the call
        // still returns Ok with *bitmap null and *source unchanged, so *bitmap must be tested.
        entry->surface->addRef();
        *bitmap = entry->surface;
        break;
    }
    return DrawStatus::Ok;
}

QString Direct2DGraphics::dragName(VisualStimulus* stimulus) const
{
    return stimulus ? stimulus->name() : QString();
}

bool Direct2DGraphics::stimulusContains(VisualStimulus* stimulus, int x, int y, int monitor)
{
    return stimulus && stimulus->contains(x, y, monitor);
}

int Direct2DGraphics::stimulusMonitor(VisualStimulus* stimulus)
{
    // -1 stands for no monitor.
    return stimulus ? stimulus->monitorIndex() : -1;
}

bool Direct2DGraphics::stimulusIsOver(VisualStimulus* candidate, VisualStimulus* dragged)
{
    // A stimulus that cannot be asked never becomes a drop target.
    return !candidate || !dragged || dragged->isOver(candidate);
}

bool Direct2DGraphics::stageStimulus(VisualStimulus* stimulus)
{
    return stimulus && stimulus->stage();
}

bool Direct2DGraphics::stimulusNeedsRedraw(VisualStimulus* stimulus)
{
    return stimulus && stimulus->needsRedraw();
}

void Direct2DGraphics::setStimulusNeedsRedraw(VisualStimulus* stimulus, bool on)
{
    if (stimulus)
        stimulus->setNeedsRedraw(on);
}

bool Direct2DGraphics::stimulusIsAnimating(VisualStimulus* stimulus) const
{
    return stimulus && stimulus->isAnimating();
}

// --- Test access -----------------------------------------------------------------------------

QImage Direct2DGraphics::screenImage(int monitor) const
{
    // The const_cast is needed because locking changes the critical section while this method is
    // const. A missing monitor or one without targets gives a null image.
    CriticalSectionLock guard(const_cast<CriticalSection&>(m_criticalSection));
    const MonitorInfo* record = monitorRecord(monitor);
    return record && record->hwndTarget ? record->hwndTarget->image() : QImage();
}

Surface* Direct2DGraphics::backBufferOf(int monitor) const
{
    // The pointer is borrowed: no reference is added, so it ends with releaseTargets and must not
    // be released by the caller.
    const MonitorInfo* record = monitorRecord(monitor);
    return record ? record->backBuffer : nullptr;
}

void Direct2DGraphics::loseTargetOnNextShows(int monitor, int shows)
{
    CriticalSectionLock guard(m_criticalSection);
    // Only notes the count on the record, so nothing changes at the time of the call. A missing
    // monitor is ignored.
    if (MonitorInfo* record = monitorRecord(monitor))
        record->lostShowsToInject = shows;
}

} // namespace vortelan
