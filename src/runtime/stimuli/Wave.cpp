#include "runtime/stimuli/Wave.h"

#include "platform/audio/AudioOutput.h"
#include "platform/audio/Riff.h"
#include "runtime/base/BuildContext.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/model/Element.h"
#include "runtime/stimuli/SoundPlayer.h"

#include <QBuffer>
#include <QThread>

namespace vortelan {

namespace {

// The file that messages name, as the system has always named it.
const QString kSourceFile = QStringLiteral("win\\Wave");

constexpr int kWaveFormatSize = 18;
constexpr std::uint16_t kPcmTag = 1;

QByteArray u16Bytes(std::uint16_t value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(value & 0xFF);
    bytes[1] = char(value >> 8);
    return bytes;
}

std::uint16_t u16At(const QByteArray& bytes, int offset)
{
    return std::uint16_t(std::uint8_t(bytes[offset]) | (std::uint8_t(bytes[offset + 1]) << 8));
}

std::uint32_t u32At(const QByteArray& bytes, int offset)
{
    return std::uint32_t(u16At(bytes, offset)) | (std::uint32_t(u16At(bytes, offset + 2)) << 16);
}

} // namespace

QString mmioErrorText(int code)
{
    switch (code) {
    case 257: return QStringLiteral("File not found.");
    case 258: return QStringLiteral("Out of memory.");
    case 259: return QStringLiteral("Cannot open.");
    case 260: return QStringLiteral("Cannot close.");
    case 261: return QStringLiteral("Cannot read.");
    case 262: return QStringLiteral("Cannot write.");
    case 263: return QStringLiteral("Cannot seek.");
    case 264: return QStringLiteral("Cannot expand file.");
    case 265: return QStringLiteral("Chunk not found.");
    case 266: return QStringLiteral("Unbuffered.");
    case 267: return QStringLiteral("Path incorrect.");
    case 268: return QStringLiteral("File was protected.");
    case 269: return QStringLiteral("File in use.");
    case 270: return QStringLiteral("Network not responding.");
    case 271: return QStringLiteral("No more file handles .");
    case 272: return QStringLiteral("Default error file error.");
    default: return QStringLiteral("Unspecified error.");
    }
}

Wave::Wave(Element* owner, const QString& path) : m_path(path), m_owner(owner) {}

Wave::Wave(const QByteArray& format, const QList<QByteArray>& recordedBuffers)
{
    if (format.size() >= kWaveFormatSize)
        m_format = format.left(kWaveFormatSize + u16At(format, 16));
    // The size is what was copied: a buffer after an empty one holds nothing that was recorded.
    for (const QByteArray& buffer : recordedBuffers) {
        if (buffer.isEmpty())
            break;
        m_data += buffer;
    }
}

int Wave::formatTag() const
{
    return m_format.size() >= 2 ? u16At(m_format, 0) : 0;
}

void Wave::report(Element* owner, const QString& text)
{
    if (owner && buildInProgress())
        Element::reportMessage(owner, text, DiagnosticMessage::ScriptError);
    else
        postExecutionError(text);
}

void Wave::reportError(int code, int line)
{
    report(m_owner, QStringLiteral("Wave File Error %1: %2. \nLine %3, File %4")
                        .arg(QString::number(code), mmioErrorText(code), QString::number(line), kSourceFile));
}

bool Wave::load(Element* owner, const QString& path, int maxMinutes)
{
    if (path.isEmpty())
        return false;
    // The sound is named only while this load reports: a cached wave outlives the script it was built for.
    Element* const previousOwner = m_owner;
    if (owner)
        m_owner = owner;
    m_path = path;
    m_problem.clear();
    m_deviceSound.reset();
    QByteArray bytes;
    bool loaded = false;
    bool formatRead = false;
    bool empty = false;
    if (!readLocation(bytes, path, QString(), QString(), 0, true)) {
        m_problem = lastErrorDetail.isEmpty() ? QStringLiteral("The file cannot be read.") : lastErrorDetail;
    } else {
        logBuildProgress(QStringLiteral("Buffering sound"));
        platform::RiffReader reader(bytes);
        platform::RiffChunk riff;
        platform::RiffChunk data;
        // An empty file is said to be empty, and only that: it has no header whose faults could be named.
        empty = bytes.isEmpty();
        formatRead = !empty && readFormat(reader, riff);
        if (empty) {
            m_problem = QStringLiteral("The file is empty.");
        } else if (formatRead) {
            // The data chunk may come before or after the format.
            reader.seek(riff.dataOffset);
            if (reader.find(data, platform::riffId("data"), riff) == 0) {
                // A data chunk that claims more than the file holds cannot be read to its end.
                const qint64 at = reader.position();
                loaded = qint64(data.size) <= qint64(bytes.size()) - at;
                if (loaded) {
                    // The file's bytes become the sound's in place: a long sound is never held twice.
                    bytes.truncate(int(at + qint64(data.size)));
                    bytes.remove(0, int(at));
                    m_data = std::move(bytes);
                } else {
                    m_data.clear();
                    m_problem = QStringLiteral("The sound data is cut short: the file ends before its data chunk does.");
                }
            } else {
                m_problem = QStringLiteral("The file has no data chunk within its RIFF chunk.");
            }
        }
        if (loaded && maxMinutes > 0) {
            const int rate = int(u32At(m_format, 4));
            const int blockAlign = u16At(m_format, 12);
            const double minutes = rate > 0 && blockAlign > 0 ? double(m_data.size() / blockAlign) / rate / 60.0 : 0.0;
            if (minutes > maxMinutes) {
                loaded = false;
                m_data.clear();
                m_problem = QStringLiteral("The sound is too long: it lasts %1 minutes, and a sound may last at most %2 minutes.")
                                .arg(QString::number(minutes, 'f', 1), QString::number(maxMinutes));
            } else if (!prepareDeviceSound(&m_problem)) {
                // Refused now, with the reason, rather than at the trial that would play it.
                loaded = false;
                m_data.clear();
            }
        }
        if (loaded)
            logBuildProgress(QStringLiteral("Finished buffering"));
    }
    if (!loaded) {
        // The file's own error when it could not be read, else what is wrong with what it holds.
        // (A format that could not be read has said so already, unless there was nothing to read.)
        const QString why = !lastErrorDetail.isEmpty() ? lastErrorDetail : formatRead || empty ? m_problem : QString();
        report(m_owner, unableToOpenText(shownLocation(path), why));
        m_format.clear();
    }
    m_owner = previousOwner;
    return loaded;
}

std::shared_ptr<const platform::DeviceSound> Wave::prepareDeviceSound(QString* error)
{
    if (!m_deviceSound) {
        const platform::SampleFormat format = platform::sampleFormatOfWaveFormat(m_format);
        if (format.encoding == platform::SampleFormat::Unsupported) {
            if (error)
                *error = unplayableFormatText();
            return nullptr;
        }
        m_deviceSound = platform::DeviceSound::make(format, m_data, error);
    }
    return m_deviceSound;
}

QString Wave::unplayableFormatText() const
{
    if (m_format.size() < 16)
        return QStringLiteral("The format is not played.");
    int tag = u16At(m_format, 0);
    // The extensible format names its encoding by its subformat, whose first two bytes are the tag.
    if (tag == 0xFFFE && m_format.size() >= kWaveFormatSize + 8)
        tag = u16At(m_format, kWaveFormatSize + 6);
    const int bits = u16At(m_format, 14);
    if (tag == 3)
        return QStringLiteral("The sound's samples are %1-bit floating point, which is not played: floating-point "
                              "samples are played at 32 bits.")
            .arg(bits);
    return QStringLiteral("The sound's format is not played: format tag %1 with %2-bit samples.").arg(tag).arg(bits);
}

bool Wave::readFormat(platform::RiffReader& reader, platform::RiffChunk& riff)
{
    bool ok = false;
    int code = reader.descend(riff);
    if (code != 0) {
        reportError(code, __LINE__);
        m_problem = QStringLiteral("The file is not a wave file: it is too short for a RIFF header.");
    } else if (riff.id != platform::riffId("RIFF") || riff.formType != platform::riffId("WAVE")) {
        m_problem = QStringLiteral("The file is not a wave file: it does not begin with a RIFF WAVE header.");
    } else {
        platform::RiffChunk fmt;
        code = reader.find(fmt, platform::riffId("fmt "), riff);
        if (code != 0) {
            reportError(code, __LINE__);
            m_problem = QStringLiteral("The file has no format chunk within its RIFF chunk.");
        } else if (fmt.size < 16) {
            m_problem = QStringLiteral("The format chunk is too short.");
        } else {
            QByteArray format(16, '\0');
            m_problem = QStringLiteral("The format chunk is cut short.");
            if (reader.read(format.data(), 16) == 16) {
                std::uint16_t extra = 0;
                ok = true;
                // A 16-byte chunk has no cbSize whatever its tag; a larger one holds it, and the extra
                // bytes must lie inside the chunk.
                if (u16At(format, 0) != kPcmTag && fmt.size >= 18) {
                    QByteArray size(2, '\0');
                    if (reader.read(size.data(), 2) != 2) {
                        reportError(platform::kRiffCannotRead, __LINE__);
                        ok = false;
                    } else {
                        extra = u16At(size, 0);
                        ok = 18u + extra <= fmt.size;
                        if (!ok)
                            m_problem = QStringLiteral("The format chunk is shorter than the format it holds.");
                    }
                }
                if (ok) {
                    QByteArray extraBytes(extra, '\0');
                    ok = reader.read(extraBytes.data(), extra) == extra;
                    m_format = format + u16Bytes(extra) + extraBytes;
                }
            }
            if (ok)
                m_problem.clear();
            reader.ascend(fmt);
        }
    }
    if (!ok) {
        report(m_owner, QStringLiteral("\"%1\" is not a wav file.").arg(shownLocation(m_path)));
        m_format.clear();
    }
    return ok;
}

bool Wave::save(const QString& path)
{
    if (formatTag() != kPcmTag)
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    platform::RiffWriter writer(buffer);
    platform::RiffChunk riff;
    platform::RiffChunk fmt;
    platform::RiffChunk data;
    int code = 0;
    int line = 0;
    auto step = [&](int result, int at) {
        if (code == 0 && result != 0) {
            code = result;
            line = at;
        }
    };
    step(writer.createChunk(riff, platform::riffId("RIFF"), platform::riffId("WAVE")), __LINE__);
    if (code == 0)
        step(writer.createChunk(fmt, platform::riffId("fmt ")), __LINE__);
    if (code == 0)
        step(writer.write(m_format), __LINE__);
    if (code == 0)
        step(writer.ascend(fmt), __LINE__);
    if (code == 0)
        step(writer.createChunk(data, platform::riffId("data")), __LINE__);
    if (code == 0)
        step(writer.write(m_data), __LINE__);
    if (code == 0)
        step(writer.ascend(data), __LINE__);
    if (code == 0)
        step(writer.ascend(riff), __LINE__);
    if (code == 0) {
        // Written aside and renamed into place: a failed save leaves no half-written file behind.
        WriteFileFailure failure;
        if (writeFileBytes(path, bytes, WriteFileOptions::forDocument(nullptr, &failure)))
            return true;
        if (failure.fileError == QFileDevice::OpenError) {
            reportErrorLocation(QStringLiteral("%1 '%2'").arg(failure.reason, path), __LINE__, kSourceFile);
            return false;
        }
        step(platform::kRiffCannotWrite, __LINE__);
    }
    reportError(code, line);
    return false;
}

bool Wave::playAndWait(RunWindow* window)
{
    SoundPlayer* player = soundPlayer;
    if (!player) {
        player = new SoundPlayer;
        if (!player->initialize(window))
            return false;
    }
    std::int32_t id = 0;
    const bool made = player->createBuffer(id, m_path, 0, 0);
    bool result = false;
    if (made && player->play(id)) {
        // Coarse on purpose: the workbench only waits for a recording it plays back to have ended.
        QThread::msleep(1000);
        while (player->isPlaying(id))
            QThread::msleep(1000);
        result = player->stop(id);
    }
    if (made)
        player->releaseBuffer(id);
    return result;
}

} // namespace vortelan
