#include "workbench/LazyIconEngine.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

#include <cstring>

namespace {

// The pixels of an image file in the form the window system takes an icon in (ARGB32, not
// premultiplied), made on this thread alone: Qt spreads a large conversion over its worker threads and
// waits for them, which never ends where the system lets no thread start (a small limit of processes
// or of address space). Null when the file cannot be read or memory for the pixels cannot be had.
QImage iconPixels(const QString& fileName)
{
    QImage image;
    if (!image.load(fileName) || image.format() == QImage::Format_ARGB32)
        return image;
    QImage pixels(image.size(), QImage::Format_ARGB32);
    if (pixels.isNull())
        return QImage();
    // Strips of at most 64 KiB, which Qt converts on the calling thread.
    const int widest = qMax(image.bytesPerLine(), pixels.bytesPerLine());
    const int rows = qMax(1, (1 << 16) / widest);
    const size_t rowBytes = size_t(image.width()) * 4;
    for (int y = 0; y < image.height(); y += rows) {
        const int count = qMin(rows, image.height() - y);
        const QImage strip = image.copy(0, y, image.width(), count).convertToFormat(QImage::Format_ARGB32);
        if (strip.isNull())
            return QImage();
        for (int row = 0; row < count; ++row)
            std::memcpy(pixels.scanLine(y + row), strip.constScanLine(row), rowBytes);
    }
    return pixels;
}

} // namespace

void LazyIconEngine::addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    if (fileName.isEmpty() || !size.isValid())
        return;
    m_entries.append({fileName, size, mode, state});
}

const LazyIconEngine::Entry* LazyIconEngine::bestEntry(const QSize& size, QIcon::Mode mode, QIcon::State state) const
{
    const Entry* best = nullptr;
    // Other modes are drawn from the normal images, as Qt's engine does.
    for (QIcon::Mode wanted : {mode, QIcon::Normal}) {
        for (const Entry& entry : m_entries) {
            if (entry.mode != wanted || entry.state != state)
                continue;
            const bool fits = entry.size.width() >= size.width() && entry.size.height() >= size.height();
            const bool bestFits = best && best->size.width() >= size.width() && best->size.height() >= size.height();
            const int area = entry.size.width() * entry.size.height();
            const int bestArea = best ? best->size.width() * best->size.height() : 0;
            if (!best || (fits && (!bestFits || area < bestArea)) || (!fits && !bestFits && area > bestArea))
                best = &entry;
        }
        if (best)
            return best;
    }
    return nullptr;
}

QPixmap LazyIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    const Entry* entry = bestEntry(size, mode, state);
    if (!entry)
        return QPixmap();
    QPixmap image;
    if (!QPixmapCache::find(entry->fileName, &image)) {
        // An image that cannot be made is left out of the icon.
        const QImage pixels = iconPixels(entry->fileName);
        if (pixels.isNull())
            return QPixmap();
        // Kept as they are: a conversion to the pixmap's usual premultiplied form would spread over
        // the worker threads again, and the window system converts back.
        image = QPixmap::fromImage(pixels, Qt::NoFormatConversion);
        QPixmapCache::insert(entry->fileName, image);
    }
    if (image.width() > size.width() || image.height() > size.height())
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (mode != QIcon::Normal && entry->mode == QIcon::Normal) {
        QStyleOption option;
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            image = app->style()->generatedIconPixmap(mode, image, &option);
    }
    return image;
}

void LazyIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap image = pixmap(rect.size() * ratio, mode, state);
    image.setDevicePixelRatio(ratio);
    const QSize shown = image.size() / ratio;
    painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                                      (rect.height() - shown.height()) / 2),
                              shown),
                        image);
}

QSize LazyIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    const Entry* entry = bestEntry(size, mode, state);
    if (!entry)
        return QSize();
    if (entry->size.width() <= size.width() && entry->size.height() <= size.height())
        return entry->size;
    return entry->size.scaled(size, Qt::KeepAspectRatio);
}

QList<QSize> LazyIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) const
{
    QList<QSize> sizes;
    for (const Entry& entry : m_entries)
        if (entry.mode == mode && entry.state == state)
            sizes << entry.size;
    return sizes;
}

QIconEngine* LazyIconEngine::clone() const
{
    return new LazyIconEngine(*this);
}

QString LazyIconEngine::key() const
{
    return QStringLiteral("LazyIconEngine");
}
