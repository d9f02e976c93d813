// Instruction pages on the run's display (offscreen, 800x600): the page window's layout and pixels,
// the labels and buttons, and the navigation through the run thread's real queue.
#include "TrialTestSupport.h"

#include "platform/graphics/Surface.h"
#include "platform/system/RunThreadQueue.h"
#include "runtime/display/Direct2DGraphics.h"
#include "runtime/display/InputMessageNumbers.h"
#include "runtime/display/RunWindow.h"
#include "runtime/events/Instruct.h"
#include "runtime/events/InstructWnd.h"
#include "runtime/events/Page.h"

#include <QElapsedTimer>
#include <QImage>

#include <functional>
#include <vector>

using namespace vortelan;

namespace {

// Takes a picture of the first monitor's back buffer. Without a display or a buffer it gives a
// null image, and the order of the tests keeps the null pointers from being followed.
QImage instructBackBuffer()
{
    Direct2DGraphics* display = Direct2DGraphics::current();
    return display && display->monitorRecord(0)->backBuffer ? display->monitorRecord(0)->backBuffer->image() : QImage();
}

// Looks the pages up by name and keeps the order given, which is the order they are shown in. An
// unknown name puts a null pointer into the list, so the names must exist in the script.
QList<Element*> instructPageList(Script* script, std::initializer_list<const char*> names)
{
    QList<Element*> pages;
    for (const char* name : names)
        pages << script->pageMap.value(QString::fromLatin1(name));
    return pages;
}

// Steps taken while a page list runs: each step waits until the page of its index has shown for
// settleMs (after the instruct's wait time), then acts.
class PageDriver : public QObject
{
public:
    // A step that should move the page is taken again while the page stays: on a busy machine the
    // first try can still fall into the page's wait time, which drops it.
    struct Step
    {
        // Position in the list passed to runPages(), counted from 0, not the number in the page's
        // name. The step waits until this page is current.
        int pageIndex;
        // Counted from the moment the page or its window changed, or from the last action if that
        // came later.
        int settleMs;
        std::function<void(Instruct*)> action;
        // Set to false for input that is meant to have no effect. Repeating it after the page's
        // wait time would turn a dropped key into an accepted one.
        bool untilMoved = true;
    };

    // Create the driver before calling runPages(): that call doesn't return until the pages are
    // done, and the driver acts from timer events handled meanwhile.
    PageDriver(Instruct* instruct, std::vector<Step> steps) : m_instruct(instruct), m_steps(std::move(steps))
    {
        startTimer(10);
        m_seen.start();
    }

    // The page indexes in the order the loop showed them.
    QList<int> shown;

protected:
    // Runs every 10 ms. It first notes a page change, then repeats the last action if the page is
    // stuck, and otherwise takes the next step when its page has shown long enough.
    void timerEvent(QTimerEvent*) override
    {
        // -1 stands for no current page, as before the first page. It is never added to the shown
        // list and matches no step.
        const int index = m_instruct->currentPage() ? m_instruct->pageIndex() : -1;
        // A new window for the same page also restarts the settling time, but it doesn't count as
        // another page shown.
        if (index != m_lastIndex || m_instruct->pageWindow() != m_lastWindow) {
            if (index >= 0 && index != m_lastIndex)
                shown << index;
            // The page has moved, so the last action did its work and must not be repeated on the
            // new page.
            if (index != m_lastIndex)
                m_retry = {};
            m_lastIndex = index;
            m_lastWindow = m_instruct->pageWindow();
            m_seen.restart();
        }
        // The action is repeated every 400 ms while its page stays. The return below keeps the
        // next step from being taken in the same tick.
        if (m_retry && index == m_retryIndex && m_seen.elapsed() >= 400) {
            m_seen.restart();
            m_retry(m_instruct);
            return;
        }
        if (m_next >= m_steps.size() || index != m_steps[m_next].pageIndex || !m_instruct->pageWindow())
            return;
        if (m_seen.elapsed() < m_steps[m_next].settleMs)
            return;
        // The step is copied and the index advanced before the action runs. If the action lets
        // further timer events in, they can't take the same step twice.
        const Step step = m_steps[m_next++];
        m_seen.restart();
        // A one-time step clears the retry, so the action of an earlier step can't come back
        // either.
        m_retry = step.untilMoved ? step.action : std::function<void(Instruct*)>();
        m_retryIndex = index;
        step.action(m_instruct);
    }

private:
    // Not owned. The instruct belongs to the script, which must outlive the driver.
    Instruct* m_instruct;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    int m_lastIndex = -1;
    InstructWnd* m_lastWindow = nullptr;
    QElapsedTimer m_seen;
    std::function<void(Instruct*)> m_retry;
    int m_retryIndex = -1;
};

// Feeds a key code to the device input as if it came from the keyboard. A negative code is the
// release of that key, so -57 releases 57. Without a device input nothing happens.
void instructPress(int code)
{
    if (DeviceInput* input = DeviceInput::instance())
        input->insertKeyboardMessage(code);
}

// Added to the script text of most tests. A page is shown only if the test names it in its page
// list.
const QString instructThreePages = QStringLiteral("<page p1> one </page>\n<page p2> two </page>\n<page p3> three </page>\n");

} // namespace

