// The tip window: how long it stays, what prolongs it, what hides it, and what a click on it does.
#include "support/TestSupport.h"

#include "workbench/editor/VTSciTip.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTimerEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture that gives its tests an owner widget with one tip on it. The tests drive the tip through
// showTip() and hideTip(), through events sent to the tip itself, and through events sent to the
// owner.
class EditorTipTest : public ::testing::Test
{
protected:
    // Runs before each test, so timer ids and the arm count start from a fresh tip.
    void SetUp() override
    {
        owner = std::make_unique<QWidget>();
        owner->resize(300, 200);
        owner->show();
        tip = new VTSciTip(owner.get(), QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    }

    // The owner deletes the tip.
    std::unique_ptr<QWidget> owner;
    VTSciTip* tip = nullptr;
};

TEST_F(EditorTipTest, DisplayTimeGrowsWithTheTextAndRepeatingOnlyProlongs)
{
    // The expected times fit 10000 ms for up to 100 characters and 40 ms for each one beyond: 150
    // characters give 10000 + 50 * 40 = 12000, and 1100 give 10000 + 1000 * 40 = 50000.
    struct Case
    {
        int length;
        int interval;
    };
    for (const Case& c : {Case{20, 10000}, Case{100, 10000}, Case{150, 12000}, Case{1100, 50000}}) {
        const QString text(c.length, QLatin1Char('x'));
        tip->showTip(QPoint(40, 50), text, QString(), QRect());
        EXPECT_TRUE(tip->isVisible()) << c.length;
        EXPECT_TRUE(tip->isExpireTimerActive()) << c.length;
        EXPECT_EQ(tip->expireInterval(), c.interval) << c.length;
    }

    // Shown one pixel left of the point, its indent.
    const QString text(100, QLatin1Char('y'));
    tip->showTip(QPoint(40, 50), text, QString(), QRect());
    const QRect shown = tip->geometry();
    EXPECT_EQ(tip->pos(), QPoint(39, 50));
    // Taken before the repeat, because the interval alone would read 10000 whether or not the
    // timer was armed again.
    const int armed = tip->expireArmCount();
    tip->hideTip();
    EXPECT_TRUE(tip->isHideTimerActive());
    // Same point and text but another topic: this still counts as a repeat, so the window keeps
    // its geometry and the expiry is armed once more.
    tip->showTip(QPoint(40, 50), text, QStringLiteral("elements/trial"), QRect());
    EXPECT_EQ(tip->geometry(), shown);
    EXPECT_EQ(tip->expireArmCount(), armed + 1);
    EXPECT_EQ(tip->expireInterval(), 10000);
    EXPECT_FALSE(tip->isHideTimerActive()) << "prolonging cancels a pending hide";

    // An empty text hides it.
    tip->showTip(QPoint(40, 50), QString(), QString(), QRect());
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(EditorTipTest, TimersHideItWhenTheyFire)
{
    tip->showTip(QPoint(10, 10), QStringLiteral("help"), QString(), QRect());
    tip->hideTip();
    EXPECT_EQ(tip->hideInterval(), 300);
    // Kept for comparison: the same id after a second hideTip() shows that the first countdown
    // goes on.
    const int hideId = tip->hideTimerId();
    tip->hideTip(); // already running: not restarted
    EXPECT_EQ(tip->hideTimerId(), hideId);
    // The timer event is sent by hand with the running timer's id, so the test need not wait out
    // the 300 ms.
    QTimerEvent hideFired(hideId);
    QApplication::sendEvent(tip, &hideFired);
    EXPECT_FALSE(tip->isVisible());
    // The short hide must also stop the long expiry timer, or that would still fire on a hidden
    // tip.
    EXPECT_FALSE(tip->isExpireTimerActive());

    tip->showTip(QPoint(10, 10), QStringLiteral("help"), QString(), QRect());
    // The id is read after showTip(), which is what arms the expiry timer.
    QTimerEvent expired(tip->expireTimerId());
    QApplication::sendEvent(tip, &expired);
    EXPECT_FALSE(tip->isVisible());

    // Leaving the tip arms the short hide.
    tip->showTip(QPoint(10, 10), QStringLiteral("help"), QString(), QRect());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tip, &leave);
    EXPECT_TRUE(tip->isHideTimerActive());
    EXPECT_EQ(tip->hideInterval(), 300);
}

TEST_F(EditorTipTest, AClickAsksForTheTopicOrHides)
{
    QSignalSpy clicked(tip, &VTSciTip::clicked);
    tip->showTip(QPoint(20, 20), QStringLiteral("The trial element."), QStringLiteral("elements/trial"), QRect());
    // The topic given to showTip() comes back as the signal's argument, and the tip stays open
    // after the click.
    QTest::mouseClick(tip, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), QStringLiteral("elements/trial"));
    EXPECT_TRUE(tip->isVisible());

