/*
 * Drives PlansmithController without its dialog. Each fixture test starts from the Landscape
 * preset in a fresh scratch folder, queues answers for file dialogs and message boxes in a
 * scripted hook, calls a handler or file command, and then checks the record, control state,
 * messages and files on disk. Answers have to be queued before the command that asks for them,
 * because the command runs through its dialogs in one call. Records are compared through their TLV
 * encoding, so one byte comparison covers each encoded field. The last test checks the path and
 * number helpers without a controller.
 */
#include "plansmith_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_config_bin.h"
#include "file_io.h"
#include "plansmith_test_util.h"
#include "scripted_modal.h"
#include "unwritable_targets.h"

namespace plansmith {
namespace {

using test::readBytes;
using test::writeBytes;

// Member order matters here: members are destroyed in reverse, so the controller goes first, then
// the scope that refers to the hook, then the hook itself, and the scratch folder last. A new
// member that uses the hook belongs below it.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixed clock replaces the default local date, so a bin file built in a test has the
        // same date bytes on whatever day the test runs.
        controller_.clock = test::fixedDate;
        controller_.OnInitDialog(folder_.path().string());
        // Start-up must not show a message. Tests that expect exactly one message after a command
        // count from this empty list.
        ASSERT_TRUE(hook_.messages().empty());
    }

    std::vector<std::string> mainNames() const
    {
        std::vector<std::string> names;
        for (const CViewParam& entry : controller_.lists.mainEntries)
            names.push_back(entry.name);
        return names;
    }
    // Needs at least one recorded message, since back() on an empty list is undefined. Tests that
    // are unsure whether a message came check for that first.
    const std::string& lastMessage() const { return hook_.messages().back().request.text; }
    // A TLV file of the start-up record with changes.
    std::string tlvFile(const std::string& name, const std::function<void(AppConfigRecord&)>& change)
    {
        // The change is applied to a copy, so the controller's own record stays as it was until
        // the test loads the file. The file starts from whatever the record holds at the time of
        // the call, not from a stored preset.
        AppConfigRecord record = controller_.record;
        change(record);
        const std::string path = folder_ / name;
        writeBytes(path, encodeAppConfigTlv(record));
        return path;
    }

    test::ScratchFolder folder_;
    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    PlansmithController controller_;
};

TEST_F(ControllerTest, StartsWithTheLandscapePreset)
{
    // The order is that of the view rows, not of the ids. The trigger boxes build on it: row 0
    // holds view 3 and row 5 holds view 7.
    const std::vector<std::string> expected = {"T4 + F2", "T4 + R2", "T1", "LT2 + T5", "T4 + RT2", "R3 + T5"};
    EXPECT_EQ(mainNames(), expected);
    std::vector<std::string> ids;
    for (const CViewParam& entry : controller_.lists.mainEntries)
        ids.push_back(idText(entry.id));
    EXPECT_EQ(ids, (std::vector<std::string>{"0x03", "0x06", "0x01", "0x09", "0x0C", "0x07"}));
    EXPECT_EQ(controller_.editTexts[IDC_TOTAL_VIEW_COUNT], "6");
    EXPECT_EQ(controller_.comboSel[IDC_SCREEN_MODE], 0);
    EXPECT_EQ(controller_.comboSel[IDC_PARKING_GUIDE], 1);
    // Every trigger box shows its view: default 3 is row 0, speed 7 row 5,
    // rear 6 row 1, emergency 1 row 2, left 9 row 3, right 12 row 4.
    const std::pair<int, int> selections[] = {{IDC_DEFAULT_VIEW, 1},   {IDC_SPEED_VIEW, 6},
                                              {IDC_REAR_GEAR_VIEW, 2}, {IDC_EMERGENCY_VIEW, 3},
                                              {IDC_LEFT_TURN_VIEW, 4}, {IDC_RIGHT_TURN_VIEW, 5}};
    // Item 0 of a trigger box stands for no view, so the item is the row plus one and six rows
    // give seven items. The speed view 7 sits in row 5 and therefore shows as item 6.
    for (const auto& [box, item] : selections) {
        EXPECT_EQ(controller_.comboSel[box], item) << box;
        EXPECT_EQ(controller_.comboItems[box].size(), 7u);
    }
    EXPECT_EQ(controller_.comboItems[IDC_DEFAULT_VIEW][1], "T4 + F2");
    EXPECT_TRUE(controller_.fileCommandsEnabled);
    EXPECT_EQ(controller_.buildCheckFailure(), "");
    EXPECT_EQ(controller_.defaultFolder, folder_.path().string() + "/data");
    EXPECT_EQ(controller_.lists.catalogueNames.size(), 16u);
}

