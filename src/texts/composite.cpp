#include "texts/composite.hpp"

#include <array>

#include "texts/cyrillic.hpp"
#include "texts/pair_table.hpp"

namespace orvane {

namespace {

struct Piece {
    std::string_view russian;
    std::string_view english;
};

// Labels followed by a run-time value; the value is translated again on its own.
// Tried in this order.
constexpr std::array<Piece, 13> prefix_rows{{
    {"Подтверждено: ", "Confirmed: "},
    {"В ожидании: ", "Pending: "},
    {"Последнее обновление: ", "Last wallet sync: "},
    {"Последняя синхронизация: ", "Last wallet sync: "},
    {"Комиссия транзакции: ", "Transaction fee: "},
    {"Подтверждений: ", "Confirmations: "},
    {"Баланс: ", "Balance: "},
    {"Сохранённые адреса · ", "Saved addresses · "},
    {"Высота блока: ", "Block height: "},
    {"Комиссия сети", "Network fee"},
    {"Перевод опубликован: ", "Transaction broadcast: "},
    {"Публикация подтверждена: ", "Broadcast confirmed: "},
    {"Неподдерживаемое обязательное поле: ", "Unsupported required field: "},
}};

// Only the first of these found in a text is replaced.
constexpr std::array<Piece, 4> infix_pieces{{
    {" входов · средства с адресов этого кошелька", " inputs · funds from this wallet's addresses"},
    {" неизрасходованных выходов", " unspent outputs"},
    {" подтверждений", " confirmations"},
    {" · подтверждено ", " · confirmed "},
}};

// Applied one after the other to a text that mentions a VPN.
constexpr std::array<Piece, 5> vpn_sentences{{
    {"Внимание: ", "Warning: "},
    {"без VPN", "without a VPN"},
    {"Без VPN", "Without a VPN"},
    {"может видеть ваш IP-адрес", "may see your IP address"},
    {"Перед использованием включите VPN: публичные серверы могут сохранять IP и запросы адресов.",
     "Before connecting, consider using a VPN. Public servers may log your IP address and queried "
     "wallet addresses."},
}};

// Preset words inside a fee-rate text, applied one after the other.
constexpr std::array<Piece, 3> fee_presets{{
    {"Экономно", "Economy"},
    {"Обычно", "Normal"},
    {"Быстро", "Fast"},
}};

constexpr std::string_view step_russian = "Шаг ";
constexpr std::string_view step_english = "Step ";
constexpr std::string_view step_of_russian = " из ";
constexpr std::string_view step_of_english = " of ";
constexpr std::string_view word_russian = "Слово №";
constexpr std::string_view word_english = "Word #";
constexpr std::string_view estimate_russian = "Оценка сервера · ";
constexpr std::string_view estimate_english = "Server estimate · ";
constexpr std::string_view syncing_russian = "получаем данные…";
constexpr std::string_view syncing_english = "syncing…";
constexpr std::string_view fee_rate_unit = " sat/vB";

// A text without Cyrillic is returned untouched without trying any rule; that is
// only sound while every piece the rules match at the start or replace is itself
// Cyrillic (the rules that look for " VPN" or " sat/vB" only replace Russian words).
template <std::size_t N>
constexpr bool all_cyrillic(const std::array<Piece, N>& pieces) {
    for (const auto& piece : pieces) {
        if (!has_cyrillic(piece.russian) || has_cyrillic(piece.english)) return false;
    }
    return true;
}
static_assert(all_cyrillic(prefix_rows) && all_cyrillic(infix_pieces) && all_cyrillic(vpn_sentences) &&
              all_cyrillic(fee_presets));
static_assert(has_cyrillic(step_russian) && has_cyrillic(word_russian) && has_cyrillic(estimate_russian) &&
              has_cyrillic(syncing_russian));

// Left to right, non-overlapping; replaced text is not scanned again.
void append_replaced(std::string_view text, std::string_view from, std::string_view to, std::string& out) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
}

template <std::size_t N>
void append_replaced_in_turn(std::string_view text, const std::array<Piece, N>& pieces, std::string& out) {
    std::string current(text);
    std::string next;
    for (const auto& piece : pieces) {
        if (current.find(piece.russian) == std::string::npos) continue;
        next.clear();
        append_replaced(current, piece.russian, piece.english, next);
        current.swap(next);
    }
    out.append(current);
}

const Piece* matching_prefix(std::string_view text) {
    for (const auto& row : prefix_rows) {
        if (text.starts_with(row.russian)) return &row;
    }
    return nullptr;
}

constexpr std::string_view vpn_before = " VPN";
constexpr std::string_view vpn_after = "VPN ";

// The texts the rules search for anywhere in a text, not only at its start.
enum Needle : std::size_t {
    infix_first = 0,
    vpn_marker_first = infix_first + infix_pieces.size(),
    fee_unit = vpn_marker_first + 2,
    needle_count,
};

constexpr std::array<std::string_view, needle_count> needles = [] {
    std::array<std::string_view, needle_count> all{};
    for (std::size_t i = 0; i < infix_pieces.size(); ++i) all[infix_first + i] = infix_pieces[i].russian;
    all[vpn_marker_first] = vpn_before;
    all[vpn_marker_first + 1] = vpn_after;
    all[fee_unit] = fee_rate_unit;
    return all;
}();

// The rules go on with tails of the text: the rest after a prefix, the part after
// the first ": ". Every tail is a suffix of the text first given, and a suffix that
// starts at `offset` holds a needle (or a Cyrillic letter) exactly when its last
// occurrence in the whole text starts at or after `offset`. Finding those once, when
// a first tail needs them, keeps a long chain of causes linear instead of rescanning
// every tail; the whole text itself is searched directly.
class SuffixIndex {
public:
    explicit SuffixIndex(std::string_view whole) : whole_(whole) {}

