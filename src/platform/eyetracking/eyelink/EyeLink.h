#pragma once

// The EyeLink tracker's link, recording, data and set-up operations, and the calibration display of
// its graphics library, as the SR Research plug-in calls them. Every result is 16-bit, 0 meaning
// success unless an operation says otherwise.
//
// No vendor library can be shipped or tested here, so the only backend is a simulated tracker. It is
// chosen explicitly: VORTELAN_EYELINK_SIMULATION names a simulation file (INI, see EyeLinkSimulation.h),
// or is 1 for the built-in defaults. Without it every operation fails with -1 and errorText() says
// that the library is not available, as on a machine without the vendor's libraries.
//
// The simulation file, every key optional (a key may repeat where it says so):
//   [tracker]      major_version (4), version_text ("EYELINK CL 4.56"), sampling_rate (500),
//                  mode_list (the "read_mode_list" reply, "250 500 1000"), reply_result (0; 1000 never
//                  answers)
//   [display]      width (1024), height (768), refresh (60)
//   [gaze]         point = ms leftX leftY rightX rightY leftPupil rightPupil resolutionX resolutionY
//                  (repeats; ms after recording starts, each point holds until the next; -32768 for a
//                  lost eye). Without points both eyes circle slowly about the display's centre.
//                  samples = off: the tracker never has a sample. stall = ms length: the first
//                  newest-sample call from ms after recording starts takes that many ms longer.
//   [fixations]    update = ms eye startMs x y (repeats; times after recording starts). Without
//                  updates, one for the left eye every interval ms (0 for none), starting as long
//                  before it as the tracker accumulates; without an interval either, the tracker
//                  follows the commands "fixation_update_interval = ms" and
//                  "fixation_update_accumulate = ms" (100 each until told).
//   [calibration]  result (0), message (the calibration message)
//   [setup]        call = a hook and its arguments, in order (repeats): setup_cal_display,
//                  exit_cal_display, clear_cal_display, erase_cal_target, draw_cal_target x y,
//                  cal_target_beep, cal_done_beep error, dc_target_beep, dc_done_beep error, wait_key
//                  (until get_input_key gives one, or exit_calibration), sleep ms
//   [receive]      result (the received file's size)
//   [failures]     fail = operation code [argument text] (repeats): that operation returns code, for
//                  every call or only when its first text argument is exactly the one given
//   [log]          file: every call is appended as one line, "name(arguments) = result"
// The tracker's data file is a text transcript, its first line "SIMULATED EYELINK DATA FILE - NOT EDF",
// then the preamble and every message with its tracker time; receive_data_file copies it to
// "<destination>/<name>.edf".

#include <cstddef>
#include <cstdint>

