// A survey page on a dark screen, under a private X server with xdotool as the participant: its option
// buttons show against the page, and a click on one shows it chosen and answers the question; what is
// typed into a text box is what the data file holds.
#include "e2e/XvfbParticipantRun.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>

namespace surveyxvfb {

// Far from the black page's colour: text, a button's face, its rim or its mark.
bool standsOut(QRgb pixel)
{
    return qMax(qMax(qRed(pixel), qGreen(pixel)), qBlue(pixel)) > 64;
}

// The bands of rows above the navigation buttons (or above the bottom row given) in which something
// other than the page shows: the item's caption first, then an option each.
QList<QRect> bands(const QImage& shot, int bottom = -1)
{
    QList<QRect> found;
    if (bottom < 0)
        bottom = shot.height() * 3 / 4;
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

// The runs of columns with something in them across a band of rows, split where at least `apart`
// columns in a row are empty: the words of a line and the marks beside them, left to right.
template <typename Inked>
QList<QPair<int, int>> clusters(const QImage& shot, const QRect& band, int apart, Inked inked)
{
    QList<QPair<int, int>> found;
    int gap = apart;
    for (int x = band.left(); x <= band.right(); ++x) {
        bool any = false;
        for (int y = band.top(); y <= band.bottom() && !any; ++y)
            any = inked(shot.pixel(x, y));
        if (!any) {
            ++gap;
            continue;
        }
        if (gap >= apart || found.isEmpty())
            found << qMakePair(x, x);
        else
            found.last().second = x;
        gap = 0;
    }
    return found;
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

// By keys alone: the arrows choose among a radio-button item's options as they move the focus (round
// from the last to the first), Tab goes on to Continue, and Return or the keypad's Enter press it.
TEST_F(SurveyXvfbTest, ByKeysAloneTheArrowsChooseAnOptionAndEnterPressesContinue)
{
    const struct {
        const char* name;
        QStringList keys;
        const char* answer;
    } cases[] = {
        {"down, return", {QStringLiteral("Down"), QStringLiteral("Tab"), QStringLiteral("Return")}, "middle"},
        {"round to the first, keypad enter",
         {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Tab"),
          QStringLiteral("KP_Enter")},
         "left"},
        {"up from the first", {QStringLiteral("Up"), QStringLiteral("Tab"), QStringLiteral("Return")}, "right"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("keys.vtx"),
              "<defaults> /screencolor = black /txcolor = white </defaults>\n<radiobuttons q> /caption = \"Side\" "
              "/options = (\"left\", \"middle\", \"right\") </radiobuttons>\n"
              "<surveypage p> /questions = [1 = q] /showpagenumbers = false /showquestionnumbers = false </surveypage>\n"
              "<survey keys> /pages = [1 = p] </survey>\n");
        QFile::remove(dir.filePath(QStringLiteral("keys_survey.vtdat")));
        ASSERT_TRUE(start(QStringLiteral("keys.vtx"))) << logText().toStdString();
        const QImage shown = waitForPage(QStringLiteral("survey-keys-shown.png"), 3);
        ASSERT_EQ(surveyxvfb::bands(shown).size(), 4) << "the caption and three options";
        for (const QString& key : c.keys)
            ASSERT_TRUE(xdotool({QStringLiteral("key"), key})) << key.toStdString();
        ASSERT_TRUE(process.waitForFinished(60000)) << "the page did not end on the key";
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("keys_survey.vtdat"));
        ASSERT_EQ(rows.size(), 1) << logText().toStdString();
        EXPECT_EQ(rows.first().value(QStringLiteral("q_response")), QLatin1String(c.answer));
    }
}

// On a page taller than the screen, the page scrolls to what Tab moves the focus to: the last box at the
// bottom takes what is typed, and Continue below it is pressed with Return.
TEST_F(SurveyXvfbTest, OnATallPageTheFocusedControlIsScrolledIntoView)
{
    QByteArray script = "<defaults> /screencolor = black /txcolor = white </defaults>\n";
    QByteArray members;
    constexpr int boxes = 14;
    for (int n = 1; n <= boxes; ++n) {
        const QByteArray name = "b" + QByteArray::number(n);
        script += "<textbox " + name + "> /caption = \"Box " + QByteArray::number(n) + "\" /required = false </textbox>\n";
        members += (n > 1 ? "; " : "") + QByteArray::number(n) + " = " + name;
    }
    script += "<surveypage p> /questions = [" + members
        + "] /showpagenumbers = false /showquestionnumbers = false </surveypage>\n<survey tall> /pages = [1 = p] </survey>\n";
    write(QStringLiteral("tall.vtx"), script);
    ASSERT_TRUE(start(QStringLiteral("tall.vtx"))) << logText().toStdString();
    // Left of the scroll bar, which stands out on every row.
    const auto page = [](const QImage& shot) { return shot.copy(0, 0, shot.width() - 40, shot.height()); };
    QImage top;
    for (int attempt = 0; attempt < 60 && process.state() == QProcess::Running; ++attempt) {
        top = screenshot(QStringLiteral("survey-tall-top.png"));
        if (!top.isNull() && surveyxvfb::bands(page(top)).size() >= 6)
            break;
        QThread::msleep(500);
    }
    ASSERT_GE(surveyxvfb::bands(page(top)).size(), 6) << "the page's first boxes";
    // The first box has the focus; the last is below the screen's edge.
    for (int n = 1; n < boxes; ++n)
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("last")}));
    QImage bottom;
    for (int attempt = 0; attempt < 20; ++attempt) {
        QThread::msleep(250);
        bottom = screenshot(QStringLiteral("survey-tall-bottom.png"));
        if (!bottom.isNull() && surveyxvfb::pixelsIn(bottom, QRect(0, 0, bottom.width(), bottom.height() / 4))
                                    != surveyxvfb::pixelsIn(top, QRect(0, 0, top.width(), top.height() / 4)))
            break;
    }
    EXPECT_NE(surveyxvfb::pixelsIn(bottom, QRect(0, 0, bottom.width(), bottom.height() / 4)),
              surveyxvfb::pixelsIn(top, QRect(0, 0, top.width(), top.height() / 4)))
        << "the page did not scroll to the focused box";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(process.waitForFinished(60000)) << "Return did not press Continue";
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("tall_survey.vtdat"));
    ASSERT_EQ(rows.size(), 1) << logText().toStdString();
    EXPECT_EQ(rows.first().value(QStringLiteral("b%1_response").arg(boxes)), QStringLiteral("last"));
    EXPECT_EQ(rows.first().value(QStringLiteral("b1_response")), QString());
}

