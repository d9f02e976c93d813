#pragma once
// Writes small GIFs with giflib's encoder, frame by frame, so that tests can give the decoder every
// combination of tables, disposals, delays, transparency and interlacing.
#include <gif_lib.h>

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QVector>

#include <cstdint>

struct TestGifFrame
{
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    int delayCs = 0;
    int disposal = 0;
    int transparentIndex = -1; // -1: no transparency
    bool withControlBlock = true;
    bool interlaced = false;
    QVector<QRgb> localTable;     // empty: the global one
    QVector<std::uint8_t> pixels; // width x height indexes, rows top to bottom
};

inline ColorMapObject* testGifTable(const QVector<QRgb>& colours)
{
    int size = 2;
    while (size < colours.size())
        size *= 2;
    QVector<GifColorType> entries(size);
    for (int i = 0; i < colours.size(); ++i)
        entries[i] = GifColorType{GifByteType(qRed(colours[i])), GifByteType(qGreen(colours[i])),
                                  GifByteType(qBlue(colours[i]))};
    return GifMakeMapObject(size, entries.data());
}

inline int appendTestGifBytes(GifFileType* file, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(file->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// A GIF of that screen; the background index is read from the global table when there is one.
inline QByteArray writeTestGif(int width, int height, const QVector<QRgb>& globalTable, int backgroundIndex,
                               const QList<TestGifFrame>& frames)
{
    QByteArray bytes;
    int error = 0;
    GifFileType* file = EGifOpen(&bytes, appendTestGifBytes, &error);
    if (!file)
        return QByteArray();
    EGifSetGifVersion(file, true);
    ColorMapObject* global = globalTable.isEmpty() ? nullptr : testGifTable(globalTable);
    EGifPutScreenDesc(file, width, height, 8, backgroundIndex, global);
    GifFreeMapObject(global);
    for (const TestGifFrame& frame : frames) {
        if (frame.withControlBlock) {
            GraphicsControlBlock block;
            block.DisposalMode = frame.disposal;
            block.UserInputFlag = false;
            block.DelayTime = frame.delayCs;
            block.TransparentColor = frame.transparentIndex;
            GifByteType extension[4];
            EGifGCBToExtension(&block, extension);
            EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        }
        ColorMapObject* local = frame.localTable.isEmpty() ? nullptr : testGifTable(frame.localTable);
        EGifPutImageDesc(file, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local);
        GifFreeMapObject(local);
        // An interlaced image is written in its four passes.
        QList<int> order;
        if (frame.interlaced) {
            for (const auto& [first, step] : {std::pair<int, int>{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = first; y < frame.height; y += step)
                    order << y;
        } else {
            for (int y = 0; y < frame.height; ++y)
                order << y;
        }
        for (int y : order) {
            QVector<GifPixelType> row(frame.width);
            for (int x = 0; x < frame.width; ++x)
                row[x] = frame.pixels.value(y * frame.width + x);
            EGifPutLine(file, row.data(), frame.width);
        }
    }
    EGifCloseFile(file, &error);
    return bytes;
}

// A frame of one colour index.
inline TestGifFrame solidTestGifFrame(int left, int top, int width, int height, int index, int delayCs)
{
    TestGifFrame frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.delayCs = delayCs;
    frame.pixels = QVector<std::uint8_t>(width * height, std::uint8_t(index));
    return frame;
}