namespace platform {
namespace eyelink {

// The library's newest-sample and data-item records: 268 bytes, of which the plug-in reads the
// fields below at these offsets. Index 0 is the left eye, 1 the right; a float of kMissingData marks
// an eye the tracker lost.
constexpr float kMissingData = -32768.0f;
constexpr std::size_t kRecordSize = 268;
constexpr std::int16_t kFixationUpdate = 9;

struct FloatSample
{
    std::uint32_t time = 0; // ms on the tracker's clock
    std::uint8_t reserved1[36] = {};
    float pupil[2] = {};
    float gazeX[2] = {};
    float gazeY[2] = {};
    float resolutionX = 0.0f; // pixels per degree
    float resolutionY = 0.0f;
    std::uint8_t reserved2[kRecordSize - 72] = {};
};

struct FloatEvent
{
    std::uint32_t time = 0;
    std::int16_t type = 0;
    std::uint8_t reserved1[2] = {};
    std::int16_t eye = 0;
    std::uint8_t reserved2[2] = {};
    std::uint32_t startTime = 0;
    std::uint8_t reserved3[52] = {};
    float averageX = 0.0f;
    float averageY = 0.0f;
    std::uint8_t reserved4[kRecordSize - 76] = {};
};

static_assert(sizeof(FloatSample) == kRecordSize && sizeof(FloatEvent) == kRecordSize, "records are 268 bytes");
static_assert(offsetof(FloatSample, pupil) == 40 && offsetof(FloatSample, gazeX) == 48 && offsetof(FloatSample, gazeY) == 56
                  && offsetof(FloatSample, resolutionX) == 64 && offsetof(FloatSample, resolutionY) == 68,
              "sample field offsets");
static_assert(offsetof(FloatEvent, type) == 4 && offsetof(FloatEvent, eye) == 8 && offsetof(FloatEvent, startTime) == 12
                  && offsetof(FloatEvent, averageX) == 68 && offsetof(FloatEvent, averageY) == 72,
              "event field offsets");

// A key handed to the library during set-up (12 bytes as the calibration window fills it).
struct InputEvent
{
    std::uint8_t type = 0;  // 1 = key
    std::uint8_t state = 0; // 1 pressed, 0 released
    std::uint16_t key = 0;
    std::uint16_t modifier = 0;
    std::uint16_t unicode = 0;
    std::uint8_t reserved[4] = {};
};
static_assert(sizeof(InputEvent) == 12, "key records are 12 bytes");

constexpr std::uint8_t kKeyInput = 1;

// The calibration display's hooks: 17 entries, called on the thread that runs do_tracker_setup.
// Entries 3 to 8 (the camera image) stay null: this display draws none.
struct DisplayHooks
{
    void* entry0 = nullptr;
    std::int16_t (*setupCalibrationDisplay)() = nullptr;
    void (*exitCalibrationDisplay)() = nullptr;
    void* cameraImage[6] = {};
    void (*clearCalibrationDisplay)() = nullptr;
    void (*eraseCalibrationTarget)() = nullptr;
    void (*drawCalibrationTarget)(std::int16_t x, std::int16_t y) = nullptr;
    void (*calibrationTargetBeep)() = nullptr;
    void (*calibrationDoneBeep)(std::int16_t error) = nullptr;
    void (*driftCorrectDoneBeep)(std::int16_t error) = nullptr;
    void (*driftCorrectTargetBeep)() = nullptr;
    std::int16_t (*getInputKey)(InputEvent* event) = nullptr;
};
static_assert(sizeof(DisplayHooks) == 17 * sizeof(void*), "the hook table has 17 entries");

struct DisplayInformation
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float refresh = 0.0f;
};

struct CalibrationColour
{
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t spare = 0;
};

// Core library: link, commands and messages.
std::int16_t set_eyelink_address(const char* address);
std::int16_t open_eyelink_connection(std::int16_t mode);
std::int16_t setOfflineMode();
void delayMs(std::uint32_t milliseconds);
// Fills a 40-byte buffer with the version text; returns the major version.
std::int16_t trackerVersion(char* buffer);
// Texts of at most 254 characters.
std::int16_t eyelink_send_command(const char* text);
std::int16_t eyelink_send_message(const char* text);
std::int16_t eyelink_read_request(const char* text);
// Fills a 1024-byte buffer; 1000 while no reply has come.
std::int16_t readReply(char* buffer);
constexpr std::int16_t kNoReplyYet = 1000;

// The data file on the tracker.
std::int16_t open_data_file(const char* name);
std::int16_t close_data_file();
// 0, -110 and -111 mean failure, any other value success.
std::int16_t receive_data_file(const char* name, const char* destination, std::int16_t destinationIsFolder);

// Recording and data.
std::int16_t start_recording(std::int16_t fileSamples, std::int16_t fileEvents, std::int16_t linkSamples,
                             std::int16_t linkEvents);
std::int16_t stopRecording();
std::int16_t eyelink_reset_data(std::int16_t clear);
// Non-zero once data arrives.
std::int16_t eyelink_wait_for_block_start(std::uint32_t timeoutMs, std::int16_t samples, std::int16_t events);
// -1 when no data.
std::int16_t eyelink2_mode_data(std::int16_t* sampleRate, std::int16_t* secondMode, std::int16_t* third,
                                std::int16_t* fourth);
// 0 while no newer sample exists.
std::int16_t newestFloatSample(void* record);
// The waiting item's type, kFixationUpdate for a fixation update, 0 or less when none waits.
std::int16_t nextDataItem(void* unused);
std::int16_t floatData(void* record);

// Set-up and calibration.
std::int16_t do_tracker_setup();
std::int16_t exit_calibration();
void setDisplayHooks(const DisplayHooks* hooks);
// 0 good, 1 poor, 27 aborted by Escape, 1000 drift correction not complete, -1 error.
std::int16_t calibrationResult();
// Fills a 256-byte buffer.
std::int16_t calibrationMessage(char* buffer);

// The text for a code returned by the named operation.
const char* errorText(std::int32_t code, const char* functionName);

std::int16_t closeConnection();
// The final call: the library lets everything go; the next call starts afresh.
std::int16_t closeLibrary();

// Graphics library: the calibration display drawn by the library itself.
std::int16_t init_expt_graphics(void* window, void* options);
std::int16_t displayInformation(DisplayInformation* information);
std::int16_t setTargetSize(std::uint16_t diameter, std::uint16_t holeSize);
std::int16_t setCalibrationColours(const CalibrationColour* foreground, const CalibrationColour* background);
// An empty name plays the default sound, "off" none.
std::int16_t setCalibrationSounds(const char* target, const char* good, const char* error);
std::int16_t setDriftCorrectSounds(const char* target, const char* good, const char* error);
std::int16_t closeExptGraphics();

} // namespace eyelink
} // namespace platform
