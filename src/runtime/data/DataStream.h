#pragma once

#include "runtime/model/Element.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vortelan {

class DataFile;
class DataFileBase;
class ExpressionValue;
class Property;
class Script;

// Base of every element that writes a data file (the data element, summarydata elements, the
// eyetracker element). It holds the data settings of its element, owns its data file and, with
// /audit, the audit log, and turns rows of column values into lines of the one data file format:
// UTF-8 without a byte-order mark, every line ended by CR LF, values joined by the delimiter, no
// quoting. Values are cleaned instead, so that no value can break a line or a column.
class DataStream : public Element
{
public:
    // Indexes of dataFormatNames.
    enum Format : int { CommaFormat = 0, FixedFormat = 1, FreeFormat = 2, TabFormat = 3 };

    DataStream(const QString& name, int type);
    ~DataStream() override;

    // PropertyBag
    bool getProperty(const Property& property, ExpressionValue& out) override;
    bool setProperty(const Property& property, const ExpressionValue& value) override;
    void registerProperties() override;
    // Element
    void applyDefaults() override;
    // The settings, then the data file is named (so a location that cannot be written to is a build
    // error).
    void parse() override;
    int parseAttribute(AttributeSetting& setting) override;
    void validate() override;

    // Opens the data and audit files, binds the columns and holds the header row for the first record.
    virtual bool prepare();
    // One record of the current column values.
    virtual void writeRecord();
    // The base name when /file names no file: the script file's base name.
    virtual QString defaultFileName();
    virtual bool bindColumns();
    virtual void bindColumn(const QString& name);
    // A quoted text of /columns: nothing to bind.
    virtual void bindLiteralColumn();
    // Appends one header name; subclasses number repeated columns here.
    virtual void writeValue(QStringList& record, const QString& text);
    virtual void initializeColumns();
    virtual void writeHeader();
    virtual bool isEnabled();
    // A column that names nothing, met while a record is written: an error that fails the run, said
    // once a run for each such column; its cell stays empty.
    virtual void reportUnboundColumn(const QString& column);

    // Whether a column of /columns is one of this stream's own columns (a standard data column, a
    // gaze column), which needs no property; none by default.
    virtual bool isOwnColumnName(const QString& column) const;

    // Makes and names the data file once; failures are build errors. Always true.
    bool openDataFile();
    // Names the data file again, its base name followed by suffix: for a stream whose file another
    // stream of the script would write under another header. Nothing once the stream is prepared.
    void openFileOfItsOwn(const QString& suffix);
    // The two streams write records of one shape under one header row.
    bool sharesLayoutWith(const DataStream& other) const;
    QString dataFileExtension() const;
    QString dataFileBaseName() const;
    QString dataFilePath() const;
    // The location names the maker's data service, whose uploads need an account.
    bool isWebServiceLocation() const;
    // A plain http or ftp location that the upload logs in to: the user name and password go over
    // the wire as they are.
    bool sendsCredentialsInTheClear() const;

    // The stream's /userid and /password are the account its file uploads under (else the data
    // element's account, which the run's files share).
    virtual bool hasOwnUploadAccount() const { return false; }
    // A file at a web location uploads under an account: without one, the owner's validation reports
    // it on /file, so that the run stops before its first trial. The location the script named is
    // checked as much as the default one beside a web script; an element the script does not define
    // (the built-in data element) leaves the report to the Script.
    static void checkUploadAccount(Element& owner, const DataFileBase* file);

    // The value rules of the data file format: a line break (CR LF, LF or CR) and the delimiter
    // become one blank each, so that a value never breaks its line.
    static QString cleanValue(const QString& text, const QString& delimiter);
    void appendValue(QStringList& record, const QString& text) const;
    void appendExpressionValue(QStringList& record, const ExpressionValue& value, const QString& column) const;
    void appendPropertyValue(QStringList& record, Property* property, const QString& column) const;
    void appendReal(QStringList& record, double x, const QString& column) const;
    // The decimal mark of this stream's reals: the point where commas separate the cells, else the
    // mark of the file it appends to (takeDecimalMarkOfFile), else the C library's (dataDecimalMark).
    QChar decimalMark() const;
    void appendInt(QStringList& record, std::int32_t n) const;
    void appendInt64(QStringList& record, std::int64_t n) const;
    // record joined by the delimiter and ended by CR LF; its reals carry the file's decimal mark.
    QString recordLine(const QStringList& record) const;

