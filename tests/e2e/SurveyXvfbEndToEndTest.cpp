// A survey page on a dark screen, under a private X server with xdotool as the participant: its option
// buttons show against the page, and a click on one shows it chosen and answers the question; what is
// typed into a text box is what the data file holds.
#include "e2e/XvfbParticipantRun.h"

#include <QColor>
#include <QImage>
#include <QRect>

namespace surveyxvfb {

// Far from the black page's colour: text, a button's face, its rim or its mark.
bool standsOut(QRgb pixel)
{
    return qMax(qMax(qRed(pixel), qGreen(pixel)), qBlue(pixel)) > 64;
}

// The bands of rows above the navigation buttons in which something other than the page shows: the
// item's caption first, then an option each.
QList<QRect> bands(const QImage& shot)
{
    QList<QRect> found;
    const int bottom = shot.height() * 3 / 4;
    for (int y = 0; y < bottom; ++y) {
        int left = -1;
        for (int x = 0; x < shot.width() && left < 0; ++x) {
            if (standsOut(shot.pixel(x, y)))
                left = x;
        }
        if (left < 0)
            continue;
        if (!found.isEmpty() && found.last().bottom() == y - 1) {
            QRect& band = found.last();
            band.setBottom(y);
            band.setLeft(qMin(band.left(), left));
        } else {
            found << QRect(left, y, 1, 1);
        }
    }
    return found;
}

// The part of an option's band where its button stands: the option starts where the caption does, and
// its label some way further on, past the button.
QRect buttonPlace(const QRect& caption, const QRect& option)
{
    return QRect(caption.left(), option.top(), 12, option.height());
}

// The smallest rectangle around what stands out in the place; empty when nothing does.
QRect shownIn(const QImage& shot, const QRect& place)
{
    QRect shown;
    for (int y = place.top(); y <= place.bottom(); ++y) {
        for (int x = place.left(); x <= place.right(); ++x) {
            if (standsOut(shot.pixel(x, y)))
                shown |= QRect(x, y, 1, 1);
        }
    }
    return shown;
}

// The pixels of an area of the shot, to compare two buttons.
QList<QRgb> pixelsIn(const QImage& shot, const QRect& area)
{
    QList<QRgb> pixels;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            pixels << shot.pixel(x, y);
    }
    return pixels;
}

// The light face of a box whose band is given: from the band's left edge, as far right as it stays
// light along a row just inside its rim, above any text.
QRect faceOf(const QImage& shot, const QRect& band)
{
    const int y = band.top() + 2;
    int right = band.left();
    while (right + 1 < shot.width() && standsOut(shot.pixel(right + 1, y)))
        ++right;
    return QRect(QPoint(band.left(), band.top()), QPoint(right, band.bottom()));
}

// The dark pixels of an area: text and caret in a light box.
int darkIn(const QImage& shot, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += qMax(qMax(qRed(shot.pixel(x, y)), qGreen(shot.pixel(x, y))), qBlue(shot.pixel(x, y))) < 128 ? 1 : 0;
    }
    return n;
}

class SurveyXvfbTest : public xvfbrun::XvfbParticipantRun
{
protected:
    // The first shot in which the page shows the caption and the given number of options.
    QImage waitForPage(const QString& name, int options)
    {
        QImage shot;
        for (int attempt = 0; attempt < 60 && process.state() == QProcess::Running; ++attempt) {
            shot = screenshot(name);
            if (!shot.isNull() && bands(shot).size() == 1 + options)
                return shot;
            QThread::msleep(500);
        }
        return shot;
    }

