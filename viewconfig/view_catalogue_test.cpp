/*
 * Checks the two mode tables, the rebuilding of the catalogue, and the look-ups with both matching
 * and missing values. Each test of ViewLists fills its own object first, because the look-ups read
 * what FillViewCatalogue stored.
 */
#include "view_catalogue.h"

#include <gtest/gtest.h>

namespace plansmith {
namespace {

TEST(ViewCatalogue, TablesHoldTheSeventeenModesByIdAndScreenMode)
{
    const char* names[] = {"Off", "T1", "T2 + F1", "T4 + F2", "F3 + T3", "T2 + R1", "T4 + R2", "R3 + T5", "LT1 + T3",
                           "LT2 + T5", "T4 + LT3", "T2 + RT1", "T4 + RT2", "R3 + RT3", "LT1 + RT1", "LT1 + R1",
                           "F3 + R1"};
    for (int i = 0; i < kViewModeCount; ++i) {
        EXPECT_EQ(LANDSCAPE_VIEW_MODES[i].name, names[i]);
        EXPECT_EQ(LANDSCAPE_VIEW_MODES[i].id, i);
        EXPECT_EQ(LANDSCAPE_VIEW_MODES[i].screenMode, 0);
        EXPECT_EQ(PORTRAIT_VIEW_MODES[i].name, names[i]);
        EXPECT_EQ(PORTRAIT_VIEW_MODES[i].screenMode, 1);
    }
}

TEST(ViewCatalogue, FillOffersEverythingButOff)
{
    ViewLists lists;
    // This leftover entry gives the emptiness check below something to prove, since a new list is
    // empty anyway.
    lists.mainEntries.push_back({"T1", 1, 0, 2, 0});
    lists.FillViewCatalogue(7);  // any mode but 0 is portrait
    EXPECT_TRUE(lists.mainEntries.empty());
    ASSERT_EQ(lists.catalogueEntries.size(), 17u);
    EXPECT_EQ(lists.catalogueEntries[16].row, 16);
    EXPECT_EQ(lists.catalogueEntries[16].screenMode, 1);
    EXPECT_EQ(lists.catalogueEntries[16].kind, 2);
    // "Off" is left out, so the name at index 0 belongs to catalogue entry 1.
    ASSERT_EQ(lists.catalogueNames.size(), 16u);
    EXPECT_EQ(lists.catalogueNames.front(), "T1");
    EXPECT_EQ(lists.catalogueNames.back(), "F3 + R1");
}

TEST(ViewCatalogue, LookUps)
{
    ViewLists lists;
    lists.FillViewCatalogue(0);
    EXPECT_EQ(lists.FindViewIdByName("t4 + f2"), 3);
    // Spaces count: five characters against the seven of "T4 + F2" fail on size alone.
    EXPECT_EQ(lists.FindViewIdByName("T4+F2"), 0);
    EXPECT_EQ(lists.FindViewIdByName(""), 0);
    // Here 0 is the real id of "Off", not a failed search.
    EXPECT_EQ(lists.FindViewIdByName("Off"), 0);
    EXPECT_EQ(lists.FindCatalogueIndex(42), 0);
    EXPECT_EQ(lists.FindCatalogueIndex(16), 16);
    EXPECT_EQ(lists.FindViewNameById(42), "");
    EXPECT_EQ(lists.FindViewNameById(12), "T4 + RT2");
    // Id 1 stands at indexes 0 and 2; the scan stops at the first, giving 0 + 1 = 1.
    lists.mainEntries = {{"T1", 1, 0, 2, 0}, {"T2 + F1", 2, 1, 2, 0}, {"T1", 1, 2, 2, 0}};
    EXPECT_EQ(lists.FindMainViewPosition(1), 1);
    EXPECT_EQ(lists.FindMainViewPosition(2), 2);
    EXPECT_EQ(lists.FindMainViewPosition(5), 0);
    EXPECT_EQ(idText(3), "0x03");
    EXPECT_EQ(idText(16), "0x10");
}

}  // namespace
}  // namespace plansmith
