/*
 * Holds the dialog's logic: user actions change the record, and the record is turned back into
 * combo, edit and list contents. OnInitDialog has to run first, since it sets the header bytes,
 * the defaults and the fixed combo items that later selections are checked against. Loading or
 * applying the preset changes the record and then rebuilds everything through RefreshFromRecord,
 * while single edits update the record and only the controls that depend on it. Saving takes the
 * limited pulse from its edit box, encodes the record and replaces the target file; the bin route
 * first checks that the record is complete.
 */
#include "plansmith_controller.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app_config_bin.h"
#include "file_io.h"
#include "modal.h"

namespace plansmith {

// Every box listed here gets the same item list from FillTriggerCombos, and OnSelChange uses
// membership to recognise a trigger box. A new trigger also needs a case there and a line in
// SelectTriggerViews.
const int kTriggerBoxes[6] = {IDC_DEFAULT_VIEW,   IDC_SPEED_VIEW,     IDC_REAR_GEAR_VIEW,
                              IDC_EMERGENCY_VIEW, IDC_LEFT_TURN_VIEW, IDC_RIGHT_TURN_VIEW};
const int kDelayBoxes[4] = {IDC_REAR_GEAR_DELAY, IDC_EMERGENCY_DELAY, IDC_LEFT_TURN_DELAY,
                            IDC_RIGHT_TURN_DELAY};
const char* const kAppCaption = "QuelZumPlansmith";

namespace {

const char* const kTlvFilter = "TLV Data (*.tlv, *.tlv) | *.tlv; *.tlv | All Files(*.*)|*.*||";
const char* const kBinFilter = "Bin File (*.bin, *.bin) | *.bin; *.bin | All Files(*.*)|*.*||";

// The file-name part of a path and the position of its extension's '.'
// (a '.' after at least one character), npos without one.
size_t extensionDot(const std::string& path, size_t* nameStart = nullptr)
{
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (nameStart)
        *nameStart = start;
    // The last dot may belong to a folder or begin the name, and neither counts as an extension.
    // In "/a.b/c" the dot is at 2 and the name starts at 5; in ".tlv" both are at 0. Both give
    // npos.
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= start)
        return std::string::npos;
    return dot;
}

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    // The cast to unsigned char is required: std::tolower is undefined for negative values other
    // than EOF, which a plain char from a non-ASCII path can have.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void loadError(const std::string& path, int error)
{
    kxp::messageBox(kxp::fileErrorText(path, error), kAppCaption, kxp::MsgIcon::Error);
}

void saveError(const std::string& path, int error)
{
    kxp::messageBox(kxp::saveErrorText(path, error), kAppCaption, kxp::MsgIcon::Error);
}

}  // namespace

// The slash is dropped: "/a/b.tlv" gives "/a". A path without a slash, or with its only slash at
// the front, gives an empty string, which startFolder treats as no folder remembered.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A different extension is kept and added to, not replaced: "unit.txt" becomes "unit.txt.tlv",
// while "unit.TLV" is returned as it is.
std::string tlvPathFor(const std::string& chosen)
{
    const size_t dot = extensionDot(chosen);
    if (dot != std::string::npos && equalsIgnoringCase(chosen.substr(dot), ".tlv"))
        return chosen;
    return chosen + ".tlv";
}

// Drops whatever extension is present, so "/d/unit.tlv" gives "/d/unit" and "unit.v2" gives
// "unit". The callers add ".bin" themselves.
std::string binBasePathFor(const std::string& chosen)
{
    const size_t dot = extensionDot(chosen);
    return dot == std::string::npos ? chosen : chosen.substr(0, dot);
}

// Accepts text only if all of it is one number in the 32-bit range, and gives 0 for anything else:
// "-5" gives -5, while "12a", an empty string and "3000000000" give 0. A caller cannot tell bad
// input from a real zero.
int32_t parseSignedDecimal(const std::string& text)
{
    if (text.empty())
        return 0;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int32_t>(value);
}

PlansmithController::PlansmithController()
{
    for (int id : {IDC_LIMITED_PULSE, IDC_TOTAL_VIEW_COUNT, IDC_MAIN_VIEW_COUNT, IDC_SUB_VIEW_COUNT})
        editTexts[id] = "0";
}

