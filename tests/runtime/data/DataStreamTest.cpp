/*
 * Runs trial data through the whole pipeline: a script text is built, its data element settles
 * columns, delimiter and file path, records are written for a hand-made trial, and the saved files
 * are read back and compared. The helpers carry that path: build() parses the script and returns
 * the messages it posted, TrialScene stands in for a running trial, and lines() splits a saved
 * file. The record tests build first, then set up the trial, call writeTrialData() for the records
 * and storeRunData() to end the run; files are read after that last call. The remaining tests stop
 * earlier and check settings, locations or single cells.
 */
#include "runtime/data/DataStream.h"

#include "runtime/data/DataManager.h"
#include "runtime/data/SummaryData.h"
#include "runtime/data/DataFile.h"

#include "DataTestSupport.h"

#include <QFileInfo>

#include <functional>
#include <vector>

namespace {

using vortelan::DataStream;
using vortelan::DiagnosticMessage;
using vortelan::ExpressionValue;
namespace PropertyId = vortelan::PropertyId;

// Twenty-two columns: sixteen fixed ones from date to latency, then a number, item and onset
// triple per stimulus. There are two triples because the test using this header sets frameStimuli
// to 2; changing that number changes the header, the expected record and the separator count in
// the same test.
const QString kDefaultHeader = QStringLiteral(
    "date\ttime\tgroup\tsubject\tbuild\tblocknum\ttrialnum\tblockcode\ttrialcode\tpretrialpause\tposttrialpause\t"
    "trialduration\ttrialtimeout\tresponse\tcorrect\tlatency\tstimulusnumber1\tstimulusitem1\tstimulusonset1\t"
    "stimulusnumber2\tstimulusitem2\tstimulusonset2");

// Builds the script text as s.vtx of the scene; the texts of the messages the build posted of the type.
QStringList build(DataScript& scene, const QString& text, int type = DiagnosticMessage::ScriptError)
{
    // The recorder has to exist before build() runs, since it collects the messages posted while
    // it is alive. Messages of other types are dropped from the result, so an empty list means no
    // message of the requested type, not a silent build.
    testsupport::MessageRecorder recorder;
    // The text goes to disk as well as to build(), so the script's folder holds a real s.vtx.
    // Tests that list the folder afterwards count that file.
    QFile file(scene.script->scriptPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    scene.script->build(scene.script->scriptPath, scene.script->scriptPath, text);
    QStringList texts;
    for (const DiagnosticMessage& message : recorder.messages()) {
        if (message.type() == type)
            texts << message.text();
    }
    return texts;
}

// A trial t1 of block b1 with the values a record reads of it, as the event engine will give them.
struct TrialScene
{
    // Everything a record reads is given a value different from its neighbours where possible
    // (latency 412, duration 1500, timeout 2000), so a swapped column shows up in the comparison.
    // Recording is switched on for both block and trial; a test that wants it off changes one of
    // them afterwards. The script is held by reference, so the DataScript must be declared before
    // this object and outlive it.
    explicit TrialScene(DataScript& scene)
        : block(QStringLiteral("b1"), vortelan::ElementType::block, {PropertyId::recorddata}),
          trial(QStringLiteral("t1"), vortelan::ElementType::trial,
                {PropertyId::latency, PropertyId::correct, PropertyId::response, PropertyId::trialcode,
                 PropertyId::trialduration, PropertyId::pretrialpause, PropertyId::posttrialpause,
                 PropertyId::inwindow, PropertyId::timeout, PropertyId::windowcenter, PropertyId::recorddata}),
          script(*scene.script)
    {
        trial.set(PropertyId::latency, ExpressionValue(412));
        trial.set(PropertyId::correct, ExpressionValue(1));
        trial.setText(PropertyId::response, QStringLiteral("57"));
        trial.setText(PropertyId::trialcode, QStringLiteral("t1"));
        trial.set(PropertyId::trialduration, ExpressionValue(1500));
        trial.set(PropertyId::pretrialpause, ExpressionValue(250));
        trial.set(PropertyId::posttrialpause, ExpressionValue(100));
        trial.set(PropertyId::timeout, ExpressionValue(2000));
        trial.set(PropertyId::recorddata, ExpressionValue(1));
        block.set(PropertyId::recorddata, ExpressionValue(1));
        script.currentBlock = &block;
        script.currentTrial = &trial;
        scene.data->runningParents.insert(&trial, &block);
        scene.data->blockNumber = 1;
        scene.data->trialNumber = 1;
    }
    // The script points at the block and trial members of this object, so both pointers are
    // cleared before those members are destroyed. Without this, work the script does later, such
    // as releaseElements(), would find dangling pointers.
    ~TrialScene()
    {
        script.currentBlock = nullptr;
        script.currentTrial = nullptr;
    }

    ValueElement block;
    ValueElement trial;
    vortelan::Script& script;
};

// Splits a saved file at CRLF and requires the last line to be terminated too. The split then
// leaves an empty piece at the end, which is removed: "a\r\nb\r\n" gives "a", "b", "" and returns
// two lines. An empty file splits into one empty piece and returns no lines. A lone CR or LF stays
// inside its line and so makes a comparison fail.
QStringList lines(const QString& path)
{
    QString text = QString::fromUtf8(testsupport::readFile(path));
    EXPECT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\r\n"))) << path.toStdString();
    QStringList result = text.split(QStringLiteral("\r\n"));
    result.removeLast();
    return result;
}

// A cell must not contain the current delimiter or a line break, because either would shift the
// columns or split the record. The replacement is a space, or an underscore when the space itself
// is the delimiter.
TEST(DataStreamValues, NoValueBreaksALineOrAColumn)
{
    DataScript scene;
    struct Case
    {
        const char* delimiter;
        const char* value;
        const char* written;
    };
    // A CR followed by LF counts as one break, while the reverse order counts as two: "x\r\ny"
    // becomes "x y" but "x\n\ry" gets two spaces. By the same rule "\r\r\n\n" is CR, CRLF, LF and
    // becomes three spaces. Characters that merely separate cells in another format are kept, so a
    // comma survives in tab format and a tab survives in comma format.
    const Case cases[] = {
        {"\t", "x\ty", "x y"},     {"\t", "x\r\ny", "x y"},     {"\t", "x\n\ry", "x  y"}, {"\t", "a,b", "a,b"},
        {",", "a,b", "a b"},       {",", "a\tb", "a\tb"},       {" ", "a b", "a_b"},      {"\t", "\r\r\n\n", "   "},
        {",", "1,5\r\n2", "1 5 2"},
        // Free format parts its cells at any white space.
        {" ", "P 12\tx\xa0y", "P_12_x_y"},
    };
    for (const Case& c : cases) {
        scene.data->delimiter = QString::fromLatin1(c.delimiter);
        QStringList record;
        scene.data->appendValue(record, QString::fromLatin1(c.value));
        EXPECT_EQ(record, QStringList{QString::fromLatin1(c.written)}) << c.value;
    }
    // The loop leaves the space delimiter of its last case behind, so the tab is put back before
    // the next values are appended. The integer lies outside the 32-bit range and must still be
    // written in full. The decimal places are looked up by column name and act as an upper limit:
    // with 2 places, 2.456 is rounded to 2.46, but 1.5 is not padded to 1.50.
    scene.data->delimiter = QStringLiteral("\t");
    QStringList record;
    scene.data->appendExpressionValue(record, ExpressionValue().setQuotedString(QStringLiteral("quoted")), QString());
    scene.data->appendExpressionValue(record, ExpressionValue(std::int64_t(-9000000000)), QString());
    scene.data->decimalPlaces.insert(QStringLiteral("x"), 2);
    scene.data->appendReal(record, 1.5, QStringLiteral("x"));
    scene.data->appendReal(record, 2.456, QStringLiteral("x"));
    EXPECT_EQ(record, (QStringList{QStringLiteral("quoted"), QStringLiteral("-9000000000"), QStringLiteral("1.5"),
                                   QStringLiteral("2.46")}));
}

// Settings that would lose data must be reported while the script is built, before a trial has
// run. That covers columns that name nothing or a secret, a file in a directory that does not
// exist, and an http or https location without a user id. An ftp location passes without one.
TEST(DataStreamSettings, BuildReportsWhatCannotBeWritten)
{
    // A null error means the build must post no script error. In the expected texts '@' stands for
    // the temporary folder of the scene, which is known only at run time.
    struct Case
    {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"/columns = (subject, password)", "'password' is not a valid setting."},
        {"/columns = (subject, data.encryptionkey)", "'data.encryptionkey' is not a valid setting."},
        // A column that names nothing would lose its cells in every record of the run.
        {"/columns = (subject, nothing.here.3)",
         "'nothing.here.3' is not a valid setting. A column is a standard column name, a property named by element type, "
         "element name and property (as 'values.score' or 'trial.mytrial.correct'), or a quoted text."},
        {"/columns = (subject, latency, a.b)",
         "'a.b' is not a valid setting. A column is a standard column name, a property named by element type, element "
         "name and property (as 'values.score' or 'trial.mytrial.correct'), or a quoted text."},
        {"/columns = (subject, latency, script.subjectid, \"a.b\")", nullptr},
        {"/file = \"missing/results.vtdat\"",
         "Unable to access the data file at \"@/missing/results.vtdat\". Verify the path is valid, the directory exists, "
         "and you have permissions to access it."},
        {"/file = \"https://up.vortelan.example/data\"",
         "Must specify /userid for data location 'https://up.vortelan.example/data'."},
        {"/file = \"https://up.vortelan.example/data\" /userid = \"lab\"", nullptr},
        // Every web location uploads under an account, the maker's service or any other.
        {"/file = \"https://vortelan.example.org/data\"",
         "Must specify /userid for data location 'https://vortelan.example.org/data'."},
        {"/file = \"http://127.0.0.1:9/upload/d.vtdat\"",
         "Must specify /userid for data location 'http://127.0.0.1:9/upload/d.vtdat'."},
        {"/file = \"http://127.0.0.1:9/upload/d.vtdat\" /userid = \"lab\"", nullptr},
        {"/file = \"ftp://127.0.0.1:9/upload/\"", nullptr},
    };
    for (const Case& c : cases) {
        // A fresh scene per case keeps the settings and columns of one script from leaking into
        // the next.
        DataScript scene;
        const QStringList errors =
            build(scene, QStringLiteral("<data>\n%1\n</data>\n").arg(QString::fromLatin1(c.body)));
        if (c.error)
            EXPECT_EQ(errors, QStringList{QString::fromLatin1(c.error).replace(QLatin1Char('@'), scene.folder())})
                << c.body;
        else
            EXPECT_TRUE(errors.isEmpty()) << c.body << ": " << errors.join(QLatin1Char('|')).toStdString();
    }
}

TEST(DataStreamSettings, APasswordColumnIsRefusedWithoutShowingThePassword)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    // The password is set after the columns in this script, and the refusal must quote the column
    // name without the value. The value is searched for in the log as well as in the posted
    // messages, since a text could reach one and not the other.
    const QStringList errors = build(
        scene, QStringLiteral("<data>\n/columns = (subject, password)\n/password = \"k7Secret\"\n</data>\n"));
    EXPECT_EQ(errors, QStringList{QStringLiteral("'password' is not a valid setting.")});
    EXPECT_FALSE(logText().contains(QStringLiteral("k7Secret")));
    for (const DiagnosticMessage& message : recorder.messages())
        EXPECT_FALSE(message.text().contains(QStringLiteral("k7Secret")));
}