// A right-to-left page lays its option labels and the dropdown's shown entry right to left like its
// other texts: a short Arabic word written before a long Latin one stands at the right end, the Latin
// word to the left of it.
TEST_F(SurveyXvfbTest, OnARightToLeftPageOptionLabelsReadRightToLeft)
{
    // Six spaces: a gap far wider than any between the letters, or between a label and its button.
    const QByteArray label = "\xd8\xa8      MMMMMMMM";
    write(QStringLiteral("rtl.vtx"),
          "<defaults> /screencolor = black /txcolor = white /bidirectional = true </defaults>\n"
          "<radiobuttons r> /caption = \"R\" /options = (\"" + label + "\") </radiobuttons>\n"
          "<checkboxes c> /caption = \"C\" /options = (\"" + label + "\") </checkboxes>\n"
          "<dropdown d> /caption = \"D\" /options = (\"" + label + "\") /defaultresponse = \"" + label + "\" </dropdown>\n"
          "<surveypage p> /questions = [1 = r; 2 = c; 3 = d] /showpagenumbers = false /showquestionnumbers = false "
          "</surveypage>\n<survey rtl> /pages = [1 = p] </survey>\n");
    ASSERT_TRUE(start(QStringLiteral("rtl.vtx"))) << logText().toStdString();
    QImage shot;
    QList<QRect> found;
    for (int attempt = 0; attempt < 60 && process.state() == QProcess::Running; ++attempt) {
        shot = screenshot(QStringLiteral("survey-rtl-shown.png"));
        // The dot below the Arabic letter stands a row or two apart from the rest of its line.
        found.clear();
        for (const QRect& band : surveyxvfb::bands(shot)) {
            if (!found.isEmpty() && band.top() - found.last().bottom() <= 4)
                found.last() |= band;
            else
                found << band;
        }
        if (found.size() == 6)
            break;
        QThread::msleep(500);
    }
    ASSERT_EQ(found.size(), 6) << "three captions, two options and the dropdown";
    const auto light = [](QRgb pixel) { return surveyxvfb::standsOut(pixel); };
    const auto dark = [](QRgb pixel) { return qMax(qMax(qRed(pixel), qGreen(pixel)), qBlue(pixel)) < 128; };
    const struct {
        const char* what;
        QRect band;
        bool inABox;
    } rows[] = {
        {"radio button", found.at(1), false},
        {"check box", found.at(3), false},
        {"dropdown", surveyxvfb::faceOf(shot, found.at(5)).adjusted(3, 3, -3, -3), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QRect band(0, row.band.top(), shot.width(), row.band.height());
        if (!row.inABox) {
            // The button stands at the right end of the row: the label is what is left of it.
            const QList<QPair<int, int>> marks = surveyxvfb::clusters(shot, band, 3, light);
            ASSERT_FALSE(marks.isEmpty());
            band.setRight(marks.last().first - 1);
        }
        const QList<QPair<int, int>> parts =
            row.inABox ? surveyxvfb::clusters(shot, row.band, 12, dark) : surveyxvfb::clusters(shot, band, 12, light);
        ASSERT_GE(parts.size(), 2) << "the two words are not apart";
        const int last = parts.last().second - parts.last().first;
        const int before = parts.at(parts.size() - 2).second - parts.at(parts.size() - 2).first;
        EXPECT_LT(last, before) << "the long Latin word stands at the right end";
    }
}

// By keys alone the arrows stay within a question: Down from the last check box comes round to the
// first, which Space then ticks; in a list box where nothing is chosen the first Down chooses the
// first row.
TEST_F(SurveyXvfbTest, TheArrowsStayWithinAQuestionAndTheFirstDownChoosesTheFirstRow)
{
    const struct {
        const char* name;
        const char* question;
        QStringList keys;
        const char* column;
        const char* answer;
    } cases[] = {
        {"check boxes", "<checkboxes q> /caption = \"Side\" /options = (\"left\", \"middle\", \"right\") </checkboxes>\n",
         {QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("space")},
         "qoption1_response", "left"},
        {"list box", "<listbox q> /caption = \"Side\" /options = (\"left\", \"middle\", \"right\") </listbox>\n",
         {QStringLiteral("Down")}, "q_response", "left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("arrows.vtx"),
              QByteArray("<defaults> /screencolor = black /txcolor = white </defaults>\n") + c.question
                  + "<surveypage p> /questions = [1 = q] /showpagenumbers = false /showquestionnumbers = false "
                    "</surveypage>\n<survey arrows> /pages = [1 = p] </survey>\n");
        QFile::remove(dir.filePath(QStringLiteral("arrows_survey.vtdat")));
        ASSERT_TRUE(start(QStringLiteral("arrows.vtx"))) << logText().toStdString();
        QImage shown;
        for (int attempt = 0; attempt < 60 && process.state() == QProcess::Running; ++attempt) {
            shown = screenshot(QStringLiteral("survey-arrows-shown.png"));
            if (!shown.isNull() && surveyxvfb::bands(shown).size() >= 2)
                break;
            QThread::msleep(500);
        }
        ASSERT_FALSE(shown.isNull());
        for (const QString& key : c.keys)
            ASSERT_TRUE(xdotool({QStringLiteral("key"), key})) << key.toStdString();
        ASSERT_EQ(process.state(), QProcess::Running) << "a key left the question for the button";
        clickContinue(shown);
        ASSERT_TRUE(process.waitForFinished(60000)) << "the page did not end";
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("arrows_survey.vtdat"));
        ASSERT_EQ(rows.size(), 1) << logText().toStdString();
        EXPECT_EQ(rows.first().value(QLatin1String(c.column)), QLatin1String(c.answer));
    }
}

