#include "backend/user_bloc.h"

#include "backend/vorn_records.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/lw_exceptions.h"
#include "services/usage_tracker.h"
#include "storage/vault.h"

namespace lw {

namespace {

void userBlocInfo(const std::string& text) { Logger::instance().info(LogModule::user, text); }
void userBlocWarning(const std::string& text) { Logger::instance().warning(LogModule::user, text); }
void userBlocError(const std::string& text) { Logger::instance().error(LogModule::user, text); }

bool isAuthorized(const UserStatePtr& state) { return dynamic_cast<const UserAuthorized*>(state.get()) != nullptr; }

}  // namespace

UserAnonymousLoggedIn::UserAnonymousLoggedIn(std::source_location where) : UserEvent(where) {
    UsageTracker::instance().report(UsageEvent::LoggedIn, std::make_shared<UsageTrackerData>("Anonymous user"));
}

UserIndividualLoggedIn::UserIndividualLoggedIn(std::string name, std::string secret, std::source_location where)
    : UserEvent(where), loginName(std::move(name)), password(std::move(secret)) {
    UsageTracker::instance().report(UsageEvent::LoggedIn, std::make_shared<UsageTrackerData>("User: " + loginName));
}

UserBloc::UserBloc(std::shared_ptr<IAliasService> aliasService, std::shared_ptr<VornApi> api,
                   std::shared_ptr<const UserFactory> userFactory, std::shared_ptr<IUserRepository> userRepository)
    : Bloc<UserStatePtr>(std::make_shared<UserInitial>()),
      m_aliasService(std::move(aliasService)),
      m_api(std::move(api)),
      m_userFactory(std::move(userFactory)),
      m_userRepository(std::move(userRepository)) {
    on<UserInitiated>([this](const UserInitiated&, Emit& emit) { return onInitiated(emit); });
    on<UserAnonymousLoggedIn>([this](const UserAnonymousLoggedIn&, Emit& emit) { return onAnonymousLoggedIn(emit); });
    on<UserIndividualLoggedIn>(
        [this](const UserIndividualLoggedIn& event, Emit& emit) { return onIndividualLoggedIn(event, emit); });
}

Task<void> UserBloc::onInitiated(Emit& emit) {
    emit(std::make_shared<UserInitializing>());
    std::exception_ptr failure;
    try {
        const std::optional<User> last = co_await m_userRepository->getLastUser();
        if (last && !last->isAnonymous) {
            userBlocInfo("Verifying stored credentials");
            // The answer is not needed: the call proves the stored tokens, or through the
            // token authentication the stored password, are still accepted.
            co_await m_api->getCustomerDetail();
        }
        userBlocInfo("Last user name  : " + (last ? last->userName.value_or("null") : std::string("null")));
        userBlocInfo("Last user email : " + (last ? last->email : std::string("null")));

        if (!last) {
            const User stored = co_await m_userRepository->addUser(m_userFactory->createAnonymousUser());
            emit(std::make_shared<UserReadyState>(stored));
        } else if (last->isTemp()) {
            // A login that was interrupted after its first step: finish it. The temporary
            // record stays; the new one is newer and so the current account.
            const CustomerDetailDto customer = co_await m_api->getCustomerDetail();
            const User account = m_userFactory->createUserfromCustomerDetail(customer, last->password)
                                     .copyWith(last->accessToken, last->refreshToken);
            const User stored = co_await m_userRepository->updateUser(account);
            emit(std::make_shared<UserReadyState>(stored));
        } else {
            // The stored account is the one in use; storing it again only renews its
            // timestamp. A database that takes no writes (a full disk, a read-only folder)
            // keeps it in use: the start must not wait on the splash page for good.
            std::optional<User> stored;
            std::exception_ptr notStored;
            try {
                stored = co_await m_userRepository->updateUser(*last);
            } catch (const VaultException&) {
                notStored = std::current_exception();
            }
            if (notStored) {
                userBlocError("The account's new timestamp could not be stored: " + Error(notStored).text());
                LWExceptionHandler::instance().reportError(Error(notStored), "The account could not be stored again");
            }
            emit(std::make_shared<UserReadyState>(stored ? *stored : *last));
        }
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }

    const Error failed(failure);
    if (failed.as<InvalidUserCredentialException>() != nullptr) {
        userBlocWarning("Invalid credentials - re-login required");
        const std::optional<User> newest = co_await m_userRepository->getLastUser();
        if (newest) {
            emit(std::make_shared<UserReLoginState>(*newest));
        } else {
            emit(std::make_shared<UserInitial>());
        }
        co_return;
    }
    userBlocError(failed.text());
    emit(std::make_shared<UserInitialError>(failed));
    std::rethrow_exception(failure);
}

Task<void> UserBloc::onAnonymousLoggedIn(Emit& emit) {
    const auto* current = dynamic_cast<const UserAuthorized*>(state().get());
    if (current == nullptr) {
        co_return;
    }
    const User previous = current->user;
    std::exception_ptr failure;
    try {
        const User anonymous = m_userFactory->createAnonymousUser();
        emit(std::make_shared<UserAnonymousLogging>(previous));
        co_await m_userRepository->deleteAllUsers();
        co_await m_aliasService->deleteAllPrivateAliases();
        const User stored = co_await m_userRepository->addUser(anonymous);
        userBlocInfo("Login: Anonymous user logged-in.");
        emit(std::make_shared<UserReadyState>(stored));
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    const Error failed(failure);
    userBlocError(failed.text());
    emit(std::make_shared<UserAuthorizedError>(previous, failed));
    std::rethrow_exception(failure);
}

Task<void> UserBloc::onIndividualLoggedIn(const UserIndividualLoggedIn& event, Emit& emit) {
    // Kept for every such event, so that the home screen's retry can send them again.
    m_lastLoginName = event.loginName;
    m_lastLoginPassword = event.password;
    if (!isAuthorized(state())) {
        co_return;
    }
    const User current = dynamic_cast<const UserAuthorized*>(state().get())->user;
    if (current.userName == event.loginName) {
        userBlocInfo("Login skipped: currentUser matches loggingUser");
        co_return;
    }

    const User logging = m_userFactory->createLoggingUser(event.loginName, event.password);
    emit(std::make_shared<UserIndividualLogging>(current, logging));
    std::exception_ptr failure;
    try {
        // The newest record is the current account, so the customer request goes out
        // without a bearer token; the refusal leads the token authentication to the
        // password grant, which stores the tokens on this temporary record.
        co_await m_userRepository->addUser(logging);
        const CustomerDetailDto customer = co_await m_api->getCustomerDetail();
        const std::optional<User> temp = co_await m_userRepository->getUser(User::kTempId);
        if (!temp) {
            userBlocError("Login skipped: tempUser == null");
            co_return;
        }
        const User account = m_userFactory->createUserfromCustomerDetail(customer, event.password)
                                 .copyWith(temp->accessToken, temp->refreshToken);
        co_await m_userRepository->deleteAllUsers();
        co_await m_aliasService->deleteAllPrivateAliases();
        const User stored = co_await m_userRepository->addUser(account);
        userBlocInfo("Login: Dedicated user logged-in:");
        emit(std::make_shared<UserReadyState>(stored));
    } catch (const TaskCancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    const Error failed(failure);
    if (dynamic_cast<const UserIndividualLogging*>(state().get()) != nullptr) {
        // The previous account's record was not touched, so it is the current one again.
        co_await m_userRepository->deleteUser(User::kTempId);
        emit(std::make_shared<UserAuthorizedError>(logging, failed));
    }
    std::rethrow_exception(failure);
}

}  // namespace lw
