// The keyboard's accessibility features on a real X server: saved and turned off, then put back.
// The test process runs on the offscreen platform, so the parent starts its own Xvfb and runs the
// child test against it.
#include "platform/graphics/XvfbServer.h"
#include "platform/ui/AccessibilityKeys.h"

#include <gtest/gtest.h>

using platform::AccessibilityKeys;

TEST(AccessibilityKeys, NothingToChangeOffTheXServer)
{
    EXPECT_EQ(AccessibilityKeys::enabledControls(), -1);
    EXPECT_FALSE(AccessibilityKeys::saveAndClear());
    EXPECT_FALSE(AccessibilityKeys::isSaved());
    AccessibilityKeys::restore();
}

TEST(AccessibilityKeys, SavedClearedAndRestoredOnAnXServer)
{
    XvfbServer server({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("320x240x24")});
    if (!server.start())
        GTEST_SKIP() << "no Xvfb: " << server.error().toStdString();
    const ChildRun run = runChildTests(server.display(), QStringLiteral("AccessibilityKeysChild.DISABLED_*"));
    if (run.exitCode == 0 && run.skipped())
        GTEST_SKIP() << run.skipReason().toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

TEST(AccessibilityKeysChild, DISABLED_SavedClearedAndRestored)
{
    if (!qEnvironmentVariableIsSet(kXvfbChildVariable))
        GTEST_SKIP() << "runs only under the Xvfb of AccessibilityKeys";
    ASSERT_TRUE(AccessibilityKeys::setEnabledControls(AccessibilityKeys::All, false));
    ASSERT_TRUE(AccessibilityKeys::setEnabledControls(AccessibilityKeys::StickyKeys | AccessibilityKeys::BounceKeys, true));
    ASSERT_EQ(AccessibilityKeys::enabledControls(), int(AccessibilityKeys::StickyKeys | AccessibilityKeys::BounceKeys));

    ASSERT_TRUE(AccessibilityKeys::saveAndClear());
    EXPECT_TRUE(AccessibilityKeys::isSaved());
    EXPECT_EQ(AccessibilityKeys::enabledControls(), 0);
    // A second save keeps the first state.
    ASSERT_TRUE(AccessibilityKeys::saveAndClear());

    AccessibilityKeys::restore();
    EXPECT_FALSE(AccessibilityKeys::isSaved());
    EXPECT_EQ(AccessibilityKeys::enabledControls(), int(AccessibilityKeys::StickyKeys | AccessibilityKeys::BounceKeys));
    AccessibilityKeys::restore();
    EXPECT_EQ(AccessibilityKeys::enabledControls(), int(AccessibilityKeys::StickyKeys | AccessibilityKeys::BounceKeys))
        << "nothing saved, nothing changed";
}
