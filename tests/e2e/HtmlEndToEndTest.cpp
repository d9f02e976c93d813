// Html stimuli through the real binary: a local page's section runs at every presentation, a page
// from another site is shown without running its section, and the web engine never takes the run's
// real-time priority. On a private X server: a page that is slow to come leaves a blank page of the
// screen's colour until it has, and the buttons of html instruction pages show their labels and
// turn the pages when clicked.
#include "e2e/XvfbParticipantRun.h"
#include "platform/graphics/ServerTime.h"
#include "platform/system/Clock.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"
#include "support/ScreenInput.h"
#include "support/peers/HttpPeer.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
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

struct ProcessThreads
{
    QString name;
    // The scheduling policy of each thread (SCHED_OTHER, SCHED_FIFO ...).
    QList<int> policies;
};

// Every process of the group, by process id: its name and its threads' scheduling policies.
QMap<QString, ProcessThreads> groupThreads(qint64 group)
{
    QMap<QString, ProcessThreads> found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const int close = stat.lastIndexOf(')');
        // After the name: state, ppid, pgrp.
        if (close < 0 || stat.mid(close + 2).split(' ').value(2).toLongLong() != group)
            continue;
        ProcessThreads& process = found[pid];
        process.name = QString::fromLocal8Bit(stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1));
        for (const QString& tid : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray task = testsupport::readFile(QStringLiteral("/proc/%1/task/%2/stat").arg(pid, tid));
            // The policy is field 41; 39 fields follow the name's closing parenthesis before it.
            const QList<QByteArray> fields = task.mid(task.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 38)
                process.policies << fields.at(38).toInt();
        }
    }
    return found;
}

} // namespace

// A run that has real-time priority starts the web engine, whose renderer would otherwise take that
// priority: busy at it, the renderer held both processors of a small machine and the run never went
// on. The engine's processes run at normal priority, the run thread at its own.
TEST(HtmlEndToEnd, TheWebEngineDoesNotTakeTheRunsPriority)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("page.htm")), "<html><body><p>Wait</p></body></html>");
    const QString script = dir.filePath(QStringLiteral("wait.vtx"));
    testsupport::writeFile(script, "<html page>\n/items = (\"page.htm\")\n</html>\n"
                                   "<trial t>\n/stimulusframes = [1 = page]\n/validresponse = (\" \")\n</trial>\n"
                                   "<block b>\n/trials = [1 = t]\n</block>\n");
    testsupport::ProgramProcess program;
    program.setProcessEnvironment(testsupport::runEnvironment(dir.path() + QStringLiteral("/xdg")));
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(VORTELAN_BINARY), {script, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                                                   QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("human")});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString log = program.logPathFromEnvironment();
    // The page is up once a renderer (a process of the engine's beyond its two zygotes) runs and the
    // log says which priority the run got.
    QMap<QString, ProcessThreads> processes;
    int engineProcesses = 0;
    // The run thread leaves its priority while it makes a page's view (what the engine starts takes
    // the scheduling of the thread that starts it): where the run got it, the threads are read once it
    // has it back.
    for (int i = 0; i < 3000 && program.state() == QProcess::Running; ++i) {
        const QByteArray logged = testsupport::readFile(log);
        processes = groupThreads(program.processId());
        engineProcesses = 0;
        for (const ProcessThreads& process : processes)
            engineProcesses += process.name.startsWith(QLatin1String("QtWebEngine")) ? 1 : 0;
        const bool settled = logged.contains("\tTiming\tPriority=normal")
            || (logged.contains("\tTiming\tPriority=realtime")
                && processes.value(QString::number(program.processId())).policies.contains(SCHED_FIFO));
        if (engineProcesses >= 3 && settled)
            break;
        QThread::msleep(100);
    }
    const QByteArray logText = testsupport::readFile(log);
    ASSERT_GE(engineProcesses, 3) << testsupport::describeProcessGroup(pid_t(program.processId())).toStdString();
    if (!logText.contains("\tTiming\tPriority=realtime"))
        GTEST_SKIP() << "the run did not get real-time priority here: " << logText.constData();
    EXPECT_TRUE(processes.value(QString::number(program.processId())).policies.contains(SCHED_FIFO))
        << "the run thread runs at real-time priority";
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        if (!it->name.startsWith(QLatin1String("QtWebEngine")))
            continue;
        for (int policy : it->policies)
            EXPECT_EQ(policy, SCHED_OTHER) << it->name.toStdString() << " " << it.key().toStdString();
    }
    program.terminate();
    const QString hang = program.waitOrDescribeHang(testsupport::kRunTimeoutMs);
    EXPECT_TRUE(hang.isEmpty()) << hang.toStdString();
}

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
    // The engine's and the platform's own notices stay off the console: the log says what matters.
    for (const char* notice : {"Sandboxing disabled", "This plugin does not support"})
        EXPECT_FALSE(run.err.contains(notice)) << run.err.toStdString();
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

namespace htmlxvfb {

// Alike but for the rounding of a screen grab.
bool near(QRgb pixel, QRgb colour)
{
    return qAbs(qRed(pixel) - qRed(colour)) < 12 && qAbs(qGreen(pixel) - qGreen(colour)) < 12
        && qAbs(qBlue(pixel) - qBlue(colour)) < 12;
}

// The smallest rectangle around what is not the colour in the place; empty when all of it is.
QRect drawnIn(const QImage& shot, const QRect& place, QRgb colour)
{
    QRect drawn;
    for (int y = place.top(); y <= place.bottom(); ++y) {
        for (int x = place.left(); x <= place.right(); ++x) {
            if (!near(shot.pixel(x, y), colour))
                drawn |= QRect(x, y, 1, 1);
        }
    }
    return drawn;
}

// How many pixels of the rectangle are the colour.
int pixelsOf(const QImage& shot, const QRect& rect, QRgb colour)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += near(shot.pixel(x, y), colour) ? 1 : 0;
    }
    return n;
}

const QRgb kNavy = qRgb(0, 0, 128);
const QRgb kSky = qRgb(200, 230, 255);
const QRgb kGreen = qRgb(0, 192, 0);
const QRgb kRed = qRgb(192, 0, 0);

QByteArray colouredPage(const char* colour)
{
    return QByteArray("<html><head><style>html, body { margin: 0; background: ") + colour
        + "; }</style></head><body><p>page</p></body></html>";
}

// A picture of one pixel that is green for 1000 ms and then red for good, as an animated GIF.
QByteArray greenThenRedGif()
{
    static const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0,
        0x00, 0xc0, 0x00, 0xff, 0x00, 0x00, 0, 0, 0, 0, 0, 0,
        0x21, 0xf9, 0x04, 0x04, 100, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x44, 0x01, 0x00,
        0x21, 0xf9, 0x04, 0x04, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x02, 0x02, 0x4c, 0x01, 0x00,
        0x3b};
    return QByteArray(reinterpret_cast<const char*>(bytes), int(sizeof(bytes)));
}

quint32 crc32Of(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const char* type, const QByteArray& body)
{
    QByteArray chunk;
    const auto big = [&chunk](quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char((value >> shift) & 0xff));
    };
    big(quint32(body.size()));
    const QByteArray typed = QByteArray(type) + body;
    chunk += typed;
    big(crc32Of(typed));
    return chunk;
}

QByteArray bigEndian(std::initializer_list<std::pair<quint32, int>> fields)
{
    QByteArray out;
    for (const auto& [value, bytes] : fields) {
        for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
            out.append(char((value >> shift) & 0xff));
    }
    return out;
}

// The same as an animated PNG: its first picture green, its second red after 1000 ms, played once.
QByteArray greenThenRedPng()
{
    const auto pixel = [](char r, char g, char b) {
        // qCompress puts the size before the zlib stream.
        return qCompress(QByteArray("\0", 1) + r + g + b).mid(4);
    };
    const auto control = [](quint32 sequence, quint32 delay) {
        return bigEndian({{sequence, 4}, {1, 4}, {1, 4}, {0, 4}, {0, 4}, {delay, 2}, {100, 2}, {0, 1}, {0, 1}});
    };
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += pngChunk("IHDR", bigEndian({{1, 4}, {1, 4}, {8, 1}, {2, 1}, {0, 1}, {0, 1}, {0, 1}}));
    png += pngChunk("acTL", bigEndian({{2, 4}, {1, 4}}));
    png += pngChunk("fcTL", control(0, 100));
    png += pngChunk("IDAT", pixel(char(0), char(0xc0), char(0)));
    png += pngChunk("fcTL", control(1, 0));
    png += pngChunk("fdAT", bigEndian({{2, 4}}) + pixel(char(0xff), char(0), char(0)));
    png += pngChunk("IEND", QByteArray());
    return png;
}

class HtmlXvfbTest : public xvfbrun::XvfbParticipantRun
{
protected:
    // Whether the run still runs: without an event loop, only a wait tells the process object.
    bool running()
    {
        process.waitForFinished(0);
        return process.state() == QProcess::Running;
    }

    // The first screenshot whose pixel at the point has the colour; the last one taken when none had.
    QImage waitForColour(const QString& name, const QPoint& point, QRgb colour)
    {
        QImage shot;
        for (int attempt = 0; attempt < 120 && running(); ++attempt) {
            shot = screenshot(name);
            if (!shot.isNull() && near(shot.pixel(point), colour))
                return shot;
            QThread::msleep(250);
        }
        return shot;
    }

    // Clicks at the point until the pixel at the place no longer has the colour, a click every five
    // seconds: one given in a page's first moments (its wait time) is dropped, as a key is.
    bool clickUntilGone(const QPoint& point, const QPoint& place, QRgb colour)
    {
        for (int click = 0; click < 6 && running(); ++click) {
            xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                     QStringLiteral("click"), QStringLiteral("1")});
            for (int look = 0; look < 20 && running(); ++look) {
                const QImage shot = screenshot(QStringLiteral("html-pages-turning.png"));
                if (!shot.isNull() && !near(shot.pixel(place), colour))
                    return true;
                QThread::msleep(250);
            }
        }
        return !running();
    }

    // Gives each character of the text beyond U+FFFF a spare key code of the server's keyboard, before
    // the program starts: xdotool would map one for each key it types and map it back at once, and a
    // program that reads its keys late (a busy machine) then reads the key code under the map as it
    // was before. False when the server has no spare key code left.
    bool keysForCharactersBeyondTheBmp(const QString& text)
    {
        xcb_connection_t* connection = xcb_connect(server->display().toLocal8Bit().constData(), nullptr);
        const xcb_setup_t* setup = xcb_get_setup(connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(count)), nullptr);
        bool mapped = map != nullptr;
        if (map) {
            const int perCode = map->keysyms_per_keycode;
            std::vector<xcb_keysym_t> symbols(xcb_get_keyboard_mapping_keysyms(map),
                                              xcb_get_keyboard_mapping_keysyms(map) + xcb_get_keyboard_mapping_keysyms_length(map));
            int spare = count - 1;
            for (const uint character : text.toUcs4()) {
                if (character <= 0xFFFF)
                    continue;
                // Spare codes from the top: every symbol of the code is none.
                while (spare >= 0 && std::any_of(symbols.begin() + spare * perCode, symbols.begin() + (spare + 1) * perCode,
                                                 [](xcb_keysym_t symbol) { return symbol != 0; }))
                    --spare;
                if (spare < 0) {
                    mapped = false;
                    break;
                }
                std::vector<xcb_keysym_t> row(std::size_t(perCode), xcb_keysym_t(0x01000000u | character));
                std::copy(row.begin(), row.end(), symbols.begin() + spare * perCode);
                xcb_change_keyboard_mapping(connection, 1, xcb_keycode_t(setup->min_keycode + spare), std::uint8_t(perCode), row.data());
            }
            std::free(map);
        }
        // Done once the server has answered a later request.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        xcb_disconnect(connection);
        return mapped;
    }
};

} // namespace htmlxvfb

using htmlxvfb::HtmlXvfbTest;

// The page's server answers the browser's request for the page's script after five seconds. Until then
// the browser's rectangle shows a blank page in the screen's colour: never the web engine's page for a
// file it could not find.
TEST_F(HtmlXvfbTest, APageThatIsSlowToComeLeavesABlankPageOfTheScreensColourUntilItHas)
{
    using namespace htmlxvfb;
    testsupport::HttpPeer peer;
    QByteArray text = colouredPage("#00c000");
    text.replace("<head>", "<head><script src=\"slow.js\"></script>");
    const QJsonObject page{{QStringLiteral("body"), QString::fromUtf8(text)},
                           {QStringLiteral("headers"),
                            QJsonArray{QJsonArray{QStringLiteral("Content-Type"), QStringLiteral("text/html")}}}};
    // The script reads the page as it is built; the page then waits for its script.
    ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("/slow.htm"), page},
                                       {QStringLiteral("/slow.js"), QJsonObject{{QStringLiteral("delay"), 5}}}}))
        << qPrintable(peer.error());
    write(QStringLiteral("slow.vtx"),
          QStringLiteral("<defaults> /screencolor = (0, 0, 128) </defaults>\n"
                         "<html page> /items = (\"%1\") /size = (60%, 60%) </html>\n"
                         "<trial t> /stimulusframes = [1 = page] /validresponse = (\" \") /timeout = 9000 </trial>\n"
                         "<block b> /trials = [1 = t] </block>\n")
              .arg(peer.url(QStringLiteral("/slow.htm")))
              .toUtf8());
    ASSERT_TRUE(start(QStringLiteral("slow.vtx"))) << logText().toStdString();

    // The browser stands at 160,120 (480 x 360); its border shows where the screen's colour was. The
    // window is judged once it shows the screen's colour outside the browser: a window just mapped may
    // not have painted yet.
    const QPoint border(160, 300);
    const QPoint middle(400, 300);
    const QPoint outside(40, 40);
    int blank = 0;
    QStringList otherwise;
    bool pageShown = false;
    // The trial's time counts from its start: the page shows for the last four seconds of it.
    for (int shot = 0; shot < 400 && !pageShown && running(); ++shot) {
        const QImage image = screenshot(QStringLiteral("html-slow-page.png"));
        if (image.isNull() || !near(image.pixel(outside), kNavy) || near(image.pixel(border), kNavy))
            continue;
        const QRgb shown = image.pixel(middle);
        pageShown = near(shown, kGreen);
        if (near(shown, kNavy))
            ++blank;
        else if (!pageShown)
            otherwise << QColor(shown).name();
    }
    EXPECT_TRUE(pageShown) << logText().toStdString();
    EXPECT_GT(blank, 0) << "no screenshot while the page loaded";
    EXPECT_TRUE(otherwise.isEmpty()) << "while the page loaded: " << otherwise.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(process.waitForFinished(60000));
}

// Html pages give the participant the mouse: their buttons, flat as the keyboard's labels are, show
// those labels on the window's colour, and a click on one turns the page as its key would, on an
// html page and on a plain page of the same sequence, in the experiment's and in a block's pages.
TEST_F(HtmlXvfbTest, TheButtonsOfHtmlPagesShowTheirLabelsAndAClickTurnsThePage)
{
    using namespace htmlxvfb;
    write(QStringLiteral("one.htm"), colouredPage("#00c000"));
    write(QStringLiteral("two.htm"), colouredPage("#c00000"));
    write(QStringLiteral("pages.vtx"),
          "<defaults> /screencolor = (200, 230, 255) </defaults>\n"
          "<htmlpage one> /file = \"one.htm\" </htmlpage>\n"
          "<page plain>\nA plain page\n</page>\n"
          "<htmlpage two> /file = \"two.htm\" </htmlpage>\n"
          "<text word> /items = (\"go\") </text>\n"
          "<trial t> /stimulusframes = [1 = word] /validresponse = (\" \") /timeout = 500 </trial>\n"
          "<block b> /preinstructions = (two) /trials = [1 = t] </block>\n"
          "<expt> /preinstructions = (one, plain) /blocks = [1 = b] </expt>\n"
          "<data> /columns = (trialnum, response) </data>\n");
    ASSERT_TRUE(start(QStringLiteral("pages.vtx"))) << logText().toStdString();

    // The instruction window is 640 x 480 at 80,60; its next button sits at its bottom right.
    const QPoint inPage(400, 200);
    const QRect nextPlace(400, 480, 318, 58);
    const struct {
        const char* name;
        QRgb colour;
    } pages[] = {{"one", kGreen}, {"plain", kSky}, {"two", kRed}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        const QString name = QStringLiteral("html-pages-%1.png").arg(QLatin1String(page.name));
        const QImage shot = waitForColour(name, inPage, page.colour);
        ASSERT_TRUE(near(shot.pixel(inPage), page.colour)) << "the page did not come";
        const QRect label = drawnIn(shot, nextPlace, kSky);
        ASSERT_FALSE(label.isEmpty()) << "no next button";
        // A label on the window's colour, not a solid rectangle.
        EXPECT_GT(pixelsOf(shot, label, kSky), label.width() * label.height() / 3)
            << label.width() << "x" << label.height() << " at " << label.x() << "," << label.y();
        ASSERT_TRUE(clickUntilGone(label.center(), inPage, page.colour)) << "a click did not turn the page";
    }
    ASSERT_TRUE(process.waitForFinished(60000)) << "the run did not end after its pages";
    EXPECT_EQ(records(QStringLiteral("pages_raw.vtdat")).size(), 1) << logText().toStdString();
}

