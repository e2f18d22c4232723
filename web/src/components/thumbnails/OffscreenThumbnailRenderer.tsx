import { useLayoutEffect, useRef } from "react";
import type { Model } from "../../api/types";
import { assetUrl } from "../../lib/assetUrl";
import { onBeforeClose } from "../../lib/beforeClose";
import { fetchAssetSize } from "../../lib/fetchAsset";
import { renderThumbnail } from "./renderThumbnail";
import { failedBefore, forgetFailure, hasFailed, markTrying, rememberFailure } from "./thumbnailFailures";
import { releaseThumbnailStage, retainThumbnailStage } from "./thumbnailStage";

/** How long one model may take, from its start, whatever happens in the host meanwhile; its
 *  parse is stopped when the time is up. */
export const thumbnailTimeLimitMs = 15_000;

export interface OffscreenThumbnailRendererProps {
  model: Model;
  /** The PNG data URL of an 800 × 800 picture, or null when the model cannot be shown in time. */
  onDone: (picture: string | null) => void;
}

/**
 * Draws one model's thumbnail on the shared off-screen stage and reports it once. It shows
 * nothing itself; the host removes it after the report and mounts a new one for the next model.
 */
export function OffscreenThumbnailRenderer({ model, onDone }: OffscreenThumbnailRendererProps) {
  // The host may hand a new callback on every render; that must not restart the time limit.
  const report = useRef(onDone);
  useLayoutEffect(() => {
    report.current = onDone;
  });

  // A layout effect: the load starts in the pass that mounts the renderer, not a frame later.
  useLayoutEffect(() => {
    let settled = false;
    const controller = new AbortController();
    // The model as it stood when its turn began; later edits of the record do not reach it.
    const url = assetUrl(model.file_path);
    let skipped = false;
    let marked = false;
    // A run cut short by the page itself (the library left, the window closed) proves nothing
    // about the file; only a run the page never came back from keeps its mark.
    const unmark = () => {
      if (marked && !settled) forgetFailure(model);
    };
    const stopOnClose = onBeforeClose(async () => unmark());
    const finish = (picture: string | null) => {
      if (settled) return;
      settled = true;
      stopOnClose();
      clearTimeout(timer);
      controller.abort();
      if (picture) forgetFailure(model);
      else if (!skipped) {
        // The file's size on disk keys the failure, so a changed file is tried again.
        fetchAssetSize(url).then(
          (size) => (size !== null ? rememberFailure(model, size) : forgetFailure(model)),
          () => forgetFailure(model),
        );
      }
      report.current(picture);
    };
    const timer = setTimeout(() => finish(null), thumbnailTimeLimitMs);
    retainThumbnailStage();
    (async () => {
      // Only a model that failed before pays for the size probe; unchanged since, it is not
      // parsed again. A probe that cannot tell (a missing file, a failed request) proves no
      // change either: a file that failed is read again only once it is seen to have changed.
      if (hasFailed(model)) {
        const size = await fetchAssetSize(url, controller.signal).catch(() => null);
        skipped = size === null || failedBefore(model, size);
        if (skipped || settled) return null;
      }
      markTrying(model);
      marked = true;
      return renderThumbnail(model, () => !settled, controller.signal);
    })().then(finish, () => finish(null));
    return () => {
      unmark();
      settled = true;
      stopOnClose();
      clearTimeout(timer);
      controller.abort();
      releaseThumbnailStage();
    };
    // One run per model id: a changed record of the same model does not start another.
  }, [model.id]);

  return null;
}
