/*
 * Plays one sound item per presentation through the global sound player. loadItems puts the item
 * files into the shared wave cache, both when the items are first set and again during prepare if
 * they were changed at run time. prepare lets the base class choose the item, then asks the player
 * for a buffer, and present, erase, isPlaying and release act on that buffer by its id.
 * m_holdsBuffer tells whether the id is valid, since 0 is a legal id.
 */
#include "runtime/stimuli/Sound.h"

#include "platform/system/Clock.h"
#include "runtime/base/BuildContext.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/SoundPlayer.h"

#include <limits>

namespace vortelan {

namespace {

const QString kSourceFile = QStringLiteral("Sound");

// A volume far outside the scale stays far outside it, rather than wrapping into it.
int saturatedInt(const ExpressionValue& value)
{
    // A plain cast would turn 4294967296 into 0, which is full volume. Clamped, it becomes
    // 2147483647, which the player still sees as out of range.
    return int(qBound<std::int64_t>(std::numeric_limits<std::int32_t>::min(), value.toInt64(),
                                    std::numeric_limits<std::int32_t>::max()));
}

} // namespace

Sound::Sound(const QString& name, const QString& label) : Stimulus(name, label, ElementType::sound)
{
    volume = new Expression(this, 0.0, -1);
    pan = new Expression(this, 0.0, -1);
    // The base constructor has registered the base properties only, because a virtual call made
    // there does not reach this class. The class name is written out as this call, too, stays
    // within the class under construction.
    Sound::registerProperties();
}

Sound::~Sound()
{
    // The buffer goes back to the player first, while the members that release reads still exist.
    Sound::release();
    delete volume;
    delete pan;
}

void Sound::registerProperties()
{
    registerProperty(PropertyId::volume, false, -1, aliasPropertyId);
    registerProperty(PropertyId::pan, false, -1, aliasPropertyId);
}

bool Sound::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::volume:
        return volume->evaluate(out);
    case PropertyId::pan:
        return pan->evaluate(out);
    default:
        return Stimulus::getProperty(property, out);
    }
}

bool Sound::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::volume:
        return volume->setValue(value);
    case PropertyId::pan:
        return pan->setValue(value);
    default:
        return Stimulus::setProperty(property, value);
    }
}

int Sound::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::erase:
        return parseErase(value, eraseSetting, nullptr);
    case AttributeId::pan:
        pan->setText(value);
        return value.size();
    case AttributeId::volume:
        volume->setText(value);
        return value.size();
    case AttributeId::playthrough:
        return parseBoolean(value, playthrough);
    default:
        return Stimulus::parseAttribute(setting);
    }
}

void Sound::loadItems()
{
    Script* script = currentScript;
    for (int i = 0; i < itemCount(); ++i) {
        QString text;
        if (!getItem(i, text))
            continue;
        QString path;
        if (!resolveFileLocation(text, path))
            continue;
        // Looked up before the load, because after a successful load the key is in the cache
        // either way. A file that was not cached and is read outside a build counts as loaded at
        // run time and is logged by prepare.
        const bool cached = waveCache.contains(waveCacheKey(path));
        if (!loadCachedWave(path, this))
            scriptErrorArg(QStringLiteral("Unable to load the sound '%1'."), shownLocation(path));
        else if (!cached && !buildInProgress())
            m_loadedAtRunTime << path;
        if (script)
            script->addMediaFile(path);
    }
}

bool Sound::prepare()
{
    // A second call before release returns here, so one preparation never takes two buffers.
    if (m_prepared || skip)
        return true;
    // Items set at run time are read now, as the trial prepares, which holds its start back.
    m_loadedAtRunTime.clear();
    const std::int64_t startTicks = platform::clockTicks();
    // The base class refreshes the items, which may call loadItems and fill m_loadedAtRunTime, and
    // then sets currentItemNumber. createSoundBuffer needs that number, so it has to come after.
    if (!Stimulus::prepare())
        return false;
    const bool made = createSoundBuffer();
    // The time covers the base preparation and the making of the buffer. Multiplying before
    // dividing keeps the precision: 250000 ticks at 10000000 per second give 25 ms.
    if (!m_loadedAtRunTime.isEmpty())
        logLoadAtTrial((platform::clockTicks() - startTicks) * 1000 / platform::clockFrequency());
    m_loadedAtRunTime.clear();
    return made;
}