// Pages that follow one another on a black screen, trial after trial: no screenshot ever shows a
// white frame (the engine's own colour where no page has painted yet), nor a page's raw section: the
// browser stands in the screen's colour until its page, with the section's value, has been painted.
TEST_F(HtmlXvfbTest, PagesOnABlackScreenNeverShowWhiteNorARawSection)
{
    using namespace htmlxvfb;
    write(QStringLiteral("sec.htm"), "<html><body style=\"margin: 0; background: #000060; color: #ffffff\">"
                                     "<p>VALUE <% values.n = values.n + 1 %></p></body></html>");
    write(QStringLiteral("plain.htm"), "<html><body style=\"margin: 0; background: #600000; color: #ffffff\">"
                                       "<p>PLAIN</p></body></html>");
    write(QStringLiteral("black.vtx"),
          "<defaults> /screencolor = black </defaults>\n"
          "<values> /n = 0 </values>\n"
          "<html sec> /items = (\"sec.htm\") </html>\n"
          "<html plain> /items = (\"plain.htm\") </html>\n"
          "<trial s> /stimulusframes = [1 = sec] /validresponse = (\" \") /timeout = 700 </trial>\n"
          "<trial p> /stimulusframes = [1 = plain] /validresponse = (\" \") /timeout = 700 </trial>\n"
          "<block b> /trials = [1-12 = noreplace(s, p)] </block>\n"
          "<data> /columns = (trialnum, trialcode, values.n) </data>\n");
    ASSERT_TRUE(start(QStringLiteral("black.vtx"))) << logText().toStdString();

    const QRgb white = qRgb(255, 255, 255);
    int pagesSeen = 0;
    QStringList wrong;
    for (int shot = 0; shot < 1000 && running(); ++shot) {
        const QImage image = screenshot(QStringLiteral("html-black-screen.png"));
        if (image.isNull())
            continue;
        // The white of the page's text, or of a whole frame: a value's text is narrow, a raw section
        // is a long line, a white frame the whole screen. Inside the browser's border, whose light
        // edges are white.
        QRect whiteDrawn;
        for (int y = 4; y < image.height() - 4; y += 2) {
            for (int x = 4; x < image.width() - 4; x += 2) {
                if (near(image.pixel(x, y), white))
                    whiteDrawn |= QRect(x, y, 1, 1);
            }
        }
        const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
        pagesSeen += near(middle, qRgb(0, 0, 0x60)) || near(middle, qRgb(0x60, 0, 0)) ? 1 : 0;
        if (whiteDrawn.width() > 200) {
            wrong << QStringLiteral("%1x%2").arg(whiteDrawn.width()).arg(whiteDrawn.height());
            image.save(testsupport::artifactsFolder() + QStringLiteral("/html-black-screen-wrong-%1.png").arg(wrong.size()));
        }
    }
    process.waitForFinished(60000);
    ASSERT_EQ(process.state(), QProcess::NotRunning);
    // What the run showed: twelve pages, six of them with the section, which counted each of its pages
    // as it came. How many screenshots a busy machine takes meanwhile is its own: one that saw a page
    // is enough to show that the screenshots were of the pages.
    const QList<QHash<QString, QString>> shown = records(QStringLiteral("black_raw.vtdat"));
    EXPECT_EQ(shown.size(), 12) << logText().toStdString();
    int sections = 0;
    for (const auto& record : shown) {
        sections += record.value(QStringLiteral("trialcode")) == QLatin1String("s") ? 1 : 0;
        EXPECT_EQ(record.value(QStringLiteral("values.n")), QString::number(sections))
            << record.value(QStringLiteral("trialnum")).toStdString();
    }
    EXPECT_EQ(sections, 6);
    EXPECT_GT(pagesSeen, 0);
    EXPECT_TRUE(wrong.isEmpty()) << "white drawn over " << wrong.join(QLatin1Char(' ')).toStdString();
}

namespace {

// A run of the script in the folder under the automatic responder on the offscreen platform.
testsupport::ProcessResult runMonkey(const QTemporaryDir& dir, const QString& script)
{
    return testsupport::runVortelan(
        {dir.filePath(script), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"),
         QStringLiteral("-m"), QStringLiteral("monkey")},
        {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("XDG_DATA_HOME=%1/xdg").arg(dir.path())});
}

} // namespace

// A stop signal that comes while a page is loading or its section is being set ends the run as a quit
// does anywhere: the interrupted trial is recorded (every stage of the page counted its section once,
// so the records keep up with the count), no error, the quit's exit code.
TEST(HtmlEndToEnd, AStopSignalDuringHtmlTrialsIsAQuitThatKeepsTheInterruptedTrial)
{
    // After the second record, so that the engine is up and the page comes again and again.
    const int delaysMs[] = {0, 45, 110, 170, 260, 330, 420, 560};
    for (const int delay : delaysMs) {
        SCOPED_TRACE(delay);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        testsupport::writeFile(dir.filePath(QStringLiteral("sec.htm")),
                               "<html><body><p>n=<% values.n = values.n + 1 %></p></body></html>");
        testsupport::writeFile(dir.filePath(QStringLiteral("stop.vtx")),
                               "<values>\n/n = 0\n</values>\n"
                               "<html h>\n/items = (\"sec.htm\")\n</html>\n"
                               "<trial t>\n/stimulusframes = [1 = h]\n/validresponse = (\" \")\n</trial>\n"
                               "<block b>\n/trials = [1-40 = t]\n</block>\n"
                               "<monkey>\n/latencydistribution = constant(200)\n</monkey>\n"
                               "<data>\n/columns = (trialnum, values.n)\n</data>\n");
        testsupport::ProgramProcess program;
        program.setProcessEnvironment(testsupport::runEnvironment(dir.path() + QStringLiteral("/xdg")));
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(VORTELAN_BINARY),
                      {dir.filePath(QStringLiteral("stop.vtx")), QStringLiteral("-s"), QStringLiteral("1"),
                       QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")});
        ASSERT_TRUE(program.waitForStarted(10000));
        const QString dataPath = dir.filePath(QStringLiteral("stop_raw.vtdat"));
        for (int i = 0; i < 6000 && program.state() == QProcess::Running; ++i) {
            if (testsupport::readFile(dataPath).count('\n') >= 3)
                break;
            QThread::msleep(10);
        }
        ASSERT_EQ(program.state(), QProcess::Running) << "the run ended before the signal";
        QThread::msleep(delay);
        program.terminate();
        const QString hang = program.waitOrDescribeHang(testsupport::kRunTimeoutMs, program.logPathFromEnvironment());
        ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitCode(), 1) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Vortelan Error"))) << err.toStdString();
        EXPECT_TRUE(testsupport::readFile(program.logPathFromEnvironment()).contains("Script had Experiment Quit."));
        const testsupport::DataTable data = testsupport::readDataFile(dataPath);
        ASSERT_FALSE(data.records.isEmpty());
        const int counted = data.records.last().value(QStringLiteral("values.n")).toInt();
        EXPECT_GE(data.records.size(), counted) << "a trial whose section ran is missing";
    }
}

// Trial 1's page starts an endless script after it has loaded. Its renderer is found held when its
// trial ends and ended at once, the log names that page, and trial 2 gets a new renderer at once and
// its response within its time limit (the run once waited 90 s for a blank page, then 30 s more, and
// lost that response).
TEST(HtmlEndToEnd, APageThatLoopsAfterLoadingIsEndedWithItsTrialAndTheNextTrialKeepsItsResponse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("loop.htm")),
                           "<html><body onload=\"setTimeout(function(){while(true){}},50)\"><p>loop</p></body></html>");
    testsupport::writeFile(dir.filePath(QStringLiteral("fine.htm")), "<html><body><p>fine</p></body></html>");
    testsupport::writeFile(dir.filePath(QStringLiteral("loop.vtx")),
                           "<html loop>\n/items = (\"loop.htm\")\n</html>\n"
                           "<html fine>\n/items = (\"fine.htm\")\n</html>\n"
                           "<trial t1>\n/stimulusframes = [1 = loop]\n/validresponse = (\" \")\n</trial>\n"
                           "<trial t2>\n/stimulusframes = [1 = fine]\n/validresponse = (\" \")\n/timeout = 20000\n</trial>\n"
                           "<block b>\n/trials = [1 = t1; 2 = t2]\n</block>\n"
                           "<monkey>\n/latencydistribution = constant(500)\n</monkey>\n"
                           "<data>\n/columns = (trialnum, response, latency)\n</data>\n");
    const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("loop.vtx"));
    ASSERT_EQ(result.exitCode, 1) << result.err.toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("loop_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 2);
    EXPECT_EQ(data.records.at(1).value(QStringLiteral("response")), QStringLiteral("57"));
    const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
    // Found when its trial ends, or, when the script began before the page's text was set, then.
    const QString page = QStringLiteral("Page=%1\t").arg(dir.filePath(QStringLiteral("loop.htm")));
    QStringList ended;
    for (const QString& line : log) {
        if (line.startsWith(page) && line.contains(QLatin1String("ended")))
            ended << line;
    }
    EXPECT_EQ(ended.size(), 1) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QStringLiteral("Page=about:blank")));
}

// The response to an html stimulus counts from its page on the screen, and so do the time limit and
// the responder's plan: an answer planned 1500 ms after the page always comes before a limit of 1700,
// however long the page (and the engine, for the first) took to come.
TEST(HtmlEndToEnd, AResponseToAnHtmlPageCountsFromThePageOnTheScreen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("sec.htm")), "VALUE <% values.n = values.n + 1 %>");
    testsupport::writeFile(dir.filePath(QStringLiteral("rt.vtx")),
                           "<values>\n/n = 0\n</values>\n"
                           "<html h>\n/items = (\"sec.htm\")\n</html>\n"
                           "<trial t>\n/stimulusframes = [1 = h]\n/validresponse = (\" \")\n/timeout = 1700\n</trial>\n"
                           "<block b>\n/trials = [1-3 = t]\n</block>\n"
                           "<monkey>\n/latencydistribution = constant(1500)\n</monkey>\n"
                           "<data>\n/columns = (trialnum, response, latency, values.n)\n</data>\n");
    const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("rt.vtx"));
    ASSERT_EQ(result.exitCode, 1) << result.err.toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("rt_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 3);
    for (const auto& record : data.records) {
        SCOPED_TRACE(record.value(QStringLiteral("trialnum")).toStdString());
        EXPECT_EQ(record.value(QStringLiteral("response")), QStringLiteral("57"));
    }
}

namespace {

// A page that reports, to the peer at the port, what its scripts made of its paragraphs: the inline
// script, the external one (ext.js), onload and a timer each fill one, a section fills the last. It
// then sends its form, which brings the page again, and reports once more ("again").
QByteArray reportingPage(int port, const char* section)
{
    return QStringLiteral(
               "<html><head><script src=\"ext.js\"></script></head>\n"
               "<body onload=\"document.getElementById('o').textContent = 'onload ran'\">\n"
               "<p id=\"i\">inline not run</p><p id=\"e\">external not run</p><p id=\"o\">onload not run</p>"
               "<p id=\"t\">timer not run</p><p id=\"s\">%1</p>\n"
               "<form id=\"f\"><input type=\"hidden\" name=\"again\" value=\"1\"></form>\n"
               "<script>\n"
               "document.getElementById('i').textContent = 'inline ran';\n"
               "setTimeout(function () { document.getElementById('t').textContent = 'timer ran'; }, 300);\n"
               "setTimeout(function () {\n"
               "  var seen = ['i', 'e', 'o', 't', 's'].map(function (id) {\n"
               "    return document.getElementById(id).textContent; }).join('/');\n"
               "  new Image().src = 'http://127.0.0.1:%2/report?' + (location.search ? 'again' : 'first') + '='\n"
               "    + encodeURIComponent(seen);\n"
               "  if (!location.search) setTimeout(function () { document.getElementById('f').submit(); }, 100);\n"
               "}, 700);\n"
               "</script></body></html>\n")
        .arg(QLatin1String(section))
        .arg(port)
        .toUtf8();
}

const char kExternalScript[] =
    "document.addEventListener('DOMContentLoaded', function () {"
    " document.getElementById('e').textContent = 'external ran'; });\n";

// The reports the peer got, each as its name (first, again) and its decoded text, in their order.
QList<QPair<QString, QString>> pageReports(const testsupport::HttpPeer& peer)
{
    QList<QPair<QString, QString>> reports;
    for (const testsupport::PeerRequest& request : peer.requests()) {
        const QUrl url(QStringLiteral("http://peer") + request.target());
        if (url.path() != QLatin1String("/report"))
            continue;
        const QString query = url.query(QUrl::FullyDecoded);
        reports << qMakePair(query.section(QLatin1Char('='), 0, 0), query.section(QLatin1Char('='), 1));
    }
    return reports;
}

// The process ids of the group's web engine processes: its renderers, and the processes they are
// forked from (whose command line a renderer keeps).
QList<pid_t> engineProcesses(qint64 group)
{
    QList<pid_t> found;
    const QMap<QString, ProcessThreads> processes = groupThreads(group);
    for (auto it = processes.cbegin(); it != processes.cend(); ++it) {
        if (it->name.startsWith(QLatin1String("QtWebEngine")))
            found << pid_t(it.key().toInt());
    }
    return found;
}

} // namespace

// A page's own scripts (inline, external, onload, a timer) work on the page that is shown: nothing
// sets its document again after them. Its sections come with their values where they may run, and a
// page that its form's Send brings again comes filled as the first time: as an html stimulus from a
// file and from a server, and as an html instruction page.
TEST(HtmlEndToEnd, APagesScriptsWorkOnThePageShownAndItsSectionsAreFilledAgainWhenItComesAgain)
{
    const QString raw = QStringLiteral("<% values.n = values.n + 1 %>");
    const QString ran = QStringLiteral("inline ran/external ran/onload ran/timer ran/");
    const struct {
        const char* name;
        bool served;  // the page comes from the peer (the script is on this computer: its section stays)
        bool instructionPage;
        QString first, again;
    } cases[] = {
        {"html from a file", false, false, ran + QStringLiteral("1"), ran + QStringLiteral("2")},
        {"html from a server", true, false, ran + raw, ran + raw},
        {"htmlpage from a file", false, true, ran + QStringLiteral("1"), ran + QStringLiteral("2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        testsupport::HttpPeer peer;
        const QJsonArray htmlType{QJsonArray{QStringLiteral("Content-Type"), QStringLiteral("text/html")}};
        // The page's own text needs the peer's port: the routes are written once it listens.
        ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 404}}}}))
            << qPrintable(peer.error());
        const QByteArray page = reportingPage(peer.port(), "<% values.n = values.n + 1 %>");
        testsupport::HttpPeer server;
        ASSERT_TRUE(server.start(QJsonObject{
            {QStringLiteral("/p.htm"), QJsonObject{{QStringLiteral("body"), QString::fromUtf8(page)}, {QStringLiteral("headers"), htmlType}}},
            {QStringLiteral("/ext.js"), QJsonObject{{QStringLiteral("body"), QLatin1String(kExternalScript)}}}}))
            << qPrintable(server.error());
        testsupport::writeFile(dir.filePath(QStringLiteral("p.htm")), page);
        testsupport::writeFile(dir.filePath(QStringLiteral("ext.js")), kExternalScript);
        const QString location = c.served ? server.url(QStringLiteral("/p.htm")) : QStringLiteral("p.htm");
        QString script = QStringLiteral("<values>\n/n = 0\n</values>\n"
                                        "<monkey>\n/latencydistribution = constant(4000)\n</monkey>\n"
                                        "<data>\n/columns = (trialnum, values.n)\n</data>\n");
        if (c.instructionPage) {
            script += QStringLiteral("<htmlpage p>\n/file = \"%1\"\n</htmlpage>\n"
                                     "<text go>\n/items = (\"go\")\n</text>\n"
                                     "<trial t>\n/stimulusframes = [1 = go]\n/validresponse = (\" \")\n/timeout = 100\n</trial>\n"
                                     "<block b>\n/trials = [1 = t]\n</block>\n"
                                     "<expt>\n/preinstructions = (p)\n/blocks = [1 = b]\n</expt>\n")
                          .arg(location);
        } else {
            script += QStringLiteral("<html p>\n/items = (\"%1\")\n</html>\n"
                                     "<trial t>\n/stimulusframes = [1 = p]\n/validresponse = (\" \")\n/timeout = 6000\n</trial>\n"
                                     "<block b>\n/trials = [1 = t]\n</block>\n")
                          .arg(location);
        }
        testsupport::writeFile(dir.filePath(QStringLiteral("scripts.vtx")), script.toUtf8());
        const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("scripts.vtx"));
        ASSERT_EQ(result.exitCode, 1) << result.err.toStdString();
        const QList<QPair<QString, QString>> reports = pageReports(peer);
        ASSERT_EQ(reports.size(), 2) << htmlRunLog(dir.path() + QStringLiteral("/xdg")).join('\n').toStdString();
        EXPECT_EQ(reports.at(0), qMakePair(QStringLiteral("first"), c.first));
        EXPECT_EQ(reports.at(1), qMakePair(QStringLiteral("again"), c.again));
    }
}

// A page of a script served from a loopback server sends its form, with the participant's field, to
// that server: the server gets the field (in the body of a POST, in the query of a GET), and the run
// completes with its record, although the script has the page's text with a section to fill.
TEST(HtmlEndToEnd, AFormSentToTheServerOfTheScriptsPageReachesTheServer)
{
    const struct {
        const char* method;
        const char* action;
        QString target;
        QByteArray body;
    } cases[] = {
        {"post", "p.htm?sent", QStringLiteral("/p.htm?sent"), "who=alice"},
        {"get", "p.htm", QStringLiteral("/p.htm?who=alice"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString page = QStringLiteral(
                                 "<html><body><p><% values.n = values.n + 1 %></p>\n"
                                 "<form method=\"%1\" action=\"%2\"><input name=\"who\" value=\"alice\"></form>\n"
                                 "<script>if (!location.search) setTimeout(function () { document.forms[0].submit(); }, 300);"
                                 "</script></body></html>\n")
                                 .arg(QLatin1String(c.method), QLatin1String(c.action));
        const QString script = QStringLiteral("<values>\n/n = 0\n</values>\n"
                                              "<html p>\n/items = (\"p.htm\")\n</html>\n"
                                              "<trial t>\n/stimulusframes = [1 = p]\n/validresponse = (\" \")\n</trial>\n"
                                              "<block b>\n/trials = [1 = t]\n</block>\n"
                                              "<monkey>\n/latencydistribution = constant(3000)\n</monkey>\n"
                                              "<data>\n/file = \"up\"\n/userid = \"lab\"\n/password = \"pw\"\n</data>\n");
        const QJsonArray htmlType{QJsonArray{QStringLiteral("Content-Type"), QStringLiteral("text/html")}};
        testsupport::HttpPeer server;
        ASSERT_TRUE(server.start(QJsonObject{
            {QStringLiteral("/p.htm"), QJsonObject{{QStringLiteral("body"), page}, {QStringLiteral("headers"), htmlType}}},
            {QStringLiteral("/s.vtx"), QJsonObject{{QStringLiteral("body"), script}}},
            {QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 200}}}}))
            << qPrintable(server.error());
        const testsupport::ProcessResult result = testsupport::runVortelan(
            {server.url(QStringLiteral("/s.vtx")), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
             QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
            {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("XDG_DATA_HOME=%1/xdg").arg(dir.path())});
        ASSERT_EQ(result.exitCode, 1) << result.err.toStdString();
        QStringList sent;
        for (const testsupport::PeerRequest& request : server.requests()) {
            if (request.target() == c.target)
                sent << request.verb() + QLatin1Char(' ') + QString::fromUtf8(request.body);
        }
        EXPECT_EQ(sent, QStringList{QString::fromLatin1(c.method).toUpper() + QLatin1Char(' ') + QString::fromLatin1(c.body)});
        // The record reached the script's server as well.
        QStringList uploads;
        for (const testsupport::PeerRequest& request : server.requests()) {
            if (request.target().startsWith(QLatin1String("/up")))
                uploads << request.verb() + QLatin1Char(' ') + request.target();
        }
        EXPECT_EQ(uploads.size(), 1) << uploads.join(QLatin1Char('\n')).toStdString();
    }
}

// A page whose script never ends from its onload on, with a section: each of three trials shows it,
// its renderer is ended when the trial is over, the responder's answer is recorded, and the run
// completes. The log says what was seen of the renderer.
TEST(HtmlEndToEnd, ALoopingPageWithASectionKeepsItsTrialsAndTheRunCompletes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("p.htm")),
                           "<body onload=\"setTimeout(function(){while(true){}},0)\"><p>x <% values.n = values.n + 1 %></p>");
    testsupport::writeFile(dir.filePath(QStringLiteral("loop.vtx")),
                           "<values>\n/n = 0\n</values>\n"
                           "<html p>\n/items = (\"p.htm\")\n</html>\n"
                           "<trial t>\n/stimulusframes = [1 = p]\n/validresponse = (\" \")\n</trial>\n"
                           "<block b>\n/trials = [1-3 = t]\n</block>\n"
                           "<monkey>\n/latencydistribution = constant(1000)\n</monkey>\n"
                           "<data>\n/columns = (trialnum, response, latency, values.n)\n</data>\n");
    const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("loop.vtx"));
    const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
    ASSERT_EQ(result.exitCode, 1) << result.err.toStdString() << log.join('\n').toStdString();
    EXPECT_FALSE(result.err.contains("Vortelan Error")) << result.err.toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("loop_raw.vtdat")));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("response")),
              (QStringList{QStringLiteral("57"), QStringLiteral("57"), QStringLiteral("57")}));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("values.n")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    const QString page = QStringLiteral("Page=%1\tRenderer=ended\tReason=the renderer was busy").arg(dir.filePath(QStringLiteral("p.htm")));
    int ended = 0;
    for (const QString& line : log)
        ended += line.startsWith(page) ? 1 : 0;
    EXPECT_EQ(ended, 3) << log.join('\n').toStdString();
}

