/*
 * Plays a stimulus's video items by handing each one to a player chosen from its file suffix.
 * loadItems turns the item texts into playable locations, validate reports those that cannot play,
 * and prepare opens the current one, fits its rectangle and has the first picture decoded. stage
 * then shows and starts the player, and erase and release stop it. The player pointer in use
 * borrows one of three owned player objects, and is null until an item is opened and again after a
 * release. Onset times are noted when the stimulus appears and corrected by settleOnset once the
 * first picture's real time is known.
 */
#include "runtime/stimuli/Video.h"

#include "platform/system/Clock.h"
#include "platform/video/MediaSession.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/display/GraphicsBase.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/AnimatedGIFPlayer.h"
#include "runtime/stimuli/Item.h"
#include "runtime/stimuli/MediaFoundationPlayerControl.h"
#include "runtime/stimuli/ShockwaveFlash.h"

namespace vortelan {

Video::Video(const QString& name, const QString& label) : VisualStimulus(name, label, ElementType::video)
{
    registerProperty(PropertyId::loop, false, -1, aliasPropertyId);
}

Video::~Video()
{
    // The qualified call runs before the deletes because it still stops and shuts down the player
    // in use, which is one of the three objects deleted below.
    Video::release();
    delete flashPlayer;
    delete mediaFoundationPlayer;
    delete gifPlayer;
}

void Video::registerProperties()
{
    VisualStimulus::registerProperties();
    registerProperty(PropertyId::loop, false, -1, aliasPropertyId);
}

bool Video::getProperty(const Property& property, ExpressionValue& out)
{
    if (property.id() != PropertyId::loop)
        return VisualStimulus::getProperty(property, out);
    out.setBool(loop);
    return true;
}

bool Video::setProperty(const Property& property, const ExpressionValue& value)
{
    if (property.id() != PropertyId::loop)
        return VisualStimulus::setProperty(property, value);
    // The player takes the new setting at the next preparation.
    loop = value.toBool();
    return true;
}

int Video::parseAttribute(AttributeSetting& setting)
{
    switch (setting.id) {
    case AttributeId::loop:
        return parseBoolean(setting.value, loop);
    case AttributeId::stream:
        return parseBoolean(setting.value, stream);
    case AttributeId::playthrough:
        return parseBoolean(setting.value, playthrough);
    default:
        return VisualStimulus::parseAttribute(setting);
    }
}

// Takes what follows the last dot of the file name, in its own case, so callers compare without
// regard to case: "intro.v2.GIF" gives "GIF". A name without a dot, or ending in one, gives an
// empty string.
QString Video::suffixOf(const QString& path)
{
    QString name;
    fileNameOf(path, name);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// Makes at most one player of each kind, on first use, and keeps it until the destructor. Every
// suffix other than swf and gif, an empty one included, goes to the media player.
IVideoControl* Video::playerFor(const QString& path)
{
    const QString suffix = suffixOf(path);
    if (suffix.compare(QLatin1String("swf"), Qt::CaseInsensitive) == 0) {
        if (!flashPlayer)
            flashPlayer = new ShockwaveFlash(monitor);
        return flashPlayer;
    }
    if (suffix.compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0) {
        if (!gifPlayer)
            gifPlayer = new AnimatedGIFPlayer(this, monitor, spriteKind());
        return gifPlayer;
    }
    if (!mediaFoundationPlayer)
        mediaFoundationPlayer = new MediaFoundationPlayerControl(monitor, this);
    return mediaFoundationPlayer;
}

bool Video::needsSoundOutput() const
{
    for (const QString& path : itemLocations) {
        const QString suffix = suffixOf(path).toLower();
        if (suffix == QLatin1String("gif") || suffix == QLatin1String("swf"))
            continue;
        const LocationType type = locationType(path);
        // A remote location counts as having sound without being opened; only local files are
        // examined.
        if (type != LocationType::Empty && type != LocationType::LocalPath)
            return true;
        if (platform::localMediaHasSound(path))
            return true;
    }
    return false;
}

void Video::loadItems()
{
    itemLocations.clear();
    Script* script = currentScript;
    for (int i = 0; i < itemCount(); ++i) {
        QString text;
        if (!getItem(i, text))
            continue;
        QString path;
        // A refused item keeps its place, with nothing to play.
        if (!resolveFileLocation(text, path)) {
            itemLocations.append(QString());
            continue;
        }
        if (suffixOf(path).compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0 && currentGraphics)
            currentGraphics->loadAnimatedGif(path);
        const LocationType type = locationType(path);
        if (type == LocationType::Empty || type == LocationType::LocalPath) {
            if (script)
                script->addMediaFile(path);
        } else if (!stream) {
            // A remote item is copied once per script; every later use plays the same copy.
            QString copy;
            // A true answer leads to making the copy, otherwise the copy made earlier is looked
            // up. When neither yields one, the item keeps its remote path.
            if (script && script->addMediaFile(path)) {
                if (saveTempCopy(path, copy, QString(), QString()))
                    path = copy;
            } else if (tempFilePathFor(path, copy)) {
                path = copy;
            }
        }
        itemLocations.append(path);
    }
}

void Video::validate()
{
    VisualStimulus::validate();
    Item* own = items();
    // Items changed at run time may no longer match the locations loaded before, so they are not
    // checked here.
    if (itemCount() == 0 || (own && own->changedAtRunTime))
        return;
    // Set so that errors raised in the loop belong to the items attribute; the previous value must
    // be put back at the end.
    const QString attribute = currentAttribute;
    currentAttribute = QStringLiteral("items");
    for (int i = 0; i < itemCount(); ++i) {
        if (i >= itemLocations.size()) {
            scriptErrorArg(QStringLiteral("Unable to open file '%1'."), QStringLiteral("unknown"));
            continue;
        }
        const QString& path = itemLocations.at(i);
        if (stream && !locationExists(path, QString(), QString()))
            scriptErrorArg(QStringLiteral("Unable to open file '%1'."), shownLocation(path));
        const QString suffix = suffixOf(path).toLower();
        if (suffix != QLatin1String("gif") && suffix != QLatin1String("swf") && !showMediaFeatureHelp()) {
            QString name;
            fileNameOf(path, name);
            scriptErrorArg(QStringLiteral("Playing '%1' requires mf.dll and mfplat.dll from the Windows Media Features "
                                          "which does not appear to be installed on this system."),
                           name);
            // The missing features concern the system, not one file, so a single report is enough.
            break;
        }
    }
    currentAttribute = attribute;
}

bool Video::prepare()
{
    if (m_prepared || skip)
        return true;
    videoWidth = 0;
    videoHeight = 0;
    // Zero means no onset noted yet, which keeps settleOnset from moving an onset that belongs to
    // an earlier showing.
    m_onsetTicks = 0;
    // The visual base's surface preparation has nothing to do: the players draw the picture.
    if (!Stimulus::prepare())
        return false;
    return openCurrentItem();
}

bool Video::openCurrentItem()
{
    // Item numbers start at 1, so item 1 is itemLocations[0] and a number equal to the size is
    // still valid.
    const int n = currentItemNumber;
    if (n < 1 || n > itemLocations.size()) {
        reportMessage(this, QStringLiteral("Item %1 is not defined.").arg(n), DiagnosticMessage::ScriptError);
        return false;
    }
    if (skip)
        return true;
    const QString path = itemLocations.at(n - 1);
    // A player already set is used again whatever the new path's suffix; release clears it, so
    // that the next item is matched to its kind.
    if (!player)
        player = playerFor(path);
    bool placed = player->initialize() && player->load(path, loop) && player->videoSize(videoWidth, videoHeight);
    if (placed) {
        int w = videoWidth;
        int h = videoHeight;
        GraphicsBase* display = currentGraphics;
        // Nothing to fit without a picture (sound only).
        if (display && widthExpression && heightExpression && w > 0 && h > 0) {
            const int maxWidth = widthExpression->evaluatePixels(monitor, false);
            const int maxHeight = heightExpression->evaluatePixels(monitor, true);
            display->fitToAspectRatioRounded(&w, &h, maxWidth, maxHeight);
        }
        naturalWidth = destinationWidth = w;
        naturalHeight = destinationHeight = h;
        // The order matters: layoutRectangle works out the canvas rectangle, mapToScreen rewrites
        // left, top, width and height in window pixels, and only then can the player be given
        // them.
        layoutRectangle(w, h);
        mapToScreen();
        placed = player->setRect(left, top, width, height);
        // Decoded before its frame is due, the first picture shows with it; one that is not ready
        // shows when it comes, and settleOnset moves the onset there.
        if (placed)
            player->preroll();
    }
    if (!placed)
        postExecutionErrorWith(QStringLiteral("Unable to the load media file '%1'."), shownLocation(path));
    return placed;
}

bool Video::stage()
{
    if (skip)
        return true;
    // The chain stops at the first failure. Showing comes before playing so that a prerolled
    // picture is already drawn when playback starts; VTMFPlayerWnd::start then keeps it as the
    // playing's first.
    return player && VisualStimulus::stage() && applyAnimations(false) && player->showWindow() && player->play();
}

bool Video::isPlaying()
{
    if (skip || !player)
        return false;
    bool playing = false;
    return player->isPlaying(playing) && playing;
}

void Video::addStimulusOnset(std::int64_t timeMs)
{
    VisualStimulus::addStimulusOnset(timeMs);
    // The same moment as timeMs in clock ticks, the unit in which the player reports its first
    // picture.
    m_onsetTicks = platform::clockTicks();
}

// Moves the last onset forward to when the first picture reached the display. At 10,000,000 ticks
// a second, a picture 330,000 ticks after the noted onset adds 33 ms. Nothing changes while the
// player reports 0 or when the picture was not later than the onset.
void Video::settleOnset()
{
    const std::int64_t first = player && !skip ? player->firstPictureTicks() : 0;
    if (m_onsets.isEmpty() || m_onsetTicks == 0 || first <= m_onsetTicks)
        return;
    m_onsets.last() += (first - m_onsetTicks) * 1000 / platform::clockFrequency();
    // Taking the picture's time as the new reference makes a repeated call add nothing.
    m_onsetTicks = first;
}

bool Video::erase()
{
    if (skip)
        return true;
    if (!player)
        return false;
    // With this setting the picture stays and the player is not stopped; release still shuts it
    // down.
    if (eraseSetting == 0)
        return true;
    return player->stop() && VisualStimulus::erase() && player->hideWindow();
}

// erase needs the player, so it runs before shutdown and before the pointer is cleared. A second
// call skips this block because m_prepared is already false.
void Video::release()
{
    if (m_prepared && !skip) {
        erase();
        if (player)
            player->shutdown();
        // The player object stays for the next item of its kind.
        player = nullptr;
    }
    VisualStimulus::release();
    m_prepared = false;
}

bool Video::updateLayout()
{
    // Only the copy below is mapped to the window; unlike mapToScreen, this leaves the members as
    // the layout set them.
    layoutRectangle(width, height);
    // The player places the picture in window pixels, where the canvas may not start at 0.
    Rect mapped = rectangle();
    if (GraphicsBase* display = currentGraphics)
        display->canvasToWindow(&mapped, monitor);
    return !player || player->setRect(mapped.x, mapped.y, mapped.w, mapped.h);
}

// Overwrites the laid-out rectangle with its window position, so it must follow a fresh layout: a
// second call in a row would map values already mapped. Without a display the rectangle stays as
// it is and the call still succeeds.
bool Video::mapToScreen()
{
    GraphicsBase* display = currentGraphics;
    if (!display)
        return true;
    Rect rect = rectangle();
    display->canvasToWindow(&rect, monitor);
    left = rect.x;
    top = rect.y;
    width = rect.w;
    height = rect.h;
    return true;
}

} // namespace vortelan
