/*
 * Builds two constant tables of the same 17 view modes, one for each screen mode, and copies one
 * of them into a ViewLists catalogue. The look-ups scan their list from the front, so the first
 * match wins, and on a new ViewLists they find nothing until the lists are filled. From the name
 * and index look-ups, 0 can mean either "Off" or no match.
 */
#include "view_catalogue.h"

#include <cctype>
#include <cstdio>

namespace plansmith {
namespace {

ViewModeTable makeTable(int32_t screenMode)
{
    // A name's position becomes its id: "T4 + F2" at index 3 gets id 3. Inserting or reordering
    // names renumbers the modes.
    static const char* const names[kViewModeCount] = {
        "Off",      "T1",       "T2 + F1",  "T4 + F2",  "F3 + T3",   "T2 + R1",
        "T4 + R2",  "R3 + T5",  "LT1 + T3", "LT2 + T5", "T4 + LT3",  "T2 + RT1",
        "T4 + RT2", "R3 + RT3", "LT1 + RT1", "LT1 + R1", "F3 + R1",
    };
    ViewModeTable table;
    for (int i = 0; i < kViewModeCount; ++i)
        table[i] = {names[i], static_cast<uint8_t>(i), screenMode};
    return table;
}

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // The casts keep tolower defined where plain char is signed and a byte is negative.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

const ViewModeTable LANDSCAPE_VIEW_MODES = makeTable(0);
const ViewModeTable PORTRAIT_VIEW_MODES = makeTable(1);

void ViewLists::FillViewCatalogue(int32_t screenMode)
{
    catalogueEntries.clear();
    mainEntries.clear();
    subEntries.clear();
    catalogueNames.clear();
    const ViewModeTable& table = screenMode == 0 ? LANDSCAPE_VIEW_MODES : PORTRAIT_VIEW_MODES;
    for (int i = 0; i < kViewModeCount; ++i) {
        const ViewModeEntry& entry = table[i];
        catalogueEntries.push_back({entry.name, entry.id, i, 2, entry.screenMode});
        if (i >= 1)
            catalogueNames.push_back(entry.name);
    }
}

int32_t ViewLists::FindViewIdByName(const std::string& text) const
{
    for (const CViewParam& entry : catalogueEntries)
        if (equalIgnoringCase(entry.name, text))
            return entry.id;
    return 0;
}

std::string ViewLists::FindViewNameById(int32_t id) const
{
    for (const CViewParam& entry : catalogueEntries)
        if (entry.id == id)
            return entry.name;
    return {};
}

int ViewLists::FindMainViewPosition(int32_t id) const
{
    // Counting from 1 leaves 0 free to mean absent.
    for (size_t i = 0; i < mainEntries.size(); ++i)
        if (mainEntries[i].id == id)
            return static_cast<int>(i) + 1;
    return 0;
}

int ViewLists::FindCatalogueIndex(int32_t id) const
{
    for (size_t i = 0; i < catalogueEntries.size(); ++i)
        if (catalogueEntries[i].id == id)
            return static_cast<int>(i);
    return 0;
}

std::string idText(int32_t id)
{
    // The longest result, such as 0xFFFFFFFF for -1, needs 11 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(id));
    return text;
}

}  // namespace plansmith