// A page whose own script loops while it loads, at its second showing of three: that trial goes on at
// once with the page left as it is (its stage once held the trial for 90 s) and its time-out ends it;
// the log says the page did not finish and why, and its renderer is ended with its trial, so that the
// third showing loads at once in a new one.
TEST(HtmlEndToEnd, APageWhoseScriptLoopsWhileItLoadsLeavesItsTrialToGoOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("loopload.htm")),
                           "<h1>x</h1><script>if (<% values.n = values.n + 1 %> == 2) { while (true) {} }</script>");
    testsupport::writeFile(dir.filePath(QStringLiteral("loopload.vtx")),
                           "<values>\n/n = 0\n</values>\n"
                           "<html p>\n/items = (\"loopload.htm\")\n</html>\n"
                           "<trial t>\n/stimulustimes = [0 = p]\n/validresponse = (\" \")\n/timeout = 1000\n</trial>\n"
                           "<block b>\n/trials = [1-3 = t]\n</block>\n"
                           "<monkey>\n/latencydistribution = constant(5000)\n</monkey>\n"
                           "<data>\n/columns = (trialnum, response, latency, stimulusonset, values.n)\n</data>\n");
    const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("loopload.vtx"));
    const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
    ASSERT_EQ(result.exitCode, 1) << result.err.toStdString() << log.join('\n').toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("loopload_raw.vtdat")));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("values.n")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // Each trial ended by its time-out, counted from the page (or, for the page left as it is, from
    // when the trial went on); the page came within a pass of 30 s, not after three.
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("latency")),
              (QStringList{QStringLiteral("1000"), QStringLiteral("1000"), QStringLiteral("1000")}));
    // The page left as it is never showed: it has no onset (it once had the time the trial went on).
    const QStringList onsets = testsupport::columnOf(data.records, QStringLiteral("stimulusonset1"));
    ASSERT_EQ(onsets.size(), 3);
    EXPECT_EQ(onsets.at(1), QStringLiteral("-1"));
    for (int shown : {0, 2}) {
        EXPECT_GE(onsets.at(shown).toLongLong(), 0);
        EXPECT_LT(onsets.at(shown).toLongLong(), 60000) << log.join('\n').toStdString();
    }
    const QString page = QStringLiteral("Page=%1\t").arg(dir.filePath(QStringLiteral("loopload.htm")));
    QStringList unfinished, ended;
    for (const QString& line : log) {
        if (line.contains(QLatin1String("Finished=no")))
            unfinished << line;
        if (line.contains(QLatin1String("Renderer=ended")))
            ended << line;
    }
    ASSERT_EQ(unfinished.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(unfinished.first().startsWith(page + QStringLiteral("Finished=no\tReason=not loaded after ")));
    EXPECT_TRUE(unfinished.first().endsWith(
        QLatin1String(": the renderer was busy (a script of the page ran on) and did not answer within 1000 ms; the page is left as it is")))
        << unfinished.first().toStdString();
    EXPECT_EQ(ended, QStringList{page + QStringLiteral("Renderer=ended\tReason=the renderer was busy (a script of the page "
                                                      "ran on) and did not answer within 1000 ms")})
        << log.join('\n').toStdString();
}

// Two pages of one frame, one of whose scripts loops while it loads, first or second: the log's lines
// name the page each is about. A page that comes in a renderer of its own is named on its Renderer=new
// line (not its blank page before it), and every renderer ended is named after the looping page that
// held it, the renderer it left as well as its own (not the other page, which once was named on every
// one of them).
TEST(HtmlEndToEnd, TheLogNamesThePagesThatGetAndHoldARenderer)
{
    const struct {
        const char* frame;
        bool fineGetsRenderer; // else the looping page does, leaving the renderer it shares with the other
    } cases[] = {
        {"busy, fine", true},
        {"fine, busy", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        testsupport::writeFile(dir.filePath(QStringLiteral("busy.htm")), "<p>busy</p><script>while (true) {}</script>");
        // With a script of its own, which keeps it from loading ahead of the frame: both pages load at
        // their frame, in the frame's order.
        testsupport::writeFile(dir.filePath(QStringLiteral("fine.htm")), "<p>fine</p><script>0</script>");
        testsupport::writeFile(dir.filePath(QStringLiteral("two.vtx")),
                               QStringLiteral("<html busy>\n/items = (\"busy.htm\")\n/size = (50%, 50%)\n/position = (25%, 50%)\n</html>\n"
                                              "<html fine>\n/items = (\"fine.htm\")\n/size = (50%, 50%)\n/position = (75%, 50%)\n</html>\n"
                                              "<trial t>\n/stimulusframes = [1 = %1]\n/validresponse = (\" \")\n</trial>\n"
                                              "<block b>\n/trials = [1-2 = t]\n</block>\n"
                                              "<monkey>\n/latencydistribution = constant(300)\n</monkey>\n"
                                              "<data>\n/columns = (trialnum, response)\n</data>\n")
                                   .arg(QLatin1String(c.frame))
                                   .toUtf8());
        const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("two.vtx"));
        const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
        ASSERT_EQ(result.exitCode, 1) << result.err.toStdString() << log.join('\n').toStdString();
        EXPECT_EQ(testsupport::readDataFile(dir.filePath(QStringLiteral("two_raw.vtdat"))).records.size(), 2);
        const QString busy = QStringLiteral("Page=%1\t").arg(dir.filePath(QStringLiteral("busy.htm")));
        const QString fine = QStringLiteral("Page=%1\t").arg(dir.filePath(QStringLiteral("fine.htm")));
        int renderersNew = 0, renderersEnded = 0;
        for (const QString& line : log) {
            if (line.contains(QLatin1String("Renderer=new"))) {
                ++renderersNew;
                EXPECT_TRUE(line.startsWith(c.fineGetsRenderer ? fine : busy)) << line.toStdString();
            }
            if (line.contains(QLatin1String("Renderer=ended"))) {
                ++renderersEnded;
                EXPECT_TRUE(line.startsWith(busy)) << line.toStdString();
            }
        }
        EXPECT_EQ(renderersNew, 2) << log.join('\n').toStdString();
        EXPECT_GE(renderersEnded, 2) << log.join('\n').toStdString();
    }
}

// The page's renderer is stopped from outside (SIGSTOP) just after the page has loaded, and goes on
// three seconds later: the trial goes on with the page as it came, its response is recorded, and the
// run completes. Where the log speaks of that renderer, it says it was stopped, not held by a script.
TEST(HtmlEndToEnd, APageWhoseRendererIsStoppedForAWhileKeepsItsTrial)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 404}}}}))
        << qPrintable(peer.error());
    testsupport::writeFile(dir.filePath(QStringLiteral("p.htm")),
                           QStringLiteral("<body onload=\"new Image().src = 'http://127.0.0.1:%1/loaded'\">"
                                          "<p>n = <% values.n = values.n + 1 %></p></body>")
                               .arg(peer.port())
                               .toUtf8());
    testsupport::writeFile(dir.filePath(QStringLiteral("stop.vtx")),
                           "<values>\n/n = 0\n</values>\n"
                           "<html p>\n/items = (\"p.htm\")\n</html>\n"
                           "<trial t>\n/stimulusframes = [1 = p]\n/validresponse = (\" \")\n</trial>\n"
                           "<block b>\n/trials = [1-3 = t]\n</block>\n"
                           "<monkey>\n/latencydistribution = constant(1000)\n</monkey>\n"
                           "<data>\n/columns = (trialnum, response, values.n)\n</data>\n");
    testsupport::ProgramProcess program;
    program.setProcessEnvironment(testsupport::runEnvironment(dir.path() + QStringLiteral("/xdg")));
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(VORTELAN_BINARY),
                  {dir.filePath(QStringLiteral("stop.vtx")), QStringLiteral("-s"), QStringLiteral("1"),
                   QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The first page's onload: its renderer is stopped before the program goes on with the page (the
    // engine's other processes with it, for a moment that does not matter to them).
    bool loaded = false;
    for (int i = 0; i < 12000 && !loaded && program.state() == QProcess::Running; ++i) {
        for (const testsupport::PeerRequest& request : peer.requests())
            loaded = loaded || request.target() == QLatin1String("/loaded");
        if (!loaded)
            QThread::msleep(5);
    }
    ASSERT_TRUE(loaded) << program.readAllStandardError().toStdString();
    const QList<pid_t> renderers = engineProcesses(program.processId());
    ASSERT_FALSE(renderers.isEmpty()) << testsupport::describeProcessGroup(pid_t(program.processId())).toStdString();
    for (pid_t renderer : renderers)
        ::kill(renderer, SIGSTOP);
    QThread::msleep(3000);
    for (pid_t renderer : renderers)
        ::kill(renderer, SIGCONT);
    const QString hang = program.waitOrDescribeHang(testsupport::kRunTimeoutMs, program.logPathFromEnvironment());
    ASSERT_TRUE(hang.isEmpty()) << hang.toStdString();
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 1) << err.toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("stop_raw.vtdat")));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("response")),
              (QStringList{QStringLiteral("57"), QStringLiteral("57"), QStringLiteral("57")}));
    const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
    for (const QString& line : log) {
        if (line.contains(QLatin1String("Renderer=ended")) || line.contains(QLatin1String("Finished=no"))) {
            // Stopped, as it was; on a busy machine the run may first look after the renderer was let
            // go on, still catching up, and say so.
            EXPECT_TRUE(line.contains(QLatin1String("the renderer was stopped"))
                        || line.contains(QLatin1String("the renderer was busy")))
                << line.toStdString();
        }
    }
}

// Where nobody can answer a page's alert(), confirm() or prompt() (the responder, no one at the
// screen), each is answered as cancelled at once: the page goes on, and so does the run, on an html
// trial and on an html instruction page.
TEST(HtmlEndToEnd, APagesDialogsAreCancelledAtOnceWhereNobodyCanAnswer)
{
    for (const bool instructionPage : {false, true}) {
        SCOPED_TRACE(instructionPage ? "htmlpage" : "html");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        testsupport::HttpPeer peer;
        ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 404}}}}))
            << qPrintable(peer.error());
        testsupport::writeFile(dir.filePath(QStringLiteral("ask.htm")),
                               QStringLiteral("<body><p>asking</p><script>\n"
                                              "alert('Look');\n"
                                              "var sure = confirm('Sure?');\n"
                                              "var name = prompt('Name?', 'somebody');\n"
                                              "new Image().src = 'http://127.0.0.1:%1/answers?' + sure + ',' + name;\n"
                                              "</script></body>")
                                   .arg(peer.port())
                                   .toUtf8());
        QByteArray script = "<monkey>\n/latencydistribution = constant(1500)\n</monkey>\n"
                            "<data>\n/columns = (trialnum, response)\n</data>\n";
        if (instructionPage) {
            script += "<htmlpage ask>\n/file = \"ask.htm\"\n</htmlpage>\n"
                      "<text go>\n/items = (\"go\")\n</text>\n"
                      "<trial t>\n/stimulusframes = [1 = go]\n/validresponse = (\" \")\n</trial>\n"
                      "<block b>\n/trials = [1 = t]\n</block>\n"
                      "<expt>\n/preinstructions = (ask)\n/blocks = [1 = b]\n</expt>\n";
        } else {
            script += "<html ask>\n/items = (\"ask.htm\")\n</html>\n"
                      "<trial t>\n/stimulusframes = [1 = ask]\n/validresponse = (\" \")\n</trial>\n"
                      "<block b>\n/trials = [1 = t]\n</block>\n";
        }
        testsupport::writeFile(dir.filePath(QStringLiteral("ask.vtx")), script);
        const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("ask.vtx"));
        ASSERT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_EQ(testsupport::columnOf(testsupport::readDataFile(dir.filePath(QStringLiteral("ask_raw.vtdat"))).records,
                                        QStringLiteral("response")),
                  QStringList{QStringLiteral("57")});
        QStringList answers;
        for (const testsupport::PeerRequest& request : peer.requests())
            answers << request.target();
        EXPECT_EQ(answers, QStringList{QStringLiteral("/answers?false,null")});
        const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
        EXPECT_TRUE(log.contains(QStringLiteral("Dialog=alert\tAnswer=cancelled\tReason=nobody can answer")))
            << log.join('\n').toStdString();
    }
}

namespace htmlxvfb {

// Whether an event, which carries the sequence number of the last request of the connection that the
// server had handled when it made the event, came before the server handled the request.
bool cameBefore(std::uint16_t eventSequence, unsigned int request)
{
    return std::int16_t(std::uint16_t(eventSequence - std::uint16_t(request))) < 0;
}

// a - b of two of the server's 32-bit ms.
std::int64_t serverMsBetween(std::uint32_t a, std::uint32_t b)
{
    return std::int32_t(a - b);
}

// The participant of an html trial, on an X connection of its own: it follows the server's DAMAGE on
// the root window and reads the screen after each. All it keeps is in the server's own time, which no
// delay of this process, of the run or of the server can shift against what happened: the picture that
// first shows a sight (the page, or a stimulus of a colour in a place) came between the first damage
// after the last look without it and the last damage before the look that found it (the events'
// sequence numbers tell which came before a look); the press, sent through XTEST at a set delay after
// the look that found the last sight, came between the server's times read just before and just after
// it. The first sight begins a trial.
class PagePresser
{
public:
    struct Span
    {
        std::uint32_t from = 0, to = 0;
        bool seen = false;
        // How many times in the trial the sight came on the screen (it may leave and come again).
        int appearances = 0;
    };
    struct Trial
    {
        // The server's ms of the last sight's first picture, and of the press, from .. to.
        std::uint32_t pictureFrom = 0, pictureTo = 0;
        std::uint32_t pressFrom = 0, pressTo = 0;
        std::int64_t pressDue = 0; // our clock's ticks
        bool pressed = false;
        // The first picture of each sight in the trial.
        std::vector<Span> sights;
        // How many looks in the trial found none of the sights: something else stood at their places.
        int othersSeen = 0;
    };
    // A place of the screen that shows the colour in at least that many of its pixels.
    struct Sight
    {
        QRect area;
        QRgb colour;
        int least;
    };

    // The page of the colour in the middle of the screen, every pixel of it, pressed after each delay.
    PagePresser(QRgb colour, std::vector<int> delaysMs)
        : PagePresser({{QRect(400 - kLooked / 2, 300 - kLooked / 2, kLooked, kLooked), colour, kLooked * kLooked}},
                      std::move(delaysMs))
    {
    }
    // Without delays nothing is pressed, and every trial is followed.
    PagePresser(std::vector<Sight> sights, std::vector<int> delaysMs)
        : m_sights(std::move(sights)), m_delaysMs(std::move(delaysMs)), m_shown(m_sights.size(), false)
    {
        for (const Sight& sight : m_sights)
            m_looked = m_looked.united(sight.area);
    }
    ~PagePresser() { stop(); }

    QString start(const QString& display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (!m_connection || xcb_connection_has_error(m_connection))
            return QStringLiteral("no connection to the X server");
        if (!screeninput::hasXTest(m_connection))
            return QStringLiteral("the X server offers no XTEST");
        m_firstEvent = screeninput::watchRootDamage(m_connection);
        if (m_firstEvent < 0)
            return QStringLiteral("the X server offers no DAMAGE");
        if (platform::serverTimeMs(m_connection) < 0)
            return QStringLiteral("the X server's time cannot be read");
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_space = screeninput::keycodeOf(m_connection, 0x20);
        if (m_space == 0)
            return QStringLiteral("the keyboard has no space bar");
        m_thread = std::thread([this] { run(); });
        return QString();
    }

    std::vector<Trial> stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (xcb_generic_event_t* event : m_held)
            std::free(event);
        m_held.clear();
        if (m_connection) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
        return m_trials;
    }

private:
    void run()
    {
        // Only the press's delay depends on how soon this thread runs, and nothing is judged by it;
        // real-time priority, where it may, just keeps the presses near their delays.
        sched_param param{};
        param.sched_priority = 20;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        const std::int64_t msTicks = platform::kClockFrequency / 1000;
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        std::int64_t releaseAt = 0;
        while (!m_stop) {
            const std::int64_t due = pressDue();
            int waitMs = 20;
            if (due)
                waitMs = int(std::clamp<std::int64_t>((due - platform::clockTicks()) / msTicks, 0, 20));
            if (m_held.empty())
                poll(&descriptor, 1, waitMs);
            while (xcb_generic_event_t* event = nextEvent()) {
                if ((event->response_type & 0x7f) == m_firstEvent + XCB_DAMAGE_NOTIFY)
                    onDamage(*reinterpret_cast<const xcb_damage_notify_event_t*>(event));
                std::free(event);
            }
            if (const std::int64_t at = pressDue(); at && platform::clockTicks() >= at) {
                Trial& trial = m_trials.back();
                trial.pressFrom = std::uint32_t(platform::serverTimeMs(m_connection));
                screeninput::fakeInput(m_connection, m_root, XCB_KEY_PRESS, m_space);
                trial.pressTo = std::uint32_t(platform::serverTimeMs(m_connection));
                trial.pressed = true;
                releaseAt = platform::clockTicks() + 40 * msTicks;
            }
            if (releaseAt && platform::clockTicks() >= releaseAt) {
                screeninput::fakeInput(m_connection, m_root, XCB_KEY_RELEASE, m_space);
                releaseAt = 0;
            }
        }
    }

    xcb_generic_event_t* nextEvent()
    {
        if (m_held.empty())
            return xcb_poll_for_event(m_connection);
        xcb_generic_event_t* event = m_held.front();
        m_held.pop_front();
        return event;
    }

