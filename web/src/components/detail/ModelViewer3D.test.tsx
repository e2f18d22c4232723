import { act, render, screen } from "@testing-library/react";
import { held } from "../../test/held";
import { ModelViewer3D } from "./ModelViewer3D";

// jsdom has no WebGL: the canvas stands in, failing for the files the test names.
const failing = new Set<string>();
vi.mock("@react-three/fiber", () => ({
  Canvas: () => {
    for (const path of failing) throw new Error(`Could not load asset://localhost/${encodeURIComponent(path)}: bad`);
    return <div data-testid="canvas" />;
  },
  useFrame: () => {},
  useThree: () => null,
}));

// The lighting map's real load would outlive the test and fail once jsdom is gone.
vi.mock("./cityEnvironment", () => ({ preloadCityEnvironment: () => {}, useCityEnvironmentUrl: () => "" }));

const quiet = (event: ErrorEvent) => event.preventDefault();
beforeAll(() => window.addEventListener("error", quiet));
afterAll(() => window.removeEventListener("error", quiet));

describe("ModelViewer3D", () => {
  it("gives each file its own view: a failure shown for one file goes with the next file", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    failing.add("/v/broken.stl");
    const view = render(<ModelViewer3D filePath="/v/broken.stl" extension="stl" />);
    expect(screen.getByText("Preview unavailable")).toBeInTheDocument();
    failing.clear();
    view.rerender(<ModelViewer3D filePath="/v/cube.stl" extension="stl" />);
    expect(screen.queryByText("Preview unavailable")).toBeNull();
    expect(screen.getByTestId("canvas")).toBeInTheDocument();
  });

  it("makes its canvas once the panel around it has finished sliding in", async () => {
    const entrance = held<Animation>();
    const sliding = { playState: "running", effect: { getComputedTiming: () => ({ iterations: 1 }) }, finished: entrance.promise };
    const panel = document.createElement("aside");
    panel.getAnimations = () => [sliding as unknown as Animation];
    document.body.append(panel);
    render(<ModelViewer3D filePath="/v/cube.stl" extension="stl" />, { container: panel });
    expect(screen.queryByTestId("canvas")).toBeNull();
    await act(async () => entrance.resolve(sliding as unknown as Animation));
    expect(screen.getByTestId("canvas")).toBeInTheDocument();
    panel.remove();
  });
});