TEST(DataStreamSettings, ObsoleteSettingsOnlyWarn)
{
    DataScript scene;
    // Asks for warnings instead of the default script errors. The fixed format falls back to tab,
    // which the delimiter check confirms alongside the warning text.
    const QStringList warnings =
        build(scene, QStringLiteral("<data>\n/header = true\n/format = fixed\n</data>\n"), DiagnosticMessage::ScriptWarning);
    EXPECT_TRUE(warnings.contains(QStringLiteral("This command is obsolete and will be ignored.")));
    EXPECT_TRUE(warnings.contains(
        QStringLiteral("Fixed format data is no longer supported. Data will be saved in tab delimited format.")));
    EXPECT_EQ(scene.data->delimiter, QStringLiteral("\t"));
}

// The refusal says why, as a web script's refusals of files it would read do.
TEST(DataStreamSettings, AScriptFromTheWebMayNotNameAPathOfThisMachine)
{
    const QString local = QStringLiteral("A script from a web location writes only files at web locations.");
    const QString root = QStringLiteral("A script from a web location writes only files at web locations: a name that "
                                        "starts with '/' is a path of this computer; name the file in the script's own folder.");
    const QString above = QStringLiteral("A script from a web location writes no file above its own folder.");
    const QString unsafe = QStringLiteral("A script from a web location writes no file whose name holds a path parameter "
                                          "(';') or a character encoded in more bytes than it takes.");
    const struct {
        const char* location;
        QString reason;
    } cases[] = {
        {"/etc/x.vtdat", root},      {"/enc.vtdat", root},
        {"file:///etc/x.vtdat", local}, {"//server/share/x", local},
        // A full address on the script's own server is its own only in its folder or below it.
        {"https://scripts.example/root.vtdat", above}, {"https://scripts.example/other/x.vtdat", above},
        {"https://scripts.example/exp/../root.vtdat", above}, {"https://scripts.example/exp/%2e%2e/root.vtdat", above},
        // Some servers read a path parameter or an overlong form as a climb.
        {"..;/enc.vtdat", unsafe},   {"sub/..;x=1/..;/enc.vtdat", unsafe}, {"%2e%2e%3b/enc.vtdat", unsafe},
        {"%c0%ae%c0%ae/enc.vtdat", unsafe}, {"%e0%80%ae./enc.vtdat", unsafe}, {"..%c0%afenc.vtdat", unsafe},
        {"%25c0%25ae%25c0%25ae/enc.vtdat", unsafe}, {"https://scripts.example/exp/..;/x.vtdat", unsafe},
        {"../../x.vtdat", above},    {"sub\\..\\..\\x", above},
        // The server decodes a name before it resolves it: encoded dots and slashes climb as well.
        {"%2e%2e/enc.vtdat", above}, {"%2E%2E/enc.vtdat", above}, {".%2e/enc.vtdat", above},
        {"%2e./enc.vtdat", above},   {"sub/%2e%2e/%2e%2e/enc.vtdat", above}, {"..%2Fenc2.vtdat", above},
        {"..%5Cenc.vtdat", above},   {"%252e%252e/enc.vtdat", above},
    };
    for (const auto& c : cases) {
        DataScript scene;
        testsupport::MessageRecorder recorder;
        scene.script->scriptLocation = QStringLiteral("https://scripts.example/exp/s.vtx");
        scene.data->location = QString::fromLatin1(c.location);
        scene.data->validate();
        EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ExecutionError,
                                    QStringLiteral("'%1' is not a valid setting. %2").arg(QString::fromLatin1(c.location), c.reason)))
            << c.location;
        // A refused location is cleared in addition to being reported, so the rejected path does
        // not remain in the data element.
        EXPECT_TRUE(scene.data->location.isEmpty());
    }
    // A local script keeps the author's freedom.
    DataScript scene;
    testsupport::MessageRecorder recorder;
    scene.data->location = QStringLiteral("../x.vtdat");
    scene.data->validate();
    EXPECT_TRUE(recorder.messages().empty());
    // Names that only hold dots or encodings stay a web script's own.
    for (const char* name : {"a%2eb.vtdat", "..a/b.vtdat", "sub/%2e/x.vtdat", "100%25.vtdat", "caf%c3%a9.vtdat",
                             "https://scripts.example/exp/x.vtdat", "https://SCRIPTS.example:443/exp/sub/x.vtdat",
                             // Another server (a lab's data server) takes the data where the script says.
                             "http://scripts.example/root.vtdat", "https://scripts.example:8443/x.vtdat",
                             "https://elsewhere.example/x.vtdat", "ftp://scripts.example/x.vtdat"}) {
        // These names must pass without a message and come back unchanged, with no decoding or
        // rewriting. The folder rule applies to the same server, meaning the same scheme, host and
        // port: SCRIPTS.example:443 is the script's own server, because host names ignore case and
        // 443 is the https default, and its path lies below /exp/. Plain http or port 8443 makes
        // it another server, where /root.vtdat is allowed.
        DataScript web;
        testsupport::MessageRecorder kept;
        web.script->scriptLocation = QStringLiteral("https://scripts.example/exp/s.vtx");
        web.data->location = QString::fromLatin1(name);
        web.data->validate();
        EXPECT_TRUE(kept.messages().empty()) << name;
        EXPECT_EQ(web.data->location, QString::fromLatin1(name));
    }
}

