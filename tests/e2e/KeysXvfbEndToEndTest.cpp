// Keys as a participant presses them, under a private X server with xdotool: the key that ended one
// question is no answer to the next, a key held down over trials or a question, which the server
// repeats, is one press and one release, and a key named by a character of any alphabet is the key
// that types it on the server's layout.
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

    // Gives the keys again, a second apart, until the data file holds count records: keys given before
    // a trial listens are lost.
    void keysUntilRecords(const QString& name, int count, const QStringList& keys)
    {
        for (int attempt = 0; attempt < 60 && recordsSoFar(name) < count && process.state() == QProcess::Running; ++attempt) {
            xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + keys);
            process.waitForFinished(1000);
        }
    }

    // The private server's keyboard layout; false where setxkbmap cannot set it.
    bool setLayout(const QString& layout, QString& why)
    {
        QProcess setter;
        setter.start(QStringLiteral("setxkbmap"),
                     {QStringLiteral("-display"), server->display(), QStringLiteral("-layout"), layout});
        if (setter.waitForFinished(30000) && setter.exitStatus() == QProcess::NormalExit && setter.exitCode() == 0)
            return true;
        why = QStringLiteral("setxkbmap could not set the layout %1: %2")
                  .arg(layout, QString::fromLocal8Bit(setter.readAllStandardError()));
        return false;
    }

    // Clicks what shows in the bottom quarter of the screen: a survey page's button.
    void clickTheButtonBelow()
    {
        const QImage shot = screenshot(QStringLiteral("keys-button-below.png"));
        QRect shown;
        for (int y = shot.height() * 3 / 4; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (standsOut(shot.pixel(x, y)))
                    shown |= QRect(x, y, 1, 1);
            }
        }
        ASSERT_FALSE(shown.isEmpty()) << "no button below";
        xdotool({QStringLiteral("mousemove"), QString::number(shown.center().x()), QString::number(shown.center().y()),
                 QStringLiteral("click"), QStringLiteral("1")});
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

// The server's repeats are told by the missing release between them, not by their timing: a repeat
// delay lengthened while the program runs, after it has seen a held key's repeats, makes the first
// repeat no new press either.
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
    for (const bool lengthened : {false, true}) {
        SCOPED_TRACE(lengthened ? "repeat delay lengthened to 1500 ms during the run" : "the server's repeat delay");
        QFile::remove(dir.filePath(data));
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
        if (lengthened) {
            // g held over the second trial, which takes no g, well past the repeat delay, so that the
            // program sees its repeats; then the delay grows.
            ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("g")}));
            process.waitForFinished(1500);
            ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("g")}));
            QProcess xset;
            xset.start(QStringLiteral("xset"), {QStringLiteral("-display"), server->display(), QStringLiteral("r"),
                                                QStringLiteral("rate"), QStringLiteral("1500")});
            ASSERT_TRUE(xset.waitForFinished(30000) && xset.exitCode() == 0);
            ASSERT_EQ(recordsSoFar(data), 1) << "g answered the second trial: " << logText().toStdString();
        }
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("space")}));
        // Held until the two trials after the press have ended: over the server's repeats, which begin
        // some 660 ms (or 1500 ms) into the hold.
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
}

