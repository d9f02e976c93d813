// The application object's own behaviour runs in a child process whose main makes the program's
// VortelanApp (VORTELAN_TEST_APP=1), offscreen; its resources are checked here.
#include "FakeRuntime.h"

#include "platform/graphics/XvfbServer.h"
#include "workbench/MainWindow.h"
#include "workbench/VTConfig.h"
#include "workbench/VortelanApp.h"
#include "workbench/editor/ScriptController.h"

#include <QFile>
#include <QFileOpenEvent>
#include <QTemporaryDir>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPixmapCache>
#include <QResource>
#include <QSemaphore>
#include <QThreadPool>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Gathers every expected path first, then looks each one up in the compiled-in resources, so one
// run names all the missing or compressed files instead of stopping at the first. An image or page
// added to the program is covered only once its name is added to these lists.
TEST(AppResources, EveryImageAndPageIsInTheBundleUncompressed)
{
    QStringList paths;
    for (const char* page : {"startpage.htm", "instructions.htm", "updater_available.html", "updater_uptodate.html"})
        paths << QStringLiteral(":/html/") + QLatin1String(page);
    for (const char* image :
         {"vortelan", "vortelan_16", "vortelan_32", "vortelan_48", "vortelan_64", "vortelan_128", "vortelan_512",
          "vortelan_1024", "SplashScreen", "aboutLogo", "alphabetview", "attribute", "category", "color", "compile",
          "contexthelp", "copy", "cut", "data", "element", "error", "errorlist", "filter", "find", "font", "function",
          "help", "home", "instance", "message", "new", "open", "openfolder", "outputtext", "paste", "play",
          "positionview", "property", "replace", "run", "runelement", "runmonkey", "save", "sort", "typeview",
          "warning"})
        paths << QStringLiteral(":/images/%1.png").arg(QLatin1String(image));
    for (const char* icon : {"backward", "edit-clear", "forward", "replace", "search"})
        paths << QStringLiteral(":/images/icons/%1.png").arg(QLatin1String(icon))
              << QStringLiteral(":/images/icons/%1@2x.png").arg(QLatin1String(icon));
    for (const QString& path : paths) {
        const QResource resource(path);
        // Validity is checked on its own because a resource that is not found also reports no
        // compression, and the next check would pass for it.
        EXPECT_TRUE(resource.isValid()) << path.toStdString();
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression) << path.toStdString();
    }
    const QImage splash(QStringLiteral(":/images/SplashScreen.png"));
    EXPECT_FALSE(splash.isNull());
    // The eight bytes are the PNG signature, so splashImage() has to hand out the encoded file and
    // not decoded pixels.
    EXPECT_EQ(VortelanApp::splashImage().left(8), QByteArray("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(QImage(QStringLiteral(":/images/icons/search@2x.png")).width(),
              2 * QImage(QStringLiteral(":/images/icons/search.png")).width());
}

TEST(AppResources, TheWindowIconOffersEverySize)
{
    const QIcon icon = VortelanApp::windowIconFromImages();
    QList<int> sizes;
    // The icon may list a size more than once (64 comes twice in the test below), so repeats are
    // dropped; after sorting, the comparison depends on neither repeats nor order.
    for (const QSize& size : icon.availableSizes())
        if (!sizes.contains(size.width()))
            sizes << size.width();
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, QList<int>({16, 32, 48, 64, 128, 512, 1024}));
    // Only the image a size asks for is read.
    QPixmapCache::clear();
    EXPECT_EQ(icon.pixmap(32, 32).width(), 32);
    // No 40 pixel image exists, so this size has to be scaled from another one; 32 above is an
    // exact match.
    EXPECT_EQ(icon.pixmap(40, 40).width(), 40);
    QPixmap cached;
    EXPECT_TRUE(QPixmapCache::find(QStringLiteral(":/images/vortelan_32.png"), &cached));
    // This has to stay ahead of the 2000 pixel requests below: they are answered with the 1024
    // image, which would then have been read for good reason.
    EXPECT_FALSE(QPixmapCache::find(QStringLiteral(":/images/vortelan_1024.png"), &cached));
    // A request beyond the largest image is capped at 1024 and not scaled up.
    EXPECT_EQ(icon.actualSize(QSize(2000, 2000)), QSize(1024, 1024));
    EXPECT_EQ(icon.pixmap(2000, 2000).width(), 1024);
}