    // Saves the data file and the audit log of a prepared stream; false as soon as one save failed,
    // and the stream then stays prepared so that a later call tries again.
    bool saveFiles();
    // The waiting audit entries to the audit log, each a line of its own.
    void flushAuditEntries();

    // The script error of a data file that cannot be made at path, with "%1" for the path: its name
    // is too long for the file system, or the path, its folder or the permissions are wrong.
    static QString unableToAccessText(const QString& path);
    // The script error of owner's file that open refused, with the reason where the file knows it;
    // shown is the location as the error names it.
    static void reportUnableToAccess(Element& owner, const DataFileBase& file, const QString& shown);
    // A script loaded from the web names its data files only inside its own site.
    static bool isRefusedWebLocation(const QString& location);
    // The script error that refuses such a location, with "%1" for it.
    static QString refusedWebLocationText(const QString& location);
    // Whether the script was loaded from a web or ftp location. Such a script reaches no file of this
    // computer by name: its data go only inside its own site, and it includes only from the web.
    static bool isWebScript(const Script* script);
    // Passwords and encryption keys are never data: a column that names one is refused.
    static bool isSecretProperty(const Property* property);

    DataFile* dataFile = nullptr;
    QString location;
    QString fileName;
    QStringList columns;
    // Positions in columns of the quoted texts of /columns: each writes its own text in every record.
    QList<int> literalColumns;
    QList<Property*> boundColumns;
    // Column name -> decimals of real values; only the eyetracker element fills it.
    QHash<QString, int> decimalPlaces;
    int format = TabFormat;
    QString delimiter = QStringLiteral("\t");
    bool columnsSet = false;
    // -1 not given, 0 false, 1 true.
    int encrypt = -1;
    // Index of booleanNames, -1 not given.
    int separateFiles = -1;
    DataFile* auditFile = nullptr;
    QString encryptionKey;
    bool prepared = false;
    bool labels = true;
    bool audit = false;
    bool recordData = true;
    QStringList auditEntries;
    QString userId;
    QString password;

protected:
    // The property a column names: the stream's own, else the hidden default block's (with
    // blockProperties), else the Script's; null when none.
    Property* resolveColumn(const QString& name, bool blockProperties) const;
    // The checks of validation on columns and location: a column names a property, one of the
    // stream's own columns (isOwnColumnName) or is a quoted text, else it is refused here, before a
    // participant's time is spent on a run whose records would lose it.
    void validateSettings();
    // The refusal of a column that names nothing, the column in it, saying what a column names and, where the column
    // begins with an element's name alone, the name with its type in front.
    QString unknownColumnText(const QString& column) const;

private:
    void registerOwnProperties();

    // /file was refused (a web script naming a local path); the default location stands instead.
    bool m_locationRefused = false;
    // /file was given.
    bool m_locationNamed = false;
    // Follows the base name of the data file (openFileOfItsOwn).
    QString m_fileNameSuffix;
    // Decided once the file is prepared, or at the first record holding a real where the file holds
    // reals already; null before.
    mutable QChar m_decimalMark;
    // The reals of the file appended to, while the mark waits for the first record holding one:
    // (cells of the line, cell index) -> (reals with ".", reals with ",").
    QHash<QPair<int, int>, QPair<int, int>> m_fileReals;
    // The cell counts of the file's records.
    QSet<int> m_fileRecordWidths;
    // Cells of the record being put together that hold reals written with "." while the mark waits.
    mutable QList<int> m_undecidedReals;
    // The columns of this run reported as naming nothing, lower-cased.
    QSet<QString> m_reportedColumns;

    // Reads the reals of the file appended to; without any, the locale's mark is taken at once.
    void takeDecimalMarkOfFile();
    // Takes the mark of the file's reals in the cells where this record holds its reals (a text such
    // as the item "3,5" never decides), where they carry one mark; where they carry both, says so
    // once in the log. The record's reals then carry the mark taken.
    void settleDecimalMark(QStringList& record) const;
};

// Sets the Script's dataWriting flag for as long as a record or header is being put together; selectors
// do not advance while it is set.
class DataWritingScope
{
public:
    DataWritingScope();
    ~DataWritingScope();
    DataWritingScope(const DataWritingScope&) = delete;
    DataWritingScope& operator=(const DataWritingScope&) = delete;

private:
    bool m_previous = false;
};

} // namespace vortelan
