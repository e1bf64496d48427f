#include "model/model_json.h"

#include "services/outside_input.h"

namespace lw::ModelJson {

std::string text(const OrderedJson& json) {
    // The value came from outside: error texts and log lines repeat a bounded piece of it,
    // long enough to show a whole record of a document.
    constexpr std::size_t kRecordTextLimit = 2048;
    return quotedInput(json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace), kRecordTextLimit);
}

std::string displayText(const OrderedJson& json) {
    if (json.is_object()) {
        std::string out = "{";
        bool first = true;
        for (auto it = json.begin(); it != json.end(); ++it) {
            out += (first ? "" : ", ") + it.key() + ": " + displayText(it.value());
            first = false;
        }
        return out + "}";
    }
    if (json.is_array()) {
        std::string out = "[";
        bool first = true;
        for (const OrderedJson& element : json) {
            out += (first ? "" : ", ") + displayText(element);
            first = false;
        }
        return out + "]";
    }
    if (json.is_string()) {
        return json.get<std::string>();
    }
    return text(json);
}

}  // namespace lw::ModelJson