// An arrow held on the control with the focus goes on doing what the control does with it, over the
// server's repeats: a slider moves on past its next step, a list box walks down to its last row. Only
// a key that went down before the page showed answers nothing there.
TEST_F(SurveyXvfbTest, AnArrowHeldOnASliderOrAListBoxGoesOnMovingIt)
{
    QByteArray fifteen;
    for (int i = 1; i <= 15; ++i)
        fifteen += (i > 1 ? ", \"o" : "\"o") + QByteArray::number(i) + "\"";
    const struct {
        const char* name;
        QByteArray question;
        const char* key;  // pressed once, then held
        // The answer recorded; for the slider, the least value above the two steps a key held once gives.
        const char* answer;
    } cases[] = {
        {"slider", "<slider q> /caption = \"How much\" /range = (0, 100) </slider>\n", "Right", "60"},
        {"list box", "<listbox q> /caption = \"Which\" /options = (" + fifteen + ") </listbox>\n", "Down", "o15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("heldarrow.vtx"),
              "<defaults> /screencolor = black /txcolor = white </defaults>\n" + c.question
                  + "<surveypage p> /questions = [1 = q] /showpagenumbers = false /showquestionnumbers = false "
                    "</surveypage>\n<survey heldarrow> /pages = [1 = p] </survey>\n");
        QFile::remove(dir.filePath(QStringLiteral("heldarrow_survey.vtdat")));
        ASSERT_TRUE(start(QStringLiteral("heldarrow.vtx"))) << logText().toStdString();
        QImage shown;
        for (int attempt = 0; attempt < 60 && process.state() == QProcess::Running; ++attempt) {
            shown = screenshot(QStringLiteral("survey-heldarrow-shown.png"));
            if (!shown.isNull() && surveyxvfb::bands(shown).size() >= 2)
                break;
            QThread::msleep(500);
        }
        ASSERT_FALSE(shown.isNull());
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QLatin1String(c.key)}));
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QLatin1String(c.key)}));
        // Held well past the server's repeat delay (660 ms unless set otherwise).
        process.waitForFinished(2500);
        ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QLatin1String(c.key)}));
        ASSERT_EQ(process.state(), QProcess::Running) << logText().toStdString();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        const bool ended = process.waitForFinished(60000);
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        ASSERT_TRUE(ended) << "Tab and Return did not end the page";
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("heldarrow_survey.vtdat"));
        ASSERT_EQ(rows.size(), 1) << logText().toStdString();
        const QString answer = rows.first().value(QStringLiteral("q_response"));
        if (QLatin1String(c.name) == QLatin1String("slider")) {
            EXPECT_GE(answer.toInt(), QByteArray(c.answer).toInt()) << answer.toStdString();
            EXPECT_LE(answer.toInt(), 100) << answer.toStdString();
        } else {
            EXPECT_EQ(answer, QLatin1String(c.answer));
        }
    }
}

