// Caption and image items: no number, no answer, and a picture sized to the page or to its box.
#include "SurveyItemWorld.h"

#include "support/TestSupport.h"

#include "runtime/stimuli/Picture.h"
#include "runtime/survey/CaptionItem.h"
#include "runtime/survey/ImageItem.h"
#include "runtime/survey/TextboxItem.h"

#include <QTemporaryDir>

using vortelan::survey::CaptionItem;
using vortelan::survey::ImageItem;
using vortelan::survey::SurveyItem;

TEST(CaptionImageTest, ACaptionBetweenQuestionsTakesNoNumber)
{
    ItemWorld world(QStringLiteral("<textbox a> /caption = \"First\" </textbox>\n"
                                   "<caption c> /caption = \"Between\" </caption>\n"
                                   "<textbox b> /caption = \"Second\" </textbox>\n"),
                    vortelan::Script::RunModeHuman);
    QList<SurveyItem*> questions;
    // The order matters: the caption has to stand between the two textboxes to show whether it
    // uses up a number.
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}) {
        SurveyItem* question = world.item<SurveyItem>(name);
        ASSERT_NE(question, nullptr) << name.toStdString();
        questions << question;
    }
    // The questions are put on the page directly, without the page's own selection, and numbering
    // starts at 1. Both must be set before prepare(), which builds the shown captions.
    world.page->_selectedQuestions = questions;
    world.page->firstQuestionNumber = 1;
    ASSERT_TRUE(world.page->prepare()) << world.recorder->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(questions.at(0)->shownCaption, QStringLiteral("1) First"));
    EXPECT_EQ(questions.at(1)->shownCaption, QStringLiteral("Between"));
    // The second textbox gets 2 although it is third on the page: the caption neither shows a
    // number nor advances the count.
    EXPECT_EQ(questions.at(2)->shownCaption, QStringLiteral("2) Second"));
    EXPECT_FALSE(questions.at(1)->hasResponse());
    // Without a response there is nothing to record, so the item adds no data columns.
    EXPECT_EQ(questions.at(1)->columnCount(), 0);
}

TEST(CaptionImageTest, AnImageFitsThePageOrItsBox)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Wider than the 640 pixels available, so the first row has to shrink it.
    const QString wide = writePicture(folder.path(), 1000, 200);
    // The item's rectangle and the drawn picture are measured separately. In the first row 1000
    // shrinks to 640, and 200 * 0.64 = 128 is drawn while the rectangle keeps the height of 200.
    // In the second the box is 400 by 120 on a canvas of 800 by 600, the gap adds 9 to make 129,
    // and the picture is drawn at 400 by 200 * 0.4 = 80.
    const struct {
        const char* settings;
        int width;
        int height;
        int drawnWidth;
        int drawnHeight;
    } rows[] = {
        // 640 pixels between the margins: narrowed, the aspect ratio kept.
        {"", 640, 200, 640, 128},
        // Half the canvas wide, a fifth high, and the caption gap of 1.5 pct.
        {"/caption = \"Look\" /imagesize = (50%, 20%)", 400, 129, 400, 80},
    };
    for (const auto& row : rows) {
        // Both texts go into a single arg call, which replaces in one pass, so a percent sign in
        // the path or the settings cannot be taken for a placeholder.
        ItemWorld world(QStringLiteral("<image i> /items = (\"%1\") %2 </image>\n").arg(wide, QLatin1String(row.settings)));
        auto* image = world.item<ImageItem>(QStringLiteral("i"));
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(world.show(image)) << row.settings;
        EXPECT_EQ(image->imageRect.w, row.width) << row.settings;
        EXPECT_EQ(image->imageRect.h, row.height) << row.settings;
        EXPECT_EQ(image->picture->destinationWidth, row.drawnWidth) << row.settings;
        EXPECT_EQ(image->picture->destinationHeight, row.drawnHeight) << row.settings;
    }
}

TEST(CaptionImageTest, AnImageWithoutCaptionSitsAtItsY)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Smaller than the space on the page, so it keeps its own size and is not enlarged.
    const QString small = writePicture(folder.path(), 50, 40);
    ItemWorld world(QStringLiteral("<image i> /items = (\"%1\") </image>\n").arg(small));
    auto* image = world.item<ImageItem>(QStringLiteral("i"));
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(world.show(image, -1, 100));
    // Compared with the layout bounds instead of a fixed number: without a caption no gap is added
    // above the picture, and the item is exactly as high as the picture.
    EXPECT_EQ(image->imageRect.y, image->layoutBounds.y);
    EXPECT_EQ(image->imageRect.h, 40);
    EXPECT_EQ(image->itemRect.h, 40);
}

TEST(CaptionImageTest, AnUnreadableImageFailsItsPreparation)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString broken = folder.filePath(QStringLiteral("broken.png"));
    // The file exists but holds no image data, so the failure comes from reading the picture and
    // not from looking for it.
    testsupport::writeFile(broken, QByteArray("not a picture"));
    ItemWorld world(QStringLiteral("<image i> /items = (\"%1\") </image>\n<image m> </image>\n").arg(broken));
    auto* image = world.item<ImageItem>(QStringLiteral("i"));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->prepare(world.page.get(), -1, 100));
    // This message belongs to the second element, which has no items at all. The broken picture
    // does have its items and fails only when it is prepared.
    EXPECT_TRUE(world.reported(QStringLiteral("Mandatory attribute is not defined.")));
}
