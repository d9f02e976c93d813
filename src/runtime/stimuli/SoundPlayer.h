#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

namespace platform {
class SoundBuffer;
}

namespace vortelan {

class Element;
class RunWindow;
class Wave;

// What the sound stimuli and the playback of recordings ask of the sound output.
class SoundPlayerBase
{
public:
    virtual ~SoundPlayerBase();
    virtual bool initialize(RunWindow* window) = 0;
    virtual bool createBuffer(std::int32_t& id, const QString& path, int volume, int pan) = 0;
    virtual bool releaseBuffer(std::int32_t id) = 0;
    virtual bool stop(std::int32_t id) = 0;
    virtual bool play(std::int32_t id) = 0;
    virtual bool isPlaying(std::int32_t id) = 0;
};

// The process's sound output: buffers of decoded WAV files on the one audio device, each known to its
// caller by an id, with volume in hundredths of a decibel (-10000 silent to 0 full) and pan (-10000
// left only to 10000 right only). The Manager makes the one instance for a run that has sounds and
// deletes it after the run. Run thread only.
class SoundPlayer : public SoundPlayerBase
{
public:
    SoundPlayer();
    ~SoundPlayer() override;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Opens the audio output (a second call releases every buffer first) and, once per process, plays
    // 10 ms of silence. window: a run window or none (unused here).
    bool initialize(RunWindow* window) override;
    bool createBuffer(std::int32_t& id, const QString& path, int volume, int pan) override;
    bool releaseBuffer(std::int32_t id) override;
    bool stop(std::int32_t id) override;
    bool play(std::int32_t id) override;
    bool isPlaying(std::int32_t id) override;

    int bufferCount() const { return m_buffers.size(); }

private:
    void releaseAll();
    bool startSilentBuffer();

    bool m_initialized = false;
    QHash<std::int32_t, std::shared_ptr<platform::SoundBuffer>> m_buffers;
    std::shared_ptr<platform::SoundBuffer> m_warmUp;
    std::int32_t m_nextId = 0;
};

// The one sound player, or null.
extern SoundPlayer* soundPlayer;

// Decoded WAV files by location, shared by every buffer made from them; emptied when the sound player
// goes. A local file is known by its canonical path, so that two names of one file share it while
// names differing in case stay two files; a URL by its normalised text.
extern QHash<QString, Wave*> waveCache;

// The cached wave of the path, else the path loaded and cached; null when it cannot be loaded (the
// wave reported why, as owner's script errors while the script is built).
Wave* loadCachedWave(const QString& path, Element* owner = nullptr);
void clearWaveCache();
QString waveCacheKey(const QString& path);

// The DirectSound-style texts of the sound output's result codes.
QString directSoundErrorText(std::uint32_t code);
// "DirectSound Error %1: %2. \nLine %3, File win\SoundPlayer", %1 the code as a signed number.
void reportDirectSoundError(std::uint32_t code, int line);

// Opens the process's audio output for any of its users; the first open logs what the audio system
// granted.
bool openAudioOutput(QString* error);

} // namespace vortelan
