/*
 * Checks the dialog that asks for a subject and a group id: what it shows at first, which result
 * each way of closing it returns, and what it does when no user can answer. The tests that run it
 * as a modal dialog differ in whether an InteractiveScope is alive.
 */
#include "InteractiveScope.h"

#include "workbench/SubjectCodeDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

// An empty id is shown as "1", for either field. The first argument decides whether the Edit
// button is offered.
TEST(SubjectCodeDialog, ShowsTheGivenIdsAndOneForMissingOnes)
{
    SubjectCodeDialog dialog(true, QStringLiteral("12"), QString());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Subject and Group Codes"));
    EXPECT_EQ(dialog.subjectEdit->text(), QStringLiteral("12"));
    EXPECT_EQ(dialog.groupEdit->text(), QStringLiteral("1"));
    EXPECT_FALSE(dialog.editButton->isHidden());
    EXPECT_TRUE(dialog.runButton->isDefault());
    EXPECT_EQ(dialog.runButton->text(), QStringLiteral("&Run"));
    EXPECT_EQ(dialog.editButton->text(), QStringLiteral("&Edit"));
    EXPECT_EQ(dialog.cancelButton->text(), QStringLiteral("Cancel"));

    SubjectCodeDialog inWorkbench(false, QString(), QStringLiteral("4"));
    EXPECT_EQ(inWorkbench.subjectEdit->text(), QStringLiteral("1"));
    EXPECT_EQ(inWorkbench.groupEdit->text(), QStringLiteral("4"));
    EXPECT_TRUE(inWorkbench.editButton->isHidden());
}

TEST(SubjectCodeDialog, EachWayOfEndingGivesItsResult)
{
    struct Case
    {
        const char* name;
        std::function<void(SubjectCodeDialog*)> act;
        int expected;
    };
    const Case cases[] = {
        {"Enter", [](SubjectCodeDialog* d) { QTest::keyClick(d->groupEdit, Qt::Key_Return); }, 0},
        {"Escape", [](SubjectCodeDialog* d) { QTest::keyClick(d->groupEdit, Qt::Key_Escape); }, 2},
        {"close button", [](SubjectCodeDialog* d) { d->close(); }, 2},
        {"Edit", [](SubjectCodeDialog* d) { d->editButton->click(); }, 3},
        {"Cancel", [](SubjectCodeDialog* d) { d->cancelButton->click(); }, 2},
    };
    for (const Case& c : cases) {
        InteractiveScope interactive;
        SubjectCodeDialog dialog(true, QStringLiteral("12"), QString());
        // Must be set up before exec, which blocks until the action given here ends the dialog.
        InteractiveScope::whenModal([&](QWidget*) { c.act(&dialog); });
        EXPECT_EQ(dialog.exec(), c.expected) << c.name;
        // The ids stay readable after every ending, cancelled ones included.
        EXPECT_EQ(dialog.subjectId(), QStringLiteral("12")) << c.name;
        EXPECT_EQ(dialog.groupId(), QStringLiteral("1")) << c.name;
    }
}

// With no InteractiveScope and nothing scheduled to close the dialog, exec must return by itself.
TEST(SubjectCodeDialog, NobodyToAnswerMeansCancel)
{
    SubjectCodeDialog dialog(true, QStringLiteral("12"), QString());
    EXPECT_EQ(dialog.exec(), SubjectCodeDialog::Cancel);
}
