// The survey controls' shared rules (ids, places under the scroll offset, writing direction, Escape
// and hot keys), the option buttons, and the answer check's red caption on the page surface, also
// below the window, where only a scroll draws it.
#include "SurveyTestSupport.h"

#include "platform/graphics/Surface.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/VTFont.h"
#include "runtime/model/VTExtent.h"
#include "runtime/survey/NavigationButton.h"
#include "runtime/survey/OptionControl.h"
#include "runtime/survey/SurveyControls.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QTest>

#include <cmath>

using vortelan::Rect;
using vortelan::survey::CheckBoxControl;
using vortelan::survey::RadioButtonControl;
using vortelan::survey::SurveyPage;

namespace {

// A key through the run window, as the keyboard delivers it: the window's filter sees it first.
void keyThroughRunWindow(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
{
    vortelan::RunWindow* window = vortelan::primaryRunWindow();
    ASSERT_NE(window, nullptr);
    QKeyEvent event(type, key, modifiers);
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

int countPixels(const QImage& image, const Rect& area, const std::function<bool(QColor)>& test)
{
    int count = 0;
    for (int y = area.y; y < area.y + area.h; ++y) {
        for (int x = area.x; x < area.x + area.w; ++x) {
            if (test(QColor::fromRgba(image.pixel(x, y))))
                ++count;
        }
    }
    return count;
}

bool isRed(QColor c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

bool isDark(QColor c)
{
    return c.red() < 60 && c.green() < 60 && c.blue() < 60;
}

// The page prepared with one captioned question, its caption drawn on the page surface; null when
// a step failed.
ProbeItem* drawnQuestion(SurveyScene& scene, SurveyPage* page)
{
    ProbeItem* item = scene.item(QStringLiteral("q1"));
    item->setCaption(QStringLiteral("How old are you?"));
    scene.ask(page, {item});
    const bool drawn = page->prepare() && item->draw() && page->surface;
    EXPECT_TRUE(drawn) << scene.world.recorder->texts().join(QLatin1Char('\n')).toStdString();
    return drawn ? item : nullptr;
}

} // namespace

TEST(SurveyControls, EveryPageNumbersItsControlsFrom5555)
{
    SurveyScene scene;
    ProbeItem* item = scene.item(QStringLiteral("q1"));
    for (const char* name : {"p1", "p2"}) {
        SurveyPage* page = scene.page(QString::fromLatin1(name));
        ASSERT_TRUE(page->prepare());
        RadioButtonControl first(nullptr, item);
        RadioButtonControl second(nullptr, item);
        ASSERT_TRUE(first.place(QStringLiteral("A"), QStringLiteral("1"), Rect{100, 100, 200, 30}, nullptr, nullptr,
                                false, true, false));
        ASSERT_TRUE(second.place(QStringLiteral("B"), QStringLiteral("2"), Rect{100, 140, 200, 30}, nullptr, nullptr,
                                 false, false, false));
        EXPECT_EQ(vortelan::survey::controlId(first.widget()), 5555) << name;
        EXPECT_EQ(vortelan::survey::controlId(second.widget()), 5556) << name;
        EXPECT_EQ(first.widget()->text(), QStringLiteral("A ")) << "the option text and a blank";
        page->releaseControls();
    }
}

TEST(SurveyControls, AButtonWhoseWindowWentIsReportedWhenPlacedAgain)
{
    SurveyScene scene;
    ProbeItem* item = scene.item(QStringLiteral("q1"));
    CheckBoxControl box(nullptr, item);
    const Rect where{100, 100, 200, 30};
    ASSERT_TRUE(box.place(QStringLiteral("A"), QStringLiteral("1"), where, nullptr, nullptr, false, true, false));
    ASSERT_TRUE(box.place(QStringLiteral("A"), QStringLiteral("1"), where, nullptr, nullptr, false, true, false))
        << "moved back where it was made";
    delete box.widget();
    EXPECT_FALSE(box.exists());
    EXPECT_FALSE(box.place(QStringLiteral("A"), QStringLiteral("1"), where, nullptr, nullptr, false, true, false));
    EXPECT_TRUE(scene.world.posted(QStringLiteral("Line 86, File survey\\win\\OptionControl")));

    vortelan::survey::NavigationButton next;
    ASSERT_TRUE(next.place(QStringLiteral("Continue"), where, nullptr, 5005));
    delete next.widget();
    EXPECT_FALSE(next.place(QStringLiteral("Continue"), where, nullptr, 5005));
    EXPECT_TRUE(scene.world.posted(QStringLiteral("File survey\\win\\NavigationButton")));
}

TEST(SurveyControls, TheEqualStyleStandsAGlyphButtonOverACentredLabel)
{
    SurveyScene scene;
    ProbeItem* item = scene.item(QStringLiteral("q1"));
    const int indicator = vortelan::survey::controlStyle()->pixelMetric(QStyle::PM_IndicatorWidth);
    const int gw = int(std::ceil(indicator * 15.0 / 13.0));
    const Rect option{100, 200, 120, 60};
    const struct {
        double fontPixels;
        int glyphHeight;
    } rows[] = {{10, 13}, {11, 22}};
    for (const auto& row : rows) {
        vortelan::VTFont font(item, 0);
        font.sizeExtent = vortelan::VTExtent(row.fontPixels, vortelan::VTExtent::Px);
        CheckBoxControl control(nullptr, item);
        ASSERT_TRUE(control.place(QStringLiteral("Often"), QStringLiteral("3"), option, &font, nullptr, false, true, true));
        const int x = int(std::round(option.x + option.w / 2.0 - gw / 2.0));
        EXPECT_EQ(control.widget()->geometry(), QRect(x, 200, gw, row.glyphHeight)) << row.fontPixels;
        EXPECT_TRUE(control.widget()->text().isEmpty());
        QLabel* label = control.label->widget();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("Often"));
        EXPECT_EQ(label->geometry(), QRect(100, 200 + row.glyphHeight + 3, 122, 60 - row.glyphHeight - 3));
        EXPECT_EQ(vortelan::survey::controlId(label), 65535);
        EXPECT_EQ(control.rect().y, option.y);
    }
}

TEST(SurveyControls, RadioButtonsExcludeEachOtherWithinTheirItemOnly)
{
    SurveyScene scene;
    ProbeItem* one = scene.item(QStringLiteral("q1"));
    ProbeItem* two = scene.item(QStringLiteral("q2"));
    RadioButtonControl a1(nullptr, one);
    RadioButtonControl a2(nullptr, one);
    RadioButtonControl b1(nullptr, two);
    RadioButtonControl b2(nullptr, two);
    int y = 100;
    for (auto [control, first] : {std::pair<RadioButtonControl*, bool>{&a1, true}, {&a2, false}, {&b1, true}, {&b2, false}}) {
        ASSERT_TRUE(control->place(QStringLiteral("option"), QStringLiteral("v"), Rect{100, y, 200, 30}, nullptr,
                                   nullptr, false, first, false));
        y += 40;
    }
    QTest::mouseClick(a1.widget(), Qt::LeftButton, {}, QPoint(8, 15));
    QTest::mouseClick(a2.widget(), Qt::LeftButton, {}, QPoint(8, 15));
    QTest::mouseClick(b1.widget(), Qt::LeftButton, {}, QPoint(8, 15));
    EXPECT_FALSE(a1.isChecked());
    EXPECT_TRUE(a2.isChecked());
    EXPECT_TRUE(b1.isChecked());
    EXPECT_FALSE(b2.isChecked());
    // An answer taken back leaves the item with none.
    a2.setChecked(false);
    EXPECT_FALSE(a2.isChecked());
}

TEST(SurveyControls, EscapeDoesNothingAndCtrlQStillQuits)
{
    SurveyScene scene;
    ProbeItem* item = scene.item(QStringLiteral("q1"));
    CheckBoxControl box(nullptr, item);
    ASSERT_TRUE(box.place(QStringLiteral("A"), QStringLiteral("1"), Rect{100, 100, 200, 30}, nullptr, nullptr, false,
                          true, false));
    box.setChecked(true);
    box.widget()->setFocus();
    vortelan::primaryRunWindow()->dialogNavigation = true;

    keyThroughRunWindow(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QTest::keyClick(box.widget(), Qt::Key_Escape);
    keyThroughRunWindow(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    for (int i = 0; i < 20 && vortelan::pumpOneMessage(); ++i) {
    }
    EXPECT_FALSE(scene.world.script->abortFlags.any());
    EXPECT_TRUE(box.isChecked());
    EXPECT_TRUE(box.widget()->isVisible());

    keyThroughRunWindow(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
    keyThroughRunWindow(QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier);
    for (int i = 0; i < 20 && !scene.world.script->abortFlags.experimentQuit; ++i)
        vortelan::pumpOneMessage();
    EXPECT_TRUE(scene.world.script->abortFlags.experimentQuit);
    vortelan::primaryRunWindow()->dialogNavigation = false;
    scene.world.script->abortFlags.clear();
}

TEST(SurveyControls, ControlsStandUnderTheScrollOffsetAndFollowTheWritingDirection)
{
    {
        SurveyScene scene;
        vortelan::currentGraphics->setSurfaceHeight(0, 1200);
        vortelan::RunWindow* window = vortelan::primaryRunWindow();
        window->setContentHeight(1000);
        window->scrollTo(100);
        ASSERT_EQ(window->scrollOffset(), 100);
        ProbeItem* item = scene.item(QStringLiteral("q1"));
        CheckBoxControl low(nullptr, item);
        ASSERT_TRUE(low.place(QStringLiteral("A"), QStringLiteral("1"), Rect{100, 700, 200, 30}, nullptr, nullptr,
                              false, true, false));
        EXPECT_EQ(low.widget()->y(), 600);
        EXPECT_EQ(low.widget()->layoutDirection(), Qt::LeftToRight);
        window->setContentHeight(600);
        vortelan::currentGraphics->setSurfaceHeight(0, 600);
    }
    SurveyScene scene(QStringLiteral("<defaults> /bidirectional = true </defaults>\n"));
    ProbeItem* item = scene.item(QStringLiteral("q2"));
    CheckBoxControl mirrored(nullptr, item);
    ASSERT_TRUE(mirrored.place(QStringLiteral("A"), QStringLiteral("1"), Rect{100, 100, 200, 30}, nullptr, nullptr,
                               false, true, false));
    EXPECT_EQ(mirrored.widget()->layoutDirection(), Qt::RightToLeft);
}

TEST(SurveyControls, AnOptionTakesItsItemsTextColour)
{
    SurveyScene scene;
    SurveyPage* page = scene.page(QStringLiteral("p1"));
    ProbeItem* item = scene.item(QStringLiteral("q1"));
    item->page = page;
    item->textColorValue = new vortelan::ColorValue(item, 0xFF00FF00u);
    CheckBoxControl box(nullptr, item);
    ASSERT_TRUE(box.place(QStringLiteral("A"), QStringLiteral("1"), Rect{100, 100, 200, 30}, nullptr, nullptr, false,
                          true, false));
    QApplication::processEvents();
    box.widget()->ensurePolished();
    EXPECT_EQ(box.widget()->palette().color(QPalette::WindowText), QColor(0, 255, 0));
}

TEST(SurveyChecks, AnUnansweredRequiredQuestionTurnsItsCaptionRed)
{
    SurveyScene scene;
    SurveyPage* page = scene.page(QStringLiteral("p1"));
    ProbeItem* item = drawnQuestion(scene, page);
    ASSERT_NE(item, nullptr);
    const QImage& pixels = page->surface->image();
    const Rect caption = item->captionRect;
    ASSERT_GT(countPixels(pixels, caption, isDark), 0);

    EXPECT_FALSE(item->checkResponse()) << "required by default";
    EXPECT_GT(countPixels(page->surface->image(), caption, isRed), 0);
    EXPECT_EQ(countPixels(page->surface->image(), caption, isDark), 0);

    item->values[0] = QStringLiteral("42");
    EXPECT_TRUE(item->checkResponse());
    EXPECT_EQ(countPixels(page->surface->image(), caption, isRed), 0);
    EXPECT_GT(countPixels(page->surface->image(), caption, isDark), 0);

    // Not required: an empty answer passes.
    item->values[0].clear();
    item->_fRequired = false;
    EXPECT_TRUE(item->validateResponse());
}

TEST(SurveyChecks, UnderTheAutomaticResponderNothingIsRedrawn)
{
    SurveyScene scene(QStringLiteral("<text filler> /items = (\"x\") </text>\n"), vortelan::Script::RunModeMonkey);
    SurveyPage* page = scene.page(QStringLiteral("p1"));
    ProbeItem* item = drawnQuestion(scene, page);
    ASSERT_NE(item, nullptr);
    const QImage before = page->surface->image().copy();
    EXPECT_TRUE(item->checkResponse());
    EXPECT_FALSE(item->validateResponse());
    EXPECT_EQ(page->surface->image(), before);
}

TEST(SurveyChecks, APageTallerThanTheWindowDrawsWhatAScrollShowsRedCaptionIncluded)
{
    SurveyScene scene;
    auto* display = static_cast<vortelan::Direct2DGraphics*>(vortelan::currentGraphics);
    display->setSurfaceHeight(0, 3000);
    SurveyPage* page = scene.page(QStringLiteral("p1"));
    ProbeItem* top = scene.item(QStringLiteral("q1"), 2000);
    top->setCaption(QStringLiteral("How old are you?"));
    ProbeItem* low = scene.item(QStringLiteral("q2"));
    low->setCaption(QStringLiteral("Where do you live?"));
    scene.ask(page, {top, low});
    // The page's showing, up to its wait for an answer.
    ASSERT_TRUE(page->prepare());
    display->setScrolledContent(page);
    ASSERT_TRUE(page->drawCaptions() && top->draw() && low->draw() && page->showOnBackBuffer(page->surfaceRect));
    ASSERT_TRUE(display->present(0));
    const Rect upper = top->captionRect;
    const Rect lower = low->captionRect;
    ASSERT_GT(lower.y, 2000);
    EXPECT_GT(countPixels(display->screenImage(0), upper, isDark), 0);
    // One window of pixels, whatever the page's height.
    EXPECT_EQ(page->surface->height(), 600);
    EXPECT_EQ(display->backBufferOf(0)->height(), 600);

    EXPECT_FALSE(low->checkResponse()) << "marked below the window, where nothing is drawn yet";
    vortelan::RunWindow* window = vortelan::primaryRunWindow();
    window->scrollTo(3000);
    const int offset = window->scrollOffset();
    ASSERT_GT(offset, lower.y + lower.h - 600) << "scrolled to the end of the page";
    const Rect shown{lower.x, lower.y - offset, lower.w, lower.h};
    EXPECT_GT(countPixels(display->screenImage(0), shown, isRed), 0);
    EXPECT_EQ(countPixels(display->screenImage(0), shown, isDark), 0);

    window->scrollTo(0);
    EXPECT_GT(countPixels(display->screenImage(0), upper, isDark), 0);
    display->setScrolledContent(nullptr);
    window->setContentHeight(600);
    display->setSurfaceHeight(0, 600);
}
