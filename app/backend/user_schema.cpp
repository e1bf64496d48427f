/*
 * Describes how a user record is laid out in the database and gives a reduced map of its values.
 * The property names are also used in query text: the newest-user lookup sorts by "timestamp".
 */
#include "backend/user_schema.h"

namespace lw {

// Built once, on the first call; the returned reference stays valid afterwards.
const RecordSchema& UserSchema::schema() {
    static const RecordSchema schema{"UserSchema",
                                     RecordKind::topLevel,
                                     {{"id", PropertyType::text, false, false, {}, true},
                                      {"email", PropertyType::text},
                                      {"password", PropertyType::text},
                                      {"userName", PropertyType::text},
                                      {"isAnonymous", PropertyType::boolean},
                                      {"timestamp", PropertyType::timestamp},
                                      {"accessToken", PropertyType::text, true},
                                      {"refreshToken", PropertyType::text, true}}};
    return schema;
}

// Leaves out the password and both tokens, as well as isAnonymous.
OrderedJson UserSchema::toMap() const {
    return OrderedJson{
        {"id", id}, {"email", email}, {"userName", userName}, {"timestamp", timestamp.toIso8601String()}};
}

}  // namespace lw
