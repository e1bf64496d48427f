#include "model/model_json.h"

namespace lw::ModelJson {

std::string text(const OrderedJson& json)
{
    return json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace lw::ModelJson
