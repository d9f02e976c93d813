#include "platform/devices/Edid.h"

namespace platform {

namespace {

constexpr int kBaseBlockSize = 128;

QString descriptorText(const unsigned char* descriptor)
{
    // 13 bytes from byte 5, ended by a zero byte or by the line feed and padding that EDID uses.
    QByteArray text;
    for (int i = 5; i < 18 && descriptor[i] != 0; ++i)
        text.append(static_cast<char>(descriptor[i]));
    return QString::fromLatin1(text).trimmed();
}

} // namespace

QString Edid::monitorString() const
{
    if (monitorName.isEmpty())
        return manufacturer;
    return manufacturer + QLatin1Char(' ') + monitorName;
}

Edid Edid::parse(const QByteArray& block)
{
    Edid edid;
    if (block.size() < kBaseBlockSize)
        return edid;
    const auto* b = reinterpret_cast<const unsigned char*>(block.constData());

    const unsigned id = (static_cast<unsigned>(b[8]) << 8) | b[9];
    for (int shift : {10, 5, 0}) {
        const unsigned letter = (id >> shift) & 0x1F;
        if (letter != 0)
            edid.manufacturer.append(QChar(static_cast<ushort>(64 + letter)));
    }

    // The descriptor at 54 is the preferred timing; the three after it may be display descriptors.
    for (int offset : {72, 90, 108}) {
        const unsigned char* d = b + offset;
        if (d[0] != 0 || d[1] != 0 || d[2] != 0)
            continue;
        switch (d[3]) {
        case 0xFC: edid.monitorName = descriptorText(d); break;
        case 0xFF: edid.serialNumber = descriptorText(d); break;
        case 0xFE: edid.otherText = descriptorText(d); break;
        default: break;
        }
    }

    edid.widthMm = (b[68] >> 4) * 256 + b[66];
    edid.heightMm = (b[68] & 0x0F) * 256 + b[67];
    edid.valid = true;
    return edid;
}

} // namespace platform