TEST_F(ControllerTest, EditedMainRowClearsTriggersThatLeftTheList)
{
    // Row 2 held view 1, which was also the emergency view. Once the row becomes view 2, view 1 is
    // no longer in the main list, so the trigger drops to 0, its box to item 0, and the build
    // check on it fails.
    controller_.OnViewCellEdited(IDC_MAIN_VIEW_LIST, 2, "T2 + F1");
    EXPECT_EQ(controller_.lists.mainEntries[2].id, 2);
    EXPECT_EQ(controller_.record.mainViewIds[2], 2);
    EXPECT_EQ(controller_.record.emergencyView, 0u);
    EXPECT_EQ(controller_.comboSel[IDC_EMERGENCY_VIEW], 0);
    EXPECT_EQ(controller_.comboItems[IDC_EMERGENCY_VIEW][3], "T2 + F1");
    EXPECT_EQ(controller_.buildCheckFailure(), "The emergency trigger is not set.");
    // Item 3 always stands for main row 2.
    controller_.OnSelChange(IDC_EMERGENCY_VIEW, 3);
    EXPECT_EQ(controller_.record.emergencyView, 2u);
    // Rows outside the list and other lists change nothing.
    const std::vector<uint8_t> before = encodeAppConfigTlv(controller_.record);
    // Row 6 is the first one past the six rows of the preset, and -1 is what a list reports for no
    // row. Comparing the whole encoding also catches a write that lands in a neighbouring field.
    controller_.OnViewCellEdited(IDC_MAIN_VIEW_LIST, 6, "T1");
    controller_.OnViewCellEdited(IDC_MAIN_VIEW_LIST, -1, "T1");
    controller_.OnViewCellEdited(IDC_MAIN_VIEW_LIST, 1000, "T1");
    controller_.OnViewCellEdited(IDC_SUB_VIEW_LIST, 0, "T1");
    EXPECT_EQ(encodeAppConfigTlv(controller_.record), before);
}

TEST_F(ControllerTest, TriggerSelectionWritesTheViewOrItsLowByte)
{
    // The low byte of this trigger names the view and the upper bytes are other data that must
    // survive. 0x0106 is matched as view 6 in row 1, hence item 2. Choosing item 4 gives 0x0109,
    // and item 0 clears just the low byte and leaves 0x0100.
    controller_.record.rearGearView = 0x0106;
    controller_.SelectTriggerViews();
    EXPECT_EQ(controller_.comboSel[IDC_REAR_GEAR_VIEW], 2) << "06 01 00 00 counts as view 6";
    controller_.OnSelChange(IDC_REAR_GEAR_VIEW, 4);  // main row 3: view 9
    EXPECT_EQ(controller_.record.rearGearView, 0x0109u);
    controller_.OnSelChange(IDC_REAR_GEAR_VIEW, 0);
    EXPECT_EQ(controller_.record.rearGearView, 0x0100u);
    // The trigger counts as unset although the field is not zero, because the check looks at the
    // low byte of 0x0100.
    EXPECT_EQ(controller_.buildCheckFailure(), "The rear trigger is not set.");
    // The default view is stored as a plain id without extra bytes: item 6 is row 5, which is view
    // 7. Item 7 lies past the seven items, so the next call must leave that 7 in place.
    controller_.OnSelChange(IDC_DEFAULT_VIEW, 6);
    EXPECT_EQ(controller_.record.defaultView, 7);
    controller_.OnSelChange(IDC_DEFAULT_VIEW, 7);  // no such item
    EXPECT_EQ(controller_.record.defaultView, 7);
    controller_.OnSelChange(IDC_PARKING_GUIDE, 0);
    EXPECT_EQ(controller_.record.parkingGuideLine, 0);
}

TEST_F(ControllerTest, LoadRefreshesAndClearsTriggersOutsideTheMainList)
{
    // The file mixes values that must be cleared with ones that must be kept. View 5 is in no main
    // row and 42 has no catalogue name, while 0x2209 has low byte 9, which is still in row 3.
    const std::string path = tlvFile("in.tlv", [](AppConfigRecord& r) {
        r.defaultView = 5;
        r.mainViewIds[1] = 42;
        r.rearGearView = 0x0106;  // view 6 is gone from the list with the 42
        r.leftTurnView = 0x2209;
        r.limitedPulse = 77;
        r.rearGearDelay = 4;
    });
    hook_.chooseFile(path);
    controller_.OnLoadFile();
    ASSERT_EQ(hook_.files().size(), 1u);
    const kxp::FileDialogRequest& request = hook_.files()[0].request;
    EXPECT_EQ(request.kind, kxp::FileDialogKind::Open);
    EXPECT_EQ(request.filter, "TLV Data (*.tlv, *.tlv) | *.tlv; *.tlv | All Files(*.*)|*.*||");
    EXPECT_TRUE(request.fileMustExist);
    EXPECT_TRUE(request.hideReadOnly);
    EXPECT_EQ(request.defaultName, "");
    EXPECT_EQ(request.initialFolder, controller_.defaultFolder);
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(lastMessage(), "Complete to Load data from file");
    EXPECT_EQ(hook_.messages()[0].request.caption, "QuelZumPlansmith");

    EXPECT_EQ(controller_.currentPath, path);
    EXPECT_EQ(controller_.record.defaultView, 0);
    EXPECT_EQ(controller_.comboSel[IDC_DEFAULT_VIEW], 0);
    // An id without a catalogue entry is shown as Off with id 0. The trigger clean-up works on
    // these shown entries, so replacing view 6 by 42 also takes the rear gear trigger's view away.
    EXPECT_EQ(controller_.lists.mainEntries[1].name, "Off");
    EXPECT_EQ(controller_.lists.mainEntries[1].id, 0);
    EXPECT_EQ(controller_.record.mainViewIds[1], 42) << "the slot keeps its id until the row is edited";
    // Clean-up clears the low byte alone: 0x0106 becomes 0x0100.
    EXPECT_EQ(controller_.record.rearGearView, 0x0100u);
    EXPECT_EQ(controller_.record.leftTurnView, 0x2209u);
    EXPECT_EQ(controller_.comboSel[IDC_LEFT_TURN_VIEW], 4);
    EXPECT_EQ(controller_.editTexts[IDC_LIMITED_PULSE], "77");
    EXPECT_EQ(controller_.comboSel[IDC_REAR_GEAR_DELAY], 4);
}