    // Clicks the navigation button below the items: the only thing that shows in the bottom quarter.
    void clickContinue(const QImage& shot)
    {
        const int top = shot.height() * 3 / 4;
        const QRect button = shownIn(shot, QRect(0, top, shot.width(), shot.height() - top));
        ASSERT_FALSE(button.isEmpty()) << "no navigation button";
        xdotool({QStringLiteral("mousemove"), QString::number(button.center().x()), QString::number(button.center().y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    }
};

} // namespace surveyxvfb

using surveyxvfb::SurveyXvfbTest;

TEST_F(SurveyXvfbTest, OptionButtonsOnABlackPageShowAndAClickShowsTheChoice)
{
    struct Case {
        const char* kind;
        const char* column;
        const char* answer;
    } const cases[] = {{"radiobuttons", "q_response", "left"}, {"checkboxes", "qoption1_response", "left"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString shotName = QStringLiteral("survey-black-%1").arg(QLatin1String(c.kind));
        write(QStringLiteral("dark.vtx"),
              QByteArray("<defaults> /screencolor = black /txcolor = white </defaults>\n<") + c.kind
                  + " q> /caption = \"Side\" /options = (\"left\", \"right\") </" + c.kind
                  + ">\n<surveypage p> /questions = [1 = q] /showpagenumbers = false /showquestionnumbers = false "
                    "</surveypage>\n<survey dark> /pages = [1 = p] </survey>\n");
        QFile::remove(dir.filePath(QStringLiteral("dark_survey.vtdat")));
        ASSERT_TRUE(start(QStringLiteral("dark.vtx"))) << logText().toStdString();

        const QImage before = waitForPage(shotName + QStringLiteral("-shown.png"), 2);
        const QList<QRect> found = surveyxvfb::bands(before);
        ASSERT_EQ(found.size(), 3) << "the caption and two options, in " << shotName.toStdString();
        QList<QRect> buttons;
        for (int option = 1; option <= 2; ++option) {
            const QRect shown = surveyxvfb::shownIn(before, surveyxvfb::buttonPlace(found.first(), found.at(option)));
            EXPECT_FALSE(shown.isEmpty()) << "option " << option << ": its button is all the page's colour";
            buttons << shown;
        }
        ASSERT_FALSE(buttons.first().isEmpty() || buttons.last().isEmpty());
        // The same area around each button, from its top-left corner.
        const QRect first = buttons.first();
        const QRect second(buttons.last().topLeft(), first.size());
        // Unchosen, the two buttons look alike.
        EXPECT_EQ(surveyxvfb::pixelsIn(before, first), surveyxvfb::pixelsIn(before, second));

        const QPoint target = first.center();
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y()),
                             QStringLiteral("click"), QStringLiteral("1")}));
        QImage after;
        for (int attempt = 0; attempt < 60; ++attempt) {
            after = screenshot(shotName + QStringLiteral("-chosen.png"));
            if (!after.isNull() && surveyxvfb::pixelsIn(after, first) != surveyxvfb::pixelsIn(after, second))
                break;
            QThread::msleep(500);
        }
        EXPECT_NE(surveyxvfb::pixelsIn(after, first), surveyxvfb::pixelsIn(after, second)) << "the chosen button looks like the other";
        EXPECT_EQ(surveyxvfb::pixelsIn(after, second), surveyxvfb::pixelsIn(before, second));

        clickContinue(after);
        ASSERT_TRUE(process.waitForFinished(60000)) << "the page did not end on Continue";
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("dark_survey.vtdat"));
        ASSERT_EQ(rows.size(), 1) << logText().toStdString();
        EXPECT_EQ(rows.first().value(QLatin1String(c.column)), QLatin1String(c.answer));
    }
}

