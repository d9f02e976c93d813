// Survey sliders: the scale and its starting point, the labels spread along the bar, the bar's
// size, and when a position counts as the answer.
#include "SurveyItemWorld.h"

#include "runtime/base/RandomGenerator.h"
#include "runtime/survey/SliderControl.h"
#include "runtime/survey/SliderItem.h"

#include <QApplication>
#include <QSet>
#include <QSlider>
#include <QTest>

using vortelan::survey::SliderItem;

namespace {

SliderItem* shownSlider(ItemWorld& world)
{
    auto* slider = world.item<SliderItem>(QStringLiteral("s"));
    EXPECT_NE(slider, nullptr);
    EXPECT_TRUE(world.show(slider));
    EXPECT_NE(slider->control, nullptr);
    return slider;
}

} // namespace

TEST(SliderItemTest, TheScaleStartsInItsMiddle)
{
    const struct {
        const char* settings;
        int minimum;
        int maximum;
        int start;
    } rows[] = {
        {"", 0, 100, 50},
        {"/range = (1, 7)", 1, 7, 4},
        {"/range = (1, 4)", 1, 4, 3},   // 2.5 rounds away from zero
        {"/range = (-5, 0)", -5, 0, -3}, // and so does -2.5
    };
    for (const auto& row : rows) {
        ItemWorld world(QStringLiteral("<slider s> %1 </slider>\n").arg(QLatin1String(row.settings)));
        SliderItem* slider = shownSlider(world);
        QSlider* bar = slider->control->widget();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->minimum(), row.minimum) << row.settings;
        EXPECT_EQ(bar->maximum(), row.maximum) << row.settings;
        EXPECT_EQ(bar->value(), row.start) << row.settings;
        EXPECT_EQ(slider->responseText(0), QString::number(row.start)) << row.settings;
    }
}

TEST(SliderItemTest, LabelMiddlesSpreadAlongTheBar)
{
    ItemWorld world(QStringLiteral("<slider s> /labels = (\"a\", \"bb\", \"ccc\", \"dd\", \"e\") "
                                   "/slidersize = (200px, 38px) </slider>\n"));
    SliderItem* slider = shownSlider(world);
    ASSERT_EQ(slider->labelRects.size(), 5);
    QList<int> middles;
    for (const vortelan::Rect& r : slider->labelRects)
        middles << r.x + int(std::round(r.w / 2.0)) - slider->sliderRect.x;
    EXPECT_EQ(middles, (QList<int>{15, 58, 100, 143, 185}));
    EXPECT_EQ(slider->sliderRect.w, 200);
    EXPECT_GE(slider->sliderRect.y, slider->labelArea.y + slider->labelArea.h);
}

TEST(SliderItemTest, TheBarKeepsItsThickness)
{
    const struct {
        const char* settings;
        int width;
        int height;
    } rows[] = {
        {"", 200, 38},
        {"/showticks = false", 200, 26},
        {"/orientation = vertical /slidersize = (100px, 150px)", 38, 150},
        {"/orientation = vertical /showticks = false /slidersize = (100px, 150px)", 26, 150},
    };
    for (const auto& row : rows) {
        ItemWorld world(QStringLiteral("<slider s> %1 </slider>\n").arg(QLatin1String(row.settings)));
        SliderItem* slider = shownSlider(world);
        EXPECT_EQ(slider->sliderRect.w, row.width) << row.settings;
        EXPECT_EQ(slider->sliderRect.h, row.height) << row.settings;
        QSlider* bar = slider->control->widget();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->width(), row.width) << row.settings;
        EXPECT_EQ(bar->tickPosition() == QSlider::NoTicks, QByteArray(row.settings).contains("showticks"))
            << row.settings;
    }
}

TEST(SliderItemTest, ARequiredSliderCountsOnceMoved)
{
    ItemWorld world(QStringLiteral("<slider s> /required = true /range = (1, 7) </slider>\n"));
    SliderItem* slider = shownSlider(world);
    QSlider* bar = slider->control->widget();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(slider->responseText(0), QString());
    EXPECT_FALSE(slider->validateResponse());
    // A restored answer is the program's, not the participant's.
    slider->setResponse(0, QStringLiteral("6"));
    EXPECT_EQ(bar->value(), 6);
    EXPECT_EQ(slider->responseText(0), QString());
    QApplication::setActiveWindow(bar->window());
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(slider->responseText(0), QStringLiteral("7"));
    EXPECT_TRUE(slider->validateResponse());
}

TEST(SliderItemTest, StoredAndSimulatedAnswers)
{
    {
        ItemWorld world(QStringLiteral("<slider s> /range = (1, 7) </slider>\n"));
        SliderItem* slider = shownSlider(world);
        slider->setResponse(0, QStringLiteral("2"));
        EXPECT_EQ(slider->responseText(0), QStringLiteral("2"));
        slider->setResponse(0, QStringLiteral("much"));
        EXPECT_EQ(slider->responseText(0), QStringLiteral("4"));
    }
    {
        ItemWorld world(QStringLiteral("<slider s> /range = (-5, 5) /monkeyresponse = (\"-3\") /required = true "
                                       "</slider>\n"));
        SliderItem* slider = shownSlider(world);
        slider->makeMonkeyResponse();
        EXPECT_EQ(slider->responseText(0), QStringLiteral("-3"));
    }
    {
        // A maximum below the minimum: the responder draws between the two numbers.
        ItemWorld world(QStringLiteral("<slider s> /range = (7, 1) </slider>\n"));
        SliderItem* slider = world.item<SliderItem>(QStringLiteral("s"));
        ASSERT_NE(slider, nullptr);
        ASSERT_TRUE(world.show(slider));
        QSet<int> positions;
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
            vortelan::RandomGenerator::TestSeedScope seeds({seed});
            slider->makeMonkeyResponse();
            EXPECT_TRUE(slider->control->changed);
            positions.insert(slider->responseText(0).toInt());
        }
        for (int position : positions) {
            EXPECT_GE(position, 1);
            EXPECT_LE(position, 7);
        }
        EXPECT_GT(positions.size(), 1);
    }
}