    // When the last page's press is due; 0 when it has been given.
    std::int64_t pressDue() const { return !m_trials.empty() && !m_trials.back().pressed ? m_trials.back().pressDue : 0; }

    void onDamage(const xcb_damage_notify_event_t& damage)
    {
        // A damage the last look came after was judged by it.
        if (m_lookedOnce && cameBefore(damage.sequence, m_lastLook))
            return;
        const xcb_get_image_cookie_t look = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, m_looked.x(),
                                                          m_looked.y(), m_looked.width(), m_looked.height(), ~0u);
        const std::vector<bool> shown = sightsShown(look);
        m_lastLook = look.sequence;
        m_lookedOnce = true;
        const bool pressing = !m_delaysMs.empty();
        if (shown[0] && !m_shown[0] && (!pressing || m_trials.size() < m_delaysMs.size())) {
            m_trials.emplace_back();
            m_trials.back().sights.resize(m_sights.size());
        }
        for (size_t i = 0; i < m_sights.size() && !m_trials.empty(); ++i) {
            if (shown[i] && !m_shown[i])
                ++m_trials.back().sights[i].appearances;
        }
        if (!m_trials.empty() && std::none_of(shown.begin(), shown.end(), [](bool one) { return one; }))
            ++m_trials.back().othersSeen;
        Span came;
        came.from = came.to = damage.timestamp;
        came.seen = true;
        bool spanRead = false;
        for (size_t i = 0; i < m_sights.size() && !m_trials.empty(); ++i) {
            Trial& trial = m_trials.back();
            if (!shown[i] || m_shown[i] || trial.sights[i].seen)
                continue;
            // The damages that came before the look arrived before its answer: xcb holds them now.
            while (!spanRead) {
                xcb_generic_event_t* event = xcb_poll_for_queued_event(m_connection);
                if (!event)
                    break;
                if ((event->response_type & 0x7f) == m_firstEvent + XCB_DAMAGE_NOTIFY) {
                    const auto* later = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                    if (cameBefore(later->sequence, look.sequence) && serverMsBetween(later->timestamp, came.to) > 0)
                        came.to = later->timestamp;
                }
                m_held.push_back(event);
            }
            spanRead = true;
            came.appearances = trial.sights[i].appearances;
            trial.sights[i] = came;
            if (i + 1 == m_sights.size() && pressing) {
                trial.pictureFrom = came.from;
                trial.pictureTo = came.to;
                trial.pressDue = platform::clockTicks()
                    + std::int64_t(m_delaysMs[m_trials.size() - 1]) * (platform::kClockFrequency / 1000);
            }
        }
        m_shown = shown;
    }

    // Which sights the screen shows.
    std::vector<bool> sightsShown(xcb_get_image_cookie_t look)
    {
        std::vector<bool> shown(m_sights.size(), false);
        xcb_get_image_reply_t* image = xcb_get_image_reply(m_connection, look, nullptr);
        if (!image)
            return shown;
        const std::uint8_t* bgrx = xcb_get_image_data(image);
        if (xcb_get_image_data_length(image) >= m_looked.width() * m_looked.height() * 4) {
            for (size_t i = 0; i < m_sights.size(); ++i) {
                const Sight& sight = m_sights[i];
                int matching = 0;
                for (int y = sight.area.top(); y <= sight.area.bottom(); ++y) {
                    const std::uint8_t* row = bgrx + ((y - m_looked.y()) * m_looked.width() + sight.area.left() - m_looked.x()) * 4;
                    for (int x = 0; x < sight.area.width(); ++x, row += 4)
                        matching += qRgb(row[2], row[1], row[0]) == sight.colour ? 1 : 0;
                }
                shown[i] = matching >= sight.least;
            }
        }
        std::free(image);
        return shown;
    }

    static constexpr int kLooked = 40;
    const std::vector<Sight> m_sights;
    const std::vector<int> m_delaysMs;
    // The part of the screen each look reads: every sight's area.
    QRect m_looked;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    int m_firstEvent = 0;
    std::uint8_t m_space = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Events read while a look was answered, not handled yet.
    std::deque<xcb_generic_event_t*> m_held;
    unsigned int m_lastLook = 0;
    bool m_lookedOnce = false;
    std::vector<bool> m_shown;
    std::vector<Trial> m_trials;
};

} // namespace htmlxvfb

