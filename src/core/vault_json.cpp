#include "core/vault_json.hpp"

#include <array>
#include <string>
#include <utility>

#include "core/changeset_json.hpp"
#include "core/transaction_json.hpp"
#include "orvane/json/record.hpp"

namespace orvane {
namespace {

constexpr std::size_t kVaultFields = 10;
constexpr std::array<std::string_view, kVaultFields> kFieldNames = {
    "mnemonic", "hardware_type", "hardware_fingerprint", "descriptor_external", "descriptor_internal",
    "changes",  "settings",      "receive",              "pending",             "last_sync",
};
constexpr std::string_view kArrayExpectation = "struct Vault with 10 elements";

std::string_view name_of(VaultField field) { return kFieldNames[static_cast<std::size_t>(field)]; }

bool is_required(std::size_t index) {
    auto field = static_cast<VaultField>(index);
    return field == VaultField::changes || field == VaultField::settings || field == VaultField::receive;
}

template <class T>
Result<void> store(Result<T> value, T& target) {
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    return {};
}

Result<void> read_pending(json::Reader& r, std::vector<btc::Transaction>& pending) {
    return json::read_seq(r, "a sequence", [&pending](json::Reader& reader) -> Result<void> {
        auto tx = deserialize_transaction(reader);
        if (!tx) return std::unexpected(tx.error());
        pending.push_back(std::move(*tx));
        return {};
    });
}

Result<void> read_field(json::Reader& r, VaultField field, Vault& vault) {
    switch (field) {
        case VaultField::mnemonic: return json::read_into(r, vault.mnemonic);
        case VaultField::hardware_type: return json::read_into(r, vault.hardware_type);
        case VaultField::hardware_fingerprint: return json::read_into(r, vault.hardware_fingerprint);
        case VaultField::descriptor_external: return json::read_into(r, vault.descriptor_external);
        case VaultField::descriptor_internal: return json::read_into(r, vault.descriptor_internal);
        case VaultField::changes: return store(deserialize_wallet_changeset(r), vault.changes);
        case VaultField::settings: return store(deserialize_settings(r), vault.settings);
        case VaultField::receive: return json::read_into(r, vault.receive);
        case VaultField::pending: return read_pending(r, vault.pending);
        case VaultField::last_sync: return json::read_into(r, vault.last_sync);
    }
    return {};
}

Result<void> read_array_form(json::Reader& r, Vault& vault) {
    if (auto ok = r.begin_array(); !ok) return ok;
    for (std::size_t i = 0; i < kVaultFields; ++i) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) {
            for (std::size_t j = i; j < kVaultFields; ++j) {
                if (is_required(j)) return std::unexpected(r.invalid_length(j, kArrayExpectation));
            }
            return {};
        }
        if (auto ok = read_field(r, static_cast<VaultField>(i), vault); !ok) return ok;
    }
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (*more) return std::unexpected(r.error_at_next("trailing characters"));
    return {};
}

Result<void> read_object_form(json::Reader& r, Vault& vault) {
    if (auto ok = r.begin_object(); !ok) return ok;
    std::array<bool, kVaultFields> seen{};
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        auto field = vault_field_id(**key);
        if (!field) {
            if (auto ok = r.skip_value(); !ok) return ok;
            continue;
        }
        auto index = static_cast<std::size_t>(*field);
        if (seen[index]) return std::unexpected(r.error("duplicate field `" + std::string(name_of(*field)) + "`"));
        seen[index] = true;
        if (auto ok = read_field(r, *field, vault); !ok) return ok;
    }
    for (std::size_t i = 0; i < kVaultFields; ++i) {
        if (is_required(i) && !seen[i]) return std::unexpected(r.error("missing field `" + std::string(kFieldNames[i]) + "`"));
    }
    return {};
}

template <json::Sink S>
void write_optional_secret(const std::optional<SecretBuffer>& text, json::Writer<S>& w) {
    if (text) {
        w.string(text->view());
    } else {
        w.null();
    }
}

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
    w.begin_array();
    for (const btc::Transaction& tx : vault.pending) serialize_transaction(tx, w);
    w.end_array();
    w.key(name_of(VaultField::last_sync));
    w.u64(vault.last_sync);
    w.end_object();
}

}  // namespace

std::optional<VaultField> vault_field_id(std::string_view key) {
    for (std::size_t i = 0; i < kVaultFields; ++i) {
        if (kFieldNames[i] == key) return static_cast<VaultField>(i);
    }
    return std::nullopt;
}

Result<Settings> deserialize_settings(json::Reader& r) {
    Settings settings;
    auto ok = json::read_struct(r, "Settings", json::optional("gap", settings.gap));
    if (!ok) return std::unexpected(ok.error());
    return settings;
}

Result<Vault> deserialize_vault(json::Reader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    // Filled in place and dropped (its seed words wiped) on any error.
    Vault vault;
    Result<void> ok;
    if (*kind == json::Kind::array) {
        ok = read_array_form(r, vault);
    } else if (*kind == json::Kind::object) {
        ok = read_object_form(r, vault);
    } else {
        ok = std::unexpected(r.unexpected_value("struct Vault"));
    }
    if (!ok) return std::unexpected(ok.error());
    return vault;
}

Result<Vault> vault_from_json(std::span<const std::uint8_t> plaintext) {
    return json::parse_document(plaintext, deserialize_vault);
}

void vault_to_json(const Vault& vault, SecretBuffer& out) {
    json::Writer w(out);
    write_vault(vault, w);
}

}  // namespace orvane
