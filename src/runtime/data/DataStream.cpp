#include "runtime/data/DataStream.h"

#include "runtime/model/AttributeSetting.h"
#include "runtime/data/DataFileBase.h"
#include "runtime/model/ExpressionValue.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/model/NumberFormat.h"
#include "runtime/base/Path.h"
#include "runtime/base/TextEncoding.h"
#include "runtime/model/Property.h"
#include "runtime/model/Script.h"
#include "runtime/base/WebService.h"
#include "runtime/data/DataFile.h"
#include "runtime/data/DataManager.h"
#include "runtime/base/VTCrypt_win.h"
#include "runtime/base/Logger.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace vortelan {

namespace {

const QString kSource = QStringLiteral("DataStream");

QString notValidSettingText()
{
    return QStringLiteral("'%1' is not a valid setting.");
}

// Why a web script may not name a location for its data; None where it may. It names them only inside
// its own folder, on its own site: never a path of this machine, never a place above its folder,
// however the name is spelt.
enum class WebLocationRefusal { None, LocalPath, RootPath, Above, Unsafe };

// The name as the server will take it: it decodes "%2e%2e" into ".." and "%2F" into "/" before it
// resolves the path, and a server or proxy on the way may decode once more. Empty, with safe false,
// where its bytes are no plain UTF-8.
// "%XX" with two hex digits decoded; anything else after a "%" kept as it is, as a server keeps it.
QByteArray percentDecoded(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '%' && i + 2 < bytes.size() && hex(bytes.at(i + 1))
            && hex(bytes.at(i + 2))) {
            out.append(char(QByteArray(bytes.constData() + i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            out.append(bytes.at(i));
        }
    }
    return out;
}

QString decodedAsServed(const QByteArray& encoded, bool* safe)
{
    QByteArray bytes = encoded;
    for (int pass = 0; pass < 4; ++pass) {
        const QByteArray decoded = percentDecoded(bytes);
        if (decoded == bytes)
            break;
        bytes = decoded;
    }
    // An overlong form ("%c0%ae" for ".") is a dot or a slash to some servers and none to a check,
    // and a broken sequence means nothing sure.
    *safe = wellFormedUtf8Length(bytes) == bytes.size();
    QString path = *safe ? QString::fromUtf8(bytes) : QString();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

WebLocationRefusal webLocationRefusal(const QString& location, const QString& scriptUrl)
{
    bool full = false;
    const LocationType type = locationType(location, &full);
    if (type == LocationType::UncPath)
        return WebLocationRefusal::LocalPath;
    if (type == LocationType::LocalPath && full)
        return location.startsWith(QLatin1Char('/')) ? WebLocationRefusal::RootPath : WebLocationRefusal::LocalPath;
    const bool address = type == LocationType::Http || type == LocationType::Https || type == LocationType::Ftp;
    const QUrl target(location);
    bool safe = false;
    const QString path = decodedAsServed(address ? target.path(QUrl::FullyEncoded).toUtf8() : location.toUtf8(), &safe);
    if (!safe)
        return WebLocationRefusal::Unsafe;
    const QStringList segments = path.split(QLatin1Char('/'));
    // A path parameter ("..;/") is a plain ".." to some servers.
    if (std::any_of(segments.cbegin(), segments.cend(), [](const QString& segment) { return segment.contains(QLatin1Char(';')); }))
        return WebLocationRefusal::Unsafe;
    if (segments.contains(QStringLiteral("..")))
        return WebLocationRefusal::Above;
    if (!address)
        return WebLocationRefusal::None;
    // A full address is the script's own only on its server, in its folder or below.
    const QUrl own(scriptUrl);
    const auto portOf = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("ftp") ? 21 : 80);
    };
    if (!own.isValid())
        return WebLocationRefusal::Above;
    // Another server is where the study's data are collected (a lab's data server): the folder rule is
    // about the script's own server, where a name above its folder reaches files the script does not own.
    if (target.scheme().compare(own.scheme(), Qt::CaseInsensitive) != 0
        || target.host().compare(own.host(), Qt::CaseInsensitive) != 0 || portOf(target) != portOf(own))
        return WebLocationRefusal::None;
    bool ownSafe = false;
    const QString ownPath = decodedAsServed(own.path(QUrl::FullyEncoded).toUtf8(), &ownSafe);
    const QString folder = ownPath.left(ownPath.lastIndexOf(QLatin1Char('/')) + 1);
    return ownSafe && !folder.isEmpty() && path.startsWith(folder) ? WebLocationRefusal::None : WebLocationRefusal::Above;
}

QString webScriptUrl(const Script* script)
{
    if (!script)
        return QString();
    return isWebLocation(script->scriptLocation) ? script->scriptLocation : script->scriptPath;
}

} // namespace