// The text keeps 20 pixels from the edges of the window and gives up the height of the button row.
// For the first window: x = 100 + 20 = 120, width = 600 - 40 = 560, height = 400 - 30 - 40 = 330.
TEST(InstructWindow, TextRectangleTable)
{
    const struct
    {
        Rect window;
        int button;
        Rect text;
    } cases[] = {
        {{100, 50, 600, 400}, 30, {120, 70, 560, 330}},
        {{200, 150, 400, 300}, 26, {220, 170, 360, 234}},
    };
    for (const auto& c : cases) {
        const Rect text = InstructWnd::textRectFor(c.window, c.button);
        EXPECT_EQ(text.x, c.text.x);
        EXPECT_EQ(text.y, c.text.y);
        EXPECT_EQ(text.w, c.text.w);
        EXPECT_EQ(text.h, c.text.h);
    }
}

// The 400x300 window is centred on the 800x600 display, so it starts at (200, 150) and its last
// pixel is (599, 449).
TEST(InstructWindow, PrepareFramesTheWindowAndLaysOutTheButtons)
{
    TrialWorld world(QStringLiteral("<defaults> /screencolor = black </defaults>\n"
                                    "<instruct> /windowsize = (400px, 300px) /screencolor = blue /txcolor = yellow "
                                    "</instruct>\n")
                         + instructThreePages,
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    Instruct* instruct = world.script->instruct;
    // The coordinates below hold for this display size alone, so another size must end the test
    // here.
    ASSERT_EQ(currentGraphics->canvasWidth(0), 800);
    ASSERT_EQ(currentGraphics->canvasHeight(0), 600);
    ASSERT_TRUE(instruct->layout());
    // The window is handed over to the caller, so the test owns it and frees it through the
    // unique_ptr.
    std::unique_ptr<InstructWnd> window(static_cast<Page*>(world.script->pageMap.value(QStringLiteral("p1")))->createWindow());
    ASSERT_NE(dynamic_cast<PageWnd*>(window.get()), nullptr);

    const QImage image = instructBackBuffer();
    // The outermost pixels are black and those one step inwards are blue, so the frame is one
    // pixel wide.
    EXPECT_EQ(QColor(image.pixel(200, 150)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(599, 449)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(201, 151)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(598, 448)), QColor(Qt::blue));

    const Rect next = instruct->nextButtonRect();
    const Rect previous = instruct->previousButtonRect();
    // The button's height depends on the font, so the expected layout is worked out from it. The
    // button rectangle is 10 pixels higher than h.
    const int h = next.h - 10;
    EXPECT_GT(h, 0);
    EXPECT_EQ(window->textRect().x, 220);
    EXPECT_EQ(window->textRect().y, 170);
    EXPECT_EQ(window->textRect().w, 360);
    // With h = 20 the text is 300 - 30 - 40 = 230 high and ends at y = 400. The buttons then start
    // at 450 - 90 / 2 = 405 and end at 435, clear of both the text and the window's edge.
    EXPECT_EQ(window->textRect().h, 300 - (h + 10) - 40);
    // The next button ends 20 pixels before the right edge, and the previous button starts 20
    // pixels after the left one, level with the text.
    EXPECT_EQ(next.x, 600 - 20 - next.w);
    EXPECT_EQ(previous.x, 220);
    EXPECT_EQ(previous.w, next.w);
    EXPECT_EQ(next.y, 450 - (h + 70) / 2);
    EXPECT_EQ(previous.y, next.y);
}

// Walks forward, back and forward again with the keys alone. The labels show that 57 is the space
// key and 14 the backspace key.
TEST(InstructPages, KeyLabelsAndKeyboardNavigation)
{
    TrialWorld world(instructThreePages, Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    Instruct* instruct = world.script->instruct;
    QStringList labels;
    // Adds two labels per call: the next button's and the previous button's. A missing or hidden
    // previous button gives an empty string, and the null test must come before the visibility
    // test.
    const auto note = [&labels](Instruct* i) {
        labels << i->nextButton()->text();
        labels << (i->previousButton() && i->previousButton()->isVisible() ? i->previousButton()->text() : QString());
    };
    PageDriver driver(instruct,
                      {
                          // During the wait time: dropped.
                          {0, 20, [](Instruct*) { instructPress(57); }, false},
                          // On page 1 the previous key, a release and a previous button do nothing.
                          {0, 500, [&](Instruct* i) {
                               note(i);
                               instructPress(14);
                               instructPress(-57);
                               // Page 1 shows no previous button to click, so its message is
                               // posted straight to the run thread's queue.
                               platform::RunThreadQueue::instance().post(WM_INSTRUCT_BUTTON, 5004, 0);
                           }, false},
                          {0, 300, [](Instruct*) { instructPress(57); }},
                          {1, 500, [](Instruct*) { instructPress(14); }},
                          {0, 500, [](Instruct*) { instructPress(57); }},
                          {1, 500, [](Instruct*) { instructPress(57); }},
                          {2, 500, [&](Instruct* i) {
                               // This step can be repeated if the page stays, so the labels are
                               // taken the first time only. The list holds two entries from page 1
                               // and must end with four.
                               if (labels.size() < 4)
                                   note(i);
                               instructPress(57);
                           }},
                      });
    // Blocks until the last page has been left. The driver's steps run inside this call.
    EXPECT_TRUE(instruct->runPages(instructPageList(world.script, {"p1", "p2", "p3"})));
    // Index 0 appears twice because of the way back, not because of the three ignored inputs,
    // which left the page where it was.
    EXPECT_EQ(driver.shown, (QList<int>{0, 1, 0, 1, 2}));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Press [Space] for next page"), QString(),
                                   QStringLiteral("Press [Space] to continue"),
                                   QStringLiteral("Press [Backspace] for previous page")}));
    // The buttons and the script's current page must be released once the list is done, so code
    // running later finds null rather than old pointers.
    EXPECT_TRUE(instruct->nextButton() == nullptr);
    EXPECT_EQ(world.script->instructionPage, nullptr);
}