TEST_F(SurveyXvfbTest, ATextBoxKeepsEverythingTypedIntoItUpToItsLimit)
{
    // Three times as wide as a box of the default size shows.
    const QString sentence = QStringLiteral("The task was too fast for me, but fine overall");
    struct Case {
        const char* name;
        const char* settings;
        QString kept;
    } const cases[] = {
        {"line", "", sentence},
        {"limited", "/maxchars = 20", sentence.left(20)},
        {"multiline", "/multiline = true", sentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shotName = QStringLiteral("survey-textbox-%1").arg(QLatin1String(c.name));
        write(QStringLiteral("typed.vtx"),
              QByteArray("<defaults> /screencolor = black /txcolor = white </defaults>\n<textbox q> /caption = \"Comments\" ")
                  + c.settings
                  + " /required = false </textbox>\n<surveypage p> /questions = [1 = q] /showpagenumbers = false "
                    "/showquestionnumbers = false </surveypage>\n<survey typed> /pages = [1 = p] </survey>\n");
        QFile::remove(dir.filePath(QStringLiteral("typed_survey.vtdat")));
        ASSERT_TRUE(start(QStringLiteral("typed.vtx"))) << logText().toStdString();

        // The caption, then the box.
        const QImage shown = waitForPage(shotName + QStringLiteral("-shown.png"), 1);
        const QList<QRect> found = surveyxvfb::bands(shown);
        ASSERT_EQ(found.size(), 2) << "the caption and the box";
        const QRect box = found.last();
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(box.left() + 20), QString::number(box.center().y()),
                             QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), sentence}));
        // For a person to look at: the line scrolled so that the caret, at the end, shows.
        QThread::msleep(500);
        const QImage typed = screenshot(shotName + QStringLiteral("-typed.png"));
        ASSERT_FALSE(typed.isNull());

        clickContinue(typed);
        ASSERT_TRUE(process.waitForFinished(60000)) << "the page did not end on Continue";
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("typed_survey.vtdat"));
        ASSERT_EQ(rows.size(), 1) << logText().toStdString();
        EXPECT_EQ(rows.first().value(QStringLiteral("q_response")), c.kept);
    }
}

// A key refused by the limit leaves what was kept on view, over two lines, with the caret where it was.
TEST_F(SurveyXvfbTest, AMultiLineBoxAtItsLimitKeepsShowingItsText)
{
    write(QStringLiteral("limit.vtx"),
          "<defaults> /screencolor = black /txcolor = white </defaults>\n"
          "<textbox comment> /caption = \"Comment\" /multiline = true /maxchars = 40 </textbox>\n"
          "<surveypage p> /questions = [1 = comment] /showpagenumbers = false /showquestionnumbers = false </surveypage>\n"
          "<survey limit> /pages = [1 = p] </survey>\n");
    ASSERT_TRUE(start(QStringLiteral("limit.vtx"))) << logText().toStdString();
    const QImage shown = waitForPage(QStringLiteral("survey-textbox-limit-shown.png"), 1);
    const QList<QRect> found = surveyxvfb::bands(shown);
    ASSERT_EQ(found.size(), 2) << "the caption and the box";
    const QRect box = found.last();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(box.left() + 20), QString::number(box.center().y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                         QStringLiteral("Pictures were clear.")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                         QStringLiteral("Dots easy to see, thanks!")}));
    QThread::msleep(500);
    const QImage refused = screenshot(QStringLiteral("survey-textbox-limit-refused.png"));
    ASSERT_FALSE(refused.isNull());
    // Inside the box's rim and left of its scroll bar: the end of what was kept, and the caret.
    const QRect inside = surveyxvfb::faceOf(refused, box).adjusted(3, 3, -20, -3);
    ASSERT_GT(inside.width(), 40);
    EXPECT_GT(surveyxvfb::darkIn(refused, inside), 100) << "the box shows nothing";
    // The caret stayed after the last letter kept: a letter there takes the place of the one removed.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("BackSpace"), QStringLiteral("exclam")}));

    // Moving the caret about brings nothing back that was not there.
    for (const char* key : {"ctrl+Home", "Down", "End", "Up"})
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QLatin1String(key)}));
    QThread::msleep(500);
    const QImage moved = screenshot(QStringLiteral("survey-textbox-limit-moved.png"));
    EXPECT_GT(surveyxvfb::darkIn(moved, inside), 100) << "the box shows nothing";

    clickContinue(moved);
    ASSERT_TRUE(process.waitForFinished(60000)) << "the page did not end on Continue";
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("limit_survey.vtdat"));
    ASSERT_EQ(rows.size(), 1) << logText().toStdString();
    // The data file holds the line break as a space.
    EXPECT_EQ(rows.first().value(QStringLiteral("comment_response")), QStringLiteral("Pictures were clear. Dots easy to see, !"));
}
