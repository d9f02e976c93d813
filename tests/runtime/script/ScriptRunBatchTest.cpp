// Batch scripts run through Script::execute: which files run, in what order, what flows between them
// and what stops a batch.

#include "ScriptRunTestSupport.h"

#include "runtime/events/Batch.h"
#include "runtime/expressions/Parameters.h"
#include "runtime/model/Property.h"
#include "runtime/input/RunDevices.h"
#include "runtime/expressions/Values.h"
#include "runtime/display/InterstitialWindow.h"
#include "runtime/display/RunWindow.h"
#include "runtime/base/VTCrypt_win.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace vortelan;
using scriptrun::InProcessRun;

namespace {

// A null map and an unknown name both give "<missing>", so an absent value shows up in the failed
// comparison and is not mistaken for an empty text.
QString valueText(Values* values, const QString& fullName)
{
    Value* value = values ? values->findValue(fullName) : nullptr;
    return value ? value->value().toString() : QStringLiteral("<missing>");
}

// The files a batch's /onscriptbegin saw, in order, as the batch script's values.order.
QString runOrder(Script& script)
{
    // batchScript() starts values.order as an empty text, so a batch that ran no file gives ""
    // here, which differs from "<missing>".
    return valueText(script.values, QStringLiteral("values.order"));
}

// A script file of a batch: nothing to run, a value it sets and one it leaves.
QByteArray memberScript(const char* x)
{
    // x is pasted in as it is, so memberScript("5") gives /x = 5. batchScript() declares x as well
    // but not untouched, so only x has a value of the same name in the batch to go back to.
    return QByteArray("<values>\n/x = ") + x + "\n/untouched = 1\n</values>\n";
}

// A batch named main over the files, recording each file's name as it starts.
QByteArray batchScript(const QByteArray& settings)
{
    // settings stands directly before /onscriptbegin, so it must be empty or end with a newline.
    // Each file adds its name and a ";" to values.order: a.vtx followed by b.vtx leaves
    // "a.vtx;b.vtx;".
    return "<batch main>\n" + settings
        + "/onscriptbegin = [values.order = concat(concat(values.order, batch.main.currentscript), \";\")]\n"
          "</batch>\n"
          "<values>\n/order = \"\"\n/x = 0\n</values>\n"
          "<parameters>\n/p = 7\n</parameters>\n";
}

} // namespace

TEST(ScriptRunBatch, RunsItsFilesInOrderAndTakesTheirValuesBack)
{
    ScriptFolder folder;
    folder.write(QStringLiteral("a.vtx"), memberScript("5"));
    // b has no x of its own, so the 5 that a handed back must still be there after b has run.
    folder.write(QStringLiteral("b.vtx"), "<values>\n/y = 1\n</values>\n");
    const QString batch = folder.write(QStringLiteral("batch.vtx"),
                                       batchScript("/file = \"a.vtx\"\n/file = \"b.vtx\"\n"));
    QString order;
    QString x;
    // The lambda is handed the batch's own Script, whose values.order the hook writes. It copies
    // the texts out so that they can be compared after the run.
    const InProcessRun run(batch, QStringLiteral("1"), QStringLiteral("1"), [&](Script& script) {
        order = runOrder(script);
        x = valueText(script.values, QStringLiteral("values.x"));
    });
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(order, QStringLiteral("a.vtx;b.vtx;")) << run.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(x, QStringLiteral("5"));
    // The batch script's own outcome closes the log, after one complete run per file.
    EXPECT_EQ(run.outcome(),
              (QStringList{QStringLiteral("Script starting..."), QStringLiteral("Script starting..."),
                           QStringLiteral("Script completed successfully."), QStringLiteral("Script starting..."),
                           QStringLiteral("Script completed successfully."), QStringLiteral("Script completed successfully.")}));
}

