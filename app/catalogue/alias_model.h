#pragma once

// An alias: what the user sees of the catalogue, a named entry with tags identified by its
// alias production code, pointing to exactly one installed asset variant. Several aliases
// may point to the same variant; an alias whose variant is not installed is "unlinked".
//
// AliasModel is the alias as the backend or an alias descriptor describes it; Alias joins
// a model with its variant once that is found.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/universe.h"
#include "model/asset_variant.h"
#include "model/lw_alias_tag.h"
#include "services/json_readers.h"

namespace lw {

class AliasModel {
public:
    struct Named {
        bool aliasIsPrivate = false;
        std::optional<std::string> assetTypeAsString;
        bool assetVariantIsPrivate = false;
        std::optional<std::string> comment;
        std::optional<std::int64_t> vornAliasId;
        std::optional<std::int64_t> vornAssetVariantId;
    };

    // Parses the tags (reports carry the alias id, the variant id and the name), then
    // derives the alias production code, the kind and the inactive flag.
    AliasModel(std::string assetVariantProductionCode, std::string name,
               std::optional<std::vector<std::int64_t>> packageIds, std::vector<std::string> tags, Named named);
    AliasModel(std::string assetVariantProductionCode, std::string name,
               std::optional<std::vector<std::int64_t>> packageIds, std::vector<std::string> tags)
        : AliasModel(std::move(assetVariantProductionCode), std::move(name), std::move(packageIds), std::move(tags),
                     Named()) {}

    // One alias object of the backend. Any failure is raised as an LWWrappedException whose
    // data is the input map's text.
    static AliasModel fromJson(const OrderedJson& json);
    OrderedJson toJson() const;

    // Every field copied, the kind text replaced when one is given; the tags are parsed again.
    AliasModel copyWith(std::optional<std::string> assetTypeAsString = std::nullopt) const;

    // The backend's kind when the backend catalogue knows the alias, else the kind text's,
    // else unknown (reported when asked).
    AssetVariantType getAssetType(bool reportWhenUnknown = true) const;

    std::string toString() const;

    const std::optional<std::int64_t>& vornAliasId() const { return m_named.vornAliasId; }
    bool aliasIsPrivate() const { return m_named.aliasIsPrivate; }
    bool assetVariantIsPrivate() const { return m_named.assetVariantIsPrivate; }
    const std::string& name() const { return m_name; }
    const std::optional<std::string>& comment() const { return m_named.comment; }
    const std::vector<std::string>& tags() const { return m_tags; }
    const std::optional<std::int64_t>& vornAssetVariantId() const { return m_named.vornAssetVariantId; }
    const std::string& assetVariantProductionCode() const { return m_assetVariantProductionCode; }
    const std::optional<std::vector<std::int64_t>>& packageIds() const { return m_packageIds; }
    const std::optional<std::string>& assetTypeAsString() const { return m_named.assetTypeAsString; }

    const LWAliasTagItemList& tagItemList() const { return m_tagItemList; }
    // The value of the aliasProductionCode tag as written; "" when there is none.
    const std::string& aliasProductionCode() const { return m_aliasProductionCode; }
    const std::optional<AssetVariantType>& assetType() const { return m_assetType; }
    bool inactive() const { return m_inactive; }

    // The backend catalogue's kind of a backend alias id, or none (not loaded, not found).
    // The backend access sets it once its catalogue metadata exists; the catalogue sits
    // below it and cannot ask it directly.
    using BackendAssetTypeLookup = std::function<std::optional<AssetVariantType>(std::int64_t vornAliasId)>;
    static void setBackendAssetTypeLookup(BackendAssetTypeLookup lookup);

private:
    std::string m_assetVariantProductionCode;
    std::string m_name;
    std::optional<std::vector<std::int64_t>> m_packageIds;
    std::vector<std::string> m_tags;
    Named m_named;
    LWAliasTagItemList m_tagItemList;
    std::string m_aliasProductionCode;
    std::optional<AssetVariantType> m_assetType;
    bool m_inactive = false;
};

class Alias {
public:
    Alias(AliasModel model, std::shared_ptr<const AssetVariant> av) : m_model(std::move(model)), m_av(std::move(av)) {}

    const AliasModel& model() const { return m_model; }
    // None for an unlinked alias.
    const std::shared_ptr<const AssetVariant>& av() const { return m_av; }

    // The universe named by the alias's tags; its tag is none without a "universe" tag.
    Universe universe() const;
    std::optional<std::string> assetVariantHash() const;
    Alias copyWith(std::shared_ptr<const AssetVariant> av) const;
    std::string toString() const;

private:
    AliasModel m_model;
    std::shared_ptr<const AssetVariant> m_av;
};

// Diagnostic data carried by error and health reports; the text is appended to the report.
class LWIDiagnosticData {
public:
    virtual ~LWIDiagnosticData() = default;
    virtual std::string toString() const = 0;
};

class LWDiagnosticDataAssetVariant : public LWIDiagnosticData {
public:
    explicit LWDiagnosticDataAssetVariant(std::shared_ptr<const AssetVariant> data) : m_data(std::move(data)) {}
    const std::shared_ptr<const AssetVariant>& data() const { return m_data; }
    std::string toString() const override;

private:
    std::shared_ptr<const AssetVariant> m_data;
};

class LWDiagnosticDataAssetVariantList : public LWIDiagnosticData {
public:
    explicit LWDiagnosticDataAssetVariantList(std::vector<std::shared_ptr<const AssetVariant>> data)
        : m_data(std::move(data)) {}
    const std::vector<std::shared_ptr<const AssetVariant>>& data() const { return m_data; }
    std::string toString() const override;

private:
    std::vector<std::shared_ptr<const AssetVariant>> m_data;
};

class LWDiagnosticDataAliasModelList : public LWIDiagnosticData {
public:
    explicit LWDiagnosticDataAliasModelList(std::vector<AliasModel> data) : m_data(std::move(data)) {}
    const std::vector<AliasModel>& data() const { return m_data; }
    std::string toString() const override;

private:
    std::vector<AliasModel> m_data;
};

class LWDiagnosticDataAliasList : public LWIDiagnosticData {
public:
    explicit LWDiagnosticDataAliasList(std::vector<Alias> data) : m_data(std::move(data)) {}
    const std::vector<Alias>& data() const { return m_data; }
    std::string toString() const override;

private:
    std::vector<Alias> m_data;
};

}  // namespace lw