DataWritingScope::DataWritingScope()
{
    if (Script* script = currentScript) {
        m_previous = script->dataWriting;
        script->dataWriting = true;
    }
}

DataWritingScope::~DataWritingScope()
{
    if (Script* script = currentScript)
        script->dataWriting = m_previous;
}

DataStream::DataStream(const QString& name, int type) : Element(name, QString(), type)
{
    registerOwnProperties();
}

DataStream::~DataStream()
{
    delete dataFile;
    delete auditFile;
}

void DataStream::registerOwnProperties()
{
    registerProperty(PropertyId::encrypt, true, -1, -1);
    registerProperty(PropertyId::encryptionkey, true, -1, -1);
    registerProperty(PropertyId::file, true, -1, -1);
    registerProperty(PropertyId::filename, true, -1, -1);
    registerProperty(PropertyId::fullpath, true, -1, -1);
    registerProperty(PropertyId::password, false, -1, -1);
    registerProperty(PropertyId::recorddata, false, -1, -1);
    registerProperty(PropertyId::userid, false, -1, -1);
}

void DataStream::registerProperties()
{
    Element::registerProperties();
    registerOwnProperties();
}

bool DataStream::getProperty(const Property& property, ExpressionValue& out)
{
    switch (property.id()) {
    case PropertyId::encrypt:
        out.setBool(encrypt == 1);
        return true;
    case PropertyId::encryptionkey:
        out.setQuotedString(encryptionKey);
        return true;
    case PropertyId::file:
        out.setQuotedString(location);
        return true;
    case PropertyId::filename:
        out.setQuotedString(fileName);
        return true;
    case PropertyId::fullpath:
        out.setQuotedString(dataFilePath());
        return true;
    case PropertyId::password:
        out.setQuotedString(password);
        return true;
    case PropertyId::recorddata:
        out.setBool(recordData);
        return true;
    case PropertyId::userid:
        out.setQuotedString(userId);
        return true;
    default:
        return Element::getProperty(property, out);
    }
}

bool DataStream::setProperty(const Property& property, const ExpressionValue& value)
{
    switch (property.id()) {
    case PropertyId::password:
        password = value.toString();
        return true;
    case PropertyId::recorddata:
        recordData = value.toBool();
        return true;
    case PropertyId::userid:
        userId = value.toString();
        return true;
    default:
        return Element::setProperty(property, value);
    }
}

void DataStream::applyDefaults()
{
    location.clear();
    m_locationNamed = false;
    m_fileNameSuffix.clear();
}

void DataStream::parse()
{
    Element::parse();
    openDataFile();
    // Built-in streams the script does not define write nothing, but for its data element.
    const Script* script = currentScript;
    if (recordData && (isDefined() || (script && this == script->_defaultDataManager))) {
        const QString kept = currentAttribute;
        currentAttribute = QStringLiteral("file");
        checkUploadAccount(*this, dataFile);
        // Said once the file knows its account: a location refused for want of one sends nothing.
        if (isDefined() && sendsCredentialsInTheClear())
            scriptWarning(QStringLiteral("The user name and password for '%1' are sent unencrypted.")
                              .arg(shownLocation(location)));
        currentAttribute = kept;
    }
}

