/*
 * Checks which locations openUrlInBrowser hands to the desktop and which it refuses. The fixture
 * registers a recorder as the URL handler for the schemes the cases use, so an accepted address
 * lands in a list instead of opening a program. Each case empties the list, makes one call, and
 * compares both the returned value and the list.
 */
#include "platform/net/Browser.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Stands in for the desktop: records what would have been opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name given in SetUp, so a rename here must be made
    // there too.
    void open(const QUrl& url) { opened << url; }
};

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Schemes that must be refused get the handler too, so one that slipped through would show
        // up in the list.
        for (const char* scheme : {"http", "https", "file", "ftp", "mailto", "javascript", "data"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_recorder, "open");
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        // The handlers point at m_recorder, which dies with the fixture. This list must match the
        // one in SetUp.
        for (const char* scheme : {"http", "https", "file", "ftp", "mailto", "javascript", "data"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // Every file gets the same HTML content, so run.sh differs from the pages only by its name.
    QString makeFile(const QString& name)
    {
        QFile f(m_dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
        return f.fileName();
    }

    UrlRecorder m_recorder;
    QTemporaryDir m_dir;
};

TEST_F(BrowserTest, OnlyWebAddressesAndLocalPagesReachTheDesktop)
{
    const QString page = makeFile(QStringLiteral("help.html"));
    const QString shortPage = makeFile(QStringLiteral("HELP.HTM"));
    const QString script = makeFile(QStringLiteral("run.sh"));
    const QString disguised = m_dir.filePath(QStringLiteral("disguised.html"));
    // The link has a page's name but leads to the script, so a check of the name alone would let
    // it pass.
    ASSERT_TRUE(QFile::link(script, disguised));

    // A bare "help.html" is refused although a file of that name exists in the temporary
    // directory, while its full path is accepted. Suffix and scheme may be in capitals; QUrl turns
    // HTTPS into https.
    const struct {
        QString location;
        QUrl opened; // empty: refused
    } rows[] = {
        {QStringLiteral("http://example.org/a page.html"), QUrl(QStringLiteral("http://example.org/a page.html"))},
        {QStringLiteral("HTTPS://example.org/"), QUrl(QStringLiteral("https://example.org/"))},
        {page, QUrl::fromLocalFile(page)},
        {shortPage, QUrl::fromLocalFile(shortPage)},
        {QUrl::fromLocalFile(page).toString(), QUrl::fromLocalFile(page)},
        {QString(), QUrl()},
        {QStringLiteral("http:///nohost"), QUrl()},
        {script, QUrl()},
        {QUrl::fromLocalFile(script).toString(), QUrl()},
        {disguised, QUrl()},
        {m_dir.filePath(QStringLiteral("missing.html")), QUrl()},
        {QStringLiteral("help.html"), QUrl()},
        {QStringLiteral("ftp://example.org/a.html"), QUrl()},
        {QStringLiteral("mailto:someone@example.org"), QUrl()},
        {QStringLiteral("javascript:alert(1)"), QUrl()},
        {QStringLiteral("data:text/html,<b>x</b>"), QUrl()},
        {QStringLiteral("file://otherhost/tmp/a.html"), QUrl()},
    };
    for (const auto& row : rows) {
        m_recorder.opened.clear();
        const bool result = platform::openUrlInBrowser(row.location);
        if (row.opened.isEmpty()) {
            EXPECT_FALSE(result) << row.location.toStdString();
            EXPECT_TRUE(m_recorder.opened.isEmpty()) << row.location.toStdString();
        } else {
            EXPECT_TRUE(result) << row.location.toStdString();
            // Exactly one opening is expected, and the ASSERT also guards the index below.
            ASSERT_EQ(m_recorder.opened.size(), 1) << row.location.toStdString();
            EXPECT_EQ(m_recorder.opened[0], row.opened) << row.location.toStdString();
        }
    }
}

} // namespace

#include "BrowserTest.moc"
