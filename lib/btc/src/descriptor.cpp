#include "orvane/btc/descriptor.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "orvane/btc/hash.hpp"

namespace orvane::btc {
namespace {

// Descriptors we handle are under 200 characters; the cap keeps hostile
// input cheap to refuse.
constexpr std::size_t MAX_DESCRIPTOR_TEXT = 4096;
// The checksum is eight 5-bit symbols read from the 40-bit checksum state, highest symbol first.
constexpr std::size_t CHECKSUM_LENGTH = 8;
// A character's position in this set is used in two parts. The low five bits (position & 31) are
// fed at once as a symbol. The high part (position >> 5, which is 0, 1 or 2) is packed with those
// of the next two characters into one extra symbol. A character missing from the set fails the
// checksum.
constexpr std::string_view INPUT_CHARSET =
    "0123456789()[],'/*abcdefgh@:$%{}"
    "IJKLMNOPQRSTUVWXYZ&+-.;<=>?!^_|~"
    "ijklmnopqrstuvwxyzABCDEFGH`#\"\\ ";
// Maps each 5-bit checksum symbol to one output character by index.
constexpr std::string_view CHECKSUM_CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
// The only script accepted by script_body, and the prefix written by public_string and
// private_string.
constexpr std::string_view OPEN = "wpkh(";

// Advances the checksum state by one 5-bit symbol. The low 35 bits are shifted left five and value
// is XORed in, which keeps the state within 40 bits. Each of the five bits pushed out above bit 35
// selects one generator constant to XOR in.
std::uint64_t polymod_step(std::uint64_t chk, std::uint64_t value) {
    constexpr std::array<std::uint64_t, 5> generator = {0xf5dee51989, 0xa9fdca3312, 0x1bab10e32d, 0x3706b1677a,
                                                        0x644d626ffd};
    std::uint64_t top = chk >> 35;
    chk = ((chk & 0x7ffffffffULL) << 5) ^ value;
    for (std::size_t i = 0; i < generator.size(); ++i)
        if ((top >> i) & 1) chk ^= generator[i];
    return chk;
}

// Writes the origin in the bracketed form that parse_origin reads back.
std::string origin_text(const KeyOrigin& origin) {
    return "[" + fingerprint_to_hex(origin.fingerprint) + format_derivation_steps(origin.path.steps) + "]";
}

// Returns a new vector holding a followed by b. It is used to put an origin path in front of the
// steps below it.
std::vector<std::uint32_t> concat(const std::vector<std::uint32_t>& a, std::span<const std::uint32_t> b) {
    std::vector<std::uint32_t> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A step of a descriptor path. BIP 380 allows only "h" and "'" as hardened
// markers, so "H" (which the general path parser takes) is refused here.
[[nodiscard]] Result<std::uint32_t> descriptor_step(std::string_view text) {
    // An empty step comes from a doubled or trailing slash; for example "0//1" splits with an
    // empty middle part.
    if (text.empty()) return fail("empty derivation step");
    // Multipath tuples such as "<0;1>" get their own message instead of a generic number-parsing
    // error.
    if (text.find_first_of("<>;") != std::string_view::npos) return fail("multipath derivation is not supported");
    if (text.back() == 'H') return fail("invalid hardened marker \"H\": use \"h\" or \"'\"");
    return parse_child_number(text);
}

// "a/b/c" split on "/" into views.
std::vector<std::string_view> split_steps(std::string_view text) {
    // Always returns at least one part, so callers may read parts[0] without checking. For example
    // "" gives {""}, "a/" gives {"a", ""}, and "a/b" gives {"a", "b"}.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Parses the text between "[" and "]": a fingerprint, then at most MAX_DERIVATION_DEPTH steps,
// none of which may contain a wildcard. For example "0a1b2c3d/84h/0h" yields that fingerprint and
// two steps.
[[nodiscard]] Result<KeyOrigin> parse_origin(std::string_view text) {
    std::vector<std::string_view> parts = split_steps(text);
    auto fingerprint = fingerprint_from_hex(parts[0]);
    if (!fingerprint) return fail(fingerprint.error().context("invalid key origin"));
    KeyOrigin origin{*fingerprint, {}};
    // parts is never empty, so the subtraction cannot wrap. The length is checked before any step
    // is parsed, so an overlong path is refused cheaply.
    if (parts.size() - 1 > MAX_DERIVATION_DEPTH) return fail("key origin path is too long");
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].find('*') != std::string_view::npos) return fail("a key origin cannot contain a wildcard");
        auto step = descriptor_step(parts[i]);
        if (!step) return fail(step.error().context("invalid key origin"));
        origin.path.steps.push_back(*step);
    }
    return origin;
}

// The key expression split into its parts; the key text is not decoded yet.
struct KeyExpression {
    // Set only when the expression began with "[".
    std::optional<KeyOrigin> origin;
    // A view into the text given to Descriptor::parse, so it is only valid while that text lives.
    std::string_view key;
    std::vector<std::uint32_t> steps;
};

[[nodiscard]] Result<KeyExpression> parse_key_expression(std::string_view text) {
    KeyExpression out;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) return fail("unterminated key origin");
        auto origin = parse_origin(text.substr(1, close - 1));
        if (!origin) return fail(origin.error());
        out.origin = std::move(*origin);
        text.remove_prefix(close + 1);
    }
    // Once the leading origin is removed, any remaining bracket is a second or misplaced origin.
    if (text.find_first_of("[]") != std::string_view::npos) return fail("misplaced key origin");
    std::vector<std::string_view> parts = split_steps(text);
    out.key = parts[0];
    if (out.key.empty()) return fail("missing key");
    // Reached when there is no step after the key, or when the last step does not start with "*".
    // If "<", ">" or ";" appear anywhere, a multipath tuple is reported instead of the missing
    // wildcard.
    if (parts.size() < 2 || parts.back().empty() || parts.back()[0] != '*') {
        if (text.find_first_of("<>;") != std::string_view::npos) return fail("multipath derivation is not supported");
        return fail("the key must end with the wildcard \"/*\"");
    }
    // The last part starts with "*" here, so anything after it, such as "*h" or "*'", is a
    // hardened wildcard.
    if (parts.back() != "*") return fail("hardened wildcards are not supported");
    // Visits only the middle parts, skipping parts[0] (the key) and the last part (the wildcard).
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        if (parts[i].find('*') != std::string_view::npos) return fail("the wildcard must be the last step");
        auto step = descriptor_step(parts[i]);
        if (!step) return fail(step.error());
        // The check comes before the push, so at most MAX_DERIVATION_DEPTH steps are kept.
        if (out.steps.size() == MAX_DERIVATION_DEPTH) return fail("derivation path is too long");
        out.steps.push_back(*step);
    }
    return out;
}