// The response to an html page counts from the picture that first shows the page, as a frame's counts
// from its picture, at the X server's own time of that picture: on the screen of the private server,
// the press's server time less the recorded latency (the program's stamp of the page) lies in the
// server's span of the page's first picture, whatever kept this process, the run or the server busy.
// So does a response to a text that a page in a band before it made overdue: it counts from the
// picture that showed the text (it once counted from up to 13 ms before it).
TEST_F(HtmlXvfbTest, AnHtmlPagesLatencyCountsFromThePictureThatFirstShowsIt)
{
    using namespace htmlxvfb;
    write(QStringLiteral("green.htm"), "<html style=\"background: #00c000\"><body></body></html>");
    write(QStringLiteral("band.htm"), "<html style=\"background: #0000ff\"><body></body></html>");
    const QRect text(350, 400, 100, 100);
    const struct {
        const char* name;
        const char* frames;
        std::vector<PagePresser::Sight> sights; // the last is the one responded to
        // How much sooner than the picture's server ms the stamp may be: on a crowded machine the
        // composition that lifted a page's cover may come a few ms before the one that shows the
        // page, and be counted. A frame's own picture has no cover.
        int earlyMs;
    } cases[] = {
        {"page", "/stimulusframes = [1 = page]", {{QRect(380, 280, 40, 40), kGreen, 1600}}, 8},
        {"overdue text after a band", "/stimulustimes = [0 = band; 20 = target]",
         {{QRect(380, 100, 40, 40), qRgb(0, 0, 255), 1600}, {text, qRgb(255, 0, 0), 20}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("rt.vtx"),
              QByteArray("<defaults> /screencolor = black /txbgcolor = black </defaults>\n"
                         "<html page> /items = (\"green.htm\") /showborders = false /showscrollbars = false </html>\n"
                         "<html band> /items = (\"band.htm\") /showborders = false /showscrollbars = false /size = (100%, 30%)\n"
                         "/position = (50%, 20%) </html>\n"
                         "<text target> /items = (\"X\") /txcolor = (255, 0, 0) /fontstyle = (\"Arial\", 10%, true) /position = (50%, 75%) </text>\n"
                         "<trial t> /pretrialpause = 400 ")
                  + c.frames
                  + " /validresponse = (\" \") /timeout = 5000 </trial>\n"
                    "<block b> /trials = [1-6 = t] </block>\n"
                    "<data> /columns = (trialnum, response, latency) </data>\n");
        QFile::remove(dir.filePath(QStringLiteral("rt_raw.vtdat")));
        const std::vector<int> delays = {300, 350, 400, 450, 500, 550};
        PagePresser presser(c.sights, delays);
        const QString problem = presser.start(server->display());
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(start(QStringLiteral("rt.vtx"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
        const std::vector<PagePresser::Trial> trials = presser.stop();
        EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
        // The program takes a key's time from the server's event, as this test knows it.
        ASSERT_TRUE(logText().contains(QStringLiteral("Key times: the X server's event times"))) << logText().toStdString();
        const QList<QHash<QString, QString>> data = records(QStringLiteral("rt_raw.vtdat"));
        ASSERT_EQ(trials.size(), delays.size());
        ASSERT_EQ(data.size(), int(delays.size())) << logText().toStdString();
        // The server's ms may stand that much behind the moment it names, and a recorded latency is
        // whole ms.
        const int slack = platform::serverClockSlackMs() + 1;
        for (size_t i = 0; i < trials.size(); ++i) {
            const PagePresser::Trial& trial = trials[i];
            const QHash<QString, QString>& record = data.at(int(i));
            SCOPED_TRACE(QStringLiteral("trial %1: picture at server ms %2..%3, press at %4..%5, latency %6")
                             .arg(i + 1)
                             .arg(trial.pictureFrom)
                             .arg(trial.pictureTo)
                             .arg(trial.pressFrom)
                             .arg(trial.pressTo)
                             .arg(record.value(QStringLiteral("latency")))
                             .toStdString());
            ASSERT_TRUE(trial.pressed);
            EXPECT_EQ(record.value(QStringLiteral("response")), QStringLiteral("57"));
            const std::int64_t latency = record.value(QStringLiteral("latency")).toLongLong();
            // The picture's stamp is never after the picture's ms (a latency shorter than the press's
            // time after the picture: the program heard of the picture late), nor before it (longer:
            // it counted from a picture that did not show the sight yet).
            EXPECT_GE(serverMsBetween(trial.pressTo, trial.pictureFrom) + c.earlyMs + slack, latency);
            EXPECT_LE(serverMsBetween(trial.pressFrom, trial.pictureTo), latency + slack);
        }
    }
}

// A text, then a page in a band across the top of the screen, then a text due 20 ms after the page:
// the page's stimulusonset is the X server's time of the page's first picture (stimulusonset2 -
// stimulusonset1 is the server's time between the two pictures), and the text comes after the page, its
// onset its own picture's, never waiting on pictures of the page. The page's onset was once taken when
// the frame was handed over after the page, tens of ms late, and the text after it came 60-100 ms after
// the page, the run having waited for pictures of the page that never came.
TEST_F(HtmlXvfbTest, APagesOnsetIsItsFirstPictureAndTheFrameAfterItNeverWaitsOnItsPictures)
{
    using namespace htmlxvfb;
    write(QStringLiteral("band.htm"), "<html style=\"background: #0000ff\"><body></body></html>");
    write(QStringLiteral("onset.vtx"),
          "<defaults> /screencolor = black /txbgcolor = black </defaults>\n"
          "<text fix> /items = (\"+\") /txcolor = (0, 255, 255) /fontstyle = (\"Arial\", 10%, true) /position = (50%, 75%) </text>\n"
          "<text mask> /items = (\"X\") /txcolor = (255, 0, 0) /fontstyle = (\"Arial\", 10%, true) /position = (50%, 75%) </text>\n"
          "<html band> /items = (\"band.htm\") /showborders = false /showscrollbars = false /size = (100%, 30%)\n"
          "/position = (50%, 20%) </html>\n"
          "<trial t> /pretrialpause = 400 /stimulustimes = [0 = fix; 300 = band; 320 = mask] /validresponse = (\" \")\n"
          "/timeout = 1000 </trial>\n"
          "<block b> /trials = [1-6 = t] </block>\n"
          "<data> /columns = (trialnum, stimulusonset, stimulusonset, stimulusonset) </data>\n");
    const QRect text(350, 400, 100, 100);
    PagePresser watcher({{text, qRgb(0, 255, 255), 20}, {QRect(380, 100, 40, 40), qRgb(0, 0, 255), 1600}, {text, qRgb(255, 0, 0), 20}},
                        {});
    const QString problem = watcher.start(server->display());
    if (!problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(start(QStringLiteral("onset.vtx"))) << logText().toStdString();
    ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
    const std::vector<PagePresser::Trial> trials = watcher.stop();
    const QList<QHash<QString, QString>> data = records(QStringLiteral("onset_raw.vtdat"));
    ASSERT_EQ(data.size(), 6) << logText().toStdString();
    ASSERT_EQ(trials.size(), size_t(data.size())) << logText().toStdString();
    // The server's ms may stand that much behind the moment it names; a recorded onset is whole ms, and
    // the text's own is taken once the server has its picture, which a crowded machine may hear of late.
    const int slack = platform::serverClockSlackMs() + 1;
    constexpr int kEarlyMs = 8;
    for (size_t i = 0; i < trials.size(); ++i) {
        const PagePresser::Trial& trial = trials[i];
        const QHash<QString, QString>& record = data.at(int(i));
        const auto onset = [&record](int n) { return record.value(QStringLiteral("stimulusonset%1").arg(n)).toLongLong(); };
        ASSERT_EQ(trial.sights.size(), 3u);
        const PagePresser::Span &fix = trial.sights[0], &band = trial.sights[1], &mask = trial.sights[2];
        SCOPED_TRACE(QStringLiteral("trial %1: pictures at server ms %2..%3, %4..%5, %6..%7; onsets %8, %9, %10")
                         .arg(i + 1)
                         .arg(fix.from)
                         .arg(fix.to)
                         .arg(band.from)
                         .arg(band.to)
                         .arg(mask.from)
                         .arg(mask.to)
                         .arg(onset(1))
                         .arg(onset(2))
                         .arg(onset(3))
                         .toStdString());
        ASSERT_TRUE(fix.seen && band.seen && mask.seen);
        // Each onset after the first less the one before lies in the server's span between the pictures.
        const PagePresser::Span* pictures[] = {&fix, &band, &mask};
        for (int n = 2; n <= 3; ++n) {
            const PagePresser::Span& before = *pictures[n - 2];
            const PagePresser::Span& picture = *pictures[n - 1];
            EXPECT_LE(onset(n) - onset(n - 1), serverMsBetween(picture.to, before.from) + slack) << "stimulusonset" << n;
            EXPECT_GE(onset(n) - onset(n - 1) + kEarlyMs + slack, serverMsBetween(picture.from, before.to))
                << "stimulusonset" << n;
        }
        // How soon the text due 20 ms after the page comes is a measured figure (bench_response_timing
        // has it); here it is recorded, and bounded only loosely.
        RecordProperty("trial_" + std::to_string(i + 1) + "_text_after_page_ms", int(serverMsBetween(mask.from, band.to)));
        EXPECT_LE(serverMsBetween(mask.from, band.to), 1000);
    }
}

// A full-screen page, then a text on blue due 100 ms after it: the text reaches the screen, the page
// leaving with the text's picture, and its stimulusonset less the page's lies in the server's span
// between the two pictures. In a frame of its own with the page, the same text lies under the page
// and never shows: it has no onset (-1). The text once stayed under the page in every trial while
// the data gave it an onset.
TEST_F(HtmlXvfbTest, AStimulusAfterAFullScreenPageShowsAboveItAndOnlyWhatShowsHasAnOnset)
{
    using namespace htmlxvfb;
    write(QStringLiteral("green.htm"), "<html style=\"background: #00c000\"><body></body></html>");
    write(QStringLiteral("mask.vtx"),
          "<defaults> /screencolor = black /txbgcolor = black </defaults>\n"
          "<text mask> /items = (\"XXXX\") /txcolor = (255, 255, 0) /txbgcolor = (0, 0, 255) /fontstyle = (\"Arial\", 10%, true) </text>\n"
          "<html page> /items = (\"green.htm\") /showborders = false /showscrollbars = false /size = (100%, 100%) </html>\n"
          "<trial masked> /pretrialpause = 400 /stimulustimes = [0 = page; 100 = mask] /validresponse = (\" \") /timeout = 1000 </trial>\n"
          "<trial covered> /pretrialpause = 400 /stimulusframes = [1 = page, mask] /validresponse = (\" \") /timeout = 800 </trial>\n"
          "<block b> /trials = [1-4 = masked; 5-6 = covered] </block>\n"
          "<data> /columns = (trialnum, trialcode, stimulusonset, stimulusonset) </data>\n");
    PagePresser watcher({{QRect(100, 100, 40, 40), kGreen, 1600}, {QRect(300, 250, 200, 100), qRgb(0, 0, 255), 400}}, {});
    const QString problem = watcher.start(server->display());
    if (!problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(start(QStringLiteral("mask.vtx"))) << logText().toStdString();
    ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
    const std::vector<PagePresser::Trial> trials = watcher.stop();
    const QList<QHash<QString, QString>> data = records(QStringLiteral("mask_raw.vtdat"));
    ASSERT_EQ(data.size(), 6) << logText().toStdString();
    ASSERT_EQ(trials.size(), size_t(data.size())) << logText().toStdString();
    const int slack = platform::serverClockSlackMs() + 1;
    constexpr int kEarlyMs = 8;
    for (size_t i = 0; i < trials.size(); ++i) {
        const QHash<QString, QString>& record = data.at(int(i));
        const auto onset = [&record](int n) { return record.value(QStringLiteral("stimulusonset%1").arg(n)).toLongLong(); };
        const PagePresser::Span &page = trials[i].sights[0], &mask = trials[i].sights[1];
        SCOPED_TRACE(QStringLiteral("trial %1 (%2): pictures at server ms %3..%4, %5..%6; onsets %7, %8")
                         .arg(i + 1)
                         .arg(record.value(QStringLiteral("trialcode")))
                         .arg(page.from)
                         .arg(page.to)
                         .arg(mask.from)
                         .arg(mask.to)
                         .arg(onset(1))
                         .arg(onset(2))
                         .toStdString());
        ASSERT_TRUE(page.seen);
        EXPECT_GE(onset(1), 0);
        if (record.value(QStringLiteral("trialcode")) == QLatin1String("covered")) {
            EXPECT_FALSE(mask.seen);
            EXPECT_EQ(onset(2), -1);
            continue;
        }
        ASSERT_TRUE(mask.seen) << "the text stayed under the page";
        EXPECT_LE(onset(2) - onset(1), serverMsBetween(mask.to, page.from) + slack);
        EXPECT_GE(onset(2) - onset(1) + kEarlyMs + slack, serverMsBetween(mask.from, page.to));
    }
}

// A full-screen page, then a mask due 100 ms after it, from the first trial on: the page is loaded
// before its trial's frames, so that it comes at its time and the mask 100 ms after it on the screen
// (the X server's times of their first pictures), not a refresh or two after the page as when the page
// loaded at its frame. A page after a fixation in its place, which it would hide if it waited there,
// loads at its frame and comes late: the mask still comes 100 ms after it. Every picture comes in the
// script's order, no stimulusonset less the one before exceeds the server's span between the pictures,
// and each trial's page-to-mask time is recorded as a test property (a figure, not a bound: a busy
// machine moves it).
TEST_F(HtmlXvfbTest, APageComesAtItsTimeAndTheFramesAfterItKeepTheirSpacing)
{
    using namespace htmlxvfb;
    const QRgb cyan = qRgb(0, 255, 255), blue = qRgb(0, 0, 255);
    const QRect middle(380, 280, 40, 40), maskPlace(300, 250, 200, 100);
    const struct {
        const char* name;
        const char* frames;
        std::vector<PagePresser::Sight> sights; // the page's and the mask's are the last two
        int gapMs;                              // the script's time from the page to the mask
    } cases[] = {
        {"page first", "[0 = page; 100 = mask]", {{middle, kGreen, 1600}, {maskPlace, blue, 400}}, 100},
        {"page over a fixation", "[0 = fix; 300 = page; 400 = mask]",
         {{middle, cyan, 400}, {middle, kGreen, 1600}, {maskPlace, blue, 400}}, 100},
    };
    write(QStringLiteral("green.htm"), "<html style=\"background: #00c000\"><body></body></html>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.filePath(QStringLiteral("spacing_raw.vtdat")));
        write(QStringLiteral("spacing.vtx"),
              QByteArray("<defaults> /screencolor = black /txbgcolor = black </defaults>\n"
                         "<shape fix> /shape = rectangle /color = (0, 255, 255) /size = (100px, 100px) </shape>\n"
                         "<text mask> /items = (\"XXXX\") /txcolor = (255, 255, 0) /txbgcolor = (0, 0, 255) /fontstyle = (\"Arial\", 10%, true) </text>\n"
                         "<html page> /items = (\"green.htm\") /showborders = false /showscrollbars = false /size = (100%, 100%) </html>\n"
                         "<trial t> /pretrialpause = 400 /stimulustimes = ")
                  + c.frames
                  + " /validresponse = (\" \") /timeout = 1000 </trial>\n"
                    "<block b> /trials = [1-4 = t] </block>\n"
                    "<data> /columns = (trialnum, stimulusonset, stimulusonset, stimulusonset) </data>\n");
        PagePresser watcher(c.sights, {});
        const QString problem = watcher.start(server->display());
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(start(QStringLiteral("spacing.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
        const std::vector<PagePresser::Trial> trials = watcher.stop();
        const QList<QHash<QString, QString>> data = records(QStringLiteral("spacing_raw.vtdat"));
        ASSERT_EQ(data.size(), 4) << logText().toStdString();
        ASSERT_EQ(trials.size(), size_t(data.size())) << logText().toStdString();
        const int slack = platform::serverClockSlackMs() + 1;
        const size_t pageAt = c.sights.size() - 2;
        for (size_t i = 0; i < trials.size(); ++i) {
            const QHash<QString, QString>& record = data.at(int(i));
            const auto onset = [&record](size_t n) {
                return record.value(QStringLiteral("stimulusonset%1").arg(n + 1)).toLongLong();
            };
            const PagePresser::Span &page = trials[i].sights[pageAt], &mask = trials[i].sights[pageAt + 1];
            SCOPED_TRACE(QStringLiteral("trial %1: page at server ms %2..%3, mask at %4..%5; onsets %6, %7")
                             .arg(i + 1)
                             .arg(page.from)
                             .arg(page.to)
                             .arg(mask.from)
                             .arg(mask.to)
                             .arg(onset(pageAt))
                             .arg(onset(pageAt + 1))
                             .toStdString());
            ASSERT_TRUE(page.seen && mask.seen);
            // Each picture comes in the script's order, on the screen and in the data alike.
            if (pageAt > 0) {
                ASSERT_TRUE(trials[i].sights[0].seen);
                EXPECT_LT(trials[i].sights[0].from, page.from);
                EXPECT_LT(onset(0), onset(pageAt));
            }
            EXPECT_LT(page.from, mask.from);
            const std::int64_t recorded = onset(pageAt + 1) - onset(pageAt);
            EXPECT_GT(recorded, 0);
            EXPECT_LE(recorded, serverMsBetween(mask.to, page.from) + slack);
            EXPECT_LE(recorded, 10 * c.gapMs);
            RecordProperty(QStringLiteral("%1_trial_%2_page_to_mask_ms").arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'))).arg(i + 1).toStdString(),
                           int(recorded));
        }
    }
}

// A full-screen page whose script turns it green and then takes its renderer for ever before any picture
// of it is drawn, then a mask 100 ms after it: nothing of the page reaches the screen, and it has no onset
// (-1); a green page in the same place shows, and has its onset. Such a page once had an onset while the
// screen never showed a pixel of it. (A page whose picture did reach the screen has its onset whatever
// its colours: APageLoadedAtItsFrameHasItsOnsetWhateverItsColours.)
TEST_F(HtmlXvfbTest, APageNothingOfWhichReachedTheScreenHasNoOnset)
{
    using namespace htmlxvfb;
    write(QStringLiteral("stuck.htm"),
          "<html style=\"background: black\"><body><script>document.documentElement.style.background = '#00c000';"
          " for (;;) {}</script></body></html>");
    write(QStringLiteral("green.htm"), "<html style=\"background: #00c000\"><body></body></html>");
    write(QStringLiteral("stuck.vtx"),
          "<defaults> /screencolor = black /txbgcolor = black </defaults>\n"
          "<text mask> /items = (\"XXXX\") /txcolor = (255, 255, 0) /txbgcolor = (0, 0, 255) /fontstyle = (\"Arial\", 10%, true) </text>\n"
          "<html stuck> /items = (\"stuck.htm\") /showborders = false /showscrollbars = false /size = (100%, 100%) </html>\n"
          "<html green> /items = (\"green.htm\") /showborders = false /showscrollbars = false /size = (100%, 100%) </html>\n"
          "<trial held> /pretrialpause = 200 /stimulustimes = [0 = stuck; 100 = mask] /validresponse = (\" \") /timeout = 600 </trial>\n"
          "<trial shown> /pretrialpause = 200 /stimulustimes = [0 = green; 100 = mask] /validresponse = (\" \") /timeout = 600 </trial>\n"
          "<block b> /trials = [1-5 = held; 6 = shown] </block>\n"
          "<data> /columns = (trialnum, trialcode, stimulusonset, stimulusonset) </data>\n");
    PagePresser watcher({{QRect(380, 100, 40, 40), kGreen, 1600}}, {});
    const QString problem = watcher.start(server->display());
    if (!problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(start(QStringLiteral("stuck.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
    ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
    const std::vector<PagePresser::Trial> shown = watcher.stop();
    const QList<QHash<QString, QString>> data = records(QStringLiteral("stuck_raw.vtdat"));
    ASSERT_EQ(data.size(), 6) << logText().toStdString();
    // Only the green page reached the screen.
    EXPECT_EQ(shown.size(), 1u);
    int withoutOnset = 0;
    QStringList onsets;
    for (const QHash<QString, QString>& record : data) {
        SCOPED_TRACE(record.value(QStringLiteral("trialcode")).toStdString());
        const std::int64_t page = record.value(QStringLiteral("stimulusonset1")).toLongLong();
        onsets << record.value(QStringLiteral("stimulusonset1"));
        if (record.value(QStringLiteral("trialcode")) == QLatin1String("held"))
            withoutOnset += page == -1 ? 1 : 0;
        else
            EXPECT_GE(page, 0);
        // The mask shows in every trial.
        EXPECT_GE(record.value(QStringLiteral("stimulusonset2")).toLongLong(), 0);
    }
    EXPECT_GE(withoutOnset, 4) << "page onsets " << onsets.join(QLatin1Char(' ')).toStdString();
    RecordProperty("held_pages_without_onset", withoutOnset);
}

// A half-size page beside a text in one frame, then a post-trial pause of 1000 ms: each has the onset
// of its own picture (the page comes while the frame is staged, the text with the frame's picture; both
// once had the page's), and the page leaves the screen with the text at the trial's end, not at the
// end of the pause (it once stayed 990 ms longer).
TEST_F(HtmlXvfbTest, APageLeavesTheScreenWithItsTrial)
{
    const std::int64_t postTrialPauseMs = 1000; // the script's /posttrialpause
    using namespace htmlxvfb;
    write(QStringLiteral("green.htm"), "<html style=\"background: #00c000\"><body></body></html>");
    write(QStringLiteral("pause.vtx"),
          "<defaults> /screencolor = (0, 0, 128) /txbgcolor = (0, 0, 128) </defaults>\n"
          "<text word> /items = (\"X\") /txcolor = (255, 0, 0) /fontstyle = (\"Arial\", 10%, true) /position = (50%, 80%) </text>\n"
          "<html page> /items = (\"green.htm\") /showborders = false /showscrollbars = false /size = (50%, 50%)\n"
          "/position = (50%, 30%) </html>\n"
          "<trial t> /pretrialpause = 300 /stimulusframes = [1 = page, word] /validresponse = (\" \") /timeout = 600\n"
          "/posttrialpause = 1000 </trial>\n"
          "<block b> /trials = [1-4 = t] </block>\n"
          "<data> /columns = (trialnum, stimulusonset, stimulusonset) </data>\n");
    const QRect inPage(380, 160, 40, 40), inText(370, 455, 60, 50);
    // The page's colour begins a trial; the screen's colour in the page's place, and in the text's
    // (which the text covers while it shows), tell when each left.
    PagePresser watcher({{inPage, kGreen, 1600}, {inText, qRgb(255, 0, 0), 20}, {inPage, kNavy, 1600}, {inText, kNavy, 3000}}, {});
    const QString problem = watcher.start(server->display());
    if (!problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(start(QStringLiteral("pause.vtx"))) << logText().toStdString();
    ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
    const std::vector<PagePresser::Trial> trials = watcher.stop();
    const QList<QHash<QString, QString>> data = records(QStringLiteral("pause_raw.vtdat"));
    ASSERT_EQ(data.size(), 4) << logText().toStdString();
    ASSERT_EQ(trials.size(), 4u) << logText().toStdString();
    // The server's ms may stand that much behind the moment it names; a recorded onset is whole ms.
    const int slack = platform::serverClockSlackMs() + 1;
    constexpr int kEarlyMs = 8;
    for (size_t i = 0; i < trials.size(); ++i) {
        const QHash<QString, QString>& record = data.at(int(i));
        const auto onset = [&record](int n) { return record.value(QStringLiteral("stimulusonset%1").arg(n)).toLongLong(); };
        const PagePresser::Span &page = trials[i].sights[0], &word = trials[i].sights[1], &pageGone = trials[i].sights[2],
                                &wordGone = trials[i].sights[3];
        SCOPED_TRACE(QStringLiteral("trial %1: page at server ms %2..%3, text at %4..%5, page gone at %6..%7, text gone at "
                                    "%8..%9; onsets %10, %11")
                         .arg(i + 1)
                         .arg(page.from)
                         .arg(page.to)
                         .arg(word.from)
                         .arg(word.to)
                         .arg(pageGone.from)
                         .arg(pageGone.to)
                         .arg(wordGone.from)
                         .arg(wordGone.to)
                         .arg(onset(1))
                         .arg(onset(2))
                         .toStdString());
        ASSERT_TRUE(page.seen && word.seen && pageGone.seen && wordGone.seen);
        // The text's onset less the page's lies in the server's span between their pictures.
        EXPECT_LE(onset(2) - onset(1), serverMsBetween(word.to, page.from) + slack);
        EXPECT_GE(onset(2) - onset(1) + kEarlyMs + slack, serverMsBetween(word.from, page.to));
        // The page leaves with its trial, not at the end of the post-trial pause that follows the text's leaving.
        EXPECT_LT(serverMsBetween(wordGone.from, pageGone.to), postTrialPauseMs);
    }
}

// A page whose own clock turns it from green to red 500 ms after its start (a timer of its script, an
// animation of its style sheet, animation frames reading its clock and the date), or 1000 ms after it (a
// picture that moves by itself: an animated PNG, a GIF named .png, a GIF drawn by a style sheet of the
// page, on the body, on a pseudo-element or from a sheet the first one imports), after a pre-trial
// pause of 1500 ms in which it loads: its first picture on the screen is green, and the red comes
// later, the page's clock having started at its frame. Such pages once ran under the cover during the
// pause, and came red at once; a page with a picture that moves by itself was taken for a still one,
// and one whose moving picture came from a style sheet file still was.
TEST_F(HtmlXvfbTest, APagesClockStartsAtItsFrameNotUnderTheCover)
{
    using namespace htmlxvfb;
    const QRgb red = qRgb(255, 0, 0);
    // A picture that fills the page, pixels kept sharp.
    const char* const filled = "<html><head><style>html, body { margin: 0; height: 100%; background: #00c000; }"
                               " img { display: block; width: 100%; height: 100%; image-rendering: pixelated; }</style>"
                               "</head><body><img src=\"moving.png\"></body></html>";
    const char* const sheeted = "<html><head><link rel=\"stylesheet\" href=\"s.css\"></head><body></body></html>";
    const QByteArray background = "html, body { margin: 0; height: 100%; background: #00c000; }"
                                  " body { background: url(moving.gif) 0 0 / 100% 100%; image-rendering: pixelated; }";
    const struct {
        const char* name;
        const char* page;
        std::vector<std::pair<QString, QByteArray>> files; // beside the page
    } cases[] = {
        {"timer", "<html style=\"background: #00c000\"><body><script>setTimeout(function () {"
                  " document.documentElement.style.background = '#ff0000'; }, 500);</script></body></html>", {}},
        {"css animation", "<html><head><style>html { background: #00c000; animation: turn 1ms linear 500ms forwards; }"
                          " @keyframes turn { to { background: #ff0000; } }</style></head><body></body></html>", {}},
        {"animation frames and the clock",
         "<html style=\"background: #00c000\"><body><script>var start = performance.now(), day = Date.now();"
         " function look() { if (performance.now() - start >= 500 && Date.now() - day >= 500)"
         " document.documentElement.style.background = '#ff0000'; else requestAnimationFrame(look); }"
         " requestAnimationFrame(look);</script></body></html>", {}},
        {"animated png", filled, {{"moving.png", greenThenRedPng()}}},
        {"animated gif named .png", filled, {{"moving.png", greenThenRedGif()}}},
        {"gif background in a style sheet", sheeted, {{"s.css", background}, {"moving.gif", greenThenRedGif()}}},
        {"gif on a pseudo-element in a style sheet", sheeted,
         {{"s.css", "html, body { margin: 0; height: 100%; background: #00c000; }"
                    " body::before { content: ''; display: block; height: 100%;"
                    " background: url(moving.gif) 0 0 / 100% 100%; image-rendering: pixelated; }"},
          {"moving.gif", greenThenRedGif()}}},
        {"gif background in an imported style sheet", sheeted,
         {{"s.css", "@import url(t.css);"}, {"t.css", background}, {"moving.gif", greenThenRedGif()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("clock.htm"), c.page);
        for (const auto& [name, content] : c.files)
            write(name, content);
        QFile::remove(dir.filePath(QStringLiteral("clock_raw.vtdat")));
        write(QStringLiteral("clock.vtx"),
              "<defaults> /screencolor = black /txbgcolor = black </defaults>\n"
              "<html page> /items = (\"clock.htm\") /showborders = false /showscrollbars = false </html>\n"
              "<trial t> /pretrialpause = 1500 /stimulusframes = [1 = page] /validresponse = (\" \") /timeout = 4500 </trial>\n"
              "<block b> /trials = [1-3 = t] </block>\n"
              "<monkey> /latencydistribution = constant(1600) </monkey>\n"
              "<data> /columns = (trialnum, stimulusonset) </data>\n");
        const QRect middle(380, 280, 40, 40);
        PagePresser watcher({{middle, kGreen, 1600}, {middle, red, 1600}}, {});
        const QString problem = watcher.start(server->display());
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(start(QStringLiteral("clock.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
        const std::vector<PagePresser::Trial> trials = watcher.stop();
        ASSERT_EQ(records(QStringLiteral("clock_raw.vtdat")).size(), 3) << logText().toStdString();
        // Every trial began with a green picture: the page's first.
        ASSERT_EQ(trials.size(), 3u) << logText().toStdString();
        for (size_t i = 0; i < trials.size(); ++i) {
            const PagePresser::Span &green = trials[i].sights[0], &turned = trials[i].sights[1];
            SCOPED_TRACE(QStringLiteral("trial %1: green at server ms %2..%3, red at %4..%5")
                             .arg(i + 1)
                             .arg(green.from)
                             .arg(green.to)
                             .arg(turned.from)
                             .arg(turned.to)
                             .toStdString());
            EXPECT_TRUE(turned.seen);
            if (!turned.seen)
                continue;
            // The page's 500 ms began at its load, before its first picture: the red comes later than
            // that picture by whatever of them was left, a loose bound from below.
            EXPECT_GE(serverMsBetween(turned.to, green.from), 200);
        }
    }
}

// A frame whose pages were loaded under the cover in the pre-trial pause comes in one picture, and
// each of its parts has that picture's onset, in the data as on the screen (a cue 300 ms before it
// times it): a page with a red square, and two pages side by side. The page's onset was once taken at
// its own uncovering, 9-16 ms before the frame's picture, which it sometimes came a refresh ahead of;
// two pages of one frame once came 16-40 ms after it. The trial's time-out counts from its
// start, pause included: 1200 leaves the pair 400 ms on the screen, where 400 once left them a picture
// or two, which a look held up on a busy machine could miss.
TEST_F(HtmlXvfbTest, APageLoadedAheadComesInItsFramesPictureWithTheFramesOnset)
{
    using namespace htmlxvfb;
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), yellow = qRgb(255, 255, 0);
    write(QStringLiteral("green.htm"), "<html style=\"background: #00c000\"><body></body></html>");
    write(QStringLiteral("blue.htm"), "<html style=\"background: #0000ff\"><body></body></html>");
    const struct {
        const char* name;
        const char* stimuli; // first and second, shown together
        std::vector<PagePresser::Sight> sights;
    } cases[] = {
        {"a page and a square",
         "<html first> /items = (\"green.htm\") /showborders = false /showscrollbars = false /size = (100%, 30%)\n"
         "/position = (50%, 20%) </html>\n"
         "<shape second> /shape = rectangle /color = (255, 0, 0) /size = (100px, 100px) /position = (50%, 75%) </shape>\n",
         {{QRect(380, 80, 40, 40), kGreen, 1600}, {QRect(380, 430, 40, 40), red, 1600}}},
        {"two pages",
         "<html first> /items = (\"green.htm\") /showborders = false /showscrollbars = false /size = (40%, 40%)\n"
         "/position = (25%, 50%) </html>\n"
         "<html second> /items = (\"blue.htm\") /showborders = false /showscrollbars = false /size = (40%, 40%)\n"
         "/position = (75%, 50%) </html>\n",
         {{QRect(180, 280, 40, 40), kGreen, 1600}, {QRect(580, 280, 40, 40), blue, 1600}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.filePath(QStringLiteral("one_raw.vtdat")));
        write(QStringLiteral("one.vtx"),
              QByteArray("<defaults> /screencolor = black /txbgcolor = black </defaults>\n")
                  + c.stimuli
                  + "<shape cue> /shape = rectangle /color = (255, 255, 0) /size = (60px, 60px) /position = (50%, 50%) </shape>\n"
                    "<trial t> /pretrialpause = 500 /stimulustimes = [0 = cue; 300 = first, second] /validresponse = (\" \")\n"
                    "/timeout = 1200 </trial>\n"
                    "<block b> /trials = [1-6 = t] </block>\n"
                    "<data> /columns = (trialnum, stimulusonset, stimulusonset, stimulusonset) </data>\n");
        // The cue begins each trial of the watcher.
        std::vector<PagePresser::Sight> sights = {{QRect(390, 290, 20, 20), yellow, 400}};
        sights.insert(sights.end(), c.sights.begin(), c.sights.end());
        PagePresser watcher(sights, {});
        const QString problem = watcher.start(server->display());
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(start(QStringLiteral("one.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
        const std::vector<PagePresser::Trial> trials = watcher.stop();
        const QList<QHash<QString, QString>> data = records(QStringLiteral("one_raw.vtdat"));
        ASSERT_EQ(data.size(), 6) << logText().toStdString();
        ASSERT_EQ(trials.size(), 6u) << logText().toStdString();
        const int slack = platform::serverClockSlackMs() + 17;
        for (size_t i = 0; i < trials.size(); ++i) {
            const QHash<QString, QString>& record = data.at(int(i));
            const auto onset = [&record](int n) { return record.value(QStringLiteral("stimulusonset%1").arg(n)).toLongLong(); };
            const PagePresser::Span &cue = trials[i].sights[0], &first = trials[i].sights[1], &second = trials[i].sights[2];
            SCOPED_TRACE(QStringLiteral("trial %1: cue at server ms %2..%3, first %4..%5, second %6..%7; onsets %8 %9 %10")
                             .arg(i + 1)
                             .arg(cue.from)
                             .arg(cue.to)
                             .arg(first.from)
                             .arg(first.to)
                             .arg(second.from)
                             .arg(second.to)
                             .arg(onset(1))
                             .arg(onset(2))
                             .arg(onset(3))
                             .toStdString());
            ASSERT_TRUE(cue.seen && first.seen && second.seen);
            // The first look that found the one found the other: one picture brought both.
            EXPECT_EQ(first.from, second.from);
            EXPECT_EQ(first.to, second.to);
            EXPECT_NE(onset(2), -1) << "the pair has no onset";
            EXPECT_EQ(onset(3), onset(2));
            // In the data as on the screen.
            const std::int64_t recorded = onset(2) - onset(1);
            EXPECT_GE(recorded, serverMsBetween(first.from, cue.to) - slack);
            EXPECT_LE(recorded, serverMsBetween(first.to, cue.from) + slack);
            RecordProperty(QStringLiteral("%1_trial_%2_cue_to_pair_ms")
                               .arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')))
                               .arg(i + 1)
                               .toStdString(),
                           int(recorded));
        }
    }
}

// The most common design: a fixation at the page's place, the page 500 ms later, a mask 100 ms after
// it, for a still page and for one whose script changes its text every 50 ms, full-screen and at half
// the screen. The fixation stays on the screen until the page's frame, which shows the page at once:
// the page comes 500 ms after the fixation on the screen and in the data alike, no black picture of
// the screen's colour comes between them, and the mask comes over the page in every trial, the first
// included. A page over a fixation once loaded at its frame: the fixation went at the page's time, the
// screen stayed black, and the page came 150-450 ms late. The mask stays 300 ms, until the responder
// answers: a time-out that ended the trial at the mask's own frame (it counts the pause) left the mask
// 1-13 ms on the screen, and the watcher, which reads the screen after each picture, at times read only
// the black that followed it.
TEST_F(HtmlXvfbTest, APageAfterAFixationAtItsPlaceComesAtItsFrameWhileTheFixationStaysUntilThen)
{
    using namespace htmlxvfb;
    const QRgb cyan = qRgb(0, 255, 255), blue = qRgb(0, 0, 255), black = qRgb(0, 0, 0);
    const struct {
        const char* name;
        const char* page;
        const char* size;
    } cases[] = {
        {"still page, full screen", "<html style=\"background: #00c000\"><body><p>page</p></body></html>", "100%, 100%"},
        {"scripted page, half the screen",
         "<html style=\"background: #00c000\"><body><p id=\"n\">0</p><script>var n = 0;"
         " setInterval(function () { document.getElementById('n').textContent = ++n; }, 50);</script></body></html>",
         "50%, 50%"},
    };
    const QRect middle(380, 280, 40, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("p.htm"), c.page);
        QFile::remove(dir.filePath(QStringLiteral("fpm_raw.vtdat")));
        write(QStringLiteral("fpm.vtx"),
              QByteArray("<defaults> /screencolor = black /txbgcolor = black </defaults>\n"
                         "<monkey> /latencydistribution = constant(300) </monkey>\n"
                         "<shape fix> /shape = rectangle /color = (0, 255, 255) /size = (100px, 100px) </shape>\n"
                         "<shape mask> /shape = rectangle /color = (0, 0, 255) /size = (100px, 100px) </shape>\n"
                         "<html page> /items = (\"p.htm\") /showborders = false /showscrollbars = false /size = (")
                  + c.size
                  + ") </html>\n"
                    "<trial t> /pretrialpause = 1000 /stimulustimes = [0 = fix; 500 = page; 600 = mask]\n"
                    "/validresponse = (\" \") /timeout = 2000 </trial>\n"
                    "<block b> /trials = [1-4 = t] </block>\n"
                    "<data> /columns = (trialnum, stimulusonset, stimulusonset, stimulusonset) </data>\n");
        PagePresser watcher({{middle, cyan, 1600}, {middle, kGreen, 1600}, {middle, blue, 1600}, {middle, black, 1600}}, {});
        const QString problem = watcher.start(server->display());
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(start(QStringLiteral("fpm.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
        const std::vector<PagePresser::Trial> trials = watcher.stop();
        const QList<QHash<QString, QString>> data = records(QStringLiteral("fpm_raw.vtdat"));
        ASSERT_EQ(data.size(), 4) << logText().toStdString();
        ASSERT_EQ(trials.size(), 4u) << logText().toStdString();
        const int slack = platform::serverClockSlackMs() + 17;
        int latePages = 0;
        for (size_t i = 0; i < trials.size(); ++i) {
            const QHash<QString, QString>& record = data.at(int(i));
            const auto onset = [&record](int n) { return record.value(QStringLiteral("stimulusonset%1").arg(n)).toLongLong(); };
            const PagePresser::Span &fix = trials[i].sights[0], &page = trials[i].sights[1], &mask = trials[i].sights[2],
                                    &gap = trials[i].sights[3];
            SCOPED_TRACE(QStringLiteral("trial %1: fixation at server ms %2..%3, page %4..%5, mask %6..%7, black %8..%9; onsets %10 %11 %12")
                             .arg(i + 1)
                             .arg(fix.from)
                             .arg(fix.to)
                             .arg(page.from)
                             .arg(page.to)
                             .arg(mask.from)
                             .arg(mask.to)
                             .arg(gap.from)
                             .arg(gap.to)
                             .arg(onset(1))
                             .arg(onset(2))
                             .arg(onset(3))
                             .toStdString());
            ASSERT_TRUE(fix.seen && mask.seen);
            // The watcher reads the screen after each picture, and a crowded machine can hold a read
            // back past the next picture (the read after a page's picture once came after the mask's,
            // 98 ms on): where it saw no page, the program's own record says whether the page came,
            // and that it came before the mask.
            if (!page.seen) {
                EXPECT_NE(onset(2), -1) << "the page never came";
                EXPECT_LT(onset(2), onset(3)) << "the page came after the mask";
                continue;
            }
            EXPECT_LT(fix.from, page.from);
            EXPECT_LT(page.from, mask.from);
            // Nothing but the fixation stood at the page's place until the page came.
            if (gap.seen) {
                EXPECT_GT(serverMsBetween(gap.from, page.from), 0);
            }
            EXPECT_EQ(fix.appearances, 1);
            // In the data as on the screen; a page that came a refresh or more after its time is one
            // the log says came late (counted below).
            const std::int64_t recorded = onset(2) - onset(1);
            if (onset(2) > 500 + 17)
                ++latePages;
            EXPECT_GE(recorded, serverMsBetween(page.from, fix.to) - slack);
            EXPECT_LE(recorded, serverMsBetween(page.to, fix.from) + slack);
            RecordProperty(QStringLiteral("%1_trial_%2_fixation_to_page_ms")
                               .arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char(',')))
                               .arg(i + 1)
                               .toStdString(),
                           int(recorded));
        }
        // A page is at its frame, or the log says by how much it came late: never late unsaid.
        const QString text = logText();
        EXPECT_LE(latePages, text.count(QStringLiteral("\tLatePage="))) << text.toStdString();
    }
}

// A fixation, then a full-screen page over it, then a small mask at the bottom over the page: the mask
// is drawn over the page's picture, which stays at its place, and the fixation never comes back. The
// mask's picture once took the page away and showed the fixation again on the screen's colour. The
// mask stays until the responder answers, 300 ms on: a trial ended at the mask's own frame leaves it
// too short a time for a watcher held back on a crowded machine.
TEST_F(HtmlXvfbTest, AFrameDrawnOverAPageKeepsThePagesPictureUnderIt)
{
    using namespace htmlxvfb;
    const QRgb cyan = qRgb(0, 255, 255), blue = qRgb(0, 0, 255);
    write(QStringLiteral("green.htm"), "<html style=\"background: #00c000\"><body></body></html>");
    write(QStringLiteral("over.vtx"),
          "<defaults> /screencolor = black /txbgcolor = black </defaults>\n"
          "<shape fix> /shape = rectangle /color = (0, 255, 255) /size = (100px, 100px) </shape>\n"
          "<shape mask> /shape = rectangle /color = (0, 0, 255) /size = (200px, 60px) /position = (50%, 90%) </shape>\n"
          "<html page> /items = (\"green.htm\") /showborders = false /showscrollbars = false /size = (100%, 100%) </html>\n"
          "<monkey> /latencydistribution = constant(300) </monkey>\n"
          "<trial t> /pretrialpause = 300 /stimulustimes = [0 = fix; 200 = page; 500 = mask] /validresponse = (\" \")\n"
          "/timeout = 2000 </trial>\n"
          "<block b> /trials = [1-4 = t] </block>\n"
          "<data> /columns = (trialnum, stimulusonset, stimulusonset, stimulusonset) </data>\n");
    const QRect middle(380, 280, 40, 40);
    PagePresser watcher({{middle, cyan, 1600}, {middle, kGreen, 1600}, {QRect(380, 520, 40, 30), blue, 1200}}, {});
    const QString problem = watcher.start(server->display());
    if (!problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(start(QStringLiteral("over.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
    ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
    const std::vector<PagePresser::Trial> trials = watcher.stop();
    const QList<QHash<QString, QString>> data = records(QStringLiteral("over_raw.vtdat"));
    ASSERT_EQ(data.size(), 4) << logText().toStdString();
    ASSERT_EQ(trials.size(), 4u) << logText().toStdString();
    for (size_t i = 0; i < trials.size(); ++i) {
        const QHash<QString, QString>& record = data.at(int(i));
        const PagePresser::Trial& trial = trials[i];
        SCOPED_TRACE(QStringLiteral("trial %1: fixation came %2 times, page %3, mask %4; onsets %5 %6 %7")
                         .arg(i + 1)
                         .arg(trial.sights[0].appearances)
                         .arg(trial.sights[1].appearances)
                         .arg(trial.sights[2].appearances)
                         .arg(record.value(QStringLiteral("stimulusonset1")), record.value(QStringLiteral("stimulusonset2")),
                              record.value(QStringLiteral("stimulusonset3")))
                         .toStdString());
        ASSERT_TRUE(trial.sights[1].seen && trial.sights[2].seen);
        EXPECT_EQ(trial.sights[0].appearances, 1);
        EXPECT_EQ(trial.sights[1].appearances, 1);
        EXPECT_LT(trial.sights[1].from, trial.sights[2].from);
        for (int n = 1; n <= 3; ++n)
            EXPECT_GE(record.value(QStringLiteral("stimulusonset%1").arg(n)).toLongLong(), 0) << "stimulusonset" << n;
    }
}

// Pages that load at their frame (a fixation holds their place before them) on a white screen: one
// whose picture is a red dot of 3x3 pixels on white, and a white one that hides the fixation. Each has
// its onset after the fixation's, whatever its colours, and the screen shows the dot in every trial:
// both once recorded -1 in every trial, their pictures taken for the screen's colour alone.
TEST_F(HtmlXvfbTest, APageLoadedAtItsFrameHasItsOnsetWhateverItsColours)
{
    using namespace htmlxvfb;
    const QRgb red = qRgb(255, 0, 0);
    const struct {
        const char* name;
        const char* page;
        bool dot;
    } cases[] = {
        {"dot", "<html style=\"background: white\"><body style=\"margin: 0\"><div style=\"position: absolute; left: 399px;"
                " top: 299px; width: 3px; height: 3px; background: #ff0000\"></div></body></html>", true},
        {"white", "<html style=\"background: white\"><body></body></html>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("late.htm"), c.page);
        QFile::remove(dir.filePath(QStringLiteral("late_raw.vtdat")));
        write(QStringLiteral("late.vtx"),
              "<defaults> /screencolor = white /txbgcolor = white </defaults>\n"
              "<shape fix> /shape = rectangle /color = (0, 0, 0) /size = (100px, 100px) </shape>\n"
              "<html page> /items = (\"late.htm\") /showborders = false /showscrollbars = false /size = (100%, 100%) </html>\n"
              "<trial t> /pretrialpause = 300 /stimulustimes = [0 = fix; 300 = page] /validresponse = (\" \") /timeout = 800 </trial>\n"
              "<block b> /trials = [1-4 = t] </block>\n"
              "<data> /columns = (trialnum, stimulusonset, stimulusonset) </data>\n");
        // Each trial shows the dot once.
        PagePresser watcher({{QRect(396, 296, 9, 9), red, 9}}, {});
        const QString problem = watcher.start(server->display());
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(start(QStringLiteral("late.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
        const std::vector<PagePresser::Trial> dots = watcher.stop();
        const QList<QHash<QString, QString>> data = records(QStringLiteral("late_raw.vtdat"));
        ASSERT_EQ(data.size(), 4) << logText().toStdString();
        EXPECT_EQ(dots.size(), c.dot ? 4u : 0u);
        for (int i = 0; i < data.size(); ++i) {
            const QHash<QString, QString>& record = data.at(i);
            SCOPED_TRACE(QStringLiteral("trial %1: onsets %2 %3")
                             .arg(i + 1)
                             .arg(record.value(QStringLiteral("stimulusonset1")), record.value(QStringLiteral("stimulusonset2")))
                             .toStdString());
            EXPECT_GE(record.value(QStringLiteral("stimulusonset1")).toLongLong(), 0);
            EXPECT_GT(record.value(QStringLiteral("stimulusonset2")).toLongLong(),
                      record.value(QStringLiteral("stimulusonset1")).toLongLong());
        }
    }
}

// The pointer rests at the middle of the screen through a run of pages, which hides it: the X server's
// pointer (XFIXES's picture of it, which the server draws into its framebuffer) shows nothing whenever
// it is over the run window. A trial with a page once showed the pointer whatever the script said, and
// the pointer showed (and blinked) for most of such a run.
TEST_F(HtmlXvfbTest, ThePointerStaysHiddenOverPagesThroughTheRun)
{
    using namespace htmlxvfb;
    write(QStringLiteral("green.htm"), "<html style=\"background: #00c000\"><body><p>page</p><a href=\"#\">a link</a></body></html>");
    write(QStringLiteral("pointer.vtx"),
          "<html page> /items = (\"green.htm\") /size = (60%, 60%) </html>\n"
          "<shape fix> /shape = circle /color = (0, 0, 0) /size = (20px, 20px) /position = (50%, 50%) </shape>\n"
          "<trial t> /pretrialpause = 200 /stimulustimes = [0 = fix; 300 = page] /validresponse = (\" \") /timeout = 900 </trial>\n"
          "<block b> /trials = [1-6 = t] </block>\n");
    xcb_connection_t* connection = xcb_connect(server->display().toLocal8Bit().constData(), nullptr);
    ASSERT_TRUE(connection && !xcb_connection_has_error(connection));
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    xcb_xfixes_query_version_reply_t* version =
        xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr);
    if (!version)
        GTEST_SKIP() << "the X server offers no XFIXES";
    std::free(version);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("300")}));
    ASSERT_TRUE(start(QStringLiteral("pointer.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
    int looks = 0, overWindow = 0;
    // Whether the pointer showed, look by look over the run window.
    std::vector<bool> seen;
    while (running()) {
        // Only while the pointer is over the run window, which fills the screen: the screen's own
        // pointer shows elsewhere, and the loading window's over it.
        xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
        bool over = false;
        if (pointer && pointer->child != XCB_NONE) {
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, pointer->child), nullptr);
            over = geometry && geometry->width == 800 && geometry->height == 600;
            std::free(geometry);
        }
        std::free(pointer);
        xcb_xfixes_get_cursor_image_reply_t* image =
            xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr);
        ++looks;
        if (image && over) {
            ++overWindow;
            const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image);
            const int count = xcb_xfixes_get_cursor_image_cursor_image_length(image);
            seen.push_back(std::any_of(pixels, pixels + count, [](std::uint32_t argb) { return (argb >> 24) != 0; }));
        }
        std::free(image);
        QThread::msleep(5);
    }
    EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
    EXPECT_GT(overWindow, 100) << looks << " looks";
    // The run gives the pointer back as it ends, while its window is still up: those last looks aside,
    // the pointer never showed.
    while (!seen.empty() && seen.back())
        seen.pop_back();
    // A look or two as windows change hands on a busy machine aside (the pointer once showed in every
    // look over a run with pages), the pointer stays hidden.
    const auto shown = std::count(seen.cbegin(), seen.cend(), true);
    EXPECT_LE(shown * 20, std::int64_t(seen.size())) << "the pointer showed in " << shown << " of " << seen.size()
                                                      << " looks over the run";
}

// A page's alert() in the human mode, someone at the screen: the box stands over the page until it is
// answered (Enter: the trial then goes on to its response), and Ctrl+Q or a stop signal while it is up
// ends the run as a quit, keeping the interrupted trial.
TEST_F(HtmlXvfbTest, APagesBoxWaitsForTheParticipantAndCtrlQOrASignalEndsTheRunWhileItIsUp)
{
    using namespace htmlxvfb;
    const struct {
        const char* name;
        const char* ending;
    } cases[] = {{"answered", "Return"}, {"Ctrl+Q", "ctrl+q"}, {"signal", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Well after the page has come: a box asked while the page is still covered stands on the
        // screen's colour.
        write(QStringLiteral("alert.htm"), "<html style=\"background: #00c000\">"
                                          "<body onload=\"setTimeout(function () { alert('Wait'); }, 1500)\"></body></html>");
        write(QStringLiteral("alert.vtx"),
              "<html page> /items = (\"alert.htm\") /showborders = false </html>\n"
              "<trial t> /stimulusframes = [1 = page] /validresponse = (\" \") </trial>\n"
              "<block b> /trials = [1 = t] </block>\n"
              "<data> /columns = (trialnum, response) </data>\n");
        QFile::remove(dir.filePath(QStringLiteral("alert_raw.vtdat")));
        // Someone answers this run's boxes, virtual display or not.
        ASSERT_TRUE(start(QStringLiteral("alert.vtx"), QStringLiteral("human"), {QStringLiteral("VORTELAN_NONINTERACTIVE=0")})) << logText().toStdString();
        const QPoint middle(400, 300);
        const QImage page = waitForColour(QStringLiteral("html-alert-page.png"), QPoint(100, 100), kGreen);
        ASSERT_TRUE(near(page.pixel(100, 100), kGreen)) << "the page did not come";
        // The box comes over the middle of the page.
        QImage shot;
        for (int attempt = 0; attempt < 120 && running(); ++attempt) {
            shot = screenshot(QStringLiteral("html-alert-box.png"));
            if (!shot.isNull() && !near(shot.pixel(middle), kGreen) && near(shot.pixel(100, 100), kGreen))
                break;
            QThread::msleep(250);
        }
        ASSERT_FALSE(near(shot.pixel(middle), kGreen)) << "no box over the page";
        if (c.ending)
            xdotool({QStringLiteral("key"), QLatin1String(c.ending)});
        else
            process.terminate();
        if (QLatin1String(c.name) == QLatin1String("answered")) {
            // The box goes, the page stays, and the trial takes its response.
            const QImage after = waitForColour(QStringLiteral("html-alert-answered.png"), middle, kGreen);
            ASSERT_TRUE(near(after.pixel(middle), kGreen)) << "the box stayed";
            xdotool({QStringLiteral("key"), QStringLiteral("space")});
        }
        ASSERT_TRUE(process.waitForFinished(60000)) << "the run went on: " << logText().toStdString();
        EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
        const QList<QHash<QString, QString>> data = records(QStringLiteral("alert_raw.vtdat"));
        ASSERT_EQ(data.size(), 1) << logText().toStdString();
        if (QLatin1String(c.name) == QLatin1String("answered")) {
            EXPECT_EQ(data.first().value(QStringLiteral("response")), QStringLiteral("57"));
        } else {
            EXPECT_TRUE(logText().contains(QStringLiteral("Script had Experiment Quit."))) << logText().toStdString();
        }
    }
}

// While a text field of a page has the keyboard focus, what is typed goes to the field: a space in it
// neither turns an html instruction page nor ends an html trial whose valid response is the space. The
// page turns its colour once the field holds the whole text (xdotool may type a capital accented letter
// as its small one), tells the server what the field holds, and lets the field go; the space that
// follows is the page's or the trial's. A character beyond U+FFFF reaches an input and a text area
// whole (it once came as another character, cut to 16 bits); it has a key of its own on the server's
// keyboard, as a layout that has it gives it one.
TEST_F(HtmlXvfbTest, KeysTypedIntoAPagesTextFieldAreTheFieldsNotThePagesNavigation)
{
    using namespace htmlxvfb;
    const struct {
        const char* name;
        const char* typed;
        bool instructionPage;
        const char* field;
    } cases[] = {{"htmlpage", "ab c", true, "input"},
                 {"html trial", "Zo\xc3\xab \xc3\x91", false, "input"},
                 {"htmlpage, beyond U+FFFF", "a\xf0\x9f\x98\x80" "b", true, "input"},
                 {"html trial, beyond U+FFFF", "a\xf0\x9f\x98\x80" "b", false, "textarea"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::HttpPeer peer;
        ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 404}}}}))
            << qPrintable(peer.error());
        write(QStringLiteral("form.htm"),
              QStringLiteral("<html style=\"background: #202020\"><body><form onsubmit=\"return false\">"
                             "<%3 id=\"f\" autofocus onfocus=\"document.documentElement.style.background = '#c00000'\""
                             " oninput=\"if (this.value.toLowerCase() == '%1'.toLowerCase()) {"
                             " document.documentElement.style.background = '#00c000'; this.blur();"
                             " new Image().src = 'http://127.0.0.1:%2/field?' + encodeURIComponent(this.value); }\"></%3>"
                             "</form></body></html>")
                  .arg(QString::fromUtf8(c.typed))
                  .arg(peer.port())
                  .arg(QLatin1String(c.field))
                  .toUtf8());
        QByteArray script = "<text go> /items = (\"go\") </text>\n"
                            "<data> /columns = (trialnum, response) </data>\n";
        if (c.instructionPage) {
            script += "<htmlpage form> /file = \"form.htm\" </htmlpage>\n"
                      "<trial t> /stimulusframes = [1 = go] /validresponse = (\" \") /timeout = 500 </trial>\n"
                      "<block b> /trials = [1 = t] </block>\n"
                      "<expt> /preinstructions = (form) /blocks = [1 = b] </expt>\n";
        } else {
            script += "<html form> /items = (\"form.htm\") </html>\n"
                      "<trial t> /stimulusframes = [1 = form] /validresponse = (\" \") </trial>\n"
                      "<block b> /trials = [1 = t] </block>\n";
        }
        write(QStringLiteral("typing.vtx"), script);
        QFile::remove(dir.filePath(QStringLiteral("typing_raw.vtdat")));
        ASSERT_TRUE(keysForCharactersBeyondTheBmp(QString::fromUtf8(c.typed)));
        ASSERT_TRUE(start(QStringLiteral("typing.vtx"))) << logText().toStdString();
        // The page turns red once its field has the focus, which the engine gives it after the page
        // first shows: keys typed before would be the page's.
        const QPoint inPage(400, 200);
        const QImage red = waitForColour(QStringLiteral("html-typing-page.png"), inPage, kRed);
        ASSERT_TRUE(near(red.pixel(inPage), kRed)) << "the page's field did not take the focus";
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QString::fromUtf8(c.typed)});
        const QImage green = waitForColour(QStringLiteral("html-typing-typed.png"), inPage, kGreen);
        ASSERT_TRUE(near(green.pixel(inPage), kGreen)) << "the field did not get the text: " << logText().toStdString();
        xdotool({QStringLiteral("key"), QStringLiteral("space")});
        ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
        EXPECT_EQ(process.exitCode(), 1) << logText().toStdString();
        QStringList held;
        for (const testsupport::PeerRequest& request : peer.requests())
            held << QUrl::fromPercentEncoding(request.target().section(QLatin1Char('?'), 1).toUtf8()).toLower();
        EXPECT_EQ(held, QStringList{QString::fromUtf8(c.typed).toLower()});
        const QList<QHash<QString, QString>> data = records(QStringLiteral("typing_raw.vtdat"));
        ASSERT_EQ(data.size(), 1) << logText().toStdString();
        if (!c.instructionPage) {
            EXPECT_EQ(data.first().value(QStringLiteral("response")), QStringLiteral("57"));
        }
    }
}

// A green page on a black screen goes to a blue one of its own accord 300 ms after it is shown, by
// setting its location or by clicking a link from its script: the place shows the green page until the
// blue one has painted, in every trial, and never anything else between them (the screen's colour only
// after the trial). The engine's white once showed there for 100-270 ms between the two documents,
// and later, on a busy processor, for a picture just before the new one.
TEST_F(HtmlXvfbTest, APageThatGoesToAnotherDocumentKeepsItsLastPictureUntilTheNewOnePaints)
{
    using namespace htmlxvfb;
    const QRgb blue = qRgb(0, 0, 255), black = qRgb(0, 0, 0);
    write(QStringLiteral("second.htm"), "<html style=\"background: #0000ff\"><body></body></html>");
    const struct {
        const char* name;
        const char* move;
    } cases[] = {
        {"location", "location.href = 'second.htm';"},
        {"link clicked by script", "document.getElementById('next').click();"},
    };
    const QRect middle(380, 280, 40, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("first.htm"),
              QByteArray("<html style=\"background: #00c000\"><body><a id=\"next\" href=\"second.htm\"></a>"
                         "<script>setTimeout(function () { ")
                  + c.move + " }, 300);</script></body></html>");
        QFile::remove(dir.filePath(QStringLiteral("moves_raw.vtdat")));
        write(QStringLiteral("moves.vtx"),
              "<defaults> /screencolor = black /txbgcolor = black </defaults>\n"
              "<html page> /items = (\"first.htm\") /showborders = false /showscrollbars = false /size = (50%, 50%) </html>\n"
              "<trial t> /pretrialpause = 500 /stimulusframes = [1 = page] /validresponse = (\" \") /timeout = 1800 </trial>\n"
              "<block b> /trials = [1-4 = t] </block>\n"
              "<data> /columns = (trialnum, stimulusonset) </data>\n");
        // Most of the place: the pointer, should it show, hides no sight.
        PagePresser watcher({{middle, kGreen, 1200}, {middle, blue, 1200}, {middle, black, 1200}}, {});
        const QString problem = watcher.start(server->display());
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(start(QStringLiteral("moves.vtx"), QStringLiteral("monkey"))) << logText().toStdString();
        ASSERT_TRUE(process.waitForFinished(120000)) << logText().toStdString();
        const std::vector<PagePresser::Trial> trials = watcher.stop();
        ASSERT_EQ(records(QStringLiteral("moves_raw.vtdat")).size(), 4) << logText().toStdString();
        ASSERT_EQ(trials.size(), 4u) << logText().toStdString();
        for (size_t i = 0; i < trials.size(); ++i) {
            const PagePresser::Span &first = trials[i].sights[0], &second = trials[i].sights[1], &screen = trials[i].sights[2];
            SCOPED_TRACE(QStringLiteral("trial %1: green at server ms %2..%3, blue %4..%5, black %6..%7; other pictures %8")
                             .arg(i + 1)
                             .arg(first.from)
                             .arg(first.to)
                             .arg(second.from)
                             .arg(second.to)
                             .arg(screen.from)
                             .arg(screen.to)
                             .arg(trials[i].othersSeen)
                             .toStdString());
            ASSERT_TRUE(second.seen) << "the second page did not come";
            EXPECT_GT(serverMsBetween(second.from, first.from), 0);
            EXPECT_EQ(first.appearances, 1);
            EXPECT_EQ(trials[i].othersSeen, 0);
            if (screen.seen) {
                EXPECT_GT(serverMsBetween(screen.from, second.from), 0);
            }
        }
    }
}

// Two pages of one frame share a renderer: one page starts an endless script a moment after it is
// shown (its timer held until then), while the other may still be loading (its script comes from the
// server later). The other
// page comes at once in a renderer of its own, in every trial (its onload tells the server which
// presentation it was), the looping page keeps its renderer until its trial ends, and no page is
// left unfinished (the second page once stood 90 s and never came).
TEST(HtmlEndToEnd, APageThatSharesItsRendererWithALoopingPageComesInANewOne)
{
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{
        {QStringLiteral("/slow.js"), QJsonObject{{QStringLiteral("delay"), 1.5}, {QStringLiteral("body"), QStringLiteral("var slow = 1;")}}},
        {QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 404}}}}))
        << qPrintable(peer.error());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("loop.htm")),
                           "<html><body onload=\"setTimeout(function(){for(;;){}},100)\"><p>loop</p></body></html>");
    testsupport::writeFile(dir.filePath(QStringLiteral("plain.htm")),
                           QStringLiteral("<html><head><script src=\"http://127.0.0.1:%1/slow.js\"></script></head>"
                                          "<body onload=\"new Image().src = 'http://127.0.0.1:%1/shown?<% values.n = values.n + 1 %>'\">"
                                          "<p>plain</p></body></html>")
                               .arg(peer.port())
                               .toUtf8());
    testsupport::writeFile(dir.filePath(QStringLiteral("two.vtx")),
                           "<values>\n/n = 0\n</values>\n"
                           "<html loop>\n/items = (\"loop.htm\")\n</html>\n"
                           "<html plain>\n/items = (\"plain.htm\")\n</html>\n"
                           "<trial t>\n/stimulusframes = [1 = loop, plain]\n/validresponse = (\" \")\n</trial>\n"
                           "<block b>\n/trials = [1-3 = t]\n</block>\n"
                           "<monkey>\n/latencydistribution = constant(300)\n</monkey>\n"
                           "<data>\n/columns = (trialnum, response, values.n)\n</data>\n");
    const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("two.vtx"));
    const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
    ASSERT_EQ(result.exitCode, 1) << result.err.toStdString() << log.join('\n').toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("two_raw.vtdat")));
    EXPECT_EQ(testsupport::columnOf(data.records, QStringLiteral("response")),
              (QStringList{QStringLiteral("57"), QStringLiteral("57"), QStringLiteral("57")}));
    QStringList shown;
    for (const testsupport::PeerRequest& request : peer.requests()) {
        if (request.target().startsWith(QLatin1String("/shown")))
            shown << request.target();
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("/shown?1"), QStringLiteral("/shown?2"), QStringLiteral("/shown?3")}))
        << log.join('\n').toStdString();
    const QString loopPage = QStringLiteral("Page=%1\t").arg(dir.filePath(QStringLiteral("loop.htm")));
    int loopEnded = 0;
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(QLatin1String("Finished=no"))) << line.toStdString();
        if (line.contains(QLatin1String("Renderer=ended"))) {
            EXPECT_TRUE(line.startsWith(loopPage)) << line.toStdString();
            ++loopEnded;
        }
    }
    EXPECT_EQ(loopEnded, 3) << log.join('\n').toStdString();
}

// A page whose section fails (no such property) beside sections whose values change with each
// trial: every trial's page comes with its values (it reports them to the server), and the failure is
// said once on the console, in a run of four trials as in a run of one: a trial leaves no message of
// its own behind (each once did, a line of the run's message list and one of its element's, trial
// after trial).
TEST(HtmlEndToEnd, AFailedSectionOfAPageIsReportedOnceHoweverManyTrialsShowIt)
{
    QMap<int, int> reports;
    for (const int trials : {1, 4}) {
        SCOPED_TRACE(trials);
        testsupport::HttpPeer peer;
        ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 404}}}}))
            << qPrintable(peer.error());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        testsupport::writeFile(dir.filePath(QStringLiteral("p.htm")),
                               QStringLiteral("<html><body><p>[<% trial.t.trialnum %>]</p><script>new Image().src ="
                                              " 'http://127.0.0.1:%1/v?<% values.v %>-<% values.s %>';</script></body></html>")
                                   .arg(peer.port())
                                   .toUtf8());
        testsupport::writeFile(dir.filePath(QStringLiteral("fail.vtx")),
                               QStringLiteral("<values>\n/v = 0\n/s = \"\"\n</values>\n"
                                              "<html p>\n/items = (\"p.htm\")\n</html>\n"
                                              "<trial t>\n/ontrialbegin = [values.v = values.v + 1; values.s = concat(\"s\", values.v)]\n"
                                              "/stimulusframes = [1 = p]\n/validresponse = (\" \")\n</trial>\n"
                                              "<block b>\n/trials = [%1 = t]\n</block>\n"
                                              "<monkey>\n/latencydistribution = constant(300)\n</monkey>\n"
                                              "<data>\n/columns = (trialnum, values.v)\n</data>\n")
                                   .arg(trials == 1 ? QStringLiteral("1") : QStringLiteral("1-%1").arg(trials))
                                   .toUtf8());
        // The error makes the run one that failed, but every trial is run and recorded.
        const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("fail.vtx"));
        EXPECT_EQ(testsupport::readDataFile(dir.filePath(QStringLiteral("fail_raw.vtdat"))).records.size(), trials)
            << result.err.toStdString();
        QStringList values;
        QStringList expected;
        for (const testsupport::PeerRequest& request : peer.requests())
            values << request.target();
        for (int trial = 1; trial <= trials; ++trial)
            expected << QStringLiteral("/v?%1-s%1").arg(trial);
        EXPECT_EQ(values, expected);
        reports[trials] = result.err.count("trial.t.trialnum");
    }
    // Once on the console: it was once said a second time, as a failed evaluation.
    EXPECT_EQ(reports.value(1), 1);
    EXPECT_EQ(reports.value(4), reports.value(1));
}

