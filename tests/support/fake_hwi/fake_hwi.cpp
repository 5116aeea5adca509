// A stand-in for the hardware-wallet command-line tool, so the bridge can be
// tested against a real process. It speaks the same command lines:
//
//   hwi enumerate
//   hwi --chain main -t TYPE -d PATH getxpub m/84h/0h/0h
//   hwi --chain main -t TYPE -d PATH signtx PSBT_BASE64
//   hwi --stdin    (the same arguments on standard input, split line by line
//                   as a POSIX shell splits words, up to an empty line)
//
// and is driven by environment variables that each test sets:
//
//   ORVANE_FAKE_HWI_DEVICES   file with the connected devices, one per line:
//                             type TAB path TAB fingerprint [TAB model]
//                             (no model field: the "model" key is left out)
//   ORVANE_FAKE_HWI_MODE      a fault to show: one that replaces any reply
//                             (fault_reply), one of a command (enumerate_reply,
//                             getxpub_reply, signing_faults), or one that never
//                             answers ("hang", "hang-detached", "hang-in-child")
//   ORVANE_FAKE_HWI_REPLY     file whose bytes are printed as the reply, exit
//                             status 0 (overrides everything else)
//   ORVANE_FAKE_HWI_FAULT_COMMAND  when set, the mode and the reply file apply
//                             only to this command ("signtx", ...), so that the
//                             device list before a signature stays intact
//   ORVANE_FAKE_HWI_DELAY_MS  milliseconds every run waits before it answers,
//                             as a slow device or a busy USB bus makes it
//   ORVANE_FAKE_HWI_ARGV_LOG  file to which each run appends its arguments:
//                             the count in decimal, NUL, then every argument
//                             followed by NUL, so the test sees them untouched;
//                             with --stdin, those read from standard input
//                             follow "--stdin"
//
// getxpub and signtx answer for the device named by -t and -d with the keys of
// a fixed test seed (see test_signer.hpp).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_signer.hpp"

