/*
 * Draws pictures at a wanted size on a thread pool and answers the scheme requests that wait for
 * them. A request is checked and turned into a key of path, file size, modification time, width
 * and height; a cached result is answered at once, and otherwise the request joins the queue for
 * its key. The pool thread only draws, then hands the job to the main loop, which caches the
 * result and answers the whole queue. The cache and the queues have no lock, so they must be
 * touched on the main thread only.
 */
#include "render_route.hpp"

#include "commands/picture_renders.hpp"

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace dizor::shell {

class PictureRenderService {
  public:
    PictureRenderService() {
        // hardware_concurrency may return 0 when the count is unknown. With 1 core the half is 0
        // and is raised to 1 thread; 6 cores give 3 threads, and 16 are held to 4.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // Half the cores at most: the page and the imports go on meanwhile.
        pool_ = g_thread_pool_new(run_job, nullptr,
                                  static_cast<gint>(std::clamp(cores / 2, 1u, 4u)), FALSE, nullptr);
    }
    ~PictureRenderService() {
        // Running helpers end at their deadline; their answers find no service and are dropped.
        g_thread_pool_free(pool_, TRUE, FALSE);
        for (auto& [ask, waiting] : waiting_)
            for (auto& w : waiting)
                g_object_unref(w.request);
    }
    PictureRenderService(const PictureRenderService&) = delete;
    PictureRenderService& operator=(const PictureRenderService&) = delete;

    struct Waiting {
        WebKitURISchemeRequest* request; // a reference of ours
        void (*done)(WebKitURISchemeRequest*, Answer);
    };

    // Takes over the caller's reference to the request, which answer() gives back. On a cache hit
    // the callback runs before this returns.
    void ask(const std::shared_ptr<PictureRenderService>& self, const PictureAsk& ask,
             std::string extension, Waiting waiting) {
        if (auto known = cache_.find(ask)) return answer(waiting, *known);
        auto& queue = waiting_[ask];
        queue.push_back(waiting);
        // The first ask creates the queue and pushes the job; later ones only join. Three equal
        // asks make one job and three answers.
        if (queue.size() > 1) return; // the same picture at the same size is drawn once
        auto* job = new Job{self, ask, std::move(extension), {}};
        g_thread_pool_push(pool_, job, nullptr);
    }

  private:
    struct Job {
        // Weak, so that a running job does not keep the service alive; deliver() locks it, which
        // holds the service until done() returns.
        std::weak_ptr<PictureRenderService> service;
        PictureAsk ask;
        std::string extension;
        PictureRender render;
    };

    static void run_job(gpointer data, gpointer) {
        auto* job = static_cast<Job*>(data);
        job->render = render_for_page(job->ask, job->extension);
        // While the main loop runs, this queues deliver() on its thread. The job goes along as a
        // bare pointer and is not touched here again; deliver() frees it.
        g_main_context_invoke(nullptr, deliver, job);
    }

    static gboolean deliver(gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        if (auto service = job->service.lock()) service->done(job->ask, job->render);
        return G_SOURCE_REMOVE;
    }

    void done(const PictureAsk& ask, const PictureRender& render) {
        cache_.keep(ask, render);
        auto found = waiting_.find(ask);
        if (found == waiting_.end()) return;
        // The queue is moved out and its key erased before any callback runs, so a callback that
        // asks again cannot change the list being walked.
        const auto waiting = std::move(found->second);
        waiting_.erase(found);
        for (const auto& w : waiting)
            answer(w, render);
    }

    static void answer(const Waiting& w, const PictureRender& render) {
        Answer a;
        switch (render.verdict) {
        case RenderVerdict::Drawn:
            a = bytes_answer(*render.png, "image/png");
            break;
        case RenderVerdict::Unreadable:
            a = bytes_answer(render.reason, "text/plain; charset=utf-8");
            // Set after bytes_answer, which returns a fresh Answer and would overwrite an earlier
            // status.
            a.status = 422;
            break;
        case RenderVerdict::TooLarge:
            a = bytes_answer(render.reason, "text/plain; charset=utf-8");
            a.status = 413;
            break;
        case RenderVerdict::Unavailable:
            a = bytes_answer(render.reason, "text/plain; charset=utf-8");
            a.status = 503;
            break;
        }
        w.done(w.request, std::move(a));
        g_object_unref(w.request);
    }

    GThreadPool* pool_ = nullptr;
    PictureRenderCache cache_;
    std::map<PictureAsk, std::vector<Waiting>> waiting_;
};

std::shared_ptr<PictureRenderService> start_picture_renders() {
    return std::make_shared<PictureRenderService>();
}

namespace {

// "/a/Photo.JPG" gives "jpg", and a name without an extension gives an empty string. Only ASCII
// letters are lowered, whatever the locale.
std::string lower_extension_of(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

} // namespace

void serve_render(const std::shared_ptr<PictureRenderService>& service, const PathScope& scope,
                  WebKitURISchemeRequest* request, const std::string& path, RenderRequest size,
                  void (*done)(WebKitURISchemeRequest*, Answer)) {
    if (!size.valid) return done(request, empty(400));
    // The same checks as for reading the file itself; the helper then opens it by its path.
    LocalFile file = open_local_file(scope, path);
    if (file.status != 0) return done(request, empty(file.status));
    struct stat st {};
    // Asked of the open descriptor, not the path, so the time belongs to the very file that passed
    // the checks.
    if (::fstat(file.file.fd(), &st) != 0) return done(request, empty(500));
    PictureAsk ask;
    // The time is in nanoseconds: 2 s and 5 ns make 2000000005. An edited file thus gets a new key
    // and its old rendering is not used.
    ask.file = {path, file.size,
                std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    ask.width = size.width;
    ask.height = size.height;
    // The answer may come after this handler has returned, so the request is kept alive until
    // then.
    g_object_ref(request);
    service->ask(service, ask, lower_extension_of(path), {request, done});
}

} // namespace dizor::shell