void PlansmithController::OnInitDialog(const std::string& workingFolder)
{
    defaultFolder = workingFolder + "/data";
    const uint8_t header[6] = {0x83, 0x05, 0x01, 0x00, 0x00, 0x00};
    // These bytes are set before SetDefaultValues, which keeps them while resetting everything
    // else. Read in pairs they are file type 0x8305, version 0x0100 and reserved word 0.
    std::memcpy(record.binHeaderBytes, header, sizeof header);
    fileCommandsEnabled = false;
    SetDefaultValues(record);
    FillFixedCombos();
    comboSel[IDC_SCREEN_MODE] = 0;
    record.screenMode = 0;
    editTexts[IDC_TOTAL_VIEW_COUNT] = std::to_string(record.totalViewCount);
    // Comes last because it ends in RefreshFromRecord, which can only select items that
    // FillFixedCombos has already added. It also enables the file commands that were switched off
    // above.
    OnSetDefaultLandscape();
}

void PlansmithController::FillFixedCombos()
{
    comboItems[IDC_SCREEN_MODE] = {"LANDSCAPE", "PORTRAIT"};
    comboItems[IDC_SCENARIO_TYPE] = {"DEFAULT1", "PREVIOUS1", "DEFAULT2", "PREVIOUS2"};
    comboItems[IDC_PARKING_GUIDE] = {"OFF", "ON"};
    comboItems[IDC_SPEED_PULSE] = {"OFF", "ON"};
    std::vector<std::string> seconds;
    // The item index equals the delay in seconds, so record values from 0 to 10 can be used
    // directly as selections.
    for (int k = 0; k <= 10; ++k)
        seconds.push_back(std::to_string(k) + " Sec");
    for (int box : kDelayBoxes)
        comboItems[box] = seconds;
    // -1 stands for no selection; RefreshFromRecord sets the real ones from the record.
    for (const auto& [box, items] : comboItems)
        comboSel[box] = -1;
    for (int id : {IDC_LIMITED_PULSE, IDC_TOTAL_VIEW_COUNT, IDC_MAIN_VIEW_COUNT, IDC_SUB_VIEW_COUNT})
        editTexts[id] = "0";
}

void PlansmithController::insertFromRecord(const int32_t* ids, int32_t count,
                                           std::vector<CViewParam>& entries)
{
    // A loaded file may claim more entries than the record has slots.
    const int rows = boundedViewCount(count);
    for (int i = 0; i < rows; ++i) {
        // The entry is a copy, so giving it a row in this list leaves the catalogue's own entry
        // unchanged.
        CViewParam entry = lists.catalogueEntries[lists.FindCatalogueIndex(ids[i])];
        entry.row = i;
        entries.push_back(entry);
    }
}

void PlansmithController::RefreshFromRecord()
{
    // A value without a matching item clears the selection but stays in the record: a loaded delay
    // of 12 shows an empty box, as the items end at 10, and a later save still writes 12.
    auto select = [this](int box, int32_t value) {
        const auto& items = comboItems[box];
        comboSel[box] = 0 <= value && value < static_cast<int32_t>(items.size()) ? value : -1;
    };
    select(IDC_SCREEN_MODE, record.screenMode);
    select(IDC_SCENARIO_TYPE, record.scenarioType);
    select(IDC_PARKING_GUIDE, record.parkingGuideLine);
    select(IDC_SPEED_PULSE, record.speedPulse);

    // The order matters from here on. The catalogue for the current screen mode must exist before
    // rows are copied from it, the main rows must exist before the trigger boxes are filled, and
    // the boxes must be filled before their selections are set.
    lists.FillViewCatalogue(record.screenMode);
    insertFromRecord(record.mainViewIds, record.mainViewCount, lists.mainEntries);
    insertFromRecord(record.subViewIds, record.subViewCount, lists.subEntries);
    ++listsGeneration;

    FillTriggerCombos();
    SelectTriggerViews();

    editTexts[IDC_LIMITED_PULSE] = std::to_string(record.limitedPulse);
    editTexts[IDC_TOTAL_VIEW_COUNT] = std::to_string(record.totalViewCount);
    editTexts[IDC_MAIN_VIEW_COUNT] = std::to_string(record.mainViewCount);
    editTexts[IDC_SUB_VIEW_COUNT] = std::to_string(record.subViewCount);

    select(IDC_REAR_GEAR_DELAY, record.rearGearDelay);
    select(IDC_EMERGENCY_DELAY, record.emergencyDelay);
    select(IDC_LEFT_TURN_DELAY, record.leftTurnDelay);
    select(IDC_RIGHT_TURN_DELAY, record.rightTurnDelay);
}

