#include "answer_file.hpp"

#include "base/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>

namespace dizor::shell {

Result<File> sealed_answer_file(std::string_view text) {
    File file(memfd_create("dizor-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.is_open()) return errno_error(errno);
    if (auto written = write_all(file.fd(), text); !written) return written.take_error();
    if (fcntl(file.fd(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
        0)
        return errno_error(errno);
    return file;
}

} // namespace dizor::shell
