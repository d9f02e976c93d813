/*
 * Supplies the runtime's helpers that touch the system: screen captures, coloured console lines,
 * message boxes, environment variables, code pages and error texts. A capture takes the longest
 * path: the window registered beforehand is grabbed, turned into bitmap file bytes and written,
 * and the outcome goes to the log with a failure code. State lives in function-local statics. The
 * module path and the code page list are behind mutexes; the capture window is not, and like other
 * widget work it belongs to the GUI thread.
 */
#include "runtime/base/WinUtil.h"

#include "platform/system/CodePages.h"
#include "platform/system/Console.h"
#include "platform/system/LastError.h"
#include "platform/ui/MessageBox.h"
#include "runtime/base/DiagnosticMessage.h"
#include "runtime/base/Logger.h"
#include "runtime/base/MessagePosting.h"
#include "runtime/base/Path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace vortelan {

namespace {

const char kSourceName[] = "win/WinUtil";
constexpr HRESULT kUnspecifiedFailure = HRESULT(0x80004005);

// Packs an errno into the low 16 bits of a failure code: 13 gives 0x8007000D. Zero means that no
// system error is known, and a code built from it would name error 0, so the unspecified failure
// is used instead.
HRESULT failureFromErrno(int code)
{
    return code != 0 ? HRESULT(0x80070000u | (quint32(code) & 0xFFFFu)) : kUnspecifiedFailure;
}

// Reports the failed step with the system's error number (the thread's errno unless given) and gives
// the failure code of the capture.
HRESULT reportCaptureStep(int line, int code)
{
    platform::setLastError(code);
    reportSystemError(line, kSourceName);
    return failureFromErrno(code);
}

// Reads errno when called, so nothing that may change errno can come between the failed step and
// this call.
HRESULT reportCaptureStep(int line)
{
    return reportCaptureStep(line, platform::captureErrno());
}

// Does not own the window. QPointer turns null when the widget is destroyed, so a later capture
// reports a failure instead of using a dangling pointer.
QPointer<QWidget>& captureWindow()
{
    static QPointer<QWidget> window;
    return window;
}

// The bitmap layout readers of stored screen files rely on: a 14-byte file header, a 40-byte
// BITMAPINFOHEADER, then 32-bit B,G,R,0 pixels in bottom-up rows (the top row comes last).
constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
// 54 bytes, which is also the offset of the first pixel stored in the file header.
constexpr int kBitmapHeaderBytes = kFileHeaderBytes + kInfoHeaderBytes;

// The image must have 32 bits per pixel, since its rows are read as QRgb. At four bytes a pixel
// each row is already a multiple of four long, so the format's row padding is not needed. An 800 x
// 600 image gives 1,920,000 pixel bytes and a file of 1,920,054.
QByteArray bitmapFileBytes(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    const quint32 pixelBytes = quint32(width) * quint32(height) * 4u;
    uchar header[kBitmapHeaderBytes] = {};
    // 19778 is 0x4D42; stored low byte first it gives 0x42, 0x4D, the letters "B" and "M".
    qToLittleEndian<quint16>(19778, header); // "BM"
    qToLittleEndian<quint32>(pixelBytes + kBitmapHeaderBytes, header + 2);
    qToLittleEndian<quint32>(kBitmapHeaderBytes, header + 10);
    uchar* info = header + kFileHeaderBytes;
    qToLittleEndian<quint32>(kInfoHeaderBytes, info);
    qToLittleEndian<qint32>(width, info + 4);
    // A positive height declares bottom-up rows, so it must stay in step with the row order of the
    // copy loop below.
    qToLittleEndian<qint32>(height, info + 8);
    qToLittleEndian<quint16>(1, info + 12);  // planes
    qToLittleEndian<quint16>(32, info + 14); // bits per pixel; compression and the rest stay 0

    // The zero fill also supplies the fourth byte of each pixel, which the loop does not write.
    QByteArray bytes(int(kBitmapHeaderBytes + pixelBytes), '\0');
    uchar* at = reinterpret_cast<uchar*>(bytes.data());
    std::copy(header, header + kBitmapHeaderBytes, at);
    uchar* pixels = at + kBitmapHeaderBytes;
    for (int y = 0; y < height; ++y) {
        // With a height of 600, the first row written is source row 599 and the last is row 0.
        const QRgb* source = reinterpret_cast<const QRgb*>(image.constScanLine(height - 1 - y));
        uchar* target = pixels + qsizetype(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            target[4 * x] = uchar(qBlue(source[x]));
            target[4 * x + 1] = uchar(qGreen(source[x]));
            target[4 * x + 2] = uchar(qRed(source[x]));
        }
    }
    return bytes;
}

// Each return of false sets failure first; on success failure is left as it was.
bool captureToFile(const QString& fileName, HRESULT& failure)
{
    QWidget* window = captureWindow().data();
    if (!window) {
        failure = kUnspecifiedFailure;
        return reportAssertion(QStringLiteral("primaryRunWindow failed"), __LINE__, QString::fromLatin1(kSourceName));
    }
    // RGB32 is the layout bitmapFileBytes relies on, whatever format the grab came in.
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        // An empty grab leaves no system error, so 0 is passed and the unspecified failure
        // results.
        failure = reportCaptureStep(__LINE__, 0);
        return false;
    }
    const QByteArray bytes = bitmapFileBytes(image);