void PlansmithController::FillTriggerCombos()
{
    // Item 0 is blank and means no view, so item k stands for main list slot k - 1. OnSelChange
    // relies on this shift when it turns an item back into an id.
    std::vector<std::string> items{""};
    for (size_t i = 0; i < lists.mainEntries.size() && i < size_t(kViewSlots); ++i)
        items.push_back(lists.FindViewNameById(record.mainViewIds[i]));
    for (int box : kTriggerBoxes) {
        comboItems[box] = items;
        comboSel[box] = -1;
    }
}

// Also changes the record: when the main list lookup gives position 0, the box shows the blank
// item and the trigger is set to zero to match. Refreshing after a load can therefore clear
// triggers that the file had set.
void PlansmithController::SelectTriggerViews()
{
    auto selectWhole = [this](int box, int32_t& view) {
        const int position = lists.FindMainViewPosition(view);
        if (position == 0)
            view = 0;
        comboSel[box] = position;
    };
    auto selectByte = [this](int box, uint32_t& slot) {
        const int position = lists.FindMainViewPosition(viewByte(slot));
        // Only the low byte is cleared, so a slot of 0x0106 becomes 0x0100 and its upper bytes are
        // still saved as they were found.
        if (position == 0)
            slot = withViewByte(slot, 0);
        comboSel[box] = position;
    };
    selectWhole(IDC_DEFAULT_VIEW, record.defaultView);
    selectWhole(IDC_SPEED_VIEW, record.speedView);
    selectByte(IDC_REAR_GEAR_VIEW, record.rearGearView);
    selectByte(IDC_EMERGENCY_VIEW, record.emergencyView);
    selectByte(IDC_LEFT_TURN_VIEW, record.leftTurnView);
    selectByte(IDC_RIGHT_TURN_VIEW, record.rightTurnView);
}

void PlansmithController::OnSetDefaultLandscape()
{
    // With no current path, the next Save File goes through Save As instead of overwriting the
    // file loaded earlier.
    currentPath.clear();
    record.mainViewCount = 6;
    // Added in 32 bits as the unit does: a loaded file's huge sub count wraps.
    record.totalViewCount = static_cast<int32_t>(static_cast<uint32_t>(record.subViewCount) + 6u);
    for (int i = 0; i < kViewSlots; ++i) {
        record.mainViewIds[i] = 0;
        record.subViewIds[i] = 0;
    }
    // Every trigger id set below is one of these six. A trigger outside the main list would be
    // reset by SelectTriggerViews during the refresh.
    const int32_t preset[6] = {3, 6, 1, 9, 12, 7};
    for (int i = 0; i < 6; ++i)
        record.mainViewIds[i] = preset[i];
    record.screenMode = 0;
    record.parkingGuideLine = 1;
    record.defaultView = 3;
    record.speedView = 7;
    record.rearGearView = 6;
    record.leftTurnView = 9;
    record.rightTurnView = 12;
    record.emergencyView = 1;
    record.layoutCode = 2;
    record.scenarioType = 0;
    RefreshFromRecord();
    fileCommandsEnabled = true;
}

void PlansmithController::OnSelChange(int box, int item)
{
    if (box == IDC_PARKING_GUIDE) {
        record.parkingGuideLine = item;
        comboSel[box] = item;
        return;
    }
    bool trigger = false;
    for (int t : kTriggerBoxes)
        trigger = trigger || t == box;
    if (!trigger)
        return;
    const int items = static_cast<int>(comboItems[box].size());
    // The last test keeps item - 1 inside the sixteen id slots even if the box held more items.
    if (item < 0 || item >= items || item - 1 >= kViewSlots)
        return;
    comboSel[box] = item;
    // With the preset list, item 2 picks slot 1 and so view 6, while item 0 stores 0 for no view.
    const int32_t id = item == 0 ? 0 : record.mainViewIds[item - 1];
    // Four of the triggers own just the low byte of their slot. Choosing view 9 over 0x0106 gives
    // 0x0109, whereas the default and speed triggers take the whole id.
    const uint8_t low = static_cast<uint8_t>(id & 0xFF);
    switch (box) {
    case IDC_DEFAULT_VIEW: record.defaultView = id; break;
    case IDC_SPEED_VIEW: record.speedView = id; break;
    case IDC_REAR_GEAR_VIEW: record.rearGearView = withViewByte(record.rearGearView, low); break;
    case IDC_EMERGENCY_VIEW: record.emergencyView = withViewByte(record.emergencyView, low); break;
    case IDC_LEFT_TURN_VIEW: record.leftTurnView = withViewByte(record.leftTurnView, low); break;
    case IDC_RIGHT_TURN_VIEW: record.rightTurnView = withViewByte(record.rightTurnView, low); break;
    default: break;
    }
}

