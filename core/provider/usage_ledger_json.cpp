#include "core/provider/usage_ledger_json.h"

#include "core/json/json_fields.h"
#include "core/json/json_text.h"

#include <cmath>

namespace norvail {

template <> struct JSONFields<UsageCharge> {
    static constexpr auto fields = std::tuple {
        jsonField("id", &UsageCharge::id),
        jsonField("sessionID", &UsageCharge::sessionID),
        jsonField("day", &UsageCharge::day),
        jsonField("cost", &UsageCharge::cost),
        jsonField("estimated", &UsageCharge::estimated),
        jsonField("inputTokens", &UsageCharge::inputTokens),
        jsonField("outputTokens", &UsageCharge::outputTokens),
        jsonField("providerID", &UsageCharge::providerID),
        jsonField("modelID", &UsageCharge::modelID),
    };
};

// What the fields alone do not say: token counts are not negative, the cost is finite and not
// negative. Checked in the order the members are read.
static const UsageCharge& checked(const UsageCharge& charge)
{
    if (charge.inputTokens && *charge.inputTokens < 0)
        throw JSONError("token count is negative", "inputTokens");
    if (charge.outputTokens && *charge.outputTokens < 0)
        throw JSONError("token count is negative", "outputTokens");
    if (!std::isfinite(charge.cost) || charge.cost < 0)
        throw JSONError("cost is negative or not finite", "cost");
    return charge;
}

UsageCharge JSONCoder<UsageCharge>::decode(const Json& value)
{
    return checked(decodeFields<UsageCharge>(value));
}

Json JSONCoder<UsageCharge>::encode(const UsageCharge& charge)
{
    return encodeFields(charge);
}

UsageLedger JSONCoder<UsageLedger>::decode(const Json& value)
{
    return UsageLedger(field<std::vector<UsageCharge>>(value, "charges"));
}

Json JSONCoder<UsageLedger>::encode(const UsageLedger& ledger)
{
    Json out = Json::object();
    put(out, "charges", ledger.charges());
    return out;
}

// A typical charge takes some 240 bytes; reserving about that much keeps the text to one
// allocation without asking for the worst case of every charge at once.
static constexpr std::size_t typicalChargeBytes = 256;

void encodeJSONText(const UsageLedger& ledger, std::string& text)
{
    text.clear();
    text.reserve(16 + ledger.charges().size() * typicalChargeBytes);
    JSONWriter writer(text);
    JSONWriter::Object object(writer);
    object.key("charges").list(
        ledger.charges(), [&](const UsageCharge& charge) { writeFields(writer, charge); });
    object.end();
    writer.finish();
}

template <> std::string encodeJSONText<UsageLedger>(const UsageLedger& ledger)
{
    std::string text;
    encodeJSONText(ledger, text);
    return text;
}

template <> UsageLedger decodeJSONText<UsageLedger>(std::string_view text)
{
    try {
        JSONScanner scanner(text);
        std::vector<UsageCharge> charges;
        bool seen = false;
        scanner.object([&](std::string_view key) {
            if (key != "charges") {
                (void)scanner.skip();
                return;
            }
            charges.clear();
            scanner.array([&] {
                UsageCharge charge = readFields<UsageCharge>(scanner);
                (void)checked(charge);
                charges.push_back(std::move(charge));
            });
            seen = true;
        });
        scanner.finish();
        if (seen)
            return UsageLedger(std::move(charges));
    } catch (const JSONScanner::Declined&) {
    } catch (const JSONError&) {
    }
    // The generic reader gives the authoritative answer: its error, or the ledger when the text
    // uses a form the direct path leaves to it.
    return JSONCoder<UsageLedger>::decode(parseJSON(text));
}

} // namespace norvail
