// Secrets and junk through the X clipboard, against the real program: once
// the wallet is locked, the window's own memory holds no copy of a password
// or phrase it was given, pasted or typed, and it offers other programs no
// phrase copied out of its restore field; a paste of 50 MB is cut to what a
// field takes, at a character boundary, and the window answers at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/creation.hpp"
#include "desktop/desktop_test.hpp"
#include "main/prefs.hpp"
#include "orvane/btc/bip39.hpp"
#include "orvane/utf8.hpp"
#include "test_seed.hpp"
#include "texts/tr.hpp"
#include "texts/ui_language.hpp"

namespace orvane {
namespace {

constexpr std::string_view PASSWORD = "clipboard memory password";
constexpr std::size_t FIELD_MAX_BYTES = 64 * 1024;
constexpr auto SCREEN_LIMIT = 90s;
constexpr auto SETTLE = 200ms;
constexpr std::size_t MAX_MAPPING_BYTES = std::size_t{1} << 30;

// A desktop whose open form proposes a seed wallet of the test phrase.
struct Desktop {
    std::unique_ptr<UserDesktop> d;
    std::filesystem::path wallet;
};

Desktop prepare(const std::string& name) {
    set_ui_language(ui_language_russian);
    Desktop c;
    c.d = need(UserDesktop::start({.name = name, .screenshot_dir = ORVANE_SCREENSHOT_DIR}));
    c.wallet = c.d->data_dir() / "wallets" / "personal.orvane";
    need(create_seed_wallet(c.wallet, PASSWORD, testing::TEST_PHRASE, 20));
    std::ofstream(c.d->data_dir() / "ui.json", std::ios::binary)
        << prefs_bytes(Prefs{true, c.wallet.string(), false, false, true, true});
    need(c.d->start_program());
    need(c.d->wait_for("selectable", tr("Открыть"), SCREEN_LIMIT));
    return c;
}

// Puts `text` on the X clipboard, as a user copying it in another program would.
void put_on_clipboard(UserDesktop& d, const std::string& text) {
    if (auto put = d.put_on_clipboard(text); !put) throw std::runtime_error(put.error().text());
}

// A phrase of the run's own for the restore form: no other text of the
// program or of the desktop can hold groups of its words.
const std::string& restore_phrase() {
    static const std::string phrase = [] {
        std::uint8_t entropy[32];
        std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(entropy), sizeof entropy);
        return std::string(need(btc::Mnemonic::from_entropy(entropy)).phrase().view());
    }();
    return phrase;
}

enum class Entry { pasted, typed };

// Writes `text` into the field named `field`: pasted with Ctrl+V from the X
// clipboard, or typed key by key.
void enter_text(UserDesktop& d, std::string_view field, const std::string& text, Entry how) {
    if (how == Entry::pasted) put_on_clipboard(d, text);
    need(d.focus_field(field, SCREEN_LIMIT));
    need(d.key("ctrl+a BackSpace"));
    if (how == Entry::pasted) {
        need(d.key("ctrl+v"));
    } else {
        need(d.type(text));
    }
    std::this_thread::sleep_for(SETTLE);
}

// ---- the window process's memory ----------------------------------------------

// Where each needle occurs in the memory of process `pid` that can hold
// data written at run time (its writable mappings and its anonymous ones):
// a line per copy, the mapping and the copy's address.
std::vector<std::vector<std::string>> find_in_memory(pid_t pid, const std::vector<std::string>& needles) {
    std::vector<std::vector<std::string>> found(needles.size());
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (!maps || mem < 0) throw std::runtime_error("the program's memory cannot be read");
    std::size_t overlap = 0;
    for (const auto& needle : needles) overlap = std::max(overlap, needle.size());
    constexpr std::size_t CHUNK = std::size_t{8} << 20;
    std::vector<char> buffer(CHUNK);
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        const bool anonymous = path.empty() || path == "[heap]" || path == "[stack]";
        if (perms[0] != 'r' || (perms[1] != 'w' && !anonymous)) continue;
        if (path == "[vvar]" || path == "[vsyscall]" || path == "[vvar_vclock]") continue;
        const std::uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const std::uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // Larger ones are a sanitizer's shadow and reserved spaces: no data of
        // the program's, and reading them would take hours.
        if (end - start > MAX_MAPPING_BYTES) continue;
        // Chunks overlap by the longest needle, so that nothing straddles two unseen.
        for (std::uintptr_t at = start; at < end;) {
            const std::size_t length = std::min<std::uintptr_t>(CHUNK, end - at);
            const ssize_t got = ::pread(mem, buffer.data(), length, static_cast<off_t>(at));
            if (got > 0) {
                const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
                for (std::size_t i = 0; i < needles.size(); ++i) {
                    for (std::size_t pos = chunk.find(needles[i]); pos != std::string_view::npos;
                         pos = chunk.find(needles[i], pos + 1)) {
                        // Counted once even when the overlap shows it twice.
                        if (at == start || pos + needles[i].size() > overlap) {
                            char where[32];
                            std::snprintf(where, sizeof where, " at %#llx", static_cast<unsigned long long>(at + pos));
                            found[i].push_back(line + where);
                        }
                    }
                }
            }
            if (at + length >= end) break;
            at += length - overlap;
        }
    }
    ::close(mem);
    return found;
}