// A Return held from the pause before a question until after its box shows, over the server's
// repeats, sends no answer: the question takes what is typed after it, and the next the answer
// typed then.
TEST_F(KeysXvfbRunSerial, AHeldReturnSendsNoAnswerToTheNextQuestion)
{
    write(QStringLiteral("hold.vtx"), "<defaults> /screencolor = black </defaults>\n"
                                      "<openended first> </openended>\n"
                                      "<openended second> /pretrialpause = 3000 </openended>\n"
                                      "<openended third> </openended>\n"
                                      "<block b> /trials = [1 = first; 2 = second; 3 = third] </block>\n"
                                      "<data> /columns = (trialcode, response) </data>\n");
    const QString data = QStringLiteral("hold_raw.vtdat");
    ASSERT_TRUE(start(QStringLiteral("hold.vtx"))) << logText().toStdString();
    ASSERT_FALSE(waitForScreen(QStringLiteral("keys-hold-first.png"), [](int rows) { return rows > 0; }).isNull())
        << logText().toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("a")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(waitForRecords(data, 1)) << logText().toStdString();
    ASSERT_FALSE(waitForScreen(QStringLiteral("keys-hold-pause.png"), [](int rows) { return rows == 0; }).isNull())
        << logText().toStdString();
    // Down during the pause, held until the box shows and then well past the server's repeat delay
    // (660 ms unless set otherwise), so that repeats come while the box shows.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Return")}));
    const QImage down = screenshot(QStringLiteral("keys-hold-down.png"));
    if (down.isNull() || keysxvfb::shownRows(down) > 0) {
        xdotool({QStringLiteral("keyup"), QStringLiteral("Return")});
        GTEST_SKIP() << "Return went down only once the second box showed: the machine was too slow for the pause";
    }
    const QImage shown = waitForScreen(QStringLiteral("keys-hold-second.png"), [](int rows) { return rows > 0; });
    if (!shown.isNull())
        process.waitForFinished(2500);
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("Return")}));
    ASSERT_FALSE(shown.isNull()) << logText().toStdString();
    ASSERT_EQ(process.state(), QProcess::Running) << logText().toStdString();
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("x")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(waitForRecords(data, 2)) << logText().toStdString();
    keysUntilRecords(data, 3, {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace"), QStringLiteral("q"), QStringLiteral("Return")});
    process.waitForFinished(60000);
    ASSERT_EQ(process.state(), QProcess::NotRunning) << logText().toStdString();
    const QList<QHash<QString, QString>> rows = records(data);
    EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("response")), (QStringList{"a", "x", "q"})) << logText().toStdString();
}

// A key named by a character is the key that types it on the server's layout, whatever alphabet the
// character belongs to; where no key types it, the script is refused at load. The responder presses
// the named key: its records hold the key's code, scored correct.
TEST_F(KeysXvfbRunSerial, AKeyNamedByAnyCharacterIsTheKeyThatTypesItOnTheLayout)
{
    const struct {
        const char* layout;
        const char* character;
        int code; // 0: refused
    } cases[] = {
        {"de", "\xE2\x82\xAC", 18}, // the euro sign, AltGr+E
        {"de", "\xC3\xA4", 40},
        {"gr", "\xCF\x89", 47}, // omega
        {"gr", "\xCE\xB1", 30}, // alpha
        {"us", "\xC3\xA4", 0},
        {"us", "\xE2\x82\xAC", 0},
        // Two alphabets: a character names the key that types it in either group, whichever is in use.
        {"us,ru", "\xD1\x84", 30}, // ef, on the A key
        {"ru,us", "q", 16},
        {"us,ru", "\xC3\xA4", 0},
    };
    const QStringList display{QStringLiteral("DISPLAY=") + server->display(), QStringLiteral("QT_QPA_PLATFORM=xcb")};
    for (const auto& row : cases) {
        const QString character = QString::fromUtf8(row.character);
        SCOPED_TRACE(QStringLiteral("%1 on %2").arg(character, QLatin1String(row.layout)).toStdString());
        QString why;
        if (!setLayout(QLatin1String(row.layout), why))
            GTEST_SKIP() << why.toStdString();
        QFile::remove(dir.filePath(QStringLiteral("named_raw.vtdat")));
        write(QStringLiteral("named.vtx"),
              QStringLiteral("<monkey> /latencydistribution = constant(200) </monkey>\n"
                             "<trial k> /validresponse = (\"%1\") /correctresponse = (\"%1\") /timeout = 5000 </trial>\n"
                             "<block b> /trials = [1-2 = k] </block>\n"
                             "<data> /columns = (trialcode, response, correct) </data>\n")
                  .arg(character)
                  .toUtf8());
        const testsupport::RunOutcome outcome =
            runHere({QStringLiteral("named.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                     QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
                    display);
        if (row.code == 0) {
            EXPECT_TRUE(outcome.err.contains(QStringLiteral("No key of the keyboard layout types '%1'.").arg(character)))
                << outcome.err.toStdString();
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("named_raw.vtdat"))));
            EXPECT_EQ(outcome.exitCode, 0);
            continue;
        }
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("named_raw.vtdat"));
        EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("response")),
                  (QStringList{QString::number(row.code), QString::number(row.code)}))
            << outcome.err.toStdString();
        EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("correct")), (QStringList{"1", "1"}));
    }
}