// By keys alone every tab stop is a control that shows: Shift+Tab from the first option comes round to
// Continue, which Return or Space presses, and Tab past Continue comes round to the question, whose
// option Space then chooses.
TEST_F(SurveyXvfbTest, TabAndShiftTabComeRoundToAControlThatShows)
{
    const struct {
        const char* name;
        QStringList keys;
        const char* answer;
    } cases[] = {
        {"shift+tab from the first option, return", {QStringLiteral("shift+Tab"), QStringLiteral("Return")}, ""},
        {"down, shift+tab, space", {QStringLiteral("Down"), QStringLiteral("shift+Tab"), QStringLiteral("space")}, "middle"},
        {"tab past continue, space",
         {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("Tab"), QStringLiteral("Return")},
         "left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral("stops.vtx"),
              "<defaults> /screencolor = black /txcolor = white </defaults>\n<radiobuttons q> /caption = \"Side\" "
              "/options = (\"left\", \"middle\", \"right\") /required = false </radiobuttons>\n"
              "<surveypage p> /questions = [1 = q] /showpagenumbers = false /showquestionnumbers = false </surveypage>\n"
              "<survey stops> /pages = [1 = p] </survey>\n");
        QFile::remove(dir.filePath(QStringLiteral("stops_survey.vtdat")));
        ASSERT_TRUE(start(QStringLiteral("stops.vtx"))) << logText().toStdString();
        const QImage shown = waitForPage(QStringLiteral("survey-stops-shown.png"), 3);
        ASSERT_EQ(surveyxvfb::bands(shown).size(), 4) << "the caption and three options";
        for (const QString& key : c.keys)
            ASSERT_TRUE(xdotool({QStringLiteral("key"), key})) << key.toStdString();
        const bool ended = process.waitForFinished(20000);
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the last key pressed nothing";
        const QList<QHash<QString, QString>> rows = records(QStringLiteral("stops_survey.vtdat"));
        ASSERT_EQ(rows.size(), 1) << logText().toStdString();
        EXPECT_EQ(rows.first().value(QStringLiteral("q_response")), QLatin1String(c.answer));
    }
}

