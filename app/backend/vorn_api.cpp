/*
 * Turns REST answers into typed records. Each public call supplies a path, a bound on the answer's
 * size and a reader; the request is wrapped in a callable, and handleNetworkCall decides how often
 * it runs. Each run goes through getJson, so the address, the download and the parsing start
 * afresh on a repeat.
 */
#include "backend/vorn_api.h"

#include <QUrl>

#include "services/json_document.h"

namespace lw {

// The base address is read on every call, so a repeated attempt uses the environment selected at
// that moment. An address that strict parsing refuses throws before anything is sent.
Task<OrderedJson> VornApi::getJson(std::string path, std::size_t maxAnswerBytes) {
    const std::string address = m_environments->getSelectedEnvironment().model.vornTacUrl + path;
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid()) {
        throw FormatException("Invalid URI: " + address);
    }
    Logger::instance().info(LogModule::vornApi, path.substr(path.starts_with('/') ? 1 : 0), kLogName);
    std::string encoded = url.toString(QUrl::FullyEncoded).toStdString();
    const HttpResponse response = co_await m_client->get(std::move(encoded), {}, maxAnswerBytes);
    co_return parseJsonDocument(response.body);
}

template <class T, class Reader>
Task<std::vector<T>> VornApi::getList(std::string path, std::string member, Reader reader, std::size_t maxAnswerBytes,
                                      bool retry) {
    // The callable may run up to three times, so it keeps its own copies of the arguments and
    // passes copies on. It holds a bare this, so the VornApi must outlive the task.
    std::function<Task<std::vector<T>>()> attempt = [this, path, member, reader,
                                                     maxAnswerBytes]() -> Task<std::vector<T>> {
        const OrderedJson body = co_await getJson(path, maxAnswerBytes);
        // An empty member means the body itself must be the list; otherwise the list is read from
        // that field, such as "data" for the aliases.
        const OrderedJson list = member.empty() ? body : OrderedJson(getJsonListField(body, member, "response"));
        if (!list.is_array()) {
            throw UnexceptedFieldTypeException("body", "response", "list", jsonKindName(list));
        }
        std::vector<T> records;
        records.reserve(list.size());
        for (const OrderedJson& element : list) {
            records.push_back(reader(element));
        }
        co_return records;
    };
    co_return co_await handleNetworkCall<std::vector<T>>(std::move(attempt), retry);
}

Task<std::vector<AliasModel>> VornApi::getVornAliases() {
    return getList<AliasModel>("/api/v1/aliases", "data", &AliasModel::fromJson, AnswerBounds::catalogue);
}

Task<std::vector<VornAssetVariantReceived>> VornApi::getVornAssetVariants() {
    return getList<VornAssetVariantReceived>("/api/v1/assetVariants", "", &VornAssetVariantReceived::fromJson,
                                             AnswerBounds::catalogue);
}

Task<std::vector<VornAssetReceived>> VornApi::getVornAssets() {
    return getList<VornAssetReceived>("/api/v1/assets", "data", &VornAssetReceived::fromJson, AnswerBounds::catalogue);
}

Task<std::vector<AssetVariantDownloadLink>> VornApi::getAvailableAssetVariantDownloadLinks() {
    return getList<AssetVariantDownloadLink>("/api/v1/avdl", "", &AssetVariantDownloadLink::fromJson,
                                             AnswerBounds::plan);
}

Task<std::vector<AliasModel>> VornApi::getOwnedAliases() {
    return getList<AliasModel>("/api/v1/customer/ownedAliases", "aliases", &AliasModel::fromJson, AnswerBounds::plan);
}

Task<CustomerDetailDto> VornApi::getCustomerDetail() {
    std::function<Task<CustomerDetailDto>()> attempt = [this]() -> Task<CustomerDetailDto> {
        const OrderedJson body = co_await getJson("/api/v1/customer", AnswerBounds::account);
        co_return CustomerDetailDto::fromJson(body);
    };
    // Passing false bypasses tryAction, which would wrap an HttpException after the third failure
    // and so hide its type from the caller.
    co_return co_await handleNetworkCall<CustomerDetailDto>(std::move(attempt), false);
}

}  // namespace lw
