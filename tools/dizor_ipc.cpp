// The command dispatcher on standard input and output, for tests, benchmarks and scripts:
// one JSON object a line in ({"cmd": "...", "args": {...}}), one reply a line out.
#include "commands/dispatcher.hpp"
#include "commands/json_text.hpp"
#include "commands/vault_startup.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// A success's JSON goes to standard output as it is made, behind the reply's opening.
class ValueToStdout final : public dizor::ReplySink {
  public:
    void write(std::string_view piece) override {
        if (!started_) std::fputs("{\"ok\":", stdout);
        started_ = true;
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    }

  private:
    bool started_ = false;
};

} // namespace

int main() {
    std::ios::sync_with_stdio(false);
    auto state = dizor::prepare_vault();
    std::string line;
    std::string out;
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
            ValueToStdout value;
            if (auto reply = dizor::invoke_handler(*state, cmd, args, value))
                out = reply->ok ? "}" : "{\"err\":" + dizor::json_string(reply->text) + "}";
            else
                out = "{\"err\":" + dizor::json_string("Command " + cmd + " not found") + "}";
        }
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    return 0;
}