void PlansmithController::OnViewCellEdited(int listId, int row, const std::string& text)
{
    // Edits in any other list are ignored, so the sub view ids change only through a load, the
    // defaults or the preset.
    if (listId != IDC_MAIN_VIEW_LIST)
        return;
    if (row < 0 || row >= static_cast<int>(lists.mainEntries.size()) || row >= kViewSlots)
        return;
    const int32_t id = lists.FindViewIdByName(text);
    lists.mainEntries[row].name = text;
    lists.mainEntries[row].id = id;
    // The record has to be updated before the calls below, because the trigger boxes take their
    // names from the record's ids. If a trigger pointed at the view just replaced and no other row
    // holds it, the lookup no longer finds it and the trigger is cleared.
    record.mainViewIds[row] = id & 0xFF;
    FillTriggerCombos();
    SelectTriggerViews();
}

// The remembered folder is set when a save path is accepted, and Load File then starts there too.
std::string PlansmithController::startFolder() const
{
    return lastFolder.empty() ? defaultFolder : lastFolder;
}

std::string PlansmithController::defaultFileName() const
{
    return record.screenMode == 0 ? "qzAppConfig_Land" : "qzAppConfig_Port";
}

void PlansmithController::info(const std::string& text) const
{
    kxp::messageBox(text, kAppCaption, kxp::MsgIcon::Information);
}

bool PlansmithController::confirmOverwrite(const std::string& path) const
{
    if (!kxp::fileExists(path))
        return true;
    return kxp::messageBox(path + " already exists.\nDo you want to replace it?", "Confirm Save As",
                           kxp::MsgIcon::Warning, kxp::MsgButtons::YesNo) == kxp::Answer::Yes;
}

// Typing in the box does not reach the record by itself, so each save route calls this just before
// encoding. Text that is not a valid number is stored as 0.
void PlansmithController::takeLimitedPulse()
{
    record.limitedPulse = parseSignedDecimal(editTexts[IDC_LIMITED_PULSE]);
}

void PlansmithController::OnLoadFile()
{
    kxp::FileDialogRequest request;
    request.kind = kxp::FileDialogKind::Open;
    request.filter = kTlvFilter;
    request.initialFolder = startFolder();
    request.fileMustExist = true;
    request.hideReadOnly = true;
    const kxp::FileDialogAnswer answer = kxp::fileDialog(request);
    // Cancelling leaves the record, the current path and the enabled state as they were.
    if (!answer.accepted)
        return;
    // Only a file that was read becomes the one Save File overwrites.
    if (LoadAppConfigFile(answer.path))
        currentPath = answer.path;
    fileCommandsEnabled = true;
}

void PlansmithController::OnSaveFile()
{
    if (currentPath.empty()) {
        OnSaveAs();
        return;
    }
    takeLimitedPulse();
    SaveAppConfigFile(currentPath, false);
}

bool PlansmithController::askSavePath(const char* filter, std::string* chosen)
{
    kxp::FileDialogRequest request;
    request.kind = kxp::FileDialogKind::Save;
    request.filter = filter;
    request.defaultName = defaultFileName();
    request.defaultExt = ".tlv";
    request.initialFolder = startFolder();
    request.hideReadOnly = true;
    // The question about an existing file is asked by the caller, about the
    // file that is actually written.
    request.overwritePrompt = false;
    const kxp::FileDialogAnswer answer = kxp::fileDialog(request);
    if (!answer.accepted)
        return false;
    // Remembered as soon as a name is accepted, even if the user then declines to overwrite the
    // file.
    lastFolder = folderOf(answer.path);
    *chosen = answer.path;
    return true;
}

void PlansmithController::OnSaveAs()
{
    std::string chosen;
    if (!askSavePath(kTlvFilter, &chosen))
        return;
    // The extension is settled before the overwrite question, so that question and the write
    // concern the same file.
    const std::string path = tlvPathFor(chosen);
    if (!confirmOverwrite(path))
        return;
    takeLimitedPulse();
    SaveAppConfigFile(path, false);
}

