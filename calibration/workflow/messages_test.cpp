// The tool's message boxes: its caption, OK as the only answer, the icon and
// the stay-on-top flag as asked.
#include "messages.h"

#include <gtest/gtest.h>

#include <iterator>

#include "scripted_modal.h"

namespace calibtool {
namespace {

TEST(ToolMessages, CarryTheToolsCaptionAndAnOkButton)
{
    EXPECT_STREQ(kCaption, "360 Tarvik");
    kxp::ScriptedModalHook hook;
    kxp::ScopedModalHook scope(hook);
    const struct {
        kxp::MsgIcon icon;
        bool topmost;
    } cases[] = {{kxp::MsgIcon::Error, true}, {kxp::MsgIcon::Information, false}, {kxp::MsgIcon::Warning, true}};
    for (const auto& c : cases)
        ShowMessage("Config File error!", c.icon, c.topmost, nullptr);
    ASSERT_EQ(hook.messages().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const kxp::MessageBoxRequest& m = hook.messages()[i].request;
        EXPECT_EQ(m.text, "Config File error!");
        EXPECT_EQ(m.caption, "360 Tarvik");
        EXPECT_EQ(m.buttons, kxp::MsgButtons::Ok);
        EXPECT_EQ(m.icon, cases[i].icon);
        EXPECT_EQ(m.topmost, cases[i].topmost);
    }
    EXPECT_EQ(hook.unscripted(), 3);
}

}  // namespace
}  // namespace calibtool