// substr clamps to the text length, so a text shorter than prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Picks the parser from the four-letter prefix. Variant index 0 holds a public key and index 1 a
// private key, and Descriptor::parse tells them apart with get_if.
[[nodiscard]] Result<std::variant<ExtendedPubKey, ExtendedPrivKey>> parse_extended_key(std::string_view text) {
    using Key = std::variant<ExtendedPubKey, ExtendedPrivKey>;
    if (starts_with(text, "xpub") || starts_with(text, "tpub")) {
        auto key = ExtendedPubKey::parse(text);
        if (!key) return fail(key.error().context("invalid extended public key"));
        return Key(std::in_place_index<0>, *key);
    }
    if (starts_with(text, "xprv") || starts_with(text, "tprv")) {
        auto key = ExtendedPrivKey::parse(text);
        if (!key) return fail(key.error().context("invalid extended private key"));
        return Key(std::in_place_index<1>, std::move(*key));
    }
    return fail("expected an extended key (xpub, xprv, tpub or tprv)");
}

// Returns the text between "wpkh(" and the final ")". Any further "(", ")" or "," inside means a
// nested script or several keys, and is refused.
[[nodiscard]] Result<std::string_view> script_body(std::string_view text) {
    if (!starts_with(text, OPEN)) {
        std::size_t paren = text.find('(');
        std::string_view name = text.substr(0, paren);
        // A different script name made of one to 16 lowercase letters, such as "sh" in "sh(...)",
        // is named in the error. Any other text gets the generic message and is not quoted.
        bool plain_name = paren != std::string_view::npos && !name.empty() && name.size() <= 16 &&
                          std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (plain_name) return fail("unsupported descriptor `" + std::string(name) + "`: only wpkh() is supported");
        return fail("not a wpkh() descriptor");
    }
    // text starts with OPEN here, so it is not empty and back() is defined.
    if (text.back() != ')') return fail("the descriptor must end with \")\"");
    std::string_view inner = text.substr(OPEN.size(), text.size() - OPEN.size() - 1);
    if (inner.find_first_of("(),") != std::string_view::npos) return fail("wpkh() takes exactly one key");
    return inner;
}

}  // namespace