// On a page taller than the screen, an option that takes the focus shows with its whole question: Tab
// onto a question that stands partly below the screen's edge scrolls it all into view, its caption and
// every option, not the focused option alone; a click leaves the page where it is.
TEST_F(SurveyXvfbTest, OnATallPageTheFocusedOptionShowsWithItsWholeQuestion)
{
    QByteArray script = "<defaults> /screencolor = black /txcolor = white </defaults>\n";
    QByteArray members;
    constexpr int questions = 4;
    constexpr int options = 6;
    for (int n = 1; n <= questions; ++n) {
        const QByteArray name = "q" + QByteArray::number(n);
        script += "<radiobuttons " + name + "> /caption = \"Question " + QByteArray::number(n)
            + "\" /options = (\"one\", \"two\", \"three\", \"four\", \"five\", \"six\") /required = false "
              "</radiobuttons>\n";
        members += (n > 1 ? "; " : "") + QByteArray::number(n) + " = " + name;
    }
    script += "<surveypage p> /questions = [" + members
        + "] /showpagenumbers = false /showquestionnumbers = false </surveypage>\n<survey tallq> /pages = [1 = p] </survey>\n";
    write(QStringLiteral("tallq.vtx"), script);
    ASSERT_TRUE(start(QStringLiteral("tallq.vtx"))) << logText().toStdString();
    // The questions on the screen, top to bottom, each as the bands of its caption and options: left of
    // the scroll bar, split where the gap between two bands is well over the usual one.
    const auto questionsShown = [](const QImage& shot) {
        const QImage page = shot.copy(0, 0, shot.width() - 40, shot.height());
        const QList<QRect> rows = surveyxvfb::bands(page, page.height());
        QList<int> gaps;
        for (int i = 1; i < rows.size(); ++i)
            gaps << rows.at(i).top() - rows.at(i - 1).bottom();
        QList<int> sorted = gaps;
        std::sort(sorted.begin(), sorted.end());
        const int usual = sorted.isEmpty() ? 0 : sorted.at(sorted.size() / 2);
        QList<QList<QRect>> found;
        for (int i = 0; i < rows.size(); ++i) {
            if (i == 0 || gaps.at(i - 1) > usual * 3 / 2)
                found.append(QList<QRect>());
            found.last() << rows.at(i);
        }
        return found;
    };
    QImage top;
    for (int attempt = 0; attempt < 60 && process.state() == QProcess::Running; ++attempt) {
        top = screenshot(QStringLiteral("survey-tallq-top.png"));
        if (!top.isNull() && questionsShown(top).size() >= 3)
            break;
        QThread::msleep(500);
    }
    const QList<QList<QRect>> first = questionsShown(top);
    ASSERT_EQ(first.size(), 3) << "two questions whole and the third's caption";
    ASSERT_EQ(first.at(0).size(), 1 + options);
    ASSERT_LT(first.at(2).size(), 1 + options) << "the third question already shows whole";

    // From the first question's options to the second's, then to the third's.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    QImage scrolled;
    for (int attempt = 0; attempt < 40; ++attempt) {
        QThread::msleep(250);
        scrolled = screenshot(QStringLiteral("survey-tallq-third.png"));
        const QList<QList<QRect>> now = scrolled.isNull() ? QList<QList<QRect>>() : questionsShown(scrolled);
        if (!now.isEmpty() && now.last().size() == 1 + options)
            break;
    }
    const QList<QList<QRect>> shown = questionsShown(scrolled);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last().size(), 1 + options) << "the focused option's question is not shown whole";
    EXPECT_LT(shown.last().last().bottom(), scrolled.height() - 1) << "its last option is cut by the screen's edge";

    // A click on an option of the first question, which the screen's top cuts, chooses it: the page
    // does not move under the pointer between the press and the release.
    const QList<QRect> cut = shown.first();
    ASSERT_LT(cut.size(), 1 + options) << "the first question shows whole";
    ASSERT_GE(cut.size(), 2);
    const QRect fifth = cut.at(cut.size() - 2);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(fifth.left() + 6), QString::number(fifth.center().y()),
                         QStringLiteral("click"), QStringLiteral("1")}));

    // On by keys through the other questions to Continue below the last, which Return presses.
    for (int n = 1; n <= questions; ++n)
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(process.waitForFinished(60000)) << "Return did not press Continue";
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("tallq_survey.vtdat"));
    ASSERT_EQ(rows.size(), 1) << logText().toStdString();
    EXPECT_EQ(rows.first().value(QStringLiteral("q1_response")), QStringLiteral("five"));
}

