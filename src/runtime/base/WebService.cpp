/*
 * Picks the web service host that belongs to a script's origin, builds the query that describes an
 * upload, and remembers where the process was launched from. The host comes from the script
 * location first, matched against the build's table; only when no row fits do the environment
 * variable and then the default host decide. Upload items are added to whatever URL the caller
 * passes, so they do not depend on that choice. The table is constant once built; the launch
 * location is the one piece of changing state, and a mutex guards it.
 */
#include "runtime/base/WebService.h"

#include "runtime/base/Path.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/base/WinUtil.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// The build names the service hosts (CMake cache variables); these are their defaults.
#ifndef VORTELAN_PRIMARY_DOMAIN
#define VORTELAN_PRIMARY_DOMAIN "vortelan.example"
#endif
#ifndef VORTELAN_EU_DOMAIN
#define VORTELAN_EU_DOMAIN "vortelan-eu.example"
#endif
#ifndef VORTELAN_SERVICE_HOST
#define VORTELAN_SERVICE_HOST "services.vortelan.example"
#endif
#ifndef VORTELAN_SERVICE_STAGING_HOST
#define VORTELAN_SERVICE_STAGING_HOST "stagingservices.vortelan.example"
#endif
#ifndef VORTELAN_SERVICE_EU_HOST
#define VORTELAN_SERVICE_EU_HOST "euservices.vortelan.example"
#endif
#ifndef VORTELAN_SERVICE_EU_STAGING_HOST
#define VORTELAN_SERVICE_EU_STAGING_HOST "eustagingservices.vortelan.example"
#endif
#ifndef VORTELAN_EU_SERVICE_HOST
#define VORTELAN_EU_SERVICE_HOST "services.vortelan-eu.example"
#endif
#ifndef VORTELAN_EU_SERVICE_STAGING_HOST
#define VORTELAN_EU_SERVICE_STAGING_HOST "stagingservices.vortelan-eu.example"
#endif

namespace vortelan {

namespace {

// Held by both launch location functions for as long as they touch launchLocationText().
QMutex& launchMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& launchLocationText()
{
    static QString text;
    return text;
}

// The leading dot makes this match whole labels: "scripts.vortelan.example" lies in
// "vortelan.example", while "myvortelan.example" and the bare domain do not. The comparison heeds
// case; QUrl::host() already gives lower case.
bool inDomain(const QString& host, const QString& domain)
{
    return host.endsWith(QLatin1Char('.') + domain);
}

// The prefixes end in a dot, so "scripts." does not match "scripts2.vortelan.example", and
// "stagingscripts." does not match a host that begins with "eustagingscripts.".
bool startsWithAny(const QString& host, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes) {
        if (host.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

// The service host for a script served from host; empty for the last row, which the environment decides.
QString serviceHostFor(const QString& host)
{
    const ServiceHosts& hosts = serviceHosts();
    if (inDomain(host, hosts.primaryDomain)) {
        if (startsWithAny(host, {"stagingscripts.", "staging."}))
            return hosts.stagingHost;
        if (startsWithAny(host, {"scripts.", "www."}))
            return hosts.mainHost;
        if (startsWithAny(host, {"eustagingscripts."}))
            return hosts.euStagingHost;
        if (startsWithAny(host, {"euscripts."}))
            return hosts.euHost;
        // A host of the domain with no row of its own still counts as matched, so the environment
        // variable is not consulted for it.
        return hosts.mainHost;
    }
    if (inDomain(host, hosts.euDomain)) {
        if (startsWithAny(host, {"stagingscripts."}))
            return hosts.euDomainStagingHost;
        if (startsWithAny(host, {"scripts."}))
            return hosts.euDomainMainHost;
        return hosts.mainHost;
    }
    if (host == QLatin1String("localhost"))
        return host;
    return QString();
}

// Encoding the value turns "&" and "=" into %26 and %3D, so a value cannot split into further
// items: "a&b" becomes "a%26b". The name goes in unencoded and must be plain ASCII.
QString queryItem(const char* name, const QString& value)
{
    return QLatin1String(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

const ServiceHosts& serviceHosts()
{
    // The values are matched to the members of ServiceHosts by position. All are strings, so
    // reordering the struct without this list would swap hosts with no compile error.
    static const ServiceHosts hosts{
        QStringLiteral(VORTELAN_PRIMARY_DOMAIN),          QStringLiteral(VORTELAN_EU_DOMAIN),
        QStringLiteral(VORTELAN_SERVICE_HOST),            QStringLiteral(VORTELAN_SERVICE_STAGING_HOST),
        QStringLiteral(VORTELAN_SERVICE_EU_HOST),         QStringLiteral(VORTELAN_SERVICE_EU_STAGING_HOST),
        QStringLiteral(VORTELAN_EU_SERVICE_HOST),         QStringLiteral(VORTELAN_EU_SERVICE_STAGING_HOST),
    };
    return hosts;
}

QUrl serviceBaseUrl(const QString& path, const QString& scriptLocation)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Provisional: the host worked out below replaces it.
    url.setHost(serviceHosts().mainHost);
    // A URL with a host needs an absolute path; the service paths are written without the "/".
    url.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);

    // A local path such as "/data/a.vtx" has no host, which leads to the environment variable.
    QString host = serviceHostFor(QUrl(scriptLocation).host());
    if (host.isEmpty()) {
        QString configured;
        // Only the host and port are taken, so the variable must hold a whole URL: a bare host name
        // has none. The scheme stays https whatever the variable says.
        if (environmentVariable(QStringLiteral("VT5SERVICEHOST"), configured)) {
            const QUrl service(configured);
            host = service.host();
            url.setPort(service.port());
        } else {
            host = serviceHosts().mainHost;
        }
    }
    url.setHost(host);
    return url;
}

QUrl addUploadQueryItems(const QUrl& url, const UploadDescription& upload)
{
    QStringList items;
    // The existing query is taken in its encoded form, because the items it is joined with are
    // encoded too.
    if (url.hasQuery() && !url.query(QUrl::FullyEncoded).isEmpty())
        items.append(url.query(QUrl::FullyEncoded));
    items << queryItem("Extension", upload.extension) << queryItem("AltName", upload.altName);
    // With a key but an empty script path, encryptText gives an empty text and the item reads
    // "Signature=".
    if (!upload.signatureKey.isEmpty())
        items << queryItem("Signature", encryptText(upload.scriptPath, upload.signatureKey));
    items << queryItem("ScriptPath", upload.scriptPath) << queryItem("AccountName", upload.accountName)
          << queryItem("Version", QString::fromLatin1(RuntimeHost::version)) << queryItem("GroupID", upload.groupId)
          << queryItem("SubjectID", upload.subjectId);
    QUrl result = url;
    result.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return result;
}

QString launchLocation()
{
    // The returned copy is made before the lock is released.
    QMutexLocker lock(&launchMutex());
    return launchLocationText();
}

void setLaunchLocation(const QString& location)
{
    // The test and the assignment share one lock, so two threads cannot both find the text empty
    // and overwrite each other.
    QMutexLocker lock(&launchMutex());
    // Only ever sent to the upload server as the script's name, never read from: it carries no account.
    if (launchLocationText().isEmpty())
        launchLocationText() = shownLocation(location).toLower();
}

} // namespace vortelan
