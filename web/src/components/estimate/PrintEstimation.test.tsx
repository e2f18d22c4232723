import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { assetUrl } from "../../lib/assetUrl";
import { evictModel, loadModel } from "../../lib/modelLoaders";
import { binaryStl, box } from "../../test/meshFixtures";
import { makeModel } from "../../test/modelFixture";
import { PrintEstimation } from "./PrintEstimation";

// 100 × 100 × 10 mm: 100,000 mm³, which the defaults turn into 14.3m, 42.7g and 2h 35min.
const slab = binaryStl(box([0, 0, 0], [100, 100, 10]));
const cubeObj = [
  "v 0 0 0", "v 20 0 0", "v 20 20 0", "v 0 20 0",
  "v 0 0 20", "v 20 0 20", "v 20 20 20", "v 0 20 20",
  "f 1 4 3 2", "f 5 6 7 8", "f 1 2 6 5", "f 4 8 7 3", "f 1 5 8 4", "f 2 3 7 6",
].join("\n"); // 8,000 mm³: 1.1m, 3.4g

type Answer = Response | Error;
let pending: Map<string, (answer: Answer) => void>;
let fetchMock: ReturnType<typeof vi.fn>;

/** Each fetch waits until the test answers its URL. */
beforeEach(() => {
  pending = new Map();
  fetchMock = vi.fn(
    (url: string) =>
      new Promise<Response>((resolve, reject) =>
        pending.set(url, (answer) => (answer instanceof Error ? reject(answer) : resolve(answer))),
      ),
  );
  vi.stubGlobal("fetch", fetchMock);
});
afterEach(() => {
  vi.unstubAllGlobals();
  // The loads are cached for the page's life; each test starts from none.
  evictModel(assetUrl(stlModel.file_path), "stl");
  evictModel(assetUrl(objModel.file_path), "obj");
});

async function answer(filePath: string, body: Answer) {
  const settle = pending.get(assetUrl(filePath));
  if (!settle) throw new Error(`no request for ${filePath}`);
  const format = filePath.toLowerCase().endsWith(".obj") ? "obj" : "stl";
  await act(async () => {
    settle(body);
    // The measuring runs as a parse job; waiting on the shared load is waiting on that job.
    await loadModel(assetUrl(filePath), format).catch(() => {});
  });
}

const stlModel = makeModel({ id: "slab", extension: "STL" });
const objModel = makeModel({ id: "cube", extension: "obj" });
const tile = (text: string) => screen.queryByText(text);

