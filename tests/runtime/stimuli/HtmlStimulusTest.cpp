// Html stimuli on the offscreen display with a real run window and the real web engine: what the page
// shows (its sections' values, the cached text, a foreign page as it is), where the browser sits, its
// border and scroll bars, and how long a page that never loads holds the stage.
#include "platform/devices/DrmConnectors.h"
#include "platform/graphics/VideoSync.h"
#include "platform/system/Clock.h"
#include "platform/web/WebView.h"
#include "runtime/base/Logger.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/GifTestWriter.h"
#include "runtime/display/RunWindow.h"
#include "runtime/display/VTRunWindowCtrlsWnd.h"
#include "runtime/display/WebBrowser.h"
#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Script.h"
#include "runtime/stimuli/Html.h"

#include "support/MessageRecorder.h"
#include "support/TestSupport.h"
#include "support/peers/HttpPeer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vortelan;

namespace {

// Every web wait of these tests ends after this long.
constexpr int kWebBoundMs = 30000;

// A run window whose content is scrolled by a given offset.
class ScrolledRunWindow : public RunWindow
{
public:
    ScrolledRunWindow() : RunWindow(0) {}
    int scrollOffset() const override { return offset; }
    int offset = 0;
};

// The result of a script run in the page's own world, or an invalid value after the bound.
QVariant pageScript(platform::WebView* view, const QString& script)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    view->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(kWebBoundMs, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return result;
}

// Grabs the widget every 50 ms until the image passes the test; the last grab.
QImage grabUntil(QWidget* widget, const std::function<bool(const QImage&)>& test)
{
    QElapsedTimer timer;
    timer.start();
    QImage image;
    do {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    } while (!test(image) && timer.elapsed() < kWebBoundMs);
    return image;
}

constexpr QRgb kPageGreen = qRgb(0, 192, 0);

} // namespace

class HtmlStimulusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initializeHostSettings(nullptr, nullptr);
        ASSERT_TRUE(m_noConnectors.isValid());
        ASSERT_TRUE(m_dir.isValid());
        platform::DrmConnectors::setRoot(m_noConnectors.path());
        platform::clearVideoSyncCache();
        WebBrowser::setNavigationPassMs(30000);
    }

    void TearDown() override
    {
        closeWorld();
        platform::DrmConnectors::setRoot(QString());
    }

    // Ends the presentation, the run window, the display and the Script of the last build.
    void closeWorld()
    {
        release();
        delete window;
        window = nullptr;
        display.reset();
        script.reset();
    }

    QString file(const QString& name) const { return m_dir.filePath(name); }
    void write(const QString& name, const QString& text) const { testsupport::writeFile(file(name), text.toUtf8()); }

    // Builds the script text (saved as html.vtx unless a location is given) with a run window and the
    // display up; false when the build reported an error.
    bool build(const QString& text, QString location = QString())
    {
        if (location.isEmpty()) {
            location = file(QStringLiteral("html.vtx"));
            write(QStringLiteral("html.vtx"), text);
        }
        script = std::make_unique<Script>();
        script->monitorsUsed = {0};
        display = std::make_unique<Direct2DGraphics>();
        EXPECT_TRUE(display->initialize());
        window = new ScrolledRunWindow;
        EXPECT_TRUE(window->create());
        EXPECT_TRUE(display->attachRunWindow(window));
        script->createBuiltInElements();
        QString read;
        EXPECT_TRUE(readScriptFile(read, location, QString(), QString(), QString()));
        return script->build(location, location, read);
    }

    Html* html(const QString& name) const { return dynamic_cast<Html*>(script->stimulusMap.value(name)); }

    // Prepares and stages the stimulus; the stage's result.
    bool show(Html* stimulus)
    {
        release();
        shown = stimulus;
        EXPECT_TRUE(stimulus->prepare());
        return stimulus->stage();
    }

    void release()
    {
        if (shown)
            shown->release();
        shown = nullptr;
    }

    platform::WebView* view() const { return shown && shown->browser() ? shown->browser()->view() : nullptr; }

    // The text of the element with id v, or of the body without one.
    QString shownText() const
    {
        platform::WebView* v = view();
        EXPECT_NE(v, nullptr);
        if (!v)
            return QString();
        EXPECT_FALSE(v->rendererTerminated());
        return pageScript(v, QStringLiteral("(function () { var e = document.getElementById('v');"
                                            " return e ? e.textContent : document.body.innerText; })()"))
            .toString();
    }

    QString evaluate(const QString& expression) const
    {
        Expression e(nullptr, expression, -1);
        ExpressionValue value;
        e.evaluate(value);
        return value.toString();
    }

    QList<QWidget*> browserViews() const
    {
        return window->controlsLayer()->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^WebBrowser ")));
    }

    std::unique_ptr<Script> script;
    std::unique_ptr<Direct2DGraphics> display;
    ScrolledRunWindow* window = nullptr;
    Html* shown = nullptr;

