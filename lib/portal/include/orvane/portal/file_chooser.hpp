#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/error.hpp"

// The desktop's native open and save dialogs, reached through the file-chooser
// portal (org.freedesktop.portal.FileChooser) on the D-Bus session bus. A
// dialog is started without waiting and then polled, e.g. once a frame, so
// the window that asked keeps drawing while the user takes as long as they
// like.
namespace orvane::portal {

namespace detail {
class PortalRequest;
}

// One entry of the dialog's file-type list: a name shown to the user and the
// file-name extensions it matches, without the dot ("orvane").
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogOptions {
    // The window the dialog belongs to: "x11:<hex XID>" (see x11_parent_window),
    // or empty for none.
    std::string parent_window;
    // The dialog's title, already in the user's language. Empty gives
    // "Open File" or "Save File".
    std::string title;
    std::vector<FileFilter> filters;
    // The folder the dialog starts in. A relative folder is taken from this
    // process's working directory, not the dialog service's.
    std::optional<std::filesystem::path> current_folder;
    // The file name a save dialog proposes; open dialogs ignore it.
    std::optional<std::string> current_name;
    // Bounds connecting to the session bus and the portal's answer to the call
    // that opens the dialog (not the time the dialog stays open).
    std::chrono::milliseconds call_timeout{30'000};
};

// How a dialog ended: the file the user picked, or nothing when the dialog
// was cancelled or closed. When the portal cannot be reached (no session bus,
// no portal service, the call refused or timed out) the error's text is
// GDBus's own.
using DialogOutcome = Result<std::optional<std::filesystem::path>>;

enum class DialogKind : std::uint8_t { open, save };

// One dialog in progress. Nothing here waits on the bus or the user.
class FileDialog {
public:
    static std::unique_ptr<FileDialog> start(DialogKind kind, const DialogOptions& options);
    // Dismisses a dialog still open.
    ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    // Runs what the bus delivered since the last call: the outcome once the
    // dialog has ended (given once), nothing while it is still open.
    std::optional<DialogOutcome> poll();
    // Whether the portal took the call, so that the dialog was shown (a
    // failure after that happened with the dialog open).
    bool shown() const;
    // Dismisses the dialog (the portal's Request.Close); an answer that
    // comes afterwards changes nothing.
    void close();

private:
    FileDialog(std::optional<DialogOutcome> outcome, std::unique_ptr<detail::PortalRequest> request);

    std::optional<DialogOutcome> outcome_;  // known before any call (bad options)
    std::unique_ptr<detail::PortalRequest> request_;
};

// The portal's name for an X11 window: "x11:" followed by its id in hex.
std::string x11_parent_window(std::uint64_t xid);

}  // namespace orvane::portal
