import "@testing-library/jest-dom/vitest";
import { setWorkerFactory } from "../parsing/parseInWorker";
import { inProcessWorker } from "./inProcessWorker";

setWorkerFactory(inProcessWorker);
