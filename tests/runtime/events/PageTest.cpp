// Instruction pages as the script defines them: the page text and its sections, the html page's
// file, and the instruct element's settings and their checks.
#include "EventTestWorld.h"

#include "runtime/events/Instruct.h"
#include "runtime/events/Page.h"
#include "runtime/expressions/Expression.h"
#include "runtime/input/Input.h"
#include "runtime/model/Property.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

using namespace vortelan;
using eventtest::EventWorld;

namespace {

// The cast gives null when define yields nothing or an element that is no Page, so callers assert
// on the result before they use it.
Page* definePage(EventWorld& world, const QString& name, const QString& body)
{
    return dynamic_cast<Page*>(world.define(ElementType::page, name, body));
}

QString shown(Page* page)
{
    // The sections are evaluated again first, so the text returned holds the values as they are
    // now. The result of updateText is dropped here, as it is false for a page without sections.
    page->updateText();
    return page->shownText();
}

} // namespace

TEST(Page, BodyLinesJoinAndCaretsBreak)
{
    EventWorld world;
    // The line end "\r\n" becomes one space. The caret becomes "\n", and the line end after it
    // still adds its space, which is why " C" begins with one. The pair ~" stands for a plain
    // quote.
    Page* page = definePage(world, QStringLiteral("p"), QStringLiteral("A\r\nB^\nC ~\"q~\""));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->content(), QStringLiteral("A B\n C \"q\""));
    EXPECT_EQ(EventWorld::messageTexts(page), QStringList());
    EXPECT_EQ(world.read(QStringLiteral("page.p.content")).toString(), page->content());
}

TEST(Page, SectionsCompileOncePerTextWithoutCase)
{
    EventWorld world;
    world.define(ElementType::values, QString(), QStringLiteral("/n = 7"));
    // Three sections in two spellings that differ only in case share one compiled expression. Its
    // key is the lower-case text "values.n", while the expression keeps the spelling met first,
    // "Values.N".
    Page* page = definePage(world, QStringLiteral("p"), QStringLiteral("<% Values.N %> and <% values.n %> again <% Values.N %>"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->sectionCount(), 1);
    ASSERT_TRUE(page->compiledSections().contains(QStringLiteral("values.n")));
    EXPECT_EQ(page->compiledSections().value(QStringLiteral("values.n"))->text(), QStringLiteral("Values.N"));
    EXPECT_EQ(shown(page), QStringLiteral("7 and 7 again 7"));
    // Sections are read by their number, counted from 1. Reading one gives the value of its
    // expression, not its source text.
    EXPECT_EQ(world.read(QStringLiteral("page.p.1")).toInt64(), 7);

    // Writing the section replaces its expression's text; indexes outside 1..count answer false.
    world.evaluate(QStringLiteral("page.p.1 = 12"));
    // One write changes all three places, because they share the one expression.
    EXPECT_EQ(shown(page), QStringLiteral("12 and 12 again 12"));
    ExpressionValue value;
    // The last argument is the section's number. With one section, 0 lies just below the valid
    // range and 2 just above it.
    EXPECT_FALSE(page->getProperty(Property(page, -1, 0, 0), value));
    EXPECT_FALSE(page->getProperty(Property(page, -1, 0, 2), value));
    EXPECT_FALSE(page->setProperty(Property(page, -1, 0, 2), ExpressionValue(1)));
}

TEST(Page, RealsShowWithAtMostTwoDecimals)
{
    // Trailing zeros go, and so does the point when nothing is left behind it: 2.50 shows as 2.5
    // and 3.0 as 3. Further digits are cut to two, so 1.23456 shows as 1.23. A string result
    // passes through without its quotes.
    const struct
    {
        const char* section;
        const char* text;
    } cases[] = {{"2.50", "2.5"}, {"3.0", "3"}, {"1.23456", "1.23"}, {"\"x\"", "x"}};
    EventWorld world;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        // Each case gets a page name of its own, r1 to r4. In the body only %1 is a place marker
        // for arg; the section marks <% and %> have no digit after their percent sign and stay as
        // they are.
        Page* page = definePage(world, QStringLiteral("r%1").arg(++n), QStringLiteral("[<% %1 %>]").arg(QLatin1String(c.section)));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(shown(page), QStringLiteral("[%1]").arg(QLatin1String(c.text)));
    }
}