// Key 28 is shown under its name, Enter. With a wait of 0 the page takes the key after 30 ms, a
// time at which the default wait in the test above still drops it.
TEST(InstructPages, ANextKeyGivenByNumberNamesItsKeyAndAWaitOfZeroAcceptsAtOnce)
{
    TrialWorld world(QStringLiteral("<instruct> /nextkey = (28) /wait = 0 </instruct>\n") + instructThreePages, Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    Instruct* instruct = world.script->instruct;
    QString label;
    PageDriver driver(instruct, {{0, 30, [&](Instruct* i) {
                                      label = i->nextButton()->text();
                                      instructPress(28);
                                  }}});
    EXPECT_TRUE(instruct->runPages(instructPageList(world.script, {"p1"})));
    EXPECT_EQ(label, QStringLiteral("Press [Enter] to continue"));
    EXPECT_EQ(driver.shown, QList<int>{0});
}

// Goes forward, back and forward again with clicks, for each device that brings buttons to the
// screen.
TEST(InstructPages, OnScreenButtons)
{
    const struct
    {
        // Attributes for the <defaults> element. The last case sets the device here and nothing on
        // <instruct>, so the instruct must take it over from the defaults.
        const char* defaults;
        const char* instruct;
        // Whether the mouse pointer is expected to be visible: for the mouse it is, for the
        // touchscreen and mousekey it is not.
        bool pointer;
    } cases[] = {
        {"", "/inputdevice = mouse", true},
        {"", "/inputdevice = touchscreen", false},
        {"/inputdevice = mousekey", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.defaults) + c.instruct);
        TrialWorld world(QStringLiteral("<defaults> %1 </defaults>\n<instruct> %2 </instruct>\n")
                                 .arg(QLatin1String(c.defaults), QLatin1String(c.instruct))
                             + instructThreePages,
                         Script::RunModeHuman);
        ASSERT_TRUE(world.prepared);
        Instruct* instruct = world.script->instruct;
        QStringList labels;
        bool raised = false;
        // Starts as the opposite of the expected value, so the check at the end can't pass unless
        // the first step really read the window.
        bool pointer = !c.pointer;
        PageDriver driver(instruct, {
                                        {0, 400, [&](Instruct* i) {
                                             // Taken on the first visit only: a repeated click or
                                             // the later return to this page must not add labels
                                             // again.
                                             if (labels.isEmpty()) {
                                                 labels << i->nextButton()->text();
                                                 raised = !i->nextButton()->isFlat();
                                                 pointer = primaryRunWindow()->cursorVisible;
                                             }
                                             i->nextButton()->click();
                                         }},
                                        {1, 400, [&](Instruct* i) {
                                             // One label is there from page 1, so a size of 1
                                             // means that this page hasn't been read yet.
                                             if (labels.size() == 1)
                                                 labels << i->nextButton()->text() << i->previousButton()->text();
                                             i->previousButton()->click();
                                         }},
                                        {0, 400, [&](Instruct* i) { i->nextButton()->click(); }},
                                        {1, 400, [&](Instruct* i) { i->nextButton()->click(); }},
                                    });
        EXPECT_TRUE(instruct->runPages(instructPageList(world.script, {"p1", "p2"})));
        EXPECT_EQ(driver.shown, (QList<int>{0, 1, 0, 1}));
        // The next button says "Continue" on both pages, the last one included, unlike the key
        // labels, which change on the last page.
        EXPECT_EQ(labels, (QStringList{QStringLiteral("Continue"), QStringLiteral("Continue"), QStringLiteral("Previous")}));
        EXPECT_TRUE(raised);
        EXPECT_EQ(pointer, c.pointer);
    }
}

