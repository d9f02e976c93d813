/*
 * Exercises the workbench's small widgets and the helpers for error boxes, font settings, dropped
 * URLs and long names. The widget tests show a widget, send it key or mouse events or call it
 * directly, and read the state that is left; the helper tests compare returned values. Nothing
 * waits for a person: message boxes go to a recorder, and the font dialog rejects itself. Sizes
 * that depend on the screen, the font or the desktop's settings are computed in the test or
 * matched by a pattern.
 */
#include "platform/ui/MessageBox.h"
#include "workbench/DragUrlLabel.h"
#include "workbench/VTFontDialog.h"
#include "workbench/VTLineEdit.h"
#include "workbench/WidgetHelpers.h"

#include <QDrag>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

TEST(VTLineEditTest, TheClearButtonFollowsTheTextAndClearingCountsAsAnEdit)
{
    VTLineEdit edit;
    edit.resize(200, edit.minimumSizeHint().height());
    // A child of a hidden widget is never visible, so without show() the checks for a visible
    // button would fail and those for a hidden one would prove nothing.
    edit.show();
    EXPECT_FALSE(edit.clearButton()->isVisible());
    EXPECT_GE(edit.minimumHeight(), edit.clearButton()->sizeHint().height() + 2);

    QTest::keyClicks(&edit, QStringLiteral("abc"));
    EXPECT_EQ(edit.text(), QStringLiteral("abc"));
    EXPECT_TRUE(edit.clearButton()->isVisible());
    // The button sits inside the field's right edge.
    EXPECT_GT(edit.clearButton()->x(), edit.width() / 2);
    EXPECT_LE(edit.clearButton()->geometry().right(), edit.width());

    // The spy starts after the typing, so the one signal it counts comes from the button.
    // QLineEdit sends textEdited for the user's changes only, not for setText() or clear().
    QSignalSpy edited(&edit, &QLineEdit::textEdited);
    QTest::mouseClick(edit.clearButton(), Qt::LeftButton);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_FALSE(edit.clearButton()->isVisible());
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toString(), QString());

    // Text set by a program shows the button too, but is no edit.
    edit.setText(QStringLiteral("set"));
    EXPECT_TRUE(edit.clearButton()->isVisible());
    EXPECT_EQ(edited.count(), 1);
}

// Takes the place of message boxes while it lives: each request is kept and answered with Ok. The
// recorder is global and holds this object's address, so the destructor must remove it, which also
// happens when an ASSERT leaves the test early.
struct RecordedBoxes
{
    RecordedBoxes()
    {
        platform::setMessageBoxRecorder([this](const platform::MessageBoxRequest& request) {
            requests << request;
            return QMessageBox::Ok;
        });
    }
    ~RecordedBoxes() { platform::setMessageBoxRecorder({}); }
    QList<platform::MessageBoxRequest> requests;
};

TEST(ShowErrorMessageTest, ACriticalBoxWithOneOkAndTheProgramsTitle)
{
    RecordedBoxes boxes;
    EXPECT_EQ(showErrorMessage(QStringLiteral("t")), QMessageBox::Ok);
    EXPECT_EQ(showErrorMessage(QStringLiteral("u"), QStringLiteral("")), QMessageBox::Ok);
    EXPECT_EQ(showErrorMessage(QStringLiteral("v"), QStringLiteral("Own title")), QMessageBox::Ok);
    ASSERT_EQ(boxes.requests.size(), 3);
    const char* titles[] = {"Vortelan Error", "", "Own title"};
    const char* texts[] = {"t", "u", "v"};
    for (int i = 0; i < 3; ++i) {
        const platform::MessageBoxRequest& box = boxes.requests[i];
        EXPECT_EQ(box.title, QString::fromLatin1(titles[i]));
        EXPECT_EQ(box.text, QString::fromLatin1(texts[i]));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // No default button is asked for, which leaves the choice to QMessageBox.
        EXPECT_EQ(box.defaultButton, QMessageBox::NoButton);
    }
}

