// The built-in clear screens and the system beep's tone parameters.
#include "DrawingTestSupport.h"

#include "runtime/ClearScreen.h"
#include "runtime/Expression.h"
#include "runtime/KeywordTables.h"
#include "runtime/SystemBeep.h"

#include "support/MessageRecorder.h"

#include <QElapsedTimer>

using vortelan::ClearScreen;

// Extends the drawing fixture with the script's built-in elements and keeps both clear screens at
// hand, so a test can change one and look at the other.
class ClearScreenTest : public DrawingTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because the next line already uses script, which the base
        // class provides.
        DrawingTest::SetUp();
        script->createBuiltInElements();
        // The count is asserted before at(0) and at(1), which need both entries to exist.
        ASSERT_EQ(script->clearScreens.size(), 2);
        first = dynamic_cast<ClearScreen*>(script->clearScreens.at(0));
        copy = dynamic_cast<ClearScreen*>(script->clearScreens.at(1));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(copy, nullptr);
    }

    ClearScreen* first = nullptr;
    ClearScreen* copy = nullptr;
};

TEST_F(ClearScreenTest, StagingFillsExactlyTheMonitorsCanvas)
{
    EXPECT_EQ(first->name(), QStringLiteral("monitor1"));
    EXPECT_TRUE(copy->isCopy());
    display->setCanvasAspectRatio(1, 1);
    ASSERT_TRUE(display->initializeLayoutRects(0));
    // The whole screen is painted black first, so a pixel outside the canvas has a known colour to
    // keep.
    ASSERT_TRUE(display->fillScreen(rgba(0, 0, 0), 0));
    first->color().setBytes(0, 128, 255, 255);
    ASSERT_TRUE(first->prepare());
    ASSERT_TRUE(first->stage());
    EXPECT_TRUE(first->erase()) << "a clear screen erases nothing";
    ASSERT_TRUE(display->present(0));
    const QImage shown = frame();
    const QRgb colour = qRgb(0, 128, 255);
    // A 1:1 canvas covers columns 100 to 699, 600 pixels, as wide as the checked rows 0 to 599 are
    // high. Columns 99 and 700 are the first ones outside and must stay black.
    for (int y : {0, 300, 599}) {
        EXPECT_EQ(shown.pixel(99, y), qRgb(0, 0, 0));
        EXPECT_EQ(shown.pixel(100, y), colour);
        EXPECT_EQ(shown.pixel(699, y), colour);
        EXPECT_EQ(shown.pixel(700, y), qRgb(0, 0, 0));
    }
}

TEST_F(ClearScreenTest, TheUnnamedCopySharesTheColour)
{
    // The colour is written through the copy without a name and read back through the first screen
    // by name, so 17 arrives only if both use one colour.
    vortelan::Expression assign(copy, QStringLiteral("clearscreen.colorblue = 17"), -1);
    vortelan::ExpressionValue result;
    ASSERT_TRUE(assign.evaluate(result));
    EXPECT_EQ(first->color().blue(), 17);
    vortelan::Expression read(first, QStringLiteral("clearscreen.monitor1.colorblue"), -1);
    ASSERT_TRUE(read.evaluate(result));
    EXPECT_EQ(result.toInt64(), 17);
}

TEST(SystemBeep, ToneParametersAreReadAtPresentAndCheckedLikeTheSystem)
{
    vortelan::Script script;
    script.createBuiltInElements();
    auto* beep = dynamic_cast<vortelan::SystemBeep*>(script.placeholderObjects.value(vortelan::ElementType::systembeep));
    ASSERT_NE(beep, nullptr);
    std::uint32_t hz = 0;
    std::uint32_t ms = 0;
    ASSERT_TRUE(beep->toneParameters(hz, ms));
    EXPECT_EQ(hz, 750u);
    EXPECT_EQ(ms, 250u);

    // Taken as an unsigned 32-bit number, -5 would be 4294967291 ms, nearly fifty days of tone, so
    // 0 is expected.
    vortelan::Expression change(beep, QStringLiteral("systembeep.duration = -5"), -1);
    vortelan::ExpressionValue result;
    ASSERT_TRUE(change.evaluate(result));
    ASSERT_TRUE(beep->toneParameters(hz, ms));
    EXPECT_EQ(ms, 0u) << "a negative duration is no tone, not weeks of one";

    // Both values lie one step outside 37 to 32767 Hz, the range the Windows Beep function
    // accepts.
    for (const char* frequency : {"systembeep.frequency = 36", "systembeep.frequency = 32768"}) {
        vortelan::Expression set(beep, QString::fromLatin1(frequency), -1);
        ASSERT_TRUE(set.evaluate(result));
        // Made anew in each round and after the assignment, so the one message counted comes from
        // toneParameters.
        testsupport::MessageRecorder recorder;
        EXPECT_FALSE(beep->toneParameters(hz, ms));
        ASSERT_EQ(recorder.texts().size(), 1);
        EXPECT_TRUE(recorder.texts().first().contains(QStringLiteral("System error 87: ")))
            << recorder.texts().first().toStdString();
        EXPECT_TRUE(recorder.texts().first().contains(QStringLiteral("File SystemBeep")));
    }

    // A present never waits for the tone.
    vortelan::Expression ok(beep, QStringLiteral("systembeep.frequency = 1500"), -1);
    // The loop left the frequency at 32768, so a valid one is set before the beep is presented.
    ASSERT_TRUE(ok.evaluate(result));
    testsupport::MessageRecorder recorder;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(beep->present());
    EXPECT_LT(timer.elapsed(), 2);
}
