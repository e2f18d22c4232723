/*
 * Puts answer text into an anonymous memory file and seals it before handing it over.
 * sealed_answer_file does this in one go, while AnswerSpill gathers pieces in a string and moves
 * to a file once they reach kAnswerFileThreshold. Its first failure sticks: later pieces are
 * ignored and finish returns the error.
 */
#include "answer_file.hpp"

#include "base/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>

namespace dizor::shell {

namespace {

Result<File> answer_file() {
    File file(memfd_create("dizor-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.is_open()) return errno_error(errno);
    return file;
}

// Must follow the last write, since the seals block writing and resizing, and F_SEAL_SEAL makes
// them final.
Result<void> seal(const File& file) {
    if (fcntl(file.fd(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
        0)
        return errno_error(errno);
    return {};
}

} // namespace

Result<File> sealed_answer_file(std::string_view text) {
    auto file = answer_file();
    if (!file) return file;
    if (auto written = write_all(file->fd(), text); !written) return written.take_error();
    if (auto sealed = seal(*file); !sealed) return sealed.take_error();
    return file;
}

void AnswerSpill::write(std::string_view piece) {
    if (failure_) return;
    if (!file_ && text_.size() + piece.size() < kAnswerFileThreshold) {
        text_ += piece;
        return;
    }
    if (!file_) {
        auto file = answer_file();
        if (!file) {
            failure_ = file.take_error();
            return;
        }
        file_ = std::move(*file);
        // The held text goes in before the new piece to keep the order.
        auto held = write_all(file_->fd(), text_);
        std::string().swap(text_);
        if (!held) {
            failure_ = held.take_error();
            return;
        }
    }
    if (auto written = write_all(file_->fd(), piece); !written) failure_ = written.take_error();
}

Result<std::optional<File>> AnswerSpill::finish() {
    if (failure_) return *failure_;
    // Empty means that the answer stayed below the threshold and is still in text_.
    if (!file_) return std::optional<File>();
    if (auto sealed = seal(*file_); !sealed) return sealed.take_error();
    return std::optional<File>(std::move(*file_));
}

} // namespace dizor::shell