    tip->showTip(QPoint(20, 20), QStringLiteral("No page for this."), QString(), QRect());
    QTest::mouseClick(tip, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The spy is not cleared in between, so a count still at 1 means that the click without a
    // topic emitted nothing.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(EditorTipTest, TheWheelAndPressesElsewhereHideItButMovesNeedAHoverRectangle)
{
    tip->showTip(QPoint(20, 20), QStringLiteral("help"), QString(), QRect());
    // Used twice: (290, 190) lies outside the 100 by 100 hover rectangle set further down, so the
    // same event first does nothing and later arms the hide.
    QMouseEvent move(QEvent::MouseMove, QPoint(290, 190), owner->mapToGlobal(QPoint(290, 190)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(owner.get(), &move);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_FALSE(tip->isHideTimerActive()) << "a null hover rectangle never hides";

    QWheelEvent wheel(QPointF(10, 10), QPointF(owner->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the owner, not to the tip: the tip has to notice what happens on the widget it
    // belongs to.
    QApplication::sendEvent(owner.get(), &wheel);
    EXPECT_FALSE(tip->isVisible());

    // With a hover rectangle, leaving it arms the short hide; moving inside does not.
    tip->showTip(QPoint(20, 20), QStringLiteral("help"), QString(), QRect(0, 0, 100, 100));
    QMouseEvent inside(QEvent::MouseMove, QPoint(50, 50), owner->mapToGlobal(QPoint(50, 50)), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(owner.get(), &inside);
    EXPECT_FALSE(tip->isHideTimerActive());
    QApplication::sendEvent(owner.get(), &move);
    EXPECT_TRUE(tip->isHideTimerActive());
    EXPECT_EQ(tip->hideInterval(), 300);

    tip->showTip(QPoint(20, 20), QStringLiteral("other"), QString(), QRect());
    // A press on the owner hides the tip at once, without the 300 ms that leaving the hover
    // rectangle allows.
    QTest::mouseClick(owner.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_FALSE(tip->isVisible());
}

TEST_F(EditorTipTest, ScriptTextShowsLiterallyAndCatalogueHelpKeepsItsMarkup)
{
    const QString markup = QStringLiteral("<b>x</b>");
    // Without a format argument the text is plain, so the eight characters of the markup are drawn
    // as they stand.
    tip->showTip(QPoint(30, 30), markup, QString(), QRect());
    EXPECT_EQ(tip->textFormat(), Qt::PlainText);
    EXPECT_EQ(tip->text(), markup);
    // Measured while the tags are visible; the rich form draws just the "x" and must come out
    // narrower.
    const int literalWidth = tip->width();
    tip->grab().save(testsupport::artifactsFolder() + QStringLiteral("/editor-tip-plain.png"));

    tip->showTip(QPoint(30, 30), markup, QString(), QRect(), Qt::RichText);
    EXPECT_EQ(tip->textFormat(), Qt::RichText);
    EXPECT_LT(tip->width(), literalWidth) << "the tags are no longer drawn";
}

} // namespace
