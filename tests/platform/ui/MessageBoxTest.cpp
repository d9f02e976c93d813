#include "platform/ui/MessageBox.h"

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
