#include "runtime/stimuli/HtmlPageCache.h"

#include "runtime/base/BuildContext.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"
#include "runtime/model/Element.h"
#include "runtime/model/Script.h"
#include "runtime/base/TextEncoding.h"
#include "runtime/display/WebBrowser.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>

namespace vortelan {

namespace {

bool isOwnDomainPage(const QString& pageLocation)
{
    const QUrl url(pageLocation);
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host();
    const QString domain = productDomain();
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

// The first occurrence of one link attribute at or after a position. Tags are visited left to right
// and most carry no such attribute, so a result is kept until the visit has passed it: each page is
// then scanned about once per attribute instead of once per tag.
class AttributeFinder
{
public:
    struct Occurrence
    {
        bool found = false;
        int start = 0;
        int length = 0;
        QString value;
    };

    AttributeFinder(const char* name, QRegularExpression::MatchOptions options)
        : m_pattern(QStringLiteral("\\s%1=[\"']([^\"']*)[\"']").arg(QLatin1String(name))), m_options(options)
    {
    }

    const Occurrence& next(const QString& text, int from)
    {
        if (!m_valid || m_from > from || (m_found.found && m_found.start < from)) {
            const QRegularExpressionMatch match = m_pattern.match(text, from, QRegularExpression::NormalMatch, m_options);
            m_found = Occurrence();
            if (match.hasMatch())
                m_found = {true, match.capturedStart(), match.capturedLength(), match.captured(1)};
            m_from = from;
            m_valid = true;
        }
        return m_found;
    }

    // The text between start and start + length was replaced by one delta characters longer.
    void replaced(int start, int length, int delta)
    {
        if (!m_valid)
            return;
        if (m_found.found && m_found.start < start + length) {
            m_valid = false;
        } else if (m_found.found) {
            m_found.start += delta;
        }
    }

private:
    QRegularExpression m_pattern;
    QRegularExpression::MatchOptions m_options;
    Occurrence m_found;
    int m_from = 0;
    bool m_valid = false;
};

// The text with every unpaired surrogate half replaced by U+FFFD, which keeps every position. The
// matcher refuses ill-formed text, and checking it on every search (from the search position to the
// end) would make a page of many tags quadratic; a text made well-formed once can skip that check.
QString wellFormed(const QString& text)
{
    QString result = text;
    const int size = result.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = result.at(i);
        if (c.isHighSurrogate() && i + 1 < size && result.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

} // namespace

QString rewriteHtmlLinks(const QString& pageLocation, const QString& text)
{
    if (!isOwnDomainPage(pageLocation))
        return text;

    static const QRegularExpression tagPattern(
        QStringLiteral("<(a|link|img|audio|embed|iframe|input|script|source|track|video)\\s+"));
    // Lower-casing keeps surrogates paired, so the text stays well-formed as it is rewritten.
    const QRegularExpression::MatchOptions options = QRegularExpression::DontCheckSubjectStringMatchOption;
    AttributeFinder href("href", options);
    AttributeFinder src("src", options);

    QString result = wellFormed(text);
    int position = 0;
    for (;;) {
        // Only positions are kept of a match: a live match shares the text, and the replacement
        // below would then copy the whole page.
        int matchEnd = 0;
        bool isHref = false;
        {
            const QRegularExpressionMatch tag =
                tagPattern.match(result, position, QRegularExpression::NormalMatch, options);
            if (!tag.hasMatch())
                break;
            matchEnd = tag.capturedEnd();
            const QStringRef tagName = tag.capturedRef(1);
            isHref = tagName == QLatin1String("a") || tagName == QLatin1String("link");
        }
        const int tagEnd = result.indexOf(QLatin1Char('>'), matchEnd);
        if (tagEnd < 0)
            break;
        AttributeFinder& finder = isHref ? href : src;
        const AttributeFinder::Occurrence attribute = finder.next(result, matchEnd - 1);
        int delta = 0;
        if (attribute.found && attribute.start <= tagEnd && QUrl(attribute.value).scheme().isEmpty()) {
            const QString replacement =
                (isHref ? QStringLiteral(" href='%1'") : QStringLiteral(" src='%1'")).arg(attribute.value.toLower());
            result.replace(attribute.start, attribute.length, replacement);
            delta = replacement.size() - attribute.length;
            href.replaced(attribute.start, attribute.length, delta);
            src.replaced(attribute.start, attribute.length, delta);
        }
        position = tagEnd + delta + 1;
    }
    return result;
}

QString htmlLoadFailureText()
{
    const QString text = QStringLiteral("Unable to load the html file '%1'.");
    return lastErrorDetail == tooLargeDetail(scriptSizeLimit()) ? text + QLatin1Char(' ') + lastErrorDetail + QLatin1Char('.')
                                                                 : text;
}

bool Script::htmlContent(const QString& location, QString& text)
{
    if (location.isEmpty())
        return true;
    const QString normalized = normalizeUrl(location);
    if (!htmlCache.contains(normalized) && !loadHtmlContent(normalized))
        return false;
    text = htmlCache.value(normalized);
    return true;
}

bool Script::htmlHasRunnableSections(const QString& location, const QString& text) const
{
    if (!hasEmbeddedExpression(text))
        return false;
    const LocationType kind = locationType(location);
    if (kind == LocationType::LocalPath || kind == LocationType::UncPath)
        return true;
    const QUrl page(location);
    const QUrl own(scriptPath);
    const int defaultPort = page.scheme() == QLatin1String("https") ? 443 : page.scheme() == QLatin1String("http") ? 80 : -1;
    return page.isValid() && own.isValid() && !page.host().isEmpty()
        && page.scheme().compare(own.scheme(), Qt::CaseInsensitive) == 0
        && page.host().compare(own.host(), Qt::CaseInsensitive) == 0
        && page.port(defaultPort) == own.port(defaultPort);
}

bool Script::loadHtmlContent(const QString& location)
{
    const QString normalized = normalizeUrl(location);
    if (normalized.isEmpty() || normalized.startsWith(QLatin1String("about:")) || htmlCache.contains(normalized))
        return true;

    // Read as a script is, so that a device, a pipe or a download that unpacks without end cannot take
    // the memory a page's text will need again.
    QByteArray bytes;
    // A page named with a place in it ("page.htm#part") is its file's text; the place is the view's.
    QString file = normalized;
    QString fragment;
    splitLocalFragment(normalized, &file, &fragment);
    // The reason goes into the one line below, in the program's words.
    const bool read = [&] {
        const FileErrorsNotedOnly noted;
        return readScriptLocation(bytes, file, QString(), QString());
    }();
    if (!read) {
        postScriptWarning(unableToOpenText(shownLocation(normalized), lastErrorDetail));
        return false;
    }
    QString text;
    if (!decodeText(bytes, text, Utf8ThenLocaleThenAny)) {
        postScriptWarning(QStringLiteral("Could not find a valid encoding for: '%1'.").arg(shownLocation(normalized)));
        return false;
    }
    htmlCache.insert(normalized, rewriteHtmlLinks(normalized, text));
    return true;
}

} // namespace vortelan
