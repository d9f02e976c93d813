// Response collection through the real binary: a keyboard trial nobody answers times out into its
// record, and a joystick trial answered by the automatic responder on the virtual joystick records
// only the words it accepts; without a joystick the run does not start.
#include "support/BinaryRunTest.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using InputOutcome = testsupport::RunOutcome;

class InputEndToEndTest : public testsupport::BinaryRunTest
{
protected:
    // Without a joystick unless the case adds the virtual one.
    InputOutcome run(const QStringList& arguments, const QStringList& extra = {})
    {
        return runHere(arguments, extra, {QStringLiteral("VORTELAN_VIRTUAL_JOYSTICK")});
    }
};

const QStringList subjectAndGroup = {QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-g"), QStringLiteral("1")};

} // namespace

TEST_F(InputEndToEndTest, AKeyboardTrialNobodyAnswersTimesOut)
{
    write(QStringLiteral("kb.vtx"), "<trial t>\n/validresponse = (57)\n/timeout = 2000\n</trial>\n\n"
                                    "<block b>\n/trials = [1 = t]\n</block>\n");
    const InputOutcome outcome = run(QStringList{QStringLiteral("kb.vtx")} + subjectAndGroup
                                + QStringList{QStringLiteral("-m"), QStringLiteral("human")});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("kb_raw.vtdat"));
    ASSERT_EQ(rows.size(), 1) << outcome.err.toStdString();
    EXPECT_EQ(rows.first().value(QStringLiteral("response")), QStringLiteral("0"));
    EXPECT_EQ(rows.first().value(QStringLiteral("latency")), QStringLiteral("2000"));
}

TEST_F(InputEndToEndTest, TheResponderMovesTheVirtualJoystick)
{
    write(QStringLiteral("joy.vtx"), "<trial t>\n/inputdevice = joystick\n/validresponse = (up, button1)\n</trial>\n\n"
                                     "<block b>\n/trials = [1-6 = t]\n</block>\n");
    const QStringList arguments = QStringList{QStringLiteral("joy.vtx")} + subjectAndGroup
        + QStringList{QStringLiteral("-m"), QStringLiteral("monkey")};
    const InputOutcome outcome = run(arguments, {QStringLiteral("VORTELAN_VIRTUAL_JOYSTICK=1")});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    const QList<QHash<QString, QString>> rows = records(QStringLiteral("joy_raw.vtdat"));
    ASSERT_EQ(rows.size(), 6) << outcome.err.toStdString();
    for (const QHash<QString, QString>& row : rows) {
        const QString response = row.value(QStringLiteral("response"));
        EXPECT_TRUE(response == QLatin1String("up") || response == QLatin1String("button1")) << response.toStdString();
    }
    // Every planned answer reached the stick: none was lost on the way.
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("applySimulatedInput"))) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("win\\DeviceInput"))) << outcome.err.toStdString();

    QFile::remove(dir.filePath(QStringLiteral("joy_raw.vtdat")));
    const InputOutcome none = run(arguments);
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.err.contains(QStringLiteral("Unable to detect Joystick device"))) << none.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("joy_raw.vtdat"))));
}