    bool cyrillic_from(std::size_t offset) {
        if (offset == 0) return has_cyrillic(whole_);
        if (!last_cyrillic_) {
            last_cyrillic_ = std::string_view::npos;
            for (std::size_t i = whole_.size(); i-- > 0;) {
                if (is_cyrillic_lead(whole_[i])) {
                    last_cyrillic_ = i;
                    break;
                }
            }
        }
        return holds(*last_cyrillic_, offset);
    }

    bool needle_from(std::size_t needle, std::size_t offset) {
        if (offset == 0) return whole_.find(needles[needle]) != std::string_view::npos;
        if (!last_needles_) {
            last_needles_.emplace();
            for (std::size_t i = 0; i < needles.size(); ++i) (*last_needles_)[i] = whole_.rfind(needles[i]);
        }
        return holds((*last_needles_)[needle], offset);
    }

private:
    static bool holds(std::size_t last, std::size_t offset) { return last != std::string_view::npos && last >= offset; }

    std::string_view whole_;
    std::optional<std::size_t> last_cyrillic_;
    std::optional<std::array<std::size_t, needle_count>> last_needles_;
};

// The rules between the prefix rows and the split at ": ", in their order, applied
// to the suffix `text` that starts at `offset` of the indexed text.
// Returns false when none applies.
bool append_piece_rule(std::string_view text, SuffixIndex& index, std::size_t offset, std::string& out) {
    if (text.starts_with(step_russian)) {
        out.append(step_english);
        append_replaced(text.substr(step_russian.size()), step_of_russian, step_of_english, out);
        return true;
    }
    if (text.starts_with(word_russian)) {
        out.append(word_english);
        out.append(text.substr(word_russian.size()));
        return true;
    }
    if (text.starts_with(estimate_russian)) {
        out.append(estimate_english);
        out.append(text.substr(estimate_russian.size()));
        return true;
    }
    for (std::size_t i = 0; i < infix_pieces.size(); ++i) {
        if (index.needle_from(infix_first + i, offset)) {
            append_replaced(text, infix_pieces[i].russian, infix_pieces[i].english, out);
            return true;
        }
    }
    if (index.needle_from(vpn_marker_first, offset) || index.needle_from(vpn_marker_first + 1, offset)) {
        append_replaced_in_turn(text, vpn_sentences, out);
        return true;
    }
    if (text == syncing_russian) {
        out.append(syncing_english);
        return true;
    }
    if (index.needle_from(fee_unit, offset)) {
        append_replaced_in_turn(text, fee_presets, out);
        return true;
    }
    return false;
}

// The translation of `text` appended to `out`. The prefix rule and the split both
// end by translating a tail of the text; that tail is taken by the next round of the
// loop instead of a recursive call. A left half holds no ": ", so the one recursive
// call for it never splits again.
void append_translation(std::string_view whole, std::string& out, bool look_up_first) {
    SuffixIndex index(whole);
    std::size_t offset = 0;
    for (;;) {
        const std::string_view text = whole.substr(offset);
        if (!index.cyrillic_from(offset)) {
            out.append(text);
            return;
        }
        if (look_up_first) {
            if (const auto english = find_pair(text)) {
                out.append(*english);
                return;
            }
        }
        look_up_first = true;

        if (const Piece* row = matching_prefix(text)) {
            out.append(row->english);
            offset += row->russian.size();
            continue;
        }
        if (append_piece_rule(text, index, offset, out)) return;
        // Halves that translate to themselves join back into the text itself, so
        // joining the translated halves covers the unchanged case too.
        if (const auto halves = split_at_colon(text)) {
            append_translation(halves->left, out, true);
            out.append(": ");
            offset += halves->left.size() + 2;
            continue;
        }
        out.append(text);
        return;
    }
}

}  // namespace

std::optional<ColonSplit> split_at_colon(std::string_view text) {
    const std::size_t at = text.find(": ");
    if (at == std::string_view::npos) return std::nullopt;
    return ColonSplit{text.substr(0, at), text.substr(at + 2)};
}

std::string translate_composite(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_composite(text, out);
    return out;
}

void append_composite(std::string_view text, std::string& out) { append_translation(text, out, false); }

}  // namespace orvane