int DataStream::parseAttribute(AttributeSetting& setting)
{
    const QString& value = setting.value;
    switch (setting.id) {
    case AttributeId::audit:
        return parseBoolean(value, audit);
    case AttributeId::columns:
        columnsSet = true;
        columns.clear();
        literalColumns.clear();
        boundColumns.clear();
        return parseDataColumns(value, columns, &literalColumns);
    case AttributeId::encrypt:
        return parseEncrypt(value, encrypt, encryptionKey);
    case AttributeId::file: {
        m_locationNamed = true;
        const int end = parseQuotedString(value, location);
        // Blanks around a name are a slip of typing: kept, "s_raw.vtdat " would hide the extension and
        // make a file "s_raw.vtdat .vtdat".
        location = location.trimmed();
        return end;
    }
    case AttributeId::format:
        return parseDataFormat(value, delimiter, format);
    case AttributeId::header:
        scriptWarning(QStringLiteral("This command is obsolete and will be ignored."));
        return 0;
    case AttributeId::labels:
        return parseBoolean(value, labels);
    case AttributeId::password:
        return parseQuotedString(value, password);
    case AttributeId::separatefiles: {
        const int end = readKeywordSetting(value, 0, booleanNames, booleanNameCount, separateFiles);
        return checkTrailingText(value, end, -1);
    }
    case AttributeId::userid:
        return parseQuotedString(value, userId);
    default:
        return Element::parseAttribute(setting);
    }
}

Property* DataStream::resolveColumn(const QString& name, bool blockProperties) const
{
    if (Property* property = const_cast<DataStream*>(this)->findOwnProperty(name))
        return property;
    if (blockProperties && defaultBlock) {
        if (Property* property = defaultBlock->findOwnProperty(name))
            return property;
    }
    return findProperty(currentScript, name, nullptr);
}

bool DataStream::isWebScript(const Script* script)
{
    return script && script->isWebScript();
}

bool DataStream::isRefusedWebLocation(const QString& location)
{
    return isWebScript(currentScript) && webLocationRefusal(location, webScriptUrl(currentScript)) != WebLocationRefusal::None;
}

QString DataStream::refusedWebLocationText(const QString& location)
{
    QString reason;
    switch (webLocationRefusal(location, webScriptUrl(currentScript))) {
    case WebLocationRefusal::LocalPath:
        reason = QStringLiteral("A script from a web location writes only files at web locations.");
        break;
    case WebLocationRefusal::RootPath:
        reason = QStringLiteral("A script from a web location writes only files at web locations: a name that starts "
                                "with '/' is a path of this computer; name the file in the script's own folder.");
        break;
    case WebLocationRefusal::Unsafe:
        reason = QStringLiteral("A script from a web location writes no file whose name holds a path parameter (';') "
                                "or a character encoded in more bytes than it takes.");
        break;
    default:
        reason = QStringLiteral("A script from a web location writes no file above its own folder.");
        break;
    }
    return notValidSettingText() + QLatin1Char(' ') + reason;
}

bool DataStream::isSecretProperty(const Property* property)
{
    return property && (property->id() == PropertyId::password || property->id() == PropertyId::encryptionkey);
}

void DataStream::validate()
{
    validateSettings();
}

bool DataStream::isOwnColumnName(const QString&) const
{
    return false;
}

QString DataStream::unknownColumnText(const QString& column) const
{
    const QString text = notValidSettingText().arg(column);
    const int point = column.indexOf(QLatin1Char('.'));
    if (Script* script = currentScript; script && point > 0) {
        const QString first = column.left(point);
        for (Element* element : script->elementLookup) {
            if (!element || element->name().compare(first, Qt::CaseInsensitive) != 0)
                continue;
            const QString typed = element->typeName() + QLatin1Char('.') + column;
            if (!resolveColumn(typed, true))
                continue;
            return text + QStringLiteral(" '") + first + QStringLiteral("' is the name of a ") + element->typeName()
                + QStringLiteral(" element: a column names its property with the element's type in front, as '") + typed
                + QStringLiteral("'.");
        }
    }
    return text + (typeId() == ElementType::data
                       ? QStringLiteral(" A column is a standard column name, a property named by element type, element "
                                        "name and property (as 'values.score' or 'trial.mytrial.correct'), or a quoted text.")
                       : QStringLiteral(" A column is a property named by element type, element name and property (as "
                                        "'script.startdate' or 'values.score'), or a quoted text."));
}