TEST_F(ControllerTest, LoadWithoutOkKeepsTheControls)
{
    const std::string path = tlvFile("in.tlv", [](AppConfigRecord& r) { r.mainViewCount = 3; });
    hook_.chooseFile(path);
    // The record is filled before the completion message appears, and the controls are refreshed
    // after it is answered with OK. With Cancel the new count of 3 is in the record while the
    // lists are not rebuilt, which the unchanged generation shows.
    hook_.answerMessage(kxp::Answer::Cancel);
    const int generation = controller_.listsGeneration;
    controller_.OnLoadFile();
    EXPECT_EQ(controller_.record.mainViewCount, 3);
    EXPECT_EQ(controller_.listsGeneration, generation);
}

TEST_F(ControllerTest, CountsBeyondTheSlotsAreBounded)
{
    struct Case {
        int32_t main, sub;
        size_t mainRows, subRows;
    };
    // The record has 16 slots for each list. Counts above that give 16 rows and negative ones give
    // none, with both ends of the 32-bit range included. A count of 17 is the first that would
    // read past the slots.
    const Case cases[] = {{1000, 17, 16, 16}, {-5, INT32_MIN, 0, 0}, {INT32_MAX, 16, 16, 16}};
    for (const Case& c : cases) {
        controller_.record.mainViewCount = c.main;
        controller_.record.subViewCount = c.sub;
        controller_.RefreshFromRecord();
        EXPECT_EQ(controller_.lists.mainEntries.size(), c.mainRows) << c.main;
        EXPECT_EQ(controller_.lists.subEntries.size(), c.subRows) << c.sub;
        EXPECT_EQ(controller_.comboItems[IDC_DEFAULT_VIEW].size(), c.mainRows + 1);
        // Bounding applies to the rows, not to the record: the edit still shows the count as
        // stored, for example 1000 beside 16 rows.
        EXPECT_EQ(controller_.editTexts[IDC_MAIN_VIEW_COUNT], std::to_string(c.main));
        // The loop runs one item beyond the last valid one. With 16 rows the items are 0 to 16, so
        // 17 is tried as well.
        for (int item = 0; item <= int(c.mainRows) + 1; ++item)
            controller_.OnSelChange(IDC_SPEED_VIEW, item);
        // Row 15 is the last slot and row 16 the first one past the array. In the case without
        // rows, both are outside the list.
        controller_.OnViewCellEdited(IDC_MAIN_VIEW_LIST, 15, "T1");
        controller_.OnViewCellEdited(IDC_MAIN_VIEW_LIST, 16, "T1");
    }
}

TEST_F(ControllerTest, LandscapePresetWrapsAHugeSubCountInThirtyTwoBits)
{
    // The total is the sub count + 6 as the unit's 32-bit arithmetic gives it.
    const std::pair<int32_t, int32_t> cases[] = {
        {0x7FFFFFF9, INT32_MAX},
        {0x7FFFFFFA, INT32_MIN},
        {INT32_MAX, INT32_MIN + 5},
        {-6, 0},
        {INT32_MIN, INT32_MIN + 6},
    };
    for (const auto& [sub, total] : cases) {
        // The init capture is needed because C++17 does not let a lambda capture a structured
        // binding by its plain name.
        const std::string path = tlvFile("huge.tlv", [sub = sub](AppConfigRecord& r) { r.subViewCount = sub; });
        hook_.chooseFile(path);
        controller_.OnLoadFile();
        ASSERT_EQ(controller_.record.subViewCount, sub);
        controller_.OnSetDefaultLandscape();
        EXPECT_EQ(controller_.record.subViewCount, sub);
        EXPECT_EQ(controller_.record.totalViewCount, total) << sub;
        EXPECT_EQ(controller_.editTexts[IDC_TOTAL_VIEW_COUNT], std::to_string(total));
        // The preset keeps the sub count from the file, so the row count still depends on it and
        // must be bounded to 16 or 0 here too.
        EXPECT_EQ(controller_.lists.subEntries.size(), sub > 0 ? 16u : 0u);
        // A total that wrapped below 6 fails the build check on the total.
        if (total < 6) {
            EXPECT_EQ(controller_.buildCheckFailure(), "Total View Count parameter is smaller than 6.");
        }
    }
}

TEST_F(ControllerTest, LoadRefusesAFifoWithoutWaiting)
{
    const std::string fifo = folder_ / "pipe.tlv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const AppConfigRecord before = controller_.record;
    hook_.chooseFile(fifo);
    // Opening a FIFO for reading normally blocks until a writer appears. Loading runs on its own
    // thread so that such a wait shows up as a failed expectation after five seconds instead of
    // hanging the whole test run.
    auto loading = std::async(std::launch::async, [this] { controller_.OnLoadFile(); });
    const bool done = loading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(done) << "Load File waits on the FIFO";
    if (!done) {
        // Opening the write end lets a blocked reader continue, and closing it gives that reader
        // end of file. Without this, get() below, and the destructor of a future from std::async,
        // would wait forever.
        const int release = ::open(fifo.c_str(), O_WRONLY);
        if (release >= 0)
            ::close(release);
    }
    loading.get();
    ASSERT_FALSE(hook_.messages().empty());
    EXPECT_EQ(lastMessage(), fifo + " is not a regular file.");
    EXPECT_EQ(hook_.messages().back().request.icon, kxp::MsgIcon::Error);
    // A refused load must touch neither the record nor the current path, otherwise a later Save
    // File would write to the FIFO.
    EXPECT_EQ(encodeAppConfigTlv(controller_.record), encodeAppConfigTlv(before));
    EXPECT_EQ(controller_.currentPath, "");
}