// At 96 and at 192 DPI the page is laid out in the pixels its texts are drawn in: Continue holds its
// whole label (at 192 DPI it once read "ontinu"), a radio button's circle shows whole beside a label
// that keeps its last letter, and a slider's labels stand apart instead of over one another; the
// desktop's DPI changes none of it.
TEST_F(SurveyXvfbTest, ButtonsOptionsAndSliderLabelsFitTheirTextsAtAnyDpi)
{
    write(QStringLiteral("dpi.vtx"),
          "<defaults> /screencolor = black /txcolor = white </defaults>\n"
          "<radiobuttons r> /caption = \"Colour\" /options = (\"green\") /required = false </radiobuttons>\n"
          "<slider s> /caption = \"How much\" /labels = (\"notatall\", \"somewhat\", \"extremely\") </slider>\n"
          "<surveypage p> /questions = [1 = r; 2 = s] /showpagenumbers = false /showquestionnumbers = false "
          "</surveypage>\n<survey dpi> /pages = [1 = p] </survey>\n");
    QList<QImage> shots;
    for (const char* dpi : {"96", "192"}) {
        SCOPED_TRACE(dpi);
        write(QStringLiteral("dpi.xrdb"), QByteArray("Xft.dpi: ") + dpi + "\n");
        ASSERT_TRUE(xrdb({QStringLiteral("-nocpp"), QStringLiteral("-merge"), dir.filePath(QStringLiteral("dpi.xrdb"))}));
        ASSERT_TRUE(start(QStringLiteral("dpi.vtx"))) << logText().toStdString();
        // Two captions, the option, the slider's labels, its ticks and its bar.
        const QImage shot = waitForPage(QStringLiteral("survey-dpi-%1.png").arg(QLatin1String(dpi)), 5);
        const QList<QRect> found = surveyxvfb::bands(shot);
        ASSERT_EQ(found.size(), 6) << "captions, option, labels, ticks and slider";
        shots << shot;

        // Continue: its light face, and the dark label inside it with a rim of face all round.
        const int top = shot.height() * 3 / 4;
        const QRect button = surveyxvfb::shownIn(shot, QRect(0, top, shot.width(), shot.height() - top));
        ASSERT_FALSE(button.isEmpty());
        // Inside the rim: the label's dark letters, which a label cut by the button would reach the edge
        // with.
        const QRect face = button.adjusted(2, 2, -2, -2);
        QRect label;
        for (int y = face.top(); y <= face.bottom(); ++y) {
            for (int x = face.left(); x <= face.right(); ++x) {
                if (surveyxvfb::darkIn(shot, QRect(x, y, 1, 1)) > 0)
                    label |= QRect(x, y, 1, 1);
            }
        }
        ASSERT_FALSE(label.isEmpty()) << "no label on the button";
        EXPECT_TRUE(face.adjusted(1, 1, -1, -1).contains(label))
            << "label " << label.width() << "x" << label.height() << " in a button of " << button.width() << "x"
            << button.height();
        EXPECT_GT(label.width(), 3 * label.height()) << "the label is cut";

        // The option's circle is as high as it is wide; its label follows it whole.
        const QRect row(0, found.at(1).top(), shot.width(), found.at(1).height());
        const QList<QPair<int, int>> option = surveyxvfb::clusters(shot, row, 4, surveyxvfb::standsOut);
        ASSERT_EQ(option.size(), 2) << "circle and label";
        const QRect circle = surveyxvfb::shownIn(shot, QRect(option.first().first, found.at(1).top(),
                                                             option.first().second - option.first().first + 1,
                                                             found.at(1).height()));
        EXPECT_LE(qAbs(circle.width() - circle.height()), 1) << circle.width() << "x" << circle.height();

        // The three labels, each one word, apart from each other.
        EXPECT_EQ(surveyxvfb::clusters(shot, QRect(0, found.at(3).top(), shot.width(), found.at(3).height()), 3,
                                       surveyxvfb::standsOut)
                      .size(),
                  3)
            << "the slider's labels run together";

        process.kill();
        process.waitForFinished(5000);
    }
    // One rule at any DPI: the page shows the same pixels, but for the slider, which the style draws.
    const QList<QRect> found = surveyxvfb::bands(shots.first());
    const QRect texts(0, 0, shots.first().width(), found.at(3).bottom() + 1);
    EXPECT_EQ(surveyxvfb::pixelsIn(shots.at(1), texts), surveyxvfb::pixelsIn(shots.at(0), texts));
    const int top = shots.first().height() * 3 / 4;
    const QRect bottom(0, top, shots.first().width(), shots.first().height() - top);
    EXPECT_EQ(surveyxvfb::pixelsIn(shots.at(1), bottom), surveyxvfb::pixelsIn(shots.at(0), bottom));
}

// Continue on a page of 60 questions, far below the two required ones left empty: both captions turn
// red, the page brings the first into view and gives its box the focus, so that what is typed next
// answers it.
TEST_F(SurveyXvfbTest, ARefusedContinueShowsTheFirstRefusedQuestionWithTheFocus)
{
    QByteArray script = "<defaults> /screencolor = black /txcolor = white </defaults>\n";
    QByteArray members;
    constexpr int boxes = 60;
    for (int n = 1; n <= boxes; ++n) {
        const QByteArray name = "b" + QByteArray::number(n);
        script += "<textbox " + name + "> /caption = \"Box " + QByteArray::number(n) + "\" /required = "
            + (n <= 2 ? "true" : "false") + " </textbox>\n";
        members += (n > 1 ? "; " : "") + QByteArray::number(n) + " = " + name;
    }
    script += "<surveypage p> /questions = [" + members
        + "] /showpagenumbers = false /showquestionnumbers = false </surveypage>\n<survey req> /pages = [1 = p] </survey>\n";
    write(QStringLiteral("req.vtx"), script);
    ASSERT_TRUE(start(QStringLiteral("req.vtx"))) << logText().toStdString();
    const auto page = [](const QImage& shot) { return shot.copy(0, 0, shot.width() - 40, shot.height()); };
    QImage top;
    for (int attempt = 0; attempt < 60 && process.state() == QProcess::Running; ++attempt) {
        top = screenshot(QStringLiteral("survey-required-top.png"));
        if (!top.isNull() && surveyxvfb::bands(page(top)).size() >= 6)
            break;
        QThread::msleep(500);
    }
    // Round from the first box to Continue at the page's end, which Return presses.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    const auto redRows = [](const QImage& shot) {
        QList<int> rows;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width() - 40; ++x) {
                const QRgb p = shot.pixel(x, y);
                if (qRed(p) > 160 && qGreen(p) < 80 && qBlue(p) < 80) {
                    rows << y;
                    break;
                }
            }
        }
        return rows;
    };
    // Red captions, counted as groups of rows apart by more than a line.
    const auto redGroups = [&redRows](const QImage& shot) {
        const QList<int> red = redRows(shot);
        int groups = red.isEmpty() ? 0 : 1;
        for (int i = 1; i < red.size(); ++i)
            groups += red.at(i) - red.at(i - 1) > 3 ? 1 : 0;
        return groups;
    };
    // A busy machine can show the page between the marking of one caption and the next: the page is
    // looked at until both are marked, or the looks run out.
    QImage refused;
    for (int attempt = 0; attempt < 40; ++attempt) {
        QThread::msleep(250);
        refused = screenshot(QStringLiteral("survey-required-refused.png"));
        if (!refused.isNull() && redGroups(refused) >= 2)
            break;
    }
    ASSERT_FALSE(redRows(refused).isEmpty()) << "no refused question in view";
    // Two captions in red.
    EXPECT_EQ(redGroups(refused), 2) << "not every refused question is marked";
    ASSERT_EQ(process.state(), QProcess::Running) << "the page was not refused";

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("first")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("second")}));
    // Back past the first box, round to Continue.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(process.waitForFinished(60000)) << "Return did not press Continue";
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("req_survey.vtdat"));
    ASSERT_EQ(rows.size(), 1) << logText().toStdString();
    EXPECT_EQ(rows.first().value(QStringLiteral("b1_response")), QStringLiteral("first"));
    EXPECT_EQ(rows.first().value(QStringLiteral("b2_response")), QStringLiteral("second"));
}

