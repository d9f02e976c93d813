// Fonts: the default size, percent sizes, the system font and when it is made again.
#include "TestGraphics.h"

#include "runtime/expressions/Expression.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Script.h"
#include "runtime/display/VTFont.h"

#include "support/MessageRecorder.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <memory>

using vortelan::ExpressionValue;
using vortelan::VTExtent;
using vortelan::VTFont;

namespace {

// Holds a script and one 800 by 600 screen for the tests that need a display. The last test uses
// plain TEST, so it runs without either.
class FontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        script = std::make_unique<vortelan::Script>();
        display = std::make_unique<TestGraphics>();
        display->addScreen(800, 600, 60, 487, 274, 0, 0, true);
    }
    void TearDown() override
    {
        // The display goes before the script, the reverse of the order SetUp makes them in.
        display.reset();
        script.reset();
    }

    std::unique_ptr<vortelan::Script> script;
    std::unique_ptr<TestGraphics> display;
};

} // namespace

TEST_F(FontTest, TheDefaultIsMinus16PointsArialNormalAt21Pixels)
{
    VTFont font(nullptr, 0);
    const VTExtent size = font.size();
    EXPECT_EQ(size.value, -16.0);
    EXPECT_EQ(size.unit, int(VTExtent::Pt));
    EXPECT_EQ(size.toString(), QStringLiteral("-16pt"));
    EXPECT_EQ(font.face, QStringLiteral("Arial"));
    EXPECT_EQ(font.weight, 400);
    const QFont* handle = font.handle();
    ASSERT_NE(handle, nullptr);
    // At 96 pixels per inch, 16 points are 16 * 96 / 72 = 21.33 pixels, which agrees with the 21
    // expected here. The minus sign of the size does not reach the pixel size.
    EXPECT_EQ(handle->pixelSize(), 21);
    EXPECT_EQ(font.pixelHeight(), 21);
    EXPECT_EQ(handle->weight(), int(QFont::Normal));
    // QFontInfo gives the family that was really matched, not the one asked for, so this line
    // needs Liberation Sans installed as the match for Arial.
    EXPECT_EQ(QFontInfo(*handle).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(font.handle(), handle) << "made once";
    EXPECT_EQ(font.timesMade(), 1);
}

TEST_F(FontTest, SettingTheSizeRemakesTheFontOnceEvenWhenItIsTheSame)
{
    VTFont font(nullptr, 0);
    font.handle();
    ASSERT_TRUE(font.setSize(ExpressionValue(VTExtent(5, VTExtent::Pct))));
    // setSize marks the font stale and leaves the making to the next handle() call, which clears
    // the mark again.
    EXPECT_TRUE(font.stale);
    EXPECT_EQ(font.handle()->pixelSize(), 30) << "5% of a 600-pixel canvas";
    EXPECT_FALSE(font.stale);
    EXPECT_EQ(font.timesMade(), 2);
    font.handle();
    EXPECT_EQ(font.timesMade(), 2);

    // The size is equal to the one already set, yet the count goes from 2 to 3: setSize does not
    // compare old and new.
    ASSERT_TRUE(font.setSize(ExpressionValue(VTExtent(5, VTExtent::Pct))));
    EXPECT_EQ(font.handle()->pixelSize(), 30);
    EXPECT_EQ(font.timesMade(), 3);
    font.handle();
    EXPECT_EQ(font.timesMade(), 3);

    // A size without a unit is pixels; a changed canvas alone re-makes the font too.
    font.setSize(ExpressionValue(12));
    EXPECT_EQ(font.size().unit, int(VTExtent::None));
    EXPECT_EQ(font.handle()->pixelSize(), 12);
    font.setSize(ExpressionValue(VTExtent(10, VTExtent::Pct)));
    EXPECT_EQ(font.handle()->pixelSize(), 60);
    const int made = font.timesMade();
    // Nothing calls setSize here, so handle() must notice the new canvas height itself: 10% of 300
    // is 30, where 10% of 600 was 60.
    display->monitors.first()->canvasRect = vortelan::Rect{0, 0, 800, 300};
    EXPECT_EQ(font.handle()->pixelSize(), 30);
    EXPECT_EQ(font.timesMade(), made + 1);
}

TEST_F(FontTest, StyleFlagsAndTheFaceReachTheSystemFont)
{
    VTFont font(nullptr, 0);
    // The name is longer than 31 characters on purpose; the system font gets the first 31.
    font.face = QStringLiteral("Liberation Serif with a name far longer than any face name can be");
    font.weight = 700;
    font.italic = true;
    font.underline = true;
    font.strikeOut = true;
    // The fields are set before the first handle() call, so the font is made from them directly.
    // The size of -24 gives 24 pixels.
    font.sizeExtent = VTExtent(-24, VTExtent::Px);
    const QFont* handle = font.handle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->family(), font.face.left(31));
    EXPECT_EQ(handle->pixelSize(), 24);
    EXPECT_EQ(handle->weight(), int(QFont::Bold));
    EXPECT_TRUE(handle->italic());
    EXPECT_TRUE(handle->underline());
    EXPECT_TRUE(handle->strikeOut());
}

TEST_F(FontTest, ACopyHasItsOwnSizeExpressionAndItsOwnSystemFont)
{
    VTFont original(nullptr, 0);
    original.setSize(ExpressionValue(VTExtent(5, VTExtent::Pct)));
    original.weight = 600;
    original.charSet = 161;
    original.handle();
    VTFont copy(nullptr, original, 0);
    ASSERT_NE(copy.sizeExpression, nullptr);
    // Different pointers with equal text show that the expression was cloned, not shared.
    EXPECT_NE(copy.sizeExpression, original.sizeExpression);
    EXPECT_EQ(copy.sizeExpression->text(), original.sizeExpression->text());
    EXPECT_EQ(copy.weight, 600);
    EXPECT_EQ(copy.charSet, 161);
    // The original had already made its font, so a count of 0 shows that the copy does not take it
    // over.
    EXPECT_EQ(copy.timesMade(), 0);
    EXPECT_EQ(copy.handle()->pixelSize(), 30);

    original.setSize(ExpressionValue(VTExtent(10, VTExtent::Pct)));
    // The original would now give 60 pixels; a shared expression would change the copy too.
    EXPECT_EQ(copy.handle()->pixelSize(), 30) << "the copy's expression is its own";
}

TEST(FontWithoutDisplay, HasNoSystemFontAndSaysWhy)
{
    // A display left behind by an earlier test would make the checks below meaningless.
    ASSERT_EQ(vortelan::currentGraphics, nullptr);
    testsupport::MessageRecorder recorder;
    VTFont font(nullptr, 0);
    EXPECT_EQ(font.handle(), nullptr);
    ASSERT_EQ(recorder.texts().size(), 1);
    // The line number at the end of the message is left out of the comparison, so edits elsewhere
    // do not break the test.
    EXPECT_TRUE(recorder.texts().first().startsWith(QStringLiteral("Vortelan Error: currentGraphics failed, Line ")));
}