TEST(ScriptRunBatch, AFileTakesTheBatchParametersOfTheSameNames)
{
    // Calls runBatchScript() directly, with a batch that is loaded but not executed, so that the
    // parameters of the file's Script can be looked at after its run. The batch has p = 7 and no
    // q; the file has p = 0 and q = 3, so 7 and 3 are expected.
    ScriptFolder folder;
    const QString member = folder.write(QStringLiteral("member.vtx"),
                                        "<parameters>\n/p = 0\n/q = 3\n</parameters>\n<values>\n/x = 9\n</values>\n");
    const QString batch = folder.write(QStringLiteral("batch.vtx"), batchScript(""));
    scriptrun::ensureSplashPicture();
    testsupport::MessageRecorder recorder;
    Script outer;
    QString text;
    // load() is given the text, so the file is read first. These are ASSERTs because the rest
    // needs a loaded batch script.
    ASSERT_TRUE(readScriptFile(text, batch, QString(), QString(), QString()));
    ASSERT_TRUE(outer.load(batch, batch, text, QStringLiteral("1"), QStringLiteral("1"), QString(), QString()));
    ASSERT_TRUE(outer.isBatchScript);

    // Made on the heap so that it can be deleted while outer is still in use.
    auto* inner = new Script;
    EXPECT_TRUE(inner->runBatchScript(member, QString(), QString(), QStringLiteral("1"), QStringLiteral("1"),
                                      Script::RunModeMonkey, QString(), QString(), outer.parameters, outer.values));
    EXPECT_EQ(valueText(inner->parameters, QStringLiteral("parameters.p")), QStringLiteral("7"));
    // A name the batch does not have keeps the file's own value.
    EXPECT_EQ(valueText(inner->parameters, QStringLiteral("parameters.q")), QStringLiteral("3"));
    // Monkey mode was passed in for the run only; afterwards the script is back at RunModeNone.
    EXPECT_EQ(inner->monkeyMode, Script::RunModeNone);
    delete inner;
    // Read after inner is gone, so the 9 has to be held by the batch's own values.
    EXPECT_EQ(valueText(outer.values, QStringLiteral("values.x")), QStringLiteral("9"));
    // The file's entry among the running scripts went with its run; the batch script's stays.
    EXPECT_EQ(runningScripts.size(), 1);
    // The batch was loaded without execute(), so the test shuts it down itself.
    outer.shutdown();
}

// The order differs from run to run, so the names are sorted before they are compared. Sorting
// keeps duplicates, so a file that ran twice or was left out still fails the check.
TEST(ScriptRunBatch, RandomSelectionRunsEveryFileOnce)
{
    ScriptFolder folder;
    QByteArray files;
    for (const char* name : {"a", "b", "c", "d"}) {
        folder.write(QString::fromLatin1(name) + QStringLiteral(".vtx"), memberScript("1"));
        files += QByteArray("/file = \"") + name + ".vtx\"\n";
    }
    const QString batch = folder.write(QStringLiteral("batch.vtx"), batchScript(files + "/selectionmode = random\n"));
    QString order;
    const InProcessRun run(batch, QStringLiteral("1"), QStringLiteral("1"),
                           [&](Script& script) { order = runOrder(script); });
    EXPECT_TRUE(run.result);
    // Each name ends with ";", which would leave an empty part at the end of the list.
    QStringList ran = order.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    ran.sort();
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a.vtx"), QStringLiteral("b.vtx"), QStringLiteral("c.vtx"),
                                QStringLiteral("d.vtx")}));
}

// Reaches the batch again in two ways: by its own name, and through a link under another name,
// which a comparison of the paths as written would not notice.
TEST(ScriptRunBatch, ABatchThatReachesItselfStopsThere)
{
    ScriptFolder folder;
    folder.write(QStringLiteral("a.vtx"), memberScript("1"));
    const QString direct = folder.path(QStringLiteral("direct.vtx"));
    const QString viaLink = folder.path(QStringLiteral("vialink.vtx"));
    // a.vtx is listed again behind the re-entry, so a batch that merely skipped itself and went on
    // would leave "a.vtx;a.vtx;".
    folder.write(QStringLiteral("direct.vtx"), batchScript("/file = \"a.vtx\"\n/file = \"direct.vtx\"\n/file = \"a.vtx\"\n"));
    folder.write(QStringLiteral("vialink.vtx"), batchScript("/file = \"a.vtx\"\n/file = \"link.vtx\"\n"));
    // Without the link the second case would test a missing file, so the test ends here if it
    // cannot be made.
    ASSERT_TRUE(QFile::link(viaLink, folder.path(QStringLiteral("link.vtx"))));

    const struct
    {
        QString batch;
        // The path that the message names: for the second case the link's own path, not that of
        // the file it leads to.
        QString named;
    } cases[] = {{direct, direct}, {viaLink, folder.path(QStringLiteral("link.vtx"))}};
    for (const auto& c : cases) {
        QString order;
        const InProcessRun run(c.batch, QStringLiteral("1"), QStringLiteral("1"),
                               [&](Script& script) { order = runOrder(script); });
        EXPECT_FALSE(run.result) << c.batch.toStdString();
        EXPECT_TRUE(run.posted(QStringLiteral("Re-entering file '%1' in batch.").arg(c.named)))
            << run.messages.join(QLatin1Char('|')).toStdString();
        // The file before ran; nothing after the re-entry did.
        EXPECT_EQ(order, QStringLiteral("a.vtx;")) << c.batch.toStdString();
    }
}