void DataStream::validateSettings()
{
    Script* script = currentScript;
    const QString kept = currentAttribute;

    currentAttribute = QStringLiteral("columns");
    QSet<QString> reported;
    auto refuse = [&](const QString& column) {
        if (reported.contains(column.toLower()))
            return;
        reported.insert(column.toLower());
        scriptErrorArg(notValidSettingText(), column);
    };
    for (int i = 0; i < columns.size(); ++i) {
        const QString& column = columns.at(i);
        if (literalColumns.contains(i))
            continue;
        if (isOwnColumnName(column))
            continue;
        if (Property* property = resolveColumn(column, true)) {
            // The value would be written into a file that is made to be shared.
            if (isSecretProperty(property))
                refuse(column);
            continue;
        }
        const int point = column.lastIndexOf(QLatin1Char('.'));
        bool isIndex = false;
        if (point > 0)
            column.midRef(point + 1).toInt(&isIndex, 10);
        Property* indexed = isIndex ? resolveColumn(column.left(point), true) : nullptr;
        if (indexed && isSecretProperty(indexed))
            refuse(column);
        else if (!indexed && !reported.contains(column.toLower())) {
            reported.insert(column.toLower());
            scriptError(unknownColumnText(column));
        }
    }

    currentAttribute = QStringLiteral("file");
    if (!location.isEmpty() && isWebScript(script) && isRefusedWebLocation(location)) {
        scriptErrorArg(refusedWebLocationText(location), shownLocation(location));
        m_locationRefused = true;
        m_locationNamed = false;
        location.clear();
    }
    currentAttribute = kept;
}

void DataStream::checkUploadAccount(Element& owner, const DataFileBase* file)
{
    if (!file || !file->lacksUploadAccount())
        return;
    const QString format = QStringLiteral("Must specify /userid for data location '%1'.");
    Script* script = currentScript;
    if (owner.isDefined() || !script)
        owner.scriptErrorArg(format, shownLocation(file->path()));
    else
        script->scriptError(format.arg(shownLocation(file->path())));
}

bool DataStream::sendsCredentialsInTheClear() const
{
    const LocationType type = locationType(location);
    if (type != LocationType::Http && type != LocationType::Ftp)
        return false;
    // A web location without the account its upload needs is refused before anything is sent.
    if (dataFile && dataFile->lacksUploadAccount())
        return false;
    const QUrl url(location);
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return true;
    const Script* script = currentScript;
    const DataStream* data = script && script->_defaultDataManager ? script->_defaultDataManager : this;
    return !data->userId.isEmpty();
}

bool DataStream::isWebServiceLocation() const
{
    const LocationType type = locationType(location);
    if (type != LocationType::Http && type != LocationType::Https)
        return false;
    const QString host = QUrl(location).host();
    const QString& domain = serviceHosts().primaryDomain;
    if (host.isEmpty() || domain.isEmpty())
        return false;
    return host.compare(domain, Qt::CaseInsensitive) == 0
        || host.endsWith(QLatin1Char('.') + domain, Qt::CaseInsensitive);
}

QString DataStream::defaultFileName()
{
    QString base;
    if (const Script* script = currentScript)
        baseNameOf(script->scriptPath, base);
    return base;
}

QString DataStream::dataFileExtension() const
{
    const Script* script = currentScript;
    const bool legacy = script && isLegacyFormatFile(script->scriptPath);
    if (encrypt == 1)
        return legacy ? QStringLiteral("vrt") : QStringLiteral("vtdatc");
    return legacy ? QStringLiteral("dat") : QStringLiteral("vtdat");
}

QString DataStream::dataFileBaseName() const
{
    return dataFile ? dataFile->baseName() : QString();
}

QString DataStream::dataFilePath() const
{
    return dataFile ? dataFile->path() : QString();
}