// At a German keyboard the euro sign is AltGr+E: a participant who presses it, and the responder who
// answers with it, answer each of three trials that name it, every trial recorded right. (With a
// trial's time-out the responder's default latencies, drawn around 100 ms before it, miss one trial
// in six whatever the key: that is the model, not a lost key, so these trials have none.)
TEST_F(KeysXvfbRunSerial, AltGrAndEForTheEuroSignAnswersEveryTrial)
{
    QString why;
    if (!setLayout(QStringLiteral("de"), why))
        GTEST_SKIP() << why.toStdString();
    for (const char* mode : {"human", "monkey"}) {
        SCOPED_TRACE(mode);
        write(QStringLiteral("euro.vtx"), "<defaults> /screencolor = black </defaults>\n"
                                          "<text plus> /items = (\"+\") /txcolor = white </text>\n"
                                          "<trial k> /stimulusframes = [1 = plus] /validresponse = (\"\xE2\x82\xAC\") "
                                          "/correctresponse = (\"\xE2\x82\xAC\") </trial>\n"
                                          "<block b> /trials = [1-3 = k] </block>\n"
                                          "<data> /columns = (trialnum, response, correct) </data>\n");
        const QString data = QStringLiteral("euro_raw.vtdat");
        QFile::remove(dir.filePath(data));
        if (QLatin1String(mode) == QLatin1String("human")) {
            ASSERT_TRUE(start(QStringLiteral("euro.vtx"))) << logText().toStdString();
            for (int trial = 1; trial <= 3; ++trial)
                keysUntilRecords(data, trial, {QStringLiteral("ISO_Level3_Shift+e")});
            process.waitForFinished(60000);
            ASSERT_EQ(process.state(), QProcess::NotRunning) << logText().toStdString();
        } else {
            const testsupport::RunOutcome outcome =
                runHere({QStringLiteral("euro.vtx"), QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"),
                         QStringLiteral("1"), QStringLiteral("-m"), QStringLiteral("monkey")},
                        {QStringLiteral("DISPLAY=") + server->display(), QStringLiteral("QT_QPA_PLATFORM=xcb")});
            ASSERT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
        }
        const QList<QHash<QString, QString>> rows = records(data);
        EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("response")), (QStringList{"18", "18", "18"}))
            << logText().toStdString();
        EXPECT_EQ(testsupport::columnOf(rows, QStringLiteral("correct")), (QStringList{"1", "1", "1"}));
    }
}

// The keypad with Num Lock on types digits: keypad n picks point n of a likert scale, as the digit
// keys above the letters do, and the keypad's Enter records it.
TEST_F(KeysXvfbRunSerial, KeypadDigitsWithNumLockOnPickTheirPointsOfALikertScale)
{
    write(QStringLiteral("pad.vtx"), "<defaults> /screencolor = black </defaults>\n"
                                     "<likert l> /numpoints = 9 </likert>\n"
                                     "<block b> /trials = [1-5 = l] </block>\n"
                                     "<data> /columns = (trialnum, response) </data>\n");
    const QString data = QStringLiteral("pad_raw.vtdat");
    ASSERT_TRUE(start(QStringLiteral("pad.vtx"))) << logText().toStdString();
    // Num Lock goes on once; xdotool then types each keypad digit with it on, as a participant would.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    const QStringList digits{QStringLiteral("2"), QStringLiteral("7"), QStringLiteral("9"), QStringLiteral("1"),
                             QStringLiteral("5")};
    for (int i = 0; i < digits.size(); ++i)
        keysUntilRecords(data, i + 1, {QStringLiteral("KP_") + digits[i], QStringLiteral("KP_Enter")});
    process.waitForFinished(60000);
    ASSERT_EQ(process.state(), QProcess::NotRunning) << logText().toStdString();
    EXPECT_EQ(testsupport::columnOf(records(data), QStringLiteral("response")), digits) << logText().toStdString();
}