TEST(ScriptRunBatch, DirectoriesRunTheirScriptFilesInPathOrder)
{
    ScriptFolder folder;
    folder.write(QStringLiteral("scripts/a.vtx"), memberScript("1"));
    QByteArray enciphered;
    // b is enciphered with the default password, while the batch names no password, and its
    // extension is in capitals. It has to be found and read all the same.
    ASSERT_TRUE(encryptData(memberScript("2") + '\0', defaultPassword().toLatin1(), enciphered));
    folder.write(QStringLiteral("scripts/b.VTXC"), enciphered);
    folder.write(QStringLiteral("scripts/c.txt"), memberScript("3"));
    folder.write(QStringLiteral("scripts/sub/d.vtx"), memberScript("4"));
    // Only the folder is named. c.txt is left out for its extension, while d.vtx in the subfolder
    // is taken, after the files beside the subfolder.
    const QString batch = folder.write(QStringLiteral("batch.vtx"), batchScript("/directory = \"scripts\"\n"));
    QString order;
    QString x;
    const InProcessRun run(batch, QStringLiteral("1"), QStringLiteral("1"), [&](Script& script) {
        order = runOrder(script);
        x = valueText(script.values, QStringLiteral("values.x"));
    });
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(order, QStringLiteral("a.vtx;b.VTXC;d.vtx;"));
    // The files that run set x to 1, 2 and 4 in turn, so the last one's value remains. A run of
    // c.txt would also show in the order above.
    EXPECT_EQ(x, QStringLiteral("4"));
}

TEST(ScriptRunBatch, ABatchRunsOnlyForTheGroupsItServes)
{
    ScriptFolder folder;
    folder.write(QStringLiteral("a.vtx"), memberScript("1"));
    // With two groups, odd subject numbers fall into the first and even ones into the second:
    // subject 3 is not served by (2 of 2), subject 4 is.
    const QString batch = folder.write(
        QStringLiteral("batch.vtx"),
        batchScript("/file = \"a.vtx\"\n/subjects = (2 of 2)\n/groupassignment = subjectnumber\n"));
    const struct
    {
        const char* subject;
        const char* order;
    } cases[] = {{"3", ""}, {"4", "a.vtx;"}};
    for (const auto& c : cases) {
        QString order;
        const InProcessRun run(batch, QStringLiteral("1"), QString::fromLatin1(c.subject),
                               [&](Script& script) { order = runOrder(script); });
        // Running no file is not a failure: the run succeeds for the subject that the batch does
        // not serve too.
        EXPECT_TRUE(run.result) << c.subject;
        EXPECT_EQ(order, QString::fromLatin1(c.order)) << c.subject;
    }
}

TEST(ScriptRunBatch, AFileThatDoesNotBuildStopsTheBatch)
{
    ScriptFolder folder;
    folder.write(QStringLiteral("a.vtx"), memberScript("1"));
    // The parenthesis is never closed, so the expression for x does not compile and the file does
    // not build.
    folder.write(QStringLiteral("bad.vtx"), "<values>\n/x = (1\n</values>\n");
    folder.write(QStringLiteral("c.vtx"), memberScript("3"));
    const QString batch = folder.write(QStringLiteral("batch.vtx"),
                                       batchScript("/file = \"a.vtx\"\n/file = \"bad.vtx\"\n/file = \"c.vtx\"\n"));
    QString order;
    QString x;
    const InProcessRun run(batch, QStringLiteral("1"), QStringLiteral("1"), [&](Script& script) {
        order = runOrder(script);
        x = valueText(script.values, QStringLiteral("values.x"));
    });
    EXPECT_FALSE(run.result);
    // bad.vtx is in the order although it did not build, because the name is noted as the file
    // starts. c.vtx is missing because the batch stopped before it.
    EXPECT_EQ(order, QStringLiteral("a.vtx;bad.vtx;"));
    // x is still the 1 that a.vtx handed back; the failed file changed nothing in the batch.
    EXPECT_EQ(x, QStringLiteral("1"));
}

TEST(ScriptRunBatch, ABatchWithoutFilesSucceeds)
{
    ScriptFolder folder;
    // The batch element is there but has no /file line. The log then holds just the batch script's
    // own start and end.
    const QString batch = folder.write(QStringLiteral("batch.vtx"), batchScript(""));
    const InProcessRun run(batch);
    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(run.outcome(), (QStringList{QStringLiteral("Script starting..."), QStringLiteral("Script completed successfully.")}));
}

namespace {

// The process's run devices, with a look at the interstitial window each time a run window comes or
// goes.
class WatchedRunDevices : public scriptrun::ForwardingRunDevices
{
public:
    // What was on the screen at one call. Fields keep their defaults where there is nothing to
    // look at: runWindowGeometry stays a null rectangle without a run window, and title, geometry
    // and centre stay unset without an interstitial window.
    struct Look
    {
        QString event;
        bool exists = false;
        bool visible = false;
        QString title;
        QRect geometry;
        QRect runWindowGeometry;
        QColor centre;
    };

