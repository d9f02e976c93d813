/*
 * Feeds made-up key presses to the scan code dialog and checks the number and name it shows. Each
 * press carries an X key code as its native scan code, which the dialog turns into the runtime's
 * own number. sendEvent delivers the press before it returns, so the labels can be read on the
 * next line.
 */
#include "support/TestSupport.h"
#include "workbench/tools/ScanCodesDialog.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(ScanCodes, KeysShowTheRuntimesNumberAndName)
{
    ScanCodesDialog dialog;
    // Shown first, since the loop checks that the dialog is still visible.
    dialog.show();
    // For plain keys the number is the X code less 8: 38 gives 30 for A. The arrows and Home
    // differ: Up is 111 but shows 200, which is 128 more than the 72 of keypad 8.
    const struct
    {
        quint32 native; // X key code: evdev + 8
        int key;
        QString code;
        QString name; // null: not checked
    } cases[] = {
        {111, Qt::Key_Up, QStringLiteral("200"), QStringLiteral("↑")},
        {116, Qt::Key_Down, QStringLiteral("208"), QString()},
        {113, Qt::Key_Left, QStringLiteral("203"), QString()},
        {114, Qt::Key_Right, QStringLiteral("205"), QString()},
        {80, Qt::Key_8, QStringLiteral("72"), QString()}, // keypad 8 keeps its number
        {9, Qt::Key_Escape, QStringLiteral("1"), QStringLiteral("Esc")},
        {38, Qt::Key_A, QStringLiteral("30"), QStringLiteral("A")},
        {110, Qt::Key_Home, QStringLiteral("199"), QString()},
        {36, Qt::Key_Return, QStringLiteral("28"), QString()},
    };
    for (const auto& c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.native, 0, 0);
        QApplication::sendEvent(&dialog, &press);
        EXPECT_EQ(dialog.scanCodeLabel()->text(), c.code) << c.native;
        if (!c.name.isNull()) {
            EXPECT_EQ(dialog.keyNameLabel()->text(), c.name) << c.native;
        }
        // Escape and Enter are shown like any key: the dialog stays.
        EXPECT_TRUE(dialog.isVisible()) << c.native;
    }
    QDir().mkpath(testsupport::artifactsFolder());
    dialog.grab().save(testsupport::artifactsFolder() + QStringLiteral("/scan-codes.png"));

    // A key without a code shows its number and no name.
    QKeyEvent unknown(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, 0, 0, 0);
    QApplication::sendEvent(&dialog, &unknown);
    EXPECT_EQ(dialog.scanCodeLabel()->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog.keyNameLabel()->text(), QString());
}

} // namespace
