/*
 * Drives the help through its controller and window, and checks the HTML pages it serves. The
 * first two tests run on a three-page tree in a temporary folder and ask which topics, links and
 * searches are answered. The others read the pages under the current help root as raw files,
 * compare them with the catalog, keyword and colour tables, and then open some of them through the
 * controller. Both groups share the controller's static help root, so whoever changes it has to
 * put it back.
 */
#include "runtime/model/ColorValue.h"
#include "support/TestSupport.h"
// moc cannot expand the keyword tables' word-list macros, and this file needs nothing of them for moc.
#ifndef Q_MOC_RUN
#include "runtime/model/KeywordTables.h"
#endif
#include "workbench/catalog/LanguageCatalog.h"
#include "workbench/tools/HelpController.h"
#include "workbench/tools/HelpWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Receives what the help hands to the desktop's browser.
class BrowserCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this by the name "open" given at registration, so it must stay a slot
    // of that name taking one QUrl.
    void open(const QUrl& url) { urls << url; }
};

// Builds the small help tree anew for each test. The temporary folder goes with the fixture
// object, after TearDown, so the help root no longer points into it by then.
class HelpPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString html = root.filePath(QStringLiteral("help/html"));
        page(html + QStringLiteral("/main.htm"), "<h1>Welcome</h1><a href=\"language/elements/trial.htm\">trial</a>");
        // One link of each kind: to a page inside the help, to a file outside it, to the web, and
        // one that carries script.
        page(html + QStringLiteral("/language/elements/trial.htm"),
             "<h1>trial</h1><a href=\"../../main.htm\">home</a> <a href=\"../../../../secret.htm\">out</a> "
             "<a href=\"https://example.org/x\">web</a> <a href=\"javascript:alert(1)\">js</a>");
        // Lies beside the help folder, not in it. From html/language/elements four steps up reach
        // this folder, so the "out" link names a file that does exist.
        page(root.filePath(QStringLiteral("secret.htm")), "<h1>outside</h1>");
        // The root is static and outlives the test; the catalog page tests need the earlier value
        // back.
        saved = HelpController::helpRoot();
        HelpController::setHelpRoot(root.filePath(QStringLiteral("help")));
    }
    void TearDown() override { HelpController::setHelpRoot(saved); }
    // Makes the parent folders first, because writing a file does not create them.
    static void page(const QString& path, const QByteArray& body)
    {
        QDir().mkpath(QFileInfo(path).path());
        testsupport::writeFile(path, "<html><body>" + body + "</body></html>");
    }
    QTemporaryDir root;
    QString saved;
};

// Topics are paths relative to the html folder, and an empty one means the start page. A refused
// topic gets the same message as a missing page, with the topic as it was given.
TEST_F(HelpPages, TopicsOpenTheirPagesAndNothingOutsideTheHelp)
{
    HelpController help(nullptr);
    const struct
    {
        QString topic;
        QString shows;
    } cases[] = {
        {QStringLiteral("language/elements/trial.htm"), QStringLiteral("trial")},
        {QString(), QStringLiteral("Welcome")},
        {QStringLiteral("language/elements/none.htm"), QStringLiteral("Help page not found: language/elements/none.htm")},
        {QStringLiteral("../../x"), QStringLiteral("Help page not found: ../../x")},
        {QStringLiteral("/x"), QStringLiteral("Help page not found: /x")},
        {QStringLiteral("a\\b"), QStringLiteral("Help page not found: a\\b")},
        {QStringLiteral("file:/x"), QStringLiteral("Help page not found: file:/x")},
        {QStringLiteral("../secret.htm"), QStringLiteral("Help page not found: ../secret.htm")},
    };
    // One controller serves all the cases, so each topic also has to replace the page or message
    // left by the one before. The heading comes first in each body, which is why the start of the
    // plain text tells the pages apart.
    for (const auto& c : cases) {
        help.showTopic(c.topic);
        EXPECT_TRUE(help.window()->browser()->toPlainText().startsWith(c.shows))
            << c.topic.toStdString() << " -> " << help.window()->browser()->toPlainText().toStdString();
    }
}

