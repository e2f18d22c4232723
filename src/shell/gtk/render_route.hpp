#pragma once
// The local-file scheme's renderings: a picture asked for at a size is drawn by the decoding
// helper on a worker thread and answered as a PNG once it is drawn; the main loop never waits.
#include "scheme_answer.hpp"
#include "shell/local_file.hpp"
#include "shell/path_scope.hpp"

#include <memory>
#include <string>
#include <webkit2/webkit2.h>

namespace dizor::shell {

class PictureRenderService;

std::shared_ptr<PictureRenderService> start_picture_renders();

// Answers the request, now or once the helper is done: 200 with the PNG, 403 or 404 as for the
// file itself, 422 for a file the helper cannot read, 413 for one it could not finish within
// its limits (remembered until the file changes), 503 when the helper could not be run.
// Every answer goes through `done`, on the main thread.
void serve_render(const std::shared_ptr<PictureRenderService>& service, const PathScope& scope,
                  WebKitURISchemeRequest* request, const std::string& path, RenderRequest size,
                  void (*done)(WebKitURISchemeRequest*, Answer));

} // namespace dizor::shell
