#include "orvane/portal/file_chooser.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <string_view>
#include <system_error>

#include "glib_ptr.hpp"
#include "orvane/shorten.hpp"
#include "portal_request.hpp"

namespace orvane::portal {
namespace {

using detail::GCharPtr;
using detail::GErrorPtr;
using detail::GVariantPtr;

constexpr const char* FILE_CHOOSER_INTERFACE = "org.freedesktop.portal.FileChooser";

// The portal's response codes: 1 is the user's cancel, 2 a dialog closed some
// other way (Escape, the window's close button). Both mean "no file".
constexpr std::uint32_t RESPONSE_SUCCESS = 0;
constexpr std::uint32_t RESPONSE_CANCELLED = 1;
constexpr std::uint32_t RESPONSE_ENDED = 2;

// A filter pattern of the glob kind (the other kind, 1, is a MIME type).
constexpr std::uint32_t FILTER_GLOB = 0;

using Kind = DialogKind;

// D-Bus strings must be UTF-8 without NUL; GVariant refuses anything else
// with a critical warning and no value, so it is checked first.
[[nodiscard]] Result<void> check_text(std::string_view text, std::string_view what) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return {};
    return fail("The file dialog's " + std::string(what) + " is not valid UTF-8 text");
}

// Every text of the call, checked before any of it is built.
[[nodiscard]] Result<void> check_texts(Kind kind, const DialogOptions& options, std::string_view title) {
    if (auto ok = check_text(options.parent_window, "parent window"); !ok) return ok;
    if (auto ok = check_text(title, "title"); !ok) return ok;
    for (const FileFilter& filter : options.filters) {
        if (auto ok = check_text(filter.name, "filter name"); !ok) return ok;
        for (const std::string& extension : filter.extensions) {
            if (auto ok = check_text(extension, "file extension"); !ok) return ok;
        }
    }
    if (kind == Kind::save && options.current_name) return check_text(*options.current_name, "proposed file name");
    return {};
}

GVariant* filters_variant(const std::vector<FileFilter>& filters) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa(us))"));
    for (const FileFilter& filter : filters) {
        GVariantBuilder patterns;
        g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
        for (const std::string& extension : filter.extensions) {
            g_variant_builder_add(&patterns, "(us)", FILTER_GLOB, ("*." + extension).c_str());
        }
        g_variant_builder_add(&list, "(s@a(us))", filter.name.c_str(), g_variant_builder_end(&patterns));
    }
    return g_variant_builder_end(&list);
}

// The dialog service runs in a working directory of its own, so the folder is
// sent as an absolute path.
std::string absolute_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(folder, ignored).lexically_normal();
    if (absolute.empty()) absolute = folder;
    if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
    return absolute.string();
}

// (ssa{sv}): parent window, title, options.
[[nodiscard]] Result<GVariantPtr> call_arguments(Kind kind, const DialogOptions& options,
                                                 const std::string& handle_token) {
    std::string title = options.title;
    if (title.empty()) title = kind == Kind::open ? "Open File" : "Save File";
    if (auto ok = check_texts(kind, options, title); !ok) return fail(ok.error());
    std::string folder;
    if (options.current_folder) {
        folder = absolute_folder(*options.current_folder);
        if (folder.find('\0') != std::string::npos) return fail("The file dialog's start folder contains a NUL byte");
    }

    GVariantBuilder dict;
    g_variant_builder_init(&dict, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&dict, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
    if (!options.filters.empty()) g_variant_builder_add(&dict, "{sv}", "filters", filters_variant(options.filters));
    // The portal wants the folder as NUL-terminated bytes, since a file name
    // need not be UTF-8; g_variant_new_bytestring adds the NUL.
    if (options.current_folder) {
        g_variant_builder_add(&dict, "{sv}", "current_folder", g_variant_new_bytestring(folder.c_str()));
    }
    if (kind == Kind::save && options.current_name) {
        g_variant_builder_add(&dict, "{sv}", "current_name", g_variant_new_string(options.current_name->c_str()));
    }
    return GVariantPtr(g_variant_ref_sink(
        g_variant_new("(ss@a{sv})", options.parent_window.c_str(), title.c_str(), g_variant_builder_end(&dict))));
}

// The portal names the chosen file by a file:// URI (percent-encoded).
[[nodiscard]] Result<std::filesystem::path> path_from_uri(const gchar* uri) {
    GError* raw_error = nullptr;
    gchar* raw_host = nullptr;
    GCharPtr filename(g_filename_from_uri(uri, &raw_host, &raw_error));
    GErrorPtr error(raw_error);
    GCharPtr host(raw_host);
    bool local = filename && (!host || std::string_view(host.get()) == "localhost");
    if (!local) {
        return fail("The file dialog chose a location that is not a local file: " +
                    shorten_for_message(uri, MAX_PEER_MESSAGE_BYTES));
    }
    return std::filesystem::path(filename.get());
}

// What the portal's Response means for the caller.
DialogOutcome read_response(const detail::PortalResponse& response) {
    switch (response.code) {
        case RESPONSE_SUCCESS: break;
        case RESPONSE_CANCELLED:
        case RESPONSE_ENDED: return std::nullopt;
        default: return fail("The file dialog failed (response " + std::to_string(response.code) + ")");
    }
    GVariantPtr uris(g_variant_lookup_value(response.results.get(), "uris", G_VARIANT_TYPE_STRING_ARRAY));
    if (!uris || g_variant_n_children(uris.get()) == 0) return fail("The file dialog closed without naming a file");
    const gchar* first = nullptr;
    g_variant_get_child(uris.get(), 0, "&s", &first);
    auto path = path_from_uri(first);
    if (!path) return fail(path.error());
    return std::optional(std::move(*path));
}

}  // namespace

std::unique_ptr<FileDialog> FileDialog::start(DialogKind kind, const DialogOptions& options) {
    std::string token = detail::new_handle_token();
    auto arguments = call_arguments(kind, options, token);
    if (!arguments) return std::unique_ptr<FileDialog>(new FileDialog(fail(arguments.error()), nullptr));
    auto request =
        std::make_unique<detail::PortalRequest>(FILE_CHOOSER_INTERFACE, kind == Kind::open ? "OpenFile" : "SaveFile",
                                                std::move(*arguments), std::move(token), options.call_timeout);
    return std::unique_ptr<FileDialog>(new FileDialog(std::nullopt, std::move(request)));
}

FileDialog::FileDialog(std::optional<DialogOutcome> outcome, std::unique_ptr<detail::PortalRequest> request)
    : outcome_(std::move(outcome)), request_(std::move(request)) {}

FileDialog::~FileDialog() = default;

std::optional<DialogOutcome> FileDialog::poll() {
    if (outcome_) {
        auto outcome = std::move(outcome_);
        outcome_.reset();
        return outcome;
    }
    if (!request_) return std::nullopt;
    auto response = request_->poll();
    if (!response) return std::nullopt;
    if (!*response) return fail(response->error());
    return read_response(**response);
}

bool FileDialog::shown() const { return request_ && request_->accepted(); }

void FileDialog::close() {
    outcome_.reset();
    if (request_) request_->close();
}

std::string x11_parent_window(std::uint64_t xid) {
    char text[32];
    std::snprintf(text, sizeof text, "x11:%llx", static_cast<unsigned long long>(xid));
    return text;
}

}  // namespace orvane::portal