// Emits the browser's signal directly instead of clicking, so the targets reach the controller
// exactly as written here.
TEST_F(HelpPages, LinksAreCheckedBeforeAnythingOpens)
{
    BrowserCatcher catcher;
    // Diverts https addresses to the catcher, so no real browser starts. The registration is
    // global to the process and is undone below; the checks in between are EXPECTs, so a failed
    // one does not skip that.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    HelpController help(nullptr);
    help.showTopic(QStringLiteral("language/elements/trial.htm"));
    QTextBrowser* browser = help.window()->browser();

    emit browser->anchorClicked(QUrl(QStringLiteral("javascript:alert(1)")));
    EXPECT_TRUE(browser->toPlainText().startsWith(QStringLiteral("trial")));
    emit browser->anchorClicked(QUrl(QStringLiteral("https://example.org/x")));
    // Comparing the whole list also shows that the address was handed over once and that nothing
    // else came with it.
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/x"))});
    // The target is there on disk, so the "not found" answer comes from its place outside the help
    // and not from a missing file.
    emit browser->anchorClicked(QUrl(QStringLiteral("../../../../secret.htm")));
    EXPECT_TRUE(browser->toPlainText().startsWith(QStringLiteral("Help page not found"))) << browser->toPlainText().toStdString();

    // Goes back to the trial page first, since "../../main.htm" is meant relative to
    // language/elements.
    help.showTopic(QStringLiteral("language/elements/trial.htm"));
    emit browser->anchorClicked(QUrl(QStringLiteral("../../main.htm")));
    EXPECT_TRUE(browser->toPlainText().startsWith(QStringLiteral("Welcome"))) << browser->toPlainText().toStdString();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    // The search lists the pages that hold every word, in any letter case.
    help.window()->search(QStringLiteral("TRIAL home"));
    // The trial page holds both words. The start page holds "trial" but not "home", so it must not
    // be listed.
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("language/elements/trial.htm")));
    EXPECT_FALSE(browser->toPlainText().contains(QStringLiteral("main.htm")));
    QDir().mkpath(testsupport::artifactsFolder());
    help.window()->grab().save(testsupport::artifactsFolder() + QStringLiteral("/help-window.png"));
}

// The pages beside the program (the test main points the help there): one per catalog record, holding
// its help text, where the main window's wrapping of a document's topic leads.
TEST(HelpCatalogPages, EveryRecordsTopicHasItsPage)
{
    namespace catalog = vortelan::catalog;
    const QString language = HelpController::helpRoot() + QStringLiteral("/html/language/");
    QStringList missing;
    // Looks for the help text in the page's source bytes, so a character written as an HTML entity
    // counts as different. An empty read counts as missing too. Topics are collected rather than
    // failed one by one, so a single run names them all.
    const auto check = [&](const QString& topic, QLatin1String help) {
        const QByteArray page = testsupport::readFile(language + topic + QStringLiteral(".htm"));
        if (page.isEmpty() || !page.contains(QByteArray(help.data(), help.size())))
            missing << topic;
    };
    for (const catalog::ElementDescriptor& element : catalog::elementDescriptors)
        check(QStringLiteral("elements/") + element.name, element.description);
    for (const catalog::AttributeDescriptor& attribute : catalog::attributeDescriptors)
        check(QStringLiteral("attributes/") + attribute.name, attribute.help);
    for (const catalog::PropertyDescriptor& property : catalog::propertyDescriptors)
        check(QStringLiteral("properties/") + property.name, property.help);
    for (const catalog::FunctionDescriptor& function : catalog::functionDescriptors)
        check(QStringLiteral("functions/") + function.name, function.help);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char(' ')).toStdString();
    // The script object's members are shown as they are called; a bare debugtrace() is no function.
    for (const char* member : {"abort", "debugbreak", "debugtrace"}) {
        const QByteArray page = testsupport::readFile(language + QStringLiteral("functions/%1.htm").arg(QLatin1String(member)));
        EXPECT_TRUE(page.contains("<code>script." + QByteArray(member) + "(")) << page.toStdString();
    }
    // The tag stands directly before the name, so a page showing script.sqrt( would not pass.
    EXPECT_TRUE(testsupport::readFile(language + QStringLiteral("functions/sqrt.htm")).contains("<code>sqrt("));

    HelpController help(nullptr);
    help.showTopic(QStringLiteral("language/elements/trial.htm"));
    EXPECT_EQ(help.window()->currentTopic(), QStringLiteral("language/elements/trial.htm"));
    EXPECT_TRUE(help.window()->browser()->toPlainText().startsWith(QStringLiteral("trial")));
    for (const QString& page : {QStringLiteral("contents.htm"), QStringLiteral("index.htm")}) {
        help.showTopic(page);
        EXPECT_EQ(help.window()->currentTopic(), page);
    }
    // A link of the contents leads to an element's page.
    help.showTopic(QStringLiteral("contents.htm"));
    emit help.window()->browser()->anchorClicked(QUrl(QStringLiteral("language/elements/trial.htm")));
    EXPECT_EQ(help.window()->currentTopic(), QStringLiteral("language/elements/trial.htm"));
}