namespace {

struct Device {
    std::string type;
    std::string path;
    std::string fingerprint;
    std::optional<std::string> model;
};

struct Invocation {
    std::string chain;
    std::string type;
    std::string path;
    std::string command;
    std::vector<std::string> command_arguments;
};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The fault mode of this run, empty when the run behaves.
std::string active_mode;

const std::string& mode() { return active_mode; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void log_arguments(const std::vector<std::string>& arguments) {
    std::string log = environment("ORVANE_FAKE_HWI_ARGV_LOG");
    if (log.empty()) return;
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << arguments.size() << '\0';
    for (const std::string& argument : arguments) out << argument << '\0';
}

// Splits one line into words as a POSIX shell does: blanks separate words,
// single quotes keep everything up to the next one, double quotes keep
// everything but a backslash before " or \, and a backslash outside quotes
// keeps the next character. An open quote at the end of the line is an error.
std::optional<std::vector<std::string>> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            std::size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            word.append(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == line.size()) return std::nullopt;
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
                word += line[i];
            }
        } else if (c == '\\') {
            if (++i == line.size()) return std::nullopt;
            word += line[i];
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

// The arguments of this run: the command line, and with --stdin whatever
// standard input adds, read up to an empty line or its end.
std::optional<std::vector<std::string>> arguments_of(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool from_input = false;
    for (const std::string& argument : arguments) from_input = from_input || argument == "--stdin";
    if (!from_input) return arguments;
    std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::istringstream lines(input);
    std::string line;
    while (std::getline(lines, line) && !line.empty()) {
        auto words = split_words(line);
        if (!words) return std::nullopt;
        arguments.insert(arguments.end(), words->begin(), words->end());
    }
    return arguments;
}

// Never answers, as a tool stuck on a device would; only SIGKILL or the like
// ends it. "hang-detached" first closes the output streams, so a caller
// waiting for their end sees it and must then wait on the process itself;
// "hang-in-child" exits and leaves the hanging to a child of its own that
// holds the output streams, as a launcher running the real tool would.
[[noreturn]] void hang(const std::string& how) {
    if (how == "hang-detached") {
        std::fclose(stdout);
        std::fclose(stderr);
    }
    if (how == "hang-in-child" && ::fork() != 0) std::_Exit(0);
    for (;;) ::pause();
}

std::vector<Device> devices() {
    std::vector<Device> list;
    std::string file = environment("ORVANE_FAKE_HWI_DEVICES");
    if (file.empty()) return list;
    std::istringstream lines(read_file(file));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (fields.size() < 3) continue;
        Device device{fields[0], fields[1], fields[2], std::nullopt};
        if (fields.size() > 3) device.model = fields[3];
        list.push_back(std::move(device));
    }
    return list;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string enumerate_reply() {
    const std::string& fault = mode();
    std::string out = "[";
    bool first = true;
    for (const Device& device : devices()) {
        if (!first) out += ", ";
        first = false;
        std::string fingerprint = fault == "upper-fingerprint" ? upper(device.fingerprint) : device.fingerprint;
        std::string model = device.model ? quoted(*device.model) : "null";
        if (fault == "array-form") {
            out += "[" + quoted(device.type) + ", " + quoted(device.path) + ", " + quoted(fingerprint);
            if (device.model) out += ", " + model;
            out += "]";
            continue;
        }
        out += "{";
        if (fault == "extra-keys") {
            out += "\"label\": null, \"needs_pin_sent\": false, \"warnings\": [[\"a\", {\"b\": [1, 2.5e3]}]], ";
        }
        out += "\"type\": " + quoted(device.type) + ", \"path\": " + quoted(device.path);
        if (fault != "missing-fingerprint") out += ", \"fingerprint\": " + quoted(fingerprint);
        if (device.model) out += ", \"model\": " + model;
        if (fault == "extra-keys") out += ", \"needs_passphrase_sent\": false";
        out += "}";
    }
    return out + "]\n";
}

std::optional<Device> selected_device(const Invocation& invocation) {
    for (Device& device : devices()) {
        if (device.type == invocation.type && device.path == invocation.path) return device;
    }
    return std::nullopt;
}

std::string error_reply(std::string_view message) { return "{\"error\": " + quoted(message) + ", \"code\": -1}\n"; }

std::string getxpub_reply(const Invocation& invocation) {
    if (!selected_device(invocation)) return error_reply("Could not find the device at the given path");
    if (invocation.command_arguments.size() != 1) return error_reply("getxpub takes one derivation path");
    const std::string& fault = mode();
    if (fault == "no-xpub") return "{\"xpub_missing\": true}\n";
    if (fault == "bad-xpub") return "{\"xpub\": \"xpub-not-a-key\"}\n";
    auto xpub = fake_hwi::account_xpub(invocation.command_arguments[0]);
    if (!xpub) return error_reply(xpub.error());
    return "{\"xpub\": " + quoted(*xpub) + "}\n";
}

// The signing faults a mode names; any other mode signs as it should.
fake_hwi::SigningFaults signing_faults(const std::string& mode) {
    using fake_hwi::FinalWitness;
    fake_hwi::SigningFaults faults;
    if (mode == "altered") faults.alter_after_signing = true;
    if (mode == "altered-signed") faults.alter_before_signing = true;
    if (mode == "sighash-none") faults.sighash_type = 0x02;
    if (mode == "sighash-single-acp") faults.sighash_type = 0x83;
    if (mode == "sighash-all-acp") faults.sighash_type = 0x81;
    const std::pair<const char*, FinalWitness> finals[] = {
        {"final-valid", FinalWitness::valid},           {"final-wrong-key", FinalWitness::wrong_key},
        {"final-extra-item", FinalWitness::extra_item}, {"final-garbage", FinalWitness::garbage},
        {"final-high-s", FinalWitness::high_s},         {"final-script-sig", FinalWitness::script_sig},
    };
    for (const auto& [name, witness] : finals)
        if (mode == name) faults.final_witness = witness;
    return faults;
}

std::string signtx_reply(const Invocation& invocation) {
    if (!selected_device(invocation)) return error_reply("Could not find the device at the given path");
    if (invocation.command_arguments.size() != 1) return error_reply("signtx takes one PSBT");
    const std::string& fault = mode();
    if (fault == "unsigned") return "{\"signed\": false}\n";
    if (fault == "signed-text") return "{\"psbt\": \"cHNidP8=\", \"signed\": \"true\"}\n";
    if (fault == "no-psbt") return "{\"signed\": true}\n";
    if (fault == "bad-base64") return "{\"psbt\": \"cHNidP8\", \"signed\": true}\n";
    if (fault == "bad-psbt") return "{\"psbt\": \"cHNidP8=\", \"signed\": true}\n";
    auto signed_psbt = fake_hwi::sign_psbt(invocation.command_arguments[0], signing_faults(fault));
    if (!signed_psbt) return error_reply(signed_psbt.error());
    return "{\"psbt\": " + quoted(*signed_psbt) + ", \"signed\": true}\n";
}

// Faults that replace the whole reply, whatever the command. Returns the exit
// status, or -1 when the mode is not one of these.
int fault_reply(std::string& out, const std::string& normal) {
    const std::string& fault = mode();
    if (fault == "exit-failure") {  // a plausible reply, but a failing status
        out = normal;
        return 1;
    }
    if (fault == "error") {
        out = error_reply("Device is locked; enter the PIN first");
        return 0;
    }
    if (fault == "error-exit") {
        out = error_reply("Device is locked; enter the PIN first");
        return 2;
    }
    if (fault == "error-not-string") {
        out = "{\"error\": 7, \"xpub\": \"none\"}";
        return 0;
    }
    if (fault == "malformed") {
        out = "[{\"type\": \"ledger\", \"path\": ";
        return 0;
    }
    if (fault == "trailing") {
        out = normal + "{}";
        return 0;
    }
    if (fault == "huge") {  // valid JSON, but far larger than any real reply
        out = "[" + std::string(6 * 1024 * 1024, ' ') + "]";
        return 0;
    }
    if (fault == "binary") {
        out.clear();
        for (int i = 0; i < 4096; ++i) out += static_cast<char>((i * 167 + 13) & 0xff);
        return 0;
    }
    if (fault == "deep") {
        out = std::string(200000, '[') + std::string(200000, ']');
        return 0;
    }
    return -1;
}

std::optional<Invocation> parse(const std::vector<std::string>& arguments) {
    Invocation invocation;
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--stdin") continue;
        std::string* option = nullptr;
        if (argument == "--chain") option = &invocation.chain;
        if (argument == "-t" || argument == "--device-type") option = &invocation.type;
        if (argument == "-d" || argument == "--device-path") option = &invocation.path;
        if (option == nullptr) break;
        if (++i == arguments.size()) return std::nullopt;
        *option = arguments[i];
    }
    if (i == arguments.size()) return std::nullopt;
    invocation.command = arguments[i++];
    for (; i < arguments.size(); ++i) invocation.command_arguments.push_back(arguments[i]);
    return invocation;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::vector<std::string>> arguments = arguments_of(argc, argv);
    if (!arguments) {
        std::fputs("fake hwi: no closing quotation on standard input\n", stderr);
        return 1;
    }
    log_arguments(*arguments);
    if (std::string delay = environment("ORVANE_FAKE_HWI_DELAY_MS"); !delay.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(delay)));
    }

    std::optional<Invocation> invocation = parse(*arguments);
    std::string fault_command = environment("ORVANE_FAKE_HWI_FAULT_COMMAND");
    bool faulty = fault_command.empty() || (invocation && invocation->command == fault_command);
    std::string reply_file = faulty ? environment("ORVANE_FAKE_HWI_REPLY") : "";
    if (faulty) active_mode = environment("ORVANE_FAKE_HWI_MODE");
    if (mode().starts_with("hang")) hang(mode());

    std::string out;
    int status = 0;
    if (!reply_file.empty()) {
        out = read_file(reply_file);
    } else {
        std::string normal;
        if (!invocation) {
            normal = error_reply("usage: hwi [--chain CHAIN] [-t TYPE] [-d PATH] COMMAND ...");
        } else if (invocation->command == "enumerate") {
            normal = enumerate_reply();
        } else if (invocation->chain != "main") {
            normal = error_reply("this test device only knows the main chain");
        } else if (invocation->command == "getxpub") {
            normal = getxpub_reply(*invocation);
        } else if (invocation->command == "signtx") {
            normal = signtx_reply(*invocation);
        } else {
            normal = error_reply("unknown command");
        }
        status = fault_reply(out, normal);
        if (status < 0) {
            out = normal;
            status = 0;
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return status;
}