TEST_F(ControllerTest, LoadRefusesAFileShorterThanTheLayout)
{
    const std::string good = tlvFile("good.tlv", [](AppConfigRecord& r) { r.limitedPulse = 12; });
    hook_.chooseFile(good);
    controller_.OnLoadFile();
    ASSERT_EQ(controller_.currentPath, good);
    const std::vector<uint8_t> inUse = encodeAppConfigTlv(controller_.record);
    const int generation = controller_.listsGeneration;
    // Any bytes fill the layout; only their number counts.
    for (const size_t size : {size_t(0), size_t(1), size_t(100), kAppConfigTlvSize - 1}) {
        const std::string path = folder_ / ("short" + std::to_string(size) + ".tlv");
        writeBytes(path, std::vector<uint8_t>(size, 0x5A));
        // Clearing the hook each round makes the count of one message hold for this file alone.
        hook_.clear();
        hook_.chooseFile(path);
        controller_.OnLoadFile();
        ASSERT_EQ(hook_.messages().size(), 1u) << size;
        EXPECT_EQ(lastMessage(), path + " is too short to be a configuration file (" + std::to_string(size) +
                                     " of 544 bytes).");
        EXPECT_EQ(hook_.messages().back().request.icon, kxp::MsgIcon::Error);
        EXPECT_EQ(encodeAppConfigTlv(controller_.record), inUse) << size;
        EXPECT_EQ(controller_.listsGeneration, generation) << size;
        EXPECT_EQ(controller_.currentPath, good) << size;
    }
}

// Only the layout this program writes is taken: its size and its fourteen
// element headers. The first difference is named, and the configuration in
// use stays.
TEST_F(ControllerTest, LoadRefusesAFileThatIsNotTheLayout)
{
    const std::string good = tlvFile("good.tlv", [](AppConfigRecord& r) { r.limitedPulse = 12; });
    hook_.chooseFile(good);
    controller_.OnLoadFile();
    ASSERT_EQ(controller_.currentPath, good);
    const std::vector<uint8_t> inUse = encodeAppConfigTlv(controller_.record);
    const int generation = controller_.listsGeneration;

    std::vector<uint8_t> noise(544);
    // The generator starts from a fixed state, so the noise is the same in each run and a failure
    // can be repeated.
    uint32_t state = 1;
    for (uint8_t& b : noise) {
        state = state * 214013u + 2531011u;
        b = static_cast<uint8_t>(state >> 16);
    }
    // Numbers in the file are little-endian, so the bytes 78 56 34 12 read as type 0x12345678, the
    // value the expected message names.
    noise[0] = 0x78, noise[1] = 0x56, noise[2] = 0x34, noise[3] = 0x12;
    std::string text;
    while (text.size() < 544)
        text += "The rear view opens with the gear.\n";
    // Cut to exactly 544 bytes, so the text passes the size check and is refused by its first
    // header. Its bytes 54 68 65 20 read as 0x20656854.
    text.resize(544);
    std::vector<uint8_t> typeChanged = inUse;   // element 5, type 0x16 at byte 128
    test::putU32At(typeChanged, 128, 0x17);
    std::vector<uint8_t> lengthChanged = inUse;  // element 3, length 40 at byte 60
    test::putU32At(lengthChanged, 60, 41);
    std::vector<uint8_t> lastLength = inUse;  // element 14, length 8 at byte 532
    test::putU32At(lastLength, 532, 0);
    std::vector<uint8_t> longer = inUse;
    // All fourteen headers are still right in these 545 bytes, so the size alone has to refuse the
    // file.
    longer.push_back(0);
    // The program's own bin file: the same elements behind a container header.
    hook_.chooseFile(folder_ / "made");
    controller_.OnMakeBinFile();
    const std::vector<uint8_t> bin = readBytes(folder_ / "made.bin");
    ASSERT_EQ(bin.size(), 581u);

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string why;
    } cases[] = {
        {"noise.tlv", noise, "is not a configuration file: element 1 at byte 0 has type 0x12345678, not 0x10."},
        {"notes.txt", std::vector<uint8_t>(text.begin(), text.end()),
         "is not a configuration file: element 1 at byte 0 has type 0x20656854, not 0x10."},  // "The "
        {"type.tlv", typeChanged, "is not a configuration file: element 5 at byte 128 has type 0x17, not 0x16."},
        {"length.tlv", lengthChanged, "is not a configuration file: element 3 at byte 60 has length 41, not 40."},
        {"last.tlv", lastLength, "is not a configuration file: element 14 at byte 532 has length 0, not 8."},
        {"longer.tlv", longer, "is too long to be a configuration file (more than 544 bytes)."},
        {"made.bin", bin, "is too long to be a configuration file (more than 544 bytes)."},
    };
    for (const auto& c : cases) {
        const std::string path = folder_ / c.name;
        writeBytes(path, c.bytes);
        hook_.clear();
        hook_.chooseFile(path);
        controller_.OnLoadFile();
        ASSERT_EQ(hook_.messages().size(), 1u) << c.name;
        EXPECT_EQ(lastMessage(), path + " " + c.why);
        EXPECT_EQ(hook_.messages().back().request.icon, kxp::MsgIcon::Error) << c.name;
        EXPECT_EQ(encodeAppConfigTlv(controller_.record), inUse) << c.name;
        EXPECT_EQ(controller_.listsGeneration, generation) << c.name;
        EXPECT_EQ(controller_.currentPath, good) << c.name;
    }
    // Save File writes the configuration in use over the file it came from;
    // the refused files stay as they were.
    controller_.OnSaveFile();
    EXPECT_EQ(lastMessage(), "Complete to save file. \n" + good);
    EXPECT_EQ(readBytes(good), inUse);
    EXPECT_EQ(readBytes(folder_ / "made.bin"), bin);

    // The headers alone decide: groups of any content are taken as they stand.
    std::vector<uint8_t> odd = inUse;
    // Fills the data of each element and leaves the headers untouched. The counts become
    // 0x5A5A5A5A as well, so this load also relies on the lists being bounded to their slots.
    for (const TlvElement& element : appConfigLayout())
        std::fill(odd.begin() + element.dataOffset, odd.begin() + element.dataOffset + element.length, 0x5A);
    const std::string whole = folder_ / "odd.tlv";
    writeBytes(whole, odd);
    hook_.chooseFile(whole);
    controller_.OnLoadFile();
    EXPECT_EQ(lastMessage(), "Complete to Load data from file");
    EXPECT_EQ(controller_.record.totalViewCount, 0x5A5A5A5A);
    EXPECT_EQ(controller_.record.block18[4], 0x5A5A5A5A);
    EXPECT_EQ(std::string(controller_.record.identifier2, 8), "ZZZZZZZZ");
    EXPECT_EQ(controller_.currentPath, whole);
}