    QString folder;
    if (!directoryOfLocation(fileName, folder)) {
        failure = kUnspecifiedFailure;
        return false;
    }
    // Cleared so that a failure that sets no errno is not reported with an older step's number.
    errno = 0;
    // mkdir makes one level only: for "/a/b/c.bmp" it can create b, but a must exist already.
    if (!QFileInfo::exists(folder) && !QDir().mkdir(folder)) {
        failure = reportCaptureStep(__LINE__);
        return false;
    }
    // Written aside and renamed into place, so that a failed capture leaves no partial bitmap behind.
    WriteFileFailure written;
    if (!writeFileBytes(fileName, bytes, WriteFileOptions::forDocument(nullptr, &written))) {
        // The error comes from the writer's own record, not from errno as it stands by now.
        failure = reportCaptureStep(__LINE__, written.systemError);
        return false;
    }
    return true;
}

} // namespace

void writeToParentConsole(int messageType, const QString& text)
{
    // A message raised while writing (through a message handler) would write inside the line being
    // written; only the outermost call writes.
    static std::atomic<int> depth{0};
    // fetch_add gives the count before the increment, so only the outermost call sees 0. The
    // counter is shared by all threads: a message from another thread during a write is skipped
    // too.
    if (depth.fetch_add(1) == 0 && !text.isEmpty()) {
        switch (messageType) {
        case DiagnosticMessage::ScriptError:
        case DiagnosticMessage::ExecutionError:
            platform::writeConsoleLine(text, platform::ConsoleColour::BrightRed);
            break;
        case DiagnosticMessage::ScriptWarning:
        case DiagnosticMessage::Debug:
            platform::writeConsoleLine(text, platform::ConsoleColour::BrightYellow);
            break;
        case DiagnosticMessage::DebugTrace:
            platform::writeConsoleLine(text, platform::ConsoleColour::DarkYellow);
            break;
        // Other message types are not written to the console.
        default:
            break;
        }
    }
    // Runs for skipped calls as well. A return that bypassed it would leave the count above 0 and
    // silence the console for the rest of the process.
    depth.fetch_sub(1);
}

ModuleHandle applicationModuleHandle()
{
    // The handle stands for the executable; on this platform it is the address of its kept path.
    static QMutex mutex;
    static QString executable;
    QMutexLocker lock(&mutex);
    if (executable.isEmpty()) {
        // applicationFilePath() needs an application object; before one exists the link to the
        // running executable is read instead. If both give nothing, the string stays empty and the
        // next call tries again.
        executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                  : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
        if (executable.isEmpty()) {
            reportModuleError(QString(), __LINE__, kSourceName);
            return nullptr;
        }
    }
    // The address of a static, hence the same handle on each successful call for as long as the
    // process runs.
    return &executable;
}

// The result tells whether the variable exists, not whether it has text: a variable set to nothing
// gives true and leaves value untouched, so a default put there beforehand survives.
bool environmentVariable(const QString& name, QString& value)
{
    const QByteArray key = name.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(key.constData()))
        return false;
    const QString found = qEnvironmentVariable(key.constData());
    if (!found.isEmpty())
        value = found;
    return true;
}

