/*
 * Checks the filter conversion and the order in which hooks are chosen, with scripted hooks in
 * place of windows. A test queues answers on a hook, calls the same free functions that program
 * code uses, then inspects what the hook recorded. The registry is process-wide, so both hook
 * tests put back what they replaced and confirm it by comparing the address of the hook in use.
 */
#include "modal.h"

#include <gtest/gtest.h>

#include <QDialog>

#include "scripted_modal.h"
#include "test_application.h"
#include "window_modal.h"

namespace kxp {
namespace {

TEST(QtNameFilters, ConvertsPairsAndKeepsDescriptions)
{
    struct Case {
        const char* filter;
        const char* expected;
    };
    // The first two cases have spaces around bars and semicolons, which are trimmed, and a
    // repeated pattern, which is kept twice. The last two hold no complete pair and so convert to
    // an empty string.
    const Case cases[] = {
        {"TLV Data (*.tlv, *.tlv) | *.tlv; *.tlv | All Files(*.*)|*.*||",
         "TLV Data (*.tlv, *.tlv) (*.tlv *.tlv);;All Files(*.*) (*)"},
        {"Bin File (*.bin, *.bin) | *.bin; *.bin | All Files(*.*)|*.*||",
         "Bin File (*.bin, *.bin) (*.bin *.bin);;All Files(*.*) (*)"},
        {"Bitmap|*.bmp||", "Bitmap (*.bmp)"},
        {"", ""},
        {"Dangling description only", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qtNameFilters(c.filter), c.expected) << c.filter;
}

TEST(ModalHook, ScriptedAnswersAreUsedInOrderAndRecorded)
{
    testApplication();
    ScriptedModalHook hook;
    ModalHook* before = &modalHook();
    {
        ScopedModalHook scope(hook);
        hook.answerMessage(Answer::No);
        hook.chooseFile("/tmp/x.tlv");
        hook.answerDialog([](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle().toStdString(), "About");
            return int(QDialog::Accepted);
        });

        EXPECT_EQ(messageBox("Close?", "Exit", MsgIcon::Question, MsgButtons::YesNo, true), Answer::No);
        // Nothing scripted: the first button answers, and it is counted.
        EXPECT_EQ(messageBox("Done", "App", MsgIcon::Information), Answer::Ok);

        FileDialogRequest request;
        request.kind = FileDialogKind::Save;
        request.defaultName = "x";
        const FileDialogAnswer chosen = fileDialog(request);
        EXPECT_TRUE(chosen.accepted);
        EXPECT_EQ(chosen.path, "/tmp/x.tlv");
        // The one scripted file was used up by the call above, so this request comes back
        // unaccepted.
        EXPECT_FALSE(fileDialog(request).accepted);

        QDialog about;
        about.setWindowTitle("About");
        EXPECT_EQ(runModal(about), QDialog::Accepted);
        QDialog other;
        EXPECT_EQ(runModal(other), QDialog::Rejected);
    }
    EXPECT_EQ(&modalHook(), before);

    // ASSERT stops the test on a wrong count, before the indexing below could read past the end.
    ASSERT_EQ(hook.messages().size(), 2u);
    const MessageBoxRequest& first = hook.messages()[0].request;
    EXPECT_EQ(first.text, "Close?");
    EXPECT_EQ(first.caption, "Exit");
    EXPECT_EQ(first.icon, MsgIcon::Question);
    EXPECT_EQ(first.buttons, MsgButtons::YesNo);
    EXPECT_TRUE(first.topmost);
    EXPECT_FALSE(hook.messages()[1].request.topmost);
    ASSERT_EQ(hook.files().size(), 2u);
    EXPECT_EQ(hook.files()[0].request.defaultName, "x");
    ASSERT_EQ(hook.dialogs().size(), 2u);
    // The three are the "Done" message, the second file request and the second dialog.
    EXPECT_EQ(hook.unscripted(), 3);
    EXPECT_EQ(hook.pending(), 0u);
}

// An installed hook answers before the default one; without a default,
// nothing can be shown and every request ends as if cancelled. The test
// application's default is the real-window hook.
TEST(ModalHook, InstalledBeforeDefaultAndCancelledWithoutOne)
{
    testApplication();
    ScriptedModalHook chosen, installed;
    ModalHook* const previousDefault = setDefaultModalHook(&chosen);
    EXPECT_EQ(previousDefault, &windowModalHook());
    chosen.answerMessage(Answer::Yes);
    EXPECT_EQ(messageBox("Default?", "App", MsgIcon::Question, MsgButtons::YesNo), Answer::Yes);
    {
        ScopedModalHook scope(installed);
        installed.answerMessage(Answer::No);
        EXPECT_EQ(messageBox("Installed?", "App", MsgIcon::Question, MsgButtons::YesNo), Answer::No);
    }
    ASSERT_EQ(chosen.messages().size(), 1u);
    EXPECT_EQ(chosen.messages()[0].request.text, "Default?");
    ASSERT_EQ(installed.messages().size(), 1u);
    EXPECT_EQ(installed.messages()[0].request.text, "Installed?");

    // With neither an installed nor a default hook, the requests below reach the one that cancels
    // and prints to stderr.
    EXPECT_EQ(setDefaultModalHook(nullptr), &chosen);
    EXPECT_EQ(messageBox("Nobody sees this", "App", MsgIcon::Information), Answer::Cancel);
    FileDialogRequest request;
    request.title = "Open";
    EXPECT_FALSE(fileDialog(request).accepted);
    QDialog dialog;
    EXPECT_EQ(runModal(dialog), QDialog::Rejected);
    EXPECT_FALSE(colourDialog(ColourDialogRequest{}).accepted);
    // Still one: the requests made after its removal did not reach it.
    EXPECT_EQ(chosen.messages().size(), 1u);

    // The default outlives this test, so the real-window hook goes back for whatever runs next in
    // the process.
    setDefaultModalHook(previousDefault);
    EXPECT_EQ(&modalHook(), &windowModalHook());
}

}  // namespace
}  // namespace kxp