// A click on the last row of a list box taller than the screen leaves the page where it is: the row is
// chosen, and a click on the dropdown below, once the wheel brings it up, chooses there, not in the
// list.
TEST_F(SurveyXvfbTest, AClickInATallListBoxLeavesThePageWhereItIs)
{
    QByteArray options;
    for (int n = 1; n <= 30; ++n)
        options += (n > 1 ? ", \"item " : "\"item ") + QByteArray::number(n) + "\"";
    write(QStringLiteral("list.vtx"),
          "<defaults> /screencolor = black /txcolor = white </defaults>\n<listbox l> /caption = \"Pick\" /options = ("
              + options + ") </listbox>\n<dropdown d> /caption = \"Drop\" /options = (\"a\", \"b\", \"c\") </dropdown>\n"
                          "<surveypage p> /questions = [1 = l; 2 = d] /showpagenumbers = false /showquestionnumbers = false "
                          "</surveypage>\n<survey lb> /pages = [1 = p] </survey>\n");
    ASSERT_TRUE(start(QStringLiteral("list.vtx"))) << logText().toStdString();
    const auto page = [](const QImage& shot) { return shot.copy(0, 0, shot.width() - 40, shot.height()); };
    // The list, taller than the screen: the band that reaches its bottom.
    const auto tallest = [&](const QImage& now) {
        QRect found;
        for (const QRect& band : surveyxvfb::bands(page(now), now.height())) {
            if (band.height() > found.height())
                found = band;
        }
        return found;
    };
    QImage shot;
    for (int attempt = 0; attempt < 60 && process.state() == QProcess::Running; ++attempt) {
        shot = screenshot(QStringLiteral("survey-list-top.png"));
        if (!shot.isNull() && tallest(shot).bottom() == shot.height() - 1)
            break;
        QThread::msleep(500);
    }
    ASSERT_EQ(tallest(shot).bottom(), shot.height() - 1) << "no list reaching past the screen";
    // The wheel beside the list (over it, the list would take it), notch by notch, until the list's
    // last row shows: its text's dark band in the list's light face, above the light face's end.
    const QRect list = surveyxvfb::faceOf(shot, tallest(shot));
    const QRect inside(list.left() + 3, 0, list.width() - 6, shot.height());
    const auto listEnd = [&](const QImage& now) {
        int end = -1;
        for (int y = 0; y < now.height(); ++y) {
            if (surveyxvfb::standsOut(now.pixel(inside.center().x(), y)))
                end = y;
        }
        return end;
    };
    QImage scrolled = shot;
    for (int notch = 0; notch < 40 && listEnd(scrolled) >= scrolled.height() - 1; ++notch) {
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("500"), QStringLiteral("300"),
                             QStringLiteral("click"), QStringLiteral("5")}));
        QThread::msleep(300);
        scrolled = screenshot(QStringLiteral("survey-list-scrolled.png"));
    }
    const int end = listEnd(scrolled);
    ASSERT_LT(end, scrolled.height() - 1) << "the list's end never showed";
    // The last row: the lowest band of dark text in the list.
    int rowBottom = -1;
    for (int y = end; y > 0 && rowBottom < 0; --y) {
        if (surveyxvfb::darkIn(scrolled, QRect(inside.left(), y, inside.width(), 1)) > 0)
            rowBottom = y;
    }
    ASSERT_GT(rowBottom, 0);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(inside.left() + 10), QString::number(rowBottom - 5),
                         QStringLiteral("click"), QStringLiteral("1")}));
    QThread::msleep(500);
    const QImage clicked = screenshot(QStringLiteral("survey-list-clicked.png"));
    // Only the row chosen changed: the rows above it are where they were.
    const QRect above(0, 0, clicked.width() - 40, qMax(1, rowBottom - 30));
    EXPECT_EQ(surveyxvfb::pixelsIn(clicked, above), surveyxvfb::pixelsIn(scrolled, above)) << "the page moved";
    // The dropdown: Down on it chooses its first entry, then Tab and Return press Continue.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("500"), QStringLiteral("300")}));
    for (int notch = 0; notch < 10; ++notch)
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("5")}));
    QThread::msleep(500);
    const QImage bottom = screenshot(QStringLiteral("survey-list-bottom.png"));
    // Below the list's end: the dropdown's caption, then the dropdown (with Continue beside it).
    const int listBottom = listEnd(bottom);
    QList<QRect> lower;
    for (const QRect& band : surveyxvfb::bands(page(bottom), bottom.height())) {
        if (band.top() > listBottom)
            lower << band;
    }
    ASSERT_GE(lower.size(), 2) << "no dropdown below the list";
    const QRect drop = lower.at(1);
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(drop.left() + 12), QString::number(drop.top() + 10),
                         QStringLiteral("click"), QStringLiteral("1")}));
    QThread::msleep(500);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Down")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QThread::msleep(300);
    screenshot(QStringLiteral("survey-list-chosen.png"));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(process.waitForFinished(60000)) << "the page did not end on Continue";
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("lb_survey.vtdat"));
    ASSERT_EQ(rows.size(), 1) << logText().toStdString();
    EXPECT_EQ(rows.first().value(QStringLiteral("l_response")), QStringLiteral("item 30"));
    EXPECT_FALSE(rows.first().value(QStringLiteral("d_response")).isEmpty()) << "the dropdown kept no answer";
}

