#include "runtime/stimuli/HtmlPageCache.h"

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/Path.h"
#include "runtime/model/Script.h"
#include "runtime/base/Path_win.h"

#include "runtime/base/CapturedMessages.h"
#include "support/peers/HttpPeer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

const QString ownPage = QStringLiteral("http://www.vortelan.example/p.htm");

} // namespace

TEST(HtmlPageCache, OwnDomainPagesGetTheirRelativeLinksLowerCased)
{
    const struct {
        const char* page;
        const char* text;
        const char* result;
    } cases[] = {
        {"http://www.vortelan.example/p.htm", R"(<img src="Pics/A.PNG"><a href="HTTP://X/Y">)",
         R"(<img src='pics/a.png'><a href="HTTP://X/Y">)"},
        {"http://other.example/p.htm", R"(<img src="Pics/A.PNG"><a href="HTTP://X/Y">)",
         R"(<img src="Pics/A.PNG"><a href="HTTP://X/Y">)"},
        // The domain itself and its subdomains, over http and https; no other host, scheme or path.
        {"https://vortelan.example/", R"(<a href="Doc/Page.HTM">)", R"(<a href='doc/page.htm'>)"},
        {"HTTPS://Deep.Www.Vortelan.Example/x", R"(<a href="Doc/Page.HTM">)", R"(<a href='doc/page.htm'>)"},
        {"http://notvortelan.example/", R"(<a href="Doc/Page.HTM">)", R"(<a href="Doc/Page.HTM">)"},
        {"http://vortelan.example.org/", R"(<a href="Doc/Page.HTM">)", R"(<a href="Doc/Page.HTM">)"},
        {"ftp://www.vortelan.example/p.htm", R"(<a href="Doc/Page.HTM">)", R"(<a href="Doc/Page.HTM">)"},
        {"/home/u/vortelan.example/p.htm", R"(<a href="Doc/Page.HTM">)", R"(<a href="Doc/Page.HTM">)"},
        // Each tag looks for its own attribute: href for a and link, src for the others.
        {"http://www.vortelan.example/",
         R"(<link rel="x" href="Style.CSS"><script src="Run.JS"></script><video src="M.MP4"><source src="S.WEBM">)",
         R"(<link rel="x" href='style.css'><script src='run.js'></script><video src='m.mp4'><source src='s.webm'>)"},
        {"http://www.vortelan.example/", R"(<a src="A.PNG"><img href="B.HTM">)", R"(<a src="A.PNG"><img href="B.HTM">)"},
        {"http://www.vortelan.example/", R"(<audio src='A.WAV'><embed src="E.SWF"><iframe src="F.HTM">)",
         R"(<audio src='a.wav'><embed src='e.swf'><iframe src='f.htm'>)"},
        {"http://www.vortelan.example/", R"(<input type="image" src="Go.PNG"><track src="T.VTT">)",
         R"(<input type="image" src='go.png'><track src='t.vtt'>)"},
        // Links with a scheme stay; fragments and queries are relative.
        {"http://www.vortelan.example/", R"(<a href="mailto:Me@X.org"><a href="#Top"><a href="Q?A=B">)",
         R"(<a href="mailto:Me@X.org"><a href='#top'><a href='q?a=b'>)"},
        // Case-sensitive tags and attributes; no blanks around the equals sign.
        {"http://www.vortelan.example/", R"(<IMG src="A.PNG"><img SRC="B.PNG"><img src = "C.PNG">)",
         R"(<IMG src="A.PNG"><img SRC="B.PNG"><img src = "C.PNG">)"},
        // Any blank before the attribute; the blank becomes a space.
        {"http://www.vortelan.example/", "<img\tsrc=\"A.PNG\"><img  alt=\"B\"\nsrc=\"C.PNG\">",
         "<img src='a.png'><img  alt=\"B\" src='c.png'>"},
        // An attribute past the tag's end belongs to something else.
        {"http://www.vortelan.example/", R"(<a name="Top"><p href="Y.HTM"></p>)", R"(<a name="Top"><p href="Y.HTM"></p>)"},
        // A ">" inside the value ends the tag early; the value is still the tag's.
        {"http://www.vortelan.example/", R"(<a href="A>B.HTM">x</a><img src="C.PNG">)",
         R"(<a href='a>b.htm'>x</a><img src='c.png'>)"},
        // A tag without its ">" ends the work.
        {"http://www.vortelan.example/", R"(<img src="A.PNG">x<img src="B.PNG")", R"(<img src='a.png'>x<img src="B.PNG")"},
        {"http://www.vortelan.example/", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rewriteHtmlLinks(QString::fromUtf8(c.page), QString::fromUtf8(c.text)), QString::fromUtf8(c.result))
            << c.page << " " << c.text;
    }

    // A stray surrogate half in a page of the domain becomes U+FFFD; the page is still rewritten.
    const QString stray = QString(QChar(0xD800)) + QStringLiteral("<img src=\"A.PNG\">\U0001F600");
    EXPECT_EQ(rewriteHtmlLinks(ownPage, stray), QStringLiteral("\uFFFD<img src='a.png'>\U0001F600"));
}

TEST(HtmlPageCache, LargePagesAreRewrittenInOnePass)
{
    // Thousands of tags without the attribute they look for, between ones that have it.
    QString page;
    QString expected;
    for (int i = 0; i < 20000; ++i) {
        page += QStringLiteral("<a name=\"N%1\">x</a><img src=\"P%1.PNG\">").arg(i);
        expected += QStringLiteral("<a name=\"N%1\">x</a><img src='p%1.png'>").arg(i);
    }
    QElapsedTimer timer;
    timer.start();
    const QString result = rewriteHtmlLinks(ownPage, page);
    EXPECT_EQ(result, expected);
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(HtmlPageCache, PagesAreReadOnceWhateverTheCaseOfTheirLocation)
{
    testsupport::bypassProxiesForLoopback();
    testsupport::HttpPeer peer;
    ASSERT_TRUE(peer.start(QJsonDocument::fromJson(R"({"*": {"body": "<p>Hello</p><img src=\"A.PNG\">"}})").object()))
        << peer.error().toStdString();

    CapturedMessages captured;
    Script script;
    QString first;
    QString second;
    EXPECT_TRUE(script.htmlContent(peer.url(QStringLiteral("/Pages/Page.htm")), first));
    EXPECT_TRUE(script.htmlContent(peer.url(QStringLiteral("/PAGES/page.HTM")), second));
    EXPECT_TRUE(script.loadHtmlContent(peer.url(QStringLiteral("/pages/page.htm"))));
    // Not the product's domain: the links stay as served.
    EXPECT_EQ(first, QStringLiteral("<p>Hello</p><img src=\"A.PNG\">"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(script.htmlCache.size(), 1);
    EXPECT_TRUE(captured.messages().empty()) << qPrintable(captured.texts().join(QLatin1Char('|')));
    closeInternetHandles();
}

TEST(HtmlPageCache, EmptyAndAboutLocationsReadNothing)
{
    CapturedMessages captured;
    Script script;
    QString text = QStringLiteral("kept");
    EXPECT_TRUE(script.htmlContent(QString(), text));
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_TRUE(script.htmlContent(QStringLiteral("about:blank"), text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(script.loadHtmlContent(QStringLiteral("about:blank")));
    EXPECT_TRUE(script.loadHtmlContent(QString()));
    EXPECT_TRUE(script.htmlCache.isEmpty());
    EXPECT_TRUE(captured.messages().empty());

    // "about:" is compared with case; anything else is a file to be read.
    EXPECT_FALSE(script.loadHtmlContent(QStringLiteral("ABOUT:blank")));
}

TEST(HtmlPageCache, LocalPagesAreKeptAndUnreadableOnesWarn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Page.htm"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<p>caf\xc3\xa9</p><img src=\"A.PNG\">");
    }

    CapturedMessages captured;
    Script script;
    QString text;
    EXPECT_TRUE(script.htmlContent(path, text));
    EXPECT_EQ(text, QStringLiteral("<p>caf\u00e9</p><img src=\"A.PNG\">"));
    // Once kept, the page no longer needs its file.
    ASSERT_TRUE(QFile::remove(path));
    QString again;
    EXPECT_TRUE(script.htmlContent(path, again));
    EXPECT_EQ(again, text);
    EXPECT_TRUE(captured.messages().empty());

    const QString missing = folder.filePath(QStringLiteral("missing.htm"));
    QString untouched = QStringLiteral("before");
    EXPECT_FALSE(script.htmlContent(missing, untouched));
    EXPECT_EQ(untouched, QStringLiteral("before"));
    EXPECT_EQ(script.htmlCache.size(), 1);
    // The reader reports its own failure as a debug message; the page's warning names the detail.
    const QStringList warnings = captured.textsOfType(DiagnosticMessage::ScriptWarning);
    ASSERT_EQ(warnings.size(), 1) << qPrintable(captured.texts().join(QLatin1Char('|')));
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Unable to open file '%1'. ").arg(missing)))
        << qPrintable(warnings.first());
    EXPECT_GT(warnings.first().size(), QStringLiteral("Unable to open file '%1'. ").arg(missing).size());
}
