/*
 * Checks how message boxes are answered when no person answers them, and what they show. A
 * MessageBoxRequest goes either to showMessageBox, which returns the chosen button, or to
 * makeMessageBox, which builds the box without running it so that its label and buttons can be
 * examined. An installed recorder supplies the answer itself; without one, a non-interactive run
 * takes the answer of Escape. The recorder and the VORTELAN_NONINTERACTIVE variable are state of
 * the whole process, so a test that changes them has to set them again for the tests that follow.
 */
#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTextDocument>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

TEST(MessageBox, EscapeGivesCancelOrClose)
{
    // Cancel wins over No, as the fourth row shows, and No or Close is taken when there is no
    // Cancel. A lone Ok is its own answer.
    const struct { QMessageBox::StandardButtons buttons; QMessageBox::StandardButton answer; } cases[] = {
        {QMessageBox::Ok, QMessageBox::Ok},
        {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel},
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
        {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel},
        {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort},
        {QMessageBox::Save | QMessageBox::Close, QMessageBox::Close},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::escapeAnswer(c.buttons), c.answer) << int(c.buttons);
}

TEST(MessageBox, NonInteractiveBoxesAnswerEscape)
{
    // Has to hold first: in an interactive run the call below would open a real box and wait for a
    // button.
    ASSERT_TRUE(platform::isNonInteractive());
    platform::MessageBoxRequest request;
    request.title = QStringLiteral("Save changes?");
    request.text = QStringLiteral("The script was modified.");
    request.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    EXPECT_EQ(platform::showMessageBox(request), QMessageBox::Cancel);
    EXPECT_TRUE(platform::dismissDialogIfNonInteractive(QStringLiteral("Password"), QStringLiteral("Enter it")));
}

TEST(MessageBox, RecorderSeesEveryRequest)
{
    QStringList seen;
    platform::setMessageBoxRecorder([&seen](const platform::MessageBoxRequest& request) {
        seen << request.title + QLatin1Char('|') + request.text;
        // Yes differs from No, which Escape would give here, so a result of Yes can only have come
        // from the recorder.
        return QMessageBox::Yes;
    });
    platform::MessageBoxRequest request;
    request.title = QStringLiteral("T");
    request.text = QStringLiteral("x");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    EXPECT_EQ(platform::showMessageBox(request), QMessageBox::Yes);
    // A dialog that is not a message box passes through the recorder too, with its title and text
    // in a request, which gives the entry D|y.
    EXPECT_TRUE(platform::dismissDialogIfNonInteractive(QStringLiteral("D"), QStringLiteral("y")));
    // The lambda holds a reference to a local list, so it has to go before the list does.
    platform::setMessageBoxRecorder(nullptr);
    EXPECT_EQ(seen, (QStringList{"T|x", "D|y"}));
}

// A box shows a file's name as it is written; only a box that formats its own words (and escapes the
// values it puts in them) is read as rich text.
TEST(MessageBox, NamesShowAsWrittenAndOnlyTheBoxsOwnMarkupFormats)
{
    // Read as rich text, the two tags in this name would vanish and format the rest; toHtmlEscaped
    // turns the brackets into entities for the second case.
    const QString name = QStringLiteral("/d/<h1>BIG<u>under.vtdat");
    const struct
    {
        QString text;
        Qt::TextFormat format;
    } cases[] = {
        {QStringLiteral("Unable to open file '%1'.").arg(name), Qt::PlainText},
        {QStringLiteral("<html>The data file was exported to '%1'</html>").arg(name.toHtmlEscaped()), Qt::RichText},
    };
    for (const auto& c : cases) {
        platform::MessageBoxRequest request;
        request.title = QStringLiteral("Vortelan Error");
        request.text = c.text;
        request.textFormat = c.format;

        QStringList recorded;
        platform::setMessageBoxRecorder([&recorded](const platform::MessageBoxRequest& seen) {
            recorded << seen.text;
            // The answer depends on the format, so the result also proves that the format reached
            // the recorder unchanged.
            return seen.textFormat == Qt::PlainText ? QMessageBox::Ok : QMessageBox::Cancel;
        });
        EXPECT_EQ(platform::showMessageBox(request), c.format == Qt::PlainText ? QMessageBox::Ok : QMessageBox::Cancel);
        platform::setMessageBoxRecorder(nullptr);
        EXPECT_EQ(recorded, QStringList{c.text});

        const std::unique_ptr<QMessageBox> box = platform::makeMessageBox(request);
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), c.format);
        // What the reader sees: the name, with its angle brackets, and no markup of its own.
        QTextDocument shown;
        if (c.format == Qt::RichText)
            shown.setHtml(label->text());
        else
            shown.setPlainText(label->text());
        EXPECT_TRUE(shown.toPlainText().contains(QStringLiteral("'%1'").arg(name))) << shown.toPlainText().toStdString();
    }
    platform::MessageBoxRequest plain;
    EXPECT_EQ(plain.textFormat, Qt::PlainText) << "a request's text is plain unless it says otherwise";
}