// Shows how a file path is derived. Without /file the script's base name gets "_raw.vtdat"; a
// foreign extension is kept and extended, so results.txt becomes results.txt.vtdat; a name that is
// a folder gets a file of the same name inside it. Encryption and separate files add the subject
// (7 in this scene) and the time stamp, and encryption also changes the extension to vtdatc.
TEST(DataStreamFiles, RelativeLocationsNameTheFileInTheScriptsFolder)
{
    struct Case
    {
        const char* body;
        const char* path;
    };
    const Case cases[] = {
        {"", "@/s_raw.vtdat"},
        {"/file = \"results.vtdat\"", "@/results.vtdat"},
        {"/file = \"results.txt\"", "@/results.txt.vtdat"},
        {"/file = \"results\"", "@/results/results.vtdat"},
        {"/file = \"results\\\"", "@/results/results.vtdat"},
        {"/file = \"results/day1.vtdat\"", "@/results/day1.vtdat"},
        {"/file = \"results.vtdat\" /encrypt = true", "@/results.vtdat_7_TS.vtdatc"},
        {"/separatefiles = true", "@/s_raw_7_TS.vtdat"},
    };
    for (const Case& c : cases) {
        DataScript scene;
        // The folder must exist before the build, because several cases expect their file inside
        // it and a path in an absent directory is a build error.
        QDir(scene.folder()).mkdir(QStringLiteral("results"));
        const QStringList errors =
            build(scene, QStringLiteral("<data>\n%1\n</data>\n").arg(QString::fromLatin1(c.body)));
        EXPECT_TRUE(errors.isEmpty()) << c.body << errors.join(QLatin1Char('|')).toStdString();
        // The time stamp first: the temporary folder's random name may hold "TS" too.
        EXPECT_EQ(scene.data->dataFilePath(), QString::fromLatin1(c.path)
                                                  .replace(QStringLiteral("TS"), DataScript::timeStamp())
                                                  .replace(QLatin1Char('@'), scene.folder()))
            << c.body;
    }
}