// An element's page lists what a script writes: every attribute, property and function by its keyword
// (file, not its record datafile; com1baudrate, not combaudrate), each leading to its record's page.
TEST(HelpCatalogPages, AnElementsPageListsKeywordsLeadingToTheirRecordsPages)
{
    namespace catalog = vortelan::catalog;
    // The folder in the key keeps an attribute, a property and a function of the same name apart.
    // The value comes from the keyword table at the record's id, so ids must be indexes into those
    // tables.
    QHash<QString, QString> keywordOf; // "attributes/datafile" -> "file"
    for (const catalog::AttributeDescriptor& a : catalog::attributeDescriptors)
        keywordOf.insert(QStringLiteral("attributes/") + a.name, QLatin1String(vortelan::attributeNames[a.id]));
    for (const catalog::PropertyDescriptor& p : catalog::propertyDescriptors)
        keywordOf.insert(QStringLiteral("properties/") + p.name, QLatin1String(vortelan::propertyNames[p.id]));
    for (const catalog::FunctionDescriptor& f : catalog::functionDescriptors)
        keywordOf.insert(QStringLiteral("functions/") + f.name, QLatin1String(vortelan::functionNames[f.id]));

    const QString elements = HelpController::helpRoot() + QStringLiteral("/html/language/elements/");
    // Captures the target without "../" and ".htm", which gives exactly a key of keywordOf, and
    // then the link's text. For the datafile link that is "attributes/datafile" and "file". Links
    // to other elements do not match and are not counted.
    const QRegularExpression link(QStringLiteral("<a href=\"\\.\\./((?:attributes|properties|functions)/[^\"]+)\\.htm\">([^<]+)</a>"));
    QStringList wrong;
    int links = 0;
    for (const catalog::ElementDescriptor& element : catalog::elementDescriptors) {
        const QString page = QString::fromUtf8(testsupport::readFile(elements + element.name + QStringLiteral(".htm")));
        for (auto match = link.globalMatch(page); match.hasNext(); ++links) {
            const QRegularExpressionMatch m = match.next();
            // Reports a link to an unknown record as well as one whose text is not the record's
            // keyword.
            if (!keywordOf.contains(m.captured(1)) || keywordOf.value(m.captured(1)) != m.captured(2))
                wrong << QString(element.name) + QStringLiteral(": ") + m.captured(2) + QStringLiteral(" -> ") + m.captured(1);
        }
    }
    // Without this, pages whose links no longer fit the expression would pass with nothing
    // compared.
    EXPECT_GT(links, 0);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
    const QByteArray data = testsupport::readFile(elements + QStringLiteral("data.htm"));
    EXPECT_TRUE(data.contains("<a href=\"../attributes/datafile.htm\">file</a>")) << data.toStdString();
}