// Computes the eight-character checksum of a descriptor body. Each character feeds its
// low-five-bit symbol at once, and every three characters also feed one symbol built from their
// high parts in base 3. Any character outside INPUT_CHARSET fails the whole computation.
Result<std::string> descriptor_checksum(std::string_view body) {
    std::uint64_t chk = 1;
    std::uint64_t groups = 0;
    int group_count = 0;
    for (char c : body) {
        std::size_t position = INPUT_CHARSET.find(c);
        if (position == std::string_view::npos) return fail("invalid character in descriptor");
        chk = polymod_step(chk, position & 31);
        // groups holds at most three base-3 digits, so it stays below 27 and fits in one 5-bit
        // symbol.
        groups = groups * 3 + (position >> 5);
        if (++group_count == 3) {
            chk = polymod_step(chk, groups);
            groups = 0;
            group_count = 0;
        }
    }
    // A trailing partial group of one or two characters is still fed. For example, a
    // five-character body feeds one full group after its third character and one partial group
    // here.
    if (group_count > 0) chk = polymod_step(chk, groups);
    // Eight zero symbols shift room for the eight checksum symbols into the state before they are
    // read out.
    for (std::size_t i = 0; i < CHECKSUM_LENGTH; ++i) chk = polymod_step(chk, 0);
    chk ^= 1;
    std::string out(CHECKSUM_LENGTH, ' ');
    // Symbol i is bits 35-5i through 39-5i of the state, so out[0] comes from the top five bits
    // and out[7] from the bottom five.
    for (std::size_t i = 0; i < CHECKSUM_LENGTH; ++i) out[i] = CHECKSUM_CHARSET[(chk >> (5 * (7 - i))) & 31];
    return out;
}

// Text without "#" is returned whole, with no checksum check. Otherwise everything after the first
// "#" must be exactly eight characters and equal the checksum of everything before it. The
// returned view is that body, without the "#".
Result<std::string_view> strip_descriptor_checksum(std::string_view text) {
    std::size_t hash = text.find('#');
    if (hash == std::string_view::npos) return text;
    std::string_view body = text.substr(0, hash);
    std::string_view given = text.substr(hash + 1);
    if (given.size() != CHECKSUM_LENGTH) return fail("a descriptor checksum must be 8 characters");
    auto expected = descriptor_checksum(body);
    if (!expected) return fail(expected.error());
    if (*expected != given) return fail("invalid descriptor checksum");
    return body;
}

Result<Descriptor> Descriptor::parse(std::string_view text) {
    // The length cap comes first, so checksum and splitting work never run on more than
    // MAX_DESCRIPTOR_TEXT characters.
    if (text.size() > MAX_DESCRIPTOR_TEXT) return fail("descriptor text is too long");
    auto body = strip_descriptor_checksum(text);
    if (!body) return fail(body.error());
    auto inner = script_body(*body);
    if (!inner) return fail(inner.error());
    auto expression = parse_key_expression(*inner);
    if (!expression) return fail(expression.error());
    auto key = parse_extended_key(expression->key);
    if (!key) return fail(key.error());

    std::optional<Descriptor> made;
    // An extended public key cannot follow hardened steps, so any hardened step is refused before
    // deriving.
    if (auto* xpub = std::get_if<ExtendedPubKey>(&*key)) {
        if (std::any_of(expression->steps.begin(), expression->steps.end(),
                        [](std::uint32_t step) { return (step & HARDENED) != 0; }))
            return fail("hardened derivation needs an extended private key");
        // base is the key whose unhardened children script_at and derive produce.
        auto base = xpub->derive_path(expression->steps);
        if (!base) return fail(base.error());
        made.emplace(Descriptor(*xpub, *base));
        made->public_origin_ = expression->origin;
        made->public_steps_ = expression->steps;
    } else {
        ExtendedPrivKey& xprv = std::get<ExtendedPrivKey>(*key);
        // The public form starts below the last hardened step, the deepest
        // key that public derivation cannot reach.
        const std::vector<std::uint32_t>& steps = expression->steps;
        auto last_hardened =
            std::find_if(steps.rbegin(), steps.rend(), [](std::uint32_t s) { return (s & HARDENED) != 0; });
        // hardened covers the steps up to and including the last hardened one, and rest covers the
        // steps after it. With no hardened step, the iterator distance is 0 and hardened is empty.
        // For example, steps {84h,0h,0h,1} give hardened {84h,0h,0h} and rest {1}.
        std::span<const std::uint32_t> hardened(steps.data(), static_cast<std::size_t>(steps.rend() - last_hardened));
        std::span<const std::uint32_t> rest(steps.data() + hardened.size(), steps.size() - hardened.size());
        // account is the private key at the deepest hardened step, and its public form becomes the
        // descriptor's public key.
        auto account = xprv.derive_path(hardened);
        if (!account) return fail(account.error());
        auto base = account->derive_path(rest);
        if (!base) return fail(base.error());
        // The public key and public base are both public forms, so to_public can drop every
        // private field and still derive the same scripts.
        made.emplace(Descriptor(account->to_public(), base->to_public()));
        // The public origin must lead to the account key. A given origin is extended by the
        // hardened steps. Without one, the xprv's own fingerprint starts the path, but only when
        // there were hardened steps: otherwise the public key is the xprv's own public form and
        // needs no origin.
        if (expression->origin)
            made->public_origin_ =
                KeyOrigin{expression->origin->fingerprint, {concat(expression->origin->path.steps, hardened)}};
        else if (!hardened.empty())
            made->public_origin_ = KeyOrigin{xprv.fingerprint(), {{hardened.begin(), hardened.end()}}};
        made->public_steps_.assign(rest.begin(), rest.end());
        // The private fields keep the origin and full step list as written, for private_string.
        made->private_origin_ = expression->origin;
        made->private_key_ = std::move(xprv);
        made->private_steps_ = steps;
        made->private_base_ = std::move(*base);
    }

    Descriptor& d = *made;
    // master_fingerprint_ and base_path_ place the base key relative to the origin's root when
    // there is an origin, and relative to the public key itself otherwise.
    if (d.public_origin_) {
        d.master_fingerprint_ = d.public_origin_->fingerprint;
        d.base_path_ = concat(d.public_origin_->path.steps, d.public_steps_);
    } else {
        d.master_fingerprint_ = d.public_key_.fingerprint();
        d.base_path_ = d.public_steps_;
    }
    // The test is >= because derive appends one more step, the index, which must also fit.
    if (d.base_path_.size() >= MAX_DERIVATION_DEPTH) return fail("derivation path is too long");
    // Deriving index 0 here proves the base can derive and gives the id: the SHA-256 of the first
    // script, which to_public copies unchanged.
    auto first = d.script_at(0);
    if (!first) return fail(first.error());
    d.id_ = sha256(*first);
    return std::move(d);
}

