#pragma once

// The Vault as the wallet file's plaintext: one compact JSON object,
//
//   {"mnemonic":"...","hardware_type":null,"hardware_fingerprint":null,
//    "descriptor_external":null,"descriptor_internal":null,"changes":{...},
//    "settings":{"gap":50},"receive":0,"pending":[...],"last_sync":0}
//
// keys in this order, every key written. Reading also takes the keys in any
// order, skips unknown keys, takes the array form (fields by position) and
// defaults every field but `changes`, `settings` and `receive`.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/vault.hpp"
#include "orvane/error.hpp"
#include "orvane/json/reader.hpp"
#include "orvane/json/writer.hpp"
#include "orvane/secret.hpp"

namespace orvane {

// The Vault's fields in declaration order, which is the order of the keys.
enum class VaultField : std::uint8_t {
    mnemonic,
    hardware_type,
    hardware_fingerprint,
    descriptor_external,
    descriptor_internal,
    changes,
    settings,
    receive,
    pending,
    last_sync,
};

// The field a key of the Vault object names (compared exactly, case and
// all); none for any other key, which the reader skips. The reader maps
// every key through this, and nothing else does.
std::optional<VaultField> vault_field_id(std::string_view key);

// Reads a whole plaintext: one Vault and nothing but whitespace after it.
// On any error no part of the record survives (the seed words read so far
// are wiped).
[[nodiscard]] Result<Vault> vault_from_json(std::span<const std::uint8_t> plaintext);
// The Vault record at the reader's position.
[[nodiscard]] Result<Vault> deserialize_vault(json::Reader& r);
[[nodiscard]] Result<Settings> deserialize_settings(json::Reader& r);

template <json::Sink S>
void serialize_settings(const Settings& settings, json::Writer<S>& w) {
    w.begin_object();
    w.key("gap");
    w.u64(settings.gap);
    w.end_object();
}

// Appends the compact JSON of the Vault. The seed words go straight from the
// Vault into `out`, which wipes what it gives back as it grows; the caller
// wipes `out` after use. A save writes into the session's buffer, which
// already has the room a wallet's file needs. Fails, with `out` holding a
// part of the JSON, only when `out` cannot grow.
[[nodiscard]] Result<void> vault_to_json(const Vault& vault, SecretBuffer& out);

// What a save reports when the memory for the file cannot be had.
inline constexpr std::string_view SAVE_OUT_OF_MEMORY_MESSAGE =
    "Недостаточно памяти, чтобы сохранить кошелёк. Предыдущая сохранённая версия не изменена.";

}  // namespace orvane