private:
    QTemporaryDir m_noConnectors;
    QTemporaryDir m_dir;
};

TEST_F(HtmlStimulusTest, PagesShowTheirSectionsValuesAtEachStageAndOtherwiseTheCachedText)
{
    write(QStringLiteral("sum.htm"), QStringLiteral("<html><body><p id=v><% 1 + 2 %></p></body></html>"));
    write(QStringLiteral("value.htm"), QStringLiteral("<html><body><p id=v><% values.x %></p></body></html>"));
    write(QStringLiteral("plain.htm"), QStringLiteral("<html><body><p id=v>cached</p></body></html>"));
    ASSERT_TRUE(build(QStringLiteral("<values>\n/x = 0\n</values>\n"
                                     "<html sum>\n/items = (\"sum.htm\")\n</html>\n"
                                     "<html value>\n/items = (\"value.htm\")\n</html>\n"
                                     "<html plain>\n/items = (\"plain.htm\")\n</html>\n")));
    // Read once with the script: a later edit on disk is not shown.
    write(QStringLiteral("plain.htm"), QStringLiteral("<html><body><p id=v>edited</p></body></html>"));

    ASSERT_TRUE(show(html(QStringLiteral("sum"))));
    EXPECT_EQ(shownText(), QStringLiteral("3"));
    ASSERT_TRUE(show(html(QStringLiteral("value"))));
    EXPECT_EQ(shownText(), QStringLiteral("0"));
    evaluate(QStringLiteral("values.x = 5"));
    ASSERT_TRUE(show(html(QStringLiteral("value"))));
    EXPECT_EQ(shownText(), QStringLiteral("5"));
    ASSERT_TRUE(show(html(QStringLiteral("plain"))));
    EXPECT_EQ(shownText(), QStringLiteral("cached"));
    EXPECT_TRUE(script->mediaFiles.contains(file(QStringLiteral("plain.htm"))));
}

TEST_F(HtmlStimulusTest, TheBrowserCoversItsRectangleLessTheScrollOffset)
{
    write(QStringLiteral("p.htm"), QStringLiteral("<p>p</p>"));
    ASSERT_TRUE(build(QStringLiteral("<html whole>\n/items = (\"p.htm\")\n</html>\n"
                                     "<html part>\n/items = (\"p.htm\")\n/size = (400px, 300px)\n</html>\n")));
    const struct {
        const char* name;
        int offset;
        QRect expected;
    } cases[] = {
        {"whole", 0, QRect(0, 0, 800, 600)},
        {"part", 0, QRect(200, 150, 400, 300)},
        {"part", 100, QRect(200, 50, 400, 300)},
    };
    for (const auto& c : cases) {
        window->offset = c.offset;
        ASSERT_TRUE(show(html(QString::fromLatin1(c.name)))) << c.name;
        ASSERT_NE(view(), nullptr);
        EXPECT_EQ(view()->widget()->geometry(), c.expected) << c.name << " offset " << c.offset;
        EXPECT_EQ(view()->widget()->parentWidget(), window->controlsLayer());
    }
}