// Every link between the pages beside the program leads to a page that is there; the expressions
// element's page leads to the expression operators.
TEST(HelpCatalogPages, EveryLinkOfAPageLeadsToAPage)
{
    const QString html = HelpController::helpRoot() + QStringLiteral("/html");
    // Splits off the fragment: "a.htm#b" gives "a.htm", while "#b" alone gives an empty target, a
    // place in the same page, which is skipped.
    const QRegularExpression link(QStringLiteral("href=\"([^\"#]*)(#[^\"]*)?\""));
    QStringList broken;
    int links = 0;
    QDirIterator pages(html, {QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
    while (pages.hasNext()) {
        const QString page = pages.next();
        const QString text = QString::fromUtf8(testsupport::readFile(page));
        for (auto match = link.globalMatch(text); match.hasNext();) {
            const QString target = match.next().captured(1);
            // Only web addresses are left out; a target with another scheme is looked up as a file
            // and reported.
            if (target.isEmpty() || QUrl(target).scheme() == QLatin1String("http") || QUrl(target).scheme() == QLatin1String("https"))
                continue;
            ++links;
            // Resolves the target against the folder of the page holding it, as a browser would:
            // "../../main.htm" in language/elements becomes main.htm under html. A folder does not
            // count as a page.
            if (!QFileInfo(QDir::cleanPath(QFileInfo(page).absolutePath() + QLatin1Char('/') + target)).isFile())
                broken << QDir(html).relativeFilePath(page) + QStringLiteral(" -> ") + target;
        }
    }
    EXPECT_GT(links, 0);
    EXPECT_TRUE(broken.isEmpty()) << broken.join(QLatin1Char('\n')).toStdString();

    // Takes the target from the page itself, so the click below follows the link as it is written
    // there.
    const QRegularExpressionMatch expressions =
        QRegularExpression(QStringLiteral("href=\"([^\"]*)\">expressions</a>"))
            .match(QString::fromUtf8(testsupport::readFile(html + QStringLiteral("/language/elements/expressions.htm"))));
    ASSERT_TRUE(expressions.hasMatch()) << "the expressions element's page links to no expressions";
    HelpController help(nullptr);
    help.showTopic(QStringLiteral("language/elements/expressions.htm"));
    emit help.window()->browser()->anchorClicked(QUrl(expressions.captured(1)));
    EXPECT_EQ(help.window()->currentTopic(), QStringLiteral("expressions/operators.htm"));
    // The text is checked besides the topic, so that a topic set for a page that could not be
    // loaded does not pass.
    EXPECT_FALSE(help.window()->browser()->toPlainText().startsWith(QStringLiteral("Help page not found")));
}

// The colours page, the editor's help topic "colors": every colour name of the runtime in its order, with a
// value that the runtime reads back as that colour, and a swatch of it.
TEST(HelpCatalogPages, ColorsPageListsEveryColorWithItsValue)
{
    const QString page = QString::fromLatin1(
        testsupport::readFile(HelpController::helpRoot() + QStringLiteral("/html/language/colors.htm")));
    // Whole rows with their swatches, which the row expression below does not look at. The
    // transparent row has no bgcolor and gives its value in eight digits.
    const char* const known[] = {
        "<td width=\"64\" bgcolor=\"#f0f8ff\">&nbsp;</td><td>aliceblue</td><td><code>#f0f8ff</code></td>",
        "<td width=\"64\" bgcolor=\"#9acd32\">&nbsp;</td><td>yellowgreen</td><td><code>#9acd32</code></td>",
        "<td width=\"64\">&nbsp;</td><td>transparent</td><td><code>#00000000</code></td>",
    };
    for (const char* expected : known)
        EXPECT_TRUE(page.contains(QLatin1String(expected))) << expected;

    const QRegularExpression row(QStringLiteral("<td>([a-z]+)</td><td><code>(#[0-9a-f]+)</code></td>"));
    // Counts the rows and is at the same time the index into the colour tables, so a missing,
    // extra or misplaced row shows up as a wrong name or count.
    int id = 0;
    for (auto match = row.globalMatch(page); match.hasNext(); ++id) {
        const QRegularExpressionMatch m = match.next();
        // Has to stop the test, as a surplus row would read past the end of the tables.
        ASSERT_LT(id, vortelan::colorNameCount) << m.captured(1).toStdString();
        EXPECT_EQ(m.captured(1), QLatin1String(vortelan::colorNames[id]));
        int red = 0, green = 0, blue = 0, alpha = 0;
        ASSERT_TRUE(vortelan::parseColorText(m.captured(2), red, green, blue, alpha)) << m.captured(2).toStdString();
        // Packs the parts as alpha, red, green, blue from the top byte down: 255, f0, f8, ff give
        // 0xFFF0F8FF. The casts come before the shifts because 255 << 24 does not fit a signed
        // int.
        EXPECT_EQ(quint32(alpha) << 24 | quint32(red) << 16 | quint32(green) << 8 | quint32(blue),
                  vortelan::colorValues[id])
            << m.captured(1).toStdString();
    }
    // Catches a page that ends early or has no rows, for which the loop alone would report
    // nothing.
    EXPECT_EQ(id, vortelan::colorNameCount);

    // The contents lead there, and the help shows it.
    EXPECT_TRUE(testsupport::readFile(HelpController::helpRoot() + QStringLiteral("/html/contents.htm"))
                    .contains("<a href=\"language/colors.htm\">"));
    HelpController help(nullptr);
    help.showTopic(QStringLiteral("contents.htm"));
    emit help.window()->browser()->anchorClicked(QUrl(QStringLiteral("language/colors.htm")));
    EXPECT_EQ(help.window()->currentTopic(), QStringLiteral("language/colors.htm"));
    EXPECT_TRUE(help.window()->browser()->toPlainText().contains(QStringLiteral("aliceblue")));
    // Saving an image does not create its folder. The result is not checked; the picture is only
    // for looking at.
    QDir().mkpath(testsupport::artifactsFolder());
    help.window()->grab().save(testsupport::artifactsFolder() + QStringLiteral("/help-colors.png"));
}

} // namespace

#include "HelpControllerTest.moc"
