// Speech rejection by the size of the list: listed words spoken by espeak-ng in four voices, each
// against lists of 2 to 300 words that hold it, and words outside the lists, white noise and silence.
// Prints, by list size, how many of the words the recogniser gets right are kept (not rejected) at the
// default rejection threshold and at the threshold before it (8), and how many of the out-of-list
// words, noise and silence give a response; then the same over a range of thresholds. Exits 1 when,
// at the default, a correct recognition is rejected in more than one case in twenty, or anything
// outside the lists gives a response.
#include "platform/speech/SpeechDecoder.h"
#include "runtime/input/SpeechEngine.h"
#include "support/SpokenWords.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

namespace {

// Runs the same decoder over five lists of growing size, adding and selecting a grammar for each
// and keeping what was heard of listed words, outside words, noise and silence. The tables, the
// threshold sweep and the exit code are all computed afterwards from those stored results, so a
// threshold is only ever applied to confidences already recorded. The noun lists are prefixes of
// this array, which makes the order of its entries matter: the smaller lists are contained in the
// larger ones, and changing the first entries changes all four. The recordings are cached by word
// and voice and shared between the lists.
const char* const kNouns[] = {
    "apple", "banana", "orange", "lemon", "grape", "cherry", "peach", "pear", "plum", "melon", "dog", "cat", "horse",
    "cow", "pig", "sheep", "goat", "mouse", "rabbit", "lion", "tiger", "bear", "wolf", "fox", "deer", "monkey",
    "zebra", "camel", "snake", "frog", "bird", "duck", "eagle", "owl", "chicken", "turkey", "fish", "shark", "whale",
    "dolphin", "table", "chair", "bed", "desk", "lamp", "clock", "book", "pen", "pencil", "paper", "cup", "plate",
    "fork", "knife", "spoon", "bowl", "bottle", "glass", "kettle", "oven", "house", "door", "window", "wall",
    "floor", "roof", "garden", "fence", "gate", "street", "car", "bus", "train", "plane", "boat", "bicycle", "truck",
    "ship", "rocket", "wagon", "shirt", "coat", "hat", "shoe", "sock", "dress", "skirt", "glove", "scarf", "belt",
    "bread", "cheese", "butter", "milk", "egg", "sugar", "salt", "pepper", "rice", "soup", "water", "coffee", "tea",
    "juice", "honey", "cake", "cookie", "candy", "pizza", "pasta", "tree", "flower", "grass", "leaf", "river",
    "lake", "ocean", "mountain", "hill", "forest", "sun", "moon", "star", "cloud", "rain", "snow", "wind", "storm",
    "fire", "stone", "head", "hand", "foot", "arm", "leg", "eye", "ear", "nose", "mouth", "finger", "king", "queen",
    "doctor", "teacher", "farmer", "soldier", "pilot", "nurse", "baker", "painter", "money", "coin", "ticket",
    "letter", "stamp", "phone", "radio", "camera", "piano", "guitar", "drum", "violin", "trumpet", "ball", "doll",
    "kite", "puzzle", "game", "card", "ring", "school", "church", "hospital", "bank", "market", "library", "museum",
    "hotel", "prison", "castle", "kitchen", "bedroom", "bathroom", "garage", "office", "shop", "farm", "bridge",
    "tower", "island", "circle", "square", "triangle", "line", "point", "number", "word", "page", "story", "city",
    "village", "country", "road", "path", "field", "valley", "desert", "beach", "cave", "button", "pocket", "zipper",
    "ladder", "hammer", "nail", "screw", "rope", "chain", "bucket", "basket", "box", "bag", "wallet", "purse", "key",
    "lock", "mirror", "brush", "comb", "blanket", "pillow", "towel", "soap", "candle", "match", "needle", "thread",
    "carpet", "curtain", "engine", "wheel", "tire", "brake", "horn", "seat", "handle", "pedal", "lever", "tooth",
    "heart", "brain", "bone", "blood", "skin", "hair", "neck", "shoulder", "spider", "ant", "bee", "butterfly",
    "beetle", "worm", "snail", "crab", "lobster", "turtle", "potato", "tomato", "carrot", "onion", "garlic",
    "pumpkin", "cabbage", "lettuce", "bean", "corn", "shovel", "rake", "axe", "saw", "drill", "wrench", "sword",
    "shield", "jacket", "sweater", "helmet", "boot", "slipper", "apron", "uniform", "costume", "mask", "crown",
    "sofa", "stove", "sink", "freezer", "toaster"};
const QStringList kNumbers = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
const QStringList kOutside = {"yesterday", "purple", "happy", "quickly", "hello", "maybe", "seventeen", "running",
                              "beautiful", "elephant"};
const QStringList kVoices = {"en-us", "en-gb", "en-gb-scotland", "en-029"};
// Used for the first table only; the exit code depends on the default threshold.
constexpr double kPreviousThreshold = 8.0;
// Listed words spoken per list (every n-th of it), and out-of-list words; the first argument sets it.
int kSampled = 40;

// As it stands before a result comes, this has no words and a confidence below even the lowest
// threshold of the sweep, so an input without a final hypothesis counts as not answered.
struct Heard
{
    QString words;
    double confidence = -std::numeric_limits<double>::infinity();
};

std::vector<std::int16_t> readRaw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<std::int16_t> samples(std::size_t(bytes.size()) / 2);
    // An empty vector may give a null data pointer, which memcpy must not receive even for a
    // length of 0.
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

// The first final result for the samples, fed in the capture device's buffers and followed by a
// second of silence.
Heard recognise(platform::SpeechDecoder& decoder, std::vector<std::int16_t> samples)
{
    Heard heard;
    bool done = false;
    decoder.startStream();
    samples.resize(samples.size() + platform::SpeechDecoder::sampleRate, 0);
    // The loop ends with the buffer that brought the final result; done also makes the callback
    // ignore a further one from that same buffer. The last buffer may be shorter than 256, hence
    // the min.
    for (std::size_t at = 0; at < samples.size() && !done; at += 256)
        decoder.process(samples.data() + at, int(std::min<std::size_t>(256, samples.size() - at)),
                        [&](const platform::SpeechHypothesis& h) {
                            if (!h.final || done)
                                return;
                            done = true;
                            heard.words = h.words;
                            heard.confidence = h.confidence;
                        });
    decoder.endStream(nullptr);
    return heard;
}

// Holds one list with its results. The label also serves as the name of the grammar in the
// decoder, so two runs must not share one. Entry i of said is the word spoken for entry i of
// heard, and the two are filled together.
struct ListRun
{
    QString label;
    QStringList list;
    // The listed words spoken (a sample of the list), and what was heard of each, by voice.
    std::vector<QString> said;
    std::vector<Heard> heard;
    std::vector<Heard> outside;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number reads as 0 and is raised to 2, which also keeps the later
    // division by this value from being by zero.
    if (argc > 1)
        kSampled = std::max(2, std::atoi(argv[1]));
    QTemporaryDir dir;
    QStringList nouns;
    for (const char* noun : kNouns)
        nouns << QString::fromLatin1(noun);

