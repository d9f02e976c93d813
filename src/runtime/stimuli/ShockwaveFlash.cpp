/*
 * Answers the calls of a video control without a player behind it. Calls that load or play a movie
 * fail, while those that place, show, hide or shut down the window succeed and do nothing. The
 * stage size is the one real answer: load keeps the path, and movieSize later reads the first
 * bytes found there and has stageSizeOfHeader decode them.
 */
#include "runtime/stimuli/ShockwaveFlash.h"

#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/stimuli/BitStream.h"

namespace vortelan {

namespace {

// The header holds the signature, version and length (8 bytes), then the stage RECT; 200 bytes hold
// any RECT.
constexpr qint64 kHeaderBytes = 200;
// The RECT starts at bit 64, right after 8 bytes of 8 bits.
constexpr std::uint32_t kRectBit = 64;
constexpr int kTwipsPerPixel = 20;

} // namespace

ShockwaveFlash::ShockwaveFlash(int monitor) : m_monitor(monitor)
{
}

ShockwaveFlash::~ShockwaveFlash() = default;

// The path must be stored even though loading fails, because movieSize returns false while it is
// empty.
bool ShockwaveFlash::load(const QString& path, bool)
{
    // The movie would go to the control, which does not exist here.
    m_path = path;
    return false;
}

bool ShockwaveFlash::isPlaying(bool&)
{
    return false;
}

bool ShockwaveFlash::play()
{
    return false;
}

bool ShockwaveFlash::stop()
{
    return false;
}

bool ShockwaveFlash::initialize()
{
    postExecutionErrorWith(QStringLiteral("Failed to load the Macromedia Shockwave Flash Control. Make sure the control "
                                          "is installed.\nInternal error message: %1"),
                           QString());
    return false;
}

bool ShockwaveFlash::hideWindow()
{
    return true;
}

bool ShockwaveFlash::showWindow()
{
    return true;
}

bool ShockwaveFlash::shutdown()
{
    return true;
}

bool ShockwaveFlash::setLoop(bool)
{
    return false;
}

bool ShockwaveFlash::videoSize(int& width, int& height)
{
    return movieSize(width, height);
}

bool ShockwaveFlash::setRect(int, int, int, int)
{
    return true;
}

bool ShockwaveFlash::rect(int& x, int& y, int& width, int& height)
{
    x = y = width = height = 0;
    return true;
}

bool ShockwaveFlash::movieSize(int& width, int& height)
{
    // The control never answers here, so the header is the only source of the size.
    QByteArray bytes;
    if (m_path.isEmpty() || !readLocation(bytes, m_path, QString(), QString(), kHeaderBytes, false))
        return false;
    return stageSizeOfHeader(bytes, width, height);
}

bool ShockwaveFlash::stageSizeOfHeader(const QByteArray& bytes, int& width, int& height)
{
    if (bytes.size() < 8 || !bytes.startsWith("FWS"))
        return false;
    const BitStream stream(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint32_t(bytes.size()));
    std::uint32_t nbits = 0;
    std::uint32_t xmax = 0;
    std::uint32_t ymax = 0;
    // A RECT is a 5-bit field width, then xmin, xmax, ymin and ymax in that many bits each, in
    // twips. With a width of 15, xmax starts at bit 84 and ymax at bit 114; an xmax of 11000 gives
    // 550 pixels. The minimums are not read.
    stream.readBits(kRectBit, 5, nbits);
    stream.readBits(kRectBit + 5 + nbits, nbits, xmax);
    stream.readBits(kRectBit + 5 + 3 * nbits, nbits, ymax);
    width = int(xmax / kTwipsPerPixel);
    height = int(ymax / kTwipsPerPixel);
    return true;
}

} // namespace vortelan