bool DataStream::openDataFile()
{
    if (dataFile)
        return true;
    const QString extension = dataFileExtension();
    const bool named = !location.isEmpty();
    if (!named) {
        fileName = defaultFileName() + m_fileNameSuffix;
        // The backslash of a script named "back\slash.vtx" would make a folder of the data file's name.
        if (!isWebScript(currentScript))
            fileName.replace(QLatin1Char('\\'), QLatin1Char('_'));
        // Beside a script at a web location the name becomes part of a URL, which carries it encoded.
        makeFilePath(location, QString(),
                     isWebScript(currentScript) ? QString::fromLatin1(QUrl::toPercentEncoding(fileName)) : fileName,
                     extension);
        // A name made from a script's own ("ab:x_raw.vtdat") is a file beside it, not a URL.
        if (!isWebScript(currentScript) && hasUrlScheme(location))
            location.prepend(QStringLiteral("./"));
    }

    bool full = false;
    const LocationType type = locationType(location, &full);
    int kind = DataFileBase::Local;
    if (full) {
        if (hasFileName(location)) {
            kind = int(type);
            if (type == LocationType::MailTo || type == LocationType::Http || type == LocationType::Https)
                fileName = defaultFileName();
            else
                baseNameOf(location, fileName);
        } else {
            fileName = defaultFileName();
        }
    } else if (named) {
        fileName = location;
        const QString dotExtension = QLatin1Char('.') + extension;
        if (fileName.endsWith(dotExtension, Qt::CaseInsensitive))
            fileName.chop(dotExtension.size());
        while (fileName.endsWith(QLatin1Char('\\')) || fileName.endsWith(QLatin1Char('/')))
            fileName.chop(1);
        // Only the last part names the file; the folders before it are in the location already.
        fileName.replace(QLatin1Char('\\'), QLatin1Char('/'));
        fileName = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    }

    if (named)
        fileName += m_fileNameSuffix;
    dataFile = new DataFile(this, encrypt == 1, encryptionKey, separateFiles == 1, false);
    if (!dataFile->open(kind, location, fileName))
        reportUnableToAccess(*this, *dataFile, shownLocation(dataFile->path()));
    return true;
}

QString DataStream::unableToAccessText(const QString& path)
{
    // A name longer than the file system takes (a name made from a long script name) is no matter of
    // folders or permissions.
    const bool tooLong = locationType(path) == LocationType::LocalPath
        && (isFileNameTooLong(QFileInfo(path).fileName()) || QFile::encodeName(path).size() >= 4096);
    if (tooLong)
        return QStringLiteral("Unable to access the data file at \"%1\". Its name is too long for the file system.");
    return QStringLiteral("Unable to access the data file at \"%1\". Verify the path is valid, the directory "
                          "exists, and you have permissions to access it.");
}

void DataStream::reportUnableToAccess(Element& owner, const DataFileBase& file, const QString& shown)
{
    const QString reason = file.folderRefusal();
    if (reason.isEmpty())
        owner.scriptErrorArg(unableToAccessText(file.path()), shown);
    else
        owner.scriptErrorArgs(QStringLiteral("Unable to access the data file at \"%1\": %2."), shown, reason);
}

void DataStream::openFileOfItsOwn(const QString& suffix)
{
    if (prepared || m_fileNameSuffix == suffix)
        return;
    delete dataFile;
    dataFile = nullptr;
    // The location it had before its default name was filled in, and that name with the suffix.
    if (!m_locationNamed)
        location.clear();
    m_fileNameSuffix = suffix;
    openDataFile();
}

bool DataStream::sharesLayoutWith(const DataStream& other) const
{
    return columns == other.columns && literalColumns == other.literalColumns && delimiter == other.delimiter
        && labels == other.labels;
}

bool DataStream::prepare()
{
    if (prepared || !recordData)
        return true;
    openDataFile();
    if (audit && !auditFile) {
        auditFile = new DataFile(this, false, QString(), true, true);
        // A web location is the address the data file goes to, not a folder to append a name to.
        bool full = false;
        const LocationType type = locationType(location, &full);
        const bool web = full && (type == LocationType::Http || type == LocationType::Https);
        auditFile->open(web ? int(type) : int(DataFileBase::Local), location, fileName);
    }
    initializeColumns();
    if (!bindColumns())
        return false;
    writeHeader();
    // The records of this run keep the decimal mark of the file they are appended to: one mark a file.
    takeDecimalMarkOfFile();
    m_reportedColumns.clear();
    prepared = true;
    return true;
}

void DataStream::initializeColumns()
{
    if (columnsSet)
        return;
    columns.clear();
    literalColumns.clear();
    boundColumns.clear();
    columnsSet = true;
}

bool DataStream::bindColumns()
{
    boundColumns.clear();
    for (int i = 0; i < columns.size(); ++i) {
        if (literalColumns.contains(i))
            bindLiteralColumn();
        else
            bindColumn(columns.at(i));
    }
    return true;
}

void DataStream::bindLiteralColumn()
{
    boundColumns.append(nullptr);
}

void DataStream::bindColumn(const QString& name)
{
    Property* property = resolveColumn(name, false);
    boundColumns.append(isSecretProperty(property) ? nullptr : property);
}