// The data element's settings are reachable from scripts as properties named "data.": filename is
// the bare name without folder or extension, fullpath has both. Writing 0 to data.recorddata must
// reach the element itself, which isEnabled() confirms.
TEST(DataStreamProperties, ScriptsReadTheFileAndSwitchRecording)
{
    DataScript scene;
    build(scene, QStringLiteral("<data>\n/columns = (subject)\n/password = \"pw\"\n</data>\n"));
    auto property = [&](const char* name) { return scene.script->findProperty(QLatin1String(name), nullptr); };
    ASSERT_NE(property("data.filename"), nullptr);
    EXPECT_EQ(property("data.filename")->getValue().toString(), QStringLiteral("s_raw"));
    EXPECT_EQ(property("data.fullpath")->getValue().toString(), scene.path(QStringLiteral("s_raw.vtdat")));
    EXPECT_EQ(property("data.password")->getValue().toString(), QStringLiteral("pw"));
    // The dump and the debug window show secrets masked; expressions still read them.
    EXPECT_EQ(vortelan::Property::displayText(PropertyId::password, QStringLiteral("pw")), QStringLiteral("********"));
    property("data.recorddata")->setValue(ExpressionValue(0));
    EXPECT_FALSE(scene.data->isEnabled());
}

TEST(DataManagerRecords, DefaultColumnsNumberTheStimuliAndFillMissingOnesWithZero)
{
    DataScript scene;
    build(scene, QStringLiteral("<data>\n</data>\n"));
    TrialScene trial(scene);
    // The frame is said to hold two stimuli while only one is supplied below, so the second triple
    // of columns exists in the header but has no stimulus behind it and must be filled with zeros.
    scene.data->frameStimuli = 2;
    ValueElement text(QStringLiteral("word"), vortelan::ElementType::text,
                      {PropertyId::currentitem, PropertyId::currentitemnumber, PropertyId::stimulusonset});
    text.setText(PropertyId::currentitem, QStringLiteral("tab\there"));
    text.set(PropertyId::currentitemnumber, ExpressionValue(3));
    text.set(PropertyId::stimulusonset, ExpressionValue(17));
    scene.data->dataStimuli = {&text};

    ASSERT_TRUE(scene.data->prepare());
    scene.data->writeTrialData(&trial.trial);
    // The trial number and response are changed between the two writes, so the second record
    // proves that values are read anew at the time of writing.
    scene.data->trialNumber = 2;
    trial.trial.setText(PropertyId::response, QStringLiteral("line\r\nbreak"));
    scene.data->writeTrialData(&trial.trial);
    scene.data->storeRunData(nullptr);

    const QString path = scene.path(QStringLiteral("s_raw.vtdat"));
    const QByteArray bytes = testsupport::readFile(path);
    EXPECT_TRUE(bytes.startsWith("date\t")) << "no byte-order mark";
    const QStringList written = lines(path);
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written.at(0), kDefaultHeader);
    // The first stimulus gives 3, "tab here" and 17, with the tab in its item turned into a space;
    // the three zeros belong to the missing second stimulus. The literal date and time can match
    // only while the scene supplies a fixed clock.
    EXPECT_EQ(written.at(1), QStringLiteral("030524\t14:07:09\t1\t7\t5.0.14.0\t1\t1\tb1\tt1\t250\t100\t1500\t2000\t57\t1\t412\t"
                                            "3\ttab here\t17\t0\t0\t0"));
    EXPECT_TRUE(written.at(2).contains(QStringLiteral("\t1\t2\tb1\tt1\t")));
    EXPECT_TRUE(written.at(2).contains(QStringLiteral("\tline break\t")));

    // What the data editor's reader (and Python's) makes of it: rows of the header's width.
    const QStringList rows = pythonCsvRows(path);
    // Header and two records make three rows, and the helper adds a last entry naming the line
    // ending it found. Cells are joined by '|', so 22 columns show as 21 separators; a tab or line
    // break left in a value would change one of these counts.
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows.at(i).count(QLatin1Char('|')), 21) << rows.at(i).toStdString();
    EXPECT_EQ(rows.last(), QStringLiteral("CRLF"));
}