// Nobody sees the offscreen platform's screen: its boxes answer themselves unless someone is said to
// answer (VORTELAN_NONINTERACTIVE=0, a test pressing the keys itself).
TEST(MessageBox, NobodyAnswersWhereNobodySeesTheScreen)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "runs on the offscreen platform only";
    const QByteArray saved = qgetenv("VORTELAN_NONINTERACTIVE");
    // A null value stands for the unset variable, which on this platform means non-interactive
    // just as 1 does; only the 0 row turns it off.
    const struct { const char* value; bool nonInteractive; } cases[] = {{"1", true}, {nullptr, true}, {"0", false}};
    for (const auto& c : cases) {
        if (c.value)
            qputenv("VORTELAN_NONINTERACTIVE", c.value);
        else
            qunsetenv("VORTELAN_NONINTERACTIVE");
        EXPECT_EQ(platform::isNonInteractive(), c.nonInteractive) << (c.value ? c.value : "unset");
    }
    qputenv("VORTELAN_NONINTERACTIVE", saved);
}

// A program that ends closes what is open as cancelled, the box over a dialog as well as the dialog,
// and asks nothing more.
TEST(MessageBox, DismissingAllClosesOpenDialogsAsCancelledAndAnswersLaterOnes)
{
    qputenv("VORTELAN_NONINTERACTIVE", "0");
    QDialog dialog;
    QMessageBox::StandardButton boxAnswer = QMessageBox::NoButton;
    // The first timer fires inside dialog.exec() and opens the box over the dialog. The second has
    // to be started before showMessageBox, which blocks; it fires about 50 ms later in the box's
    // own loop, when both are open.
    QTimer::singleShot(50, &dialog, [&boxAnswer] {
        QTimer::singleShot(50, [] { platform::dismissAllDialogs(); });
        platform::MessageBoxRequest request;
        request.title = QStringLiteral("Launch Script");
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        boxAnswer = platform::showMessageBox(request);
    });
    // Should the closing fail, the test ends instead of waiting.
    QTimer::singleShot(20000, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->hide();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(boxAnswer, QMessageBox::No);
    EXPECT_FALSE(dialog.isVisible());

    // The variable is still 0 here, so these answers come from the earlier dismissal and not from
    // a non-interactive run.
    platform::MessageBoxRequest later;
    later.title = QStringLiteral("Save changes?");
    later.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    EXPECT_EQ(platform::showMessageBox(later), QMessageBox::Cancel);
    EXPECT_TRUE(platform::dismissDialogIfNonInteractive(QStringLiteral("Select a Language"), QString()));
    qputenv("VORTELAN_NONINTERACTIVE", "1");
}

// A box's own words on its buttons ("Overwrite" on Save): the box shows them, Escape still answers
// Cancel, and a box of a destructive and an accepting button only answers Escape as escapeAnswer says.
TEST(MessageBox, RenamedButtonsShowTheirWordsAndEscapeStillCancels)
{
    // In the second row neither button has a role that Qt takes for Escape, so the box has to be
    // given Ignore explicitly.
    const struct
    {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton escape;
    } cases[] = {
        {QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel},
        {QMessageBox::Discard | QMessageBox::Ignore, QMessageBox::Ignore},
    };
    for (const auto& c : cases) {
        platform::MessageBoxRequest request;
        request.title = QStringLiteral("Vortelan");
        request.text = QStringLiteral("'w.vtdat' has been changed on disk since it was opened.");
        request.buttons = c.buttons;
        request.buttonTexts = {{QMessageBox::Save, QStringLiteral("&Overwrite")}, {QMessageBox::Discard, QStringLiteral("&Reload")}};
        const std::unique_ptr<QMessageBox> box = platform::makeMessageBox(request);
        EXPECT_EQ(box->button(QMessageBox::Discard)->text(), QStringLiteral("&Reload"));
        // The second row has no Save button although a text for it is given, and button() returns
        // null for a button the box lacks.
        if (c.buttons.testFlag(QMessageBox::Save)) {
            EXPECT_EQ(box->button(QMessageBox::Save)->text(), QStringLiteral("&Overwrite"));
        }
        EXPECT_EQ(box->escapeButton(), box->button(c.escape)) << int(c.buttons);
    }
}
