// Writes the script language's colour names with their values, one "name<TAB>#rrggbb" line each, for the
// language help's colours page. A colour that is not opaque adds its alpha ("#rrggbbaa"), as a script
// writes it. The build runs this before the catalog's generator, so the names and values are kept in the
// runtime's keyword tables alone.
#include "runtime/model/KeywordTables.h"

#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    QByteArray table;
    for (int id = 0; id < vortelan::colorNameCount; ++id) {
        const quint32 argb = vortelan::colorValues[id];
        char value[16];
        const quint32 alpha = argb >> 24;
        if (alpha == 0xff)
            std::snprintf(value, sizeof value, "#%06x", unsigned(argb & 0xffffff));
        else
            std::snprintf(value, sizeof value, "#%06x%02x", unsigned(argb & 0xffffff), unsigned(alpha));
        table.append(vortelan::colorNames[id]).append('\t').append(value).append('\n');
    }
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(table) != table.size() || !file.commit()) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[1], qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
