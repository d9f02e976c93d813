// A simulated eye tracker for the tests: it replays gaze records from a CSV file beside the script.
// The file's header names the record's fields (flags, monitor, timestamp, marker, leftX, ..., valid;
// any case); each further line is one record. Between activate and deactivate a thread posts the
// records in order at /replayrate records a second, starting from the first at every activation.
//
// Built three times from this one source: vtreplay; vtreplay3d, which also offers the twelve 3-D
// properties (lastleftgazex ... lastrighteyez, read from columns of the same names); vtreplaynogaze,
// whose tracking system keeps the gaze data itself. Two more builds serve the loader's refusals:
// vtreplaynodestroy exports no DestroyEyeTracker, vtreplaynohost refuses its host. It includes the plug-in interface header alone,
// as any plug-in built apart from the program does. With VTREPLAY_CALLS naming a file, each lifecycle
// call is appended to it as a line of its name.
#include "runtime/eyetracking/IVTEyeTracker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vortelan::EYETRACKERMSG;

std::string lower(std::string text)
{
    // The cast to unsigned char is needed because tolower() is undefined for negative values,
    // which bytes above 127 would give where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The program's calls in the order they came, for the tests of the plug-in lifecycle.
void noteCall(const char* name)
{
    // Without the variable nothing is written.
    if (const char* path = std::getenv("VTREPLAY_CALLS")) {
        // The file is opened in append mode and closed again at every call, so each line is on
        // disk before the call it names goes on, and lines from earlier runs stay.
        std::ofstream out(path, std::ios::app);
        out << name << '\n';
    }
}

std::string trimmed(const std::string& text)
{
    // The carriage return counts as white space, so the last cell of a line ending in CR LF still
    // matches its field name.
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    const auto end = text.find_last_not_of(" \t\r\n");
    // Both ends are inclusive, hence the + 1: for " ab " begin is 1 and end is 2, which gives a
    // length of 2.
    return text.substr(begin, end - begin + 1);
}

std::vector<std::string> splitCsv(const std::string& line)
{
    // Plain cutting at commas, with no quoting. "a,,b" gives three cells, the middle one empty,
    // while "a,b," gives two, since getline() finds nothing after the last comma.
    std::vector<std::string> cells;
    std::stringstream stream(line);
    std::string cell;
    while (std::getline(stream, cell, ','))
        cells.push_back(trimmed(cell));
    return cells;
}

// Sets the named field of the record; false for a name that is no field.
bool setField(EYETRACKERMSG& r, const std::string& name, const std::string& text)
{
    // The text is read both ways up front and each table below takes the form it needs. Integers
    // do not go through the double, so a 64-bit timestamp keeps all its digits. Text that is no
    // number gives 0, and "1.9" gives 1 as an integer.
    const double x = std::strtod(text.c_str(), nullptr);
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    struct Double { const char* name; double EYETRACKERMSG::*member; };
    // One table for each member type, as a pointer to member is bound to its type. The names must
    // be in lower case, because loadRows() lowers the header before it looks fields up here.
    static const Double doubles[] = {
        {"leftx", &EYETRACKERMSG::leftX}, {"lefty", &EYETRACKERMSG::leftY}, {"rightx", &EYETRACKERMSG::rightX},
        {"righty", &EYETRACKERMSG::rightY}, {"gazex", &EYETRACKERMSG::gazeX}, {"gazey", &EYETRACKERMSG::gazeY},
        {"leftfixationx", &EYETRACKERMSG::leftFixationX}, {"leftfixationy", &EYETRACKERMSG::leftFixationY},
        {"rightfixationx", &EYETRACKERMSG::rightFixationX}, {"rightfixationy", &EYETRACKERMSG::rightFixationY},
        {"fixationx", &EYETRACKERMSG::fixationX}, {"fixationy", &EYETRACKERMSG::fixationY},
    };
    for (const Double& d : doubles)
        if (name == d.name) {
            r.*d.member = x;
            return true;
        }
    struct Float { const char* name; float EYETRACKERMSG::*member; };
    static const Float floats[] = {
        {"leftpupilwidth", &EYETRACKERMSG::leftPupilWidth}, {"leftpupilheight", &EYETRACKERMSG::leftPupilHeight},
        {"rightpupilwidth", &EYETRACKERMSG::rightPupilWidth}, {"rightpupilheight", &EYETRACKERMSG::rightPupilHeight},
    };
    for (const Float& f : floats)
        if (name == f.name) {
            r.*f.member = float(x);
            return true;
        }
    struct Int { const char* name; std::int32_t EYETRACKERMSG::*member; };
    static const Int ints[] = {
        {"flags", &EYETRACKERMSG::flags}, {"monitor", &EYETRACKERMSG::monitor}, {"marker", &EYETRACKERMSG::marker},
        {"leftvalidity", &EYETRACKERMSG::leftValidity}, {"rightvalidity", &EYETRACKERMSG::rightValidity},
    };
    for (const Int& i : ints)
        if (name == i.name) {
            r.*i.member = std::int32_t(n);
            return true;
        }
    struct Int64 { const char* name; std::int64_t EYETRACKERMSG::*member; };
    static const Int64 int64s[] = {
        {"timestamp", &EYETRACKERMSG::timestamp}, {"leftfixationstart", &EYETRACKERMSG::leftFixationStart},
        {"rightfixationstart", &EYETRACKERMSG::rightFixationStart}, {"fixationstart", &EYETRACKERMSG::fixationStart},
    };
    for (const Int64& i : int64s)
        if (name == i.name) {
            r.*i.member = n;
            return true;
        }
    struct Bool { const char* name; bool EYETRACKERMSG::*member; };
    static const Bool bools[] = {
        {"lefthasfixation", &EYETRACKERMSG::leftHasFixation}, {"righthasfixation", &EYETRACKERMSG::rightHasFixation},
        {"hasfixation", &EYETRACKERMSG::hasFixation}, {"valid", &EYETRACKERMSG::valid},
    };
    for (const Bool& b : bools)
        if (name == b.name) {
            // Any whole number but 0 is true; a word such as "true" parses as 0 and so gives
            // false.
            r.*b.member = n != 0;
            return true;
        }
    return false;
}

bool copyText(const std::string& text, char* buffer, std::size_t* length)
{
    return copyEyeTrackerText(text.c_str(), text.size(), buffer, length);
}

// Lower case, as setAttributeValue() lowers the name it is given before comparing.
const char* const attributeList[] = {"replayfile", "replayrate"};
#ifdef VTREPLAY_3D
// Apart from replayedrows, each name is also the key under which loadRows() stores that column in
// ReplayRow::extra, so the names must stay in lower case and must not be names that setField()
// takes.
const char* const propertyList[] = {"lastleftgazex", "lastleftgazey", "lastleftgazez", "lastrightgazex",
                                    "lastrightgazey", "lastrightgazez", "lastlefteyex", "lastlefteyey",
                                    "lastlefteyez", "lastrighteyex", "lastrighteyey", "lastrighteyez",
                                    "replayedrows"};
#else
const char* const propertyList[] = {"replayedrows"};
#endif
// The rates offered by frameRates(). They do not limit setFrameRate(), which takes any rate above
// 0.
const float rateList[] = {60.0f, 120.0f, 300.0f};

// One line of the file: the cells that setField() knows are in record, those of other columns stay
// as text in extra.
struct ReplayRow
{
    EYETRACKERMSG record;
    std::map<std::string, std::string> extra;
};

// The replayfile attribute has to be set before initialize(), which builds the path from it;
// connect() then loads the rows and activate() starts the thread that posts them to the host. The
// host's calls and the replay thread meet in m_lastExtra and m_posted, under m_mutex, and in the
// atomic marker and stop flags.
class ReplayEyeTracker final : public IVTEyeTracker
{
public:
    // Destroying a std::thread that is still joinable ends the process, so the thread is joined
    // first.
    ~ReplayEyeTracker() { stopThread(); }

    bool setHost(IVTEyeTrackerHost* host) override
    {
#ifdef VTREPLAY_REFUSE_HOST
        // Only a null host is accepted in this build, so any real one is turned down.
        return host == nullptr;
#endif
        if (!host)
            return false;
        m_host = host;
        return true;
    }
    bool setContext(void* context) override { return context != nullptr; }
    bool initialize(const char* scriptPath, const char*, const char*, const char*) override
    {
        // A relative replay file is looked for in the script's folder: "/a/b/run" and "gaze.csv"
        // give "/a/b/gaze.csv", while a script path without a slash gives "./gaze.csv". An
        // absolute file name is taken as it is. An empty one stays empty, and connect() then
        // fails.
        std::string folder = scriptPath ? scriptPath : "";
        const auto slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
        m_path = m_file.empty() || m_file[0] == '/' ? m_file : folder + "/" + m_file;
        return true;
    }
    bool name(char* buffer, std::size_t* length) override { return copyText("replay", buffer, length); }
    bool description(char* buffer, std::size_t* length) override
    {
        return copyText("Replays recorded gaze records", buffer, length);
    }
    bool connect() override
    {
        noteCall("connect");
        return loadRows();
    }
    bool disconnect() override
    {
        noteCall("disconnect");
        stopThread();
        return true;
    }
    bool calibrate(const char*) override { return true; }
    bool activate(const char*, const char*, int) override
    {
        noteCall("activate");
        // A replay still running is ended first, since assigning to a joinable std::thread ends
        // the process. The flag is cleared only after the join; cleared earlier, the old thread
        // could miss the stop and play on.
        stopThread();
        m_stop = false;
        m_thread = std::thread([this] { replay(); });
        return true;
    }
    bool deactivate() override
    {
        noteCall("deactivate");
        stopThread();
        return true;
    }
    bool setMarker(int marker) override
    {
        // The value is stored before the flag, so a replay thread that sees the flag also sees
        // this marker. From then on it replaces the marker column of the file in each record
        // posted, in later activations too.
        m_marker = marker;
        m_markerSet = true;
        return true;
    }
    bool attributeNames(const char* const** names, int* count) override
    {
        *names = attributeList;
        *count = int(sizeof(attributeList) / sizeof(attributeList[0]));
        return true;
    }
    bool setAttributeValue(const char* name, const char* value) override
    {
        const std::string key = lower(name ? name : "");
        if (key == "replayfile") {
            m_file = value ? value : "";
            return !m_file.empty();
        }
        if (key == "replayrate") {
            // Text that is no number gives 0 and is refused, but m_rate has changed by then;
            // replay() falls back to 60 in that case.
            m_rate = float(std::strtod(value ? value : "", nullptr));
            return m_rate > 0.0f;
        }
        return false;
    }
    bool propertyNames(const char* const** names, int* count) override
    {
        *names = propertyList;
        *count = int(sizeof(propertyList) / sizeof(propertyList[0]));
        return true;
    }
    bool setPropertyValue(const char*, const char*) override { return false; }
    bool propertyValue(const char* name, char* buffer, std::size_t* length) override
    {
        // Unlike attribute names, the property name is compared as given, without lowering it.
        const std::string key = name ? name : "";
        // The replay thread writes m_posted and m_lastExtra under the same mutex, so a reader gets
        // the values of one whole row.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (key == "replayedrows")
            return copyText(std::to_string(m_posted), buffer, length);
        for (const char* property : propertyList) {
            if (key == property) {
                // A known property without a value, before the first record or when the file lacks
                // its column, is answered with empty text; only an unknown name gives false.
                const auto found = m_lastExtra.find(key);
                return copyText(found == m_lastExtra.end() ? std::string() : found->second, buffer, length);
            }
        }
        return false;
    }
    bool resetData() override { return true; }
    float frameRate() override { return m_rate; }
    bool setFrameRate(float rate) override
    {
        if (rate <= 0.0f)
            return false;
        m_rate = rate;
        return true;
    }
    const float* frameRates(int* count) override
    {
        *count = int(sizeof(rateList) / sizeof(rateList[0]));
        return rateList;
    }
    bool setDisplayInfo(int width, int height, double, double) override { return width > 0 && height > 0; }
    bool deliversGazeData() override
    {
#ifdef VTREPLAY_NO_GAZE
        return false;
#else
        return true;
#endif
    }
    bool showImage(const char* imagePath) override { return imagePath != nullptr; }
    bool stimulusOnset(const char* stimulusName, const char*, int, int, int, int) override
    {
        return stimulusName != nullptr;
    }
    bool response(const char* responseText, bool) override { return responseText != nullptr; }

private:
    // Reads the whole file into m_rows, replacing what an earlier connect loaded. It fails when
    // the file can't be opened, has no header line or holds no record.
    bool loadRows()
    {
        m_rows.clear();
        std::ifstream in(m_path);
        if (!in) {
            if (m_host)
                m_host->postMessage(5, ("Replay file not found: " + m_path).c_str());
            return false;
        }
        std::string line;
        if (!std::getline(in, line))
            return false;
        std::vector<std::string> header = splitCsv(line);
        for (std::string& name : header)
            name = lower(name);
        while (std::getline(in, line)) {
            // Blank lines, such as one at the end of the file, don't become records.
            if (trimmed(line).empty())
                continue;
            const std::vector<std::string> cells = splitCsv(line);
            ReplayRow row;
            // Cells are matched to the header by position. A short line leaves its remaining
            // fields unset, and cells beyond the header are ignored.
            for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) {
                if (!setField(row.record, header[i], cells[i]))
                    row.extra[header[i]] = cells[i];
            }
            m_rows.push_back(row);
        }
        return !m_rows.empty();
    }

    // Body of the replay thread. It waits for each row's due time, publishes the row's extra
    // columns, then posts the record, and ends after the last row or as soon as m_stop is set.
    void replay()
    {
        // The rate is read once, so a change takes effect at the next activation. At 120 records a
        // second the period is about 8.3 ms.
        const auto period = std::chrono::duration<double>(1.0 / double(m_rate > 0.0f ? m_rate : 60.0f));
        auto next = std::chrono::steady_clock::now();
        for (const ReplayRow& row : m_rows) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Returns true only when a stop was asked for; reaching the due time gives false
                // and the row is posted. The first due time is now, so the first row goes out
                // without a wait.
                if (m_wake.wait_until(lock, next, [this] { return m_stop.load(); }))
                    return;
                // Set before the record is posted, so a host that reads the properties on
                // receiving the event finds the values of that same row or a later one.
                m_lastExtra = row.extra;
                ++m_posted;
            }
            // The marker is changed in a copy, because m_rows is played again at the next
            // activation.
            EYETRACKERMSG record = row.record;
            if (m_markerSet)
                record.marker = m_marker;
            // Posted after the mutex is released: a host that calls propertyValue() from inside
            // postEvent() would otherwise lock up.
            m_host->postEvent(&record);
            // Due times are counted from the previous due time and not from now, so the time spent
            // in postEvent() doesn't add up. Rows that are late follow at once until the replay
            // has caught up.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        }
    }

    void stopThread()
    {
        {
            // The flag is atomic, yet it is set under the mutex: otherwise the notification could
            // fall between the waiting thread's check of the flag and its sleep, and the stop
            // would be noticed only at the next due time.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        // False when no thread was started or it was already joined, so repeated stops do nothing.
        if (m_thread.joinable())
            m_thread.join();
    }

    IVTEyeTrackerHost* m_host = nullptr;
    std::string m_file;
    std::string m_path;
    float m_rate = 60.0f;
    std::atomic<int> m_marker{0};
    std::atomic<bool> m_markerSet{false};
    // Filled by loadRows() and only read by the replay thread, which keeps the order of the file.
    std::vector<ReplayRow> m_rows;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    std::map<std::string, std::string> m_lastExtra;
    // Counts the rows over all activations; neither activate() nor resetData() sets it back.
    int m_posted = 0;
};

// The one tracker of the process, owned here from CreateEyeTracker() to DestroyEyeTracker().
ReplayEyeTracker* instance = nullptr;

} // namespace

extern "C" __attribute__((visibility("default"))) bool CreateEyeTracker(IVTEyeTracker** tracker)
{
    if (!tracker)
        return false;
    // A repeated call hands out the same tracker, with its settings and rows as they are.
    if (!instance)
        instance = new ReplayEyeTracker;
    *tracker = instance;
    return true;
}

#ifndef VTREPLAY_NO_DESTROY
extern "C" __attribute__((visibility("default"))) bool DestroyEyeTracker(IVTEyeTracker* tracker)
{
    noteCall("DestroyEyeTracker");
    // A null or foreign pointer, or a second destroy, is refused. After a successful one, the next
    // CreateEyeTracker() makes a fresh tracker.
    if (!instance || tracker != instance)
        return false;
    delete instance;
    instance = nullptr;
    return true;
}
#endif
