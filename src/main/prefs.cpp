#include "main/prefs.hpp"

#include "core/bounded_read.hpp"
#include "core/wallet_file.hpp"
#include "main/data_dir.hpp"
#include "main/desktop_language.hpp"
#include "main/desktop_theme.hpp"
#include "orvane/json/record.hpp"
#include "orvane/json/writer.hpp"
#include "orvane/utf8.hpp"

namespace orvane {
namespace {

// ui.json keeps the mode a new file gets by default, less the umask: it holds
// no secret.
constexpr ::mode_t PREFS_FILE_MODE = 0666;

// Empty when there is no data directory to propose it in: the forms then
// show the refusal and the user chooses the file.
std::string default_wallet_path(const Result<std::filesystem::path>& data_folder) {
    return data_folder ? path_as_text(wallets_dir_in(*data_folder) / "personal.orvane") : std::string();
}

}  // namespace

Prefs default_prefs(const Result<std::filesystem::path>& data_folder) {
    Prefs prefs;
    prefs.dark = detect_dark_theme();
    prefs.path = default_wallet_path(data_folder);
    prefs.animations = true;
    prefs.english = detect_english();
    prefs.theme_override = false;
    prefs.language_override = false;
    return prefs;
}

Result<Prefs> parse_prefs(std::span<const std::uint8_t> bytes, const Result<std::filesystem::path>& data_folder) {
    Prefs prefs;
    bool has_dark = false;
    bool has_path = false;
    bool has_english = false;
    // Marks the field as given, then reads it.
    auto given = [](bool& flag, auto& target) {
        return [&flag, &target](json::Reader& r) -> Result<void> {
            flag = true;
            return json::read_into(r, target);
        };
    };
    auto parsed = json::parse_document(bytes, [&](json::Reader& r) -> Result<void> {
        return json::read_struct(r, "Prefs", json::field("dark", json::Need::optional, given(has_dark, prefs.dark)),
                                 json::field("path", json::Need::optional, given(has_path, prefs.path)),
                                 json::optional("animations", prefs.animations),
                                 json::field("english", json::Need::optional, given(has_english, prefs.english)),
                                 json::optional("theme_override", prefs.theme_override),
                                 json::optional("language_override", prefs.language_override));
    });
    if (!parsed) return fail(parsed.error());
    // The defaults in the order default_prefs computes them, each only when needed.
    if (!has_dark) prefs.dark = detect_dark_theme();
    if (!has_path) prefs.path = default_wallet_path(data_folder);
    if (!has_english) prefs.english = detect_english();
    return prefs;
}

Result<Prefs> parse_prefs(std::string_view text, const Result<std::filesystem::path>& data_folder) {
    return parse_prefs(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                       data_folder);
}

std::string prefs_bytes(const Prefs& prefs) {
    std::string out;
    json::Writer writer(out, json::Style::indented);
    writer.begin_object();
    writer.key("dark");
    writer.boolean(prefs.dark);
    writer.key("path");
    // The path is text by contract; a stray ill-formed byte would make the
    // whole file unreadable next time, so it is replaced rather than kept.
    writer.string(is_valid_utf8(prefs.path) ? prefs.path : utf8_lossy(prefs.path));
    writer.key("animations");
    writer.boolean(prefs.animations);
    writer.key("english");
    writer.boolean(prefs.english);
    writer.key("theme_override");
    writer.boolean(prefs.theme_override);
    writer.key("language_override");
    writer.boolean(prefs.language_override);
    writer.end_object();
    return out;
}

Prefs load_prefs(const Result<std::filesystem::path>& data_folder) {
    if (!data_folder) return default_prefs(data_folder);
    auto text = read_file_bounded(prefs_path_in(*data_folder), PREFS_FILE_MAX_BYTES);
    if (!text) return default_prefs(data_folder);
    auto prefs = parse_prefs(std::string_view(*text), data_folder);
    if (!prefs) return default_prefs(data_folder);
    return std::move(*prefs);
}

void save_prefs(const Prefs& prefs) {
    const std::string bytes = prefs_bytes(prefs);
    // A failure changes nothing on disk and is not worth a message: the
    // preferences stay in memory and the next save tries again. A refused
    // data directory was reported when the window opened. Saved from the
    // window's thread after every reply with a wallet, so nothing is
    // flushed: the swap keeps a full disk from destroying the file, and a
    // power cut at worst brings back the previous preferences.
    auto path = prefs_path();
    if (!path) return;
    (void)replace_file_unflushed(
        *path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        PREFS_FILE_MODE);
}

}  // namespace orvane
