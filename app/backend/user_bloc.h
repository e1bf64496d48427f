#pragma once

// The account state holder: verifies the stored account at start, logs a named account
// in, switches back to the anonymous account, and tells every screen which account is in
// use. A login replaces all stored accounts and removes the previous account's private
// aliases; a login that fails leaves the previous account's record as it was.
//
// Handlers are not serialised: an event that arrives while another handler waits starts
// its own handler at once, so each decides by the state current when it runs.

#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "backend/user.h"
#include "backend/vorn_api.h"
#include "presets/alias_service.h"
#include "services/bloc.h"
#include "services/lw_error.h"
#include "services/lw_invocation_location.h"

namespace lw {

inline constexpr const char* kUserBlocLabel = "Bloc:UserBloc";

// -- events -----------------------------------------------------------------------------

struct UserEvent : LWBaseEvent {
    explicit UserEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kUserBlocLabel, where) {}
};

struct UserInitiated : UserEvent {
    explicit UserInitiated(std::source_location where = std::source_location::current()) : UserEvent(where) {}
};

// Reports the usage event LoggedIn "Anonymous user" when created.
struct UserAnonymousLoggedIn : UserEvent {
    explicit UserAnonymousLoggedIn(std::source_location where = std::source_location::current());
};

// Reports the usage event LoggedIn "User: <login name>" when created.
struct UserIndividualLoggedIn : UserEvent {
    UserIndividualLoggedIn(std::string loginName, std::string password,
                           std::source_location where = std::source_location::current());
    std::string loginName;
    std::string password;
};

// -- states -----------------------------------------------------------------------------

struct UserState : LWBaseState {
    explicit UserState(std::source_location where = std::source_location::current())
        : LWBaseState(kUserBlocLabel, where) {}
};

struct UserInitial : UserState {
    explicit UserInitial(std::source_location where = std::source_location::current()) : UserState(where) {}
};

struct UserLoadingState : UserState {
    explicit UserLoadingState(std::source_location where = std::source_location::current()) : UserState(where) {}
};

struct UserInitializing : UserLoadingState {
    explicit UserInitializing(std::source_location where = std::source_location::current()) : UserLoadingState(where) {}
};

struct UserErrorState : UserState {
    explicit UserErrorState(Error error, std::source_location where = std::source_location::current())
        : UserState(where), error(std::move(error)) {}
    Error error;
    std::string errorMessage() const { return error.text(); }
};

struct UserInitialError : UserErrorState {
    explicit UserInitialError(Error error, std::source_location where = std::source_location::current())
        : UserErrorState(std::move(error), where) {}
};

struct UserAuthorized : UserState {
    explicit UserAuthorized(User user, std::source_location where = std::source_location::current())
        : UserState(where), user(std::move(user)) {}
    User user;
};

struct UserReadyState : UserAuthorized {
    explicit UserReadyState(User user, std::source_location where = std::source_location::current())
        : UserAuthorized(std::move(user), where) {}
};

// `user` is the previous account.
struct UserAnonymousLogging : UserAuthorized {
    explicit UserAnonymousLogging(User user, std::source_location where = std::source_location::current())
        : UserAuthorized(std::move(user), where) {}
};

// `user` is the previous account, `loggingUser` the temporary one.
struct UserIndividualLogging : UserAuthorized {
    UserIndividualLogging(User user, User loggingUser, std::source_location where = std::source_location::current())
        : UserAuthorized(std::move(user), where), loggingUser(std::move(loggingUser)) {}
    User loggingUser;
};

struct UserReLoginState : UserAuthorized {
    static constexpr const char* kMessage = "Session expired. Please login again.";
    explicit UserReLoginState(User user, std::source_location where = std::source_location::current())
        : UserAuthorized(std::move(user), where) {}
    std::string message = kMessage;
};

struct UserAuthorizedError : UserAuthorized {
    UserAuthorizedError(User user, Error error, std::source_location where = std::source_location::current())
        : UserAuthorized(std::move(user), where), error(std::move(error)) {}
    Error error;
    std::string errorMessage() const { return error.text(); }
};

using UserStatePtr = std::shared_ptr<const UserState>;

class UserBloc : public Bloc<UserStatePtr> {
public:
    UserBloc(std::shared_ptr<IAliasService> aliasService, std::shared_ptr<VornApi> api,
             std::shared_ptr<const UserFactory> userFactory, std::shared_ptr<IUserRepository> userRepository);

    const std::optional<std::string>& lastLoginName() const { return m_lastLoginName; }
    const std::optional<std::string>& lastLoginPassword() const { return m_lastLoginPassword; }

private:
    Task<void> onInitiated(Emit& emit);
    Task<void> onAnonymousLoggedIn(Emit& emit);
    Task<void> onIndividualLoggedIn(const UserIndividualLoggedIn& event, Emit& emit);

    std::shared_ptr<IAliasService> m_aliasService;
    std::shared_ptr<VornApi> m_api;
    std::shared_ptr<const UserFactory> m_userFactory;
    std::shared_ptr<IUserRepository> m_userRepository;
    std::optional<std::string> m_lastLoginName;
    std::optional<std::string> m_lastLoginPassword;
};

}  // namespace lw
