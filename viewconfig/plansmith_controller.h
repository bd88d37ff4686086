// What the view configuration maker's dialog does, apart from its widgets:
// the record, the view lists, what every control shows, the handlers and the
// file commands. The dialog shows this state and forwards user input here;
// tests drive it directly.
#ifndef PLANSMITH_CONTROLLER_H
#define PLANSMITH_CONTROLLER_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app_config.h"
#include "flash_data.h"
#include "view_catalogue.h"

namespace plansmith {

// Control ids of the main dialog.
enum : int {
    IDC_SCREEN_MODE = 1000,
    IDC_SCENARIO_TYPE = 1001,
    IDC_PARKING_GUIDE = 1002,
    IDC_SPEED_PULSE = 1003,
    IDC_LIMITED_PULSE = 1004,
    IDC_TOTAL_VIEW_COUNT = 1005,
    IDC_MAIN_VIEW_COUNT = 1006,
    IDC_SUB_VIEW_COUNT = 1007,
    IDC_MAIN_VIEW_LIST = 1008,
    IDC_SUB_VIEW_LIST = 1012,
    IDC_CATALOGUE_LIST = 1016,
    IDC_DEFAULT_VIEW = 1017,
    IDC_SPEED_VIEW = 1018,
    IDC_REAR_GEAR_VIEW = 1019,
    IDC_REAR_GEAR_DELAY = 1020,
    IDC_EMERGENCY_VIEW = 1021,
    IDC_EMERGENCY_DELAY = 1022,
    IDC_LEFT_TURN_VIEW = 1023,
    IDC_LEFT_TURN_DELAY = 1024,
    IDC_RIGHT_TURN_VIEW = 1025,
    IDC_RIGHT_TURN_DELAY = 1026,
    IDC_TITLE_PICTURE = 1028,
};

// Menu commands.
enum : int {
    ID_SAVE_FILE = 32772,
    ID_MAKE_BIN_FILE = 32773,
    ID_SET_DEFAULT_LANDSCAPE = 32774,
    ID_SET_DEFAULT_PORTRAIT = 32775,
    ID_SAVE_AS = 32776,
    ID_EXIT_APPLICATION = 32777,
    ID_LOAD_FILE = 32779,
    ID_ABOUT = 32780,
};

// The six trigger boxes in the order they are filled and selected.
extern const int kTriggerBoxes[6];
// The four delay boxes: rear gear, emergency, left turn, right turn.
extern const int kDelayBoxes[4];

class PlansmithController {
public:
    PlansmithController();

    // --- state the dialog shows -------------------------------------------
    AppConfigRecord record;
    ViewLists lists;
    std::string currentPath;    // the file Save File overwrites
    std::string lastFolder;     // of the last Save As / Make BinFile
    std::string defaultFolder;  // start folder of the file dialogs
    // Texts bound to the edits 1004 to 1007.
    std::map<int, std::string> editTexts;
    // Items and selections of the drop-down lists (-1: none).
    std::map<int, std::vector<std::string>> comboItems;
    std::map<int, int> comboSel;
    bool fileCommandsEnabled = false;  // Save File, Save As, Make BinFile
    // Increases whenever the lists' rows were rebuilt.
    int listsGeneration = 0;

    // Where the bin file's date comes from.
    FlashDataClock clock = LocalFlashDataDate;

    // --- start-up and refresh ----------------------------------------------
    // The start-up sequence: defaults, fixed boxes, then the Landscape preset.
    // workingFolder is the program's current folder.
    void OnInitDialog(const std::string& workingFolder);
    void FillFixedCombos();
    void RefreshFromRecord();
    void FillTriggerCombos();
    void SelectTriggerViews();
    void OnSetDefaultLandscape();

    // --- handlers -----------------------------------------------------------
    // A trigger box's or the parking-guide box's selection changed to item.
    void OnSelChange(int box, int item);
    // A cell of a view list was edited in place; the list shows the text.
    void OnViewCellEdited(int listId, int row, const std::string& text);

    // --- file commands ------------------------------------------------------
    void OnLoadFile();
    void OnSaveFile();
    void OnSaveAs();
    void OnMakeBinFile();
    // Asks whether to close; true when the user said Yes.
    bool OnCloseRequest();

    // --- record files (messages through the platform's modal hook) ----------
    // Reads a TLV file into the record; true when the file was read.
    bool LoadAppConfigFile(const std::string& path);
    // build clear: the TLV file at path. build set: the bin file at
    // path + ".bin" (path carries no extension). true when written.
    bool SaveAppConfigFile(const std::string& path, bool build);
    // Writes the container at binPath; false (after its message) when the
    // file cannot be written.
    bool WriteAppConfigBin(const std::string& binPath, const std::vector<uint8_t>& payload,
                           const uint8_t binHeaderBytes[6]);

    // The message of the first failing build check; empty when all pass.
    std::string buildCheckFailure() const;
    // The file name proposed by the save dialogs.
    std::string defaultFileName() const;

private:
    void insertFromRecord(const int32_t* ids, int32_t count, std::vector<CViewParam>& entries);
    void takeLimitedPulse();
    std::string startFolder() const;
    bool confirmOverwrite(const std::string& path) const;
    // Save dialog for the given filter; false when the user cancels.
    bool askSavePath(const char* filter, std::string* chosen);
    void info(const std::string& text) const;
};

// The folder part of a path (up to its last '/'); empty without one.
std::string folderOf(const std::string& path);
// Save As: the path, with ".tlv" appended unless it already ends so.
std::string tlvPathFor(const std::string& chosen);
// Make BinFile: the chosen path without its extension.
std::string binBasePathFor(const std::string& chosen);
// A signed decimal; 0 for a text that is not one.
int32_t parseSignedDecimal(const std::string& text);

// Framework message caption of the program.
extern const char* const kAppCaption;

}  // namespace plansmith

#endif
