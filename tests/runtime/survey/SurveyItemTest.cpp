// The survey item base: the union of layout rectangles, the answer check against the item's sets,
// its orientation setting, and the length properties of an item without /size or /position.
#include "SurveyTestSupport.h"

#include "runtime/input/Input.h"
#include "runtime/input/ResponseValues.h"
#include "runtime/model/AttributeSetting.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/Property.h"

using vortelan::Rect;

namespace {

QString itemRectText(const Rect& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x).arg(r.y).arg(r.w).arg(r.h);
}

} // namespace

TEST(SurveyItem, UniteRectsIgnoresEmptyRectangles)
{
    const struct {
        Rect target;
        Rect other;
        const char* united;
    } rows[] = {
        {{10, 20, 100, 0}, {}, "(10, 20, 100, 0)"},        // a caption block of height 0 stays
        {{10, 20, 0, 0}, {1, 2, 3, 4}, "(1, 2, 3, 4)"},    // an empty target takes the other
        {{0, 0, 10, 10}, {5, 5, 10, 10}, "(0, 0, 15, 15)"},
        {{0, 0, 10, 10}, {20, 20, 0, 5}, "(0, 0, 10, 10)"}, // no width: ignored
        {{0, 0, 10, 10}, {20, 20, 5, -1}, "(0, 0, 10, 10)"},
    };
    for (const auto& row : rows) {
        Rect target = row.target;
        vortelan::uniteRects(target, row.other);
        EXPECT_EQ(itemRectText(target), QString::fromLatin1(row.united)) << row.united;
    }
}

TEST(SurveyItem, TheAnswerCheckFollowsRequiredAndTheSets)
{
    SurveyScene scene;
    const struct {
        bool required;
        const char* valid;
        const char* correct;
        const char* answer;
        bool passes;
        bool isCorrect;
    } rows[] = {
        {true, nullptr, nullptr, "", false, true},
        {true, nullptr, nullptr, "x", true, true},
        {false, "yes", nullptr, "", true, true},      // not required: empty passes whatever the sets
        {false, "yes", nullptr, "no", false, true},   // but an answer must match
        {true, "yes", nullptr, "yes", true, true},
        {true, nullptr, "yes", "no", false, false},   // the valid check falls back to the correct set
        {true, nullptr, "yes", "yes", true, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        ProbeItem* item = scene.item(QStringLiteral("check%1").arg(++n));
        item->_fRequired = row.required;
        if (row.valid)
            vortelan::ResponseValues::parse(*item->validResponses, QString::fromLatin1(row.valid),
                                            vortelan::InputKind::SurveyPage, true);
        if (row.correct) {
            item->validResponses->correctValues = item->correctResponses;
            vortelan::ResponseValues::parse(*item->correctResponses, QString::fromLatin1(row.correct),
                                            vortelan::InputKind::SurveyPage, true);
        }
        item->values[0] = QString::fromLatin1(row.answer);
        EXPECT_EQ(item->validateResponse(), row.passes) << n;
        EXPECT_EQ(item->isCorrect(), row.isCorrect) << n;
    }
}

TEST(SurveyItem, OrientationTakesNoEqualColumnsOnTheBase)
{
    SurveyScene scene;
    const struct {
        const char* value;
        int stored;
        const char* error;
    } rows[] = {
        {"horizontal", 0, nullptr},
        {"vertical", 2, nullptr},
        {" horizontalequal", -1, "'horizontalequal' is not a valid setting."},
    };
    int n = 0;
    for (const auto& row : rows) {
        ProbeItem* item = scene.item(QStringLiteral("o%1").arg(++n));
        testsupport::MessageRecorder recorder;
        vortelan::AttributeSetting setting;
        setting.id = vortelan::AttributeId::orientation;
        setting.name = QStringLiteral("orientation");
        setting.value = QString::fromLatin1(row.value);
        item->parseAttribute(setting);
        EXPECT_EQ(item->orientation, row.stored) << row.value;
        const QString posted = recorder.texts().join(QLatin1Char('|'));
        if (row.error)
            EXPECT_TRUE(posted.contains(QString::fromLatin1(row.error))) << posted.toStdString();
        else
            EXPECT_TRUE(posted.isEmpty()) << posted.toStdString();
    }
}

TEST(SurveyItem, LengthsWrittenWithoutASettingAreInPercent)
{
    SurveyScene scene;
    ProbeItem* item = scene.item(QStringLiteral("q1"));
    item->itemRect = Rect{12, 34, 56, 78};
    const auto property = [&](int id) {
        vortelan::Property* found = item->findOwnProperty(id);
        EXPECT_NE(found, nullptr) << id;
        return found;
    };
    vortelan::ExpressionValue read;
    ASSERT_TRUE(item->getProperty(*property(vortelan::PropertyId::height), read));
    EXPECT_EQ(read.toInt64(), 78) << "without /size: the laid-out height";
    ASSERT_TRUE(item->getProperty(*property(vortelan::PropertyId::hposition), read));
    EXPECT_EQ(read.toInt64(), 12);

    ASSERT_TRUE(item->setProperty(*property(vortelan::PropertyId::height), vortelan::ExpressionValue(10)));
    ASSERT_TRUE(item->setProperty(*property(vortelan::PropertyId::hposition), vortelan::ExpressionValue(25)));
    ASSERT_NE(item->sizeHeight, nullptr);
    ASSERT_NE(item->positionX, nullptr);
    EXPECT_EQ(item->sizeHeight->evaluatePixels(0, true), 60);
    EXPECT_EQ(item->positionX->evaluatePixels(0, false), 200);
    EXPECT_FALSE(item->isAutoPositioned());
}