// Every size is made on the calling thread alone, in the form the window system takes: with Qt's worker
// threads all held (as when the system lets none start), none is waited for.
TEST(AppResources, TheWindowIconIsMadeWithoutWorkerThreads)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    // The global pool is shared by the whole test process, so its limit is remembered here and put
    // back at the end.
    const int threads = pool->maxThreadCount();
    QSemaphore started;
    QSemaphore held;
    // With a limit of one, a single blocked job is enough to occupy the whole pool.
    pool->setMaxThreadCount(1);
    pool->start([&] {
        started.release();
        held.acquire();
    });
    // Waits until the job is really running; before that the one worker could still be free and
    // the test would prove nothing.
    started.acquire();
    QPixmapCache::clear();
    const QIcon icon = VortelanApp::windowIconFromImages();
    QList<int> made;
    for (const QSize& size : icon.availableSizes()) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        // A size counts only when the image has the full width and its centre is not blank. For 16
        // that is pixel (8, 8), and a fully transparent one reads as 0. A null image has width 0
        // and is turned away before its pixel is read.
        if (image.width() == size.width() && image.pixel(size.width() / 2, size.height() / 2) != 0)
            made << size.width();
    }
    // The job must be let go before waitForDone(), which would otherwise block forever, and it
    // must end before this function does, since it uses the local semaphores. That is why the
    // result is compared only after the pool is restored.
    held.release();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    // Compared unsorted, in the icon's own order: 64 leads and appears again in its place among
    // the rising sizes.
    EXPECT_EQ(made, QList<int>({64, 16, 32, 48, 64, 128, 512, 1024}));
}

// Runs one AppChild test in a child process and passes on its output on failure. The exit code
// alone is not enough: gtest also returns 0 when a filter matches nothing, so the output must
// report exactly one passed test.
void expectAppChildPassed(const char* filter)
{
    const ChildRun run = runChildTests(QString(), QString::fromLatin1(filter),
                                       {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("VORTELAN_TEST_APP=1")});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

// The DISABLED_ prefix keeps the child test out of an ordinary run, where the application object
// is a different one. The filter repeats its full name, so both must be renamed together.
TEST(App, PermanentFocusSkipsMenus)
{
    expectAppChildPassed("AppChild.DISABLED_PermanentFocusSkipsMenus");
}

TEST(App, FileOpenEventsWaitForTheWorkbenchInOrder)
{
    expectAppChildPassed("AppChild.DISABLED_FileOpenEventsWaitForTheWorkbenchInOrder");
}

TEST(App, LinksTurnedOnWithoutAPromptOpenTheirScriptAndRunItAtOnce)
{
    expectAppChildPassed("AppChild.DISABLED_LinksTurnedOnWithoutAPromptOpenTheirScriptAndRunItAtOnce");
}

// Null when the process runs under another application class, which is why each child test asserts
// the result before using it.
VortelanApp* programApp()
{
    return qobject_cast<VortelanApp*>(qApp);
}

TEST(AppChild, DISABLED_PermanentFocusSkipsMenus)
{
    VortelanApp* app = programApp();
    ASSERT_TRUE(app) << "runs under the program's application object";
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(editor);
    layout->addWidget(other);
    QSignalSpy changes(app, &VortelanApp::permanentFocusChanged);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return VortelanApp::permanentFocusWidget == other; }, 5000));
    // Drops the signals from activating the window and focusing the first field, so the count
    // below covers a single move from other to editor.
    changes.clear();
    editor->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return VortelanApp::permanentFocusWidget == editor; }, 5000));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.last().at(0).value<QWidget*>(), other);
    EXPECT_EQ(changes.last().at(1).value<QWidget*>(), editor);
    changes.clear();

    QMenu menu(&window);
    menu.addAction(QStringLiteral("Cut"));
    menu.popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QApplication::processEvents();
    // However the menu took the focus, the view it came from stays the one the commands act on.
    app->onFocusChanged(editor, &menu);
    EXPECT_EQ(VortelanApp::permanentFocusWidget, editor);
    EXPECT_EQ(changes.count(), 0);

    menu.close();
    QApplication::setActiveWindow(&window);
    editor->setFocus();
    QApplication::processEvents();
    app->onFocusChanged(&menu, editor);
    // At least one, since the real focus change may have signalled too. Coming back from the menu
    // reports editor as both old and new, because the permanent widget never left it.
    ASSERT_GE(changes.count(), 1);
    EXPECT_EQ(changes.last().at(0).value<QWidget*>(), editor);
    EXPECT_EQ(changes.last().at(1).value<QWidget*>(), editor);

    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return VortelanApp::permanentFocusWidget == other; }, 5000));
    EXPECT_EQ(changes.last().at(0).value<QWidget*>(), editor);
    // The deleted field is the current permanent widget, so the pointer must turn null by itself
    // and not dangle. Its parent window forgets it as well, so it is not deleted twice.
    delete other;
    EXPECT_TRUE(VortelanApp::permanentFocusWidget.isNull());
}

