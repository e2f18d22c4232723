import { render, screen } from "@testing-library/react";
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
});