bool Sound::createSoundBuffer()
{
    ExpressionValue value;
    volume->evaluate(value);
    const int volumeValue = saturatedInt(value);
    pan->evaluate(value);
    const int panValue = saturatedInt(value);
    QString path;
    // currentItemNumber counts from 1 and itemPath from 0, so number 3 asks for index 2. A number
    // of 0 or less falls back to the first item.
    if (!itemPath(currentItemNumber > 0 ? currentItemNumber - 1 : 0, path))
        return reportAssertion(QStringLiteral("Failed to find item"), __LINE__, kSourceFile);
    SoundPlayer* player = soundPlayer;
    std::int32_t id = 0;
    if (!player || !player->createBuffer(id, path, volumeValue, panValue))
        return reportAssertion(QStringLiteral("Failed to create sound buffer '%1'!").arg(path), __LINE__, kSourceFile);
    // Stored only after the player has succeeded, so a failed attempt leaves the earlier id and
    // flag as they were.
    m_buffer = id;
    m_holdsBuffer = true;
    return true;
}

namespace {

QString shownLocations(const QStringList& paths)
{
    QStringList shown;
    for (const QString& path : paths)
        shown << shownLocation(path);
    return shown.join(QStringLiteral(", "));
}

} // namespace

void Sound::logLoadAtTrial(std::int64_t ms) const
{
    Logger* logger = Logger::instance();
    if (!logger || !logger->enabled)
        return;
    const Script* script = currentScript;
    const QString trial = script && script->currentTrial ? script->currentTrial->name() : QString();
    logger->writeLine(QStringLiteral("Timing\tTrial=%1\tLateStart=%2 ms\tSound=%3\tLoaded as the trial prepared: the "
                                     "item was set at run time")
                          .arg(trial)
                          .arg(ms)
                          .arg(shownLocations(m_loadedAtRunTime)));
}

bool Sound::present()
{
    // A skipped sound reports success, so that skipping is not taken for a failed presentation.
    if (skip)
        return true;
    return soundPlayer && m_holdsBuffer && soundPlayer->play(m_buffer);
}

bool Sound::erase()
{
    // An erase setting of 0 lets the sound play on after its presentation.
    if (skip || eraseSetting == 0)
        return true;
    return soundPlayer && m_holdsBuffer && soundPlayer->stop(m_buffer);
}

bool Sound::isPlaying()
{
    if (skip)
        return false;
    return soundPlayer && m_holdsBuffer && soundPlayer->isPlaying(m_buffer);
}

void Sound::release()
{
    // Only a prepared sound that is not skipped gives its buffer back, the same skip rule as in
    // the base class.
    if (m_prepared && !skip && m_holdsBuffer) {
        SoundPlayer* player = soundPlayer;
        if (!player) {
            // Without a player there is no buffer left to release, since the player drops its
            // buffers when it is destroyed; only the flag has to go.
            m_holdsBuffer = false;
        } else if (player->isPlaying(m_buffer)) {
            // If the stop fails, the buffer is kept and the flag stays set, so the id is not lost.
            if (player->stop(m_buffer)) {
                player->releaseBuffer(m_buffer);
                m_holdsBuffer = false;
            }
        } else {
            player->releaseBuffer(m_buffer);
            m_holdsBuffer = false;
        }
    }
    // Comes last because it clears m_prepared, which the condition above depends on.
    Stimulus::release();
}

} // namespace vortelan