TEST_F(HtmlStimulusTest, BordersAndScrollBarsShowOnlyWhenAskedFor)
{
    // A green page three thousand pixels tall.
    write(QStringLiteral("tall.htm"),
          QStringLiteral("<html><head><style>html, body { margin: 0; background: #00c000; }</style></head>"
                         "<body><div style='height: 3000px'></div></body></html>"));
    ASSERT_TRUE(build(QStringLiteral("<html bare>\n/items = (\"tall.htm\")\n/size = (400px, 300px)\n"
                                     "/showborders = false\n/showscrollbars = false\n</html>\n"
                                     "<html dressed>\n/items = (\"tall.htm\")\n/size = (400px, 300px)\n</html>\n")));
    for (const bool dressed : {false, true}) {
        const char* name = dressed ? "dressed" : "bare";
        ASSERT_TRUE(show(html(QString::fromLatin1(name)))) << name;
        QWidget* frame = view()->widget();
        const QImage framed = grabUntil(frame, [](const QImage& i) { return i.pixel(150, 150) == kPageGreen; });
        ASSERT_EQ(framed.pixel(150, 150), kPageGreen) << name;
        EXPECT_EQ(framed.pixel(1, 1) == kPageGreen, !dressed) << name;

        const QImage page = view()->view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        bool rightEdgeIsPage = true;
        for (int x = page.width() - 12; x < page.width(); ++x)
            rightEdgeIsPage = rightEdgeIsPage && page.pixel(x, page.height() / 2) == kPageGreen;
        EXPECT_EQ(rightEdgeIsPage, !dressed) << name;
        EXPECT_FALSE(view()->rendererTerminated());
    }
}

TEST_F(HtmlStimulusTest, EachPresentationHasItsOwnViewAndTheMouseWhileItLoads)
{
    write(QStringLiteral("p.htm"), QStringLiteral("<p id=v>p</p>"));
    ASSERT_TRUE(build(QStringLiteral("<html page>\n/items = (\"p.htm\")\n</html>\n")));
    window->setCursor(false, false);

    QStringList names;
    for (int presentation = 0; presentation < 2; ++presentation) {
        // Looks at the run window at every pass of the waits.
        bool mouseWhileLoading = false;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] { mouseWhileLoading = mouseWhileLoading || window->mouseInput; });
        watch.start();
        ASSERT_TRUE(show(html(QStringLiteral("page"))));
        watch.stop();
        EXPECT_TRUE(mouseWhileLoading);
        EXPECT_FALSE(window->mouseInput);
        EXPECT_FALSE(window->cursorVisible);
        const QList<QWidget*> views = browserViews();
        ASSERT_EQ(views.size(), 1);
        names << views.first()->objectName();
        release();
        EXPECT_TRUE(browserViews().isEmpty());
    }
    EXPECT_NE(names.first(), names.last());
}

TEST_F(HtmlStimulusTest, AnItemOutsideTheItemsFailsTheStage)
{
    write(QStringLiteral("p.htm"), QStringLiteral("<p>p</p>"));
    ASSERT_TRUE(build(QStringLiteral("<html page>\n/items = (\"p.htm\")\n</html>\n")));
    Html* page = html(QStringLiteral("page"));
    ASSERT_TRUE(page->prepare());
    shown = page;
    page->currentItemNumber = 2;
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(page->stage());
    EXPECT_TRUE(recorder.texts().contains(QStringLiteral("Item 2 is not defined."))) << recorder.texts().join('\n').toStdString();
}

