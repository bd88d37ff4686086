// The display unit's view modes as the maker lists them, and the entries of
// the dialog's view lists.
#ifndef PLANSMITH_VIEW_CATALOGUE_H
#define PLANSMITH_VIEW_CATALOGUE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace plansmith {

struct ViewModeEntry {
    std::string name;
    uint8_t id;
    int32_t screenMode;  // 0 in the landscape table, 1 in the portrait table
};

constexpr int kViewModeCount = 17;  // ids 0 ("Off") to 16
using ViewModeTable = std::array<ViewModeEntry, kViewModeCount>;
extern const ViewModeTable LANDSCAPE_VIEW_MODES;
extern const ViewModeTable PORTRAIT_VIEW_MODES;

// One row of a view list (or of the catalogue).
struct CViewParam {
    std::string name;
    int32_t id = 0;
    int32_t row = 0;   // list position when the entry was made
    int32_t kind = 2;
    int32_t screenMode = 0;
};

// The catalogue of the current screen mode and the entries of the main and
// sub view lists, with the look-ups between names, ids and list positions.
struct ViewLists {
    std::vector<CViewParam> catalogueEntries;  // all 17, in table order
    std::vector<CViewParam> mainEntries;
    std::vector<CViewParam> subEntries;
    std::vector<std::string> catalogueNames;   // entries 1 to 16: the editor's choices

    // Rebuilds the catalogue for a screen mode (0 landscape, any other value
    // portrait) and empties both view lists.
    void FillViewCatalogue(int32_t screenMode);
    // Case-insensitive name match; 0 when no entry has the name.
    int32_t FindViewIdByName(const std::string& text) const;
    // Empty when no entry has the id.
    std::string FindViewNameById(int32_t id) const;
    // 1 + index of the first main entry with the id; 0 when none has it.
    int FindMainViewPosition(int32_t id) const;
    // Index of the first catalogue entry with the id; 0 ("Off") when none.
    int FindCatalogueIndex(int32_t id) const;
};

// "0x%0.2X" of an id.
std::string idText(int32_t id);

}  // namespace plansmith

#endif