TEST(FormatFontStyleTest, TheFontSettingTextOfAMatchedFace)
{
    QFont boldItalic(QStringLiteral("Liberation Sans"));
    boldItalic.setPixelSize(24);
    boldItalic.setBold(true);
    boldItalic.setItalic(true);
    const QString text = formatFontStyle(boldItalic, 0);
    // The percentage is matched by shape, since it changes with the screen. Bold and italic fill
    // the first two flags, underline and strikeout the last two, as the second font shows with the
    // pairs reversed.
    const QRegularExpression shape(
        QStringLiteral("^\"Liberation Sans\", [0-9]+\\.[0-9]{2}%, true, true, false, false, 5, 1$"));
    EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();

    QFont plain(QStringLiteral("Liberation Sans"));
    plain.setPixelSize(24);
    plain.setWeight(50);
    plain.setUnderline(true);
    plain.setStrikeOut(true);
    EXPECT_TRUE(formatFontStyle(plain, 0).endsWith(QStringLiteral(", false, false, true, true, 5, 1")))
        << formatFontStyle(plain, 0).toStdString();
}

TEST(FormatFontStyleTest, TheHeightIsAPercentageOfTheScreenAndOddScreensMeanThePrimary)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    const QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_TRUE(primary);
    // The line height from the metrics counts, not the pixel size of 30: a height of 36 on a
    // screen 1080 high would give 3.33.
    const float expected = float(QFontMetrics(font).height() * 100.0 / primary->geometry().height());
    EXPECT_FLOAT_EQ(fontHeightPercent(font, 0), expected);
    // A screen number out of range, below or above, falls back to the primary screen.
    EXPECT_FLOAT_EQ(fontHeightPercent(font, -1), expected);
    EXPECT_FLOAT_EQ(fontHeightPercent(font, 99), expected);
    EXPECT_TRUE(formatFontStyle(font, 99).contains(QStringLiteral(", %1%, ").arg(QString::number(expected, 'f', 2))));
}