// By keys and by typing: the arrows move a slider by its increment, and what is typed into the box of
// an option's "Other:" entry chooses that entry, so that the required question is answered.
TEST_F(SurveyXvfbTest, TheArrowsStepBySlidersIncrementAndTypingIntoOtherChoosesIt)
{
    write(QStringLiteral("other.vtx"),
          "<defaults> /screencolor = black /txcolor = white </defaults>\n"
          "<slider s> /caption = \"Step\" /range = (0, 100) /increment = 5 </slider>\n"
          "<radiobuttons r> /caption = \"Colour\" /options = (\"red\", \"blue\") /other = \"Other:\" </radiobuttons>\n"
          "<surveypage p> /questions = [1 = s; 2 = r] /showpagenumbers = false /showquestionnumbers = false "
          "</surveypage>\n<survey oth> /pages = [1 = p] </survey>\n");
    ASSERT_TRUE(start(QStringLiteral("other.vtx"))) << logText().toStdString();
    // The slider's caption, ticks and bar, the radio buttons' caption and their three options.
    const QImage shown = waitForPage(QStringLiteral("survey-other-shown.png"), 6);
    const QList<QRect> found = surveyxvfb::bands(shown);
    ASSERT_EQ(found.size(), 7) << "slider, caption and three options";
    // The slider has the focus.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Right")}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Right")}));
    // The "Other:" row: its button, its label and the box.
    const QRect row(0, found.last().top(), shown.width(), found.last().height());
    const QList<QPair<int, int>> parts = surveyxvfb::clusters(shown, row, 8, surveyxvfb::standsOut);
    ASSERT_EQ(parts.size(), 3) << "button, label and box";
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number((parts.last().first + parts.last().second) / 2),
                         QString::number(row.center().y()), QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("purple")}));
    QThread::msleep(300);
    clickContinue(screenshot(QStringLiteral("survey-other-typed.png")));
    ASSERT_TRUE(process.waitForFinished(60000)) << "the page was refused";
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("oth_survey.vtdat"));
    ASSERT_EQ(rows.size(), 1) << logText().toStdString();
    EXPECT_EQ(rows.first().value(QStringLiteral("s_response")), QStringLiteral("60"));
    EXPECT_EQ(rows.first().value(QStringLiteral("r_response")), QStringLiteral("Other:"));
    EXPECT_EQ(rows.first().value(QStringLiteral("rother_response")), QStringLiteral("purple"));
}