// A key that went down before a question, a survey page or an instruction page showed, still held while
// it shows (over the server's repeats), answers nothing there: the answer recorded is the one given
// after it went up. The key was pressed to answer the trial before, or was down before the run began.
TEST_F(KeysXvfbRunSerial, AKeyHeldIntoAQuestionOrAPageAnswersNothingThere)
{
    const struct {
        const char* name;
        const char* held;  // the key held
        bool fromTheStart;  // down before the run began, else pressed to answer the trial "go"
        QByteArray script;  // its data file, and the column that holds the answer
        const char* data;
        const char* column;
        QStringList answer;  // the keys given once the held key went up
        const char* recorded;
    } cases[] = {
        {"open question", "a", false,
         "<trial go> /validresponse = (\"a\") </trial>\n<openended q> </openended>\n"
         "<block b> /trials = [1 = go; 2 = q] </block>\n<data> /columns = (trialcode, response) </data>\n",
         "held_raw.vtdat", "response", {QStringLiteral("x"), QStringLiteral("Return")}, "x"},
        {"likert", "3", false,
         "<trial go> /validresponse = (\"3\") </trial>\n<likert q> /numpoints = 7 </likert>\n"
         "<block b> /trials = [1 = go; 2 = q] </block>\n<data> /columns = (trialcode, response) </data>\n",
         // Right from no selection goes to the point beside the middle one, 5; from 3 it would go to 4.
         "held_raw.vtdat", "response", {QStringLiteral("Right"), QStringLiteral("Return")}, "5"},
        {"instruction page", "space", false,
         "<page first> ^first page </page>\n"
         "<trial go> /validresponse = (\" \") </trial>\n<trial after> /validresponse = (\"g\", \" \") </trial>\n"
         "<block b> /trials = [1 = go] </block>\n<block c> /preinstructions = (first) /trials = [1 = after] </block>\n"
         "<expt> /blocks = [1 = b; 2 = c] </expt>\n<data> /columns = (trialcode, response) </data>\n",
         // Space ends the page, g answers the trial after it; had the held space ended the page, the
         // space would answer the trial.
         "held_raw.vtdat", "response", {QStringLiteral("space"), QStringLiteral("g")}, "34"},
        {"first trial", "space", true,
         "<text x> /items = (\"+\") /txcolor = white </text>\n"
         "<trial t> /stimulusframes = [1 = x] /validresponse = (\" \", \"g\") </trial>\n"
         "<block b> /trials = [1 = t] </block>\n<data> /columns = (trialcode, response) </data>\n",
         "held_raw.vtdat", "response", {QStringLiteral("g")}, "34"},
        {"survey checkbox", "space", true,
         "<checkboxes q> /options = (\"one\", \"two\") </checkboxes>\n"
         "<surveypage p> /questions = [1 = q] </surveypage>\n<survey held> /pages = [1 = p] </survey>\n",
         "held_survey.vtdat", "qoption2_response", {QStringLiteral("Down"), QStringLiteral("space")}, "two"},
        {"survey radio", "space", true,
         "<radiobuttons q> /options = (\"one\", \"two\") /required = false </radiobuttons>\n"
         "<surveypage p> /questions = [1 = q] </surveypage>\n<survey held> /pages = [1 = p] </survey>\n",
         // Nothing chosen: the held space chose the option with the focus.
         "held_survey.vtdat", "q_response", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString data = QLatin1String(c.data);
        QFile::remove(dir.filePath(data));
        write(QStringLiteral("held.vtx"), "<defaults> /screencolor = black /txcolor = white </defaults>\n" + c.script);
        if (c.fromTheStart) {
            ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QLatin1String(c.held)}));
        }
        ASSERT_TRUE(start(QStringLiteral("held.vtx"))) << logText().toStdString();
        if (!c.fromTheStart) {
            // Down once the trial listens (it shows nothing): until it has recorded the key.
            for (int i = 0; i < 100 && recordsSoFar(data) < 1 && process.state() == QProcess::Running; ++i) {
                xdotool({QStringLiteral("keyup"), QLatin1String(c.held)});
                xdotool({QStringLiteral("keydown"), QLatin1String(c.held)});
                waitForRecords(data, 1, 10);
            }
        }
        // Held while what follows shows, well past the server's repeat delay.
        const QImage shown = waitForScreen(QStringLiteral("keys-held-into.png"), [](int rows) { return rows > 0; });
        process.waitForFinished(2500);
        ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QLatin1String(c.held)}));
        ASSERT_FALSE(shown.isNull()) << logText().toStdString();
        ASSERT_EQ(process.state(), QProcess::Running) << "the held key answered: " << logText().toStdString();
        for (const QString& key : c.answer) {
            ASSERT_TRUE(xdotool({QStringLiteral("key"), key}));
            process.waitForFinished(300);
        }
        if (data.endsWith(QLatin1String("_survey.vtdat")))
            clickTheButtonBelow();
        process.waitForFinished(60000);
        ASSERT_EQ(process.state(), QProcess::NotRunning) << logText().toStdString();
        const QList<QHash<QString, QString>> rows = records(data);
        ASSERT_FALSE(rows.isEmpty()) << logText().toStdString();
        EXPECT_EQ(rows.last().value(QLatin1String(c.column)), QLatin1String(c.recorded)) << logText().toStdString();
        // The option the held space would have ticked.
        if (QLatin1String(c.column) == QLatin1String("qoption2_response")) {
            EXPECT_EQ(rows.last().value(QStringLiteral("qoption1_response")), QString());
        }
    }
}
