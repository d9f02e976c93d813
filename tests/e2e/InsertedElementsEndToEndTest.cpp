// What the script editor's Insert > Element menu writes is a script the program accepts: each element,
// inserted into an empty script and given an instance name where the caret asks for one, validates as
// the workbench's Validate does.
#include "support/BinaryRunTest.h"
#include "support/ProgramProcess.h"

#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/editor/ScriptAutoComplete.h"
#include "workbench/editor/ScriptContext.h"
#include "workbench/editor/ScriptModel.h"
#include "workbench/editor/VTScintilla.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QRegularExpression>

#include <Qsci/qsciscintilla.h>

namespace insertedelements {

class InsertedElementsTest : public testsupport::BinaryRunTest
{
};

// An empty script in the editor, and the Insert menu that the caret at its start fills.
struct EmptyScript
{
    VTScintilla editor{nullptr};
    ScriptModel model;
    ScriptContext context{&editor, &model};
    ScriptAutoComplete engine{&context, &editor, &model};
    QMenu menu;

    EmptyScript()
    {
        if (vortelan::catalog::elementNameSet().isEmpty())
            vortelan::catalog::buildLanguageLookups();
        model.setEditor(&editor);
        engine.fillInsertMenu(&menu);
    }
    // The entries of its Element submenu.
    QList<QAction*> elements() const
    {
        const QList<QAction*> top = menu.actions();
        return top.size() == 1 && top.first()->menu() ? top.first()->menu()->actions() : QList<QAction*>();
    }
    // The script the entry writes, with the name typed where the caret stands when the element takes one.
    QByteArray insert(const QString& type)
    {
        for (QAction* element : elements()) {
            if (element->text() == type)
                element->trigger();
        }
        if (editor.text().contains(QStringLiteral(" >\n")))
            editor.replaceSelectedText(QStringLiteral("placeholder"));
        return editor.text().toUtf8();
    }
};

} // namespace insertedelements

using insertedelements::InsertedElementsTest;

TEST_F(InsertedElementsTest, EveryElementOfTheInsertMenuValidatesAsInserted)
{
    QStringList types;
    {
        const insertedelements::EmptyScript empty;
        for (QAction* entry : empty.elements())
            types << entry->text();
    }
    ASSERT_EQ(types.size(), 43) << types.join(QLatin1Char(' ')).toStdString();

    // The files that placeholders name are the author's to provide; here they are.
    write(QStringLiteral("page.htm"), "<html><body>page</body></html>\n");
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("picture.png"))));
    // No response device is plugged in here: the one message left of the xid element says so.
    const QStringList noDevice = {QStringLiteral("ScriptError\txid.placeholder\t\tNo XID devices detected. Be sure the "
                                                 "device is plugged in, turned on (if necessary), and the appropriate "
                                                 "driver installed.")};

    // The test's own locale, and those of the locales this machine can make (as the tests of a lab
    // abroad, they are left out where it can make none).
    QString reason;
    const QString localeFolder = testsupport::generatedLocales(reason);
    QStringList locales = {QString()};
    if (!localeFolder.isEmpty())
        locales << QStringLiteral("de_DE.UTF-8") << QStringLiteral("ar_EG.UTF-8");

    for (const QString& type : types) {
        insertedelements::EmptyScript empty;
        const QByteArray script = empty.insert(type);
        ASSERT_TRUE(script.startsWith("<" + type.toUtf8())) << script.constData();
        const QString file = type + QStringLiteral(".vtx");
        write(file, script);
        if (type == QLatin1String("batch")) {
            // A batch is validated without the parse of elements that the other scripts report.
            testsupport::ProgramProcess process;
            process.start(QStringLiteral(VORTELAN_VTDEV), {QStringLiteral("messages"), QStringLiteral("--validate"), dir.filePath(file)});
            ASSERT_TRUE(process.waitOrDescribeHang(testsupport::kRunTimeoutMs).isEmpty());
            const QString out = QString::fromUtf8(process.readAllStandardOutput());
            EXPECT_EQ(process.exitCode(), 0) << script.constData() << out.toStdString();
            EXPECT_FALSE(out.contains(QStringLiteral("ScriptError\t"))) << script.constData() << out.toStdString();
            continue;
        }
        // What an element starts with is read alike where the locale writes decimals with a comma or
        // with an Arabic mark.
        for (const QString& locale : locales) {
            SCOPED_TRACE((type + QLatin1Char(' ') + locale).toStdString());
            const testsupport::ElementMessages check = testsupport::elementMessages(
                dir.filePath(file), {QStringLiteral("--validate")},
                locale.isEmpty() ? QStringList() : testsupport::localeEnvironment(locale, localeFolder));
            const QString messages = check.lines.join(QLatin1Char('\n'));
            const QStringList reported = check.lines.filter(QRegularExpression(QStringLiteral("^Script(Error|Warning)\t")));
            // A user manual is for people to read: a script of nothing else has nothing to run.
            if (type == QLatin1String("usermanual")) {
                EXPECT_EQ(reported.size(), 1) << messages.toStdString();
                EXPECT_TRUE(reported.value(0).endsWith(QStringLiteral("usermanual.vtx' is empty: there is nothing to run. ")))
                    << messages.toStdString();
                continue;
            }
            if (type == QLatin1String("xid")) {
                EXPECT_EQ(reported, noDevice) << script.constData() << messages.toStdString();
                continue;
            }
            EXPECT_EQ(check.exitCode, 0) << script.constData() << messages.toStdString();
            EXPECT_TRUE(reported.isEmpty()) << script.constData() << messages.toStdString();
        }
    }
}
