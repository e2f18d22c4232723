import "@testing-library/jest-dom/vitest";
import { InProcessWorker } from "./inProcessWorker";

// jsdom has no workers: the page's parse pool gets ones that run its jobs in-process. Set
// outright, not stubbed: a test that unstubs its own globals must not take the workers away.
if (typeof Worker === "undefined") (globalThis as { Worker?: unknown }).Worker = InProcessWorker;
