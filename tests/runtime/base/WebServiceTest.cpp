#include "runtime/base/VTCrypt_win.h"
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
        EXPECT_EQ(url.port(), 8443);
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_EQ(url.path(), QStringLiteral("/data/upload5.ashx"));
        // The script's own hosts and localhost do not ask the environment.
        EXPECT_EQ(serviceBaseUrl(kUpload, QStringLiteral("https://localhost/a.vtx")).toString(),
                  QStringLiteral("https://localhost/data/upload5.ashx"));
        EXPECT_EQ(serviceBaseUrl(kUpload, QStringLiteral("https://scripts.%1/a.vtx").arg(serviceHosts().euDomain)).host(),
                  serviceHosts().euDomainMainHost);
    }
    {
        // The scheme stays https; the port comes along.
        ServiceHostVariable plain("http://127.0.0.1:8080/");
        EXPECT_EQ(serviceBaseUrl(kUpload, QString()).toString(), QStringLiteral("https://127.0.0.1:8080/data/upload5.ashx"));
    }
    {
        // The variable must hold a whole URL: a bare host name gives no host at all.
        ServiceHostVariable bare("services.elsewhere.example");
        EXPECT_TRUE(serviceBaseUrl(kUpload, QString()).host().isEmpty());
    }
}

TEST(WebService, UploadQueryItemsComeInOrderAndFullyEncoded)
{
    const QUrl base(QStringLiteral("https://services.vortelan.example/data/upload5.ashx?Kind=raw"));
    UploadDescription upload;
    upload.extension = QStringLiteral(".vtdat");
    upload.altName = QStringLiteral("s_raw");
    upload.scriptPath = QStringLiteral("/lab/s.vtx");
    upload.accountName = QStringLiteral("lab one");
    upload.groupId = QStringLiteral("3");
    upload.subjectId = QString::fromUtf8("a b+c/\u00fc~");
    const QUrl url = addUploadQueryItems(base, upload);
    EXPECT_EQ(url.query(QUrl::FullyEncoded),
              QStringLiteral("Kind=raw&Extension=.vtdat&AltName=s_raw&ScriptPath=%2Flab%2Fs.vtx&AccountName=lab%20one"
                             "&Version=5.0.14.0&GroupID=3&SubjectID=a%20b%2Bc%2F%C3%BC~"));

    // With a key the signature follows AltName: the script path enciphered under it.
    upload.signatureKey = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const QList<QPair<QString, QString>> items = QUrlQuery(addUploadQueryItems(base, upload)).queryItems();
    QStringList names;
    for (const auto& item : items)
        names << item.first;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Kind"), QStringLiteral("Extension"), QStringLiteral("AltName"),
                                  QStringLiteral("Signature"), QStringLiteral("ScriptPath"), QStringLiteral("AccountName"),
                                  QStringLiteral("Version"), QStringLiteral("GroupID"), QStringLiteral("SubjectID")}));
    EXPECT_EQ(items.value(3).second, encryptText(upload.scriptPath, upload.signatureKey));
    EXPECT_EQ(decryptText(items.value(3).second, upload.signatureKey), upload.scriptPath);

    // The launch location is the first one recorded, lower-cased, whatever runs later.
    setLaunchLocation(QStringLiteral("HTTP://Scripts.Example/Batch/First.vtx"));
    setLaunchLocation(QStringLiteral("/later/second.vtx"));
    EXPECT_EQ(launchLocation(), QStringLiteral("http://scripts.example/batch/first.vtx"));
}

} // namespace