TEST(Page, AnEmptyFirstSectionRegistersNothingButLaterSectionsShow)
{
    EventWorld world;
    Page* page = definePage(world, QStringLiteral("p"), QStringLiteral("<%   %>a<% 1 + 1 %>"));
    ASSERT_NE(page, nullptr);
    // The count stays 0 although the second section holds a real expression, so a count of 0
    // doesn't mean that the page has nothing to evaluate. updateText still answers true.
    EXPECT_EQ(page->sectionCount(), 0);
    EXPECT_TRUE(page->updateText());
    // Only the end of the text is fixed: the letter after the blank section, then 1 + 1 evaluated
    // to 2.
    EXPECT_TRUE(page->shownText().endsWith(QStringLiteral("a2"))) << page->shownText().toStdString();
}

TEST(Page, AContentWriteIsTakenAsItIs)
{
    EventWorld world;
    Page* page = definePage(world, QStringLiteral("p"), QStringLiteral("x"));
    ASSERT_NE(page, nullptr);
    world.evaluate(QStringLiteral("page.p.content = \"a^b <% 2 * 3 %>\""));
    // The caret survives here, whereas the same character in a page's body turns into a line
    // break. Sections are still compiled from the written text, so the shown text ends in 6.
    EXPECT_EQ(page->content(), QStringLiteral("a^b <% 2 * 3 %>"));
    EXPECT_EQ(shown(page), QStringLiteral("a^b 6"));
    // A page without sections has nothing to evaluate, and updateText tells this by answering
    // false.
    EXPECT_FALSE(definePage(world, QStringLiteral("q"), QStringLiteral("plain"))->updateText());
}

TEST(HtmlPage, FileSettingsAndChecks)
{
    // Declared before the world, so the directory and its file outlast the script that refers to
    // them.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString html = folder.filePath(QStringLiteral("intro.htm"));
    testsupport::writeFile(html, "<p>hi</p>");
    EventWorld world;
    // This must be set before the page is defined, since the relative name in /file is looked up
    // in this folder while the setting is checked.
    world.script->currentFile.folder = folder.path();

    Element* good = world.define(ElementType::htmlpage, QStringLiteral("hp"), QStringLiteral("/file = \"intro.htm\""));
    ASSERT_NE(dynamic_cast<HtmlPage*>(good), nullptr);
    EXPECT_EQ(EventWorld::messageTexts(good), QStringList());
    // Both paths are cleaned before they are compared, so a difference in separators or redundant
    // parts doesn't count.
    EXPECT_EQ(QDir::cleanPath(static_cast<HtmlPage*>(good)->file()), QDir::cleanPath(html));
    // The script lists the file under the very string that file() returns, so no cleaning is
    // applied here.
    EXPECT_TRUE(world.script->mediaFiles.contains(static_cast<HtmlPage*>(good)->file()));
    Property* file = world.script->findProperty(QStringLiteral("htmlpage.hp.file"), nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isReadOnly());

    const struct
    {
        const char* body;
        const char* message;
    } bad[] = {
        {"", "Mandatory attribute is not defined."},
        {"/file = p.htm", "Missing double quotes."},
        {"/file = \"missing.htm\"", "Unable to load the html file '%1'."},
    };
    int n = 0;
    for (const auto& c : bad) {
        SCOPED_TRACE(c.body);
        Element* page = world.define(ElementType::htmlpage, QStringLiteral("bad%1").arg(++n), QLatin1String(c.body));
        // Only the last message has a %1 to fill. For the others arg returns the text unchanged,
        // though Qt prints a warning about the missing marker.
        const QString expected = QString::fromLatin1(c.message).arg(QDir(folder.path()).filePath(QStringLiteral("missing.htm")));
        // The message needs only to be among those posted, so a case may post others as well.
        EXPECT_TRUE(EventWorld::messageTexts(page).contains(expected)) << EventWorld::messageTexts(page).join(QLatin1Char('|')).toStdString();
    }
}

