#include "platform/speech/SpeechDecoder.h"

#include <QRegularExpression>
#include <QStringList>

#include <espeak-ng/speak_lib.h>

#include <mutex>

namespace platform {

namespace {

struct PhoneMapping
{
    const char* phoneme;
    const char* phones;
};

// The synthesiser's US English phoneme names and the acoustic model's phones for them. Stress and
// length marks are taken off before the lookup; a name that is not here is tried without its last
// character (the variants "I2", "t#" and the like).
constexpr PhoneMapping kPhones[] = {
    {"a", "AE"},     {"aa", "AE"},    {"a#", "AH"},    {"A:", "AA"},   {"A@", "AA R"}, {"A", "AA"},
    {"aI", "AY"},    {"aI@", "AY ER"}, {"aI3", "AY ER"}, {"aU", "AW"},   {"@", "AH"},    {"@L", "AH L"},
    {"@2", "AH"},    {"@5", "AH"},    {"3", "ER"},     {"3:", "ER"},   {"e@", "EH R"}, {"E", "EH"},
    {"E2", "EH"},    {"E3", "EH"},    {"eI", "EY"},    {"i", "IY"},    {"i:", "IY"},   {"i@", "IH R"},
    {"i@3", "IH R"}, {"I", "IH"},     {"I2", "IH"},    {"I#", "IH"},   {"O:", "AO"},   {"O", "AO"},
    {"O@", "AO R"},  {"o@", "AO R"},  {"OI", "OY"},    {"oU", "OW"},   {"oU#", "OW"},  {"u:", "UW"},
    {"u", "UW"},     {"U", "UH"},     {"U@", "UH R"},  {"V", "AH"},    {"0", "AA"},    {"b", "B"},
    {"d", "D"},      {"f", "F"},      {"g", "G"},      {"h", "HH"},    {"k", "K"},     {"l", "L"},
    {"m", "M"},      {"n", "N"},      {"p", "P"},      {"r", "R"},     {"s", "S"},     {"t", "T"},
    {"v", "V"},      {"w", "W"},      {"z", "Z"},      {"N", "NG"},    {"S", "SH"},    {"Z", "ZH"},
    {"T", "TH"},     {"D", "DH"},     {"tS", "CH"},    {"dZ", "JH"},   {"j", "Y"},     {"*", "T"},
    {"x", "K"},      {"C", "HH"},     {"r-", "R"},     {"l/", "L"},    {"n-", "N"},    {"m-", "M"},
};

QString phonesOf(QString phoneme)
{
    while (!phoneme.isEmpty()) {
        for (const PhoneMapping& mapping : kPhones) {
            if (phoneme == QLatin1String(mapping.phoneme))
                return QString::fromLatin1(mapping.phones);
        }
        phoneme.chop(1);
    }
    return QString();
}

std::mutex& synthesizerMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

QString synthesizerPronunciation(const QString& word)
{
    std::lock_guard<std::mutex> lock(synthesizerMutex());
    static const bool ready = espeak_Initialize(AUDIO_OUTPUT_RETRIEVAL, 0, nullptr, espeakINITIALIZE_DONT_EXIT) > 0
        && espeak_SetVoiceByName("en-us") == EE_OK;
    if (!ready)
        return QString();
    const QByteArray text = word.toUtf8();
    const void* cursor = text.constData();
    QStringList phones;
    while (cursor) {
        // The phoneme names come separated by underscores.
        const char* result = espeak_TextToPhonemes(&cursor, espeakCHARS_UTF8, '_' << 8);
        if (!result)
            break;
        for (QString phoneme : QString::fromLatin1(result).split(QRegularExpression(QStringLiteral("[_\\s]+")), Qt::SkipEmptyParts)) {
            phoneme.remove(QRegularExpression(QStringLiteral("[',%=]")));
            if (phoneme.isEmpty())
                continue;
            const QString mapped = phonesOf(phoneme);
            // Glottal stops and pauses have no phone of their own.
            if (!mapped.isEmpty())
                phones.append(mapped);
        }
    }
    return phones.join(QLatin1Char(' '));
}

} // namespace platform
