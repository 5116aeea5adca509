/*
 * Turns a Vault into compact JSON and back. To write, write_vault emits every field in VaultField
 * order into a json::Writer; vault_to_json gives that writer a GrowthCheckedSink, so a secret
 * buffer that cannot grow returns an error instead of throwing. To read, deserialize_vault has
 * read_struct_keyed map each key to its VaultField number through vault_field_id and fill the
 * Vault in place; vault_from_json runs it as a whole-document parse. FIELD_NAMES and VaultField
 * must stay in the same order, because the enum's value indexes the name table.
 */
#include "core/vault_json.hpp"

#include <array>
#include <string>
#include <utility>

#include "core/changeset_json.hpp"
#include "core/transaction_json.hpp"
#include "orvane/json/record.hpp"

namespace orvane {
namespace {

// Must equal the number of VaultField enumerators, since name_of and vault_field_id index
// FIELD_NAMES by the enum's value.
constexpr std::size_t VAULT_FIELD_COUNT = 10;
constexpr std::array<std::string_view, VAULT_FIELD_COUNT> FIELD_NAMES = {
    "mnemonic",
    "hardware_type",
    "hardware_fingerprint",
    "descriptor_external",
    "descriptor_internal",
    "changes",
    "settings",
    "receive",
    "pending",
    "last_sync",
};

// No range check, so only real VaultField values may be passed; e.g. VaultField::receive, value 7,
// gives "receive".
std::string_view name_of(VaultField field) { return FIELD_NAMES[static_cast<std::size_t>(field)]; }

// The first transaction that fails to parse ends the read with its error, and the transactions
// collected so far are dropped.
Result<std::vector<btc::Transaction>> read_pending(json::Reader& r) {
    std::vector<btc::Transaction> pending;
    auto ok = json::read_seq(r, "a sequence", [&pending](json::Reader& reader) -> Result<void> {
        auto tx = deserialize_transaction(reader);
        if (!tx) return fail(tx.error());
        pending.push_back(std::move(*tx));
        return {};
    });
    if (!ok) return fail(ok.error());
    return pending;
}

// An absent secret is written as JSON null, so its key is still present in the output.
template <json::Sink S>
void write_optional_secret(const std::optional<SecretBuffer>& text, json::Writer<S>& w) {
    if (text) {
        w.string(text->view());
    } else {
        w.null();
    }
}

// Writes every key, empty optionals included, in VaultField order; reordering these calls changes
// the file format.
template <json::Sink S>
void write_vault(const Vault& vault, json::Writer<S>& w) {
    w.begin_object();
    w.key(name_of(VaultField::mnemonic));
    w.string(vault.mnemonic.view());
    w.key(name_of(VaultField::hardware_type));
    changeset_detail::serialize_optional_text(vault.hardware_type, w);
    w.key(name_of(VaultField::hardware_fingerprint));
    changeset_detail::serialize_optional_text(vault.hardware_fingerprint, w);
    w.key(name_of(VaultField::descriptor_external));
    write_optional_secret(vault.descriptor_external, w);
    w.key(name_of(VaultField::descriptor_internal));
    write_optional_secret(vault.descriptor_internal, w);
    w.key(name_of(VaultField::changes));
    serialize_wallet_changeset(vault.changes, w);
    w.key(name_of(VaultField::settings));
    serialize_settings(vault.settings, w);
    w.key(name_of(VaultField::receive));
    w.u64(vault.receive);
    w.key(name_of(VaultField::pending));
    // Written inline as an array of serialized transactions; reading takes the same shape back
    // through read_pending.
    w.begin_array();
    for (const btc::Transaction& tx : vault.pending) serialize_transaction(tx, w);
    w.end_array();
    w.key(name_of(VaultField::last_sync));
    w.u64(vault.last_sync);
    w.end_object();
}

}  // namespace

std::optional<VaultField> vault_field_id(std::string_view key) {
    for (std::size_t i = 0; i < VAULT_FIELD_COUNT; ++i) {
        if (FIELD_NAMES[i] == key) return static_cast<VaultField>(i);
    }
    return std::nullopt;
}

Result<Settings> deserialize_settings(json::Reader& r) {
    Settings settings;
    auto ok = json::read_struct(r, "Settings", json::optional("gap", settings.gap));
    if (!ok) return fail(ok.error());
    return settings;
}

Result<Vault> deserialize_vault(json::Reader& r) {
    using enum VaultField;
    // Filled in place and dropped (its seed words wiped) on any error.
    Vault vault;
    // The fields below are listed in the order of VaultField, so a field's
    // number is its place in the list.
    auto field_of = [](std::string_view key) -> std::optional<std::size_t> {
        auto field = vault_field_id(key);
        if (!field) return std::nullopt;
        return static_cast<std::size_t>(*field);
    };
    // Only changes, settings and receive must be present; every other field keeps the Vault's
    // default when its key is missing. On failure the function returns before the Vault is handed
    // out.
    auto ok = json::read_struct_keyed(r, "Vault", field_of, json::optional(name_of(mnemonic), vault.mnemonic),
                                      json::optional(name_of(hardware_type), vault.hardware_type),
                                      json::optional(name_of(hardware_fingerprint), vault.hardware_fingerprint),
                                      json::optional(name_of(descriptor_external), vault.descriptor_external),
                                      json::optional(name_of(descriptor_internal), vault.descriptor_internal),
                                      json::required(name_of(changes), vault.changes, deserialize_wallet_changeset),
                                      json::required(name_of(settings), vault.settings, deserialize_settings),
                                      json::required(name_of(receive), vault.receive),
                                      json::optional(name_of(pending), vault.pending, read_pending),
                                      json::optional(name_of(last_sync), vault.last_sync));
    if (!ok) return fail(ok.error());
    return vault;
}

Result<Vault> vault_from_json(std::span<const std::uint8_t> plaintext) {
    return json::parse_document(plaintext, deserialize_vault);
}

namespace {

// Appends to a secret buffer without ever throwing: once the buffer cannot
// grow, the rest is dropped and the failure kept for the caller.
struct GrowthCheckedSink {
    SecretBuffer& out;
    bool failed = false;
    void append(const char* data, std::size_t size) {
        // After the first failed append, every later one is skipped, so the output stops at the
        // first gap and never holds JSON with a hole in it.
        if (!failed && !out.try_append(data, size)) failed = true;
    }
};

}  // namespace

Result<void> vault_to_json(const Vault& vault, SecretBuffer& out) {
    GrowthCheckedSink sink{out};
    json::Writer w(sink);
    write_vault(vault, w);
    // The writer reports nothing itself, so the sink's flag is the only sign of a short buffer;
    // out keeps the partial JSON for the caller to wipe.
    if (sink.failed) return fail(std::string(SAVE_OUT_OF_MEMORY_MESSAGE));
    return {};
}

}  // namespace orvane