// Repeated column names are numbered in the order they appear, and the number picks the stimulus
// or trial data entry. No prepare() is called here: the first writeTrialData() has to be enough to
// get the header written.
TEST(DataManagerRecords, RepeatedColumnsTakeTheNextStimulusAndUnknownOnesAreErrorsSaidOnce)
{
    DataScript scene;
    testsupport::MessageRecorder recorder;
    build(scene, QStringLiteral("<data>\n/columns = (subject, stimulus, stimulusitem, stimulusitem, stimulusnumber, "
                                "latency, foo, trialdata, trialdata, string, \"my text\")\n</data>\n"));
    TrialScene trial(scene);
    ValueElement first(QStringLiteral("first"), vortelan::ElementType::text,
                       {PropertyId::currentitem, PropertyId::currentitemnumber});
    first.setText(PropertyId::currentitem, QStringLiteral("A"));
    first.set(PropertyId::currentitemnumber, ExpressionValue(4));
    ValueElement second(QStringLiteral("second"), vortelan::ElementType::text, {PropertyId::currentitem});
    second.setText(PropertyId::currentitem, QStringLiteral("B"));
    scene.data->dataStimuli = {&first, &second};
    scene.data->trialData = QStringList{QStringLiteral("first"), QStringLiteral("unknown")};

    scene.data->writeTrialData(&trial.trial);
    scene.data->writeTrialData(&trial.trial);
    scene.data->storeRunData(nullptr);
    const QStringList written = lines(scene.path(QStringLiteral("s_raw.vtdat")));
    ASSERT_EQ(written.size(), 3);
    // Here stimulus and stimulusitem share one counter, giving stimulus1, stimulusitem2 and
    // stimulusitem3, while stimulusnumber counts separately and starts at 1.
    EXPECT_EQ(written.at(0), QStringLiteral("subject\tstimulus1\tstimulusitem2\tstimulusitem3\tstimulusnumber1\tlatency\t"
                                            "foo\ttrialdata1\ttrialdata2\tstring\tmy text"));
    // Items 1 and 2 are A and B, and the third has no stimulus and becomes 0. The unknown column
    // foo leaves an empty cell, so the columns after it stay in place. The trial data entry
    // "first" names a stimulus and is written as its item number 4; "unknown" names none and is
    // written as it stands.
    EXPECT_EQ(written.at(1), QStringLiteral("7\tA\tB\t0\t4\t412\t\t4\tunknown\tstring\tmy text"));
    EXPECT_EQ(written.at(2), written.at(1));
    // An error as in a summary record, said at the first record only.
    EXPECT_EQ(countMessages(recorder, QStringLiteral("Invalid expression 'foo'")), 1);
    EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ExecutionError, QStringLiteral("Invalid expression 'foo'")));
    EXPECT_EQ(countMessages(recorder, QStringLiteral("Invalid expression 'my text'")), 0);
}