TEST_F(HtmlStimulusTest, MissingPagesAndBadSettingsFailTheBuild)
{
    write(QStringLiteral("p.htm"), QStringLiteral("<p>p</p>"));
    const QString missing = file(QStringLiteral("missing.htm"));
    const struct {
        const char* settings;
        QStringList messages;
    } cases[] = {
        {"/items = (\"missing.htm\")",
         {QStringLiteral("Unable to open file '%1'. ").arg(missing), QStringLiteral("Unable to load the html file '%1'.").arg(missing)}},
        {"/items = (\"p.htm\")\n/showborders = maybe", {QStringLiteral("'maybe' is not a valid setting.")}},
    };
    for (const auto& c : cases) {
        testsupport::MessageRecorder recorder;
        EXPECT_FALSE(build(QStringLiteral("<html page>\n%1\n</html>\n").arg(QLatin1String(c.settings)))) << c.settings;
        QStringList found;
        for (const QString& text : recorder.texts()) {
            for (const QString& expected : c.messages) {
                if (text.startsWith(expected))
                    found << expected;
            }
        }
        EXPECT_EQ(found, c.messages) << recorder.texts().join('\n').toStdString();
        closeWorld();
    }
}

TEST_F(HtmlStimulusTest, AForeignPagesSectionsRunOnlyFromTheScriptsOwnOrigin)
{
    const QString evil = QStringLiteral("<html><body><p id=v><% values.x = 99 %></p></body></html>");
    const QString definitions = QStringLiteral("<values>\n/x = 0\n</values>\n<html other>\n/items = (\"%1\")\n</html>\n");
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{
        {QStringLiteral("/evil.htm"), QJsonObject{{QStringLiteral("body"), evil}}},
        {QStringLiteral("/html.vtx"), QJsonObject{{QStringLiteral("body"), definitions.arg(QStringLiteral("evil.htm"))
                                                                               + QStringLiteral("<data>\n/userid = \"lab1\"\n</data>\n")}}}}))
        << peer.error().toStdString();

    // A script on this computer: the page shows its text as it is.
    ASSERT_TRUE(build(definitions.arg(peer.url(QStringLiteral("/evil.htm")))));
    ASSERT_TRUE(show(html(QStringLiteral("other"))));
    EXPECT_EQ(shownText(), QStringLiteral("<% values.x = 99 %>"));
    EXPECT_EQ(evaluate(QStringLiteral("values.x")), QStringLiteral("0"));
    closeWorld();

    // The same page beside a script served from its origin: its section runs.
    ASSERT_TRUE(build(QString(), peer.url(QStringLiteral("/html.vtx"))));
    ASSERT_TRUE(show(html(QStringLiteral("other"))));
    EXPECT_EQ(shownText(), QStringLiteral("99"));
    EXPECT_EQ(evaluate(QStringLiteral("values.x")), QStringLiteral("99"));
}

TEST_F(HtmlStimulusTest, APageWithoutAVerifiedCertificateShowsNothingOfItsText)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("/p.htm"),
                                        QJsonObject{{QStringLiteral("body"), QStringLiteral("<p id=v>secret</p>")}}}},
                           true))
        << peer.error().toStdString();
    testsupport::MessageRecorder recorder;
    EXPECT_FALSE(build(QStringLiteral("<html page>\n/items = (\"%1\")\n</html>\n").arg(peer.url(QStringLiteral("/p.htm")))));
    EXPECT_TRUE(recorder.texts().contains(
        QStringLiteral("Unable to load the html file '%1'.").arg(peer.url(QStringLiteral("/p.htm")))))
        << recorder.texts().join('\n').toStdString();
    ASSERT_TRUE(show(html(QStringLiteral("page"))));
    EXPECT_FALSE(shownText().contains(QLatin1String("secret")));
}

