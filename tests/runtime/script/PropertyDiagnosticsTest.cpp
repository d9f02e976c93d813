#include "runtime/data/DataManager.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/model/Property.h"
#include "runtime/script/PropertyDiagnostics.h"

#include "BuildTestSupport.h"
#include "runtime/model/TestBag.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vortelan;

namespace {

// An object with the two kinds of secret, one of them set.
class SecretBag : public TestBag
{
public:
    SecretBag() : TestBag(ElementType::data) {}
    bool getProperty(const Property& property, ExpressionValue& out) override
    {
        out.setString(property.id() == PropertyId::password ? QStringLiteral("geheim") : QString());
        return true;
    }
};

class EnvironmentScope
{
public:
    EnvironmentScope(const char* name, const QByteArray& value) : m_name(name) { qputenv(name, value); }
    ~EnvironmentScope() { qunsetenv(m_name); }

private:
    const char* m_name;
};

} // namespace

TEST(PropertyDiagnostics, TheTableOfPropertiesGoesBesideTheScript)
{
    std::unique_ptr<SecretBag> secrets;
    ScriptFolder folder;
    const QString script = folder.write(QStringLiteral("a.b.vtx"), "<trial t1>\n</trial>\n<trial t0>\n</trial>\n");
    const QString dump = folder.path(QStringLiteral("a_properties.txt"));
    Build build(script);
    // The data element's own secret: set, and still masked.
    build.script->_defaultDataManager->password = QStringLiteral("geheim");
    // Reading the values of elements whose classes are not all built yet may report; that is theirs.
    testsupport::MessageRecorder recorder;
    secrets = std::make_unique<SecretBag>();
    secrets->registerProperty(PropertyId::password, false, -1, -1);
    secrets->registerProperty(PropertyId::encryptionkey, false, -1, -1);

    writePropertyDiagnostics();
    EXPECT_FALSE(QFileInfo::exists(dump));

    // Set, even when empty.
    EnvironmentScope diagnostics("VTDIAGNOSTICS", QByteArray());
    writePropertyDiagnostics();
    const QString text = QString::fromUtf8(testsupport::readFile(dump));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_FALSE(build.script->dataWriting);
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("parenttype\tparentname\tname\tvalue\tindex\tid"));
    EXPECT_TRUE(lines.last().isEmpty());

    const int name = lines.indexOf(QStringLiteral("trial\tt1\tname\tt1\t-1\t198"));
    const int typeName = lines.indexOf(QStringLiteral("trial\tt1\ttypename\ttrial\t-1\t325"));
    ASSERT_GE(name, 1) << text.toStdString();
    EXPECT_GT(typeName, name);
    // In the order of the full names: trial.t0... before trial.t1...
    EXPECT_LT(lines.indexOf(QStringLiteral("trial\tt0\tname\tt0\t-1\t198")), name);
    EXPECT_FALSE(text.contains(QLatin1String("774b20cfb65944ab9584b2746da09439")));
    EXPECT_TRUE(lines.contains(QStringLiteral("data\tdata\tpassword\t********\t-1\t%1").arg(PropertyId::password)));
    EXPECT_TRUE(lines.contains(QStringLiteral("data\tdata\tencryptionkey\t\t-1\t%1").arg(PropertyId::encryptionkey)));

    // A second dump replaces the first.
    QFile::resize(dump, 3);
    writePropertyDiagnostics();
    // Machine facts such as the free memory may differ; the table is whole again.
    const QStringList again = QString::fromUtf8(testsupport::readFile(dump)).split(QLatin1Char('\n'));
    EXPECT_EQ(again.size(), lines.size());
    EXPECT_EQ(again.first(), lines.first());
    EXPECT_TRUE(again.contains(lines.at(name)));
}
