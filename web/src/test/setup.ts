import "@testing-library/jest-dom/vitest";
import { vi } from "vitest";
import { InProcessWorker } from "./inProcessWorker";

// jsdom has no workers: the page's parse pool gets ones that run its jobs in-process.
if (typeof Worker === "undefined") vi.stubGlobal("Worker", InProcessWorker);
