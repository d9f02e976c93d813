#pragma once

#include <QIconEngine>
#include <QList>
#include <QSize>
#include <QString>

// An icon of image files at given sizes that reads a file only when a pixmap of its size is asked
// for. Qt's own engine decodes every added file at once, which for the application icon means a
// 1024-pixel image on every start that nothing shows.
class LazyIconEngine : public QIconEngine
{
public:
    LazyIconEngine() = default;

    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override;
    QIconEngine* clone() const override;
    QString key() const override;

private:
    struct Entry
    {
        QString fileName;
        QSize size;
        QIcon::Mode mode;
        QIcon::State state;
    };
    // The smallest entry at least as large as size, else the largest; null when there is none.
    const Entry* bestEntry(const QSize& size, QIcon::Mode mode, QIcon::State state) const;

    QList<Entry> m_entries;
};
