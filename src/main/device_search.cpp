/*
 * Runs the device enumeration on a worker and returns its answer to the card through a one-shot
 * channel kept in app.device_search. Starting fills that slot, and each frame's poll empties it
 * once the receiver reports anything but Empty, then applies the answer. Abandoning only clears
 * the wanted flag, so the slot, and the refusal of a new start, last until the worker ends.
 */
#include "main/device_search.hpp"

#include <string>
#include <utility>

#include "main/jobs.hpp"

namespace orvane {

bool start_device_search(WalletApp& app) {
    if (app.running_job || app.device_search) return false;
    auto [sender, receiver] = make_one_shot<Result<std::vector<HardwareDevice>>>();
    app.device_search.emplace(DeviceSearch{std::move(receiver)});
    launch_worker([sender = std::move(sender)]() mutable { (void)sender.send(hwi_enumerate()); });
    return true;
}

bool device_search_running(const WalletApp& app) { return app.device_search.has_value(); }

void poll_device_search(WalletApp& app) {
    if (!app.device_search) return;
    using Found = Result<std::vector<HardwareDevice>>;
    Polled<Found> polled = app.device_search->receiver.try_receive();
    if (polled.kind == Polled<Found>::Kind::Empty) return;
    // Read before the reset, which destroys the search that holds the flag.
    bool wanted = app.device_search->wanted;
    app.device_search.reset();
    if (!wanted) return;
    if (!polled.message) {
        // The worker could not be started, or died: the search found nothing.
        apply_device_search(app, fail("HWI не удалось запустить"));
        return;
    }
    apply_device_search(app, std::move(*polled.message));
}

void abandon_device_search(WalletApp& app) {
    if (app.device_search) app.device_search->wanted = false;
}

void apply_device_search(WalletApp& app, Result<std::vector<HardwareDevice>> found) {
    if (!found) {
        app.error_message = found.error().text();
        return;
    }
    app.devices = std::move(*found);
    app.selected_device = 0;
    if (app.devices.empty()) app.error_message = std::string(NO_DEVICE_MESSAGE);
}

}  // namespace orvane
