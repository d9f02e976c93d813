/*
 * Builds the help dialog without a parent and checks what it shows and how it ends: its title, its
 * read-only text with the nine-row syntax table, and the result of exec() when there is nobody to
 * answer it.
 */
#include "workbench/CommandLineHelpDialog.h"

#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

TEST(CommandLineHelpDialog, ListsTheSyntaxInNineRows)
{
    CommandLineHelpDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Vortelan Command Line Syntax"));
    EXPECT_EQ(dialog.objectName(), QStringLiteral("CommandLineHelpDialog"));
    EXPECT_EQ(dialog.helpLabel->size(), QSize(580, 380));
    EXPECT_TRUE(dialog.helpLabel->isReadOnly());

    // The loop stops at the first child frame that casts to a table. If none does, the last failed
    // cast leaves the pointer null, and the assertion ends the test before it is dereferenced.
    QTextTable* table = nullptr;
    for (QTextFrame* frame : dialog.helpLabel->document()->rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable*>(frame)))
            break;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rows(), 9);
    EXPECT_EQ(table->cellAt(0, 0).firstCursorPosition().block().text(), QStringLiteral("vortelan \"<scriptpath>\" | -h [options]"));
    const QString text = dialog.helpLabel->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Password to decrypt an encrypted script file."))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("The monkey option runs in automatated test mode."))) << qPrintable(text);
}

TEST(CommandLineHelpDialog, NobodyToAnswerDismissesIt)
{
    CommandLineHelpDialog dialog(nullptr);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}