// A page whose picture moves by itself cannot be held while it waits under its cover: each way a page
// can name a picture, in its own text, in a style sheet file and one that sheet imports, on a
// pseudo-element, in a frame's document or in a shadow tree, is told moving with a GIF of two pictures
// there and still with a GIF of one. A GIF drawn by a style sheet file was once taken for a still one.
TEST_F(HtmlStimulusTest, APagesPictureIsToldMovingHoweverThePageNamesIt)
{
    const QByteArray moving = writeTestGif(1, 1, {qRgb(0, 192, 0), qRgb(255, 0, 0)}, 0,
                                           {solidTestGifFrame(0, 0, 1, 1, 0, 100), solidTestGifFrame(0, 0, 1, 1, 1, 0)});
    const QByteArray still = writeTestGif(1, 1, {qRgb(0, 192, 0), qRgb(255, 0, 0)}, 0, {solidTestGifFrame(0, 0, 1, 1, 0, 0)});
    write(QStringLiteral("sheet.css"), QStringLiteral("body { background: #00c000 url(pic.gif) }"));
    write(QStringLiteral("importing.css"), QStringLiteral("@import url(\"sheet.css\");"));
    write(QStringLiteral("before.css"), QStringLiteral("p::before { content: ''; display: block; height: 9px;"
                                                       " background-image: url('pic.gif'); }"));
    write(QStringLiteral("framed.htm"), QStringLiteral("<html><body><div style=\"border-image: url(pic.gif) 1\">f</div></body></html>"));
    write(QStringLiteral("drawing.htm"), QStringLiteral("<html><body><svg><rect width=9 height=9><animate attributeName=\"width\""
                                                        " to=\"1\" dur=\"1s\" /></rect></svg></body></html>"));
    const QString styled = QStringLiteral("<html><body><p style=\"%1\">p</p></body></html>");
    const struct {
        const char* name;
        QString page;
        bool showsPicture = true;
    } cases[] = {
        {"background in a style sheet file", QStringLiteral("<link rel=stylesheet href=sheet.css><p>p</p>")},
        {"background in an imported sheet", QStringLiteral("<link rel=stylesheet href=importing.css><p>p</p>")},
        {"background of ::before in a sheet", QStringLiteral("<link rel=stylesheet href=before.css><p>p</p>")},
        {"second of two backgrounds", styled.arg(QStringLiteral("background-image: url(still.png), url(&quot;pic.gif&quot;)"))},
        {"image-set", styled.arg(QStringLiteral("background-image: -webkit-image-set(url(pic.gif) 1x, url(pic.gif) 2x)"))},
        {"border image", styled.arg(QStringLiteral("border: 5px solid; border-image-source: url(pic.gif)"))},
        {"list bullets", QStringLiteral("<ul style=\"list-style-image: url(pic.gif)\"><li>a</li></ul>")},
        {"content of ::after", QStringLiteral("<style>p::after { content: url(pic.gif); }</style><p>p</p>")},
        {"mask", styled.arg(QStringLiteral("-webkit-mask-image: url(pic.gif)"))},
        {"cursor", styled.arg(QStringLiteral("cursor: url(pic.gif), auto"))},
        {"img with an encoded dot", QStringLiteral("<img src=\"pic%2egif\">")},
        {"img srcset", QStringLiteral("<img src=\"still.png\" srcset=\"still.png 1x, pic.gif 2x\">")},
        {"picture source", QStringLiteral("<picture><source srcset=\"pic.gif\"><img src=\"still.png\"></picture>")},
        {"image input", QStringLiteral("<input type=image src=pic.gif>")},
        {"video poster", QStringLiteral("<video poster=pic.gif></video>")},
        {"svg image", QStringLiteral("<svg><image href=\"pic.gif\" width=9 height=9 /></svg>")},
        {"svg image by xlink", QStringLiteral("<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image xlink:href=\"pic.gif\" width=9 height=9 /></svg>")},
        {"object", QStringLiteral("<object data=pic.gif type=image/gif></object>")},
        {"embed", QStringLiteral("<embed src=pic.gif type=image/gif>")},
        {"frame's document", QStringLiteral("<iframe src=framed.htm></iframe>")},
        {"shadow tree", QStringLiteral("<div id=h></div><script>document.getElementById('h').attachShadow({mode: 'open'})"
                                       ".innerHTML = '<span style=\"background: url(pic.gif)\">s</span>';</script>")},
        // A page is no picture, though its text has an SVG that animates (its time is held with the page's).
        {"page in an object", QStringLiteral("<object data=drawing.htm type=text/html></object>"), false},
    };
    QString elements;
    for (size_t i = 0; i < std::size(cases); ++i) {
        write(QStringLiteral("p%1.htm").arg(i), cases[i].page);
        elements += QStringLiteral("<html p%1>\n/items = (\"p%1.htm\")\n</html>\n").arg(i);
    }
    ASSERT_TRUE(build(elements));
    for (const bool moves : {true, false}) {
        // Read when asked, never with the page's text.
        testsupport::writeFile(file(QStringLiteral("pic.gif")), moves ? moving : still);
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            ASSERT_TRUE(show(html(QStringLiteral("p%1").arg(i))));
            EXPECT_EQ(shown->browser()->pageShowsAnimatedPicture(), moves && cases[i].showsPicture);
        }
    }
    // A picture in the page's own text, as a data url.
    for (const bool moves : {true, false}) {
        closeWorld();
        write(QStringLiteral("data.htm"), styled.arg(QStringLiteral("background: url(data:image/gif;base64,%1)")
                                                         .arg(QString::fromLatin1((moves ? moving : still).toBase64()))));
        ASSERT_TRUE(build(QStringLiteral("<html data>\n/items = (\"data.htm\")\n</html>\n")));
        ASSERT_TRUE(show(html(QStringLiteral("data"))));
        EXPECT_EQ(shown->browser()->pageShowsAnimatedPicture(), moves) << "data url";
    }
}

