/*
 * Decodes a GIF held in memory with giflib. decodeGif opens the stream with readBytes as its
 * source and loops over the records: a graphic control extension fills a pending record, which the
 * next image descriptor takes over and completes with rectangle, palette and pixels. Errors end in
 * fail(), which drops the frames decoded so far, so a caller gets the whole animation or no
 * frames. The giflib calls must keep their order, as they move one shared read position forward.
 */
#include "platform/graphics/GifDecoder.h"

#include <gif_lib.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// Passed to giflib as its user data. It only points at the byte array, which must therefore
// outlive the open file.
struct Reader {
    const QByteArray* bytes;
    int position = 0;
};

int readBytes(GifFileType* file, GifByteType* out, int wanted)
{
    auto* reader = static_cast<Reader*>(file->UserData);
    const int left = reader->bytes->size() - reader->position;
    // At the end of the data the count falls short of what was wanted, down to 0, which giflib
    // takes as a read error.
    const int n = qMax(0, qMin(wanted, left));
    std::memcpy(out, reader->bytes->constData() + reader->position, size_t(n));
    reader->position += n;
    return n;
}

QVector<QRgb> tableOf(const ColorMapObject* map)
{
    QVector<QRgb> table;
    if (!map)
        return table;
    table.reserve(map->ColorCount);
    for (int i = 0; i < map->ColorCount; ++i)
        table << qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    return table;
}

// Only the frames go: a screen size and global table already read stay in the result. A caller
// with a better text sets errorText afterwards, since this overwrites it.
void fail(GifDecodeResult& result, std::uint32_t code, int gifError)
{
    result.code = code;
    const char* text = GifErrorString(gifError);
    result.errorText = text ? QString::fromLatin1(text) : QString();
    result.frames.clear();
}

std::uint32_t codeOf(int gifError)
{
    switch (gifError) {
    case D_GIF_ERR_NOT_GIF_FILE:
        return GifDecodeResult::NotGif;
    case D_GIF_ERR_NOT_ENOUGH_MEM:
        return GifDecodeResult::OutOfMemory;
    default:
        return GifDecodeResult::BadImage;
    }
}

bool tooLarge(int width, int height)
{
    return width > kMaxGifSide || height > kMaxGifSide || width < 0 || height < 0;
}

} // namespace

QString tooLargeImageText(int width, int height)
{
    // One arg() call fills both places of %3.
    return QStringLiteral("The picture is too large: it is %1 x %2 pixels, and a picture may be at most %3 pixels "
                          "wide and %3 pixels high.")
        .arg(width)
        .arg(height)
        .arg(kMaxGifSide);
}

