#pragma once

// Speech made at test time: a word spoken by espeak-ng, brought to a rate and padded with silence by
// sox, as a WAV file or as raw 16-bit mono samples for SDL's disk capture. Sox runs repeatable (-R):
// otherwise its dither differs from run to run, and a word that the recogniser hears close to the
// rejection threshold would be accepted in some runs and rejected in others.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

inline bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The word (empty: nothing but the padding) after lead seconds of silence and before trail seconds,
// mono 16-bit at rate. A path ending in ".raw" gets headerless samples.
inline bool speakWord(const QString& path, const QString& word, int rate, double lead, double trail,
                      const QString& voice = QStringLiteral("en-us"), int wordsPerMinute = 175)
{
    const QString spoken = path + QStringLiteral(".spoken.wav");
    QStringList input;
    if (word.isEmpty()) {
        input = QStringList{QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"), QStringLiteral("1"),
                 QStringLiteral("-b"), QStringLiteral("16")};
    } else {
        if (!runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"),
                                                   QString::number(wordsPerMinute), QStringLiteral("-w"), spoken, word}))
            return false;
        input = QStringList{spoken};
    }
    QStringList output = {QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"), QStringLiteral("1"),
                          QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer")};
    if (path.endsWith(QLatin1String(".raw")))
        output << QStringLiteral("-t") << QStringLiteral("raw");
    output << path;
    QStringList effects;
    if (word.isEmpty())
        effects = QStringList{QStringLiteral("trim"), QStringLiteral("0"), QString::number(lead + trail)};
    else
        effects = QStringList{QStringLiteral("pad"), QString::number(lead), QString::number(trail)};
    const bool ok = runTool(QStringLiteral("sox"), QStringList{QStringLiteral("-R")} + input + output + effects);
    QFile::remove(spoken);
    return ok;
}

// White noise of that length, -20 dBFS.
inline bool makeNoise(const QString& path, int rate, double seconds)
{
    return runTool(QStringLiteral("sox"), {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate),
                                           QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                           QStringLiteral("16"), path, QStringLiteral("synth"), QString::number(seconds),
                                           QStringLiteral("whitenoise"), QStringLiteral("gain"), QStringLiteral("-20")});
}

} // namespace testsupport
