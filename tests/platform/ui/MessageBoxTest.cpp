#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>

TEST(MessageBox, EscapeGivesCancelOrClose)
{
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
        return QMessageBox::Yes;
    });
    platform::MessageBoxRequest request;
    request.title = QStringLiteral("T");
    request.text = QStringLiteral("x");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    EXPECT_EQ(platform::showMessageBox(request), QMessageBox::Yes);
    EXPECT_TRUE(platform::dismissDialogIfNonInteractive(QStringLiteral("D"), QStringLiteral("y")));
    platform::setMessageBoxRecorder(nullptr);
    EXPECT_EQ(seen, (QStringList{"T|x", "D|y"}));
}

// Nobody sees the offscreen platform's screen: its boxes answer themselves unless someone is said to
// answer (VORTELAN_NONINTERACTIVE=0, a test pressing the keys itself).
TEST(MessageBox, NobodyAnswersWhereNobodySeesTheScreen)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "runs on the offscreen platform only";
    const QByteArray saved = qgetenv("VORTELAN_NONINTERACTIVE");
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

    platform::MessageBoxRequest later;
    later.title = QStringLiteral("Save changes?");
    later.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    EXPECT_EQ(platform::showMessageBox(later), QMessageBox::Cancel);
    EXPECT_TRUE(platform::dismissDialogIfNonInteractive(QStringLiteral("Select a Language"), QString()));
    qputenv("VORTELAN_NONINTERACTIVE", "1");
}