describe("PrintEstimation", () => {
  it("measures an STL file, shows the loading line first and then the figures", async () => {
    render(<PrintEstimation model={stlModel} />);
    expect(fetchMock.mock.calls[0][0]).toBe(assetUrl(stlModel.file_path));
    expect(screen.getByText("Parsing geometry…")).toBeInTheDocument();
    await answer(stlModel.file_path, new Response(slab));
    expect(screen.queryByText("Parsing geometry…")).not.toBeInTheDocument();
    for (const text of ["14.3m", "42.7g", "2h 35min", "Vol: 100 cm³ · PLA 1.75mm", "60mm/s", "20%", "0.2mm"]) {
      expect(tile(text)).toBeInTheDocument();
    }
  });

  it("measures an OBJ file from its text", async () => {
    render(<PrintEstimation model={objModel} />);
    await answer(objModel.file_path, new Response(cubeObj));
    expect(tile("1.1m")).toBeInTheDocument();
    expect(tile("3.4g")).toBeInTheDocument();
  });

  it("shows zero figures for a flat mesh, which encloses nothing", async () => {
    render(<PrintEstimation model={stlModel} />);
    await answer(stlModel.file_path, new Response(binaryStl([[[0, 0, 0], [10, 0, 0], [0, 10, 0]]])));
    for (const text of ["0m", "0g", "0 min", "Vol: 0 cm³ · PLA 1.75mm"]) expect(tile(text)).toBeInTheDocument();
  });

  it("says it could not parse a mesh of no triangles, and shows no figures", async () => {
    render(<PrintEstimation model={stlModel} />);
    await answer(stlModel.file_path, new Response(binaryStl([])));
    expect(await screen.findByText("Could not parse model geometry")).toBeInTheDocument();
    expect(screen.queryByText(/Vol:|Filament/)).toBeNull();
  });

  it.each(["glb", "gltf", "3mf", "png", ""])("shows nothing and reads nothing for %j", (extension) => {
    const { container } = render(<PrintEstimation model={makeModel({ extension })} />);
    expect(container).toBeEmptyDOMElement();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each<[string, () => Answer, string]>([
    ["a missing file (404)", () => new Response("", { status: 404 }), "File not found"],
    ["a refused path (403)", () => new Response("", { status: 403 }), "Could not parse model geometry"],
    ["a failed read (500)", () => new Response("", { status: 500 }), "Could not parse model geometry"],
    ["a failed request", () => new TypeError("Load failed"), "Could not parse model geometry"],
    // A text field with no number gives NaN, a coordinate beyond the doubles gives Infinity.
    ["a NaN volume", () => new Response("v - 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3"), "Could not parse model geometry"],
    ["an infinite volume", () => new Response("v 1e400 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3"), "Could not parse model geometry"],
    // More groups than a scene may hold: the 3D view refuses it, and so does the estimate.
    ["a file past the view's bounds", () => new Response("g\n".repeat(100_001)), "Too large to preview"],
  ])("shows the error for %s, without figures or sliders", async (_name, body, failure) => {
    render(<PrintEstimation model={objModel} />);
    await answer(objModel.file_path, body());
    expect(await screen.findByText(failure)).toBeInTheDocument();
    expect(screen.queryByRole("slider")).not.toBeInTheDocument();
    expect(screen.queryByText(/m$/)).not.toBeInTheDocument();
  });

  it("the sliders recompute the figures without reading the file again", async () => {
    render(<PrintEstimation model={stlModel} />);
    await answer(stlModel.file_path, new Response(slab));
    fireEvent.change(screen.getByRole("slider", { name: "Speed" }), { target: { value: "120" } });
    expect(tile("1h 18min")).toBeInTheDocument();
    expect(tile("120mm/s")).toBeInTheDocument();
    fireEvent.change(screen.getByRole("slider", { name: "Infill" }), { target: { value: "100" } });
    expect(tile("41.6m")).toBeInTheDocument();
    expect(tile("124g")).toBeInTheDocument();
    expect(tile("3h 46min")).toBeInTheDocument();
    expect(tile("Vol: 100 cm³ · PLA 1.75mm")).toBeInTheDocument();
    fireEvent.change(screen.getByRole("slider", { name: "Layer h." }), { target: { value: "0.3" } });
    expect(tile("0.3mm")).toBeInTheDocument();
    expect(tile("2h 30min")).toBeInTheDocument();
    expect(tile("41.6m")).toBeInTheDocument();
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it("collapses and expands from its header; the load goes on meanwhile", async () => {
    render(<PrintEstimation model={stlModel} />);
    const header = screen.getByRole("button", { name: /Print Estimation/ });
    await userEvent.click(header);
    expect(screen.queryByText("Parsing geometry…")).not.toBeInTheDocument();
    await answer(stlModel.file_path, new Response(slab));
    expect(tile("14.3m")).not.toBeInTheDocument();
    await userEvent.click(header);
    expect(tile("14.3m")).toBeInTheDocument();
  });

  it("never shows an earlier file's figures once another model is selected", async () => {
    const { rerender } = render(<PrintEstimation model={stlModel} />);
    rerender(<PrintEstimation model={objModel} />);
    await answer(stlModel.file_path, new Response(slab));
    expect(tile("14.3m")).not.toBeInTheDocument();
    expect(screen.getByText("Parsing geometry…")).toBeInTheDocument();
    await answer(objModel.file_path, new Response(cubeObj));
    expect(tile("1.1m")).toBeInTheDocument();
  });

  it("keeps settings and collapsed state across models, and reads a file it measured once", async () => {
    const { rerender, container } = render(<PrintEstimation model={stlModel} />);
    await answer(stlModel.file_path, new Response(slab));
    fireEvent.change(screen.getByRole("slider", { name: "Speed" }), { target: { value: "120" } });

    rerender(<PrintEstimation model={{ ...stlModel, name: "renamed", thumbnail_path: "/t.png" }} />);
    expect(fetchMock).toHaveBeenCalledTimes(1);

    rerender(<PrintEstimation model={makeModel({ id: "pic", extension: "png" })} />);
    expect(container).toBeEmptyDOMElement();
    rerender(<PrintEstimation model={stlModel} />);
    expect(await screen.findByText("120mm/s")).toBeInTheDocument();
    expect(tile("1h 18min")).toBeInTheDocument();
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it("shares one read and one parse with the 3D view of the same file", async () => {
    const url = assetUrl(stlModel.file_path);
    const viewLoad = loadModel(url, "stl");
    render(<PrintEstimation model={stlModel} />);
    await answer(stlModel.file_path, new Response(slab));
    expect(tile("14.3m")).toBeInTheDocument();
    await viewLoad;
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it("refuses a file the 3D view refuses: a binary file cut short", async () => {
    render(<PrintEstimation model={stlModel} />);
    await answer(stlModel.file_path, new Response(slab.subarray(0, slab.length - 30)));
    expect(await screen.findByText("Could not parse model geometry")).toBeInTheDocument();
    await expect(loadModel(assetUrl(stlModel.file_path), "stl")).rejects.toThrow("the file holds 11");
  });
});
