#pragma once

// A test that runs its own body again in a child process of this test program (as another
// user, under a tracer, with another desktop's locale) gives the child the parent's
// environment less what ties a run to CTest's shards and report files: a shard's share of
// the one test asked for may be none, and the report files belong to the parent.

#include <QProcessEnvironment>

namespace lw::test {

inline QProcessEnvironment childTestEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

}  // namespace lw::test