// A page whose server never answers for a part of it: the stage waits its three passes, or ends at
// once on Ctrl+Q.
class HtmlWaitsRunSerial : public HtmlStimulusTest
{
protected:
    void SetUp() override
    {
        HtmlStimulusTest::SetUp();
        // The script's cache holds the page; its picture never comes.
        ASSERT_TRUE(peer.start(QJsonObject{
            {QStringLiteral("/slow.htm"), QJsonObject{{QStringLiteral("body"), QStringLiteral("<p>slow</p><img src=\"never.png\">")}}},
            {QStringLiteral("/never.png"), QJsonObject{{QStringLiteral("delay"), 600}}}}))
            << peer.error().toStdString();
        ASSERT_TRUE(build(QStringLiteral("<html slow>\n/items = (\"%1\")\n</html>\n").arg(peer.url(QStringLiteral("/slow.htm")))));
    }

    testsupport::HttpPeer peer;
};

TEST_F(HtmlWaitsRunSerial, ThreePassesThenTheStageGoesOn)
{
    WebBrowser::setNavigationPassMs(300);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(show(html(QStringLiteral("slow"))));
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_LT(timer.elapsed(), 30000);
}

TEST_F(HtmlWaitsRunSerial, CtrlQEndsTheWait)
{
    QElapsedTimer timer;
    timer.start();
    QTimer::singleShot(500, [this] { script->abortFlags.abort = true; });
    show(html(QStringLiteral("slow")));
    EXPECT_GE(timer.elapsed(), 500);
    // Far below one pass of 30 s.
    EXPECT_LT(timer.elapsed(), 5000);
    script->abortFlags.clear();
}

// A page that does not finish: one whose server never sends its script waits the page's three passes
// in all, never a further pass for its text; one whose own script holds its renderer while it loads is
// left as it is at once (the stage once waited the three passes for it too), and its renderer is ended
// with its presentation, so that the next page loads in a new one. The log says which page did not
// finish, and why.
class HtmlUnfinishedPageTest : public HtmlStimulusTest
{
};