void DataStream::writeValue(QStringList& record, const QString& text)
{
    appendValue(record, text);
}

void DataStream::writeHeader()
{
    if (!dataFile || !recordData)
        return;
    // Without the row, the number of cells still tells this run's records from another layout's.
    if (!labels) {
        dataFile->setRecordLayout(int(columns.size()), delimiter);
        return;
    }
    QStringList names;
    for (int i = 0; i < columns.size(); ++i) {
        // A quoted text heads its column as it stands, never numbered as a standard name would be.
        if (literalColumns.contains(i))
            appendValue(names, columns.at(i));
        else
            writeValue(names, columns.at(i));
    }
    // The file decides at its first record whether the row is due.
    dataFile->append(recordLine(names), false);
}

bool DataStream::isEnabled()
{
    return recordData;
}

void DataStream::writeRecord()
{
    Script* script = currentScript;
    if (!isEnabled() || (script && script->abortFlags.trialQuit))
        return;
    DataWritingScope writing;
    if (!prepare())
        reportAssertion(QStringLiteral("prepare() failed"), __LINE__, kSource);

    QStringList record;
    for (int i = 0; i < columns.size(); ++i) {
        const QString& column = columns.at(i);
        if (literalColumns.contains(i)) {
            appendValue(record, column);
            continue;
        }
        Property* property = i < boundColumns.size() ? boundColumns.at(i) : nullptr;
        if (!property) {
            property = resolveColumn(column, false);
            if (isSecretProperty(property))
                property = nullptr;
        }
        if (property) {
            appendPropertyValue(record, property, column);
        } else {
            reportUnboundColumn(column);
            appendValue(record, QString());
        }
    }
    if (dataFile)
        dataFile->append(recordLine(record), true);
}

void DataStream::reportUnboundColumn(const QString& column)
{
    // The same column names nothing in every record: said once a run, it fails the run all the same.
    if (m_reportedColumns.contains(column.toLower()))
        return;
    m_reportedColumns.insert(column.toLower());
    // Named with its element and attribute, so that the editor marks the /columns line.
    postNewDiagnosticMessage(DiagnosticMessage::ExecutionError, QStringLiteral("Invalid expression '%1'").arg(column),
                             typeId(), name(), QStringLiteral("columns"));
}

QString DataStream::recordLine(const QStringList& record) const
{
    if (!m_undecidedReals.isEmpty()) {
        QStringList settled = record;
        settleDecimalMark(settled);
        return settled.join(delimiter) + QStringLiteral("\r\n");
    }
    return record.join(delimiter) + QStringLiteral("\r\n");
}

QString DataStream::cleanValue(const QString& text, const QString& delimiter)
{
    QString value = text;
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (delimiter == QLatin1String(" ")) {
        // Free format: readers split its cells at any white space, so a blank, a tab or another space
        // inside a value would make a cell of its own.
        for (QChar& c : value) {
            if (c.isSpace())
                c = QLatin1Char('_');
        }
    } else if (!delimiter.isEmpty()) {
        value.replace(delimiter, QStringLiteral(" "));
    }
    return value;
}

void DataStream::appendValue(QStringList& record, const QString& text) const
{
    record.append(cleanValue(text, delimiter));
}

void DataStream::appendExpressionValue(QStringList& record, const ExpressionValue& value, const QString& column) const
{
    const ExpressionValue resolved = value.isReference() ? value.resolved() : value;
    if (resolved.kind() == ExpressionValue::KindDouble) {
        appendReal(record, resolved.doubleValue(), column);
        return;
    }
    if (resolved.kind() == ExpressionValue::KindExtent) {
        // An extent's real carries the file's decimal mark too ("2.5cm").
        if (m_decimalMark.isNull() && prepared)
            m_undecidedReals.append(int(record.size()));
        appendValue(record, resolved.extent().toString(decimalMark()));
        return;
    }
    appendValue(record, resolved.toString());
}

void DataStream::appendPropertyValue(QStringList& record, Property* property, const QString& column) const
{
    if (!property) {
        appendValue(record, QString());
        return;
    }
    appendExpressionValue(record, property->getValue(), column);
}

