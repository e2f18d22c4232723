/*
 * Runs a context builder on a pthread with a fixed stack size and waits for it to end. A Job on
 * the caller's stack carries the table in and the result out. What fails inside the builder
 * becomes an error value, while a thread that cannot start, or a failed result given to
 * context_or_exit, ends the process.
 */
#include "context_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>

namespace dizor {

namespace {

// Shared without a lock: the caller reads the result only after pthread_join.
struct Job {
    FrontendAssetTable table;
    ContextBuilder builder;
    std::optional<Result<AppContext>> result;
};

void* thread_main(void* arg) {
    // Named here, before any work, so the name is never seen missing while the builder runs.
    pthread_setname_np(pthread_self(), "context-builder");
    auto* job = static_cast<Job*>(arg);
    // An exception that left the thread's start function would terminate the process, so it is
    // turned into an error here.
    try {
        job->result.emplace(job->builder(job->table));
    } catch (const std::exception& e) {
        job->result.emplace(fail(e.what()));
    } catch (...) {
        job->result.emplace(fail("unknown failure"));
    }
    return nullptr;
}

[[noreturn]] void die(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers.
    std::_Exit(101);
}

} // namespace

Result<AppContext> run_context_builder(FrontendAssetTable table) {
    return build_app_context(table);
}

Result<AppContext> build_context_on_thread(FrontendAssetTable table, ContextBuilder builder) {
    Job job{table, builder, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextThreadStack);
    pthread_t thread;
    const int err = pthread_create(&thread, &attr, thread_main, &job);
    pthread_attr_destroy(&attr);
    // pthread_create returns its error number and does not set errno.
    if (err != 0)
        die("unable to create thread with 8MiB stack: " + std::string(std::strerror(err)));
    pthread_join(thread, nullptr);
    if (!job.result) return fail("the context thread ended without a result");
    return std::move(*job.result);
}

AppContext context_or_exit(Result<AppContext> built) {
    if (!built)
        die("the generated application context failed during its creation: " + built.error());
    return std::move(*built);
}

} // namespace dizor
