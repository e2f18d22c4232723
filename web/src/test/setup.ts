import "@testing-library/jest-dom/vitest";
import { configure } from "@testing-library/react";
import { InProcessWorker } from "./inProcessWorker";

// jsdom has no workers: the page's parse pool gets ones that run its jobs in-process. Set
// outright, not stubbed: a test that unstubs its own globals must not take the workers away.
if (typeof Worker === "undefined") (globalThis as { Worker?: unknown }).Worker = InProcessWorker;

// The default second for findBy/waitFor is too short when the suite shares a busy machine;
// a slow pass still fails on the test's own time-out.
configure({ asyncUtilTimeout: 10000 });