// What Save As writes, Load File takes back byte for byte.
TEST_F(ControllerTest, SavedFileLoadsExactly)
{
    controller_.OnSelChange(IDC_DEFAULT_VIEW, 4);
    // The low byte 06 is still a main view, so the clean-up after loading must keep the whole
    // value. With another low byte the load would clear it and the byte comparison would fail.
    controller_.record.rearGearView = 0x12345606;
    controller_.record.block17[13] = -7;
    // The text is set in the edit and not in the record. Saving has to take it over first, which
    // is why 321 is expected in the record afterwards.
    controller_.editTexts[IDC_LIMITED_PULSE] = "321";
    hook_.chooseFile(folder_ / "saved.tlv");
    controller_.OnSaveAs();
    const std::vector<uint8_t> saved = readBytes(folder_ / "saved.tlv");
    ASSERT_EQ(saved.size(), 544u);
    const AppConfigRecord before = controller_.record;

    controller_.OnSetDefaultLandscape();
    // Makes sure the preset really changed the record. Otherwise the load could do nothing and the
    // comparison below would still pass.
    ASSERT_NE(encodeAppConfigTlv(controller_.record), saved);
    hook_.chooseFile(folder_ / "saved.tlv");
    controller_.OnLoadFile();
    EXPECT_EQ(lastMessage(), "Complete to Load data from file");
    EXPECT_EQ(encodeAppConfigTlv(controller_.record), saved);
    EXPECT_EQ(controller_.record.limitedPulse, 321);
    EXPECT_EQ(controller_.record.rearGearView, 0x12345606u);
    EXPECT_EQ(encodeAppConfigTlv(controller_.record), encodeAppConfigTlv(before));
}

TEST_F(ControllerTest, SaveAsOntoAFifoLeavesIt)
{
    const std::string fifo = folder_ / "pipe.tlv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    hook_.chooseFile(fifo);
    controller_.OnSaveAs();
    EXPECT_EQ(lastMessage(), fifo + " is not a regular file.");
    EXPECT_EQ(hook_.messages().back().request.icon, kxp::MsgIcon::Error);
    // The FIFO must still be one: a save that renames a finished file over its target would have
    // replaced it with a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"pipe.tlv"});
}

// A file made read-only in a folder open to all: the refusal is the file's,
// not the folder's. Root may write any file, so as root the save runs in a
// process that has given up root.
TEST_F(ControllerTest, SaveOntoAReadOnlyFileNamesTheFile)
{
    const std::string path = tlvFile("cfg.tlv", [](AppConfigRecord&) {});
    const std::vector<uint8_t> old = readBytes(path);
    // Opening the folder to all users leaves the file's own mode 0444 as the sole reason for the
    // refusal, even for the user that the save runs as once root is given up.
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    hook_.chooseFile(path);
    controller_.OnLoadFile();
    controller_.OnSelChange(IDC_DEFAULT_VIEW, 2);
    // The message is handed back as a string, because what another process records in its copy of
    // the hook is not visible here.
    const std::string shown = kxtest::withoutRoot([this] {
        controller_.OnSaveFile();
        const auto& request = hook_.messages().back().request;
        return request.text + (request.icon == kxp::MsgIcon::Error ? " (error)" : "");
    });
    EXPECT_EQ(shown, "Access to " + path + " was denied. (error)");
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"cfg.tlv"});
}

TEST_F(ControllerTest, SaveIntoAMissingFolderNamesTheFolder)
{
    const std::string missing = folder_ / "gone";
    const std::string deeper = missing + "/deeper";

    // Save As and Make BinFile into a folder that is not there.
    hook_.chooseFile(missing + "/cfg.tlv");
    controller_.OnSaveAs();
    EXPECT_EQ(lastMessage(), "The folder " + missing + " was not found.");
    EXPECT_EQ(hook_.messages().back().request.icon, kxp::MsgIcon::Error);
    // Neither level of this path exists. The message names the direct parent of the file, and no
    // folder is created on the way.
    hook_.chooseFile(deeper + "/cfg.tlv");
    controller_.OnMakeBinFile();
    EXPECT_EQ(lastMessage(), "The folder " + deeper + " was not found.");

    // Save File of a loaded file whose folder has gone since.
    std::filesystem::create_directories(missing);
    const std::string path = missing + "/cfg.tlv";
    writeBytes(path, encodeAppConfigTlv(controller_.record));
    hook_.chooseFile(path);
    controller_.OnLoadFile();
    ASSERT_EQ(controller_.currentPath, path);
    // The path was valid when it was loaded, so Save File has to find the missing folder at the
    // time of writing and not rely on the earlier success.
    std::filesystem::remove_all(missing);
    controller_.OnSaveFile();
    EXPECT_EQ(lastMessage(), "The folder " + missing + " was not found.");
    EXPECT_EQ(folder_.names(), std::vector<std::string>{});
}