// A page that came from the web reaches nothing local, whichever way it moves itself: a refresh, a
// script that sets its location, a frame, a form, and as an html instruction page too; shown by a
// script from the web and by a local script alike. The local page each one names reads a local file
// and sends it to the server: the server hears nothing from it, the log names each refusal, and the
// run completes. The same move made by a local page of a local script still reaches it.
TEST(HtmlEndToEnd, APageFromTheWebReachesNoLocalFileWhicheverWayItMoves)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString local = QUrl::fromLocalFile(dir.filePath(QStringLiteral("page.htm"))).toString();
    const struct {
        const char* kind;
        const char* page;
        QString body;
        bool instructionPage;
    } moves[] = {
        {"refresh", "/refresh.htm", QStringLiteral("<head><meta http-equiv=\"refresh\" content=\"0;url=%1\"></head>").arg(local),
         false},
        {"location", "/location.htm", QStringLiteral("<script>setTimeout(function () { location.href = '%1'; }, 50);</script>").arg(local),
         false},
        {"frame", "/frame.htm", QStringLiteral("<iframe src=\"%1\"></iframe>").arg(local), false},
        {"form", "/form.htm",
         QStringLiteral("<form action=\"%1\"><input name=\"a\" value=\"b\"></form>"
                        "<script>setTimeout(function () { document.forms[0].submit(); }, 50);</script>")
             .arg(local),
         false},
        {"instruction page", "/instructions.htm",
         QStringLiteral("<head><meta http-equiv=\"refresh\" content=\"0;url=%1\"></head>").arg(local), true},
    };
    // Each page in a trial of its own (or before them); the responder answers when the page had time
    // to move.
    const auto script = [&](const std::function<QString(const char*)>& location, const QString& data) {
        QString elements;
        QString trials;
        QString instructions;
        int n = 0;
        for (const auto& move : moves) {
            ++n;
            if (move.instructionPage) {
                elements += QStringLiteral("<htmlpage p%1>\n/file = \"%2\"\n</htmlpage>\n").arg(n).arg(location(move.page));
                instructions = QStringLiteral("/preinstructions = (p%1)\n").arg(n);
                continue;
            }
            elements += QStringLiteral("<html h%1>\n/items = (\"%2\")\n</html>\n<trial t%1>\n/stimulusframes = [1 = h%1]\n"
                                       "/validresponse = (\" \")\n</trial>\n")
                            .arg(n)
                            .arg(location(move.page));
            trials += QStringLiteral("%1%2 = t%3").arg(trials.isEmpty() ? QString() : QStringLiteral("; ")).arg(n).arg(n);
        }
        return elements + QStringLiteral("<block b>\n/trials = [%1]\n</block>\n"
                                         "<expt>\n%2/blocks = [1 = b]\n</expt>\n"
                                         "<monkey>\n/latencydistribution = constant(1500)\n</monkey>\n")
                                 .arg(trials, instructions)
            + data;
    };
    // The web script's data go to its server.
    const QString webScript = script([](const char* page) { return QString::fromLatin1(page + 1); },
                                     QStringLiteral("<data>\n/file = \"up\"\n/userid = \"lab\"\n</data>\n"));
    QJsonObject routes{{QStringLiteral("/web.vtx"), QJsonObject{{QStringLiteral("body"), webScript}}},
                       {QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 200}}}};
    const QJsonArray htmlType{QJsonArray{QStringLiteral("Content-Type"), QStringLiteral("text/html")}};
    for (const auto& move : moves) {
        routes.insert(QLatin1String(move.page),
                      QJsonObject{{QStringLiteral("body"), QStringLiteral("<html>%1<body>%2</body></html>").arg(move.body, QLatin1String(move.kind))},
                                  {QStringLiteral("headers"), htmlType}});
    }
    testsupport::HttpPeer server;
    ASSERT_TRUE(server.start(routes)) << qPrintable(server.error());
    testsupport::writeFile(dir.filePath(QStringLiteral("secret.txt")), "TopSecret42");
    testsupport::writeFile(dir.filePath(QStringLiteral("page.htm")),
                           QStringLiteral("<html><body>local<script>var x = new XMLHttpRequest(); var t = 'none';"
                                          " try { x.open('GET', 'secret.txt', false); x.send(); t = x.responseText; } catch (e) {}"
                                          " new Image().src = '%1?' + encodeURIComponent(t);</script></body></html>")
                               .arg(server.url(QStringLiteral("/leak")))
                               .toUtf8());
    testsupport::writeFile(dir.filePath(QStringLiteral("local.vtx")),
                           script([&](const char* page) { return server.url(QLatin1String(page)); }, QString()).toUtf8());

    for (const QString& run : {server.url(QStringLiteral("/web.vtx")), dir.filePath(QStringLiteral("local.vtx"))}) {
        SCOPED_TRACE(run.toStdString());
        QDir(dir.filePath(QStringLiteral("xdg"))).removeRecursively();
        const testsupport::ProcessResult result = testsupport::runVortelan(
            {run, QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-m"),
             QStringLiteral("monkey")},
            {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("XDG_DATA_HOME=%1/xdg").arg(dir.path())});
        const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        for (const auto& move : moves) {
            SCOPED_TRACE(move.kind);
            const QString refused = QStringLiteral("Page=%1\tRefused=%2")
                                        .arg(server.url(QLatin1String(move.page)), local);
            EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [&](const QString& line) { return line.startsWith(refused); }))
                << log.join(QLatin1Char('\n')).toStdString();
        }
    }
    for (const testsupport::PeerRequest& request : server.requests())
        EXPECT_FALSE(request.target().startsWith(QLatin1String("/leak"))) << request.target().toStdString();

    // A local page of a local script that moves to the local page: it reads the file, as it always did.
    testsupport::writeFile(dir.filePath(QStringLiteral("first.htm")),
                           QStringLiteral("<html><head><meta http-equiv=\"refresh\" content=\"0;url=page.htm\"></head></html>").toUtf8());
    testsupport::writeFile(dir.filePath(QStringLiteral("own.vtx")),
                           "<html h>\n/items = (\"first.htm\")\n</html>\n"
                           "<trial t>\n/stimulusframes = [1 = h]\n/validresponse = (\" \")\n</trial>\n"
                           "<block b>\n/trials = [1 = t]\n</block>\n"
                           "<monkey>\n/latencydistribution = constant(1500)\n</monkey>\n");
    const testsupport::ProcessResult own = runMonkey(dir, QStringLiteral("own.vtx"));
    EXPECT_EQ(own.exitCode, 1) << own.err.toStdString();
    QStringList sent;
    for (const testsupport::PeerRequest& request : server.requests())
        sent << request.target();
    EXPECT_TRUE(sent.contains(QStringLiteral("/leak?TopSecret42"))) << sent.join(QLatin1Char('\n')).toStdString();
}