    std::vector<ListRun> runs;
    // The braces follow the order of the fields: label, list, then the three result vectors, which
    // start empty.
    runs.push_back({QStringLiteral("2"), {nouns[0], nouns[1]}, {}, {}, {}});
    runs.push_back({QStringLiteral("10 numbers"), kNumbers, {}, {}, {}});
    runs.push_back({QStringLiteral("40"), nouns.mid(0, 40), {}, {}, {}});
    runs.push_back({QStringLiteral("100"), nouns.mid(0, 100), {}, {}, {}});
    runs.push_back({QStringLiteral("300"), nouns.mid(0, 300), {}, {}, {}});

    QHash<QString, std::vector<std::int16_t>> spoken;
    // Returns the recording of a word in a voice, making it on first request. A word such as apple
    // is in four of the lists, so without the cache it would be synthesised again for each. A
    // failed synthesis ends the program with 2.
    const auto speech = [&](const QString& word, const QString& voice) -> const std::vector<std::int16_t>& {
        const QString key = word + QLatin1Char('/') + voice;
        if (!spoken.contains(key)) {
            const QString path = dir.filePath(QStringLiteral("%1-%2.raw").arg(word, voice));
            if (!testsupport::speakWord(path, word, platform::SpeechDecoder::sampleRate, 0.5, 0.0, voice)) {
                std::fprintf(stderr, "espeak-ng or sox failed for %s\n", qPrintable(path));
                std::exit(2);
            }
            spoken.insert(key, readRaw(path));
        }
        // The reference points into the hash, and a later insert can invalidate it. The calls
        // below pass it straight to recognise, which takes its samples by value, so no reference
        // is held across another call.
        return spoken[key];
    };

