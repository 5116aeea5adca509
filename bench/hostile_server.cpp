// A TLS Electrum server on loopback, in a process of its own, that answers in
// one of its hostile modes, so that the memory of a sync against it can be
// measured apart from the server's (bench/hostile_memory.sh).
//
//   hostile_server MODE READY_FILE
//
// The chain holds a history for the test phrase's wallet: 200 payments to its
// first 100 receive and 50 change addresses, in two blocks. Once listening,
// the server writes its URL and its test CA (PEM) to READY_FILE and serves
// until its standard input closes.
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "core/mnemonic_descriptors.hpp"
#include "electrum_server/electrum_service.hpp"
#include "electrum_server/mini_chain.hpp"
#include "electrum_server/test_pki.hpp"
#include "electrum_server/tls_server.hpp"
#include "orvane/btc/descriptor.hpp"
#include "test_seed.hpp"

namespace {

using namespace orvane;

btc::Script wallet_script(const DescriptorPair& descriptors, bool change, std::uint32_t index) {
    auto descriptor = btc::Descriptor::parse(change ? descriptors.internal.view() : descriptors.external.view());
    return descriptor.value().script_at(index).value();
}

// A made-up unconfirmed payment of about `bytes` bytes to `to`, shaped as a
// coinbase so that it has no previous transaction.
btc::Transaction made_up_payment(const btc::Script& to, std::uint32_t serial, std::size_t bytes) {
    btc::Transaction tx;
    tx.version = 2;
    btc::Bytes tag{0x04};
    btc::append_u32_le(tag, serial);
    tx.input.push_back(btc::TxIn{{btc::Hash256{}, 0xFFFFFFFF}, tag, 0xFFFFFFFF, {}});
    tx.output.push_back({25'000, to});
    for (std::size_t made = 100; made < bytes; made += 10'011) tx.output.push_back({0, btc::Script(10'000, 0x6a)});
    return tx;
}

using Mode = std::function<void(test::ElectrumService&, const DescriptorPair&)>;

const std::map<std::string, Mode>& modes() {
    static const std::map<std::string, Mode> table = {
        {"honest", [](auto&, auto&) {}},
        // A batch of 20 histories of 5,000 made-up transactions: over the cap
        // of one batch's answers.
        {"huge-history", [](auto& s, auto&) { s.faults().huge_history = 5'000; }},
        // Batches of 20 histories of 2,000 each, about 3.4 MB a reply, until
        // the scan's bound on transactions stops it.
        {"long-histories", [](auto& s, auto&) { s.faults().huge_history = 2'000; }},
        // 300 made-up transactions of 80 kB, past the budget of a wallet's
        // transactions.
        {"many-large-transactions",
         [](auto& s, auto&) {
             s.faults().huge_transaction_bytes = 80'000;
             s.faults().huge_transaction_scripts = 300;
         }},
        // 200 of them, just within it; they pay nobody and are dropped.
        {"large-transactions-within-budget",
         [](auto& s, auto&) {
             s.faults().huge_transaction_bytes = 80'000;
             s.faults().huge_transaction_scripts = 200;
         }},
        // Transactions of 4.5 MB, each over the cap of a batch's answers.
        {"huge-transactions",
         [](auto& s, auto&) {
             s.faults().huge_transaction_bytes = 4'500'000;
             s.faults().huge_transaction_scripts = 2;
         }},
        // 190 made-up payments of 80 kB to the wallet's own receive addresses
        // (a server that knows its public keys): only 2 MiB of them are kept,
        // the wallet's room for unconfirmed transactions, and the file saves.
        {"large-payments-to-the-wallet",
         [](auto& s, auto& descriptors) {
             for (std::uint32_t i = 0; i < 190; ++i)
                 s.invent(wallet_script(descriptors, false, i),
                          made_up_payment(wallet_script(descriptors, false, i), i, 80'000));
         }},
        // 1,000 notifications of 8 kB before every answer: about 8 MB of
        // noise a round trip, within every cap.
        {"noise-within-the-cap",
         [](auto& s, auto&) {
             s.faults().junk_notifications = 1000;
             s.faults().junk_notification_bytes = 8'000;
         }},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !modes().contains(argv[1])) {
        std::cerr << "usage: hostile_server MODE READY_FILE\nmodes:";
        for (const auto& [name, mode] : modes()) std::cerr << " " << name;
        std::cerr << "\n";
        return 2;
    }
    auto descriptors = descriptors_from_mnemonic(testing::TEST_PHRASE);
    if (!descriptors) {
        std::cerr << descriptors.error().text() << "\n";
        return 1;
    }
    test::MiniChain chain;
    for (std::uint32_t i = 0; i < 200; ++i) {
        chain.fund(wallet_script(*descriptors, i % 3 == 2, i % 3 == 2 ? i / 3 : i / 2 % 100), 10'000 + i);
        if (i == 99 || i == 199) chain.mine();
    }
    test::ElectrumService service(chain);
    modes().at(argv[1])(service, *descriptors);
    const test::TestPki pki;
    test::TlsServer server(pki.issue(test::CertificateKind::good), service.handler());
    {
        std::ofstream ready(std::string(argv[2]) + ".part");
        ready << server.url() << "\n" << pki.ca_pem();
    }
    std::rename((std::string(argv[2]) + ".part").c_str(), argv[2]);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {}
    server.stop();
    return 0;
}
