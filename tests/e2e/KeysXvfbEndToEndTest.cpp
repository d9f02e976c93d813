// Keys as a participant presses them, under a private X server with xdotool: the key that ended one
// question is no answer to the next, and a key held down over trials, which the server repeats, is
// one press and one release.
#include "e2e/XvfbParticipantRun.h"

#include <functional>

namespace keysxvfb {

// Far from the black screen's colour: a box, a button or a text.
bool standsOut(QRgb pixel)
{
    return qMax(qMax(qRed(pixel), qGreen(pixel)), qBlue(pixel)) > 64;
}

// The rows of the shot in which something other than the screen shows.
int shownRows(const QImage& shot)
{
    int rows = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (standsOut(shot.pixel(x, y))) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

class KeysXvfbRunSerial : public xvfbrun::XvfbParticipantRun
{
protected:
    int recordsSoFar(const QString& name) const
    {
        return qMax(0, testsupport::readFile(dir.filePath(name)).count('\n') - 1);
    }

    // Waits, while the run goes on, until the data file holds count records (looking up to polls
    // times, 50 ms apart).
    bool waitForRecords(const QString& name, int count, int polls = 1200)
    {
        for (int i = 0; i < polls && process.state() == QProcess::Running; ++i) {
            if (recordsSoFar(name) >= count)
                return true;
            QThread::msleep(50);
        }
        return recordsSoFar(name) >= count;
    }

    // The first shot, while the run goes on, that shows something in as many rows as accepted says.
    QImage waitForScreen(const QString& name, const std::function<bool(int)>& accepted)
    {
        QImage shot;
        for (int attempt = 0; attempt < 120 && process.state() == QProcess::Running; ++attempt) {
            shot = screenshot(name);
            if (!shot.isNull() && accepted(shownRows(shot)))
                return shot;
            QThread::msleep(250);
        }
        return QImage();
    }
};

} // namespace keysxvfb

using keysxvfb::KeysXvfbRunSerial;

TEST_F(KeysXvfbRunSerial, TheKeyThatEndedAQuestionIsNoAnswerToTheNext)
{
    write(QStringLiteral("oe.vtx"), "<defaults> /screencolor = black </defaults>\n"
                                    "<openended oe> /multiline = true /numlines = 3 </openended>\n"
                                    "<openended oe2> </openended>\n"
                                    "<block b> /trials = [1 = oe; 2 = oe2] </block>\n"
                                    "<data> /columns = (trialcode, response) </data>\n");
    ASSERT_TRUE(start(QStringLiteral("oe.vtx"))) << logText().toStdString();
    const QImage first = waitForScreen(QStringLiteral("keys-openended-first.png"), [](int rows) { return rows > 0; });
    ASSERT_FALSE(first.isNull()) << logText().toStdString();
    const int firstRows = keysxvfb::shownRows(first);
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("a")}));
    // The line feed that sends a box of several lines its answer: Return goes up while Ctrl is down.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}));
    ASSERT_TRUE(waitForRecords(QStringLiteral("oe_raw.vtdat"), 1)) << logText().toStdString();
    // The second question's box, of one line, once it shows; a run that ended it at once shows none.
    waitForScreen(QStringLiteral("keys-openended-second.png"), [firstRows](int rows) { return rows > 0 && rows < firstRows; });
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("x")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(process.waitForFinished(60000)) << logText().toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("oe_raw.vtdat"));
    ASSERT_EQ(rows.size(), 2) << logText().toStdString();
    EXPECT_EQ(rows[0].value(QStringLiteral("response")), QStringLiteral("a"));
    EXPECT_EQ(rows[1].value(QStringLiteral("response")), QStringLiteral("x"));
}

TEST_F(KeysXvfbRunSerial, AHeldKeyIsOnePressAndOneReleaseWhateverTheServerRepeats)
{
    write(QStringLiteral("held.vtx"), "<defaults> /screencolor = black </defaults>\n"
                                      "<text a> /items = (\"+\") /txcolor = white </text>\n"
                                      "<trial go> /validresponse = (\"g\") </trial>\n"
                                      "<trial press> /stimulusframes = [1 = a] /validresponse = (\" \") </trial>\n"
                                      "<trial held> /stimulusframes = [1 = a] /validresponse = (\" \") /timeout = 1500 </trial>\n"
                                      "<trial release> /stimulusframes = [1 = a] /validresponse = (-57) /timeout = 1500 </trial>\n"
                                      "<block b> /trials = [1 = go; 2 = press; 3 = held; 4 = release; 5 = go] </block>\n"
                                      "<data> /columns = (trialcode, response) </data>\n");
    const QString data = QStringLiteral("held_raw.vtdat");
    ASSERT_TRUE(start(QStringLiteral("held.vtx"))) << logText().toStdString();
    // g until the first trial has taken one, so that the space goes down while the second waits.
    for (int i = 0; i < 100 && recordsSoFar(data) < 1 && process.state() == QProcess::Running; ++i) {
        xdotool({QStringLiteral("key"), QStringLiteral("g")});
        waitForRecords(data, 1, 10);
    }
    ASSERT_EQ(recordsSoFar(data), 1) << logText().toStdString();
    // A key that went down before the trial began is no answer to it: the space goes down once the
    // second trial shows its cross (the first shows nothing).
    ASSERT_FALSE(waitForScreen(QStringLiteral("keys-held-press.png"), [](int rows) { return rows > 0; }).isNull())
        << logText().toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("space")}));
    // Held until the two trials after the press have ended: over the server's repeats, which begin
    // some 660 ms into the hold.
    const bool ended = waitForRecords(data, 4);
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("space")}));
    ASSERT_TRUE(ended) << logText().toStdString();
    for (int i = 0; i < 100 && process.state() == QProcess::Running; ++i) {
        xdotool({QStringLiteral("key"), QStringLiteral("g")});
        process.waitForFinished(200);
    }
    ASSERT_EQ(process.state(), QProcess::NotRunning);
    const QList<QHash<QString, QString>> rows = records(data);
    ASSERT_EQ(rows.size(), 5) << logText().toStdString();
    EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("response")), (QStringList{"34", "57", "0", "0", "34"}));
}