TEST(DragUrlLabelTest, ADragStartsOnlyPastTheStartDistanceAndCarriesOneUrl)
{
    DragUrlLabel label;
    label.setText(QStringLiteral("log.txt"));
    label.resize(300, 40);
    label.show();
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/ports/log.txt"));
    label.setUrl(url);
    const int distance = QApplication::startDragDistance();

    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // Positions follow the desktop's start distance. With a distance of 10, the press at x = 10
    // and a move to 19 make 9 and start nothing, while the later move to 20 makes exactly 10 and
    // does. A move event names no button of its own; the held one stands in the second button
    // argument.
    QMouseEvent near(QEvent::MouseMove, QPoint(10 + distance - 1, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &near);
    EXPECT_TRUE(label.findChildren<QDrag*>().isEmpty());
    // Without a held button, no distance starts a drag.
    QMouseEvent loose(QEvent::MouseMove, QPoint(200, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &loose);
    EXPECT_TRUE(label.findChildren<QDrag*>().isEmpty());

    QMouseEvent far(QEvent::MouseMove, QPoint(10 + distance, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &far);
    // The drag has ended (nothing here takes it) and is deleted once events run again.
    const QList<QDrag*> drags = label.findChildren<QDrag*>();
    ASSERT_EQ(drags.size(), 1);
    ASSERT_TRUE(drags[0]->mimeData());
    EXPECT_EQ(drags[0]->mimeData()->urls(), QList<QUrl>{url});
    // Move is not offered, so a drop target is not invited to take the file away from its place.
    EXPECT_EQ(drags[0]->supportedActions(), Qt::CopyAction | Qt::LinkAction);
}

TEST(VTFontDialogTest, QtsOwnDialogWithItsSampleFieldThatNobodyNeedsToAnswer)
{
    VTFontDialog dialog;
    // The sample field is part of Qt's own dialog; a native one would have none to find.
    EXPECT_TRUE(dialog.testOption(QFontDialog::DontUseNativeDialog));
    ASSERT_TRUE(dialog.sample());
    // Stays -1 until a close records the screen, as the next test shows.
    EXPECT_EQ(dialog.screenNumber, -1);
    EXPECT_EQ(dialog.fontColor(), QColor(Qt::black));
    dialog.setFontColor(Qt::red);
    // Red does not outlast this call: the font colour reads black afterwards.
    dialog.updateSampleColor();
    EXPECT_EQ(dialog.fontColor(), QColor(Qt::black));
    // Where nobody can answer, the dialog counts as cancelled at once.
    EXPECT_EQ(dialog.exec(), int(QDialog::Rejected));
    EXPECT_FALSE(dialog.isVisible());
}

TEST(VTFontDialogTest, ClosingRecordsTheScreen)
{
    VTFontDialog dialog;
    dialog.show();
    dialog.close();
    EXPECT_EQ(dialog.screenNumber, 0);
}

TEST(UrlToLocalFileTest, ADroppedFileUrlGivesItsPath)
{
    EXPECT_EQ(urlToLocalFile(QUrl(QStringLiteral("file:///tmp/a%20b.vtx"))), QStringLiteral("/tmp/a b.vtx"));
    // A URL that is not a local file gives no path at all, not its path part /a.vtx.
    EXPECT_EQ(urlToLocalFile(QUrl(QStringLiteral("https://example.org/a.vtx"))), QString());
}

// A name too long for its place keeps its start and its end around one ellipsis; one that fits stays
// whole, and a character outside the basic plane at a cut is kept or dropped whole.
TEST(ElideMiddleTest, TheStartAndTheEndStayAroundOneEllipsis)
{
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    const QString e(QChar(0x2026));
    struct Row
    {
        QString text;
        // The limit in UTF-16 units, with the ellipsis counted as one.
        int characters;
        QString shown;
    };
    // One unit goes to the ellipsis, and an odd one left over goes to the start: a limit of 6
    // leaves 5, so "abc" and "tx". The clef takes two units. At a limit of 5 the start gets two,
    // "a" and half a clef, and the half is dropped, so the result is only four units long. At 6
    // the start gets three and the clef fits whole.
    const QList<Row> rows = {
        {QStringLiteral("abc.vtx"), 7, QStringLiteral("abc.vtx")},
        {QStringLiteral("abcdefgh.vtx"), 7, QStringLiteral("abc") + e + QStringLiteral("vtx")},
        {QStringLiteral("abcdefgh.vtx"), 6, QStringLiteral("abc") + e + QStringLiteral("tx")},
        {QStringLiteral("abcd"), 1, e},
        {QStringLiteral("a") + clef + QStringLiteral("cdefgh"), 5, QStringLiteral("a") + e + QStringLiteral("gh")},
        {QStringLiteral("abcdef") + clef + QStringLiteral("h"), 5, QStringLiteral("ab") + e + QStringLiteral("h")},
        {QStringLiteral("a") + clef + QStringLiteral("cdefgh"), 6, QStringLiteral("a") + clef + e + QStringLiteral("gh")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(elideMiddle(row.text, row.characters), row.shown) << qPrintable(row.text) << ' ' << row.characters;

    // The braces matter: with round brackets this line would declare a function.
    const QFontMetrics metrics{QFont()};
    const QString name = QStringLiteral("first-") + QString(240, QLatin1Char('n')) + QStringLiteral("-last.vtx");
    const QString shown = elideMiddle(name, metrics, 200);
    // This overload's limit is in pixels. Where the cut falls depends on the default font, so only
    // the width, both ends and the ellipsis are checked.
    EXPECT_LE(metrics.horizontalAdvance(shown), 200);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("first-n")) && shown.endsWith(QStringLiteral("n-last.vtx")) && shown.contains(e))
        << qPrintable(shown);
    EXPECT_EQ(elideMiddle(QStringLiteral("a.vtx"), metrics, 200), QStringLiteral("a.vtx"));
}

} // namespace
