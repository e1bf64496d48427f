#pragma once

// The account as a record of the shared database: table "UserSchema", primary key "id".
// The current account is the record with the newest timestamp.

#include <optional>
#include <string>

#include "services/date_time.h"
#include "services/json_readers.h"
#include "storage/record_schema.h"

namespace lw {

struct UserSchema {
    std::string id;
    std::string email;
    std::string password;
    std::string userName;
    bool isAnonymous = false;
    DateTime timestamp;
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;

    static const RecordSchema& schema();
    template <class Self, class Visit>
    static void vaultFields(Self& self, Visit& visit) {
        visit("id", self.id);
        visit("email", self.email);
        visit("password", self.password);
        visit("userName", self.userName);
        visit("isAnonymous", self.isAnonymous);
        visit("timestamp", self.timestamp);
        visit("accessToken", self.accessToken);
        visit("refreshToken", self.refreshToken);
    }
    // id, email, userName and timestamp only: credentials never reach a view or a log.
    OrderedJson toMap() const;
    bool operator==(const UserSchema& other) const = default;
};

}  // namespace lw