TEST_F(ControllerTest, FailedLoadKeepsTheCurrentFile)
{
    // A loaded file becomes the current file...
    const std::string good = tlvFile("good.tlv", [](AppConfigRecord&) {});
    hook_.chooseFile(good);
    controller_.OnLoadFile();
    ASSERT_EQ(controller_.currentPath, good);
    // ...and one that cannot be read does not take its place.
    const std::string missing = folder_ / "gone.tlv";
    hook_.chooseFile(missing);
    controller_.OnLoadFile();
    EXPECT_EQ(lastMessage(), missing + " was not found.");
    EXPECT_EQ(hook_.messages().back().request.icon, kxp::MsgIcon::Error);
    EXPECT_EQ(controller_.currentPath, good);
    EXPECT_TRUE(controller_.fileCommandsEnabled);

    // Right after start, a failed load leaves no current file: Save File
    // asks for a name instead of writing the unread path.
    controller_.OnSetDefaultLandscape();
    hook_.chooseFile(missing);
    controller_.OnLoadFile();
    EXPECT_EQ(controller_.currentPath, "");
    hook_.cancelFile();
    controller_.OnSaveFile();
    EXPECT_EQ(hook_.files().back().request.kind, kxp::FileDialogKind::Save);
    EXPECT_FALSE(test::readBytes(missing).size());
}

TEST_F(ControllerTest, SaveFileOverwritesTheLoadedFileAndAsksAfterAPreset)
{
    const std::string path = tlvFile("cfg.tlv", [](AppConfigRecord& r) { r.speedPulse = 1; });
    hook_.chooseFile(path);
    controller_.OnLoadFile();
    controller_.OnSelChange(IDC_SPEED_VIEW, 2);
    controller_.editTexts[IDC_LIMITED_PULSE] = "120";
    controller_.OnSaveFile();
    EXPECT_EQ(lastMessage(), "Complete to save file. \n" + path);
    const std::vector<uint8_t> saved = readBytes(path);
    ASSERT_EQ(saved.size(), 544u);
    // Each offset is the start of an element's data plus the position inside it. Element 3 has its
    // length at byte 60, so its data starts at 64 and the speed view is at 84. Item 2 of the box
    // is row 1, which is view 6.
    EXPECT_EQ(test::u32At(saved, 64 + 20), 6u) << "speed view";
    EXPECT_EQ(test::u32At(saved, 36 + 12), 120u) << "limited pulse from the edit";
    EXPECT_EQ(test::u32At(saved, 36 + 16), 1u) << "speed pulse kept";

    controller_.OnSetDefaultLandscape();
    EXPECT_EQ(controller_.currentPath, "");
    hook_.cancelFile();
    controller_.OnSaveFile();
    EXPECT_EQ(hook_.files().back().request.defaultName, "qzAppConfig_Land");
    // The preset forgets the path and the dialog is cancelled, so the file loaded earlier must
    // keep the bytes of the previous save.
    EXPECT_EQ(readBytes(path), saved);
}

TEST_F(ControllerTest, SaveFileKeepsTheOldFileWhenTheNewOneCannotBeWritten)
{
    const std::string path = tlvFile("cfg.tlv", [](AppConfigRecord&) {});
    hook_.chooseFile(path);
    controller_.OnLoadFile();
    const std::vector<uint8_t> old = readBytes(path);
    controller_.OnSelChange(IDC_DEFAULT_VIEW, 2);

    // Writes beyond 100 bytes fail, as on a full disk.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error that the save can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers the soft limit alone. The hard limit stays, so an ordinary user may raise the soft
    // one again after the save.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    controller_.OnSaveFile();
    // Restored before the checks, since the limit holds for the whole process and could also cut
    // off test output written to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(hook_.messages().back().request.icon, kxp::MsgIcon::Error);
    EXPECT_NE(lastMessage().find(path), std::string::npos);
    // The old file still has its 544 bytes. Writing straight over it would have left at most 100,
    // so the new content must be complete before it takes the old file's place, and no partial
    // file may remain beside it.
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"cfg.tlv"});
}