std::string Descriptor::public_string() const {
    std::string body(OPEN);
    if (public_origin_) body += origin_text(*public_origin_);
    body += public_key_.to_string();
    body += format_derivation_steps(public_steps_);
    body += "/*)";
    return body + "#" + *descriptor_checksum(body);
}

// Without a private key the public text is returned. Otherwise the text is assembled in a
// SecretBuffer whose size is computed up front for every part plus "#" and the checksum.
SecretBuffer Descriptor::private_string() const {
    if (!private_key_) return SecretBuffer::from(public_string());
    SecretBuffer key = private_key_->to_string();
    std::string origin = private_origin_ ? origin_text(*private_origin_) : std::string();
    std::string steps = format_derivation_steps(private_steps_) + "/*)";
    SecretBuffer out(OPEN.size() + origin.size() + key.size() + steps.size() + 1 + CHECKSUM_LENGTH);
    out.append(OPEN);
    out.append(origin);
    out.append(key.view());
    out.append(steps);
    // The checksum is taken over the buffer as it stands, which is the body before "#" is added.
    std::string checksum = *descriptor_checksum(out.view());
    out.push_back('#');
    out.append(checksum);
    return out;
}

// Copies only the public fields. The private key, private steps and private base stay unset, so
// private_key_at on the copy fails and its private_string returns the public text.
Descriptor Descriptor::to_public() const {
    Descriptor out(public_key_, public_base_);
    out.public_origin_ = public_origin_;
    out.public_steps_ = public_steps_;
    out.master_fingerprint_ = master_fingerprint_;
    out.base_path_ = base_path_;
    out.id_ = id_;
    return out;
}

// Indexes with the HARDENED bit set are refused, so only unhardened children of the base are
// produced.
Result<Script> Descriptor::script_at(std::uint32_t index) const {
    if (index & HARDENED) return fail("descriptor index out of range: " + std::to_string(index));
    auto child = public_base_.derive_child(index);
    if (!child) return fail(child.error());
    return p2wpkh_script(child->public_key());
}

// Returns the child public key with its full path below master_fingerprint_, which is base_path_
// followed by index. For example, base_path_ {84h,0h,0h,0} and index 5 give {84h,0h,0h,0,5}.
Result<DerivedKey> Descriptor::derive(std::uint32_t index) const {
    if (index & HARDENED) return fail("descriptor index out of range: " + std::to_string(index));
    auto child = public_base_.derive_child(index);
    if (!child) return fail(child.error());
    DerivedKey out{child->public_key(), master_fingerprint_, {base_path_}};
    out.path.steps.push_back(index);
    return out;
}

// Gives the private key of the same child derive returns for this index, taken from the private
// base. It is cloned out so the result holds its own secret.
Result<PrivateKey> Descriptor::private_key_at(std::uint32_t index) const {
    if (!private_base_) return fail("this descriptor holds no private key");
    if (index & HARDENED) return fail("descriptor index out of range: " + std::to_string(index));
    auto child = private_base_->derive_child(index);
    if (!child) return fail(child.error());
    return child->private_key().clone();
}

}  // namespace orvane::btc
