/*
 * Turns sound files into numbered playback buffers on the audio output and keeps the decoded files
 * in a cache. initialize must succeed before createBuffer can; the id that createBuffer hands out
 * is then the key for play, stop, isPlaying and releaseBuffer. The waves outlive single buffers
 * and are deleted with the player, so repeated presentations of a file do not decode it again.
 * Failures of the output are posted as DirectSound-style errors with a code, its text and the
 * line.
 */
#include "runtime/stimuli/SoundPlayer.h"

#include "platform/audio/AudioOutput.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/stimuli/Wave.h"

#include <QDebug>
#include <QFileInfo>
#include <QUrl>

#include <limits>

namespace vortelan {

// Set by the constructor of SoundPlayer and cleared by its destructor, so users must check it for
// null.
SoundPlayer* soundPlayer = nullptr;
// Owns its waves: clearWaveCache deletes them.
QHash<QString, Wave*> waveCache;

namespace {

// The file that messages name, as the system has always named it.
const QString kSourceFile = QStringLiteral("win\\SoundPlayer");

// The codes raised in this file itself; directSoundErrorText has their texts.
constexpr std::uint32_t kUnsupportedFormat = 0x88780064;
constexpr std::uint32_t kNoDriver = 0x88780078;
constexpr std::uint32_t kUninitialized = 0x887800AA;

constexpr int kSilentVolume = -10000;
constexpr int kFullVolume = 0;
constexpr int kPanLimit = 10000;
// As long as any experiment's sound runs. A sound is held as its file's bytes, converted to the
// device's format as it plays.
constexpr int kMaxSoundMinutes = 180;

// Set once per process: the device has played its warm-up silence.
bool warmUpStarted = false;

} // namespace

QString directSoundErrorText(std::uint32_t code)
{
    switch (code) {
    case 0x00000000: return QStringLiteral("The request completed successfully.");
    case 0x80004001: return QStringLiteral("The function called is not supported at this time.");
    case 0x80004002: return QStringLiteral("The requested COM interface is not available.");
    case 0x80004005: return QStringLiteral("An undetermined error occurred inside the DirectSound subsystem.");
    case 0x80040110: return QStringLiteral("The object does not support aggregation.");
    case 0x80070005: return QStringLiteral("The request failed because access was denied.");
    case 0x8007000E:
        return QStringLiteral(
            "The DirectSound subsystem could not allocate sufficient memory to complete the caller's request.");
    case 0x80070057: return QStringLiteral("An invalid parameter was passed to the returning function.");
    case 0x8878000A:
        return QStringLiteral(
            "The request failed because resources, such as a priority level, were already in use by another caller.");
    case 0x8878001E:
        return QStringLiteral("The buffer control (volume, pan, and so on) requested by the caller is not available.");
    case 0x88780032: return QStringLiteral("This function is not valid for the current state of this object.");
    case 0x88780046:
        return QStringLiteral("The caller does not have the priority level required for the function to succeed.");
    case 0x88780064: return QStringLiteral("The specified wave format is not supported.");
    case 0x88780078: return QStringLiteral("No sound driver is available for use.");
    case 0x88780082: return QStringLiteral("The object is already initialized.");
    case 0x88780096: return QStringLiteral("The buffer memory has been lost and must be restored.");
    case 0x887800A0:
        return QStringLiteral(
            "Another application has a higher priority level, preventing this call from succeeding.");
    case 0x887800AA:
        return QStringLiteral("The IDirectSound::Initialize method has not been called or has not been called "
                              "successfully before other methods were called.");
    default: return QStringLiteral("Unknown DirectSound error.");
    }
}

void reportDirectSoundError(std::uint32_t code, int line)
{
    // The code is shown as a signed 32-bit number, so 0x88780078 reads -2005401480. The arguments
    // go in with one call, so that a percent sign within a text is not taken for a place marker.
    const QString text = QStringLiteral("DirectSound Error %1: %2. \nLine %3, File %4")
                             .arg(QString::number(std::int32_t(code)), directSoundErrorText(code),
                                  QString::number(line), kSourceFile);
    postExecutionError(text);
    // For a debugger, like the rest of the debug output: the console has the error once, as posted.
    qDebug() << text;
}

bool openAudioOutput(QString* error)
{
    platform::AudioOutput& output = platform::AudioOutput::instance();
    if (!output.open(error))
        return false;
    // An empty report means there is nothing to log, and the open still counts as a success.
    const QString granted = output.takeGrantedReport();
    if (!granted.isEmpty()) {
        if (Logger* logger = Logger::instance())
            logger->log(granted);
    }
    return true;
}

QString waveCacheKey(const QString& path)
{
    const LocationType type = locationType(path);
    // A URL has no canonical file path, so its dot segments are resolved in the text instead:
    // a/../b.wav and b.wav under one host share a key.
    if (type == LocationType::Http || type == LocationType::Https || type == LocationType::Ftp)
        return QUrl(path).adjusted(QUrl::NormalizePathSegments).toString();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The canonical path is empty when the file does not exist; the path as given then serves as
    // the key.
    return canonical.isEmpty() ? path : canonical;
}

Wave* loadCachedWave(const QString& path, Element* owner)
{
    const QString key = waveCacheKey(path);
    // The returned wave belongs to the cache, so callers must not delete it.
    if (Wave* wave = waveCache.value(key))
        return wave;
    auto* wave = new Wave(nullptr, path);
    // A wave enters the cache only after it has loaded, so a file that failed is tried afresh at
    // the next request.
    if (!wave->load(owner, path, kMaxSoundMinutes)) {
        delete wave;
        return nullptr;
    }
    if (!key.isEmpty())
        waveCache.insert(key, wave);
    return wave;
}

void clearWaveCache()
{
    // Pointers handed out by loadCachedWave end here, so none may be kept beyond this call.
    qDeleteAll(waveCache);
    waveCache.clear();
}

SoundPlayerBase::~SoundPlayerBase() = default;

SoundPlayer::SoundPlayer()
{
    soundPlayer = this;
}

SoundPlayer::~SoundPlayer()
{
    // Cleared only if it still points here, so that a player made later stays reachable.
    if (soundPlayer == this)
        soundPlayer = nullptr;
    // The buffers are stopped and dropped before the waves they were made from are deleted.
    releaseAll();
    clearWaveCache();
}

bool SoundPlayer::initialize(RunWindow*)
{
    // releaseAll also clears m_initialized, so if reopening fails, createBuffer refuses to work
    // instead of using the old state.
    if (m_initialized)
        releaseAll();
    QString reason;
    if (!openAudioOutput(&reason)) {
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("Audio\tFailed=%1").arg(reason));
        reportDirectSoundError(kNoDriver, __LINE__);
        return false;
    }
    // The desktop's sound server keeps no per-program mute that a run would have to lift.
    qDebug() << "SoundPlayer: no audio session to unmute";
    // The flag belongs to the process, not to the player, so a second player does not repeat the
    // silence. It is set only on success, which lets a later initialize try again.
    if (!warmUpStarted) {
        if (!startSilentBuffer())
            return false;
        warmUpStarted = true;
    }
    m_initialized = true;
    return true;
}

