// The developer tool of the tests: it drives single parts of the runtime from the command line and
// prints what they did, so that end-to-end tests can compare whole outputs. Built with the tests and
// never installed.
//
//   vtdev messages [--validate] [-g G] [-s S] [--finish-page P] <script>
//       Loads (or validates) the script and prints each posted message as
//       type<TAB>element<TAB>attribute<TAB>text; exit 0 when the load succeeded, 1 otherwise.
//   vtdev unzip <zip> <dir>
//       Unpacks the archive into the folder; exit 1 with the reason on stderr when it fails.
//   vtdev parse [--setup S] <type> <attribute> '<value>'
//       Parses one attribute value with the parser the table gives for (type, attribute), on a fresh
//       element of that type. S is a script file whose elements are made first (names only), or
//       setup entries "type name; type name items N; property type.name.property". Prints the
//       parser's result, what was stored and the messages; exit 0 unless the parser failed (1) or
//       there is no such parser (2).
//   vtdev grab <png>
//       Saves the whole screen of the display it runs on (QT_QPA_PLATFORM=xcb and DISPLAY) as a PNG
//       file: what a program under a test's private X server shows; exit 1 when nothing was saved.
//   vtdev clipboard [<text>]
//       Prints the text on the clipboard of the display it runs on, byte for byte as UTF-8. With a
//       text, puts that on the clipboard instead, prints "holding" and keeps it there until another
//       program takes the clipboard or it is ended.

#include "runtime/base/DiagnosticMessage.h"
#include "runtime/model/ElementTypeTable.h"
#include "runtime/model/KeywordTables.h"
#include "runtime/input/Manager.h"
#include "runtime/base/Path.h"
#include "runtime/base/RuntimeHost.h"
#include "runtime/model/Script.h"
#include "runtime/script/ScriptText.h"
#include "runtime/base/UnZipFile.h"
#include "support/ParserTable.h"
#include "runtime/base/VTCrypt_win.h"

#include "runtime/script/parsers/ParserWorld.h"

#include <QApplication>
#include <QClipboard>
#include <QPixmap>
#include <QScreen>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

void writeLine(FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int usage()
{
    writeLine(stderr, QStringLiteral("usage: vtdev messages [--validate] [-g G] [-s S] [--finish-page P] <script>\n"
                                     "       vtdev unzip <zip> <dir>\n"
                                     "       vtdev parse [--setup S] <type> <attribute> '<value>'\n"
                                     "       vtdev grab <png>\n"
                                     "       vtdev clipboard [<text>]"));
    return 2;
}

QString messageLine(const vortelan::DiagnosticMessage& message)
{
    const QString element = message.elementType() >= 0 ? message.elementDisplayName() : QString();
    return QStringList{message.typeName(), element, message.attributeName(), message.text()}.join(QLatin1Char('\t'));
}

void printMessage(const vortelan::DiagnosticMessage& message)
{
    writeLine(stdout, messageLine(message));
}

int messages(const QStringList& arguments)
{
    bool validate = false;
    QString groupId;
    QString subjectId;
    QString finishPage;
    QString script;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--validate"))
            validate = true;
        else if (argument == QLatin1String("-g") && hasValue)
            groupId = arguments.at(++i);
        else if (argument == QLatin1String("-s") && hasValue)
            subjectId = arguments.at(++i);
        else if (argument == QLatin1String("--finish-page") && hasValue)
            finishPage = arguments.at(++i);
        else if (script.isEmpty() && !argument.startsWith(QLatin1Char('-')))
            script = argument;
        else
            return usage();
    }
    if (script.isEmpty())
        return usage();

    vortelan::initializeHostSettings(&printMessage, nullptr);
    const QString path = vortelan::absoluteCommandLinePath(script);
    QString text;
    if (!vortelan::readScriptFile(text, path, QString(), QString(), QString()))
        return 1;

    bool ok = false;
    {
        vortelan::Script loaded;
        ok = validate ? loaded.validate(path, text, groupId, subjectId, QString())
                      : loaded.load(path, path, text, groupId, subjectId, QString(), finishPage);
    }
    delete vortelan::Manager::instance();
    return ok ? 0 : 1;
}