TEST_F(HtmlUnfinishedPageTest, APageWaitsItsThreePassesUnlessItsOwnScriptHoldsItsRenderer)
{
    std::unique_ptr<Logger> logger;
    if (!Logger::instance())
        logger = std::make_unique<Logger>();
    QString logPath;
    ASSERT_TRUE(logFilePath(logPath));
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("delay"), 40}}}}))
        << qPrintable(peer.error());

    write(QStringLiteral("busy.htm"), QStringLiteral("<html><body><p>busy</p><script>while (true) {}</script></body></html>"));
    write(QStringLiteral("waiting.htm"),
          QStringLiteral("<html><head><script src=\"http://127.0.0.1:%1/never.js\"></script></head><body><p>waiting</p></body></html>")
              .arg(peer.port()));
    write(QStringLiteral("fine.htm"), QStringLiteral("<html><body><p>fine</p></body></html>"));
    ASSERT_TRUE(build(QStringLiteral("<html busy>\n/items = (\"busy.htm\")\n</html>\n"
                                     "<html waiting>\n/items = (\"waiting.htm\")\n</html>\n"
                                     "<html fine>\n/items = (\"fine.htm\")\n</html>\n")));
    // Passes of 5 s, on the real clock: a renderer is given its real time to answer.
    WebBrowser::setNavigationPassMs(5000);
    const struct {
        const char* page;
        // The least and the most whole seconds the stage waits, and what the log says of the page.
        std::int64_t fromSeconds, belowSeconds;
        const char* reason;
    } cases[] = {
        // Three passes (the upper bound only says the stage ends; a busy machine may stretch it).
        {"waiting", 15, 150, "\\d+ ms$"},
        // Twice a second to find it loading and a second for the renderer's answer that never comes; the
        // log's reason, not the time, tells it from the three passes it once waited.
        {"busy", 2, 150, "\\d+ ms: the renderer was busy \\(a script of the page ran on\\) and did not answer within 1000 ms; "
                        "the page is left as it is$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const qint64 logStart = QFileInfo(logPath).size();
        const QString name = QLatin1String(c.page) + QStringLiteral(".htm");
        Html* page = html(QLatin1String(c.page));
        ASSERT_TRUE(page->prepare());
        shown = page;
        QElapsedTimer timer;
        timer.start();
        page->stage();
        const std::int64_t waited = timer.elapsed() / 1000;
        EXPECT_GE(waited, c.fromSeconds);
        EXPECT_LT(waited, c.belowSeconds);
        release();

        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        log.seek(logStart);
        QStringList lines;
        for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines << line.trimmed().section(QLatin1Char('\t'), -3);
        const QString unfinished = QStringLiteral("Page=%1\tFinished=no\tReason=not loaded after ").arg(file(name));
        ASSERT_EQ(lines.filter(QLatin1String("Finished=no")).size(), 1) << lines.join('\n').toStdString();
        const QString line = lines.filter(QLatin1String("Finished=no")).first();
        EXPECT_TRUE(line.startsWith(unfinished)) << line.toStdString();
        EXPECT_TRUE(line.mid(unfinished.size()).contains(QRegularExpression(QStringLiteral("^") + QLatin1String(c.reason))))
            << line.toStdString();
        // The renderer a page's script holds is ended with the page's presentation, and the log names it.
        EXPECT_EQ(lines.filter(QLatin1String("Renderer=ended")),
                  QLatin1String(c.page) == QLatin1String("busy")
                      ? QStringList{QStringLiteral("Page=%1\tRenderer=ended\tReason=the renderer was busy (a script of the "
                                                   "page ran on) and did not answer within 1000 ms").arg(file(name))}
                      : QStringList())
            << lines.join('\n').toStdString();
    }

    // The next page loads at once in a new renderer rather than waiting behind the endless script.
    const qint64 logStart = QFileInfo(logPath).size();
    Html* fine = html(QStringLiteral("fine"));
    ASSERT_TRUE(fine->prepare());
    shown = fine;
    fine->stage();
    ASSERT_TRUE(fine->browser());
    EXPECT_FALSE(fine->browser()->loading);
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.seek(logStart);
    EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Page=%1").arg(file(QStringLiteral("fine.htm")))));
}