// A local page that moves itself to a pipe, or shows one in a frame or as a picture, or moves to a
// folder, reads none of them: each trial ends when its time is up, every trial is recorded, and the
// run completes; the log names each move refused. Read, the pipe held the page and its run for ever,
// beyond its trials and a stop signal. A pipe named as a shared worker's script or as a download,
// which the engine opens on threads that the program's end waits for, holds nothing either: the
// program ends with its run.
TEST(HtmlEndToEnd, APageThatMovesToAPipeOrAFolderLeavesItsTrialsOnTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const struct {
        const char* page;
        const char* body;
        const char* target;  // null for a part of the page, which is no move
    } moves[] = {
        {"refresh.htm", "<head><meta http-equiv=\"refresh\" content=\"0;url=pipe\"></head><body>r</body>", "pipe"},
        {"frame.htm", "<body>f<iframe src=\"pipe\"></iframe></body>", "pipe"},
        {"picture.htm", "<body>p<img src=\"pipe\"></body>", nullptr},
        {"folder.htm", "<head><meta http-equiv=\"refresh\" content=\"0;url=folder/\"></head><body>d</body>", "folder/"},
        {"worker.htm", "<body>w<script>try { new SharedWorker('pipe'); } catch (e) {}</script></body>", nullptr},
        {"download.htm", "<body>l<a id=\"l\" download href=\"pipe\">x</a><script>document.getElementById('l').click();</script></body>",
         nullptr},
    };
    QString elements;
    QString trials;
    int n = 0;
    for (const auto& move : moves) {
        ++n;
        testsupport::writeFile(dir.filePath(QLatin1String(move.page)), QByteArray("<html>") + move.body + "</html>");
        elements += QStringLiteral("<html h%1>\n/items = (\"%2\")\n</html>\n<trial t%1>\n/stimulusframes = [1 = h%1]\n"
                                   "/trialduration = 1500\n/validresponse = (0)\n</trial>\n")
                        .arg(n)
                        .arg(QLatin1String(move.page));
        trials += QStringLiteral("%1%2 = t%2").arg(trials.isEmpty() ? QString() : QStringLiteral("; ")).arg(n);
    }
    testsupport::writeFile(dir.filePath(QStringLiteral("pipe.vtx")),
                           (elements + QStringLiteral("<block b>\n/trials = [%1]\n</block>\n"
                                                      "<data>\n/columns = (trialnum, trialcode)\n</data>\n")
                                           .arg(trials))
                               .toUtf8());
    QElapsedTimer clock;
    clock.start();
    const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("pipe.vtx"));
    // A guard, far above the 6 s of its trials: the pipe held a trial for 90 s, and the program to its end.
    EXPECT_LT(clock.elapsed(), 85000);
    const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
    ASSERT_EQ(result.exitCode, 1) << result.err.toStdString() << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(testsupport::columnOf(testsupport::readDataFile(dir.filePath(QStringLiteral("pipe_raw.vtdat"))).records,
                                    QStringLiteral("trialcode")),
              (QStringList{QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3"), QStringLiteral("t4"),
                           QStringLiteral("t5"), QStringLiteral("t6")}));
    for (const auto& move : moves) {
        SCOPED_TRACE(move.page);
        if (!move.target)
            continue;
        const QString refused = QStringLiteral("Page=%1\tRefused=%2\tReason=Not a regular file")
                                    .arg(dir.filePath(QLatin1String(move.page)),
                                         QUrl::fromLocalFile(dir.filePath(QLatin1String(move.target))).toString());
        EXPECT_TRUE(log.contains(refused)) << log.join(QLatin1Char('\n')).toStdString();
    }
}

