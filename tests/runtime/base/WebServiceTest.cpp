#include "runtime/base/WebService.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace vortelan;

namespace {

// Sets or removes VT5SERVICEHOST for one test and puts the old state back.
class ServiceHostVariable {
public:
    explicit ServiceHostVariable(const char* value)
        : m_wasSet(qEnvironmentVariableIsSet("VT5SERVICEHOST")), m_old(qgetenv("VT5SERVICEHOST"))
    {
        if (value)
            qputenv("VT5SERVICEHOST", value);
        else
            qunsetenv("VT5SERVICEHOST");
    }
    ~ServiceHostVariable()
    {
        if (m_wasSet)
            qputenv("VT5SERVICEHOST", m_old);
        else
            qunsetenv("VT5SERVICEHOST");
    }

private:
    bool m_wasSet;
    QByteArray m_old;
};

const QString kUpload = QStringLiteral("data/upload5.ashx");

TEST(WebService, TheScriptsHostChoosesTheServiceHost)
{
    const ServiceHosts& hosts = serviceHosts();
    EXPECT_EQ(hosts.primaryDomain, QStringLiteral("vortelan.example"));
    EXPECT_EQ(hosts.euDomain, QStringLiteral("vortelan-eu.example"));
    const QString primary = hosts.primaryDomain;
    const QString eu = hosts.euDomain;
    const struct {
        QString scriptLocation;
        QString host;
    } cases[] = {
        {QStringLiteral("/home/u/a.vtx"), hosts.mainHost},
        {QString(), hosts.mainHost},
        {QStringLiteral("C:\\exp\\a.vtx"), hosts.mainHost},
        {QStringLiteral("https://stagingscripts.%1/a.vtx").arg(primary), hosts.stagingHost},
        {QStringLiteral("https://staging.%1/a.vtx").arg(primary), hosts.stagingHost},
        {QStringLiteral("https://scripts.%1/a.vtx").arg(primary), hosts.mainHost},
        {QStringLiteral("https://WWW.%1/a.vtx").arg(primary), hosts.mainHost},
        {QStringLiteral("https://eustagingscripts.%1/a.vtx").arg(primary), hosts.euStagingHost},
        {QStringLiteral("https://euscripts.%1/a.vtx").arg(primary), hosts.euHost},
        {QStringLiteral("https://other.%1/a.vtx").arg(primary), hosts.mainHost},
        {QStringLiteral("https://stagingscripts.%1/a.vtx").arg(eu), hosts.euDomainStagingHost},
        {QStringLiteral("https://scripts.%1/a.vtx").arg(eu), hosts.euDomainMainHost},
        // Only "stagingscripts." and "scripts." are known in the EU domain.
        {QStringLiteral("https://euscripts.%1/a.vtx").arg(eu), hosts.mainHost},
        // The bare domain is not "in" it.
        {QStringLiteral("https://%1/a.vtx").arg(primary), hosts.mainHost},
        {QStringLiteral("http://localhost:8080/a.vtx"), QStringLiteral("localhost")},
    };
    ServiceHostVariable unset(nullptr);
    for (const auto& c : cases) {
        const QUrl url = serviceBaseUrl(kUpload, c.scriptLocation);
        EXPECT_EQ(url.toString(), QStringLiteral("https://%1/data/upload5.ashx").arg(c.host))
            << c.scriptLocation.toStdString();
    }
}

TEST(WebService, TheEnvironmentNamesTheHostOfOtherScripts)
{
    {
        ServiceHostVariable set("https://127.0.0.1:8443/ignored/path");
        const QUrl url = serviceBaseUrl(kUpload, QStringLiteral("/home/u/a.vtx"));
        EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(url.port(), -1);
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_EQ(url.path(), QStringLiteral("/data/upload5.ashx"));
        // The script's own hosts and localhost do not ask the environment.
        EXPECT_EQ(serviceBaseUrl(kUpload, QStringLiteral("https://localhost/a.vtx")).toString(),
                  QStringLiteral("https://localhost/data/upload5.ashx"));
        EXPECT_EQ(serviceBaseUrl(kUpload, QStringLiteral("https://scripts.%1/a.vtx").arg(serviceHosts().euDomain)).host(),
                  serviceHosts().euDomainMainHost);
    }
    {
        // The variable must hold a whole URL: a bare host name gives no host at all.
        ServiceHostVariable bare("services.elsewhere.example");
        EXPECT_TRUE(serviceBaseUrl(kUpload, QString()).host().isEmpty());
    }
}

TEST(WebService, UploadQueryItemsComeInOrderAndFullyEncoded)
{
    const QUrl base(QStringLiteral("https://services.vortelan.example/data/upload5.ashx?Extension=vtdat"));
    const QUrl url = addUploadQueryItems(base, QStringLiteral("lab one"), QStringLiteral("3"), QString::fromUtf8("a b+c/\u00fc"));
    const QString query = url.query(QUrl::FullyEncoded);
    EXPECT_TRUE(query.startsWith(QStringLiteral("Extension=vtdat&ScriptPath=")));
    EXPECT_TRUE(query.endsWith(
        QStringLiteral("&AccountName=lab%20one&Version=5.0.14.0&GroupID=3&SubjectID=a%20b%2Bc%2F%C3%BC")))
        << query.toStdString();
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems();
    QStringList names;
    for (const auto& item : items)
        names << item.first;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Extension"), QStringLiteral("ScriptPath"), QStringLiteral("AccountName"),
                                  QStringLiteral("Version"), QStringLiteral("GroupID"), QStringLiteral("SubjectID")}));

    // The launch location is the first one recorded, lower-cased, whatever runs later.
    setLaunchLocation(QStringLiteral("HTTP://Scripts.Example/Batch/First.vtx"));
    setLaunchLocation(QStringLiteral("/later/second.vtx"));
    EXPECT_EQ(launchLocation(), QStringLiteral("http://scripts.example/batch/first.vtx"));
    const QUrl launched = addUploadQueryItems(QUrl(QStringLiteral("https://h/u")), QString(), QString(), QString());
    EXPECT_EQ(launched.query(QUrl::FullyEncoded),
              QStringLiteral("ScriptPath=http%3A%2F%2Fscripts.example%2Fbatch%2Ffirst.vtx&AccountName=&Version=5.0.14.0"
                             "&GroupID=&SubjectID="));
}

} // namespace
