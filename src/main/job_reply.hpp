#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "core/device_account.hpp"
#include "core/payments.hpp"
#include "core/session.hpp"
#include "core/sync.hpp"
#include "model/wallet_view.hpp"

namespace orvane {

// The success side of a job's reply.
struct JobOutcome {
    struct Status {
        std::string text;  // shown as a toast (Russian; translated when drawn)
    };
    struct Prepared {
        PreparedPayment payment;  // goes under review
    };
    struct Fees {
        FeeSuggestions fees;
    };
    struct Device {
        DeviceAccount account;  // read from a hardware device
    };
    std::variant<Status, Prepared, Fees, Device> value;
};

// The one message a job sends back: the session it held (or the one it made,
// or none), and its outcome or its error as one text. The reply names no
// kind: the receiving side knows which job runs. The worker adds the view of
// the session it sends (building it takes a large wallet's history apart,
// far longer than a frame), so that the window only swaps it in.
struct JobReply {
    std::optional<WalletSession> session;
    std::expected<JobOutcome, std::string> outcome;
    std::optional<WalletView> view{};
};

}  // namespace orvane
