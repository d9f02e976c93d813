#include "platform/net/NetError.h"
#include "platform/system/LastError.h"

#include <gtest/gtest.h>

namespace {

TEST(NetError, TextsAreRegisteredUnderTheModuleName)
{
    platform::registerNetErrorTexts();
    EXPECT_EQ(platform::netErrorModule(), QStringLiteral("wininet.dll"));
    const QString module = platform::netErrorModule();
    EXPECT_EQ(platform::lastErrorText(6, module), QStringLiteral("Couldn't resolve host name"));
    EXPECT_EQ(platform::lastErrorText(28, module), QStringLiteral("Timeout was reached"));
    EXPECT_FALSE(platform::lastErrorText(platform::NetErrorServerReply, module).isEmpty());
    EXPECT_FALSE(platform::lastErrorText(platform::NetErrorInsecureRedirect, module).isEmpty());
    EXPECT_TRUE(platform::lastErrorText(0, module).isEmpty());
    EXPECT_TRUE(platform::lastErrorText(12002, module).isEmpty());
    EXPECT_TRUE(platform::lastErrorText(-1, module).isEmpty());
}

TEST(NetError, UrlAccountsAreRemovedFromTexts)
{
    const struct {
        const char* text;
        const char* expected;
    } rows[] = {
        {"Could not load ftp://u:secret@h/a.vtx now", "Could not load ftp://h/a.vtx now"},
        {"http://u:p%40ss@h:8080/x and https://v:w@k/", "http://h:8080/x and https://k/"},
        {"ftp://:secret@h/a", "ftp://h/a"},
        {"ftp://u@h/a", "ftp://h/a"},
        {"ftp://h/a:b@c", "ftp://h/a:b@c"},
        {"no url: here@there", "no url: here@there"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(platform::removeUrlUserInfo(QString::fromUtf8(row.text)), QString::fromUtf8(row.expected)) << row.text;
}

} // namespace