// The password whole, and the phrase in groups of four words: the phrase
// is the wallet's seed, so any group of it left behind gives most of it away.
std::vector<std::string> secret_needles() {
    std::vector<std::string> needles{std::string(PASSWORD)};
    std::istringstream words{restore_phrase()};
    std::vector<std::string> list;
    for (std::string w; words >> w;) list.push_back(w);
    for (std::size_t i = 0; i + 4 <= list.size(); i += 4)
        needles.push_back(list[i] + " " + list[i + 1] + " " + list[i + 2] + " " + list[i + 3]);
    return needles;
}

std::string copies_left(pid_t pid) {
    const auto needles = secret_needles();
    const auto found = find_in_memory(pid, needles);
    std::string text;
    for (std::size_t i = 0; i < needles.size(); ++i) {
        if (found[i].empty()) continue;
        text += "\"" + needles[i] + "\": " + std::to_string(found[i].size()) + " copies\n";
        for (const auto& where : found[i]) text += "  " + where + "\n";
    }
    return text;
}

// The restore form's phrase step: its mode clicked until its intro shows
// (a click that comes while the first frames settle can be lost).
void go_to_restore_phrase(UserDesktop& d) {
    for (int attempt = 0; !find_item(d.frame(), "button", tr("Продолжить")); ++attempt) {
        if (attempt == 20) throw std::runtime_error("the restore form never opened");
        need(d.click("selectable", tr("Восстановить")));
        std::this_thread::sleep_for(SETTLE);
    }
    need(d.click("button", tr("Продолжить")));
    need(d.wait_for("", tr("Введите seed-фразу"), SCREEN_LIMIT));
}

void lock(UserDesktop& d) {
    need(d.key("ctrl+l"));
    need(d.wait_for("", tr("Кошелёк заблокирован"), SCREEN_LIMIT));
    std::this_thread::sleep_for(SETTLE);
}

class SecretsInMemory : public ::testing::TestWithParam<Entry> {};

// The phrase into the restore form (accepted, then the form left), the
// password into the open form, the wallet opened, then Ctrl+L.
TEST_P(SecretsInMemory, NoCopyOfAPhraseOrPasswordIsLeftOnceTheWalletIsLocked) {
    const Entry how = GetParam();
    Desktop c = prepare(how == Entry::pasted ? "memory-pasted" : "memory-typed");
    UserDesktop& d = *c.d;

    go_to_restore_phrase(d);
    enter_text(d, tr("Seed-фраза"), restore_phrase(), how);
    need(d.click("button", tr("Проверить и продолжить")));
    need(d.wait_for("", tr("Защитите файл"), SCREEN_LIMIT));
    // Back to the intro, a step at a time.
    for (int attempt = 0; !find_item(d.frame(), "selectable", tr("Открыть")); ++attempt) {
        if (attempt == 20) throw std::runtime_error("the restore form never went back to its intro");
        if (auto back = find_item(d.frame(), "button", tr("← Назад"))) need(d.click(*back));
        std::this_thread::sleep_for(SETTLE);
    }
    need(d.click("selectable", tr("Открыть")));
    // The restore form proposed a new file; the open form keeps it.
    need(d.fill_field(tr("Файл кошелька"), c.wallet.string()));

    enter_text(d, tr("Пароль"), std::string(PASSWORD), how);
    need(d.key("Return"));
    need(d.wait_until([](const ShownFrame& f) { return shows_ending(f, tr("Синхронизирован")); },
                      "the opened wallet, refreshed", SCREEN_LIMIT));
    lock(d);
    EXPECT_EQ(copies_left(d.program_pid()), "");
    // Another program's text still pastes after the lock.
    if (how == Entry::pasted) {
        enter_text(d, tr("Файл кошелька"), c.wallet.string(), how);
        need(d.wait_until(
            [&](const ShownFrame& f) {
                auto field = find_item(f, "text-edit", tr("Файл кошелька"));
                return field && field->text == c.wallet.string();
            },
            "the pasted path"));
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, SecretsInMemory, ::testing::Values(Entry::pasted, Entry::typed),
                         [](const auto& info) { return info.param == Entry::pasted ? "Pasted" : "Typed"; });

// A phrase copied out of the shown restore field reaches other programs
// while the form holds it; once the wallet is locked, they read nothing of
// it from the window, and the window keeps no copy.
TEST(ClipboardAfterLock, APhraseCopiedOutOfTheRestoreFieldIsGivenUp) {
    Desktop c = prepare("copied-phrase");
    UserDesktop& d = *c.d;
    go_to_restore_phrase(d);
    enter_text(d, tr("Seed-фраза"), restore_phrase(), Entry::typed);
    need(d.click("checkbox", tr("Показать слова")));
    need(d.focus_field(tr("Seed-фраза")));
    need(d.key("ctrl+a ctrl+c"));
    for (auto deadline = std::chrono::steady_clock::now() + 30s; d.clipboard() != restore_phrase();) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the copied phrase never reached the clipboard";
        std::this_thread::sleep_for(SETTLE);
    }
    lock(d);
    const std::string offered = d.clipboard();
    for (const auto& needle : secret_needles()) EXPECT_EQ(offered.find(needle), std::string::npos) << offered;
    EXPECT_EQ(offered, "");
    EXPECT_EQ(copies_left(d.program_pid()), "");
}