void DataStream::appendReal(QStringList& record, double x, const QString& column) const
{
    const auto places = decimalPlaces.constFind(column);
    const int decimals = places != decimalPlaces.constEnd() ? *places : 19;
    if (m_decimalMark.isNull() && prepared)
        m_undecidedReals.append(int(record.size()));
    // An expression value's real has 19 decimals at most.
    appendValue(record, formatDataNumber(x, decimals, decimalMark()));
}

QChar DataStream::decimalMark() const
{
    // Where the comma separates the cells, the point is the mark, so that each number stays in its
    // own cell.
    if (delimiter == QLatin1String(","))
        return QLatin1Char('.');
    if (m_decimalMark.isNull())
        return prepared ? QLatin1Char('.') : dataDecimalMark();
    return m_decimalMark;
}

void DataStream::settleDecimalMark(QStringList& record) const
{
    if (m_undecidedReals.isEmpty())
        return;
    const QList<int> cells = m_undecidedReals;
    m_undecidedReals.clear();
    if (!m_decimalMark.isNull())
        return;
    int points = 0;
    int commas = 0;
    // A record of a layout the file does not hold yet is told by every real of the file.
    const bool sameLayout = m_fileRecordWidths.contains(int(record.size()));
    for (auto it = m_fileReals.constBegin(); it != m_fileReals.constEnd(); ++it) {
        if (sameLayout && (it.key().first != record.size() || !cells.contains(it.key().second)))
            continue;
        points += it.value().first;
        commas += it.value().second;
    }
    m_decimalMark = QLatin1Char(decidedRealMark(points, commas, dataDecimalMark().toLatin1()));
    if (points > 0 && commas > 0) {
        if (Logger* logger = Logger::instance())
            logger->log(QStringLiteral("DataFile='%1' holds reals written with \".\" and with \",\" as the decimal mark; "
                                       "the records of this run write theirs with \"%2\".")
                            .arg(escapeLogValue(dataFilePath()), QString(m_decimalMark)));
    }
    if (m_decimalMark == QLatin1Char('.'))
        return;
    for (int cell : cells) {
        if (cell < record.size())
            record[cell].replace(QLatin1Char('.'), m_decimalMark);
    }
}

void DataStream::takeDecimalMarkOfFile()
{
    m_decimalMark = dataDecimalMark();
    m_fileReals.clear();
    m_fileRecordWidths.clear();
    m_undecidedReals.clear();
    if (delimiter == QLatin1String(",") || !dataFile || encrypt == 1 || separateFiles == 1)
        return;
    const QString path = dataFilePath();
    if (locationType(path) != LocationType::LocalPath)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = realMarkSample(file);
    file.close();

    QList<QByteArray> lines = bytes.split('\n');
    // A header row holds names, never reals of the records.
    if (labels && !lines.isEmpty())
        lines.removeFirst();
    const QByteArray separator = delimiter.toUtf8();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QList<QByteArray> cells = line.split(separator.isEmpty() ? '\t' : separator.at(0));
        m_fileRecordWidths.insert(int(cells.size()));
        for (int index = 0; index < cells.size(); ++index) {
            const QByteArray& cell = cells.at(index);
            const char mark = plainRealMark(cell.constData(), int(cell.size()));
            if (!mark)
                continue;
            QPair<int, int>& marks = m_fileReals[qMakePair(int(cells.size()), index)];
            if (mark == '.')
                ++marks.first;
            else
                ++marks.second;
        }
    }
    // Which cells of the file were written as reals shows once this run writes its own.
    if (!m_fileReals.isEmpty())
        m_decimalMark = QChar();
}

void DataStream::appendInt(QStringList& record, std::int32_t n) const
{
    appendValue(record, QString::number(n));
}

void DataStream::appendInt64(QStringList& record, std::int64_t n) const
{
    appendValue(record, QString::number(n));
}

bool DataStream::saveFiles()
{
    if (!prepared)
        return true;
    // The audit file is saved whatever became of the data file: a refused upload of one must not
    // leave the other unsent and without a copy.
    bool saved = !dataFile || dataFile->save();
    if (audit && auditFile && !auditFile->save())
        saved = false;
    if (!saved)
        return false;
    prepared = false;
    return true;
}

void DataStream::flushAuditEntries()
{
    if (!auditFile)
        return;
    for (const QString& entry : qAsConst(auditEntries))
        auditFile->append(entry + QStringLiteral("\r\n"), true);
    auditEntries.clear();
}

} // namespace vortelan