// Recording can be stopped at the data element, the block, the trial or by quitting the trial, and
// one of these is enough. The script also has a summary element, so the test shows that a run
// without records leaves no summary file either.
TEST(DataManagerRecords, NothingIsWrittenWhereRecordingIsOff)
{
    struct Case
    {
        const char* what;
        std::function<void(DataScript&, TrialScene&)> set;
    };
    const std::vector<Case> cases = {
        {"data element", [](DataScript& s, TrialScene&) { s.data->recordData = false; }},
        {"block", [](DataScript&, TrialScene& t) { t.block.set(PropertyId::recorddata, ExpressionValue(0)); }},
        {"trial", [](DataScript&, TrialScene& t) { t.trial.set(PropertyId::recorddata, ExpressionValue(0)); }},
        {"quit trial", [](DataScript& s, TrialScene&) { s.script->abortFlags.trialQuit = true; }},
        {"no trial", [](DataScript& s, TrialScene&) { s.data->prepare(); }},
    };
    for (const Case& c : cases) {
        DataScript scene;
        build(scene, QStringLiteral("<summarydata sum>\n/columns = (script.subjectid)\n</summarydata>\n"
                                    "<data>\n/columns = (subject, latency)\n</data>\n"));
        TrialScene trial(scene);
        c.set(scene, trial);
        // Compares contents through std::string, since comparing two char pointers would compare
        // addresses. This case prepares the run but writes no trial, and preparation alone must
        // not leave a file behind.
        if (std::string(c.what) != "no trial")
            scene.data->writeTrialData(&trial.trial);
        scene.data->storeRunData(nullptr);
        EXPECT_EQ(QDir(scene.folder()).entryList(QDir::Files), QStringList{QStringLiteral("s.vtx")}) << c.what;
    }
}