TEST(AppChild, DISABLED_FileOpenEventsWaitForTheWorkbenchInOrder)
{
    VortelanApp* app = programApp();
    ASSERT_TRUE(app) << "runs under the program's application object";
    // Queuing happens only while there is no main window, so the test has to start without one.
    ASSERT_EQ(app->mainWindow, nullptr);
    for (const char* file : {"/a/first.vtx", "/a/second.vtdat", "/a/third.vtx"}) {
        QFileOpenEvent event{QString::fromLatin1(file)};
        // sendEvent() delivers before it returns, so the queue can be checked right after the
        // loop.
        EXPECT_TRUE(QApplication::sendEvent(app, &event));
    }
    EXPECT_EQ(app->queuedFiles, QStringList({QStringLiteral("/a/first.vtx"), QStringLiteral("/a/second.vtdat"),
                                             QStringLiteral("/a/third.vtx")}));
    // Showing the workbench takes the queue.
    app->showMainWindow(QStringLiteral("/a/fourth.vtx"));
    EXPECT_TRUE(app->queuedFiles.isEmpty());
    QFileOpenEvent later(QStringLiteral("/a/fifth.vtx"));
    EXPECT_TRUE(QApplication::sendEvent(app, &later));
    // With the workbench shown, a file event no longer goes through the queue.
    EXPECT_TRUE(app->queuedFiles.isEmpty());
}

TEST(AppChild, DISABLED_LinksTurnedOnWithoutAPromptOpenTheirScriptAndRunItAtOnce)
{
    VortelanApp* app = programApp();
    ASSERT_TRUE(app) << "runs under the program's application object";
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("rt.vtx"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<trial t>\n/timeout = 10\n</trial>\n");
    file.close();
    ASSERT_TRUE(VTConfig::instance()->setLocalURLLaunchEnable(true));
    // With the prompt off, handleUrl() can finish without an answer, which nobody could give in an
    // offscreen child.
    ASSERT_TRUE(VTConfig::instance()->setLocalURLLaunchPrompt(false));
    FakeRuntime runtime;
    app->showMainWindow(QString());
    ASSERT_TRUE(app->mainWindow);

    EXPECT_TRUE(app->handleUrl(QUrl(QStringLiteral("vortelan://") + script
                                    + QStringLiteral("?SubjectId=4&GroupId=1&MonkeyMode=monkey&EncryptionKey=k"))));
    // The script is a document of the workbench, and it ran from there with the link's parameters.
    auto* document = qobject_cast<ScriptController*>(app->mainWindow->currentController());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->documentPath(), script);
    ASSERT_EQ(runtime.callNames(), QStringList{QStringLiteral("execute")});
    EXPECT_EQ(runtime.calls[0].runMode, QStringLiteral("monkey"));
    // Subject "4" and group "1" join to "41"; had the two been swapped, this would read "14".
    EXPECT_EQ(runtime.calls[0].subjectId + runtime.calls[0].groupId, QStringLiteral("41"));
    EXPECT_EQ(runtime.calls[0].path, script);
}

} // namespace