// Gives the message for the first condition that fails, or an empty string when the record may be
// built. Only the bin route asks; a TLV file can be saved with an incomplete record.
std::string PlansmithController::buildCheckFailure() const
{
    const AppConfigRecord& r = record;
    if (r.mainViewCount < 6)
        return "View Count parameter is smaller than 6.";
    if (r.totalViewCount < 6)
        return "Total View Count parameter is smaller than 6.";
    // The count alone is not enough, as a slot within it can still hold 0. The first six slots are
    // tested here, and later ones may be empty.
    for (int i = 0; i < 6; ++i)
        if (r.mainViewIds[i] == 0)
            return "View ID is not properly.";
    if (r.defaultView == 0)
        return "The default trigger is not set.";
    if (r.speedView == 0)
        return "The speed limit trigger is not set.";
    // The byte-sized slots are judged by their low byte, so 0x0100 counts as not set although the
    // whole value is nonzero.
    if (viewByte(r.rearGearView) == 0)
        return "The rear trigger is not set.";
    if (viewByte(r.leftTurnView) == 0)
        return "The left trigger is not set.";
    if (viewByte(r.rightTurnView) == 0)
        return "The right trigger is not set.";
    if (viewByte(r.emergencyView) == 0)
        return "The emergency trigger is not set.";
    return {};
}

void PlansmithController::OnMakeBinFile()
{
    const std::string failure = buildCheckFailure();
    if (!failure.empty()) {
        kxp::messageBox(failure, kAppCaption, kxp::MsgIcon::Warning);
        return;
    }
    std::string chosen;
    if (!askSavePath(kBinFilter, &chosen))
        return;
    // The base has no extension and SaveAppConfigFile adds ".bin", so the question below has to
    // add the same ending to name the file that will be replaced.
    const std::string base = binBasePathFor(chosen);
    if (!confirmOverwrite(base + ".bin"))
        return;
    takeLimitedPulse();
    SaveAppConfigFile(base, true);
}

bool PlansmithController::OnCloseRequest()
{
    return kxp::messageBox("Close?", "Plansmith Exit", kxp::MsgIcon::Question, kxp::MsgButtons::YesNo) ==
           kxp::Answer::Yes;
}

bool PlansmithController::LoadAppConfigFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    // One byte past the layout is enough to tell a longer file; the rest of
    // it is never read.
    const int error = kxp::readWholeFile(path, bytes, kAppConfigTlvSize + 1);
    if (error != 0) {
        loadError(path, error);
        return false;
    }
    // The reader places every group by the fixed layout alone, so a file of
    // another size or with other element headers (a shorter one, the bin
    // file, any other file) would fill the record with the wrong bytes, or
    // mix two configurations; and Save File would then write that back.
    const std::string fault = appConfigTlvFault(bytes.data(), bytes.size());
    if (!fault.empty()) {
        kxp::messageBox(path + " " + fault, kAppCaption, kxp::MsgIcon::Error);
        return false;
    }
    // The record is first touched here, after both the read and the layout check have passed, so a
    // failed load leaves the current configuration intact.
    decodeAppConfigTlv(record, bytes.data(), bytes.size());
    if (kxp::messageBox("Complete to Load data from file", kAppCaption, kxp::MsgIcon::Information) ==
        kxp::Answer::Ok)
        RefreshFromRecord();
    return true;
}

bool PlansmithController::SaveAppConfigFile(const std::string& path, bool build)
{
    // The path means different things in the two modes: the complete file name for a TLV save, but
    // a base without extension for a build.
    if (!build) {
        const int error = kxp::replaceFile(path, encodeAppConfigTlv(record));
        if (error != 0) {
            saveError(path, error);
            return false;
        }
        info("Complete to save file. \n" + path);
        return true;
    }
    // The bin file is built in memory and written in one go: no file beside
    // it is created, overwritten or deleted.
    if (!WriteAppConfigBin(path + ".bin", appConfigBinPayload(record), record.binHeaderBytes))
        return false;
    info("Complete to build bin file");
    return true;
}

bool PlansmithController::WriteAppConfigBin(const std::string& binPath, const std::vector<uint8_t>& payload,
                                            const uint8_t binHeaderBytes[6])
{
    const std::vector<uint8_t> bytes = appConfigBinFile(payload, binHeaderBytes, clock());
    // An empty result means the container could not be built. Turning that into ENOMEM lets it
    // share the error message used for a failed write, and no file is touched in that case.
    const int error = bytes.empty() ? ENOMEM : kxp::replaceFile(binPath, bytes);
    if (error != 0) {
        saveError(binPath, error);
        return false;
    }
    return true;
}

}  // namespace plansmith