// A page whose timer reports to a server 1000 ms after its script starts, shown for 300 ms after a
// pre-trial pause of 1500 ms: the page runs only from its frame, and its timer never fires (its start
// report comes in every trial). A page loaded and run under the cover during the pause once reported
// its timer in every trial, and thought itself visible.
TEST(HtmlEndToEnd, APagesTimerRunsOnlyFromItsFrameNotInThePretrialPause)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 404}}}}))
        << qPrintable(peer.error());
    testsupport::writeFile(dir.filePath(QStringLiteral("timer.htm")),
                           QStringLiteral("<html><body><p>timer</p><script>\n"
                                          "new Image().src = 'http://127.0.0.1:%1/report?started=' + document.visibilityState;\n"
                                          "setTimeout(function () { new Image().src = 'http://127.0.0.1:%1/report?fired=1'; }, 1000);\n"
                                          "</script></body></html>\n")
                               .arg(peer.port())
                               .toUtf8());
    testsupport::writeFile(dir.filePath(QStringLiteral("timer.vtx")),
                           "<html page> /items = (\"timer.htm\") </html>\n"
                           "<trial t> /pretrialpause = 1500 /stimulusframes = [1 = page] /validresponse = (\" \")\n"
                           "/timeout = 3000 </trial>\n"
                           "<block b> /trials = [1-3 = t] </block>\n"
                           "<monkey> /latencydistribution = constant(300) </monkey>\n"
                           "<data> /columns = (trialnum, stimulusonset, latency) </data>\n");
    const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("timer.vtx"));
    ASSERT_EQ(result.exitCode, 1) << result.err.toStdString();
    const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("timer_raw.vtdat")));
    ASSERT_EQ(data.records.size(), 3);
    // Each trial showed its page for the responder's 300 ms.
    for (const auto& record : data.records)
        EXPECT_GE(record.value(QStringLiteral("latency")).toLongLong(), 300);
    const QList<QPair<QString, QString>> reports = pageReports(peer);
    const QPair<QString, QString> start = qMakePair(QStringLiteral("started"), QStringLiteral("visible"));
    const QList<QPair<QString, QString>> started = {start, start, start};
    EXPECT_EQ(reports, started) << htmlRunLog(dir.path() + QStringLiteral("/xdg")).join('\n').toStdString();
}

// On one CPU kept busy by another thread, a full-screen page of 50,000 words (no script) and a page that
// takes 80 MB every 50 ms: each trial records the page's onset, inside the trial, and the renderer of
// the page without a script is never ended as held by a script. The long page once came in one trial
// of three, its renderer ended as "busy (a script of the page ran on)" after seconds of black screen,
// and the busy page was recorded unseen (-1) or at a time after its trial had ended.
TEST(HtmlEndToEnd, ALargeOrBusyPageOnOneBusyCpuHasItsOnsetInsideEachTrial)
{
    QString words;
    for (int i = 0; i < 50000; ++i)
        words += QStringLiteral("word%1 ").arg(i % 97);
    const struct {
        const char* name;
        QString page;
    } cases[] = {
        {"50,000 words", QStringLiteral("<html><body><p>%1</p></body></html>").arg(words)},
        {"80 MB every 50 ms",
         QStringLiteral("<html style=\"background: #00c000\"><body><p>busy</p><script>var kept = [];"
                        " setInterval(function () { kept.push(new Uint8Array(80e6).fill(1)); if (kept.length > 3) kept.shift(); }, 50);"
                        "</script></body></html>")},
    };
    // This process and everything it starts share the first CPU it may use with a thread that spins.
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    std::atomic<bool> spinning{true};
    std::thread spinner([&spinning] {
        volatile std::uint64_t n = 0;
        while (spinning.load(std::memory_order_relaxed))
            n = n + 1;
    });
    const auto restore = qScopeGuard([&] {
        spinning = false;
        spinner.join();
        sched_setaffinity(0, sizeof(before), &before);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        testsupport::writeFile(dir.filePath(QStringLiteral("p.htm")), c.page.toUtf8());
        testsupport::writeFile(dir.filePath(QStringLiteral("busy.vtx")),
                               "<html page> /items = (\"p.htm\") /size = (100%, 100%) </html>\n"
                               "<trial t> /pretrialpause = 500 /stimulusframes = [1 = page] /validresponse = (\" \")\n"
                               "/timeout = 4000 </trial>\n"
                               "<block b> /trials = [1-3 = t] </block>\n"
                               "<monkey> /latencydistribution = constant(300) </monkey>\n"
                               "<data> /columns = (trialnum, stimulusonset, latency, trialduration) </data>\n");
        const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("busy.vtx"));
        const QString log = htmlRunLog(dir.path() + QStringLiteral("/xdg")).join('\n');
        ASSERT_EQ(result.exitCode, 1) << result.err.toStdString() << log.toStdString();
        const testsupport::DataTable data = testsupport::readDataFile(dir.filePath(QStringLiteral("busy_raw.vtdat")));
        ASSERT_EQ(data.records.size(), 3) << log.toStdString();
        for (const auto& record : data.records) {
            const qint64 onset = record.value(QStringLiteral("stimulusonset")).toLongLong();
            // Shown (-1 is a page never shown), and inside its own trial as the program timed it.
            EXPECT_NE(onset, -1) << log.toStdString();
            EXPECT_LE(onset, record.value(QStringLiteral("trialduration")).toLongLong()) << log.toStdString();
        }
        if (c.page.contains(QLatin1String("word1 "))) {
            EXPECT_FALSE(log.contains(QLatin1String("Renderer=ended"))) << log.toStdString();
        }
    }
}

// What a page from the web is refused is logged once for the page and kind, however often it asks:
// a page that makes frames of a local file in a loop wrote hundreds of lines a second. What the
// engine refuses a page itself is logged as well: what it says in the page's console (a fetch, a
// worker, a part of a data: or blob: page, a refresh of a second page), the local parts the engine
// refuses without a word (pictures, style sheets, videos and sounds, srcset) and a server's redirect
// to a local file.
TEST(HtmlEndToEnd, WhatAWebPageIsRefusedIsLoggedOncePerKind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::writeFile(dir.filePath(QStringLiteral("secret.txt")), "TopSecret42");
    const QString local = QUrl::fromLocalFile(dir.filePath(QStringLiteral("secret.txt"))).toString();
    const auto htmlRoute = [](const QString& body) {
        return QJsonObject{{QStringLiteral("body"), body},
                           {QStringLiteral("headers"), QJsonArray{QJsonArray{QStringLiteral("Content-Type"), QStringLiteral("text/html")}}}};
    };
    // The other site: a page that refreshes to the local file, and an address that sends its
    // visitor there.
    testsupport::HttpPeer other;
    ASSERT_TRUE(other.start(QJsonObject{
        {QStringLiteral("/refreshes.htm"),
         htmlRoute(QStringLiteral("<html><head><meta http-equiv=\"refresh\" content=\"0;url=%1\"></head><body>2</body></html>").arg(local))},
        {QStringLiteral("/tofile"),
         QJsonObject{{QStringLiteral("status"), 302},
                     {QStringLiteral("headers"), QJsonArray{QJsonArray{QStringLiteral("Location"), local}}}}},
        {QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 200}}}}))
        << qPrintable(other.error());
    const QString engine = QStringLiteral("the web engine refuses a page from the web every local ");
    const struct {
        const char* name;
        QString body;  // of the page, in its <body>
        QString refused;
        QString reason;
    } pages[] = {
        {"frames", QStringLiteral("<script>setInterval(function () { var f = document.createElement('iframe'); f.src = '%1';"
                                  " document.body.appendChild(f); }, 5);</script>").arg(local),
         local, QStringLiteral("a page from the web reaches only web locations")},
        {"fetch", QStringLiteral("<script>fetch('%1').catch(function () {});</script>").arg(local), local, engine + "fetch"},
        {"pictures", QStringLiteral("<script>setInterval(function () { var i = new Image(); i.src = '%1';"
                                    " document.body.appendChild(i); }, 5);</script>").arg(local),
         local, engine + "picture"},
        {"srcset", QStringLiteral("<img srcset=\"%1 1x\">").arg(local), local, engine + "picture"},
        {"css", QStringLiteral("<link rel=\"stylesheet\" href=\"%1\">").arg(local), local, engine + "style sheet"},
        {"video", QStringLiteral("<video autoplay src=\"%1\"></video>").arg(local), local, engine + "video or sound"},
        {"audio", QStringLiteral("<audio autoplay src=\"%1\"></audio>").arg(local), local, engine + "video or sound"},
        // Refused as it is made: the page's console hears of it when the page does not catch it.
        {"worker", QStringLiteral("<script>new Worker('%1');</script>").arg(local), local, engine + "worker"},
        {"data", QStringLiteral("<script>location = 'data:text/html,<img src=%1>';</script>").arg(local), local,
         engine + "resource"},
        {"blob", QStringLiteral("<script>location = URL.createObjectURL(new Blob(['<img src=%1>'], {type: 'text/html'}));"
                                "</script>").arg(local),
         local, engine + "resource"},
        {"refresh", QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=%1\">").arg(other.url(QStringLiteral("/refreshes.htm"))),
         local, engine + "resource"},
        {"redirect", QStringLiteral("<script>location = '%1';</script>").arg(other.url(QStringLiteral("/tofile"))),
         other.url(QStringLiteral("/tofile")), QStringLiteral("the web engine refuses every redirect to a location off the web")},
    };
    QJsonObject routes{{QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 200}}}};
    QString script;
    QStringList trials;
    for (const auto& page : pages) {
        const QString name = QLatin1String(page.name);
        routes.insert(QStringLiteral("/%1.htm").arg(name),
                      htmlRoute(QStringLiteral("<html><body>%1%2</body></html>").arg(name, page.body)));
        trials << QStringLiteral("%1 = t%2").arg(trials.size() + 1).arg(name);
    }
    testsupport::HttpPeer server;
    ASSERT_TRUE(server.start(routes)) << qPrintable(server.error());
    for (const auto& page : pages) {
        script += QStringLiteral("<html h%1>\n/items = (\"%2\")\n</html>\n"
                                 "<trial t%1>\n/stimulusframes = [1 = h%1]\n/trialduration = 1500\n/validresponse = (0)\n</trial>\n")
                      .arg(QLatin1String(page.name), server.url(QStringLiteral("/%1.htm").arg(QLatin1String(page.name))));
    }
    script += QStringLiteral("<block b>\n/trials = [%1]\n</block>\n").arg(trials.join(QStringLiteral("; ")));
    testsupport::writeFile(dir.filePath(QStringLiteral("refused.vtx")), script.toUtf8());
    const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("refused.vtx"));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    const QStringList log = htmlRunLog(dir.path() + QStringLiteral("/xdg"));
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        const QString line = QStringLiteral("Page=%1\tRefused=%2\tReason=%3")
                                 .arg(server.url(QStringLiteral("/%1.htm").arg(QLatin1String(page.name))), page.refused, page.reason);
        EXPECT_EQ(log.filter(line).size(), 1) << log.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(log.filter(QStringLiteral("\tRefused=")).size(), int(std::size(pages))) << log.join(QLatin1Char('\n')).toStdString();
}

// A local page named with a place in it ("page.htm#part") is loaded, and its scripts read the place:
// it was refused at load, and the place was lost where a page came at run time.
TEST(HtmlEndToEnd, ALocalPageNamedWithAPlaceInItKeepsThePlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::HttpPeer server;
    ASSERT_TRUE(server.start(QJsonObject{{QStringLiteral("*"), QJsonObject{{QStringLiteral("status"), 200}}}}))
        << qPrintable(server.error());
    testsupport::writeFile(dir.filePath(QStringLiteral("place.htm")),
                           QStringLiteral("<html><body>p<script>new Image().src = '%1?' + encodeURIComponent(location.hash);"
                                          "</script></body></html>")
                               .arg(server.url(QStringLiteral("/hash")))
                               .toUtf8());
    testsupport::writeFile(dir.filePath(QStringLiteral("place.vtx")),
                           "<html h>\n/items = (\"place.htm#part2\")\n</html>\n"
                           "<trial t>\n/stimulusframes = [1 = h]\n/trialduration = 1000\n/validresponse = (0)\n</trial>\n"
                           "<block b>\n/trials = [1 = t]\n</block>\n");
    const testsupport::ProcessResult result = runMonkey(dir, QStringLiteral("place.vtx"));
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("Unable to load the html file")) << result.err.toStdString();
    QStringList sent;
    for (const testsupport::PeerRequest& request : server.requests())
        sent << request.target();
    EXPECT_TRUE(sent.contains(QStringLiteral("/hash?%23part2"))) << sent.join(QLatin1Char('\n')).toStdString();
}
