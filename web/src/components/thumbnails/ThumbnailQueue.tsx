import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { saveThumbnail } from "../../api/commandClient";
import type { Model } from "../../api/types";
import { createBatchedReports, logSaveFailure } from "./batchedReports";
import { OffscreenThumbnailRenderer } from "./OffscreenThumbnailRenderer";
import { releaseThumbnailStage, retainThumbnailStage } from "./thumbnailStage";

export interface ThumbnailQueueProps {
  models: Model[];
  /** Called for each stored thumbnail; those stored close together come in one task. */
  onGenerated: (modelId: string, path: string) => void;
}

/**
 * Renders the given 3D models' thumbnails one at a time, in list order, and stores each one.
 * A model is tried once while the queue stays mounted, whether it worked or not.
 */
export function ThumbnailQueue({ models, onGenerated }: ThumbnailQueueProps) {
  const attempted = useRef(new Set<string>());
  const [current, setCurrent] = useState<Model | null>(null);
  const latestOnGenerated = useRef(onGenerated);
  useLayoutEffect(() => {
    latestOnGenerated.current = onGenerated;
  });
  const [reports] = useState(() => createBatchedReports(() => latestOnGenerated.current));

  // One stage, and so one WebGL context, for every model while the queue lives.
  useEffect(() => {
    retainThumbnailStage();
    return () => {
      releaseThumbnailStage();
      reports.flush();
    };
  }, [reports]);

  // Before the browser paints: the next model starts without waiting a frame.
  useLayoutEffect(() => {
    if (current) return;
    const next = models.find((model) => !attempted.current.has(model.id));
    if (next) setCurrent(next);
  }, [models, current]);

  if (!current) return null;
  const model = current;
  const onDone = (picture: string | null | undefined) => {
    attempted.current.add(model.id);
    setCurrent((shown) => (shown?.id === model.id ? null : shown));
    if (!picture) return;
    saveThumbnail(model.id, picture).then(
      (path) => reports.add({ modelId: model.id, path }),
      logSaveFailure,
    );
  };
  return <OffscreenThumbnailRenderer key={model.id} model={model} onDone={onDone} />;
}