// The raw data are saved first, then one record per summary element. The script declares zeta
// before alpha, so declaration order would give the opposite of the expected sequence. A column
// that cannot be evaluated gives an empty cell and an execution error, and the file is still
// written: zeta's record is "7" followed by an empty cell.
TEST(DataManagerRecords, SummaryRecordsFollowTheRawDataOncePerRun)
{
    DataScript scene;
    build(scene, QStringLiteral("<summarydata zeta>\n/columns = (script.subjectid, nope)\n/file = \"z.vtdat\"\n</summarydata>\n"
                                "<summarydata alpha>\n/columns = (script.groupid, script.subjectid)\n</summarydata>\n"
                                "<data>\n/columns = (subject)\n</data>\n"));
    TrialScene trial(scene);
    // Created after the build, so it holds the messages of the run. Saving a file posts a message
    // of type Data whose text is the path, which makes the order of these messages the order of
    // the saves.
    testsupport::MessageRecorder recorder;
    scene.data->writeTrialData(&trial.trial);
    scene.data->storeRunData(nullptr);

    EXPECT_EQ(lines(scene.path(QStringLiteral("s_summary.vtdat"))),
              (QStringList{QStringLiteral("script.groupid\tscript.subjectid"), QStringLiteral("1\t7")}));
    EXPECT_EQ(lines(scene.path(QStringLiteral("z.vtdat"))),
              (QStringList{QStringLiteral("script.subjectid\tnope"), QStringLiteral("7\t")}));
    EXPECT_TRUE(containsMessage(recorder, DiagnosticMessage::ExecutionError, QStringLiteral("Invalid expression 'nope'")));
    // The summary files are saved in name order: alpha's before zeta's.
    QStringList saved;
    for (const DiagnosticMessage& message : recorder.messages()) {
        if (message.type() == DiagnosticMessage::Data)
            saved << QFileInfo(message.text()).fileName();
    }
    EXPECT_EQ(saved, (QStringList{QStringLiteral("s_raw.vtdat"), QStringLiteral("s_summary.vtdat"), QStringLiteral("z.vtdat")}));
}