    platform::SpeechDecoder decoder;
    QString error;
    if (!decoder.load(platform::SpeechModel::installed(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    std::vector<std::int16_t> noise;
    {
        const QString path = dir.filePath(QStringLiteral("noise.raw"));
        // The -R option makes sox repeat the same random numbers, so the noise does not change
        // from run to run. The output is headerless 16-bit mono, which is the layout readRaw
        // expects.
        testsupport::runTool(QStringLiteral("sox"), {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer",
                                                     "-t", "raw", path, "synth", "1.5", "whitenoise", "gain", "-20"});
        noise = readRaw(path);
    }
    const std::vector<std::int16_t> silence(std::size_t(platform::SpeechDecoder::sampleRate) * 3 / 2, 0);
    std::vector<Heard> quiet;

    for (ListRun& run : runs) {
        if (!decoder.addGrammar(run.label, run.list, nullptr) || !decoder.setSearch(run.label)) {
            std::fprintf(stderr, "the grammar of %s was refused\n", qPrintable(run.label));
            return 2;
        }
        // Picks the words evenly over the whole list. With 40 sampled, the list of 300 gives a
        // step of 7 and indices 0 to 294, which is 43 words; the list of 100 gives a step of 2 and
        // 50 words. Whole-number division can thus yield more than the number asked for. Lists
        // shorter than that number would give 0, so the step is held at 1 and all their words are
        // spoken.
        const int step = std::max(1, int(run.list.size()) / kSampled);
        for (int i = 0; i < run.list.size(); i += step) {
            for (const QString& voice : kVoices) {
                run.said.push_back(run.list[i]);
                run.heard.push_back(recognise(decoder, speech(run.list[i], voice)));
            }
        }
        // Only the first two voices speak the outside words. By default that is all ten words, so
        // 20 inputs for each list.
        for (const QString& word : kOutside.mid(0, std::min<int>(kOutside.size(), kSampled)))
            for (const QString& voice : kVoices.mid(0, 2))
                run.outside.push_back(recognise(decoder, speech(word, voice)));
        // Noise and silence are decoded again for each list, because what the decoder can answer
        // depends on the grammar selected. Five lists give ten entries in quiet.
        quiet.push_back(recognise(decoder, noise));
        quiet.push_back(recognise(decoder, silence));
    }

    const double threshold = vortelan::SpeechEngine::defaultRejectionThreshold;
    // Prints one line per list and the totals for a threshold, then returns the totals in the
    // order kept, right, outside answered, quiet answered. The unpacking of the default's result
    // relies on that order.
    const auto table = [&](double t) {
        int keptAll = 0;
        int rightAll = 0;
        int acceptedOutside = 0;
        for (const ListRun& run : runs) {
            int right = 0;
            int kept = 0;
            for (std::size_t i = 0; i < run.said.size(); ++i) {
                // A misheard word counts as spoken but not as right, so the kept percentage shows
                // only what the threshold costs among correct recognitions. If 50 are spoken, 40
                // right and 38 kept, the line says 95.0 %, not 76.
                if (run.heard[i].words != run.said[i])
                    continue;
                ++right;
                kept += run.heard[i].confidence >= t ? 1 : 0;
            }
            int outsideAccepted = 0;
            // Anything heard at or above the threshold counts as an answer here, whichever listed
            // word it was, since none of these inputs is in the list.
            for (const Heard& h : run.outside)
                outsideAccepted += !h.words.isEmpty() && h.confidence >= t ? 1 : 0;
            keptAll += kept;
            rightAll += right;
            acceptedOutside += outsideAccepted;
            std::printf("  %-11s  spoken %3d  right %3d  kept %3d (%5.1f %%)  outside answered %2d/%d\n",
                        qPrintable(run.label), int(run.said.size()), right, kept, 100.0 * kept / std::max(1, right),
                        outsideAccepted, int(run.outside.size()));
        }
        int quietAccepted = 0;
        for (const Heard& h : quiet)
            quietAccepted += !h.words.isEmpty() && h.confidence >= t ? 1 : 0;
        std::printf("  all: kept %d/%d (%.1f %%); out-of-list answered %d; noise and silence answered %d/%d\n\n",
                    keptAll, rightAll, 100.0 * keptAll / std::max(1, rightAll), acceptedOutside, quietAccepted,
                    int(quiet.size()));
        return std::make_tuple(keptAll, rightAll, acceptedOutside, quietAccepted);
    };

    std::printf("Before: rejection threshold %.1f\n", kPreviousThreshold);
    table(kPreviousThreshold);
    std::printf("Default: rejection threshold %.1f\n", threshold);
    // Only the totals from this call decide the exit code; those of the table before it are
    // discarded.
    const auto [kept, right, outside, quietAnswered] = table(threshold);

    std::printf("Over thresholds: correct kept / correct, out-of-list answered, noise and silence answered (all lists)\n");
    // The first value lies below any realistic confidence, so its row shows the recogniser with
    // practically no rejection. Moving down the rows can only lower the counts of kept and
    // answered inputs, while the number of correct ones stays the same.
    for (double t : {-1e9, -40.0, -30.0, -25.0, -20.0, -15.0, -10.0, -5.0, 0.0, 5.0, 8.0}) {
        int k = 0;
        int r = 0;
        int o = 0;
        for (const ListRun& run : runs) {
            for (std::size_t i = 0; i < run.said.size(); ++i) {
                if (run.heard[i].words == run.said[i]) {
                    ++r;
                    k += run.heard[i].confidence >= t ? 1 : 0;
                }
            }
            for (const Heard& h : run.outside)
                o += !h.words.isEmpty() && h.confidence >= t ? 1 : 0;
        }
        int q = 0;
        for (const Heard& h : quiet)
            q += !h.words.isEmpty() && h.confidence >= t ? 1 : 0;
        // The star needs exact equality, so it appears only if the default is one of the values
        // listed above.
        std::printf("  %s%8.1f  %3d/%3d  %2d  %d/%d\n", t == threshold ? "*" : " ", t, k, r, o, q, int(quiet.size()));
    }
    std::printf("\nConfidences of the correct recognitions and of the out-of-list answers:\n");
    for (const ListRun& run : runs) {
        QStringList right;
        QStringList outside;
        for (std::size_t i = 0; i < run.said.size(); ++i)
            if (run.heard[i].words == run.said[i])
                right << QString::number(run.heard[i].confidence, 'f', 1);
        // An input with nothing heard prints as a dash and keeps its place, so the entries can be
        // matched to the outside words in order, two voices to each word.
        for (const Heard& h : run.outside)
            outside << (h.words.isEmpty() ? QStringLiteral("-") : QString::number(h.confidence, 'f', 1));
        std::printf("  %s: right [%s]\n     outside [%s]\n", qPrintable(run.label), qPrintable(right.join(' ')),
                    qPrintable(outside.join(' ')));
    }
    // Compares kept/right with 19/20 in whole numbers, without rounding: of 200 correct
    // recognitions 190 kept passes (3800 against 3800) and 189 does not (3780). A single answer to
    // an outside word, to noise or to silence is enough for 1.
    return kept * 20 >= right * 19 && outside == 0 && quietAnswered == 0 ? 0 : 1;
}
