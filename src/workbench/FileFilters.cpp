/*
 * Builds the filter strings for the file dialogs and holds the folder they share. Each filter
 * function passes a template with numbered markers and a list of extensions to one helper, which
 * translates the template and puts the extensions in. The result is kept in a function-local
 * static, so translators must be installed before the first call for their texts to appear.
 */
#include "workbench/FileFilters.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// Getter and setter both go through this reference, so they work on one object, created at first
// use.
QDir& lastDirectory()
{
    static QDir directory{QString()};
    return directory;
}

// The template translated, then its place markers filled in one pass, so an extension never fills a
// marker of its own.
QString filled(const char* templateText, const QStringList& extensions)
{
    QString text = QCoreApplication::translate("DocumentController", templateText);
    QString result;
    result.reserve(text.size() + 64);
    for (int i = 0; i < text.size(); ++i) {
        // Markers have a single digit: "%12" would be read as marker 1 followed by the text "2".
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1].isDigit()) {
            const int number = text[i + 1].digitValue();
            // Numbers count from 1, the list from 0: with "vtx" and "vtxc", "*.%2" takes
            // extensions[1] and gives "*.vtxc". A number beyond the list stays in the text as
            // written.
            if (number >= 1 && number <= extensions.size()) {
                result += extensions[number - 1];
                // Skips the digit; the loop's own step then moves past it.
                ++i;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

} // namespace

// Returns a copy, so changing it leaves the stored folder alone.
QDir lastDocumentDirectory()
{
    return lastDirectory();
}

void setLastDocumentDirectory(const QDir& directory)
{
    lastDirectory() = directory;
}

QString openFileFilter()
{
    // The context here must match the one in filled(), or the translation is not found.
    static const QString filter = filled(
        QT_TRANSLATE_NOOP("DocumentController",
                          "Vortelan Files (*.%1 *.%2 *.%3 *.%4 *.%5 *.%6 *.%7 *.%8);;Vortelan 5 Script (*.%1);;"
                          "Vortelan 5 encrypted Script (*.%2);;Vortelan 5 Data File (*.%3);;"
                          "Vortelan 5 encrypted Data File (*.%4);;Legacy Script (*.%5);;Legacy Data File (*.%6);;"
                          "Legacy encrypted File (*.%7);;Vortelan 5 ZIP File (*.%8);;All Files (*.*)"),
        {QStringLiteral("vtx"), QStringLiteral("vtxc"), QStringLiteral("vtdat"), QStringLiteral("vtdatc"),
         QStringLiteral("exp"), QStringLiteral("dat"), QStringLiteral("vrt"), QStringLiteral("vtzip")});
    return filter;
}

QString saveFileFilter()
{
    static const QString filter = filled(
        QT_TRANSLATE_NOOP("DocumentController",
                          "Vortelan Files (*.%1 *.%2 *.%3 *.%4 *.%5 *.%6 *.%7);;Vortelan 5 Script (*.%1);;"
                          "Vortelan 5 encrypted Script (*.%2);;Vortelan 5 Data File (*.%3);;"
                          "Vortelan 5 encrypted Data File (*.%4);;Legacy Script (*.%5);;Legacy Data File (*.%6);;"
                          "Legacy encrypted File (*.%7);;All Files (*.*)"),
        {QStringLiteral("vtx"), QStringLiteral("vtxc"), QStringLiteral("vtdat"), QStringLiteral("vtdatc"),
         QStringLiteral("exp"), QStringLiteral("dat"), QStringLiteral("vrt")});
    return filter;
}

QString mergeFileFilter()
{
    // Numbers follow this list alone: "dat" is %3 here but %6 in the open filter.
    static const QString filter = filled(
        QT_TRANSLATE_NOOP("DocumentController",
                          "Vortelan Data Files (*.%1 *.%2 *.%3 *.%4);;Vortelan 5 Data File (*.%1);;"
                          "Vortelan 5 encrypted Data File (*.%2);;Legacy Data File (*.%3);;"
                          "Legacy encrypted File (*.%4);;All Files (*.*)"),
        {QStringLiteral("vtdat"), QStringLiteral("vtdatc"), QStringLiteral("dat"), QStringLiteral("vrt")});
    return filter;
}

QString dataFileFilter()
{
    static const QString filter = filled(
        QT_TRANSLATE_NOOP("DocumentController",
                          "Vortelan Data Files (*.%1 *.%2);;Vortelan 5 Data File (*.%1);;Legacy Data File (*.%2);;"
                          "All Files (*.*)"),
        {QStringLiteral("vtdat"), QStringLiteral("dat")});
    return filter;
}
