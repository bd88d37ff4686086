/*
 * Drives the colour button with clicks, hovers, keys and direct calls, and checks the colour it
 * ends up with against the notices its handler records. Each test starts from a fresh, visible
 * button of colour 0x123456 with tracking on and both popup boxes labelled. Answers for the colour
 * dialog are queued on a scripted hook before the custom box is chosen.
 */
#include "colour_button.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <utility>
#include <vector>

#include "scripted_modal.h"
#include "test_application.h"

namespace kxp {
namespace {

class ColourButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before a widget is constructed, so this call comes first
        // and the button is made here instead of being a plain member.
        testApplication();
        owned = std::make_unique<CColorButton>("Color");
        CColorButton& button = *owned;
        button.resize(80, 24);
        button.setColour(0x123456);
        button.setDefaultColour(0x0000FF);
        button.setDefaultText("Default color");
        button.setCustomText("More colors...");
        button.setTrackSelection(true);
        button.onNotice([this](int notice, uint32_t colour) {
            notices.emplace_back(notice, colour);
            // The 7 differs from the default result of 1, so a test can tell that lastResult()
            // holds the handler's answer to SelEndOk.
            return notice == SelEndOk ? 7 : 1;
        });
        button.show();
    }
    // Declared before the scope that refers to it: members are destroyed in reverse order, so the
    // hook outlives the scope.
    ScriptedModalHook hook;
    ScopedModalHook scope{hook};
    std::unique_ptr<CColorButton> owned;
    CColorButton& button() { return *owned; }
    std::vector<std::pair<int, uint32_t>> notices;
};

TEST_F(ColourButtonTest, ColourSetByTheProgramSendsNoNotice)
{
    button().setColour(0xFF00AABB);
    EXPECT_EQ(button().colour(), 0x00AABBu) << "only the three colour bytes";
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(button().text().toStdString(), "Color");
}

TEST_F(ColourButtonTest, TrackedSelectionShowsAtOnceAndClickMakesItFinal)
{
    QTest::mouseClick(&button(), Qt::LeftButton);
    CColourPopup* popup = button().popup();
    ASSERT_NE(popup, nullptr);
    popup->hover(2);
    EXPECT_EQ(button().colour(), standardColour(2));
    popup->hover(CColourPopup::DefaultChoice);
    EXPECT_EQ(button().colour(), 0x0000FFu);
    // A click on a cell, through the popup's own mouse handling.
    const QPoint cell = popup->cellRect(27).center();
    // Moving onto the cell previews 0x00FF00 first, which is why CloseUp in the list below already
    // carries that colour.
    QTest::mouseMove(popup, cell);
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, cell);
    EXPECT_EQ(button().colour(), 0x00FF00u);
    EXPECT_EQ(button().popup(), nullptr);
    EXPECT_EQ(button().lastResult(), 7) << "the owner's answer to the final choice";
    const std::vector<std::pair<int, uint32_t>> expected = {{DropDown, 0x123456},
                                                            {SelChange, standardColour(2)},
                                                            {SelChange, 0x0000FF},
                                                            {SelChange, 0x00FF00},
                                                            {CloseUp, 0x00FF00},
                                                            {SelEndOk, 0x00FF00}};
    EXPECT_EQ(notices, expected);
}

TEST_F(ColourButtonTest, CancelPutsTheColourBackAndUntrackedHoverSendsNothing)
{
    struct Case {
        bool track;
        bool escape;     // Escape key, else a click outside the popup
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        notices.clear();
        button().setTrackSelection(c.track);
        button().openPopup();
        CColourPopup* popup = button().popup();
        ASSERT_NE(popup, nullptr);
        popup->hover(5);
        EXPECT_EQ(button().colour(), c.track ? standardColour(5) : 0x123456u);
        if (c.escape)
            QTest::keyClick(popup, Qt::Key_Escape);
        else
            popup->close();
        EXPECT_EQ(button().colour(), 0x123456u);
        EXPECT_EQ(button().popup(), nullptr);
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back().first, SelEndCancel);
        // Tracked, the four are DropDown, SelChange, CloseUp and SelEndCancel; untracked hovering
        // sends no SelChange, which leaves three.
        EXPECT_EQ(notices.size(), c.track ? 4u : 3u);
    }
}

TEST_F(ColourButtonTest, MoreColorsOpensTheColourDialogThroughTheHook)
{
    hook.chooseColour(0x00C0FFEE);
    hook.cancelColour();
    button().openPopup();
    // Cell 9 puts 0x0066FF on the button, so the check of the request shows that the dialog starts
    // from the popup's stored colour and not from the preview.
    button().popup()->hover(9);
    button().popup()->choose(CColourPopup::CustomChoice);
    ASSERT_EQ(hook.colours().size(), 1u);
    EXPECT_EQ(hook.colours()[0].request.initial, 0x123456u) << "the colour before the pointer moved";
    EXPECT_EQ(button().colour(), 0xC0FFEEu);
    EXPECT_EQ(notices.back(), std::make_pair(int(SelEndOk), 0xC0FFEEu));

    // This second popup starts from 0xC0FFEE, so that is the colour the cancelled dialog puts
    // back.
    button().openPopup();
    button().popup()->choose(CColourPopup::CustomChoice);
    EXPECT_EQ(button().colour(), 0xC0FFEEu) << "a cancelled dialog keeps the colour";
    EXPECT_EQ(notices.back().first, SelEndCancel);
    EXPECT_EQ(hook.unscripted(), 0);
}

TEST_F(ColourButtonTest, ADisabledButtonOpensNothing)
{
    button().setEnabled(false);
    // Called directly because Qt emits no click for a mouse press on a disabled button, which
    // would leave the check inside openPopup() untested.
    button().openPopup();
    EXPECT_EQ(button().popup(), nullptr);
    EXPECT_TRUE(notices.empty());
}

}  // namespace
}  // namespace kxp