GifDecodeResult decodeGif(const QByteArray& bytes)
{
    GifDecodeResult result;
    Reader reader{&bytes};
    int error = 0;
    GifFileType* file = DGifOpen(&reader, readBytes, &error);
    if (!file) {
        fail(result, codeOf(error), error);
        return result;
    }
    // Closes the file on every return below, and does so after the result has been filled in. An
    // error from closing does not change the result.
    struct Closer {
        GifFileType* file;
        ~Closer()
        {
            int ignored = 0;
            DGifCloseFile(file, &ignored);
        }
    } closer{file};

    if (tooLarge(file->SWidth, file->SHeight)) {
        fail(result, GifDecodeResult::OutOfMemory, D_GIF_ERR_DATA_TOO_BIG);
        result.errorText = tooLargeImageText(file->SWidth, file->SHeight);
        return result;
    }
    result.width = file->SWidth;
    result.height = file->SHeight;
    result.hasGlobalTable = file->SColorMap != nullptr;
    result.backgroundIndex = file->SBackGroundColor;
    result.globalTable = tableOf(file->SColorMap);

    GifFrameRecord pending;
    std::int64_t frameBytes = 0;
    std::vector<GifByteType> line;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        // A stream that stops before its terminator record fails here, even when its frames so far
        // were complete.
        if (DGifGetRecordType(file, &type) == GIF_ERROR) {
            fail(result, codeOf(file->Error), file->Error);
            return result;
        }
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(file, &function, &data) == GIF_ERROR) {
                fail(result, codeOf(file->Error), file->Error);
                return result;
            }
            // data[0] is the length of the sub-block and its content starts at data + 1; a control
            // block needs four bytes.
            if (function == GRAPHICS_EXT_FUNC_CODE && data && data[0] >= 4) {
                GraphicsControlBlock block;
                DGifExtensionToGCB(data[0], data + 1, &block);
                pending.delayCs = block.DelayTime;
                pending.disposal = block.DisposalMode;
                pending.transparent = block.TransparentColor != NO_TRANSPARENT_COLOR;
                pending.transparentColor = quint32(block.TransparentColor); // the index until the frame
            }
            // Extensions of every kind are read to their last sub-block, where data becomes null;
            // otherwise the next record type would be read from the middle of an extension.
            while (data) {
                if (DGifGetExtensionNext(file, &data) == GIF_ERROR) {
                    fail(result, codeOf(file->Error), file->Error);
                    return result;
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(file) == GIF_ERROR) {
            fail(result, codeOf(file->Error), file->Error);
            return result;
        }
        // The control block applies to one image only. Resetting pending gives a following image
        // without a block of its own the defaults, such as delay -1.
        GifFrameRecord frame = pending;
        pending = GifFrameRecord();
        const GifImageDesc& desc = file->Image;
        frame.left = desc.Left;
        frame.top = desc.Top;
        frame.width = desc.Width;
        frame.height = desc.Height;
        frame.localTable = desc.ColorMap != nullptr;
        if (tooLarge(frame.width, frame.height)) {
            fail(result, GifDecodeResult::OutOfMemory, D_GIF_ERR_DATA_TOO_BIG);
            result.errorText = tooLargeImageText(frame.width, frame.height);
            return result;
        }
        // Added up in 64 bits before the image is allocated. One frame of 16384 x 16384 takes
        // exactly the 1 GiB allowed and passes; any further pixel is refused.
        frameBytes += std::int64_t(frame.width) * frame.height * 4;
        if (frameBytes > kMaxGifFrameBytes) {
            fail(result, GifDecodeResult::OutOfMemory, D_GIF_ERR_DATA_TOO_BIG);
            return result;
        }
        const QVector<QRgb> table = frame.localTable ? tableOf(desc.ColorMap) : result.globalTable;
        // Pixel indices run from 0 to 255, so -1 matches none of them.
        const int transparentIndex = frame.transparent ? int(frame.transparentColor) : -1;
        if (frame.transparent) {
            // A local table must hold the transparent index; the global one is read as 256 entries.
            if (frame.localTable && transparentIndex >= table.size()) {
                fail(result, GifDecodeResult::BadImage, D_GIF_ERR_IMAGE_DEFECT);
                return result;
            }
            // With a global table of 4 entries and transparent index 7, the colour recorded is 0,
            // and pixels of index 7 still become transparent below.
            frame.transparentColor = transparentIndex < table.size() ? table.at(transparentIndex) : 0;
        }
        // A QImage with a side of 0 is null and would be reported as out of memory, so an empty
        // frame gets a transparent image at least one pixel wide and high; its recorded size stays
        // as declared.
        frame.image = QImage(qMax(1, frame.width), qMax(1, frame.height), QImage::Format_ARGB32_Premultiplied);
        if (frame.image.isNull()) {
            fail(result, GifDecodeResult::OutOfMemory, D_GIF_ERR_NOT_ENOUGH_MEM);
            return result;
        }
        frame.image.fill(Qt::transparent);
        line.assign(size_t(qMax(1, frame.width)), 0);
        // Interlaced images arrive in four passes; each row goes to its place.
        static const int kOffsets[] = {0, 4, 2, 1};
        static const int kSteps[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        // For a height of 10 the passes fill rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7
        // and 9.
        for (int pass = 0; pass < passes; ++pass) {
            const int first = desc.Interlace ? kOffsets[pass] : 0;
            const int step = desc.Interlace ? kSteps[pass] : 1;
            for (int y = first; y < frame.height; y += step) {
                if (DGifGetLine(file, line.data(), frame.width) == GIF_ERROR) {
                    fail(result, codeOf(file->Error), file->Error);
                    return result;
                }
                auto* row = reinterpret_cast<QRgb*>(frame.image.scanLine(y));
                for (int x = 0; x < frame.width; ++x) {
                    const int index = line[size_t(x)];
                    // Tested before the table, because a transparent index may lie past its end.
                    // Other indices past the end become opaque black.
                    if (index == transparentIndex)
                        row[x] = 0;
                    else
                        row[x] = index < table.size() ? table.at(index) : qRgb(0, 0, 0);
                }
            }
        }
        result.frames << frame;
    }
    // Set only once the terminator is reached; the code starts as BadImage. A file without images
    // is Ok with an empty frame list.
    result.code = GifDecodeResult::Ok;
    return result;
}

} // namespace platform
