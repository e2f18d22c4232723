#pragma once
// A large answer handed to the web process as a sealed in-memory file: the worker writes it
// once, the web process maps it, and no copy of it passes through WebKit's message channel.
#include "base/file.hpp"
#include "base/result.hpp"
#include "commands/dispatcher.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dizor::shell {

// Answers at least this long go as a file; shorter ones ride in the reply message itself.
inline constexpr std::size_t kAnswerFileThreshold = 256 * 1024;

// An anonymous in-memory file holding `text`, sealed against any change of size or content.
Result<File> sealed_answer_file(std::string_view text);

// A command's answer as it is written: held in memory while short; once past the threshold,
// moved into an in-memory file that each further piece is written to, so a long answer is
// never held twice nor grown in memory.
class AnswerSpill final : public ReplySink {
  public:
    void write(std::string_view piece) override;
    // The whole answer: the file, sealed, when it went to one (the text is then empty);
    // otherwise nothing, and the answer is `text()`. Fails when the file could not be written.
    Result<std::optional<File>> finish();
    std::string& text() { return text_; }

  private:
    std::string text_;
    std::optional<File> file_;
    std::optional<Error> failure_;
};

} // namespace dizor::shell