TEST_F(ControllerTest, SaveAsNamesTheFileItWritesAndAsksAboutThatOne)
{
    struct Case {
        const char* chosen;
        const char* written;
    };
    // The extension is compared without regard to case, and another extension is kept with .tlv
    // added after it. A name that is nothing but .tlv does not count as having an extension, so it
    // becomes .tlv.tlv.
    const Case cases[] = {{"CFG.TLV", "CFG.TLV"}, {"cfg.bin", "cfg.bin.tlv"}, {"a", "a.tlv"}, {".tlv", ".tlv.tlv"}};
    for (const Case& c : cases) {
        hook_.chooseFile(folder_ / c.chosen);
        controller_.OnSaveAs();
        EXPECT_EQ(lastMessage(), "Complete to save file. \n" + (folder_ / c.written)) << c.chosen;
        EXPECT_EQ(readBytes(folder_ / c.written).size(), 544u) << c.chosen;
    }
    const kxp::FileDialogRequest& request = hook_.files().back().request;
    EXPECT_EQ(request.kind, kxp::FileDialogKind::Save);
    EXPECT_EQ(request.defaultExt, ".tlv");
    EXPECT_EQ(request.defaultName, "qzAppConfig_Land");
    EXPECT_FALSE(request.overwritePrompt) << "asked after naming, about the written file";
    EXPECT_EQ(controller_.lastFolder, folder_.path().string());
    // Save As does not make its file the current one. A following Save File would still ask for a
    // name.
    EXPECT_EQ(controller_.currentPath, "");

    // An existing cfg.bin is not what Save As writes: no question about it.
    writeBytes(folder_ / "x.bin", {1, 2, 3});
    hook_.chooseFile(folder_ / "x.bin");
    const size_t before = hook_.messages().size();
    controller_.OnSaveAs();
    // The one new message is the completion message: the file written is x.bin.tlv, which did not
    // exist yet.
    ASSERT_EQ(hook_.messages().size(), before + 1);
    EXPECT_EQ(readBytes(folder_ / "x.bin"), (std::vector<uint8_t>{1, 2, 3}));

    // The written name exists: the question names it, and No keeps it.
    writeBytes(folder_ / "y.tlv", {7});
    hook_.chooseFile(folder_ / "y");
    hook_.answerMessage(kxp::Answer::No);
    controller_.OnSaveAs();
    const kxp::MessageBoxRequest& question = hook_.messages().back().request;
    EXPECT_EQ(question.text, (folder_ / "y.tlv") + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(question.buttons, kxp::MsgButtons::YesNo);
    EXPECT_EQ(readBytes(folder_ / "y.tlv"), std::vector<uint8_t>{7});
    // Later dialogs start in the last folder.
    hook_.cancelFile();
    controller_.OnSaveAs();
    EXPECT_EQ(hook_.files().back().request.initialFolder, folder_.path().string());
}

TEST_F(ControllerTest, MakeBinFileChecksInOrder)
{
    struct Case {
        const char* message;
        std::function<void(AppConfigRecord&)> change;
    };
    // Most cases also break a check that comes later, so the expected message proves the order. In
    // the first, the view count of 5 must be reported ahead of the total of 0. The triggers are
    // checked as default, speed, rear, left, right, emergency, and values such as 0x7700 count as
    // unset because their low byte is 0.
    const Case cases[] = {
        {"View Count parameter is smaller than 6.", [](AppConfigRecord& r) { r.mainViewCount = 5; r.totalViewCount = 0; }},
        {"View Count parameter is smaller than 6.", [](AppConfigRecord& r) { r.mainViewCount = -100; }},
        {"Total View Count parameter is smaller than 6.", [](AppConfigRecord& r) { r.totalViewCount = 5; r.defaultView = 0; }},
        {"View ID is not properly.", [](AppConfigRecord& r) { r.mainViewIds[5] = 0; r.speedView = 0; }},
        {"The default trigger is not set.", [](AppConfigRecord& r) { r.defaultView = 0; r.emergencyView = 0; }},
        {"The speed limit trigger is not set.", [](AppConfigRecord& r) { r.speedView = 0; r.rearGearView = 0; }},
        {"The rear trigger is not set.", [](AppConfigRecord& r) { r.rearGearView = 0x0100; r.leftTurnView = 0; }},
        {"The left trigger is not set.", [](AppConfigRecord& r) { r.leftTurnView = 0x7700; r.rightTurnView = 0; }},
        {"The right trigger is not set.", [](AppConfigRecord& r) { r.rightTurnView = 0; r.emergencyView = 0; }},
        {"The emergency trigger is not set.", [](AppConfigRecord& r) { r.emergencyView = 0xFF00; }},
    };
    const AppConfigRecord start = controller_.record;
    for (const Case& c : cases) {
        // Each case starts again from the preset's record, so that changes do not add up over the
        // loop.
        controller_.record = start;
        c.change(controller_.record);
        const AppConfigRecord before = controller_.record;
        hook_.clear();
        controller_.OnMakeBinFile();
        ASSERT_EQ(hook_.messages().size(), 1u) << c.message;
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(hook_.messages()[0].request.buttons, kxp::MsgButtons::Ok);
        EXPECT_TRUE(hook_.files().empty()) << "no file dialog after a failed check";
        EXPECT_EQ(encodeAppConfigTlv(controller_.record), encodeAppConfigTlv(before));
    }
    // Only the first six ids count, whatever the count.
    controller_.record = start;
    // A count of 8 passes although the preset fills six rows, so slots 6 and 7 are not examined.
    controller_.record.mainViewCount = 8;
    controller_.record.totalViewCount = 8;
    EXPECT_EQ(controller_.buildCheckFailure(), "");
    EXPECT_TRUE(folder_.names().empty());
}

TEST_F(ControllerTest, MakeBinFileWritesTheBinDirectlyAndLeavesTheUsersFilesAlone)
{
    // A file of the user's that happens to carry the name of the old
    // intermediate file.
    writeBytes(folder_ / "qzAppConfig_Land.temp", {'m', 'i', 'n', 'e'});
    hook_.chooseFile(folder_ / "qzAppConfig_Land.tlv");
    controller_.OnMakeBinFile();
    EXPECT_EQ(lastMessage(), "Complete to build bin file");
    const kxp::FileDialogRequest& request = hook_.files().back().request;
    EXPECT_EQ(request.filter, "Bin File (*.bin, *.bin) | *.bin; *.bin | All Files(*.*)|*.*||");
    EXPECT_EQ(request.defaultName, "qzAppConfig_Land");
    EXPECT_EQ(request.defaultExt, ".tlv");

    const std::vector<uint8_t> bin = readBytes(folder_ / "qzAppConfig_Land.bin");
    // The expected file is built from the same record, header bytes and date, so the comparison
    // covers the whole container and not just its size.
    EXPECT_EQ(bin, appConfigBinFile(appConfigBinPayload(controller_.record), controller_.record.binHeaderBytes,
                                    test::fixedDate()));
    EXPECT_EQ(bin.size(), 581u);
    // The date is stored low byte first, so byte 5 supplies the 0x20 and byte 4 the 0x18.
    EXPECT_EQ(bin[4] | bin[5] << 8, 0x2018) << "date from the injected clock";
    EXPECT_EQ(readBytes(folder_ / "qzAppConfig_Land.temp"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"qzAppConfig_Land.bin", "qzAppConfig_Land.temp"}));
    EXPECT_EQ(controller_.currentPath, "");
    EXPECT_EQ(controller_.lastFolder, folder_.path().string());
}

