/*
 * Parses a pasted bitcoin: link into its path and an optional amount, refusing any req- field and
 * a second amount.
 */
#include "core/payment_uri.hpp"

#include "core/amount.hpp"
#include "orvane/shorten.hpp"
#include "orvane/url/form.hpp"
#include "orvane/url/url.hpp"
#include "orvane/utf8.hpp"

namespace orvane {

Result<PaymentUri> parse_payment_uri(std::string_view text) {
    Result<url::Url> link = url::parse(trim_white_space(text));
    if (!link) return fail(link.error());
    if (link->scheme != "bitcoin") return fail("Ожидается bitcoin: URI");

    PaymentUri uri{link->pathname(), std::nullopt};
    if (!link->query) return uri;
    // Fields are checked in the link's order, so a req- field after the amount still fails, while
    // other keys such as label are skipped.
    for (const auto& [key, value] : url::parse_form_urlencoded(*link->query)) {
        if (key.starts_with("req-")) return fail("Неподдерживаемое обязательное поле: " + shorten_for_message(key));
        if (key != "amount") continue;
        if (uri.amount) return fail("Сумма указана дважды");
        Result<std::uint64_t> amount = parse_amount(value, true);
        if (!amount) return fail(amount.error());
        uri.amount = *amount;
    }
    return uri;
}

}  // namespace orvane