// An elapsed time limit moves on: as written the page would come back for ever.
TEST(InstructPages, ElapsedTimeLimitsMoveOnRunSerial)
{
    TrialWorld world(QStringLiteral("<instruct> /timeout = 500 </instruct>\n") + instructThreePages, Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    Instruct* instruct = world.script->instruct;
    // No steps: the driver just records the pages, so nothing but the time limit can move them on.
    PageDriver driver(instruct, {});
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(instruct->runPages(instructPageList(world.script, {"p1", "p2"})));
    const qint64 took = timer.elapsed();
    EXPECT_EQ(driver.shown, (QList<int>{0, 1}));
    // 300 before the first page, each page its wait and its limit, 200 after the last.
    EXPECT_GE(took, 300 + 2 * (300 + 500) + 200 - 10);
    // The times add up to 300 + 2 * 800 + 200 = 2100 ms. The lower bound allows 10 ms for timer
    // rounding, and the upper one is ten times the sum, so a busy machine doesn't fail the test.
    EXPECT_LT(took, 10 * (300 + 2 * (300 + 500) + 200));
}

TEST(InstructPages, PlainPagesShareAWindowAndAnHtmlPageGetsItsOwn)
{
    // Declared before the world, so the folder with the HTML file is removed after the world has
    // gone.
    QTemporaryDir folder;
    testsupport::writeFile(folder.filePath(QStringLiteral("h.htm")), "<p>h</p>");
    TrialWorld world(QStringLiteral("<instruct> /windowsize = (400px, 300px) /screencolor = blue </instruct>\n"
                                    "<htmlpage hp> /file = \"%1\" </htmlpage>\n")
                             .arg(folder.filePath(QStringLiteral("h.htm")))
                         + instructThreePages,
                     Script::RunModeHuman);
    ASSERT_TRUE(world.prepared);
    Instruct* instruct = world.script->instruct;
    // One entry per page. The size checks in the steps keep a repeated action from adding a window
    // twice.
    QList<InstructWnd*> windows;
    bool html = false;
    QColor marker;
    PageDriver driver(instruct, {
                                    {0, 400, [&](Instruct* i) {
                                         if (windows.size() < 1)
                                             windows << i->pageWindow();
                                         // Inside the window, outside the text: the next page leaves it.
                                         currentGraphics->fillBackBufferRect(Rect{205, 440, 4, 4}, ColorValue(nullptr, 0xFF0000FFu), 0);
                                         instructPress(57);
                                     }},
                                    {1, 400, [&](Instruct* i) {
                                         if (windows.size() < 2)
                                             windows << i->pageWindow();
                                         // The point lies inside the red square painted during
                                         // page 1. It stays red if the second page reuses the
                                         // window and redraws no more than the text area.
                                         marker = QColor(instructBackBuffer().pixel(206, 441));
                                         instructPress(57);
                                     }},
                                    {2, 400, [&](Instruct* i) {
                                         if (windows.size() < 3)
                                             windows << i->pageWindow();
                                         // The type must be checked while the page shows, because
                                         // the window pointer is not good for use once the run is
                                         // over.
                                         html = dynamic_cast<HtmlPageWnd*>(i->pageWindow()) != nullptr;
                                         instructPress(57);
                                     }},
                                });
    EXPECT_TRUE(instruct->runPages(instructPageList(world.script, {"p1", "p2", "hp"})));
    ASSERT_EQ(windows.size(), 3);
    // The pointers are just compared here, not followed, so it doesn't matter that the windows may
    // be gone by now.
    EXPECT_EQ(windows.at(0), windows.at(1));
    EXPECT_EQ(marker, QColor(Qt::red));
    EXPECT_NE(windows.at(2), windows.at(1));
    EXPECT_TRUE(html);
    EXPECT_FALSE(world.posted(QStringLiteral("WebBrowser::create() failed")));
}

// Shows a short text in a wide window and finds where its pixels lie, once with left-to-right and
// once with right-to-left layout.
TEST(InstructPages, TextStartsAtTheLeadingEdge)
{
    const struct
    {
        const char* defaults;
        bool fromRight;
    } cases[] = {{"/bidirectional = false", false}, {"/bidirectional = true", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaults);
        TrialWorld world(QStringLiteral("<defaults> %1 /screencolor = black </defaults>\n"
                                        "<instruct> /windowsize = (400px, 300px) /screencolor = white /txcolor = black "
                                        "</instruct>\n<page p> xx </page>\n")
                             .arg(QLatin1String(c.defaults)),
                         Script::RunModeHuman);
        ASSERT_TRUE(world.prepared);
        Instruct* instruct = world.script->instruct;
        // -1 means that no text pixel has been found yet. If it is still there at the end, nothing
        // was drawn and the test stops before it compares sides.
        int left = -1;
        int right = -1;
        PageDriver driver(instruct, {{0, 300, [&](Instruct* i) {
                                          const QImage image = instructBackBuffer();
                                          const Rect text = i->pageWindow()->textRect();
                                          // The top 40 rows of the text area are enough for one
                                          // line. The buttons lie below the text area and so can't
                                          // be taken for text.
                                          for (int y = text.y; y < text.y + 40; ++y) {
                                              for (int x = text.x; x < text.x + text.w; ++x) {
                                                  // Whatever isn't pure white counts, so the soft
                                                  // edges of the letters are included. The leftmost
                                                  // and rightmost such columns are kept.
                                                  if (QColor(image.pixel(x, y)) != QColor(Qt::white)) {
                                                      left = left < 0 ? x : qMin(left, x);
                                                      right = qMax(right, x);
                                                  }
                                              }
                                          }
                                          instructPress(57);
                                      }}});
        EXPECT_TRUE(instruct->runPages(instructPageList(world.script, {"p"})));
        ASSERT_GE(left, 0);
        // The window runs from x = 200 to 600, so 400 is its middle. Right-to-left text must lie
        // wholly in the right half, which its leftmost pixel proves; for the other direction the
        // rightmost pixel does.
        if (c.fromRight)
            EXPECT_GT(left, 400);
        else
            EXPECT_LT(right, 400);
    }
}