// ---- a paste of megabytes -------------------------------------------------------

std::size_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
    }
    return 0;
}

// 50 MB whose cut at 64 KiB falls inside a two-byte letter.
std::string huge_text() {
    std::string text = "a";
    text.reserve(50'000'001);
    while (text.size() < 50'000'000) text += "ж";
    return text;
}

// Pastes the clipboard into `field`, then clicks `next` and waits until
// `answered`: the longest time between two frames of the window meanwhile.
std::int64_t paste_then_click(UserDesktop& d, std::string_view field, std::string_view next_kind, std::string_view next,
                              const std::function<bool(const ShownFrame&)>& answered) {
    need(d.focus_field(field, SCREEN_LIMIT));
    const std::int64_t from = UserDesktop::monotonic_micros();
    need(d.key("ctrl+a ctrl+v"));
    need(d.click(next_kind, next));
    need(d.wait_until(answered, "the click after the paste answered", SCREEN_LIMIT));
    return testing::longest_frame_gap(d.frame_log(), from, UserDesktop::monotonic_micros());
}

// The field takes the text's first 64 KiB, cut before the letter the limit
// falls in; the next click after the paste is answered within half a second
// of what the same steps take with a short text. Both measure the longest
// time between two frames of the window's loop, which on a loaded machine
// includes drawing in software and waiting for the X server and the
// clipboard's owner; the difference is what the paste's size costs the
// window, and that is what is bounded. A paste that reached the toolkit
// whole held the loop for seconds.
TEST(HugePaste, FiftyMegabytesAreCutToTheFieldAndTheWindowAnswersAtOnce) {
    Desktop c = prepare("huge-paste");
    UserDesktop& d = *c.d;
    const std::string text = huge_text();
    auto path_and_focus = [](std::size_t size) {
        return [size](const ShownFrame& f) {
            auto field = find_item(f, "text-edit", tr("Файл кошелька"));
            auto next = find_item(f, "text-edit", tr("Пароль"));
            return field && field->text.size() == size && next && next->focused;
        };
    };
    auto box_ticked = [](bool ticked) {
        return [ticked](const ShownFrame& f) {
            auto box = find_item(f, "checkbox", tr("Показать слова"));
            return box && box->selected == ticked;
        };
    };

    // A field that shows its text: the wallet file's path.
    put_on_clipboard(d, "floor");
    const std::int64_t field_floor =
        paste_then_click(d, tr("Файл кошелька"), "text-edit", tr("Пароль"), path_and_focus(5));
    put_on_clipboard(d, text);
    const std::size_t before = resident_kib(d.program_pid());
    const std::int64_t field_gap =
        paste_then_click(d, tr("Файл кошелька"), "text-edit", tr("Пароль"), path_and_focus(FIELD_MAX_BYTES - 1));
    const std::size_t after = resident_kib(d.program_pid());
    const std::string shown = find_item(d.frame(), "text-edit", tr("Файл кошелька"))->text;
    EXPECT_TRUE(is_valid_utf8(shown));
    EXPECT_EQ(shown, text.substr(0, FIELD_MAX_BYTES - 1));
    EXPECT_LT(field_gap, field_floor + 500'000) << "after a paste into the file field";

    // A secret field: the restore phrase, then a click on its "show" box.
    go_to_restore_phrase(d);
    put_on_clipboard(d, "floor");
    const std::int64_t phrase_floor =
        paste_then_click(d, tr("Seed-фраза"), "checkbox", tr("Показать слова"), box_ticked(true));
    put_on_clipboard(d, text);
    const std::int64_t phrase_gap =
        paste_then_click(d, tr("Seed-фраза"), "checkbox", tr("Показать слова"), box_ticked(false));
    EXPECT_LT(phrase_gap, phrase_floor + 500'000) << "after a paste into the phrase";
    need(d.screenshot("huge-phrase"));
    std::printf(
        "longest frame gap, short paste / 50 MB paste: file field %lld / %lld us, phrase %lld / %lld us\n"
        "resident memory: %zu KiB before the 50 MB paste, %zu KiB after, %zu KiB after the second\n",
        static_cast<long long>(field_floor), static_cast<long long>(field_gap), static_cast<long long>(phrase_floor),
        static_cast<long long>(phrase_gap), before, after, resident_kib(d.program_pid()));
    EXPECT_TRUE(d.program_running()) << d.program_stderr();
}

}  // namespace
}  // namespace orvane
