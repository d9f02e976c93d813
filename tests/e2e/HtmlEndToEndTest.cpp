// Html stimuli through the real binary: a local page's section runs at every presentation, and a page
// from another site is shown without running its section.
#include "support/TestSupport.h"
#include "support/peers/HttpPeer.h"

#include <QDirIterator>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The text field of every line of the first Vortelan.log below root.
QStringList htmlRunLog(const QString& root)
{
    QDirIterator it(root, {QStringLiteral("Vortelan.log")}, QDir::Files, QDirIterator::Subdirectories);
    QStringList texts;
    if (!it.hasNext())
        return texts;
    for (const QByteArray& line : testsupport::readFile(it.next()).split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            texts << text.section(QLatin1Char('\t'), -3);
    }
    return texts;
}

} // namespace

TEST(HtmlEndToEnd, LocalSectionsRunAtEachPresentationAndAForeignPagesNever)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("/evil.htm"),
                                        QJsonObject{{QStringLiteral("body"),
                                                     QStringLiteral("<html><body><p><% values.x = 99 %></p></body></html>")},
                                                    {QStringLiteral("headers"),
                                                     QJsonArray{QJsonArray{QStringLiteral("Content-Type"),
                                                                           QStringLiteral("text/html")}}}}}}))
        << qPrintable(peer.error());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("count.htm")),
                           "<html><body><p><% values.n = values.n + 1 %></p></body></html>");
    const QString script = dir.filePath(QStringLiteral("html.vtx"));
    testsupport::writeFile(script, QStringLiteral("<values>\n/n = 0\n/x = 0\n</values>\n"
                                                  "<html page>\n/items = (\"count.htm\")\n</html>\n"
                                                  "<html other>\n/items = (\"%1\")\n</html>\n"
                                                  "<trial t>\n/stimulusframes = [1 = page]\n/validresponse = (\" \")\n</trial>\n"
                                                  "<trial u>\n/stimulusframes = [1 = other]\n/validresponse = (\" \")\n</trial>\n"
                                                  "<block b>\n/trials = [1-3 = t; 4 = u]\n</block>\n"
                                                  "<data>\n/columns = (trialnum, values.n, values.x)\n</data>\n")
                                       .arg(peer.url(QStringLiteral("/evil.htm")))
                                       .toUtf8());
    const testsupport::ProcessResult run = testsupport::runVortelan(
        {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
         QStringLiteral("monkey")},
        {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("XDG_DATA_HOME=%1/xdg").arg(dir.path())});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();

    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("html_raw.vtdat")));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("values.n")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("3")}));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("values.x")),
              (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));

    const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
    EXPECT_EQ(log.contains(QStringLiteral("Web\tSandbox=off\tReason=running as root")), geteuid() == 0)
        << log.join(QLatin1Char('\n')).toStdString();
}

TEST(HtmlEndToEnd, AnHtmlInstructionPageRunsItsSectionsBeforeTheTrials)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("intro.htm")),
                           "<html><body><p>Welcome<% values.x = 1 %></p></body></html>");
    const QString script = dir.filePath(QStringLiteral("hp.vtx"));
    testsupport::writeFile(script, "<values>\n/x = 0\n</values>\n"
                                   "<htmlpage intro>\n/file = \"intro.htm\"\n</htmlpage>\n"
                                   "<text word>\n/items = (\"go\")\n</text>\n"
                                   "<trial t>\n/stimulusframes = [1 = word]\n/validresponse = (\" \")\n</trial>\n"
                                   "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                   "<expt>\n/preinstructions = (intro)\n/blocks = [1 = b]\n</expt>\n"
                                   "<data>\n/columns = (trialnum, values.x)\n</data>\n");
    const testsupport::ProcessResult run = testsupport::runVortelan(
        {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
         QStringLiteral("monkey")},
        {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("XDG_DATA_HOME=%1/xdg").arg(dir.path())});
    ASSERT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("hp_raw.vtdat")));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("values.x")),
              (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
    EXPECT_FALSE(run.err.contains("WebBrowser")) << run.err.toStdString();
}