TEST_F(ControllerTest, MakeBinFileNamesAndAsksAboutTheBin)
{
    // Just the last extension is dropped before .bin is added, so cfg.old.tlv keeps its .old. The
    // second and third names both lead to cfg.bin, so the third run meets an existing file.
    const std::pair<const char*, const char*> cases[] = {
        {"cfg.old.tlv", "cfg.old.bin"}, {"cfg", "cfg.bin"}, {"cfg.bin", "cfg.bin"}, {"c.x", "c.bin"}};
    for (const auto& [chosen, written] : cases) {
        hook_.chooseFile(folder_ / chosen);
        // An existing bin is replaced after the question (unscripted: Yes).
        controller_.OnMakeBinFile();
        EXPECT_EQ(readBytes(folder_ / written).size(), 581u) << chosen;
    }
    for (const std::string& name : folder_.names())
        EXPECT_EQ(name.substr(name.size() - 4), ".bin") << "nothing but bin files: " << name;

    writeBytes(folder_ / "keep.bin", {5});
    // The chosen name exists too, but the question must be about keep.bin, the file that would be
    // written. Answering No leaves both as they were and shows no further message.
    writeBytes(folder_ / "keep.tlv", {6});
    hook_.clear();
    hook_.chooseFile(folder_ / "keep.tlv");
    hook_.answerMessage(kxp::Answer::No);
    controller_.OnMakeBinFile();
    ASSERT_EQ(hook_.messages().size(), 1u);
    EXPECT_EQ(lastMessage(), (folder_ / "keep.bin") + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(readBytes(folder_ / "keep.bin"), std::vector<uint8_t>{5});
    EXPECT_EQ(readBytes(folder_ / "keep.tlv"), std::vector<uint8_t>{6});
}

TEST_F(ControllerTest, MakeBinFileReportsAFolderInTheWay)
{
    std::filesystem::create_directories(folder_.path() / "out.bin");
    hook_.chooseFile(folder_ / "out.tlv");
    controller_.OnMakeBinFile();
    // Checks the last message, which leaves open whether a question about replacing the existing
    // name came before the error.
    EXPECT_EQ(hook_.messages().back().request.icon, kxp::MsgIcon::Error);
    EXPECT_NE(lastMessage().find(folder_ / "out.bin"), std::string::npos);
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"out.bin"});
}

TEST_F(ControllerTest, CloseAsksYesNo)
{
    hook_.answerMessage(kxp::Answer::No);
    EXPECT_FALSE(controller_.OnCloseRequest());
    hook_.answerMessage(kxp::Answer::Yes);
    EXPECT_TRUE(controller_.OnCloseRequest());
    const kxp::MessageBoxRequest& request = hook_.messages().back().request;
    EXPECT_EQ(request.text, "Close?");
    EXPECT_EQ(request.caption, "Plansmith Exit");
    EXPECT_EQ(request.buttons, kxp::MsgButtons::YesNo);
}

TEST(PlansmithPaths, NamesAndNumbers)
{
    EXPECT_EQ(folderOf("/a/b/c.tlv"), "/a/b");
    EXPECT_EQ(folderOf("c.tlv"), "");
    // A dot in a folder name is not an extension: /a.b/c still gets .tlv added, and the bin base
    // path below stays whole for the same reason.
    EXPECT_EQ(tlvPathFor("/a.b/c"), "/a.b/c.tlv");
    EXPECT_EQ(tlvPathFor("/a/c.Tlv"), "/a/c.Tlv");
    EXPECT_EQ(binBasePathFor("/a.b/c"), "/a.b/c");
    // A leading dot marks a hidden file and does not start an extension. Cutting there would leave
    // an empty file name.
    EXPECT_EQ(binBasePathFor("/a/.hidden"), "/a/.hidden");
    EXPECT_EQ(binBasePathFor("/a/c.d.e"), "/a/c.d");
    // The whole text has to be a number that fits 32 bits. 1x gives 0 and not 1, and 99999999999
    // gives 0 instead of a wrapped or clamped value.
    const std::pair<const char*, int32_t> numbers[] = {{"12", 12},   {"-7", -7}, {"", 0},
                                                       {"1x", 0},    {"x", 0},   {"99999999999", 0},
                                                       {"+5", 5}};
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(parseSignedDecimal(text), value) << text;
}

}  // namespace
}  // namespace plansmith