    // Takes ownership of the real devices, to which the overrides pass their calls on through
    // m_real.
    explicit WatchedRunDevices(std::unique_ptr<RunDevices> real) : ForwardingRunDevices(std::move(real)) {}

    bool createRunWindow() override
    {
        // Looks before passing the call on, so the entry shows what covers the screen while the
        // new run window is still to come.
        look(QStringLiteral("create"));
        return m_real->createRunWindow();
    }
    void deleteRunWindow() override
    {
        // The look has to come first, since the run window's geometry cannot be read once the
        // window is deleted.
        look(QStringLiteral("delete"));
        m_real->deleteRunWindow();
    }

    // In the order of the calls, which is how the test tells the entries apart.
    QList<Look> looks;

private:
    void look(const QString& event)
    {
        Look look;
        look.event = event;
        if (RunWindow* window = m_real->runWindow())
            look.runWindowGeometry = window->geometry();
        if (InterstitialWindow* interstitial = InterstitialWindow::instance()) {
            look.exists = true;
            look.visible = interstitial->isVisible();
            if (QWidget* window = interstitial->window()) {
                look.title = window->windowTitle();
                look.geometry = window->geometry();
                // grab() renders the widget itself, so other windows on the desktop do not matter.
                // The middle is taken from the image's own size, which can differ from the
                // widget's when the display is scaled.
                const QImage image = window->grab().toImage();
                look.centre = image.pixelColor(image.width() / 2, image.height() / 2);
            }
        }
        looks << look;
    }

};

} // namespace

TEST(ScriptRunBatch, ThePlainScreenCoversTheChangeOfRunWindows)
{
    ScriptFolder folder;
    // Black differs from the white that the interstitial colour goes back to, so a cover that did
    // not take a's screen colour would be noticed.
    folder.write(QStringLiteral("a.vtx"), "<defaults>\n/screencolor = (0, 0, 0)\n</defaults>\n");
    folder.write(QStringLiteral("b.vtx"), memberScript("2"));
    const QString batch = folder.write(QStringLiteral("batch.vtx"),
                                       batchScript("/file = \"a.vtx\"\n/file = \"b.vtx\"\n"));
    // install(nullptr) takes the present devices out and hands them over to be wrapped; the
    // wrapper is then installed in their place.
    auto watched = std::make_unique<WatchedRunDevices>(RunDevices::install(nullptr));
    // install() takes the ownership below, so this plain pointer is the way back to the looks. It
    // is good only while the wrapper stays installed.
    WatchedRunDevices* devices = watched.get();
    RunDevices::install(std::move(watched));
    const InProcessRun run(batch);
    // Copied before the next line takes the wrapper out: the returned owner is dropped there, and
    // the looks would go with it.
    const QList<WatchedRunDevices::Look> looks = devices->looks;
    RunDevices::install(nullptr);

    EXPECT_TRUE(run.result) << run.messages.join(QLatin1Char('|')).toStdString();
    // Two files with one run window each give create, delete, create, delete; the batch script
    // itself adds none. An ASSERT, because the entries are read by index.
    ASSERT_EQ(looks.size(), 4);
    // a's run window comes up with nothing in front of it.
    EXPECT_EQ(looks.at(0).event, QStringLiteral("create"));
    EXPECT_FALSE(looks.at(0).exists);
    // Before a's run window goes, the plain screen covers it in a's screen colour, and stays while
    // b's comes up.
    for (int i : {1, 2}) {
        const WatchedRunDevices::Look& look = looks.at(i);
        EXPECT_TRUE(look.visible) << i;
        EXPECT_EQ(look.title, QStringLiteral("Vortelan Interstitial Window")) << i;
        EXPECT_EQ(look.centre, QColor(Qt::black)) << i;
    }
    EXPECT_EQ(looks.at(1).event, QStringLiteral("delete"));
    // The cover has exactly the geometry of the run window that is about to go, so no part of the
    // desktop shows through.
    EXPECT_EQ(looks.at(1).geometry, looks.at(1).runWindowGeometry);
    EXPECT_EQ(looks.at(2).event, QStringLiteral("create"));
    // Once b's run window is up the plain screen is hidden; the last file needs none after it.
    EXPECT_EQ(looks.at(3).event, QStringLiteral("delete"));
    EXPECT_TRUE(looks.at(3).exists);
    EXPECT_FALSE(looks.at(3).visible);
    // The outermost Script lets it go, and the colour is white again.
    EXPECT_EQ(InterstitialWindow::instance(), nullptr);
    EXPECT_EQ(interstitialColor(), 0x00FFFFFFu);
}
