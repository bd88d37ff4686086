/*
 * Routes requests for message boxes and for file, colour and nested dialogs to a hook object
 * chosen afresh for each request: the installed hook, else the default, else a built-in one that
 * declines. The free functions do no dialog work themselves; they pass the request on and hand
 * back the hook's answer. The two hook pointers are process-wide and not owned here, so a hook
 * must outlive its registration. A filter-string converter and the stored application caption also
 * live here.
 */
#include "modal.h"

#include <cstdio>
#include <vector>

namespace kxp {
namespace {

// The hook a program chose for real windows (window_modal.h), and the one a
// test put in its place.
ModalHook* fallback = nullptr;
ModalHook* installed = nullptr;

// Where no window layer was chosen: nothing can be shown, so every request
// ends as if cancelled, and says so where a developer looks.
class NoWindowHook : public ModalHook {
public:
    Answer messageBox(const MessageBoxRequest& request, QWidget*) override
    {
        std::fprintf(stderr, "no modal windows: message \"%s\" (%s) not shown\n", request.text.c_str(),
                     request.caption.c_str());
        return Answer::Cancel;
    }
    FileDialogAnswer fileDialog(const FileDialogRequest& request, QWidget*) override
    {
        std::fprintf(stderr, "no modal windows: file dialog \"%s\" not shown\n", request.title.c_str());
        return {};
    }
    int modalDialog(QDialog&) override
    {
        std::fprintf(stderr, "no modal windows: dialog not run\n");
        return 0;   // QDialog::Rejected
    }
};

NoWindowHook& noWindowHook()
{
    static NoWindowHook hook;
    return hook;
}

// A function-local static is built on first use, so the caption can be set or read even while
// other files' globals are still being constructed.
std::string& captionStore()
{
    static std::string caption;
    return caption;
}

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

ColourDialogAnswer ModalHook::colourDialog(const ColourDialogRequest&, QWidget*)
{
    return {};
}

ModalHook& modalHook()
{
    if (installed)
        return *installed;
    return fallback ? *fallback : noWindowHook();
}

ModalHook* setDefaultModalHook(ModalHook* hook)
{
    ModalHook* previous = fallback;
    fallback = hook;
    return previous;
}

// Handing back the old pointer, which may be nullptr, lets nested scopes restore in reverse order.
ModalHook* setModalHook(ModalHook* hook)
{
    ModalHook* previous = installed;
    installed = hook;
    return previous;
}

Answer messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                  MsgButtons buttons, bool topmost, QWidget* owner)
{
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.icon = icon;
    request.buttons = buttons;
    request.topmost = topmost;
    return modalHook().messageBox(request, owner);
}

FileDialogAnswer fileDialog(const FileDialogRequest& request, QWidget* owner)
{
    return modalHook().fileDialog(request, owner);
}

int runModal(QDialog& dialog)
{
    return modalHook().modalDialog(dialog);
}

ColourDialogAnswer colourDialog(const ColourDialogRequest& request, QWidget* owner)
{
    return modalHook().colourDialog(request, owner);
}

std::string qtNameFilters(const std::string& filter)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // A missing closing bar is tolerated: "Bitmap|*.bmp" converts like "Bitmap|*.bmp||".
    if (!part.empty())
        parts.push_back(part);

    std::string out;
    // Parts are read in pairs, so an unpaired description at the end is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string description = trim(parts[i]);
        // A double bar leaves an empty description, which ends the list: "A|*.a||B|*.b" stops
        // after A.
        if (description.empty())
            break;
        std::string patterns;
        std::string pattern;
        // The added semicolon flushes the last pattern through the same branch as the others.
        const std::string patternList = parts[i + 1] + ';';
        for (char c : patternList) {
            if (c == ';') {
                pattern = trim(pattern);
                // As a wildcard "*.*" needs a dot in the name; "*" also takes names without an
                // extension.
                if (pattern == "*.*")
                    pattern = "*";
                if (!pattern.empty())
                    patterns += (patterns.empty() ? "" : " ") + pattern;
                pattern.clear();
            } else {
                pattern += c;
            }
        }
        if (!out.empty())
            out += ";;";
        out += description + " (" + patterns + ")";
    }
    return out;
}

void setApplicationCaption(const std::string& caption)
{
    captionStore() = caption;
}

const std::string& applicationCaption()
{
    return captionStore();
}

}  // namespace kxp