// Filled on first use and unchanged once it has entries, which is why the reference may be read
// after the lock is gone.
const QList<CodePageInfo>& systemCodePages()
{
    static QMutex mutex;
    static QList<CodePageInfo> pages;
    QMutexLocker lock(&mutex);
    if (pages.isEmpty()) {
        const QList<platform::CodePage> found =
            platform::convertibleCodePages(platform::ansiCodePage(QLocale::system()));
        for (const platform::CodePage& page : found) {
            CodePageInfo info;
            info.kind = CodePageInfo::WindowsCodePage;
            info.number = page.number;
            info.name = page.description;
            pages.append(info);
        }
    }
    return pages;
}

// Converts by number alone; kind is not consulted here or in encodeCodePage.
bool CodePageInfo::decodeCodePage(const QByteArray& bytes, QString& text) const
{
    return platform::codePageToText(number, bytes, text);
}

bool CodePageInfo::encodeCodePage(const QString& text, QByteArray& bytes) const
{
    return platform::textToCodePage(number, text, bytes);
}

bool writeScreenCapture(const QString& fileName)
{
    HRESULT failure = 0;
    // failure means something only when this is false. The clean-up below removes only a file of
    // size 0, so an earlier capture with content under the same name stays.
    const bool written = captureToFile(fileName, failure);
    // The empty file that took the capture's name goes with it.
    if (!written && QFileInfo(fileName).size() == 0)
        QFile::remove(fileName);
    if (Logger* log = Logger::instance()) {
        // The failure code is logged as an unsigned number padded to eight hexadecimal digits,
        // such as 0x8007000d. Both values go into one arg call, so a "%2" within the file name is
        // not taken for a placeholder.
        if (written)
            log->log(QStringLiteral("Wrote ScreenFile='%1'.").arg(escapeLogValue(fileName)));
        else
            log->log(QStringLiteral("Failed to write ScreenFile='%1'! hr=0x%2.")
                         .arg(escapeLogValue(fileName), QStringLiteral("%1").arg(quint32(failure), 8, 16, QLatin1Char('0'))));
    }
    return written;
}

void setScreenCaptureWindow(QWidget* window)
{
    captureWindow() = window;
}

QString hresultText(HRESULT code)
{
    // Failure codes have the top bit set and are negative as a signed 32-bit number; zero and
    // above mean success and have no text.
    if (code >= 0)
        return QString();
    QString text;
    comErrorText(long(code), text);
    return text;
}

// flags packs three choices: bits 0-7 the buttons, bits 8-11 the icon, bit 12 the modality. 0x1203
// asks for Yes and No, a warning icon and an ordinary box. The result is 1 to 5 for the button
// pressed, or 0 for any other outcome.
int showMessageBox(const QString& text, const QString& caption, const int& flags)
{
    platform::MessageBoxRequest box;
    box.title = caption;
    box.text = text;
    switch (flags & 0xFF) {
    case 1:
        box.buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case 2:
        box.buttons = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    case 3:
        box.buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case 4:
        box.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    // Zero and unknown button sets get OK, so the box has a button in every case.
    default:
        box.buttons = QMessageBox::Ok;
        break;
    }
    switch ((flags >> 8) & 0xF) {
    case 1:
        box.icon = QMessageBox::Information;
        break;
    case 2:
        box.icon = QMessageBox::Warning;
        break;
    case 3:
        box.icon = QMessageBox::Critical;
        break;
    default:
        box.icon = QMessageBox::NoIcon;
        break;
    }
    // Bit 12 asks for an ordinary box; without it the box must stay above everything, the run window too.
    box.systemModal = (flags & 0x1000) == 0;

    // Callers see this numbering, not Qt's button values, so the numbers must stay as they are.
    switch (platform::showMessageBox(box)) {
    case QMessageBox::Ok:
        return 1;
    case QMessageBox::Cancel:
        return 2;
    case QMessageBox::Retry:
        return 3;
    case QMessageBox::Yes:
        return 4;
    case QMessageBox::No:
        return 5;
    default:
        return 0;
    }
}

} // namespace vortelan