bool SoundPlayer::startSilentBuffer()
{
    platform::AudioOutput& output = platform::AudioOutput::instance();
    // 10 ms of silence in the device's own format.
    platform::SampleFormat format;
    format.encoding = platform::SampleFormat::SignedInt16;
    format.channels = 2;
    format.rate = output.sampleRate();
    QString reason;
    // One frame is 2 channels of 2 bytes, so 4 bytes. At 48000 Hz, 10 ms are 480 frames or 1920
    // bytes. The member holds on to the buffer until releaseAll, so it outlives this method while
    // it plays.
    m_warmUp = output.createBuffer(format, QByteArray(format.rate / 100 * 4, '\0'), &reason);
    if (!m_warmUp) {
        reportDirectSoundError(kUnsupportedFormat, __LINE__);
        return false;
    }
    m_warmUp->play();
    return true;
}

void SoundPlayer::releaseAll()
{
    for (const auto& buffer : qAsConst(m_buffers))
        buffer->stop();
    m_buffers.clear();
    if (m_warmUp) {
        m_warmUp->stop();
        m_warmUp.reset();
    }
    // From here on createBuffer fails until initialize has succeeded again.
    m_initialized = false;
}

bool SoundPlayer::createBuffer(std::int32_t& id, const QString& path, int volume, int pan)
{
    // Usually a cache hit, as the sound stimuli load their files beforehand; otherwise the file is
    // read here. No owner is passed on.
    Wave* wave = loadCachedWave(path);
    if (!wave)
        return false;
    const bool volumeInRange = volume >= kSilentVolume && volume <= kFullVolume;
    if (!volumeInRange) {
        postExecutionError(
            QStringLiteral("The value '%1' is invalid for property '%2'.").arg(QString::number(volume), QStringLiteral("volume")));
    }
    if (!m_initialized) {
        reportDirectSoundError(kUninitialized, __LINE__);
        return false;
    }
    QString reason;
    std::shared_ptr<platform::SoundBuffer> buffer =
        platform::AudioOutput::instance().createBuffer(wave->prepareDeviceSound(&reason), &reason);
    if (!buffer) {
        reportDirectSoundError(kUnsupportedFormat, __LINE__);
        return false;
    }
    // A volume off the scale is reported and left out: the buffer keeps its full volume.
    if (volumeInRange)
        buffer->setVolume(volume);
    // A pan off the scale is left out without a message, unlike the volume, and the buffer keeps
    // its initial pan.
    if (pan >= -kPanLimit && pan <= kPanLimit)
        buffer->setPan(pan);

    // The search starts after the last id given, so a released id is not reused at once: after 0
    // and 1, releasing 0 still makes the next id 2. Past 2147483647 it goes on from 0, never into
    // negative numbers, and passes over ids still in use.
    std::int32_t free = m_nextId;
    while (m_buffers.contains(free))
        free = free == std::numeric_limits<std::int32_t>::max() ? 0 : free + 1;
    m_buffers.insert(free, buffer);
    m_nextId = free == std::numeric_limits<std::int32_t>::max() ? 0 : free + 1;
    // Written only on success; on failure the caller's id stays untouched.
    id = free;
    return true;
}

bool SoundPlayer::releaseBuffer(std::int32_t id)
{
    auto it = m_buffers.find(id);
    if (it == m_buffers.end())
        return false;
    // Stopped before it leaves the table, because afterwards the id no longer finds it.
    it.value()->stop();
    m_buffers.erase(it);
    return true;
}

bool SoundPlayer::stop(std::int32_t id)
{
    // An unknown id yields a null pointer, which makes the call fail without adding an entry.
    const auto buffer = m_buffers.value(id);
    if (!buffer)
        return false;
    buffer->stop();
    return true;
}

bool SoundPlayer::play(std::int32_t id)
{
    const auto buffer = m_buffers.value(id);
    if (!buffer)
        return false;
    buffer->play();
    return true;
}

bool SoundPlayer::isPlaying(std::int32_t id)
{
    // An id that was never given or is already released counts as not playing.
    const auto buffer = m_buffers.value(id);
    return buffer && buffer->isPlaying();
}

} // namespace vortelan