TEST(DataManagerRecords, TheAuditLogListsTheElementsThatRan)
{
    DataScript scene;
    build(scene, QStringLiteral("<data>\n/columns = (subject)\n/audit = true\n</data>\n"));
    TrialScene trial(scene);
    // Called explicitly here because audit entries are made before the first writeTrialData(),
    // which would otherwise be the first call to set up the run.
    scene.data->prepare();
    trial.block.writeAuditEntry();
    trial.trial.writeAuditEntry();
    scene.data->writeTrialData(&trial.trial);
    trial.trial.writeAuditEntry();
    scene.data->writeTrialData(&trial.trial);
    scene.data->storeRunData(nullptr);

    const QStringList audit = lines(scene.path(QStringLiteral("s_raw_7_%1.log").arg(DataScript::timeStamp())));
    // One line per entry in the order the elements ran: the block once, then the trial twice. A
    // line is the element's type and name, a space and a whole number, and the element keeps its
    // latest line in lastAuditEntry.
    ASSERT_EQ(audit.size(), 3);
    EXPECT_TRUE(audit.at(0).startsWith(QStringLiteral("block.b1 ")));
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(audit.at(i).startsWith(QStringLiteral("trial.t1 "))) << audit.at(i).toStdString();
        bool number = false;
        audit.at(i).section(QLatin1Char(' '), 1).toLongLong(&number);
        EXPECT_TRUE(number);
    }
    EXPECT_EQ(trial.trial.lastAuditEntry, audit.at(2));
}

// A slash in the subject would be read as a folder separator in a path, so the file name gets
// "a_b" while the column keeps the subject as it was entered.
TEST(DataManagerRecords, SeparateFilesNameTheSubjectSafelyAndKeepItInTheColumn)
{
    DataScript scene(QStringLiteral("a/b"));
    build(scene, QStringLiteral("<data>\n/columns = (subject, latency)\n/separatefiles = true\n</data>\n"));
    TrialScene trial(scene);
    scene.data->writeTrialData(&trial.trial);
    scene.data->storeRunData(nullptr);
    EXPECT_EQ(lines(scene.path(QStringLiteral("s_raw_a_b_%1.vtdat").arg(DataScript::timeStamp()))),
              (QStringList{QStringLiteral("subject\tlatency"), QStringLiteral("a/b\t412")}));
}

TEST(DataManagerRecords, EncryptedRunsDecipherToTheirRecords)
{
    DataScript scene;
    EXPECT_TRUE(build(scene, QStringLiteral("<data>\n/columns = (subject, latency)\n/encrypt = true(\"pw\")\n</data>\n")).isEmpty());
    TrialScene trial(scene);
    scene.data->writeTrialData(&trial.trial);
    scene.data->writeTrialData(&trial.trial);
    scene.data->storeRunData(nullptr);
    const QString path = scene.path(QStringLiteral("s_raw_7_%1.vtdatc").arg(DataScript::timeStamp()));
    // The length is passed because the expected text ends in a NUL byte, at which a constructor
    // without a length would stop. The header takes 17 bytes, the two records 7 each, and the NUL
    // makes 32. The header appears once, so both records belong to a single enciphered text.
    EXPECT_EQ(pythonDecipher(path, QStringLiteral("pw")), QByteArray("subject\tlatency\r\n7\t412\r\n7\t412\r\n\0", 32));
}

// A mailto location makes the save fail. The records must then survive as a time-stamped copy in
// the script's folder, the error count must rise, and the run must stay prepared so that a later
// save can try again.
TEST(DataManagerRecords, AFailedSaveIsTriedAgainAtShutdownAndTheRunCountsAnError)
{
    DataScript scene;
    build(scene, QStringLiteral("<data>\n/columns = (subject)\n/file = \"mailto:lab@example.org\"\n</data>\n"));
    const QString copy = scene.path(QStringLiteral("s_raw.%1.vtdat").arg(DataScript::timeStamp()));
    {
        // The inner scope ends the trial before releaseElements() is called below, so the script
        // no longer points at it during shutdown.
        TrialScene trial(scene);
        scene.data->writeTrialData(&trial.trial);
        scene.data->storeRunData(nullptr);
    }
    EXPECT_TRUE(scene.data->prepared) << "not saved where the script wanted";
    EXPECT_GT(scene.script->errorCount, 0);
    EXPECT_EQ(lines(copy), (QStringList{QStringLiteral("subject"), QStringLiteral("7")}));

    // The Script's end saves once more; the same data make no second copy.
    scene.script->releaseElements();
    // The two files are s.vtx, written by build(), and the one copy; a second copy from the
    // repeated save would make three.
    EXPECT_EQ(QDir(scene.folder()).entryList(QDir::Files).size(), 2);
}

} // namespace