TEST(Instruct, SettingsAndTheirChecks)
{
    const struct
    {
        const char* body;
        const char* message;  // empty: none
    } cases[] = {
        {"/inputdevice = joystick", "'joystick' is not a valid setting."},
        {"/wait = -1", "-1 is invalid. Value must greater than 0."},
        {"/windowsize = (400px, 300px) /screencolor = blue /txcolor = yellow /nextkey = (28)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A script has a single instruct element, so each case starts with a new world and no
        // message or setting carries over from the case before.
        EventWorld world;
        Element* instruct = world.define(ElementType::instruct, QString(), QLatin1String(c.body));
        // The element that define returns is the one the script itself holds, not a second one
        // beside it.
        ASSERT_EQ(instruct, world.script->instruct);
        const QStringList texts = EventWorld::messageTexts(instruct);
        if (*c.message)
            EXPECT_TRUE(texts.contains(QLatin1String(c.message))) << texts.join(QLatin1Char('|')).toStdString();
        else
            EXPECT_EQ(texts, QStringList());
    }
}

TEST(Instruct, InputDevicesAndKeyNames)
{
    // A device can come from the element's own setting or from the defaults. A /nextkey setting
    // without a device makes the input a keyboard one. The mouse leaves the cursor visible, while
    // touchscreen and mousekey hide it.
    const struct
    {
        const char* defaults;
        const char* body;
        int kind;
        bool hidesCursor;
        const char* nextKeyName;
    } cases[] = {
        {"", "/inputdevice = mouse", InputKind::Instruct, false, ""},
        {"", "/inputdevice = touchscreen", InputKind::Instruct, true, ""},
        {"/inputdevice = mousekey", "", InputKind::Instruct, true, ""},
        {"/inputdevice = mouse", "", InputKind::Instruct, false, ""},
        {"", "/nextkey = (\" \")", InputKind::Keyboard, false, "Space"},
        {"", "/nextkey = (28)", InputKind::Keyboard, false, "Enter"},
        {"", "/nextkey = (\"ab\")", InputKind::Keyboard, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.defaults) + " | " + c.body);
        EventWorld world;
        // The defaults come first, so that they are in place when the instruct element is built
        // and takes its device from them.
        world.define(ElementType::defaults, QString(), QLatin1String(c.defaults));
        auto* instruct = dynamic_cast<Instruct*>(world.define(ElementType::instruct, QString(), QLatin1String(c.body)));
        ASSERT_NE(instruct, nullptr);
        EXPECT_EQ(instruct->inputDevice().kind, c.kind);
        // The cursor is compared for InputKind::Instruct alone, so the false in the keyboard rows
        // is not checked.
        if (c.kind == InputKind::Instruct) {
            EXPECT_EQ(instruct->hidesCursor(), c.hidesCursor);
        }
        // A space character and key code 28 have names to show, "Space" and "Enter". The
        // two-character text "ab" gives an empty name, yet the device is still the keyboard.
        EXPECT_EQ(instruct->nextKeyName(), QLatin1String(c.nextKeyName));
    }
}

TEST(Instruct, PropertiesReadAndWrite)
{
    EventWorld world;
    world.define(ElementType::instruct, QString(), QStringLiteral("/wait = 150"));
    EXPECT_EQ(world.read(QStringLiteral("instruct.wait")).toInt64(), 150);
    // A timeout that was never set reads as 0.
    EXPECT_EQ(world.read(QStringLiteral("instruct.timeout")).toDouble(), 0.0);
    world.evaluate(QStringLiteral("instruct.timeout = 500"));
    EXPECT_EQ(world.read(QStringLiteral("instruct.timeout")).toInt64(), 500);
    world.evaluate(QStringLiteral("instruct.nextlabel = \"Go\""));
    EXPECT_EQ(world.read(QStringLiteral("instruct.nextlabel")).toString(), QStringLiteral("Go"));
    // One colour component can be written by itself and reads back as a plain number.
    world.evaluate(QStringLiteral("instruct.screencolorred = 10"));
    EXPECT_EQ(world.read(QStringLiteral("instruct.screencolorred")).toInt64(), 10);
    // A font of its own is made on the first write of its height.
    EXPECT_EQ(world.script->instruct->font(), nullptr);
    world.evaluate(QStringLiteral("instruct.fontheight = 20px"));
    ASSERT_NE(world.script->instruct->font(), nullptr);
    // The height reads back as text with its unit, not as a bare number.
    EXPECT_EQ(world.read(QStringLiteral("instruct.fontheight")).toString(), QStringLiteral("20px"));
}