int unzip(const QStringList& arguments)
{
    if (arguments.size() != 2)
        return usage();
    vortelan::UnZipFile archive;
    if (!archive.open(arguments.at(0)) || !archive.extractAll(arguments.at(1))) {
        writeLine(stderr, archive.errorText());
        return 1;
    }
    archive.close();
    return 0;
}

// The elements a script file defines, made by name before the parse.
QString setUpFromScript(parsertest::ParserWorld& world, const QString& path)
{
    QString text;
    if (!vortelan::readScriptFile(text, path, QString(), QString(), QString()))
        return QStringLiteral("cannot read '%1'").arg(path);
    int type = -1;
    QString name;
    int pos = vortelan::findElementTag(text, 0, type, name);
    while (pos != -1) {
        world.element(type, name);
        int bodyEnd = -1;
        pos = vortelan::findElementCloseTag(text, pos, type, bodyEnd);
        if (pos != -1)
            pos = vortelan::findElementTag(text, pos, type, name);
    }
    return QString();
}

int parse(const QStringList& arguments)
{
    QString setup;
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--setup") && i + 1 < arguments.size())
            setup = arguments.at(++i);
        else
            rest << arguments.at(i);
    }
    if (rest.size() != 3)
        return usage();
    const int type = vortelan::findElementType(rest.at(0).toLower());
    const int attribute = type < 0 ? -1 : vortelan::findAttributeId(type, rest.at(1).toLower());
    if (type < 0 || attribute < 0 || !vortelan::findParserEntry(type, attribute)) {
        writeLine(stderr, QStringLiteral("no parser for %1 /%2").arg(rest.at(0), rest.at(1)));
        return 2;
    }

    vortelan::initializeHostSettings(&testsupport::MessageRecorder::record, nullptr);
    parsertest::ParserWorld world;
    if (!setup.isEmpty()) {
        const QString problem = QFileInfo(setup).isFile() ? setUpFromScript(world, setup) : world.setUp(setup);
        if (!problem.isEmpty()) {
            writeLine(stderr, problem);
            return 2;
        }
    }
    vortelan::Element* subject = world.element(type, QStringLiteral("subject"));
    const vortelan::ParserOutcome outcome = vortelan::runTableParser(world.subjects, *subject, attribute, rest.at(2));
    writeLine(stdout, QStringLiteral("result\t%1").arg(outcome.result));
    writeLine(stdout, QStringLiteral("stored\t%1").arg(outcome.stored));
    for (const QString& line : world.messages(subject))
        writeLine(stdout, line);
    return outcome.result == -1 ? 1 : 0;
}

int grab(const QStringList& rest)
{
    if (rest.size() != 1)
        return usage();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(rest.first(), "PNG") ? 0 : 1;
}

int clipboard(const QStringList& rest)
{
    if (rest.size() > 1)
        return usage();
    QClipboard* board = QGuiApplication::clipboard();
    if (rest.isEmpty()) {
        const QByteArray text = board->text().toUtf8();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
        return 0;
    }
    // On X the text lives in its owner, which hands it to each program that pastes: the owner
    // stays as long as it holds the clipboard.
    board->setText(rest.first());
    QObject::connect(board, &QClipboard::dataChanged, [board] {
        if (!board->ownsClipboard())
            QCoreApplication::quit();
    });
    writeLine(stdout, QStringLiteral("holding"));
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    arguments.removeFirst();
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("messages"))
        return messages(arguments);
    if (command == QLatin1String("unzip"))
        return unzip(arguments);
    if (command == QLatin1String("parse"))
        return parse(arguments);
    if (command == QLatin1String("grab"))
        return grab(arguments);
    if (command == QLatin1String("clipboard"))
        return clipboard(arguments);
    return usage();
}
