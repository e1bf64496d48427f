#pragma once

// The doctor repairs what the health checks found: for every fixable problem of the
// failed results of a run it applies the registered remedies that list the problem's id,
// in registration order, until one resolves it, and answers one remedy result per problem.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/health_check.h"

namespace lw {

enum class LWRemedyResultStatus { unresolved, resolved };

struct LWRemedyResult {
    LWRemedyResultStatus status = LWRemedyResultStatus::unresolved;
    LWHealthProblemPtr problem;
    std::vector<std::string> messages;
};

class LWIRemedy {
public:
    virtual ~LWIRemedy() = default;
    virtual const std::string& name() const = 0;
    virtual const std::vector<LWHealthProblemId>& problemIds() const = 0;
    virtual Task<LWRemedyResult> cure(LWHealthProblemPtr problem) = 0;
};

class LWRemedyBase : public LWIRemedy {
public:
    LWRemedyBase(std::string name, std::vector<LWHealthProblemId> ids,
                 std::shared_ptr<LWIHealthCheckDataProvider> dataProvider)
        : m_name(std::move(name)), m_ids(std::move(ids)), m_dataProvider(std::move(dataProvider)) {}
    const std::string& name() const override { return m_name; }
    const std::vector<LWHealthProblemId>& problemIds() const override { return m_ids; }

protected:
    const std::shared_ptr<LWIHealthCheckDataProvider>& dataProvider() const { return m_dataProvider; }

private:
    std::string m_name;
    std::vector<LWHealthProblemId> m_ids;
    std::shared_ptr<LWIHealthCheckDataProvider> m_dataProvider;
};

// Deletes the database records of the listed variants; their folders and aliases stay.
class LWRemedyDeleteAssetVariant : public LWRemedyBase {
public:
    explicit LWRemedyDeleteAssetVariant(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWRemedyResult> cure(LWHealthProblemPtr problem) override;
};

class LWRemedyDefaultDisplayNameIsEmpty : public LWRemedyBase {
public:
    explicit LWRemedyDefaultDisplayNameIsEmpty(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWRemedyResult> cure(LWHealthProblemPtr problem) override;
};

// Deletes the listed alias records, so that the same update run fetches their content again.
class LWRemedyDeleteAlias : public LWRemedyBase {
public:
    explicit LWRemedyDeleteAlias(std::shared_ptr<LWIHealthCheckDataProvider> dataProvider);
    Task<LWRemedyResult> cure(LWHealthProblemPtr problem) override;
};

class LWIDoctor {
public:
    virtual ~LWIDoctor() = default;
    virtual bool registerRemedy(std::shared_ptr<LWIRemedy> remedy) = 0;
    virtual Task<std::vector<LWRemedyResult>> resolve(LWHealthCheckResults results,
                                                      std::optional<std::string> prefix = std::nullopt) = 0;
};

class LWDoctor : public LWIDoctor {
public:
    bool registerRemedy(std::shared_ptr<LWIRemedy> remedy) override;
    Task<std::vector<LWRemedyResult>> resolve(LWHealthCheckResults results,
                                              std::optional<std::string> prefix = std::nullopt) override;
    const std::vector<std::shared_ptr<LWIRemedy>>& remedies() const { return m_remedies; }

private:
    Task<LWRemedyResult> apply(const LWHealthProblemPtr& problem);

    std::vector<std::shared_ptr<LWIRemedy>> m_remedies;
};

}  // namespace lw
