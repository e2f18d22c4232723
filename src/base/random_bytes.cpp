#include "base/random_bytes.hpp"

#include <algorithm>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>

namespace dizor {

namespace {

// Drawn from the system in blocks: one getrandom call serves 256 ids or staged names.
class RandomPool {
  public:
    RandomPool() {
        // A forked child must not hand out the parent's remaining bytes again, nor inherit the
        // lock held by a thread that does not exist there.
        pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                       [] {
                           instance().used_ = sizeof instance().bytes_;
                           instance().mutex_.unlock();
                       });
    }
    static RandomPool& instance() {
        static RandomPool pool;
        return pool;
    }
    void take(unsigned char* out, std::size_t n) {
        std::lock_guard lock(mutex_);
        if (used_ + n > sizeof bytes_) refill();
        std::copy_n(bytes_ + used_, n, out);
        used_ += n;
    }

  private:
    void refill() {
        std::size_t got = 0;
        while (got < sizeof bytes_) {
            const ssize_t r = ::getrandom(bytes_ + got, sizeof bytes_ - got, 0);
            // Only an interrupted call can fail here: the buffer is valid and no flag is set.
            if (r > 0) got += static_cast<std::size_t>(r);
        }
        used_ = 0;
    }

    std::mutex mutex_;
    unsigned char bytes_[4096];
    std::size_t used_ = sizeof bytes_;
};

} // namespace

void random_bytes(unsigned char* out, std::size_t n) {
    while (n > 0) {
        const std::size_t part = std::min<std::size_t>(n, 256);
        RandomPool::instance().take(out, part);
        out += part;
        n -= part;
    }
}

} // namespace dizor
