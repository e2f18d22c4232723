// The command dispatcher on standard input and output, for tests, benchmarks and scripts:
// one JSON object a line in ({"cmd": "...", "args": {...}}), one reply a line out.
#include "commands/dispatcher.hpp"
#include "commands/json_text.hpp"
#include "commands/vault_startup.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {

// A reply's JSON is held in a memory file as it is made, and goes to standard output behind
// the reply's opening only once the reply is ok: a listing that fails part-way prints only its
// error. The file spares regrowing one long text.
class ValueToStdout final : public dizor::ReplySink {
  public:
    ValueToStdout() : fd_(memfd_create("dizor-ipc-answer", MFD_CLOEXEC)) {}
    ~ValueToStdout() {
        if (fd_ >= 0) ::close(fd_);
    }
    ValueToStdout(const ValueToStdout&) = delete;
    ValueToStdout& operator=(const ValueToStdout&) = delete;

    void write(std::string_view piece) override {
        if (!failure_.empty()) return;
        while (!piece.empty()) {
            const ssize_t n = ::write(fd_, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failure_ = "Failed to hold the answer: " + std::string(std::strerror(errno));
                return;
            }
            piece.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // The reply's opening and value on standard output; else the error that kept it back.
    std::string send() {
        if (!failure_.empty()) return failure_;
        std::fputs("{\"ok\":", stdout);
        std::fflush(stdout);
        off_t at = 0;
        const off_t size = ::lseek(fd_, 0, SEEK_CUR);
        while (at < size) {
            const ssize_t n =
                ::sendfile(STDOUT_FILENO, fd_, &at, static_cast<std::size_t>(size - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // standard output is gone: nothing left to tell
        }
        return {};
    }
    // Ready for the next reply.
    void clear() {
        (void)::ftruncate(fd_, 0);
        (void)::lseek(fd_, 0, SEEK_SET);
        failure_.clear();
    }

  private:
    int fd_;
    std::string failure_;
};

} // namespace

int main() {
    std::ios::sync_with_stdio(false);
    auto session = dizor::prepare_vault();
    std::string line;
    std::string out;
    ValueToStdout value;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        out.clear();
        auto request = nlohmann::json::parse(line, nullptr, false);
        if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
            !request["cmd"].is_string()) {
            out =
                "{\"err\":" + dizor::json_string("request must be a JSON object with a cmd") + "}";
        } else {
            const std::string cmd = request["cmd"].get<std::string>();
            static const nlohmann::json kNoArgs;
            auto it = request.find("args");
            dizor::CallArgs args{it == request.end() ? &kNoArgs : &*it, false};
            value.clear();
            auto reply = dizor::invoke_handler(*session, cmd, args, value);
            if (reply && reply->ok) {
                if (auto failed = value.send(); failed.empty())
                    out = "}";
                else
                    out = "{\"err\":" + dizor::json_string(failed) + "}";
            } else if (reply)
                out = "{\"err\":" + dizor::json_string(reply->text) + "}";
            else
                out = "{\"err\":" + dizor::json_string("Command " + cmd + " not found") + "}";
        }
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    session->close(); // this run's record, then the connections
    return 0;
}
