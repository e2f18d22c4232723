// The "city" lighting map ships inside the page as a data URL (about 180 kB), in a chunk of its
// own that only a 3D view fetches. Read it as a suspending value, like the loader cache.
import { useEnvironment } from "@react-three/drei";

interface Entry {
  promise: Promise<void>;
  url?: string;
  error?: unknown;
}

let city: Entry | null = null;

function startLoading(): Entry {
  const entry: Entry = { promise: Promise.resolve() };
  entry.promise = import("@pmndrs/assets/hdri/city.exr.js").then(
    (module) => {
      entry.url = module.default;
    },
    (error: unknown) => {
      entry.error = error;
    },
  );
  return entry;
}

/** Starts the map's chunk and its decoding ahead of the scene that shows it. */
export function preloadCityEnvironment(): void {
  if (city) return;
  city = startLoading();
  city.promise
    .then(() => {
      if (city?.url) useEnvironment.preload({ files: city.url });
    })
    .catch(() => {}); // a failure shows when the scene reads the map
}

export function useCityEnvironmentUrl(): string {
  city ??= startLoading();
  if (city.url !== undefined) return city.url;
  if (city.error !== undefined) throw city.error;
  throw city.promise;
}
